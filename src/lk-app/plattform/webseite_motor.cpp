// The web engine module: the real page (QWebEngineView). Built as a module of its own and loaded on the first
// page (see webseite_motor.h); it sees the program only through the services handed to it.
#include "lk-app/plattform/webseite.h"
#include "lk-app/plattform/webseite_motor.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QPointer>
#include <QQuickWindow>
#include <QSGRendererInterface>
#include <QTimer>
#include <QUrl>
#include <QWebEnginePage>
#include <QWebEngineProfile>
#include <QWebEngineScript>
#include <QWebEngineSettings>
#include <QWebEngineView>

#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <memory>
#include <utility>
#include <vector>

#include <fmt/format.h>

namespace webseite {

namespace {

const motor::Dienste* dienste = nullptr;

std::string base_element(const QUrl& basis) {
    QString h = basis.toString(QUrl::FullyEncoded).toHtmlEscaped();
    return "<base href=\"" + h.toStdString() + "\">";
}

// The view draws its page through a scene graph of its own. On a GPU one, the whole window it sits in would
// become a GL surface: every repaint of the window, a key in the text beside the preview too, would be
// composed and swapped through GL, which without a GPU (a software GL) costs more than the key itself. Drawn
// in software, the view paints like any widget and a key repaints only what it changed. Our pages are
// documents, for which the engine's software output is plenty. Chosen once, before the first view; a scene
// graph the user chose through the environment stays.
void szenengraph_waehlen() {
    static const bool gewaehlt = [] {
        if (std::getenv("QT_QUICK_BACKEND") || std::getenv("QMLSCENE_DEVICE")) return false;
        QQuickWindow::setGraphicsApi(QSGRendererInterface::Software);
        dienste->ausfuehrlich("Web-Ansicht: Szenengraph in Software");
        return true;
    }();
    (void)gewaehlt;
}

class EigeneSeite : public QWebEnginePage {
public:
    explicit EigeneSeite(QObject* eltern) : QWebEnginePage(eltern) {}
    QUrl erlaubt;         // the one load we started (a file), or
    bool daten = false;   // the one page we handed over directly
    QUrl basis;

protected:
    bool acceptNavigationRequest(const QUrl& url, NavigationType art, bool haupt) override {
        if (!haupt) return false;
        if (art != NavigationTypeLinkClicked) {
            if (daten && (url.scheme() == QLatin1String("data") || url == basis)) {
                daten = false;
                return true;
            }
            if (!erlaubt.isEmpty() && url == erlaubt) {
                erlaubt.clear();
                return true;
            }
        }
        // A same-page anchor whose address the base element moved elsewhere: scroll there ourselves.
        if (url.hasFragment()) {
            QUrl ohne = url;
            ohne.setFragment(QString());
            if (ohne == basis || ohne == this->url().adjusted(QUrl::RemoveFragment)) {
                const QString id = url.fragment(QUrl::FullyDecoded);
                const QString wort = QString::fromUtf8(QJsonDocument(QJsonArray{id}).toJson(QJsonDocument::Compact));
                const QString js = QStringLiteral("(function(e){if(e)e.scrollIntoView();})(document.getElementById(%1))")
                                       .arg(wort.mid(1, wort.size() - 2));
                runJavaScript(js, QWebEngineScript::ApplicationWorld);
            }
        }
        return false;
    }
    QWebEnginePage* createWindow(WebWindowType) override { return nullptr; }
    void javaScriptConsoleMessage(JavaScriptConsoleMessageLevel, const QString& text, int zeile, const QString&) override {
        dienste->ausfuehrlich(fmt::format("  Betrachter-Skript, Zeile {}: {}", zeile, text.toStdString()));
    }
};

class EngineSeite : public Seite {
public:
    explicit EngineSeite(QWidget* eltern) : sicht_(new QWebEngineView(eltern)) {
        seite_ = new EigeneSeite(sicht_);
        auto* e = seite_->settings();
        // Page scripts off; ours run in the application world, which this switch does not reach.
        e->setAttribute(QWebEngineSettings::JavascriptEnabled, false);
        e->setAttribute(QWebEngineSettings::JavascriptCanOpenWindows, false);
        e->setAttribute(QWebEngineSettings::LocalContentCanAccessRemoteUrls, false);
        e->setAttribute(QWebEngineSettings::PluginsEnabled, false);
        e->setAttribute(QWebEngineSettings::AutoLoadIconsForPage, false);
        e->setAttribute(QWebEngineSettings::NavigateOnDropEnabled, false);
        sicht_->setPage(seite_);
        sicht_->setContextMenuPolicy(Qt::NoContextMenu);
        QObject::connect(seite_, &QWebEnginePage::loadFinished, sicht_, [this, lebt = std::weak_ptr<bool>(lebt_)](bool) {
            if (lebt.expired() || !laedt_ || bestaetigt_) return;
            if (!marke_) return angekommen();
            pruefen(stand_, 0);
        });
    }
    ~EngineSeite() override {
        lebt_.reset();
        datei_weg();
    }

    QWidget* widget() override { return sicht_; }

    void laden(const std::string& roh, const std::string& basis_ordner, std::vector<std::string> danach) override {
        datei_weg();
        ++stand_;
        bestaetigt_ = false;
        laedt_ = true;
        danach_ = std::move(danach);
        naechstes_ = 0;
        wartend_.clear();
        const std::string html = mit_marke(roh, stand_, marke_);
        QUrl basis = QUrl::fromLocalFile(QString::fromStdString(basis_ordner.empty() ? "/" : basis_ordner));
        if (!basis.path().endsWith('/')) basis.setPath(basis.path() + '/');
        seite_->basis = basis;
        // setHtml hands the page over as a data address, which has a limit; larger pages go through a private
        // file.
        if (als_daten_moeglich(html)) {
            seite_->erlaubt.clear();
            seite_->daten = true;
            seite_->setHtml(QString::fromStdString(html), basis);
            return;
        }
        std::string pfad;
        const int fd = dienste->temp_datei("betrachter-", ".html", pfad);
        if (fd < 0) {
            dienste->schreiben(fmt::format("Betrachter: Seite nicht ablegbar: {}", pfad));
            return;
        }
        // The base element goes right after the security element at the head's start.
        std::string mit = html;
        const std::size_t kopf_ende = mit.find("\">", mit.find("Content-Security-Policy"));
        if (kopf_ende != std::string::npos) mit.insert(kopf_ende + 2, base_element(basis));
        std::size_t ab = 0;
        while (ab < mit.size()) {
            const ssize_t n = ::write(fd, mit.data() + ab, mit.size() - ab);
            if (n <= 0) break;
            ab += static_cast<std::size_t>(n);
        }
        ::close(fd);
        datei_ = pfad;
        const QUrl url = QUrl::fromLocalFile(QString::fromStdString(pfad));
        seite_->daten = false;
        seite_->erlaubt = url;
        seite_->load(url);
    }

    void ausfuehren(const std::string& skript, std::function<void(std::optional<std::string>)> fertig) override {
        if (laedt_) {
            wartend_.emplace_back(skript, std::move(fertig));
            return;
        }
        roh_ausfuehren(skript, std::move(fertig));
    }

private:
    // The page's number as a marker at the start of its head; a page without a head gets none.
    static std::string mit_marke(const std::string& html, std::uint64_t stand, bool& gesetzt) {
        const std::size_t kopf = html.find("<head>");
        gesetzt = kopf != std::string::npos && kopf < 256;
        if (!gesetzt) return html;
        std::string mit = html;
        mit.insert(kopf + 6, fmt::format("<meta name=\"lk-stand\" content=\"{}\">", stand));
        return mit;
    }

    // A load the engine gave up for the page before reports as finished too, and two loads may end in one
    // report: only the page's own marker, in a whole document, says it is there. Until it does, asked again
    // shortly; a page that never comes (after half a minute) is taken as it is.
    void pruefen(std::uint64_t stand, int versuch) {
        roh_ausfuehren("(function(m){return document.readyState==='complete'&&m?m.content:'';})"
                       "(document.querySelector('meta[name=\"lk-stand\"]'))",
                       [this, lebt = std::weak_ptr<bool>(lebt_), stand, versuch](std::optional<std::string> a) {
                           if (lebt.expired() || stand != stand_ || bestaetigt_) return;
                           if (a == std::to_string(stand) || versuch >= 600) return angekommen();
                           QTimer::singleShot(50, sicht_, [this, lebt, stand, versuch] {
                               if (!lebt.expired()) pruefen(stand, versuch + 1);
                           });
                       });
    }

    void angekommen() {
        bestaetigt_ = true;
        datei_weg();
        weiter(stand_);
    }

    // The pieces of a long text one after another, each once the one before is in: a page asked for
    // meanwhile comes next instead of after all the pieces of this one.
    void weiter(std::uint64_t stand) {
        if (stand != stand_) return;
        if (naechstes_ < danach_.size()) {
            std::string stueck = std::move(danach_[naechstes_++]);
            roh_ausfuehren(stueck + "void 0;", [this, lebt = std::weak_ptr<bool>(lebt_), stand](std::optional<std::string>) {
                if (!lebt.expired()) weiter(stand);
            });
            return;
        }
        danach_.clear();
        laedt_ = false;
        for (auto& [s, f] : std::exchange(wartend_, {})) roh_ausfuehren(s, std::move(f));
    }

    void roh_ausfuehren(const std::string& skript, std::function<void(std::optional<std::string>)> fertig) {
        // Without a receiver the script's value stays in the page (a body assigned whole would come back whole).
        if (!fertig) {
            seite_->runJavaScript(QString::fromStdString(skript), QWebEngineScript::ApplicationWorld);
            return;
        }
        // Watched as a QObject: the engine answers pending scripts while the view is being destroyed, and a
        // QPointer of the view's own type would cast the half-destroyed object to it.
        QPointer<QObject> lebt(sicht_);
        seite_->runJavaScript(QString::fromStdString(skript), QWebEngineScript::ApplicationWorld,
                              [lebt, fertig = std::move(fertig)](const QVariant& v) {
                                  if (!lebt || !fertig) return;
                                  if (v.typeId() == QMetaType::QString) fertig(v.toString().toStdString());
                                  else fertig(std::nullopt);
                              });
    }

    void datei_weg() {
        if (datei_.empty()) return;
        std::error_code f;
        std::filesystem::remove(datei_, f);
        datei_.clear();
    }
    QWebEngineView* sicht_;
    EigeneSeite* seite_;
    std::filesystem::path datei_;
    bool laedt_ = false;
    std::uint64_t stand_ = 0;   // the number of the page asked for last
    bool marke_ = false;        // that page carries its number
    bool bestaetigt_ = false;   // that page is there
    std::size_t naechstes_ = 0;
    std::shared_ptr<bool> lebt_ = std::make_shared<bool>(true);
    std::vector<std::string> danach_;
    std::vector<std::pair<std::string, std::function<void(std::optional<std::string>)>>> wartend_;
};

}  // namespace

}  // namespace webseite

extern "C" __attribute__((visibility("default"))) webseite::Seite* lk_webseite_neu(QWidget* eltern,
                                                                                    const webseite::motor::Dienste* d) {
    webseite::dienste = d;
    webseite::szenengraph_waehlen();
    return new webseite::EngineSeite(eltern);
}

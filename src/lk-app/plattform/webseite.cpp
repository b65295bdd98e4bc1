#include "lk-app/plattform/webseite.h"

#include <QLabel>

#include <dlfcn.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <utility>

#include <fmt/format.h>

#include "lk-app/einstellungen/protokoll.h"
#include "lk-app/plattform/privatordner.h"
#include "lk-app/plattform/webseite_motor.h"

namespace webseite {

namespace {

Fabrik& fabrik() {
    static Fabrik f;
    return f;
}

int temp_datei(std::string_view praefix, std::string_view endung, std::string& pfad_oder_fehler) {
    auto t = privatordner::temp_datei(praefix, endung);
    if (!t) {
        pfad_oder_fehler = t.error().text;
        return -1;
    }
    pfad_oder_fehler = t->pfad.string();
    return t->fd;
}

const motor::Dienste DIENSTE{&protokoll::schreiben, &protokoll::ausfuehrlich, &temp_datei};

// The engine refuses to start as root with its sandbox and ends the whole process instead. As root the
// sandbox is switched off before the engine reads its environment (on its first page); any other user keeps
// it. A switch the user set stays as it is.
void sandkasten_waehlen() {
    if (::geteuid() != 0 || std::getenv("QTWEBENGINE_DISABLE_SANDBOX")) return;
    ::setenv("QTWEBENGINE_DISABLE_SANDBOX", "1", 0);
    protokoll::ausfuehrlich("Web-Ansicht als root: ohne Sandbox");
}

// The engine module, loaded once: from lib/larkspan beside the program's bin folder (installed), or from
// beside the program (its build folder). Only these two places: a module is code, so no search path or
// environment variable can put another one in.
std::expected<motor::Einstieg, std::string> einstieg() {
    static const std::expected<motor::Einstieg, std::string> e = []() -> std::expected<motor::Einstieg, std::string> {
        std::error_code f;
        const std::filesystem::path programm = std::filesystem::read_symlink("/proc/self/exe", f);
        if (f) return std::unexpected(fmt::format("Programmpfad unbekannt: {}", f.message()));
        const std::filesystem::path ordner = programm.parent_path();
        sandkasten_waehlen();
        std::string fehler;
        for (const auto& kandidat : {ordner.parent_path() / "lib/larkspan" / motor::DATEI, ordner / motor::DATEI}) {
            if (::access(kandidat.c_str(), R_OK) != 0) continue;
            void* h = ::dlopen(kandidat.c_str(), RTLD_NOW | RTLD_LOCAL);
            if (!h) {
                const char* d = ::dlerror();
                fehler = d ? d : kandidat.string();
                continue;
            }
            if (void* s = ::dlsym(h, motor::EINSTIEG)) return reinterpret_cast<motor::Einstieg>(s);
            fehler = fmt::format("{}: Einstieg fehlt", kandidat.string());
        }
        return std::unexpected(fehler.empty() ? fmt::format("{} nicht gefunden", motor::DATEI) : fehler);
    }();
    return e;
}

// Without the engine a page says so, instead of the program failing to start or to view.
class OhneMotor : public Seite {
public:
    OhneMotor(QWidget* eltern, const std::string& grund)
        : text_(new QLabel(QString::fromStdString(fmt::format("Die Web-Ansicht ist nicht verfügbar: {}", grund)), eltern)) {
        text_->setWordWrap(true);
        text_->setAlignment(Qt::AlignCenter);
    }
    QWidget* widget() override { return text_; }
    void laden(const std::string&, const std::string&, std::vector<std::string>) override {}
    void ausfuehren(const std::string&, std::function<void(std::optional<std::string>)> fertig) override {
        if (fertig) fertig(std::nullopt);
    }

private:
    QLabel* text_;
};

}  // namespace

std::unique_ptr<Seite> neu(QWidget* eltern) {
    if (fabrik()) return fabrik()(eltern);
    const auto e = einstieg();
    if (!e) {
        protokoll::schreiben(fmt::format("Web-Ansicht nicht geladen: {}", e.error()));
        return std::make_unique<OhneMotor>(eltern, e.error());
    }
    return std::unique_ptr<Seite>((*e)(eltern, &DIENSTE));
}

void fabrik_setzen(Fabrik f) { fabrik() = std::move(f); }

}  // namespace webseite

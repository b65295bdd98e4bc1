// The chooser itself: the file dialog (or the tests' stand-in) and where it opens.
#include <QFileDialog>
#include <QSortFilterProxyModel>
#include <QFileSystemModel>

#include <filesystem>

#include "lk-app/orte/pfadwahl.h"
#include "lk-app/orte/pfadwahl_intern.h"

namespace fs = std::filesystem;

namespace pfadwahl {

using intern::heim;

namespace {

// Hides the files `erlaubt` refuses for this kind. It needs the file dialog's own QFileSystemModel
// as its source to learn path and folder state; with another model every row stays.
class Filter : public QSortFilterProxyModel {
public:
    explicit Filter(int art) : art_(art) {}

protected:
    bool filterAcceptsRow(int zeile, const QModelIndex& eltern) const override {
        auto* m = qobject_cast<QFileSystemModel*>(sourceModel());
        if (!m) return true;
        const QModelIndex i = m->index(zeile, 0, eltern);
        return erlaubt(art_, m->filePath(i).toStdString(), m->isDir(i));
    }

private:
    int art_;
};

}  // namespace

// An existing path in the field wins over the defaults of the kind. For a file "~/docs/a.txt"
// under "/home/anna" the result is the folder "/home/anna/docs" and the name "a.txt"; for a folder
// choice the path itself is opened.
Start start(int art, std::string_view wert) {
    const std::string text = QString::fromUtf8(wert.data(), static_cast<qsizetype>(wert.size())).trimmed().toStdString();
    std::error_code ec;
    if (!text.empty()) {
        const std::string p = lang(text);
        if (p.starts_with('/') && fs::exists(p, ec)) {
            if (art == Ordner) return Start{p, std::nullopt};
            const fs::path pf(p);
            // The parent of "/" is "/" again, so the root is opened as a folder without a preset
            // name.
            if (pf.has_parent_path() && pf.parent_path() != pf) return Start{pf.parent_path().string(), pf.filename().string()};
            return Start{p, std::nullopt};
        }
    }
    const auto h = heim();
    if (art == Schluessel) {
        if (h && fs::is_directory(*h + "/.ssh", ec)) return Start{*h + "/.ssh", std::nullopt};
        // Without a usable HOME the folder stays unset, and the dialog keeps its own starting
        // place.
        return Start{h, std::nullopt};
    }
    if (art == Programm) return Start{std::string("/usr/share/applications"), std::nullopt};
    return Start{h, std::nullopt};
}

bool erlaubt(int art, std::string_view pfad, bool ist_ordner) {
    if (pfad.empty() || ist_ordner) return true;
    // Lower-casing makes "KEY.PUB" count as a public key as well. A key file without an extension
    // passes.
    const std::string endung = QString::fromStdString(fs::path(std::string(pfad)).extension().string()).toLower().toStdString();
    if (art == Schluessel) return endung != ".pub";
    if (art == Programm) return endung == ".desktop";
    return true;
}

namespace {

// An empty function means the real file dialog; `waehlen` tests for that on every call.
naht::Dialog& dialog() {
    static naht::Dialog d;
    return d;
}

std::optional<std::string> dateidialog(const naht::Wunsch& w) {
    const int art = w.art;
    QFileDialog d;
    // The proxy model set below works only in Qt's own dialog, not in the platform's.
    d.setOption(QFileDialog::DontUseNativeDialog, true);
    d.setWindowModality(Qt::ApplicationModal);
    d.setFileMode(art == Ordner ? QFileDialog::Directory : QFileDialog::ExistingFile);
    if (art == Ordner) d.setOption(QFileDialog::ShowDirsOnly, true);
    d.setWindowTitle(QString::fromStdString(w.nachricht));
    d.setLabelText(QFileDialog::Accept, QStringLiteral("Wählen"));
    if (w.versteckte) d.setFilter(d.filter() | QDir::Hidden);
    // The dialog takes ownership of the filter and deletes it.
    d.setProxyModel(new Filter(art));
    if (w.start.ordner) d.setDirectory(QString::fromStdString(*w.start.ordner));
    // The preset name has no folder part, so the directory has to be set before it.
    if (w.start.name) d.selectFile(QString::fromStdString(*w.start.name));
    if (d.exec() != QDialog::Accepted || d.selectedFiles().isEmpty()) return std::nullopt;
    return d.selectedFiles().first().toStdString();
}

}  // namespace

void naht::dialog_setzen(Dialog d) { dialog() = std::move(d); }

std::optional<std::string> waehlen(int art, std::string_view nachricht, std::string_view wert) {
    naht::Wunsch w;
    w.art = art;
    w.nachricht = std::string(nachricht);
    w.start = start(art, wert);
    // Keys usually lie in "~/.ssh", which is itself hidden.
    w.versteckte = art == Schluessel;
    const auto pfad = dialog() ? dialog()(w) : dateidialog(w);
    if (!pfad || pfad->empty()) return std::nullopt;
    return eintrag(art, *pfad);
}

}  // namespace pfadwahl

/*
 * Runs a file search on a detached thread and lists the hits while they arrive. The form's fields
 * become criteria, the walk files its hits in blocks in a shared Geteilt, and a timer takes those
 * blocks over to the main thread, where the list model shows them a bounded step at a time.
 * Geteilt's block list is guarded by a mutex, and its two flags are atomic. A row is kept as a
 * compact name and folder index and becomes a full suche::Fund when one is needed. The widgets are
 * placed by hand in anordnen(), whose heights the methods that grow the window must match.
 */
#include "lk-app/suche/suche_fenster.h"

#include <pthread.h>
#include <sys/mman.h>

#include <QFontMetrics>
#include <QFontMetricsF>
#include <QAbstractTableModel>
#include <QApplication>
#include <QButtonGroup>
#include <QCalendarWidget>
#include <QCheckBox>
#include <QCloseEvent>
#include <QComboBox>
#include <QDate>
#include <QLocale>
#include <QFrame>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QIcon>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScreen>
#include <QSettings>
#include <QSignalBlocker>
#include <QTableView>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>

#include <algorithm>
#include <array>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <ctime>
#include <deque>
#include <future>
#include <mutex>
#include <new>
#include <system_error>
#include <thread>
#include <type_traits>
#include <unordered_map>

#include <fmt/format.h>

#include "lk-app/einstellungen/protokoll.h"
#include "lk-app/formular/yaml_formular.h"
#include "lk-app/orte/pfadwahl.h"
#include "lk-app/plattform/fensterrahmen.h"
#include "lk-app/plattform/qtext.h"
#include "lk-app/seiten/anzeige.h"
#include "lk-app/umbenennen/umbenennen_fenster.h"

namespace suche_fenster {

namespace {

using qtext::qs;
std::string s(const QString& t) { return t.toStdString(); }

// The panel for this text is 90 pixels high in anordnen(), and info() grows the window by 98 for
// it, so more lines here need both numbers changed. The other help text has 74 and 82 in the same
// places.
const char* const NAMENSHILFE =
    "*  beliebig viele Zeichen, ?  genau eins. Ohne * und ? genügt ein Teil des Namens: span findet larkspan.\n"
    ";  trennt mehrere Muster, eins davon muss passen.  !  davor schließt aus:  *.rs; !*test*\n"
    "&  verlangt alle Teile in beliebiger Reihenfolge:  fleet&span  findet fleet-span, aber nicht larkspan.\n"
    "{…}  ist ein regulärer Ausdruck, etwa  {^IMG_\\d{4}\\.jpe?g$}. Groß- und Kleinschreibung zählt nicht.\n"
    "Leer: alle Einträge (dann grenzen Größe und Datum ein).";
const char* const INHALTSHILFE =
    "Sucht im Inhalt der Dateien; Ordner und Einträge in Archiven fallen dabei weg.\n"
    "Aa  beachtet Groß- und Kleinschreibung,  Wort  nur ganze Wörter,  .*  regulärer Ausdruck.\n"
    "Gelesen wird UTF-8, UTF-16 und Latin-1; Binärdateien (Bilder, Programme …) werden übersprungen.\n"
    "Unter der Liste steht die erste passende Zeile, die Spalte „Treffer“ zählt die Zeilen.";

QColor zweitfarbe(const QWidget* w) { return w->palette().color(QPalette::PlaceholderText); }
QColor rot() { return QColor(0xE0, 0x2F, 0x2F); }

// The label comes back without a parent: benennen() or the layout of tafel() takes it over. With
// klein set it is drawn at 85 % of the usual size in the placeholder colour.
QLabel* etikett(const QString& text, bool klein) {
    auto* l = new QLabel(text);
    if (klein) {
        QFont f = l->font();
        f.setPointSizeF(f.pointSizeF() * 0.85);
        l->setFont(f);
        QPalette p = l->palette();
        p.setColor(QPalette::WindowText, zweitfarbe(l));
        l->setPalette(p);
    }
    return l;
}

// The second name is tried only when the icon theme lacks the first. The result can still be null,
// and the tool buttons in bauen() then show a character instead.
QIcon symbol(const char* name, const char* ersatz = nullptr) {
    QIcon i = QIcon::fromTheme(QString::fromLatin1(name));
    if (i.isNull() && ersatz) i = QIcon::fromTheme(QString::fromLatin1(ersatz));
    return i;
}

QFrame* tafel(const QString& text) {
    auto* f = new QFrame;
    f->setObjectName("tafel");
    f->setStyleSheet("QFrame#tafel { background: palette(base); border: 0.5px solid palette(mid); border-radius: 6px; }");
    f->resize(600, 74);
    auto* l = new QVBoxLayout(f);
    l->setContentsMargins(10, 6, 10, 6);
    auto* t = etikett(text, true);
    t->setWordWrap(true);
    t->setTextInteractionFlags(Qt::TextSelectableByMouse);
    l->addWidget(t);
    return f;
}

// The kind control: three segments, exactly one on.
class Segmente : public QWidget {
public:
    // A segment's id is its position in titel, so auswahl() can be used directly as the number of
    // the kind that merken() writes and kriterien() reads.
    explicit Segmente(const QStringList& titel) {
        auto* l = new QHBoxLayout(this);
        l->setContentsMargins(0, 0, 0, 0);
        l->setSpacing(0);
        gruppe_.setExclusive(true);
        for (int i = 0; i < titel.size(); ++i) {
            auto* b = new QPushButton(titel[i]);
            b->setCheckable(true);
            b->setAutoDefault(false);
            gruppe_.addButton(b, i);
            l->addWidget(b);
        }
        // One segment is on from the start, since a group with none checked reports -1. The
        // exclusive group does not let a click switch the last one off.
        waehlen(0);
    }
    int auswahl() const { return gruppe_.checkedId(); }
    void waehlen(int i) {
        // An index outside the titles finds no button and leaves the selection as it was.
        if (auto* b = gruppe_.button(i)) b->setChecked(true);
    }

private:
    QButtonGroup gruppe_;
};

// The table reports through plain functions that bauen() sets. While one of them is empty, its key
// goes to QTableView as usual.
class LKSucheTabelle : public QTableView {
public:
    std::function<void()> hingehen, ansehen;
    // The width of the list's visible part changed (the window, or the vertical scroll bar came or went).
    std::function<void()> breite_geaendert;

protected:
    void resizeEvent(QResizeEvent* e) override {
        QTableView::resizeEvent(e);
        // A change of height alone is not passed on: the columns share the same width as before.
        // The base class has run by now, so the callback measures the table in its new state.
        if (breite_geaendert && e->oldSize().width() != e->size().width()) breite_geaendert();
    }
    void keyPressEvent(QKeyEvent* e) override {
        // Returning without the base class leaves the event accepted. Otherwise Return could
        // travel on to the window's keyPressEvent(), which starts a new search instead of going to
        // the hit.
        if ((e->key() == Qt::Key_Return || e->key() == Qt::Key_Enter) && hingehen) return hingehen();
        if (e->key() == Qt::Key_F3 && ansehen) return ansehen();
        QTableView::keyPressEvent(e);
    }
};

// A Return that reaches the calendar takes the selected day, and an Escape closes the popup
// without touching the field. Both functions are set in bauen().
class LKDatumWahl : public QCalendarWidget {
public:
    std::function<void()> gewaehlt, zu;

protected:
    void keyPressEvent(QKeyEvent* e) override {
        if ((e->key() == Qt::Key_Return || e->key() == Qt::Key_Enter) && gewaehlt) return gewaehlt();
        if (e->key() == Qt::Key_Escape && zu) return zu();
        QCalendarWidget::keyPressEvent(e);
    }
};

// The order is the model's column order and also the index into the titles and SPALTEN_BREITE.
// spalten_einpassen() counts on Name and Ordner coming first, as the two flexible columns, and on
// all from Groesse onward having widths of their own. SPALTEN is the number of columns.
enum Spalte { Name, Ordner, Groesse, Geaendert, Treffer, SPALTEN };
constexpr int SPALTEN_BREITE[SPALTEN] = {200, 280, 80, 118, 56};

// The widest name and folder text of the hits so far, in the list's font: the two columns share their room by
// them. Shaping each hit's two texts cost the main thread microseconds per hit, seconds for a million; here a
// text is shaped only when the sum of its characters' advances, which no shaped text exceeds but by kerning,
// is above the widest so far, and a folder only when it is not the previous hit's.
class Breiten {
public:
    // Both only grow until leeren(). Zero means that nothing was measured yet, which name_spalte()
    // takes as the sign to use its default share.
    double name = 0, ordner = 0;

    // Must run before the first hit is taken, because m_ is empty until then. The cached advances
    // belong to one font, so a new one empties both caches; -1 marks an ASCII character not
    // measured yet.
    void schrift(const QFont& f) {
        m_.emplace(f);
        ascii_.fill(-1);
        sonst_.clear();
    }
    void leeren() {
        name = ordner = 0;
        // Without this, a new search whose first hit lies in the folder remembered from the last
        // one would skip measuring it, and ordner would stay 0.
        letzter_.reset();
    }
    void nehmen(const Block& b) {
        for (std::size_t i = 0; i < b.size(); ++i) {
            const Block::Zeile& z = b.zeilen[i];
            // A row made whole has its path in a Fund. The others are measured from the block's
            // own bytes, and a Fund is built for them only when the folder changes.
            if (z.ganz) {
                nehmen(b.ganz[z.wo]);
                continue;
            }
            name_nehmen(b.name(i));
            // The folder's path without its last '/', as a whole hit's path gives it.
            const std::string& o = b.ordner[z.wo];
            // Cutting the slash makes both kinds of row comparable: "/a/b/" becomes "/a/b" and "/"
            // becomes "", just what the other nehmen() gets from the paths "/a/b/x" and "/x".
            if (!neuer_ordner(std::string_view(o).substr(0, o.size() - 1))) continue;
            ordner_nehmen(ordner_text(b.fund(i)));
        }
    }
    void nehmen(const suche::Fund& f) {
        name_nehmen(f.name_roh());
        // In an archive the folder text also holds the path inside it, which the remembered folder
        // does not cover. Such a hit is therefore measured each time, and the memory is cleared so
        // that the next ordinary hit is measured too.
        if (!f.im_archiv) {
            std::string_view p = f.pfad;
            while (p.size() > 1 && p.back() == '/') p.remove_suffix(1);
            // The slashes at the end are gone by now, so a folder hit "/a/b/" counts as lying in
            // "/a" and not in itself.
            const auto i = p.rfind('/');
            if (!neuer_ordner(i == std::string_view::npos ? std::string_view() : p.substr(0, i))) return;
        } else {
            letzter_.reset();
        }
        ordner_nehmen(ordner_text(f));
    }

private:
    void name_nehmen(std::string_view n) {
        // hoechstens() is the cheap upper bound: when it does not exceed the widest name so far,
        // the exact width cannot either, and the costly shaping is skipped. What is stored is the
        // exact width, never the bound.
        if (hoechstens(n) > name) name = std::max(name, m_->horizontalAdvance(qs(suche::als_text(n))));
    }
    void ordner_nehmen(const std::string& o) {
        if (hoechstens(o) > ordner) ordner = std::max(ordner, m_->horizontalAdvance(qs(o)));
    }
    // Hits come folder by folder: the folder of the previous hit is most often this one's.
    bool neuer_ordner(std::string_view p) {
        // A new folder is remembered in the same call, so asking twice for one hit would answer
        // false the second time.
        if (letzter_ && *letzter_ == p) return false;
        letzter_.emplace(p);
        return true;
    }
    // The sum of the advances of the text's characters; a byte that begins no valid character counts as U+FFFD
    // (the text shows at most one for it).
    double hoechstens(std::string_view b) {
        // Decodes UTF-8 by hand and adds up cached advances. The bytes C3 BC, for example, give
        // length 2 and the start value 3, then (3 << 6) | 0x3C = 0xFC, which is "ü".
        double summe = 0;
        for (std::size_t i = 0; i < b.size();) {
            const auto c = static_cast<unsigned char>(b[i]);
            if (c < 0x80) {
                double& a = ascii_[c];
                // Each ASCII character is measured once per font; after that a plain name costs
                // one table look-up per byte.
                if (a < 0) a = zeichen(c);
                summe += a;
                ++i;
                continue;
            }
            // The first byte gives the length. A continuation byte (0x80 to 0xBF) cannot begin a
            // character: it gets length 0, which makes gut false below.
            const std::size_t laenge = c >= 0xF0 ? 4 : c >= 0xE0 ? 3 : c >= 0xC0 ? 2 : 0;
            char32_t z = laenge == 4 ? c & 0x07 : laenge == 3 ? c & 0x0F : c & 0x1F;
            // The length is checked against the end of the text first, so a character cut off at
            // the end is not read past it.
            bool gut = laenge > 0 && i + laenge <= b.size();
            for (std::size_t k = 1; gut && k < laenge; ++k) {
                const auto f = static_cast<unsigned char>(b[i + k]);
                gut = (f & 0xC0) == 0x80;
                z = (z << 6) | (f & 0x3F);
            }
            // Overlong forms and surrogates are no characters either.
            static constexpr char32_t KLEINSTER[] = {0, 0, 0x80, 0x800, 0x10000};
            // KLEINSTER is indexed by the length and gives the smallest value that needs that many
            // bytes. C0 80 would decode to 0, which is below 0x80, and is refused.
            if (!gut || z < KLEINSTER[laenge] || z > 0x10FFFF || (z >= 0xD800 && z <= 0xDFFF)) {
                z = 0xFFFD;
                // Only the bad byte is passed over, since the next one may begin a character of
                // its own: in C3 41 the first byte counts as U+FFFD and the second as "A".
                i += 1;
            } else {
                i += laenge;
            }
            // Characters beyond ASCII are too many for a table, so each one met is measured once
            // and kept in the map until the font changes.
            const auto it = sonst_.find(z);
            summe += it != sonst_.end() ? it->second : sonst_.emplace(z, zeichen(z)).first->second;
        }
        return summe;
    }
    double zeichen(char32_t z) const { return m_->horizontalAdvance(QString::fromUcs4(&z, 1)); }

    std::optional<QFontMetricsF> m_;
    std::array<double, 128> ascii_{};
    std::unordered_map<char32_t, double> sonst_;
    // The text is a copy, as the path it came from does not outlast the call. It is optional
    // because an empty text is a real value here: the folder of an entry directly under "/".
    std::optional<std::string> letzter_;
};

// Frees hits on a thread of its own: a million of them take the main thread a tenth of a second or more.
constexpr std::size_t GROSSE_SEITE = std::size_t{2} << 20;

// The blocks are taken by value, so the detached thread holds the only hold on them and needs
// nothing from the window, which may be gone before it ends. An empty list starts no thread.
void wegwerfen(std::vector<Block> bloecke) {
    if (bloecke.empty()) return;
    try {
        std::thread([b = std::move(bloecke)]() mutable { b.clear(); }).detach();
    } catch (const std::system_error&) {
        // no thread to be had: they go here
    }
}

// The table's model. nehmen() puts blocks into wartend, and zeigen_bis() moves them into zeilen;
// rowCount() counts only the latter, so the view learns of new rows in steps and not all at once.
// Used on the main thread alone.
class Trefferliste : public QAbstractTableModel {
public:
    // Mutable: a hit's size and time are read when the list first shows them.
    mutable Zeilen zeilen;
    // Blocks taken from the run that the list does not show yet.
    std::deque<Block> wartend;
    // The sum of the sizes of all blocks in wartend. nehmen(), zeigen_bis() and leeren() keep it
    // in step, and takt() adds it to the shown rows for the number in the status line.
    std::size_t wartend_zeilen = 0;
    // The year that zeit_text() compares a hit's time with. leeren() sets it again, so it stays
    // the same while one search's hits are listed.
    std::int32_t jahr = suche::lokales_datum(std::time(nullptr)).jahr;

    // Rows have no children: a valid parent asks for those of a cell and gets 0.
    int rowCount(const QModelIndex& p) const override { return p.isValid() ? 0 : static_cast<int>(zeilen.size()); }
    int columnCount(const QModelIndex& p) const override { return p.isValid() ? 0 : SPALTEN; }
    QVariant headerData(int sektion, Qt::Orientation o, int rolle) const override {
        static const char* const titel[] = {"Name", "Ordner", "Größe", "Geändert", "Treffer"};
        if (o == Qt::Horizontal && rolle == Qt::DisplayRole && sektion >= 0 && sektion < SPALTEN)
            return QString::fromUtf8(titel[sektion]);
        return {};
    }
    QVariant data(const QModelIndex& i, int rolle) const override {
        if (!i.isValid() || i.row() < 0 || static_cast<std::size_t>(i.row()) >= zeilen.size()) return {};
        // A reference and not a copy, so that the size and time read just below stay with the row
        // and need not be read again at the next repaint.
        suche::Fund& f = zeilen.feld(static_cast<std::size_t>(i.row()));
        // Reading them goes to the disk, so it is done only when the text of one of these two
        // columns is wanted. Names, colours and symbols of a million rows cost no such access.
        if ((i.column() == Groesse || i.column() == Geaendert) && (rolle == Qt::DisplayRole || rolle == Qt::ToolTipRole))
            suche::meta_nachlesen(f);
        switch (rolle) {
        case Qt::DisplayRole:
        case Qt::ToolTipRole: return qs(text(f, i.column()));
        case Qt::TextAlignmentRole:
            return QVariant::fromValue((i.column() == Groesse || i.column() == Treffer ? Qt::AlignRight : Qt::AlignLeft) |
                                       Qt::AlignVCenter);
        case Qt::ForegroundRole:
            if (i.column() == Ordner || (i.column() == Groesse && f.ist_ordner))
                return QApplication::palette().color(QPalette::PlaceholderText);
            return {};
        case Qt::DecorationRole:
            if (i.column() != Name) return {};
            // The folder test comes first: a folder inside an archive gets the folder symbol, not
            // the archive one.
            return symbole().at(f.ist_ordner ? 0 : f.im_archiv ? 1 : 2);
        default: return {};
        }
    }
    std::string text(const suche::Fund& f, int spalte) const {
        switch (spalte) {
        case Name: return f.name();
        case Ordner: return ordner_text(f);
        case Groesse:
            // A folder has no size of its own here. For a file the cell stays empty until its size
            // was read, so an unknown size does not look like 0 bytes.
            if (f.ist_ordner) return "Ordner";
            return f.meta == suche::Fund::Meta::Gelesen ? anzeige::menge_als(f.groesse, anzeige::GROESSE_ART.load())
                                                        : std::string();
        case Geaendert: return f.geaendert ? zeit_text(*f.geaendert, jahr) : std::string();
        // Zero is left blank, which is also how a hit found by its name alone appears.
        case Treffer: return f.treffer > 0 ? std::to_string(f.treffer) : std::string();
        default: return {};
        }
    }
    Breiten breiten;
    void nehmen(Block&& block) {
        // Empty blocks must stay out: a step of zeigen_bis() takes at least one block and counts
        // on it to bring at least one row. n == 0 there thus means that nothing is waiting.
        if (block.empty()) return;
        wartend_zeilen += block.size();
        wartend.push_back(std::move(block));
    }
    // How many rows one step shows at most, and how long a beat goes on taking steps.
    std::size_t schritt = 16384;
    // A limit on when another step may begin, not on how long a step takes: the clock is read
    // after each step, so the last one may run past it. takt_begrenzen() sets this and schritt.
    std::chrono::milliseconds takt_dauer{25};
    // Shows waiting blocks until `bis`, a few thousand rows at a time: the view's work for new rows grows with
    // their number, and the window must answer between the steps. At least one block.
    void zeigen_bis(std::chrono::steady_clock::time_point bis) {
        do {
            // Counts the blocks that fit into one step. With schritt 16384 and waiting blocks of
            // 10000, 5000 and 4000 rows, the first two make 15000 and the third, which would make
            // 19000, waits. A block larger than schritt goes alone.
            std::size_t n = 0, k = 0;
            while (k < wartend.size() && (k == 0 || n + wartend[k].size() <= schritt)) n += wartend[k++].size();
            if (n == 0) return;
            // The texts must be measured now: the blocks are moved out of wartend below.
            for (std::size_t j = 0; j < k; ++j) breiten.nehmen(wartend[j]);
            const int a = static_cast<int>(zeilen.size());
            // Qt wants the call before the rows exist and the last row inclusive: with 100 rows
            // shown and 50 new ones it is 100 to 149.
            beginInsertRows({}, a, a + static_cast<int>(n) - 1);
            for (std::size_t j = 0; j < k; ++j) {
                zeilen.anhaengen(std::move(wartend.front()));
                wartend.pop_front();
            }
            wartend_zeilen -= n;
            endInsertRows();
        } while (!wartend.empty() && std::chrono::steady_clock::now() < bis);
    }
    // Every hit in the order of arrival, those not shown yet too.
    template <class F>
    void jeder(F&& f) const {
        // Each hit is a value made for the one call, so f must copy what it wants to keep. The
        // shown rows come first, then the waiting ones, which together is the order of arrival.
        for (const suche::Fund z : zeilen) f(z);
        for (const Block& b : wartend)
            for (std::size_t i = 0; i < b.size(); ++i) f(b.fund(i));
    }
    void leeren() {
        // The view must be told before the rows go, or it could ask for rows that no longer exist.
        beginResetModel();
        std::vector<Block> weg = zeilen.abgeben();
        // The waiting blocks go into the same list as the shown ones, so that one thread frees
        // them all and no row of the old search turns up in the next.
        for (auto& b : wartend) weg.push_back(std::move(b));
        wartend.clear();
        wartend_zeilen = 0;
        wegwerfen(std::move(weg));
        breiten.leeren();
        jahr = suche::lokales_datum(std::time(nullptr)).jahr;
        endResetModel();
    }

private:
    // The symbols of a folder, a hit in an archive and any other hit, looked up once.
    const std::array<QIcon, 3>& symbole() const {
        if (!symbole_)
            symbole_ = {symbol("folder"), symbol("package-x-generic", "application-zip"), symbol("text-x-generic", "document")};
        return *symbole_;
    }
    mutable std::optional<std::array<QIcon, 3>> symbole_;
};

// What the window and the search thread share: nothing else crosses, so the window may go at any time.
struct Geteilt {
    // Set by the window, read by the walk. The window does not wait after setting it, so hits may
    // still be filed for a while.
    std::atomic<bool> abbruch{false};
    // Set once, after the walk has filed its last hit. Whoever reads true with acquire order also
    // finds all hits in treffer.
    std::atomic<bool> fertig{false};
    std::mutex schloss;
    // Blocks of hits, each filled up to the room it was made with and then left alone: the window takes them
    // whole, no hit moves as more arrive. A full block makes the next one bigger, up to a limit.
    std::vector<Block> treffer;
    // Rows in the next block. It starts small, so a search with few hits takes little memory.
    std::size_t raum = 64;
    suche::Zaehler zaehler;

    // The next block of the largest size, its memory made ready on a thread of its own while the walk fills
    // the one before: fresh memory costs about as much to touch as the walk costs to find what goes into it.
    std::future<Block> bereit;

    void ablegen(suche::Fund&& f) {
        const std::lock_guard sperre(schloss);
        // A whole hit keeps its path in the Fund and puts nothing into namen, hence no room for a
        // name is asked for.
        block(0).anhaengen(std::move(f));
    }
    void ablegen(const std::string& ordner, std::string_view name, bool ist_ordner) {
        const std::lock_guard sperre(schloss);
        block(name.size()).anhaengen(ordner, name, ist_ordner);
    }

private:
    // As many rows as fill one huge page, and room for their names at this many bytes each: two huge pages for
    // the names of the largest block (a huge page is touched whole anyway).
    static constexpr std::size_t GROESSTER = GROSSE_SEITE / sizeof(Block::Zeile);
    static constexpr std::size_t NAMENSRAUM = 2 * sizeof(Block::Zeile);
    // Keeps the two constants above in line with the promise of at most two huge pages of names; a
    // larger Zeile or NAMENSRAUM would stop the build here.
    static_assert(GROESSTER * NAMENSRAUM <= 2 * GROSSE_SEITE);

    static Block neuer_block(std::size_t zeilen) {
        Block b;
        // The reserved room is also the limit: block() compares against the capacities, so a block
        // is given up when full and its rows are not moved to a larger place.
        b.zeilen.reserve(zeilen);
        b.namen.reserve(zeilen * NAMENSRAUM);
        return b;
    }
    // The block the next hit goes into, one with room for a row and a name of `name` bytes.
    Block& block(std::size_t name) {
        if (!treffer.empty()) {
            const Block& b = treffer.back();
            // Rows and name bytes run out separately, so both are tested: many long names can
            // close a block that still has rows free.
            if (b.zeilen.size() < b.zeilen.capacity() && b.namen.size() + name <= b.namen.capacity()) return treffer.back();
            // Doubles only when a block has become full: 64, 128, 256 and so on up to GROESSTER.
            // If the window has just taken the blocks away, treffer is empty and the next one is
            // as large as the last.
            raum = std::min(raum * 2, GROESSTER);
        }
        // get() waits if the prepared block is not ready yet and leaves the future invalid. That
        // is why valid() is asked: after a failed start there is no prepared block, and one is
        // made here.
        if (raum == GROESSTER && bereit.valid()) treffer.push_back(bereit.get());
        else treffer.push_back(neuer_block(raum));
        // From the first block of the largest size on, one more is always put in preparation. A
        // former one has been taken just above, so the assignment replaces no running task and
        // does not wait.
        if (raum == GROESSTER) {
            try {
                // The task makes a block of its own and uses nothing of Geteilt. A future from
                // std::async waits in its destructor, so whoever lets go of Geteilt last also
                // waits for a block still in preparation.
                bereit = std::async(std::launch::async, [] {
                    Block b = neuer_block(GROESSTER);
                    // a refusal: touched when filled
                    ::madvise(b.zeilen.data(), b.zeilen.capacity() * sizeof(Block::Zeile), MADV_POPULATE_WRITE);
                    ::madvise(b.namen.data(), b.namen.capacity(), MADV_POPULATE_WRITE);
                    return b;
                });
            } catch (const std::system_error&) {
                // no thread to be had: the walk touches the memory itself
            }
        }
        return treffer.back();
    }
};

// The window's hold on a search: while Teile::lauf has a value, the window counts as running.
// Dropping it neither stops the thread nor frees what the thread uses, since the thread has its
// own pointer to the Geteilt.
struct Lauf {
    std::shared_ptr<Geteilt> g;
    std::chrono::steady_clock::time_point start;
};

// What runs on the search thread before each walk (tests hold the walk with it).
std::function<void()>& durchgang_naht() {
    static std::function<void()> f;
    return f;
}

// The columns survive a restart beside the window's frame.
QString fenster_datei() { return QString::fromStdString(fensterrahmen::datei()); }

}  // namespace

// Qt's parent relation owns the widgets behind the raw pointers. The model and the timers are
// members and therefore go before the window's child widgets do.
struct LKSucheFenster::Teile {
    Uebergaben uebergaben;
    std::optional<Lauf> lauf;
    QTimer uhr;
    QTimer nachschub;  // shows the rest of a tick's hits in the loop's next turn
    Trefferliste liste;
    std::optional<suche::Kriterien> letzte_kriterien;
    std::string statustext;
    bool status_fehler = false;
    // Names and widgets as benennen() registers them; anordnen() places by these names. The pairs
    // of fields for size and date and the check boxes of the last row are not in here and are
    // reached through teil().
    std::vector<std::pair<std::string, QWidget*>> benannt;

    QLineEdit* ordner = nullptr;
    QLineEdit* muster = nullptr;
    QToolButton* info1 = nullptr;
    QFrame* tafel1 = nullptr;
    Segmente* finden = nullptr;
    QCheckBox* inhalt = nullptr;
    QLineEdit* text = nullptr;
    QToolButton* gross_klein = nullptr;
    QToolButton* wort = nullptr;
    QToolButton* ausdruck = nullptr;
    QToolButton* info2 = nullptr;
    QFrame* tafel2 = nullptr;
    QPushButton* suchen = nullptr;
    QPushButton* abbrechen = nullptr;
    LKSucheTabelle* tabelle = nullptr;
    QLabel* zeile = nullptr;
    QLabel* status = nullptr;
    QLineEdit* groesse[2] = {};
    QComboBox* einheit[2] = {};
    QLineEdit* datum[2] = {};
    QToolButton* kalender[2] = {};
    QCheckBox* einb[4] = {};
    QFrame* kalender_tafel = nullptr;
    LKDatumWahl* datumwahl = nullptr;
    int kalender_index = 0;

    QWidget* finde(std::string_view name) const {
        for (const auto& [n, w] : benannt)
            if (n == name) return w;
        // An unknown name gives null, and anordnen() then passes over that widget without a word.
        return nullptr;
    }
};

LKSucheFenster::LKSucheFenster(Uebergaben u) : QWidget(nullptr, Qt::Window), t_(std::make_unique<Teile>()) {
    t_->uebergaben = std::move(u);
    setWindowTitle(QStringLiteral("Dateien suchen"));
    // Closing only hides the window. Texts and hits are still there when zeigen() brings it back.
    setAttribute(Qt::WA_DeleteOnClose, false);
    resize(760, 640);
    setMinimumSize(640, 520);
    bauen();
    wiederherstellen();
    // Without a stored frame the window goes to the middle of the primary screen.
    if (!fensterrahmen::laden(*this, "LKDateienSuchen")) {
        if (const QScreen* sc = QGuiApplication::primaryScreen()) {
            const QRect r = sc->availableGeometry();
            move(r.center() - QPoint(width() / 2, height() / 2));
        }
    }
    QSettings speicher(fenster_datei(), QSettings::IniFormat);
    const QByteArray spalten = speicher.value("LKSucheSpalten").toByteArray();
    // After bauen(), which sets the default widths, and before anordnen(), which fits the name and
    // folder columns to the width the window has now.
    if (!spalten.isEmpty()) t_->tabelle->horizontalHeader()->restoreState(spalten);
    // Five times a second is enough for the status line and new hits. Rows left over from a tick
    // do not wait for the next one, nachschub brings them.
    t_->uhr.setInterval(200);
    QObject::connect(&t_->uhr, &QTimer::timeout, this, [this] { takt(); });
    t_->nachschub.setSingleShot(true);
    // An interval of 0 fires once the event loop has dealt with what is pending, so keys and
    // repaints get their turn between two steps.
    t_->nachschub.setInterval(0);
    QObject::connect(&t_->nachschub, &QTimer::timeout, this, [this] { takt(); });
    anordnen();
    status("Suchen mit ↩, Esc schließt.", false);
}

LKSucheFenster::~LKSucheFenster() {
    // Asks the walk to stop and does not wait for it. The thread keeps its Geteilt alive and
    // reaches nothing of the window.
    if (t_->lauf) t_->lauf->g->abbruch.store(true);
}

void LKSucheFenster::uebergaben_setzen(Uebergaben u) { t_->uebergaben = std::move(u); }

void LKSucheFenster::bauen() {
    Teile& t = *t_;
    // Makes the widget a child of the window and registers it under its name. A widget that skips
    // this step is not placed by setzen() in anordnen().
    const auto benennen = [&](const char* name, QWidget* w) {
        w->setParent(this);
        w->setObjectName(QString::fromLatin1(name));
        t.benannt.emplace_back(name, w);
        return w;
    };
    const auto zeilen_etikett = [&](const char* name, const char* text) {
        auto* l = etikett(QString::fromUtf8(text), false);
        l->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
        QPalette p = l->palette();
        p.setColor(QPalette::WindowText, zweitfarbe(l));
        l->setPalette(p);
        benennen(name, l);
    };
    const auto textfeld = [&](const char* name, const char* platzhalter) {
        auto* f = new QLineEdit;
        f->setPlaceholderText(QString::fromUtf8(platzhalter));
        benennen(name, f);
        return f;
    };
    const auto knopf = [&](const char* name, const char* titel, std::function<void()> aktion) {
        auto* b = new QPushButton(QString::fromUtf8(titel));
        b->setAutoDefault(false);
        QObject::connect(b, &QPushButton::clicked, this, [aktion] { aktion(); });
        benennen(name, b);
        return b;
    };
    const auto schalter = [&](const char* name, const char* titel, const char* tipp) {
        auto* b = new QToolButton;
        b->setText(QString::fromUtf8(titel));
        b->setToolTip(QString::fromUtf8(tipp));
        b->setCheckable(true);
        b->setAutoRaise(true);
        benennen(name, b);
        return b;
    };
    const auto info_schalter = [&](const char* name, const char* tipp, int welches) {
        auto* b = new QToolButton;
        const QIcon i = symbol("dialog-information", "help-about");
        if (i.isNull()) b->setText(QStringLiteral("ⓘ"));
        else b->setIcon(i);
        b->setAccessibleName(QStringLiteral("Info"));
        b->setToolTip(QString::fromUtf8(tipp));
        b->setCheckable(true);
        b->setAutoRaise(true);
        QObject::connect(b, &QToolButton::toggled, this, [this, welches] { info(welches); });
        benennen(name, b);
        return b;
    };

    zeilen_etikett("ordner_l", "Suchen in");
    t.ordner = textfeld("ordner", "Ordner; mehrere mit ; trennen");
    knopf("waehlen", "Wählen …", [this] { waehlen(); });
    zeilen_etikett("muster_l", "Suche");
    t.muster = textfeld("muster", "leer = alle Einträge, z. B. span; !*.log");
    t.info1 = info_schalter("info1", "Erklärung der Suche ein- und ausblenden", 1);
    t.tafel1 = tafel(QString::fromUtf8(NAMENSHILFE));
    benennen("tafel1", t.tafel1);
    zeilen_etikett("finden_l", "Finden");
    t.finden = new Segmente({"Dateien und Ordner", "nur Dateien", "nur Ordner"});
    benennen("finden", t.finden);
    t.inhalt = new QCheckBox(QStringLiteral("Inhalt suchen"));
    t.inhalt->setToolTip(QStringLiteral("Auch im Inhalt der Dateien suchen (nur Dateien, langsamer)"));
    QObject::connect(t.inhalt, &QCheckBox::toggled, this, [this] { inhalt_umschalten(); });
    benennen("inhalt", t.inhalt);
    zeilen_etikett("text_l", "Text");
    t.text = textfeld("text", "Text im Inhalt");
    t.gross_klein = schalter("gross_klein", "Aa", "Groß- und Kleinschreibung beachten");
    t.wort = schalter("wort", "Wort", "Nur ganze Wörter");
    t.ausdruck = schalter("ausdruck", ".*", "Regulärer Ausdruck");
    t.info2 = info_schalter("info2", "Erklärung der Inhaltssuche ein- und ausblenden", 2);
    t.tafel2 = tafel(QString::fromUtf8(INHALTSHILFE));
    benennen("tafel2", t.tafel2);
    zeilen_etikett("groesse_l", "Größe");
    zeilen_etikett("datum_l", "Geändert");
    benennen("ab_l0", etikett("ab", true));
    benennen("bis_l0", etikett("bis", true));
    benennen("ab_l1", etikett("ab", true));
    benennen("bis_l1", etikett("bis", true));

    const char* const groesse_tipp[] = {"Kleinste Größe; leer: keine Grenze. Gilt nur für Dateien.",
                                        "Größte Größe; leer: keine Grenze. Gilt nur für Dateien."};
    for (int i = 0; i < 2; ++i) {
        // These fields have the window as parent but no entry in benannt, so anordnen() sets their
        // geometry through the pointers.
        t.groesse[i] = new QLineEdit(this);
        t.groesse[i]->setAlignment(Qt::AlignRight);
        t.groesse[i]->setToolTip(QString::fromUtf8(groesse_tipp[i]));
        t.einheit[i] = new QComboBox(this);
        t.einheit[i]->addItems({"Byte", "KB", "MB", "GB"});
        QFont f = t.einheit[i]->font();
        f.setPointSizeF(f.pointSizeF() * 0.85);
        t.einheit[i]->setFont(f);
    }
    const char* const datum_tipp[] = {"Geändert ab diesem Tag (TT.MM.JJJJ); leer: keine Grenze",
                                      "Geändert bis einschließlich diesem Tag; leer: keine Grenze"};
    for (int i = 0; i < 2; ++i) {
        t.datum[i] = new QLineEdit(this);
        t.datum[i]->setPlaceholderText(QStringLiteral("–"));
        t.datum[i]->setAlignment(Qt::AlignCenter);
        t.datum[i]->setToolTip(QString::fromUtf8(datum_tipp[i]));
        QFont f = t.datum[i]->font();
        f.setPointSizeF(f.pointSizeF() * 0.85);
        t.datum[i]->setFont(f);
        t.kalender[i] = new QToolButton(this);
        const QIcon k = symbol("x-office-calendar", "office-calendar");
        if (k.isNull()) t.kalender[i]->setText(QStringLiteral("…"));
        else t.kalender[i]->setIcon(k);
        t.kalender[i]->setAccessibleName(QStringLiteral("Kalender"));
        t.kalender[i]->setToolTip(QStringLiteral("Kalender öffnen"));
        t.kalender[i]->setAutoRaise(true);
        QObject::connect(t.kalender[i], &QToolButton::clicked, this, [this, i] { kalender(i); });
    }
    zeilen_etikett("einb_l", "Einbeziehen");
    const char* const einb_titel[] = {"Unterordner", "Versteckte", "In Archiven", "In Paketen (.app)"};
    const char* const einb_tipp[] = {nullptr, nullptr, "Namen in ZIP, TAR und 7Z (ohne Inhaltssuche)",
                                     "In Programm- und andere Pakete hineinsehen"};
    for (int i = 0; i < 4; ++i) {
        t.einb[i] = new QCheckBox(QString::fromUtf8(einb_titel[i]), this);
        if (einb_tipp[i]) t.einb[i]->setToolTip(QString::fromUtf8(einb_tipp[i]));
    }
    t.einb[0]->setChecked(true);
    // Package folders are a notion of another system; here a folder named "Programm.app" is an ordinary
    // folder, searched like every other, and the box that would switch that off has nothing to say.
    t.einb[3]->hide();
    t.abbrechen = knopf("abbrechen", "Schließen", [this] { abbrechen(); });
    t.suchen = knopf("suchen", "Suchen", [this] { suchen_knopf(); });

    t.tabelle = new LKSucheTabelle;
    t.tabelle->setModel(&t.liste);
    // The list's font has to be known before the first hit is measured, and the table that has it
    // exists only from here on.
    t.liste.breiten.schrift(t.tabelle->font());
    t.tabelle->setObjectName("tabelle");
    t.tabelle->setSelectionBehavior(QAbstractItemView::SelectRows);
    t.tabelle->setSelectionMode(QAbstractItemView::SingleSelection);
    t.tabelle->setEditTriggers(QAbstractItemView::NoEditTriggers);
    t.tabelle->setAlternatingRowColors(true);
    t.tabelle->setTextElideMode(Qt::ElideMiddle);
    // One line per cell: a wrapping view cuts at a word's end and ignores the middle cut.
    t.tabelle->setWordWrap(false);
    t.tabelle->setShowGrid(false);
    t.tabelle->verticalHeader()->hide();
    // Rows as high as the font in use needs (descenders included), at least the usual 20.
    t.tabelle->verticalHeader()->setDefaultSectionSize(std::max(20, t.tabelle->fontMetrics().height() + 4));
    t.tabelle->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    t.tabelle->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    QHeaderView* kopf = t.tabelle->horizontalHeader();
    kopf->setSectionsMovable(true);
    kopf->setMinimumSectionSize(50);
    // The header has sections to resize only because the model was set above.
    for (int i = 0; i < SPALTEN; ++i) kopf->resizeSection(i, SPALTEN_BREITE[i]);
    kopf->setSectionResizeMode(QHeaderView::Interactive);
    // The last column takes what is left, so that no empty strip stays at the right.
    kopf->setStretchLastSection(true);
    t.tabelle->hingehen = [this] { hingehen(); };
    t.tabelle->ansehen = [this] { ansehen(); };
    t.tabelle->breite_geaendert = [this] { spalten_einpassen(); };
    QObject::connect(t.tabelle, &QTableView::doubleClicked, this, [this] { hingehen(); });
    // setModel() made this selection model. Giving the table another model later would bring a new
    // one, and this connection would have to be made again.
    QObject::connect(t.tabelle->selectionModel(), &QItemSelectionModel::selectionChanged, this,
                     [this] { zeile_zeigen(); });
    benennen("liste", t.tabelle);
    t.zeile = etikett({}, true);
    t.zeile->setFont(QFont(QStringLiteral("monospace"), 11));
    t.zeile->setTextInteractionFlags(Qt::TextSelectableByMouse);
    benennen("zeile", t.zeile);
    t.status = etikett({}, true);
    benennen("status", t.status);
    knopf("ansehen", "F3 Ansehen", [this] { ansehen(); })->setToolTip(QStringLiteral("Gewählten Treffer ansehen (F3)"));
    knopf("hingehen", "Hingehen", [this] { hingehen(); })
        ->setToolTip(QStringLiteral("Auf der aktiven Seite zum Treffer springen (↩ oder Doppelklick in der Liste)"));
    knopf("als_reiter", "Als Reiter", [this] { als_reiter(); })
        ->setToolTip(QStringLiteral(
            "Alle Treffer auf dem Rechner als Reiter auf der aktiven Seite; dort weiterarbeiten wie in einem Ordner"));

    // The calendar: one popup for both date fields.
    t.kalender_tafel = new QFrame(this, Qt::Popup);
    t.kalender_tafel->setFrameShape(QFrame::StyledPanel);
    auto* kl = new QVBoxLayout(t.kalender_tafel);
    kl->setContentsMargins(8, 8, 8, 8);
    t.datumwahl = new LKDatumWahl;
    t.datumwahl->setGridVisible(false);
    t.datumwahl->setVerticalHeaderFormat(QCalendarWidget::NoVerticalHeader);
    t.datumwahl->setFirstDayOfWeek(Qt::Monday);
    // Month and weekday names in German whatever locale the process runs under (under C they came in English).
    t.datumwahl->setLocale(QLocale(QLocale::German, QLocale::Germany));
    // Keyboard, click and activation all lead to the same method. If two of them report one
    // choice, the second only writes the same text and hides the popup again.
    t.datumwahl->gewaehlt = [this] { datum_gewaehlt(t_->datumwahl->selectedDate()); };
    t.datumwahl->zu = [this] { kalender_zu(); };
    QObject::connect(t.datumwahl, &QCalendarWidget::clicked, this, [this](QDate d) { datum_gewaehlt(d); });
    QObject::connect(t.datumwahl, &QCalendarWidget::activated, this, [this](QDate d) { datum_gewaehlt(d); });
    kl->addWidget(t.datumwahl);
}

void LKSucheFenster::wiederherstellen() {
    Teile& t = *t_;
    using umbenennen_fenster::json_text;
    const auto wert = [](const char* k) { return yaml_formular::zustand_wert(k); };
    // Units: "12" when missing or malformed; each digit d gives min(d, 3).
    std::string einheiten = "12";
    if (const auto w = wert("suche_einheiten")) {
        const auto j = json_text(w);
        if (!j.empty() || *w == "\"\"") einheiten = j;
    }
    std::vector<int> ziffern;
    // Other characters are skipped and digits above 3 become the last unit: "27" gives 2 and 3,
    // which is MB and GB.
    for (char c : einheiten)
        if (c >= '0' && c <= '9') ziffern.push_back(std::min(c - '0', 3));
    // A missing digit falls back to KB for the lower limit, and on the next line to MB for the
    // upper one.
    t.einheit[0]->setCurrentIndex(ziffern.size() >= 1 ? ziffern[0] : 1);
    t.einheit[1]->setCurrentIndex(ziffern.size() >= 2 ? ziffern[1] : 2);

    // The toggles that show a part of the window follow their state however it changes (a click, or the action
    // assistive technology offers); restoring them changes no height and writes nothing.
    const QSignalBlocker still[] = {QSignalBlocker(t.inhalt), QSignalBlocker(t.info1), QSignalBlocker(t.info2)};
    // One letter for each box that is on, then f with the kind, as merken() writes it: "iuf1"
    // means content search on, subfolders on, files only.
    const std::string schalter = json_text(wert("suche_schalter"));
    const auto hat = [&](char c) { return schalter.find(c) != std::string::npos; };
    t.inhalt->setChecked(hat('i'));
    t.gross_klein->setChecked(hat('g'));
    t.wort->setChecked(hat('w'));
    t.ausdruck->setChecked(hat('r'));
    // With nothing stored the boxes keep what bauen() gave them, subfolders on. Once something is
    // stored, a missing letter means off.
    if (!schalter.empty()) {
        const char buchstaben[] = {'u', 'v', 'a', 'p'};
        for (int i = 0; i < 4; ++i) t.einb[i]->setChecked(hat(buchstaben[i]));
    }
    // The digit after f is checked before use and limited to the last segment, so "f7" selects 2.
    // A stored text without it leaves the first segment on.
    if (const auto f = schalter.find('f'); f != std::string::npos && f + 1 < schalter.size() &&
                                          schalter[f + 1] >= '0' && schalter[f + 1] <= '9')
        t.finden->waehlen(std::min(schalter[f + 1] - '0', 2));
    t.muster->setText(qs(json_text(wert("suche_muster"))));
    t.text->setText(qs(json_text(wert("suche_text"))));
    t.info1->setChecked(wert("suche_info") == std::optional<std::string>("ja"));
    t.info2->setChecked(wert("suche_info_inhalt") == std::optional<std::string>("ja"));
}

LKSucheFenster* neu(Uebergaben u) { return new LKSucheFenster(std::move(u)); }

// Takes effect with the next search: starten() copies the function into the thread it starts.
void naht::vor_dem_durchgang(std::function<void()> f) { durchgang_naht() = std::move(f); }

QWidget* LKSucheFenster::ansicht(std::string_view name) const { return t_->finde(name); }

QWidget* LKSucheFenster::teil(std::string_view name) const {
    const Teile& t = *t_;
    // Splits a name such as "datum1" into stem and number. "datumwahl" has the wrong length for
    // the stem and gives -1, and a last character that is no digit in range fails the bounds tests
    // below.
    const auto nr = [&](std::string_view stamm) -> int {
        if (!name.starts_with(stamm) || name.size() != stamm.size() + 1) return -1;
        return name.back() - '0';
    };
    if (int i = nr("groesse"); i >= 0 && i < 2) return t.groesse[i];
    if (int i = nr("einheit"); i >= 0 && i < 2) return t.einheit[i];
    if (int i = nr("datum"); i >= 0 && i < 2) return t.datum[i];
    if (int i = nr("kalender"); i >= 0 && i < 2) return t.kalender[i];
    if (int i = nr("einb"); i >= 0 && i < 4) return t.einb[i];
    if (name == "tabelle") return t.tabelle;
    if (name == "datumwahl") return t.datumwahl;
    if (name == "kalender_tafel") return t.kalender_tafel;
    return nullptr;
}

// The window's view: true until takt() has taken the last hits or anhalten() has dropped the run.
// The next method asks for the walk itself and also says true when there is no run.
bool LKSucheFenster::laeuft() const { return t_->lauf.has_value(); }
bool LKSucheFenster::lauf_fertig() const { return !t_->lauf || t_->lauf->g->fertig.load(std::memory_order_acquire); }
const Zeilen& LKSucheFenster::zeilen() const { return t_->liste.zeilen; }
std::size_t LKSucheFenster::zeilen_wartend() const { return t_->liste.wartend_zeilen; }
void LKSucheFenster::takt_begrenzen(std::size_t zeilen_je_schritt, std::chrono::milliseconds je_takt) {
    // At least one row. A step takes one whole block in any case, so small values come down to one
    // block a step.
    t_->liste.schritt = std::max<std::size_t>(zeilen_je_schritt, 1);
    t_->liste.takt_dauer = je_takt;
}
const std::string& LKSucheFenster::statustext() const { return t_->statustext; }
bool LKSucheFenster::status_fehler() const { return t_->status_fehler; }
const std::optional<suche::Kriterien>& LKSucheFenster::letzte_kriterien() const { return t_->letzte_kriterien; }

// --- showing, layout, memory -----------------------------------------------------------------------------------

void LKSucheFenster::zeigen(const std::vector<std::string>& ordner) {
    // Only the folder field is replaced; the pattern, the options and the hits of an earlier
    // search stay. Several folders are joined with the separator that the field itself uses.
    std::string text;
    for (const auto& o : ordner) {
        if (!text.empty()) text += "; ";
        text += pfadwahl::eintrag(pfadwahl::Ordner, o);
    }
    t_->ordner->setText(qs(text));
    show();
    raise();
    activateWindow();
    t_->muster->setFocus();
}

void LKSucheFenster::anordnen() {
    Teile& t = *t_;
    // Places all widgets anew from the window's size and the state of the toggles. y runs down
    // from the top, the lowest rows hang on H, and the list gets what lies between. It changes no
    // size of the window, so resizeEvent() can call it freely.
    const int W = width(), H = height(), R = W - 16;
    const auto setzen = [&](const char* name, int x, int y, int w, int h) {
        // A window narrower than the fixed parts would give negative widths; 4 pixels is the
        // least.
        if (QWidget* v = t.finde(name)) v->setGeometry(x, y, std::max(w, 4), h);
    };
    const auto zeigen_wenn = [&](const char* name, bool an) {
        if (QWidget* v = t.finde(name)) v->setVisible(an);
    };
    setzen("ordner_l", 16, 20, 84, 17);
    setzen("waehlen", R - 96, 14, 96, 28);
    setzen("ordner", 106, 16, R - 96 - 8 - 106, 24);
    setzen("muster_l", 16, 52, 84, 17);
    setzen("info1", R - 28, 48, 28, 24);
    setzen("muster", 106, 48, R - 28 - 8 - 106, 24);
    int y = 80;
    const bool hilfe1 = t.info1->isChecked();
    zeigen_wenn("tafel1", hilfe1);
    // The panel and its gap take 98 pixels, from 80 to 178, the same number by which info()
    // changes the window. Whoever alters one must alter the other.
    if (hilfe1) {
        setzen("tafel1", 106, 80, R - 106, 90);
        y = 178;
    }
    setzen("finden_l", 16, y + 4, 84, 17);
    setzen("finden", 106, y, t.finden->sizeHint().width(), 24);
    y += 32;
    setzen("inhalt", 106, y, 200, 24);
    y += 32;
    const bool inhalt = t.inhalt->isChecked();
    for (const char* n : {"text_l", "text", "gross_klein", "wort", "ausdruck", "info2"}) zeigen_wenn(n, inhalt);
    if (inhalt) {
        const int tt = R - 196;
        setzen("text_l", 16, y + 4, 84, 17);
        setzen("text", 106, y, tt - 106, 24);
        setzen("gross_klein", tt + 6, y, 48, 24);
        setzen("wort", tt + 60, y, 48, 24);
        setzen("ausdruck", tt + 114, y, 48, 24);
        setzen("info2", R - 28, y, 28, 24);
        y += 32;
    }
    // The second panel explains the content search and goes away with it. Its toggle keeps its
    // state, so the panel returns when the box is ticked again.
    const bool hilfe2 = inhalt && t.info2->isChecked();
    zeigen_wenn("tafel2", hilfe2);
    if (hilfe2) {
        setzen("tafel2", 106, y, R - 106, 74);
        y += 82;
    }
    // The size and date rows are a block 370 pixels wide, centred: at W = 760 it begins at 195. It
    // never begins left of the margin of 16.
    const int t0 = std::max((W - 370) / 2, 16);
    for (int reihe = 0; reihe < 2; ++reihe) {
        const int yi = y + 32 * reihe;
        setzen(reihe == 0 ? "groesse_l" : "datum_l", t0, yi + 4, 64, 17);
        setzen(reihe == 0 ? "ab_l0" : "ab_l1", t0 + 70, yi + 5, 18, 15);
        setzen(reihe == 0 ? "bis_l0" : "bis_l1", t0 + 220, yi + 5, 22, 15);
    }
    for (int i = 0; i < 2; ++i) {
        t.groesse[i]->setGeometry(t0 + 94 + 154 * i, y + 1, 46, 22);
        t.einheit[i]->setGeometry(t0 + 144 + 154 * i, y + 1, 66, 22);
        t.datum[i]->setGeometry(t0 + 94 + 154 * i, y + 33, 88, 22);
        t.kalender[i]->setGeometry(t0 + 186 + 154 * i, y + 33, 24, 22);
    }
    y += 64;
    setzen("einb_l", 16, y + 4, 84, 17);
    int x = 106;
    for (QCheckBox* c : t.einb) {
        // A hidden box takes no room, so no gap appears in the row.
        if (c->isHidden()) continue;
        const int w = c->sizeHint().width();
        c->setGeometry(x, y, w, 24);
        x += w + 16;
    }
    y += 32;
    setzen("suchen", W - 126, y - 2, 110, 30);
    setzen("abbrechen", W - 244, y - 2, 110, 30);
    setzen("als_reiter", W - 126, H - 44, 110, 28);
    setzen("hingehen", W - 234, H - 44, 100, 28);
    setzen("ansehen", W - 352, H - 44, 110, 28);
    setzen("status", 16, H - 38, W - 384, 17);
    zeigen_wenn("zeile", inhalt);
    // The lower edge of the list. With a content search it moves up to make room for the hit line,
    // by 22 pixels when that line is 17 high.
    int b = H - 52;
    if (inhalt) {
        // The hit line is as high as its font needs, descenders included.
        const int hoch = std::max(17, QFontMetrics(t.zeile->font()).height() + 2);
        setzen("zeile", 16, H - 53 - hoch, W - 32, hoch);
        b = H - 57 - hoch;
    }
    // On a very low window the list keeps 60 pixels, even if it then reaches into the rows below.
    setzen("liste", 16, y + 38, W - 32, std::max(b - (y + 38), 60));
    // The column counts matching lines, which only a content search has. The widths are shared
    // again right after, as a hidden column leaves its room to the others.
    t.tabelle->setColumnHidden(Treffer, !inhalt);
    spalten_einpassen();
}

void LKSucheFenster::spalten_einpassen() {
    Teile& t = *t_;
    // The first two columns take what the others leave of the list's visible width, which the vertical
    // scroll bar narrows once the hits need it.
    QHeaderView* kopf = t.tabelle->horizontalHeader();
    // The last shown column stretches over what is left: it counts with its usual width, or the room it
    // took last time would be kept from the name and the folder.
    int letzte = Groesse;
    for (int i = Groesse; i < SPALTEN; ++i)
        if (!kopf->isSectionHidden(i)) letzte = i;
    // The room the other columns need. With the default widths and Treffer hidden it is 80 + 118 =
    // 198.
    int fest = 0;
    for (int i = Groesse; i < SPALTEN; ++i)
        if (!kopf->isSectionHidden(i)) fest += i == letzte ? SPALTEN_BREITE[i] : kopf->sectionSize(i);
    const int frei = t.tabelle->viewport()->width() - fest;
    // Twice the least width of 120. With less, the lower bound in name_spalte() would lie above
    // the upper one, which std::clamp does not allow; the columns then stay as they are.
    if (frei > 240) {
        const int n = name_spalte(frei, t.liste.breiten.name, t.liste.breiten.ordner, NAME_ZUSATZ);
        kopf->resizeSection(Name, n);
        kopf->resizeSection(Ordner, std::max(120, frei - n));
    }
}

int name_spalte(int frei, double name, double ordner, int zusatz) {
    // The share without any measured text is 200 to 280, the default widths of the two columns: of
    // 480 pixels the name gets 200, of 600 it gets 250.
    const int usual = std::max(120, frei * 200 / 480);
    if (name <= 0) return usual;
    // With frei 600, n 180 and o 300 both fit: the name gets its usual 250, as the folder still
    // has more than its 300. With n 300 and o 600 they do not fit, and the name gets 600 * 300 /
    // 900 = 200.
    const double n = name + zusatz, o = ordner + ORDNER_ZUSATZ;
    // Both whole: the name as wide as it needs, the folder takes the rest.
    if (n + o <= frei) return std::max(static_cast<int>(std::ceil(n)), std::min(usual, frei - static_cast<int>(std::ceil(o))));
    // Otherwise each by its need, neither below 120.
    return std::clamp(static_cast<int>(frei * n / (n + o)), 120, frei - 120);
}

void LKSucheFenster::wachsen(int delta) {
    QRect r = geometry();
    // Shrinks no further than the minimum height: at 560 pixels with a minimum of 520, a delta of
    // -98 becomes -40.
    if (delta < 0) delta = -std::min(-delta, r.height() - minimumHeight());
    if (delta > 0) {
        if (const QScreen* sc = screen()) {
            // Raised by what would run off the bottom, but never so far that the grown window leaves the top.
            const QRect v = sc->availableGeometry();
            const int unten_frei = std::max(v.bottom() - r.bottom(), 0);
            // On a screen 1000 high, with a window of 800, delta 98 and 40 pixels free below, this
            // is min(58, 102) = 58. If the grown window is too high for the screen, the second
            // value is negative and the window is not raised.
            const int hoch = std::max(0, std::min(delta - unten_frei, v.height() - r.height() - delta));
            r.moveTop(r.top() - hoch);
        }
    }
    r.setHeight(r.height() + delta);
    setGeometry(r);
    // A hidden window gets its resize event only when it is shown, and an unchanged size sends
    // none at all, so the layout is done here directly.
    anordnen();
}

void LKSucheFenster::info(int welches) {
    Teile& t = *t_;
    const bool an = (welches == 1 ? t.info1 : t.info2)->isChecked();
    yaml_formular::zustand_setzen(welches == 1 ? "suche_info" : "suche_info_inhalt", an ? "ja" : "nein");
    // The height of the panel with its gap: 90 + 8 for the first, 74 + 8 for the second. The
    // second shows only with the content search, so without it the window keeps its height.
    if (welches == 1) wachsen(an ? 98 : -98);
    else if (t.inhalt->isChecked()) wachsen(an ? 82 : -82);
    anordnen();
}

void LKSucheFenster::inhalt_umschalten() {
    Teile& t = *t_;
    // 54 is the text row of 32 and the 22 by which the hit line shortens the list; an open help
    // panel adds its 82. The list thus keeps about its height when the box is switched.
    const int betrag = t.info2->isChecked() ? 136 : 54;
    const bool an = t.inhalt->isChecked();
    wachsen(an ? betrag : -betrag);
    anordnen();
    if (an) t.text->setFocus();
}

// Remembers the pattern, the text, the options and the units. Folders, sizes and dates are not
// written, so a new window starts without these limits.
void LKSucheFenster::merken() {
    Teile& t = *t_;
    using umbenennen_fenster::als_json_text;
    std::string schalter;
    const std::pair<char, bool> an[] = {
        {'i', t.inhalt->isChecked()},  {'g', t.gross_klein->isChecked()}, {'w', t.wort->isChecked()},
        {'r', t.ausdruck->isChecked()}, {'u', t.einb[0]->isChecked()},     {'v', t.einb[1]->isChecked()},
        {'a', t.einb[2]->isChecked()},  {'p', t.einb[3]->isChecked()}};
    for (const auto& [c, ja] : an)
        if (ja) schalter.push_back(c);
    // The kind comes last, after the letters, and as a single digit, since wiederherstellen()
    // reads just one character after f.
    schalter += fmt::format("f{}", std::max(t.finden->auswahl(), 0));
    yaml_formular::zustand_setzen("suche_schalter", als_json_text(schalter));
    yaml_formular::zustand_setzen("suche_muster", als_json_text(s(t.muster->text())));
    yaml_formular::zustand_setzen("suche_text", als_json_text(s(t.text->text())));
    yaml_formular::zustand_setzen("suche_einheiten", als_json_text(fmt::format("{}{}", std::max(t.einheit[0]->currentIndex(), 0),
                                                                                 std::max(t.einheit[1]->currentIndex(), 0))));
}

void LKSucheFenster::knoepfe_setzen() {
    // The label follows lauf, so this has to be called wherever a run begins or ends.
    t_->abbrechen->setText(t_->lauf ? QStringLiteral("Anhalten") : QStringLiteral("Schließen"));
}

void LKSucheFenster::schliesst() {
    // First of all, so that no search goes on for a window that nobody sees. Hits already taken
    // stay in the list for the next time.
    anhalten();
    merken();
    fensterrahmen::sichern(*this, "LKDateienSuchen");
    QSettings speicher(fenster_datei(), QSettings::IniFormat);
    speicher.setValue("LKSucheSpalten", t_->tabelle->horizontalHeader()->saveState());
}

void LKSucheFenster::closeEvent(QCloseEvent* e) {
    kalender_zu();
    schliesst();
    e->accept();
}

void LKSucheFenster::resizeEvent(QResizeEvent* e) {
    QWidget::resizeEvent(e);
    anordnen();
}

// Gets the keys that the focused widget has left over. The list handles Return and F3 itself, so
// Return searches from the fields but goes to the hit from the list.
void LKSucheFenster::keyPressEvent(QKeyEvent* e) {
    switch (e->key()) {
    case Qt::Key_Return:
    case Qt::Key_Enter: return suchen_knopf();
    case Qt::Key_Escape: return abbrechen();
    case Qt::Key_F3: return ansehen();
    default: QWidget::keyPressEvent(e);
    }
}

// --- the run ---------------------------------------------------------------------------------------------------

std::expected<suche::Kriterien, std::string> LKSucheFenster::kriterien() const {
    const Teile& t = *t_;
    // The fields are read in turn, and the first one that cannot be understood ends the method
    // with its message. Nothing in the window is changed here.
    suche::Kriterien k;
    k.ordner = suche::ordner_liste(s(t.ordner->text()));
    // Two levels: an error stands for text that is no date, an empty value inside a good result
    // for an empty field, which means no limit.
    auto ab = suche::datum(s(t.datum[0]->text()));
    if (!ab) return std::unexpected(ab.error());
    if (*ab) k.geaendert_ab = suche::tagesbeginn(**ab);
    auto bis = suche::datum(s(t.datum[1]->text()));
    if (!bis) return std::unexpected(bis.error());
    // The last day is meant to count in full, so the limit is the beginning of the day after: the
    // 31st of December gives the start of the 1st of January. Where there is no following day, no
    // limit is set.
    if (*bis)
        if (const auto folge = suche::folgetag(**bis)) k.geaendert_bis = suche::tagesbeginn(*folge);
    k.muster = s(t.muster->text());
    const int art = t.finden->auswahl();
    k.art = art == 1 ? 1 : art == 2 ? 2 : 0;
    // With the box off, inhalt stays unset, and a text left in the hidden field has no influence.
    if (t.inhalt->isChecked())
        k.inhalt = suche::Inhalt{s(t.text->text()), t.gross_klein->isChecked(), t.wort->isChecked(),
                                 t.ausdruck->isChecked()};
    for (int i = 0; i < 2; ++i) {
        auto g = suche::groesse(s(t.groesse[i]->text()), std::max(t.einheit[i]->currentIndex(), 0));
        if (!g) return std::unexpected(g.error());
        (i == 0 ? k.groesse_ab : k.groesse_bis) = *g;
    }
    k.unterordner = t.einb[0]->isChecked();
    k.versteckte = t.einb[1]->isChecked();
    k.archive = t.einb[2]->isChecked();
    k.pakete = true;
    return k;
}

void LKSucheFenster::suchen_knopf() {
    Teile& t = *t_;
    // Return in the hit list goes to the hit in the list's own key handling: the button, however it is
    // pressed, searches.
    anhalten();
    // Both checks come before the list is emptied: after a mistyped date or pattern the old hits
    // are still there beside the message.
    auto k = kriterien();
    if (!k) return status(k.error(), true);
    auto v = suche::vorbereiten(*k);
    if (!v) return status(v.error(), true);
    merken();
    t.liste.leeren();
    t.zeile->clear();
    t.zeile->setToolTip({});
    // als_reiter() takes the common folder and the title from these, so they have to belong to the
    // hits in the list and are replaced together with them. The copy is made before k is moved on
    // below.
    t.letzte_kriterien = *k;
    starten(std::move(*k), std::move(*v));
}

void LKSucheFenster::starten(suche::Kriterien k, suche::Vorbereitet v) {
    // A new one for each search. A stopped walk that is still finishing goes on filing into its
    // own, and its hits cannot mix with the new ones.
    auto g = std::make_shared<Geteilt>();
    try {
        // Everything the walk uses is moved or copied into the thread's function, the test hook
        // included, so a later change on the main thread does not reach it.
        std::thread([g, k = std::move(k), v = std::move(v), vorher = durchgang_naht()] {
            pthread_setname_np(pthread_self(), "lk-suche");
            if (vorher) vorher();
            // The list reads a hit's size and time when it shows the hit: a search that finds a million
            // entries does not read a million of them first.
            suche::Grenzen grenzen;
            grenzen.meta_beim_zeigen = true;
            // This function and the one passed to suchen() refer to the g held by the thread's
            // function, which lives until the walk has returned. Names that come this way are
            // stored without building a Fund.
            grenzen.name_offen = [&g](const std::string& ordner, std::string_view name, bool ist_ordner) {
                g->ablegen(ordner, name, ist_ordner);
            };
            suche::suchen(k, v, g->abbruch, g->zaehler, [&g](suche::Fund&& f) { g->ablegen(std::move(f)); }, grenzen);
            // Comes last: takt() ends the run once it sees this, and would not fetch hits filed
            // afterwards.
            g->fertig.store(true, std::memory_order_release);
        }).detach();
    } catch (const std::system_error& e) {
        // lauf stays empty and the timer is not started, so the window is idle again with the
        // message in place.
        return status(fmt::format("Suche nicht gestartet: {}", e.what()), true);
    }
    t_->lauf = Lauf{std::move(g), std::chrono::steady_clock::now()};
    t_->uhr.start();
    knoepfe_setzen();
    status("Suche läuft …", false);
}

std::string status_text(bool fertig, bool abgebrochen, std::uint64_t treffer, std::uint64_t eintraege,
                        double sekunden) {
    const std::string t = anzeige::tausender(treffer), e = anzeige::tausender(eintraege);
    // Asked first: a cancelled walk that has not returned yet still counts as running, and
    // "Abgebrochen" appears only when its numbers are final.
    if (!fertig) return fmt::format("Suche läuft … {} Treffer · {} Einträge durchsucht (Esc hält an)", t, e);
    std::string sek = fmt::format("{:.1f}", sekunden);
    // fmt writes a point whatever the language, and the text is German: 3.14 seconds become "3,1".
    std::replace(sek.begin(), sek.end(), '.', ',');
    if (abgebrochen) return fmt::format("Abgebrochen · {} Treffer · {} Einträge durchsucht · {} s", t, e, sek);
    return fmt::format("{} Treffer · {} Einträge durchsucht · {} s", t, e, sek);
}

void LKSucheFenster::takt() {
    Teile& t = *t_;
    bool fertig = false, abgebrochen = false;
    std::uint64_t eintraege = 0;
    if (t.lauf) {
        Geteilt& g = *t.lauf->g;
        // Must be read before the blocks are taken. The other way round, hits filed between the
        // two steps would be missed, and the run would be ended below without them.
        fertig = g.fertig.load(std::memory_order_acquire);
        abgebrochen = g.abbruch.load();
        eintraege = g.zaehler.eintraege.load();
        std::vector<Block> neu;
        {
            const std::lock_guard sperre(g.schloss);
            // Only the pointers change hands under the lock, so the walk is hardly held up. It
            // begins a new block with its next hit.
            neu.swap(g.treffer);
        }
        for (auto& b : neu) t.liste.nehmen(std::move(b));
    }
    // Rows the list has not shown yet come a step at a time, also after the run or after the window closed.
    if (!t.liste.wartend.empty()) {
        const bool war_leer = t.liste.zeilen.empty();
        const std::pair vorher{t.liste.breiten.name, t.liste.breiten.ordner};
        t.liste.zeigen_bis(std::chrono::steady_clock::now() + t.liste.takt_dauer);
        // wider texts arrived: the name and folder columns share their room anew
        if (vorher != std::pair{t.liste.breiten.name, t.liste.breiten.ordner}) anordnen();
        // The first hits bring a selection, so Return and F3 work at once. Later rows do not move
        // it.
        if (war_leer && !t.tabelle->selectionModel()->hasSelection()) t.tabelle->selectRow(0);
        // the rest in the loop's next turn, not a tick later
        if (!t.liste.wartend.empty()) t.nachschub.start();
    }
    // Without a run the status line keeps its text, for instance while leftover rows are still
    // being shown.
    if (!t.lauf) return;
    // The hits the list holds, shown or not: after the walk returned, all of them.
    const std::uint64_t treffer = t.liste.zeilen.size() + t.liste.wartend_zeilen;
    const double sek = std::chrono::duration<double>(std::chrono::steady_clock::now() - t.lauf->start).count();
    status(status_text(fertig, abgebrochen, treffer, eintraege, sek), false);
    // The run ends as soon as the walk has, even if rows are still waiting: nachschub goes on
    // showing them without lauf.
    if (fertig) {
        if (const auto n = t.lauf->g->zaehler.aufgegeben.load(); n > 0)
            protokoll::schreiben(fmt::format("Suche: Ausdruck zu aufwendig, {} Zeilen als ohne Treffer gezählt", n));
        t.lauf.reset();
        t.uhr.stop();
        knoepfe_setzen();
    }
}

bool LKSucheFenster::zu_ende_nehmen() {
    if (!t_->lauf || !t_->lauf->g->fertig.load(std::memory_order_acquire)) return false;
    // fertig is already set, so this takes the last hits and ends the run. The return value says
    // whether that happened; a walk still under way is left alone.
    takt();
    return true;
}

void LKSucheFenster::anhalten() {
    Teile& t = *t_;
    // A walk that has returned is not stopped: its run ends as its beat ends it.
    zu_ende_nehmen();
    if (t.lauf) {
        // Lets go of the run at once, unlike abbrechen(). What the walk has filed but takt() has
        // not fetched, and what it still finds, is not shown.
        auto lauf = std::move(*t.lauf);
        t.lauf.reset();
        lauf.g->abbruch.store(true);
        t.uhr.stop();
        // the hits taken from it stay: the status counts them, and the list shows them in the next turns
    }
    knoepfe_setzen();
}

void LKSucheFenster::abbrechen() {
    // With the walk returned there is nothing left to cancel: the run ends with its hits, the window stays.
    if (zu_ende_nehmen()) return;
    if (t_->lauf) {
        // The run stays in place and the timer goes on, so the hits found until the walk returns
        // are still taken and the status ends with "Abgebrochen". With no run at all the same
        // button or key closes the window.
        t_->lauf->g->abbruch.store(true);
        return;
    }
    close();
}

void LKSucheFenster::status(const std::string& text, bool fehler) {
    Teile& t = *t_;
    t.statustext = text;
    t.status_fehler = fehler;
    t.status->setText(qs(text));
    t.status->setToolTip(qs(text));
    QPalette p = t.status->palette();
    p.setColor(QPalette::WindowText, fehler ? rot() : zweitfarbe(this));
    t.status->setPalette(p);
}

void LKSucheFenster::waehlen() {
    const std::string text = s(t_->ordner->text());
    // With several folders the dialog starts at the first: "/a; /b" gives "/a". The choice then
    // replaces the whole text, not just that folder.
    const std::string start = suche::trimmen(text.substr(0, text.find(';')));
    if (const auto w = pfadwahl::waehlen(pfadwahl::Ordner, "Ordner für die Suche wählen", start))
        t_->ordner->setText(qs(*w));
}

// --- hits -----------------------------------------------------------------------------------------------------------

std::optional<suche::Fund> LKSucheFenster::gewaehlt() const {
    const auto zeilen = t_->tabelle->selectionModel()->selectedRows();
    if (zeilen.isEmpty()) return std::nullopt;
    const int r = zeilen.front().row();
    // The selection speaks of rows of the view, so the number is checked against the list before
    // it is used. The result is a copy and does not change when the list does.
    if (r < 0 || static_cast<std::size_t>(r) >= t_->liste.zeilen.size()) return std::nullopt;
    return t_->liste.zeilen[static_cast<std::size_t>(r)];
}

void LKSucheFenster::zeile_zeigen() {
    const auto f = gewaehlt();
    QString text;
    // Only a hit found in a file's content has a line. For others, and without a selection, the
    // label is emptied.
    if (f && f->zeile) text = qs(fmt::format("Zeile {}:  {}", f->zeile->first, f->zeile->second));
    t_->zeile->setText(text);
    t_->zeile->setToolTip(text);
}

void LKSucheFenster::ansehen() {
    const auto f = gewaehlt();
    if (!f) return QApplication::beep();
    if (t_->uebergaben.ansehen) t_->uebergaben.ansehen(*f);
}

void LKSucheFenster::hingehen() {
    const auto f = gewaehlt();
    if (!f) return QApplication::beep();
    if (t_->uebergaben.hingehen) t_->uebergaben.hingehen(*f);
}

void LKSucheFenster::als_reiter() {
    Teile& t = *t_;
    // Takes the last hits if the walk has just ended. During a walk the tab gets those fetched so
    // far, and close() below stops the rest.
    zu_ende_nehmen();
    const std::string w = t.letzte_kriterien ? wurzel(t.letzte_kriterien->ordner) : std::string("/");
    std::size_t alle = 0, lokal = 0;
    std::vector<std::string> namen;
    t.liste.jeder([&](const suche::Fund& f) {
        ++alle;
        if (f.im_archiv) return;
        ++lokal;
        // The tab gets one root folder and names relative to it. A hit that is the root itself has
        // no such name and is left out, though it counts as lokal.
        if (auto r = relativ(f.pfad, w)) namen.push_back(std::move(*r));
    });
    // Hits in archives have no path that a folder view could show. If there are no others, the
    // window stays open with the message.
    if (lokal == 0) {
        QApplication::beep();
        return status("Keine Treffer auf dem Rechner für einen Reiter (Treffer in Archiven bleiben hier).", true);
    }
    const std::string titel = "Suche: " + (t.letzte_kriterien ? reiter_titel(*t.letzte_kriterien) : std::string("alles"));
    const std::size_t in_archiven = alle - lokal;
    if (t.uebergaben.als_reiter) t.uebergaben.als_reiter(w, namen, titel, in_archiven);
    close();
}

// --- the calendar ------------------------------------------------------------------------------------------------------

void LKSucheFenster::kalender(int index) {
    Teile& t = *t_;
    if (!t.kalender_tafel || index < 0 || index > 1) return;
    if (t.kalender_tafel->isVisible()) return kalender_zu();
    // One popup serves both fields; datum_gewaehlt() finds out from this which one to fill.
    t.kalender_index = index;
    // Calendar dates throughout: any day the field can hold, before 1970 too.
    QDate d = QDate::currentDate();
    // Opens at the day in the field. An empty field or text that is no date leaves d at today,
    // without a message.
    if (const auto r = suche::datum(s(t.datum[index]->text())); r && *r) {
        const QDate f((*r)->jahr, static_cast<int>((*r)->monat), static_cast<int>((*r)->tag));
        if (f.isValid()) d = f;
    }
    t.datumwahl->setSelectedDate(d);
    // The popup's height is needed for its position below, so it gets its size first.
    t.kalender_tafel->adjustSize();
    QToolButton* b = t.kalender[index];
    // Opens above the button, and below it only when the top would lie outside the screen.
    QPoint p = b->mapToGlobal(QPoint(0, 0)) - QPoint(0, t.kalender_tafel->height());
    if (const QScreen* sc = b->screen(); sc && p.y() < sc->availableGeometry().top())
        p = b->mapToGlobal(QPoint(0, b->height()));
    t.kalender_tafel->move(p);
    t.kalender_tafel->show();
    t.datumwahl->setFocus();
}

void LKSucheFenster::datum_gewaehlt(const QDate& datum) {
    Teile& t = *t_;
    // An invalid date leaves the field alone; the popup closes in either case.
    if (datum.isValid())
        t.datum[t.kalender_index]->setText(qs(suche::datum_text(
            suche::Datum{datum.year(), static_cast<std::uint32_t>(datum.month()), static_cast<std::uint32_t>(datum.day())})));
    kalender_zu();
}

void LKSucheFenster::kalender_zu() {
    if (t_->kalender_tafel) t_->kalender_tafel->hide();
}

// --- the rows ---------------------------------------------------------------------------------------------------------

void* blockraum_holen(std::size_t bytes) {
    // Below 1 MiB the ordinary heap serves. blockraum_freigeben() makes the same comparison, so
    // the two limits must stay equal.
    if (bytes < GROSSE_SEITE / 2) return ::operator new(bytes);
    // Mapped with a huge page's room to spare, then cut to a huge page's bounds.
    const std::size_t groesse = (bytes + GROSSE_SEITE - 1) / GROSSE_SEITE * GROSSE_SEITE;
    void* p = ::mmap(nullptr, groesse + GROSSE_SEITE, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (p == MAP_FAILED) throw std::bad_alloc();
    const auto anfang = reinterpret_cast<std::uintptr_t>(p);
    // The first huge page boundary in the mapping. If the mapping begins at 5 MiB, this is 6 MiB:
    // the 1 MiB in front is given back, and 2 - 1 = 1 MiB behind. If it begins on a boundary,
    // nothing is cut in front and the whole spare page behind.
    const std::uintptr_t ab = (anfang + GROSSE_SEITE - 1) / GROSSE_SEITE * GROSSE_SEITE;
    if (ab > anfang) ::munmap(p, ab - anfang);
    if (anfang + GROSSE_SEITE > ab) ::munmap(reinterpret_cast<void*>(ab + groesse), anfang + GROSSE_SEITE - ab);
    ::madvise(reinterpret_cast<void*>(ab), groesse, MADV_HUGEPAGE);  // a hint: small pages serve as well
    // Exactly groesse bytes are left mapped from here, which is why freeing can work out the
    // length from bytes alone.
    return reinterpret_cast<void*>(ab);
}

// bytes must be the number the room was asked for with: it decides between heap and mapping, and
// gives the length to unmap.
void blockraum_freigeben(void* p, std::size_t bytes) noexcept {
    if (bytes < GROSSE_SEITE / 2) return ::operator delete(p);
    ::munmap(p, (bytes + GROSSE_SEITE - 1) / GROSSE_SEITE * GROSSE_SEITE);
}


std::pair<std::size_t, std::size_t> Zeilen::platz(std::size_t i) const {
    // The view mostly asks for neighbouring rows, so the block of the last question is tried
    // first. Otherwise a binary search finds it: with blocks beginning at 0, 64 and 192, row 100
    // is in block 1 at place 36. i must be below the number of rows.
    if (zuletzt_ >= bloecke_.size() || i < anfang_[zuletzt_] || i - anfang_[zuletzt_] >= bloecke_[zuletzt_].size())
        zuletzt_ = static_cast<std::size_t>(std::upper_bound(anfang_.begin(), anfang_.end(), i) - anfang_.begin()) - 1;
    return {zuletzt_, i - anfang_[zuletzt_]};
}

// The list of blocks moves them as it grows: a block that could only be copied would move its rows.
static_assert(std::is_nothrow_move_constructible_v<Block>);

void Block::anhaengen(suche::Fund&& f) {
    // Read before the hit is moved away on the next line.
    const bool o = f.ist_ordner;
    ganz.push_back(std::move(f));
    // For a whole row wo is the place in ganz; the name's start and length are unused and 0.
    zeilen.push_back({static_cast<std::uint32_t>(ganz.size() - 1), 0, 0, 1, o});
}

void Block::anhaengen(const std::string& o, std::string_view name, bool ist_ordner) {
    // Hits come folder by folder, so comparing with the last entry is enough to store most folders
    // once. A folder met again later is simply stored a second time.
    if (ordner.empty() || ordner.back() != o) ordner.push_back(o);
    // The name's start is the size of namen before the name is added, so the row has to be written
    // first. Here wo is the place in ordner.
    zeilen.push_back({static_cast<std::uint32_t>(ordner.size() - 1), static_cast<std::uint32_t>(namen.size()),
                      static_cast<std::uint32_t>(name.size()), 0, ist_ordner});
    namen.insert(namen.end(), name.begin(), name.end());
}

suche::Fund Block::fund(std::size_t i) const {
    const Zeile& z = zeilen[i];
    if (z.ganz) return ganz[z.wo];
    // as the walk would have handed it over: its size and time read when it is shown
    suche::Fund f;
    const std::string& o = ordner[z.wo];
    f.pfad.reserve(o.size() + z.name_laenge);
    // The folder text ends with its slash, so joining it with the name gives the full path.
    f.pfad.append(o).append(name(i));
    f.ist_ordner = z.ist_ordner;
    f.meta = suche::Fund::Meta::Offen;
    return f;
}

suche::Fund& Block::ganz_machen(std::size_t i) {
    Zeile& z = zeilen[i];
    if (!z.ganz) {
        // The order matters: fund(i) must see the row still as a compact one. With the flag set
        // first, it would take the folder's index in wo for a place in ganz.
        ganz.push_back(fund(i));
        // The row keeps an index and not an address, so ganz may grow. Its position in the list
        // stays the same, only wo changes its meaning along with the flag.
        z.wo = static_cast<std::uint32_t>(ganz.size() - 1);
        z.ganz = 1;
    }
    return ganz[z.wo];
}

void Zeilen::anhaengen(Block&& block) {
    if (block.empty()) return;
    // The number of the block's first row, noted before the total grows. Empty blocks are turned
    // away above, so these numbers strictly rise, as the search in platz() expects.
    anfang_.push_back(anzahl_);
    anzahl_ += block.size();
    bloecke_.push_back(std::move(block));
}

std::vector<Block> Zeilen::abgeben() {
    auto b = std::move(bloecke_);
    // A vector that was moved from need not be empty by the standard, so this is made certain. The
    // remembered block number goes back to 0 with the rest.
    bloecke_.clear();
    anfang_.clear();
    anzahl_ = 0;
    zuletzt_ = 0;
    return b;
}

// --- pure helpers -----------------------------------------------------------------------------------------------------

std::string kurz_pfad(std::string_view pfad) {
    const char* home = std::getenv("HOME");
    if (home && *home) {
        // A slash at the end of HOME is dropped, so "/home/x/" works like "/home/x".
        std::string_view h = home;
        while (h.size() > 1 && h.ends_with('/')) h.remove_suffix(1);
        if (pfad == h) return "~";
        // The character after the home folder must be a slash: with HOME "/home/x", "/home/x/src"
        // becomes "~/src" and "/home/xy" stays as it is. If HOME is "/" itself, the slash is
        // already part of it, hence the special case.
        if (pfad.starts_with(h) && pfad.size() > h.size() && (pfad[h.size()] == '/' || h == "/"))
            return "~/" + suche::als_text(pfad.substr(h == "/" ? 1 : h.size() + 1));
    }
    return suche::als_text(pfad);
}

std::string ordner_text(const suche::Fund& f) {
    const auto [ordner, innen] = f.ordner_pfad();
    // innen is the path inside an archive. A hit at the archive's top level has an empty one and
    // shows only the outer part.
    if (innen && !innen->empty()) return fmt::format("{} › {}", kurz_pfad(ordner), suche::als_text(*innen));
    return kurz_pfad(ordner);
}

std::string zeit_text(const suche::Zeit& z, std::int32_t jahr_jetzt) {
    const auto t = static_cast<std::time_t>(z.sekunden);
    std::tm tm{};
    // A time that cannot be turned into a local date gives an empty cell.
    if (!localtime_r(&t, &tm)) return {};
    // In the current year the time of day says more than the year: "03.07. 14:05" now,
    // "03.07.2019" for an older file. tm_year counts from 1900 and tm_mon from 0.
    if (tm.tm_year + 1900 == jahr_jetzt)
        return fmt::format("{:02}.{:02}. {:02}:{:02}", tm.tm_mday, tm.tm_mon + 1, tm.tm_hour, tm.tm_min);
    return fmt::format("{:02}.{:02}.{}", tm.tm_mday, tm.tm_mon + 1, tm.tm_year + 1900);
}

std::optional<std::string> relativ(std::string_view pfad, std::string_view w) {
    // The root is the one folder that ends in a slash itself, so the test for a slash after it
    // below would fail.
    if (w == "/") {
        if (!pfad.starts_with('/')) return std::nullopt;
        return std::string(pfad.substr(1));
    }
    while (w.size() > 1 && w.ends_with('/')) w.remove_suffix(1);
    // Only whole path parts count: under "/a/b", "/a/b/c" gives "c", while "/a/bc" gives nothing
    // because no slash follows. The folder itself gives nothing either.
    if (!pfad.starts_with(w) || pfad.size() <= w.size() + 1 || pfad[w.size()] != '/') return std::nullopt;
    return std::string(pfad.substr(w.size() + 1));
}

std::string wurzel(const std::vector<std::string>& ordner) {
    if (ordner.empty()) return "/";
    std::string w = ordner.front();
    while (w.size() > 1 && w.ends_with('/')) w.pop_back();
    for (std::size_t i = 1; i < ordner.size(); ++i) {
        std::string_view o = ordner[i];
        while (o.size() > 1 && o.ends_with('/')) o.remove_suffix(1);
        // Shortens w by one part at a time until o lies in it: from "/a/b/c" with "/a/d" it
        // becomes "/a/b" and then "/a". The folders before o stay covered, since w only moves
        // upward.
        while (!(o == w || relativ(o, w))) {
            const auto p = w.rfind('/');
            if (p == std::string::npos || w == "/") return "/";
            // A slash at the very front means that the next step up is the root, which must keep
            // its slash.
            w = p == 0 ? "/" : w.substr(0, p);
        }
    }
    return w.empty() ? "/" : w;
}

std::string reiter_titel(const suche::Kriterien& k) {
    const std::string muster = suche::trimmen(k.muster);
    // A content search is named by its text, with the pattern in front if there is one: "*.cpp mit
    // „main“", or just "„main“".
    if (k.inhalt) {
        if (!muster.empty()) return fmt::format("{} mit „{}“", muster, k.inhalt->text);
        return fmt::format("„{}“", k.inhalt->text);
    }
    return muster.empty() ? std::string("alles") : muster;
}

}  // namespace suche_fenster

#pragma once
// The tab bar above each page's file list: one rounded tab per open tab, the current one raised, a close
// box on every tab when more than one is open, a "+" button, hover feedback and reordering by dragging.
// The bar never changes the tabs itself; it hands every action to its handlers (the controller).
#include <QWidget>

#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace reiterleiste {

struct Rechteck {
    double x = 0, y = 0, w = 0, h = 0;
    // Left and top edges inclusive, right and bottom edges exclusive.
    bool enthaelt(double px, double py) const { return px >= x && px < x + w && py >= y && py < y + h; }
    double rechts() const { return x + w; }
    bool operator==(const Rechteck&) const = default;
};

struct Reiterfeld {
    Rechteck rahmen;
    std::optional<Rechteck> schliessen;
};

// Tab geometry from the titles' text widths and the bar height.
std::vector<Reiterfeld> felder(const std::vector<double>& textbreiten, double hoehe);
// The "+" button behind the last tab (at x 2 without tabs).
Rechteck plus_feld(const std::vector<Reiterfeld>& felder, double hoehe);

struct Treffer {
    std::size_t index = 0;
    bool auf_schliessen = false;
};
std::optional<Treffer> treffer(const std::vector<Reiterfeld>& felder, double x, double y);

// The bar laid out at its width. Tabs that do not fit at their own widths become narrower, evenly from the
// widest, down to `enge` (at least the least width of a tab); beyond that the strip of tabs scrolls: "+" stays
// at the right end with two arrows before it, and the tabs show from `versatz` on, up to `sicht_ende`.
struct Lage {
    std::vector<Reiterfeld> felder;  // in view coordinates, scrolled
    Rechteck plus;
    std::optional<Rechteck> links, rechts;
    double sicht_ende = 0;
    double versatz = 0;      // the scroll offset in use
    double hoechstens = 0;   // the largest useful offset
    bool gekuerzt = false;   // some tab is narrower than its title wants
};
// `versatz` is clamped; with `aktuellen_zeigen` it also moves just enough to show the current tab whole.
Lage anordnen(const std::vector<double>& textbreiten, double hoehe, double breite, std::size_t aktueller, double versatz,
              bool aktuellen_zeigen, double enge);
// A tab hit only where it is visible.
std::optional<Treffer> treffer(const Lage& lage, double x, double y);

// Where a dragged tab lands: the number of other tabs whose middle lies strictly left of x.
std::size_t ziel_position(const std::vector<Reiterfeld>& felder, std::size_t gezogen, double x);

// What the bar hands on; each side's controller fills these in.
struct Handler {
    std::function<void(int seite)> neu;
    std::function<void(int seite, std::size_t index)> wechseln;
    std::function<void(int seite, std::size_t index)> schliessen;
    std::function<void(int seite, std::size_t von, std::size_t nach)> verschieben;
    std::function<void(int seite)> fokus;
};

}  // namespace reiterleiste

class LKReiterleiste : public QWidget {
    Q_OBJECT
public:
    static constexpr int HOEHE = 24;

    explicit LKReiterleiste(int seite, QWidget* eltern = nullptr);

    // Titles, current tab and whether the side is the active one; press and hover state are kept.
    void setzen(std::vector<std::string> titel, std::size_t aktueller, bool seite_aktiv);
    void handler_setzen(reiterleiste::Handler h) { handler_ = std::move(h); }

    reiterleiste::Lage lage() const;
    std::vector<reiterleiste::Reiterfeld> felder() const;
    std::optional<reiterleiste::Treffer> treffer(QPointF p) const;

    int seite() const { return seite_; }
    const std::vector<std::string>& titel() const { return titel_; }
    std::size_t aktueller() const { return aktueller_; }
    bool seite_aktiv() const { return seite_aktiv_; }
    std::optional<std::size_t> schwebend() const { return schwebend_; }

    QSize sizeHint() const override;
    // Scrolls the strip of tabs by this many pixels (to the right for positive ones).
    void blaettern(double um);
    double versatz() const { return versatz_; }

protected:
    void resizeEvent(QResizeEvent*) override;
    void wheelEvent(QWheelEvent*) override;
    void paintEvent(QPaintEvent*) override;
    void mousePressEvent(QMouseEvent*) override;
    void mouseMoveEvent(QMouseEvent*) override;
    void mouseReleaseEvent(QMouseEvent*) override;
    void leaveEvent(QEvent*) override;

private:
    void schweben(QPointF p);
    std::vector<double> textbreiten() const;
    double enge() const;
    void aktuellen_zeigen();

    std::vector<std::string> titel_;
    std::optional<std::size_t> gedrueckt_;
    std::optional<std::size_t> schwebend_;
    int seite_ = 0;
    std::size_t aktueller_ = 0;
    double x_unten_ = 0;
    bool auf_schliessen_ = false;
    bool zieht_ = false;
    bool seite_aktiv_ = false;
    bool plus_gedrueckt_ = false;
    double versatz_ = 0;
    reiterleiste::Handler handler_;
};

#pragma once
// A long text shown at once, straight from its UTF-8 bytes, while the text view is still being filled behind
// it. An index of line starts finds the lines in view; only those are decoded and laid out, each time they are
// drawn, in the text view's font, tab stops and margin, beside the same line numbers. It shows and scrolls;
// it edits nothing (a key that would edit beeps). Main thread only.
#include <QAbstractScrollArea>
#include <QFont>
#include <QPointer>
#include <QTextOption>

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

class QTextLayout;

namespace editor {

// The byte offsets where the lines of a text start: 0, then the byte after every line feed (so a final line
// feed gives an empty last line, as the text view has one). The text is shorter than 4 GiB.
std::vector<std::uint32_t> zeilen_index(std::string_view utf8);

// The line numbers of the text view and of this view look alike: their font, and one number drawn
// right-aligned in a ruler of the given width at the top of its line.
QFont lineal_schrift();
inline constexpr int LINEAL_RECHTS = 6;  // the numbers' distance to the ruler's right edge
void lineal_nummer(QPainter& p, const QFont& schrift, int breite, qreal oben, std::size_t nr, const QColor& farbe);

class Grossansicht : public QAbstractScrollArea {
    Q_OBJECT

public:
    // How the text view draws its text: font, text options (tab stops), margin round the text, and the two
    // characters that stand in for CR and U+2029 inside it.
    struct Art {
        QFont schrift;
        QTextOption option;
        qreal rand = 0;
        char16_t cr = 0, ps = 0;
        bool nummern = true;
    };
    // Lies over `bedeckt` (the text view) in its parent, keeping its place and size. The text is shorter than
    // 4 GiB (the text view holds less); its line starts are made here unless they are given (shared, not
    // copied: a copy of a long text's line starts is tens of milliseconds of fresh pages).
    Grossansicht(QWidget* bedeckt, std::shared_ptr<const std::string> text, Art art,
                 std::shared_ptr<const std::vector<std::uint32_t>> anfaenge = {});
    ~Grossansicht() override;

    // The text view's blocks (one more than line feeds) and its numbered lines (a final line feed ends the
    // last line and starts none).
    std::size_t bloecke() const { return anfaenge_.size(); }
    std::size_t zeilen() const;
    // The first block in view and the horizontal offset in pixels, as the text view's scroll bars count them.
    std::size_t erste() const;
    int waagrecht() const;
    void zeigen_ab(std::size_t block, int waagrecht = 0);
    void nummern(bool an);
    // The blocks drawn by the last paint, [from, to).
    std::pair<std::size_t, std::size_t> gezeichnet() const { return gezeichnet_; }
    // Block `nr` as the text view holds it (stand-ins in place of CR and U+2029).
    QString block_text(std::size_t nr) const;

    // Escape (the window closes, as from the text view); the first block in view changed.
    std::function<void()> bei_esc;
    std::function<void()> bei_bewegt;

protected:
    void paintEvent(QPaintEvent* e) override;
    void resizeEvent(QResizeEvent* e) override;
    void keyPressEvent(QKeyEvent* e) override;
    void scrollContentsBy(int dx, int dy) override;
    bool eventFilter(QObject* o, QEvent* e) override;

private:
    class Lineal;
    struct Gesetzt {
        std::unique_ptr<QTextLayout> layout;
        qreal hoehe = 0;
        std::size_t bytes = 0;  // how much of the line is laid out (all of a line up to its first part)
    };
    // The blocks in view from the first one on, with their tops, laid out (kept from the paint before).
    struct Sichtbar {
        std::size_t nr;
        qreal oben;
        const Gesetzt* g;
    };
    std::vector<Sichtbar> sichtbare();
    const Gesetzt& setzen(std::size_t nr);
    void bereiche();
    void lineal_malen(QPaintEvent* e, QWidget* w);
    int lineal_breite_jetzt() const;
    void raender();

    QPointer<QWidget> bedeckt_;
    std::shared_ptr<const std::string> text_;
    std::shared_ptr<const std::vector<std::uint32_t>> zeilen_;
    const std::vector<std::uint32_t>& anfaenge_;  // *zeilen_
    Art art_;
    qreal zeile_hoehe_ = 0;
    qreal breiteste_ = 0;  // the widest line laid out so far, margins included (the text view's document width)
    std::unordered_map<std::size_t, Gesetzt> gesetzt_;
    std::pair<std::size_t, std::size_t> gezeichnet_{0, 0};
    std::size_t gemeldet_ = 0;
    Lineal* lineal_ = nullptr;
};

}  // namespace editor

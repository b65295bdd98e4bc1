#pragma once
// One connection row of the drives menu: a tick for the connection the page shows, the connection's symbol with
// a status dot (green when connected), the name, a grey detail text and, when connected, a round × at the
// right end that disconnects. The row is the widget of its menu item; the disconnect item follows that item
// directly and stays hidden until Alt is held (`alternativen_einrichten`). Main thread only.
#include <QWidget>

#include <string>
#include <string_view>

class QAction;
class QMenu;

namespace menuezeile {

class MenueZeile : public QWidget {
    Q_OBJECT
public:
    MenueZeile(std::string titel, std::string detail, std::string_view symbol, bool verbunden, bool gewaehlt,
               const std::string& tipp);

    // The × control, in the row's coordinates (only a connected row has one).
    QRect knopf() const;
    // Triggers the row's own item, or with `naechstes` the item right behind it, after closing the menu.
    void ausloesen(bool naechstes);

    const std::string& titel() const { return titel_; }
    const std::string& detail() const { return detail_; }
    bool verbunden() const { return verbunden_; }
    bool gewaehlt() const { return gewaehlt_; }
    bool trennbar() const { return trennbar_; }
    bool ueber_knopf() const { return ueber_knopf_; }

protected:
    void paintEvent(QPaintEvent* e) override;
    void mouseMoveEvent(QMouseEvent* e) override;
    void mouseReleaseEvent(QMouseEvent* e) override;
    void leaveEvent(QEvent* e) override;
    void keyPressEvent(QKeyEvent* e) override;

private:
    QAction* eigene() const;
    bool hervorgehoben() const;
    std::string titel_, detail_, symbol_;
    bool verbunden_ = false, gewaehlt_ = false, trennbar_ = false, ueber_knopf_ = false;
};

// Adds a row as a menu item titled "{title}  –  {detail}" (the text lists and tests read); the row is its widget.
QAction* hinzufuegen(QMenu* m, const std::string& titel, const std::string& detail, std::string_view symbol,
                     bool verbunden, bool gewaehlt, const std::string& tipp);
// Marks `a` as the alternate of the row item right before it: hidden, shown in the row's place while Alt is
// held in the open menu.
void als_alternative(QAction* a);
// Lets the menu swap rows and their alternates while Alt is held.
void alternativen_einrichten(QMenu* m);

}  // namespace menuezeile

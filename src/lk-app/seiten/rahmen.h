#pragma once
// The active-page frame: a transparent overlay over a page that draws a rounded outline while its page is the
// active one and lets every click through.
#include <QWidget>

class LKRahmen : public QWidget {
    Q_OBJECT
public:
    explicit LKRahmen(QWidget* eltern);
    // Redraws only when the state changes.
    void aktiv_setzen(bool aktiv);
    bool aktiv() const { return aktiv_; }

protected:
    void paintEvent(QPaintEvent* e) override;

private:
    bool aktiv_ = false;
};

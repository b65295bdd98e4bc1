#pragma once
// A push button whose title, when it does not fit, is cut with "…" (at the end or in the middle) instead of
// being clipped. text() keeps the whole title.
#include <QPushButton>

class KurzKnopf : public QPushButton {
    Q_OBJECT
public:
    explicit KurzKnopf(Qt::TextElideMode art, QWidget* eltern = nullptr);
    // The title as it is drawn at the current width.
    QString gezeigter_text() const;

protected:
    void paintEvent(QPaintEvent* e) override;

private:
    Qt::TextElideMode art_;
};

#pragma once
// Small controls of the form: a stepper beside a number field and a colour well. Included by the form's
// own sources only.
#include <QColor>
#include <QToolButton>
#include <QWidget>

#include <functional>

namespace yaml_formular {

// Two arrow buttons that step a number by 1 within bounds, without wrapping; `bei_schritt` runs after
// each step with the new `wert`.
class Stepper : public QWidget {
public:
    explicit Stepper(QWidget* eltern = nullptr);
    double wert = 0;
    double unten = 0;
    double oben = 0;
    std::function<void()> bei_schritt;
    void schritt(int richtung);

private:
    QToolButton* auf_;
    QToolButton* ab_;
    void changeEvent(QEvent* e) override;
};

// A button filled with a colour; the form opens the colour dialog for it.
class Farbfeld : public QToolButton {
public:
    explicit Farbfeld(QWidget* eltern = nullptr);
    void farbe_setzen(const QColor& c);
    QColor farbe() const { return farbe_; }

protected:
    void paintEvent(QPaintEvent* e) override;

private:
    QColor farbe_;
};

}  // namespace yaml_formular

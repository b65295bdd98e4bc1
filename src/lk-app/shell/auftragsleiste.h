#pragma once
// The jobs bar at the bottom of the main window: the status line at its left end and, beside it, one button
// per queued or running job.
#include <QWidget>

class KurzKnopf;

class Auftragsleiste : public QWidget {
    Q_OBJECT
public:
    explicit Auftragsleiste(QWidget* eltern = nullptr);

    // Shows a status text at its level (0 plain, 1 notice, 2 success, 3 error).
    void status_setzen(int stufe, const QString& text);
    QString status_text() const;
    int status_stufe() const { return stufe_; }
    // One step of the error blinking.
    void fehler_blinken(bool an);
    bool blinkt() const { return blink_; }
    void anordnen();
    KurzKnopf* status_knopf() const { return status_; }

signals:
    void status_geklickt();

protected:
    void resizeEvent(QResizeEvent* e) override;
    void paintEvent(QPaintEvent* e) override;

private:
    KurzKnopf* status_ = nullptr;
    QWidget* spur_ = nullptr;  // the lane of the job buttons
    int stufe_ = 0;
    bool blink_ = false;
};

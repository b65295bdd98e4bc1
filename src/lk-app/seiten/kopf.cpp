#include "lk-app/seiten/kopf.h"

#include <QFontMetrics>

LKKopf::LKKopf(int seite, QWidget* eltern) : QLabel(eltern), seite_(seite) {
    setTextFormat(Qt::RichText);
    setToolTip(QStringLiteral("Klick: Ordner darüber wählen"));
    setAutoFillBackground(false);
}

void LKKopf::setzen(const QString& text, const QString& status, bool aktiv) {
    text_ = text;
    status_ = status;
    aktiv_ = aktiv;
    zeigen();
}

void LKKopf::zeigen() {
    QFont f = font();
    f.setPointSizeF(f.pointSizeF() + 2);
    f.setBold(aktiv_);
    QFontMetrics m(f);
    QFontMetrics klein(font());
    int platz = width() - (status_.isEmpty() ? 0 : klein.horizontalAdvance(status_) + 12);
    QString gekuerzt = m.elidedText(text_, Qt::ElideLeft, std::max(platz, 20));
    QString html = QStringLiteral("<span style=\"font-size:%1pt;%2\">%3</span>")
                       .arg(f.pointSizeF())
                       .arg(aktiv_ ? "font-weight:bold;" : "")
                       .arg(gekuerzt.toHtmlEscaped());
    if (!status_.isEmpty())
        html += QStringLiteral("&nbsp;&nbsp;&nbsp;<span style=\"color:palette(placeholder-text);\">%1</span>")
                    .arg(status_.toHtmlEscaped());
    setText(html);
}

void LKKopf::mousePressEvent(QMouseEvent*) {
    setAutoFillBackground(false);
    update();
    emit geklickt(seite_);
}

void LKKopf::enterEvent(QEnterEvent*) {
    QPalette p = palette();
    QColor c = p.color(QPalette::WindowText);
    c.setAlpha(25);
    p.setColor(QPalette::Window, c);
    setPalette(p);
    setAutoFillBackground(true);
}

void LKKopf::leaveEvent(QEvent*) { setAutoFillBackground(false); }

void LKKopf::resizeEvent(QResizeEvent* e) {
    QLabel::resizeEvent(e);
    zeigen();
}

#pragma once
// The text field of a comment row: several lines, wrapping, no scrolling. Its editing ends when it loses the
// keyboard focus to another control or on Return (Shift+Return or Alt+Return begin a new line); then it
// runs `bei_ende` when its text was changed. Included by the form's own sources only.
#include <QPlainTextEdit>

#include <functional>

namespace yaml_formular {

class Kommentarfeld : public QPlainTextEdit {
public:
    explicit Kommentarfeld(QWidget* eltern = nullptr);

    QString text() const { return toPlainText(); }
    // Replaces the text; the field counts as unchanged afterwards.
    void text_setzen(const QString& t);
    bool geaendert() const;
    void geaendert_setzen(bool ja);
    int cursor_stelle() const;
    void cursor_setzen(int stelle);
    // The height that shows the whole text at that width: its lines as this field wraps them in its font,
    // the document's margins and the frame.
    int hoehe_fuer(int breite) const;

    std::function<void()> bei_ende;

protected:
    void keyPressEvent(QKeyEvent* e) override;
    void focusOutEvent(QFocusEvent* e) override;

private:
    void beenden();
};

}  // namespace yaml_formular

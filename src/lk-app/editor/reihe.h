#pragma once
// A row of views that the caller places by hand: it is told whenever the row changes size or place.
#include <QWidget>

#include <functional>
#include <utility>

namespace editor {

class Reihe : public QWidget {
public:
    Reihe(QWidget* eltern, std::function<void()> anordnen) : QWidget(eltern), anordnen_(std::move(anordnen)) {}
    void anordnen_mit(std::function<void()> anordnen) { anordnen_ = std::move(anordnen); }

protected:
    void resizeEvent(QResizeEvent* e) override {
        QWidget::resizeEvent(e);
        if (anordnen_) anordnen_();
    }
    void moveEvent(QMoveEvent* e) override {
        QWidget::moveEvent(e);
        if (anordnen_) anordnen_();
    }

private:
    std::function<void()> anordnen_;
};

}  // namespace editor

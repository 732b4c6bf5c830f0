// Private to platform/ui: the desktop window behind a pf::ui::Window. It paints the view tree
// and turns mouse presses into touches.
#pragma once

#include <QWidget>

namespace pf::ui {

class Window;

class WindowWidget : public QWidget {
  public:
    // With `over`, a frameless window kept above that one and placed on it.
    explicit WindowWidget(Window* window, QWidget* over = nullptr);

  protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    bool focusNextPrevChild(bool next) override;
    void contextMenuEvent(QContextMenuEvent* event) override;
    void wheelEvent(QWheelEvent* event) override;
    void inputMethodEvent(QInputMethodEvent* event) override;
    QVariant inputMethodQuery(Qt::InputMethodQuery query) const override;

  private:
    Window* window_;
};

}  // namespace pf::ui

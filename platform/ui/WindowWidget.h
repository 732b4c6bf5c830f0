// Private to platform/ui: the desktop window behind a pf::ui::Window. It paints the view tree,
// turns mouse presses into touches, keeps the window's size, and ends the run when the main
// one is closed.
#pragma once

#include <QImage>
#include <QWidget>

#include <vector>

#include "platform/graphics/Geometry.h"

namespace pf::ui {

class Window;

class WindowWidget : public QWidget {
  public:
    // With `over`, a frameless window kept above that one and placed on it.
    explicit WindowWidget(Window* window, QWidget* over = nullptr);

    // Takes the window's size when its frame changed (the device turned).
    void followWindowSize();
    // Asks Qt to paint these areas (window coordinates) on its next pass.
    void invalidate(const std::vector<Rect>& areas);
    // Paints so far, for tests and benchmarks.
    int paints() const { return paints_; }
    // The area the last paint covered, in square points.
    double lastPaintedArea() const { return lastPaintedArea_; }

  protected:
    void paintEvent(QPaintEvent* event) override;
    void closeEvent(QCloseEvent* event) override;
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
    // Page Up/Down, Space, Home and End for the scroll view they move; false when none.
    bool scrollForKey(QKeyEvent* event);

    Window* window_;
    bool over_ = false;
    // The window's pixels at the desktop's device pixel ratio; only what changed is drawn into
    // it, then copied to the widget. Drawing goes through the same painter set-up as pictures
    // of views do.
    QImage buffer_;
    double bufferScale_ = 0;
    int paints_ = 0;
    double lastPaintedArea_ = 0;
};

}  // namespace pf::ui

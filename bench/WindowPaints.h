// What the benchmarks that paint a real desktop window share: a display (the one given, or a
// virtual one they start), and a count of the window's paints to wait for.
#pragma once

#include <QCoreApplication>
#include <QEvent>
#include <QEventLoop>
#include <QObject>
#include <QPaintEvent>
#include <QTimer>
#include <QWidget>

#include <cstdlib>
#include <string>

#include "tests/support/ui/XvfbDisplay.h"

namespace vlbench {

// Counts the paints of one widget and the area they cover, in the widget's pixels.
class PaintCounter : public QObject {
  public:
    explicit PaintCounter(QWidget* widget) : widget_(widget) { widget->installEventFilter(this); }
    ~PaintCounter() override { widget_->removeEventFilter(this); }
    bool eventFilter(QObject*, QEvent* event) override {
        if (event->type() == QEvent::Paint) {
            ++paints;
            lastArea = 0;
            for (const QRect& r : static_cast<QPaintEvent*>(event)->region())
                lastArea += double(r.width()) * r.height();
        }
        return false;
    }
    double areaShare() const { return lastArea / (double(widget_->width()) * widget_->height()); }
    int paints = 0;
    double lastArea = 0;

  private:
    QWidget* widget_;
};

// Qt on X as the tests run it offscreen: without OpenGL, so that the web engine and the scene
// it hands its frames to draw in software too. With OpenGL the engine's GPU thread draws through
// the X server, and a starved one loses its context and takes the X connection down with it.
inline void withoutOpenGL() {
    ::setenv("QT_XCB_GL_INTEGRATION", "none", 1);
    ::setenv("QT_QUICK_BACKEND", "software", 1);
}

// Qt's X platform on the display given, else on a virtual display of this size started once.
// QT_QPA_PLATFORM=offscreen is kept when `keepOffscreen` says so.
inline bool startDisplay(int width, int height, bool keepOffscreen) {
    static bool ok = [&] {
        const char* platform = std::getenv("QT_QPA_PLATFORM");
        bool offscreen = platform && std::string(platform) == "offscreen";
        if (offscreen && keepOffscreen) {
            return true;
        }
        withoutOpenGL();
        if (std::getenv("DISPLAY") && !offscreen) {
            ::setenv("QT_QPA_PLATFORM", "xcb", 1);
            return true;
        }
        static vltest::ui::XvfbDisplay display;
        return display.start(width, height);
    }();
    return ok;
}

// Waits end on the event they wait for; this bound only stops a program that would hang, and a
// loaded machine never reaches it.
inline constexpr int kSafetyNetSeconds = 300;

// Runs Qt's loop (which serves the main queue), sleeping between events, until the widget has
// painted once more or `seconds` have passed.
inline bool waitForPaint(PaintCounter& counter, int seconds = kSafetyNetSeconds) {
    int before = counter.paints;
    bool late = false;
    QTimer limit;
    limit.setSingleShot(true);
    QObject::connect(&limit, &QTimer::timeout, [&late] { late = true; });
    limit.start(seconds * 1000);
    while (counter.paints == before && !late)
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
    return counter.paints > before;
}

}  // namespace vlbench

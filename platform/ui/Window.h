// Windows: the root views of the interface. A window takes touches in its own coordinates,
// delivers them through its gesture recognisers and responder chain, and shows itself in a
// desktop window when the interface runs on a display.
#pragma once

#include <memory>
#include <vector>

#include "platform/ui/Device.h"
#include "platform/ui/View.h"

class QWidget;

namespace pf::ui {

class ViewController;
class WindowWidget;

class Window : public View {
  public:
    Window();
    explicit Window(const Rect& frame);
    ~Window() override;

    void makeKeyAndVisible();
    void makeKeyWindow();
    bool isKeyWindow() const;

    // Lays out and redraws on the next pass of the main queue (several calls make one update).
    void scheduleUpdate();
    // Lays out at once and hands what changed to the desktop window to paint; tests call it
    // before looking at frames.
    void update();
    // Lays out and paints the desktop window before returning (offscreen: lays out only), for
    // work that must be seen before a long step on the main thread.
    void paintNow();
    int synchronousPaintCount() const { return synchronousPaints_; }

    // Touch sequences that began before `uptime` are dropped, as the platform drops the
    // touches queued while it was busy; one under way is cancelled.
    void discardTouchesBefore(double uptime);
    // Marks `rect` (window coordinates) to be painted again. Only a window shown on the desktop
    // keeps count; pictures always draw everything.
    void invalidateRect(const Rect& rect);
    bool tracksDirtyArea() const { return widget_ != nullptr; }

    // One touch of a finger, in window coordinates; `timestamp` in pf::Clock uptime seconds.
    void sendTouch(TouchPhase phase, Point location, double timestamp);

    // The controller whose view fills the window below the status bar; it appears at once.
    ViewController* rootViewController() const { return root_.get(); }
    void setRootViewController(std::shared_ptr<ViewController> controller);
    // Gives the root controller's view the application frame for the current orientation.
    void layoutRootViewController();
    // A tap on the status bar: the one scroll view on screen that scrolls to the top does so;
    // with none or several, nothing moves (as on the platform). True when one moved.
    bool statusBarTapped();
    // The device turned: the root controller turns (with what it presents) when it agrees.
    void rotateToInterfaceOrientation(InterfaceOrientation orientation, double duration = 0.4);

    // The desktop window, made when the window becomes visible with a display; else null.
    QWidget* desktopWidget() const;
    // On the desktop, shows this window frameless above `owner`'s, at its place (an overlay
    // of the owner). Set before the window first becomes visible; null for a window of its own.
    void setShownOver(Window* owner) { shownOver_ = owner; }

  protected:
    Window* windowIfRoot() override { return this; }

  private:
    struct TouchSequence;
    void beginTouch(Point location, double timestamp);
    void deliver(TouchPhase phase, double timestamp);
    int tapCountFor(Point location, double timestamp) const;

    bool updateScheduled_ = false;
    int synchronousPaints_ = 0;
    double touchesValidFrom_ = -1e300;
    std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
    std::unique_ptr<TouchSequence> touch_;
    Point lastTapLocation_;
    double lastTapEnd_ = -1e9;
    int lastTapCount_ = 0;
    std::unique_ptr<WindowWidget> widget_;
    std::vector<Rect> dirty_;
    std::shared_ptr<ViewController> root_;
    Window* shownOver_ = nullptr;
};

}  // namespace pf::ui

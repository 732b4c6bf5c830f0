// The concrete recognisers: tap (with a number of taps), long press, pan and swipe. Timeouts run
// on pf::Clock through the main queue.
#pragma once

#include <memory>

#include "platform/ui/DelayedPerform.h"
#include "platform/ui/GestureRecognizer.h"

namespace pf::ui {

class TapGestureRecognizer : public GestureRecognizer {
  public:
    ~TapGestureRecognizer() override { cancelPreviousPerformRequests(this); }
    int numberOfTapsRequired = 1;
    // Further taps must begin within this time of the last one ending.
    static constexpr double kTapInterval = 0.35;
    static constexpr double kAllowableMovement = 10;

  protected:
    void touchesBegan(const TouchSet&, const Event&) override;
    void touchesMoved(const TouchSet&, const Event&) override;
    void touchesEnded(const TouchSet&, const Event&) override;
    void didReset() override;

  private:
    Point start_;
    std::shared_ptr<PerformRequest> timeout_;
};

class LongPressGestureRecognizer : public GestureRecognizer {
  public:
    ~LongPressGestureRecognizer() override { cancelPreviousPerformRequests(this); }
    double minimumPressDuration = 0.5;
    double allowableMovement = 10;

  protected:
    void touchesBegan(const TouchSet&, const Event&) override;
    void touchesMoved(const TouchSet&, const Event&) override;
    void touchesEnded(const TouchSet&, const Event&) override;
    void didReset() override;

  private:
    Point start_;
    std::shared_ptr<PerformRequest> timer_;
};

class PanGestureRecognizer : public GestureRecognizer {
  public:
    static constexpr double kHysteresis = 10;
    // Movement since the touch began, in `view`'s coordinates (scale and turn only).
    Point translationInView(const View* view) const;
    void setTranslation(Point translation, const View* view);
    // Points per second along the last movement.
    Point velocityInView(const View* view) const;

  protected:
    void touchesBegan(const TouchSet&, const Event&) override;
    void touchesMoved(const TouchSet&, const Event&) override;
    void touchesEnded(const TouchSet&, const Event&) override;

  private:
    Point start_;  // window coordinates
    Point last_, previous_;
    double lastTime_ = 0, previousTime_ = 0;
};

enum SwipeDirection : unsigned {
    kSwipeRight = 1,
    kSwipeLeft = 2,
    kSwipeUp = 4,
    kSwipeDown = 8,
};

class SwipeGestureRecognizer : public GestureRecognizer {
  public:
    unsigned direction = kSwipeRight;
    static constexpr double kMinimumDistance = 50;
    static constexpr double kMaximumDuration = 0.5;

  protected:
    void touchesBegan(const TouchSet&, const Event&) override;
    void touchesMoved(const TouchSet&, const Event&) override;
    void touchesEnded(const TouchSet&, const Event&) override;

  private:
    bool matches(Point delta) const;
    Point start_;
    double startTime_ = 0;
};

}  // namespace pf::ui

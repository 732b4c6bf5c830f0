// Scroll views: a window onto content larger than the view, moved by dragging, the mouse wheel
// and kinetic deceleration on pf::Clock time, with paging, bouncing, scroll-to-top and zoom.
#pragma once

#include <memory>

#include "platform/dispatch/RunLoop.h"
#include "platform/ui/EdgeInsets.h"
#include "platform/ui/View.h"
#include "platform/ui/WeakDelegate.h"

namespace pf::ui {

class PanGestureRecognizer;
class ScrollView;

// Every call is optional.
class ScrollViewDelegate : public virtual pf::ui::DelegateLiveness {
  public:
    virtual ~ScrollViewDelegate() = default;
    virtual void scrollViewDidScroll(ScrollView&) {}
    virtual void scrollViewWillBeginDragging(ScrollView&) {}
    // `velocity` in points per millisecond; the delegate may move the target.
    virtual void scrollViewWillEndDragging(ScrollView&, Point /*velocity*/,
                                           Point* /*targetContentOffset*/) {}
    virtual void scrollViewDidEndDragging(ScrollView&, bool /*decelerate*/) {}
    virtual void scrollViewWillBeginDecelerating(ScrollView&) {}
    virtual void scrollViewDidEndDecelerating(ScrollView&) {}
    virtual void scrollViewDidEndScrollingAnimation(ScrollView&) {}
    virtual bool scrollViewShouldScrollToTop(ScrollView&) { return true; }
    virtual void scrollViewDidScrollToTop(ScrollView&) {}
    virtual View* viewForZoomingInScrollView(ScrollView&) { return nullptr; }
    virtual void scrollViewWillBeginZooming(ScrollView&, View*) {}
    virtual void scrollViewDidZoom(ScrollView&) {}
    virtual void scrollViewDidEndZooming(ScrollView&, View*, double /*scale*/) {}
};

class ScrollView : public View {
  public:
    // Remaining speed kept per millisecond while decelerating.
    static constexpr double kDecelerationRateNormal = 0.998;
    static constexpr double kDecelerationRateFast = 0.99;

    explicit ScrollView(const Rect& frame = {});
    ~ScrollView() override;

    ScrollViewDelegate* delegate() const { return delegate_; }
    void setDelegate(ScrollViewDelegate* delegate) { delegate_ = delegate; }

    Point contentOffset() const { return {bounds().x, bounds().y}; }
    void setContentOffset(Point offset);
    // Animated moves set the offset at once while what is drawn moves there over 0.3 s, then
    // report the end of the animation.
    void setContentOffset(Point offset, bool animated);
    Size contentSize() const { return contentSize_; }
    void setContentSize(Size size);
    const EdgeInsets& contentInset() const { return contentInset_; }
    void setContentInset(const EdgeInsets& inset);
    EdgeInsets scrollIndicatorInsets;
    bool showsHorizontalScrollIndicator = true;
    bool showsVerticalScrollIndicator = true;

    bool pagingEnabled = false;
    bool bounces = true;
    bool alwaysBounceVertical = false;
    bool alwaysBounceHorizontal = false;
    bool scrollsToTop = true;
    bool isScrollEnabled() const { return scrollEnabled_; }
    void setScrollEnabled(bool enabled);
    double decelerationRate = kDecelerationRateNormal;

    bool isTracking() const { return tracking_; }
    bool isDragging() const { return dragging_; }
    bool isDecelerating() const { return bool(decelerationTimer_); }

    // The smallest and largest offsets the content may rest at.
    Point minimumContentOffset() const;
    Point maximumContentOffset() const;

    void scrollRectToVisible(const Rect& rect, bool animated);
    // What a tap on the status bar does: back to the top when allowed.
    bool scrollToTop();

    double minimumZoomScale = 1;
    double maximumZoomScale = 1;
    double zoomScale() const { return zoomScale_; }
    void setZoomScale(double scale, bool animated = false);
    // Zooms so that `rect` (in the zoomed view's own coordinates) fills the view.
    void zoomToRect(const Rect& rect, bool animated);
    bool isZooming() const { return zooming_; }

    PanGestureRecognizer& panGestureRecognizer() const { return *pan_; }

    // The whole of a drag in one call, for tests: the finger takes the content to `offset`
    // and lets go with `velocity` (points per second, the finger's own direction).
    void dragToOffsetAndRelease(Point offset, Point velocity = {});
    // A mouse wheel turn: moves by `delta` points, clamped, without bouncing.
    void scrollByWheel(Point delta);
    // Page Up/Down, Space, Home and End: a page (or to an end) up or down, animated.
    enum class KeyScroll { PageUp, PageDown, Top, Bottom };
    void scrollForKey(KeyScroll key);

    // How opaque the scroll indicators are now: shown while the content moves, fading out
    // from half a second after it stops.
    double indicatorAlpha() const;
    // The indicators' rectangles in bounds coordinates, where they are drawn now (empty when
    // that one is not shown).
    Rect verticalIndicatorRect() const;
    Rect horizontalIndicatorRect() const;
    static constexpr double kIndicatorLinger = 0.5;
    static constexpr double kIndicatorFade = 0.25;

  protected:
    void presentationChanged() override;
    void drawAboveSubviews(GraphicsContext& context) override;

  private:
    void panned();
    void beginDrag();
    void dragTo(Point translation);
    void endDrag(Point fingerVelocity);
    Point clampedOffset(Point offset) const;
    Point rubberBanded(Point offset) const;
    Point targetFor(Point velocity) const;
    bool canScrollHorizontally() const;
    bool canScrollVertically() const;
    void startDeceleration(Point target);
    void decelerationStep();
    void stopDeceleration();
    void applyZoom(double scale);
    // Shows the indicators; the content keeps moving for `movingFor` seconds more.
    void flashIndicators(double movingFor = 0);
    void indicatorStep();

    WeakDelegate<ScrollViewDelegate> delegate_;
    Size contentSize_;
    EdgeInsets contentInset_;
    bool scrollEnabled_ = true;
    bool tracking_ = false, dragging_ = false, zooming_ = false;
    double zoomScale_ = 1;
    Point dragStart_;
    std::shared_ptr<PanGestureRecognizer> pan_;
    std::shared_ptr<RunLoopTimer> decelerationTimer_;
    Point decelFrom_, decelTo_;
    double decelStart_ = 0, decelDuration_ = 0;
    double lastMove_ = -1e9;
    std::shared_ptr<RunLoopTimer> indicatorTimer_;
    std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

}  // namespace pf::ui

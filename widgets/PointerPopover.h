// A speech-bubble menu drawn by the application: a rounded box whose arrow points at a spot,
// holding a vertical list of items under an optional title. Touching an item tells the delegate
// its index; touching outside the items' area closes the bubble.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/ui/ActivityIndicatorView.h"
#include "platform/ui/BezierPath.h"
#include "platform/ui/GestureRecognizers.h"
#include "platform/ui/Image.h"
#include "platform/ui/Label.h"
#include "platform/ui/WeakDelegate.h"

// Joins two jobs in one view: painting the bubble, and swapping its items for a spinner or a
// result mark. A factory passes make a callback that runs the matching show method on the new
// bubble. Painting reads boxFrame_, arrowPoint_ and above_, so these must agree before drawRect
// runs, and it paints nothing while contentView_ is null. The status calls put their views inside
// contentView_, fade the items held in subviewsArray_ and switch the dividers off. Text for a
// status goes into titleView_ when there is one.
class PointerPopover;

// Both callbacks have empty bodies, so a delegate overrides just the ones it needs. Virtual
// inheritance gives a class that implements several such delegate interfaces a single
// DelegateLiveness base.
class PointerPopoverDelegate : public virtual pf::ui::DelegateLiveness {
  public:
    virtual ~PointerPopoverDelegate() = default;
    virtual void popoverViewDidSelectItemAtIndex(PointerPopover&, long /*index*/) {}
    virtual void popoverViewDidDismiss(PointerPopover&) {}
};

class PointerPopover : public pf::ui::View {
  public:
    using Views = std::vector<std::shared_ptr<pf::ui::View>>;
    using Strings = std::vector<std::string>;

    // The control value is a distance from the corner along each edge. For a radius of 4, a
    // quarter circle wants about 4 × (1 − 0.552) = 1.79, so the radius and the 1.8 must change
    // together.
    static constexpr double kBoxInset = 10, kCornerRadius = 4, kCornerControl = 1.8;
    // The arrow is 24 wide at its base. Its tip has to stay at least 12 + 4 = 16 from either side
    // of the box, half width plus corner radius, or the outline folds back on itself.
    static constexpr double kArrowHalfWidth = 12, kArrowHeight = 12, kArrowCurve = 6;
    static constexpr double kItemSpacing = 10, kDividerGap = 5, kDividerHeight = 0.5;
    static constexpr double kEdgeMargin = 19, kTipMinimum = 31, kRoomAbove = 50;
    static pf::ui::Font itemFont();
    static pf::ui::Font titleFont();
    static pf::ui::Color textColor();

    explicit PointerPopover(const pf::Rect& frame = {});

    // Each factory makes a bubble, shows it and sets the delegate (not owned). The top view
    // keeps the bubble until it is dismissed.
    static std::shared_ptr<PointerPopover> showPopoverWithText(pf::Point point, pf::ui::View& view,
                                                               const std::string& text,
                                                               PointerPopoverDelegate* delegate);
    static std::shared_ptr<PointerPopover> showPopoverWithTitleText(
        pf::Point point, pf::ui::View& view, const std::string& title, const std::string& text,
        PointerPopoverDelegate* delegate);
    static std::shared_ptr<PointerPopover> showPopoverWithViewArray(
        pf::Point point, pf::ui::View& view, Views views, PointerPopoverDelegate* delegate);
    static std::shared_ptr<PointerPopover> showPopoverWithTitleViewArray(
        pf::Point point, pf::ui::View& view, const std::string& title, Views views,
        PointerPopoverDelegate* delegate);
    static std::shared_ptr<PointerPopover> showPopoverWithButtonTitleArray(
        pf::Point point, pf::ui::View& view, const Strings& titles,
        PointerPopoverDelegate* delegate);
    static std::shared_ptr<PointerPopover> showPopoverWithTitleButtonTitleArray(
        pf::Point point, pf::ui::View& view, const std::string& title, const Strings& titles,
        PointerPopoverDelegate* delegate);
    static std::shared_ptr<PointerPopover> showPopoverWithStringArray(
        pf::Point point, pf::ui::View& view, const Strings& strings,
        PointerPopoverDelegate* delegate);
    static std::shared_ptr<PointerPopover> showPopoverWithTitleStringArray(
        pf::Point point, pf::ui::View& view, const std::string& title, const Strings& strings,
        PointerPopoverDelegate* delegate);
    static std::shared_ptr<PointerPopover> showPopoverWithContentView(
        pf::Point point, pf::ui::View& view, std::shared_ptr<pf::ui::View> content,
        PointerPopoverDelegate* delegate);
    static std::shared_ptr<PointerPopover> showPopoverWithTitleContentView(
        pf::Point point, pf::ui::View& view, const std::string& title,
        std::shared_ptr<pf::ui::View> content, PointerPopoverDelegate* delegate);

    // `point` is in `view`'s coordinates.
    void showAtPointWithText(pf::Point point, pf::ui::View& view, const std::string& text);
    void showAtPointWithTitleText(pf::Point point, pf::ui::View& view, const std::string& title,
                                  const std::string& text);
    void showAtPointWithViewArray(pf::Point point, pf::ui::View& view, Views views);
    void showAtPointWithTitleViewArray(pf::Point point, pf::ui::View& view,
                                       const std::string& title, Views views);
    void showAtPointWithButtonTitleArray(pf::Point point, pf::ui::View& view,
                                         const Strings& titles);
    void showAtPointWithTitleButtonTitleArray(pf::Point point, pf::ui::View& view,
                                              const std::string& title, const Strings& titles);
    void showAtPointWithStringArray(pf::Point point, pf::ui::View& view, const Strings& strings);
    void showAtPointWithTitleStringArray(pf::Point point, pf::ui::View& view,
                                         const std::string& title, const Strings& strings);
    void showAtPointWithContentView(pf::Point point, pf::ui::View& view,
                                    std::shared_ptr<pf::ui::View> content);
    void showAtPointWithTitleContentView(pf::Point point, pf::ui::View& view,
                                         const std::string& title,
                                         std::shared_ptr<pf::ui::View> content);

    // Places the bubble for a new point and fades it back in.
    void layoutAtPoint(pf::Point point, pf::ui::View& view);
    void animateRotationToNewPoint(pf::Point point, pf::ui::View& view, double duration);

    // The message replaces the title even when empty, unlike in showImage; without a title view it
    // is dropped.
    void showActivityIndicatorWithMessage(const std::string& message);
    void hideActivityIndicatorWithMessage(const std::string& message);
    void showImage(std::shared_ptr<const pf::ui::Image> image, const std::string& message);
    void showError();
    void showSuccess();

    void tapped(pf::ui::GestureRecognizer& recognizer);
    // Shrinks away, leaves the top view and tells the delegate; once.
    void dismiss();
    // Ignores the rectangle passed in and repaints the whole bubble each time.
    void drawRect(const pf::Rect& rect) override;

    PointerPopoverDelegate* delegate() const { return delegate_; }
    void setDelegate(PointerPopoverDelegate* delegate) { delegate_ = delegate; }
    // The box without its arrow, in the bubble's own coordinates; the painted area reaches
    // kArrowHeight beyond it on the arrow's side.
    const pf::Rect& boxFrame() const { return boxFrame_; }
    pf::Point arrowPoint() const { return arrowPoint_; }
    // True when the box lies above the point, which puts the arrow on the bottom edge.
    bool isAbove() const { return above_; }
    pf::ui::View* parentView() const { return parentView_; }
    pf::ui::View* topView() const { return topView_; }
    const Views& subviewsArray() const { return subviewsArray_; }
    // Relative to contentView_, so drawRect shifts them by that view's origin.
    const std::vector<pf::Rect>& dividerRects() const { return dividerRects_; }
    const std::shared_ptr<pf::ui::View>& contentView() const { return contentView_; }
    const std::shared_ptr<pf::ui::Label>& titleView() const { return titleView_; }
    // After a hide this stays set until the fade-out ends, then becomes null unless a newer
    // spinner has taken its place.
    pf::ui::ActivityIndicatorView* activityIndicator() const { return activityIndicator_.get(); }
    bool showDividerRects() const { return showDividerRects_; }
    void setShowDividerRects(bool show);

  private:
    // The factories hand over lambdas that capture their arguments by reference, so show has to
    // run before make returns and must not be stored.
    static std::shared_ptr<PointerPopover> make(PointerPopoverDelegate* delegate,
                                                const std::function<void(PointerPopover&)>& show);
    static std::shared_ptr<pf::ui::Label> textLabel(const std::string& text);
    static Views stringLabels(const Strings& strings);
    static Views buttons(const Strings& titles);
    void showList(pf::Point point, pf::ui::View& view, const std::string* title, Views views);
    void place(pf::Point point, pf::ui::View& view);
    pf::ui::AffineTransform scaledAboutTip(double scale) const;
    void fadeOutItems(double duration);
    void showMark(std::shared_ptr<const pf::ui::Image> image, pf::Rect frame, double fade,
                  double delay);
    pf::ui::BezierPath outline() const;
    // Needs a current context and a non-null titleView_; drawRect checks both before calling.
    void drawTitleBand();

    pf::Rect boxFrame_;
    pf::Point arrowPoint_;
    bool above_ = false;
    pf::ui::WeakDelegate<PointerPopoverDelegate> delegate_;
    // This raw pointer and the next do not keep their views alive.
    pf::ui::View* parentView_ = nullptr;
    pf::ui::View* topView_ = nullptr;
    // Items stay listed here after a status call fades them; their alpha is what changes.
    Views subviewsArray_;
    std::vector<pf::Rect> dividerRects_;
    std::shared_ptr<pf::ui::View> contentView_;
    std::shared_ptr<pf::ui::Label> titleView_;
    // Shared with the fade-out blocks, which keep a spinner alive after this field has moved on.
    std::shared_ptr<pf::ui::ActivityIndicatorView> activityIndicator_;
    std::shared_ptr<pf::ui::TapGestureRecognizer> tap_;
    // Turned off by fadeOutItems, because the dividers are painted by the bubble itself and would
    // stay behind when the item views fade.
    bool showDividerRects_ = true;
    bool dismissing_ = false;
};

// Views: a rectangle of the interface with a frame in its superview, its own bounds, a
// transform, ordered subviews, autoresizing, layout, drawing and hit testing.
#pragma once

#include <array>
#include <memory>
#include <optional>
#include <vector>

#include "platform/graphics/Geometry.h"
#include "platform/ui/AffineTransform.h"
#include "platform/ui/Color.h"
#include "platform/ui/Responder.h"

namespace pf::ui {

class GestureRecognizer;
class GraphicsContext;
class Layer;
class Window;

// The platform's bit values.
enum AutoresizingMask : unsigned {
    kAutoresizingNone = 0,
    kFlexibleLeftMargin = 1,
    kFlexibleWidth = 2,
    kFlexibleRightMargin = 4,
    kFlexibleTopMargin = 8,
    kFlexibleHeight = 16,
    kFlexibleBottomMargin = 32,
};

enum class ContentMode {
    ScaleToFill = 0,
    ScaleAspectFit = 1,
    ScaleAspectFill = 2,
    Redraw = 3,
    Center = 4,
    Top = 5,
    Bottom = 6,
    Left = 7,
    Right = 8,
    TopLeft = 9,
    TopRight = 10,
    BottomLeft = 11,
    BottomRight = 12,
};

class View : public Responder, public std::enable_shared_from_this<View> {
  public:
    View();
    explicit View(const Rect& frame);
    ~View() override;

    Rect frame() const;
    void setFrame(const Rect& frame);
    const Rect& bounds() const { return bounds_; }
    void setBounds(const Rect& bounds);
    Point center() const { return center_; }
    void setCenter(Point center);
    const AffineTransform& transform() const { return transform_; }
    void setTransform(const AffineTransform& transform);

    double alpha() const { return alpha_; }
    void setAlpha(double alpha);
    bool isHidden() const { return hidden_; }
    void setHidden(bool hidden);
    bool clipsToBounds() const { return clipsToBounds_; }
    void setClipsToBounds(bool clips);
    const std::optional<Color>& backgroundColor() const { return backgroundColor_; }
    void setBackgroundColor(std::optional<Color> color);
    // Rounds the corners of the background.
    double cornerRadius() const { return cornerRadius_; }
    void setCornerRadius(double radius);
    bool isOpaque() const { return opaque_; }
    void setOpaque(bool opaque) { opaque_ = opaque; }
    // Only what the mask layer covers (in bounds coordinates) is drawn; null for none.
    const std::shared_ptr<Layer>& maskLayer() const { return maskLayer_; }
    void setMaskLayer(std::shared_ptr<Layer> mask);
    ContentMode contentMode() const { return contentMode_; }
    void setContentMode(ContentMode mode);
    long tag() const { return tag_; }
    void setTag(long tag) { tag_ = tag; }
    bool isUserInteractionEnabled() const { return userInteractionEnabled_; }
    void setUserInteractionEnabled(bool enabled) { userInteractionEnabled_ = enabled; }
    bool isMultipleTouchEnabled() const { return multipleTouchEnabled_; }
    void setMultipleTouchEnabled(bool enabled) { multipleTouchEnabled_ = enabled; }

    // Subviews, back to front.
    const std::vector<std::shared_ptr<View>>& subviews() const { return subviews_; }
    View* superview() const { return superview_; }
    // The window at the root of this view's tree, or null.
    Window* window() const;
    void addSubview(const std::shared_ptr<View>& view);
    void insertSubview(const std::shared_ptr<View>& view, size_t index);
    void insertSubviewAbove(const std::shared_ptr<View>& view, const View* sibling);
    void insertSubviewBelow(const std::shared_ptr<View>& view, const View* sibling);
    void bringSubviewToFront(const View* view);
    void sendSubviewToBack(const View* view);
    void removeFromSuperview();
    bool isDescendantOfView(const View* view) const;
    // This view or the first descendant (depth first) with `tag`.
    View* viewWithTag(long tag);

    // Between this view's coordinates and `view`'s (the window's when null).
    Point convertPointToView(Point point, const View* view) const;
    Point convertPointFromView(Point point, const View* view) const;
    Rect convertRectToView(const Rect& rect, const View* view) const;
    Rect convertRectFromView(const Rect& rect, const View* view) const;

    unsigned autoresizingMask() const { return autoresizingMask_; }
    void setAutoresizingMask(unsigned mask) { autoresizingMask_ = mask; }
    bool autoresizesSubviews() const { return autoresizesSubviews_; }
    void setAutoresizesSubviews(bool value) { autoresizesSubviews_ = value; }

    void setNeedsLayout();
    bool needsLayout() const { return needsLayout_; }
    // Runs layoutSubviews now when a layout is pending, then the same for the subviews.
    void layoutIfNeeded();
    virtual void layoutSubviews() {}

    void setNeedsDisplay();
    // Only `rect` (in bounds coordinates) of the content changed.
    void setNeedsDisplayInRect(const Rect& rect);
    bool needsDisplay() const { return needsDisplay_; }
    // Draws the view's own content into currentContext(), in bounds coordinates.
    virtual void drawRect(const Rect& rect);
    // Draws the view and its subviews into `context` at the context's current position.
    void renderInContext(GraphicsContext& context);

    // What is drawn now: the model values above, or where running animations have them.
    Point presentedCenter() const;
    Rect presentedBounds() const;
    AffineTransform presentedTransform() const;
    double presentedAlpha() const;
    std::optional<Color> presentedBackgroundColor() const;
    Rect presentedFrame() const;
    // An animation of this view's geometry, alpha or colour has not ended yet.
    bool hasRunningAnimations() const;

    virtual Size sizeThatFits(Size size) const;
    void sizeToFit();

    // The deepest visible, interactive view under `point` (in this view's coordinates).
    virtual View* hitTest(Point point, const Event* event = nullptr);
    virtual bool pointInside(Point point, const Event* event = nullptr) const;

    void addGestureRecognizer(const std::shared_ptr<GestureRecognizer>& recognizer);
    void removeGestureRecognizer(const GestureRecognizer* recognizer);
    const std::vector<std::shared_ptr<GestureRecognizer>>& gestureRecognizers() const {
        return recognizers_;
    }

    // The controller that manages this view, asked before the superview in the chain.
    void setViewController(Responder* controller) { controller_ = controller; }
    Responder* nextResponder() const override;

    // Hooks for subclasses.
    virtual void willMoveToSuperview(View*) {}
    virtual void didMoveToSuperview() {}
    virtual void didMoveToWindow() {}
    virtual void didAddSubview(View*) {}
    virtual void willRemoveSubview(View*) {}

    // Animated properties, in the order their tracks are kept.
    enum class AnimatedProperty { Center, Bounds, Transform, Alpha, BackgroundColor };
    struct Presentation;

  protected:
    // Asks the window to lay out and redraw soon.
    void scheduleWindowUpdate();
    virtual Window* windowIfRoot() { return nullptr; }
    // Each frame while an animation moves what is drawn of this view.
    virtual void presentationChanged() {}
    // Draws over the subviews, in bounds coordinates (scroll indicators).
    virtual void drawAboveSubviews(GraphicsContext&) {}

  private:
    Point boundsCenter() const {
        return {bounds_.x + bounds_.width / 2, bounds_.y + bounds_.height / 2};
    }
    Point toSuperview(Point p) const;
    Point fromSuperview(Point p) const;
    void boundsSizeChanged(Size oldSize);
    void resizeWithOldSuperviewSize(Size oldSize);
    void attach(const std::shared_ptr<View>& view, size_t index);
    void notifyMovedToWindow();
    void drawTree(GraphicsContext& context);
    // Tells the window that what this view and its subviews draw must be painted again.
    void invalidateDrawnArea();
    // Sets a model value through `assign`; inside an animation block what is drawn moves there
    // from where it is now.
    template <typename Assign>
    void changeAnimatable(AnimatedProperty property, Assign&& assign);
    void startTrack(AnimatedProperty property, std::array<double, 6> from);
    friend class ViewAnimations;
    friend std::array<double, 6> presentedValues(const View&, AnimatedProperty);

    Point center_;
    Rect bounds_;
    AffineTransform transform_;
    double alpha_ = 1;
    bool hidden_ = false;
    bool clipsToBounds_ = false;
    bool opaque_ = true;
    std::optional<Color> backgroundColor_;
    double cornerRadius_ = 0;
    ContentMode contentMode_ = ContentMode::ScaleToFill;
    long tag_ = 0;
    bool userInteractionEnabled_ = true;
    bool multipleTouchEnabled_ = false;
    unsigned autoresizingMask_ = kAutoresizingNone;
    bool autoresizesSubviews_ = true;
    bool needsLayout_ = true;
    bool needsDisplay_ = true;
    std::vector<std::shared_ptr<View>> subviews_;
    View* superview_ = nullptr;
    Responder* controller_ = nullptr;
    std::vector<std::shared_ptr<GestureRecognizer>> recognizers_;
    std::shared_ptr<Layer> maskLayer_;
    std::shared_ptr<Presentation> presentation_;
};

}  // namespace pf::ui

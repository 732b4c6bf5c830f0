// The flip transition's layer set-up: halves, snapshots, the animation view, pages, shading and
// perspective, and their removal.
#include <cmath>

#include "platform/ui/Device.h"
#include "platform/ui/Transaction.h"
#include "platform/ui/Window.h"
#include "widgets/TXAnimation.h"
#include "widgets/TXFlipTransition.h"

using pf::Point;
using pf::Rect;
using pf::Size;
using pf::ui::Color;
using pf::ui::EdgeInsets;
using pf::ui::GradientLayer;
using pf::ui::Transform3D;

// Sets up and takes down the layer tree that a flip is drawn with. buildLayers() measures the
// halves, takes snapshots while putting the real views in place, makes four page layers hinged on
// the middle line, shades them and sets the perspective. Geometry and Pictures carry measurements
// and snapshots between these steps, while the layers live in members until cleanupLayers() drops
// them. layersBuilt_ pairs the two calls, so a repeated build, or a clean-up without a build, does
// nothing.
struct TXFlipTransition::Geometry : Halves {
    EdgeInsets insets;
};

// front and back are set on each path and makePages() dereferences them unchecked; facing and
// reveal stay null except in two kActionNone cases.
struct TXFlipTransition::Pictures {
    std::shared_ptr<pf::Image> front, back, facing, reveal;
    bool destinationAbove = true;
};

TXFlipTransition::Geometry TXFlipTransition::measure() {
    Geometry g;
    static_cast<Halves&>(g) = splitIntoHalves(isVertical());
    halfAlong_ = g.half;
    g.insets = isVertical() ? EdgeInsets{0, 1, 0, 1} : EdgeInsets{1, 0, 1, 0};
    return g;
}

// Snapshots, and the real views made ready for the completion action.
TXFlipTransition::Pictures TXFlipTransition::placeRealViews(const Geometry& g) {
    Pictures p;
    View& source = *sourceView();
    View& destination = *destinationView();
    bool first = isFirstHalf();
    // Taken before the switch below moves or unhides anything, so it shows the source as it was
    // when the flip began.
    p.front = TXAnimation::renderImageFromView(source, first ? g.first : g.second, g.insets);
    View* container = source.superview() ? source.superview() : destination.superview();
    bool isWindow = dynamic_cast<pf::ui::Window*>(container) != nullptr;
    bool makeReveal = false;
    auto unhideDestination = [&] {
        if (destination.isHidden()) {
            destination.setHidden(false);
            destinationViewShown_ = true;
        }
    };
    // The destination has to be visible and in place before its back picture is rendered after the
    // switch.
    switch (completionAction()) {
        case kActionNone:
            if (source.superview() && source.superview() == destination.superview()) {
                p.destinationAbove = ViewTXAnimation::isAboveSiblingView(destination, source);
                unhideDestination();
            } else if (source.superview()) {
                unhideDestination();
                makeReveal = true;
            } else {
                // With the source outside the view tree, its half that stays put has to come from
                // a picture.
                p.facing = TXAnimation::renderImageFromView(source, first ? g.second : g.first);
            }
            break;
        case kActionShowHide:
            destination.setHidden(false);
            p.destinationAbove = ViewTXAnimation::isAboveSiblingView(destination, source);
            break;
        case kActionAddRemove:
            if (!isWindow)
                destination.setFrame(source.frame());
            if (container)
                container->addSubview(destinationView());
            break;
        default:
            break;
    }
    p.back =
        TXAnimation::renderImageFromView(destination, first ? g.destSecond : g.destFirst, g.insets);
    if (makeReveal)
        p.reveal =
            TXAnimation::renderImageFromView(destination, first ? g.destFirst : g.destSecond);
    // Made last, so the animation view also lies above a destination that was just added. Without
    // a container animationView_ stays null.
    if (container)
        animationView_ =
            makeAnimationView(*container, source.superview() ? source : destination, false);
    return p;
}

// Anchor and position both mark the hinge, so a later rotation of the layer turns it about that
// line instead of its centre.
std::shared_ptr<pf::ui::Layer> TXFlipTransition::page(Size size, Point anchor, Point hinge,
                                                      std::shared_ptr<const pf::Image> contents) {
    auto layer = Layer::layer();
    layer->setAnchorPoint(anchor);
    layer->setBounds({0, 0, size.width, size.height});
    layer->setPosition(hinge);
    layer->setContents(std::move(contents));
    return layer;
}

void TXFlipTransition::makePages(const Geometry& g, const Pictures& p) {
    bool vertical = isVertical(), first = isFirstHalf();
    Rect cross = g.r;
    Point hinge =
        vertical ? Point{cross.width / 2, g.roundedHalf} : Point{g.roundedHalf, cross.height / 2};
    // The front and reveal pages end at the hinge when the first half turns, and the other two
    // begin there. For a 320 by 480 area split at 240, the hinge is (160, 240): a1 = (0.5, 1) puts
    // front at 0 to 240, and a2 = (0.5, 0) puts back at 240 to 480.
    double b = first ? 1 : 0;
    Point a1 = vertical ? Point{0.5, b} : Point{b, 0.5};
    Point a2 = vertical ? Point{0.5, 1 - b} : Point{1 - b, 0.5};
    // A page without a picture still needs a real size, because its shadow copies the page's
    // bounds.
    auto sizeOf = [](const std::shared_ptr<pf::Image>& image, const Rect& fallback) {
        return image ? image->size() : Size{fallback.width, fallback.height};
    };
    layerReveal_ = page(sizeOf(p.reveal, first ? g.destFirst : g.destSecond), a1, hinge, p.reveal);
    layerFacing_ = page(sizeOf(p.facing, first ? g.second : g.first), a2, hinge, p.facing);
    layerFront_ = page(p.front->size(), a1, hinge, p.front);
    layerBack_ = page(p.back->size(), a2, hinge, p.back);
    layerReveal_->name = "reveal";
    layerFacing_->name = "facing";
    layerFront_->name = "front";
    layerBack_->name = "back";
    // Without a container nothing is shown, but the layers still run their course.
    auto holder = animationView_ ? animationView_->layerPointer() : Layer::layer();
    Layer& root = *holder;
    // Order is depth: front goes in last so that it covers reveal and facing. Back is not attached
    // at this point.
    root.addSublayer(layerReveal_);
    root.addSublayer(layerFacing_);
    revealLayerMask_ = pf::ui::ShapeLayer::layer();
    // Cuts the upper real view down to the half it should show, letting the lower one appear in
    // the other. If the first half turns and the destination is above, the destination keeps
    // destFirst; if the source is above, the source keeps destSecond.
    revealLayerMask_->setPath(
        pf::ui::BezierPath::rect((!first) == p.destinationAbove ? g.destSecond : g.destFirst));
    std::shared_ptr<View> masked = p.destinationAbove ? destinationView() : sourceView();
    masked->setMaskLayer(revealLayerMask_);
    maskedView_ = masked;
    root.addSublayer(layerFront_);
}

void TXFlipTransition::makeShading() {
    bool vertical = isVertical(), first = isFirstHalf();
    Color k = flipShadowColor, half = k.withAlpha(k.alpha * 0.5), clear = Color::clear();
    EdgeInsets insets = vertical ? EdgeInsets{0, 1, 0, 1} : EdgeInsets{1, 0, 1, 0};
    // Darkest at the hinge on the turning half, fading out towards its far edge.
    auto shade = [&](Layer& face, bool darkAtEnd, double opacity) {
        auto gradient = GradientLayer::layer();
        gradient->setFrame(insets.inset(face.bounds()));
        // The gradient runs over the half of the face next to the hinge. On a face 240 long with
        // the hinge at its end, it is clear at 120, full at 228 and half strength at 240.
        if (darkAtEnd) {
            gradient->colors = {clear, k, half};
            gradient->locations = {0, 0.9, 1};
            gradient->startPoint = {0.5, 0.5};
            gradient->endPoint = vertical ? Point{0.5, 1} : Point{1, 0.5};
        } else {
            gradient->colors = {half, k, clear};
            gradient->locations = {0, 0.1, 1};
            gradient->startPoint = vertical ? Point{0.5, 0} : Point{0, 0.5};
            gradient->endPoint = {0.5, 0.5};
        }
        gradient->setOpacity(opacity);
        face.addSublayer(gradient);
        return gradient;
    };
    layerFrontShadow_ = shade(*layerFront_, first, 0);
    layerBackShadow_ = shade(*layerBack_, !first, flippingPageShadowOpacity);
    layerFrontShadow_->name = "frontShadow";
    layerBackShadow_->name = "backShadow";
    // A reversed flip leaves the reveal and facing shadows null, so code using them has to check.
    if (isReversed())
        return;
    layerRevealShadow_ = Layer::layer();
    layerRevealShadow_->name = "revealShadow";
    layerRevealShadow_->setFrame(layerReveal_->bounds());
    layerRevealShadow_->setBackgroundColor(k);
    layerRevealShadow_->setOpacity(coveredPageShadowOpacity);
    layerReveal_->addSublayer(layerRevealShadow_);
    layerFacingShadow_ = Layer::layer();
    layerFacingShadow_->name = "facingShadow";
    layerFacingShadow_->setFrame(layerFacing_->bounds());
    layerFacingShadow_->setBackgroundColor(k);
    layerFacingShadow_->setOpacity(0);
}

void TXFlipTransition::buildLayers() {
    if (layersBuilt_)
        return;
    pf::ui::TransactionScope transaction(true);
    // The steps depend on one another: pages need the snapshots and the animation view, and
    // shading needs the pages' bounds.
    Geometry g = measure();
    Pictures p = placeRealViews(g);
    makePages(g, p);
    makeShading();
    // Infinity stands for "not set" and selects a value from the size: a half of 240 gives -1 /
    // 1120. A reversed flip negates an explicit m34 as well.
    double m = std::isinf(m34()) ? perspectiveFor(halfAlong_) : m34();
    if (isReversed())
        m = -m;
    if (animationView_) {
        Transform3D perspective;
        perspective.m34 = m;
        animationView_->layer().setSublayerTransform(perspective);
    }
    layersBuilt_ = true;
}

void TXFlipTransition::cleanupLayers() {
    if (!layersBuilt_)
        return;
    if (animationView_)
        animationView_->removeFromSuperview();
    {
        pf::ui::TransactionScope transaction(true);
        // The view is held weakly and may be gone by now. Comparing the masks keeps a mask that
        // was set on the view in the meantime.
        if (auto masked = maskedView_.lock(); masked && masked->maskLayer() == revealLayerMask_)
            masked->setMaskLayer(nullptr);
    }
    animationView_ = nullptr;
    layerFront_ = layerFacing_ = layerBack_ = layerReveal_ = nullptr;
    revealLayerMask_ = nullptr;
    layerFrontShadow_ = layerBackShadow_ = nullptr;
    layerFacingShadow_ = layerRevealShadow_ = nullptr;
    layersBuilt_ = false;
}

// The fold transition: snapshots, the tree of folding panels and sliding halves, shading, the
// animation, and the one-call forms.
#include "widgets/TXFoldTransition.h"

#include <cmath>
#include <numbers>

#include "platform/ui/Transaction.h"
#include "widgets/TXAnimation.h"
#include "widgets/TXTransitionOperations.h"

using pf::Point;
using pf::Rect;
using pf::Size;
using pf::ui::Color;
using pf::ui::EdgeInsets;
using pf::ui::GradientLayer;
using pf::ui::Layer;
using pf::ui::LayerAnimation;
using pf::ui::Transform3D;
using pf::ui::TransformLayer;

// Runs a fold from start to finish on snapshots of the two views. perform() splits the area,
// renders the pictures, hides the real view and builds nested layers in animationView_; animate()
// then turns the joints while shrinking the main layer by the matching cosine. When the running
// transaction completes, the animation view is removed, the base class settles the real views and
// the caller's completion runs. The free functions at the end start the same transition with the
// default duration or through the shared navigation operations.
struct TXFoldTransition::Pictures {
    std::shared_ptr<pf::Image> foldFirst, foldSecond, slideFirst, slideSecond;
    EdgeInsets foldInsets, slideInsets;
};

// Handles to the nested layers, passed from buildTree() to shade() and animate(). In both shadow
// lists index 0 belongs to the first half and 1 to the second; slideShadows stays empty unless the
// style is cubic.
struct TXFoldTransition::Tree {
    std::shared_ptr<Layer> main, firstSlide, firstPanel, secondPanel, secondSlide;
    std::shared_ptr<TransformLayer> firstJoint, secondJoint;
    std::vector<std::shared_ptr<GradientLayer>> panelShadows, slideShadows;
};

namespace {

constexpr double kDegree = std::numbers::pi / 180;

double& along(Rect& r, bool alongHeight) {
    return alongHeight ? r.height : r.width;
}

double alongOf(const Rect& r, bool alongHeight) {
    return alongHeight ? r.height : r.width;
}

// One degree, turned the way the crease's axis needs.
double degree(bool alongHeight) {
    // The sign lets one set of angles serve both creases: -90 times this is -pi/2 about x for a
    // horizontal crease and +pi/2 about y for a vertical one.
    return alongHeight ? kDegree : -kDegree;
}

Transform3D rotationAbout(bool alongHeight, double radians) {
    return alongHeight ? Transform3D::rotation(radians, 1, 0, 0)
                       : Transform3D::rotation(radians, 0, 1, 0);
}

// The layers' own values stay at the flat starting state, so without holding the last frame they
// would jump back to it between the animation's end and the removal of the view.
LayerAnimation heldFold(LayerAnimation animation) {
    animation.fillMode = pf::ui::FillMode::Forwards;
    animation.removedOnCompletion = false;
    return animation;
}

}  // namespace

// The timing curve is chosen from the style here, once; a later setStyle() leaves it as it was.
TXFoldTransition::TXFoldTransition(std::shared_ptr<View> sourceView,
                                   std::shared_ptr<View> destinationView, double duration,
                                   unsigned style, int completionAction)
    : TXTransition(std::move(sourceView), std::move(destinationView), duration,
                   (style & kStyleUnfold) ? kEaseIn : kEaseOut, completionAction),
      style_(style) {}

TXFoldTransition::Pictures TXFoldTransition::snapshots(const Halves& g) {
    bool alongHeight = !isVerticalCrease();
    Pictures p;
    p.foldInsets = alongHeight ? EdgeInsets{0, 1, 0, 1} : EdgeInsets{1, 0, 1, 0};
    // Flat slides keep square to the viewer and get no margin; cubic ones tilt along with the
    // panels and get the same margin as they do.
    p.slideInsets = isCubic() ? p.foldInsets : EdgeInsets{};
    View& folding = isUnfold() ? *destinationView() : *sourceView();
    View& sliding = isUnfold() ? *sourceView() : *destinationView();
    Rect foldFirst = isUnfold() ? g.destFirst : g.first;
    Rect foldSecond = isUnfold() ? g.destSecond : g.second;
    Rect slideFirst = isUnfold() ? g.first : g.destFirst;
    Rect slideSecond = isUnfold() ? g.second : g.destSecond;
    p.foldFirst = TXAnimation::renderImageFromView(folding, foldFirst, p.foldInsets);
    p.foldSecond = TXAnimation::renderImageFromView(folding, foldSecond, p.foldInsets);
    // Widens the second slide by one point towards the first: a half starting at 241 and 240 long
    // becomes one starting at 240 and 241 long.
    if (g.rounded) {
        // No hairline gap where the rounded halves meet.
        (alongHeight ? slideSecond.y : slideSecond.x) -= 1;
        along(slideSecond, alongHeight) += 1;
    }
    p.slideFirst = TXAnimation::renderImageFromView(sliding, slideFirst, p.slideInsets);
    p.slideSecond = TXAnimation::renderImageFromView(sliding, slideSecond, p.slideInsets);
    return p;
}

// Nesting does the folding: the first joint carries everything, and the second joint, set at the
// crease, carries the second panel and slide. For a 480 area halved at 240, the layers start out
// at -240 to 0 (first slide), 0 to 240 and 240 to 480 (panels), and 480 to 720 (second slide).
TXFoldTransition::Tree TXFoldTransition::buildTree(const Halves& g, const Pictures& p) {
    bool alongHeight = !isVerticalCrease();
    Rect bounds = animationView_->bounds();
    double cross = alongHeight ? bounds.width : bounds.height;
    // Positions and sizes given along the crease's normal and across it.
    auto at = [&](double a, double c) { return alongHeight ? Point{c, a} : Point{a, c}; };
    auto sized = [&](double a, double c) { return alongHeight ? Size{c, a} : Size{a, c}; };
    auto layer = [&](std::shared_ptr<Layer> l, Size size, Point anchor, Point position,
                     std::shared_ptr<pf::Image> contents, const char* name) {
        l->name = name;
        l->setAnchorPoint(anchor);
        l->setBounds({0, 0, size.width, size.height});
        l->setPosition(position);
        l->setContents(std::move(contents));
        return l;
    };
    Point firstEdge = at(0, 0.5), farEdge = at(1, 0.5), edgeMiddle = at(0, cross / 2);
    double firstAlong = g.roundedHalf, secondAlong = alongOf(g.second, alongHeight);
    // Both slides take the first half's length, which leaves room for the extra point that
    // snapshots() may add to the second. The 2 matches a one-point margin on either side of the
    // picture.
    Size slideSize = sized(firstAlong, cross + (isCubic() ? 2 : 0));
    Size full{bounds.width, bounds.height};

    Tree t;
    t.main =
        layer(Layer::layer(), full, {0.5, 0.5}, {full.width / 2, full.height / 2}, nullptr, "main");
    // The joints are transform layers because these keep their children in a common 3D space; a
    // plain layer would flatten them into its own plane.
    t.firstJoint = std::static_pointer_cast<TransformLayer>(
        layer(TransformLayer::layer(), full, firstEdge, edgeMiddle, nullptr, "firstJoint"));
    t.firstSlide =
        layer(Layer::layer(), slideSize, farEdge, edgeMiddle, p.slideFirst, "firstSlide");
    t.firstPanel = layer(Layer::layer(), sized(firstAlong, cross + 2), firstEdge, edgeMiddle,
                         p.foldFirst, "firstPanel");
    t.secondJoint = std::static_pointer_cast<TransformLayer>(
        layer(TransformLayer::layer(), full, firstEdge, at(firstAlong, cross / 2), nullptr,
              "secondJoint"));
    t.secondPanel = layer(Layer::layer(), sized(secondAlong, cross + 2), firstEdge, edgeMiddle,
                          p.foldSecond, "secondPanel");
    t.secondSlide = layer(Layer::layer(), slideSize, firstEdge, at(secondAlong, cross / 2),
                          p.slideSecond, "secondSlide");
    animationView_->layer().addSublayer(t.main);
    t.main->addSublayer(t.firstJoint);
    t.firstJoint->addSublayer(t.firstSlide);
    t.firstJoint->addSublayer(t.firstPanel);
    t.firstJoint->addSublayer(t.secondJoint);
    t.secondJoint->addSublayer(t.secondPanel);
    t.secondJoint->addSublayer(t.secondSlide);
    if (isCubic()) {
        // Cubic slides stand at a fixed right angle to their panels, like neighbouring faces of a
        // cube, so animate() gives them no turn of their own.
        t.firstSlide->setTransform(rotationAbout(alongHeight, 90 * degree(alongHeight)));
        t.secondSlide->setTransform(rotationAbout(alongHeight, -90 * degree(alongHeight)));
    }
    return t;
}

void TXFoldTransition::shade(Tree& t, const Pictures& p) {
    bool alongHeight = !isVerticalCrease();
    Color k = foldShadowColor;
    auto gradient = [&](Layer& inside, const EdgeInsets& insets, Color end) {
        auto g = GradientLayer::layer();
        // The inset keeps the shading off the snapshot's margin.
        g->setFrame(insets.inset(inside.bounds()));
        g->colors = {k, end};
        g->startPoint = alongHeight ? Point{0.5, 0} : Point{0, 0.5};
        g->endPoint = alongHeight ? Point{0.5, 1} : Point{1, 0.5};
        // Starts out invisible; the opacity keyframes in animate() bring the shading in.
        g->setOpacity(0);
        inside.addSublayer(g);
        return g;
    };
    t.panelShadows.push_back(gradient(*t.firstPanel, p.foldInsets, Color::clear()));
    t.panelShadows.push_back(gradient(*t.secondPanel, p.foldInsets,
                                      isCubic() ? Color::clear() : k.withAlpha(k.alpha * 0.25)));
    t.panelShadows[0]->name = "firstPanelShadow";
    t.panelShadows[1]->name = "secondPanelShadow";
    if (!isCubic())
        return;
    t.slideShadows.push_back(gradient(*t.firstSlide, p.slideInsets, Color::clear()));
    t.slideShadows.push_back(gradient(*t.secondSlide, p.slideInsets, Color::clear()));
    t.slideShadows[0]->name = "firstSlideShadow";
    t.slideShadows[1]->name = "secondSlideShadow";
}

void TXFoldTransition::animate(Tree& t, const Halves& g) {
    bool alongHeight = !isVerticalCrease(), unfold = isUnfold();
    double a = degree(alongHeight);
    std::string keyPath = alongHeight ? "transform.rotation.x" : "transform.rotation.y";
    // The angle given is the one in the folded state. Folding runs from 0 to it, unfolding from it
    // back to 0.
    auto turn = [&](Layer& layer, double folded) {
        LayerAnimation animation = LayerAnimation::basic(keyPath);
        animation.fromValue = unfold ? folded : 0.0;
        animation.toValue = unfold ? 0.0 : folded;
        layer.addAnimation(heldFold(std::move(animation)));
    };
    // Turns add up down the tree, and the slides end up facing the viewer: the first at -90 + 90 =
    // 0 degrees, the second at -90 + 180 - 90 = 0. The panels end edge-on at -90 and 90.
    turn(*t.firstJoint, -90 * a);
    turn(*t.secondJoint, 180 * a);
    if (!isCubic()) {
        turn(*t.firstSlide, 90 * a);
        turn(*t.secondSlide, -90 * a);
    }

    // About sixty steps a second: 0.3 seconds gives n = 18 and so 19 values, both ends included. A
    // zero duration gives n = 0, hence the guard on the divisor below.
    auto n = size_t(std::ceil(duration() * 60));
    LayerAnimation size =
        LayerAnimation::keyframe(alongHeight ? "bounds.size.height" : "bounds.size.width");
    LayerAnimation panelShade = LayerAnimation::keyframe("opacity");
    LayerAnimation slideShade = LayerAnimation::keyframe("opacity");
    for (size_t i = 0; i <= n; ++i) {
        double angle = double(i) / double(n ? n : 1) * 90 * kDegree;
        // f is the visible share of a panel's length and h that of a cubic slide. The closing
        // values are pinned to 0 because the cosine of a rounded pi/2 is not exactly zero.
        double f = unfold ? std::sin(angle) : (i == n ? 0.0 : std::cos(angle));
        double h = unfold ? (i == n ? 0.0 : std::cos(angle)) : (i == 0 ? 0.0 : std::sin(angle));
        // Keeps the main layer as long as the two tilted panels look, so the outer edges close in
        // evenly on the middle. Halfway through a fold with halves of 240, f = 0.707 and the
        // length is about 339. A plain from-to animation would change evenly and drift away from
        // the turning panels.
        size.values.emplace_back(f * 2 * g.half);
        // Shading grows as a face turns away: with an opacity of 0.25, a panel at 45 degrees gets
        // 0.25 * (1 - 0.707), about 0.07, and an edge-on one the full 0.25.
        panelShade.values.emplace_back(foldShadowOpacity * (1 - f));
        slideShade.values.emplace_back(foldShadowOpacity * (1 - h));
    }
    t.main->addAnimation(heldFold(std::move(size)));
    for (auto& shadow : t.panelShadows)
        shadow->addAnimation(heldFold(panelShade));
    for (auto& shadow : t.slideShadows)
        shadow->addAnimation(heldFold(slideShade));
}

void TXFoldTransition::perform(Completion completion) {
    Halves g = splitIntoHalves(!isVerticalCrease());
    // The pictures are taken before the real view is hidden below.
    Pictures p = snapshots(g);
    // The view that is actually in a view tree gets hidden, and its superview becomes the
    // container.
    std::shared_ptr<View> hidden = sourceView()->superview() ? sourceView() : destinationView();
    View* container = hidden->superview();
    hidden->setHidden(true);
    // Captured by the completion block, this keeps the transition alive until the animation ends.
    // It requires the object to be owned by a shared_ptr; otherwise shared_from_this() throws.
    auto self = std::static_pointer_cast<TXFoldTransition>(shared_from_this());
    // The layers go first, then the real views are settled, so the caller's completion sees the
    // final state.
    auto finish = [self, completion] {
        if (self->animationView_)
            self->animationView_->removeFromSuperview();
        self->animationView_ = nullptr;
        self->transitionDidComplete();
        if (completion)
            completion(true);
    };
    // Nothing to draw into without a container; the views are still settled on time.
    animationView_ = container ? makeAnimationView(*container, *hidden, true)
                               : std::make_shared<pf::ui::LayerHostView>(rect());
    Tree tree;
    {
        // Building has its own scope, closed before the running transaction opens, so the set-up
        // does not take on the duration and completion block meant for the fold.
        pf::ui::TransactionScope building(true);
        tree = buildTree(g, p);
        shade(tree, p);
        Transform3D perspective;
        perspective.m34 = std::isinf(m34()) ? perspectiveFor(g.half) : m34();
        // Set on the main layer so that both joints and their children share one vanishing point.
        tree.main->setSublayerTransform(perspective);
    }
    pf::ui::TransactionScope running;
    pf::ui::Transaction::setAnimationDuration(duration());
    pf::ui::Transaction::setAnimationTimingFunction(
        pf::ui::TimingFunction::named(timingCurveFunctionName()));
    // Duration, curve and completion block must be in place before animate() adds the animations,
    // since these take them from the current transaction.
    pf::ui::Transaction::setCompletionBlock(finish);
    animate(tree, g);
}

namespace ViewControllerTXFoldTransition {

void presentViewController(pf::ui::ViewController& self,
                           std::shared_ptr<pf::ui::ViewController> controller, unsigned foldStyle,
                           TXTransition::Completion completion) {
    TXFoldTransition::presentViewController(std::move(controller), self,
                                            TXTransition::defaultDuration(), foldStyle,
                                            std::move(completion));
}

void dismissViewControllerWithFoldStyle(pf::ui::ViewController& self, unsigned foldStyle,
                                        TXTransition::Completion completion) {
    TXFoldTransition::dismissViewControllerFromPresentingController(
        self, TXTransition::defaultDuration(), foldStyle, std::move(completion));
}

}  // namespace ViewControllerTXFoldTransition

namespace NavigationControllerTXFoldTransition {

void pushViewController(pf::ui::NavigationController& self,
                        std::shared_ptr<pf::ui::ViewController> controller, unsigned foldStyle) {
    TXTransitionOperations::pushViewController(
        TXTransitionOperations::factoryFor<TXFoldTransition>(), self, std::move(controller),
        foldStyle);
}

// The style is passed on unchanged, so a pop that should open up needs the unfold bit from the
// caller, as TXFoldNavPopSegue supplies by default.
std::shared_ptr<pf::ui::ViewController> popViewControllerWithFoldStyle(
    pf::ui::NavigationController& self, unsigned foldStyle) {
    return TXTransitionOperations::popViewController(
        TXTransitionOperations::factoryFor<TXFoldTransition>(), self, foldStyle);
}

std::vector<std::shared_ptr<pf::ui::ViewController>> popToRootViewControllerWithFoldStyle(
    pf::ui::NavigationController& self, unsigned foldStyle) {
    return TXTransitionOperations::popToRootViewController(
        TXTransitionOperations::factoryFor<TXFoldTransition>(), self, foldStyle);
}

}  // namespace NavigationControllerTXFoldTransition

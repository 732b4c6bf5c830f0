// Layers: the tree, 3-D transforms, basic and key-frame animations on the manual clock,
// transactions and implicit actions, and the host view's drawing with perspective and masks.
#include <gtest/gtest.h>

#include <cmath>
#include <numbers>

#include "platform/ui/LayerHostView.h"
#include "platform/ui/SpecialLayers.h"
#include "platform/ui/Transaction.h"
#include "platform/ui/Window.h"
#include "tests/support/ui/InterfaceTest.h"

using pf::Point;
using pf::Rect;
using namespace pf::ui;
using vltest::ui::colorNear;

namespace {

// These tests change layers through their setters and read the outcome from the model getters,
// from presentationState at the clock's current uptime, from the log of animations, or from the
// pixels of a drawn window. LayersTest empties the shared animation log before each test, so
// record counts start at zero. LayerDrawingTest adds a white 200 by 200 window filled by one host
// view. Its tests attach and transform layers inside TransactionScope quiet(true), so that a
// picture shows the final values and not the first moment of an implicit animation.
constexpr double kRightAngle = std::numbers::pi / 2;

class LayersTest : public vltest::ui::InterfaceTest {
  protected:
    void SetUp() override { LayerAnimationLog::clearRecords(); }
};

TEST_F(LayersTest, TreeOrderAndGeometry) {
    auto root = Layer::layer();
    auto a = Layer::layer(), b = Layer::layer(), c = Layer::layer(), d = Layer::layer();
    root->addSublayer(a);
    root->addSublayer(b);
    // From {a, b}, placing c below a gives {c, a, b}, and d above c then gives {c, d, a, b}. Later
    // in the list means nearer the front.
    root->insertSublayerBelow(c, a.get());
    root->insertSublayerAbove(d, c.get());
    EXPECT_EQ(root->sublayers(), (std::vector<std::shared_ptr<Layer>>{c, d, a, b}));
    // c is already a child, so it is taken out before it is put above b. It must not end up in the
    // list twice.
    root->insertSublayerAbove(c, b.get());  // moves
    EXPECT_EQ(root->sublayers(), (std::vector<std::shared_ptr<Layer>>{d, a, b, c}));
    root->insertSublayer(b, 0);
    EXPECT_EQ(root->sublayers().front(), b);
    a->removeFromSuperlayer();
    EXPECT_EQ(a->superlayer(), nullptr);
    EXPECT_EQ(root->sublayers().size(), 3u);
    // root held b, d and c after a left. Adding b to a takes it out of root, because a layer has
    // one superlayer at a time.
    a->addSublayer(b);  // taken from its old superlayer
    EXPECT_EQ(root->sublayers().size(), 2u);
    EXPECT_EQ(b->superlayer(), a.get());

    auto layer = Layer::layer();
    // The anchor is in unit coordinates and comes first, since setFrame works the position out
    // from it: x = 10 + 0 * 100 = 10, y = 20 + 1 * 50 = 70.
    layer->setAnchorPoint({0, 1});
    layer->setFrame({10, 20, 100, 50});
    EXPECT_EQ(layer->position(), (Point{10, 70}));
    EXPECT_EQ(layer->bounds(), (Rect{0, 0, 100, 50}));
    EXPECT_EQ(layer->frame(), (Rect{10, 20, 100, 50}));
}

TEST_F(LayersTest, TransformsComposeInRowVectorOrder) {
    auto r = Transform3D::rotation(kRightAngle, 0, 0, 1);
    EXPECT_NEAR(r.m12, 1, 1e-12);  // x turns into y, clockwise on a y-down screen
    // With row vectors the left operand acts first: the shift of 5 is then scaled by 2 and becomes
    // 10. In the other order m41 would stay 5.
    auto t = Transform3D::translation(5, 0).concat(Transform3D::scale(2, 2));
    EXPECT_EQ(t.m41, 10);
    auto ry = Transform3D::rotation(kRightAngle, 0, 1, 0);
    // m13 is minus the sine of the angle, so a point to the right of the axis goes to negative z,
    // away from the viewer.
    EXPECT_NEAR(ry.m13, -1, 1e-12);
    // An axis of length zero gives no direction to turn about, and the result is the identity
    // instead of a division by zero.
    EXPECT_TRUE(Transform3D::rotation(1, 0, 0, 0).isIdentity());
    // Turning back by the same angle brings m11, the cosine, from 0 to 1. Joining the default
    // transform changes nothing.
    EXPECT_TRUE(ry.rotated(-kRightAngle, 0, 1, 0).concat({}).m11 > 1 - 1e-12);
    auto flat = ry.flattened();
    EXPECT_EQ(flat.m13, 0);
    EXPECT_EQ(flat.m43, 0);
}

TEST_F(LayersTest, TimingFunctions) {
    // easeOut mirrors easeIn, so their values at 0.5 add up to 1. An unknown name gives the same
    // curve as "default", and the ends of a curve are 0 and 1.
    const std::tuple<const char*, double, double> cases[] = {
        {"linear", 0.3, 0.3},     {"easeIn", 0.5, 0.3153},
        {"easeOut", 0.5, 0.6847}, {"easeInEaseOut", 0.5, 0.5},
        {"default", 0.5, 0.8024}, {"bogus", 0.5, 0.8024},
        {"easeIn", 0, 0},         {"easeOut", 1, 1}};
    for (auto [name, t, expected] : cases)
        EXPECT_NEAR(TimingFunction::named(name).evaluate(t), expected, 5e-4) << name << " " << t;
}

TEST_F(LayersTest, BasicAndKeyframeAnimationsOnTheClock) {
    auto layer = Layer::layer();
    // 0.2 lies away from both ends of the fade, so a check can tell the model value from an
    // animated one. The layer is in no host, so setting it starts no animation.
    layer->setOpacity(0.2);
    LayerAnimation fade = LayerAnimation::basic("opacity");
    fade.fromValue = 1.0;
    fade.toValue = 0.0;
    fade.duration = 1;
    fade.timingFunction = TimingFunction::named(kTimingFunctionLinear);
    layer->addAnimation(fade, "fade");
    EXPECT_EQ(layer->presentationState(pf::Clock::uptime()).opacity, 1);
    advance(0.25);
    // A quarter of the way along a linear fade: 1 + 0.25 * (0 - 1) = 0.75.
    EXPECT_NEAR(layer->presentationState(pf::Clock::uptime()).opacity, 0.75, 1e-9);
    EXPECT_EQ(layer->opacity(), 0.2);  // the model is untouched
    advance(1);
    // Removed on completion: back to the model value, and gone.
    EXPECT_EQ(layer->presentationState(pf::Clock::uptime()).opacity, 0.2);
    EXPECT_TRUE(layer->animationKeys().empty());

    LayerAnimation steps = LayerAnimation::keyframe("position.x");
    // Without key times the three values share the duration equally: 0 to 100 in the first second,
    // 100 to 50 in the next.
    steps.values = {0.0, 100.0, 50.0};
    steps.duration = 2;
    steps.timingFunction = TimingFunction::named(kTimingFunctionLinear);
    steps.fillMode = FillMode::Forwards;
    steps.removedOnCompletion = false;
    layer->addAnimation(steps, "steps");
    advance(0.5);
    EXPECT_NEAR(layer->presentationState(pf::Clock::uptime()).position.x, 50, 1e-9);
    // The clock is now 1.5 s into the animation, halfway through the second step: 100 + 0.5 * (50
    // - 100) = 75.
    advance(1);
    EXPECT_NEAR(layer->presentationState(pf::Clock::uptime()).position.x, 75, 1e-9);
    // Long past the end, the last value holds. That takes both settings: the forwards fill keeps
    // it, and removedOnCompletion = false keeps the animation itself.
    advance(5);
    EXPECT_NEAR(layer->presentationState(pf::Clock::uptime()).position.x, 50, 1e-9);
    EXPECT_EQ(layer->animationKeys(), (std::vector<std::string>{"steps"}));
    EXPECT_TRUE(layer->animationForKey("steps"));
    layer->removeAnimationForKey("steps");
    EXPECT_EQ(layer->presentationState(pf::Clock::uptime()).position.x, 0);

    // The angle is what gets interpolated, and the matrix is built from it. At the held end the
    // angle is a right angle, so m13 is -1.
    LayerAnimation turn = LayerAnimation::basic("transform.rotation.y");
    turn.fromValue = 0.0;
    turn.toValue = kRightAngle;
    turn.duration = 1;
    turn.fillMode = FillMode::Forwards;
    turn.removedOnCompletion = false;
    layer->addAnimation(turn);
    advance(2);
    EXPECT_NEAR(layer->presentationState(pf::Clock::uptime()).transform.m13, -1, 1e-12);
    layer->removeAllAnimations();
    EXPECT_TRUE(layer->presentationState(pf::Clock::uptime()).transform.isIdentity());
}

TEST_F(LayersTest, TransactionsNestAndCompleteOnce) {
    // A change to a layer animates by itself only when the layer sits below a host, so the layer
    // is attached before the transaction begins.
    auto host = std::make_shared<LayerHostView>(Rect{0, 0, 100, 100});
    auto layer = Layer::layer();
    host->layer().addSublayer(layer);
    int outer = 0, inner = 0;
    Transaction::begin();
    Transaction::setAnimationDuration(0.5);
    Transaction::setAnimationTimingFunction(TimingFunction::named(kTimingFunctionEaseIn));
    Transaction::setCompletionBlock([&] { ++outer; });
    {
        TransactionScope nested;
        EXPECT_EQ(Transaction::animationDuration(), 0.5);  // inherited
        // This applies to the nested transaction alone. After the scope closes, the position
        // change below gets the outer 0.5 s again, while the fade still takes easeIn from the
        // outer transaction.
        Transaction::setAnimationDuration(1.5);
        Transaction::setCompletionBlock([&] { ++inner; });
        layer->setOpacity(0.5);  // implicit, 1.5 s
    }
    layer->setPosition({10, 10});  // implicit, 0.5 s
    Transaction::commit();
    // Stops the test here if a record is missing, since the lines below index both. The order is
    // that of the changes: opacity, then position.
    ASSERT_EQ(LayerAnimationLog::records().size(), 2u);
    auto& fade = LayerAnimationLog::records()[0];
    EXPECT_TRUE(fade.implicit);
    EXPECT_EQ(fade.keyPath, "opacity");
    EXPECT_EQ(fade.duration, 1.5);
    EXPECT_EQ(fade.timingFunction, "easeIn");
    EXPECT_EQ(fade.values, (std::vector<AnimationValue>{1.0, 0.5}));
    EXPECT_EQ(LayerAnimationLog::records()[1].duration, 0.5);
    // At 0.6 s the move of 0.5 s is over but the fade of 1.5 s still runs. At 1.6 s both are over.
    advance(0.6);
    EXPECT_EQ(outer, 0);  // it waits for the nested transaction's animation too
    EXPECT_EQ(inner, 0);
    advance(1);
    EXPECT_EQ(outer, 1);
    EXPECT_EQ(inner, 1);
    advance(5);
    EXPECT_EQ(outer, 1);

    // Actions off, or the host's own layer, or outside any host: no animation.
    {
        TransactionScope quiet(true);
        layer->setOpacity(0.1);
        host->layer().setOpacity(0.9);
    }
    Layer::layer()->setOpacity(0.3);
    EXPECT_EQ(LayerAnimationLog::records().size(), 2u);
    // Outside any transaction the default duration applies.
    layer->setOpacity(1);
    ASSERT_EQ(LayerAnimationLog::records().size(), 3u);
    EXPECT_EQ(LayerAnimationLog::records()[2].duration, Transaction::kDefaultDuration);
    // An empty transaction completes at once.
    int empty = 0;
    // With no animation to wait for, the block needs no time to pass: advance(0) leaves the clock
    // where it is.
    Transaction::begin();
    Transaction::setCompletionBlock([&] { ++empty; });
    Transaction::commit();
    advance(0);
    EXPECT_EQ(empty, 1);
}

class LayerDrawingTest : public LayersTest {
  protected:
    void SetUp() override {
        LayersTest::SetUp();
        window = std::make_shared<Window>(Rect{0, 0, 200, 200});
        window->setBackgroundColor(Color::whiteColor());
        host = std::make_shared<LayerHostView>(Rect{0, 0, 200, 200});
        window->addSubview(host);
    }
    // The position is that of the centre, so with the default side the square covers 50 to 150
    // both ways in the host. A caller that nests it in another layer must set the position anew.
    std::shared_ptr<Layer> square(const Color& color, double side = 100) {
        auto layer = Layer::layer();
        layer->setBounds({0, 0, side, side});
        layer->setPosition({100, 100});
        layer->setBackgroundColor(color);
        return layer;
    }
    // The height of the red run in one column.
    static double redExtent(const pf::Image& image, double x) {
        double count = 0;
        // Probes every half point, each hit adding 0.5, so the result is in points. Green is
        // tested too because white also has a high red; the loose limits allow for blended edges.
        for (double y = 0; y < 200; y += 0.5)
            if (probe(image, x, y).red > 200 && probe(image, x, y).green < 80)
                count += 0.5;
        return count;
    }
    std::shared_ptr<Window> window;
    std::shared_ptr<LayerHostView> host;
};

TEST_F(LayerDrawingTest, PerspectiveMakesATurnedSquareATrapezoid) {
    auto layer = square(Color::rgba(1, 0, 0));
    {
        TransactionScope quiet(true);
        Transform3D perspective;
        // This makes w = 1 - z / 300, and x and y are divided by w: a point with positive z grows,
        // one with negative z shrinks.
        perspective.m34 = -1.0 / 300;
        host->layer().setSublayerTransform(perspective);
        host->layer().addSublayer(layer);
        layer->setTransform(Transform3D::rotation(std::numbers::pi / 3, 0, 1, 0));
    }
    auto image = picture(*window, "layer_perspective", 2);
    // Turned by 60 degrees about y: the left edge comes towards the viewer, the right one
    // goes away.
    double left = redExtent(*image, 80), right = redExtent(*image, 120);
    // The left edge gets z = 50 * sin 60 = 43.3 and the right one -43.3. At columns 80 and 120 the
    // heights come to about 111 and 88 points, which leaves a small margin over the 20 asked for.
    EXPECT_GT(left, right + 20) << left << " " << right;
    EXPECT_GT(left, 100);
    EXPECT_LT(right, 100);
    EXPECT_TRUE(colorNear(probe(*image, 30, 100), {255, 255, 255, 255}));
    // Without perspective both edges stay 100 points tall, and the square is narrower.
    {
        TransactionScope quiet(true);
        host->layer().setSublayerTransform({});
    }
    auto flat = picture(*window, "layer_no_perspective", 2);
    EXPECT_NEAR(redExtent(*flat, 80), 100, 1);
    EXPECT_NEAR(redExtent(*flat, 120), 100, 1);
    // Seen flat, the turned square is 100 * cos 60 = 50 wide and covers 75 to 125, so column 70 is
    // already white.
    EXPECT_TRUE(colorNear(probe(*flat, 70, 100), {255, 255, 255, 255}));
}

TEST_F(LayerDrawingTest, TransformLayersKeepDepthWhereOthersFlatten) {
    for (bool keepsDepth : {true, false}) {
        auto parent = keepsDepth ? std::shared_ptr<Layer>(TransformLayer::layer()) : Layer::layer();
        parent->setBounds({0, 0, 100, 100});
        parent->setPosition({100, 100});
        auto child = square(Color::rgba(1, 0, 0));
        // The child's position counts in the parent's bounds, so its middle is (50, 50). The value
        // from square() would put it at the parent's corner.
        child->setPosition({50, 50});
        {
            TransactionScope quiet(true);
            host->layer().addSublayer(parent);
            parent->addSublayer(child);
            // The two turns cancel out when multiplied in 3-D. If the child's depth is dropped
            // first, its width is cos 90 = 0 and the parent's turn cannot bring it back.
            parent->setTransform(Transform3D::rotation(kRightAngle, 0, 1, 0));
            child->setTransform(Transform3D::rotation(-kRightAngle, 0, 1, 0));
        }
        auto image = picture(*window, keepsDepth ? "layer_transform_layer" : "layer_flattened");
        // Turned back by the child, the square faces the viewer again only in 3-D; a flattening
        // parent seen edge-on shows nothing.
        EXPECT_EQ(redExtent(*image, 100) > 90, keepsDepth);
        // The host is shared by both rounds; a parent left in place would show through in the
        // second picture.
        parent->removeFromSuperlayer();
    }
}

TEST_F(LayerDrawingTest, MasksGradientsAndShapes) {
    auto layer = square(Color::rgba(1, 0, 0));
    auto mask = ShapeLayer::layer();
    // The path is in the masked layer's own coordinates: its left half, which is 50 to 100 in the
    // window.
    mask->setPath(BezierPath::rect({0, 0, 50, 100}));
    auto gradient = GradientLayer::layer();
    gradient->setFrame({0, 0, 200, 40});
    gradient->colors = {Color::rgba(0, 0, 1), Color::clear()};
    // Unit coordinates again: both points at half height make the colours run from left to right.
    // The probes at 1 and 199 are not quite at the ends, hence their wider tolerance.
    gradient->startPoint = {0, 0.5};
    gradient->endPoint = {1, 0.5};
    auto shape = ShapeLayer::layer();
    shape->setFrame({0, 160, 200, 40});
    // The oval fills only the left 40 points of the frame, with its centre at (20, 180) in the
    // window and a radius of 20. The corner probe is about 25 points from that centre.
    shape->setPath(BezierPath::ovalInRect({0, 0, 40, 40}));
    shape->setFillColor(Color::rgba(0, 0.6, 0));
    {
        TransactionScope quiet(true);
        layer->setMask(mask);
        host->layer().addSublayer(layer);
        host->layer().addSublayer(gradient);
        host->layer().addSublayer(shape);
    }
    auto image = picture(*window, "layer_mask_gradient_shape");
    EXPECT_TRUE(colorNear(probe(*image, 70, 100), {255, 0, 0, 255}));
    EXPECT_TRUE(colorNear(probe(*image, 130, 100), {255, 255, 255, 255}));  // masked out
    EXPECT_TRUE(colorNear(probe(*image, 1, 20), {0, 0, 255, 255}, 6));
    EXPECT_TRUE(colorNear(probe(*image, 199, 20), {255, 255, 255, 255}, 6));
    EXPECT_TRUE(colorNear(probe(*image, 20, 180), {0, 153, 0, 255}, 3));
    EXPECT_TRUE(colorNear(probe(*image, 38, 162), {255, 255, 255, 255}));  // outside the oval

    // A shape layer masks a view and its subviews too.
    auto view = std::make_shared<View>(Rect{0, 0, 200, 200});
    view->setBackgroundColor(Color::rgba(0, 0, 1));
    auto sub = std::make_shared<View>(Rect{100, 100, 100, 100});
    sub->setBackgroundColor(Color::rgba(0, 1, 0));
    view->addSubview(sub);
    auto viewMask = ShapeLayer::layer();
    viewMask->setPath(BezierPath::rect({0, 0, 150, 200}));
    view->setMaskLayer(viewMask);
    window->addSubview(view);
    auto masked = picture(*window, "view_mask");
    EXPECT_TRUE(colorNear(probe(*masked, 20, 20), {0, 0, 255, 255}));
    EXPECT_TRUE(colorNear(probe(*masked, 120, 150), {0, 255, 0, 255}));
    // This point lies in the green subview but right of the mask's edge at 150, so it shows that
    // the mask cuts subviews and not just the view's own background.
    EXPECT_TRUE(colorNear(probe(*masked, 170, 150), {255, 255, 255, 255}));
    EXPECT_TRUE(colorNear(probe(*masked, 170, 100), {255, 255, 255, 255}));
}

TEST_F(LayerDrawingTest, AnimationsShowInPicturesAsTheClockMoves) {
    auto layer = square(Color::rgba(1, 0, 0), 40);
    {
        TransactionScope quiet(true);
        host->layer().addSublayer(layer);
    }
    LayerAnimation move = LayerAnimation::basic("position");
    // At 0.25 s the centre is at 20 + 0.25 * 160 = 60, so the square covers 40 to 80. The model
    // stays at 100, which must be white while the animation runs.
    move.fromValue = Point{20, 100};
    move.toValue = Point{180, 100};
    move.duration = 1;
    move.timingFunction = TimingFunction::named(kTimingFunctionLinear);
    layer->addAnimation(move, "move");
    advance(0.25);
    auto early = picture(*window, "layer_moving");
    EXPECT_TRUE(colorNear(probe(*early, 60, 100), {255, 0, 0, 255}));
    EXPECT_TRUE(colorNear(probe(*early, 100, 100), {255, 255, 255, 255}));
    advance(1);
    auto done = picture(*window, "layer_moved");
    EXPECT_TRUE(colorNear(probe(*done, 100, 100), {255, 0, 0, 255}));  // back at the model
}

}  // namespace

// The bubble menu: placement at the screen's edges, list layout, touches, dismissal, status
// marks, pixel probes of its arrow and box, and pictures of a bubble over a list.
#include <gtest/gtest.h>

#include <cmath>

#include "platform/ui/Animation.h"
#include "platform/ui/Button.h"
#include "platform/ui/ImageView.h"
#include "platform/ui/Window.h"
#include "tests/support/ui/InterfaceTest.h"
#include "tests/widgets/SampleList.h"
#include "widgets/PointerPopover.h"
#include "widgets/VLNavigationController.h"

using pf::Point;
using pf::Rect;
using namespace pf::ui;
using vltest::ui::colorNear;

namespace {

// Keeps chosen indexes in order and counts dismissals, so a test can tell one message from two and
// not merely see that one came.
struct Recorder : PointerPopoverDelegate {
    std::vector<long> selected;
    int dismissed = 0;
    void popoverViewDidSelectItemAtIndex(PointerPopover&, long index) override {
        selected.push_back(index);
    }
    void popoverViewDidDismiss(PointerPopover&) override { ++dismissed; }
};

// The origin does not matter, because the popover gives its content a new frame; the size is what
// the layout tests work from.
std::shared_ptr<View> box(double width, double height) {
    return std::make_shared<View>(Rect{0, 0, width, height});
}

class PointerPopoverTest : public vltest::ui::InterfaceTest {
  protected:
    // The window is made key and updated before a test body runs, so the root view already has its
    // final frame when a popover reads its bounds.
    PointerPopoverTest() {
        window = std::make_shared<Window>();
        window->setBackgroundColor(Color::black());
        root = std::make_shared<ViewController>();
        window->setRootViewController(root);
        window->makeKeyAndVisible();
        root->view().setBackgroundColor(kBackdrop);
        window->update();
    }
    View& top() { return root->view(); }
    // A point of the top view in window coordinates.
    Point inWindow(Point p) { return top().convertPointToView(p, nullptr); }

    // In 8-bit channels this is 51, 102, 153 (0.2 * 255 = 51), the colour the pixel probes expect
    // where no bubble or shadow reaches.
    static inline const Color kBackdrop = Color::rgba(0.2, 0.4, 0.6);
    std::shared_ptr<Window> window;
    std::shared_ptr<ViewController> root;
    Recorder recorder;
};

TEST_F(PointerPopoverTest, PlacementKeepsTheTipAndBoxOnScreen) {
    // The root view is 320 x 460 below the status bar; the content is 100 x 40.
    struct Case {
        const char* what;
        Point point;
        double tipX, boxX;
        bool above;
        double boxY;
    } cases[] = {
        {"tip 5 from the left edge", {5, 300}, 31, 10, true, 300 - 12 - 60},
        {"tip 3 from the right edge", {317, 300}, 289, 190, true, 228},
        {"in the middle", {160, 300}, 160, 100, true, 228},
        {"too close to the top opens below", {160, 101}, 160, 100, false, 113},
        {"just enough room above", {160, 102}, 160, 100, true, 30},
    };
    // The box is the content plus 10 points on each side: 120 x 60. It stays 10 points off the
    // screen's sides, and the tip stays 21 points inside the box: 10 + 21 = 31 at the left, 310 -
    // 21 = 289 at the right. The arrow takes 12 points, so a box above starts at y - 72. For y =
    // 102 that is 30, which fits; for y = 101 it would be 29, so the box opens below at 101 + 12 =
    // 113.
    for (const auto& c : cases) {
        auto p = PointerPopover::showPopoverWithContentView(c.point, top(), box(100, 40), nullptr);
        EXPECT_EQ(p->arrowPoint().x, c.tipX) << c.what;
        EXPECT_EQ(p->boxFrame(), (Rect{c.boxX, c.boxY, 120, 60})) << c.what;
        EXPECT_EQ(p->isAbove(), c.above) << c.what;
        EXPECT_EQ(p->contentView()->frame(), (Rect{c.boxX + 10, c.boxY + 10, 100, 40}));
        EXPECT_EQ(p->bounds(), top().bounds()) << "covers the top view";
        EXPECT_EQ(p->center(), (Point{160, 230}));
        EXPECT_EQ(p->superview(), &top());
        // Taken off so that the next case starts on an empty top view.
        p->removeFromSuperview();
    }
    // A point given in a nested view is taken to the top view's coordinates.
    auto nested = std::make_shared<View>(Rect{0, 100, 320, 300});
    top().addSubview(nested);
    // The nested view starts at y = 100, so its y of 50 is 150 in the top view. The popover
    // becomes a child of the top view but still remembers the view it was asked for.
    auto p = PointerPopover::showPopoverWithContentView({160, 50}, *nested, box(100, 40), nullptr);
    EXPECT_EQ(p->arrowPoint(), (Point{160, 150}));
    EXPECT_EQ(p->parentView(), nested.get());
    EXPECT_EQ(p->topView(), &top());
    // A new point places it again and fades it back in.
    p->layoutAtPoint({160, 0}, *nested);
    EXPECT_EQ(p->arrowPoint(), (Point{160, 100}));
    // Moved to y = 100, a box above would start at 28, short of the 30 it needs, so it turns over
    // and opens at 100 + 12 = 112.
    EXPECT_FALSE(p->isAbove());
    EXPECT_EQ(p->boxFrame().y, 112);
    EXPECT_EQ(p->alpha(), 1) << "faded back in";
    // The alpha already reads 1 before the clock moves; this lets the running animation finish
    // before the test ends.
    advance(1);
}

TEST_F(PointerPopoverTest, ItemsAreCentredWithDividersUnderAllButTheLast) {
    auto wide = box(120, 30);
    auto stretched = box(10, 20);
    stretched->setAutoresizingMask(kFlexibleWidth);
    // The widest item, 120, sets the content width, and 10 points of padding on both sides make
    // 140. Items are stacked with 10-point gaps, at y = 0, 40 and 80. The first is centred at (120
    // - 80) / 2 = 20.
    auto p = PointerPopover::showPopoverWithViewArray({160, 300}, top(),
                                                      {box(80, 30), wide, stretched}, nullptr);
    EXPECT_EQ(p->boxFrame().width, 140);
    EXPECT_EQ(p->boxFrame().height, 30 + 10 + 30 + 10 + 20 + 20);
    const auto& items = p->subviewsArray();
    ASSERT_EQ(items.size(), 3u);
    EXPECT_EQ(items[0]->frame(), (Rect{20, 0, 80, 30}));
    EXPECT_EQ(items[1]->frame(), (Rect{0, 40, 120, 30}));
    EXPECT_EQ(items[2]->frame(), (Rect{0, 80, 120, 20})) << "flexible width takes the list's";
    // A divider has the frame width of the item above it and starts halfway through the gap: 30 +
    // 5 = 35, then 70 + 5 = 75. Two dividers for three items: the last gets none.
    EXPECT_EQ(p->dividerRects(), (std::vector<Rect>{{20, 35, 80, 0.5}, {0, 75, 120, 0.5}}));
    EXPECT_EQ(p->titleView(), nullptr);

    Font titleFont = Font::fontWithName("HelveticaNeue", 22);
    // Measured with the title's own font, 22 points against 20 for the items, so the expected
    // frames follow the font's real metrics instead of fixed numbers.
    pf::Size title = sizeWithFont("Tags", titleFont);
    auto titled = PointerPopover::showPopoverWithTitleStringArray({160, 300}, top(), "Tags",
                                                                  {"walks", "sea"}, nullptr);
    ASSERT_TRUE(titled->titleView());
    EXPECT_EQ(titled->titleView()->frame().height, title.height);
    EXPECT_EQ(titled->subviewsArray()[0]->frame().y, title.height + 20);
    double width = titled->contentView()->frame().width;
    // Rounded down to a whole point, so the expected value needs the same floor or it would differ
    // by a fraction.
    EXPECT_EQ(titled->titleView()->frame().x, std::floor(width / 2 - title.width / 2));
    pf::Size walks = sizeWithFont("walks", Font::fontWithName("HelveticaNeue", 20));
    EXPECT_EQ(titled->subviewsArray()[0]->frame().width, walks.width);
}

TEST_F(PointerPopoverTest, TouchesSelectAnItemOrDismiss) {
    struct Case {
        const char* what;
        // The touch point is worked out from the popover once it is laid out, because button
        // frames depend on the text's width. Lambdas without captures fit this plain function
        // pointer.
        Point (*where)(const PointerPopover&);
        std::vector<long> selected;
        bool dismisses;
    } cases[] = {
        {"the second button",
         [](const PointerPopover& p) {
             // An item's frame is relative to the content view, and the content view's to the
             // popover. The popover covers the top view, so adding both origins gives a point in
             // the top view.
             Rect f = p.subviewsArray()[1]->frame();
             Rect c = p.contentView()->frame();
             return Point{c.x + f.x + f.width / 2, c.y + f.y + f.height / 2};
         },
         {1},
         false},
        {"between the buttons",
         [](const PointerPopover& p) {
             // The gap is 10 points high, so 5 below the first button is its middle: inside the
             // content, yet on no button. Such a touch neither selects nor dismisses.
             Rect f = p.subviewsArray()[0]->frame();
             Rect c = p.contentView()->frame();
             return Point{c.x + f.x + 2, c.y + f.maxY() + 5};
         },
         {},
         false},
        {"in the box's margin",
         [](const PointerPopover& p) {
             // Four points in from the box's left edge lies within its 10-point padding, outside
             // the content view. It counts as a touch outside, although the bubble is drawn there.
             return Point{p.boxFrame().x + 4, p.boxFrame().y + p.boxFrame().height / 2};
         },
         {},
         true},
        {"outside the box",
         [](const PointerPopover&) {
             return Point{20, 440};
         },
         {},
         true},
    };
    for (const auto& c : cases) {
        Recorder r;
        auto p = PointerPopover::showPopoverWithButtonTitleArray(
            {160, 200}, top(), {"Tagged Entries", "Remove Tag"}, &r);
        // The touch point must be computed before the strong pointer is dropped. After that the
        // view tree alone keeps the popover alive, so an expired weak pointer shows that the
        // dismissal really released it.
        std::weak_ptr<PointerPopover> weak = p;
        Point at = inWindow(c.where(*p));
        p = nullptr;
        // Lets the growing animation, 0.2 + 0.08 seconds, end before the tap; the second wait
        // covers the dismissal.
        advance(0.5);
        tap(*window, at);
        advance(0.5);
        EXPECT_EQ(r.selected, c.selected) << c.what;
        EXPECT_EQ(r.dismissed, c.dismisses ? 1 : 0) << c.what;
        EXPECT_EQ(weak.expired(), c.dismisses) << c.what << ": the top view held it till then";
        // Popovers that the touch did not dismiss are removed here, since they would otherwise
        // cover the top view in the next case and outlive the recorder they report to.
        if (auto left = weak.lock())
            left->removeFromSuperview();
    }
}

TEST_F(PointerPopoverTest, GrowsFromItsTipAndDismissesOnce) {
    // Old records would shift the indexes, and the checks below read the first two entries as this
    // popover's own animations.
    Animation::clearRecords();
    auto p =
        PointerPopover::showPopoverWithStringArray({100, 300}, top(), {"One", "Two"}, &recorder);
    Point tip = p->arrowPoint();
    // The growing transform keeps the tip where it is.
    Point c{p->bounds().width / 2, p->bounds().height / 2};
    // A view's transform works about its centre, so the tip is taken relative to the centre and
    // moved back afterwards. With the tip at (100, 300) and the centre at (160, 230), the offset
    // (-60, 70) scales by 1.05 to (-63, 73.5); the transform must also shift by (3, -3.5) to hold
    // the tip still.
    Point moved = p->transform().apply({tip.x - c.x, tip.y - c.y});
    EXPECT_NEAR(moved.x + c.x, tip.x, 1e-9);
    EXPECT_NEAR(moved.y + c.y, tip.y, 1e-9);
    // The first stage grows slightly past full size in 0.2 seconds, and the second settles to the
    // identity in 0.08. The transform reads as the first stage's end value before the clock has
    // moved.
    EXPECT_NEAR(p->transform().a, 1.05, 1e-9);
    EXPECT_EQ(p->alpha(), 1);
    advance(0.5);
    EXPECT_TRUE(p->transform().isIdentity());
    ASSERT_GE(Animation::records().size(), 2u);
    EXPECT_EQ(Animation::records()[0].duration, 0.2);
    EXPECT_EQ(Animation::records()[1].duration, 0.08);

    // A chosen label shows itself in reverse.
    tap(*window, inWindow({p->contentView()->frame().x + 5, p->contentView()->frame().y + 5}));
    auto* first = dynamic_cast<Label*>(p->subviewsArray()[0].get());
    ASSERT_TRUE(first);
    EXPECT_EQ(first->backgroundColor(), PointerPopover::textColor());
    EXPECT_EQ(first->textColor(), Color::whiteColor());
    EXPECT_EQ(recorder.selected, std::vector<long>{0});

    p->dismiss();
    // A second call while the bubble is still shrinking must not send a second message, which the
    // count of 1 at the end checks.
    p->dismiss();
    EXPECT_EQ(p->superview(), &top()) << "until the shrinking ends";
    advance(0.31);
    EXPECT_EQ(p->superview(), nullptr);
    EXPECT_EQ(recorder.dismissed, 1);
}

TEST_F(PointerPopoverTest, StatusMarksReplaceTheItems) {
    auto p = PointerPopover::showPopoverWithTitleButtonTitleArray({160, 300}, top(), "Syncing",
                                                                  {"Now", "Later"}, nullptr);
    advance(0.5);
    // Taken before the status calls, so the marks are checked against the size the list gave the
    // content.
    Rect content = p->contentView()->bounds();
    p->showActivityIndicatorWithMessage("Working");
    EXPECT_EQ(p->titleView()->text(), "Working");
    EXPECT_FALSE(p->showDividerRects());
    for (auto& item : p->subviewsArray())
        EXPECT_EQ(item->alpha(), 0);
    ASSERT_TRUE(p->activityIndicator());
    EXPECT_TRUE(p->activityIndicator()->isAnimating());
    // Centred across, with its top 10 points under the middle. Its centre is therefore 20 points
    // under the middle, the same spot the success mark takes later.
    EXPECT_EQ(p->activityIndicator()->frame(),
              (Rect{content.width / 2 - 10, content.height / 2 + 10, 20, 20}));
    // A raw pointer, good only until the popover lets the spinner go. It is read right after the
    // hide, while the spinner still exists, and not again once the clock has moved on.
    auto* spinner = p->activityIndicator();
    p->hideActivityIndicatorWithMessage("Done");
    EXPECT_EQ(p->titleView()->text(), "Done");
    EXPECT_FALSE(spinner->isAnimating());
    advance(0.2);
    EXPECT_EQ(p->activityIndicator(), nullptr);

    p->showSuccess();
    // The mark is found as the content view's last subview, so this relies on nothing being added
    // after it.
    auto mark = std::dynamic_pointer_cast<ImageView>(p->contentView()->subviews().back());
    ASSERT_TRUE(mark);
    EXPECT_EQ(mark->image(), Image::imageNamed("success"));
    // The bounds are checked rather than the frame, because a transform changes the frame but not
    // the bounds.
    EXPECT_EQ(mark->bounds().width, 40);
    EXPECT_EQ(mark->alpha(), 0) << "appears after a pause";
    advance(0.11);
    EXPECT_EQ(mark->alpha(), 1);
    EXPECT_TRUE(mark->transform().isIdentity());
    EXPECT_EQ(mark->center(), (Point{content.width / 2, content.height / 2 + 20}));
}

TEST_F(PointerPopoverTest, PixelProbesOfTheArrowAndBox) {
    for (bool below : {true, false}) {
        // The first point is too near the top for a box above it, so the arrow is on top; the
        // second has room above. The probes depend on this, hence the ASSERT on the side.
        Point at = below ? Point{60, 40} : Point{250, 380};
        auto p =
            PointerPopover::showPopoverWithButtonTitleArray(at, top(), {"Tagged Entries"}, nullptr);
        advance(0.5);
        ASSERT_EQ(p->isAbove(), !below);
        auto image = picture(top(), below ? "probe-arrow-on-top" : "probe-arrow-below");
        Rect b = p->boxFrame();
        Point tip = p->arrowPoint();
        double toBox = below ? 1 : -1;  // from the tip towards the box
        const pf::Color bubble{246, 248, 250, 255};
        // Inside the arrow near its base, and beside the arrow's curve outside it.
        EXPECT_TRUE(colorNear(probe(*image, tip.x, tip.y + toBox * 10), bubble, 10));
        // Near the tip, 11 points to the side, the backdrop must show: its red is 51, where the
        // bubble's would be 246. A plain rectangle in place of the curved arrow would fail here.
        pf::Color beside = probe(*image, tip.x - 11, tip.y + toBox * 2);
        EXPECT_LT(beside.red, 100) << "the arrow narrows to its tip";
        EXPECT_GT(beside.blue, 100);
        // The box's body, edges and rounded corner.
        EXPECT_TRUE(colorNear(probe(*image, b.x + 3, b.y + b.height / 2), bubble, 10));
        EXPECT_TRUE(colorNear(probe(*image, b.maxX() - 3, b.y + b.height / 2), bubble, 10));
        // Probes the left corner on the side away from the arrow. A square corner would read a red
        // near 246.
        EXPECT_LT(probe(*image, b.x + 0.5, below ? b.maxY() - 0.5 : b.y + 0.5).red, 170)
            << "the corner is rounded off";
        // Just outside the box the shadow darkens the backdrop; far away it is untouched.
        pf::Color shadow = probe(*image, b.x + b.width / 2, b.maxY() + 2);
        EXPECT_LT(shadow.blue, 150);
        // The probe sits in the screen corner opposite the bubble, out of the shadow's reach, and
        // expects the backdrop's own colour.
        EXPECT_TRUE(
            colorNear(probe(*image, below ? 300 : 10, below ? 440 : 10), {51, 102, 153, 255}));
        p->removeFromSuperview();
    }
}

TEST_F(PointerPopoverTest, PicturesOfABubbleOverAListInBothIdioms) {
    for (auto idiom : {UserInterfaceIdiom::Phone, UserInterfaceIdiom::Pad}) {
        // The idiom is global state, so it is set before the window and its views are built, and
        // put back to the phone at the end for the tests that follow.
        Device::setUserInterfaceIdiom(idiom);
        auto w = std::make_shared<Window>();
        w->setBackgroundColor(Color::black());
        auto screen = std::make_shared<vltest::ui::ListScreen>();
        screen->setTitle("Timeline");
        auto nav = VLNavigationController::initWithRootViewController(screen);
        w->setRootViewController(nav);
        w->makeKeyAndVisible();
        // Lays out the list first; the chip's rectangle is read from it next.
        w->update();
        // As the reader does: 4 points above the touched chip, at its centre.
        Rect chip = screen->list->chipRect(2, 1);
        auto p = PointerPopover::showPopoverWithButtonTitleArray(
            {chip.x + chip.width / 2, chip.y - 4}, *screen->list, {"Tagged Entries", "Remove Tag"},
            &recorder);
        advance(0.5);
        EXPECT_TRUE(p->isAbove());
        auto image = picture(*w, std::string("popover-over-list-") +
                                     (idiom == UserInterfaceIdiom::Pad ? "pad" : "phone"));
        // The picture is of the whole window, so the tip has to leave the popover's coordinates.
        // Eight points above it is still inside the 12-point arrow.
        Point tipInWindow = p->convertPointToView(p->arrowPoint(), nullptr);
        EXPECT_TRUE(
            colorNear(probe(*image, tipInWindow.x, tipInWindow.y - 8), {250, 250, 250, 255}, 8));
        p->dismiss();
        // Lets the dismissal run out while the window still exists, before the next idiom builds
        // its own.
        advance(0.5);
        w = nullptr;
    }
    Device::setUserInterfaceIdiom(UserInterfaceIdiom::Phone);
}

}  // namespace

// The list's search bar: no spinner before the first layout, then one over the glass while a
// search runs; no bottom hairline; its artwork; grey buttons in every search bar once one such
// bar exists, and nothing of that left over for the next test.
#include <gtest/gtest.h>

#include "EntryCellScene.h"
#include "platform/ui/Appearance.h"
#include "platform/ui/Image.h"
#include "platform/ui/SearchBar.h"
#include "screens/browse/SearchBarWithActivity.h"

namespace {

using pf::ui::Appearance;
using pf::ui::Color;

// Puts a SearchBarWithActivity into a 320 by 480 window and reads back its spinner, hairline,
// artwork and the tint it gives to buttons. Each test builds its own bars, adds them to the window
// and forces a layout before reading what layout sets up. The button tint is kept in the shared
// Appearance and not in a bar, so it outlives the bar that set it: SetUp stops a test that would
// begin with one, and TearDown clears it.
class SearchBarWithActivityTest : public entrycelltest::EntryCellTest {
  protected:
    void SetUp() override {
        // A fatal failure here skips the test body, but TearDown still runs, so a leaked tint
        // fails one test and is gone for the next.
        ASSERT_FALSE(Appearance::buttonTintColor(pf::ui::SearchBar::kAppearanceContainer))
            << "a tint left over from another test";
        window = std::make_shared<pf::ui::Window>(pf::Rect{0, 0, 320, 480});
        window->setBackgroundColor(Color::whiteColor());
        window->makeKeyAndVisible();
    }
    void TearDown() override { Appearance::reset(); }
    std::shared_ptr<pf::ui::Window> window;
};

TEST_F(SearchBarWithActivityTest, TheSpinnerComesWithTheFirstLayoutAndCoversTheGlass) {
    auto bar = std::make_shared<SearchBarWithActivity>(pf::Rect{0, 0, 320, 44});
    bar->startActivity();
    EXPECT_FALSE(bar->activityIndicatorView()) << "no spinner before the first layout";
    window->addSubview(bar);
    bar->layoutIfNeeded();
    auto spinner = bar->activityIndicatorView();
    ASSERT_TRUE(spinner);
    EXPECT_FALSE(spinner->isAnimating()) << "the early start did nothing";
    EXPECT_TRUE(spinner->isHidden());
    EXPECT_EQ(spinner->superview(), bar->searchField().leftView().get());
    EXPECT_EQ(spinner->activityIndicatorViewStyle(), pf::ui::ActivityIndicatorViewStyle::Gray);
    ASSERT_TRUE(spinner->backgroundColor());
    EXPECT_NEAR(spinner->backgroundColor()->red, 235 / 255.0, 1e-9);
    EXPECT_DOUBLE_EQ(spinner->backgroundColor()->alpha, 1);
    // The centre is in the coordinates of the glass view, the spinner's superview, so it is
    // compared with that view's bounds and not its frame.
    pf::Rect glass = bar->searchField().leftView()->bounds();
    EXPECT_NEAR(spinner->center().x, glass.x + glass.width / 2, 0.5);
    EXPECT_NEAR(spinner->center().y, glass.y + glass.height / 2, 0.5);
    picture(*bar, "search-bar-idle", 2);

    bar->startActivity();
    EXPECT_TRUE(spinner->isAnimating());
    EXPECT_FALSE(spinner->isHidden());
    advance(0.3);
    picture(*bar, "search-bar-searching", 2);
    // One stop is enough after two starts, because the start before the first layout was not
    // counted.
    bar->stopActivity();
    EXPECT_FALSE(spinner->isAnimating());
    EXPECT_TRUE(spinner->isHidden());
    // Laid out again, it keeps the one spinner.
    bar->setNeedsLayout();
    bar->layoutIfNeeded();
    EXPECT_EQ(bar->activityIndicatorView(), spinner);
}

TEST_F(SearchBarWithActivityTest, TheBarShowsItsArtworkAndNoHairline) {
    auto bar = std::make_shared<SearchBarWithActivity>(pf::Rect{0, 0, 320, 44});
    window->addSubview(bar);
    bar->layoutIfNeeded();
    EXPECT_TRUE(bar->bottomHairline().isHidden());
    EXPECT_TRUE(bar->backgroundImage());
    EXPECT_EQ(bar->searchIconView().image(), pf::ui::Image::imageNamed("search-icon.png"));
    EXPECT_DOUBLE_EQ(bar->searchFieldBackgroundPositionAdjustment().horizontal, -7);
    EXPECT_TRUE(bar->searchField().background()) << "the field draws no frame of its own";
    // The bar is 44 high, so y 43.5 is the middle of its last row, where a hairline would lie; x
    // 160 is halfway across.
    auto image = picture(*bar, "search-bar-artwork");
    // The bottom row is the artwork's own edge, not a dark line over it.
    EXPECT_TRUE(vltest::ui::colorNear(probe(*image, 160, 43.5), {0xbd, 0xbf, 0xbf, 255}, 6));
    // A plain bar draws its hairline.
    auto plain = std::make_shared<pf::ui::SearchBar>(pf::Rect{0, 0, 320, 44});
    window->addSubview(plain);
    plain->layoutIfNeeded();
    // The control for the hidden hairline above: a plain bar shows it, so hiding it is the
    // subclass's doing.
    EXPECT_FALSE(plain->bottomHairline().isHidden());
}

TEST_F(SearchBarWithActivityTest, EverySearchBarsButtonsTurnGreyAndTheResetUndoesIt) {
    auto plain = std::make_shared<pf::ui::SearchBar>(pf::Rect{0, 0, 320, 44});
    plain->setShowsCancelButton(true);
    window->addSubview(plain);
    plain->layoutIfNeeded();
    ASSERT_TRUE(plain->cancelButton());
    EXPECT_FALSE(plain->cancelButton()->tintColor());

    auto bar = std::make_shared<SearchBarWithActivity>(pf::Rect{0, 50, 320, 44});
    window->addSubview(bar);
    // The existing button takes up a changed tint when its bar is laid out, so the plain bar is
    // marked first; otherwise layoutIfNeeded could have nothing to do.
    plain->setNeedsLayout();
    plain->layoutIfNeeded();
    ASSERT_TRUE(plain->cancelButton()->tintColor());
    EXPECT_NEAR(plain->cancelButton()->tintColor()->green, 91 / 255.0, 1e-9);
    picture(*plain, "plain-bar-grey-cancel", 2);

    Appearance::reset();
    plain->setNeedsLayout();
    plain->layoutIfNeeded();
    EXPECT_FALSE(plain->cancelButton()->tintColor());
}

}  // namespace

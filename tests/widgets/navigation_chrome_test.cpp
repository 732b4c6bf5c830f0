// The bar button's width and background rules, the textured bars, block buttons on alerts and
// sheets, and pictures of a navigation stack, an alert and a sheet in both idioms.
#include <gtest/gtest.h>

#include <cmath>

#include "platform/ui/Window.h"
#include "tests/support/ui/InterfaceTest.h"
#include "tests/widgets/SampleList.h"
#include "widgets/BlockButtonItem.h"
#include "widgets/NavButton.h"
#include "widgets/VLNavigationController.h"

using pf::Rect;
using namespace pf::ui;

namespace {

// Adds nothing to the shared interface fixture; it exists to give these tests their own suite
// name.
class NavigationChromeTest : public vltest::ui::InterfaceTest {};

// Columns of the caption's white ink in a picture of the button.
std::pair<double, double> inkColumns(const pf::Image& image) {
    // The start values lie outside the picture, so the first ink pixel replaces both. The result
    // is half open: ink in columns 10 to 52 gives 10 and 53. A picture without ink gives its width
    // and 0.
    int left = image.pixelWidth(), right = -1;
    for (int y = 0; y < image.pixelHeight(); ++y)
        for (int x = 0; x < image.pixelWidth(); ++x) {
            pf::Color c = image.pixelAt(x, y);
            // All four channels must exceed 200, which leaves out coloured artwork and the faint
            // edges of smoothed glyphs. The measured ink can therefore be slightly narrower than
            // the caption.
            if (c.alpha > 200 && c.red > 200 && c.green > 200 && c.blue > 200) {
                left = std::min(left, x);
                right = std::max(right, x);
            }
        }
    return {double(left), double(right + 1)};
}

// Follows one button through all its width rules: measured title, upper and lower limit, a changed
// minimum, and an image. The order matters, since the later checks depend on the state the earlier
// ones leave.
TEST_F(NavigationChromeTest, NavButtonWidthFollowsTheMeasuredTitleInBothIdioms) {
    for (auto idiom : {UserInterfaceIdiom::Phone, UserInterfaceIdiom::Pad}) {
        Device::setUserInterfaceIdiom(idiom);
        auto b = NavButton::createNavButton();
        EXPECT_EQ(b->btn().titleLabel().font(), Font::fontWithName("HelveticaNeue-Bold", 12));
        EXPECT_EQ(b->frame().height, 42);
        for (const char* title : {"New Entry", "Settings", "Cancel", "Synchronise Now"}) {
            b->setTitle(title);
            // The caption as its own label measures it, plus 20.
            double measured = sizeWithFont(title, b->btn().titleLabel().font()).width;
            // Guards the next check: a title this short would be widened to the minimum of 50, and
            // the width would no longer show the measurement.
            ASSERT_GT(measured + 20, 50) << title;
            EXPECT_DOUBLE_EQ(b->frame().width, measured + 20) << title;
            // The drawn caption fits inside and leaves about 10 points on either side.
            auto image = picture(*b, std::string("nav-button-") + title, 1);
            // The picture is taken at scale 1, so its columns can be compared with the frame's
            // points directly.
            auto [left, right] = inkColumns(*image);
            EXPECT_GE(left, 8) << title;
            EXPECT_LE(right, b->frame().width - 8) << title;
            // A caption cut short would leave clearly less ink than its measured width; the 6
            // allows for the blank space beside the outer letters.
            EXPECT_GT(right - left, measured - 6) << title;
        }
        b->setTitle("A very long caption that cannot fit at all");
        // Text plus 20 would be wider than this, so the upper limit decides.
        EXPECT_EQ(b->frame().width, 125);
        b->setTitle("A");
        EXPECT_EQ(b->frame().width, 50);
        // The new minimum applies at once: the short title stays the same, and the width goes from
        // 50 to 53 without another call.
        b->setMinWidth(53);
        EXPECT_EQ(b->frame().width, 53);
        auto icon = Image::imageNamed("success");
        // Title and image displace each other on the inner button. Setting the image empties the
        // title, and the width then comes from the image plus the same 20.
        b->setImage(icon);
        EXPECT_EQ(b->btn().currentTitle(), "");
        EXPECT_EQ(b->frame().width, icon->size().width + 20);
        b->setTitle("Edit");
        EXPECT_EQ(b->btn().currentImage(), nullptr);
        EXPECT_EQ(b->frame().width, icon->size().width + 20)
            << "measured from the image, which stays set";
    }
    // Puts the process-wide idiom back to phone for the tests that follow.
    Device::setUserInterfaceIdiom(UserInterfaceIdiom::Phone);
}

// The white ink of a picture, by rows, within columns [from, to).
std::pair<int, int> inkRows(const pf::Image& image, int from, int to) {
    // Counterpart of the column search, with the same ink test. The column range is clipped to the
    // picture, so a caller may pass a range reaching past its edges. Without ink the result is the
    // height and 0.
    int top = image.pixelHeight(), bottom = -1;
    for (int y = 0; y < image.pixelHeight(); ++y)
        for (int x = std::max(0, from); x < std::min(to, image.pixelWidth()); ++x) {
            pf::Color c = image.pixelAt(x, y);
            if (c.alpha > 200 && c.red > 200 && c.green > 200 && c.blue > 200) {
                top = std::min(top, y);
                bottom = std::max(bottom, y);
            }
        }
    return {top, bottom + 1};
}

// A caption too long for the widest button, as a back button naming a long tag: it ends in an
// ellipsis, inside the button's face and clear of the back arrow's slanted edge.
TEST_F(NavigationChromeTest, ALongCaptionEndsInAnEllipsisInsideTheButton) {
    // Each case gives the flags, a caption that cannot fit, and the leftmost column its ink may
    // touch. That limit is larger for back buttons, whose arrow takes up room on the left.
    struct Case {
        const char* name;
        bool back, light;
        const char* title;
        double left;  // where the face leaves room for text at the caption's height
    } cases[] = {
        {"back", true, false, "  Kindergartengeburtstagsfeier", 10},
        {"light-back", true, true, "  Kindergartengeburtstagsfeier", 10},
        {"plain", false, false, "Synchronise all journals now", 4},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto window = std::make_shared<Window>();
        auto root = std::make_shared<vltest::ui::ListScreen>();
        root->setTitle("Tags");
        auto reader = std::make_shared<vltest::ui::ListScreen>();
        reader->setTitle("Entry");
        auto nav = VLNavigationController::initWithRootViewController(root);
        window->setRootViewController(nav);
        window->makeKeyAndVisible();
        nav->pushViewController(reader, false);
        // The button is created for the navigation item, so the bar lays it out and the window
        // picture shows it in place.
        auto b = NavButton::createNavButtonForLeftNavItem(reader->navigationItem());
        b->setTitle(c.title);
        b->setIsBack(c.back);
        b->setIsLight(c.light);
        window->update();
        picture(*window, std::string("long-caption-") + c.name);
        // Only a button at its widest has to shorten the caption, so the ellipsis checks below
        // mean something only once this holds.
        ASSERT_EQ(b->frame().width, NavButton::kMaxWidth);
        auto image = picture(*b, std::string("long-caption-button-") + c.name, 1);
        auto [left, right] = inkColumns(*image);
        EXPECT_GE(left, c.left) << "the caption runs over the button's left end";
        EXPECT_LE(right, NavButton::kMaxWidth - 4) << "the caption runs over the right end";
        // The caption's letters stand tall; its last few columns are the ellipsis's dots, low
        // on the line.
        auto [top, bottom] = inkRows(*image, left, right);
        // The last six columns of ink are measured alone. If the letters span rows 12 to 24, the
        // end must be at most 3 rows high and begin at row 18 or lower, which a letter would not
        // satisfy.
        auto [dotsTop, dotsBottom] = inkRows(*image, right - 6, right);
        EXPECT_GE(bottom - top, 8);
        EXPECT_LE(dotsBottom - dotsTop, 3) << "no ellipsis at the end";
        EXPECT_GE(dotsTop, top + (bottom - top) / 2) << "the end is not low on the line";
    }
}

TEST_F(NavigationChromeTest, NavButtonBackgroundAndSingleAction) {
    auto b = NavButton::createNavButton();
    // The rows fix which flag wins. Back decides over featured, as the first row is a back image
    // with all flags set, and featured decides over light, as the third row stays blue.
    struct Case {
        bool back, featured, light;
        const char* image;
    } cases[] = {
        {true, true, true, "nav-bar-button-white-back.png"},
        {true, false, false, "nav-bar-button-dark-back.png"},
        {false, true, true, "nav-bar-button-blue.png"},
        {false, false, true, "nav-bar-button-white.png"},
        {false, false, false, "nav-bar-button-dark.png"},
    };
    // One button goes through every row, so each case also checks that nothing of the previous
    // flags lingers.
    for (const auto& c : cases) {
        b->setIsBack(c.back);
        b->setIsFeatured(c.featured);
        b->setIsLight(c.light);
        EXPECT_EQ(b->backgroundImageName(), c.image);
        EXPECT_TRUE(b->btn().currentBackgroundImage());
        // The caption stays white on every background, the light ones included.
        EXPECT_EQ(b->btn().titleLabel().textColor(), Color::rgba(1, 1, 1, 1));
    }
    int first = 0, second = 0, owner = 0;
    // The second argument is a key for the action, here the address of a local. The closure alone
    // is not enough: it runs only once a target has been set too.
    b->setBtnAction([&] { ++first; }, &first);
    b->btn().sendActionsForControlEvents(kControlEventTouchUpInside);
    EXPECT_EQ(first, 0) << "not wired before the target is set";
    b->setBtnTarget(&owner);
    // A later action takes the place of the earlier one. The sum of 1 after a single touch shows
    // that the handlers did not pile up.
    b->setBtnAction([&] { ++second; }, &second);
    b->btn().sendActionsForControlEvents(kControlEventTouchUpInside);
    EXPECT_EQ(first + second, 1);
    EXPECT_EQ(second, 1);
}

TEST_F(NavigationChromeTest, BarTexturesFollowTheFlags) {
    VLNavigationBar bar;
    EXPECT_EQ(bar.textureName(), "nav-bar-background.png");
    bar.setUseLightTexture(true);
    // Both flags are now on and dark wins. Clearing it brings the light texture back, so the light
    // flag was kept all along.
    bar.setUseDarkTexture(true);
    EXPECT_EQ(bar.textureName(), "nav-bar-background-dark.png");
    bar.setUseDarkTexture(false);
    EXPECT_EQ(bar.textureName(), "nav-bar-background-light.png");
    // Switches the artwork off altogether: the name is empty although the light flag is still set.
    bar.setUseCustomTexture(false);
    EXPECT_EQ(bar.textureName(), "");
    // A top controller that answers nothing special lets the stack turn every way.
    Device::setUserInterfaceIdiom(UserInterfaceIdiom::Pad);
    auto nav =
        VLNavigationController::initWithRootViewController(std::make_shared<ViewController>());
    // 30 is 2 + 4 + 8 + 16, one bit for each of the four orientations.
    EXPECT_EQ(nav->supportedInterfaceOrientations(), 30u);
    EXPECT_TRUE(nav->shouldAutorotate());
    EXPECT_FALSE(nav->disablesAutomaticKeyboardDismissal());
    EXPECT_EQ(ColorAdditions::backgroundTextureColor(),
              Color::rgba(32 / 255.0, 36 / 255.0, 40 / 255.0));
    Device::setUserInterfaceIdiom(UserInterfaceIdiom::Phone);
    EXPECT_EQ(ColorAdditions::menuBackgroundColor(),
              Color::rgba(35 / 255.0, 40 / 255.0, 44 / 255.0));
}

// Checks who owns a presentation while it is up and when the chosen block runs, both for alerts
// and for sheets.
TEST_F(NavigationChromeTest, BlockButtonsRunTheChosenItemOnceAfterDismissal) {
    auto window = std::make_shared<Window>();
    window->makeKeyAndVisible();
    std::vector<std::string> ran;
    // The label is copied into the action because the action runs long after this call has
    // returned. The result list is captured by reference and outlives every item.
    auto item = [&](const std::string& label) {
        auto i = BlockButtonItem::itemWithLabel(label);
        i->action = [&ran, label] { ran.push_back(label); };
        return i;
    };
    {
        // The local pointer ends with this scope while the alert is still showing, so the checks
        // after it depend on the presentation keeping itself alive.
        auto alert = AlertViewBlocks::initWithTitle("Title", "Message", item("Cancel"),
                                                    {item("One"), item("Two")});
        AlertViewBlocks::addButtonItem(*alert, item("Three"));
        alert->show();
    }
    EXPECT_EQ(blockPresentationsAlive(), 1u) << "kept alive while shown";
    // The cancel item takes index 0 and the others follow in order, with the added one last:
    // Cancel 0, One 1, Two 2, Three 3. Answering 2 therefore runs "Two".
    ASSERT_TRUE(AlertPresentation::answer(2L));
    EXPECT_TRUE(ran.empty()) << "only after the dismissal";
    advance(1);
    EXPECT_EQ(ran, (std::vector<std::string>{"Two"}));
    EXPECT_EQ(blockPresentationsAlive(), 0u);

    // With no cancel item the others start at 0, so answering 0 picks "First".
    auto noCancel = AlertViewBlocks::initWithTitle("T", "", nullptr, {item("First")});
    noCancel->show();
    ASSERT_TRUE(AlertPresentation::answer(0L));
    // The test's own reference is dropped between the answer and the end of the dismissal, and the
    // action must still run.
    noCancel = nullptr;
    advance(1);
    EXPECT_EQ(ran.back(), "First");

    auto sheet =
        ActionSheetBlocks::initWithTitle("S", item("Cancel"), item("Delete"), {item("Other")});
    // A sheet numbers its buttons differently from an alert: other items come first, then the
    // destructive one, then cancel, which gives 0, 1 and 2 here.
    EXPECT_EQ(sheet->buttonTitleAtIndex(0), "Other");
    EXPECT_EQ(sheet->destructiveButtonIndex, 1);
    EXPECT_EQ(sheet->cancelButtonIndex, 2);
    sheet->showInView(*window);
    // An index of -1 closes the sheet without choosing a button. The count of 2 below is "Two" and
    // "First" from the alerts above.
    sheet->dismissWithClickedButtonIndex(-1, false);
    EXPECT_EQ(ran.size(), 2u) << "-1 runs nothing";
    EXPECT_EQ(blockPresentationsAlive(), 0u) << "and still lets go";
}

using Screen = vltest::ui::ListScreen;

// Mainly produces pictures. Its one assertion checks that no alert or sheet is left over to appear
// in the next idiom's pictures.
TEST_F(NavigationChromeTest, PicturesOfTheChromeInBothIdioms) {
    for (auto idiom : {UserInterfaceIdiom::Phone, UserInterfaceIdiom::Pad}) {
        std::string suffix = idiom == UserInterfaceIdiom::Pad ? "-pad" : "-phone";
        Device::setUserInterfaceIdiom(idiom);
        auto window = std::make_shared<Window>();
        window->setBackgroundColor(Color::black());
        auto root = std::make_shared<Screen>();
        root->setTitle("Journal");
        auto entries = std::make_shared<Screen>();
        entries->setTitle("Timeline");
        auto nav = VLNavigationController::initWithRootViewController(root);
        window->setRootViewController(nav);
        window->makeKeyAndVisible();
        // Pushed without animation, so the picture shows the stack at rest.
        nav->pushViewController(entries, false);
        auto back = NavButton::createNavButtonForLeftNavItem(entries->navigationItem());
        back->setTitle("Journal");
        back->setIsBack(true);
        auto add = NavButton::createNavButtonForRightNavItem(entries->navigationItem());
        add->setTitle("New Entry");
        add->setIsFeatured(true);
        window->update();
        picture(*window, "navigation-stack" + suffix);

        auto shown = std::make_shared<AlertView>(
            "Create Tags?", "Turn the new hashtags of this entry into tags.", nullptr, "Ignore",
            std::vector<std::string>{"Create Tags"});
        shown->show();
        picture(*window, "alert" + suffix);
        // The alert is closed before the sheet opens, so that each picture shows one presentation
        // alone.
        shown->dismissWithClickedButtonIndex(0, false);

        auto sheet = std::make_shared<ActionSheet>("Delete this entry?", nullptr, "Cancel",
                                                   "Delete Entry", std::vector<std::string>{});
        // The frame is given in the coordinates of the button's superview, so that superview is
        // passed as the view the rectangle belongs to.
        sheet->showFromRect(add->frame(), *add->superview(), true);
        picture(*window, "action-sheet" + suffix);
        sheet->dismissWithClickedButtonIndex(sheet->cancelButtonIndex, false);
        EXPECT_TRUE(AlertPresentation::shown().empty());
    }
}

// The contrast of white text on `background`, as the accessibility guidelines compute it.
double contrastWithWhite(const pf::Color& background) {
    // Undoes the sRGB curve for one channel from 0 to 255, with a straight line near black and a
    // power curve above it. The weighted sum below needs linear light.
    auto linear = [](int channel) {
        double c = channel / 255.0;
        return c <= 0.03928 ? c / 12.92 : std::pow((c + 0.055) / 1.055, 2.4);
    };
    double l = 0.2126 * linear(background.red) + 0.7152 * linear(background.green) +
               0.0722 * linear(background.blue);
    // White has a luminance of 1, hence 1.05 on top. Black gives 21, and a ratio of 3 needs a
    // luminance of at most 0.30: a grey of 148 just passes and 149 just fails.
    return 1.05 / (l + 0.05);
}

// Screens on the light bar (settings, share, date, places) keep white titles and white
// captions; the light artwork is dark enough under them to read.
TEST_F(NavigationChromeTest, WhiteTextOnTheLightBarReadsAtThreeToOne) {
    // Covers both idioms, and the trace names the one that failed.
    for (auto idiom : {UserInterfaceIdiom::Phone, UserInterfaceIdiom::Pad}) {
        bool pad = idiom == UserInterfaceIdiom::Pad;
        SCOPED_TRACE(pad ? "tablet" : "phone");
        Device::setUserInterfaceIdiom(idiom);
        auto window = std::make_shared<Window>();
        auto root = std::make_shared<Screen>();
        root->setTitle("Settings");
        auto share = std::make_shared<Screen>();
        share->setTitle("Share");
        auto nav = VLNavigationController::initWithRootViewController(root);
        // The light texture is chosen before the window is shown, so the picture has the light bar
        // from the start.
        nav->vlNavigationBar().setUseLightTexture(true);
        window->setRootViewController(nav);
        window->makeKeyAndVisible();
        nav->pushViewController(share, false);
        auto back = NavButton::createNavButtonForLeftNavItem(share->navigationItem());
        back->setTitle("  Settings");
        back->setIsBack(true);
        back->setIsLight(true);
        auto done = NavButton::createNavButtonForRightNavItem(share->navigationItem());
        done->setTitle("Done");
        done->setIsLight(true);
        window->update();
        auto image = picture(*window, pad ? "light-bar-pad" : "light-bar-phone");

        NavigationBar& bar = nav->navigationBar();
        // Confirms that the texts really are white; the contrast figures below assume white and
        // would mean nothing for another colour.
        EXPECT_EQ(bar.titleLabel().textColor(), Color::whiteColor());
        EXPECT_EQ(back->btn().titleLabel().textColor(), Color::rgba(1, 1, 1, 1));
        EXPECT_EQ(done->btn().titleLabel().textColor(), Color::rgba(1, 1, 1, 1));
        // Probes of the artwork where the text sits, beside the glyphs: the bar across the
        // title's band, and each button's face at its caption's height.
        Rect title = bar.titleLabel().convertRectToView(bar.titleLabel().bounds(), nullptr);
        // Converted to window coordinates, because the picture probed below is of the whole
        // window.
        Rect b = back->convertRectToView(back->bounds(), nullptr);
        Rect d = done->convertRectToView(done->bounds(), nullptr);
        // The points lie 4 outside the title and 5 inside the button edges, so they hit artwork
        // and not letters. The back button is probed at its right end, away from the arrow.
        struct Probe {
            const char* what;
            double x, y;
        } probes[] = {
            {"bar left of the title", title.x - 4, title.y + title.height / 2},
            {"bar right of the title", title.maxX() + 4, title.y + title.height / 2},
            {"bar at the title's top", title.maxX() + 4, title.y + 2},
            {"back button face", b.maxX() - 5, b.y + b.height / 2},
            {"light button face", d.x + 5, d.y + b.height / 2},
        };
        for (const auto& p : probes) {
            pf::Color under = probe(*image, p.x, p.y);
            // The message gives the colour found, so a failure shows which part of the artwork is
            // too light and by how much.
            EXPECT_GE(contrastWithWhite(under), 3.0)
                << p.what << " is (" << int(under.red) << ", " << int(under.green) << ", "
                << int(under.blue) << ")";
        }
    }
    // Restores the phone idiom after the tablet pass.
    Device::setUserInterfaceIdiom(UserInterfaceIdiom::Phone);
}

TEST_F(NavigationChromeTest, TheTopToolbarIsTintedFromTheStart) {
    VLTopToolbar toolbar;
    EXPECT_EQ(toolbar.tintColor, Color::black());
    // The constructor taking a frame has to set the tint as well, and must keep the frame it was
    // given.
    VLTopToolbar framed(Rect{0, 0, 768, 44});
    EXPECT_EQ(framed.tintColor, Color::black());
    EXPECT_EQ(framed.frame(), (Rect{0, 0, 768, 44}));
}

}  // namespace

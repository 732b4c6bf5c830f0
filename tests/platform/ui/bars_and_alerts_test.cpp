// The back button's caption, toolbar layout, the style table's lookups, the alert's text field
// and the flip transition of a presented controller.
#include <gtest/gtest.h>

#include <cmath>

#include "platform/ui/ActionSheet.h"
#include "platform/ui/AlertView.h"
#include "platform/ui/Appearance.h"
#include "platform/ui/Device.h"
#include "platform/ui/NavigationBar.h"
#include "platform/ui/NavigationController.h"
#include "platform/ui/PopoverController.h"
#include "platform/ui/TextField.h"
#include "platform/ui/Toolbar.h"
#include "platform/ui/Window.h"
#include "tests/support/ui/InterfaceTest.h"

using pf::Rect;
using namespace pf::ui;

namespace {

class BarsAndAlertsTest : public vltest::ui::InterfaceTest {
  protected:
    // The style table is static and would carry one test's images, fonts and tints into the next.
    ~BarsAndAlertsTest() override { Appearance::reset(); }
};

std::shared_ptr<ViewController> titled(const std::string& title) {
    auto c = std::make_shared<ViewController>();
    c->setTitle(title);
    return c;
}

// Each case pushes a second screen, since the root alone has no back button. The caption is the
// lower item's backBarButtonTitle if set, else its title, else "Back".
TEST_F(BarsAndAlertsTest, TheBackButtonNamesTheScreenBelow) {
    struct Case {
        const char* title;
        const char* backTitle;
        const char* shown;
    } cases[] = {
        {"Journal", "", "Journal"},
        {"Journal", "Entries", "Entries"},
        {"", "", "Back"},
    };
    for (const auto& c : cases) {
        auto below = titled(c.title);
        below->navigationItem().backBarButtonTitle = c.backTitle;
        auto nav = NavigationController::withRoot(below);
        EXPECT_EQ(nav->navigationBar().backButton(), nullptr) << "nothing to go back to";
        auto top = titled("Entry");
        nav->pushViewController(top, false);
        ASSERT_TRUE(nav->navigationBar().backButton()) << c.shown;
        EXPECT_EQ(nav->navigationBar().backButton()->currentTitle(), c.shown);
        // A caption set while the screen above shows is taken at once.
        below->navigationItem().backBarButtonTitle = "Later";
        // The title is the one the case already had, so the new caption alone accounts for the
        // change. The button is read only after both assignments; keep them together.
        below->navigationItem().setTitle(c.title);
        EXPECT_EQ(nav->navigationBar().backButton()->currentTitle(), "Later");
        // A left button of its own, or the item's wish, hides the back button.
        top->navigationItem().setLeftBarButtonItem(
            BarButtonItem::withTitle("Close", BarButtonItemStyle::Bordered));
        EXPECT_EQ(nav->navigationBar().backButton(), nullptr);
        top->navigationItem().setLeftBarButtonItem(nullptr);
        ASSERT_TRUE(nav->navigationBar().backButton());
        // Sends the control event a finger lifted inside the button would send, then gives the pop
        // time to finish before the stack is checked.
        nav->navigationBar().backButton()->sendActionsForControlEvents(kControlEventTouchUpInside);
        advance(1);
        EXPECT_EQ(nav->topViewController(), below.get()) << "it pops the stack";
    }
}

// The title takes the room the buttons leave: centred when it fits there, moved towards the
// empty side when only that makes it fit, cut only when the whole room is too small.
TEST_F(BarsAndAlertsTest, TheTitleUsesTheRoomTheButtonsLeave) {
    struct Case {
        const char* title;
        bool rightButton;
        bool whole;
        bool centred;
    } cases[] = {
        {"Tags", false, true, true},
        {"Require Passcode", false, true, false},
        {"Require Passcode Immediately After Leaving", true, false, false},
    };
    // The middle case is marked as not centred, but that is not asserted; what it must show is a
    // whole title that stays clear of the back button.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.title);
        auto nav = NavigationController::withRoot(titled("Settings"));
        auto top = titled(c.title);
        if (c.rightButton)
            top->navigationItem().setRightBarButtonItem(
                BarButtonItem::withTitle("Done", BarButtonItemStyle::Done));
        nav->pushViewController(top, false);
        NavigationBar& bar = nav->navigationBar();
        // The width is fixed here because the checks below depend on it: 320 is the right edge and
        // 160 the centre.
        bar.setFrame({0, 0, 320, 44});
        bar.layoutIfNeeded();
        Label& title = bar.titleLabel();
        ASSERT_TRUE(bar.backButton());
        EXPECT_EQ(title.text(), c.title);
        // Measured with the label's own font, so the expectation follows the font in use instead
        // of a fixed number of points.
        const double needed = sizeWithFont(c.title, title.font()).width;
        // Compares two truths, so the overlong title must really come out narrower than its text
        // needs, not merely be allowed to.
        EXPECT_EQ(title.frame().width >= needed, c.whole)
            << title.frame().width << " for " << needed;
        EXPECT_GE(title.frame().x, bar.backButton()->frame().maxX()) << "clear of the back button";
        if (c.rightButton) {
            auto right = top->navigationItem().rightBarButtonItem()->itemView();
            ASSERT_TRUE(right);
            EXPECT_LE(title.frame().maxX(), right->frame().x) << "clear of the right button";
        }
        EXPECT_LE(title.frame().maxX(), 320);
        if (c.centred)
            EXPECT_DOUBLE_EQ(title.frame().x + title.frame().width / 2, 160);
    }
}

TEST_F(BarsAndAlertsTest, ToolbarSharesWhatIsLeftBetweenFlexibleSpaces) {
    Toolbar bar({0, 0, 320, 44});
    auto item = [](double width) {
        return BarButtonItem::withCustomView(std::make_shared<View>(Rect{0, 0, width, 30}));
    };
    auto a = item(40), b = item(60), c = item(30);
    // The frames are read straight after this call, with neither a layout pass nor time advanced,
    // so the items must be in their final places when it returns.
    bar.setItems({BarButtonItem::fixedSpace(10), a, BarButtonItem::flexibleSpace(), b,
                  BarButtonItem::flexibleSpace(), c},
                 true);
    // 6 points of margin, 8 between items; the 152 points left go half to each space.
    EXPECT_EQ(a->customView()->frame(), (Rect{16, 7, 40, 30}));
    // The first view ends at 56; 8 of gap and 76 of space put this one at 140. It ends at 200, and
    // 200 + 8 + 76 = 284 for the last, which ends at 314, 6 short of the edge. The gap counts once
    // between two views, whatever space lies between them. Vertically, (44 - 30) / 2 = 7.
    EXPECT_EQ(b->customView()->frame(), (Rect{140, 7, 60, 30}));
    EXPECT_EQ(c->customView()->frame(), (Rect{284, 7, 30, 30}));
    EXPECT_EQ(bar.subviews().size(), 3u) << "spaces take no view";
    // Wider, the last item stays at the right margin.
    bar.setFrame({0, 0, 480, 44});
    bar.layoutIfNeeded();
    // 480 less the margin of 6; the flexible spaces take up the 160 points gained.
    EXPECT_EQ(c->customView()->frame().maxX(), 474);
    // Replacing the items takes the old views away.
    bar.setItems({item(50)}, false);
    EXPECT_EQ(bar.subviews().size(), 1u);
    EXPECT_EQ(a->customView()->superview(), nullptr);
    // A disabled item does nothing when tapped.
    int taps = 0;
    // The handler counts its calls, so two activations with a count of 1 show that the disabled
    // one was dropped and not put off until the item was enabled.
    auto done =
        BarButtonItem::withSystemItem(BarButtonSystemItem::Done, [&](BarButtonItem&) { ++taps; });
    done->setEnabled(false);
    done->activate();
    done->setEnabled(true);
    done->activate();
    EXPECT_EQ(taps, 1);
}

// Images are compared by pointer, so a lookup must hand back the very object that was stored. The
// test fills the table step by step, and each check relies on what has been set so far.
TEST_F(BarsAndAlertsTest, TheStyleTableFallsBackByStateAndMetrics) {
    auto normal = Image::imageNamed("nav-bar-button-dark-back");
    auto pressed = Image::imageNamed("nav-bar-button-white-back");
    auto landscape = Image::imageNamed("nav-bar-button-dark-back-landscape");
    EXPECT_EQ(Appearance::backButtonBackgroundImage(kControlStateNormal, BarMetrics::Default),
              nullptr);
    Appearance::setBackButtonBackgroundImage(normal, kControlStateNormal, BarMetrics::Default);
    Appearance::setBackButtonBackgroundImage(pressed, kControlStateHighlighted,
                                             BarMetrics::Default);
    // Only the normal and highlighted images for the default metrics are set at this point. The
    // disabled state therefore falls back to the normal one, and the landscape metrics to the
    // default ones.
    struct Case {
        unsigned state;
        BarMetrics metrics;
        std::shared_ptr<Image> expected;
    } before[] = {
        {kControlStateNormal, BarMetrics::Default, normal},
        {kControlStateHighlighted, BarMetrics::Default, pressed},
        {kControlStateDisabled, BarMetrics::Default, normal},
        {kControlStateNormal, BarMetrics::LandscapePhone, normal},
    };
    for (const auto& c : before)
        EXPECT_EQ(Appearance::backButtonBackgroundImage(c.state, c.metrics), c.expected);
    // An entry for the exact metrics wins over the fallback and leaves the default entry as it
    // was; both are checked.
    Appearance::setBackButtonBackgroundImage(landscape, kControlStateNormal,
                                             BarMetrics::LandscapePhone);
    EXPECT_EQ(
        Appearance::backButtonBackgroundImage(kControlStateNormal, BarMetrics::LandscapePhone),
        landscape);
    EXPECT_EQ(Appearance::backButtonBackgroundImage(kControlStateNormal, BarMetrics::Default),
              normal);
    EXPECT_EQ(Appearance::barButtonBackgroundImage(kControlStateNormal, BarMetrics::Default),
              nullptr)
        << "bar buttons have a table of their own";

    EXPECT_EQ(Appearance::metricsForBarHeight(44), BarMetrics::Default);
    EXPECT_EQ(Appearance::metricsForBarHeight(32), BarMetrics::LandscapePhone);

    Font title = Font::fontWithName("HelveticaNeue-Bold", 20);
    Appearance::setNavigationBarTitleFont(title);
    Appearance::setNavigationBarTitleColor(Color::rgba(0.9, 0.9, 0.8));
    EXPECT_EQ(Appearance::navigationBarTitleFont(), title);
    EXPECT_EQ(Appearance::navigationBarTitleColor(), Color::rgba(0.9, 0.9, 0.8));
    // Tints are kept by name. A name without an entry gives nullopt and not another name's colour,
    // so the caller can tell that no tint was set.
    Appearance::setButtonTintColor("SearchBar", Color::white(0.3));
    EXPECT_EQ(Appearance::buttonTintColor("SearchBar"), Color::white(0.3));
    EXPECT_EQ(Appearance::buttonTintColor("Toolbar"), std::nullopt);
    // After a reset the tint is absent, while the title font still has a value: the default one.
    Appearance::reset();
    EXPECT_EQ(Appearance::buttonTintColor("SearchBar"), std::nullopt);
    EXPECT_NE(Appearance::navigationBarTitleFont(), title) << "back to the default";
}

// Notes the button index together with the field's text as it reads inside the callback, so the
// test also proves that the typed text is still there when the delegate hears of the click.
struct FieldReader : AlertViewDelegate {
    std::vector<std::string> heard;
    void clickedButtonAtIndex(AlertView& alert, long index) override {
        heard.push_back(std::to_string(index) + ":" + alert.textField()->text());
    }
};

TEST_F(BarsAndAlertsTest, TheAlertsTextFieldTakesTypedText) {
    auto window = std::make_shared<Window>();
    window->makeKeyAndVisible();
    for (auto style : {AlertViewStyle::PlainTextInput, AlertViewStyle::SecureTextInput}) {
        // Declared before the alert that is given its address, so it is destroyed after the local
        // handle to that alert.
        FieldReader reader;
        auto alert = std::make_shared<AlertView>("Passcode", "", &reader, "Cancel",
                                                 std::vector<std::string>{"OK"});
        // The field exists only once a text input style is set, so it must not be used before the
        // next line.
        EXPECT_EQ(alert->textField(), nullptr);
        alert->setAlertViewStyle(style);
        ASSERT_TRUE(alert->textField());
        alert->show();
        EXPECT_TRUE(alert->textField()->isFirstResponder()) << "ready for typing";
        // The typed text names no target: it reaches the field because showing the alert made it
        // first responder.
        typeText("4711");
        EXPECT_EQ(alert->textField()->text(), "4711");
        picture(*window, style == AlertViewStyle::SecureTextInput ? "alert-secure-field"
                                                                  : "alert-plain-field");
        ASSERT_TRUE(AlertPresentation::answer("OK"));
        advance(1);
        // The cancel button has index 0 and the first other button 1, so answering "OK" with 4711
        // typed is heard as "1:4711".
        EXPECT_EQ(reader.heard, std::vector<std::string>{"1:4711"});
        EXPECT_FALSE(alert->textField()->isFirstResponder()) << "let go when dismissed";
    }
    auto plain = std::make_shared<AlertView>("T", "", nullptr, "OK");
    plain->setAlertViewStyle(AlertViewStyle::PlainTextInput);
    // Going back to the default style takes the field away again, even though the alert was never
    // shown.
    plain->setAlertViewStyle(AlertViewStyle::Default);
    EXPECT_EQ(plain->textField(), nullptr);
}

// Two short answers sit side by side; one that would not show whole there puts both in rows.
TEST_F(BarsAndAlertsTest, TwoButtonsStackWhenATitleDoesNotFitBeside) {
    auto window = std::make_shared<Window>();
    window->makeKeyAndVisible();
    struct Case {
        std::string other;
        bool sideBySide;
    };
    for (const Case& c : {Case{"OK", true}, Case{"Discard and Close", false}}) {
        SCOPED_TRACE(c.other);
        auto alert = std::make_shared<AlertView>("Unsaved Entries", "Two entries wait.", nullptr,
                                                 "Cancel", std::vector<std::string>{c.other});
        alert->show();
        Button* cancel = alert->buttonView(0);
        Button* other = alert->buttonView(1);
        ASSERT_TRUE(cancel && other);
        // Equal tops mean one row. Comparing the result with the case's flag checks both
        // directions: the short pair must share a row and the long one must not.
        EXPECT_EQ(cancel->frame().y == other->frame().y, c.sideBySide);
        for (Button* button : {cancel, other}) {
            // Each title shows whole in its button.
            const pf::Size title = button->titleLabel().sizeThatFits({1e6, 1e6});
            EXPECT_LE(title.width, button->frame().width) << button->currentTitle();
            // The intersection equals the button's frame only if the button lies wholly inside the
            // alert.
            EXPECT_EQ(alert->bounds().intersection(button->frame()), button->frame());
        }
        if (!c.sideBySide) {
            EXPECT_LT(other->frame().y, cancel->frame().y) << "the cancel button last";
            picture(*window, "alert-stacked-pair");
        }
        // Answers the alert so that the next case starts with none on screen.
        ASSERT_TRUE(AlertPresentation::answer("Cancel"));
        advance(1);
    }
}

// Counts the calls instead of setting a flag, so a callback that comes twice is noticed as well as
// one that comes too early.
class Appearing : public ViewController {
  public:
    void viewDidAppear(bool) override { ++appeared; }
    void viewDidDisappear(bool) override { ++disappeared; }
    int appeared = 0, disappeared = 0;
};

TEST_F(BarsAndAlertsTest, AFlipTakesLongerThanASlide) {
    auto window = std::make_shared<Window>();
    auto root = std::make_shared<ViewController>();
    window->setRootViewController(root);
    window->makeKeyAndVisible();
    struct Case {
        ModalTransitionStyle style;
        double ends;  // seconds
    } cases[] = {
        {ModalTransitionStyle::FlipHorizontal, 0.75},
        {ModalTransitionStyle::CoverVertical, 0.4},
    };
    // Each transition is checked 0.05 seconds before and after its end. For the flip, 0.70 seconds
    // in the controller must not have appeared and at 0.80 it must have, exactly once; for the
    // slide the times are 0.35 and 0.45. Dismissal is held to the same times.
    for (const auto& c : cases) {
        auto shown = std::make_shared<Appearing>();
        shown->modalTransitionStyle = c.style;
        root->presentViewController(shown, true);
        // Taken before any time passes, to compare with where the view has come to rest once the
        // animation is over.
        Rect final = shown->presentedFrame();
        advance(c.ends - 0.05);
        EXPECT_EQ(shown->appeared, 0);
        advance(0.1);
        EXPECT_EQ(shown->appeared, 1);
        EXPECT_EQ(shown->view().frame(), final);
        root->dismissViewController(true);
        advance(c.ends - 0.05);
        EXPECT_EQ(shown->disappeared, 0);
        advance(0.1);
        EXPECT_EQ(shown->disappeared, 1);
        EXPECT_EQ(root->presentedViewController(), nullptr);
    }
}

// White ink (the icon or caption) within `rect` of a picture drawn at its scale.
int inkIn(const pf::Image& image, const Rect& rect) {
    int count = 0;
    // The rectangle is in points and the picture in pixels: at scale 2, a box from x 10 to 40 is
    // scanned from pixel 20 up to but not including 80.
    double scale = image.scale();
    for (int y = int(rect.y * scale); y < int(rect.maxY() * scale); ++y)
        for (int x = int(rect.x * scale); x < int(rect.maxX() * scale); ++x) {
            pf::Color c = image.pixelAt(x, y);
            // All three channels must be bright, which leaves out the dark grey background and any
            // strongly coloured pixel. Soft edges below the limit are not counted either.
            count += c.red > 200 && c.green > 200 && c.blue > 200 ? 1 : 0;
        }
    return count;
}

// Every system item shows its own artwork (icons) or its caption (text items), on toolbars,
// bare, and on a navigation bar, in its box.
TEST_F(BarsAndAlertsTest, EverySystemItemShowsItsArtworkOrCaption) {
    using S = BarButtonSystemItem;
    const S icons[] = {S::Action, S::Camera, S::Trash,  S::Compose,     S::Refresh,
                       S::Search, S::Add,    S::Reply,  S::Organize,    S::Bookmarks,
                       S::Play,   S::Pause,  S::Rewind, S::FastForward, S::Stop};
    const std::pair<S, const char*> texts[] = {
        {S::Cancel, "Cancel"}, {S::Done, "Done"}, {S::Edit, "Edit"}, {S::Save, "Save"}};
    for (auto idiom : {UserInterfaceIdiom::Phone, UserInterfaceIdiom::Pad}) {
        bool pad = idiom == UserInterfaceIdiom::Pad;
        SCOPED_TRACE(pad ? "tablet" : "phone");
        // Set before the screen bounds are read and the items are made, so both belong to the
        // device under test.
        Device::setUserInterfaceIdiom(idiom);
        Rect screen = Device::screenBounds();
        // Icons go in first and captions after them. The checks below rely on this order: the
        // caption at index i is found at the number of icons plus i.
        std::vector<std::shared_ptr<BarButtonItem>> all;
        for (S icon : icons)
            all.push_back(BarButtonItem::withSystemItem(icon));
        for (auto& [text, caption] : texts)
            all.push_back(BarButtonItem::withSystemItem(text));
        size_t perBar = pad ? 10 : 5;
        // 19 items make 4 bars of 5 on a phone and 2 bars of 10 on a tablet, the last one not
        // full. The sheet is one row taller, to hold the navigation bar under them.
        double bars = std::ceil(double(all.size()) / double(perBar));
        auto sheet = std::make_shared<View>(Rect{0, 0, screen.width, 44 * (bars + 1)});
        sheet->setBackgroundColor(Color::white(0.2));
        for (size_t first = 0, row = 0; first < all.size(); first += perBar, ++row) {
            auto bar = std::make_shared<Toolbar>(Rect{0, 44.0 * double(row), screen.width, 44});
            std::vector<std::shared_ptr<BarButtonItem>> items;
            for (size_t i = first; i < std::min(all.size(), first + perBar); ++i) {
                items.push_back(all[i]);
                items.push_back(BarButtonItem::flexibleSpace());
            }
            // Drops the space after the last item, so spaces stand only between items and the last
            // one reaches the right margin.
            items.pop_back();
            bar->setItems(items, false);
            sheet->addSubview(bar);
        }
        auto nav = std::make_shared<NavigationBar>(Rect{0, 44 * bars, screen.width, 44});
        auto item = std::make_shared<NavigationItem>("Entries");
        item->setLeftBarButtonItem(BarButtonItem::withSystemItem(S::Edit));
        item->setRightBarButtonItem(BarButtonItem::withSystemItem(S::Add));
        nav->pushNavigationItem(item, false);
        sheet->addSubview(nav);
        // The items' boxes are looked up by frame further down, so the layout has to be done by
        // then.
        sheet->layoutIfNeeded();
        auto image = picture(*sheet, pad ? "system-items-pad" : "system-items-phone", 2);

        for (size_t i = 0; i < std::size(icons); ++i) {
            SCOPED_TRACE("icon item " + std::to_string(int(icons[i])));
            EXPECT_TRUE(all[i]->image());
            EXPECT_EQ(all[i]->title(), "");
            View& view = *all[i]->itemView();
            // The item's bounds are converted to the sheet's coordinates, because the picture was
            // drawn from the sheet. More than 20 bright pixels are asked for, so a few stray ones
            // do not pass as artwork.
            EXPECT_GT(inkIn(*image, view.convertRectToView(view.bounds(), sheet.get())), 20)
                << "an empty box";
        }
        for (size_t i = 0; i < std::size(texts); ++i) {
            auto& text = all[std::size(icons) + i];
            EXPECT_EQ(text->title(), texts[i].second);
            EXPECT_EQ(text->image(), nullptr);
            View& view = *text->itemView();
            EXPECT_GT(inkIn(*image, view.convertRectToView(view.bounds(), sheet.get())), 20)
                << texts[i].second;
        }
        View& add = *item->rightBarButtonItem()->itemView();
        EXPECT_GT(inkIn(*image, add.convertRectToView(add.bounds(), sheet.get())), 20);
    }
    // The idiom is set on Device and not on a view, so the tablet setting would otherwise outlast
    // this loop.
    Device::setUserInterfaceIdiom(UserInterfaceIdiom::Phone);
}

// One log for all three delegates, so a test can check the order of the calls as well as their
// number, and an unexpected call shows up as an extra entry.
struct Answers : AlertViewDelegate, ActionSheetDelegate, PopoverControllerDelegate {
    std::vector<std::string> heard;
    bool keepPopover = false;
    void clickedButtonAtIndex(AlertView&, long index) override {
        heard.push_back("alert clicked " + std::to_string(index));
    }
    void didDismissWithButtonIndex(AlertView&, long index) override {
        heard.push_back("alert dismissed " + std::to_string(index));
    }
    void clickedButtonAtIndex(ActionSheet&, long index) override {
        heard.push_back("sheet clicked " + std::to_string(index));
    }
    void didDismissWithButtonIndex(ActionSheet&, long index) override {
        heard.push_back("sheet dismissed " + std::to_string(index));
    }
    // The question is logged even when the answer is no, so a refused dismissal leaves this entry
    // without a "popover dismissed" after it.
    bool popoverControllerShouldDismissPopover(PopoverController&) override {
        heard.push_back("popover should dismiss");
        return !keepPopover;
    }
    void popoverControllerDidDismissPopover(PopoverController&) override {
        heard.push_back("popover dismissed");
    }
};

TEST_F(BarsAndAlertsTest, EscapeCancelsAndReturnPressesTheDefaultButton) {
    using pf::ui::Key;
    auto window = std::make_shared<Window>();
    window->makeKeyAndVisible();
    // A field being edited underneath hears neither key while something is presented.
    auto field = std::make_shared<TextField>(Rect{0, 100, 320, 31});
    window->addSubview(field);
    // Declared before the alerts, sheets and popover that are given its address, so it is
    // destroyed after those handles.
    Answers answers;
    auto two = std::make_shared<AlertView>("Delete?", "", &answers, "Cancel",
                                           std::vector<std::string>{"Delete"});
    two->show();
    // Focus is given after the alert is up, so the field really is the first responder when the
    // keys arrive and the alert must still get them first.
    field->becomeFirstResponder();
    // With a cancel button and one other, Return presses the other one, index 1.
    EXPECT_TRUE(pressKey(Key::Return));
    advance(1);
    auto cancelOnly = std::make_shared<AlertView>("Done", "", &answers, "OK");
    cancelOnly->show();
    EXPECT_TRUE(pressKey(Key::Return));
    advance(1);
    auto esc = std::make_shared<AlertView>("Delete?", "", &answers, "Cancel",
                                           std::vector<std::string>{"Delete"});
    esc->show();
    EXPECT_TRUE(pressKey(Key::Escape));
    advance(1);
    // An empty cancel title means no cancel button, so "Fine" takes index 0. Escape is still
    // reported as handled, but it leaves the alert up and adds nothing to the log.
    auto noCancel =
        std::make_shared<AlertView>("Note", "", &answers, "", std::vector<std::string>{"Fine"});
    noCancel->show();
    EXPECT_TRUE(pressKey(Key::Escape));
    EXPECT_TRUE(noCancel->isVisible()) << "nothing to cancel with";
    EXPECT_TRUE(pressKey(Key::Return));
    advance(1);
    // Four alerts, each heard as a click and then a dismissal: Return on "Delete" gives 1, then
    // come the lone "OK", the Escape on "Cancel" and Return on "Fine", all 0.
    EXPECT_EQ(answers.heard,
              (std::vector<std::string>{"alert clicked 1", "alert dismissed 1", "alert clicked 0",
                                        "alert dismissed 0", "alert clicked 0", "alert dismissed 0",
                                        "alert clicked 0", "alert dismissed 0"}));
    EXPECT_EQ(field->text(), "");

    // Sheets: Escape is the cancel button on a phone and the outside tap on a tablet.
    answers.heard.clear();
    auto sheet = std::make_shared<ActionSheet>("Photo", &answers, "Cancel", "Remove",
                                               std::vector<std::string>{"Replace"});
    sheet->showInView(*window);
    // The destructive button comes first, then the others, then cancel: "Remove" is 0, "Replace" 1
    // and "Cancel" 2.
    EXPECT_TRUE(pressKey(Key::Escape));
    advance(1);
    Device::setUserInterfaceIdiom(UserInterfaceIdiom::Pad);
    // Without a destructive button "Replace" is 0 and "Cancel" 1. A tap outside clicks no button,
    // so only the dismissal with 1 is heard.
    auto boxed = std::make_shared<ActionSheet>("Photo", &answers, "Cancel", "",
                                               std::vector<std::string>{"Replace"});
    boxed->showFromRect({10, 10, 40, 40}, *window, false);
    EXPECT_TRUE(pressKey(Key::Escape));
    advance(1);
    EXPECT_EQ(answers.heard, (std::vector<std::string>{"sheet clicked 2", "sheet dismissed 2",
                                                       "sheet dismissed 1"}));

    // Popovers: Escape is a tap outside, which the delegate may refuse.
    answers.heard.clear();
    auto content = std::make_shared<ViewController>();
    auto popover = std::make_shared<PopoverController>(content);
    popover->delegate = &answers;
    popover->popoverContentSize = {200, 200};
    popover->presentFromRect({100, 100, 10, 10}, *window, pf::ui::kPopoverArrowAny, false);
    answers.keepPopover = true;
    // Escape counts as handled even when the delegate refuses, so the key does not go on to the
    // field underneath.
    EXPECT_TRUE(pressKey(Key::Escape));
    EXPECT_TRUE(popover->isPopoverVisible());
    answers.keepPopover = false;
    EXPECT_TRUE(pressKey(Key::Escape));
    advance(1);
    EXPECT_FALSE(popover->isPopoverVisible());
    EXPECT_EQ(answers.heard,
              (std::vector<std::string>{"popover should dismiss", "popover should dismiss",
                                        "popover dismissed"}));
    EXPECT_TRUE(pressKey(Key::Return)) << "with nothing presented the field takes Return";
    field->resignFirstResponder();
}

}  // namespace

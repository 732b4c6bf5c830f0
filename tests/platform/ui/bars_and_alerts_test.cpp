// The back button's caption, toolbar layout, the style table's lookups, the alert's text field
// and the flip transition of a presented controller.
#include <gtest/gtest.h>

#include "platform/ui/AlertView.h"
#include "platform/ui/Appearance.h"
#include "platform/ui/NavigationBar.h"
#include "platform/ui/NavigationController.h"
#include "platform/ui/Toolbar.h"
#include "platform/ui/Window.h"
#include "tests/support/ui/InterfaceTest.h"

using pf::Rect;
using namespace pf::ui;

namespace {

class BarsAndAlertsTest : public vltest::ui::InterfaceTest {
  protected:
    ~BarsAndAlertsTest() override { Appearance::reset(); }
};

std::shared_ptr<ViewController> titled(const std::string& title) {
    auto c = std::make_shared<ViewController>();
    c->setTitle(title);
    return c;
}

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
        below->navigationItem().setTitle(c.title);
        EXPECT_EQ(nav->navigationBar().backButton()->currentTitle(), "Later");
        // A left button of its own, or the item's wish, hides the back button.
        top->navigationItem().setLeftBarButtonItem(
            BarButtonItem::withTitle("Close", BarButtonItemStyle::Bordered));
        EXPECT_EQ(nav->navigationBar().backButton(), nullptr);
        top->navigationItem().setLeftBarButtonItem(nullptr);
        ASSERT_TRUE(nav->navigationBar().backButton());
        nav->navigationBar().backButton()->sendActionsForControlEvents(kControlEventTouchUpInside);
        advance(1);
        EXPECT_EQ(nav->topViewController(), below.get()) << "it pops the stack";
    }
}

TEST_F(BarsAndAlertsTest, ToolbarSharesWhatIsLeftBetweenFlexibleSpaces) {
    Toolbar bar({0, 0, 320, 44});
    auto item = [](double width) {
        return BarButtonItem::withCustomView(std::make_shared<View>(Rect{0, 0, width, 30}));
    };
    auto a = item(40), b = item(60), c = item(30);
    bar.setItems({BarButtonItem::fixedSpace(10), a, BarButtonItem::flexibleSpace(), b,
                  BarButtonItem::flexibleSpace(), c},
                 true);
    // 6 points of margin, 8 between items; the 152 points left go half to each space.
    EXPECT_EQ(a->customView()->frame(), (Rect{16, 7, 40, 30}));
    EXPECT_EQ(b->customView()->frame(), (Rect{140, 7, 60, 30}));
    EXPECT_EQ(c->customView()->frame(), (Rect{284, 7, 30, 30}));
    EXPECT_EQ(bar.subviews().size(), 3u) << "spaces take no view";
    // Wider, the last item stays at the right margin.
    bar.setFrame({0, 0, 480, 44});
    bar.layoutIfNeeded();
    EXPECT_EQ(c->customView()->frame().maxX(), 474);
    // Replacing the items takes the old views away.
    bar.setItems({item(50)}, false);
    EXPECT_EQ(bar.subviews().size(), 1u);
    EXPECT_EQ(a->customView()->superview(), nullptr);
    // A disabled item does nothing when tapped.
    int taps = 0;
    auto done =
        BarButtonItem::withSystemItem(BarButtonSystemItem::Done, [&](BarButtonItem&) { ++taps; });
    done->setEnabled(false);
    done->activate();
    done->setEnabled(true);
    done->activate();
    EXPECT_EQ(taps, 1);
}

TEST_F(BarsAndAlertsTest, TheStyleTableFallsBackByStateAndMetrics) {
    auto normal = Image::imageNamed("nav-bar-button-dark-back");
    auto pressed = Image::imageNamed("nav-bar-button-white-back");
    auto landscape = Image::imageNamed("nav-bar-button-dark-back-landscape");
    EXPECT_EQ(Appearance::backButtonBackgroundImage(kControlStateNormal, BarMetrics::Default),
              nullptr);
    Appearance::setBackButtonBackgroundImage(normal, kControlStateNormal, BarMetrics::Default);
    Appearance::setBackButtonBackgroundImage(pressed, kControlStateHighlighted,
                                             BarMetrics::Default);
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
    Appearance::setButtonTintColor("SearchBar", Color::white(0.3));
    EXPECT_EQ(Appearance::buttonTintColor("SearchBar"), Color::white(0.3));
    EXPECT_EQ(Appearance::buttonTintColor("Toolbar"), std::nullopt);
    Appearance::reset();
    EXPECT_EQ(Appearance::buttonTintColor("SearchBar"), std::nullopt);
    EXPECT_NE(Appearance::navigationBarTitleFont(), title) << "back to the default";
}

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
        FieldReader reader;
        auto alert = std::make_shared<AlertView>("Passcode", "", &reader, "Cancel",
                                                 std::vector<std::string>{"OK"});
        EXPECT_EQ(alert->textField(), nullptr);
        alert->setAlertViewStyle(style);
        ASSERT_TRUE(alert->textField());
        alert->show();
        EXPECT_TRUE(alert->textField()->isFirstResponder()) << "ready for typing";
        typeText("4711");
        EXPECT_EQ(alert->textField()->text(), "4711");
        picture(*window, style == AlertViewStyle::SecureTextInput ? "alert-secure-field"
                                                                  : "alert-plain-field");
        ASSERT_TRUE(AlertPresentation::answer("OK"));
        advance(1);
        EXPECT_EQ(reader.heard, std::vector<std::string>{"1:4711"});
        EXPECT_FALSE(alert->textField()->isFirstResponder()) << "let go when dismissed";
    }
    auto plain = std::make_shared<AlertView>("T", "", nullptr, "OK");
    plain->setAlertViewStyle(AlertViewStyle::PlainTextInput);
    plain->setAlertViewStyle(AlertViewStyle::Default);
    EXPECT_EQ(plain->textField(), nullptr);
}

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
    for (const auto& c : cases) {
        auto shown = std::make_shared<Appearing>();
        shown->modalTransitionStyle = c.style;
        root->presentViewController(shown, true);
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

}  // namespace

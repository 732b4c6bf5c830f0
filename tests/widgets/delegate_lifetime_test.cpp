// Widgets do not keep their delegates: a screen that is the delegate of an alert, a sheet, a
// bubble, the overlay, a web view and its own table may go inside any of their callbacks (it
// pops itself, its presenter dismisses it, or its owner lets it go). Under the address
// sanitizer nothing may touch it afterwards, and no later callback may reach it.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/ui/ActionSheet.h"
#include "platform/ui/AlertView.h"
#include "platform/ui/Device.h"
#include "platform/ui/NavigationController.h"
#include "platform/ui/TableViewController.h"
#include "platform/ui/Window.h"
#include "platform/ui/web/WebView.h"
#include "tests/support/ui/WebViewTest.h"
#include "widgets/PointerPopover.h"
#include "widgets/ProgressHUD.h"

using pf::Point;
using pf::Rect;
using namespace pf::ui;

namespace {

// The delegate of everything: writes down what it hears, and at `trigger` runs `leave`, which
// ends it. Nothing of the screen is touched after `leave` has started.
class Screen : public TableViewController,
               public AlertViewDelegate,
               public ActionSheetDelegate,
               public PointerPopoverDelegate,
               public ProgressHUDDelegate,
               public WebViewDelegate {
  public:
    // `log` is not owned and has to outlive the screen, since the test reads it after the screen
    // has gone.
    Screen(std::vector<std::string>* log, std::string trigger)
        : TableViewController(TableViewStyle::Plain), log_(log), trigger_(std::move(trigger)) {}
    // Set by the fixture once the screen is in place, because how it ends depends on what holds
    // it. It may destroy the screen while one of its callbacks is still running.
    std::function<void()> leave;

    size_t numberOfRowsInSection(TableView&, size_t) override { return 3; }
    std::shared_ptr<TableViewCell> cellForRowAtIndexPath(TableView&, IndexPath path) override {
        auto cell = std::make_shared<TableViewCell>(TableViewCellStyle::Default, "row");
        cell->textLabel().setText("Row " + std::to_string(path.row));
        return cell;
    }
    std::optional<IndexPath> willSelectRowAtIndexPath(TableView&, IndexPath path) override {
        heard("table will select");
        // The screen may be gone by now. `path` is the callback's own parameter, not a member, so
        // returning it is still valid; keep member access out of the callbacks after heard().
        return path;
    }
    void didSelectRowAtIndexPath(TableView&, IndexPath) override { heard("table did select"); }
    void didHighlightRowAtIndexPath(TableView&, IndexPath) override {
        heard("table did highlight");
    }
    void didUnhighlightRowAtIndexPath(TableView&, IndexPath) override {
        heard("table did unhighlight");
    }

    void clickedButtonAtIndex(AlertView&, long) override { heard("alert clicked"); }
    void willDismissWithButtonIndex(AlertView&, long) override { heard("alert will dismiss"); }
    void didDismissWithButtonIndex(AlertView&, long) override { heard("alert did dismiss"); }
    void clickedButtonAtIndex(ActionSheet&, long) override { heard("sheet clicked"); }
    void willDismissWithButtonIndex(ActionSheet&, long) override { heard("sheet will dismiss"); }
    void didDismissWithButtonIndex(ActionSheet&, long) override { heard("sheet did dismiss"); }
    void popoverViewDidSelectItemAtIndex(PointerPopover&, long) override {
        heard("popover selected");
    }
    void popoverViewDidDismiss(PointerPopover&) override { heard("popover dismissed"); }
    void hudWasHidden() override { heard("overlay hidden"); }
    bool shouldStartLoadWithRequest(WebView&, const pf::URLRequest&,
                                    WebViewNavigationType) override {
        heard("web should start");
        return true;
    }
    void webViewDidStartLoad(WebView&) override { heard("web started"); }
    void webViewDidFinishLoad(WebView&) override { heard("web finished"); }
    void didFailLoadWithError(WebView&, const pf::Error&) override { heard("web failed"); }

  private:
    // Order matters throughout: log first, compare next, leave last. `what` belongs to the caller,
    // so it stays valid even when the screen is destroyed in here.
    void heard(const std::string& what) {
        // Written down before leaving, so the trigger is the last entry of the log unless a later
        // callback still arrives.
        log_->push_back(what);
        if (what != trigger_)
            return;
        // Moved into a local because `leave` is a member: ending the screen would otherwise
        // destroy the function while it runs. The move also lets it run once at most, even if the
        // trigger is heard again.
        auto ending = std::move(leave);
        if (ending)
            ending();
    }
    std::vector<std::string>* log_;
    std::string trigger_;
};

// The three ways differ in what holds the screen: a navigation stack, a presenting controller, or
// the fixture's `owner`.
enum class Goes { Pops, PresenterDismisses, OwnerLetsGo };
enum class Widget { Alert, Sheet, Popover, Overlay, Web, Table };
// Not a callback: the screen goes while the bubble or overlay is still on its way out.
const std::string kMidDismissal = "while dismissing";

// Completes the sentence "the screen ..." in the trace of a failing case.
const char* name(Goes goes) {
    switch (goes) {
        case Goes::Pops:
            return "pops itself";
        case Goes::PresenterDismisses:
            return "is dismissed by its presenter";
        default:
            return "is let go by its owner";
    }
}

// Each run method sets up one widget with the screen as its delegate, drives it to the trigger and
// lets the remaining animations or loads run out. They take a weak pointer and lock it briefly,
// since a strong one held for longer would keep the screen alive and hide the very case under
// test.
class DelegateLifetimeTest : public vltest::ui::WebViewTest {
  protected:
    // Alerts or sheets still up after a failed case are closed without animation, and pending work
    // is run, so nothing of them is left for the next test.
    ~DelegateLifetimeTest() override {
        for (auto& shown : AlertPresentation::shown())
            shown->dismissWithClickedButtonIndex(-1, false);
        pump();
    }

    // Puts a new screen on the window the way `goes` ends it; the test keeps no reference
    // (`owner` holds it only when its owner is to let it go).
    std::weak_ptr<Screen> place(Goes goes, const std::string& trigger) {
        // A new window for each case; assigning it lets go of the previous one along with the
        // controllers it held.
        window = std::make_shared<Window>(Device::screenBounds());
        window->makeKeyAndVisible();
        auto screen = std::make_shared<Screen>(&log, trigger);
        auto root = std::make_shared<ViewController>();
        // The screen stores the closure and root holds the screen, so a strong pointer in the
        // closure would close a cycle and the screen would never go. The same holds for weakNav
        // below.
        std::weak_ptr<ViewController> weakRoot = root;
        switch (goes) {
            case Goes::Pops: {
                auto nav = NavigationController::withRoot(root);
                window->setRootViewController(nav);
                nav->pushViewController(screen, false);
                std::weak_ptr<NavigationController> weakNav = nav;
                screen->leave = [weakNav] {
                    if (auto n = weakNav.lock())
                        n->popViewController(false);
                };
                break;
            }
            case Goes::PresenterDismisses:
                window->setRootViewController(root);
                root->presentViewController(screen, false);
                screen->leave = [weakRoot] {
                    if (auto r = weakRoot.lock())
                        r->dismissViewController(false);
                };
                break;
            case Goes::OwnerLetsGo:
                window->setRootViewController(root);
                screen->view().setFrame(root->view().bounds());
                // Root gets the screen's view but not its controller, so `owner` is what keeps the
                // controller alive.
                root->view().addSubview(screen->viewPointer());
                // No container or presenter tells this screen that it has appeared, so the
                // transition is sent by hand.
                screen->beginAppearanceTransition(true, false);
                screen->endAppearanceTransition();
                owner = screen;
                screen->leave = [this] { owner.reset(); };
                break;
        }
        window->update();
        // Turns into a weak pointer; the local strong one ends with this call, leaving the screen
        // to whatever holds it on the window.
        return screen;
    }

    // Ends the screen from outside any callback.
    static void endNow(const std::weak_ptr<Screen>& weak) {
        std::function<void()> ending;
        // The strong pointer ends with this if statement, before `ending` runs; held any longer,
        // it would put off the screen's end.
        if (auto screen = weak.lock())
            ending = std::move(screen->leave);
        if (ending)
            ending();
    }

    Point inWindow(View& view, Point p) { return view.convertPointToView(p, nullptr); }

    void runAlert(const std::weak_ptr<Screen>& weak) {
        // The temporary from lock() ends with the statement, so the test itself adds no lasting
        // reference to the screen.
        auto alert = std::make_shared<AlertView>("Entry is empty", "", weak.lock().get(), "Delete",
                                                 std::vector<std::string>{"Save"});
        alert->show();
        AlertPresentation::answer("Save");
        // Runs a second of the clock, so the dismissal gets to its last callback, or to where that
        // would have been.
        advance(1);
    }
    void runSheet(const std::weak_ptr<Screen>& weak) {
        auto sheet = std::make_shared<ActionSheet>("", weak.lock().get(), "Cancel", "Delete Entry");
        sheet->showInView(weak.lock()->view());
        AlertPresentation::answer("Delete Entry");
        advance(1);
    }
    void runPopover(const std::weak_ptr<Screen>& weak, const std::string& trigger) {
        std::shared_ptr<PointerPopover> bubble;
        Point item;
        // The block limits the strong pointer to the set-up. `bubble` is declared outside, as the
        // test goes on using it after the screen may have gone.
        if (auto screen = weak.lock()) {
            bubble = PointerPopover::showPopoverWithButtonTitleArray(
                {160, 300}, screen->view(), {"Tagged Entries", "Remove Tag"}, screen.get());
            auto& first = *bubble->subviewsArray().front();
            // The tap point is worked out here in window coordinates, while the screen is sure to
            // exist.
            item = inWindow(first, {first.bounds().width / 2, first.bounds().height / 2});
            // Shown above a presented screen too, so that the tap reaches it.
            window->bringSubviewToFront(bubble->topView());
        }
        advance(0.5);
        tap(*window, item);
        // Also called after a selection that ended the screen, so the bubble has to go through its
        // dismissal without its delegate.
        bubble->dismiss();
        if (trigger == kMidDismissal) {
            // A tenth of a second in, the bubble is still on its way out; the screen goes now and
            // the rest of the dismissal runs without it.
            advance(0.1);
            endNow(weak);
        }
        advance(1);
    }
    void runOverlay(const std::weak_ptr<Screen>& weak, const std::string& trigger) {
        std::shared_ptr<ProgressHUD> hud;
        if (auto screen = weak.lock()) {
            hud = ProgressHUD::showHUDAddedTo(&screen->view(), false);
            hud->delegate = screen.get();
        }
        // Hidden with animation, which leaves a stretch of time in which the screen can go before
        // the overlay has finished.
        hud->hide(true);
        if (trigger == kMidDismissal) {
            advance(0.1);
            endNow(weak);
        }
        advance(1);
        // The overlay has to reach its end even though its delegate, and the view it was added to,
        // may have gone.
        EXPECT_TRUE(hud->isFinished());
    }
    void runWeb(const std::weak_ptr<Screen>& weak, bool viewOutlivesScreen) {
        std::shared_ptr<WebView> web;
        std::weak_ptr<WebView> weakWeb;
        if (auto screen = weak.lock()) {
            web = std::make_shared<WebView>(screen->view().bounds());
            weakWeb = web;
            screen->view().addSubview(web);
            web->delegate = screen.get();
        }
        // Lets go of the test's reference, so that the view hierarchy holds the web view and it
        // can go together with the screen.
        if (!viewOutlivesScreen)
            web.reset();
        if (auto held = weakWeb.lock())
            held->loadHTMLString("<p>An entry</p>", std::nullopt);
        // The load runs to its end (or with the view gone, nothing is left to run).
        EXPECT_TRUE(waitUntil([&] {
            // An idle view with an empty log may just not have started yet, so waiting ends only
            // once something was heard and the loading is over, or the view is gone.
            auto view = weakWeb.lock();
            return !view || (!view->isLoading() && !log.empty());
        }));
        pump();
    }
    void runTable(const std::weak_ptr<Screen>& weak) {
        // Filled in while the screen is locked and used after the lock has ended, so the tap can
        // end the screen in the middle of its handling.
        Point row;
        if (auto screen = weak.lock()) {
            TableView& table = screen->tableView();
            Rect r = table.rectForRowAtIndexPath({0, 1});
            row = inWindow(table, {r.x + r.width / 2, r.y + r.height / 2});
        }
        tap(*window, row);
        advance(1);
    }

    std::shared_ptr<Window> window;
    std::shared_ptr<Screen> owner;
    // Kept in the fixture and not in the screen, so the entries can still be read once the screen
    // has gone.
    std::vector<std::string> log;
};

// Runs 18 cases in each of the three ways to go, 54 in all. The test holds just a weak pointer, so
// an expired one proves that no widget kept its delegate alive.
TEST_F(DelegateLifetimeTest, ADelegateThatGoesInItsCallbackIsNeverCalledAgain) {
    struct Case {
        Widget widget;
        std::string trigger;
        bool viewOutlivesScreen = true;  // the web view is kept by someone else
    } cases[] = {
        {Widget::Alert, "alert clicked"},       {Widget::Alert, "alert will dismiss"},
        {Widget::Alert, "alert did dismiss"},   {Widget::Sheet, "sheet clicked"},
        {Widget::Sheet, "sheet will dismiss"},  {Widget::Sheet, "sheet did dismiss"},
        {Widget::Popover, "popover selected"},  {Widget::Popover, kMidDismissal},
        {Widget::Popover, "popover dismissed"}, {Widget::Overlay, kMidDismissal},
        {Widget::Overlay, "overlay hidden"},    {Widget::Web, "web should start"},
        {Widget::Web, "web started"},           {Widget::Web, "web started", false},
        {Widget::Web, "web finished"},          {Widget::Table, "table did highlight"},
        {Widget::Table, "table will select"},   {Widget::Table, "table did select"},
    };
    for (Goes goes : {Goes::Pops, Goes::PresenterDismisses, Goes::OwnerLetsGo}) {
        for (const auto& c : cases) {
            SCOPED_TRACE(c.trigger + ", the screen " + name(goes) +
                         (c.viewOutlivesScreen ? "" : ", taking its web view along"));
            // Emptied for each run, because the checks below read the last entry and runWeb waits
            // for a first one.
            log.clear();
            std::weak_ptr<Screen> weak = place(goes, c.trigger);
            switch (c.widget) {
                case Widget::Alert:
                    runAlert(weak);
                    break;
                case Widget::Sheet:
                    runSheet(weak);
                    break;
                case Widget::Popover:
                    runPopover(weak, c.trigger);
                    break;
                case Widget::Overlay:
                    runOverlay(weak, c.trigger);
                    break;
                case Widget::Web:
                    runWeb(weak, c.viewOutlivesScreen);
                    break;
                case Widget::Table:
                    runTable(weak);
                    break;
            }
            EXPECT_TRUE(weak.expired()) << "the screen did not go";
            // Here the screen goes between callbacks, so no entry marks the moment. The log may
            // still hold "popover selected" from the tap, which is why just the two final
            // callbacks are looked for.
            if (c.trigger == kMidDismissal) {
                EXPECT_TRUE(std::find(log.begin(), log.end(), "popover dismissed") == log.end() &&
                            std::find(log.begin(), log.end(), "overlay hidden") == log.end())
                    << "the end of the dismissal reached the screen that had gone";
            } else {
                // Guards the back() below, which is undefined on an empty vector.
                ASSERT_FALSE(log.empty());
                EXPECT_EQ(log.back(), c.trigger) << "a callback came after the screen went";
            }
            // Drops a screen that was not let go as expected, so that a failed case does not reach
            // into the next one.
            owner.reset();
            pump();
        }
    }
}

}  // namespace

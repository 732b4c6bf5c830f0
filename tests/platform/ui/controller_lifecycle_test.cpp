// Containers drive the appearance calls in the platform's order, once each, animated or not:
// push, pop, pop to root, replace, present, dismiss, present over a presented controller, and
// the split view's master across rotations.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "platform/ui/NavigationController.h"
#include "platform/ui/PopoverController.h"
#include "platform/ui/SplitViewController.h"
#include "platform/ui/Window.h"
#include "tests/support/ui/InterfaceTest.h"

using pf::Rect;
using namespace pf::ui;

namespace {

using Log = std::vector<std::string>;

// Each override appends "name event" to the shared log, with a "+" after the event when the
// animated flag was true. Loading carries no flag, so "load" never has a suffix.
class Recorder : public ViewController {
  public:
    // The title is set from the member because the parameter has been moved from by then. The
    // split view's bar button and the navigation delegate's entries are later matched against this
    // title.
    Recorder(std::string name, Log* log) : name_(std::move(name)), log_(log) { setTitle(name_); }
    void viewDidLoad() override { note("load"); }
    void viewWillAppear(bool a) override { note(a ? "willAppear+" : "willAppear"); }
    void viewDidAppear(bool a) override { note(a ? "didAppear+" : "didAppear"); }
    void viewWillDisappear(bool a) override { note(a ? "willDisappear+" : "willDisappear"); }
    void viewDidDisappear(bool a) override { note(a ? "didDisappear+" : "didDisappear"); }

  private:
    void note(const std::string& what) { log_->push_back(name_ + " " + what); }
    std::string name_;
    // Borrowed, and written through unchecked, so the log has to outlive the recorder.
    Log* log_;
};

// The members are public because the scenario lambdas reach them through a reference to this base
// type, which protected access would refuse even inside a derived test.
class ControllerLifecycleTest : public vltest::ui::InterfaceTest {
  public:
    std::shared_ptr<Recorder> make(const std::string& name) {
        return std::make_shared<Recorder>(name, &log);
    }
    // A window whose root is a navigation stack of A and B, B on top and on screen.
    void showStack() {
        // May be called repeatedly within one test: every call replaces the controllers and the
        // window, then empties the log, so nothing from the set-up is counted.
        a = make("A");
        b = make("B");
        nav = NavigationController::withRoot(a);
        // A is covered before the window exists, so its view has not loaded when a scenario
        // starts. That is why going back to A is expected to log "A load" first.
        nav->pushViewController(b, false);
        window = std::make_shared<Window>();
        window->setRootViewController(nav);
        window->makeKeyAndVisible();
        log.clear();
    }
    // Runs the step and lets its animation end; the log holds what it caused.
    Log run(const std::function<void()>& step) {
        // A step that needs preparation of its own clears the log once more inside itself, after
        // preparing.
        log.clear();
        step();
        advance(1);
        return log;
    }
    // Declared before the controllers and the window, so it is destroyed after them and a recorder
    // called during teardown still has a log to write to.
    Log log;
    std::shared_ptr<Recorder> a, b;
    std::shared_ptr<NavigationController> nav;
    std::shared_ptr<Window> window;
};

// One row serves both the plain and the animated run: the step takes the flag, and the expected
// log is built from the matching suffix, "" or "+".
struct Scenario {
    const char* name;
    std::function<void(ControllerLifecycleTest&, bool animated)> step;
    std::function<Log(const std::string& plus)> expected;
};

TEST_F(ControllerLifecycleTest, ContainerScenariosCallEachStepOnceInOrder) {
    const Scenario scenarios[] = {
        {"push", [](auto& t, bool an) { t.nav->pushViewController(t.make("C"), an); },
         [](auto p) {
             // With "+" this reads C load, B willDisappear+, C willAppear+, B didDisappear+, C
             // didAppear+. In a stack change the leaving controller comes first in both the will
             // pair and the did pair.
             return Log{"C load", "B willDisappear" + p, "C willAppear" + p, "B didDisappear" + p,
                        "C didAppear" + p};
         }},
        {"pop", [](auto& t, bool an) { t.nav->popViewController(an); },
         [](auto p) {
             // A's view is made only now that it comes on screen.
             return Log{"A load", "B willDisappear" + p, "A willAppear" + p, "B didDisappear" + p,
                        "A didAppear" + p};
         }},
        {"pop to root",
         [](auto& t, bool an) {
             // Makes the stack A, B, C. B was already covered by C when the pop begins, so it is
             // passed over without a single call.
             t.nav->pushViewController(t.make("C"), false);
             t.log.clear();
             t.nav->popToRootViewController(an);
         },
         [](auto p) {
             return Log{"A load", "C willDisappear" + p, "A willAppear" + p, "C didDisappear" + p,
                        "A didAppear" + p};
         }},
        {"replace",
         [](auto& t, bool an) {
             // A stays at the bottom and D takes B's place on top. A was covered before and is
             // covered after, so it hears nothing and its view is not loaded.
             t.nav->setViewControllers({t.a, t.make("D")}, an);
         },
         [](auto p) {
             return Log{"D load", "B willDisappear" + p, "D willAppear" + p, "B didDisappear" + p,
                        "D didAppear" + p};
         }},
        {"present", [](auto& t, bool an) { t.b->presentViewController(t.make("M"), an); },
         [](auto p) {
             // Presenting turns the order round compared with a push: the arriving controller is
             // told first, then the one it covers.
             return Log{"M load", "M willAppear" + p, "B willDisappear" + p, "M didAppear" + p,
                        "B didDisappear" + p};
         }},
        {"dismiss",
         [](auto& t, bool an) {
             auto m = t.make("M");
             // Presented from the navigation controller, yet the calls are expected on B, the top
             // of its stack and so the screen that is covered and uncovered.
             t.nav->presentViewController(m, false);
             t.log.clear();
             // Called on the presented controller itself, not on its presenter; the test further
             // down dismisses from the presenter instead.
             m->dismissViewController(an);
         },
         [](auto p) {
             // The leaving controller goes first here, the opposite of presenting. Nothing loads,
             // as both views were already made.
             return Log{"M willDisappear" + p, "B willAppear" + p, "M didDisappear" + p,
                        "B didAppear" + p};
         }},
        {"present over a presented controller",
         [](auto& t, bool an) {
             t.nav->presentViewController(t.make("M"), false);
             t.log.clear();
             t.nav->presentViewController(t.make("N"), an);  // lands on top of M
         },
         [](auto p) {
             // M is the screen being covered, so M gets the disappearance calls. B was hidden by M
             // before the step and stays silent.
             return Log{"N load", "N willAppear" + p, "M willDisappear" + p, "N didAppear" + p,
                        "M didDisappear" + p};
         }},
    };
    for (bool animated : {false, true}) {
        for (const auto& s : scenarios) {
            SCOPED_TRACE(std::string(s.name) + (animated ? ", animated" : ""));
            // A fresh stack for each run, since the steps change the stack or leave controllers
            // presented.
            showStack();
            Log got = run([&] { s.step(*this, animated); });
            EXPECT_EQ(got, s.expected(animated ? "+" : ""));
        }
    }
}

TEST_F(ControllerLifecycleTest, AnimatedPushFinishesOnlyOnTheClock) {
    showStack();
    auto c = make("C");
    nav->pushViewController(c, true);
    advance(NavigationController::kPushDuration / 2);
    // Halfway through, the will calls have been made and the did calls have not, while the stack
    // already names C as its top.
    EXPECT_EQ(log.back(), "C willAppear+");
    EXPECT_EQ(nav->topViewController(), c.get());
    // A second change before the first ends finishes the first at once, then runs.
    nav->popViewController(false);
    // The push's five entries keep their "+" although it was cut short; the four of the unanimated
    // pop have none. B's view was loaded earlier, so the pop logs no load.
    EXPECT_EQ(log,
              (Log{"C load", "B willDisappear+", "C willAppear+", "B didDisappear+", "C didAppear+",
                   "C willDisappear", "B willAppear", "C didDisappear", "B didAppear"}));
    // Runs past the time the push would have ended by itself. A leftover completion would add a
    // tenth entry to the five and four above.
    advance(1);
    EXPECT_EQ(log.size(), 9u) << "nothing runs twice";
    EXPECT_EQ(c->parentViewController(), nullptr);
    EXPECT_EQ(b->view().superview() != nullptr, true);
}

// A screen that shows the bar as it appears, pushed over one that hid it.
class BarShowing : public ViewController {
  public:
    void viewWillAppear(bool animated) override {
        // The bar changes while the push is under way, so the new view's frame must follow a bar
        // that was still hidden when the push began. The controller must already be in the stack
        // here, as the pointer is used unchecked.
        navigationController()->setNavigationBarHidden(false, animated);
    }
};

TEST_F(ControllerLifecycleTest, APushedScreenThatShowsTheBarLiesBelowIt) {
    for (bool animated : {false, true}) {
        SCOPED_TRACE(animated);
        showStack();
        nav->setNavigationBarHidden(true, false);
        auto shower = std::make_shared<BarShowing>();
        nav->pushViewController(shower, animated);
        advance(1);
        const double bar = NavigationBar::kHeight;
        EXPECT_EQ(shower->view().frame().y, bar);
        // The view gives up at the bottom exactly what the bar takes at the top, so it ends level
        // with the container.
        EXPECT_EQ(shower->view().frame().height, nav->view().bounds().height - bar);
    }
}

TEST_F(ControllerLifecycleTest, ABarHiddenBeforeTheViewLoadsIsNotShown) {
    showStack();
    auto sheet = std::make_shared<NavigationController>();
    // Set while the stack is still empty and before the sheet is presented, so the setting has to
    // last until the view is made.
    sheet->setNavigationBarHidden(true, false);
    auto top = make("S");
    sheet->pushViewController(top, false);
    sheet->modalPresentationStyle = ModalPresentationStyle::FormSheet;
    nav->presentViewController(sheet, false);
    advance(1);
    EXPECT_TRUE(sheet->navigationBar().isHidden());
    EXPECT_EQ(top->view().frame().y, 0);
    EXPECT_EQ(top->view().frame().height, sheet->view().bounds().height);
}

TEST_F(ControllerLifecycleTest, PresentingOverAPresentedControllerStacksOnTop) {
    showStack();
    auto m = make("M"), n = make("N");
    nav->presentViewController(m, false);
    nav->presentViewController(n, false);
    EXPECT_EQ(nav->presentedViewController(), m.get());
    // The second request went to the navigation controller, which already presents M, so it is
    // handed along and M becomes N's presenter.
    EXPECT_EQ(m->presentedViewController(), n.get());
    EXPECT_EQ(n->presentingViewController(), m.get());
    EXPECT_EQ(b->presentingViewController(), nullptr);
    // Dismissing from the root takes the whole chain away; only the root reappears.
    log.clear();
    nav->dismissViewController(true);
    advance(1);
    // M gets no calls because N had already covered it, but its view must still leave the window,
    // as checked below.
    EXPECT_EQ(log, (Log{"N willDisappear+", "B willAppear+", "N didDisappear+", "B didAppear+"}));
    EXPECT_EQ(nav->presentedViewController(), nullptr);
    EXPECT_EQ(m->view().superview(), nullptr);
}

class SplitDelegate : public SplitViewControllerDelegate {
  public:
    Log* log;
    // Kept from hiding until showing, so that the show call can be checked for bringing back the
    // very same item.
    std::shared_ptr<BarButtonItem> item;
    void willHideViewController(SplitViewController&, ViewController&,
                                std::shared_ptr<BarButtonItem> i, PopoverController&) override {
        item = i;
        log->push_back("hide master with " + i->title());
    }
    void willShowViewController(SplitViewController&, ViewController&,
                                std::shared_ptr<BarButtonItem> i) override {
        // The comparison has to come before the item is cleared on the next line.
        log->push_back(std::string("show master") + (i == item ? " with the same item" : ""));
        item = nullptr;
    }
};

TEST_F(ControllerLifecycleTest, SplitViewHidesTheMasterInPortrait) {
    Device::setUserInterfaceIdiom(UserInterfaceIdiom::Pad);
    auto master = make("Master"), detail = make("Detail");
    auto split = std::make_shared<SplitViewController>();
    SplitDelegate delegate;
    delegate.log = &log;
    split->delegate = &delegate;
    split->presentsWithGesture = false;
    split->setViewControllers({master, detail});
    window = std::make_shared<Window>();
    window->setRootViewController(split);
    // In portrait the master is neither loaded nor shown, and the delegate hears of the hiding
    // before the detail view loads.
    EXPECT_EQ(log, (Log{"hide master with Master", "Detail load", "Detail willAppear",
                        "Detail didAppear"}));
    EXPECT_EQ(detail->view().frame(), (Rect{0, 0, 768, 1004}));

    Log turned =
        run([&] { window->rotateToInterfaceOrientation(InterfaceOrientation::LandscapeLeft); });
    EXPECT_EQ(turned, (Log{"show master with the same item", "Master load", "Master willAppear",
                           "Master didAppear"}));
    EXPECT_EQ(master->view().frame(), (Rect{0, 0, 320, 748}));
    // 320 for the master, 1 between the two and 703 for the detail make up the full width of 1024.
    EXPECT_EQ(detail->view().frame(), (Rect{321, 0, 703, 748}));

    Log back = run([&] { window->rotateToInterfaceOrientation(InterfaceOrientation::Portrait); });
    // Turning back, the master disappears before the delegate is told; turning to landscape, the
    // delegate was told first. The detail stays on screen through both turns and gets no calls.
    EXPECT_EQ(back,
              (Log{"Master willDisappear", "Master didDisappear", "hide master with Master"}));
    // The item opens the master in a popover, where it appears again.
    log.clear();
    ASSERT_TRUE(delegate.item);
    auto itemView = delegate.item->itemView();
    detail->view().addSubview(itemView);
    delegate.item->activate();
    advance(1);
    EXPECT_TRUE(split->masterPopover().isPopoverVisible());
    // The master's view was loaded in landscape, so no load is logged; the "+" shows that the
    // popover opens animated.
    EXPECT_EQ(log, (Log{"Master willAppear+", "Master didAppear+"}));
}

// Writes into the same log as the recorders, so the delegate's calls can be checked in order
// against the appearance calls.
class ShowRecorder : public NavigationControllerDelegate {
  public:
    explicit ShowRecorder(Log* log) : log_(log) {}
    void willShowViewController(NavigationController&, ViewController& c, bool a) override {
        log_->push_back("delegate willShow " + c.title() + (a ? "+" : ""));
    }
    void didShowViewController(NavigationController&, ViewController& c, bool a) override {
        log_->push_back("delegate didShow " + c.title() + (a ? "+" : ""));
    }

  private:
    Log* log_;
};

TEST_F(ControllerLifecycleTest, DelegateHearsOfEachNewTopAroundItsAppearance) {
    showStack();
    ShowRecorder delegate(&log);
    nav->setDelegate(&delegate);
    // willShow falls between the new view's loading and the first appearance call; didShow comes
    // after the last one.
    EXPECT_EQ(run([&] { nav->pushViewController(make("C"), true); }),
              (Log{"C load", "delegate willShow C+", "B willDisappear+", "C willAppear+",
                   "B didDisappear+", "C didAppear+", "delegate didShow C+"}));
    EXPECT_EQ(run([&] { nav->popViewController(false); }),
              (Log{"delegate willShow B", "C willDisappear", "B willAppear", "C didDisappear",
                   "B didAppear", "delegate didShow B"}));
    // The delegate is a local while the navigation controller belongs to the fixture and outlives
    // it, so it is detached before the test ends. The pop that follows shows that a stack without
    // a delegate still makes its appearance calls.
    nav->setDelegate(nullptr);
    EXPECT_EQ(run([&] { nav->popViewController(false); }),
              (Log{"A load", "B willDisappear", "A willAppear", "B didDisappear", "A didAppear"}));
}

}  // namespace

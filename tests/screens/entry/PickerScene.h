// The location pickers in a window with the real shell: a navigation stack (in a split view on
// the tablet) whose root stands for the editor, presenting a picker in a form sheet as the
// editor does; maps draw fake tiles from a tile server on loopback; the geocoder is an answer
// table; the notifications of the pickers are recorded.
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "app/shell/VorlinAppDelegate.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/location/GeocoderTable.h"
#include "platform/map/MapSettings.h"
#include "platform/map/MapView.h"
#include "platform/map/TileCache.h"
#include "platform/ui/AlertPresentation.h"
#include "platform/ui/Device.h"
#include "platform/ui/NavigationController.h"
#include "platform/ui/SplitViewController.h"
#include "platform/ui/TableView.h"
#include "platform/ui/TableViewCell.h"
#include "platform/ui/Window.h"
#include "tests/fakes/TileServer.h"
#include "tests/support/TempContainer.h"
#include "tests/support/ui/InterfaceTest.h"
#include "widgets/NavButton.h"
#include "widgets/VLNavigationController.h"

namespace pickertest {

using pf::ui::ViewController;

// Read at each call, so the scene can set the template once its tile server has an address. It is
// installed as a plain pointer and must be uninstalled before the scene ends.
class TileSettings : public pf::MapSettings {
  public:
    std::string tileURLTemplate() const override { return tileTemplate; }
    std::string attribution() const override { return "Tiles: test server"; }
    std::string tileTemplate;
};

// A test builds its picker, hands it to present(), drives it with the tap helpers and reads
// `notices` or rows(). Everything installed globally by the constructor is removed by the
// destructor, so scenes can follow one another in a process.
class PickerScene : public vltest::ui::InterfaceTest {
  protected:
    // The idiom is set before any window or controller exists, so that all of them are built for
    // the right device.
    explicit PickerScene(bool pad = false) : pad_(pad) {
        if (pad) {
            pf::ui::Device::setUserInterfaceIdiom(pf::ui::UserInterfaceIdiom::Pad);
        }
        // The cache is shared by the process; tiles left by an earlier scene would otherwise be
        // shown without a request to this server.
        pf::TileMemoryCache::shared().removeAll();
        tileSettings.tileTemplate = tiles.tileTemplate();
        pf::MapSettings::install(&tileSettings);
        pf::GeocodingService::install(geocoder);
        pf::ui::Application::shared().setDelegate(&shell);

        // The tablet's window is given its landscape size outright, while the phone takes the
        // bounds of the device.
        window = std::make_shared<pf::ui::Window>(pad ? pf::Rect{0, 0, 1024, 768}
                                                      : pf::ui::Device::screenBounds());
        root = std::make_shared<ViewController>();
        root->setTitle("Entry");
        root->view().setBackgroundColor(pf::ui::Color::white(0.95));
        navigation = VLNavigationController::initWithRootViewController(root);
        if (pad) {
            split = std::make_shared<pf::ui::SplitViewController>();
            auto pane = std::make_shared<ViewController>();
            pane->view().setBackgroundColor(pf::ui::Color::white(0.97));
            split->setViewControllers({navigation, pane});
            window->setRootViewController(split);
            shell.setSplitViewController(split);
        } else {
            window->setRootViewController(navigation);
            shell.setNavigationController(navigation);
        }
        window->makeKeyAndVisible();
        if (pad) {
            // Turned only after the window has its root controller and is visible, and with a
            // duration of 0, so no animation is left running.
            window->rotateToInterfaceOrientation(pf::ui::InterfaceOrientation::LandscapeLeft, 0);
        }
        shell.setWindow(window);
        settle();
    }
    ~PickerScene() override {
        // First, so that posts made during the teardown are not recorded. The callbacks also write
        // to `notices`, which is declared after `observers` and would be destroyed before them.
        observers.clear();
        // Repeated because the answer to one alert may raise the next.
        while (pf::ui::AlertPresentation::answer(0)) {
            settle();
        }
        // Done while the shell and the services are still in place, since a closing picker may use
        // them.
        if (presenter().presentedViewController()) {
            presenter().dismissViewController(false);
        }
        navigation->setViewControllers({root}, false);
        settle();
        // The shell and the application are cut loose from the scene before its members are
        // destroyed; the delegate is a plain pointer to the member `shell`.
        shell.setWindow(nullptr);
        shell.setNavigationController(nullptr);
        shell.setSplitViewController(nullptr);
        pf::ui::Application::shared().setDelegate(nullptr);
        pf::GeocodingService::install(nullptr);
        pf::MapSettings::install(nullptr);
        pf::TileMemoryCache::shared().removeAll();
        // Undoes the tablet idiom for the next test. presenter() does not depend on it, as it goes
        // by `pad_`.
        pf::ui::Device::reset();
    }

    bool pad() const { return pad_; }
    // Six steps of 0.1 instead of one of 0.6, so that work started in one step can finish in a
    // later one.
    void settle() {
        for (int i = 0; i < 6; ++i) {
            advance(0.1);
        }
    }
    // The outermost controller presents: the split view on the tablet, the navigation stack on the
    // phone. The casts give both branches one type. `split` is null on the phone and must not be
    // reached there.
    ViewController& presenter() {
        return pad_ ? static_cast<ViewController&>(*split)
                    : static_cast<ViewController&>(*navigation);
    }
    // What the editor does: the picker as the root of a form sheet.
    void present(const std::shared_ptr<ViewController>& picker) {
        auto sheet = VLNavigationController::initWithRootViewController(picker);
        sheet->modalPresentationStyle = pf::ui::ModalPresentationStyle::FormSheet;
        presenter().presentViewController(sheet, false);
        settle();
    }
    // Records every post of `name` by `sender`; given its `owner`, only while that lives: a
    // later object can be given the address of one that has gone.
    void record(const std::string& name, const void* sender,
                const std::shared_ptr<const void>& owner = nullptr) {
        // A weak reference, so that recording does not itself keep the owner alive.
        std::weak_ptr<const void> alive = owner;
        // Without an owner the weak pointer is expired from the start, just like that of an owner
        // that has gone. This flag tells them apart: no owner records every post, a living owner
        // records, a dead one does not.
        const bool owned = owner != nullptr;
        observers.push_back(pf::NotificationCenter::defaultCenter().addObserver(
            name, sender, nullptr, [this, alive, owned](const pf::Notification& n) {
                if (!owned || !alive.expired())
                    notices.push_back(n);
            }));
    }
    ::testing::AssertionResult waitForTiles(pf::MapView& map) {
        // Waits for both sides, the tiles the map still lacks and the requests its loader still
        // has out; on a timeout the message gives the map's count.
        return pumpUntilEvent(
            [&] {
                pump();
                return map.tilesPending() == 0 && map.tileLoader()->tilesOutstanding() == 0;
            },
            [&] { return std::to_string(map.tilesPending()) + " tiles pending"; });
    }

    // The bounds' origin is included for scrolled views, and the null target means window
    // coordinates, which is what tap() is given.
    pf::Point centerInWindow(pf::ui::View& view) {
        pf::Rect b = view.bounds();
        return view.convertPointToView({b.x + b.width / 2, b.y + b.height / 2}, nullptr);
    }
    void tapView(pf::ui::View& view) {
        tap(*window, centerInWindow(view));
        settle();
    }
    void tapRow(pf::ui::TableView& table, pf::ui::IndexPath path) {
        // A row outside the visible part could not be hit, so it is scrolled in without animation
        // and laid out before its rectangle is read.
        table.scrollToRowAtIndexPath(path, pf::ui::TableViewScrollPosition::None, false);
        table.layoutIfNeeded();
        pf::Rect rect = table.rectForRowAtIndexPath(path);
        tap(*window,
            table.convertPointToView({rect.x + rect.width / 2, rect.y + rect.height / 2}, nullptr));
        settle();
    }
    // Each row's text and detail, "text | detail".
    static std::vector<std::string> rows(pf::ui::TableView& table) {
        std::vector<std::string> seen;
        table.layoutIfNeeded();
        // Covers section 0 only. A row without a cell gives "?", which keeps positions in the
        // result equal to row numbers; a cell without a detail label gives its text followed by "
        // | ".
        for (size_t r = 0; r < table.numberOfRowsInSection(0); ++r) {
            auto cell = table.cellForRowAtIndexPath({0, r});
            if (!cell) {
                seen.push_back("?");
                continue;
            }
            std::string detail = cell->detailTextLabel() ? cell->detailTextLabel()->text() : "";
            seen.push_back(cell->textLabel().text() + " | " + detail);
        }
        return seen;
    }

    vltest::TempContainer container;
    vltest::HttpFixture http;
    // Takes `http`, so it must stay declared after it.
    vltest::TileServer tiles{http};
    TileSettings tileSettings;
    std::shared_ptr<pf::GeocoderTable> geocoder = std::make_shared<pf::GeocoderTable>();
    // Declared before the window and controllers, so it is destroyed after them.
    VorlinAppDelegate shell;
    std::shared_ptr<pf::ui::Window> window;
    std::shared_ptr<ViewController> root;
    std::shared_ptr<VLNavigationController> navigation;
    std::shared_ptr<pf::ui::SplitViewController> split;
    std::vector<std::shared_ptr<pf::NotificationObserver>> observers;
    std::vector<pf::Notification> notices;

  private:
    bool pad_;
};

}  // namespace pickertest

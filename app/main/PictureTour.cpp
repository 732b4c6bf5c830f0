#include "app/main/PictureTour.h"

#include <QCoreApplication>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <vector>

#include "VLCore/Model/VLJournalIndex.h"
#include "app/shell/VorlinAppDelegate.h"
#include "platform/dispatch/Clock.h"
#include "platform/dispatch/RunLoop.h"
#include "platform/ui/Application.h"
#include "platform/ui/Device.h"
#include "platform/ui/NavigationController.h"
#include "platform/ui/Snapshot.h"
#include "platform/ui/SplitViewController.h"
#include "platform/ui/Window.h"
#include "platform/ui/web/WebView.h"
#include "screens/browse/DetailViewController.h"
#include "screens/browse/EntriesTableView.h"
#include "screens/browse/EntriesViewController.h"
#include "screens/browse/PhotoGalleryViewController.h"
#include "screens/browse/PhotoGridCell.h"
#include "screens/browse/PhotosGridViewController.h"
#include "screens/browse/VLHomeScreenViewController.h"
#include "screens/browse/YearEntriesViewController.h"
#include "screens/entry/EntryReaderSeams.h"
#include "widgets/NavButton.h"
#include "widgets/VLNavigationController.h"

namespace vlmain {

namespace {

// Indexing and thumbnails run on their own threads in real time; this only bounds a hang.
constexpr double kSettleLimit = 300;
constexpr double kWebPaintSeconds = 0.5;
// An action's answer that starts so leaves its step out without failing the tour.
constexpr const char* kSkipped = "skipped: ";

struct TourStep {
    std::string screen;
    // Empty when it went as planned, else why not.
    std::function<std::string(VorlinAppDelegate&)> action;
};

void pumpEvents() {
    std::shared_ptr<pf::RunLoop> loop = pf::RunLoop::main();
    for (int i = 0; i < 1000; ++i) {
        QCoreApplication::processEvents();
        if (!loop->runOnce(0)) {
            break;
        }
    }
}

bool anyWebView(pf::ui::View& view) {
    if (dynamic_cast<pf::ui::WebView*>(&view)) {
        return true;
    }
    for (const auto& child : view.subviews()) {
        if (child && anyWebView(*child)) {
            return true;
        }
    }
    return false;
}

bool anyWebViewLoading(pf::ui::View& view) {
    if (auto* web = dynamic_cast<pf::ui::WebView*>(&view); web && web->isLoading()) {
        return true;
    }
    for (const auto& child : view.subviews()) {
        if (child && anyWebViewLoading(*child)) {
            return true;
        }
    }
    return false;
}

// Animations and delayed work run on the manual clock; indexing and image loads on their
// threads, whose results come back through the main queue.
void settle(VorlinAppDelegate& shell, pf::ManualClock& clock) {
    for (int round = 0; round < 3; ++round) {
        for (int i = 0; i < 40; ++i) {
            pumpEvents();
            clock.advance(0.05);
        }
        pf::RunLoop::main()->runUntil(
            [&] {
                QCoreApplication::processEvents();
                std::shared_ptr<VLJournalIndex> index = shell.journalIndex();
                // The reader's page loads in its engine's own time.
                std::shared_ptr<pf::ui::Window> window = shell.window();
                return (!index || index->isIdle()) && !(window && anyWebViewLoading(*window));
            },
            kSettleLimit);
        pumpEvents();
    }
    // A loaded page still fills in its text by script and paints in its engine's own time,
    // which reports nothing when it is done: give it a moment of real time before the picture.
    if (std::shared_ptr<pf::ui::Window> window = shell.window(); window && anyWebView(*window)) {
        pf::RunLoop::main()->runUntil(
            [] {
                QCoreApplication::processEvents();
                return false;
            },
            kWebPaintSeconds);
        pumpEvents();
    }
}

std::string openURL(const std::string& url) {
    if (!pf::ui::Application::shared().handleOpenURL(url, "")) {
        return "the application did not take " + url;
    }
    return "";
}

std::shared_ptr<pf::ui::NavigationController> master(VorlinAppDelegate& shell) {
    if (auto split = shell.splitViewController()) {
        auto panes = split->viewControllers();
        return panes.empty() ? nullptr
                             : std::dynamic_pointer_cast<pf::ui::NavigationController>(panes[0]);
    }
    return shell.navigationController();
}

// The first entry of the timeline, chosen as a person taps it.
std::string readFirstEntry(VorlinAppDelegate& shell) {
    if (std::string failed = openURL("vorlin://entries"); !failed.empty()) {
        return failed;
    }
    std::shared_ptr<pf::ui::NavigationController> navigation = master(shell);
    auto* list = navigation ? dynamic_cast<EntriesViewController*>(navigation->topViewController())
                            : nullptr;
    if (!list) {
        return "no entry list on top of the navigation";
    }
    if (list->numberOfSectionsInTableView(list->entryTable()) == 0 ||
        list->numberOfRowsInSection(list->entryTable(), 0) == 0) {
        // An empty journal has nothing to read: not a fault of the tour.
        return std::string(kSkipped) + "the timeline has no entries";
    }
    list->didSelectRowAtIndexPath(list->entryTable(), pf::ui::IndexPath::forRow(0, 0));
    return "";
}

// The home screen at the root of the master navigation.
VLHomeScreenViewController* homeScreen(VorlinAppDelegate& shell) {
    std::shared_ptr<pf::ui::NavigationController> navigation = master(shell);
    if (!navigation) {
        return nullptr;
    }
    navigation->popToRootViewController(false);
    return dynamic_cast<VLHomeScreenViewController*>(navigation->topViewController());
}

std::string showHome(VorlinAppDelegate& shell) {
    return homeScreen(shell) ? "" : "the home screen is not the navigation's root";
}

// The years list, chosen on the home screen's menu as a person taps it.
std::string showYears(VorlinAppDelegate& shell) {
    VLHomeScreenViewController* home = homeScreen(shell);
    if (!home) {
        return "the home screen is not the navigation's root";
    }
    home->didSelectRowAtIndexPath(home->tableView(),
                                  pf::ui::IndexPath::forRow(VLHomeScreenViewController::Years, 0));
    std::shared_ptr<pf::ui::NavigationController> navigation = master(shell);
    if (!dynamic_cast<YearEntriesViewController*>(navigation->topViewController())) {
        return "the years list did not open";
    }
    return "";
}

// The photo grid, chosen on the home screen's menu as a person taps it.
std::string showPhotos(VorlinAppDelegate& shell) {
    VLHomeScreenViewController* home = homeScreen(shell);
    if (!home) {
        return "the home screen is not the navigation's root";
    }
    home->didSelectRowAtIndexPath(home->tableView(),
                                  pf::ui::IndexPath::forRow(VLHomeScreenViewController::Photos, 0));
    std::shared_ptr<pf::ui::NavigationController> navigation = master(shell);
    auto* grid = dynamic_cast<PhotosGridViewController*>(navigation->topViewController());
    if (!grid) {
        return "the photo grid did not open";
    }
    // The photos arrive from their own threads, tile by tile: the picture waits for the rows
    // in view to show them.
    pf::ui::TableView& table = grid->tableGrid();
    auto shown = [&] {
        QCoreApplication::processEvents();
        table.layoutIfNeeded();
        for (const pf::ui::IndexPath& path : table.indexPathsForVisibleRows()) {
            auto cell = std::dynamic_pointer_cast<PhotoGridCell>(table.cellForRowAtIndexPath(path));
            if (!cell || path.row >= grid->photoEntries().size()) {
                continue;
            }
            const size_t tiles = grid->photoEntries()[path.row].size();
            if (cell->view1().isHidden() || (tiles > 1 && cell->view2().isHidden())) {
                return false;
            }
        }
        return true;
    };
    if (!pf::RunLoop::main()->runUntil(shown, kSettleLimit)) {
        std::fprintf(stderr, "vorlin: pictures: some of the photo grid's photos never arrived\n");
    }
    return "";
}

DetailViewController* detailPane(VorlinAppDelegate& shell) {
    std::shared_ptr<pf::ui::SplitViewController> split = shell.splitViewController();
    auto panes =
        split ? split->viewControllers() : std::vector<std::shared_ptr<pf::ui::ViewController>>{};
    return panes.size() > 1 ? dynamic_cast<DetailViewController*>(panes[1].get()) : nullptr;
}

// The tablet pane's "Edit", as a person taps it.
std::string editInPane(VorlinAppDelegate& shell) {
    DetailViewController* pane = detailPane(shell);
    if (!pane || !pane->isViewLoaded() || pane->toolbar->items().empty()) {
        return "no detail pane with a toolbar";
    }
    NavButton* edit = pane->navButtonAt(pane->toolbar->items().size() - 1);
    if (!edit || edit->title() != "Edit") {
        return std::string(kSkipped) + "the pane reads no entry";
    }
    edit->btn().sendActionsForControlEvents(pf::ui::kControlEventTouchUpInside);
    return pane->isEditing() ? "" : "the pane did not start editing";
}

// The newest photo full screen, presented as the reader presents it.
std::string showGallery(VorlinAppDelegate& shell) {
    auto index = shell.journalIndex();
    auto photos = index ? index->entriesWithPhotos() : std::nullopt;
    if (!photos || photos->empty()) {
        return std::string(kSkipped) + "the journal has no photos";
    }
    auto& factory = EntryReaderSeams::shared().photoGallery;
    auto gallery = factory ? factory(photos->front()) : nullptr;
    if (!gallery) {
        return "no gallery is bound";
    }
    pf::ui::ViewController* presenter =
        shell.splitViewController()
            ? static_cast<pf::ui::ViewController*>(shell.splitViewController().get())
            : shell.navigationController().get();
    if (!presenter) {
        return "nothing to present the gallery from";
    }
    auto navigation = VLNavigationController::initWithRootViewController(gallery);
    navigation->modalPresentationStyle = pf::ui::ModalPresentationStyle::FullScreen;
    presenter->presentViewController(navigation, true);
    return "";
}

// The settings root, as "Settings" on the home screen opens it (without the flip).
std::string showSettings(VorlinAppDelegate& shell) {
    shell.loadSettingsAnimated(false);
    pf::ui::ViewController* presenter = shell.rootPresenter();
    return presenter && presenter->presentedViewController() ? "" : "the settings did not open";
}

// The sync settings, as the shell opens them.
std::string showSyncSettings(VorlinAppDelegate& shell) {
    return shell.loadSyncSettings() ? "" : "the sync settings did not open";
}

// A step whose screen this build has no binding for: named in the output, not taken.
TourStep unbound(const std::string& screen) {
    return {screen, [screen](VorlinAppDelegate&) {
                return std::string(kSkipped) + "no " + screen + " screen is bound";
            }};
}

std::vector<TourStep> tourSteps(VorlinAppDelegate& shell) {
    const ShellScreens::Bindings& bindings = shell.screens().bindings();
    std::vector<TourStep> steps = {
        {"home", showHome},
        {"years", showYears},
        {"timeline", [](VorlinAppDelegate&) { return openURL("vorlin://entries"); }},
        {"starred", [](VorlinAppDelegate&) { return openURL("vorlin://starred"); }},
        {"calendar", [](VorlinAppDelegate&) { return openURL("vorlin://calendar"); }},
        {"photos", showPhotos},
        {"entry", readFirstEntry},
    };
    if (pf::ui::Device::isPad()) {
        steps.push_back({"entry-editing", editInPane});
    }
    steps.push_back(bindings.entryEditor ? TourStep{"new-entry",
                                                    [](VorlinAppDelegate&) {
                                                        return openURL("vorlin://post?entry=Hello");
                                                    }}
                                         : unbound("new-entry"));
    steps.push_back(EntryReaderSeams::shared().photoGallery ? TourStep{"gallery", showGallery}
                                                            : unbound("gallery"));
    steps.push_back(bindings.settings ? TourStep{"settings", showSettings} : unbound("settings"));
    // Last: the settings sheet stays over whatever the tour showed before.
    steps.push_back(bindings.syncSettings ? TourStep{"sync-settings", showSyncSettings}
                                          : unbound("sync-settings"));
    return steps;
}

bool writePNG(pf::ui::View& view, double scale, const std::string& path, std::string& why) {
    std::shared_ptr<pf::Image> image = pf::ui::renderView(view, scale);
    std::optional<pf::Value::Data> png = image ? image->PNGRepresentation() : std::nullopt;
    if (!png) {
        why = "the picture could not be encoded";
        return false;
    }
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(png->data()), std::streamsize(png->size()));
    out.close();
    if (!out) {
        why = "could not write " + path;
        return false;
    }
    return true;
}

}  // namespace

int runPictureTour(VorlinAppDelegate& shell, const std::string& directory, bool tablet,
                   double scale, const std::string& programName) {
    std::string folder = directory + (tablet ? "/tablet" : "/phone");
    std::error_code ec;
    std::filesystem::create_directories(folder, ec);
    if (ec) {
        std::fprintf(stderr, "vorlin: cannot make %s: %s\n", folder.c_str(), ec.message().c_str());
        return 1;
    }
    auto clock = std::make_shared<pf::ManualClock>();
    pf::Clock::install(clock);
    pf::ui::Application& application = pf::ui::Application::shared();
    application.setInstanceChannelPath("");
    // The tour shows the journal's screens, not the welcome slides or the iCloud notice of a
    // first run (asking marks the notice as shown).
    shell.updatePreviousVersion();
    (void)shell.isFirstLaunchWithiCloudSupport();
    application.launch({programName});
    application.becomeActive();
    int status = 0;
    if (shell.startupFailed() || !shell.window()) {
        std::fprintf(stderr, "vorlin: pictures: step launch failed: no journal could be opened\n");
        status = 1;
    }
    std::vector<TourStep> steps = status == 0 ? tourSteps(shell) : std::vector<TourStep>{};
    for (size_t i = 0; i < steps.size(); ++i) {
        const TourStep& step = steps[i];
        std::string why = step.action(shell);
        settle(shell, *clock);
        if (why.rfind(kSkipped, 0) == 0) {
            std::printf("vorlin: pictures: step %s %s\n", step.screen.c_str(), why.c_str());
            continue;
        }
        std::string number = std::to_string(i + 1);
        if (number.size() < 2) {
            number.insert(0, "0");
        }
        std::string path = folder + "/" + number + "-" + step.screen + ".png";
        if (why.empty() && shell.window()) {
            writePNG(*shell.window(), scale, path, why);
        }
        if (!why.empty()) {
            std::fprintf(stderr, "vorlin: pictures: step %s failed: %s\n", step.screen.c_str(),
                         why.c_str());
            status = 1;
            break;
        }
        std::printf("%s\n", path.c_str());
    }
    application.terminate();
    shell.tearDownDataModel();
    pumpEvents();
    pf::Clock::install(nullptr);
    return status;
}

}  // namespace vlmain

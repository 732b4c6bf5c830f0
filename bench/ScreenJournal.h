// What the screen benchmarks stand on: a generated journal in a container of its own, indexed
// once (with its search index and image cache unless told otherwise), behind the real shell,
// and a phone window whose navigation starts at a plain screen. Qt runs offscreen.
#pragma once

#include <cstdlib>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>

#include "VLCore/Model/ImageCacheDatasource.h"
#include "VLCore/Model/VLImageCache.h"
#include "VLCore/Model/VLJournalIndex.h"
#include "VLCore/Model/VLJournalPackageFile.h"
#include "VLCore/Model/VLSearchIndex.h"
#include "VLCore/Model/VLSearchIndexQueue.h"
#include "app/shell/VorlinAppDelegate.h"
#include "bench/JournalPackageGenerator.h"
#include "platform/coredata/ManagedObjectContext.h"
#include "platform/coredata/PersistentStoreCoordinator.h"
#include "platform/dispatch/RunLoop.h"
#include "platform/foundation/Container.h"
#include "platform/ui/Application.h"
#include "platform/ui/NavigationController.h"
#include "platform/ui/QtRuntime.h"
#include "platform/ui/Window.h"

namespace vlbench {

// Building a ScreenJournal writes a generated package into a temporary container, indexes it, and
// only then puts the index behind the app delegate and a visible window, so a benchmark starts
// with the indexing already paid for. The options matter only during construction. The current
// container and the application's delegate belong to the whole process, so one journal at a time
// can hold them. Teardown goes from the interface, through work still queued on the main loop, to
// the cache and index, and last to the folder.
struct ScreenJournalOptions {
    // Names the temporary folder.
    std::string name;
    JournalPackageOptions plan;
    // Without them the index gets neither an image cache nor a search index.
    bool cacheAndSearch = true;
    // Runs on the written package before it is indexed (photos put in place, ...).
    std::function<void(const GeneratedJournal&)> beforeIndexing;
};

struct ScreenJournal {
    std::filesystem::path folder;
    std::shared_ptr<pf::Container> container;
    GeneratedJournal generated;
    std::shared_ptr<ImageCacheDatasource> datasource = std::make_shared<ImageCacheDatasource>();
    std::shared_ptr<VLImageCache> cache;
    std::shared_ptr<VLSearchIndexQueue> searchQueue;
    std::shared_ptr<VLJournalIndex> index;
    // Held by value, and its address is given to the application as delegate, so this object has
    // to stay where it was built until the destructor clears that pointer.
    VorlinAppDelegate shell;
    std::shared_ptr<pf::ui::Window> window;
    std::shared_ptr<pf::ui::NavigationController> navigation;

    explicit ScreenJournal(const ScreenJournalOptions& options) {
        ::setenv("QT_QPA_PLATFORM", "offscreen", 1);
        // The platform variable must be set by now, because Qt chooses its platform plugin when
        // the application object is constructed.
        pf::ui::ensureQtApplication();
        std::string pattern =
            (std::filesystem::temp_directory_path() / ("vl-" + options.name + "-bench-XXXXXX"))
                .string();
        // mkdtemp rewrites the six X characters in place, so `pattern` must be a writable string:
        // the name "scroll" gives vl-scroll-bench- and six generated characters.
        folder = ::mkdtemp(pattern.data());
        container = std::make_shared<pf::Container>((folder / "container").string());
        container->create();
        pf::Container::setCurrent(container);

        pf::URL packageURL = pf::URL::fileURL(container->documentsPath() + "/Journal.vorlin", true);
        generated = generateJournalPackage(packageURL, options.plan);
        if (options.beforeIndexing) {
            options.beforeIndexing(generated);
        }

        pf::Error error;
        auto store = VLJournalIndex::prepareStoreAtURL(
            pf::URL::fileURL(container->documentsPath() + "/Journal.sqlite"), &error);
        // When this is skipped, `cache` and `searchQueue` stay null and the index is created with
        // null for both.
        if (options.cacheAndSearch) {
            pf::URL fts = pf::URL::fileURL(container->applicationSupportPath() + "/indexes/fts.db");
            VLSearchIndex::prepareIndexAtFileURL(fts, false, &error);
            searchQueue = VLSearchIndexQueue::initWithIndexFileURL(fts);
            cache = std::make_shared<VLImageCache>(
                pf::URL::fileURL(container->cachesPath() + "/Images", true));
            cache->setDatasource(datasource);
        }
        index = VLJournalIndex::initWithPersistentStoreCoordinator(store, generated.package, cache,
                                                                   searchQueue);
        index->performFullRefreshAndForceUpdate(false);
        auto loop = pf::RunLoop::main();
        // Allows up to an hour for the index to go idle, then up to a minute for its context to
        // have no changes; the save writes what the context still holds.
        loop->runUntil([&] { return index->isIdle(); }, 3600);
        loop->runUntil([&] { return !index->managedObjectContext()->hasChanges(); }, 60);
        index->managedObjectContext()->save();

        pf::ui::Application::shared().setDelegate(&shell);
        shell.setJournalIndex(index);
        window = std::make_shared<pf::ui::Window>(pf::Rect{0, 0, 320, 480});
        navigation =
            pf::ui::NavigationController::withRoot(std::make_shared<pf::ui::ViewController>());
        window->setRootViewController(navigation);
        window->makeKeyAndVisible();
        shell.setWindow(window);
        shell.setNavigationController(navigation);
    }

    ~ScreenJournal() {
        // Screens a benchmark pushed go first, while the shell, index and cache they may use are
        // still in place.
        navigation->popToRootViewController(false);
        shell.setNavigationController(nullptr);
        shell.setWindow(nullptr);
        shell.setJournalIndex(nullptr);
        pf::ui::Application::shared().setDelegate(nullptr);
        window.reset();
        navigation.reset();
        // Turns the loop without waiting until nothing is left to run, so that blocks queued while
        // the interface closed run before the index goes.
        while (pf::RunLoop::main()->runOnce(0)) {
        }
        if (cache) {
            cache->waitUntilAllOperationsAreFinished();
        }
        index.reset();
        searchQueue.reset();
        if (cache) {
            cache->setDatasource({});
        }
        std::error_code ignored;
        // The error code form does not throw; an exception leaving a destructor would end the
        // program.
        std::filesystem::remove_all(folder, ignored);
    }
};

}  // namespace vlbench

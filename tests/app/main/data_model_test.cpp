// The data model in temporary containers: which package opens, a second set-up, a broken index
// store set aside and rebuilt from the package, a documents folder that cannot hold a journal,
// a journal that cannot be opened, and the tear-down.
#include <gtest/gtest.h>

#include <sys/resource.h>

#include <algorithm>
#include <csignal>
#include <fstream>
#include <functional>
#include <sstream>

#include "LaunchScene.h"
#include "VLCore/CoreData/VLEntry.h"
#include "VLCore/Model/ImageCacheDatasource.h"
#include "VLCore/Model/VLImageCache.h"
#include "app/shell/HUDManager.h"
#include "capture/PhotoPickerManager.h"
#include "platform/foundation/Log.h"
#include "platform/ui/NavigationController.h"
#include "screens/browse/VLHomeScreenViewController.h"
#include "tests/support/journal/DemoJournalFixture.h"
#include "widgets/ProgressHUD.h"

namespace {

using launchtest::LaunchTest;

std::string readFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream out;
    out << in.rdbuf();
    return out.str();
}

// While it lives, no file of this process grows by a byte, as on a full disk: the kernel
// refuses the write (root included) instead of sending the signal that would end the process.
class NoRoomOnDisk {
  public:
    NoRoomOnDisk() {
        previousSignal_ = std::signal(SIGXFSZ, SIG_IGN);
        getrlimit(RLIMIT_FSIZE, &previous_);
        rlimit none = previous_;
        none.rlim_cur = 0;
        setrlimit(RLIMIT_FSIZE, &none);
    }
    ~NoRoomOnDisk() {
        setrlimit(RLIMIT_FSIZE, &previous_);
        std::signal(SIGXFSZ, previousSignal_);
    }
    NoRoomOnDisk(const NoRoomOnDisk&) = delete;
    NoRoomOnDisk& operator=(const NoRoomOnDisk&) = delete;

  private:
    rlimit previous_{};
    void (*previousSignal_)(int) = SIG_DFL;
};

bool showsOverlay(pf::ui::View& view) {
    for (const auto& sub : view.subviews()) {
        if (dynamic_cast<ProgressHUD*>(sub.get()) || showsOverlay(*sub)) {
            return true;
        }
    }
    return false;
}

class DataModelTest : public LaunchTest {
  protected:
    // The identifiers of the entries the index lists, in its order.
    std::vector<std::string> listedEntries() {
        std::vector<std::string> listed;
        auto all = shell->journalIndex()->allEntries();
        EXPECT_TRUE(all);
        for (const auto& entry : all.value_or(decltype(all)::value_type{})) {
            listed.push_back(entry->uuid().value_or(""));
        }
        return listed;
    }
};

TEST_F(DataModelTest, ARememberedPackageThatIsGoneIsIgnoredAndTheSearchStartsAgain) {
    SettingsManager::setJournalPackageURL(pf::URL::fileURL(documents() + "/Gone.vorlin", true));
    ASSERT_TRUE(launch());
    ASSERT_TRUE(shell->journalFile());
    EXPECT_EQ(shell->journalFile()->packageURL().path(),
              pf::URL::fileURL(documents() + "/Journal.vorlin", true).path());
    ASSERT_TRUE(SettingsManager::journalPackageURL());
    EXPECT_EQ(SettingsManager::journalPackageURL()->path(),
              shell->journalFile()->packageURL().path());
    EXPECT_FALSE(shell->journalFile()->isUbiquitous());
}

// A copied or restored container remembers the package of the container it was copied from:
// the journal opened and written is always the one inside the container.
TEST_F(DataModelTest, ARememberedPackageOutsideTheContainerIsNotOpened) {
    struct Case {
        const char* name;
        std::string remembered;  // made as a package with one entry
        bool inside;
    };
    const std::string root = container.rootPath();
    const Case cases[] = {
        {"the container it was copied from", root + "/../original/Documents/Journal.vorlin", false},
        {"a folder whose name only starts like the container's", root + "-copy/Journal.vorlin",
         false},
        {"inside, named through a detour", root + "/Documents/../Documents/Mine.vorlin", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        shell = std::make_unique<VorlinAppDelegate>();
        shell->screens().bind(vlmain::screenBindings());
        pf::ui::Application::shared().setDelegate(shell.get());
        const pf::URL remembered = pf::URL::fileURL(c.remembered, true);
        auto theirs = VLJournalPackageFile::initWithURL(remembered, true);
        ASSERT_TRUE(theirs);
        auto old = VLJournalEntryFile::emptyJournalEntry();
        old->setString("Written in the other journal.");
        ASSERT_TRUE(old->saveToJournal(theirs));
        const std::string oldEntry = c.remembered + "/entries/" + old->uuid() + ".vlentry";
        const std::string before = readFile(oldEntry);
        ASSERT_FALSE(before.empty());
        SettingsManager::setJournalPackageURL(remembered);

        ASSERT_TRUE(launch());
        ASSERT_TRUE(shell->journalFile());
        const std::string opened = shell->journalFile()->packageURL().path();
        auto entry = VLJournalEntryFile::emptyJournalEntry();
        entry->setString("Written in this container.");
        ASSERT_TRUE(shell->journalIndex()->saveEntryFile(*entry));
        const std::string written = opened + "/entries/" + entry->uuid() + ".vlentry";
        const std::string leaked = c.remembered + "/entries/" + entry->uuid() + ".vlentry";
        EXPECT_TRUE(exists(written));
        if (c.inside) {
            EXPECT_EQ(std::filesystem::weakly_canonical(opened),
                      std::filesystem::weakly_canonical(c.remembered));
        } else {
            EXPECT_EQ(opened, pf::URL::fileURL(documents() + "/Journal.vorlin", true).path());
            EXPECT_FALSE(exists(leaked)) << "written into the other journal";
            EXPECT_EQ(readFile(oldEntry), before);
            ASSERT_TRUE(SettingsManager::journalPackageURL());
            EXPECT_EQ(SettingsManager::journalPackageURL()->path(), opened);
        }
        shell->tearDownDataModel();
        pump();
        std::filesystem::remove_all(documents());
        SettingsManager::setJournalPackageURL(std::nullopt);
    }
}

// A container copied whole (`cp -a`, as a backup or a try of --container) remembers the
// original's package: the copy opens its own journal at the same place below it, with its
// entries, wherever the original's was (the iCloud stand-in, or moved out of it with the stale
// package left there), with or without iCloud; and a container whose documents folder is a link
// names its own journal through that link.
TEST_F(DataModelTest, ACopiedContainerOpensItsOwnJournalAtTheRememberedPlace) {
    const std::string iCloud =
        std::string("iCloud/") + pf::UbiquityContainer::kDefaultIdentifier + "/Documents/";
    struct Case {
        const char* name;
        std::string remembered;             // below the original, or this container when `own`
        std::vector<std::string> packages;  // made here, each with an entry; the first opens
        bool iCloudOn;
        bool own = false;              // remembered below this container as written
        bool linkedDocuments = false;  // this container's Documents is a link to another folder
        bool originalGone = false;     // a backup restored where the original no longer is
    };
    const Case cases[] = {
        {"the iCloud journal, started without iCloud",
         iCloud + "Journal_vorlin",
         {iCloud + "Journal_vorlin"},
         false},
        {"the iCloud journal, started with iCloud",
         iCloud + "Journal_vorlin",
         {iCloud + "Journal_vorlin"},
         true},
        {"moved out of iCloud, the stale iCloud package left",
         "Documents/Journal.vorlin",
         {"Documents/Journal.vorlin", iCloud + "Journal_vorlin"},
         true},
        {"a plain copy", "Documents/Journal.vorlin", {"Documents/Journal.vorlin"}, false},
        {"a journal of another name",
         "Documents/Travel.vorlin",
         {"Documents/Travel.vorlin", "Documents/Journal.vorlin"},
         false},
        {"its own, through a linked documents folder",
         "Documents/Travel.vorlin",
         {"Documents/Travel.vorlin", "Documents/Journal.vorlin"},
         false,
         true,
         true},
        {"the iCloud journal of a backup whose original is gone",
         iCloud + "Journal_vorlin",
         {iCloud + "Journal_vorlin"},
         false,
         false,
         false,
         true},
    };
    const std::string root = container.rootPath();
    const std::string base = std::filesystem::path(root).parent_path().string();
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string original = base + "/original-" + std::to_string(n);
        if (c.linkedDocuments) {
            const std::string shared = base + "/shared-" + std::to_string(n);
            std::filesystem::create_directories(shared);
            std::filesystem::remove_all(documents());
            std::filesystem::create_directory_symlink(shared, documents());
        }
        ++n;
        auto makePackage = [](const std::string& path, const std::string& text) {
            auto package = VLJournalPackageFile::initWithURL(pf::URL::fileURL(path, true), true);
            EXPECT_TRUE(package) << path;
            auto entry = VLJournalEntryFile::emptyJournalEntry();
            entry->setString(text);
            EXPECT_TRUE(package && entry->saveToJournal(package)) << path;
            return entry->uuid();
        };
        std::vector<std::string> entries;
        for (const std::string& package : c.packages) {
            entries.push_back(makePackage(root + "/" + package, "In " + package));
        }
        const std::string remembered = (c.own ? root : original) + "/" + c.remembered;
        if (!c.own && !c.originalGone) {
            makePackage(remembered, "In the original");
        }
        SettingsManager::setJournalPackageURL(pf::URL::fileURL(remembered, true));
        pf::UbiquityContainer::setAvailable(c.iCloudOn);
        shell = std::make_unique<VorlinAppDelegate>();
        shell->screens().bind(vlmain::screenBindings());
        pf::ui::Application::shared().setDelegate(shell.get());

        pf::LogCapture log;
        ASSERT_TRUE(launch());
        ASSERT_TRUE(shell->journalFile());
        const std::string expected = pf::URL::fileURL(root + "/" + c.packages[0], true).path();
        EXPECT_EQ(shell->journalFile()->packageURL().path(), expected);
        ASSERT_TRUE(SettingsManager::journalPackageURL());
        EXPECT_EQ(SettingsManager::journalPackageURL()->path(), expected);
        ASSERT_TRUE(waitForIndex());
        EXPECT_EQ(listedEntries(), std::vector<std::string>{entries[0]});
        if (std::find(c.packages.begin(), c.packages.end(), "Documents/Journal.vorlin") ==
            c.packages.end()) {
            EXPECT_FALSE(exists(documents() + "/Journal.vorlin")) << "an empty journal was made";
        }
        EXPECT_EQ(log.contains("outside the container"), !c.own);

        shell->tearDownDataModel();
        pump();
        std::filesystem::remove_all(documents());
        std::filesystem::create_directories(documents());
        std::filesystem::remove_all(container->ubiquityPath());
        std::filesystem::create_directories(container->ubiquityPath());
        pf::UbiquityContainer::setAvailable(false);
        SettingsManager::setJournalPackageURL(std::nullopt);
    }
}

TEST_F(DataModelTest, AFreshInstallWithICloudAndNoDropboxCreatesItsPackageInICloud) {
    pf::UbiquityContainer::setAvailable(true);
    ASSERT_TRUE(launch());
    ASSERT_TRUE(shell->journalFile());
    EXPECT_TRUE(shell->journalFile()->isUbiquitous());
    EXPECT_EQ(shell->journalFile()->packageURL().path(),
              pf::URL::fileURL(iCloudDocuments() + "/Journal_vorlin", true).path());
    EXPECT_FALSE(exists(documents() + "/Journal.vorlin"));
    ASSERT_TRUE(shell->ubiquitySync());
    EXPECT_EQ(shell->currentSync(), shell->ubiquitySync());
}

TEST_F(DataModelTest, ALinkedDropboxNeverTakesThePackageFromICloud) {
    vltest::StorageService service;
    linkStorageService(service);
    pf::UbiquityContainer::setAvailable(true);
    std::filesystem::create_directories(iCloudDocuments());
    ASSERT_TRUE(VLJournalPackageFile::initWithURL(
        pf::URL::fileURL(iCloudDocuments() + "/Journal_vorlin", true), true));
    ASSERT_TRUE(launch());
    ASSERT_TRUE(shell->journalFile());
    EXPECT_FALSE(shell->journalFile()->isUbiquitous());
    EXPECT_EQ(shell->journalFile()->packageURL().path(),
              pf::URL::fileURL(documents() + "/Journal.vorlin", true).path());
    EXPECT_TRUE(shell->dropboxSync());
    EXPECT_FALSE(shell->ubiquitySync());
}

TEST_F(DataModelTest, ASecondSetUpWhileAnIndexExistsDoesNothing) {
    ASSERT_TRUE(launch());
    std::shared_ptr<VLJournalIndex> index = shell->journalIndex();
    std::shared_ptr<VLJournalPackageFile> file = shell->journalFile();
    std::shared_ptr<PhotoPickerManager> photos = shell->photoManager();
    ASSERT_TRUE(index);
    EXPECT_TRUE(shell->setupDataModel());
    EXPECT_EQ(shell->journalIndex(), index);
    EXPECT_EQ(shell->journalFile(), file);
    EXPECT_EQ(shell->photoManager(), photos);
}

// The index store is derived: garbage in its place is set aside, and a fresh store filled from
// the package lists every entry.
TEST_F(DataModelTest, GarbageInTheIndexStoreIsSetAsideAndTheIndexIsRebuilt) {
    std::vector<std::string> written;
    {
        vltest::DemoJournalIndex journal(container);
        written = journal.write(12).entryIDs;
        journal.waitForIndexing();
    }
    ASSERT_EQ(written.size(), 12u);
    const std::string store = documents() + "/Journal.sqlite";
    for (const char* suffix : {"-wal", "-shm"}) {
        std::filesystem::remove(store + suffix);
    }
    const std::string garbage = "this was never a database\n" + std::string(5000, 'x');
    container.writeFile("Documents/Journal.sqlite", garbage);

    ASSERT_TRUE(launch());
    EXPECT_FALSE(shell->startupFailed());
    EXPECT_TRUE(alertTitles().empty());
    ASSERT_TRUE(shell->journalIndex());
    ASSERT_TRUE(waitForIndex());
    std::vector<std::string> listed = listedEntries();
    std::sort(listed.begin(), listed.end());
    std::sort(written.begin(), written.end());
    EXPECT_EQ(listed, written);
    EXPECT_EQ(readFile(store + ".broken-1"), garbage);
}

// A start on a disk that takes no writes: the index store is sound and kept where it is (no
// copy set aside at this start or the next), the alert says why in the window once it shows,
// and a new entry asked for meanwhile leaves no spinner up. With room again, every entry is
// back.
TEST_F(DataModelTest, AStartOnAFullDiskSaysSoInTheWindowAndKeepsTheIndexStore) {
    std::vector<std::string> written;
    {
        vltest::DemoJournalIndex journal(container);
        written = journal.write(5).entryIDs;
        journal.waitForIndexing();
    }
    const std::string store = documents() + "/Journal.sqlite";
    const std::string before = readFile(store);
    ASSERT_FALSE(before.empty());
    for (int start = 1; start <= 2; ++start) {
        SCOPED_TRACE("start " + std::to_string(start));
        shell = std::make_unique<VorlinAppDelegate>();
        shell->screens().bind(vlmain::screenBindings());
        pf::ui::Application::shared().setDelegate(shell.get());
        {
            NoRoomOnDisk full;
            EXPECT_FALSE(launch());
        }
        EXPECT_TRUE(shell->startupFailed());
        EXPECT_FALSE(shell->journalIndex());
        auto shown = pf::ui::AlertPresentation::shown();
        ASSERT_EQ(shown.size(), 1u);
        auto* alert = dynamic_cast<pf::ui::AlertView*>(shown.front().get());
        ASSERT_TRUE(alert);
        EXPECT_EQ(alert->title, "The journal could not be opened");
        EXPECT_NE(alert->message.find("Free some space"), std::string::npos) << alert->message;
        EXPECT_EQ(alert->window(), shell->window().get()) << "raised where nobody sees it";
        EXPECT_FALSE(exists(store + ".broken-1"));
        EXPECT_EQ(readFile(store), before);

        // The home screen's new-entry button: its spinner goes with the add that cannot be.
        auto* home = dynamic_cast<VLHomeScreenViewController*>(
            shell->navigationController()->viewControllers().front().get());
        ASSERT_TRUE(home);
        home->addEntry();
        EXPECT_FALSE(shell->hudManager()->HUD());
        EXPECT_TRUE(pumpUntilEvent([&] {
            advance(0.1);
            return !showsOverlay(*shell->window());
        })) << "the spinner stays up";
        if (start == 1) {
            picture(*shell->window(), "start-on-a-full-disk");
        }
        // Answered, the start ends; the next one is made afresh.
        ASSERT_TRUE(pf::ui::AlertPresentation::answer(0));
        advance(1);
        shell->tearDownDataModel();
        pump();
        pf::ui::Application::shared().reset();
    }

    // Room again: the same store opens, with every entry.
    shell = std::make_unique<VorlinAppDelegate>();
    shell->screens().bind(vlmain::screenBindings());
    pf::ui::Application::shared().setDelegate(shell.get());
    ASSERT_TRUE(launch());
    EXPECT_TRUE(alertTitles().empty());
    ASSERT_TRUE(waitForIndex());
    std::vector<std::string> listed = listedEntries();
    std::sort(listed.begin(), listed.end());
    std::sort(written.begin(), written.end());
    EXPECT_EQ(listed, written);
    EXPECT_FALSE(exists(store + ".broken-1"));
}

// A file where the documents folder goes: no package can be made, the alert says so, and
// nothing of a journal is written anywhere.
TEST_F(DataModelTest, AFileWhereTheDocumentsFolderGoesGivesTheAlertAndWritesNothing) {
    std::filesystem::remove_all(documents());
    container.writeFile("Documents", "not a folder");
    EXPECT_FALSE(launch());
    EXPECT_TRUE(shell->startupFailed());
    EXPECT_EQ(alertTitles().size(), 1u);
    EXPECT_FALSE(shell->journalIndex());
    EXPECT_FALSE(shell->journalFile());
    EXPECT_FALSE(shell->photoManager());
    EXPECT_FALSE(SettingsManager::journalPackageURL());
    EXPECT_EQ(readFile(documents()), "not a folder");
    EXPECT_FALSE(exists(container->cachesPath() + "/Images"));
    EXPECT_FALSE(exists(container->applicationSupportPath() + "/indexes"));
    // The window still shows, under the alert.
    EXPECT_TRUE(shell->window());
    picture(*shell->window(), "documents-folder-is-a-file");
}

// A start that cannot go on says why in an alert (whose answer ends the process), whatever
// stopped it: a package that is there but cannot be opened, or a broken index store that
// cannot even be set aside.
TEST_F(DataModelTest, AStartThatCannotOpenTheJournalShowsAnAlertThatSaysWhy) {
    struct Case {
        const char* name;
        std::function<void()> breakIt;
        const char* mentioned;  // a word of the alert's title or message
    };
    const Case cases[] = {
        {"a remembered package whose entries are a file",
         [this] {
             const std::string package = documents() + "/Mine.vorlin";
             std::filesystem::create_directories(package);
             std::ofstream(package + "/entries") << "not a folder";
             SettingsManager::setJournalPackageURL(pf::URL::fileURL(package, true));
         },
         "entries"},
        {"a found package whose entries are a file",
         [this] {
             const std::string package = documents() + "/Journal.vorlin";
             std::filesystem::create_directories(package);
             std::ofstream(package + "/entries") << "not a folder";
         },
         "entries"},
        {"an index store that cannot be set aside",
         [this] {
             // A folder where the store goes, and the first name to set it aside under taken
             // by a link to nothing, which a folder cannot be renamed over.
             const std::string store = documents() + "/Journal.sqlite";
             std::filesystem::create_directories(store + "/inside");
             std::filesystem::create_symlink(documents() + "/nowhere", store + ".broken-1");
         },
         "Journal.sqlite"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        shell = std::make_unique<VorlinAppDelegate>();
        shell->screens().bind(vlmain::screenBindings());
        pf::ui::Application::shared().setDelegate(shell.get());
        c.breakIt();
        EXPECT_FALSE(launch());
        EXPECT_TRUE(shell->startupFailed());
        EXPECT_FALSE(shell->journalIndex());
        std::vector<std::string> texts;
        for (const auto& shown : pf::ui::AlertPresentation::shown()) {
            if (auto* alert = dynamic_cast<pf::ui::AlertView*>(shown.get())) {
                texts.push_back(alert->title + "\n" + alert->message);
            }
        }
        EXPECT_EQ(texts.size(), 1u);
        if (!texts.empty()) {
            EXPECT_NE(texts[0].find(c.mentioned), std::string::npos) << texts[0];
        }
        // The next case starts afresh.
        while (pf::ui::AlertPresentation::answer(0)) {
            advance(1);
        }
        shell->tearDownDataModel();
        pf::ui::Application::shared().setDelegate(nullptr);
        std::filesystem::remove_all(documents());
        std::filesystem::create_directories(documents());
        SettingsManager::setJournalPackageURL(std::nullopt);
    }
}

class OrderedCalendar : public ShellCalendarManager {
  public:
    explicit OrderedCalendar(VorlinAppDelegate& shell) : shell_(shell) {}
    ~OrderedCalendar() override {
        // The calendar goes first: the other three are still there.
        seenPhotoManager = shell_.photoManager() != nullptr;
        seenIndex = shell_.journalIndex() != nullptr;
        seenFile = shell_.journalFile() != nullptr;
    }
    std::shared_ptr<pf::ui::ViewController> getKalCalendar() override { return nullptr; }
    static inline bool seenPhotoManager = false, seenIndex = false, seenFile = false;

  private:
    VorlinAppDelegate& shell_;
};

TEST_F(DataModelTest, TearDownClearsTheFourFieldsInOrderAndKeepsTheImageCacheSource) {
    ASSERT_TRUE(launch());
    shell->setCalendarManager(std::make_shared<OrderedCalendar>(*shell));
    std::shared_ptr<ImageCacheDatasource> source = shell->imageCacheDatasource();
    std::shared_ptr<HUDManager> hud = shell->hudManager();
    std::shared_ptr<SettingsManager> settings = shell->settingsManager();
    ASSERT_TRUE(source);
    shell->tearDownDataModel();
    EXPECT_TRUE(OrderedCalendar::seenPhotoManager);
    EXPECT_TRUE(OrderedCalendar::seenIndex);
    EXPECT_TRUE(OrderedCalendar::seenFile);
    EXPECT_FALSE(shell->photoManager());
    EXPECT_FALSE(shell->journalIndex());
    EXPECT_FALSE(shell->journalFile());
    EXPECT_FALSE(shell->currentSync());
    EXPECT_EQ(shell->imageCacheDatasource(), source);
    EXPECT_EQ(shell->hudManager(), hud);
    EXPECT_EQ(shell->settingsManager(), settings);
    EXPECT_TRUE(shell->window());

    // A set-up after it opens the same package again, with the same thumbnail source.
    ASSERT_TRUE(shell->setupDataModel());
    EXPECT_EQ(shell->imageCacheDatasource(), source);
    EXPECT_TRUE(shell->journalIndex());
}

// The cache can outlive the application object (work on its queue holds it), but never reads
// through the data source that object owned.
TEST_F(DataModelTest, TheImageCacheLetsGoOfItsSourceWhenTheApplicationGoes) {
    ASSERT_TRUE(launch());
    std::shared_ptr<VLImageCache> cache = shell->journalIndex()->imageCache();
    ASSERT_TRUE(cache);
    EXPECT_EQ(cache->datasource(), shell->imageCacheDatasource());
    pf::ui::Application::shared().setDelegate(nullptr);
    shell.reset();
    EXPECT_EQ(cache->datasource(), nullptr);
}

}  // namespace

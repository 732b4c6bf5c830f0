// The photo manager with the application delegate as its host, over a real journal: the sheets
// and their buttons, library and camera photos with their metadata, files that are no picture,
// the Camera+ round trip, mail, the album, the overlay, and pictures of the sheets.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <climits>
#include <cstdlib>
#include <fstream>
#include <set>
#include <typeinfo>

#include "VLCore/Model/VLIndexedEntryFile.h"
#include "VLCore/Model/VLJournalEntryFile.h"
#include "VLCore/Model/VLJournalIndex.h"
#include "VLCore/Model/VLJournalPackageFile.h"
#include "app/settings/SettingsManager.h"
#include "app/shell/HUDManager.h"
#include "app/shell/HUDManagerPresenter.h"
#include "app/shell/VorlinAppDelegate.h"
#include "capture/CameraPlusIntegrationManager.h"
#include "capture/PhotoPickerManager.h"
#include "platform/coredata/PersistentStoreCoordinator.h"
#include "platform/dispatch/Thread.h"
#include "platform/foundation/DateFormatter.h"
#include "platform/foundation/FileManager.h"
#include "platform/foundation/Pasteboard.h"
#include "platform/graphics/ExifMetadata.h"
#include "platform/graphics/ImageProperties.h"
#include "platform/graphics/ImageSource.h"
#include "platform/ui/AlertView.h"
#include "platform/ui/Button.h"
#include "platform/ui/Device.h"
#include "platform/ui/NavigationController.h"
#include "platform/ui/SavedPhotosAlbum.h"
#include "platform/ui/SplitViewController.h"
#include "platform/ui/Window.h"
#include "tests/support/FakeCameraPlus.h"
#include "tests/support/TempContainer.h"
#include "tests/support/analytics/EventLog.h"
#include "tests/support/ui/InterfaceTest.h"

namespace {

using pf::ui::ViewController;
using EntryFilePtr = std::shared_ptr<VLJournalEntryFile>;

struct Fill {
    EntryFilePtr file;
    bool isNew = false;
    bool checkPhotoLocation = false;
    // Sampled during the call itself, because the overlay is already gone by the time a test gets
    // to look. PhotoPane stores a plain false here, so the value means something only for fills
    // that came through a PhotoEditor with a probe.
    bool overlayUp = false;
};

// Stands in for the entry editor and keeps what it is given instead of showing it. The fixture's
// isEntryEditor binding recognises it by its exact type, so a subclass would not count as an
// editor.
class PhotoEditor : public ViewController, public ShellEntryEditor {
  public:
    void updateControllerWithEntryFile(EntryFilePtr file, bool isNew, bool check) override {
        // The probe is tested before it is called: an editor that a test makes by hand has none,
        // and calling an empty std::function throws.
        fills.push_back({file, isNew, check, overlayUp && overlayUp()});
    }
    std::vector<Fill> fills;
    std::function<bool()> overlayUp;
};

// Stands in for the tablet's detail pane. Entry files arrive here through addEntryFile rather than
// through an editor, so tablet tests read pane->fills and not allFills().
class PhotoPane : public ViewController, public ShellDetailPane {
  public:
    void showLatestEntry(bool) override {}
    void addEntryFile(EntryFilePtr file, bool isNew, bool check) override {
        fills.push_back({file, isNew, check, false});
    }
    void showTimelinePopover() override {}
    void setEntry(std::shared_ptr<VLEntry>) override {}
    std::vector<Fill> fills;
};

// The least an entry list has to be for the shell's bindings; no test here looks at it.
class PhotoList : public ViewController, public ShellEntryList {
  public:
    bool isLoadedFromEntry() const override { return false; }
    void handleViewControllerPushed() override {}
};

// A gradient that depends on nothing but the pixel's position, so the same size gives the same
// pixels on each run. The channels are eight bits wide and wrap: at x = 1799 red is 257, stored as
// 1. That does no harm, as the tests compare sizes, metadata and encoded bytes, not colours.
std::shared_ptr<pf::Image> pattern(int width, int height) {
    return pf::Image::imageWithPixels(width, height, pf::PixelFormat::RGB, [](int x, int y) {
        return pf::Color{uint8_t(x / 7), uint8_t(y / 5), 140, 255};
    });
}

// With no properties the encoder's output is returned as it is; otherwise the properties are
// written into the finished JPEG without encoding the pixels a second time.
pf::Value::Data jpegOf(int width, int height, const pf::Value::Dictionary& exif = {}) {
    pf::Value::Data jpeg = *pattern(width, height)->JPEGRepresentation(0.9);
    return exif.empty() ? jpeg : *pf::ExifMetadata::replacingProperties(jpeg, exif);
}

// Data that cannot be opened as an image gives an empty dictionary, so a failed read shows up as
// missing properties in the checks that follow and not as a null dereference.
pf::Value::Dictionary propertiesOf(const pf::Value::Data& jpeg) {
    auto source = pf::ImageSource::withData(jpeg);
    return source ? source->properties(0) : pf::Value::Dictionary{};
}

// A value that is missing or not a string becomes nullopt, so a comparison with the expected text
// fails cleanly.
std::optional<std::string> text(const pf::Value& value) {
    return value.string() ? std::optional(*value.string()) : std::nullopt;
}

// A missing key yields one shared null value, which lets callers chain a further lookup. For a key
// that is found, the reference points into the dictionary, so it must not be kept longer than the
// dictionary lives.
const pf::Value& at(const pf::Value::Dictionary& d, const char* key) {
    static const pf::Value none;
    auto it = d.find(key);
    return it == d.end() ? none : it->second;
}

// Falls back to the working directory when VL_SOURCE_DIR is unset, giving "./resources".
std::string resourcesRoot() {
    const char* dir = std::getenv("VL_SOURCE_DIR");
    return std::string(dir ? dir : ".") + "/resources";
}

class PhotoPickerTest : public vltest::ui::InterfaceTest {
  protected:
    PhotoPickerTest() {
        ::setenv("VL_RESOURCE_DIR", resourcesRoot().c_str(), 1);
        // Kept because the sheet test points PATH at its own folders; the destructor puts it back
        // so that later tests in the process are not affected.
        savedPath = std::getenv("PATH") ? std::getenv("PATH") : "";
        pf::ui::Application::shared().setDelegate(&shell);
        ShellScreens::Bindings b;
        // Each request makes a new editor, and the fixture keeps a reference of its own so that
        // the fills can still be read after the shell has let the editor go. It also lets a test
        // count how many editors were asked for.
        b.entryEditor = [this](const std::string&) {
            auto editor = std::make_shared<PhotoEditor>();
            editor->overlayUp = [this] { return bool(hud->HUD()); };
            editors.push_back(editor);
            return editor;
        };
        b.entriesList = [](std::optional<int>, std::optional<std::string>, bool) {
            return std::make_shared<PhotoList>();
        };
        b.isEntryEditor = [](const ViewController& c) { return typeid(c) == typeid(PhotoEditor); };
        b.isDetailPane = [](const ViewController& c) { return typeid(c) == typeid(PhotoPane); };
        shell.screens().bind(b);
        // By default Camera+ is installed ("camplus"), new enough for the hand-off
        // ("cameraplus-picker"), and the store can be opened ("itms-apps"). Tests narrow this set
        // to get the other cases.
        urlOpener->setOpenableSchemes({"camplus", "cameraplus-picker", "itms-apps"});
        cameraPlus = std::make_shared<CameraPlusIntegrationManager>(pf::UserDefaults::standard());
        cameraPlus->callbackURLScheme = "vorlin";
        shell.setCameraPlusManager(cameraPlus);
        shell.setHudManager(hud);
        album = container.rootPath() + "/Pictures";
        // Saved photos land inside the temporary container, so a test can count them and nothing
        // reaches a real pictures folder.
        pf::ui::SavedPhotosAlbum::setDirectory(album);
        // Off by default, so that a file in the album comes from a step the test took on purpose.
        // The camera test switches it on.
        SettingsManager::setShouldSaveCameraRoll(false);
        manager = std::make_shared<PhotoPickerManager>(&shell);
        shell.setPhotoManager(manager);
    }
    // Takes things down from the outside in: open alerts first, then the manager, then the
    // journal, and last the process-wide settings. These are shared by all tests in the process,
    // so whatever stays set here would leak into the next one.
    ~PhotoPickerTest() override {
        // Answers one alert per round until none is left, with time in between for it to go and
        // for a following one to come up.
        while (pf::ui::AlertPresentation::answer(0))
            advance(1);
        manager->dismissActionSheet();
        advance(1);
        shell.setPhotoManager(nullptr);
        manager.reset();
        HUDPresenter::setShared(nullptr);
        closeJournal();
        pf::ui::Application::shared().setDelegate(nullptr);
        pf::ui::Device::reset();
        pf::ui::SavedPhotosAlbum::setDirectory(std::nullopt);
        pf::Pasteboard::closeAll();
        ::setenv("PATH", savedPath.c_str(), 1);
    }

    // Puts `root` on screen and points the shell and the overlay's presenter at the same window.
    // Calling it again replaces all three, which is how one test can go from the phone layout to
    // the tablet's.
    void show(std::shared_ptr<ViewController> root) {
        window = std::make_shared<pf::ui::Window>();
        window->setRootViewController(std::move(root));
        window->makeKeyAndVisible();
        shell.setWindow(window);
        HUDPresenter::setShared(std::make_shared<HUDManagerPresenter>(hud, window));
        advance(1);
    }
    // A button to anchor the sheets on, in `host`'s view.
    void addAnchor(ViewController& host, pf::Rect frame) {
        anchor = std::make_shared<pf::ui::Button>();
        anchor->setTitle("Photo");
        anchor->setBackgroundColor(pf::ui::Color::rgba(0.3, 0.45, 0.7));
        anchor->setFrame(frame);
        host.view().addSubview(anchor);
    }
    // The split controller is cleared explicitly, so that a layout set earlier in the same test
    // cannot be picked up. The anchor comes after show(), once the window is up.
    void phone() {
        pf::ui::Device::setUserInterfaceIdiom(pf::ui::UserInterfaceIdiom::Phone);
        home = std::make_shared<ViewController>();
        navigation = pf::ui::NavigationController::withRoot(home);
        shell.setNavigationController(navigation);
        shell.setSplitViewController(nullptr);
        show(navigation);
        addAnchor(*home, {250, 300, 60, 40});
    }
    // The mirror image of phone(): a split controller and no navigation controller on the shell.
    // The anchor sits in the detail pane, so sheets and popovers start from there.
    void tablet() {
        pf::ui::Device::setUserInterfaceIdiom(pf::ui::UserInterfaceIdiom::Pad);
        home = std::make_shared<ViewController>();
        pane = std::make_shared<PhotoPane>();
        split = std::make_shared<pf::ui::SplitViewController>();
        split->setViewControllers({pf::ui::NavigationController::withRoot(home), pane});
        shell.setSplitViewController(split);
        shell.setNavigationController(nullptr);
        show(split);
        addAnchor(*pane, {200, 60, 80, 40});
    }

    // The index is built on both the package and the store, so these come first. A failed ASSERT
    // returns from this helper and not from the test that called it.
    void openJournal() {
        pf::Error error;
        package = VLJournalPackageFile::initWithURL(
            pf::URL::fileURL(container.rootPath() + "/Documents/Journal.vorlin", true), true,
            &error);
        ASSERT_TRUE(package) << error.debugDescription();
        store = VLJournalIndex::prepareStoreAtURL(
            pf::URL::fileURL(container.rootPath() + "/Documents/Journal.sqlite"), &error);
        ASSERT_TRUE(store) << error.debugDescription();
        shell.setJournalIndex(
            VLJournalIndex::initWithPersistentStoreCoordinator(store, package, nullptr, nullptr));
        shell.setJournalFile(package);
    }
    // Lets go of the index and waits until it is really destroyed and its refresh thread has
    // ended, so that nothing still works on the files when the container goes.
    void closeJournal() {
        std::weak_ptr<VLJournalIndex> weak = shell.journalIndex();
        // Tests that never open a journal come through here too, and have nothing to wait for.
        if (weak.expired())
            return;
        // Fetched while the index can still be reached; after the next line there is no index left
        // to ask for its thread.
        auto thread = shell.journalIndex()->refreshThread();
        shell.setJournalIndex(nullptr);
        EXPECT_TRUE(pumpUntilEvent([&] { return weak.expired() && thread->isFinished(); }));
    }
    // An entry saved in the journal with `photo`.
    EntryFilePtr savedEntry(const std::optional<pf::Value::Data>& photo) {
        // Returns the file as the index reads it back, not the object that was saved, so the tests
        // start from what is in the journal. The fixed creation date matters: the mail test
        // expects it as "2012-05-17" in the subject and in the attachment's name.
        auto file = VLJournalEntryFile::emptyJournalEntry();
        file->setString("An entry");
        file->setCreationDate(*pf::DateFormatter("yyyy-MM-dd HH:mm").date("2012-05-17 12:30"));
        if (photo)
            file->setContentOfAttachment(*photo, VLEntryFileTypePhoto);
        pf::Error error;
        EXPECT_TRUE(shell.journalIndex()->saveEntryFile(*file, &error)) << error.debugDescription();
        return shell.journalIndex()->fileForUuid(file->uuid());
    }
    // The photo of the entry as the journal has it on disk.
    std::optional<pf::Value::Data> storedPhoto(const std::string& uuid) {
        // Looks the entry up afresh on each call and copies the bytes, so the result outlives the
        // file object. An entry that does not exist and one without a photo both give nullopt.
        auto file = shell.journalIndex()->fileForUuid(uuid);
        const pf::Value::Data* photo =
            file ? file->contentOfAttachmentNamed(VLEntryFileTypePhoto) : nullptr;
        return photo ? std::optional(*photo) : std::nullopt;
    }
    std::string writePicture(const std::string& name, const pf::Value::Data& data) {
        // The container creates the file empty and supplies its full path; the picture's bytes are
        // then written over it.
        std::string path = container.writeFile("Desktop/" + name, "");
        EXPECT_TRUE(pf::FileManager::writeFile(path, std::string(data.begin(), data.end())));
        return path;
    }

    // The titles in button order, "Cancel" included, or an empty list when the manager has no
    // sheet up.
    std::vector<std::string> sheetTitles() {
        std::vector<std::string> titles;
        if (auto* sheet = manager->currentActionSheet()) {
            for (long i = 0; i < sheet->numberOfButtons(); ++i)
                titles.push_back(sheet->buttonTitleAtIndex(i));
        }
        return titles;
    }
    // Taps a button of the sheet or alert on top and lets it go.
    void choose(const std::string& title) {
        // An answer that matches no button fails with the title in the message, so a button that
        // was renamed or left out is easy to spot.
        ASSERT_TRUE(pf::ui::AlertPresentation::answer(title)) << title;
        // The sheet goes, then what its button started slides in.
        advance(1);
        advance(1);
    }
    // Looks at the topmost presentation alone: if that is an action sheet the cast fails and the
    // result is null, even when an alert lies below it. The pointer owns nothing, so read the
    // alert before answering it.
    pf::ui::AlertView* shownAlert() {
        auto shown = pf::ui::AlertPresentation::shown();
        return shown.empty() ? nullptr : dynamic_cast<pf::ui::AlertView*>(shown.back().get());
    }
    // Ordered by editor first and by call within each editor. Fills of the tablet's pane are not
    // included, nor are those of an editor a test pushes by itself.
    std::vector<Fill> allFills() const {
        std::vector<Fill> fills;
        for (auto& e : editors)
            fills.insert(fills.end(), e->fills.begin(), e->fills.end());
        return fills;
    }
    // Runs the new-photo sheet's library choice for `target` with the chooser answering `path`;
    // waits for the editor.
    void pickFromLibrary(const EntryFilePtr& target, const std::string& path) {
        // Fills pile up over a test, so the wait is for one more than before. Waiting for any fill
        // at all would end at once on the second pick.
        size_t before = allFills().size();
        manager->createNewPhotoEntry(*anchor, target, std::nullopt);
        advance(1);
        // The answer has to be in place before the button is pressed, since pressing it is what
        // opens the chooser.
        fileChooser->script(path);
        choose(PhotoPickerManager::kChooseFromLibrary);
        ASSERT_TRUE(pumpUntilEvent([&] { return allFills().size() > before; }));
        advance(1);
    }
    // A folder that cannot be listed counts as empty, so tests can poll this before the first
    // photo is saved.
    std::vector<std::string> albumFiles() {
        return pf::FileManager::contentsOfDirectory(album).value_or(std::vector<std::string>{});
    }

    // Declared first and therefore destroyed last, after the members that may still refer to files
    // in its folders.
    vltest::TempContainer container;
    std::string savedPath;
    // Declared before the manager, which holds a plain pointer to it.
    VorlinAppDelegate shell;
    std::shared_ptr<HUDManager> hud = std::make_shared<HUDManager>();
    std::shared_ptr<CameraPlusIntegrationManager> cameraPlus;
    std::shared_ptr<PhotoPickerManager> manager;
    std::vector<std::shared_ptr<PhotoEditor>> editors;
    std::shared_ptr<pf::ui::Window> window;
    std::shared_ptr<ViewController> home;
    std::shared_ptr<pf::ui::NavigationController> navigation;
    std::shared_ptr<pf::ui::SplitViewController> split;
    std::shared_ptr<PhotoPane> pane;
    std::shared_ptr<pf::ui::Button> anchor;
    std::shared_ptr<VLJournalPackageFile> package;
    std::shared_ptr<pf::PersistentStoreCoordinator> store;
    std::string album;
};

// EXIF keeps coordinates unsigned with the hemisphere in a separate letter: 33.45 S, 70.66 W
// stands for -33.45, -70.66. South and west are chosen because losing the letters would move the
// photo to another part of the world, which a north-east position would hide.
const pf::Value::Dictionary kSouthWest = {
    {pf::kImagePropertyGPSDictionary,
     pf::Value(pf::Value::Dictionary{
         {"Latitude", 33.45}, {"LatitudeRef", "S"}, {"Longitude", 70.66}, {"LongitudeRef", "W"}})},
    {pf::kImagePropertyExifDictionary,
     pf::Value(pf::Value::Dictionary{{"DateTimeOriginal", "2012:05:17 14:03:22"}})}};

// Three parts share one phone layout: which buttons each sheet offers, how a dismissed button is
// matched to an action, and what "Cancel" and an outdated Camera+ lead to.
TEST_F(PhotoPickerTest, SheetsOfferWhatThereIsAndAnswerByTitleAndPosition) {
    phone();
    openJournal();
    auto entry = savedEntry(jpegOf(40, 30));
    // Whether mail is offered is steered through PATH: `bin` holds an executable xdg-email,
    // `empty` holds nothing.
    std::string bin = container.rootPath() + "/bin", empty = container.rootPath() + "/empty";
    pf::FileManager::createDirectory(bin, true);
    pf::FileManager::createDirectory(empty, true);
    std::ofstream(bin + "/xdg-email") << "#!/bin/sh\nexit 0\n";
    ::chmod((bin + "/xdg-email").c_str(), 0700);
    // The desktop transport takes the place of the fixture's scripted one for the table below, so
    // that the PATH of each row decides. The scripted one is put back after the loop.
    pf::ui::MailTransport::install(std::make_shared<pf::ui::DesktopMailTransport>());

    using V = std::vector<std::string>;
    // Five switches for what the device offers, then the exact titles expected on the new-photo,
    // options and remove sheets.
    struct Case {
        bool camera, library, mail, installed, handOff;
        V newPhoto, existing, remove;
    };
    // `handOff` changes no title: the third row has Camera+ installed without it and still lists
    // the Camera+ buttons. The update alert further down deals with that case once the button is
    // pressed. The second row shows the other end: with a library alone, a new photo has one
    // choice and "Cancel".
    const Case cases[] = {
        {true, true, true, true, true,
         V{"Take Photo", "Choose From Library", "Use Camera+", "Cancel"},
         V{"Email Photo", "Save to Camera Roll", "Edit with Camera+", "Cancel"},
         V{"Edit with Camera+", "Remove Photo", "Cancel"}},
        {false, true, false, false, false, V{"Choose From Library", "Cancel"},
         V{"Save to Camera Roll", "Cancel"}, V{"Remove Photo", "Cancel"}},
        {true, false, true, true, false, V{"Take Photo", "Use Camera+", "Cancel"},
         V{"Email Photo", "Save to Camera Roll", "Edit with Camera+", "Cancel"},
         V{"Edit with Camera+", "Remove Photo", "Cancel"}},
        {false, false, false, true, true, V{"Use Camera+", "Cancel"},
         V{"Save to Camera Roll", "Edit with Camera+", "Cancel"},
         V{"Edit with Camera+", "Remove Photo", "Cancel"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message()
                     << c.camera << c.library << c.mail << c.installed << c.handOff);
        pf::ui::ImagePickerController::installCameraSource(
            c.camera ? std::make_shared<pf::ui::ScriptedCameraSource>() : nullptr);
        fileChooser->available = c.library;
        ::setenv("PATH", (c.mail ? bin : empty).c_str(), 1);
        std::set<std::string> schemes{"itms-apps"};
        if (c.installed)
            schemes.insert("camplus");
        if (c.handOff)
            schemes.insert("cameraplus-picker");
        urlOpener->setOpenableSchemes(schemes);

        // The three sheets are asked for one after the other without closing any, to test the
        // replacement as well. Only this call passes a back text, yet "Back" is still expected
        // after the other two.
        manager->createNewPhotoEntry(*anchor, entry, "Back");
        advance(1);
        EXPECT_EQ(sheetTitles(), c.newPhoto);
        manager->presentPhotoOptionsFromView(*anchor, entry);
        advance(1);
        EXPECT_EQ(sheetTitles(), c.existing);
        manager->removePhotoFromEntry(*anchor, entry);
        advance(1);
        EXPECT_EQ(sheetTitles(), c.remove);
        // Each sheet replaced the one before: only the newest is up.
        ASSERT_EQ(pf::ui::AlertPresentation::shown().size(), 1u);
        EXPECT_EQ(pf::ui::AlertPresentation::shown()[0].get(), manager->currentActionSheet());
        EXPECT_EQ(manager->currentBackText(), "Back");
        EXPECT_EQ(manager->entryFile(), entry) << "the replaced sheets cleared nothing";
        EXPECT_EQ(SettingsManager::cameraPlusEntryId(), entry->uuid());
        // "Cancel" must be the last button whatever else is offered: with the three titles of the
        // first row's remove sheet its index is 2, with the two of the second row it is 1.
        EXPECT_EQ(pf::ui::AlertPresentation::shown()[0]->cancelButtonIndex,
                  long(c.remove.size()) - 1);
        manager->dismissActionSheet();
        advance(1);
        EXPECT_TRUE(pf::ui::AlertPresentation::shown().empty());
        // Taking a sheet down from code keeps the entry, unlike pressing "Cancel", which is
        // checked below.
        EXPECT_EQ(manager->entryFile(), entry);
    }
    pf::ui::MailTransport::install(mailTransport);
    fileChooser->available = true;

    // Only the first button can take a photo, the first two choose from the library; other
    // places, unknown titles and indexes outside the sheet do nothing.
    pf::ui::ImagePickerController::installCameraSource(
        std::make_shared<pf::ui::ScriptedCameraSource>());
    // These sheets are made by hand and handed straight to the dismissal method, so that titles
    // and positions can be paired in ways the manager's own sheets do not produce.
    struct Press {
        V titles;
        long index;
        bool presents;
    };
    // An action needs both the right title and an allowed position: "Take Photo" at index 1 does
    // nothing, and neither does "Choose From Library" at index 2, although both titles are known.
    const Press presses[] = {
        {V{"Choose From Library", "Take Photo", "Cancel"}, 1, false},
        {V{"Take Photo", "Use Camera+", "Choose From Library", "Cancel"}, 2, false},
        {V{"Take Photo", "Choose From Library", "Cancel"}, 1, true},
        {V{"Take Photo", "Cancel"}, 0, true},
        {V{"Take Photo", "Cancel"}, 7, false},
        {V{"Take Photo", "Cancel"}, LONG_MAX, false},
        {V{"Take a Photo", "Cancel"}, 0, false},
    };
    for (const Press& p : presses) {
        // The index is clamped just for this label, since some rows point outside their sheet:
        // index 7 with two titles becomes 1 and shows "Cancel". The call below still gets the raw
        // index.
        SCOPED_TRACE(p.titles[size_t(std::min(p.index, long(p.titles.size()) - 1))]);
        auto sheet = std::make_shared<pf::ui::ActionSheet>("", nullptr, "", "", p.titles);
        manager->didDismissWithButtonIndex(*sheet, p.index);
        // Checked before any time passes, so the picker has to be presented within the dismissal
        // call itself.
        EXPECT_EQ(navigation->presentedViewController() != nullptr, p.presents);
        advance(1);
        if (navigation->presentedViewController()) {
            // Clears the picker so that the next row does not take it for its own.
            navigation->dismissViewController(false);
            advance(1);
        }
    }

    // "Cancel" clears the stored entry but keeps the target for the photo to come.
    manager->createNewPhotoEntry(*anchor, entry, std::nullopt);
    advance(1);
    choose("Cancel");
    EXPECT_FALSE(manager->entryFile());
    EXPECT_EQ(SettingsManager::cameraPlusEntryId(), entry->uuid());

    // Camera+ too old for the hand-off: the update alert, whose "Update" opens the store.
    urlOpener->setOpenableSchemes({"camplus", "itms-apps"});
    manager->createNewPhotoEntry(*anchor, nullptr, std::nullopt);
    advance(1);
    choose("Use Camera+");
    pf::ui::AlertView* alert = shownAlert();
    ASSERT_TRUE(alert);
    EXPECT_EQ(alert->title, "Camera+ Update Required");
    EXPECT_EQ(alert->message,
              "This app requires a newer version of Camera+ than you have installed. Please "
              "update to the latest version from the App Store.");
    EXPECT_EQ(alert->buttonTitleAtIndex(0), "Cancel");
    EXPECT_EQ(alert->buttonTitleAtIndex(1), "Update");
    choose("Update");
    // Exactly one URL in the whole test: the store's. Camera+ itself was not opened before the
    // alert.
    ASSERT_EQ(urlOpener->openedURLs().size(), 1u);
    EXPECT_TRUE(urlOpener->openedURLs()[0].starts_with("itms-apps:"));
}

TEST_F(PhotoPickerTest, LibraryPhotosGetTheirPlaceAndDateAndOpenInTheEditor) {
    phone();
    openJournal();
    struct Case {
        const char* name;
        pf::Value::Dictionary exif;
        bool target;
    };
    // The order matters for the editor count: the first case finds no editor and creates one, the
    // second must reuse it, so the expected total is 1 both times.
    const Case cases[] = {{"south-west.jpg", kSouthWest, true}, {"plain.jpg", {}, false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EntryFilePtr target = c.target ? savedEntry(jpegOf(40, 30)) : nullptr;
        // Wider than the 1600 pixels expected in the journal, so the photo has to be scaled down
        // on its way in.
        std::string path = writePicture(c.name, jpegOf(1800, 1000, c.exif));
        size_t editorsBefore = editors.size();
        pickFromLibrary(target, path);

        std::vector<Fill> fills = allFills();
        ASSERT_FALSE(fills.empty());
        const Fill& fill = fills.back();
        // A pick without a target has to make a new entry; one with a target must come back as an
        // existing entry.
        EXPECT_EQ(fill.isNew, !c.target);
        EXPECT_TRUE(fill.checkPhotoLocation);
        EXPECT_TRUE(fill.overlayUp) << "the overlay shows while the photo is processed";
        EXPECT_FALSE(hud->HUD()) << "and is gone once the editor is there";
        EXPECT_EQ(editors.size(), editorsBefore + (editorsBefore ? 0 : 1)) << "one editor";
        EXPECT_FALSE(navigation->presentedViewController()) << "the picker went";
        if (c.target) {
            EXPECT_EQ(fill.file->uuid(), target->uuid());
        }
        EXPECT_FALSE(SettingsManager::cameraPlusEntryId()) << "the target is used once";

        // In the package, through the index.
        auto stored = storedPhoto(fill.file->uuid());
        ASSERT_TRUE(stored);
        auto properties = propertiesOf(*stored);
        int64_t width = at(properties, "PixelWidth").integer().value_or(0);
        int64_t height = at(properties, "PixelHeight").integer().value_or(0);
        EXPECT_EQ(width, 1600);
        EXPECT_LE(height, 1600);
        // The proportions survive the scaling: 1000 * 1600 / 1800 is 888.9, so 888 and 889 both
        // pass, whichever way it is rounded.
        EXPECT_NEAR(double(height), 1000.0 * 1600 / 1800, 1);
        const pf::Value& gps = at(properties, pf::kImagePropertyGPSDictionary);
        const pf::Value& exif = at(properties, pf::kImagePropertyExifDictionary);
        if (c.exif.empty()) {
            // A photo without metadata must not be given a place or a date. The GPS block may be
            // missing or empty; either is fine.
            EXPECT_TRUE(gps.isNull() || gps.dictionary()->empty());
            EXPECT_FALSE(text(exif["DateTimeOriginal"]));
            EXPECT_FALSE(text(exif["DateTimeDigitized"]));
        } else {
            EXPECT_EQ(text(gps["LatitudeRef"]), "S");
            EXPECT_EQ(text(gps["LongitudeRef"]), "W");
            // The fallback of -1 makes a missing coordinate fail the comparison. The small
            // tolerance leaves room for the way EXIF stores fractions.
            EXPECT_NEAR(gps["Latitude"].real().value_or(-1), 33.45, 1e-3);
            EXPECT_NEAR(gps["Longitude"].real().value_or(-1), 70.66, 1e-3);
            EXPECT_EQ(text(exif["DateTimeOriginal"]), "2012:05:17 14:03:22");
            // The source file carries DateTimeOriginal alone, so this second date has to be filled
            // in from it during the import.
            EXPECT_EQ(text(exif["DateTimeDigitized"]), "2012:05:17 14:03:22");
        }
    }
}

TEST_F(PhotoPickerTest, ACameraPhotoKeepsTheCamerasExifAndGoesToTheAlbum) {
    tablet();
    openJournal();
    SettingsManager::setShouldSaveCameraRoll(true);
    auto camera = std::make_shared<pf::ui::ScriptedCameraSource>();
    pf::ui::ImagePickerController::installCameraSource(camera);
    // A date that differs from the entry's own creation date in 2012, so the check below can tell
    // that it came from the camera.
    const pf::Value::Dictionary media = {
        {pf::kImagePropertyExifDictionary,
         pf::Value(pf::Value::Dictionary{{"DateTimeOriginal", "2011:01:02 03:04:05"}})}};
    camera->script(pattern(640, 480), media);
    // The entry starts without a photo, so whatever is stored at the end came from the camera.
    auto target = savedEntry(std::nullopt);

    manager->createNewPhotoEntry(*anchor, target, std::nullopt);
    advance(1);
    choose("Take Photo");
    ASSERT_TRUE(pumpUntilEvent([&] { return !pane->fills.empty(); }));
    advance(1);
    EXPECT_FALSE(split->presentedViewController());
    EXPECT_EQ(pane->fills[0].file->uuid(), target->uuid());
    EXPECT_FALSE(pane->fills[0].isNew);
    auto stored = storedPhoto(target->uuid());
    ASSERT_TRUE(stored);
    auto properties = propertiesOf(*stored);
    EXPECT_EQ(text(at(properties, pf::kImagePropertyExifDictionary)["DateTimeOriginal"]),
              "2011:01:02 03:04:05");
    // Below the 1600 pixel limit, so the width stays as it was taken.
    EXPECT_EQ(at(properties, "PixelWidth").integer(), 640);
    // Waited for separately, because the copy in the album may be finished later than the entry in
    // the pane.
    ASSERT_TRUE(pumpUntilEvent([&] { return albumFiles().size() == 1; }));
}

// Compares the manager's answer with what is read back from a JPEG of the same image. The turned
// copy covers an orientation other than upright.
TEST_F(PhotoPickerTest, MetadataOfAnImageIsWhatItsJPEGCarries) {
    auto upright = pattern(30, 20);
    auto turned = pf::Image::imageWithImage(upright, 1, pf::ImageOrientation::Right);
    for (const auto& image : {upright, turned}) {
        pf::Value read(propertiesOf(*image->JPEGRepresentation(1.0)));
        EXPECT_EQ(PhotoPickerManager::retrieveImageMetadata(*image), read);
    }
}

TEST_F(PhotoPickerTest, AFileThatIsNoPictureShowsTheAlertAndChangesNothing) {
    phone();
    openJournal();
    const pf::Value::Data photo = jpegOf(40, 30);
    auto target = savedEntry(photo);
    // The name promises a JPEG but the bytes hold no picture, so the extension alone must not be
    // enough to let the file in.
    std::string path = writePicture("broken.jpg", pf::Value::Data{0xFF, 0xD8, 0xFF, 0x00, 0x11});
    // The steps are written out because pickFromLibrary() waits for an editor to be filled, which
    // must not happen here.
    manager->createNewPhotoEntry(*anchor, target, std::nullopt);
    advance(1);
    fileChooser->script(path);
    choose(PhotoPickerManager::kChooseFromLibrary);
    ASSERT_TRUE(pumpUntilEvent([&] { return shownAlert() != nullptr; }));
    advance(1);
    EXPECT_EQ(shownAlert()->title, "Not a Photo");
    EXPECT_EQ(shownAlert()->message, "The chosen file is not a JPEG or PNG picture.");
    EXPECT_FALSE(hud->HUD()) << "the overlay is down";
    EXPECT_FALSE(navigation->presentedViewController());
    EXPECT_TRUE(editors.empty());
    // Compared byte for byte: the photo the entry had before is neither replaced nor encoded
    // again.
    EXPECT_EQ(storedPhoto(target->uuid()), photo);
    choose("Ok");
}

// Four trips to Camera+ in a row, sharing one journal. Each photo has its own width (40, 64, 32,
// 50), so a width tells which one ended up where, and the running count of fills shows that each
// trip opens the editor exactly once.
TEST_F(PhotoPickerTest, CameraPlusRoundTripsIntoTheChosenEntryOnly) {
    phone();
    openJournal();
    const pf::Value::Data before = jpegOf(40, 30);
    auto target = savedEntry(before);

    // Edited in Camera+: the target gets the photo back, and is forgotten.
    manager->presentPhotoOptionsFromView(*anchor, target);
    advance(1);
    choose(PhotoPickerManager::kEditWithCameraPlus);
    // The fake Camera+ reads its request from the URL the manager opened, and its answer is a
    // callback URL handed back by the test, so both directions of the exchange are covered.
    auto request = vltest::FakeCameraPlus::readRequest(urlOpener->openedURLs().back());
    ASSERT_TRUE(request);
    EXPECT_EQ(request->mode, "edit");
    // The stored bytes go out unchanged, not encoded a second time.
    EXPECT_EQ(request->photo, before);
    const pf::Value::Dictionary metadata = {
        {pf::kImagePropertyExifDictionary,
         pf::Value(pf::Value::Dictionary{{"DateTimeOriginal", "2010:10:10 10:10:10"}})}};
    std::string callback = vltest::FakeCameraPlus::answer(*request, jpegOf(64, 48), metadata);
    EXPECT_TRUE(manager->handleCameraPlusCallback(*pf::URL::parse(callback)));
    advance(1);
    ASSERT_EQ(allFills().size(), 1u);
    EXPECT_EQ(allFills()[0].file->uuid(), target->uuid());
    EXPECT_FALSE(allFills()[0].isNew);
    auto edited = storedPhoto(target->uuid());
    ASSERT_TRUE(edited);
    EXPECT_EQ(at(propertiesOf(*edited), "PixelWidth").integer(), 64);
    EXPECT_EQ(text(at(propertiesOf(*edited), pf::kImagePropertyExifDictionary)["DateTimeOriginal"]),
              "2010:10:10 10:10:10");
    EXPECT_FALSE(SettingsManager::cameraPlusEntryId());

    // A later Camera+ answer without a new sheet never lands in that entry.
    ASSERT_TRUE(cameraPlus->openCameraPlusPickerWithMode(CameraPlusIntegrationModeAll));
    request = vltest::FakeCameraPlus::readRequest(urlOpener->openedURLs().back());
    ASSERT_TRUE(request);
    EXPECT_TRUE(manager->handleCameraPlusCallback(
        *pf::URL::parse(vltest::FakeCameraPlus::answer(*request, jpegOf(32, 32)))));
    advance(1);
    ASSERT_EQ(allFills().size(), 2u);
    EXPECT_TRUE(allFills()[1].isNew);
    EXPECT_NE(allFills()[1].file->uuid(), target->uuid());
    EXPECT_EQ(at(propertiesOf(*storedPhoto(target->uuid())), "PixelWidth").integer(), 64);

    // Cancelled in Camera+: the entry keeps its photo and opens again.
    manager->removePhotoFromEntry(*anchor, target);
    advance(1);
    choose(PhotoPickerManager::kEditWithCameraPlus);
    request = vltest::FakeCameraPlus::readRequest(urlOpener->openedURLs().back());
    ASSERT_TRUE(request);
    EXPECT_TRUE(manager->handleCameraPlusCallback(
        *pf::URL::parse(vltest::FakeCameraPlus::cancel(*request))));
    advance(1);
    ASSERT_EQ(allFills().size(), 3u);
    EXPECT_EQ(allFills()[2].file->uuid(), target->uuid());
    // Still the 64 pixel photo of the first trip, byte for byte.
    EXPECT_EQ(storedPhoto(target->uuid()), edited);
    EXPECT_FALSE(SettingsManager::cameraPlusEntryId());

    // The target deleted meanwhile: its error, then the photo in a new entry.
    manager->createNewPhotoEntry(*anchor, target, std::nullopt);
    advance(1);
    choose(PhotoPickerManager::kUseCameraPlus);
    request = vltest::FakeCameraPlus::readRequest(urlOpener->openedURLs().back());
    ASSERT_TRUE(request);
    EXPECT_EQ(request->mode, "all");
    pf::Error error;
    // Deleted after the request went out, so the remembered id no longer leads to an entry when
    // the answer arrives.
    ASSERT_TRUE(shell.journalIndex()->deleteEntryFile(*target, &error)) << error.debugDescription();
    EXPECT_TRUE(manager->handleCameraPlusCallback(
        *pf::URL::parse(vltest::FakeCameraPlus::answer(*request, jpegOf(50, 20)))));
    advance(1);
    // Both must happen: the error is shown, and the photo is still kept in a new entry and not
    // dropped.
    ASSERT_TRUE(shownAlert());
    ASSERT_EQ(allFills().size(), 4u);
    EXPECT_TRUE(allFills()[3].isNew);
    EXPECT_EQ(at(propertiesOf(*storedPhoto(allFills()[3].file->uuid())), "PixelWidth").integer(),
              50);
    choose("Ok");
}

TEST_F(PhotoPickerTest, MailingSavingAndRemovingAPhoto) {
    // Started before the first action, so that the list compared further down is complete.
    vltest::EventLog events(container);
    phone();
    openJournal();
    const pf::Value::Data photo = jpegOf(40, 30);
    auto entry = savedEntry(photo);
    // An editor on the stack, which removing the photo refills.
    auto editor = std::make_shared<PhotoEditor>();
    // Pushed by the test and not requested through the binding, so it is not in `editors`; its
    // fills are read from the object directly.
    navigation->pushViewController(editor, false);
    advance(1);

    for (int result : {pf::ui::kMailComposeResultSent, pf::ui::kMailComposeResultFailed}) {
        SCOPED_TRACE(result);
        mailTransport->setResult(result);
        // The transport keeps the messages of earlier rounds, so each round waits for one more
        // than it started with.
        size_t sent = mailTransport->messages().size();
        manager->presentPhotoOptionsFromView(*anchor, entry);
        advance(1);
        choose(PhotoPickerManager::kEmailPhoto);
        ASSERT_TRUE(pumpUntilEvent([&] { return mailTransport->messages().size() == sent + 1; }));
        pump();
        advance(1);
        pf::ui::MailMessage message = mailTransport->messages().back();
        EXPECT_EQ(message.subject, "Photo: 2012-05-17");
        EXPECT_EQ(message.body, "");
        EXPECT_FALSE(message.isHTML);
        ASSERT_EQ(message.attachments.size(), 1u);
        EXPECT_EQ(message.attachments[0].fileName, "2012-05-17.jpg");
        EXPECT_EQ(message.attachments[0].mimeType, "image/jpeg");
        EXPECT_EQ(message.attachments[0].data, photo);
        EXPECT_FALSE(navigation->presentedViewController()) << "the composer went";
        pf::ui::AlertView* alert = shownAlert();
        // A failed send brings up an alert, a sent one stays silent. The alert is answered so that
        // it is not on top in the steps that follow.
        if (result == pf::ui::kMailComposeResultFailed) {
            ASSERT_TRUE(alert);
            EXPECT_EQ(alert->title, "Sending Failed");
            EXPECT_EQ(alert->message,
                      "Unable to send email, please check your network connection.");
            choose("Ok");
        } else {
            EXPECT_FALSE(alert);
        }
        EXPECT_EQ(manager->entryFile(), entry) << "mailing keeps the entry";
    }

    // Saving the same photo twice has to leave two files; the second must not overwrite the first.
    for (size_t saves = 1; saves <= 2; ++saves) {
        manager->presentPhotoOptionsFromView(*anchor, entry);
        advance(1);
        choose(PhotoPickerManager::kSaveToCameraRoll);
        ASSERT_TRUE(pumpUntilEvent([&] { return albumFiles().size() == saves; }));
    }
    for (const std::string& name : albumFiles()) {
        EXPECT_TRUE(name.ends_with(".jpg")) << name;
        // The album gets the entry's exact bytes, so metadata and quality are the same as in the
        // journal.
        EXPECT_EQ(pf::FileManager::contentsOfFile(album + "/" + name),
                  std::string(photo.begin(), photo.end()));
    }
    // "Photo: Email" is expected twice although the second mail failed: the event does not depend
    // on the outcome.
    EXPECT_EQ(events.names(), (std::vector<std::string>{"Photo: Email", "Photo: Email",
                                                        "Photo: Save to Camera Roll",
                                                        "Photo: Save to Camera Roll"}));

    manager->removePhotoFromEntry(*anchor, entry);
    advance(1);
    choose(PhotoPickerManager::kRemovePhoto);
    ASSERT_EQ(editor->fills.size(), 1u);
    // The entry as it is on disk now, its photo removed and marked for the next save.
    ASSERT_TRUE(editor->fills[0].file);
    EXPECT_EQ(editor->fills[0].file->uuid(), entry->uuid());
    EXPECT_FALSE(editor->fills[0].isNew);
    EXPECT_FALSE(editor->fills[0].checkPhotoLocation);
    EXPECT_FALSE(editor->fills[0].file->contentOfAttachmentNamed(VLEntryFileTypePhoto));
    // The mark is what makes the next save carry the removal; up to then it exists just in the
    // file object given to the editor.
    EXPECT_TRUE(editor->fills[0].file->attachmentIsDirty(VLEntryFileTypePhoto));
}

TEST_F(PhotoPickerTest, PicturesOfTheSheetsAndTheLibraryPopover) {
    openJournal();
    // The phone goes first so that the loop ends in the tablet layout, which the popover part
    // below relies on. Both layouts use the one journal opened above.
    for (bool pad : {false, true}) {
        pad ? tablet() : phone();
        auto entry = savedEntry(jpegOf(40, 30));
        std::string idiom = pad ? "pad" : "phone";
        manager->createNewPhotoEntry(*anchor, entry, std::nullopt);
        advance(1);
        picture(*window, "new_photo_sheet_" + idiom);
        // The earlier sheet is left up on purpose; asking for the next one replaces it, so each
        // picture shows one sheet.
        manager->presentPhotoOptionsFromView(*anchor, entry);
        advance(1);
        picture(*window, "photo_options_sheet_" + idiom);
        manager->removePhotoFromEntry(*anchor, entry);
        advance(1);
        picture(*window, "remove_photo_sheet_" + idiom);
        manager->dismissActionSheet();
        advance(1);
    }
    // The tablet's library in a popover from the anchor, while the file chooser asks.
    auto entry = savedEntry(std::nullopt);
    manager->createNewPhotoEntry(*anchor, entry, std::nullopt);
    advance(1);
    choose(PhotoPickerManager::kChooseFromLibrary);
    advance(1);
    ASSERT_TRUE(manager->imagePopoverController());
    EXPECT_TRUE(manager->imagePopoverController()->isPopoverVisible());
    // On the tablet the library belongs in the popover, so nothing may be presented over the split
    // view.
    EXPECT_FALSE(split->presentedViewController());
    EXPECT_TRUE(fileChooser->isAsking());
    picture(*window, "library_popover_pad");
    // An empty answer is the user closing the chooser without picking a file.
    ASSERT_TRUE(fileChooser->answerNext(std::nullopt));
    pump();
    advance(1);
    EXPECT_FALSE(manager->imagePopoverController()) << "a cancel takes the popover down";
    // A cancelled pick must hand nothing to the pane, not even the entry it was meant for.
    EXPECT_TRUE(pane->fills.empty());
}

}  // namespace

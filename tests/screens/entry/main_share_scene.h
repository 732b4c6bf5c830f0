// The entry's two sheets (date editor and share screen) over a journal of their own in a
// temporary container, with the real shell: a window, a navigation stack (in a split view on the
// tablet) whose root stands for the editor, the sheets bound to the shell's factories, the
// weather and venue services faked on loopback, and the analytics events read back.
#pragma once

#include <gtest/gtest.h>

#include <fstream>
#include <memory>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "VLCore/CoreData/VLEntry.h"
#include "VLCore/Model/VLIndexedEntryFile.h"
#include "app/settings/SettingsManager.h"
#include "app/shell/HUDManager.h"
#include "app/shell/HUDManagerPresenter.h"
#include "app/shell/VorlinAppDelegate.h"
#include "capture/CaptureSettings.h"
#include "capture/HUDPresenter.h"
#include "platform/foundation/UserDefaults.h"
#include "platform/graphics/ExifMetadata.h"
#include "platform/graphics/Image.h"
#include "platform/ui/AlertPresentation.h"
#include "platform/ui/AlertView.h"
#include "platform/ui/Device.h"
#include "platform/ui/NavigationController.h"
#include "platform/ui/SplitViewController.h"
#include "platform/ui/TableViewCell.h"
#include "screens/entry/FullDateViewController.h"
#include "screens/entry/MainShareViewController.h"
#include "tests/fakes/VenueService.h"
#include "tests/fakes/WeatherService.h"
#include "tests/support/analytics/EventLog.h"
#include "tests/support/journal/DemoJournalFixture.h"
#include "tests/support/ui/InterfaceTest.h"
#include "widgets/NavButton.h"
#include "widgets/ProgressHUD.h"
#include "widgets/VLNavigationController.h"

namespace sheetstest {

using pf::ui::ViewController;

// 2013-03-05 10:30:00 UTC.
inline constexpr double kMarch5 = 384172200.0;

// Builds a whole running app around each test: the constructor starts the services, points the
// stored settings at them, hooks up the shell and puts a window on screen, and the destructor
// undoes the shared parts. Tests then write entries with addEntry, have the shell present a sheet,
// reach that sheet through sheetRoot and drive it with tapRow and tapView. Nothing moves by
// itself: time passes when settle or the base's advance is called, so a check right after a tap
// needs one of them first. Member order matters, because journal is built from container and the
// shell goes before the server does.
template <class Base>
class SheetsSceneOf : public Base {
  protected:
    // Without `services` no fake service runs (programs that load the web engine).
    explicit SheetsSceneOf(bool pad = false, bool services = true) : journal(container), pad_(pad) {
        // The client identifiers and secrets given to the fakes are the same strings stored in the
        // defaults below. Change both places together.
        if (services) {
            weatherFake =
                std::make_unique<vltest::WeatherService>(http, "weather-id", "weather-secret");
            venueFake = std::make_unique<vltest::VenueService>(
                http, vltest::VenueService::Credentials{"user-token", "app-id", "app-secret"});
        }
        // The idiom is process-wide. It is set before the shell and the views exist, so that they
        // are made for the tablet, and the destructor resets it for the next test.
        if (pad) {
            pf::ui::Device::setUserInterfaceIdiom(pf::ui::UserInterfaceIdiom::Pad);
        }
        auto defaults = pf::UserDefaults::standard();
        defaults->setObject(CaptureSettings::kWeatherBaseURLKey, pf::Value(http.baseURL()));
        defaults->setObject(CaptureSettings::kWeatherClientIDKey, pf::Value("weather-id"));
        defaults->setObject(CaptureSettings::kWeatherClientSecretKey, pf::Value("weather-secret"));
        defaults->setObject(CaptureSettings::kFoursquareBaseURLKey, pf::Value(http.baseURL()));
        defaults->setObject(CaptureSettings::kFoursquareClientIDKey, pf::Value("app-id"));
        defaults->setObject(CaptureSettings::kFoursquareClientSecretKey, pf::Value("app-secret"));

        // The application is handed the address of a member, so the destructor has to clear the
        // delegate before shell is destroyed.
        pf::ui::Application::shared().setDelegate(&shell);
        shell.setJournalIndex(journal.index());
        shell.setJournalFile(journal.package());
        shell.setHudManager(std::make_shared<HUDManager>());
        // The factories must be bound before a test asks the shell for a sheet. A derived scene
        // can still add its own later through shell.screens().bindings().
        ShellScreens::Bindings b;
        bindEntrySheets(b);
        shell.screens().bind(b);

        window = std::make_shared<pf::ui::Window>(pad ? pf::Rect{0, 0, 1024, 768}
                                                      : pf::ui::Device::screenBounds());
        root = std::make_shared<ViewController>();
        root->setTitle("Entry");
        root->view().setBackgroundColor(pf::ui::Color::white(0.95));
        navigation = VLNavigationController::initWithRootViewController(root);
        // On the tablet the shell is given the split view and no navigation controller, on the
        // phone the reverse. presenter() makes the same choice and has to follow any change here.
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
            // The tablet starts in landscape, matching the 1024 by 768 window, so a test that
            // turns it to Portrait makes a real rotation.
            window->rotateToInterfaceOrientation(pf::ui::InterfaceOrientation::LandscapeLeft, 0);
        }
        shell.setWindow(window);
        // The capture services' overlay, as the application binds it at launch.
        HUDPresenter::setShared(std::make_shared<HUDManagerPresenter>(shell.hudManager(), window));
        settle();
    }
    ~SheetsSceneOf() override {
        // Without services both pointers are null, and weather() and venues() would dereference
        // them. The streamed front() is evaluated when the expectation fails, that is when the
        // list has an element, so an empty list is no problem.
        if (weatherFake) {
            EXPECT_TRUE(weather().faults().empty()) << weather().faults().front();
            EXPECT_TRUE(venues().faults().empty()) << venues().faults().front();
        }
        // Alerts are shared by the process, so one left open would show up in the next test's
        // shownAlert. Answering one may bring up another, hence the loop with time passing in
        // between.
        while (pf::ui::AlertPresentation::answer(0)) {
            settle();
        }
        if (presenter().presentedViewController()) {
            presenter().dismissViewController(false);
        }
        // Pushed screens are dropped while the shell, its index and its overlay manager are still
        // in place, and settle lets their going finish before these are taken away below.
        navigation->setViewControllers({root}, false);
        settle();
        // The shared presenter holds the window and the overlay manager, so it would keep both
        // alive beyond this scene.
        HUDPresenter::setShared(nullptr);
        shell.setWindow(nullptr);
        shell.setNavigationController(nullptr);
        shell.setSplitViewController(nullptr);
        shell.setHudManager(nullptr);
        shell.setJournalIndex(nullptr);
        pf::ui::Application::shared().setDelegate(nullptr);
        pf::ui::Device::reset();
    }

    bool pad() const { return pad_; }
    // Moves the clock 0.6 s in six steps of 0.1 s, not in one jump, so work that one step starts
    // can go on in the next. Count this time in when a test waits for a delay.
    void settle() {
        for (int i = 0; i < 6; ++i) {
            this->advance(0.1);
        }
    }
    // The controller that sheets are presented on. The casts give both branches of the conditional
    // one common type.
    ViewController& presenter() {
        return pad_ ? static_cast<ViewController&>(*split)
                    : static_cast<ViewController&>(*navigation);
    }
    // The sheet the shell presented, or null.
    std::shared_ptr<VLNavigationController> sheet() {
        ViewController* shown = presenter().presentedViewController();
        return shown ? std::dynamic_pointer_cast<VLNavigationController>(shown->shared_from_this())
                     : nullptr;
    }
    // Looks at the bottom of the sheet's stack, so it still finds the screen when another page has
    // been pushed over it. The answer is null with no sheet or when the root is of another class.
    template <class Screen>
    std::shared_ptr<Screen> sheetRoot() {
        auto shown = sheet();
        if (!shown || shown->viewControllers().empty()) {
            return nullptr;
        }
        return std::dynamic_pointer_cast<Screen>(shown->viewControllers().front());
    }

    // Made for designated initialisers, which must name the fields in the order declared here:
    // .location comes before .photo. Fields left out keep these defaults.
    struct EntryFields {
        std::string text = "A walk by the river";
        pf::Date date = pf::Date(kMarch5);
        std::optional<pf::Value::Dictionary> location{};
        std::optional<pf::Value::Dictionary> weather{};
        std::optional<std::string> zone{};
        bool photo = false;
        // "yyyy:MM:dd HH:mm:ss", written into the photo's Exif.
        std::optional<std::string> photoTaken{};
    };
    static pf::Value::Data jpeg(const std::optional<std::string>& taken) {
        // A gradient that stays inside a byte: red runs from 40 to 40 + 319 / 3 = 146 and green
        // from 90 to 90 + 239 / 3 = 169.
        auto image = pf::Image::imageWithPixels(320, 240, pf::PixelFormat::RGB, [](int x, int y) {
            return pf::Color{uint8_t(40 + x / 3), uint8_t(90 + y / 3), 150, 255};
        });
        pf::Value::Data data = image->JPEGRepresentation(0.8).value_or(pf::Value::Data());
        if (!taken) {
            return data;
        }
        pf::Value::Dictionary exif{{"DateTimeOriginal", pf::Value(*taken)}};
        auto written =
            pf::ExifMetadata::replacingProperties(data, {{"{Exif}", pf::Value(std::move(exif))}});
        // When the Exif cannot be written the test is marked failed and goes on with the plain
        // picture. A function that returns a value cannot use ASSERT_TRUE.
        EXPECT_TRUE(written);
        return written.value_or(data);
    }
    // Writes an entry through the index; returns its identifier.
    std::string addEntry(const EntryFields& fields) {
        auto file = VLJournalEntryFile::emptyJournalEntry();
        file->setString(fields.text);
        file->setCreationDate(fields.date);
        file->setLocation(fields.location);
        file->setWeather(fields.weather);
        if (fields.zone) {
            file->setTimeZone(pf::TimeZone::named(*fields.zone));
        }
        // Giving photoTaken is enough to get a photo; photo need not be set as well.
        if (fields.photo || fields.photoTaken) {
            file->setContentOfAttachment(jpeg(fields.photoTaken), "photo");
        }
        pf::Error error;
        EXPECT_TRUE(journal.index()->saveEntryFile(*file, &error)) << error.debugDescription();
        // Waits for the indexing, so that a caller can look the entry up by the returned
        // identifier at once.
        journal.waitForIndexing();
        return file->uuid();
    }
    std::shared_ptr<VLEntry> row(const std::string& uuid) {
        return journal.index()->entryWithUuid(uuid);
    }
    std::shared_ptr<VLIndexedEntryFile> file(const std::string& uuid) {
        return journal.index()->fileForUuid(uuid);
    }
    std::string entryPath(const std::string& uuid) const {
        return container.rootPath() + "/Documents/Journal.vorlin/entries/" + uuid + ".vlentry";
    }
    // Reads the stored bytes past the index. A file that cannot be opened gives an empty string
    // and no failure, so compare with expected content.
    std::string fileBytes(const std::string& uuid) const {
        std::ifstream in(entryPath(uuid), std::ios::binary);
        std::stringstream bytes;
        bytes << in.rdbuf();
        return bytes.str();
    }

    pf::Point centerInWindow(pf::ui::View& view) {
        pf::Rect b = view.bounds();
        return view.convertPointToView({b.x + b.width / 2, b.y + b.height / 2}, nullptr);
    }
    void tapView(pf::ui::View& view) {
        // The this-> is needed because tap belongs to a base that depends on the template
        // parameter, where a bare name would not be looked up.
        this->tap(*window, centerInWindow(view));
        settle();
    }
    void tapRow(pf::ui::TableView& table, pf::ui::IndexPath path) {
        // The row may lie outside the visible part. Its rectangle is taken after scrolling and
        // layout, since the tap goes to a point in the window.
        table.scrollToRowAtIndexPath(path, pf::ui::TableViewScrollPosition::None, false);
        table.layoutIfNeeded();
        pf::Rect rect = table.rectForRowAtIndexPath(path);
        this->tap(*window, table.convertPointToView(
                               {rect.x + rect.width / 2, rect.y + rect.height / 2}, nullptr));
        settle();
    }
    // The progress overlay on screen (the manager forgets it once it is hiding), or null.
    ProgressHUD* overlay() { return window ? findOverlay(*window) : nullptr; }
    // Searches depth first and returns the first match. The view passed in is not itself tested,
    // only what lies below it.
    static ProgressHUD* findOverlay(pf::ui::View& view) {
        for (const auto& sub : view.subviews()) {
            if (auto* hud = dynamic_cast<ProgressHUD*>(sub.get())) {
                return hud;
            }
            if (auto* found = findOverlay(*sub)) {
                return found;
            }
        }
        return nullptr;
    }
    std::string overlayTitle() {
        ProgressHUD* hud = overlay();
        // An overlay without a label gives "", which keeps it apart from "(none)" for no overlay.
        return hud ? hud->labelText().value_or("") : "(none)";
    }
    // The newest alert's title and buttons, "title: a, b"; "" when none is shown.
    static std::string shownAlert() {
        auto shown = pf::ui::AlertPresentation::shown();
        if (shown.empty()) {
            return "";
        }
        auto* alert = dynamic_cast<pf::ui::AlertView*>(shown.back().get());
        // Title and message are joined by " / ", then a colon and the buttons, as in "Sending
        // Failed / The scripted result.: Ok". Anything shown that is not an AlertView, such as an
        // action sheet, starts with "(sheet):".
        std::string text = alert ? alert->title + " / " + alert->message + ":" : "(sheet):";
        for (long i = 0; i < shown.back()->numberOfButtons(); ++i) {
            text += (i ? ", " : " ") + shown.back()->buttonTitleAtIndex(i);
        }
        return text;
    }

    vltest::TempContainer container;
    vltest::DemoJournalIndex journal;
    // The fakes answer on the server's threads: declared before the server, they go only once
    // it has stopped, so a request still arriving at tear-down never reaches a freed fake.
    std::unique_ptr<vltest::WeatherService> weatherFake;
    std::unique_ptr<vltest::VenueService> venueFake;
    vltest::HttpFixture http;
    vltest::WeatherService& weather() { return *weatherFake; }
    vltest::VenueService& venues() { return *venueFake; }
    VorlinAppDelegate shell;
    std::shared_ptr<pf::ui::Window> window;
    std::shared_ptr<ViewController> root;
    std::shared_ptr<VLNavigationController> navigation;
    std::shared_ptr<pf::ui::SplitViewController> split;

  private:
    bool pad_;
};

using SheetsScene = SheetsSceneOf<vltest::ui::InterfaceTest>;

}  // namespace sheetstest

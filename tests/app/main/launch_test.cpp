// The launch record: the order's visible results (appearance, schemes, session, window and
// root, Camera+ and the temperature unit), the launch event's three cases, and kits without
// keys left off.
#include <gtest/gtest.h>

#include "LaunchScene.h"
#include "capture/CameraPlusIntegrationManager.h"
#include "kits/analytics/TallyAnalytics.h"
#include "kits/analytics/TallySession.h"
#include "libBetaKit/BetaKit.h"
#include "platform/foundation/Locale.h"
#include "platform/map/MapSettings.h"
#include "platform/ui/Device.h"
#include "platform/ui/NavigationController.h"
#include "platform/ui/SplitViewController.h"
#include "platform/ui/Window.h"
#include "screens/browse/VLHomeScreenViewController.h"
#include "tests/support/analytics/EventLog.h"

namespace {

using launchtest::LaunchTest;

// Adds nothing to LaunchTest: launch(), shell and picture() come from there, and the class only
// gives these tests a suite name apart from the launch event tests, which need an event log.
class LaunchRecordTest : public LaunchTest {};

TEST_F(LaunchRecordTest, ThePhoneLaunchLeavesEverythingInPlace) {
    // The notification's dictionary is empty, yet launchedFromNotification is expected, so the
    // key's presence is what counts. The tablet test launches without options and expects false.
    pf::Value::Dictionary options{
        {pf::ui::kLaunchOptionsLocalNotificationKey, pf::Value(pf::Value::Dictionary{})}};
    ASSERT_TRUE(launch(pf::Value(options)));
    EXPECT_TRUE(shell->isInitialLaunch);
    EXPECT_TRUE(shell->launchedFromNotification);
    EXPECT_EQ(shell->flipStyle(), 2u);
    EXPECT_TRUE(shell->settingsManager());
    EXPECT_TRUE(shell->hudManager());
    EXPECT_TRUE(shell->journalIndex());
    EXPECT_TRUE(shell->photoManager());
    EXPECT_FALSE(shell->currentSync());

    using pf::ui::Appearance;
    using pf::ui::BarMetrics;
    auto portrait = Appearance::backButtonBackgroundImage(0, BarMetrics::Default);
    auto landscape = Appearance::backButtonBackgroundImage(0, BarMetrics::LandscapePhone);
    // Asserted rather than expected, because the inset checks below dereference both images.
    ASSERT_TRUE(portrait);
    ASSERT_TRUE(landscape);
    EXPECT_EQ(portrait->capInsets().top, 7);
    EXPECT_EQ(portrait->capInsets().left, 15);
    EXPECT_EQ(portrait->capInsets().bottom, 8);
    EXPECT_EQ(portrait->capInsets().right, 8);
    EXPECT_EQ(landscape->capInsets().top, 5);
    EXPECT_EQ(landscape->capInsets().right, 5);

    // Our scheme and the storage service's answers are the main bundle's.
    std::vector<std::string> schemes;
    // A scheme may be declared under any of the bundle's URL types, so they are flattened into one
    // list and the searches do not depend on which type holds it.
    for (const auto& type : pf::Bundle::main().urlTypes()) {
        schemes.insert(schemes.end(), type.schemes.begin(), type.schemes.end());
    }
    EXPECT_NE(std::find(schemes.begin(), schemes.end(), "vorlin"), schemes.end());
    // The scheme is "db-" followed by the registered app key, so a key "abc" needs "db-abc" in the
    // bundle. Changing the key in only one of the two places fails here.
    EXPECT_NE(
        std::find(schemes.begin(), schemes.end(), "db-" + DropboxRegistration::appFolder().appKey),
        schemes.end());
    ASSERT_TRUE(DBSession::sharedSession());
    EXPECT_TRUE(DBSession::sharedSession()->appConformsToScheme());
    EXPECT_FALSE(DBSession::sharedSession()->isLinked());

    ASSERT_TRUE(shell->window());
    EXPECT_TRUE(shell->window()->isKeyWindow());
    ASSERT_TRUE(shell->window()->backgroundColor());
    pf::ui::Color background = *shell->window()->backgroundColor();
    // Colour components run from 0 to 1, so the 8-bit level 38 becomes 38 / 255, about 0.149. The
    // tolerance only absorbs floating-point rounding.
    EXPECT_NEAR(background.red, 38 / 255.0, 1e-9);
    EXPECT_NEAR(background.green, 43 / 255.0, 1e-9);
    EXPECT_NEAR(background.blue, 48 / 255.0, 1e-9);
    EXPECT_EQ(background.alpha, 1);
    // Compares identity, not contents. Two null pointers would also be equal; the assertion on the
    // navigation controller below rules that out.
    EXPECT_EQ(shell->window()->rootViewController(), shell->navigationController().get());
    EXPECT_FALSE(shell->splitViewController());
    ASSERT_TRUE(shell->navigationController());
    EXPECT_EQ(shell->navigationController()->viewControllers().size(), 1u);
    EXPECT_TRUE(dynamic_cast<VLHomeScreenViewController*>(
        shell->navigationController()->viewControllers().front().get()))
        << "the home screen is the phone's root";

    ASSERT_TRUE(shell->cameraPlusManager());
    // Must be the shared instance itself, so that the scheme and quality checked next are also
    // what other users of sharedManager() see.
    EXPECT_EQ(shell->cameraPlusManager().get(), &CameraPlusIntegrationManager::sharedManager());
    EXPECT_EQ(shell->cameraPlusManager()->callbackURLScheme, "vorlin");
    EXPECT_EQ(shell->cameraPlusManager()->compressionQuality, 1.0);
    EXPECT_TRUE(SettingsManager::haveAutoSetShowTemp());
    EXPECT_TRUE(pf::MapSettings::installed());  // maps read their tiles' address from the settings
    picture(*shell->window(), "launch-phone");
}

TEST_F(LaunchRecordTest, TheTabletLaunchPutsTheSplitViewWithoutItsSwipeAtTheRoot) {
    // Set before launch(), because the root controller is chosen during the launch.
    pf::ui::Device::setUserInterfaceIdiom(pf::ui::UserInterfaceIdiom::Pad);
    ASSERT_TRUE(launch());
    ASSERT_TRUE(shell->splitViewController());
    EXPECT_FALSE(shell->splitViewController()->presentsWithGesture);
    EXPECT_EQ(shell->window()->rootViewController(), shell->splitViewController().get());
    auto panes = shell->splitViewController()->viewControllers();
    // Asserted because both panes are indexed below: the master comes first, the detail pane
    // second.
    ASSERT_EQ(panes.size(), 2u);
    EXPECT_EQ(panes[0], shell->navigationController());
    EXPECT_TRUE(dynamic_cast<VLHomeScreenViewController*>(
        shell->navigationController()->viewControllers().front().get()))
        << "the home screen is the master's root";
    ASSERT_TRUE(panes[1]);
    EXPECT_TRUE(shell->screens().isDetailPane(*panes[1]));
    EXPECT_FALSE(shell->launchedFromNotification);
    picture(*shell->window(), "launch-tablet");
}

TEST_F(LaunchRecordTest, TheTemperatureUnitIsChosenOnceByTheLocalesCountry) {
    struct Case {
        const char* locale;
        bool celsius;
    };
    // The US gets Fahrenheit and Switzerland Celsius; "en" names no country and falls to Celsius.
    for (const Case& c : {Case{"en_US", false}, Case{"de_CH", true}, Case{"en", true}}) {
        SCOPED_TRACE(c.locale);
        // Each case needs settings the previous one has not touched. The de_CH case ends with
        // Celsius off, which would fail the "en" case if it carried over.
        vltest::TempContainer fresh;
        auto before = pf::Locale::setCurrent(pf::Locale(c.locale));
        EXPECT_TRUE(shell->didFinishLaunching(pf::Value()));
        EXPECT_TRUE(SettingsManager::haveAutoSetShowTemp());
        EXPECT_EQ(SettingsManager::showTempAsCelsius(), c.celsius);
        // A later launch leaves the user's choice alone.
        SettingsManager::setShowTempAsCelsius(!c.celsius);
        // The first launch's data model is taken down before the same shell launches again; the
        // settings stay, so the second launch finds the unit already chosen.
        shell->tearDownDataModel();
        EXPECT_TRUE(shell->didFinishLaunching(pf::Value()));
        // For en_US the first launch picks false and the test stores true; choosing again by
        // country would turn it back to false.
        EXPECT_EQ(SettingsManager::showTempAsCelsius(), !c.celsius);
        shell->tearDownDataModel();
        // The checks in this loop are EXPECTs, which carry on after a failure, so the locale is
        // still put back for later tests.
        pf::Locale::setCurrent(before);
    }
}

TEST_F(LaunchRecordTest, KitsWithoutKeysAreNotStarted) {
    // Sessions are reached through static calls, so one left by an earlier test in this process
    // could otherwise be found here.
    TallyAnalytics::reset();
    ASSERT_TRUE(launch());
    EXPECT_FALSE(TallySession::currentSession());
    EXPECT_FALSE(BetaKit::sessionActive());
    // Looks again later, so that a start put off until after the launch returned is caught too.
    advance(5);
    EXPECT_FALSE(TallySession::currentSession());
}

class LaunchEventTest : public LaunchTest {
  protected:
    // Keeps the order and any repeats, so comparing the result with a one-element list also proves
    // that no second launch event was logged.
    std::vector<std::string> launchEvents() const {
        std::vector<std::string> found;
        for (const std::string& name : events.names()) {
            // rfind with position 0 can match only at the start of the name, which makes it a
            // prefix test.
            if (name.rfind("Launch With", 0) == 0) {
                found.push_back(name);
            }
        }
        return found;
    }
    // Built from the fixture's container before the test body runs, so the log is there ahead of
    // launch().
    vltest::EventLog events{container};
};

TEST_F(LaunchEventTest, WithoutSyncTheLaunchSaysNoSync) {
    ASSERT_TRUE(launch());
    EXPECT_EQ(launchEvents(), std::vector<std::string>{"Launch With No Sync"});
}

TEST_F(LaunchEventTest, APackageInICloudSaysICloud) {
    // Availability alone decides this case: the test puts no package in the iCloud folder itself.
    pf::UbiquityContainer::setAvailable(true);
    ASSERT_TRUE(launch());
    EXPECT_EQ(launchEvents(), std::vector<std::string>{"Launch With iCloud"});
}

TEST_F(LaunchEventTest, ALinkedStorageServiceWithALocalPackageSaysDropbox) {
    vltest::StorageService service;
    // Linked before the launch, with iCloud left alone and no package address set, so the journal
    // stays local.
    linkStorageService(service);
    ASSERT_TRUE(launch());
    EXPECT_EQ(launchEvents(), std::vector<std::string>{"Launch With Dropbox"});
}

// With both services ready, the package's place decides: the storage service stays linked, but the
// journal lies in iCloud.
TEST_F(LaunchEventTest, ALinkedStorageServiceWithThePackageInICloudSaysICloud) {
    vltest::StorageService service;
    linkStorageService(service);
    pf::UbiquityContainer::setAvailable(true);
    std::filesystem::create_directories(iCloudDocuments());
    pf::URL package = pf::URL::fileURL(iCloudDocuments() + "/Journal_vorlin", true);
    ASSERT_TRUE(VLJournalPackageFile::initWithURL(package, true));
    // Points the settings at the package just made, before launch() reads them; the folder had to
    // exist before the package could be created in it.
    SettingsManager::setJournalPackageURL(package);
    ASSERT_TRUE(launch());
    EXPECT_EQ(launchEvents(), std::vector<std::string>{"Launch With iCloud"});
    // The iCloud monitor runs and the storage service's engine does not.
    EXPECT_TRUE(shell->ubiquitySync());
    EXPECT_FALSE(shell->dropboxSync());
}

}  // namespace

// Pictures of the home screen (phone portrait and landscape, each zone pressed, the sync bar
// in; the tablet's master) and of the years list in both idioms, over the demonstration
// journal. Written under pictures/<program>/ to be looked at.
#include <gtest/gtest.h>

#include "HomeScreenScene.h"
#include "VLCore/Sync/VLSync.h"
#include "platform/foundation/NotificationCenter.h"

namespace {

using hometest::HomeScreenTest;

const pf::Date kPicturesNow(383788800.0 + 15 * 3600);

class HomePictures : public HomeScreenTest {
  protected:
    HomePictures() {
        clock().setWallTime(kPicturesNow.timeIntervalSinceReferenceDate());
        journal.write(300);
        saveEntry("Today's walk", pf::Date(kPicturesNow.timeIntervalSinceReferenceDate() - 3600));
        journal.waitForIndexing();
    }
    ~HomePictures() override { shell.setCurrentSync(nullptr); }
    void yearsPicture(const std::string& name) {
        screen->didSelectRowAtIndexPath(screen->tableView(),
                                        {0, VLHomeScreenViewController::Years});
        settle();
        ASSERT_TRUE(dynamic_cast<YearEntriesViewController*>(navigation->topViewController()));
        picture(*window, name);
    }
};

TEST_F(HomePictures, Phone) {
    phoneHome();
    picture(*window, "home-phone");
    // Each zone held down.
    window->sendTouch(pf::ui::TouchPhase::Began, {80, 40}, pf::Clock::uptime());
    pump();
    picture(*window, "home-phone-pressed-left");
    window->sendTouch(pf::ui::TouchPhase::Cancelled, {80, 40}, pf::Clock::uptime());
    window->sendTouch(pf::ui::TouchPhase::Began, {240, 40}, pf::Clock::uptime());
    pump();
    picture(*window, "home-phone-pressed-right");
    window->sendTouch(pf::ui::TouchPhase::Cancelled, {240, 40}, pf::Clock::uptime());
    pump();
    // A sync moving entries both ways.
    auto sync = std::make_shared<VLSync>();
    sync->setIsSyncing(true);
    sync->setUploadCount(2);
    sync->setDownloadCount(14);
    shell.setCurrentSync(sync);
    sync->sendUpdateNotification();
    advance(0.5);
    picture(*window, "home-phone-syncing");
    sync->setIsSyncing(false);
    sync->sendUpdateNotification();
    advance(0.5);
    // Held sideways.
    window->rotateToInterfaceOrientation(pf::ui::InterfaceOrientation::LandscapeLeft, 0);
    settle();
    picture(*window, "home-phone-landscape");
    window->rotateToInterfaceOrientation(pf::ui::InterfaceOrientation::Portrait, 0);
    settle();
    yearsPicture("years-phone");
}

TEST_F(HomePictures, Tablet) {
    tabletHome();
    picture(*window, "home-tablet");
    yearsPicture("years-tablet");
}

}  // namespace

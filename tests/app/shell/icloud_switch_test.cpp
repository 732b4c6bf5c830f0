// The sync settings' iCloud switch moves the whole journal through the shell, end to end: on
// moves it in, off moves it back out, and a failed move answered "Cancel" leaves the switch as
// the journal is.
#include <gtest/gtest.h>

#include "tests/screens/settings/SyncScene.h"

namespace fs = std::filesystem;

namespace {

class ICloudSwitchTest : public synctest::SyncScene {
  protected:
    std::string local() const { return documents() + "/Journal.vorlin"; }
    std::string iCloud() const { return iCloudDocuments() + "/Journal_vorlin"; }
    std::string opened() const { return shell.journalFile()->packageURL().path(); }
    bool alertUp() const {
        for (auto& shown : pf::ui::AlertPresentation::shown()) {
            auto* alert = dynamic_cast<pf::ui::AlertView*>(shown.get());
            if (alert && alert->title.find("iCloud") != std::string::npos) {
                return true;
            }
        }
        return false;
    }
};

TEST_F(ICloudSwitchTest, TheSwitchMovesTheJournalInAndOutAndFollowsAFailure) {
    for (bool pad : {false, true}) {
        SCOPED_TRACE(pad ? "tablet" : "phone");
        pf::UbiquityContainer::setAvailable(false);
        show(pad);
        pf::UbiquityContainer::setAvailable(true);
        ASSERT_EQ(opened(), local());
        std::shared_ptr<SyncViewController> sync = openSync();
        ASSERT_TRUE(sync);

        flip(*sync->iCloudSwitch());
        ASSERT_TRUE(waitUntil([&] {
            advance(0.02);
            return !shell.isMovingJournal();
        }));
        EXPECT_EQ(opened(), iCloud());
        EXPECT_TRUE(shell.ubiquitySync());
        EXPECT_TRUE(sync->iCloudSwitch()->isOn());
        step(3);

        // A link to nothing in the package: the move out fails and "Cancel" keeps it in iCloud.
        fs::create_symlink(iCloud() + "/nowhere", iCloud() + "/entries/BROKEN.vlentry");
        flip(*sync->iCloudSwitch());
        ASSERT_TRUE(waitUntil([&] {
            advance(0.02);
            return alertUp();
        }));
        window->update();
        picture(*window, std::string("icloud-switch-failed-") + (pad ? "tablet" : "phone"));
        ASSERT_TRUE(pf::ui::AlertPresentation::answer(std::string("Cancel")));
        step(1);
        EXPECT_FALSE(shell.isMovingJournal());
        EXPECT_EQ(opened(), iCloud());
        EXPECT_TRUE(sync->iCloudSwitch()->isOn()) << "back on: the journal stayed";

        fs::remove(iCloud() + "/entries/BROKEN.vlentry");
        flip(*sync->iCloudSwitch());
        ASSERT_TRUE(waitUntil([&] {
            advance(0.02);
            return !shell.isMovingJournal();
        }));
        EXPECT_EQ(opened(), local());
        EXPECT_FALSE(shell.ubiquitySync());
        EXPECT_FALSE(sync->iCloudSwitch()->isOn());
        step(3);

        shell.rootPresenter()->dismissViewController(false);
        step(1);
        shell.tearDownDataModel();
        fs::remove_all(iCloud());
        window->setRootViewController(nullptr);
    }
}

}  // namespace

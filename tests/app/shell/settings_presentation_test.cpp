// The settings' sheet: flipped in and out on the phone, a form sheet on the tablet, a sheet
// already open dismissed first, and the sync settings pushed onto it; with pictures.
#include <gtest/gtest.h>

#include "ShellRouteScene.h"
#include "platform/foundation/Log.h"
#include "widgets/VLNavigationController.h"

namespace {

using namespace shelltest;

// The home screen is dark, the settings light.
bool dark(const pf::Color& c) {
    return c.red + c.green + c.blue < 300;
}
bool light(const pf::Color& c) {
    return c.red + c.green + c.blue > 600;
}

class SettingsPresentationTest : public ShellRouteTest {
  protected:
    SettingsPresentationTest() { openJournal(); }

    // The presented settings: a textured navigation in a form sheet, settings at its root.
    void expectSettingsSheet() {
        auto sheet = std::dynamic_pointer_cast<VLNavigationController>(presentedNavigation());
        ASSERT_TRUE(sheet);
        EXPECT_EQ(sheet->modalPresentationStyle, pf::ui::ModalPresentationStyle::FormSheet);
        EXPECT_EQ(sheet->modalTransitionStyle, pf::ui::ModalTransitionStyle::CoverVertical);
        EXPECT_TRUE(sheet->vlNavigationBar().useLightTexture());
        ASSERT_FALSE(settingsScreens.empty());
        EXPECT_EQ(sheet->viewControllers().front(), settingsScreens.back());
    }
};

TEST_F(SettingsPresentationTest, PhoneFlipsTheSettingsInAndBack) {
    phone();
    shell.loadSettings();
    EXPECT_EQ(played(), std::vector<std::string>{kOpenSettingsSound});
    EXPECT_FALSE(navigation->presentedViewController()) << "presented once the flip has ended";

    advance(0.15);
    auto halfway = picture(*window, "settings_phone_flip_50");
    // Style 2: the bottom half has turned up and shows the settings; the top is still home.
    EXPECT_TRUE(dark(probe(*halfway, 160, 150)));
    EXPECT_TRUE(light(probe(*halfway, 160, 400)));
    settle();
    expectSettingsSheet();
    auto shown = picture(*window, "settings_phone");
    EXPECT_TRUE(light(probe(*shown, 160, 300)));

    sounds->plays.clear();
    shell.hideSettings();
    EXPECT_EQ(played(), std::vector<std::string>{kDoneViewSound});
    EXPECT_FALSE(navigation->presentedViewController());
    for (int i = 0; i < 3; ++i) {
        advance(0.05);
    }
    auto leaving = picture(*window, "settings_phone_unflip_50");
    // Style 3: the top half turns down first, showing home above the settings' lower half.
    EXPECT_TRUE(dark(probe(*leaving, 160, 150)));
    EXPECT_TRUE(light(probe(*leaving, 160, 400)));
    settle();
    auto home = picture(*window, "settings_phone_hidden");
    EXPECT_TRUE(dark(probe(*home, 160, 300)));
    EXPECT_TRUE(dark(probe(*home, 160, 450)));

    // Not animated: at once, without a flip.
    shell.loadSettingsAnimated(false);
    expectSettingsSheet();
}

TEST_F(SettingsPresentationTest, TabletShowsAFormSheetOverTheSplitView) {
    tablet();
    shell.loadSettings();
    advance(1);
    EXPECT_EQ(played(), std::vector<std::string>{kOpenSettingsSound});
    expectSettingsSheet();
    EXPECT_EQ(split->presentedViewController(), presentedNavigation().get());
    EXPECT_FALSE(navigation->presentedViewController());
    auto image = picture(*window, "settings_tablet");
    // The sheet in the middle, the split view dimmed around it.
    pf::ui::View& sheetView = presentedNavigation()->view();
    pf::Rect sheet = sheetView.convertRectToView(sheetView.bounds(), nullptr);
    EXPECT_LT(sheet.width, window->bounds().width);
    EXPECT_TRUE(light(probe(*image, sheet.x + sheet.width / 2, sheet.y + sheet.height / 2)));

    sounds->plays.clear();
    shell.hideSettings();
    advance(1);
    EXPECT_EQ(played(), std::vector<std::string>{kDoneViewSound});
    EXPECT_FALSE(split->presentedViewController());
}

TEST_F(SettingsPresentationTest, AnOpenSheetGoesFirstAndSyncSettingsArePushedOntoTheSettings) {
    for (bool pad : {false, true}) {
        SCOPED_TRACE(pad ? "tablet" : "phone");
        clearRecords();
        idiom(pad);
        auto other = std::make_shared<Screen>("Other sheet", rgb(20, 120, 20));
        rootPresenter()->presentViewController(other, false);
        advance(1);

        ControllerPtr sync = shell.loadSyncSettings();
        ASSERT_TRUE(sync);
        EXPECT_TRUE(sync->isOnScreen()) << "presented and pushed without animation";
        ASSERT_EQ(syncScreens.size(), 1u);
        EXPECT_EQ(sync, syncScreens[0]);
        expectSettingsSheet();
        EXPECT_EQ(presentedNavigation()->viewControllers(),
                  (std::vector<ControllerPtr>{settingsScreens[0], sync}));
        EXPECT_FALSE(other->presentingViewController()) << "the open sheet went first";
        EXPECT_EQ(played(), std::vector<std::string>{}) << "no sound of its own";
        advance(1);
        EXPECT_TRUE(sync->isOnScreen());
        picture(*window, pad ? "sync_settings_tablet" : "sync_settings_phone");
        rootPresenter()->dismissViewController(false);
        advance(1);
    }
}

TEST_F(SettingsPresentationTest, HidingWithNothingShownOnlyPlaysTheSound) {
    for (bool pad : {false, true}) {
        idiom(pad);
        sounds->plays.clear();
        pf::LogCapture log;
        shell.hideSettings();
        advance(1);
        EXPECT_TRUE(log.contains("no settings to hide"));
        EXPECT_EQ(played(), std::vector<std::string>{kDoneViewSound});
        EXPECT_EQ(stackTitles(), std::vector<std::string>{"Vorlin"});
    }
    // With the settings screen not bound, the settings present nothing, and the sync screen
    // is the sheet's root (a storage-service answer still reaches it).
    shell.screens().bindings().settings = nullptr;
    phone();
    shell.loadSettings();
    advance(1);
    EXPECT_FALSE(navigation->presentedViewController());
    clearRecords();
    ControllerPtr sync = shell.loadSyncSettings();
    ASSERT_TRUE(sync);
    EXPECT_EQ(made, std::vector<std::string>{"sync"});
    auto* sheet =
        dynamic_cast<pf::ui::NavigationController*>(navigation->presentedViewController());
    ASSERT_TRUE(sheet);
    EXPECT_EQ(sheet->viewControllers(), std::vector<ControllerPtr>{sync});
    // And with neither bound, nothing is presented.
    shell.screens().bindings().syncSettings = nullptr;
    phone();
    EXPECT_FALSE(shell.loadSyncSettings());
    EXPECT_FALSE(navigation->presentedViewController());
}

}  // namespace

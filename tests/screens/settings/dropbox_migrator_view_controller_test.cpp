// The app-folder migration screen in both idioms: its three views, the completion that runs
// once however the screen goes, linking from it, and the overlay it hides.
#include <gtest/gtest.h>

#include "platform/ui/BarButtonItem.h"
#include "screens/settings/DropboxMigratorViewController.h"
#include "tests/screens/settings/LoginFlowScene.h"

using namespace pf::ui;

namespace {

// Presents the migration screen from the settings' navigation stack in a real window, then acts on
// it by tapping its buttons, dismissing it from the root or calling its migrator. Afterwards the
// tests read which view shows, how often the completion ran and whether the migration is still
// flagged as needed. The loops over both idioms share one fixture, so what a pass leaves behind (a
// presented screen, the counter, a linked session) has to be undone or reset before the next pass
// can be believed.
class DropboxMigratorViewControllerTest : public LoginFlowScene {
  protected:
    // GoogleTest builds a new fixture for each test, so each starts with the migration flagged as
    // needed. A test whose loop clears the flag has to set it again itself.
    DropboxMigratorViewControllerTest() {
        pf::UserDefaults::standard()->setBool(kNeedsDropboxAppFolderMigration, true);
    }

    // The migration screen presented as the sync settings screen presents it: a form sheet on
    // the tablet, from the settings' stack on the phone.
    void presentMigrator(bool pad) {
        show(pad);
        // The fixture keeps its own reference to the screen, so a test can still call the migrator
        // after the screen has been dismissed. The completion only counts, which is how a second
        // run would be noticed.
        migrator = std::make_shared<DropboxMigratorViewController>(
            pad ? DropboxMigratorViewController::kPadLayout
                : DropboxMigratorViewController::kPhoneLayout,
            [this] { ++completions; });
        if (pad) {
            migrator->modalPresentationStyle = ModalPresentationStyle::FormSheet;
        }
        settings->navigationController()->presentViewController(migrator, true);
        // The presentation is animated, so time moves on and the window is brought up to date
        // before a test converts frames or taps.
        advance(1);
        window->update();
    }
    // Which of introduction, error and success show.
    std::vector<bool> shownViews() const {
        // Reading all three at once lets a single comparison prove that the right view shows and
        // that the other two are hidden.
        return {!migrator->introductionView->isHidden(), !migrator->errorView->isHidden(),
                !migrator->successView->isHidden()};
    }
    void tapButton(Button& button) {
        // The frame is taken in window coordinates because the tap goes to the window. A button
        // 100 wide at x = 20 is tapped at x = 70.
        pf::Rect frame = button.convertRectToView(button.bounds(), nullptr);
        tap(*window, {frame.x + frame.width / 2, frame.y + frame.height / 2});
    }
    static std::string idiomName(bool pad) { return pad ? "pad" : "phone"; }

    std::shared_ptr<DropboxMigratorViewController> migrator;
    // Set back to 0 at the top of the loops that check it, since the fixture outlives each pass.
    int completions = 0;
};

TEST_F(DropboxMigratorViewControllerTest, AnAppFolderLinkAlreadyMadeShowsSuccessAtOnce) {
    for (bool pad : {false, true}) {
        SCOPED_TRACE(idiomName(pad));
        // The phone pass ends with the flag cleared, so the tablet pass needs it set again.
        pf::UserDefaults::standard()->setBool(kNeedsDropboxAppFolderMigration, true);
        // The link is made before the screen exists, on a session the test doesn't hold on to, so
        // the screen has to find it by itself when it is presented.
        DropboxRegistration::appFolder().makeSession()->updateAccessToken("t", "s", kUid);
        auto before = DBSession::sharedSession();
        completions = 0;
        presentMigrator(pad);
        EXPECT_EQ(shownViews(), (std::vector<bool>{false, false, true}));
        EXPECT_FALSE(DropboxAppFolderMigrator::needsMigration());
        auto shared = DBSession::sharedSession();
        EXPECT_NE(shared, before) << "a new app-folder session is the shared one";
        EXPECT_TRUE(shared && shared->isLinked());
        picture(*window, "migrator-success-" + idiomName(pad));

        tapButton(*migrator->closeButton);
        advance(1);
        EXPECT_EQ(completions, 1);
        EXPECT_FALSE(settings->navigationController()->presentedViewController());
        // Removes the link, so the next pass depends on the one it makes itself.
        shared->unlinkAll();
    }
}

// With no link made beforehand the screen opens on its introduction. The flag is not set again in
// the loop because nothing here clears it, as the check after the login closes confirms.
TEST_F(DropboxMigratorViewControllerTest, LinkDropboxPresentsTheLoginFromTheMigrationScreen) {
    for (bool pad : {false, true}) {
        SCOPED_TRACE(idiomName(pad));
        completions = 0;
        presentMigrator(pad);
        EXPECT_EQ(shownViews(), (std::vector<bool>{true, false, false}));
        picture(*window, "migrator-introduction-" + idiomName(pad));
        EXPECT_EQ(migrator->supportedInterfaceOrientations(),
                  pad ? unsigned(kOrientationMaskAll) : unsigned(kOrientationMaskPortrait));

        auto before = DBSession::sharedSession();
        tapButton(*migrator->linkButton);
        advance(1);
        // The cast gives null if nothing is presented or if it is another kind of controller, and
        // the assertion then stops the test before the pointer is used.
        auto* login = dynamic_cast<NavigationController*>(migrator->presentedViewController());
        ASSERT_TRUE(login) << "the login's stack is presented from the migration screen";
        auto* screen = dynamic_cast<DBConnectViewController*>(login->topViewController());
        ASSERT_TRUE(screen);
        EXPECT_EQ(login->modalPresentationStyle,
                  pad ? ModalPresentationStyle::FormSheet : ModalPresentationStyle::FullScreen);
        // The login lies on top of the migration screen and does not replace it, so the settings'
        // stack still presents the same object.
        EXPECT_EQ(settings->navigationController()->presentedViewController(), migrator.get());
        EXPECT_NE(DBSession::sharedSession(), before);
        // The login must work on the very session that has just become the shared one. Otherwise a
        // link made there would not show up in the shared session.
        EXPECT_EQ(screen->controller()->session(), DBSession::sharedSession());
        ASSERT_TRUE(waitUntil([&] { return screen->controller()->hasLoaded(); }));
        EXPECT_EQ(completions, 0) << "covered by the login, not gone";

        // Closing the login without linking uncovers the migration screen again: no completion has
        // run and the migration is still needed.
        screen->navigationItem().rightBarButtonItem()->activate();
        advance(1);
        EXPECT_EQ(migrator->presentedViewController(), nullptr);
        EXPECT_EQ(completions, 0);
        EXPECT_TRUE(DropboxAppFolderMigrator::needsMigration());
        // Clears the stack for the next pass. If this runs the completion, the reset at the top of
        // the loop wipes the count.
        settings->navigationController()->dismissViewController(false);
        advance(1);
    }
}

TEST_F(DropboxMigratorViewControllerTest, LaterShowsTheAlertKeepsTheFlagAndCompletesOnce) {
    presentMigrator(false);
    tapButton(*migrator->laterButton);
    // Read before any time passes, so the alert has to be up by the time the tap returns.
    auto shown = AlertPresentation::shown();
    ASSERT_EQ(shown.size(), 1u);
    auto* alert = dynamic_cast<AlertView*>(shown[0].get());
    ASSERT_TRUE(alert);
    EXPECT_EQ(alert->title, "Dropbox sync disabled");
    EXPECT_EQ(alert->message,
              "We can't sync with Dropbox until your journal is moved. Enable Dropbox sync in "
              "Settings when you are ready to move it.");
    EXPECT_EQ(buttonsOf(*alert), std::vector<std::string>{"Ok"});
    advance(1);
    EXPECT_EQ(completions, 1);
    EXPECT_FALSE(settings->navigationController()->presentedViewController());
    EXPECT_TRUE(DropboxAppFolderMigrator::needsMigration()) << "asked again next time";
    ASSERT_TRUE(AlertPresentation::answer("Ok"));
    advance(1);
    // The screen is already gone and has completed once. Closing it again through its migrator
    // must leave the count at 1.
    migrator->migrator().close();
    advance(1);
    EXPECT_EQ(completions, 1);
}

TEST_F(DropboxMigratorViewControllerTest, TheShellsDismissalOnForegroundCompletesOnce) {
    for (bool pad : {false, true}) {
        SCOPED_TRACE(idiomName(pad));
        completions = 0;
        presentMigrator(pad);
        // Returning to the foreground, the shell takes away whatever its root presents.
        window->rootViewController()->dismissViewController(false);
        advance(1);
        EXPECT_EQ(completions, 1);
        EXPECT_FALSE(settings->navigationController()->presentedViewController());
        migrator->migrator().later();
        advance(1);
        // Answers alerts until none is left. The loop ends at once if the late call put none up,
        // so the test accepts either outcome and only insists on the count.
        while (AlertPresentation::answer(0)) {
            advance(1);
        }
        EXPECT_EQ(completions, 1) << "never twice";
    }
}

TEST_F(DropboxMigratorViewControllerTest, ShowViewHidesTheOverlayAndShowsOneViewOrNone) {
    for (bool pad : {false, true}) {
        SCOPED_TRACE(idiomName(pad));
        presentMigrator(pad);
        struct Case {
            int view;
            std::vector<bool> shown;
        };
        // The views are numbered 0 to 2, and a number on either side of that range hides them all.
        // The cases run on one screen, so each also proves that the previous view was hidden:
        // going from 2 to 3 must take the success view away.
        for (const Case& c : {Case{0, {true, false, false}}, Case{1, {false, true, false}},
                              Case{2, {false, false, true}}, Case{3, {false, false, false}},
                              Case{-1, {false, false, false}}}) {
            SCOPED_TRACE(c.view);
            shell.hudManager()->showIndeterminateHudWithView(&migrator->view(), "Moving",
                                                             std::nullopt, false);
            // Without this check the one after showView would also pass if the overlay had never
            // come up.
            ASSERT_TRUE(shell.hudManager()->HUD());
            migrator->migrator().showView(c.view);
            EXPECT_FALSE(shell.hudManager()->HUD()) << "the overlay goes first";
            EXPECT_EQ(shownViews(), c.shown);
            advance(1);
        }
        // The last case left no view showing, so the error view seen here comes from the error
        // handler alone. Its text is the code and the description on two lines.
        migrator->migrator().handleDropboxError(
            pf::Error("DropboxErrorDomain", 401, "The Dropbox account could not be reached."));
        EXPECT_EQ(shownViews(), (std::vector<bool>{false, true, false}));
        EXPECT_EQ(migrator->errorText->text(),
                  "Error code:401\nThe Dropbox account could not be reached.");
        advance(1);
        window->update();
        picture(*window, "migrator-error-" + idiomName(pad));
        window->rootViewController()->dismissViewController(false);
        advance(1);
    }
}

}  // namespace

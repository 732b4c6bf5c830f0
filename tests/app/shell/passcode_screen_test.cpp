// The passcode screen on the manual clock: its state machine with sounds, storage, dismissal,
// hand-over and event; what the hidden field takes (typing, pastes, letters, the tablet's
// keys) and when the check runs; the dots; the growing wait after wrong passcodes, kept across
// a restart; the unlock screen that nothing but the passcode removes; no digit in the settings
// file, the log or the clipboard; the phone's frames; and pictures of every state and of the
// cover in both idioms.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <functional>

#include "app/settings/SettingsManager.h"
#include "app/shell/PasscodeKeypad.h"
#include "app/shell/PasscodeViewController.h"
#include "app/shell/SplashView.h"
#include "app/shell/VorlinAppDelegate.h"
#include "platform/foundation/Bundle.h"
#include "platform/foundation/FileManager.h"
#include "platform/foundation/Log.h"
#include "platform/foundation/UserDefaults.h"
#include "platform/ui/Animation.h"
#include "platform/ui/Device.h"
#include "platform/ui/SystemSound.h"
#include "platform/ui/Window.h"
#include "tests/support/RunLoopPump.h"
#include "tests/support/TempContainer.h"
#include "tests/support/analytics/EventLog.h"
#include "tests/support/ui/InterfaceTest.h"
#include "widgets/NavButton.h"
#include "widgets/VLNavigationController.h"

using pf::Rect;
using namespace pf::ui;

namespace {

using PVC = PasscodeViewController;

// Falls back to the working directory when VL_SOURCE_DIR is unset, so without it the tests must
// run from the folder that holds resources.
std::string passcodeSourceDir() {
    const char* dir = std::getenv("VL_SOURCE_DIR");
    return dir ? dir : ".";
}

// The application delegate as the lifecycle binds it: a right passcode in the unlock state
// goes on with the activation, which takes the screen away without animation.
class ActivationShell : public VorlinAppDelegate {
  public:
    // Stands in for the activation. The flag is recorded before the dismissal, and false or an
    // unset presenter leaves the screen up.
    void checkNewVersionInstall(bool dismiss) override {
        handOvers.push_back(dismiss);
        if (dismiss && presenter)
            presenter->dismissViewController(false);
    }
    // One entry per call, in order, so a comparison with {true} proves a single hand-over, and an
    // empty list proves there was none.
    std::vector<bool> handOvers;
    // Not owned: it points at the fixture's root controller, and the constructor sets it.
    ViewController* presenter = nullptr;
};

// Shared set-up for the passcode tests. present() puts up a screen, enter() types a code and lets
// its check run, and played(), alphas() and shown() read back what the screen did. Time moves when
// a test calls advance(), so the half-second check, the waits and the fades can be stopped at
// exact moments.
class PasscodeTest : public vltest::ui::InterfaceTest {
  protected:
    // The members, the temporary container among them, are built before this body runs, so the
    // settings written here go into that container.
    PasscodeTest() {
        ::setenv("VL_RESOURCE_DIR", (passcodeSourceDir() + "/resources").c_str(), 1);
        // From here on sounds are logged in sounds->plays, which played() turns into names.
        SystemSound::installRecorder(sounds);
        // Set explicitly so that the sound expectations don't rest on the setting's default.
        SettingsManager::setShouldPlaySoundEffects(true);
        // The shell holds an instance of its own because a right passcode must unlock that very
        // one; tests ask it for passcodeVerified().
        shell.setSettingsManager(std::make_shared<SettingsManager>());
        shell.presenter = root.get();
        Application::shared().setDelegate(&shell);
        Animation::setRecording(true);
    }
    // Order matters here. The screen goes first, while the delegate and the recorder are still in
    // place; two seconds then outlast the half-second check and the longest fade, 1.0 s. The
    // delegate pointer is cleared before the shell member is destroyed, so the application isn't
    // left pointing at a dead object.
    ~PasscodeTest() override {
        if (root->presentedViewController()) {
            root->dismissViewController(false);
        }
        advance(2);
        Animation::setRecording(false);
        Application::shared().setDelegate(nullptr);
        SystemSound::installRecorder(nullptr);
        Device::reset();
    }

    // The screen in a state, bare (as the lock shows it) or in the navigation the settings
    // wrap it in.
    std::shared_ptr<PVC> present(void (PVC::*state)(), bool inNavigation,
                                 UserInterfaceIdiom idiom = UserInterfaceIdiom::Phone) {
        // Set before the window and the screen are made, since both the layout and the extra views
        // depend on the idiom.
        Device::setUserInterfaceIdiom(idiom);
        if (!window) {
            // Made on the first call and reused after that. A test that changes idiom must set
            // window to null first, or the next screen appears in the window built for the old
            // one.
            window = std::make_shared<Window>();
            window->setBackgroundColor(Color::black());  // behind the status bar
            window->setRootViewController(root);
            window->makeKeyAndVisible();
        }
        // A new screen per call, with its state chosen before it is presented, so it appears with
        // the right instruction and buttons.
        auto screen = std::make_shared<PVC>();
        (screen.get()->*state)();
        if (inNavigation) {
            root->presentViewController(VLNavigationController::initWithRootViewController(screen),
                                        false);
        } else {
            root->presentViewController(screen, false);
        }
        // Lays the screen out and lets queued work finish, so tests can read frames and type at
        // once.
        window->update();
        pump();
        // Drops whatever sounded while the screen appeared; played() then reports just what the
        // input caused.
        sounds->plays.clear();
        return screen;
    }
    // Four characters, then the half second before the check.
    void enter(const std::string& code) {
        // The text goes to whatever has the focus, so the field must be first responder. When this
        // returns the check has run, but an animated dismissal may still be under way; tests that
        // expect the screen gone advance further.
        typeText(code);
        advance(PVC::kCheckDelay);
    }
    // Reduces each path to its file name without folder or extension, in the order played.
    std::vector<std::string> played() const {
        std::vector<std::string> names;
        for (auto& play : sounds->plays)
            names.push_back(std::filesystem::path(play.path).stem().string());
        return names;
    }
    // One alpha per dot in index order, which on screen runs left to right: 1 is lit, 0.2 is dim.
    // "18" in the field reads as 1, 1, 0.2, 0.2.
    std::vector<double> alphas(const PVC& screen) const {
        std::vector<double> found;
        for (int i = 0; i < PVC::kPasscodeLength; ++i)
            found.push_back(screen.charImage(i).alpha());
        return found;
    }
    // Asks the root controller, so it answers alike for a bare screen and for one wrapped in
    // navigation.
    bool shown() const { return root->presentedViewController() != nullptr; }
    // Reads the file on disk rather than the settings in memory. A missing file gives an empty
    // string, in which a search finds nothing, so check for empty before searching it for digits.
    std::string settingsFileBytes() const {
        return pf::FileManager::contentsOfFile(container->preferencesPath() + "/" +
                                               pf::Bundle::main().bundleIdentifier() + ".plist")
            .value_or("");
    }

    // Declared first and so destroyed last: the window, the controllers and the shell are gone
    // before the container goes.
    vltest::TempContainer container;
    std::shared_ptr<SystemSoundRecorder> sounds = std::make_shared<SystemSoundRecorder>();
    ActivationShell shell;
    std::shared_ptr<ViewController> root = std::make_shared<ViewController>();
    // Null until present() makes it; setting it back to null makes the next present() build a new
    // one.
    std::shared_ptr<Window> window;
};

// The dots with an empty field.
const std::vector<double> kNoneLit{0.2, 0.2, 0.2, 0.2};

TEST_F(PasscodeTest, EachStateAnswersRightWrongAndMismatchingInput) {
    // Opened before the loop and shared by all cases, which is why each case remembers how many
    // names were there when it began.
    vltest::EventLog events(container);
    // One row per path through the state machine, each starting with 1357 stored. The expectations
    // hold after the whole input. In the last row 1357 moves change to set, the first 9090 moves
    // set to confirm, and the second stores the code, logs the event and dismisses; the state
    // still reads "confirm" because nothing follows it.
    struct Case {
        const char* what;
        void (PVC::*state)();
        std::vector<std::string> input;
        const char* nextState;
        const char* instruction;
        const char* error;
        // Sounds belong to unlock and validate; the change, set and confirm rows expect silence
        // even for a wrong code.
        std::vector<std::string> sounds;
        const char* stored;  // the passcode that unlocks afterwards
        bool dismissed;
        bool handedOver;
        bool event;
    } cases[] = {
        {"unlock, right",
         &PVC::setUnlockPasscode,
         {"1357"},
         "unlock",
         "Enter Current Passcode",
         "",
         {"vorlin-009-bububu"},
         "1357",
         true,
         true,
         false},
        {"unlock, wrong",
         &PVC::setUnlockPasscode,
         {"7531"},
         "unlock",
         "Enter Current Passcode",
         "Failed Passcode Attempt",
         {"Ultrashock_Bass_Klik"},
         "1357",
         false,
         false,
         false},
        {"validate, right",
         &PVC::setValidatePasscode,
         {"1357"},
         "validate",
         "Enter Current Passcode",
         "",
         {"vorlin-009-bububu"},
         "1357",
         true,
         false,
         false},
        {"validate, wrong",
         &PVC::setValidatePasscode,
         {"0000"},
         "validate",
         "Enter Current Passcode",
         "Failed Passcode Attempt",
         {"Ultrashock_Bass_Klik"},
         "1357",
         false,
         false,
         false},
        {"change, right",
         &PVC::setChangePasscode,
         {"1357"},
         "set",
         "Enter New Passcode",
         "",
         {},
         "1357",
         false,
         false,
         false},
        {"change, wrong",
         &PVC::setChangePasscode,
         {"1358"},
         "change",
         "Enter Old Passcode",
         "Failed Passcode Attempt",
         {},
         "1357",
         false,
         false,
         false},
        {"set",
         &PVC::setSetPasscode,
         {"2468"},
         "confirm",
         "Re-enter New Passcode",
         "",
         {},
         "1357",
         false,
         false,
         false},
        {"confirm, matching",
         &PVC::setSetPasscode,
         {"2468", "2468"},
         "confirm",
         "Re-enter New Passcode",
         "",
         {},
         "2468",
         true,
         false,
         true},
        {"confirm, mismatching",
         &PVC::setSetPasscode,
         {"2468", "8642"},
         "set",
         "Enter New Passcode",
         "Passcodes did not match. Try again.",
         {},
         "1357",
         false,
         false,
         false},
        {"change, then a new passcode twice",
         &PVC::setChangePasscode,
         {"1357", "9090", "9090"},
         "confirm",
         "Re-enter New Passcode",
         "",
         {},
         "9090",
         true,
         false,
         true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // Stored anew for each case, as a confirm row may have left 2468 or 9090 behind.
        ASSERT_TRUE(SettingsManager::setLockPasscode("1357"));
        // A new instance per case, so that passcodeVerified() below can't be true from an earlier
        // unlock.
        shell.setSettingsManager(std::make_shared<SettingsManager>());
        shell.handOvers.clear();
        size_t eventsBefore = events.names().size();
        // Unlock is shown bare, as the lock does it; the other states sit in navigation, as the
        // settings show them.
        bool bare = c.state == &PVC::setUnlockPasscode;
        auto screen = present(c.state, !bare);
        for (const auto& code : c.input)
            enter(code);
        advance(1);  // an animated dismissal ends

        EXPECT_EQ(screen->state(), c.nextState);
        EXPECT_EQ(screen->instr().text(), c.instruction);
        EXPECT_EQ(screen->error().text(), c.error);
        EXPECT_EQ(played(), c.sounds);
        // A new manager reads what is really stored: a wrong or mismatching entry must leave 1357
        // in force, a confirmed pair must replace it.
        EXPECT_TRUE(SettingsManager().verifyPasscode(c.stored));
        EXPECT_EQ(shown(), !c.dismissed);
        EXPECT_EQ(shell.handOvers, c.handedOver ? std::vector<bool>{true} : std::vector<bool>{});
        if (c.handedOver) {
            EXPECT_TRUE(shell.settingsManager()->passcodeVerified())
                << "the activation's instance is the one unlocked";
        }
        EXPECT_TRUE(screen->passField().text().empty()) << "no digits are left behind";
        auto names = events.names();
        // Just the names added since this case began; with three names before and four now, the
        // slice holds the fourth.
        std::vector<std::string> logged(names.begin() + long(eventsBefore), names.end());
        EXPECT_EQ(logged, c.event ? std::vector<std::string>{"Enable Passcode"}
                                  : std::vector<std::string>{});
        // Rows that end with the screen still up must clear it, or the next present() would find
        // the root already presenting.
        if (shown())
            root->dismissViewController(false);
        // A wrong passcode counts, a mismatch between two new ones does not. The std::string makes
        // this a comparison of text, not of pointers.
        EXPECT_EQ(SettingsManager::failedPasscodeAttempts(),
                  c.error == std::string(PVC::kFailedAttempt) ? 1 : 0);
        // Each row expects a count of 0 or 1, so no failure may carry over into the next.
        SettingsManager::setFailedPasscodeAttempts(0);
    }
}

TEST_F(PasscodeTest, AMismatchAsksAgainAndTheNextPairWins) {
    auto screen = present(&PVC::setSetPasscode, true);
    // After the mismatch both 2468 and 8642 are dropped, and the screen is back at the first
    // entry. The 1111 that follows is therefore a new first entry and needs its own repeat.
    enter("2468");
    enter("8642");
    ASSERT_EQ(screen->state(), "set");
    enter("1111");
    EXPECT_EQ(screen->error().text(), "") << "the next entry clears the complaint";
    enter("1111");
    advance(1);
    EXPECT_FALSE(shown());
    EXPECT_TRUE(SettingsManager().verifyPasscode("1111"));
    EXPECT_FALSE(SettingsManager().verifyPasscode("2468"));
}

TEST_F(PasscodeTest, TheFieldTakesUpToFourDigitsAndChecksHalfASecondAfterTheFourth) {
    // The 1234 typed further down is wrong against this, so the check ends in a failure that can
    // be seen and heard.
    ASSERT_TRUE(SettingsManager::setLockPasscode("1357"));
    auto screen = present(&PVC::setUnlockPasscode, false);
    TextField& field = screen->passField();
    // Typing reaches the field through the focus, so nothing below would mean much without this.
    EXPECT_TRUE(field.isFirstResponder());

    // Inputs refused as a whole: five digits are not cut down to four, which would leave a code
    // the user didn't type.
    struct Refused {
        const char* what;
        std::function<void()> input;
    } refused[] = {
        {"five typed at once", [&] { typeText("12345"); }},
        {"a paste of five",
         [&] {
             pasteboard->setString("12345");
             field.paste();
         }},
        {"a pasted passcode with a space",
         [&] {
             // Four characters long, so it is the space and not the length that gets it refused.
             // It also goes through the keyboard shortcut, where the row before calls paste()
             // itself.
             pasteboard->setString("12 3");
             pressKey("v", kKeyModifierControl);
         }},
        {"a letter", [&] { typeText("a"); }},
        {"a digit of another script", [&] { typeText("\u0663"); }},
        {"a full-width digit", [&] { typeText("\uff11"); }},
    };
    // Each input must leave the field empty, which is also the start the next one needs. The two
    // escapes are an Arabic-Indic three and a full-width one: digits in Unicode, but not among 0
    // to 9 in ASCII.
    for (const auto& r : refused) {
        r.input();
        EXPECT_EQ(field.text(), "") << r.what;
    }
    pasteboard->setString("12");
    field.paste();
    EXPECT_EQ(field.text(), "12") << "a paste that leaves digits is fine";
    typeText("x");
    EXPECT_EQ(field.text(), "12");
    // Two more digits at once make exactly four, which is allowed and starts the half-second wait.
    typeText("34");
    EXPECT_EQ(field.text(), "1234");
    EXPECT_TRUE(screen->isCheckPending());
    typeText("5");
    EXPECT_EQ(field.text(), "1234") << "a fifth character is refused";
    pressKey(Key::Backspace);
    EXPECT_EQ(field.text(), "1234") << "nothing changes while the check waits";

    // One millisecond short of the half second: no sound and no error yet. The next millisecond
    // completes it and the check runs.
    advance(0.499);
    EXPECT_TRUE(played().empty());
    EXPECT_EQ(screen->error().text(), "");
    advance(0.001);
    EXPECT_EQ(played(), std::vector<std::string>{"Ultrashock_Bass_Klik"});
    EXPECT_EQ(screen->error().text(), PVC::kFailedAttempt);
    EXPECT_EQ(field.text(), "");
    // A first failure brings no wait, so the emptied field takes digits straight away.
    typeText("9");
    EXPECT_EQ(field.text(), "9") << "taken again after the check";
    EXPECT_TRUE(pressKey("8"));
    EXPECT_EQ(field.text(), "98") << "a key of the keyboard";
    pressKey("q");
    EXPECT_EQ(field.text(), "98");
}

TEST_F(PasscodeTest, TheTabletKeysTypeDeleteAndIgnoreEmptyKeys) {
    ASSERT_TRUE(SettingsManager::setLockPasscode("1357"));
    auto screen = present(&PVC::setUnlockPasscode, false, UserInterfaceIdiom::Pad);
    PasscodeKeypad* keypad = screen->keypad();
    ASSERT_NE(keypad, nullptr);
    ASSERT_EQ(keypad->keys().size(), 11u);
    TextField& field = screen->passField();
    // Taps the middle of the key in window coordinates, so the touch has to find its key through
    // the window as a finger's would. Calling the key's action directly would miss a covered or
    // misplaced key.
    auto press = [&](Button& key) {
        Rect box = key.convertRectToView(key.bounds(), nullptr);
        tap(*window, {box.x + box.width / 2, box.y + box.height / 2});
    };

    // Cleared so that the check for no records covers just the two presses that change nothing.
    Animation::clearRecords();
    press(keypad->deleteKey());
    EXPECT_EQ(field.text(), "");
    // A button without a title stands for an empty key; type() must add nothing for it.
    Button empty;
    screen->type(empty);
    EXPECT_EQ(field.text(), "");
    EXPECT_TRUE(Animation::records().empty()) << "no change, not even the dots";

    press(*keypad->keyForDigit('1'));
    press(*keypad->keyForDigit('8'));
    EXPECT_EQ(field.text(), "18");
    press(keypad->deleteKey());
    EXPECT_EQ(field.text(), "1");
    EXPECT_EQ(alphas(*screen), (std::vector<double>{1, 0.2, 0.2, 0.2}));
    // The field holds "1" after the delete, so 3, 5 and 7 complete 1357. That starts the check,
    // and the 9 pressed meanwhile must not alter the code it will read.
    for (char digit : std::string("357"))
        press(*keypad->keyForDigit(digit));
    press(*keypad->keyForDigit('9'));
    EXPECT_EQ(field.text(), "1357") << "no fifth digit from the keys either";
    EXPECT_TRUE(field.isFirstResponder()) << "the taps leave the keyboard with the field";
    advance(PVC::kCheckDelay);
    EXPECT_EQ(shell.handOvers, std::vector<bool>{true});
    EXPECT_FALSE(shown());
}

TEST_F(PasscodeTest, DotsFollowTheLengthWithTheirDurations) {
    ASSERT_TRUE(SettingsManager::setLockPasscode("1357"));
    auto screen = present(&PVC::setValidatePasscode, false);
    EXPECT_EQ(alphas(*screen), kNoneLit) << "dimmed as it appears";
    // Each step must give exactly one animation, even the last, which lights three dots at once
    // from a single input.
    struct Step {
        std::function<void()> input;
        std::vector<double> alphas;
        double duration;
    } steps[] = {
        {[&] { typeText("1"); }, {1, 0.2, 0.2, 0.2}, 0.2},
        {[&] { typeText("3"); }, {1, 1, 0.2, 0.2}, 0.2},
        {[&] { pressKey(Key::Backspace); }, {1, 0.2, 0.2, 0.2}, 0.2},
        {[&] { typeText("357"); }, {1, 1, 1, 1}, 0.2},
    };
    for (size_t i = 0; i < std::size(steps); ++i) {
        Animation::clearRecords();
        steps[i].input();
        EXPECT_EQ(alphas(*screen), steps[i].alphas) << i;
        ASSERT_EQ(Animation::records().size(), 1u) << i;
        EXPECT_EQ(Animation::records()[0].duration, steps[i].duration) << i;
    }
    // No time has passed since the fourth digit, so the half-second check hasn't run. The state is
    // set again and processCodeEntry() called by hand, which tests the wrong entry without the
    // clock.
    screen->setValidatePasscode();
    screen->passField().setText("1358");
    // Cleared after setText(), so the one record expected below is the fade of the wrong entry and
    // not the dots lighting up.
    Animation::clearRecords();
    screen->processCodeEntry();  // wrong: the dots go out slowly
    EXPECT_EQ(alphas(*screen), kNoneLit);
    ASSERT_EQ(Animation::records().size(), 1u);
    EXPECT_EQ(Animation::records()[0].duration, 1.0);

    Animation::clearRecords();
    // There are four dots, so counts run from 0 to 4. Counts outside that are ignored: neither the
    // dots nor the records change.
    screen->updateCharImages(5, true);
    screen->updateCharImages(-1, true);
    EXPECT_TRUE(Animation::records().empty());
    EXPECT_EQ(alphas(*screen), kNoneLit);
    screen->updateCharImages(2, false);
    EXPECT_EQ(alphas(*screen), (std::vector<double>{1, 1, 0.2, 0.2}));
    EXPECT_TRUE(Animation::records().empty()) << "without animation";
}

TEST_F(PasscodeTest, FromTheFifthWrongPasscodeEachTryWaitsLongerAndARestartKeepsTheCount) {
    // From the fifth failure the wait is 2 to the power (failures - 5) seconds, capped at 60. Ten
    // failures give 32; eleven would give 64 and so get 60. The row of 1000 shows that a huge
    // count still lands on the cap instead of overflowing.
    struct Wait {
        int64_t failures;
        double seconds;
    } waits[] = {{0, 0},  {4, 0},   {5, 1},   {6, 2},   {7, 4},    {8, 8},
                 {9, 16}, {10, 32}, {11, 60}, {12, 60}, {1000, 60}};
    for (const auto& w : waits)
        EXPECT_EQ(PVC::waitAfterFailures(w.failures), w.seconds) << w.failures;

    ASSERT_TRUE(SettingsManager::setLockPasscode("1357"));
    auto screen = present(&PVC::setUnlockPasscode, false);
    TextField& field = screen->passField();
    // The first four failures leave the field open. The digit typed after each proves it and is
    // then removed, or the next enter() would begin with five characters and be refused.
    for (int attempt = 1; attempt <= 4; ++attempt) {
        enter("0000");
        EXPECT_EQ(screen->error().text(), PVC::kFailedAttempt) << attempt;
        typeText("0");
        EXPECT_EQ(field.text(), "0") << "no wait after wrong passcode " << attempt;
        field.setText("");
    }
    struct Escalation {
        int attempt;
        double wait;
        const char* line;
    } escalations[] = {{5, 1, "Try again in 1 second"},
                       {6, 2, "Try again in 2 seconds"},
                       {7, 4, "Try again in 4 seconds"},
                       {8, 8, "Try again in 8 seconds"}};
    for (const auto& e : escalations) {
        SCOPED_TRACE(e.attempt);
        // By now the previous wait is over, so these digits are taken and make the next failure.
        enter("0000");
        EXPECT_EQ(SettingsManager::failedPasscodeAttempts(), e.attempt);
        EXPECT_EQ(screen->error().text(), e.line);
        typeText("1");
        EXPECT_EQ(field.text(), "") << "refused at once";
        // A quarter second remains, and the line rounds up to a whole second. For the eighth
        // failure 7.75 of 8 seconds have gone, and it has counted down from 8 to 1.
        advance(e.wait - 0.25);
        EXPECT_EQ(screen->error().text(), "Try again in 1 second");
        typeText("1");
        EXPECT_EQ(field.text(), "") << "refused until the wait is over";
        // Exactly at the end the countdown gives way to the plain failure text and the field opens
        // again.
        advance(0.25);
        EXPECT_EQ(screen->error().text(), PVC::kFailedAttempt);
        typeText("0");
        EXPECT_EQ(field.text(), "0") << "taken when the wait is over";
        field.setText("");
    }
    // Four failures without a wait and four with one. The digits refused during the waits made no
    // sound and no attempt.
    EXPECT_EQ(played(), std::vector<std::string>(8, "Ultrashock_Bass_Klik"));

    // Escape and taps anywhere leave the unlock screen up; it offers no Cancel.
    EXPECT_TRUE(pressKey(Key::Escape));
    tap(*window, {160, 400});
    tap(*window, {5, 5});
    // Asks for the removal directly, past any button; in the unlock state it must do nothing.
    screen->removePasscodeView();
    advance(1);
    EXPECT_TRUE(shown());
    EXPECT_EQ(screen->cancelButton(), nullptr);
    EXPECT_EQ(screen->navigationItem().rightBarButtonItem(), nullptr);
    EXPECT_TRUE(field.isFirstResponder());

    // A restart: the settings are read again from the file, and the new lock waits as long as
    // the last wrong try asked before it takes a digit.
    {
        // While this second container lives, settings come from it, and it has no failures. When
        // it goes, the first container's file is read again, so the 8 found next must have been
        // written to disk.
        vltest::TempContainer elsewhere;
        EXPECT_EQ(SettingsManager::failedPasscodeAttempts(), 0);
    }
    EXPECT_EQ(SettingsManager::failedPasscodeAttempts(), 8);
    root->dismissViewController(false);
    auto restarted = present(&PVC::setUnlockPasscode, false);
    // The eight seconds had been waited out before, but a new screen works the wait out again from
    // the stored count, so a restart does not shorten it.
    EXPECT_EQ(restarted->error().text(), "Try again in 8 seconds");
    typeText("1");
    EXPECT_EQ(restarted->passField().text(), "");
    advance(8);
    // The ninth failure: 2 to the power 4 is 16 seconds.
    enter("0000");
    EXPECT_EQ(SettingsManager::failedPasscodeAttempts(), 9);
    EXPECT_EQ(restarted->error().text(), "Try again in 16 seconds");
    advance(16);
    enter("1357");
    EXPECT_EQ(SettingsManager::failedPasscodeAttempts(), 0) << "the right passcode resets it";
    EXPECT_FALSE(shown());
}

// A passcode set before the keychain file was damaged: the unlock screen stays, says why on
// each try, and counts no try as wrong.
TEST_F(PasscodeTest, AnUncheckablePasscodeKeepsTheLockAndTheScreenSaysWhy) {
    ASSERT_TRUE(SettingsManager::setLockPasscode("1357"));
    // Takes over from the fixture's container while it is alive. The settings file is copied
    // across from the old one, so a passcode still counts as set, while the keychain file is cut
    // off and cannot be read.
    vltest::TempContainer next;  // the next run, whose keychain file was damaged
    next.writeFile("Library/Preferences/" + pf::Bundle::main().bundleIdentifier() + ".plist",
                   settingsFileBytes());
    next.writeFile("Library/Keychains/keychain.plist", "<plist>cut off");
    ASSERT_TRUE(SettingsManager::isPasscodeSet());
    auto screen = present(&PVC::setUnlockPasscode, false);
    // Even the right passcode can't be confirmed here. Six tries go past the fifth, where counted
    // failures would have replaced this message with a countdown and refused the digits.
    for (int attempt = 1; attempt <= 6; ++attempt) {
        enter("1357");
        EXPECT_EQ(screen->error().text(), SettingsManager::kPasscodeKeychainUnreadable) << attempt;
    }
    EXPECT_TRUE(shown()) << "nothing but the passcode removes the screen";
    EXPECT_TRUE(shell.handOvers.empty());
    EXPECT_EQ(SettingsManager::failedPasscodeAttempts(), 0);
    window->update();
    picture(*window, "passcode-unlock-uncheckable-phone");
}

TEST_F(PasscodeTest, CancelAndEscapeLeaveTheSettingsScreensWithoutStoringOrChecking) {
    ASSERT_TRUE(SettingsManager::setLockPasscode("1357"));
    // Cancel, tapped while a check is pending: nothing runs on the dismissed screen.
    auto screen = present(&PVC::setValidatePasscode, true);
    NavButton* cancel = screen->cancelButton();
    ASSERT_NE(cancel, nullptr);
    EXPECT_EQ(cancel->title(), "Cancel");
    ASSERT_NE(screen->navigationItem().rightBarButtonItem(), nullptr);
    EXPECT_EQ(screen->navigationItem().rightBarButtonItem()->customView().get(), cancel);
    // A wrong code on purpose: had the check run after Cancel, it would have left a sound, an
    // error text and a failure count, and each is looked for below.
    typeText("0000");
    ASSERT_TRUE(screen->isCheckPending());
    Rect box = cancel->btn().convertRectToView(cancel->btn().bounds(), nullptr);
    tap(*window, {box.x + box.width / 2, box.y + box.height / 2});
    // Well past the half second, so a check that was still scheduled would have run by now.
    advance(2);
    EXPECT_FALSE(shown());
    EXPECT_TRUE(played().empty()) << "the pending check never ran";
    EXPECT_EQ(screen->error().text(), "");
    EXPECT_EQ(SettingsManager::failedPasscodeAttempts(), 0);
    EXPECT_EQ(screen->passField().text(), "");

    // Escape on the second entry of a new passcode: the old one stays.
    auto setting = present(&PVC::setSetPasscode, true);
    enter("2468");
    // Two digits of the repeat: the new code is half confirmed when Escape arrives, and must not
    // replace 1357.
    typeText("24");
    EXPECT_TRUE(pressKey(Key::Escape));
    advance(2);
    EXPECT_FALSE(shown());
    EXPECT_TRUE(SettingsManager().verifyPasscode("1357"));
}

TEST_F(PasscodeTest, NoDigitReachesTheSettingsFileTheLogOrTheClipboard) {
    pf::LogCapture log;
    // A second clipboard takes the place of the fixture's for this test; both are checked at the
    // end.
    auto desktop = std::make_shared<DesktopPasteboard>();
    GeneralPasteboard::install(desktop);
    // Text to be found unchanged at the end: a copy from the field would have overwritten it.
    desktop->setString("what was copied before");

    auto setting = present(&PVC::setSetPasscode, true);
    TextField& field = setting->passField();
    typeText("25");
    // Selects the digits first, since copy and cut with nothing selected would prove nothing.
    // Methods, shortcuts and menu are all tried, and the field must still hold 25 afterwards, so
    // cut may not delete either.
    field.selectAll();
    field.copy();
    field.cut();
    pressKey("a", kKeyModifierControl);
    pressKey("c", kKeyModifierControl);
    pressKey("x", kKeyModifierControl);
    for (const auto& item : field.editMenuItems()) {
        if (item.title == "Copy" || item.title == "Cut") {
            EXPECT_FALSE(item.enabled) << item.title;
        }
    }
    EXPECT_EQ(field.text(), "25");
    pressKey("z", kKeyModifierControl);
    EXPECT_EQ(field.text(), "25") << "no undo history to step through";
    // Control+A left both digits selected, and typing would replace them. With the cursor after
    // the second digit and nothing selected, "80" is appended and gives 2580.
    field.setSelectedRange({2, 0});
    typeText("80");
    advance(PVC::kCheckDelay);
    enter("2580");
    advance(1);
    ASSERT_FALSE(shown());

    // Writes the settings out, so that the file searched later holds what was set up to here.
    pf::UserDefaults::standard()->synchronize();
    SettingsManager::setLockTimeout(0);
    shell.setSettingsManager(std::make_shared<SettingsManager>());
    auto unlock = present(&PVC::setUnlockPasscode, false);
    // The copy below is tried with the full code in the field, in the half second before the check
    // empties it.
    typeText("2580");
    unlock->passField().selectAll();
    unlock->passField().copy();
    advance(PVC::kCheckDelay);
    EXPECT_EQ(shell.handOvers, std::vector<bool>{true});
    EXPECT_TRUE(shell.settingsManager()->passcodeVerified());

    EXPECT_EQ(desktop->string(), "what was copied before");
    EXPECT_TRUE(pasteboard->writes().empty());
    std::string settings = settingsFileBytes();
    // An empty string would pass the search for digits without showing anything, so the file must
    // have content first.
    ASSERT_FALSE(settings.empty());
    EXPECT_EQ(settings.find("2580"), std::string::npos);
    for (const auto& line : log.lines())
        EXPECT_EQ(line.find("2580"), std::string::npos) << line;
    EXPECT_EQ(setting->title(), "Passcode");
    // Puts the fixture's clipboard back.
    GeneralPasteboard::install(pasteboard);
}

TEST_F(PasscodeTest, PhoneFramesAndTurns) {
    auto screen = present(&PVC::setUnlockPasscode, false);
    // Shown in its presentation already: the logo is away, the instruction over the dots.
    ASSERT_NE(screen->logo(), nullptr);
    EXPECT_TRUE(screen->logo()->isHidden());
    EXPECT_EQ(screen->logo()->frame(), (Rect{110, -80, 100, 100}));
    EXPECT_FALSE(screen->instr().isHidden());
    EXPECT_EQ(screen->instr().frame(), (Rect{0, 0, 320, 131}));
    // A step of 72: dots 32 wide with gaps of 40, so the last starts at 37 + 3 * 72 = 253. Their
    // top, 131, is where the instruction ends, and the error line begins 10 below them, at 131 +
    // 32 + 10 = 173.
    double xs[] = {37, 109, 181, 253};
    for (int i = 0; i < 4; ++i)
        EXPECT_EQ(screen->charImage(i).frame(), (Rect{xs[i], 131, 32, 32})) << i;
    EXPECT_EQ(screen->error().frame(), (Rect{0, 173, 320, 20}));
    // No keys on the phone: a line under the error line says to type the digits, in full.
    ASSERT_NE(screen->typeHint(), nullptr);
    EXPECT_EQ(screen->typeHint()->text(), "Type your 4-digit passcode");
    EXPECT_FALSE(screen->typeHint()->isHidden());
    Rect hint = screen->typeHint()->frame();
    EXPECT_GE(hint.y, screen->error().frame().maxY());
    EXPECT_LE(hint.maxY(), screen->view().bounds().height);
    // Measured with practically unlimited width, the text needs no more than the label has, so it
    // shows without being cut.
    EXPECT_LE(screen->typeHint()->sizeThatFits({1e6, 1e6}).width, hint.width);
    EXPECT_EQ(screen->instr().font().pointSize(), 16);
    EXPECT_EQ(screen->view().backgroundColor(),
              std::optional<Color>(ColorAdditions::backgroundTextureColor()));
    EXPECT_EQ(screen->supportedInterfaceOrientations(), unsigned(kOrientationMaskPortrait));
    EXPECT_FALSE(
        screen->shouldAutorotateToInterfaceOrientation(InterfaceOrientation::LandscapeLeft));

    // Laid out before it is in a view: the logo shows at the top and moves away.
    auto loose = std::make_shared<PVC>();
    loose->setSetPasscode();
    // Loads the view without a window, then viewWillAppear() is called by hand; that gives the
    // case where the logo still has to move away.
    loose->view();
    Animation::clearRecords();
    loose->viewWillAppear(false);
    EXPECT_FALSE(loose->logo()->isHidden());
    ASSERT_EQ(Animation::records().size(), 1u);
    EXPECT_EQ(Animation::records()[0].duration, 0.3);
    // The frame already reads as its end value although the 0.3 s have not passed: an animation
    // sets the new value at once and just the drawing catches up.
    EXPECT_EQ(loose->logo()->frame(), (Rect{110, -80, 100, 100}));
    // Instruction, dots and error line all lie 44 lower than in the presented screen above: 175
    // against 131 and 217 against 173.
    EXPECT_EQ(loose->instr().frame(), (Rect{0, 0, 320, 175}));
    EXPECT_EQ(loose->charImage(3).frame(), (Rect{253, 175, 32, 32}));
    EXPECT_EQ(loose->error().frame(), (Rect{0, 217, 320, 20}));
    EXPECT_TRUE(loose->instr().isHidden());
    advance(0.3);
    EXPECT_FALSE(loose->instr().isHidden()) << "the instruction shows once the logo is gone";

    // Screens made from here on are tablet ones; the fixture's destructor resets the device.
    Device::setUserInterfaceIdiom(UserInterfaceIdiom::Pad);
    EXPECT_EQ(PVC().supportedInterfaceOrientations(), unsigned(kOrientationMaskAll));
    auto pad = std::make_shared<PVC>();
    // The view has to load first, or a missing hint would prove nothing.
    pad->view();
    EXPECT_EQ(pad->typeHint(), nullptr) << "the tablet has keys of its own";
}

TEST_F(PasscodeTest, TheCoverShowsTheIconOnThePhoneAndTheBackdropOnTheTablet) {
    // The tablet image is a 1024 square centred on a width of 768, so it starts at 384 - 512 =
    // -128 and runs 128 past both edges. The phone's icon is centred too: 110 + 100 + 110 = 320.
    struct Case {
        UserInterfaceIdiom idiom;
        const char* name;
        Rect image;
    } cases[] = {
        {UserInterfaceIdiom::Phone, "cover-phone", {110, 32, 100, 100}},
        {UserInterfaceIdiom::Pad, "cover-pad", {768.0 / 2 - 512, 0, 1024, 1024}},
    };
    for (const auto& c : cases) {
        Device::setUserInterfaceIdiom(c.idiom);
        // A window per idiom, separate from the fixture's, since the size must follow the idiom
        // just set.
        auto win = std::make_shared<Window>();
        win->setBackgroundColor(Color::black());
        win->makeKeyAndVisible();
        auto cover = std::make_shared<SplashView>();
        auto base = std::make_shared<ViewController>();
        win->setRootViewController(base);
        base->presentViewController(cover, false);
        win->update();
        ASSERT_NE(cover->imageView(), nullptr) << c.name;
        EXPECT_EQ(cover->imageView()->frame(), c.image) << c.name;
        EXPECT_NE(cover->imageView()->image(), nullptr) << c.name;
        EXPECT_EQ(cover->view().backgroundColor(),
                  std::optional<Color>(ColorAdditions::backgroundTextureColor()));
        picture(*win, c.name);
        if (c.idiom == UserInterfaceIdiom::Pad) {
            win->rotateToInterfaceOrientation(InterfaceOrientation::LandscapeLeft, 0);
            advance(0.5);
            win->update();
            // Turned, the screen is 1024 wide, so the same square starts at 512 - 512 = 0 and
            // fills the width.
            EXPECT_EQ(cover->imageView()->frame().x, 0) << "centred when turned";
            picture(*win, "cover-pad-landscape");
        }
        base->dismissViewController(false);
        Device::reset();
    }
}

TEST_F(PasscodeTest, PicturesOfEachStateInBothIdioms) {
    ASSERT_TRUE(SettingsManager::setLockPasscode("1357"));
    for (auto idiom : {UserInterfaceIdiom::Phone, UserInterfaceIdiom::Pad}) {
        std::string suffix = idiom == UserInterfaceIdiom::Pad ? "-pad" : "-phone";
        // input holds whole codes, each followed by its check; typed is what stays in the field
        // for the picture. It is shorter than four digits, so no check starts while the picture is
        // taken.
        struct Shot {
            const char* name;
            void (PVC::*state)();
            bool inNavigation;
            std::vector<std::string> input;
            const char* typed;
        } shots[] = {
            {"unlock", &PVC::setUnlockPasscode, false, {}, "13"},
            {"unlock-failed", &PVC::setUnlockPasscode, false, {"0000"}, ""},
            {"validate", &PVC::setValidatePasscode, true, {}, "1"},
            {"change", &PVC::setChangePasscode, true, {}, ""},
            {"set", &PVC::setSetPasscode, true, {}, "246"},
            {"confirm", &PVC::setSetPasscode, true, {"2468"}, ""},
            {"confirm-mismatch", &PVC::setSetPasscode, true, {"2468", "8642"}, ""},
        };
        for (const auto& shot : shots) {
            auto screen = present(shot.state, shot.inNavigation, idiom);
            for (const auto& code : shot.input)
                enter(code);
            typeText(shot.typed);
            // Just past the slowest fade, 1.0 s after a wrong code, so the dots are at rest in the
            // picture.
            advance(1.1);
            picture(*window, std::string(shot.name) + suffix);
            root->dismissViewController(false);
            // The unlock-failed shot adds a failure; clearing it keeps later pictures free of a
            // count left over.
            SettingsManager::setFailedPasscodeAttempts(0);
        }
        // The waiting line after the fifth wrong passcode.
        auto screen = present(&PVC::setUnlockPasscode, false, idiom);
        for (int i = 0; i < 5; ++i)
            enter("0000");
        // The fifth failure starts a wait of one second. An eighth of it is long enough to be
        // under way and short enough for the line to be still there; the 1.1 s used above would
        // have outlasted it.
        advance(1.0 / 8);
        EXPECT_EQ(screen->error().text(), "Try again in 1 second");
        picture(*window, "unlock-waiting" + suffix);
        root->dismissViewController(false);
        // Cleared before the turned screen goes up, as otherwise it would open with the waiting
        // line.
        SettingsManager::setFailedPasscodeAttempts(0);
        if (idiom == UserInterfaceIdiom::Pad) {
            auto turned = present(&PVC::setUnlockPasscode, false, idiom);
            window->rotateToInterfaceOrientation(InterfaceOrientation::LandscapeLeft, 0);
            advance(0.5);
            window->update();
            Rect keys = turned->keypad()->frame();
            EXPECT_LE(keys.maxY(), turned->view().bounds().height) << "the keys fit when turned";
            picture(*window, "unlock-pad-landscape");
            root->dismissViewController(false);
        }
        // Drops the phone's window, so that present() builds one for the tablet on the next round.
        window = nullptr;
        Device::reset();
    }
}

}  // namespace

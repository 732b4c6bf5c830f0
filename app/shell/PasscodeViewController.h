// PasscodeViewController: the four-digit passcode screen. It unlocks the journal after an
// absence ("unlock"), and lets the settings check ("validate"), change ("change") or set
// ("set", then "confirm") the passcode. The digits go into a hidden secure field that only
// ever holds up to four ASCII digits, keeps no undo history and never reaches the clipboard;
// from the fifth wrong passcode in a row each further try waits longer, and the count of wrong
// tries outlives a restart. The phone types on the keyboard (a line says so), the tablet also
// on keys of ours.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "platform/ui/Button.h"
#include "platform/ui/ImageView.h"
#include "platform/ui/Label.h"
#include "platform/ui/TextField.h"
#include "platform/ui/ViewController.h"
#include "platform/ui/WeakDelegate.h"

class NavButton;
class PasscodeKeypad;
class SettingsManager;

// Where a right passcode in the unlock state hands over: the activation goes on and, with
// dismiss set, takes the screen away first. The application delegate answers it with its
// own checkNewVersionInstall; without one the screen takes itself away.
class PasscodeUnlockDelegate : public virtual pf::ui::DelegateLiveness {
  public:
    virtual ~PasscodeUnlockDelegate() = default;
    virtual void checkNewVersionInstall(bool dismiss) = 0;
};

class PasscodeViewController : public pf::ui::ViewController, public pf::ui::TextFieldDelegate {
  public:
    static constexpr const char* kStateUnlock = "unlock";
    static constexpr const char* kStateValidate = "validate";
    static constexpr const char* kStateChange = "change";
    static constexpr const char* kStateSet = "set";
    static constexpr const char* kStateConfirm = "confirm";
    static constexpr const char* kFailedAttempt = "Failed Passcode Attempt";
    static constexpr const char* kMismatch = "Passcodes did not match. Try again.";
    static constexpr const char* kNotSaved = "The passcode could not be saved. Try again.";
    static constexpr const char* kEnableEvent = "Enable Passcode";

    static constexpr int kPasscodeLength = 4;
    static constexpr double kCheckDelay = 0.5;
    static constexpr double kDotDuration = 0.2, kClearDotsDuration = 1.0;
    static constexpr double kDimmedAlpha = 0.2;
    static constexpr double kLogoTop = 32, kLogoAwayTop = -80, kLogoMoveDuration = 0.3;
    static constexpr double kTopLineShown = 131, kTopLineWithLogo = 175;
    static constexpr double kFirstDotX = 37, kDotSpacing = 40;
    static constexpr double kErrorGap = 10, kErrorHeight = 20;
    // The phone shows no keys of its own: a line under the error line says to type the digits.
    static constexpr const char* kTypeHint = "Type your 4-digit passcode";
    static constexpr double kHintGap = 6, kHintHeight = 20;
    // From this many wrong passcodes in a row each try waits, doubling up to the longest.
    static constexpr int64_t kFirstWaitingFailure = 5;
    static constexpr double kLongestWait = 60;

    PasscodeViewController();
    ~PasscodeViewController() override;

    // The states and their instructions.
    void setUnlockPasscode();
    void setValidatePasscode();
    void setChangePasscode();
    void setSetPasscode();
    void setConfirmPasscode();
    const std::string& state() const { return state_; }

    // Not owned. Unset, the shared application delegate answers when it takes the hand-over.
    void setUnlockDelegate(PasscodeUnlockDelegate* delegate) { unlockDelegate_ = delegate; }

    // Seconds a try waits after `failures` wrong passcodes in a row (0 before the fifth).
    static double waitAfterFailures(int64_t failures);
    // Seconds left before the field takes a digit again.
    double remainingWait() const;

    void loadView() override;
    void viewDidLoad() override;
    void viewWillAppear(bool animated) override;
    void viewDidAppear(bool animated) override;
    void viewWillDisappear(bool animated) override;
    void viewDidDisappear(bool animated) override;
    unsigned supportedInterfaceOrientations() override;
    bool shouldAutorotateToInterfaceOrientation(pf::ui::InterfaceOrientation o) override;
    // Escape cancels where Cancel does; on the unlock screen it does nothing.
    bool keyPressed(const pf::ui::KeyPress& press) override;

    // The hidden field's side: a change is taken only when the text it leaves is at most four
    // ASCII digits, no check is pending and no wait is running.
    bool shouldChangeCharactersInRange(pf::ui::TextField& field, pf::Range range,
                                       const std::string& replacement) override;
    // After each change: the dots, and the check 0.5 s after the fourth digit.
    void textViewDidChange();
    // A tablet key: the one with an image deletes, one with a title appends it.
    void type(pf::ui::Button& key);
    // Lights the first `count` dots (0 to 4) and dims the others.
    void updateCharImages(int count, bool animated);
    // Acts on the four typed digits as the state says.
    void processCodeEntry();
    // Cancel: takes the screen away without storing anything; not from the unlock screen.
    void removePasscodeView();
    void validatePasscode() {}

    pf::ui::TextField& passField() const { return *passField_; }
    pf::ui::ImageView* logo() const { return logo_.get(); }
    pf::ui::ImageView& charImage(int index) const { return *chars_[index]; }
    pf::ui::Label& instr() const { return *instr_; }
    pf::ui::Label& error() const { return *error_; }
    // The phone's line that says to type the digits, else null.
    pf::ui::Label* typeHint() const { return hint_.get(); }
    // The tablet's keys, else null.
    PasscodeKeypad* keypad() const { return keypad_.get(); }
    // The tablet's backdrop, else null.
    pf::ui::ImageView* backdrop() const { return backdrop_.get(); }
    NavButton* cancelButton() const { return cancelButton_.get(); }
    // Whether the check of four typed digits is waiting its 0.5 s.
    bool isCheckPending() const { return checkPending_; }

  private:
    void enterState(const char* state, const char* instruction);
    void applyInstruction();
    void buildPhone(pf::ui::View& root);
    void buildPad(pf::ui::View& root);
    void layoutPad();
    void addCancelButton();
    void clearEntry();
    bool accepts(const std::string& text) const;
    bool waiting() const { return remainingWait() > 0; }
    void recordSuccess();
    void recordFailure();
    void startStoredWait();
    void showWait();
    void handOver();
    void finish(bool animated);
    SettingsManager& settings();

    std::shared_ptr<pf::ui::TextField> passField_;
    std::shared_ptr<pf::ui::ImageView> logo_;
    std::shared_ptr<pf::ui::ImageView> chars_[kPasscodeLength];
    std::shared_ptr<pf::ui::Label> instr_;
    std::shared_ptr<pf::ui::Label> error_;
    std::shared_ptr<pf::ui::Label> hint_;
    std::shared_ptr<PasscodeKeypad> keypad_;
    std::shared_ptr<pf::ui::ImageView> backdrop_;
    std::shared_ptr<NavButton> cancelButton_;
    std::string state_;
    std::string instruction_;
    std::string temp_new_pass_;
    bool checkPending_ = false;
    double waitEnds_ = 0;  // clock uptime
    pf::ui::WeakDelegate<PasscodeUnlockDelegate> unlockDelegate_;
    std::shared_ptr<SettingsManager> ownSettings_;
};

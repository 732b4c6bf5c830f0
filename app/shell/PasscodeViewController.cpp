// The passcode screen: its states, the hidden field, the dots, the check of four digits and
// the growing wait after repeated wrong passcodes.
#include "app/shell/PasscodeViewController.h"

#include <algorithm>
#include <cmath>

#include "app/settings/SettingsManager.h"
#include "app/shell/SoundsManager.h"
#include "app/shell/VorlinAppDelegate.h"
#include "kits/analytics/TallyAnalytics.h"
#include "platform/dispatch/Clock.h"
#include "platform/ui/Animation.h"
#include "platform/ui/DelayedPerform.h"
#include "platform/ui/KeyPress.h"
#include "widgets/NavButton.h"

using namespace pf::ui;
using pf::Rect;

namespace {

// Runs the passcode screen as a state machine: unlock, validate and change check a code against
// the stored one, while set and confirm take a new one twice. Text from the field or the keypad
// passes one filter and updates the dots, and a full code queues a delayed check that leaves the
// screen, moves to another state or asks again. Wrong codes raise a count kept in the settings,
// and from a certain count each one starts a wait that blocks typing. States can be chosen before
// the labels exist, so label updates allow for missing ones.
constexpr const char* kEnterCurrent = "Enter Current Passcode";
constexpr const char* kEnterOld = "Enter Old Passcode";
constexpr const char* kEnterNew = "Enter New Passcode";
constexpr const char* kReenterNew = "Re-enter New Passcode";

// Only these states test the stored passcode, so only they are held up by the wait.
bool isVerifying(const std::string& state) {
    return state == PasscodeViewController::kStateUnlock ||
           state == PasscodeViewController::kStateValidate ||
           state == PasscodeViewController::kStateChange;
}

}  // namespace

PasscodeViewController::PasscodeViewController() {
    setTitle("Passcode");
}

PasscodeViewController::~PasscodeViewController() {
    // Delayed calls are queued under two keys: this for the code check, the address of waitEnds_
    // for the countdown.
    cancelPreviousPerformRequests(this);
    cancelPreviousPerformRequests(&waitEnds_);
    if (passField_) {
        // The field is detached before it is emptied, so the change cannot call back into a
        // half-destroyed controller.
        passField_->setDelegate(nullptr);
        passField_->removeTarget(this);
        passField_->setText("");
    }
}

// States.

void PasscodeViewController::enterState(const char* state, const char* instruction) {
    state_ = state;
    instruction_ = instruction;
    applyInstruction();
}

void PasscodeViewController::applyInstruction() {
    if (instr_) {
        instr_->setText(instruction_);
    }
}

void PasscodeViewController::setValidatePasscode() {
    enterState(kStateValidate, kEnterCurrent);
    startStoredWait();
}

void PasscodeViewController::setUnlockPasscode() {
    // Takes the instruction and any stored wait from validating; only the state then differs.
    setValidatePasscode();
    state_ = kStateUnlock;
    // Only the right passcode leaves the unlock screen.
    if (cancelButton_) {
        navigationItem().setRightBarButtonItem(nullptr);
        cancelButton_ = nullptr;
    }
}

void PasscodeViewController::setChangePasscode() {
    enterState(kStateChange, kEnterOld);
    startStoredWait();
}

void PasscodeViewController::setSetPasscode() {
    enterState(kStateSet, kEnterNew);
}

void PasscodeViewController::setConfirmPasscode() {
    enterState(kStateConfirm, kReenterNew);
}

bool PasscodeViewController::keyPressed(const KeyPress& press) {
    if (press.key == Key::Escape && press.modifiers == 0) {
        if (state_ != kStateUnlock) {
            removePasscodeView();
        }
        // Escape counts as handled on the unlock screen too, where it does nothing, so it goes no
        // further.
        return true;
    }
    return ViewController::keyPressed(press);
}

// Typing.

bool PasscodeViewController::accepts(const std::string& text) const {
    // Typing is refused while a check is pending or a wait runs, so the code cannot change before
    // it is checked. Empty text passes, which lets the last digit be deleted.
    return text.size() <= size_t(kPasscodeLength) && !checkPending_ && !waiting() &&
           std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; });
}

bool PasscodeViewController::shouldChangeCharactersInRange(TextField& field, pf::Range range,
                                                           const std::string& replacement) {
    // The field only ever holds ASCII digits, so its UTF-16 range counts bytes.
    std::string text = field.text();
    // Comparing with the remaining length avoids a sum that could overflow. With "123", location 2
    // and length 5, 5 is more than the 1 left, so the edit is refused.
    if (range.location > text.size() || range.length > text.size() - range.location) {
        return false;
    }
    // The whole resulting text is judged, not just the new part: "123" with its middle digit
    // replaced by "9" is tested as "193".
    return accepts(text.substr(0, range.location) + replacement + text.substr(range.end()));
}

void PasscodeViewController::textViewDidChange() {
    size_t length = passField_->text().size();
    updateCharImages(int(length), true);
    if (length != size_t(kPasscodeLength)) {
        return;
    }
    // Set before the check is queued and cleared by processCodeEntry, so accepts refuses keys in
    // between.
    checkPending_ = true;
    // The queued call must not keep a dismissed screen alive, so it holds a weak pointer and does
    // nothing if the screen has gone.
    std::weak_ptr<ViewController> weak = weak_from_this();
    performAfterDelay(
        kCheckDelay,
        [weak] {
            if (auto self = weak.lock()) {
                static_cast<PasscodeViewController*>(self.get())->processCodeEntry();
            }
        },
        this);
}

// Keypad presses do not come through shouldChangeCharactersInRange, so the new text is built here
// and put to the same accepts test. A key with an image deletes, any other adds its title. During
// a wait, delete is refused as well.
void PasscodeViewController::type(Button& key) {
    std::string text = passField_->text();
    if (key.currentImage()) {
        if (text.empty()) {
            return;
        }
        text.pop_back();
    } else {
        std::string title = key.currentTitle();
        if (title.empty()) {
            return;
        }
        text += title;
    }
    if (!accepts(text)) {
        return;
    }
    passField_->setText(text);
    textViewDidChange();
}

// The first dot stands for them all: while it is missing there is nothing to update. A count of 2
// lights dots 0 and 1 and dims the rest.
void PasscodeViewController::updateCharImages(int count, bool animated) {
    if (count < 0 || count > kPasscodeLength || !chars_[0]) {
        return;
    }
    auto apply = [this, count] {
        for (int i = 0; i < kPasscodeLength; ++i) {
            chars_[i]->setAlpha(i < count ? 1.0 : kDimmedAlpha);
        }
    };
    if (animated) {
        Animation::animate(count == 0 ? kClearDotsDuration : kDotDuration, apply);
    } else {
        apply();
    }
}

// Checking.

SettingsManager& PasscodeViewController::settings() {
    // The activation's instance, whose verified flag lets the exit time be written later.
    if (auto* app = VorlinAppDelegate::shared(); app && app->settingsManager()) {
        return *app->settingsManager();
    }
    // Made once and kept, so repeated checks on this screen use the same instance when the
    // application has none.
    if (!ownSettings_) {
        ownSettings_ = std::make_shared<SettingsManager>();
    }
    return *ownSettings_;
}

void PasscodeViewController::clearEntry() {
    passField_->setText("");
    updateCharImages(0, true);
}

void PasscodeViewController::processCodeEntry() {
    if (!passField_) {
        return;
    }
    auto keep = shared_from_this();  // the hand-over may take the last other owner away
    checkPending_ = false;
    std::string code = passField_->text();
    // Tested again because this runs after a delay. The wait matters only to states that check the
    // stored passcode, so a new one can still be set.
    if (code.size() != size_t(kPasscodeLength) || (isVerifying(state_) && waiting())) {
        clearEntry();
        return;
    }
    if (state_ == kStateUnlock || state_ == kStateValidate) {
        if (settings().verifyPasscode(code)) {
            recordSuccess();
            SoundsManager::playCorrectPass();
            passField_->setText("");
            if (state_ == kStateUnlock) {
                handOver();
            } else {
                finish(true);
            }
            return;
        }
        SoundsManager::playIncorrectPass();
        clearEntry();
        recordFailure();
    } else if (state_ == kStateChange) {
        if (settings().verifyPasscode(code)) {
            recordSuccess();
            // The right old passcode turns the change into a set; clearEntry below then empties
            // the field for the new one.
            setSetPasscode();
            error_->setText("");
        } else {
            recordFailure();
        }
        clearEntry();
    } else if (state_ == kStateSet) {
        // Held only until the second entry is compared with it; nothing is stored yet.
        temp_new_pass_ = code.substr(0, kPasscodeLength);
        setConfirmPasscode();
        error_->setText("");
        clearEntry();
    } else if (state_ == kStateConfirm) {
        bool matches = code == temp_new_pass_;
        // The store is written only when both entries match, so a failure with matches true means
        // that saving failed, which picks the message below.
        if (matches && SettingsManager::setLockPasscode(code)) {
            temp_new_pass_.clear();
            passField_->setText("");
            // Failures counted against the old passcode must not make the new one wait.
            SettingsManager::setFailedPasscodeAttempts(0);
            TallyAnalytics::logEvent(kEnableEvent);
            finish(true);
            return;
        }
        // A passcode the store could not keep is as good as none: ask again.
        clearEntry();
        // Goes back to the first entry, not the second, so both are typed again and temp_new_pass_
        // is replaced.
        setSetPasscode();
        error_->setText(matches ? kNotSaved : kMismatch);
    } else {
        clearEntry();
    }
}

// The delegate set on this screen comes first, then the application delegate if it implements the
// interface. With a delegate, the screen does not dismiss itself here; it does so only when there
// is none.
void PasscodeViewController::handOver() {
    cancelPreviousPerformRequests(this);
    PasscodeUnlockDelegate* delegate = unlockDelegate_.get();
    if (!delegate) {
        delegate = dynamic_cast<PasscodeUnlockDelegate*>(VorlinAppDelegate::shared());
    }
    if (delegate) {
        delegate->checkNewVersionInstall(true);
    } else {
        finish(false);
    }
}

void PasscodeViewController::finish(bool animated) {
    // A check still queued must not run on a screen that is being dismissed.
    cancelPreviousPerformRequests(this);
    passField_->resignFirstResponder();
    dismissViewController(animated);
}

void PasscodeViewController::removePasscodeView() {
    if (state_ == kStateUnlock) {
        return;
    }
    // A new passcode entered only once is dropped when the user leaves.
    temp_new_pass_.clear();
    finish(true);
}

// Waiting after wrong passcodes.

double PasscodeViewController::waitAfterFailures(int64_t failures) {
    if (failures < kFirstWaitingFailure) {
        return 0;
    }
    int64_t doublings = failures - kFirstWaitingFailure;
    // The wait doubles from one second: 0 doublings give 1, 3 give 8, each capped at kLongestWait.
    // From 6 on the longest wait is used directly, which also keeps a very large count out of the
    // cast to int.
    return doublings >= 6 ? kLongestWait : std::min(kLongestWait, std::ldexp(1.0, int(doublings)));
}

double PasscodeViewController::remainingWait() const {
    if (!isVerifying(state_)) {
        return 0;
    }
    // waitEnds_ is a moment on the uptime clock and lives only in this object. What outlasts the
    // screen is the failure count, from which startStoredWait works out a new wait.
    return std::max(0.0, waitEnds_ - pf::Clock::uptime());
}

void PasscodeViewController::recordSuccess() {
    waitEnds_ = 0;
    // Skips the write when the count is already zero.
    if (SettingsManager::failedPasscodeAttempts() != 0) {
        SettingsManager::setFailedPasscodeAttempts(0);
    }
}

void PasscodeViewController::recordFailure() {
    if (std::optional<std::string> problem = SettingsManager::passcodeCheckProblem()) {
        // No try could be right: say why instead of counting it as wrong.
        error_->setText(*problem);
        return;
    }
    int64_t failures = SettingsManager::failedPasscodeAttempts() + 1;
    // Stored before the wait begins, so closing the screen or restarting does not lose the
    // failure.
    SettingsManager::setFailedPasscodeAttempts(failures);
    double wait = waitAfterFailures(failures);
    if (wait > 0) {
        waitEnds_ = pf::Clock::uptime() + wait;
        showWait();
    } else {
        error_->setText(kFailedAttempt);
    }
}

// A screen made after a restart waits as long as the last wrong try asked.
void PasscodeViewController::startStoredWait() {
    double wait = waitAfterFailures(SettingsManager::failedPasscodeAttempts());
    if (wait > 0) {
        // The full wait starts again from now, not what was left of it. It holds even before there
        // is an error line to show it.
        waitEnds_ = pf::Clock::uptime() + wait;
        if (error_) {
            showWait();
        }
    }
}

// The error line counts the wait down a second at a time, then says the try failed again.
void PasscodeViewController::showWait() {
    if (!error_) {
        return;
    }
    double remaining = remainingWait();
    if (remaining <= 0) {
        error_->setText(kFailedAttempt);
        return;
    }
    cancelPreviousPerformRequests(&waitEnds_);  // one countdown, however often it is shown
    // Rounded up, so the line never shows 0 while typing is still blocked: 4.3 seconds left reads
    // as 5.
    int seconds = int(std::ceil(remaining));
    error_->setText("Try again in " + std::to_string(seconds) +
                    (seconds == 1 ? " second" : " seconds"));
    std::weak_ptr<ViewController> weak = weak_from_this();
    // The next call comes when the shown number changes: with 4.3 left, after 4.3 - 4 = 0.3
    // seconds, and about once a second from then on. Each call works from waitEnds_ again, so a
    // late one does not add to the wait.
    performAfterDelay(
        remaining - (seconds - 1),
        [weak] {
            if (auto self = weak.lock()) {
                static_cast<PasscodeViewController*>(self.get())->showWait();
            }
        },
        &waitEnds_);
}

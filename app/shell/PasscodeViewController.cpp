// The passcode screen: its states, the hidden field, the dots, the check of four digits and
// the growing wait after repeated wrong passcodes.
#include "app/shell/PasscodeViewController.h"

#include <algorithm>
#include <cmath>
#include <functional>

#include "app/settings/SettingsManager.h"
#include "app/shell/PasscodeKeypad.h"
#include "app/shell/SoundsManager.h"
#include "app/shell/VorlinAppDelegate.h"
#include "kits/analytics/TallyAnalytics.h"
#include "platform/dispatch/Clock.h"
#include "platform/ui/Animation.h"
#include "platform/ui/DelayedPerform.h"
#include "platform/ui/Image.h"
#include "platform/ui/KeyPress.h"
#include "widgets/NavButton.h"
#include "widgets/VLNavigationController.h"

using namespace pf::ui;
using pf::Rect;

namespace {

constexpr const char* kEnterCurrent = "Enter Current Passcode";
constexpr const char* kEnterOld = "Enter Old Passcode";
constexpr const char* kEnterNew = "Enter New Passcode";
constexpr const char* kReenterNew = "Re-enter New Passcode";
// The tablet's column: instruction, dots, error line, keys.
constexpr double kPadColumnWidth = 320, kPadLineHeight = 24, kPadDotsTop = 40;
constexpr double kPadKeysGap = 20, kPadBackdropLogoBottom = 200;

// The hidden input: keeps no undo history, so that no step can bring digits back or take one
// away behind the screen's checks, and as a secure field it is never copied or cut.
class PasscodeField : public TextField {
  public:
    using TextField::TextField;
    UndoManager* undoManager() const override { return nullptr; }
};

// The screen's root view: lays the tablet's column out when it changes size, and gives the
// hidden field back its focus after any tap on the screen.
class PasscodeRootView : public View {
  public:
    PasscodeRootView(const Rect& frame, std::function<void()> layout, std::function<void()> tap)
        : View(frame), layout_(std::move(layout)), tap_(std::move(tap)) {}
    void layoutSubviews() override {
        if (layout_) {
            layout_();
        }
    }
    void touchesEnded(const TouchSet& touches, const Event& event) override {
        View::touchesEnded(touches, event);
        if (tap_) {
            tap_();
        }
    }

  private:
    std::function<void()> layout_, tap_;
};

std::shared_ptr<Label> makeLine() {
    auto label = std::make_shared<Label>();
    label->setFont(Font::fontWithName("HelveticaNeue", 16));
    label->setBackgroundColor(Color::clear());
    label->setOpaque(false);
    label->setNumberOfLines(1);
    label->setTextColor(Color::white(1));
    label->setTextAlignment(TextAlignment::Center);
    return label;
}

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
    cancelPreviousPerformRequests(this);
    cancelPreviousPerformRequests(&waitEnds_);
    if (passField_) {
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

// Building and laying out.

void PasscodeViewController::loadView() {
    Rect frame = presentedFrame();
    std::weak_ptr<ViewController> weak = weak_from_this();
    auto self = [weak]() -> PasscodeViewController* {
        auto locked = weak.lock();
        return static_cast<PasscodeViewController*>(locked.get());
    };
    auto root = std::make_shared<PasscodeRootView>(
        Rect{0, 0, frame.width, frame.height},
        [self] {
            if (auto* screen = self(); screen && screen->keypad_) {
                screen->layoutPad();
            }
        },
        [self] {
            if (auto* screen = self(); screen && screen->isOnScreen()) {
                screen->passField_->becomeFirstResponder();
            }
        });
    root->setAutoresizingMask(kFlexibleWidth | kFlexibleHeight);
    root->setBackgroundColor(ColorAdditions::backgroundTextureColor());

    passField_ = std::make_shared<PasscodeField>(Rect{});
    passField_->setDelegate(this);
    passField_->setText("");
    passField_->setSecureTextEntry(true);
    passField_->setHidden(true);
    passField_->addTarget(
        this, [this](Control&, unsigned) { textViewDidChange(); }, kControlEventEditingChanged);
    root->addSubview(passField_);

    instr_ = makeLine();
    error_ = makeLine();
    for (auto& dot : chars_) {
        dot = std::make_shared<ImageView>(Image::imageNamed("passcode-dot.png"));
    }
    if (Device::isPad()) {
        buildPad(*root);
    } else {
        buildPhone(*root);
    }
    applyInstruction();
    setView(root);
}

void PasscodeViewController::buildPhone(View& root) {
    logo_ = std::make_shared<ImageView>(Image::imageNamed("Vorlin-icon-only.png"));
    Rect logo = logo_->frame();
    logo_->setFrame(
        {std::floor((root.bounds().width - logo.width) / 2), kLogoTop, logo.width, logo.height});
    root.addSubview(logo_);
    root.addSubview(instr_);
    root.addSubview(error_);
    for (auto& dot : chars_) {
        root.addSubview(dot);
    }
}

void PasscodeViewController::buildPad(View& root) {
    backdrop_ = std::make_shared<ImageView>(Image::imageNamed("passcode-bg-ipad.png"));
    root.addSubview(backdrop_);
    root.addSubview(instr_);
    root.addSubview(error_);
    for (auto& dot : chars_) {
        root.addSubview(dot);
    }
    keypad_ = std::make_shared<PasscodeKeypad>();
    keypad_->setKeyAction([this](Button& key) { type(key); });
    root.addSubview(keypad_);
    layoutPad();
}

void PasscodeViewController::layoutPad() {
    Rect bounds = view().bounds();
    Rect image = backdrop_->frame();
    backdrop_->setFrame({bounds.width / 2 - image.width / 2, 0, image.width, image.height});
    double dot = chars_[0]->frame().width;
    double column =
        kPadDotsTop + dot + kErrorGap + kErrorHeight + kPadKeysGap + PasscodeKeypad::kHeight;
    // Centred on the screen, but always under the logo of the backdrop.
    double top = std::max(kPadBackdropLogoBottom, std::floor((bounds.height - column) / 2));
    double left = std::floor((bounds.width - kPadColumnWidth) / 2);
    instr_->setFrame({left, top, kPadColumnWidth, kPadLineHeight});
    double dotsWidth = kPasscodeLength * dot + (kPasscodeLength - 1) * kDotSpacing;
    double x = std::floor((bounds.width - dotsWidth) / 2);
    for (auto& image : chars_) {
        Rect f = image->frame();
        image->setFrame({x, top + kPadDotsTop, f.width, f.height});
        x += std::floor(f.width) + kDotSpacing;
    }
    double errorTop = top + kPadDotsTop + dot + kErrorGap;
    error_->setFrame({left, errorTop, kPadColumnWidth, kErrorHeight});
    keypad_->setFrame({std::floor((bounds.width - PasscodeKeypad::kWidth) / 2),
                       errorTop + kErrorHeight + kPadKeysGap, PasscodeKeypad::kWidth,
                       PasscodeKeypad::kHeight});
}

void PasscodeViewController::viewDidLoad() {
    if (state_ != kStateUnlock) {
        addCancelButton();
    }
    passField_->becomeFirstResponder();
}

void PasscodeViewController::addCancelButton() {
    cancelButton_ = NavButton::createNavButtonForRightNavItem(navigationItem());
    cancelButton_->setTitle("Cancel");
    cancelButton_->setBtnTarget(this);
    std::weak_ptr<ViewController> weak = weak_from_this();
    cancelButton_->setBtnAction(
        [weak] {
            if (auto self = weak.lock()) {
                static_cast<PasscodeViewController*>(self.get())->removePasscodeView();
            }
        },
        this);
}

void PasscodeViewController::viewWillAppear(bool) {
    updateCharImages(0, false);
    if (keypad_) {
        instr_->setHidden(false);
        error_->setText("");
        layoutPad();
    } else {
        View& root = view();
        double width = root.bounds().width;
        double top;
        if (root.superview()) {
            logo_->setHidden(true);
            instr_->setHidden(false);
            Rect logo = logo_->frame();
            logo_->setFrame({logo.x, kLogoAwayTop, logo.width, logo.height});
            top = kTopLineShown;
        } else {
            // The logo, where the cover showed it, moves away; the instruction comes once it
            // has gone, so that the screen always says what it wants.
            logo_->setHidden(false);
            instr_->setHidden(true);
            std::weak_ptr<ImageView> logo = logo_;
            std::weak_ptr<Label> instr = instr_;
            Animation::animate(
                kLogoMoveDuration,
                [logo] {
                    if (auto view = logo.lock()) {
                        Rect f = view->frame();
                        view->setFrame({f.x, kLogoAwayTop, f.width, f.height});
                    }
                },
                [instr](bool) {
                    if (auto view = instr.lock()) {
                        view->setHidden(false);
                    }
                });
            top = kTopLineWithLogo;
        }
        double dot = chars_[0]->frame().height;
        instr_->setFrame({0, 0, width, top});
        error_->setFrame({0, top + dot + kErrorGap, width, kErrorHeight});
        error_->setText("");
        double x = kFirstDotX;
        for (auto& image : chars_) {
            Rect f = image->frame();
            image->setFrame({x, top, f.width, f.height});
            x += std::floor(f.width) + kDotSpacing;
        }
    }
    if (waiting()) {
        showWait();
    }
}

void PasscodeViewController::viewDidAppear(bool) {
    passField_->becomeFirstResponder();
}

void PasscodeViewController::viewWillDisappear(bool) {
    passField_->resignFirstResponder();
}

void PasscodeViewController::viewDidDisappear(bool) {
    // Nothing runs on a screen that has gone, and no digits stay behind in it.
    cancelPreviousPerformRequests(this);
    cancelPreviousPerformRequests(&waitEnds_);
    checkPending_ = false;
    passField_->setText("");
}

unsigned PasscodeViewController::supportedInterfaceOrientations() {
    return Device::isPad() ? kOrientationMaskAll : kOrientationMaskPortrait;
}

bool PasscodeViewController::shouldAutorotateToInterfaceOrientation(InterfaceOrientation o) {
    return Device::isPad() || o == InterfaceOrientation::Portrait;
}

bool PasscodeViewController::keyPressed(const KeyPress& press) {
    if (press.key == Key::Escape && press.modifiers == 0) {
        if (state_ != kStateUnlock) {
            removePasscodeView();
        }
        return true;
    }
    return ViewController::keyPressed(press);
}

// Typing.

bool PasscodeViewController::accepts(const std::string& text) const {
    return text.size() <= size_t(kPasscodeLength) && !checkPending_ && !waiting() &&
           std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; });
}

bool PasscodeViewController::shouldChangeCharactersInRange(TextField& field, pf::Range range,
                                                           const std::string& replacement) {
    // The field only ever holds ASCII digits, so its UTF-16 range counts bytes.
    std::string text = field.text();
    if (range.location > text.size() || range.length > text.size() - range.location) {
        return false;
    }
    return accepts(text.substr(0, range.location) + replacement + text.substr(range.end()));
}

void PasscodeViewController::textViewDidChange() {
    size_t length = passField_->text().size();
    updateCharImages(int(length), true);
    if (length != size_t(kPasscodeLength)) {
        return;
    }
    checkPending_ = true;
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
            setSetPasscode();
            error_->setText("");
        } else {
            recordFailure();
        }
        clearEntry();
    } else if (state_ == kStateSet) {
        temp_new_pass_ = code.substr(0, kPasscodeLength);
        setConfirmPasscode();
        error_->setText("");
        clearEntry();
    } else if (state_ == kStateConfirm) {
        bool matches = code == temp_new_pass_;
        if (matches && SettingsManager::setLockPasscode(code)) {
            temp_new_pass_.clear();
            passField_->setText("");
            SettingsManager::setFailedPasscodeAttempts(0);
            TallyAnalytics::logEvent(kEnableEvent);
            finish(true);
            return;
        }
        // A passcode the store could not keep is as good as none: ask again.
        clearEntry();
        setSetPasscode();
        error_->setText(matches ? kNotSaved : kMismatch);
    } else {
        clearEntry();
    }
}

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
    cancelPreviousPerformRequests(this);
    passField_->resignFirstResponder();
    dismissViewController(animated);
}

void PasscodeViewController::removePasscodeView() {
    if (state_ == kStateUnlock) {
        return;
    }
    temp_new_pass_.clear();
    finish(true);
}

// Waiting after wrong passcodes.

double PasscodeViewController::waitAfterFailures(int64_t failures) {
    if (failures < kFirstWaitingFailure) {
        return 0;
    }
    int64_t doublings = failures - kFirstWaitingFailure;
    return doublings >= 6 ? kLongestWait : std::min(kLongestWait, std::ldexp(1.0, int(doublings)));
}

double PasscodeViewController::remainingWait() const {
    if (!isVerifying(state_)) {
        return 0;
    }
    return std::max(0.0, waitEnds_ - pf::Clock::uptime());
}

void PasscodeViewController::recordSuccess() {
    waitEnds_ = 0;
    if (SettingsManager::failedPasscodeAttempts() != 0) {
        SettingsManager::setFailedPasscodeAttempts(0);
    }
}

void PasscodeViewController::recordFailure() {
    int64_t failures = SettingsManager::failedPasscodeAttempts() + 1;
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
    int seconds = int(std::ceil(remaining));
    error_->setText("Try again in " + std::to_string(seconds) +
                    (seconds == 1 ? " second" : " seconds"));
    std::weak_ptr<ViewController> weak = weak_from_this();
    performAfterDelay(
        remaining - (seconds - 1),
        [weak] {
            if (auto self = weak.lock()) {
                static_cast<PasscodeViewController*>(self.get())->showWait();
            }
        },
        &waitEnds_);
}

// The passcode screen's views: the phone's layout in code, and the tablet's column of
// instruction, dots, error line and keys over the backdrop.
#include <algorithm>
#include <cmath>
#include <functional>

#include "app/shell/PasscodeKeypad.h"
#include "app/shell/PasscodeViewController.h"
#include "platform/ui/Animation.h"
#include "platform/ui/DelayedPerform.h"
#include "platform/ui/Image.h"
#include "widgets/NavButton.h"
#include "widgets/VLNavigationController.h"

using namespace pf::ui;
using pf::Rect;

namespace {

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
    // The base class handles the touch first. The tap callback then runs last, so the focus it
    // gives the hidden field is not taken away again by that handling.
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

}  // namespace

// Builds the field, the lines and the dots first, because buildPad and buildPhone add them to the
// root. The controller must already be owned by a shared_ptr here: otherwise weak_from_this gives
// an empty pointer, and layout changes and taps do nothing.
void PasscodeViewController::loadView() {
    Rect frame = presentedFrame();
    std::weak_ptr<ViewController> weak = weak_from_this();
    // The controller holds the root view and the root view holds these callbacks, so a strong
    // pointer in them would keep both alive for good. A callback that runs after the controller
    // has gone gets null.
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
            // A tap that arrives while the screen is not showing must not pull the focus, and with
            // it the keyboard, back to this field.
            if (auto* screen = self(); screen && screen->isOnScreen()) {
                screen->passField_->becomeFirstResponder();
            }
        });
    root->setAutoresizingMask(kFlexibleWidth | kFlexibleHeight);
    root->setBackgroundColor(ColorAdditions::backgroundTextureColor());

    // The field has an empty frame and stays hidden. It takes input only by being first responder,
    // and the person sees the dots instead.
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
    // Only one of the two runs. The phone leaves keypad_ and backdrop_ null, the tablet leaves
    // logo_ and hint_ null, and later methods test keypad_ to tell the layouts apart.
    if (Device::isPad()) {
        buildPad(*root);
    } else {
        buildPhone(*root);
    }
    applyInstruction();
    // The view must be set before layoutPad, which returns early while no view is loaded. On the
    // phone that call does nothing, and the frames wait for viewWillAppear.
    setView(root);
    layoutPad();
}

void PasscodeViewController::buildPhone(View& root) {
    logo_ = std::make_shared<ImageView>(Image::imageNamed("Vorlin-icon-only.png"));
    Rect logo = logo_->frame();
    // This is the only place that works out the logo's x; viewWillAppear keeps it and changes only
    // y. Rounding down keeps it on a whole point: a logo 57 wide on a root 320 wide gets 131, not
    // 131.5.
    logo_->setFrame(
        {std::floor((root.bounds().width - logo.width) / 2), kLogoTop, logo.width, logo.height});
    root.addSubview(logo_);
    root.addSubview(instr_);
    root.addSubview(error_);
    for (auto& dot : chars_) {
        root.addSubview(dot);
    }
    hint_ = makeLine();
    hint_->setFont(Font::fontWithName("HelveticaNeue", 14));
    hint_->setTextColor(Color::white(1, 0.7));
    hint_->setText(kTypeHint);
    root.addSubview(hint_);
}

void PasscodeViewController::buildPad(View& root) {
    backdrop_ = std::make_shared<ImageView>(Image::imageNamed("passcode-bg-ipad.png"));
    // Added first, so that it lies behind the lines, the dots and the keys.
    root.addSubview(backdrop_);
    root.addSubview(instr_);
    root.addSubview(error_);
    for (auto& dot : chars_) {
        root.addSubview(dot);
    }
    keypad_ = std::make_shared<PasscodeKeypad>();
    keypad_->setKeyAction([this](Button& key) { type(key); });
    root.addSubview(keypad_);
}

// Called from loadView, from viewWillAppear and whenever the root view lays out. Every frame is
// worked out afresh from the bounds, so repeated calls give the same result. The keypad exists
// before the view is set, so the guard has to test both.
void PasscodeViewController::layoutPad() {
    if (!isViewLoaded() || !keypad_) {
        return;
    }
    Rect bounds = view().bounds();
    Rect image = backdrop_->frame();
    // Centred across and fixed to the top at its own size. An image wider than the screen hangs
    // over equally on both sides: 1024 on a width of 768 gives x = -128.
    backdrop_->setFrame({bounds.width / 2 - image.width / 2, 0, image.width, image.height});
    double dot = chars_[0]->frame().width;
    // The instruction line is not added, since its 24 points fit within the 40 above the dots. For
    // a column 424 high, a screen height of 1024 puts the top at 300, while 768 would give 172 and
    // is raised to 200.
    double column =
        kPadDotsTop + dot + kErrorGap + kErrorHeight + kPadKeysGap + PasscodeKeypad::kHeight;
    // Centred on the screen, but always under the logo of the backdrop.
    double top = std::max(kPadBackdropLogoBottom, std::floor((bounds.height - column) / 2));
    double left = std::floor((bounds.width - kPadColumnWidth) / 2);
    instr_->setFrame({left, top, kPadColumnWidth, kPadLineHeight});
    // Four dots and the three gaps between them. Dots 20 wide make a row of 200, which on a width
    // of 768 starts at 284 and places them at 284, 344, 404 and 464, leaving 284 on the right as
    // well.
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

// The state has to be chosen before the view loads, since it decides here whether there is a
// Cancel button. The unlock screen gets none, as it must not be left without the passcode.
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
    // The button belongs to this controller, so its action holds the controller weakly to avoid a
    // cycle. While the action runs, the locked pointer keeps the controller alive, even if taking
    // the screen away drops the last other reference.
    std::weak_ptr<ViewController> weak = weak_from_this();
    cancelButton_->setBtnAction(
        [weak] {
            if (auto self = weak.lock()) {
                static_cast<PasscodeViewController*>(self.get())->removePasscodeView();
            }
        },
        this);
}

// Starts each appearance with dimmed dots and an empty error line. The phone's lines and dots get
// their frames only here, while the tablet leaves that to layoutPad.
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
        // A root already inside another view skips the animation: the logo is put away at once and
        // the row sits at 131. Without a superview the logo slides out and the row sits at 175.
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
            // Held weakly, so that the animation does not keep the views of a dismissed screen
            // alive; its blocks then find nothing to change.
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
        // `top` is both the height of the instruction label and the y of the dots, and the lines
        // below follow from it. With 131 and dots 20 high, the error line starts at 161 and the
        // hint at 187.
        double dot = chars_[0]->frame().height;
        instr_->setFrame({0, 0, width, top});
        error_->setFrame({0, top + dot + kErrorGap, width, kErrorHeight});
        error_->setText("");
        hint_->setFrame({0, top + dot + kErrorGap + kErrorHeight + kHintGap, width, kHintHeight});
        // The phone's row starts at a fixed x instead of being worked out from the width: dots 20
        // wide land at 37, 97, 157 and 217.
        double x = kFirstDotX;
        for (auto& image : chars_) {
            Rect f = image->frame();
            image->setFrame({x, top, f.width, f.height});
            x += std::floor(f.width) + kDotSpacing;
        }
    }
    // Comes after both branches have cleared the error line, so that clearing it cannot wipe what
    // showWait puts there.
    if (waiting()) {
        showWait();
    }
}

// Asked for again although viewDidLoad did so, because that runs once per loaded view and
// viewWillDisappear gives the focus up. A screen that comes back would otherwise take no typing.
void PasscodeViewController::viewDidAppear(bool) {
    passField_->becomeFirstResponder();
}

void PasscodeViewController::viewWillDisappear(bool) {
    passField_->resignFirstResponder();
}

void PasscodeViewController::viewDidDisappear(bool) {
    // Nothing runs on a screen that has gone, and no digits stay behind in it.
    cancelPreviousPerformRequests(this);
    // The address of waitEnds_ serves as a second key, so requests made under it are cancelled
    // separately from those under `this`. Its value is left alone: a wait goes on while the screen
    // is away, and viewWillAppear shows what remains.
    cancelPreviousPerformRequests(&waitEnds_);
    // The cancelled check can no longer run, and the field refuses changes while one is pending.
    // Left true, the flag would lock the field when the screen returns.
    checkPending_ = false;
    passField_->setText("");
}

unsigned PasscodeViewController::supportedInterfaceOrientations() {
    return Device::isPad() ? kOrientationMaskAll : kOrientationMaskPortrait;
}

bool PasscodeViewController::shouldAutorotateToInterfaceOrientation(InterfaceOrientation o) {
    return Device::isPad() || o == InterfaceOrientation::Portrait;
}

// BKFeedbackViewController: the panel, its toolbar and modes, leaving, submitting and skipping.
#include <cmath>

#include "libBetaKit/BKFeedbackView.h"
#include "libBetaKit/BKFeedbackViewController.h"
#include "libBetaKit/BKKitImages.h"
#include "libBetaKit/BKUpgradeView.h"
#include "platform/dispatch/DispatchQueue.h"
#include "platform/foundation/UserDefaults.h"
#include "platform/ui/Application.h"
#include "platform/ui/Window.h"

using pf::Rect;
using namespace pf::ui;

namespace {

// The constructor builds what the panels share: a fixed-size card, its title bar and a toolbar. A
// factory then sets the buttons it needs, and setMode() adds the title and the body. The left
// button leads to back() or upgradeSkip(), while done() is reached from the right button or from
// the notification a body posts. Leaving ends in closeView(), directly or after an alert whose
// answer arrives in clickedButtonAtIndex(). The window may hold the last reference to a panel, so
// methods that can close it first take one of their own.
const Color kTitleColor = Color::rgba(229 / 255.0, 231 / 255.0, 235 / 255.0);
const Color kTitleShadowColor = Color::rgba(113 / 255.0, 120 / 255.0, 128 / 255.0);
// Stands for a button that shows nothing: the item stays in the bar, so the bar's layout keeps an
// entry on each side of the title.
constexpr const char* kBlankTitle = "    ";

std::shared_ptr<View> titleBarBackground() {
    auto view = std::make_shared<View>(
        Rect{0, 0, BKFeedbackViewController::kPanelWidth, BKFeedbackViewController::kBarHeight});
    // Without the picture the view simply gets no background colour.
    if (auto picture = BKTitleBarImage())
        view->setBackgroundColor(Color::patternImage(picture));
    return view;
}

// A bar item replaced while its own action runs stays alive until the main queue's next pass.
void retire(std::shared_ptr<BarButtonItem> item) {
    // Null on the constructor's own call to restoreDoneButton(), when there is no earlier item to
    // keep.
    if (item)
        pf::DispatchQueue::main()->async([item] {});
}

}  // namespace

BKFeedbackViewController::BKFeedbackViewController() {
    View& own = view();
    own.setFrame(Device::applicationFrame());
    own.setAutoresizingMask(kFlexibleLeftMargin | kFlexibleWidth | kFlexibleRightMargin |
                            kFlexibleTopMargin | kFlexibleHeight | kFlexibleBottomMargin);
    own.setBackgroundColor(Color::clear());

    // Only the margins are flexible, so the card keeps its 320 by 480 points when the view around
    // it changes size.
    myView_ = std::make_shared<View>(Rect{0, 0, kPanelWidth, kPanelHeight});
    myView_->setAutoresizingMask(kFlexibleLeftMargin | kFlexibleRightMargin | kFlexibleTopMargin |
                                 kFlexibleBottomMargin);
    myView_->setCornerRadius(5);
    myView_->setClipsToBounds(true);
    if (Device::isPad()) {
        // On a pad the card is centred, then shifted in landscape. For bounds of 1024 by 768 the
        // centre (512, 384) becomes (512, 284), or (492, 284) with a status bar. Elsewhere the
        // card stays at the origin.
        Rect b = own.bounds();
        pf::Point centre{b.width / 2, b.height / 2};
        if (Device::isLandscape()) {
            centre.y -= 100;
            if (!Device::statusBarHidden())
                centre.x -= 20;
        }
        myView_->setCenter(centre);
    }
    own.addSubview(myView_);

    myView_->addSubview(titleBarBackground());
    toolbar_ = std::make_shared<Toolbar>(Rect{0, 0, kPanelWidth, kBarHeight});
    toolbar_->tintColor = Color::black();
    // Behind the items: the bar draws its own background first.
    toolbar_->insertSubview(titleBarBackground(), 0);
    myView_->addSubview(toolbar_);

    // The panel owns the item, so a plain `this` is enough; a shared pointer in the action would
    // keep the panel alive through its own button.
    skip_ = BarButtonItem::withTitle("Skip", BarButtonItemStyle::Bordered,
                                     [this](BarButtonItem&) { back(); });
    title_ = std::make_shared<Label>(Rect{100, 0, 100, 23});
    title_->setTextAlignment(TextAlignment::Center);
    title_->setBackgroundColor(Color::clear());
    title_->setTextColor(kTitleColor);
    title_->setShadowColor(kTitleShadowColor);
    title_->setShadowOffset({0, 1});
    title_->setText("Test Flight");
    title_->setFont(Font::boldSystemFontOfSize(20));
    // Comes after `skip_` and `title_` are made, because it fills the toolbar with both.
    restoreDoneButton();

    // A body submits by posting this notification, not by calling the panel. Every living panel
    // hears it, which is why the handler compares itself with the shown one.
    submitObserver_ = pf::NotificationCenter::defaultCenter().addObserver(
        kBKSubmitPressedNotification, [this](const pf::Notification&) {
            // Only the panel on screen answers: one saved under an offer keeps its answer.
            if (shownPanel().get() == this)
                done();
        });
}

BKFeedbackViewController::~BKFeedbackViewController() {
    for (auto& weak : alerts_) {
        if (auto alert = weak.lock()) {
            // Cleared before the alert is dismissed: clickedButtonAtIndex() takes a shared
            // reference to the panel, which can no longer be had during destruction.
            alert->delegate = nullptr;
            if (alert->isVisible())
                alert->dismissWithClickedButtonIndex(alert->cancelButtonIndex, false);
        }
    }
}

// Hands over the full list each time, so it must run after `skip_` or `done_` is replaced. The two
// flexible spaces share the free width around the title.
void BKFeedbackViewController::setItems() {
    toolbar_->setItems({skip_, BarButtonItem::flexibleSpace(),
                        BarButtonItem::withCustomView(title_), BarButtonItem::flexibleSpace(),
                        done_});
}

// Each factory calls this once, with a body that is not null. A second call would leave the
// earlier body in the card, since nothing here removes it.
void BKFeedbackViewController::setMode(Mode mode, const std::string& titleText,
                                       std::shared_ptr<View> body) {
    mode_ = mode;
    title_->setText(titleText);
    Font bold = Font::boldSystemFontOfSize(20);
    Rect f = title_->frame();
    // The width is rounded up so that the text is not cut: 171.3 points become 172. Position and
    // height stay as the constructor set them.
    title_->setFrame({f.x, f.y, std::ceil(sizeWithFont(titleText, bold).width), 23});
    body_ = std::move(body);
    // Null when the body is not a question or feedback view; back() and done() test for that. It
    // points into `body_`, which keeps it valid.
    currentQuestionView_ = dynamic_cast<BKCommonView*>(body_.get());
    if (currentQuestionView_)
        currentQuestionView_->commonViewDelegate = this;
    myView_->addSubview(body_);
    setItems();
}

std::shared_ptr<BKFeedbackViewController> BKFeedbackViewController::initWithQuestionType(
    const std::string& type, const std::optional<std::string>& prompt,
    const std::vector<std::string>& possibleAnswers,
    const std::optional<std::string>& previousAnswer) {
    // The body fills the card below the bar: it starts at 44 and is 480 - 44 = 436 high.
    Rect frame{0, kBarHeight, kPanelWidth, kPanelHeight - kBarHeight};
    // Made before the panel, so a type without a body ends here with null and no panel is built.
    auto body =
        BKCommonView::showViewForQuestionType(type, frame, prompt, possibleAnswers, previousAnswer);
    if (!body)
        return nullptr;
    auto panel = std::make_shared<BKFeedbackViewController>();
    panel->setMode(Mode::Question, "Checkpoint Reached", body);
    return panel;
}

std::shared_ptr<BKFeedbackViewController> BKFeedbackViewController::initForUpgradeView(
    const BKUpgradeOffer& offer, bool forceUpgrade) {
    auto panel = std::make_shared<BKFeedbackViewController>();
    BKFeedbackViewController* raw = panel.get();
    // A forced offer gets a blank left item with no action, so the bar offers no way to skip it.
    if (forceUpgrade)
        panel->changeSkipButton({}, std::nullopt);
    else
        panel->changeSkipButton([raw] { raw->upgradeSkip(); }, "Skip");
    // Kept for clickedButtonAtIndex(), which stores it when the user chooses to skip this version.
    panel->versionNumber_ = offer.version;
    Rect frame{0, kBarHeight, kPanelWidth, kPanelHeight - kBarHeight};
    panel->setMode(Mode::Upgrade, "Update Available",
                   std::make_shared<BKUpgradeView>(frame, offer));
    return panel;
}

std::shared_ptr<BKFeedbackViewController> BKFeedbackViewController::initForUnguidedFeedback(
    const std::optional<std::string>& backTrace) {
    auto panel = std::make_shared<BKFeedbackViewController>();
    // A plain pointer, since the panel owns the buttons that hold these actions; capturing `panel`
    // would make a cycle that never ends.
    BKFeedbackViewController* raw = panel.get();
    panel->changeSkipButton([raw] { raw->back(); }, "Cancel");
    panel->changeDoneButton([raw] { raw->done(); }, "Submit");
    panel->backTrace_ = backTrace;
    Rect frame{0, kBarHeight, kPanelWidth, kPanelHeight - kBarHeight};
    // `questionId_` stays unset in this mode, and that is what makes done() send the text as
    // feedback.
    panel->setMode(Mode::Feedback, "Submit Feedback", BKCommonView::showViewForFeedback(frame));
    return panel;
}

void BKFeedbackViewController::changeSkipButton(std::function<void()> action,
                                                const std::optional<std::string>& title) {
    auto run = [action](BarButtonItem&) {
        if (action)
            action();
    };
    retire(std::move(skip_));
    skip_ = title ? BarButtonItem::withTitle(*title, BarButtonItemStyle::Bordered, run)
                  : BarButtonItem::withTitle(kBlankTitle, BarButtonItemStyle::Plain);
    // With no right item yet the bar is left as it is, so a null item never reaches it; setting
    // the right item fills it later.
    if (done_)
        setItems();
}

// The body can call this through its delegate pointer, so the right button may change while the
// panel is on screen.
void BKFeedbackViewController::changeDoneButton(std::function<void()> action,
                                                const std::string& title) {
    retire(std::move(done_));
    done_ = BarButtonItem::withTitle(title, BarButtonItemStyle::Bordered, [action](BarButtonItem&) {
        if (action)
            action();
    });
    setItems();
}

void BKFeedbackViewController::restoreDoneButton() {
    retire(std::move(done_));
    done_ = BarButtonItem::withTitle(kBlankTitle, BarButtonItemStyle::Plain);
    // Blank and disabled, but still in the bar until changeDoneButton() puts a working button
    // there.
    done_->setEnabled(false);
    setItems();
}

// Away from a pad only upright portrait is accepted; on a pad the application's own root
// controller decides.
bool BKFeedbackViewController::shouldAutorotateToInterfaceOrientation(InterfaceOrientation o) {
    if (!Device::isPad())
        return o == InterfaceOrientation::Portrait;
    return applicationAutorotates(o);
}

void BKFeedbackViewController::showAlert(std::shared_ptr<AlertView> alert) {
    // Remembered weakly, so that the destructor can detach and dismiss an alert that outlives the
    // panel without keeping it alive.
    alerts_.push_back(alert);
    alert->show();
}

void BKFeedbackViewController::back() {
    // closeView() may release the window's reference to this panel while the method is still
    // running.
    auto keep = shared_from_this();
    // Nothing would be lost without an answer, so the panel closes without asking.
    if (!currentQuestionView_ || !currentQuestionView_->getAnswer()) {
        closeView();
        return;
    }
    std::string message =
        mode_ == Mode::Feedback
            ? "Are you sure you want to cancel? Your current feedback will be lost."
            : "Are you sure you want to skip? Your current answer will be lost.";
    showAlert(std::make_shared<AlertView>("Warning", message, this, "Cancel",
                                          std::vector<std::string>{"OK"}));
}

void BKFeedbackViewController::done() {
    auto keep = shared_from_this();
    if (mode_ == Mode::Upgrade || !currentQuestionView_)
        return;
    std::optional<std::string> answer = currentQuestionView_->getAnswer();
    if (!answer) {
        // No delegate: pressing "OK" reports nothing back, and the panel stays open for an answer.
        showAlert(std::make_shared<AlertView>("", "Can not submit empty feedback", nullptr, "OK"));
        return;
    }
    const BKFeedbackViewCallbacks& to = callbacks();
    if (questionId_) {
        if (to.respondToQuestion)
            to.respondToQuestion(*questionId_, *answer, checkpointId_);
    } else {
        // The trace follows the user's text: "It froze" is sent as "It froze", an empty line, then
        // "BetaKit backtrace:" and the trace directly after the colon.
        std::string text = backTrace_ ? *answer + "\n\nBetaKit backtrace:" + *backTrace_ : *answer;
        if (to.respondToFeedback)
            to.respondToFeedback(text);
    }
    // Runs after the result is handed over, and also when no callback was set.
    closeView();
}

void BKFeedbackViewController::upgradeSkip() {
    auto alert =
        std::make_shared<AlertView>("", "Are you sure you want to skip this version?", this, "Yes",
                                    std::vector<std::string>{"No", "Remind me Later"});
    // The tag is how clickedButtonAtIndex() tells this alert from the warning of back(), whose
    // buttons mean something else at the same index.
    alert->setTag(kSkipVersionAlertTag);
    showAlert(alert);
}

void BKFeedbackViewController::clickedButtonAtIndex(AlertView& alert, long index) {
    auto keep = shared_from_this();
    if (alert.tag() == kSkipVersionAlertTag) {
        // "Yes" is 0, "No" is 1 and "Remind me Later" is 2. Only "Yes" stores the version, if the
        // offer named one; "Remind me Later" closes without storing, and "No" leaves the offer
        // open.
        if (index == 0) {
            auto defaults = pf::UserDefaults::standard();
            if (versionNumber_)
                defaults->setObject(kSkipNextVersionKey, pf::Value(*versionNumber_));
            defaults->synchronize();
            closeView();
        } else if (index == 2) {
            closeView();
        }
        return;
    }
    // In the warning of back(), "Cancel" is 0 and keeps the panel with its text; "OK" is 1 and
    // gives the answer up.
    if (index == 1)
        closeView();
}

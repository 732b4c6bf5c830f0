// BKFeedbackViewController: the kit's one modal panel (checkpoint question, free feedback or
// update offer) in a window of the kit over the application's, with its class entry points.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "libBetaKit/BKCommonView.h"
#include "libBetaKit/BKValue.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/ui/AlertView.h"
#include "platform/ui/Toolbar.h"
#include "platform/ui/ViewController.h"

struct BKUpgradeOffer;

// Where the panel's results go: the session controller sets these when it is made. Unset
// callbacks drop the result (the panel still closes).
struct BKFeedbackViewCallbacks {
    // A question answered: question identifier as decimal text, answer, checkpoint name.
    std::function<void(const std::string& questionId, const std::string& answer,
                       const std::string& checkpointId)>
        respondToQuestion;
    // Feedback submitted from the free form (type "feedback").
    std::function<void(const std::string& text)> respondToFeedback;
    // The install link of an update offer was handed to the desktop.
    std::function<void(bool upgrading)> setUpgrading;
};

// One call of a class operation, as the test recorder keeps it.
struct BKFeedbackViewCall {
    enum class Operation { ShowQuestion, ShowUpgrade, ShowFeedback, CloseView, CloseAllViews };
    Operation operation = Operation::CloseAllViews;

    // ShowQuestion
    BKValue type, prompt, questionId, possibleAnswers, previousAnswer;
    std::string checkpointId;

    // ShowUpgrade
    std::optional<std::string> appName, version, releaseNotes, plistUrl, iconUrl, releaseDate,
        companyName, size, builtFor;
    bool forceUpgrade = false;

    // ShowFeedback
    std::optional<std::string> backTrace;
};

class BKFeedbackViewController : public pf::ui::ViewController,
                                 public BKCommonViewDelegate,
                                 public pf::ui::AlertViewDelegate {
  public:
    // A question for a checkpoint. The JSON values come from the question manifest as they
    // stand: `type` and `prompt` strings, `questionId` a number, `possibleAnswers` an array of
    // strings, `previousAnswer` a string or nil. Takes the kit's window whatever shows there.
    static void showViewWithQuestionType(const BKValue& type, const BKValue& prompt,
                                         const BKValue& questionId, const BKValue& possibleAnswers,
                                         const BKValue& previousAnswer,
                                         const std::string& checkpointId);
    // The update offer; refused while an earlier panel is saved under another offer or form.
    static void showUpgradeView(
        const std::optional<std::string>& appName, const std::optional<std::string>& version,
        const std::optional<std::string>& releaseNotes, const std::optional<std::string>& plistUrl,
        const std::optional<std::string>& iconUrl, const std::optional<std::string>& releaseDate,
        const std::optional<std::string>& companyName, const std::optional<std::string>& size,
        const std::optional<std::string>& builtFor, bool forceUpgrade);
    // The free feedback form; a back trace, when given, is appended to what is sent.
    static void showViewForUnguidedFeedback(const std::optional<std::string>& backTrace);
    // Closes the top panel (an offer returns to the panel it covered).
    static void closeView();
    // Closes every panel and makes the application's window key again.
    static void closeAllViews();

    // Results of the panels go here (see BKFeedbackViewCallbacks).
    static void setCallbacks(BKFeedbackViewCallbacks callbacks);
    static const BKFeedbackViewCallbacks& callbacks();

    // The kit's log line for a refused panel goes through this hook, so that it reaches the
    // kit's log function; without one it goes to the platform log.
    static void setLogHook(std::function<void(const std::string& line)> hook);

    // Test recorder: while recording, every class operation is appended to recordedCalls().
    // With `showPanels` false the calls stop there and no window is touched, so callers can
    // be tested without an interface.
    static void startRecording(bool showPanels = false);
    static void stopRecording();
    static std::vector<BKFeedbackViewCall> recordedCalls();

    // Writes one of the kit's lines through the log hook.
    static void logMessage(const std::string& line);

    // --- The panel itself ---
    static constexpr double kPanelWidth = 320, kPanelHeight = 480, kBarHeight = 44;
    static constexpr long kSkipVersionAlertTag = 22;
    static constexpr const char* kSkipNextVersionKey = "BetaKit: Skip Next Version";
    enum class Mode { Question, Upgrade, Feedback };

    // The panel common to every mode; the factories below add the mode.
    BKFeedbackViewController();
    ~BKFeedbackViewController() override;
    // A question panel, or null when the type has no body.
    static std::shared_ptr<BKFeedbackViewController> initWithQuestionType(
        const std::string& type, const std::optional<std::string>& prompt,
        const std::vector<std::string>& possibleAnswers,
        const std::optional<std::string>& previousAnswer);
    static std::shared_ptr<BKFeedbackViewController> initForUpgradeView(const BKUpgradeOffer& offer,
                                                                        bool forceUpgrade);
    static std::shared_ptr<BKFeedbackViewController> initForUnguidedFeedback(
        const std::optional<std::string>& backTrace);

    // The left button in question and feedback mode: asks first when an answer would be lost.
    void back();
    // Submits the body's answer to the session controller and closes.
    void done();
    // The left button of an offer that is not forced: asks whether to skip the version.
    void upgradeSkip();
    void clickedButtonAtIndex(pf::ui::AlertView& alert, long index) override;
    // The left button's title and action; without a title it shows nothing and does nothing.
    void changeSkipButton(std::function<void()> action, const std::optional<std::string>& title);
    void changeDoneButton(std::function<void()> action, const std::string& title) override;
    void restoreDoneButton() override;
    bool shouldAutorotateToInterfaceOrientation(pf::ui::InterfaceOrientation o) override;

    Mode mode() const { return mode_; }
    pf::ui::View& panelView() const { return *myView_; }
    pf::ui::Toolbar& toolbar() const { return *toolbar_; }
    pf::ui::Label& titleLabel() const { return *title_; }
    pf::ui::BarButtonItem& skipItem() const { return *skip_; }
    pf::ui::BarButtonItem& doneItem() const { return *done_; }
    // The body: a BKCommonView for questions and feedback, the update card for an offer.
    pf::ui::View* bodyView() const { return body_.get(); }
    BKCommonView* currentQuestionView() const { return currentQuestionView_; }
    const std::optional<std::string>& questionId() const { return questionId_; }
    const std::string& checkpointId() const { return checkpointId_; }

    // The panel shown now in the kit's window, the one an offer saved, and the window.
    static std::shared_ptr<BKFeedbackViewController> shownPanel();
    static std::shared_ptr<BKFeedbackViewController> savedPanel();
    static pf::ui::Window* kitWindow();

  private:
    void setMode(Mode mode, const std::string& titleText, std::shared_ptr<pf::ui::View> body);
    void setItems();
    void showAlert(std::shared_ptr<pf::ui::AlertView> alert);
    static void show(const std::shared_ptr<BKFeedbackViewController>& panel);
    // What the application's own root controller says of turning to `o`.
    static bool applicationAutorotates(pf::ui::InterfaceOrientation o);

    Mode mode_ = Mode::Question;
    BKCommonView* currentQuestionView_ = nullptr;
    std::shared_ptr<pf::ui::View> body_;
    std::shared_ptr<pf::ui::BarButtonItem> skip_, done_;
    std::shared_ptr<pf::ui::Label> title_;
    std::shared_ptr<pf::ui::View> myView_;
    std::shared_ptr<pf::ui::Toolbar> toolbar_;
    std::optional<std::string> versionNumber_;
    std::optional<std::string> backTrace_;
    std::string checkpointId_;
    std::optional<std::string> questionId_;
    std::shared_ptr<pf::NotificationObserver> submitObserver_;
    std::vector<std::weak_ptr<pf::ui::AlertView>> alerts_;
};

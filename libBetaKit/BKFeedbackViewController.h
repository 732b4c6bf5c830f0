// BKFeedbackViewController: the kit's one modal panel (checkpoint question, free feedback or
// update offer) in a window of the kit over the application's, with its class entry points.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "libBetaKit/BKValue.h"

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

class BKFeedbackViewController {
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
};

// BKFeedbackViewController: class entry points, result callbacks and the test recorder.
#include "libBetaKit/BKFeedbackViewController.h"

#include <mutex>

#include "platform/foundation/Log.h"

namespace {

struct Hooks {
    std::mutex mutex;
    BKFeedbackViewCallbacks callbacks;
    std::function<void(const std::string&)> log;
    bool recording = false;
    bool showPanels = true;
    std::vector<BKFeedbackViewCall> calls;
};

Hooks& hooks() {
    static Hooks h;
    return h;
}

// Records the call when a recorder runs; answers whether the panels should act on it.
bool record(BKFeedbackViewCall call) {
    Hooks& h = hooks();
    std::lock_guard lock(h.mutex);
    if (!h.recording)
        return true;
    h.calls.push_back(std::move(call));
    return h.showPanels;
}

BKFeedbackViewCall callOf(BKFeedbackViewCall::Operation operation) {
    BKFeedbackViewCall call;
    call.operation = operation;
    return call;
}

}  // namespace

void BKFeedbackViewController::showViewWithQuestionType(const BKValue& type, const BKValue& prompt,
                                                        const BKValue& questionId,
                                                        const BKValue& possibleAnswers,
                                                        const BKValue& previousAnswer,
                                                        const std::string& checkpointId) {
    BKFeedbackViewCall call = callOf(BKFeedbackViewCall::Operation::ShowQuestion);
    call.type = type;
    call.prompt = prompt;
    call.questionId = questionId;
    call.possibleAnswers = possibleAnswers;
    call.previousAnswer = previousAnswer;
    call.checkpointId = checkpointId;
    if (!record(std::move(call)))
        return;
}

void BKFeedbackViewController::showUpgradeView(
    const std::optional<std::string>& appName, const std::optional<std::string>& version,
    const std::optional<std::string>& releaseNotes, const std::optional<std::string>& plistUrl,
    const std::optional<std::string>& iconUrl, const std::optional<std::string>& releaseDate,
    const std::optional<std::string>& companyName, const std::optional<std::string>& size,
    const std::optional<std::string>& builtFor, bool forceUpgrade) {
    BKFeedbackViewCall call = callOf(BKFeedbackViewCall::Operation::ShowUpgrade);
    call.appName = appName;
    call.version = version;
    call.releaseNotes = releaseNotes;
    call.plistUrl = plistUrl;
    call.iconUrl = iconUrl;
    call.releaseDate = releaseDate;
    call.companyName = companyName;
    call.size = size;
    call.builtFor = builtFor;
    call.forceUpgrade = forceUpgrade;
    if (!record(std::move(call)))
        return;
}

void BKFeedbackViewController::showViewForUnguidedFeedback(
    const std::optional<std::string>& backTrace) {
    BKFeedbackViewCall call = callOf(BKFeedbackViewCall::Operation::ShowFeedback);
    call.backTrace = backTrace;
    if (!record(std::move(call)))
        return;
}

void BKFeedbackViewController::closeView() {
    if (!record(callOf(BKFeedbackViewCall::Operation::CloseView)))
        return;
}

void BKFeedbackViewController::closeAllViews() {
    if (!record(callOf(BKFeedbackViewCall::Operation::CloseAllViews)))
        return;
}

void BKFeedbackViewController::setCallbacks(BKFeedbackViewCallbacks callbacks) {
    std::lock_guard lock(hooks().mutex);
    hooks().callbacks = std::move(callbacks);
}

const BKFeedbackViewCallbacks& BKFeedbackViewController::callbacks() {
    return hooks().callbacks;
}

void BKFeedbackViewController::setLogHook(std::function<void(const std::string&)> hook) {
    std::lock_guard lock(hooks().mutex);
    hooks().log = std::move(hook);
}

void BKFeedbackViewController::startRecording(bool showPanels) {
    std::lock_guard lock(hooks().mutex);
    hooks().recording = true;
    hooks().showPanels = showPanels;
    hooks().calls.clear();
}

void BKFeedbackViewController::stopRecording() {
    std::lock_guard lock(hooks().mutex);
    hooks().recording = false;
    hooks().showPanels = true;
    hooks().calls.clear();
}

std::vector<BKFeedbackViewCall> BKFeedbackViewController::recordedCalls() {
    std::lock_guard lock(hooks().mutex);
    return hooks().calls;
}

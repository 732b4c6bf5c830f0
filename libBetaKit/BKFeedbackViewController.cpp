// BKFeedbackViewController: class entry points, the kit's window, result callbacks and the
// test recorder.
#include "libBetaKit/BKFeedbackViewController.h"

#include <cmath>
#include <mutex>

#include "libBetaKit/BKLogHook.h"
#include "libBetaKit/BKUpgradeView.h"
#include "libBetaKit/BetaKitJKArray.h"
#include "platform/dispatch/DispatchQueue.h"
#include "platform/foundation/Log.h"
#include "platform/ui/AlertPresentation.h"
#include "platform/ui/Application.h"
#include "platform/ui/Window.h"

using namespace pf::ui;

namespace {

// Requests to show or close a panel enter here, and each passes through record(), which can keep
// it for a test and stop it there. A request that goes on has its values checked, gets a panel
// from one of the factories, and show() makes that panel the root controller of a single shared
// window. An update offer parks the question or form it covers in `saved`; closeView() puts that
// one back, or goes on to closeAllViews(), which takes the window down and makes the application's
// window key again. The recorder and the log hook are used under a mutex, while the window state
// has no lock and belongs to the main thread.
struct Hooks {
    std::mutex mutex;
    BKFeedbackViewCallbacks callbacks;
    std::function<void(const std::string&)> log;
    bool recording = false;
    bool showPanels = true;
    std::vector<BKFeedbackViewCall> calls;
};

// Built on first use, so it is ready even for a caller that runs during static initialisation.
Hooks& hooks() {
    static Hooks h;
    return h;
}

// Records the call when a recorder runs; answers whether the panels should act on it.
bool record(BKFeedbackViewCall call) {
    Hooks& h = hooks();
    std::lock_guard lock(h.mutex);
    // Without a recorder the call is dropped and the caller goes on. With one the answer is
    // `showPanels`, so after startRecording(false) the call is kept and goes no further.
    if (!h.recording)
        return true;
    h.calls.push_back(std::move(call));
    return h.showPanels;
}

// The kit's window and what it remembers; main thread only.
struct KitWindow {
    std::shared_ptr<Window> window;
    // The application's key window when the kit's window was made.
    Window* application = nullptr;
    // Weak, so that the kit does not keep the application's window alive; it only tells whether
    // `application` may still be used.
    std::weak_ptr<View> applicationRef;
    bool applicationOwned = false;  // held by a shared pointer, so its end can be seen
    // The one place for a panel covered by an offer. It holds the reference that the window gives
    // up when its root changes, and while it is set further offers and forms are refused.
    std::shared_ptr<BKFeedbackViewController> saved;
};

KitWindow& kit() {
    static KitWindow k;
    return k;
}

// Null once a shared window has gone. For a window that no shared pointer held, the weak reference
// was empty from the start and proves nothing, so the pointer is returned as it stands.
Window* rememberedApplicationWindow() {
    KitWindow& k = kit();
    if (k.applicationOwned && k.applicationRef.expired())
        return nullptr;
    return k.application;
}

// Hides the keyboard only when the view being edited lies inside `view`; a responder elsewhere, or
// one that is not a view, is left alone.
void endEditingIn(View& view) {
    auto* responder = dynamic_cast<View*>(Responder::firstResponder());
    if (responder && responder->isDescendantOfView(&view))
        responder->resignFirstResponder();
}

// No conversion takes place: a number or a null gives no text, so a question whose type is not a
// string shows no panel.
std::optional<std::string> stringOf(const BKValue& value) {
    if (const std::string* s = value.string())
        return *s;
    return std::nullopt;
}

// A question identifier as decimal text: whole numbers without a fraction.
std::optional<std::string> decimalText(const BKValue& value) {
    if (const std::string* s = value.string())
        return *s;
    const BKNumber* n = value.number();
    if (!n)
        return std::nullopt;
    if (n->isFloating()) {
        double d = n->doubleValue();
        // 12.0 becomes "12", while 12.5 goes to stringValue(). The limit of 9e15 lies below 2^53,
        // about 9.007e15, so the whole number is exact and fits in int64_t.
        if (std::isfinite(d) && d == std::floor(d) && std::fabs(d) < 9e15)
            return std::to_string(int64_t(d));
        return n->stringValue();
    }
    // The sign decides the reader: 18446744073709551615 read as a signed 64-bit number would come
    // out as -1.
    return n->isUnsigned() ? std::to_string(n->unsignedLongLongValue())
                           : std::to_string(n->longLongValue());
}

// A value that is not an array gives an empty list. An element that is not a string is described
// rather than left out, so the answers keep their positions.
std::vector<std::string> answersOf(const BKValue& value) {
    std::vector<std::string> answers;
    if (BetaKitJKArray* array = value.array()) {
        for (size_t i = 0; i < array->count(); ++i) {
            BKValue element = array->objectAtIndex(i);
            answers.push_back(element.string() ? *element.string() : element.description());
        }
    }
    return answers;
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
    // Recorded before the values are checked, so a test also sees a question that is dropped
    // further down.
    BKFeedbackViewCall call = callOf(BKFeedbackViewCall::Operation::ShowQuestion);
    call.type = type;
    call.prompt = prompt;
    call.questionId = questionId;
    call.possibleAnswers = possibleAnswers;
    call.previousAnswer = previousAnswer;
    call.checkpointId = checkpointId;
    if (!record(std::move(call)))
        return;
    std::optional<std::string> kind = stringOf(type), id = decimalText(questionId);
    // A question without a type or an identifier cannot be answered.
    if (!kind || !id)
        return;
    auto panel = initWithQuestionType(*kind, stringOf(prompt), answersOf(possibleAnswers),
                                      stringOf(previousAnswer));
    if (!panel)
        return;
    // done() picks its callback by `questionId_`: with it the answer goes out as a question's,
    // without it as free feedback. Both fields are therefore set before the panel can be used.
    panel->checkpointId_ = checkpointId;
    panel->questionId_ = id;
    // `saved` is not consulted here. A question that replaces an offer leaves the covered panel
    // parked, and the next closeView() brings that one back.
    show(panel);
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
    KitWindow& k = kit();
    // There is room for one covered panel. With a question on screen, a first offer parks it and
    // shows; a second offer finds the place taken and is only logged.
    if (k.saved) {
        logMessage("BetaKit: Another view is already visible");
        return;
    }
    // Every session's handshake may offer the same build again: an offer still on screen is
    // replaced, never kept under the new one to come back after it was answered.
    if (auto shown = shownPanel(); shown && shown->mode() != Mode::Upgrade)
        k.saved = shown;
    // Filled by position: the values share one type, so a changed order here would compile and
    // show the wrong texts.
    BKUpgradeOffer offer{appName,     version,     releaseNotes, plistUrl, iconUrl,
                         releaseDate, companyName, size,         builtFor};
    show(initForUpgradeView(offer, forceUpgrade));
}

void BKFeedbackViewController::showViewForUnguidedFeedback(
    const std::optional<std::string>& backTrace) {
    BKFeedbackViewCall call = callOf(BKFeedbackViewCall::Operation::ShowFeedback);
    call.backTrace = backTrace;
    if (!record(std::move(call)))
        return;
    if (kit().saved) {
        logMessage("BetaKit: Another view is already visible");
        return;
    }
    // The form parks nothing. A question or offer on screen loses its place as root, and
    // closeView() will not return to it.
    show(initForUnguidedFeedback(backTrace));
}

void BKFeedbackViewController::show(const std::shared_ptr<BKFeedbackViewController>& panel) {
    KitWindow& k = kit();
    if (!k.window) {
        // Read before the kit's window becomes key below; afterwards the answer would be the kit's
        // own window. Later panels reuse the window and keep what was remembered first.
        Window* application = Application::shared().keyWindow();
        k.application = application;
        k.applicationRef = application ? application->weak_from_this() : std::weak_ptr<View>();
        k.applicationOwned = !k.applicationRef.expired();
        k.window = std::make_shared<Window>(Device::screenBounds());
        k.window->setClipsToBounds(true);
        k.window->setShownOver(application);
    }
    k.window->setRootViewController(panel);
    k.window->makeKeyAndVisible();
    // Brings the panel in front of whatever else the window holds.
    if (!k.window->subviews().empty()) {
        // The local pointer keeps the view alive between its removal and its return, which puts it
        // last among the subviews and so in front.
        auto first = k.window->subviews().front();
        first->removeFromSuperview();
        k.window->addSubview(first);
    }
}

void BKFeedbackViewController::closeView() {
    if (!record(callOf(BKFeedbackViewCall::Operation::CloseView)))
        return;
    KitWindow& k = kit();
    // With nothing to return to, the whole window closes. A recorder that lets calls through then
    // holds two entries, CloseView followed by CloseAllViews.
    if (!k.saved || !k.window) {
        closeAllViews();
        return;
    }
    if (auto* shown = k.window->rootViewController())
        endEditingIn(shown->view());
    // The move empties the place before the panel returns, so a new offer can be accepted again.
    auto saved = std::move(k.saved);
    k.window->setRootViewController(saved);
}

void BKFeedbackViewController::closeAllViews() {
    if (!record(callOf(BKFeedbackViewCall::Operation::CloseAllViews)))
        return;
    KitWindow& k = kit();
    // Whether or not an application window was key, a kit window that exists is closed.
    if (!k.window)
        return;
    // Taken out of the shared state first: a close request that arrives during the steps below
    // finds no window and returns.
    auto window = std::move(k.window);
    if (auto saved = std::move(k.saved))
        window->setRootViewController(saved);
    if (auto* shown = window->rootViewController())
        endEditingIn(shown->view());
    // Alerts that lie in the application's own windows are left alone.
    for (auto& alert : AlertPresentation::shown()) {
        if (alert->isDescendantOfView(window.get()))
            alert->dismissWithClickedButtonIndex(alert->cancelButtonIndex, false);
    }
    // Must come before the two lines that forget the window, since the check for its end needs
    // both fields.
    Window* application = rememberedApplicationWindow();
    k.application = nullptr;
    k.applicationRef.reset();
    window->setHidden(true);
    // A tap inside the window may be what closes it: it goes after the touch is delivered.
    pf::DispatchQueue::main()->async([window] {});
    window.reset();
    if (application)
        application->makeKeyWindow();
}

// The result shares ownership, which lets showUpgradeView() park the panel while the window moves
// on to the offer. A root controller of another class gives null.
std::shared_ptr<BKFeedbackViewController> BKFeedbackViewController::shownPanel() {
    KitWindow& k = kit();
    if (!k.window || !k.window->rootViewController())
        return nullptr;
    return std::dynamic_pointer_cast<BKFeedbackViewController>(
        k.window->rootViewController()->shared_from_this());
}

std::shared_ptr<BKFeedbackViewController> BKFeedbackViewController::savedPanel() {
    return kit().saved;
}

Window* BKFeedbackViewController::kitWindow() {
    return kit().window.get();
}

// With no application window or no root controller to ask, every orientation is allowed.
bool BKFeedbackViewController::applicationAutorotates(InterfaceOrientation o) {
    Window* application = rememberedApplicationWindow();
    if (!application || !application->rootViewController())
        return true;
    return application->rootViewController()->shouldAutorotateToInterfaceOrientation(o);
}

void BKFeedbackViewController::logMessage(const std::string& line) {
    // Copied under the lock and called after it is released, so a hook may itself log or replace
    // the hook without blocking on the mutex.
    std::function<void(const std::string&)> hook;
    {
        std::lock_guard lock(hooks().mutex);
        hook = hooks().log;
    }
    if (hook)
        hook(line);
    else
        BKLogLine(line);
}

// Replaces the whole set; a member left empty in the new one does not keep its earlier function.
void BKFeedbackViewController::setCallbacks(BKFeedbackViewCallbacks callbacks) {
    std::lock_guard lock(hooks().mutex);
    hooks().callbacks = std::move(callbacks);
}

const BKFeedbackViewCallbacks& BKFeedbackViewController::callbacks() {
    return hooks().callbacks;
}

// An empty function sends the lines back to BKLogLine().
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

// The kept calls are cleared too, so read recordedCalls() before stopping.
void BKFeedbackViewController::stopRecording() {
    std::lock_guard lock(hooks().mutex);
    hooks().recording = false;
    hooks().showPanels = true;
    hooks().calls.clear();
}

// A copy made under the lock; calls recorded later do not change it.
std::vector<BKFeedbackViewCall> BKFeedbackViewController::recordedCalls() {
    std::lock_guard lock(hooks().mutex);
    return hooks().calls;
}

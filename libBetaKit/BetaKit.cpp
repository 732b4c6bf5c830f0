// The public face: take-off, options, checkpoints, feedback and the lifecycle observers.
#include "libBetaKit/BetaKit.h"

#include <execinfo.h>

#include <memory>
#include <mutex>
#include <vector>

#include "libBetaKit/BKAirTrafficController.h"
#include "libBetaKit/BKCrashHandlers.h"
#include "libBetaKit/BKCrashSender.h"
#include "libBetaKit/BKFeedbackViewController.h"
#include "libBetaKit/BKLog.h"
#include "libBetaKit/BKLogHook.h"
#include "libBetaKit/BetaKitJKDictionary.h"
#include "platform/dispatch/Thread.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/foundation/UserDefaults.h"
#include "platform/ui/Application.h"

namespace {

// Runs the kit's life in the host application: take-off starts a session and registers observers,
// and application notifications then end and restart sessions. State is one process-wide Facade
// plus the active flag kept with the log state. Checkpoints and feedback do nothing while that
// flag is false, and the controller is stored only by takeOff, so the flag also guards its use.
// Crash reports left from earlier are handled on a separate thread.
struct Facade {
    std::mutex mutex;
    // True when a session was already started for the activation about to come. takeOff and
    // appResuming set it, and appIsActive uses it up, so each activation starts one session.
    bool startedByLaunch = false;
    // Turned on by an option and turned off only by reset().
    bool attachBacktrace = false;
    std::shared_ptr<BKAirTrafficController> controller;
    std::vector<std::shared_ptr<pf::NotificationObserver>> observers;
    std::shared_ptr<pf::Thread> networking;
};

Facade& facade() {
    static Facade state;
    return state;
}

// Returns a reference to the flag in the log state, so assigning to active() changes what the
// logging code sees too.
std::atomic<bool>& active() {
    return BKLogState().sessionActive;
}

// Null until takeOff has stored the controller. The returned copy keeps it alive during the
// caller's use.
std::shared_ptr<BKAirTrafficController> controller() {
    return facade().controller;
}

void observe(const char* name, void (*handler)()) {
    facade().observers.push_back(pf::NotificationCenter::defaultCenter().addObserver(
        name, [handler](const pf::Notification&) { handler(); }));
}

void registerObservers() {
    // Once per process: a second take-off must not make every notification count twice.
    if (!facade().observers.empty())
        return;
    observe(pf::ui::kApplicationDidEnterBackgroundNotification, BetaKit::appSuspending);
    observe(pf::ui::kApplicationWillEnterForegroundNotification, BetaKit::appResuming);
    observe(pf::ui::kApplicationDidBecomeActiveNotification, BetaKit::appIsActive);
    observe(pf::ui::kApplicationWillResignActiveNotification, BetaKit::appIsResigningActive);
    observe(pf::ui::kApplicationWillTerminateNotification, BetaKit::appTerminating);
    observe(pf::ui::kApplicationDidReceiveMemoryWarningNotification,
            BetaKit::applicationReceivedMemoryNotification);
}

void startSession() {
    // Logged once the new session is current: before, the line would land in the last
    // session's log, which the next start-up sweep then sends as a second end of that session.
    controller()->startSession();
    BKLogMessage("BetaKit: Started Session");
}

}  // namespace

// A missing setting gives an empty string, which takeOff treats as no token.
std::string BetaKit::configuredTeamToken() {
    auto token = pf::UserDefaults::standard()->stringForKey(kTeamTokenKey);
    return token.value_or("");
}

void BetaKit::takeOff(const std::string& teamToken) {
    // This blocks a second take-off only during a session. After appIsResigningActive the flag is
    // false, so another call gets through and starts a new session.
    if (active())
        return;
    if (teamToken.empty()) {
        BKLogLine("BetaKit: No team token is configured; the kit stays off");
        return;
    }
    active() = true;
    // From here on the networking code's lines reach the session log and the other sinks.
    BKSetLogFunction([](std::string_view line) {
        // The precision is needed because a string_view may lack a terminator, and passing the
        // line as an argument keeps its percent signs from being read as formats.
        BKLogMessage("%.*s", static_cast<int>(line.size()), line.data());
    });
    facade().controller = BKAirTrafficController::sharedAirTrafficController();
    // The token must be set before the networking thread starts, because that thread asks the
    // controller for teamTokenSHA1.
    controller()->setTeamToken(teamToken);
    startSession();
    // The activation that follows launch must not start a second session.
    facade().startedByLaunch = true;
    registerObservers();
    BKInstallCrashHandlers();
    facade().networking =
        pf::Thread::detach("BetaKit networking", [] { initializeNetworkingCode(); });
}

void BetaKit::initializeNetworkingCode() {
    BKPrepareCrashSocket(BKAirTrafficController::sharedAirTrafficController()->teamTokenSHA1());
    // The old crash files are sent only if the first call returns true; otherwise they are left
    // alone on this run.
    if (BKSendPendingBacktrace())
        BKSendOldCrashFiles();
}

void BetaKit::passCheckpoint(const std::string& name) {
    if (!active())
        return;
    BKLogMessage("BetaKit: Checkpoint Passed - %s", name.c_str());
    controller()->checkpointHit(name);
}

void BetaKit::openFeedbackView() {
    if (!active())
        return;
    // Stays empty when the option is off, which differs from an empty trace.
    std::optional<std::string> trace;
    if (facade().attachBacktrace) {
        void* frames[128];
        int count = ::backtrace(frames, 128);
        char** symbols = ::backtrace_symbols(frames, count);
        trace = std::string();
        // Each frame goes on its own line after a line break. backtrace_symbols returns null when
        // it cannot allocate, and the trace is then present but empty.
        for (int i = 0; symbols != nullptr && i < count; ++i)
            *trace += "\n" + std::string(symbols[i]);
        // The strings lie inside the one block that was allocated, so only the array is freed;
        // freeing null does nothing.
        std::free(symbols);
    }
    BKFeedbackViewController::showViewForUnguidedFeedback(trace);
}

void BetaKit::submitFeedback(const std::string& text) {
    if (active())
        controller()->respondToFeedbackCustom(text);
}

namespace {

// Anything but a number counts as false, even the string "1". Floating values are tested as
// doubles because truncation would turn 0.5 into 0.
bool flag(const BKValue& value) {
    const BKNumber* number = value.number();
    if (number == nullptr)
        return false;
    return number->isFloating() ? number->doubleValue() != 0 : number->longLongValue() != 0;
}

void applyOption(const std::string& key, const BKValue& value) {
    // Asks for the shared controller rather than the facade's, which is still null if options are
    // set before take-off.
    auto shared = [] { return BKAirTrafficController::sharedAirTrafficController(); };
    if (key == "reinstallCrashHandlers") {
        // A false value does nothing; it does not remove handlers already installed.
        if (flag(value))
            BKInstallCrashHandlers();
    } else if (key == "completeNetworkRequestOnMainThread") {
        BKAirTrafficController::setPerformNetworkCompletionsOnMainThread(flag(value));
    } else if (key == "logToConsole") {
        BKLogState().consoleLogging = flag(value);
    } else if (key == "logToSTDERR") {
        BKLogState().stderrLogging = flag(value);
    } else if (key == "sendLogOnlyOnCrash") {
        shared()->sendLogOnlyOnCrash = flag(value);
    } else if (key == "attachBacktraceToFeedback") {
        facade().attachBacktrace = true;  // the key's presence is what counts
    } else if (key == "disableInAppUpdates") {
        shared()->disableInAppUpdates = flag(value);
    } else {
        BKLogMessage("BetaKit: The key %s is not a valid option", key.c_str());
    }
}

}  // namespace

void BetaKit::setOptions(const BKValue& options) {
    if (options.dictionary() == nullptr)
        return;
    options.dictionary()->forEach([](const BKValue& key, const BKValue& value) {
        // A key that is not a string is matched by its description, so the number 5 is logged as
        // the invalid option "5".
        applyOption(key.string() != nullptr ? *key.string() : key.description(), value);
    });
}

void BetaKit::setDeviceIdentifier(const std::optional<std::string>& identifier) {
    BKAirTrafficController::sharedAirTrafficController()->setDeviceIdentifier(identifier);
}

void BetaKit::addCustomEnvironmentInformation(const std::optional<std::string>& value,
                                              const std::optional<std::string>& key) {
    BKAirTrafficController::sharedAirTrafficController()->addCustomEnvironmentInformation(value,
                                                                                          key);
}

// Coming back from the background, this starts the session and sets startedByLaunch, so the
// appIsActive that follows only clears it. If the flag is still set from take-off, the session
// from launch goes on.
void BetaKit::appResuming() {
    active() = true;
    if (facade().startedByLaunch)
        return;
    startSession();
    facade().startedByLaunch = true;
}

// After an interruption that never reached the background, appResuming does not run and the flag
// is false, so the new session starts here.
void BetaKit::appIsActive() {
    active() = true;
    if (!facade().startedByLaunch)
        startSession();
    facade().startedByLaunch = false;
}

void BetaKit::appIsResigningActive() {
    if (!active())
        return;
    // Logged before endSession so that the line belongs to the session it closes.
    BKLogMessage("BetaKit: End of Session");
    active() = false;
    controller()->endSession(true);
}

// Open views are closed even without a session. If appIsResigningActive ran first, the flag is
// already false and the session is not ended twice; during an upgrade it is not ended here at all.
void BetaKit::appSuspending() {
    BKFeedbackViewController::closeAllViews();
    if (!active())
        return;
    active() = false;
    if (!controller()->upgrading)
        controller()->endSession(true);
}

void BetaKit::appTerminating() {
    if (!active())
        return;
    BKFeedbackViewController::closeAllViews();
    active() = false;
    BKLogMessage("BetaKit: End of Session");
    controller()->endSession(true);
}

void BetaKit::applicationReceivedMemoryNotification() {
    if (active())
        controller()->lowMemoryWarning();
}

bool BetaKit::sessionActive() {
    return active();
}

bool BetaKit::attachBacktrace() {
    return facade().attachBacktrace;
}

// Blocks until the start-up crash sending is done; before take-off there is no thread and it
// returns at once.
void BetaKit::joinNetworkingThread() {
    if (facade().networking)
        facade().networking->join();
}

void BetaKit::reset() {
    // Must come first: the thread may still log through the function removed below.
    joinNetworkingThread();
    Facade& state = facade();
    // An empty list is what lets registerObservers register again at the next take-off.
    state.observers.clear();
    state.controller.reset();
    state.networking.reset();
    state.startedByLaunch = false;
    state.attachBacktrace = false;
    active() = false;
    BKSetLogFunction({});
    BKLogState().consoleLogging = true;
    BKLogState().stderrLogging = true;
}

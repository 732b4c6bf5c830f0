// The analytics facade's calls that pass on to the current session, its options and getters.
#include "kits/analytics/TallyAnalytics.h"
#include "kits/analytics/TallyAnalyticsState.h"
#include "kits/analytics/TallyPageViewDelegate.h"
#include "kits/analytics/TallySession.h"
#include "platform/ui/AlertView.h"

namespace {

// Runs `body` on the current session when there is one.
template <typename Body>
void onCurrent(Body&& body) {
    // The local shared_ptr keeps the session alive until `body` returns, even if another thread
    // replaces the current session meanwhile. With no session the call is dropped: nothing is
    // queued for a later one.
    if (std::shared_ptr<TallySession> current = TallySession::currentSession()) {
        body(*current);
    }
}

// Stores an option under the facade's lock.
template <typename Body>
void store(Body&& body) {
    TallyAnalyticsState& state = tallyAnalyticsState();
    // The lock is held while `body` runs and std::mutex is not recursive, so a body must not call
    // store() again or a getter built on it, such as appVersion(). Callers let store() return
    // before they talk to the session or push sender settings.
    std::lock_guard lock(state.mutex);
    body(state);
}

}  // namespace

// The call passes the master switch, then the exception guard, then onCurrent. What recordEvent
// throws therefore goes to the kit's handler and not to the app. The lambdas may capture by
// reference because they have all run before this function returns.
void TallyAnalytics::logEvent(const std::string& name) {
    tallyGuarded("TallyAnalytics: logEvent disabled.",
                 [&] { onCurrent([&](TallySession& s) { s.recordEvent(name, {}, false); }); });
}

void TallyAnalytics::logEvent(const std::string& name, const TallyEvent::Parameters& parameters) {
    tallyGuarded("TallyAnalytics: logEvent:withParameters disabled.", [&] {
        onCurrent([&](TallySession& s) { s.recordEvent(name, parameters, false); });
    });
}

void TallyAnalytics::logEvent(const std::string& name, bool timed) {
    tallyGuarded("TallyAnalytics: logEvent:timed disabled.",
                 [&] { onCurrent([&](TallySession& s) { s.recordEvent(name, {}, timed); }); });
}

void TallyAnalytics::logEvent(const std::string& name, const TallyEvent::Parameters& parameters,
                              bool timed) {
    tallyGuarded("TallyAnalytics: logEvent:withParameters:timed disabled.", [&] {
        onCurrent([&](TallySession& s) { s.recordEvent(name, parameters, timed); });
    });
}

// logEvent returns no handle, so the name is all that links this call to the timed event it should
// end. It has to be the same string that was logged.
void TallyAnalytics::endTimedEvent(const std::string& name,
                                   const TallyEvent::Parameters& parameters) {
    tallyGuarded("TallyAnalytics: endTimedEvent disabled.",
                 [&] { onCurrent([&](TallySession& s) { s.endTimedEvent(name, parameters); }); });
}

// `exception` is handed on as given, null included, and is borrowed only for the length of the
// call.
void TallyAnalytics::logError(const std::string& errorID, const std::string& message,
                              const std::exception* exception) {
    tallyGuarded("TallyAnalytics: logError:message:exception disabled.", [&] {
        onCurrent([&](TallySession& s) { s.recordError(errorID, message, exception); });
    });
}

void TallyAnalytics::logError(const std::string& errorID, const std::string& message,
                              const pf::Error& error) {
    tallyGuarded("TallyAnalytics: logError:message:error disabled.", [&] {
        // Passing the address selects the session's overload for a pf::Error pointer. It comes
        // from a reference, so it is not null here, but it need only stay valid until this call
        // returns.
        onCurrent([&](TallySession& s) { s.recordError(errorID, message, &error); });
    });
}

void TallyAnalytics::logPageView() {
    tallyGuarded("TallyAnalytics: logPageView disabled.",
                 [] { onCurrent([](TallySession& s) { s.maybeIncrementPageView(); }); });
}

// Needs no running session, unlike logPageView. The result stays null when the master switch is
// off or when creating the proxy throws, since the guard swallows the exception, so callers have
// to check it.
std::shared_ptr<TallyPageViewDelegate> TallyAnalytics::logAllPageViews(
    pf::ui::ViewController* controller) {
    std::shared_ptr<TallyPageViewDelegate> proxy;
    tallyGuarded("TallyAnalytics: logAllPageViews disabled.",
                 [&] { proxy = TallyPageViewDelegate::createDelegateOnTarget(controller); });
    return proxy;
}

// The position goes to the running session only. It has no field in the facade's state, so a
// position given before a session exists is lost, whereas age or gender would be kept.
void TallyAnalytics::setLatitude(double latitude, double longitude, float horizontalAccuracy,
                                 float verticalAccuracy) {
    tallyGuarded(
        "TallyAnalytics: setLatitude:longitude:horizontalAccuracy:verticalAccuracy disabled.", [&] {
            onCurrent([&](TallySession& s) {
                s.setLatitude(latitude, longitude, horizontalAccuracy, verticalAccuracy);
            });
        });
}

void TallyAnalytics::setAppVersion(const std::string& version) {
    tallyGuarded("TallyAnalytics: setAppVersion disabled.", [&] {
        // The version can only change while no session exists. Afterwards the call leaves both
        // stored copies untouched, and the developer sees an alert only if debug logging is on.
        if (TallySession::currentSession()) {
            if (TallyUtil::isDebugLogEnabled()) {
                std::make_shared<pf::ui::AlertView>(
                    "", "TallyAnalytics: Please call setAppVersion before startSession.", nullptr,
                    "Cancel")
                    ->show();
            }
            return;
        }
        TallyUtil::log("TallyAnalytics: setAppVersion[%s]", version.c_str());
        // Two copies are kept: this one answers appVersion(), and the static one below reaches
        // TallySession although there is no session object yet.
        store([&](TallyAnalyticsState& s) { s.appVersion = version; });
        TallySession::setFacadeAppVersion(version);
    });
}

// The session is told first and the state updated last. If the session throws, the guard ends the
// body there and the stored user ID keeps its old value. setGender works in the same order.
void TallyAnalytics::setUserID(const std::string& userID) {
    tallyGuarded("TallyAnalytics: setUserID disabled.", [&] {
        onCurrent([&](TallySession& s) { s.setUserID(userID); });
        TallyUtil::log("TallyAnalytics: setUserID[%s]", userID.c_str());
        store([&](TallyAnalyticsState& s) { s.userID = userID; });
    });
}

void TallyAnalytics::setGender(const std::string& gender) {
    tallyGuarded("TallyAnalytics: setGender disabled.", [&] {
        onCurrent([&](TallySession& s) { s.setGender(gender); });
        TallyUtil::log("TallyAnalytics: setGender[%s]", gender.c_str());
        store([&](TallyAnalyticsState& s) { s.gender = gender; });
    });
}

// Here the state is written before the session is told, so the stored age is the new one even if
// the session throws. No range is checked; the state holds -1 until the first call.
void TallyAnalytics::setAge(int32_t age) {
    tallyGuarded("TallyAnalytics: setAge disabled.", [&] {
        store([&](TallyAnalyticsState& s) { s.age = age; });
        onCurrent([&](TallySession& s) { s.setAge(age); });
    });
}

// The choice is stored even with no session running, and a running one is told at once. The two
// session report switches below follow the same pattern.
void TallyAnalytics::setEventLoggingEnabled(bool enabled) {
    tallyGuarded("TallyAnalytics: setEventLoggingEnabled disabled.", [&] {
        store([&](TallyAnalyticsState& s) { s.eventLogging = enabled; });
        onCurrent([&](TallySession& s) { s.setEventLoggingEnabled(enabled); });
    });
}

void TallyAnalytics::setSessionReportsOnCloseEnabled(bool enabled) {
    tallyGuarded("TallyAnalytics: setSessionReportsOnCloseEnabled disabled.", [&] {
        store([&](TallyAnalyticsState& s) { s.sessionReportsOnClose = enabled; });
        onCurrent([&](TallySession& s) { s.setSessionReportsOnCloseEnabled(enabled); });
    });
}

void TallyAnalytics::setSessionReportsOnPauseEnabled(bool enabled) {
    tallyGuarded("TallyAnalytics: setSessionReportsOnPauseEnabled disabled.", [&] {
        store([&](TallyAnalyticsState& s) { s.sessionReportsOnPause = enabled; });
        onCurrent([&](TallySession& s) { s.setSessionReportsOnPauseEnabled(enabled); });
    });
}

// Only the state changes, from its initial 10, and a running session is not told. This goes
// through tallyGated, which has no try block, so an exception would reach the caller.
void TallyAnalytics::setSessionContinueSeconds(int32_t seconds) {
    tallyGated("TallyAnalytics: setSessionContinueSeconds disabled.",
               [&] { store([&](TallyAnalyticsState& s) { s.sessionContinueSeconds = seconds; }); });
}

void TallyAnalytics::setMaxSessionsSaved(int32_t count) {
    tallyGated("TallyAnalytics: setMaxSessionsSaved disabled.",
               [&] { TallySessionStore::setMaxSessions(count); });
}

void TallyAnalytics::setServerURL(const std::string& url) {
    tallyGuarded("TallyAnalytics: setServerURL disabled.", [&] {
        // pushSenderSettings takes no arguments, so the new URL has to be in the state before it
        // is called. The store() call has also released the lock by then.
        store([&](TallyAnalyticsState& s) { s.serverURL = url; });
        pushSenderSettings();
    });
}

// This replaces whatever URL was set before, and the last call wins: after setServerURL with a
// custom address, passing true here makes serverURL() return the https collection URL. The nested
// setServerURL checks the master switch a second time.
void TallyAnalytics::setSecureTransportEnabled(bool enabled) {
    tallyGuarded("Tally: setSecureTransportEnabled disabled.",
                 [&] { setServerURL(tallyCollectionURL(enabled)); });
}

void TallyAnalytics::setSavedResponseURL(const std::string& url) {
    tallyGuarded("TallyAnalytics: setSavedResponseURL disabled.", [&] {
        store([&](TallyAnalyticsState& s) { s.savedResponseURL = url; });
        pushSenderSettings();
    });
}

// The four feature flags share this pattern: change one flag under the lock, release it, then push
// the settings. Being gated but not guarded, they let an exception from the push reach the caller.
void TallyAnalytics::setAppCircleEnabled(bool enabled) {
    tallyGated("TallyAnalytics: setAppCircleEnabled disabled.", [&] {
        store([&](TallyAnalyticsState& s) { s.flags.appCircle = enabled; });
        pushSenderSettings();
    });
}

void TallyAnalytics::setVideoAdsEnabled(bool enabled) {
    tallyGated("TallyAnalytics: setVideoAdsEnabled disabled.", [&] {
        store([&](TallyAnalyticsState& s) { s.flags.videoAds = enabled; });
        pushSenderSettings();
    });
}

void TallyAnalytics::setAppSpotEnabled(bool enabled) {
    tallyGated("TallyAnalytics: setAppSpotEnabled disabled.", [&] {
        store([&](TallyAnalyticsState& s) { s.flags.appSpot = enabled; });
        pushSenderSettings();
    });
}

void TallyAnalytics::setReEngageEnabled(bool enabled) {
    tallyGated("TallyAnalytics: setReEngageEnabled disabled.", [&] {
        store([&](TallyAnalyticsState& s) { s.flags.reEngage = enabled; });
        pushSenderSettings();
    });
}

void TallyAnalytics::setShowErrorInLogEnabled(bool enabled) {
    tallyGated("TallyAnalytics: setShowErrorInLogEnabled disabled.",
               [&] { TallyUtil::setShowErrorInLogEnabled(enabled); });
}

// Deliberately outside the gate: refusals are themselves written through the debug log, so it can
// be switched on while the master switch is off.
void TallyAnalytics::setDebugLogEnabled(bool enabled) {
    TallyUtil::setDebugLogEnabled(enabled);
}

std::string TallyAnalytics::getTallyAgentVersion() {
    return TallySession::getAgentVersion();
}

bool TallyAnalytics::appCircleEnabled() {
    bool value = false;
    // Despite its name, store() also serves for reading: it supplies the lock while the value is
    // copied out. The getters skip the gate, so they answer with the master switch off too.
    store([&](TallyAnalyticsState& s) { value = s.flags.appCircle; });
    return value;
}

bool TallyAnalytics::videoAdsEnabled() {
    bool value = false;
    store([&](TallyAnalyticsState& s) { value = s.flags.videoAds; });
    return value;
}

bool TallyAnalytics::appSpotEnabled() {
    bool value = false;
    store([&](TallyAnalyticsState& s) { value = s.flags.appSpot; });
    return value;
}

bool TallyAnalytics::reEngageEnabled() {
    bool value = false;
    store([&](TallyAnalyticsState& s) { value = s.flags.reEngage; });
    return value;
}

bool TallyAnalytics::udidEnabled() {
    return true;
}

std::string TallyAnalytics::serverURL() {
    std::optional<std::string> url;
    store([&](TallyAnalyticsState& s) { url = s.serverURL; });
    // The default is worked out on each call and not saved. Only an unset URL falls back to it; an
    // empty string that was set explicitly is returned as it is.
    return url ? *url : tallyCollectionURL(true);
}

// Returns a copy made under the lock, so a later setter on another thread cannot change it in the
// caller's hands. It is nullopt until a URL is set.
std::optional<std::string> TallyAnalytics::savedResponseURL() {
    std::optional<std::string> url;
    store([&](TallyAnalyticsState& s) { url = s.savedResponseURL; });
    return url;
}

std::optional<std::string> TallyAnalytics::appVersion() {
    std::optional<std::string> version;
    store([&](TallyAnalyticsState& s) { version = s.appVersion; });
    return version;
}

// The analytics session: lifecycle, recording rules and the current session of the process.
#include "kits/analytics/TallySession.h"

#include <cmath>
#include <limits>
#include <typeinfo>

#include "kits/analytics/TallyAutoIncrement.h"
#include "kits/analytics/TallyUtil.h"
#include "platform/dispatch/Clock.h"
#include "platform/foundation/DateFormatter.h"
#include "platform/foundation/Locale.h"
#include "platform/foundation/TimeZone.h"

namespace {

// Holds the process-wide state of the analytics session and moves a session through start, pause,
// resume and end. createActiveTallySession first deals with the session file an earlier run left
// behind, then builds a new session, writes it to disk and makes it current. Two kinds of lock are
// in play: one mutex guards the shared globals, and each session has its own for its fields.
// Neither is recursive, so the methods change state in a short locked block and leave it before
// they save, upload or call a helper that locks again.
struct Globals {
    std::mutex mutex;
    std::shared_ptr<TallySession> current;
    std::string apiKey;
    std::optional<double> lastPageView;
    std::shared_ptr<TallySessionFiles> files;
    std::shared_ptr<TallySessionUpload> upload;
    std::string bundleVersion;
    std::optional<std::string> facadeAppVersion;
};

// The instance is built on the first call, which C++ makes thread-safe. The reference comes back
// unlocked, so a caller takes `mutex` before it touches a field.
Globals& globals() {
    static Globals g;
    return g;
}

// Hands out its own shared_ptr, so the store can be used after the lock is released and stays
// alive even if setServices replaces it meanwhile. Calling this with the globals mutex held would
// deadlock.
std::shared_ptr<TallySessionFiles> files() {
    std::lock_guard lock(globals().mutex);
    return globals().files;
}

std::shared_ptr<TallySessionUpload> upload() {
    std::lock_guard lock(globals().mutex);
    return globals().upload;
}

std::string text(std::optional<pf::Date> date) {
    return date ? date->iso8601(true) : "(null)";
}

}  // namespace

void TallySession::setServices(std::shared_ptr<TallySessionFiles> files,
                               std::shared_ptr<TallySessionUpload> upload) {
    std::lock_guard lock(globals().mutex);
    globals().files = std::move(files);
    globals().upload = std::move(upload);
}

void TallySession::setBundleVersion(std::string version) {
    std::lock_guard lock(globals().mutex);
    globals().bundleVersion = std::move(version);
}

// createActiveTallySession reads this when it starts a session, so a later change leaves that
// session's appVersion as it was. Passing nullopt brings the bundle version back into use.
void TallySession::setFacadeAppVersion(std::optional<std::string> version) {
    std::lock_guard lock(globals().mutex);
    globals().facadeAppVersion = std::move(version);
}

std::shared_ptr<TallySession> TallySession::createActiveTallySession(const std::string& apiKey) {
    std::string appVersion;
    {
        std::lock_guard lock(globals().mutex);
        globals().apiKey = apiKey;
        appVersion = globals().facadeAppVersion.value_or(globals().bundleVersion);
    }
    // files() takes the globals mutex itself, which is why the block above has to end first.
    std::shared_ptr<TallySessionFiles> store = files();
    // The old file must be read before create() runs, because create() saves the new session as
    // the current one.
    std::optional<pf::Value::Data> leftover = store ? store->readCurrentSession() : std::nullopt;
    std::shared_ptr<TallySession> former =
        leftover ? pf::KeyedUnarchiver::unarchiveObject<TallySession>(*leftover) : nullptr;
    // A session that ends through saveSession has its file removed, so one that can still be
    // decoded is taken as crashed. `former` is only set when `store` is, hence no null check
    // inside.
    if (former) {
        former->setCrashed(true);
        store->addToSavedSessions(former);
        TallyUtil::log("TallyAnalytics: Add crashed former session");
    } else if (store) {
        // Reached when there is no leftover or it cannot be decoded; an unreadable file is
        // dropped, not kept for another try.
        store->removeCurrentSession();
    }
    std::shared_ptr<TallySession> session = create(apiKey, appVersion);
    setCurrentSession(session);
    // The key itself stays out of the log.
    TallyUtil::log("TallyAnalytics: Created active session with API[%zu characters]",
                   apiKey.size());
    return session;
}

std::shared_ptr<TallySession> TallySession::currentSession() {
    std::lock_guard lock(globals().mutex);
    return globals().current;
}

void TallySession::setCurrentSession(std::shared_ptr<TallySession> session) {
    std::shared_ptr<TallySession> old;
    {
        std::lock_guard lock(globals().mutex);
        old = std::exchange(globals().current, std::move(session));
    }
    // `old` may be the last owner; it goes outside the lock.
}

std::string TallySession::currentApiKey() {
    std::lock_guard lock(globals().mutex);
    return globals().apiKey;
}

// Cuts to three decimals toward zero, without rounding: 52.3768 becomes 52376 thousandths and
// returns 52.376, and -0.1289 returns -0.128.
double TallySession::reduceLocationPrecision(double value) {
    double thousandths = std::trunc(value * 1000);
    // NaN has to be caught here, since clamp would let it through and converting it to an integer
    // is undefined.
    if (std::isnan(thousandths)) {
        return 0;
    }
    // Keeps infinities and huge values inside the int32_t range, so that the cast below is
    // defined.
    thousandths = std::clamp(thousandths, double{std::numeric_limits<int32_t>::min()},
                             double{std::numeric_limits<int32_t>::max()});
    return static_cast<int32_t>(thousandths) / 1000.0;
}

std::shared_ptr<TallySession> TallySession::create(std::string apiKey, std::string appVersion) {
    if (std::shared_ptr<TallySessionUpload> sender = upload()) {
        sender->generateChecksumTable();
    }
    // The constructor is private, so make_shared cannot reach it.
    std::shared_ptr<TallySession> session(new TallySession());
    {
        std::lock_guard lock(session->mutex_);
        TallySessionState& s = session->state_;
        s.startTime = pf::Date::now();
        s.apiKey = std::move(apiKey);
        s.appVersion = std::move(appVersion);
        s.locale = pf::Locale::current().identifier();
        s.timeZone = pf::TimeZone::current().identifier();
    }
    // Runs after the locked block because saveToDisk takes the same mutex.
    session->saveToDisk();
    TallyUtil::log("TallyAnalytics: Initialized session from scratch with startTime[%s]",
                   text(session->startTime()).c_str());
    return session;
}

TallySessionState TallySession::snapshot() const {
    std::lock_guard lock(mutex_);
    return state_;
}

void TallySession::saveToDisk() {
    std::shared_ptr<TallySessionFiles> store = files();
    {
        std::lock_guard lock(mutex_);
        state_.serializationVersion = 1;
    }
    if (!store) {
        return;
    }
    pf::Error error;
    // Archiving calls encodeWithCoder, which locks mutex_ through snapshot(), so the mutex must be
    // free here.
    std::optional<pf::Value::Data> archive = pf::KeyedArchiver::archivedData(*this, &error);
    if (!archive || !store->writeCurrentSession(*archive)) {
        TallyUtil::log("TallyAnalytics: session cannot be saved to disk %s",
                       error.debugDescription().c_str());
    }
}

void TallySession::pauseSession() {
    pf::Date now = pf::Date::now();
    {
        std::lock_guard lock(mutex_);
        state_.pauseTime = now;
    }
    saveToDisk();
    TallyUtil::log("TallyAnalytics: Pause session with pauseTime[%s]", text(now).c_str());
}

void TallySession::resumeSession() {
    pf::Date now = pf::Date::now();
    {
        std::lock_guard lock(mutex_);
        if (!state_.pauseTime) {
            return;
        }
        state_.totalPauseIntervalMillis +=
            TallyProtocolData::timeIntervalFrom(state_.pauseTime, now);
        state_.pauseTime.reset();
    }
    saveToDisk();
    TallyUtil::log("TallyAnalytics: Resume session with resumeTime[%s]", text(now).c_str());
}

void TallySession::endSessionAndSend(bool send, bool removeCurrentSession) {
    pf::Date now = pf::Date::now();
    bool reportsOnClose = false;
    {
        std::lock_guard lock(mutex_);
        state_.endTime = now;
        TallyUtil::log("TallyAnalytics: Ending session with endTime[%s]", text(now).c_str());
        // The Locked suffix means the caller already holds mutex_.
        endTimedEventsLocked();
        // Copied out under the lock so that the upload below runs without it.
        reportsOnClose = state_.sessionReportsOnCloseEnabled;
    }
    if (reportsOnClose && send) {
        if (std::shared_ptr<TallySessionUpload> sender = upload()) {
            sender->sendSessionsToServerForEndOfSession();
        }
    }
    if (removeCurrentSession) {
        saveSession();
    }
    TallyUtil::log("TallyAnalytics: Ending session with endTime[%s] complete", text(now).c_str());
}

// Needs a session owned by a shared_ptr, or shared_from_this throws; create and initWithCoder both
// return one.
void TallySession::saveSession() {
    std::shared_ptr<TallySession> self = shared_from_this();
    if (std::shared_ptr<TallySessionFiles> store = files()) {
        store->addToSavedSessions(self);
        store->removeCurrentSession();
    }
    std::shared_ptr<TallySession> old;
    {
        std::lock_guard lock(globals().mutex);
        // A different session may have become current by now, and that one is left in place.
        if (globals().current == self) {
            old = std::exchange(globals().current, nullptr);
        }
    }
}

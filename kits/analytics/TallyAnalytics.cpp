// The analytics facade: start, new sessions, the application's lifecycle and the uploads.
#include "kits/analytics/TallyAnalytics.h"

#include <algorithm>

#include "kits/analytics/TallyAnalyticsState.h"
#include "kits/analytics/TallyAutoIncrement.h"
#include "kits/analytics/TallyFileCache.h"
#include "kits/analytics/TallyHeartBeater.h"
#include "kits/analytics/TallyPageViewDelegate.h"
#include "kits/analytics/TallySession.h"
#include "platform/foundation/Bundle.h"
#include "platform/foundation/Log.h"
#include "platform/foundation/UserDefaults.h"
#include "platform/ui/AlertView.h"
#include "platform/ui/Application.h"

namespace {

// The key is the application's own; lines say only how long it is.
std::string redacted(const std::string& key) {
    return std::to_string(key.size()) + " characters";
}

// Remembers a running upload (for joinUploads), forgetting those that have ended.
void keepUpload(TallyAnalyticsState& state, std::shared_ptr<pf::Thread> upload) {
    // The caller holds state.mutex. Ended threads go first so the list does not grow with every
    // upload: one ended, one running and a new one leave two.
    std::erase_if(state.uploads, [](const auto& thread) { return thread->isFinished(); });
    state.uploads.push_back(std::move(upload));
}

void showAlert(const std::string& message) {
    std::make_shared<pf::ui::AlertView>("", message, nullptr, "Cancel")->show();
}

}  // namespace

// One state for the whole process, built on the first call; the language lets only one thread
// build it. Its mutex guards the fields that the functions below share.
TallyAnalyticsState& tallyAnalyticsState() {
    static TallyAnalyticsState state;
    return state;
}

// Scheme, host and path are joined as they are, so the setting has to be a bare host, with a port
// if needed, but without a scheme or a trailing slash.
std::string tallyCollectionURL(bool secure) {
    std::string host = pf::UserDefaults::standard()
                           ->stringForKey(TallyAnalytics::kCollectionHostKey)
                           .value_or(TallyAnalytics::kDefaultCollectionHost);
    return (secure ? "https://" : "http://") + host + TallyAnalytics::kCollectionPath;
}

bool TallyAnalytics::sendUsageInfo() {
    std::shared_ptr<pf::UserDefaults> defaults = pf::UserDefaults::standard();
    // A missing key counts as on, so its presence is tested before its value.
    return !defaults->contains(kSendUsageInfoKey) || defaults->boolForKey(kSendUsageInfoKey);
}

std::string TallyAnalytics::configuredAPIKey() {
    return pf::UserDefaults::standard()->stringForKey(kAPIKeySetting).value_or("");
}

void TallyAnalytics::startSession(const std::string& apiKey) {
    // Tests for spaces only, which are also all that startKit strips; a key of one tab would pass.
    // The return comes before started is set, so a later call can still be the first.
    if (apiKey.find_first_not_of(' ') == std::string::npos) {
        pf::log("TallyAnalytics: No API key is configured; the kit stays off.");
        return;
    }
    TallyAnalyticsState& state = tallyAnalyticsState();
    {
        std::lock_guard lock(state.mutex);
        if (state.started) {
            TallyUtil::log("TallyAnalytics: startSession called already. Returning.");
            showAlert("startSession has been called already. It should only be called once.");
            return;
        }
        TallyUtil::log("TallyAnalytics: startSession called for the first time");
        // Set under the same lock as the test, so two calls cannot both start the kit. It stays
        // set even when startKit throws.
        state.started = true;
    }
    tallyGated("TallyAnalytics: startSession disabled.", [&] {
        TallyUtil::log("TallyAnalytics: Start session called with apiKey[%s]",
                       redacted(apiKey).c_str());
        try {
            startKit(apiKey);
        } catch (...) {
            TallyUtil::handleException(std::current_exception());
        }
    });
}

// Builds the kit in order of need: store and sender, the sender's settings, the first session,
// then the observers. newSession reads the key and the sender from the state and starts an upload,
// so both must be there, with the server URL already pushed. The observers come last, so the
// lifecycle calls they make find the kit set up.
void TallyAnalytics::startKit(const std::string& apiKey) {
    std::string key = apiKey;
    // Removes inner spaces too: " ab c " becomes "abc".
    key.erase(std::remove(key.begin(), key.end(), ' '), key.end());
    TallyUtil::log("TallyAnalytics: Trim white space and use apiKey[%s]", redacted(key).c_str());
    TallyHeartBeater::createAndStartInstance(1.0);
    TallyFileCache::createInstanceWithApiKey(key, TallySession::getAgentVersion());
    TallyAnalyticsState& state = tallyAnalyticsState();
    {
        std::lock_guard lock(state.mutex);
        state.apiKey = key;
        state.store = std::make_shared<TallySessionStore>(key);
        state.sender =
            std::make_shared<TallySessionSender>(state.store, TallySessionSender::Settings{});
        TallySession::setServices(state.store, state.sender);
    }
    TallySession::setBundleVersion(pf::Bundle::main().version());
    pushSenderSettings();
    newSession();
    pf::NotificationCenter& center = pf::NotificationCenter::defaultCenter();
    auto observe = [&](const char* name, void (*call)()) {
        return center.addObserver(name, [call](const pf::Notification&) { call(); });
    };
    std::vector<std::shared_ptr<pf::NotificationObserver>> observers = {
        observe(pf::ui::kApplicationWillTerminateNotification, &TallyAnalytics::endSession),
        observe(pf::ui::kApplicationWillResignActiveNotification, &TallyAnalytics::pauseSession),
        observe(pf::ui::kApplicationDidBecomeActiveNotification, &TallyAnalytics::resumeSession),
    };
    {
        std::lock_guard lock(state.mutex);
        state.observers = std::move(observers);
    }
    TallyUtil::log("TallyAnalytics: Finish starting session with apiKey[%s]",
                   redacted(key).c_str());
}

void TallyAnalytics::pushSenderSettings() {
    TallyAnalyticsState& state = tallyAnalyticsState();
    std::string url = serverURL();
    std::lock_guard lock(state.mutex);
    if (state.sender) {
        // Starts from the sender's present settings, so fields not set here keep their values.
        // Before there is a sender nothing is pushed; startKit calls this once it has made one.
        TallySessionSender::Settings settings = state.sender->settings();
        settings.serverURL = url;
        settings.savedResponseURL = state.savedResponseURL;
        settings.flags = state.flags;
        state.sender->setSettings(std::move(settings));
    }
}

void TallyAnalytics::createAndSendSession() {
    tallyGuarded("TallyAnalytics: createAndSendSession disabled.", [] { newSession(); });
}

// Opens a session, gives it the stored options, then starts an upload. The lock is released in
// between because applyOptions takes it itself.
void TallyAnalytics::newSession() {
    TallyAnalyticsState& state = tallyAnalyticsState();
    std::string key;
    {
        std::lock_guard lock(state.mutex);
        key = state.apiKey;
    }
    TallySession::createActiveTallySession(key);
    applyOptions();
    std::lock_guard lock(state.mutex);
    if (state.sender) {
        keepUpload(state, state.sender->sendSessionsToServerForAppCircle());
    }
}

// Carries the options held in the state over to a newly opened session. They are copied under the
// lock and applied after its release, so the setters are free to take it.
void TallyAnalytics::applyOptions() {
    TallyAnalyticsState& state = tallyAnalyticsState();
    bool onClose, onPause, logging;
    int32_t age;
    std::optional<std::string> userID, gender;
    {
        std::lock_guard lock(state.mutex);
        onClose = state.sessionReportsOnClose;
        onPause = state.sessionReportsOnPause;
        logging = state.eventLogging;
        age = state.age;
        userID = state.userID;
        gender = state.gender;
    }
    setSessionReportsOnCloseEnabled(onClose);
    setSessionReportsOnPauseEnabled(onPause);
    setEventLoggingEnabled(logging);
    setAge(age);
    // An unset user ID or gender is skipped rather than passed on as empty text.
    if (userID) {
        setUserID(*userID);
    }
    if (gender) {
        setGender(*gender);
    }
}

void TallyAnalytics::endSession() {
    tallyGuarded("TallyAnalytics: endSession disabled.", [] {
        if (std::shared_ptr<TallySession> current = TallySession::currentSession()) {
            current->endSession();
        }
    });
}

void TallyAnalytics::pauseSession() {
    tallyGuarded("TallyAnalytics: pauseSession disabled.", [] {
        TallyAnalyticsState& state = tallyAnalyticsState();
        {
            std::lock_guard lock(state.mutex);
            // Noted even without a session, since resumeSession measures the gap from here.
            state.pauseDate = pf::Date::now();
        }
        std::shared_ptr<TallySession> current = TallySession::currentSession();
        if (!current) {
            return;
        }
        current->pauseSession();
        current->endSessionAndSend(false, false);
        if (!current->sessionReportsOnPauseEnabled()) {
            return;
        }
        // Called before the lock is taken, because it locks the same mutex.
        stopBackgroundTask();
        TallyUtil::log("TallyAnalytics: start background task");
        std::lock_guard lock(state.mutex);
        // The lock is held until the upload is listed, so an upload that ends quickly waits in
        // stopBackgroundTask and clears the number only after it has been set.
        state.backgroundTask = ++state.lastBackgroundTask;
        if (state.sender) {
            keepUpload(state, state.sender->sendSessionsToServerForSessionPause(
                                  &TallyAnalytics::stopBackgroundTask));
        }
    });
}

// Serves as the pause upload's callback and is also called by pauseSession; with no task running
// it changes nothing.
void TallyAnalytics::stopBackgroundTask() {
    TallyAnalyticsState& state = tallyAnalyticsState();
    std::lock_guard lock(state.mutex);
    if (state.backgroundTask != kBackgroundTaskInvalid) {
        TallyUtil::log("TallyAnalytics: stop background task");
        state.backgroundTask = kBackgroundTaskInvalid;
    }
}

TallyAnalytics::BackgroundTask TallyAnalytics::backgroundTask() {
    TallyAnalyticsState& state = tallyAnalyticsState();
    std::lock_guard lock(state.mutex);
    return state.backgroundTask;
}

void TallyAnalytics::resumeSession() {
    tallyGuarded("TallyAnalytics: resumeSession disabled.", [] {
        TallyAnalyticsState& state = tallyAnalyticsState();
        int64_t elapsed = 0;
        int64_t limit = 0;
        {
            std::lock_guard lock(state.mutex);
            // Without a recorded pause the gap counts as 0, so a limit of 0 or more lets the
            // current session go on.
            elapsed = state.pauseDate
                          ? TallyProtocolData::timeIntervalFrom(state.pauseDate, pf::Date::now())
                          : 0;
            // Widened before multiplying: 3,000,000 seconds gives 3,000,000,000, too large for 32
            // bits. A gap equal to the limit still resumes: with 10 seconds, 10,000 continues the
            // session and 10,001 opens a new one.
            limit = int64_t{state.sessionContinueSeconds} * 1000;
        }
        std::shared_ptr<TallySession> current = TallySession::currentSession();
        if (elapsed > limit) {
            if (current) {
                // Saved first, because newSession goes on to open another active session.
                current->saveSession();
            }
            newSession();
            TallyAutoIncrement::instance().resetAll();
        } else if (current) {
            current->resumeSession();
        }
    });
}

void TallyAnalytics::joinUploads() {
    TallyAnalyticsState& state = tallyAnalyticsState();
    std::vector<std::shared_ptr<pf::Thread>> uploads;
    {
        std::lock_guard lock(state.mutex);
        // Joins from a copy with the lock released: the pause upload's callback needs this lock,
        // so waiting for that thread while holding it could deadlock.
        uploads = state.uploads;
    }
    for (const std::shared_ptr<pf::Thread>& thread : uploads) {
        thread->join();
    }
    std::lock_guard lock(state.mutex);
    std::erase_if(state.uploads, [](const auto& thread) { return thread->isFinished(); });
}

void TallyAnalytics::reset() {
    // Waits first, so the uploads started so far do not run on against the state and services
    // dropped below.
    joinUploads();
    TallyAnalyticsState& state = tallyAnalyticsState();
    TallyAnalyticsFields old;
    {
        std::lock_guard lock(state.mutex);
        // Swaps only the fields; the mutex is held here and has to stay in place.
        old = std::exchange(static_cast<TallyAnalyticsFields&>(state), TallyAnalyticsFields{});
    }
    // The observers and the services go outside the lock.
    old = TallyAnalyticsFields{};
    // The session class and the shared instances keep state outside the fields swapped above, so
    // they are cleared by calls of their own.
    TallySession::setServices(nullptr, nullptr);
    TallySession::setCurrentSession(nullptr);
    TallySession::setFacadeAppVersion(std::nullopt);
    TallySessionStore::setMaxSessions(TallySessionStore::kDefaultMaxSessions);
    TallyHeartBeater::removeSharedInstance();
    TallyFileCache::removeSharedInstance();
    TallyPageViewDelegate::removeAllDelegates();
    TallyAutoIncrement::instance().resetAll();
}

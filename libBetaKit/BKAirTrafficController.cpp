// The session controller's sessions, checkpoints, feedback, answers and session ends.
#include "libBetaKit/BKAirTrafficController.h"

#include <fcntl.h>
#include <unistd.h>

#include <chrono>

#include "libBetaKit/BKCrypto.h"
#include "libBetaKit/BKFeedbackViewController.h"
#include "libBetaKit/BKFileDescriptorPack.h"
#include "libBetaKit/BKLog.h"
#include "libBetaKit/BKServiceAddresses.h"
#include "libBetaKit/BKTeamTokenEntry.h"
#include "libBetaKit/BetaKitJKDictionary.h"
#include "platform/dispatch/Thread.h"
#include "platform/foundation/UUID.h"
#include "platform/foundation/UserDefaults.h"

namespace {

// Guards gShared, so two threads asking for the controller at once cannot each make one.
std::mutex gSharedMutex;
std::shared_ptr<BKAirTrafficController> gShared;

// Replaces the whole file in the cache folder, readable and writable by its owner only. When the
// file cannot be opened it returns without a word, so callers must not count on it being there.
void writeStringFile(const std::string& name, const std::string& text) {
    std::string path = BKAirTrafficController::cachePath() + "/" + name;
    int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    if (fd < 0)
        return;
    BKWriteRaw(fd, text.data(), static_cast<uint32_t>(text.size()));
    ::close(fd);
}

// Gives at most `maximum` bytes of the file, and none when it cannot be opened or the read reports
// a negative count.
std::optional<std::string> readStringFile(const std::string& name, size_t maximum) {
    std::string path = BKAirTrafficController::cachePath() + "/" + name;
    int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return std::nullopt;
    std::string buffer(maximum, '\0');
    int64_t n = BKReadString(fd, buffer.data(), buffer.size());
    ::close(fd);
    if (n < 0)
        return std::nullopt;
    // Cuts the buffer to what was read: with a maximum of 255 and 36 bytes read, the string is 36
    // long, without trailing zero bytes.
    buffer.resize(static_cast<size_t>(n));
    return buffer;
}

BKValue singleEntry(const std::string& key, BKValue value) {
    auto dictionary = BetaKitJKDictionary::mutableDictionary();
    dictionary->setObject(std::move(value), key);
    return BKValue(dictionary);
}

}  // namespace

std::shared_ptr<BKAirTrafficController> BKAirTrafficController::sharedAirTrafficController() {
    std::lock_guard lock(gSharedMutex);
    if (!gShared) {
        gShared = std::make_shared<BKAirTrafficController>();
        // Must follow make_shared: weak_from_this() yields an empty pointer until a shared_ptr
        // owns the controller, so the same call in the constructor would leave every callback
        // dead.
        gShared->installScreenCallbacks();
    }
    return gShared;
}

// Screen callbacks installed by the old controller stay registered but hold it weakly, so once it
// is gone they do nothing until the next controller replaces them.
void BKAirTrafficController::resetShared() {
    std::lock_guard lock(gSharedMutex);
    gShared.reset();
    setCurrentSessionId(std::nullopt);
}

// Seconds since 1970 with their fraction, from the wall clock; a change of the system time
// therefore shows in the durations computed from it.
double BKAirTrafficController::unixTime() {
    auto now = std::chrono::system_clock::now().time_since_epoch();
    return std::chrono::duration<double>(now).count();
}

void BKAirTrafficController::installScreenCallbacks() {
    // The callbacks outlive this call in the view controller. A strong pointer in them would keep
    // the controller alive after resetShared().
    std::weak_ptr<BKAirTrafficController> weak = weak_from_this();
    BKFeedbackViewCallbacks callbacks;
    callbacks.respondToQuestion = [weak](const std::string& question, const std::string& answer,
                                         const std::string& checkpoint) {
        if (auto self = weak.lock())
            self->respondToQuestionWithId(question, answer, checkpoint);
    };
    callbacks.respondToFeedback = [weak](const std::string& text) {
        if (auto self = weak.lock())
            self->respondTofeedback(text);
    };
    callbacks.setUpgrading = [weak](bool value) {
        if (auto self = weak.lock())
            self->upgrading = value;
    };
    BKFeedbackViewController::setCallbacks(std::move(callbacks));
    BKFeedbackViewController::setLogHook(
        [](const std::string& line) { BKLogMessage("%s", line.c_str()); });
}

void BKAirTrafficController::setTeamToken(const std::string& token) {
    teamToken_ = token;
    // Waiting counts as on in blackBoxOn(), so events can be recorded before the service has
    // judged the token.
    waitingForTeamToken_ = true;
    teamTokenSHA1_ = BKCrypto::sha1(token);
    BKServiceAddresses::setTeamTokenSHA1(teamTokenSHA1_);
    // Only the hash goes to the cache file; the token itself stays out of it.
    writeStringFile("team_token.mpack", teamTokenSHA1_);
    // Kept in memory only: every post adds it on its way out, and no file holds it.
    BKTeamTokenEntry::set(token);
    facts_.dropBundleInformation();
    // Called for its effect: the facts just dropped are built again now, under the new token.
    bundleInformation();
}

// The identifier lives in three places that must agree: the member that events read, the cache
// file, and the static copy the log uses from other threads.
void BKAirTrafficController::generateSessionId() {
    sessionId_ = pf::makeUUIDString();
    writeStringFile("session_id.mpack", sessionId_);
    setCurrentSessionId(sessionId_);
}

void BKAirTrafficController::setSendPermissions(SendPermissions permissions) {
    std::lock_guard lock(eventLock_);
    permissions_ = permissions;
}

// Order matters here. The handshake sets the waiting flag, which lets blackBoxOn() pass; the start
// time and the session identifier must both be set before "session_start" is recorded, since
// recordEvent() puts both into the event.
void BKAirTrafficController::startSession() {
    writeStringFile("sdk_version.mpack", kSDKVersion);
    doApiHandshake();
    if (!blackBoxOn()) {
        reportCommunicationError();
        return;
    }
    // Everything may be sent until the service answers; applyHandshake() then narrows or clears
    // these permissions.
    setSendPermissions(SendPermissions{true, true, true, true});
    startTime_ = unixTime();
    std::optional<std::string> previous = readStringFile("session_id.mpack", 255);
    generateSessionId();
    std::weak_ptr<BKAirTrafficController> weak = weak_from_this();
    // The sweep spares the new session: it may be writing its log already. Unjoined: it holds
    // the controller only while it sweeps.
    pf::Thread::detach("BetaKit log sweep", [weak] {
        if (auto self = weak.lock())
            self->checkForOldLogs();
    });
    (void)previous;
    int fd = ::open((cachePath() + "/session_start.mpack").c_str(),
                    O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    if (fd >= 0) {
        // Whole seconds only: a start at 1000.75 is stored as 1000.
        BKWriteUInt32(fd, static_cast<uint32_t>(startTime_));
        ::close(fd);
    }
    recordEvent("session_start");
}

void BKAirTrafficController::checkpointHit(const std::optional<std::string>& name,
                                           const BKValue& parameters) {
    if (!name) {
        BKLogMessage("BetaKit: checkpoint is nil unable to send to BetaKit");
        return;
    }
    if (name->empty()) {
        BKLogMessage("BetaKit: checkpoint is empty unable to send to BetaKit");
        return;
    }
    if (!blackBoxOn()) {
        reportCommunicationError();
        return;
    }
    // The name and parameters are nested as entries of the event, which adds its own type, session
    // and times.
    auto entries = BetaKitJKDictionary::mutableDictionary();
    entries->setObject(BKValue::string(*name), "checkpoint_id");
    if (parameters)
        entries->setObject(parameters, "parameters");
    recordEvent("checkpoint", BKValue(entries));
    // Runs after the event is queued, so the checkpoint is recorded before any question for it is
    // shown.
    checkForQuestion(*name);
}

void BKAirTrafficController::respondTofeedback(const std::string& text) {
    respondTofeedback(text, "feedback");
}

// `type` becomes the event's type and must be one that isAllowedType() accepts; an unknown one is
// dropped when the events are packed.
void BKAirTrafficController::respondTofeedback(const std::string& text, const std::string& type) {
    if (!blackBoxOn()) {
        reportCommunicationError();
        return;
    }
    recordEvent(type, singleEntry("feedback_text", BKValue::string(text)));
}

void BKAirTrafficController::respondToFeedbackCustom(const std::optional<std::string>& text) {
    if (!text) {
        BKLogMessage("BetaKit: Custom Feedback was nil");
        return;
    }
    BKLogMessage("BetaKit: Submitting custom feedback: %s", text->c_str());
    respondTofeedback(*text, "feedback_custom");
}

// The argument has no influence: both values end the session under the same conditions.
void BKAirTrafficController::endSession(bool) {
    if (blackBoxOn() && !isCrashing_) {
        endSession();
        isCrashing_ = false;
    } else {
        reportCommunicationError();
    }
}

void BKAirTrafficController::endSession() {
    if (!blackBoxOn() || isCrashing_) {
        reportCommunicationError();
        return;
    }
    recordSessionEndWithLog();
    // Turns blackBoxOn() off, so later events are ignored until a new handshake begins, unless one
    // is still awaiting its answer. It must come after the session end is recorded, which needs
    // the kit on.
    teamTokenValid_ = false;
}

void BKAirTrafficController::recordSessionEndWithLog() {
    std::vector<uint8_t> log = getSystemLog();
    // Worked out before the bytes are moved away. 0xC0 is nil in MessagePack, so two bytes ending
    // in it carry no log, and neither do fewer than two; three or more count as a log. Only then
    // may the log file be deleted below.
    bool attached = log.size() > 2 || (log.size() == 2 && log[1] != 0xC0);
    recordEvent("session_end", singleEntry("log", BKValue::msgPackData(std::move(log))));
    // Its payload file holds the log now; kept, it would leave again with the next start.
    std::optional<std::string> base = logPath();
    if (attached && base)
        ::unlink((*base + ".log").c_str());
}

void BKAirTrafficController::crash(const BKValue& entries) {
    if (!blackBoxOn()) {
        reportCommunicationError();
        return;
    }
    // While this is set, both forms of endSession() only report, so the session end recorded below
    // is not recorded a second time.
    isCrashing_ = true;
    recordEvent("crash", entries);
    // Called directly because endSession() refuses during a crash. The crash event is queued
    // first, so it goes out ahead of the session end.
    recordSessionEndWithLog();
}

void BKAirTrafficController::error(const BKValue& entries) {
    if (blackBoxOn())
        recordEvent("error", entries);
}

void BKAirTrafficController::lowMemoryWarning() {
    // The memory monitor has nothing to watch here.
}

void BKAirTrafficController::addCustomEnvironmentInformation(
    const std::optional<std::string>& value, const std::optional<std::string>& key) {
    // Both parts are needed; with either missing, nothing is added and nothing is logged.
    if (!value || !key)
        return;
    facts_.addCustomEnvironmentInformation(BKValue::string(*value), *key);
}

void BKAirTrafficController::setDeviceIdentifier(const std::optional<std::string>& identifier) {
    if (identifier)
        facts_.setDeviceIdentifier(*identifier);
}

BKValue BKAirTrafficController::bundleInformation() {
    return facts_.bundleInformation();
}

BKValue BKAirTrafficController::deviceInformation() {
    return facts_.deviceInformation();
}

// An empty identifier means no session has started; events recorded then carry no "session_id".
std::optional<std::string> BKAirTrafficController::getSessionId() const {
    if (sessionId_.empty())
        return std::nullopt;
    return sessionId_;
}

// Compares the whole text, without ordering versions: a stored "2.1" skips "2.1" but not "2.1.0"
// or "2.2". With nothing stored, no version is skipped.
bool BKAirTrafficController::skipThisUpgrade(const std::string& version) const {
    auto skipped = pf::UserDefaults::standard()->stringForKey(kSkipNextVersionKey);
    return skipped && *skipped == version;
}

void BKAirTrafficController::reportCommunicationError() {
    BKLogMessage(
        "BetaKit: Communication with BetaKit is currently disabled, check earlier in your log "
        "for details");
}

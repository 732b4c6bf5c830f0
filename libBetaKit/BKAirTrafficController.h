// BKAirTrafficController: the kit's one session controller. Holds the team token and its
// hash, the current session, the pending events and answers, the questions of checkpoints and
// the answers given; shakes hands with the service at every session start, posts every event
// at once, and keeps the small cache files the crash handlers build their report from.
#pragma once

#include <atomic>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "libBetaKit/BKDeviceFacts.h"
#include "libBetaKit/BKValue.h"

class BKRunLoopOperation;
struct BKHandshakeReply;
struct BKUpdateOffer;

struct SendPermissions {
    bool sendsSessions = false;
    bool sendsCheckpoints = false;
    bool sendsLogs = false;
    bool sendsCrashes = false;
};

class BKAirTrafficController : public std::enable_shared_from_this<BKAirTrafficController> {
  public:
    static constexpr const char* kSDKVersion = "__libBetaKit_v1.1__";
    static constexpr const char* kSkipNextVersionKey = "BetaKit: Skip Next Version";
    static constexpr uint64_t kMaximumLogSize = 16u << 20;
    static constexpr uint64_t kMaximumCurrentLogSize = 64u << 10;

    // The process's controller, made with init() on first use.
    static std::shared_ptr<BKAirTrafficController> sharedAirTrafficController();
    // Forgets the shared controller, as a new process would start (tests).
    static void resetShared();
    static void setPerformNetworkCompletionsOnMainThread(bool onMain);

    // Addresses on the service and files of the cache folder.
    static std::string cachePath();
    static std::string serviceDomain();
    static std::string tokenURL();
    static std::string postURL();
    static std::string answersURL();
    static std::string questionManifestPath();
    static std::string eventsJsonPath();
    static std::string answersJsonPath();
    static std::string previousAnswerURL();
    // The cache folder joined with the current session's identifier; none without a session.
    static std::optional<std::string> logPath();
    // The session identifier the log writes under, from any thread.
    static std::optional<std::string> currentSessionId();
    static void setCurrentSessionId(std::optional<std::string> sessionId);

    BKAirTrafficController();

    void setTeamToken(const std::string& token);
    const std::string& teamTokenSHA1() const { return teamTokenSHA1_; }
    void startSession();
    void doApiHandshake();
    void finishedHandshake(const std::shared_ptr<BKRunLoopOperation>& operation);

    void recordEvent(const std::string& type);
    void recordEvent(const std::string& type, const BKValue& entries);
    void recordEvent(const std::string& type, const BKValue& entries,
                     const std::optional<std::string>& sessionId, bool completionsOnMain = false);
    static bool isAllowedType(const std::string& type, const SendPermissions& permissions);

    void checkpointHit(const std::optional<std::string>& name, const BKValue& parameters = {});
    void respondTofeedback(const std::string& text);
    void respondTofeedback(const std::string& text, const std::string& type);
    void respondToFeedbackCustom(const std::optional<std::string>& text);
    void respondToQuestionWithId(const std::string& questionId, const std::string& answer,
                                 const std::string& checkpointId);

    void endSession(bool always);
    void endSession();
    void crash(const BKValue& entries);
    void error(const BKValue& entries);
    void lowMemoryWarning();

    void addCustomEnvironmentInformation(const std::optional<std::string>& value,
                                         const std::optional<std::string>& key);
    void setDeviceIdentifier(const std::optional<std::string>& identifier);
    std::optional<std::string> getSessionId() const;
    bool skipThisUpgrade(const std::string& version) const;
    void reportCommunicationError();
    bool blackBoxOn() const { return waitingForTeamToken_ || teamTokenValid_; }

    // The session's log as MessagePack bytes for a "log" entry.
    std::vector<uint8_t> getSystemLog();
    std::vector<uint8_t> getSystemLog(const std::string& path);
    // The start-up sweep of the logs that earlier sessions left.
    void checkForOldLogs();

    // Facts of the device and application, built once (and the cache files with them).
    BKValue bundleInformation();
    BKValue deviceInformation();

    std::atomic<bool> upgrading{false};
    std::atomic<bool> sendLogOnlyOnCrash{false};
    std::atomic<bool> disableInAppUpdates{false};

    bool teamTokenValid() const { return teamTokenValid_; }
    bool waitingForTeamToken() const { return waitingForTeamToken_; }
    SendPermissions sendPermissions() const {
        std::lock_guard lock(eventLock_);
        return permissions_;
    }
    BKValue questionManifest() const { return questionManifest_; }
    BKValue answerManifest() const { return answerManifest_; }
    double startTime() const { return startTime_; }

  private:
    enum class Queue { Events, Answers };
    void generateSessionId();
    void recordSessionEndWithLog();
    void addAndQueueObject(const BKValue& object, Queue queue, bool completionsOnMain);
    std::optional<std::string> convertArrayToMsgPack(Queue queue);
    void post(const std::string& payload, Queue queue, bool completionsOnMain);
    void postPendingEvents();
    void applyHandshake(const BKHandshakeReply& reply);
    void offerUpdate(const BKUpdateOffer& offer);
    void checkForQuestion(const std::string& checkpoint);
    void recordQuestion(const std::string& questionId, const std::string& answer,
                        const std::string& checkpointId);
    void seedFromCache();
    void installScreenCallbacks();
    static double unixTime();

    // Written on the main thread, read by the log sweep while it packs: always under the
    // events' lock.
    void setSendPermissions(SendPermissions permissions);

    mutable std::mutex eventLock_;
    std::mutex answerLock_;
    std::vector<BKValue> eventData_, answerData_;
    BKDeviceFacts facts_;
    BKValue questionManifest_, answerManifest_;
    double startTime_ = 0;
    std::string sessionId_;
    std::string teamToken_;
    std::string teamTokenSHA1_;
    std::atomic<bool> teamTokenValid_{false};
    std::atomic<bool> waitingForTeamToken_{false};
    std::atomic<bool> isCrashing_{false};
    SendPermissions permissions_;  // guarded by eventLock_
};

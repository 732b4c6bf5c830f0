// TallySession: the analytics kit's record of one usage session (times, events, errors,
// position, user facts, page views), its archive, and the current session of the process.
// Every field sits under the session's mutex: upload threads read snapshots while the main
// thread records.
#pragma once

#include <cstdint>
#include <exception>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "kits/analytics/TallyEvent.h"
#include "kits/analytics/TallySessionServices.h"
#include "platform/foundation/Error.h"

struct TallyErrorEntry {
    int32_t number = 0;
    pf::Date recorded;
    std::string identifier;
    std::string message;
    std::string exception;
    friend bool operator==(const TallyErrorEntry&, const TallyErrorEntry&) = default;
};

// Every field of a session, copied out whole for records and archives.
struct TallySessionState {
    int32_t serializationVersion = 0;
    pf::Date startTime;
    std::optional<pf::Date> endTime;
    std::optional<pf::Date> pauseTime;
    int64_t totalPauseIntervalMillis = 0;
    double latitude = 0;
    double longitude = 0;
    float accuracy = 0;
    bool crashed = false;
    std::string apiKey;
    std::string appVersion;
    std::optional<std::string> userID;
    std::map<std::string, int32_t> eventCounts;
    std::vector<TallyEvent> eventLog;
    bool eventLogComplete = true;
    std::vector<TallyErrorEntry> errors;
    int32_t totalErrorCount = 0;
    std::vector<pf::Value::Data> adLog;
    std::vector<pf::Value::Data> appSpotAdLog;
    bool eventLoggingEnabled = true;
    bool sessionReportsOnCloseEnabled = true;
    bool sessionReportsOnPauseEnabled = false;
    int32_t pageViewCount = 0;
    std::string locale;
    std::string timeZone;
    bool internetAvailable = true;
    int32_t gender = -1;
    std::optional<pf::Date> age;
};

class TallySession : public pf::Coding, public std::enable_shared_from_this<TallySession> {
  public:
    static constexpr std::string_view kArchiveClassName = "TallySession";
    static constexpr size_t kMaxEventNames = 100;
    static constexpr size_t kMaxEventLog = 1000;
    static constexpr size_t kMaxEventParameters = 10;
    static constexpr size_t kMaxErrors = 10;
    static constexpr size_t kMaxAdImpressions = 1000;
    static constexpr double kPageViewInterval = 0.3;

    // Where sessions go on disk and how they are sent (null: nowhere).
    static void setServices(std::shared_ptr<TallySessionFiles> files,
                            std::shared_ptr<TallySessionUpload> upload);
    // The main bundle's version, and the facade's, which wins when set.
    static void setBundleVersion(std::string version);
    static void setFacadeAppVersion(std::optional<std::string> version);

    // Turns a leftover current session into a saved, crashed one and starts a new current one.
    static std::shared_ptr<TallySession> createActiveTallySession(const std::string& apiKey);
    static std::shared_ptr<TallySession> currentSession();
    static void setCurrentSession(std::shared_ptr<TallySession> session);
    static std::string currentApiKey();
    static std::string getAgentVersion() { return "89"; }
    static double reduceLocationPrecision(double value);

    // A new session, written to disk at once.
    static std::shared_ptr<TallySession> create(std::string apiKey, std::string appVersion);

    TallySessionState snapshot() const;
    // The session's record of the analytics protocol.
    std::optional<pf::Value::Data> data() const;

    void pauseSession();
    void resumeSession();
    void endSession() { endSessionAndSend(true, true); }
    void endSessionAndSend(bool send, bool removeCurrentSession);
    void saveSession();
    void saveToDisk();

    void recordEvent(const std::string& name, const TallyEvent::Parameters& parameters = {},
                     bool timed = false);
    void endTimedEvent(const std::string& name, const TallyEvent::Parameters& parameters = {});
    void endTimedEvents();

    void recordError(const std::string& identifier, const std::string& message,
                     const std::exception* exception);
    void recordError(const std::string& identifier, const std::string& message,
                     const pf::Error* error);
    void recordError(const std::string& identifier, const std::string& message,
                     const std::string& exceptionText);
    void recordAdImpression(const pf::Value::Data& impression);
    void recordAppSpotAdImpression(const pf::Value::Data& impression);

    void setLatitude(double latitude, double longitude, float horizontalAccuracy,
                     float verticalAccuracy);
    void setUserID(std::string userID);
    std::string userID() const;
    void setGender(const std::string& gender);
    void setAge(int age);
    void setEventLoggingEnabled(bool enabled);
    void setSessionReportsOnCloseEnabled(bool enabled);
    void setSessionReportsOnPauseEnabled(bool enabled);
    bool sessionReportsOnCloseEnabled() const;
    bool sessionReportsOnPauseEnabled() const;
    void maybeIncrementPageView();

    int64_t timeIntervalSinceSessionStart(pf::Date date) const;
    // Milliseconds from the start to the end, -1 without an end.
    int64_t sessionLength() const;

    bool crashed() const;
    void setCrashed(bool crashed);
    pf::Date startTime() const;
    std::string apiKey() const;
    std::string appVersion() const;
    void setAppVersion(std::string version);
    int32_t pageViewCount() const;
    void setPageViewCount(int32_t count);
    bool internetAvailable() const;
    void setInternetAvailable(bool available);
    std::optional<pf::Date> endTime() const;
    void setEndTime(std::optional<pf::Date> endTime);

    // Device identifiers and facts, computed afresh for every request.
    using HardwareAddressProvider = std::function<std::string()>;
    static constexpr const char* kIdentifierPrefix = "net.vorlin.tally.";
    // By default the link address of the Ethernet interface "en0", "" without one.
    static void setHardwareAddressProvider(HardwareAddressProvider provider);
    static std::string hardwareAddressText();
    static std::string devicePlatform();
    static int64_t deviceMemory();        // mebibytes
    static int64_t deviceCPUFrequency();  // hertz, 0 when unknown
    static pf::Value::Data getMACBasedUID();
    static pf::Value::Data getMACUID();
    static pf::Value::Data hashData(std::span<const uint8_t> bytes);
    static std::string hashDataToHexString(std::span<const uint8_t> bytes);
    static std::string generateCFUUID();
    static std::string generateCFUUIDBasedUID();
    static uint32_t generateCFUUIDBasedUIDChecksum(std::string_view text);
    static std::string getCFUUIDBasedUIDWithChecksum(std::string_view identifier);
    // The persistent identifier and its status: 1 new, 2 found, 3 bad checksum, 4 bad length.
    static std::string getCFUUIDBasedUIDAndStatus(int* status);
    static std::string tallyIDsList();

    std::string_view archiveClassName() const override { return kArchiveClassName; }
    void encodeWithCoder(pf::KeyedArchiver& coder) const override;
    static std::shared_ptr<TallySession> initWithCoder(pf::KeyedUnarchiver& coder);

  private:
    TallySession() = default;
    void endTimedEventsLocked();
    void recordImpression(std::vector<pf::Value::Data>& log, const pf::Value::Data& impression,
                          const char* leaving);
    static void encodeState(const TallySessionState& s, pf::KeyedArchiver& coder);
    static void decodeState(TallySessionState& s, pf::KeyedUnarchiver& coder);

    mutable std::mutex mutex_;
    TallySessionState state_;
};

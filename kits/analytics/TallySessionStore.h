// TallySessionStore: the analytics kit's files for one API key: saved session records, the
// current session, the sent marker, the first-run time and the ad-state notification queue.
// Every file is written atomically with mode 0600 and kept out of backups.
#pragma once

#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "kits/analytics/TallySessionServices.h"
#include "platform/foundation/Date.h"
#include "platform/foundation/Value.h"

class TallySessionStore : public TallySessionFiles,
                          public std::enable_shared_from_this<TallySessionStore> {
  public:
    using Record = pf::Value::Data;
    static constexpr int32_t kDefaultMaxSessions = 50;
    static constexpr size_t kMaxAdStateCallbacks = 100;
    static constexpr int kMaxAdStateAttempts = 5;
    static constexpr size_t kAdStateResendsPerStart = 5;

    explicit TallySessionStore(std::string apiKey);

    // The Caches folder up to system 5.0, else Library/TallyFiles (made when missing).
    static std::string filePathDirectory();
    // The key's stable 32-bit hash in the file names (FNV-1a over its UTF-8 bytes).
    static int32_t keyHash(std::string_view key);
    static void setMaxSessions(int32_t limit);
    static int32_t maxSessions();

    // Each path is the old, undotted name while a file exists under it, else the dotted one.
    std::string sessionsFilePath() const;
    std::string currentSessionFilePath() const;
    std::string sessionSentFilePath() const;
    std::string initialTimestampFilePath() const;
    std::string adStateCallbacksFilePath() const;

    // Every change of the saved list happens under one mutex, so a session saved while a send
    // runs is never lost by the send's own update.
    std::vector<Record> savedSessions() const;
    bool setSavedSessions(const std::vector<Record>& records);
    void addToSavedSessions(const std::shared_ptr<TallySession>& session) override;
    void addRecordToSavedSessions(Record record);
    // Takes out each of `sent` once (the records a send delivered), keeping all others.
    void removeSentSessions(const std::vector<Record>& sent);
    static void removeOldSessionsIfNecessary(std::vector<Record>& records);

    bool sentSession() const;
    void setSentSession();
    // Read back when saved; otherwise the current session's start (or now), saved once.
    pf::Date initialTimestamp();

    std::optional<pf::Value::Data> readCurrentSession() override;
    bool writeCurrentSession(const pf::Value::Data& archive) override;
    void removeCurrentSession() override;

    // Ad-state notifications: {"url": text, "attempts": failures so far}.
    pf::Value::Array savedAdStateCallbacks();
    void addToSavedAdStateCallbacks(pf::Value::Dictionary callback, bool save);
    void removeAdStateCallbackIfExists(const pf::Value::Dictionary& callback);
    static void removeOldAdStateCallbacksIfNecessary(pf::Value::Array& callbacks);
    // Calls the URL; a failure is queued again with one more attempt, up to five.
    void sendAdStateCompleted(const pf::Value::Dictionary& callback, bool save);
    void asyncNotifyAdStateCompleted(const std::string& url);
    void sendSavedAdStateCallbacks();

  private:
    std::string path(std::string_view stem, bool withAgentVersion) const;
    bool writeAdStateCallbacksLocked();
    void loadAdStateCallbacksLocked();

    const std::string apiKey_;
    mutable std::mutex sessionsMutex_;
    std::mutex timestampMutex_;
    std::mutex callbacksMutex_;
    std::optional<pf::Value::Array> callbacks_;
};

// The analytics kit's saved sessions, current-session file, sent marker and first-run time.
#include "kits/analytics/TallySessionStore.h"

#include <algorithm>
#include <atomic>

#include "kits/analytics/TallySession.h"
#include "kits/analytics/TallyUtil.h"
#include "platform/foundation/Container.h"
#include "platform/foundation/FileManager.h"
#include "platform/foundation/KeyedArchiver.h"
#include "platform/foundation/KeyedUnarchiver.h"

namespace {

// Keeps the data of one API key in small files. The saved sessions and the first-run date go
// through a keyed archive with a single root object, while the current session is stored as raw
// bytes and the sent marker is an empty file. A change to the saved list reads the whole file,
// edits the list in memory and writes it all back under sessionsMutex_. Paths are worked out again
// on each use. The session limit below is shared by all stores in the process.
std::atomic<int32_t> maxSessionsLimit{TallySessionStore::kDefaultMaxSessions};

// The root of the kit's keyed archives of plain values (a list of records, a date, a queue).
class TallyArchivedValue : public pf::Coding {
  public:
    static constexpr std::string_view kArchiveClassName = "TallyArchivedValue";
    explicit TallyArchivedValue(pf::Value value) : value(std::move(value)) {}
    std::string_view archiveClassName() const override { return kArchiveClassName; }
    void encodeWithCoder(pf::KeyedArchiver& coder) const override {
        // The key must match the one initWithCoder reads, or existing archives no longer load.
        coder.encodeObject(value, "value");
    }
    // Gives null when the archive holds no value, which unarchiveValue passes on as nullopt.
    static std::shared_ptr<TallyArchivedValue> initWithCoder(pf::KeyedUnarchiver& coder) {
        std::optional<pf::Value> value = coder.decodeValue("value");
        return value ? std::make_shared<TallyArchivedValue>(std::move(*value)) : nullptr;
    }
    pf::Value value;
};

// The result speaks for the write alone: the backup attribute needs an existing file, so it is set
// afterwards, and a failure to set it is ignored.
bool writePrivately(const std::string& path, const pf::Value::Data& bytes,
                    pf::FileManager::Durability durability = pf::FileManager::Durability::Synced) {
    std::string_view text(reinterpret_cast<const char*>(bytes.data()), bytes.size());
    pf::Error error;
    if (!pf::FileManager::writeFile(path, text, &error, 0600, durability)) {
        TallyUtil::log("TallyAnalytics: cannot write %s: %s", path.c_str(),
                       error.debugDescription().c_str());
        return false;
    }
    TallyUtil::addSkipBackupAttributeToItemAtPath(path);
    return true;
}

bool archiveValue(const std::string& path, pf::Value value) {
    std::optional<pf::Value::Data> bytes =
        pf::KeyedArchiver::archivedData(TallyArchivedValue(std::move(value)));
    return bytes && writePrivately(path, *bytes);
}

std::optional<pf::Value> unarchiveValue(const std::string& path) {
    std::shared_ptr<TallyArchivedValue> root =
        pf::KeyedUnarchiver::unarchiveObjectWithFile<TallyArchivedValue>(path);
    return root ? std::optional(root->value) : std::nullopt;
}

// A missing file or a root that is not a list gives an empty list, and elements that are not data
// are skipped. Callers hold sessionsMutex_.
std::vector<TallySessionStore::Record> readRecords(const std::string& path) {
    std::vector<TallySessionStore::Record> records;
    std::optional<pf::Value> list = unarchiveValue(path);
    if (const pf::Value::Array* array = list ? list->array() : nullptr) {
        for (const pf::Value& element : *array) {
            if (const pf::Value::Data* data = element.data()) {
                records.push_back(*data);
            }
        }
    }
    return records;
}

}  // namespace

TallySessionStore::TallySessionStore(std::string apiKey) : apiKey_(std::move(apiKey)) {}

std::string TallySessionStore::filePathDirectory() {
    std::shared_ptr<pf::Container> container = pf::Container::current();
    // Up to 50000 the backup attribute is not set either, so the files go to Caches, which the
    // system leaves out of backups. Version 5.0.1 counts as 50001 and already uses the Library
    // folder.
    if (TallyUtil::getSystemVersionAsAnInteger() <= 50000) {
        return container->cachesPath();
    }
    std::string folder = container->libraryPath() + "/TallyFiles";
    if (!pf::FileManager::fileExists(folder)) {
        pf::FileManager::createDirectory(folder, true);
    }
    return folder;
}

int32_t TallySessionStore::keyHash(std::string_view key) {
    uint32_t hash = 2166136261u;
    for (unsigned char byte : key) {
        hash = (hash ^ byte) * 16777619u;
    }
    // Unsigned arithmetic wraps modulo 2^32, and the cast makes hashes from 2^31 up negative:
    // 4294967295 becomes -1, so a file name may contain a minus sign. Any change to this
    // calculation would orphan the files already written.
    return static_cast<int32_t>(hash);
}

void TallySessionStore::setMaxSessions(int32_t limit) {
    // A negative limit becomes 0, because removeOldSessionsIfNecessary casts it to size_t, where
    // -1 would turn into a huge number. A lower limit takes effect at the next added record, not
    // at once.
    maxSessionsLimit = std::max(limit, 0);
}

int32_t TallySessionStore::maxSessions() {
    return maxSessionsLimit;
}

// With hash -1 and no agent version, the stem "initialTimestamp" gives
// "initialTimestamp-1.archive", with a leading dot unless the undotted file exists.
std::string TallySessionStore::path(std::string_view stem, bool withAgentVersion) const {
    std::string name = std::string(stem) + std::to_string(keyHash(apiKey_)) +
                       (withAgentVersion ? "_" + TallySession::getAgentVersion() : "") + ".archive";
    std::string folder = filePathDirectory();
    std::string old = folder + "/" + name;
    return pf::FileManager::fileExists(old) ? old : folder + "/." + name;
}

std::string TallySessionStore::sessionsFilePath() const {
    return path("tallyStored", true);
}
std::string TallySessionStore::currentSessionFilePath() const {
    return path("tallyCurrent", true);
}
std::string TallySessionStore::sessionSentFilePath() const {
    return path("tallySent", true);
}
std::string TallySessionStore::initialTimestampFilePath() const {
    // The agent version is left out so that the first-run time outlives a change of version; the
    // other files start afresh with each one.
    return path("initialTimestamp", false);
}
std::string TallySessionStore::adStateCallbacksFilePath() const {
    return path("tallyAdStateCallbacks", true);
}

std::vector<TallySessionStore::Record> TallySessionStore::savedSessions() const {
    std::lock_guard lock(sessionsMutex_);
    return readRecords(sessionsFilePath());
}

// Replaces the list without applying the session limit; the next addRecordToSavedSessions trims
// it.
bool TallySessionStore::setSavedSessions(const std::vector<Record>& records) {
    pf::Value::Array array(records.begin(), records.end());
    std::lock_guard lock(sessionsMutex_);
    return archiveValue(sessionsFilePath(), std::move(array));
}

void TallySessionStore::addToSavedSessions(const std::shared_ptr<TallySession>& session) {
    TallyUtil::log("TallyAnalytics: Add session with startTime[%s] to saved sessions",
                   session->startTime().iso8601(true).c_str());
    // The record is built before the mutex is taken, and a session that yields none adds nothing.
    if (std::optional<Record> record = session->data()) {
        addRecordToSavedSessions(std::move(*record));
    }
}

void TallySessionStore::addRecordToSavedSessions(Record record) {
    // The lock spans read, edit and write, since a record added by another thread in between would
    // be overwritten. The mutex is not recursive, so savedSessions() and setSavedSessions() must
    // not be called from here.
    std::lock_guard lock(sessionsMutex_);
    std::vector<Record> records = readRecords(sessionsFilePath());
    records.push_back(std::move(record));
    removeOldSessionsIfNecessary(records);
    archiveValue(sessionsFilePath(), pf::Value::Array(records.begin(), records.end()));
}

void TallySessionStore::removeSentSessions(const std::vector<Record>& sent) {
    std::lock_guard lock(sessionsMutex_);
    std::vector<Record> records = readRecords(sessionsFilePath());
    for (const Record& record : sent) {
        // Records are matched by their bytes and one copy goes per sent entry: A, A, B with A sent
        // leaves A, B. A record already trimmed from the list is passed over.
        auto found = std::find(records.begin(), records.end(), record);
        if (found != records.end()) {
            records.erase(found);
        }
    }
    archiveValue(sessionsFilePath(), pf::Value::Array(records.begin(), records.end()));
}

void TallySessionStore::removeOldSessionsIfNecessary(std::vector<Record>& records) {
    auto limit = static_cast<size_t>(maxSessions());
    if (records.size() <= limit) {
        return;
    }
    // New records are appended, so the oldest stand in front: 53 records with a limit of 50 lose
    // the first three. The early return above keeps this unsigned subtraction from wrapping.
    size_t excess = records.size() - limit;
    TallyUtil::log("TallyAnalytics: Max sessions allowed[%zu] exceeded", limit);
    TallyUtil::log("TallyAnalytics: Removing [%zu] sessions from saved sessions", excess);
    records.erase(records.begin(), records.begin() + static_cast<std::ptrdiff_t>(excess));
}

bool TallySessionStore::sentSession() const {
    bool sent = pf::FileManager::fileExists(sessionSentFilePath());
    TallyUtil::log("TallyAnalytics: application sent session[%d]", sent ? 1 : 0);
    return sent;
}

void TallySessionStore::setSentSession() {
    std::string marker = sessionSentFilePath();
    // Only the file's existence counts, so an existing marker is not rewritten.
    if (!pf::FileManager::fileExists(marker)) {
        writePrivately(marker, {});
    }
}

pf::Date TallySessionStore::initialTimestamp() {
    // Held across the read and the first write, so that two threads cannot settle on different
    // first-run times.
    std::lock_guard lock(timestampMutex_);
    std::string file = initialTimestampFilePath();
    std::optional<pf::Value> saved = unarchiveValue(file);
    // A saved value that is not a date counts as missing and is replaced below.
    if (std::optional<pf::Date> date = saved ? saved->date() : std::nullopt) {
        TallyUtil::log("TallyAnalytics: Initial timestamp[%s] from saved source",
                       date->iso8601(true).c_str());
        return *date;
    }
    std::shared_ptr<TallySession> current = TallySession::currentSession();
    pf::Date date = current ? current->startTime() : pf::Date::now();
    archiveValue(file, date);
    TallyUtil::log("TallyAnalytics: Initial timestamp[%s] created and saved",
                   date.iso8601(true).c_str());
    return date;
}

std::optional<pf::Value::Data> TallySessionStore::readCurrentSession() {
    std::optional<std::string> bytes = pf::FileManager::contentsOfFile(currentSessionFilePath());
    return bytes ? std::optional(pf::Value::Data(bytes->begin(), bytes->end())) : std::nullopt;
}

bool TallySessionStore::writeCurrentSession(const pf::Value::Data& archive) {
    // Rewritten on every pause and resume on the main thread: waiting for the device there would
    // stall the interface, and a lost current session only costs one session's statistics.
    return writePrivately(currentSessionFilePath(), archive,
                          pf::FileManager::Durability::ProcessCrashSafe);
}

void TallySessionStore::removeCurrentSession() {
    // If the undotted file was in use, its removal makes the next writeCurrentSession choose the
    // dotted name.
    pf::FileManager::removeItem(currentSessionFilePath());
}

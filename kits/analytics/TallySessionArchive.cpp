// The analytics session's accessors and its keyed archive.
#include "kits/analytics/TallySession.h"

#include "kits/analytics/TallyUtil.h"

namespace {

// Turns a session into a keyed archive and back, and gives locked access to single fields.
// Encoding works on a snapshot, so the session's mutex is held only for the copy; decoding fills a
// fresh session that no other thread can see yet. encodeState and decodeState must agree on every
// key and type, and the helpers here convert the lists between typed vectors and archive values.
// Damaged list items are skipped one by one, while a missing start time or an unsupported version
// rejects the whole session.
std::vector<pf::Value::Data> dataList(const std::optional<pf::Value::Array>& array) {
    std::vector<pf::Value::Data> list;
    for (const pf::Value& item : array.value_or(pf::Value::Array{})) {
        if (item.data()) {
            list.push_back(*item.data());
        }
    }
    return list;
}

// The counterpart of dataList: each byte block becomes one archive value, in the same order.
pf::Value::Array dataArray(const std::vector<pf::Value::Data>& list) {
    return pf::Value::Array(list.begin(), list.end());
}

// Accepts only the exact shape encodeState writes: five fields in the order number, date,
// identifier, message, exception text. Anything else gives nullopt, and decodeState then leaves
// that one entry out.
std::optional<TallyErrorEntry> errorEntry(const pf::Value& item) {
    const pf::Value::Array* fields = item.array();
    if (!fields || fields->size() != 5 || !(*fields)[0].integer() || !(*fields)[1].date() ||
        !(*fields)[2].string() || !(*fields)[3].string() || !(*fields)[4].string()) {
        return std::nullopt;
    }
    // Fills the struct by position, so the order of members in TallyErrorEntry matters here.
    return TallyErrorEntry{static_cast<int32_t>(*(*fields)[0].integer()), *(*fields)[1].date(),
                           *(*fields)[2].string(), *(*fields)[3].string(), *(*fields)[4].string()};
}

}  // namespace

// snapshot() locks mutex_, so archiving a session while holding its mutex would deadlock.
void TallySession::encodeWithCoder(pf::KeyedArchiver& coder) const {
    encodeState(snapshot(), coder);
}

void TallySession::encodeState(const TallySessionState& s, pf::KeyedArchiver& coder) {
    // Writes the constant, not the state's own field, so a decoded session that is archived again
    // carries version 1 too. A new format number has to change here, in saveToDisk and in the
    // check in initWithCoder.
    coder.encodeInt32(1, "serializationVersion");
    coder.encodeObject(pf::Value(s.startTime), "startTime");
    // Optional fields are written only when set; a key left out is how the archive says there is
    // no value.
    if (s.endTime) {
        coder.encodeObject(pf::Value(*s.endTime), "endTime");
    }
    if (s.pauseTime) {
        coder.encodeObject(pf::Value(*s.pauseTime), "pauseTime");
    }
    coder.encodeInt64(s.totalPauseIntervalMillis, "pauseIntervalMillis");
    pf::Value::Dictionary counts(s.eventCounts.begin(), s.eventCounts.end());
    coder.encodeObject(pf::Value(std::move(counts)), "eventCounts");
    // These are pointers into s.eventLog, not copies, so they are good only while `s` is alive and
    // unchanged, which holds for this call.
    std::vector<const pf::Coding*> events;
    for (const TallyEvent& event : s.eventLog) {
        events.push_back(&event);
    }
    coder.encodeObjects(events, "eventLog");
    coder.encodeBool(s.eventLogComplete, "eventLogComplete");
    pf::Value::Array errors;
    for (const TallyErrorEntry& e : s.errors) {
        // The position of each field is the format: errorEntry reads them back by index and checks
        // each type.
        errors.emplace_back(
            pf::Value::Array{e.number, e.recorded, e.identifier, e.message, e.exception});
    }
    coder.encodeObject(pf::Value(std::move(errors)), "errors");
    coder.encodeInt32(s.totalErrorCount, "totalErrorCount");
    coder.encodeObject(pf::Value(dataArray(s.adLog)), "adLog");
    coder.encodeObject(pf::Value(dataArray(s.appSpotAdLog)), "appSpotAdLog");
    coder.encodeDouble(s.latitude, "latitude");
    coder.encodeDouble(s.longitude, "longitude");
    coder.encodeFloat(s.accuracy, "accuracy");
    coder.encodeBool(s.crashed, "crashed");
    coder.encodeObject(pf::Value(s.apiKey), "apiKey");
    coder.encodeObject(pf::Value(s.appVersion), "appVersion");
    if (s.userID) {
        coder.encodeObject(pf::Value(*s.userID), "userID");
    }
    coder.encodeInt32(s.pageViewCount, "pageViewCount");
    coder.encodeObject(pf::Value(s.locale), "locale");
    coder.encodeObject(pf::Value(s.timeZone), "timeZone");
    coder.encodeBool(s.internetAvailable, "internetAvailable");
    if (s.age) {
        coder.encodeObject(pf::Value(*s.age), "age");
    }
    coder.encodeInt32(s.gender, "gender");
}

std::shared_ptr<TallySession> TallySession::initWithCoder(pf::KeyedUnarchiver& coder) {
    int32_t version = coder.decodeInt32("serializationVersion");
    std::optional<pf::Date> start = coder.decodeDate("startTime");
    // Version 1 passes, and so do 0 and below; 2 or higher is refused.
    if ((version > 0 && version != 1) || !start) {
        return nullptr;  // a later format, or no start to measure anything from
    }
    std::shared_ptr<TallySession> session(new TallySession());
    // Written without the mutex, because no one else holds the new session yet.
    TallySessionState& s = session->state_;
    s.serializationVersion = version;
    s.startTime = *start;
    decodeState(s, coder);
    // The switches are not archived: a decoded session is never made current.
    s.eventLoggingEnabled = false;
    // With this off, endSessionAndSend on a decoded session would not start an upload.
    s.sessionReportsOnCloseEnabled = false;
    s.sessionReportsOnPauseEnabled = false;
    return session;
}

// Expects a freshly made state, since the counts and lists are added to what is there, not
// replaced.
void TallySession::decodeState(TallySessionState& s, pf::KeyedUnarchiver& coder) {
    s.endTime = coder.decodeDate("endTime");
    s.pauseTime = coder.decodeDate("pauseTime");
    s.totalPauseIntervalMillis = coder.decodeInt64("pauseIntervalMillis");
    for (const auto& [name, count] :
         coder.decodeDictionary("eventCounts").value_or(pf::Value::Dictionary{})) {
        // A count that is not an integer is skipped, and its event name with it.
        if (count.integer()) {
            s.eventCounts[name] = static_cast<int32_t>(*count.integer());
        }
    }
    // Each event is copied by value into the log, so the decoded objects can go after the loop.
    for (const auto& event : coder.decodeObjects<TallyEvent>("eventLog")
                                 .value_or(std::vector<std::shared_ptr<TallyEvent>>{})) {
        s.eventLog.push_back(*event);
    }
    s.eventLogComplete = coder.decodeBool("eventLogComplete");
    for (const pf::Value& item : coder.decodeArray("errors").value_or(pf::Value::Array{})) {
        if (std::optional<TallyErrorEntry> entry = errorEntry(item)) {
            s.errors.push_back(std::move(*entry));
        }
    }
    // Stored separately from the list, so it can exceed errors.size(), for instance when the loop
    // above skipped an entry.
    s.totalErrorCount = coder.decodeInt32("totalErrorCount");
    s.adLog = dataList(coder.decodeArray("adLog"));
    s.appSpotAdLog = dataList(coder.decodeArray("appSpotAdLog"));
    s.latitude = coder.decodeDouble("latitude");
    s.longitude = coder.decodeDouble("longitude");
    s.accuracy = coder.decodeFloat("accuracy");
    s.crashed = coder.decodeBool("crashed");
    // A missing text becomes an empty string here, whereas userID below stays unset, which keeps
    // "no user" apart from a user with an empty name.
    s.apiKey = coder.decodeString("apiKey").value_or("");
    s.appVersion = coder.decodeString("appVersion").value_or("");
    s.userID = coder.decodeString("userID");
    s.pageViewCount = coder.decodeInt32("pageViewCount");
    s.locale = coder.decodeString("locale").value_or("");
    s.timeZone = coder.decodeString("timeZone").value_or("");
    s.internetAvailable = coder.decodeBool("internetAvailable");
    s.age = coder.decodeDate("age");
    s.gender = coder.decodeInt32("gender");
}

// A date before the start gives a negative result: 1.5 seconds earlier is -1500.
int64_t TallySession::timeIntervalSinceSessionStart(pf::Date date) const {
    std::lock_guard lock(mutex_);
    return TallyProtocolData::timeIntervalFrom(state_.startTime, date);
}

// A session started at 12:00:00.000 and ended at 12:00:01.250 gives 1250. While it has no end the
// result is -1, so 0 still means an end at the very moment of the start.
int64_t TallySession::sessionLength() const {
    std::lock_guard lock(mutex_);
    return state_.endTime ? TallyProtocolData::timeIntervalFrom(state_.startTime, state_.endTime)
                          : -1;
}

// Generates a getter that copies the field under the lock and a setter that takes its value by
// copy and moves it in. A new field needs its declarations in the class and, if it is to survive
// on disk, a key in both encodeState and decodeState.
#define TALLY_ACCESSORS(Type, getter, setter, field) \
    Type TallySession::getter() const {              \
        std::lock_guard lock(mutex_);                \
        return state_.field;                         \
    }                                                \
    void TallySession::setter(Type value) {          \
        std::lock_guard lock(mutex_);                \
        state_.field = std::move(value);             \
    }

// createActiveTallySession calls this setCrashed on the decoded session before handing it to the
// store, so the mark is already set when the store receives it.
TALLY_ACCESSORS(bool, crashed, setCrashed, crashed)
TALLY_ACCESSORS(std::string, appVersion, setAppVersion, appVersion)
TALLY_ACCESSORS(int32_t, pageViewCount, setPageViewCount, pageViewCount)
TALLY_ACCESSORS(bool, internetAvailable, setInternetAvailable, internetAvailable)
TALLY_ACCESSORS(std::optional<pf::Date>, endTime, setEndTime, endTime)
#undef TALLY_ACCESSORS

pf::Date TallySession::startTime() const {
    std::lock_guard lock(mutex_);
    return state_.startTime;
}

// Returns a copy, so the text stays valid after the lock is gone. Like startTime it is written by
// hand, as the macro would add a setter too.
std::string TallySession::apiKey() const {
    std::lock_guard lock(mutex_);
    return state_.apiKey;
}

// Not for use with mutex_ held: endSessionAndSend reads the field directly for that reason.
bool TallySession::sessionReportsOnCloseEnabled() const {
    std::lock_guard lock(mutex_);
    return state_.sessionReportsOnCloseEnabled;
}

bool TallySession::sessionReportsOnPauseEnabled() const {
    std::lock_guard lock(mutex_);
    return state_.sessionReportsOnPauseEnabled;
}

void TallySession::setEventLoggingEnabled(bool enabled) {
    // Logged before the lock is taken, so the mutex covers only the assignment.
    TallyUtil::log("TallyAnalytics: Event logging enabled[%d]", enabled ? 1 : 0);
    std::lock_guard lock(mutex_);
    state_.eventLoggingEnabled = enabled;
}

// endSessionAndSend copies this switch as it stamps the end time; a change after that no longer
// affects that ending.
void TallySession::setSessionReportsOnCloseEnabled(bool enabled) {
    TallyUtil::log("TallyAnalytics: Session reports on close enabled[%d]", enabled ? 1 : 0);
    std::lock_guard lock(mutex_);
    state_.sessionReportsOnCloseEnabled = enabled;
}

// pauseSession does not consult this switch: it stamps the time and saves either way.
void TallySession::setSessionReportsOnPauseEnabled(bool enabled) {
    TallyUtil::log("TallyAnalytics: Session reports on pause enabled[%d]", enabled ? 1 : 0);
    std::lock_guard lock(mutex_);
    state_.sessionReportsOnPauseEnabled = enabled;
}

// A session's record of the analytics protocol, written from one snapshot of its fields.
#include "kits/analytics/TallyProtocolData.h"
#include "kits/analytics/TallySession.h"

namespace {

using P = TallyProtocolData;

// Serializes one session into a flat byte record. data() copies the state once, appends the scalar
// fields, the event counts and the event log, and then hands the buffer to appendErrorsAndAds for
// the errors and the two impression logs. Each list is preceded by its size as a 16-bit count. The
// order of the append calls is the format itself, so moving, adding or dropping one changes what a
// reader finds at every later position.
void appendErrorsAndAds(const TallySessionState& s, P::Buffer& data) {
    // The flag belongs to the event log, which data() has written just before this call.
    P::appendBoolean(s.eventLogComplete, data);
    P::appendInt(s.totalErrorCount, data);
    P::appendUshort(static_cast<uint16_t>(s.errors.size()), data);
    for (const TallyErrorEntry& error : s.errors) {
        P::appendUshort(static_cast<uint16_t>(error.number), data);
        P::appendTimestamp(error.recorded, data);
        P::appendString(error.identifier, data);
        P::appendString(error.message, data);
        P::appendString(error.exception, data);
    }
    for (const auto* log : {&s.adLog, &s.appSpotAdLog}) {
        P::appendUshort(static_cast<uint16_t>(log->size()), data);
        // The bytes of an impression go in as they are; the count above is the only framing added
        // here.
        for (const pf::Value::Data& impression : *log) {
            data.insert(data.end(), impression.begin(), impression.end());
        }
    }
}

}  // namespace

std::optional<pf::Value::Data> TallySession::data() const {
    TallySessionState s = snapshot();
    P::Buffer data;
    P::appendUshort(static_cast<uint16_t>(s.serializationVersion), data);
    P::appendString(s.appVersion, data);
    P::appendTimestamp(s.startTime, data);
    // A session without an end time is written with -1 as its length.
    P::appendLong(s.endTime ? P::timeIntervalFrom(s.startTime, s.endTime) : -1, data);
    P::appendLong(s.totalPauseIntervalMillis, data);
    P::appendString(s.locale, data);
    P::appendString(s.timeZone, data);
    P::appendBoolean(s.internetAvailable, data);
    P::appendString(s.userID.value_or(""), data);
    P::appendBoolean(true, data);
    P::appendDouble(s.latitude, data);
    P::appendDouble(s.longitude, data);
    P::appendFloat(s.accuracy, data);
    P::appendInt(s.pageViewCount, data);
    P::appendByte(-1, data);
    P::appendByte(s.gender, data);
    // The flag tells a reader whether a timestamp follows, so the record varies in length with it.
    P::appendBoolean(s.age.has_value(), data);
    if (s.age) {
        P::appendTimestamp(*s.age, data);
    }
    P::appendUshort(static_cast<uint16_t>(s.eventCounts.size()), data);
    for (const auto& [name, count] : s.eventCounts) {
        P::appendString(name, data);
        P::appendInt(count, data);
    }
    P::appendUshort(static_cast<uint16_t>(s.eventLog.size()), data);
    for (const TallyEvent& event : s.eventLog) {
        // Events are encoded against the same start time that was written near the head of the
        // record.
        P::Buffer record = event.dataRelativeToSessionStart(s.startTime);
        data.insert(data.end(), record.begin(), record.end());
    }
    appendErrorsAndAds(s, data);
    return data;
}

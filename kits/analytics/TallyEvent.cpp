// The event record: fields, archive and protocol form.
#include "kits/analytics/TallyEvent.h"

#include <algorithm>
#include <charconv>
#include <limits>

#include "kits/analytics/TallyAutoIncrement.h"

namespace {

// Intervals past the 32-bit range (a session of more than 24 days) keep their sign.
int32_t clampToInt32(int64_t milliseconds) {
    // The clamp works on 64 bits before the cast. 25 days are 2,160,000,000 ms, above the limit of
    // 2,147,483,647, so the result is that limit; a bare cast would give -2,134,967,296.
    return static_cast<int32_t>(std::clamp<int64_t>(
        milliseconds, std::numeric_limits<int32_t>::min(), std::numeric_limits<int32_t>::max()));
}

}  // namespace

// Each event built here uses up one number of the shared counter. Unarchiving goes through the
// private default constructor instead, so restored events take none.
TallyEvent::TallyEvent(std::string name, bool timed, Parameters parameters)
    : name_(std::move(name)),
      started_(pf::Date::now()),
      timed_(timed),
      parameters_(std::move(parameters)),
      eventLogId_(TallyAutoIncrement::instance().nextCountFor(TallyAutoIncrement::kEventCounter)) {}

int32_t TallyEvent::startOffsetFromSessionStart(std::optional<pf::Date> sessionStart) const {
    return clampToInt32(TallyProtocolData::timeIntervalFrom(sessionStart, started_));
}

int32_t TallyEvent::duration() const {
    // An untimed event and a timed one still running both give 0, so a reader of the record cannot
    // tell them apart by duration.
    if (!timed_ || !ended_) {
        return 0;
    }
    return clampToInt32(TallyProtocolData::timeIntervalFrom(started_, ended_));
}

// The first accessor that yields a value decides the text. Strings go out without quotes, and
// booleans as 1 or 0.
std::string TallyEvent::parameterText(const pf::Value& value) {
    if (const std::string* s = value.string()) {
        return *s;
    }
    if (std::optional<int64_t> i = value.integer()) {
        return std::to_string(*i);
    }
    if (std::optional<double> r = value.real()) {
        // The shortest form of a double takes at most 24 characters, so 32 suffice. to_chars
        // writes no terminator, hence the string is built from the returned end pointer.
        char text[32];
        auto result = std::to_chars(text, text + sizeof text, *r);  // shortest, C locale
        return std::string(text, result.ptr);
    }
    if (std::optional<bool> b = value.boolean()) {
        return *b ? "1" : "0";
    }
    return value.debugDescription();
}

TallyProtocolData::Buffer TallyEvent::dataRelativeToSessionStart(
    std::optional<pf::Date> sessionStart) const {
    TallyProtocolData::Buffer data;
    // Only the low 16 bits of the number are sent, so 65,537 goes out as 1. The archive keeps the
    // full value.
    TallyProtocolData::appendUshort(static_cast<uint16_t>(eventLogId_ & 0xFFFF), data);
    TallyProtocolData::appendString(name_, data);
    // Missing parameters and an empty dictionary both write a count of 0. The count precedes the
    // pairs because nothing marks where they end.
    size_t count = parameters_ ? parameters_->size() : 0;
    TallyProtocolData::appendUshort(static_cast<uint16_t>(count), data);
    if (parameters_) {
        for (const auto& [key, value] : *parameters_) {
            TallyProtocolData::appendString(key, data);
            TallyProtocolData::appendString(parameterText(value), data);
        }
    }
    // An event 2.5 s after the session start that ran for 1.2 s ends its record with 2500 and
    // 1200.
    TallyProtocolData::appendLong(startOffsetFromSessionStart(sessionStart), data);
    TallyProtocolData::appendLong(duration(), data);
    return data;
}

// These keys must match the ones in initWithCoder, or values in existing archives are no longer
// found.
void TallyEvent::encodeWithCoder(pf::KeyedArchiver& coder) const {
    coder.encodeObject(pf::Value(name_), "name");
    coder.encodeObject(pf::Value(started_), "started");
    coder.encodeObject(ended_ ? pf::Value(*ended_) : pf::Value(), "ended");
    coder.encodeBool(timed_, "timed");
    coder.encodeObject(parameters_ ? pf::Value(*parameters_) : pf::Value(), "parameters");
    coder.encodeBool(automaticallyEnded_, "automaticallyEnded");
    coder.encodeObject(pf::Value(eventLogId_), "eventLogId");
}

std::shared_ptr<TallyEvent> TallyEvent::initWithCoder(pf::KeyedUnarchiver& coder) {
    std::optional<std::string> name = coder.decodeString("name");
    std::optional<pf::Date> started = coder.decodeDate("started");
    if (!name || !started) {
        return nullptr;  // an event without a name or a start cannot be reported
    }
    // The default constructor is private, which rules out std::make_shared here.
    std::shared_ptr<TallyEvent> event(new TallyEvent());
    event->setName(std::move(*name));
    event->setStarted(*started);
    event->setEnded(coder.decodeDate("ended"));
    event->setTimed(coder.decodeBool("timed"));
    event->setParameters(coder.decodeDictionary("parameters"));
    event->setAutomaticallyEnded(coder.decodeBool("automaticallyEnded"));
    std::optional<pf::Value> id = coder.decodeValue("eventLogId");
    // A missing or non-integer number becomes 0 and does not cause the event to be rejected.
    event->setEventLogId(id ? id->integer().value_or(0) : 0);
    return event;
}

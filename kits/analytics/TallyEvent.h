// TallyEvent: one entry of a session's event log, a named occurrence with optional parameters,
// its start and, for a timed event, its end. Numbers itself, archives itself and encodes
// itself relative to a session start.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "kits/analytics/TallyProtocolData.h"
#include "platform/foundation/Date.h"
#include "platform/foundation/KeyedArchiver.h"
#include "platform/foundation/KeyedUnarchiver.h"
#include "platform/foundation/Value.h"

class TallyEvent : public pf::Coding {
  public:
    using Parameters = std::optional<pf::Value::Dictionary>;
    static constexpr std::string_view kArchiveClassName = "TallyEvent";

    // Starts now, numbered by the event counter.
    explicit TallyEvent(std::string name, bool timed = false, Parameters parameters = {});

    const std::string& name() const { return name_; }
    void setName(std::string name) { name_ = std::move(name); }
    pf::Date started() const { return started_; }
    void setStarted(pf::Date started) { started_ = started; }
    std::optional<pf::Date> ended() const { return ended_; }
    void setEnded(std::optional<pf::Date> ended) { ended_ = ended; }
    bool timed() const { return timed_; }
    void setTimed(bool timed) { timed_ = timed; }
    bool automaticallyEnded() const { return automaticallyEnded_; }
    void setAutomaticallyEnded(bool ended) { automaticallyEnded_ = ended; }
    const Parameters& parameters() const { return parameters_; }
    void setParameters(Parameters parameters) { parameters_ = std::move(parameters); }
    int64_t eventLogId() const { return eventLogId_; }
    void setEventLogId(int64_t id) { eventLogId_ = id; }

    // Timed and not ended yet.
    bool isUnterminated() const { return timed_ && !ended_; }
    // Milliseconds from the session start to the start, as a signed 32-bit count.
    int32_t startOffsetFromSessionStart(std::optional<pf::Date> sessionStart) const;
    // Milliseconds from the start to the end of an ended timed event; 0 otherwise.
    int32_t duration() const;
    // The event's record of the analytics protocol.
    TallyProtocolData::Buffer dataRelativeToSessionStart(
        std::optional<pf::Date> sessionStart) const;
    // A parameter's text in the record.
    static std::string parameterText(const pf::Value& value);

    std::string_view archiveClassName() const override { return kArchiveClassName; }
    void encodeWithCoder(pf::KeyedArchiver& coder) const override;
    static std::shared_ptr<TallyEvent> initWithCoder(pf::KeyedUnarchiver& coder);

  private:
    TallyEvent() = default;

    std::string name_;
    pf::Date started_;
    std::optional<pf::Date> ended_;
    bool timed_ = false;
    bool automaticallyEnded_ = false;
    Parameters parameters_;
    int64_t eventLogId_ = 0;
};

// The log's three sinks: one operation per line and sink, formatted once at creation and
// written once by writeLogData.
#pragma once

#include <cstdarg>
#include <cstdint>
#include <string>

class BKLogOperation {
  public:
    BKLogOperation(const char* format, va_list arguments);
    virtual ~BKLogOperation() = default;
    // The base writes nothing.
    virtual void writeLogData() {}

    const std::string& logLine() const { return logLine_; }
    // Seconds since 1970 at creation.
    int32_t logTime() const { return logTime_; }
    // The creating thread's kernel id.
    uint32_t thread() const { return thread_; }
    // The creation time as "yyyy-MM-dd HH:mm:ss:SSS", local time.
    std::string formattedTimestamp() const;

  private:
    std::string logLine_;
    double timestamp_;  // seconds since 1970, with the milliseconds
    int32_t logTime_;
    uint32_t thread_;
};

// The session log: a map {"Message": line, "Time": logTime} appended to the session's log.
class BKMessagePackLogOperation : public BKLogOperation {
  public:
    using BKLogOperation::BKLogOperation;
    void writeLogData() override;
    // A string, array or map header's size for `count`: 1, 3 or 5 bytes.
    static size_t size_from_count(uint64_t count);
    size_t calculateBytesNeeded() const;
};

// The system log, at the notice level.
class BKASLLogOperation : public BKLogOperation {
  public:
    using BKLogOperation::BKLogOperation;
    void writeLogData() override;
};

// Standard error: "<timestamp> <process>[<pid>:<thread>] <line>" in one gathered write.
class BKSTDERRLogOperation : public BKLogOperation {
  public:
    using BKLogOperation::BKLogOperation;
    void writeLogData() override;
};

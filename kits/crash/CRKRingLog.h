// The crash kit's ring log: timestamped lines in a file of bounded size that wraps to its
// start, whose live file the crash-time writer moves aside. Sizes count UTF-8 bytes.
#pragma once

#include <cstdint>
#include <string>

#include "kits/crash/CrashWriterState.h"

namespace crashkit {

class CRKRingLog {
  public:
    CRKRingLog(std::string livePath, std::string crashPath, clscrash_log_writer* state);
    ~CRKRingLog();
    CRKRingLog(const CRKRingLog&) = delete;
    CRKRingLog& operator=(const CRKRingLog&) = delete;

    // The size configured by the service; 0 restores the default.
    void setConfiguredSize(std::uint32_t bytes) { configuredSize_ = bytes; }
    // Writes "<milliseconds> $ <message>" and a newline at the current offset, wrapping at
    // the limit; the caller serialises calls.
    void log(std::uint64_t milliseconds, const std::string& message);

    std::uint64_t offset() const { return offset_; }
    bool hasRolledOver() const { return hasRolledOver_; }

  private:
    void shrinkTo(std::uint32_t size);
    bool open();
    void writeAt(std::uint64_t position, const std::string& bytes);

    std::string livePath_;
    std::string crashPath_;
    clscrash_log_writer* state_;
    int fd_ = -1;
    std::uint32_t configuredSize_ = 0;
    std::uint64_t offset_ = 0;
    bool wroteWithDefaultSize_ = false;
    bool hasRolledOver_ = false;
};

}  // namespace crashkit

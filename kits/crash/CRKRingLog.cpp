// Ring log file handling.
#include "kits/crash/CRKRingLog.h"

#include <fcntl.h>
#include <unistd.h>

#include "platform/foundation/FileManager.h"
#include "platform/signalsafe/SafeIO.h"

namespace crashkit {

// Writes log lines one after another at offset_ and goes back to the start of the file at the
// limit, so that new text replaces the oldest. log() picks the limit, has shrinkTo() rewrite the
// file when a smaller size was configured after lines written at the default, and publishes the
// paths before writing and the offset after it, for the crash-time reader. The offset starts at 0
// in a new object, whatever the file already holds.
CRKRingLog::CRKRingLog(std::string livePath, std::string crashPath, clscrash_log_writer* state)
    : livePath_(std::move(livePath)), crashPath_(std::move(crashPath)), state_(state) {}

CRKRingLog::~CRKRingLog() {
    if (fd_ >= 0)
        ::close(fd_);
}

bool CRKRingLog::open() {
    if (fd_ >= 0)
        return true;
    // Without O_TRUNC older bytes stay until they are overwritten. O_APPEND would make writes
    // ignore the seek in writeAt().
    fd_ = ::open(livePath_.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0644);
    return fd_ >= 0;
}

void CRKRingLog::writeAt(std::uint64_t position, const std::string& bytes) {
    if (::lseek(fd_, static_cast<off_t>(position), SEEK_SET) < 0)
        return;
    pf::signalsafe::writeAll(fd_, bytes.data(), bytes.size());
    offset_ = position + bytes.size();
}

void CRKRingLog::shrinkTo(std::uint32_t size) {
    if (fd_ >= 0)
        ::close(fd_);
    fd_ = -1;
    wroteWithDefaultSize_ = false;
    std::string contents = pf::FileManager::contentsOfFile(livePath_).value_or("");
    // With offset_ 100 and size 40, bytes 60 to 99 are kept. After a wrap with offset_ 10 and 100
    // bytes in the file, the last 30 bytes are older than the first 10, so they are put in front
    // of them to make 40 in order.
    if (offset_ > size && offset_ <= contents.size()) {
        contents = contents.substr(offset_ - size, size);  // the newest bytes, oldest first
    } else if (hasRolledOver_ && offset_ <= size && contents.size() >= size - offset_) {
        contents =
            contents.substr(contents.size() - (size - offset_)) + contents.substr(0, offset_);
    } else {
        return;  // it already fits in order: writing on from the offset loses nothing
    }
    pf::FileManager::writeFile(livePath_, contents);
    offset_ = 0;
}

void CRKRingLog::log(std::uint64_t milliseconds, const std::string& message) {
    std::uint32_t limit = configuredSize_ != 0 ? configuredSize_ : state_->default_log_size;
    if (configuredSize_ == 0) {
        wroteWithDefaultSize_ = true;
    } else if (configuredSize_ < state_->default_log_size && wroteWithDefaultSize_) {
        shrinkTo(configuredSize_);
    }
    if (!state_->log_active.load()) {
        // The paths are complete before the flag is released, and they are not copied again while
        // it is set, since a crash may read them from then on.
        pf::signalsafe::copyText(state_->log_live_path, kPathCapacity, livePath_.c_str());
        pf::signalsafe::copyText(state_->log_crash_path, kPathCapacity, crashPath_.c_str());
        state_->log_active.store(true, std::memory_order_release);
    }
    if (!open())
        return;
    std::string line = std::to_string(milliseconds) + " $ " + message;
    std::uint64_t position = offset_;
    // Strictly less leaves room for the newline: at limit 100 and position 90, 9 characters and
    // the newline end exactly at 100, while 10 characters fill the file and the newline goes to
    // position 0.
    if (line.size() + position < limit) {
        writeAt(position, line + "\n");
    } else {
        std::string first, second;
        if (line.size() > 2 * std::size_t{limit}) {
            std::size_t laps = line.size() / limit;
            first = line.substr(limit * (laps - 1), limit);
            second = line.substr(laps * limit);
        } else {
            // A lowered limit can lie before the offset. The room is then 0 and the whole line
            // goes to the start; a plain unsigned subtraction would wrap to a huge number.
            std::size_t room = limit > position ? limit - position : 0;
            first = line.substr(0, room);
            second = line.substr(room);
        }
        writeAt(position, first);
        writeAt(0, second + "\n");
        hasRolledOver_ = true;
    }
    state_->log_offset.store(offset_, std::memory_order_release);
}

}  // namespace crashkit

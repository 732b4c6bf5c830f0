// File and memory output streams for connection operations.
#include "capture/http/NKOutputStream.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>

// Writes body bytes to a file descriptor or to a string behind one interface. Both streams must be
// opened before a write. The file stream gives up its descriptor on destruction and before
// reopening, and keeps its last failure in error_.
NKFileOutputStream::~NKFileOutputStream() {
    close();
}

bool NKFileOutputStream::open(pf::Error* error) {
    close();
    fd_ = ::open(path_.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    if (fd_ < 0) {
        error_ = pf::Error::posix(errno);
        return pf::setError(error, *error_);
    }
    error_.reset();
    return true;
}

long NKFileOutputStream::write(const char* bytes, size_t length) {
    if (fd_ < 0) {
        error_ = pf::Error::posix(EBADF);
        return -1;
    }
    ssize_t n;
    // A signal may interrupt the call before anything is written, so EINTR is tried again. A short
    // count goes back to the caller, who must send the rest.
    do {
        n = ::write(fd_, bytes, length);
    } while (n < 0 && errno == EINTR);
    if (n <= 0) {
        error_ = pf::Error::posix(n < 0 ? errno : EIO);
        return -1;
    }
    return static_cast<long>(n);
}

void NKFileOutputStream::close() {
    if (fd_ >= 0) {
        ::close(fd_);
        fd_ = -1;
    }
}

long NKMemoryOutputStream::write(const char* bytes, size_t length) {
    if (!open_) {
        return -1;
    }
    data_.append(bytes, length);
    return static_cast<long>(length);
}

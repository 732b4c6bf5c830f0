// DBRequest's downloads: a private temporary file, written as bytes arrive, size-checked and
// renamed over the destination in one step.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>

#include "dropbox/Classes/DBClientLog.h"
#include "dropbox/Classes/DBRequest.h"
#include "platform/foundation/Container.h"
#include "platform/foundation/FileManager.h"

namespace {

// A file beside `destination` when the temporary folder is on another file system, so the
// last step is still one rename.
bool moveIntoPlace(const std::string& from, const std::string& to, pf::Error* error) {
    if (::rename(from.c_str(), to.c_str()) == 0) {
        return true;
    }
    if (errno != EXDEV) {
        return pf::setError(error, pf::Error::posix(errno));
    }
    std::string beside = to + ".download-XXXXXX";
    int fd = ::mkostemp(beside.data(), O_CLOEXEC);
    if (fd < 0) {
        return pf::setError(error, pf::Error::posix(errno));
    }
    ::close(fd);
    if (!pf::FileManager::removeItem(beside) || !pf::FileManager::copyItem(from, beside, error)) {
        pf::FileManager::removeItem(beside);
        return false;
    }
    if (::rename(beside.c_str(), to.c_str()) != 0) {
        pf::Error failure = pf::Error::posix(errno);
        pf::FileManager::removeItem(beside);
        return pf::setError(error, failure);
    }
    pf::FileManager::removeItem(from);
    return true;
}

}  // namespace

bool DBRequest::openTemporaryFile() {
    pf::Error error;
    std::optional<std::string> folder = pf::Container::current()->privateTemporaryPath(&error);
    std::string path = folder.value_or("") + "/DBRequest-XXXXXX";
    // Made exclusively with a unique name: two downloads never share a file.
    int fd = folder ? ::mkostemp(path.data(), O_CLOEXEC) : -1;
    if (fd < 0) {
        if (folder) {
            error = pf::Error::posix(errno);
        }
        DBClientLogError("DBRequest#connection:didReceiveData: Error creating file at path: %s",
                         path.c_str());
        setError(errorWithUserInfo(error.domain, error.code));
        return false;
    }
    fileDescriptor_ = fd;
    tempFilename_ = path;
    return true;
}

bool DBRequest::writeToTemporaryFile(std::string_view bytes) {
    while (!bytes.empty()) {
        ssize_t written = ::write(fileDescriptor_, bytes.data(), bytes.size());
        if (written < 0 && errno == EINTR) {
            continue;
        }
        if (written <= 0) {
            return false;
        }
        bytes.remove_prefix(static_cast<size_t>(written));
    }
    return true;
}

void DBRequest::closeTemporaryFile() {
    if (fileDescriptor_ >= 0) {
        ::close(fileDescriptor_);
        fileDescriptor_ = -1;
    }
}

void DBRequest::removeTemporaryFile(const char* logFormat) {
    if (!tempFilename_) {
        return;
    }
    pf::Error error;
    if (!pf::FileManager::removeItem(*tempFilename_, &error) && logFormat) {
        DBClientLogError(logFormat, error.localizedDescription.c_str());
    }
    tempFilename_.reset();
}

void DBRequest::finishDownload() {
    struct stat info {};
    if (::stat(tempFilename_->c_str(), &info) != 0) {
        pf::Error failure = pf::Error::posix(errno);
        DBClientLogError("DBRequest#connectionDidFinishLoading: error getting file attrs: %s",
                         failure.debugDescription().c_str());
        setError(errorWithUserInfo(failure.domain, failure.code));
    } else if (int64_t expected = responseBodySize();
               expected != 0 && expected != static_cast<int64_t>(info.st_size)) {
        setError(errorWithUserInfo(DBServiceErrorDomain, DBErrorDownloadSizeMismatch));
    } else {
        pf::Error failure;
        if (moveIntoPlace(*tempFilename_, *resultFilename_, &failure)) {
            tempFilename_.reset();  // now the destination: nothing left to remove
            return;
        }
        DBClientLogError(
            "DBRequest#connectionDidFinishLoading: error moving temp file to desired location: "
            "%s",
            failure.localizedDescription.c_str());
        setError(errorWithUserInfo(failure.domain, failure.code));
    }
    removeTemporaryFile(nullptr);
}

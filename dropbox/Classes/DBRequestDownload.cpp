// DBRequest's downloads: the connection's private file, written on the transfer thread as
// bytes arrive, size-checked and renamed over the destination in one step.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>

#include "dropbox/Classes/DBClientLog.h"
#include "dropbox/Classes/DBRequest.h"
#include "platform/foundation/FileManager.h"

namespace {

constexpr size_t kErrorBodyLimit = 64 * 1024;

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

void DBRequest::didFinishDownloading(pf::URLConnection&, const std::string& path) {
    if (ended_) {
        return;
    }
    if (statusCode() == 200) {
        finishDownload(path);
    } else {
        // An error answer: its text explains the failure; a few KiB of it are plenty.
        int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
        if (fd >= 0) {
            std::string text(kErrorBodyLimit, '\0');
            ssize_t n = ::read(fd, text.data(), text.size());
            text.resize(n > 0 ? static_cast<size_t>(n) : 0);
            ::close(fd);
            resultData_ = std::move(text);
        }
        failWithBody();
    }
    finish();  // the connection removes the file when it was not moved
}

void DBRequest::finishDownload(const std::string& path) {
    struct stat info {};
    if (::stat(path.c_str(), &info) != 0) {
        pf::Error failure = pf::Error::posix(errno);
        DBClientLogError("DBRequest#connectionDidFinishLoading: error getting file attrs: %s",
                         failure.debugDescription().c_str());
        setError(errorWithUserInfo(failure.domain, failure.code));
    } else if (int64_t expected = responseBodySize();
               expected != 0 && expected != static_cast<int64_t>(info.st_size)) {
        setError(errorWithUserInfo(DBServiceErrorDomain, DBErrorDownloadSizeMismatch));
    } else {
        pf::Error failure;
        if (moveIntoPlace(path, *resultFilename_, &failure)) {
            return;
        }
        DBClientLogError(
            "DBRequest#connectionDidFinishLoading: error moving temp file to desired location: "
            "%s",
            failure.localizedDescription.c_str());
        setError(errorWithUserInfo(failure.domain, failure.code));
    }
}

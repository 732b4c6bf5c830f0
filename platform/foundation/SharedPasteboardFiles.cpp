/*
 * Keeps each pasteboard item type as one file in a folder that belongs to the current user.
 * privateFolder is the step that creates and checks a folder; the other functions take the folder
 * as given, so it has to come first. Type names become file names, and validComponent guards each
 * place where one is joined to a folder path. Failures with an error to report are built by
 * fileError, which attaches the system's error number when there is one.
 */
#include "platform/foundation/SharedPasteboardFiles.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "platform/foundation/FileManager.h"

namespace pf::shared_pasteboard {
namespace {

// Closes the descriptor on every way out of read. It must not be copied, since each copy would
// close the same descriptor.
struct Fd {
    int fd;
    ~Fd() {
        if (fd >= 0) {
            ::close(fd);
        }
    }
};

// An errnum of 0 means that a check refused the file rather than a system call, so no underlying
// error is attached.
Error fileError(int64_t code, const std::string& path, int errnum) {
    Error e(kCocoaErrorDomain, code, "The pasteboard file couldn't be used.", path);
    if (errnum != 0) {
        e.underlyingError = std::make_shared<Error>(Error::posix(errnum));
    }
    return e;
}

}  // namespace

// A NUL has to be refused because c_str() would end there: "a", NUL, "b" would name the file "a".
bool validComponent(const std::string& name) {
    return !name.empty() && name.size() <= 200 && name[0] != '.' &&
           name.find('/') == std::string::npos && name.find('\0') == std::string::npos;
}

bool privateFolder(const std::string& path, bool create, Error* error) {
    if (create) {
        size_t slash = path.rfind('/');
        if (slash != std::string::npos && slash > 0 &&
            !FileManager::createDirectory(path.substr(0, slash), true, error)) {
            return false;
        }
        // The last folder is made separately from its parents so that it has mode 0700 from the
        // start. One that already exists is accepted here and judged by the checks below.
        if (::mkdir(path.c_str(), 0700) != 0 && errno != EEXIST) {
            return setError(error, fileError(kFileWriteUnknownError, path, errno));
        }
    }
    struct stat st;
    // lstat reports a symbolic link as itself, so a link fails the directory test; stat would look
    // at its target.
    if (::lstat(path.c_str(), &st) != 0) {
        return setError(error, fileError(kFileReadNoSuchFileError, path, errno));
    }
    // Someone else's folder, or a link to one, is never used: it would hand them our data.
    if (!S_ISDIR(st.st_mode) || st.st_uid != ::geteuid()) {
        return setError(error, fileError(kFileReadNoPermissionError, path, 0));
    }
    // 077 selects the group and other bits: a folder with mode 0755 leaves 055 and is narrowed to
    // 0700.
    if ((st.st_mode & 077) != 0 && ::chmod(path.c_str(), 0700) != 0) {
        return setError(error, fileError(kFileWriteNoPermissionError, path, errno));
    }
    return true;
}

// A folder that cannot be listed gives an empty result, the same as an empty folder.
std::vector<std::string> types(const std::string& folder) {
    std::vector<std::string> found;
    for (const std::string& name :
         FileManager::contentsOfDirectory(folder).value_or(std::vector<std::string>{})) {
        if (validComponent(name)) {
            found.push_back(name);
        }
    }
    return found;
}

std::optional<Value::Data> read(const std::string& folder, const std::string& type, size_t maxBytes,
                                Error* error) {
    if (!validComponent(type)) {
        return std::nullopt;
    }
    std::string path = folder + "/" + type;
    // O_NOFOLLOW refuses a link in the last place of the path, and O_NONBLOCK keeps the open from
    // waiting on a pipe that has no writer.
    Fd file{::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK)};
    if (file.fd < 0) {
        setError(error, fileError(kFileReadNoSuchFileError, path, errno));
        return std::nullopt;
    }
    struct stat st;
    // Asking the open descriptor rather than the path describes the very file that is read, even
    // if the name is replaced meanwhile.
    if (::fstat(file.fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        setError(error, fileError(kFileReadUnknownError, path, 0));
        return std::nullopt;
    }
    if (static_cast<uint64_t>(st.st_size) > maxBytes) {
        setError(error, fileError(kFileReadTooLargeError, path, 0));
        return std::nullopt;
    }
    Value::Data bytes(static_cast<size_t>(st.st_size));
    size_t done = 0;
    while (done < bytes.size()) {
        ssize_t n = ::read(file.fd, bytes.data() + done, bytes.size() - done);
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n <= 0) {
            break;  // the file was cut short while read: take what is there
        }
        done += static_cast<size_t>(n);
    }
    bytes.resize(done);
    return bytes;
}

// An invalid type is a caller's mistake here, whereas read returns nullopt for it and remove does
// nothing.
bool write(const std::string& folder, const std::string& type, const Value::Data& bytes,
           Error* error) {
    PF_ASSERT_PARAM(validComponent(type));
    return FileManager::writeFile(
        folder + "/" + type,
        std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()), error, 0600);
}

void remove(const std::string& folder, const std::string& type) {
    if (validComponent(type)) {
        ::unlink((folder + "/" + type).c_str());
    }
}

}  // namespace pf::shared_pasteboard

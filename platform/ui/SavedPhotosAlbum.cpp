// Saving photos as new files in the pictures folder.
#include "platform/ui/SavedPhotosAlbum.h"

#include <sys/stat.h>

#include <fcntl.h>
#include <unistd.h>

#include <QStandardPaths>
#include <cerrno>
#include <mutex>

#include "platform/dispatch/DispatchQueue.h"
#include "platform/foundation/Date.h"
#include "platform/foundation/DateFormatter.h"
#include "platform/foundation/FileManager.h"
#include "platform/foundation/Locale.h"
#include "platform/foundation/Log.h"

namespace pf::ui {

namespace {

// Saves go through one serial queue: the public calls pick the folder on the caller's thread, the
// queue encodes if needed and writes, and the completion is sent to the main queue. The file is
// built under a temporary name and gets its visible name by a hard link, so no half-written photo
// appears under a .jpg name. The mutex guards the folder override, which can be set while another
// thread asks for it.
std::mutex gMutex;
std::optional<std::string> gDirectory;

std::shared_ptr<DispatchQueue> albumQueue() {
    static std::shared_ptr<DispatchQueue> queue = DispatchQueue::serial("saved-photos-album");
    return queue;
}

// A write may take fewer bytes than asked, so the loop goes on from what was done and repeats a
// call broken by a signal. The fsync makes a late disk error count as a failure before the file
// gets its final name.
bool writeAll(int fd, const Value::Data& data) {
    size_t done = 0;
    while (done < data.size()) {
        ssize_t n = ::write(fd, data.data() + done, data.size() - done);
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n <= 0) {
            return false;
        }
        done += size_t(n);
    }
    return ::fsync(fd) == 0;
}

// The queued lambda holds its own copies of path and error. The Error pointer given to the
// completion points into that copy, so it is good for the length of the call and must not be kept.
void deliver(const SavedPhotosAlbum::Completion& completion, std::optional<std::string> path,
             std::optional<Error> error) {
    if (!completion) {
        return;
    }
    DispatchQueue::main()->async(
        [completion, path, error] { completion(path, error ? &*error : nullptr); });
}

}  // namespace

std::string SavedPhotosAlbum::directory() {
    {
        std::lock_guard lock(gMutex);
        if (gDirectory) {
            return *gDirectory;
        }
    }
    // Qt reads the XDG user folders (user-dirs.dirs), falling back to ~/Pictures.
    QString pictures = QStandardPaths::writableLocation(QStandardPaths::PicturesLocation);
    return pictures.toStdString();
}

void SavedPhotosAlbum::setDirectory(std::optional<std::string> directory) {
    std::lock_guard lock(gMutex);
    gDirectory = std::move(directory);
}

std::optional<std::string> SavedPhotosAlbum::saveJPEG(const Value::Data& jpeg,
                                                      const std::string& directory, Error* error) {
    if (directory.empty() || !FileManager::createDirectory(directory, true, error)) {
        if (error && directory.empty()) {
            *error = Error::posix(ENOENT, "There is no pictures folder.");
        }
        return std::nullopt;
    }
    // Written whole under a hidden name first, then linked to a free name: linking never
    // replaces a file, so a photo already there (ours or anyone's) stays as it was.
    std::string temporary = directory + "/.vorlin-photo.XXXXXX";
    // mkstemp fills in the X's in place, so from here `temporary` holds the real name that link
    // and unlink need.
    int fd = ::mkstemp(temporary.data());
    if (fd < 0) {
        if (error) {
            *error = Error::posix(errno, "The photo could not be written.");
        }
        return std::nullopt;
    }
    bool written = writeAll(fd, jpeg);
    // Kept before close and unlink, which may overwrite errno.
    int writeErrno = errno;
    ::close(fd);
    if (!written) {
        ::unlink(temporary.c_str());
        if (error) {
            *error = Error::posix(writeErrno, "The photo could not be written.");
        }
        return std::nullopt;
    }
    DateFormatter formatter("yyyy-MM-dd 'at' HH.mm.ss");
    formatter.setLocale(Locale("en_US_POSIX"));
    std::string stem = "Vorlin " + formatter.string(Date::now());
    std::optional<std::string> saved;
    int failure = 0;
    // Two photos in the same second share a stem: the first gets "stem.jpg", the next finds EEXIST
    // and becomes "stem 2.jpg". The link itself is the test for a free name, so nothing can take
    // the name between a check and its use.
    for (int n = 1; n < 10000 && !saved; ++n) {
        std::string path = directory + "/" + stem + (n > 1 ? " " + std::to_string(n) : "") + ".jpg";
        if (::link(temporary.c_str(), path.c_str()) == 0) {
            saved = path;
        } else if (errno != EEXIST) {
            // Another number would not cure other errors, so the search ends. If `failure` is
            // still 0 after the loop, all 9999 names were taken and EEXIST is reported.
            failure = errno;
            break;
        }
    }
    ::unlink(temporary.c_str());
    if (!saved && error) {
        *error = Error::posix(failure ? failure : EEXIST, "The photo could not be saved.");
    }
    return saved;
}

void SavedPhotosAlbum::writeImageData(Value::Data jpeg, Completion completion) {
    // Read now and not on the queue: a later setDirectory does not redirect a photo already asked
    // for.
    std::string folder = directory();
    albumQueue()->async([jpeg = std::move(jpeg), folder, completion] {
        Error error;
        auto path = saveJPEG(jpeg, folder, &error);
        if (!path) {
            pf::log("Album: a photo was not saved: %s", error.debugDescription().c_str());
        }
        deliver(completion, path, path ? std::nullopt : std::optional(error));
    });
}

void SavedPhotosAlbum::writeImage(std::shared_ptr<const pf::Image> image, Completion completion) {
    if (!image) {
        // Even this early failure arrives through the main queue, so the completion does not run
        // inside the call.
        deliver(completion, std::nullopt, Error::posix(EINVAL, "There is no image to save."));
        return;
    }
    std::string folder = directory();
    albumQueue()->async([image, folder, completion] {
        Error error;
        std::optional<std::string> path;
        if (auto jpeg = image->JPEGRepresentation(kJPEGQuality)) {
            path = saveJPEG(*jpeg, folder, &error);
        } else {
            error = Error::posix(EINVAL, "The image could not be encoded.");
        }
        if (!path) {
            pf::log("Album: a photo was not saved: %s", error.debugDescription().c_str());
        }
        deliver(completion, path, path ? std::nullopt : std::optional(error));
    });
}

}  // namespace pf::ui

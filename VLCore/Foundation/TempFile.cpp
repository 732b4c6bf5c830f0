#include "VLCore/Foundation/TempFile.h"

#include <sys/random.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>

#include "platform/foundation/Container.h"
#include "platform/foundation/FileManager.h"

namespace {

uint32_t random32() {
    uint32_t value = 0;
    while (::getrandom(&value, sizeof value, 0) != sizeof value) {
        if (errno != EINTR) {
            std::perror("getrandom");
            std::abort();
        }
    }
    return value;
}

std::string lastComponent(std::string_view path) {
    while (path.size() > 1 && path.back() == '/') {
        path.remove_suffix(1);
    }
    size_t slash = path.rfind('/');
    return std::string(slash == std::string_view::npos ? path : path.substr(slash + 1));
}

constexpr size_t kWriterRoom = 32;

// A name near the file system's limit would not fit after the number: its end (with the
// extension) is kept, cut at a character boundary.
std::string boundedName(const std::string& name, size_t most) {
    if (name.size() <= most) {
        return name;
    }
    size_t from = name.size() - most;
    while (from < name.size() && (static_cast<unsigned char>(name[from]) & 0xC0) == 0x80) {
        ++from;
    }
    return name.substr(from);
}

}  // namespace

std::optional<std::string> tempFilePath(std::string_view path, pf::Error* error) {
    auto folder = pf::Container::current()->privateTemporaryPath(error);
    if (!folder) {
        return std::nullopt;
    }
    std::string name = lastComponent(path);
    long most = ::pathconf(folder->c_str(), _PC_NAME_MAX);
    // Room is left for what a writer adds to a name for its own temporary file.
    size_t nameMax = (most > 0 ? static_cast<size_t>(most) : 255) - kWriterRoom;
    // Only 100000 numbers: draw again rather than hand out a name that is taken.
    for (int attempt = 0; attempt < 100; ++attempt) {
        std::string number = std::to_string(random32() % 100000) + "-";
        std::string candidate = *folder + "/" + number + boundedName(name, nameMax - number.size());
        if (!pf::FileManager::attributesOfItem(candidate)) {
            return candidate;
        }
    }
    pf::Error taken = pf::Error::posix(EEXIST, "No free temporary file name");
    taken.userInfo["NSFilePath"] = *folder;
    pf::setError(error, std::move(taken));
    return std::nullopt;
}

std::optional<pf::URL> tempFileURL(const pf::URL& url, pf::Error* error) {
    auto path = tempFilePath(url.path(), error);
    if (!path) {
        return std::nullopt;
    }
    return pf::URL::fileURL(*path);
}

// Payload files: unique names, exclusive writes and the bounds on what stays pending.
#include "libBetaKit/BKPayloadFile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cstring>
#include <ctime>
#include <mutex>
#include <vector>

#include "libBetaKit/BKFileIO.h"
#include "libBetaKit/BKLogHook.h"
#include "libBetaKit/BKNetworkManager.h"
#include "libBetaKit/BKServiceAddresses.h"
#include "platform/foundation/FileManager.h"
#include "platform/security/Random.h"

namespace {

// File times are too coarse to order files written within one clock tick, so each payload
// gets a time strictly after the one before: the bounds then drop exactly the oldest.
bool stampWriteOrder(int fd) {
    // Shared by all writers in this process. The mutex makes reading and raising `last` one step,
    // so two threads cannot get the same stamp.
    static std::mutex mutex;
    static int64_t last = 0;
    timespec now{};
    ::clock_gettime(CLOCK_REALTIME, &now);
    int64_t stamp = int64_t{now.tv_sec} * 1000000000 + now.tv_nsec;
    {
        std::lock_guard guard(mutex);
        // Used when the clock has moved less than a microsecond or was set back: with `last` at
        // 5,000,000,000 and the clock at 5,000,000,200 the stamp is 5,000,001,000. The step is a
        // microsecond because pendingFiles holds times as double seconds, which near 1.7 billion
        // lie about 0.24 microseconds apart, so a one-nanosecond step would vanish.
        stamp = std::max(stamp, last + 1000);
        last = stamp;
    }
    // Access time first, then modification time. The remainder keeps the nanosecond part below one
    // billion, as futimens requires.
    timespec times[2] = {{stamp / 1000000000, stamp % 1000000000},
                         {stamp / 1000000000, stamp % 1000000000}};
    return ::futimens(fd, times) == 0;
}

}  // namespace

std::optional<uint64_t> BKPayloadFile::randomId() {
    std::optional<pf::Bytes> bytes = pf::randomBytes(sizeof(uint64_t));
    if (!bytes || bytes->size() != sizeof(uint64_t)) {
        return std::nullopt;
    }
    uint64_t id = 0;
    std::memcpy(&id, bytes->data(), sizeof id);
    return id;
}

namespace {

struct Pending {
    std::string path;
    uint64_t size;
    double modified;
};

// Keeps the names that idFromName accepts for either post address and either extension, so other
// cache files are neither counted nor deleted. A folder that cannot be listed gives an empty
// result.
std::vector<Pending> pendingFiles(const std::string& folder) {
    const std::string prefixes[] = {BKPayloadFile::prefixFor(BKServiceAddresses::postURL()),
                                    BKPayloadFile::prefixFor(BKServiceAddresses::answersURL())};
    std::vector<Pending> found;
    for (const std::string& name :
         pf::FileManager::contentsOfDirectory(folder).value_or(std::vector<std::string>{})) {
        bool payload = false;
        for (const std::string& prefix : prefixes) {
            payload = payload ||
                      BKPayloadFile::idFromName(name, prefix, BKPayloadFile::kMsgPackExtension) ||
                      BKPayloadFile::idFromName(name, prefix, BKPayloadFile::kJSONExtension);
        }
        struct stat info {};
        std::string path = folder + "/" + name;
        if (payload && ::stat(path.c_str(), &info) == 0) {
            double modified = static_cast<double>(info.st_mtim.tv_sec) +
                              static_cast<double>(info.st_mtim.tv_nsec) * 1e-9;
            found.push_back({path, static_cast<uint64_t>(info.st_size), modified});
        }
    }
    return found;
}

// The id in a payload file's name, whichever address and extension it has.
std::optional<uint64_t> idOf(const std::string& path) {
    std::string name = path.substr(path.rfind('/') + 1);
    for (const pf::URL& url : {BKServiceAddresses::postURL(), BKServiceAddresses::answersURL()}) {
        for (const char* extension :
             {BKPayloadFile::kMsgPackExtension, BKPayloadFile::kJSONExtension}) {
            if (auto id = BKPayloadFile::idFromName(name, BKPayloadFile::prefixFor(url), extension))
                return id;
        }
    }
    return std::nullopt;
}

}  // namespace

void BKPayloadFile::removeAbandonedTemporaryFiles(const std::string& folder) {
    // A writer killed between creating its temporary file and linking it leaves one behind;
    // a live writer's file is a few milliseconds old.
    // File times are real time, whatever clock the process runs on.
    double now = static_cast<double>(::time(nullptr));
    for (const std::string& name : pf::FileManager::contentsOfDirectory(folder, nullptr, true)
                                       .value_or(std::vector<std::string>{})) {
        struct stat info {};
        std::string path = folder + "/" + name;
        // The name is tested first, so only temporary files are looked up. A file exactly 600
        // seconds old stays.
        if (name.starts_with(kTemporaryPrefix) && ::stat(path.c_str(), &info) == 0 &&
            now - static_cast<double>(info.st_mtim.tv_sec) > kAbandonedAfterSeconds) {
            ::unlink(path.c_str());
        }
    }
}

std::string BKPayloadFile::prefixFor(const pf::URL& url) {
    return url.lastPathComponent();
}

// Prefix "events", id 42 and ".mpack" give "events-42.mpack". idFromName takes this layout apart,
// so both must change together.
std::string BKPayloadFile::fileName(std::string_view prefix, uint64_t id,
                                    std::string_view extension) {
    return std::string(prefix) + "-" + std::to_string(id) + std::string(extension);
}

std::optional<uint64_t> BKPayloadFile::idFromName(std::string_view name, std::string_view prefix,
                                                  std::string_view extension) {
    // The length test leaves at least one character for the id and keeps the dash's index in
    // range: "events-42.mpack" has 15 characters, more than 6 + 1 + 6. The dash test keeps the
    // prefix "event" from matching that name.
    if (prefix.empty() || name.size() <= prefix.size() + 1 + extension.size() ||
        !name.starts_with(prefix) || name[prefix.size()] != '-' || !name.ends_with(extension)) {
        return std::nullopt;
    }
    std::string_view digits = name.substr(prefix.size() + 1);
    digits.remove_suffix(extension.size());
    uint64_t id = 0;
    auto [end, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), id);
    // The whole middle part must be a number that fits 64 bits: "42x" ends early, and "-1" or a
    // larger number gives an error.
    if (ec != std::errc() || end != digits.data() + digits.size()) {
        return std::nullopt;
    }
    return id;
}

std::optional<BKPayloadFile::Written> BKPayloadFile::write(const pf::URL& url,
                                                           std::string_view extension,
                                                           std::string_view body) {
    std::string folder = BKServiceAddresses::cachePath();
    // The temporary file lies in the cache folder itself because a hard link cannot cross file
    // systems. mkstemp replaces the X's in this string, which then holds the real name.
    std::string temporary = folder + "/" + kTemporaryPrefix + "XXXXXX";
    int fd = ::mkstemp(temporary.data());  // mode 0600
    if (fd < 0) {
        return std::nullopt;
    }
    // Content and time are set before the link gives the file its payload name, so a scan of the
    // folder does not count a half-written or unstamped payload.
    bool complete = BKWriteAll(fd, body.data(), body.size()) && stampWriteOrder(fd);
    ::close(fd);
    std::optional<Written> written;
    // A link fails rather than replace a file, so an unsent payload is never overwritten.
    for (int attempt = 0; complete && !written && attempt < 16; ++attempt) {
        // Each attempt draws a new id. Only a name already taken leads to another try; other link
        // errors end the loop.
        std::optional<uint64_t> id = randomId();
        if (!id) {
            break;
        }
        std::string path = folder + "/" + fileName(prefixFor(url), *id, extension);
        if (::link(temporary.c_str(), path.c_str()) == 0) {
            written = Written{*id, path};
        } else if (errno != EEXIST) {
            break;
        }
    }
    ::unlink(temporary.c_str());
    if (written) {
        // Without a shared manager no id counts as in flight, and only the newest file is spared.
        std::shared_ptr<BKNetworkManager> manager = BKNetworkManager::existingShared();
        enforceBounds([&manager](uint64_t id) { return manager && manager->hashInUse(id); });
    }
    return written;
}

size_t BKPayloadFile::enforceBounds(const std::function<bool(uint64_t)>& inFlight) {
    BKServiceSettings settings = BKServiceAddresses::settings();
    std::string folder = BKServiceAddresses::cachePath();
    removeAbandonedTemporaryFiles(folder);
    std::vector<Pending> files = pendingFiles(folder);
    std::sort(files.begin(), files.end(), [](const Pending& a, const Pending& b) {
        return a.modified != b.modified ? a.modified < b.modified : a.path < b.path;
    });
    size_t count = files.size();
    uint64_t bytes = 0;
    for (const Pending& file : files) {
        bytes += file.size;
    }
    size_t dropped = 0;
    // Oldest first; the newest file (the post just built) and those being posted stay, so a
    // payload larger than the bound still waits until the service takes it.
    for (size_t i = 0; i + 1 < files.size(); ++i) {
        // Both bounds must hold before the loop stops. With 5 files and a bound of 3, the two
        // oldest go and the third pass breaks, if the bytes fit too. Comparing i + 1 with the size
        // also copes with an empty list, where size() - 1 would wrap.
        if (count <= settings.maximumPendingPayloads && bytes <= settings.maximumPendingBytes) {
            break;
        }
        const Pending& file = files[i];
        std::optional<uint64_t> id = idOf(file.path);
        // Calling an empty std::function throws, so the default argument is tested first. A
        // skipped file still counts towards both bounds, so younger files go in its place.
        if (id && inFlight && inFlight(*id)) {
            continue;
        }
        // The totals fall only for files really removed. After a failed unlink the loop goes on to
        // the next oldest.
        if (::unlink(file.path.c_str()) == 0) {
            ++dropped;
            --count;
            bytes -= file.size;
            BKLogLine("BetaKit: Dropped unsent payload " + file.path + " (" +
                      std::to_string(file.size) + " bytes): too many pending");
        }
    }
    return dropped;
}

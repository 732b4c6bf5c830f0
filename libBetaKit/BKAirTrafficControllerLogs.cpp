// The session log on its way out: with the session's end, and the start-up sweep of the logs
// earlier sessions left; and the controller's state seeded from the cache at creation.
#include "libBetaKit/BKAirTrafficController.h"

#include <filesystem>
#include <fstream>

#include "libBetaKit/BKJSONCodec.h"
#include "libBetaKit/BKLookAndFeel.h"
#include "libBetaKit/BKMessagePack.h"
#include "libBetaKit/BKSessionLog.h"
#include "libBetaKit/BetaKitJKArray.h"
#include "libBetaKit/BetaKitJKDictionary.h"

namespace fs = std::filesystem;

namespace {

// Produces the bytes of a session log for sending and fills the controller's events, answers and
// manifests from cached JSON files. Both log routes call BKMergeSessionLog on a session's base
// path before reading its ".log" through getSystemLog(path). That method applies the size limits
// and returns kNoLog, a one-element MessagePack array holding nil, when there is nothing to send.
// checkForOldLogs compares with that same value to decide whether a session_end event is recorded,
// so a change to it affects both sides.
const std::vector<uint8_t> kNoLog = {0x91, 0xC0};

std::vector<uint8_t> oversizedLogWarning(double now) {
    auto entry = BetaKitJKDictionary::mutableDictionary();
    entry->setObject(BKValue::string("BetaKit: You're log file was larger than 16MB. BetaKit does "
                                     "not support sending log files of this size."),
                     "Message");
    entry->setObject(BKValue::ofDouble(now), "Time");
    BKMessagePack packer;
    auto bytes = packer.convertArray(BKValue(BetaKitJKArray::make({BKValue(entry)}, false)));
    return bytes ? *bytes : kNoLog;
}

// With a key the result is that entry, without one the whole dictionary. A missing or empty file,
// or JSON that is not a dictionary, gives an empty BKValue, so callers need only look at the type.
BKValue readJSONEntry(const std::string& path, const char* key) {
    std::ifstream in(path, std::ios::binary);
    std::string text((std::istreambuf_iterator<char>(in)), {});
    if (text.empty())
        return {};
    BKValue object = NSString_BetaKit_JSONCodecDeserializing::objectFromJSONString(text);
    if (key == nullptr || object.dictionary() == nullptr)
        return object.dictionary() != nullptr ? object : BKValue();
    return object.dictionary()->objectForKey(key);
}

}  // namespace

BKAirTrafficController::BKAirTrafficController() {
    setPerformNetworkCompletionsOnMainThread(true);
    seedFromCache();
    BKLookAndFeel::setupLookAndFeel();
}

void BKAirTrafficController::seedFromCache() {
    // The stored events are replaced only when the cached entry is an array; otherwise eventData_
    // stays as it was.
    if (BKValue events = readJSONEntry(eventsJsonPath(), "events"); events.array() != nullptr)
        eventData_ = events.array()->objects();
    if (BKValue answers = readJSONEntry(answersJsonPath(), "answer"); answers.array() != nullptr)
        answerData_ = answers.array()->objects();
    questionManifest_ = readJSONEntry(questionManifestPath(), nullptr);
    answerManifest_ = readJSONEntry(previousAnswerURL(), nullptr);
}

std::vector<uint8_t> BKAirTrafficController::getSystemLog() {
    std::optional<std::string> base = logPath();
    if (!base)
        return kNoLog;
    BKMergeSessionLog(*base);
    return getSystemLog(*base + ".log");
}

std::vector<uint8_t> BKAirTrafficController::getSystemLog(const std::string& path) {
    std::error_code failed;
    // In this mode the log is dropped here, and the caller gets the same answer as for a missing
    // file.
    if (sendLogOnlyOnCrash) {
        fs::remove(path, failed);
        return kNoLog;
    }
    // On failure file_size returns the largest possible number, so the error is tested before the
    // limits; otherwise a missing file would count as oversized.
    auto size = fs::file_size(path, failed);
    if (failed || size == 0)
        return kNoLog;
    if (size > kMaximumLogSize) {
        // The warning takes the log's place, and with the file gone a later sweep does not find it
        // again.
        fs::remove(path, failed);
        return oversizedLogWarning(unixTime());
    }
    std::optional<std::string> current = logPath();
    if (current && path == *current + ".log" && size > kMaximumCurrentLogSize)
        return kNoLog;  // too large to hold up the session's end: the next start sends it
    // In one read: byte by byte, a log of 16 MiB cost more than sending it.
    std::ifstream in(path, std::ios::binary);
    std::vector<uint8_t> bytes(size);
    in.read(reinterpret_cast<char*>(bytes.data()), static_cast<std::streamsize>(size));
    bytes.resize(static_cast<size_t>(in.gcount()));  // cut short since its size was taken
    // A file that begins with these letters has already gone out. The crash writer leaves the same
    // letters in a ".ulog" it has copied.
    if (bytes.size() >= 4 && std::string(bytes.begin(), bytes.begin() + 4) == "sent")
        return kNoLog;
    return bytes;
}

void BKAirTrafficController::checkForOldLogs() {
    std::string folder = cachePath();
    std::optional<std::string> current = currentSessionId();
    // Names are gathered into a list first, because the loops below merge and remove files in the
    // folder being listed. A folder that cannot be read gives an empty list.
    auto sessionsWith = [&](const std::string& extension) {
        std::vector<std::string> sessions;
        std::error_code ignored;
        for (const auto& item : fs::directory_iterator(folder, ignored)) {
            std::string name = item.path().filename();
            size_t at = name.find(extension);
            // The current session is still writing its pieces: it is not an old log.
            if (at != std::string::npos && name.substr(0, at) != current.value_or(""))
                sessions.push_back(name.substr(0, at));
        }
        return sessions;
    };
    for (const std::string& session : sessionsWith(".ulog"))
        BKMergeSessionLog(folder + "/" + session);
    // The folder is listed again after the merges, so logs they have just produced are included.
    for (const std::string& session : sessionsWith(".log")) {
        std::string path = folder + "/" + session + ".log";
        std::vector<uint8_t> log = getSystemLog(path);
        if (log != kNoLog) {
            auto entries = BetaKitJKDictionary::mutableDictionary();
            entries->setObject(BKValue::msgPackData(std::move(log)), "log");
            recordEvent("session_end", BKValue(entries), session, true);
        }
        // The file goes whether or not an event was recorded, so an empty or already sent log is
        // not examined at each start. One that getSystemLog has already removed is no error here.
        std::error_code ignored;
        fs::remove(path, ignored);
    }
}

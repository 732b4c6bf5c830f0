// The pending-payload readers.
#include "libBetaKit/BKDeserializer.h"

#include <unistd.h>

#include "libBetaKit/BKJSONCodec.h"
#include "libBetaKit/BKNetworkManager.h"
#include "libBetaKit/BKPayloadFile.h"
#include "libBetaKit/BKServiceAddresses.h"
#include "libBetaKit/BetaKitJKArray.h"
#include "libBetaKit/BetaKitJKDictionary.h"
#include "platform/foundation/FileManager.h"

// Collects payloads left on disk so that they can be posted again. getFilePaths selects files by
// name and skips those whose hash is in use; getDataFromPaths then runs readRound over them until
// no path is left or a round takes none. The virtual deserialize decides the treatment: nil passes
// a file's bytes on unchanged, while a dictionary is merged with others of the same bundle and
// device. Files are deleted as they are taken, so afterwards the returned strings hold the
// payloads.
BKDeserializer::BKDeserializer() : path_(BKServiceAddresses::cachePath()) {}

BKDeserializer::BKDeserializer(std::string path) : path_(std::move(path)) {}

bool BKDeserializer::getData() {
    // Both results are stored before they are combined; calling the getters inside the || would
    // skip the answers whenever events were found.
    bool events = getEventData();
    bool answers = getAnswerData();
    return events || answers;
}

bool BKDeserializer::getEventData() {
    eventDataPaths_ = getFilePaths(BKServiceAddresses::postURL());
    eventDataArray_.clear();
    if (!eventDataPaths_.empty()) {
        eventDataArray_ = getDataFromPaths(eventDataPaths_, "events");
    }
    return !eventDataArray_.empty();
}

bool BKDeserializer::getAnswerData() {
    answerDataPaths_ = getFilePaths(BKServiceAddresses::answersURL());
    answerDataArray_.clear();
    if (!answerDataPaths_.empty()) {
        answerDataArray_ = getDataFromPaths(answerDataPaths_, "answers");
    }
    return !answerDataArray_.empty();
}

bool BKDeserializer::inUse(uint64_t hash) const {
    if (manager_) {
        return manager_->hashInUse(hash);
    }
    return BKNetworkManager::sharedNetworkManager()->hashInUse(hash);
}

std::vector<std::string> BKDeserializer::getFilePaths(const pf::URL& url) {
    std::string prefix = BKPayloadFile::prefixFor(url);
    std::vector<std::string> paths;
    // A folder that cannot be listed counts as empty.
    for (const std::string& name :
         pf::FileManager::contentsOfDirectory(path_).value_or(std::vector<std::string>{})) {
        std::optional<uint64_t> id = BKPayloadFile::idFromName(name, prefix, extension());
        // The number in the file name is the hash the manager knows the post by. Leaving out
        // hashes in use keeps a payload from being queued twice.
        if (id && !inUse(*id)) {
            paths.push_back(path_ + "/" + name);
        }
    }
    return paths;
}

std::vector<std::string> BKDeserializer::getDataFromPaths(std::vector<std::string> paths,
                                                          std::string_view key) {
    std::vector<std::string> result;
    while (!paths.empty()) {
        size_t before = paths.size();
        readRound(paths, key, result);
        if (paths.size() == before) {
            break;  // nothing taken: another round would find the same
        }
    }
    return result;
}

namespace {

bool removeFile(const std::string& path) {
    pf::Error error;
    // A plain unlink is the second try when the file manager fails.
    return pf::FileManager::removeItem(path, &error) || ::unlink(path.c_str()) == 0;
}

BKValue member(const BKValue& dictionary, const char* key) {
    return dictionary.dictionary()->objectForKey(key);
}

}  // namespace

// One round takes the files that share one bundle and device pair and leaves the others in paths.
// With files from A, B and A, the first round merges both A files and the second takes B.
void BKDeserializer::readRound(std::vector<std::string>& paths, std::string_view key,
                               std::vector<std::string>& result) {
    BKValue bundleReference;
    BKValue deviceReference;
    auto merged = BetaKitJKArray::mutableArray();
    std::vector<std::string> left;
    for (const std::string& path : paths) {
        std::optional<std::string> bytes = pf::FileManager::contentsOfFile(path);
        if (!bytes) {
            continue;  // gone or unreadable: not part of any later round
        }
        BKValue dictionary = deserialize(*bytes);
        // Bytes that give no dictionary are handed back as they stand, each file as its own
        // payload.
        if (!dictionary.dictionary()) {
            result.push_back(std::move(*bytes));
            removeFile(path);
            continue;
        }
        // The first decoded file supplies the pair and then matches it below, so it is taken in
        // this round.
        if (!bundleReference && !deviceReference) {
            bundleReference = member(dictionary, "bundle_info");
            deviceReference = member(dictionary, "device_info");
        }
        if (!(member(dictionary, "bundle_info") == bundleReference) ||
            !(member(dictionary, "device_info") == deviceReference)) {
            left.push_back(path);
            continue;
        }
        if (BetaKitJKArray* items = member(dictionary, std::string(key).c_str()).array()) {
            items->forEach([&](const BKValue& item) { merged->addObject(item); });
        }
        removeFile(path);
    }
    // Files without any items under the key are still consumed but produce no payload.
    if (merged->count() > 0) {
        auto payload = BetaKitJKDictionary::mutableDictionary();
        // A missing fact is written as null, so both keys are present in each merged payload.
        payload->setObject(bundleReference ? bundleReference : BKValue::null(), "bundle_info");
        payload->setObject(deviceReference ? deviceReference : BKValue::null(), "device_info");
        payload->setObject(BKValue(merged), std::string(key));
        if (std::optional<std::string> bytes = serialize(BKValue(payload))) {
            result.push_back(std::move(*bytes));
        }
    }
    paths = std::move(left);
}

// Nil sends each file down the raw path of readRound, which is how the MessagePack variant works.
BKValue BKDeserializer::deserialize(const std::string&) {
    return {};
}

// readRound does not get here with the base deserialize, because nothing is ever merged then.
std::optional<std::string> BKDeserializer::serialize(const BKValue&) {
    return std::nullopt;
}

const char* BKDeserializer::extension() const {
    return BKPayloadFile::kMsgPackExtension;
}

BKValue BKJSONDeserializer::deserialize(const std::string& bytes) {
    BKValue object = NSData_BetaKit_JSONCodecDeserializing::objectFromJSONData(
        std::vector<uint8_t>(bytes.begin(), bytes.end()));
    // JSON with another top level, such as an array, becomes nil, and readRound then passes its
    // bytes on unmerged.
    return object.dictionary() ? object : BKValue();
}

std::optional<std::string> BKJSONDeserializer::serialize(const BKValue& dictionary) {
    return NSDictionary_BetaKit_JSONCodecSerializing::JSONString(
        dictionary, JXSerializeOptionEscapeUnicode, &BKJSONDeserializer::customSerializations);
}

BKValue BKJSONDeserializer::customSerializations(const BKValue& object) {
    if (const BKNumber* number = object.number()) {
        return BKValue::string(number->stringValue());
    }
    return BKValue::string(object.description());
}

const char* BKJSONDeserializer::extension() const {
    return BKPayloadFile::kJSONExtension;
}

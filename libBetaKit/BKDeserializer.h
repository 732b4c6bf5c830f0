// BKDeserializer and its MessagePack and JSON variants: read the payload files that failed
// posts left in a folder and hand their payloads back for posting again, skipping files whose
// post is still queued. The JSON variant merges the files of one device and application into
// one payload per round.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "libBetaKit/BKValue.h"
#include "platform/foundation/URL.h"

class BKNetworkManager;

class BKDeserializer {
  public:
    // Reads the kit's cache folder.
    BKDeserializer();
    explicit BKDeserializer(std::string path);
    virtual ~BKDeserializer() = default;

    const std::string& path() const { return path_; }
    // Whose queue tells which files are still being posted; the shared manager by default.
    void setNetworkManager(BKNetworkManager* manager) { manager_ = manager; }

    // Events, then answers; true when any payload was found.
    bool getData();
    bool getEventData();
    bool getAnswerData();
    const std::vector<std::string>& eventDataArray() const { return eventDataArray_; }
    const std::vector<std::string>& answerDataArray() const { return answerDataArray_; }
    const std::vector<std::string>& eventDataPaths() const { return eventDataPaths_; }
    const std::vector<std::string>& answerDataPaths() const { return answerDataPaths_; }

    // The pending files for posts to `url` that no queued operation is sending.
    std::vector<std::string> getFilePaths(const pf::URL& url);
    // The payloads of `paths`, deleting each file taken; `key` is "events" or "answers".
    std::vector<std::string> getDataFromPaths(std::vector<std::string> paths, std::string_view key);

    // File bytes to a dictionary, and back; nil and nullopt here.
    virtual BKValue deserialize(const std::string& bytes);
    virtual std::optional<std::string> serialize(const BKValue& dictionary);

  protected:
    virtual const char* extension() const;

  private:
    struct Round;
    void readRound(std::vector<std::string>& paths, std::string_view key,
                   std::vector<std::string>& result);
    bool inUse(uint64_t hash) const;

    std::string path_;
    BKNetworkManager* manager_ = nullptr;
    std::vector<std::string> eventDataArray_;
    std::vector<std::string> answerDataArray_;
    std::vector<std::string> eventDataPaths_;
    std::vector<std::string> answerDataPaths_;
};

// Posts each pending MessagePack file again as it stands.
class BKMsgPackDeserializer : public BKDeserializer {
  public:
    using BKDeserializer::BKDeserializer;
};

class BKJSONDeserializer : public BKDeserializer {
  public:
    using BKDeserializer::BKDeserializer;
    BKValue deserialize(const std::string& bytes) override;
    std::optional<std::string> serialize(const BKValue& dictionary) override;
    // What JSON cannot hold: a number as its text, anything else as its description.
    static BKValue customSerializations(const BKValue& object);

  protected:
    const char* extension() const override;
};

// DBMetadata: the storage service's description of one file or folder, built from its JSON
// answer, archivable as a property-list dictionary, and equal to another record with the
// same revision string.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "dropbox/Classes/JSON/DBJsonValue.h"
#include "platform/foundation/Date.h"
#include "platform/foundation/DateFormatter.h"
#include "platform/foundation/Value.h"

class DBMetadata {
  public:
    using Contents = std::vector<std::shared_ptr<const DBMetadata>>;

    // From a JSON object; nullptr for any other value.
    static std::shared_ptr<const DBMetadata> initWithDictionary(const DBJsonValue& dictionary);
    // From what encodeWithCoder wrote; keys of the wrong type read as absent.
    static std::shared_ptr<const DBMetadata> initWithCoder(const pf::Value::Dictionary& coder);
    void encodeWithCoder(pf::Value::Dictionary& coder) const;

    // The calling thread's formatter for "modified" and "client_mtime": English names
    // whatever the user's language.
    static pf::DateFormatter& dateFormatter();

    bool thumbnailExists() const { return thumbnailExists_; }
    int64_t totalBytes() const { return totalBytes_; }
    const std::optional<pf::Date>& lastModifiedDate() const { return lastModifiedDate_; }
    const std::optional<pf::Date>& clientMtime() const { return clientMtime_; }
    const std::optional<std::string>& path() const { return path_; }
    bool isDirectory() const { return isDirectory_; }
    // Only for folder listings that asked for their children.
    const std::optional<Contents>& contents() const { return contents_; }
    // The service's folder hash, not a hash of this object.
    const std::optional<std::string>& hash() const { return hash_; }
    const std::optional<std::string>& humanReadableSize() const { return humanReadableSize_; }
    const std::optional<std::string>& root() const { return root_; }
    const std::optional<std::string>& icon() const { return icon_; }
    const std::optional<std::string>& rev() const { return rev_; }
    int64_t revision() const { return revision_; }
    bool isDeleted() const { return isDeleted_; }
    // The last component of the path ("" without a path).
    const std::string& filename() const { return filename_; }

    // The same object, or both have a revision string and it is the same.
    bool isEqual(const DBMetadata* other) const;

  private:
    DBMetadata() = default;
    void deriveFilename();

    bool thumbnailExists_ = false;
    int64_t totalBytes_ = 0;
    std::optional<pf::Date> lastModifiedDate_;
    std::optional<pf::Date> clientMtime_;
    std::optional<std::string> path_;
    bool isDirectory_ = false;
    std::optional<Contents> contents_;
    std::optional<std::string> hash_;
    std::optional<std::string> humanReadableSize_;
    std::optional<std::string> root_;
    std::optional<std::string> icon_;
    std::optional<std::string> rev_;
    int64_t revision_ = 0;
    bool isDeleted_ = false;
    std::string filename_;
};

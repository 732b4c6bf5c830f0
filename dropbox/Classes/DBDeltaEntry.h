// DBDeltaEntry: one change of a delta page: a lower-case path and the metadata now at that
// path, or none when the path was deleted.
#pragma once

#include <memory>
#include <string>

#include "dropbox/Classes/DBMetadata.h"

class DBDeltaEntry {
  public:
    // From the two-element JSON array [path, metadata object or null]; nullptr for anything
    // else, so that a malformed page is refused instead of read wrong.
    static std::shared_ptr<const DBDeltaEntry> initWithArray(const DBJsonValue& array);
    static std::shared_ptr<const DBDeltaEntry> initWithCoder(const pf::Value::Dictionary& coder);
    void encodeWithCoder(pf::Value::Dictionary& coder) const;

    DBDeltaEntry(std::string lowercasePath, std::shared_ptr<const DBMetadata> metadata)
        : lowercasePath_(std::move(lowercasePath)), metadata_(std::move(metadata)) {}

    const std::string& lowercasePath() const { return lowercasePath_; }
    // nullptr for a deletion.
    const std::shared_ptr<const DBMetadata>& metadata() const { return metadata_; }

    // Same path and metadata equal by revision (or both absent).
    bool isEqualToDeltaEntry(const DBDeltaEntry& other) const;
    bool isEqual(const DBDeltaEntry* other) const { return other && isEqualToDeltaEntry(*other); }

  private:
    std::string lowercasePath_;
    std::shared_ptr<const DBMetadata> metadata_;
};

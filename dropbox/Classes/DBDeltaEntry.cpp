// DBDeltaEntry from a delta page's JSON and to and from its archive.
#include "dropbox/Classes/DBDeltaEntry.h"

// The shape is checked before anything is read: exactly two elements, the first a string. An entry
// such as ["/a"] or [1, null] gives nullptr.
std::shared_ptr<const DBDeltaEntry> DBDeltaEntry::initWithArray(const DBJsonValue& array) {
    const DBJsonValue::Array* pair = array.array();
    if (!pair || pair->size() != 2 || !(*pair)[0].string()) {
        return nullptr;
    }
    const DBJsonValue& metadata = (*pair)[1];
    if (!metadata.isNull() && !metadata.object()) {
        return nullptr;
    }
    // For JSON null initWithDictionary returns nullptr, which is how ["/a", null] becomes a
    // deletion.
    return std::make_shared<const DBDeltaEntry>(*(*pair)[0].string(),
                                                DBMetadata::initWithDictionary(metadata));
}

// Only the path is required. Metadata that is missing or not a dictionary leaves the pointer null,
// so the entry reads back as a deletion, matching encodeWithCoder, which writes no key for one.
std::shared_ptr<const DBDeltaEntry> DBDeltaEntry::initWithCoder(
    const pf::Value::Dictionary& coder) {
    auto path = coder.find("lowercasePath");
    if (path == coder.end() || !path->second.string()) {
        return nullptr;
    }
    std::shared_ptr<const DBMetadata> metadata;
    if (auto it = coder.find("metadata"); it != coder.end() && it->second.dictionary()) {
        metadata = DBMetadata::initWithCoder(*it->second.dictionary());
    }
    return std::make_shared<const DBDeltaEntry>(*path->second.string(), std::move(metadata));
}

void DBDeltaEntry::encodeWithCoder(pf::Value::Dictionary& coder) const {
    coder["lowercasePath"] = lowercasePath_;
    if (metadata_) {
        pf::Value::Dictionary archive;
        metadata_->encodeWithCoder(archive);
        coder["metadata"] = std::move(archive);
    }
}

bool DBDeltaEntry::isEqualToDeltaEntry(const DBDeltaEntry& other) const {
    if (&other == this) {
        return true;
    }
    if (lowercasePath_ != other.lowercasePath_) {
        return false;
    }
    // The same pointer covers shared metadata as well as two deletions, where both are null.
    if (metadata_ == other.metadata_) {
        return true;
    }
    // When just one side is null the result is false, since DBMetadata::isEqual accepts nullptr.
    return metadata_ && metadata_->isEqual(other.metadata_.get());
}

// Metadata items read from the iCloud container stand-in.
#include "platform/foundation/MetadataItem.h"

#include "platform/foundation/FileManager.h"
#include "platform/foundation/UbiquityContainer.h"

namespace pf {

// Two reads feed one item: the file's attributes first, then its iCloud status. Failure of either
// gives nullopt, so a caller never receives an item whose flags are just the struct's defaults.
std::optional<MetadataItem> MetadataItem::itemAtPath(const std::string& path) {
    auto attributes = FileManager::attributesOfItem(path);
    if (!attributes) {
        return std::nullopt;
    }
    MetadataItem item;
    item.url = URL::fileURL(path, attributes->isDirectory());
    item.path = path;
    item.contentChangeDate = attributes->modificationDate;
    auto values = UbiquityContainer::resourceValues(item.url);
    if (!values) {
        return std::nullopt;
    }
    item.isUbiquitous = values->isUbiquitousItem;
    item.isDownloaded = values->isDownloaded;
    item.isDownloading = values->isDownloading;
    item.isUploaded = values->isUploaded;
    item.isUploading = values->isUploading;
    return item;
}

// Keys are compared by their characters, not by address, so a key parsed out of a predicate's text
// works as well as the constants. A false flag still returns a value made from false; only an
// unknown key falls through to the empty Value at the end.
Value MetadataItem::valueForAttribute(std::string_view key) const {
    if (key == kMetadataItemURLKey) {
        return Value(url.absoluteString());
    }
    if (key == kMetadataItemPathKey) {
        return Value(path);
    }
    if (key == kMetadataItemFSContentChangeDateKey) {
        return Value(contentChangeDate);
    }
    const std::pair<const char*, bool> flags[] = {
        {kMetadataItemIsUbiquitousKey, isUbiquitous},
        {kMetadataUbiquitousItemIsDownloadedKey, isDownloaded},
        {kMetadataUbiquitousItemIsDownloadingKey, isDownloading},
        {kMetadataUbiquitousItemIsUploadedKey, isUploaded},
        {kMetadataUbiquitousItemIsUploadingKey, isUploading},
    };
    for (const auto& [name, flag] : flags) {
        if (key == name) {
            return Value(flag);
        }
    }
    return Value();
}

// Goes through valueForAttribute for each key, so both give the same values. A new attribute has
// to be added in both places: listed only here, it would be stored as an empty Value.
Value MetadataItem::attributes() const {
    Value::Dictionary dictionary;
    for (const char* key :
         {kMetadataItemURLKey, kMetadataItemPathKey, kMetadataItemFSContentChangeDateKey,
          kMetadataItemIsUbiquitousKey, kMetadataUbiquitousItemIsDownloadedKey,
          kMetadataUbiquitousItemIsDownloadingKey, kMetadataUbiquitousItemIsUploadedKey,
          kMetadataUbiquitousItemIsUploadingKey}) {
        dictionary[key] = valueForAttribute(key);
    }
    return Value(std::move(dictionary));
}

}  // namespace pf

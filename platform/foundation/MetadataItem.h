// pf::MetadataItem: one result of a metadata query over the iCloud container: the file's URL,
// path, content-change date and iCloud status, readable by the platform's attribute names.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "platform/foundation/Date.h"
#include "platform/foundation/URL.h"
#include "platform/foundation/Value.h"

namespace pf {

inline constexpr const char* kMetadataItemURLKey = "NSMetadataItemURLKey";
inline constexpr const char* kMetadataItemPathKey = "NSMetadataItemPathKey";
inline constexpr const char* kMetadataItemFSContentChangeDateKey =
    "NSMetadataItemFSContentChangeDateKey";
inline constexpr const char* kMetadataItemIsUbiquitousKey = "NSMetadataItemIsUbiquitousKey";
inline constexpr const char* kMetadataUbiquitousItemIsDownloadedKey =
    "NSMetadataUbiquitousItemIsDownloadedKey";
inline constexpr const char* kMetadataUbiquitousItemIsDownloadingKey =
    "NSMetadataUbiquitousItemIsDownloadingKey";
inline constexpr const char* kMetadataUbiquitousItemIsUploadedKey =
    "NSMetadataUbiquitousItemIsUploadedKey";
inline constexpr const char* kMetadataUbiquitousItemIsUploadingKey =
    "NSMetadataUbiquitousItemIsUploadingKey";

struct MetadataItem {
    URL url;
    std::string path;
    Date contentChangeDate;
    bool isUbiquitous = false;
    bool isDownloaded = true;
    bool isDownloading = false;
    bool isUploaded = true;
    bool isUploading = false;

    // Reads the file at `path` and its iCloud status; nullopt when it is gone or unreadable.
    static std::optional<MetadataItem> itemAtPath(const std::string& path);

    // The value under one of the keys above (the URL as its absolute string); null otherwise.
    Value valueForAttribute(std::string_view key) const;
    // Every attribute above in one dictionary, for predicates that read key paths.
    Value attributes() const;

    friend bool operator==(const MetadataItem&, const MetadataItem&) = default;
};

}  // namespace pf

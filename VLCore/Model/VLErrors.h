// The journal store's error domain and codes, shared by entry files, the
// package, the security file and everyone who tests for "not downloaded".
#pragma once

#include <string>

namespace pf {
struct Error;
}

inline constexpr const char* VLErrorDomain = "VLErrorDomain";

enum VLErrorCode : long {
    VLErrorMalformedEntry = 2,       // entry file unreadable or malformed
    VLErrorNotADirectory = 3,        // package path is not a directory
    VLErrorNotFound = 4,             // package or its entries folder not found
    VLErrorConflictingSecurity = 5,  // a conflicting security file exists
    VLErrorNotDownloaded = 8,        // iCloud file not downloaded yet
};

// Descriptions; "%@" stands for a path or URL, filled by VLErrorMessage.
inline constexpr const char* VLErrorMessageMalformedEntry = "Malformed Vorlin Journal entry file";
inline constexpr const char* VLErrorMessageNoEntryProperties =
    "Entry properties file does not exist";
inline constexpr const char* VLErrorMessageUnableToRead = "Unable to read file - %@";
inline constexpr const char* VLErrorMessageInvalidFormat = "Invalid file format - %@";
inline constexpr const char* VLErrorMessageResourceValues = "Unable to read resource values: %@";
inline constexpr const char* VLErrorMessageNotADirectory = "%@ is not a directory";
inline constexpr const char* VLErrorMessageNotFound = "%@ not found";
inline constexpr const char* VLErrorMessageConflictingSecurity =
    "Conflicting security file at %@. Overwriting could cause permanent data loss.";
inline constexpr const char* VLErrorMessageEntryTooLarge = "Entry file too large to read - %@";
inline constexpr const char* VLErrorMessageEntryTooLargeToSave = "Entry too large to save";
inline constexpr const char* VLErrorMessageNotDownloaded = "File has not downloaded yet: %@";

// Replaces the first "%@" of a message with the argument.
std::string VLErrorMessage(const char* format, const std::string& argument);

// An error of VLErrorDomain; the description becomes the localized
// description and the underlying error is attached, each only when given.
pf::Error errorWithCode(long code, const std::string& description,
                        const pf::Error* underlyingError = nullptr);

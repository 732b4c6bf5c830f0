// The storage service's error domain: HTTP statuses other than 200, plus the client's own codes.
#pragma once

inline constexpr const char* DBServiceErrorDomain = "DBServiceErrorDomain";

enum DBServiceErrorCode : int {
    DBErrorDownloadSizeMismatch = 1000,
    DBErrorUploadSourceMissing = 1001,
    DBErrorTemporaryFileWrite = 1002,
    DBErrorUploadSourceIsFolder = 1003,
    DBErrorWrongJSONType = 1004,
};

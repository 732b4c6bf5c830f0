// The platform's URL error domain: the codes connections fail with and the error records
// that carry them (with the failing URL, never its user or password).
#pragma once

#include <cstdint>
#include <string>

#include "platform/foundation/Error.h"
#include "platform/foundation/URL.h"

namespace pf {

inline constexpr const char* kURLErrorDomain = "NSURLErrorDomain";
inline constexpr const char* kURLErrorFailingURLStringKey = "NSErrorFailingURLStringKey";

enum URLErrorCode : int64_t {
    kURLErrorUnknown = -1,
    kURLErrorCancelled = -999,
    kURLErrorBadURL = -1000,
    kURLErrorTimedOut = -1001,
    kURLErrorUnsupportedURL = -1002,
    kURLErrorCannotFindHost = -1003,
    kURLErrorCannotConnectToHost = -1004,
    kURLErrorNetworkConnectionLost = -1005,
    kURLErrorHTTPTooManyRedirects = -1007,
    kURLErrorNotConnectedToInternet = -1009,
    kURLErrorBadServerResponse = -1011,
    kURLErrorUserCancelledAuthentication = -1012,
    kURLErrorCannotDecodeContentData = -1016,
    kURLErrorAppTransportSecurityRequiresSecureConnection = -1022,
    kURLErrorFileDoesNotExist = -1100,
    kURLErrorDataLengthExceedsMaximum = -1103,
    kURLErrorSecureConnectionFailed = -1200,
    kURLErrorServerCertificateHasBadDate = -1201,
    kURLErrorServerCertificateUntrusted = -1202,
    kURLErrorCannotCreateFile = -3000,
    kURLErrorCannotWriteToFile = -3003,
};

// The URL as text without user and password, for error records.
std::string urlStringWithoutCredentials(const URL& url);

// An error of the URL domain for `url`, with the platform's description of `code`.
Error urlError(int64_t code, const URL& url, std::string failureReason = {});

}  // namespace pf

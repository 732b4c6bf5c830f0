// Error records of the URL domain.
#include "platform/net/URLError.h"

namespace pf {
namespace {

// Builds the error records of the URL domain. urlError looks up the text for a code here, with one
// common text for codes the switch does not list, and adds the failing URL once
// urlStringWithoutCredentials has trimmed it. No state is kept, and the texts are string literals,
// so the returned pointer stays valid for the whole run.
const char* descriptionOf(int64_t code) {
    switch (code) {
        case kURLErrorCancelled:
            return "cancelled";
        case kURLErrorBadURL:
            return "bad URL";
        case kURLErrorTimedOut:
            return "The request timed out.";
        case kURLErrorUnsupportedURL:
            return "unsupported URL";
        case kURLErrorCannotFindHost:
            return "A server with the specified hostname could not be found.";
        case kURLErrorCannotConnectToHost:
            return "Could not connect to the server.";
        case kURLErrorNetworkConnectionLost:
            return "The network connection was lost.";
        case kURLErrorHTTPTooManyRedirects:
            return "too many HTTP redirects";
        case kURLErrorNotConnectedToInternet:
            return "The Internet connection appears to be offline.";
        case kURLErrorBadServerResponse:
            return "bad server response";
        case kURLErrorUserCancelledAuthentication:
            return "cancelled authentication";
        case kURLErrorCannotDecodeContentData:
            return "cannot decode content data";
        case kURLErrorAppTransportSecurityRequiresSecureConnection:
            return "The resource could not be loaded because the App Transport Security policy "
                   "requires the use of a secure connection.";
        case kURLErrorFileDoesNotExist:
            return "The requested URL was not found on this server.";
        case kURLErrorDataLengthExceedsMaximum:
            return "resource exceeds maximum size";
        case kURLErrorSecureConnectionFailed:
            return "An SSL error has occurred and a secure connection to the server cannot be "
                   "made.";
        case kURLErrorServerCertificateHasBadDate:
            return "The certificate for this server has expired.";
        case kURLErrorServerCertificateUntrusted:
            return "The certificate for this server is invalid.";
        case kURLErrorCannotCreateFile:
            return "cannot create file";
        case kURLErrorCannotWriteToFile:
            return "cannot write to file";
        default:
            return "unknown error";
    }
}

}  // namespace

std::string urlStringWithoutCredentials(const URL& url) {
    std::string text = url.absoluteString();
    size_t begin = text.find("://");
    if (begin == std::string::npos) {
        return text;
    }
    begin += 3;
    size_t end = text.find_first_of("/?#", begin);
    // Searching backwards from the end of the authority passes over an '@' in the path or query,
    // and stopping at the last one removes the whole of a password that contains '@' itself.
    size_t at = text.rfind('@', end == std::string::npos ? text.size() : end);
    // An '@' before begin lies outside the authority, and the unsigned length of the erase would
    // wrap around for it.
    if (at != std::string::npos && at >= begin) {
        text.erase(begin, at + 1 - begin);
    }
    size_t fragment = text.find('#');
    return fragment == std::string::npos ? text : text.substr(0, fragment);
}

Error urlError(int64_t code, const URL& url, std::string failureReason) {
    Error error(kURLErrorDomain, code, descriptionOf(code), std::move(failureReason));
    // An empty URL leaves the key out, so readers of userInfo must allow for its absence.
    if (!url.isEmpty()) {
        error.userInfo.emplace(kURLErrorFailingURLStringKey, urlStringWithoutCredentials(url));
    }
    return error;
}

}  // namespace pf

// The shared engine profile, load errors in the platform's codes, script answers as strings.
#include "platform/ui/web/WebSupport.h"

#include <QLocale>
#include <QWebEngineProfile>

#include <cmath>
#include <filesystem>
#include <optional>
#include <string>

#include "platform/foundation/Container.h"
#include "platform/net/URLError.h"

namespace pf::ui {

namespace {

// Not among the codes the URL connections produce.
constexpr int64_t kURLErrorNoPermissionsToReadFile = -1102;

std::optional<std::string>& userAgentSetting() {
    static std::optional<std::string> agent;
    return agent;
}

std::weak_ptr<QWebEngineProfile>& liveProfile() {
    static std::weak_ptr<QWebEngineProfile> profile;
    return profile;
}

}  // namespace

std::shared_ptr<QWebEngineProfile> sharedWebProfile() {
    if (auto profile = liveProfile().lock())
        return profile;
    // No storage name: off the record, so pages keep nothing on disk; what the engine still
    // writes goes to the container's caches.
    auto profile = std::make_shared<QWebEngineProfile>();
    std::string caches = Container::current()->cachesPath() + "/WebView";
    std::error_code ignored;
    std::filesystem::create_directories(caches, ignored);
    profile->setCachePath(QString::fromStdString(caches));
    profile->setPersistentStoragePath(QString::fromStdString(caches + "/Storage"));
    profile->setDownloadPath(QString::fromStdString(caches + "/Downloads"));
    profile->setHttpCacheType(QWebEngineProfile::MemoryHttpCache);
    profile->setPersistentCookiesPolicy(QWebEngineProfile::NoPersistentCookies);
    profile->setSpellCheckEnabled(false);
    if (userAgentSetting())
        profile->setHttpUserAgent(QString::fromStdString(*userAgentSetting()));
    liveProfile() = profile;
    return profile;
}

std::string configuredUserAgent() {
    if (userAgentSetting())
        return *userAgentSetting();
    return sharedWebProfile()->httpUserAgent().toStdString();
}

void configureUserAgent(const std::string& userAgent) {
    userAgentSetting() = userAgent;
    if (auto profile = liveProfile().lock())
        profile->setHttpUserAgent(QString::fromStdString(userAgent));
}

Error webLoadError(int engineCode, const QUrl& url) {
    int64_t code = kURLErrorUnknown;
    switch (engineCode) {
        case -3:  // aborted
            code = kURLErrorCancelled;
            break;
        case -6:  // file not found
            code = kURLErrorFileDoesNotExist;
            break;
        case -7:    // timed out
        case -118:  // connection timed out
            code = kURLErrorTimedOut;
            break;
        case -10:  // access denied
        case -20:  // blocked by client: a local file outside the allowed folder
        case -27:  // blocked by response
            code = kURLErrorNoPermissionsToReadFile;
            break;
        case -100:  // connection closed
        case -101:  // connection reset
        case -324:  // empty response
            code = kURLErrorNetworkConnectionLost;
            break;
        case -102:  // connection refused
        case -104:  // connection failed
        case -109:  // address unreachable
        case -312:  // unsafe port
            code = kURLErrorCannotConnectToHost;
            break;
        case -105:  // name not resolved
            code = kURLErrorCannotFindHost;
            break;
        case -106:  // internet disconnected
            code = kURLErrorNotConnectedToInternet;
            break;
        case -300:  // invalid URL
            code = kURLErrorBadURL;
            break;
        case -301:  // disallowed scheme
        case -302:  // unknown scheme
            code = kURLErrorUnsupportedURL;
            break;
        case -310:  // too many redirects
            code = kURLErrorHTTPTooManyRedirects;
            break;
        case -201:  // certificate date invalid
            code = kURLErrorServerCertificateHasBadDate;
            break;
        default:
            if (engineCode <= -200 && engineCode > -300)
                code = kURLErrorServerCertificateUntrusted;
            break;
    }
    Error error = urlError(code, toURL(url));
    if (code == kURLErrorNoPermissionsToReadFile)
        error.localizedDescription = "You do not have permission to access the requested resource.";
    return error;
}

std::string scriptResultString(const QVariant& value) {
    switch (value.typeId()) {
        case QMetaType::Bool:
            return value.toBool() ? "true" : "false";
        case QMetaType::Double:
        case QMetaType::Int:
        case QMetaType::LongLong:
        case QMetaType::UInt:
        case QMetaType::ULongLong: {
            double number = value.toDouble();
            if (std::isfinite(number) && number == std::floor(number) && std::fabs(number) < 1e15)
                return std::to_string((long long)number);
            return QString::number(number, 'g', QLocale::FloatingPointShortest).toStdString();
        }
        case QMetaType::QString:
            return value.toString().toStdString();
        default:
            return "";
    }
}

}  // namespace pf::ui

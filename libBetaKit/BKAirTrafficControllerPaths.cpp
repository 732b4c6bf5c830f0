// The controller's addresses on the service and its files in the cache folder.
#include <sys/stat.h>

#include <mutex>

#include "libBetaKit/BKAirTrafficController.h"
#include "platform/foundation/Container.h"
#include "platform/foundation/UserDefaults.h"
#include "platform/security/Digest.h"

std::string BKAirTrafficController::serviceDomain() {
    auto domain = pf::UserDefaults::standard()->stringForKey(kServiceDomainKey);
    return domain && !domain->empty() ? *domain : kDefaultServiceDomain;
}

std::string BKAirTrafficController::serviceBaseURL(const std::string& tokenHash) {
    auto base = pf::UserDefaults::standard()->stringForKey(kServiceBaseURLKey);
    if (base && !base->empty())
        return base->back() == '/' ? *base : *base + "/";
    if (tokenHash.empty())
        return "https://" + serviceDomain() + "/";
    return "https://" + tokenHash + "." + serviceDomain() + "/";
}

std::string BKAirTrafficController::tokenURL(const std::string& tokenHash) {
    return serviceBaseURL(tokenHash) + "flightdeck/1.0/tokens.json";
}

std::string BKAirTrafficController::postURL(const std::string& tokenHash) {
    return serviceBaseURL(tokenHash) + "flightdeck/1.0/sessions.json";
}

std::string BKAirTrafficController::answersURL(const std::string& tokenHash) {
    return serviceBaseURL(tokenHash) + "flightdeck/1.0/answers.json";
}

std::string BKAirTrafficController::webManifestPath(const std::string& tokenHash) {
    return serviceBaseURL(tokenHash) + "flightdeck/1.0/manifest/";
}

std::string BKAirTrafficController::cacheFolderName() {
    std::string domain = serviceDomain(), name;
    size_t end = domain.size();
    while (end > 0) {
        size_t dot = domain.rfind('.', end - 1);
        size_t start = dot == std::string::npos ? 0 : dot + 1;
        if (!name.empty())
            name += '.';
        name += domain.substr(start, end - start);
        end = dot == std::string::npos ? 0 : dot;
    }
    return name;
}

std::string BKAirTrafficController::cachePath() {
    std::string caches = pf::Container::current()->cachesPath();
    ::mkdir(caches.c_str(), 0755);
    std::string path = caches + "/" + cacheFolderName();
    ::mkdir(path.c_str(), 0755);
    return path;
}

std::string BKAirTrafficController::questionManifestPath() {
    return cachePath() + "/QuestionManifest.json";
}

std::string BKAirTrafficController::eventsJsonPath() {
    return cachePath() + "/BKBlackBox.json";
}

std::string BKAirTrafficController::answersJsonPath() {
    return cachePath() + "/BKAnswers.json";
}

std::string BKAirTrafficController::previousAnswerURL() {
    return cachePath() + "/BKAnswersManifeset.json";
}

std::string BKAirTrafficController::sha1Hex(const std::string& text) {
    pf::SHA1Digest digest = pf::SHA1(pf::bytesOf(text));
    static constexpr char kDigits[] = "0123456789abcdef";
    std::string hex;
    for (uint8_t byte : digest) {
        hex += kDigits[byte >> 4];
        hex += kDigits[byte & 15];
    }
    return hex;
}

namespace {

std::mutex gSessionMutex;
std::optional<std::string> gSessionId;

}  // namespace

std::optional<std::string> BKAirTrafficController::currentSessionId() {
    std::lock_guard lock(gSessionMutex);
    return gSessionId;
}

void BKAirTrafficController::setCurrentSessionId(std::optional<std::string> sessionId) {
    std::lock_guard lock(gSessionMutex);
    gSessionId = std::move(sessionId);
}

std::optional<std::string> BKAirTrafficController::logPath() {
    std::optional<std::string> session = currentSessionId();
    if (!session || session->empty())
        return std::nullopt;
    return cachePath() + "/" + *session;
}

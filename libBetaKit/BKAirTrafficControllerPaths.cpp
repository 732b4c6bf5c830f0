// The controller's addresses on the service and its files in the cache folder.
#include <mutex>

#include "libBetaKit/BKAirTrafficController.h"
#include "libBetaKit/BKNetworkManager.h"
#include "libBetaKit/BKServiceAddresses.h"

// Builds the service addresses and cache file paths as strings and holds the id of the current
// session. Addresses and the cache folder are asked of BKServiceAddresses on each call, so nothing
// is remembered here except the session id. That id is shared by the whole process, and logPath()
// derives the log's base path from it.
std::string BKAirTrafficController::cachePath() {
    return BKServiceAddresses::cachePath();
}

std::string BKAirTrafficController::serviceDomain() {
    return BKServiceAddresses::settings().domain;
}

std::string BKAirTrafficController::tokenURL() {
    return BKServiceAddresses::tokenURL().absoluteString();
}

std::string BKAirTrafficController::postURL() {
    return BKServiceAddresses::postURL().absoluteString();
}

std::string BKAirTrafficController::answersURL() {
    return BKServiceAddresses::answersURL().absoluteString();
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

// This is a plain file path in spite of its name; seedFromCache reads the answer manifest from it.
std::string BKAirTrafficController::previousAnswerURL() {
    return cachePath() + "/BKAnswersManifeset.json";
}

void BKAirTrafficController::setPerformNetworkCompletionsOnMainThread(bool onMain) {
    BKNetworkManager::setPerformNetworkCompletionsOnMainThread(onMain);
}

namespace {

// Guards gSessionId. Both accessors pass the id by value, so no reference to it escapes the lock.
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

// The path has no extension, which callers append. An empty id counts as no session, since the
// result would otherwise be the folder with a bare slash.
std::optional<std::string> BKAirTrafficController::logPath() {
    std::optional<std::string> session = currentSessionId();
    if (!session || session->empty())
        return std::nullopt;
    return cachePath() + "/" + *session;
}

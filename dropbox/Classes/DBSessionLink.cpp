// DBSession's link flow: the application scheme, starting a link (service app or web login) and
// taking the answer, which links only while a link of this application is pending.
#include <cstdio>
#include <map>
#include <mutex>

#include "dropbox/Classes/DBClientLog.h"
#include "dropbox/Classes/DBConnectController.h"
#include "dropbox/Classes/DBRestClient.h"
#include "dropbox/Classes/DBSession.h"
#include "dropbox/Classes/DropboxQueryString.h"
#include "dropbox/Classes/OAuthKit/OAuthKitURLEscapingAdditions.h"
#include "platform/dispatch/Clock.h"
#include "platform/foundation/Bundle.h"
#include "platform/security/Digest.h"
#include "platform/ui/Application.h"
#include "platform/ui/Device.h"

namespace {

constexpr const char* kAPIVersion = "1";
constexpr const char* kServiceAppScheme = "dbapi-1";
// Long enough to log in on the web, short enough that a stale link cannot be answered later.
constexpr double kPendingLinkSeconds = 600;

std::mutex pendingMutex;
std::map<std::string, double> pendingLinks;  // app key -> deadline on the monotonic clock

void beginPendingLink(const std::string& appKey) {
    std::lock_guard lock(pendingMutex);
    pendingLinks[appKey] = pf::Clock::uptime() + kPendingLinkSeconds;
}

// Ends the app key's pending link; true when there was one still in time.
bool endPendingLink(const std::string& appKey) {
    std::lock_guard lock(pendingMutex);
    auto it = pendingLinks.find(appKey);
    if (it == pendingLinks.end()) {
        return false;
    }
    bool inTime = pf::Clock::uptime() <= it->second;
    pendingLinks.erase(it);
    return inTime;
}

std::string stringParam(const pf::Value::Dictionary& params, const char* key) {
    auto it = params.find(key);
    const std::string* value = it == params.end() ? nullptr : it->second.string();
    return value ? *value : std::string();
}

}  // namespace

std::string DBSession::appScheme() const {
    return "db-" + baseCredentials_.at(kOAuthKitCredentialConsumerKey);
}

bool DBSession::appConformsToScheme() const {
    std::string scheme = appScheme();
    for (const auto& type : pf::Bundle::main().urlTypes()) {
        for (const auto& registered : type.schemes) {
            if (registered == scheme) {
                return true;
            }
        }
    }
    return false;
}

std::string DBSession::secretDigest(const std::string& appSecret) {
    pf::SHA1Digest digest = pf::SHA1(pf::bytesOf(appSecret));
    uint32_t tail = uint32_t(digest[16]) << 24 | uint32_t(digest[17]) << 16 |
                    uint32_t(digest[18]) << 8 | uint32_t(digest[19]);
    char text[9];
    std::snprintf(text, sizeof text, "%x", tail);
    return text;
}

pf::Value::Dictionary DBSession::parseURLParams(std::string_view query) {
    return dictionaryWithQueryString(query);
}

void DBSession::resetPendingLinks() {
    std::lock_guard lock(pendingMutex);
    pendingLinks.clear();
}

void DBSession::linkUserId(const std::optional<std::string>& userId, DBLinkPresenter* controller) {
    if (!appConformsToScheme()) {
        DBClientLogError(
            "dropbox client: unable to link; app isn't registered for correct URL scheme (%s)",
            appScheme().c_str());
        return;
    }
    const std::string& appKey = baseCredentials_.at(kOAuthKitCredentialConsumerKey);
    std::string suffix;
    if (userId && *userId != kDBSessionUnknownUserId) {
        suffix = "&u=" + stringByAddingURIPercentEscapes(*userId);
    }
    std::string credentials = "?k=" + stringByAddingURIPercentEscapes(appKey) + "&s=" +
                              secretDigest(baseCredentials_.at(kOAuthKitCredentialConsumerSecret));
    std::string probe = std::string(kServiceAppScheme) + "://" + kAPIVersion + "/connect";
    pf::ui::Application& application = pf::ui::Application::shared();
    if (application.canOpenURL(probe)) {
        beginPendingLink(appKey);
        application.openURL(probe + credentials + suffix);
        return;
    }
    auto self = weak_from_this().lock();
    std::optional<pf::URL> page =
        pf::URL::parse(DBRestClient::Endpoints::fromSettings().web + "/" + kAPIVersion +
                       "/connect_login" + credentials + "&easl=1" + suffix);
    if (!controller || !self || !page) {
        DBClientLogError("dropbox client: unable to present the Dropbox login");
        return;
    }
    beginPendingLink(appKey);
    controller->presentLoginController(DBConnectController::initWithUrl(*page, controller, self),
                                       pf::ui::Device::isPad());
}

bool DBSession::handleOpenURL(const std::string& url) {
    std::string prefix = appScheme() + "://" + kAPIVersion + "/";
    if (!url.starts_with(prefix)) {
        return false;
    }
    std::optional<pf::URL> parsed = pf::URL::parse(url);
    std::vector<std::string> components;
    if (parsed) {
        components = parsed->pathComponents();
    }
    std::string action = components.size() >= 2 ? components[1] : std::string();
    const std::string& appKey = baseCredentials_.at(kOAuthKitCredentialConsumerKey);
    if (action == "connect") {
        bool pending = endPendingLink(appKey);
        pf::Value::Dictionary params = parseURLParams(parsed->query().value_or(""));
        std::string token = stringParam(params, "oauth_token");
        std::string secret = stringParam(params, "oauth_token_secret");
        std::string user = stringParam(params, "uid");
        if (!pending) {
            DBClientLogWarning(
                "dropbox client: ignoring a link answer no link of this app asked for");
        } else if (token.empty() || secret.empty() || user.empty()) {
            DBClientLogWarning("dropbox client: ignoring an incomplete link answer");
        } else {
            updateAccessToken(token, secret, user);
        }
    } else if (action == "cancel") {
        endPendingLink(appKey);
        DBClientLogInfo("dropbox client: user cancelled Dropbox link");
    }
    return true;
}

// DBSession's link flow: the application scheme, starting a link (service app or web login) and
// taking the answer, which links only while a link of this application is pending and only
// with that link's state or its in-app login page's marker.
#include <algorithm>
#include <cstdio>
#include <map>
#include <mutex>
#include <optional>
#include <utility>

#include "dropbox/Classes/DBClientLog.h"
#include "dropbox/Classes/DBConnectController.h"
#include "dropbox/Classes/DBRestClient.h"
#include "dropbox/Classes/DBSession.h"
#include "dropbox/Classes/DropboxQueryString.h"
#include "dropbox/Classes/OAuthKit/OAuthKitURLEscapingAdditions.h"
#include "platform/dispatch/Clock.h"
#include "platform/foundation/Bundle.h"
#include "platform/security/Digest.h"
#include "platform/security/Random.h"
#include "platform/ui/Application.h"
#include "platform/ui/Device.h"

namespace {

// Used both in the links sent out and in the prefix handleOpenURL() accepts, so a change affects
// both directions.
constexpr const char* kAPIVersion = "1";
constexpr const char* kServiceAppScheme = "dbapi-1";
// Long enough to log in on the web, short enough that a stale link cannot be answered later.
constexpr double kPendingLinkSeconds = 600;
// The query key of the in-app login page's marker.
constexpr const char* kMarkerKey = "login_marker";

// State and marker are made together, and either one is enough to accept an answer. They are
// separate because the state leaves the process with the request, while the marker proves that the
// answer came through the in-app page.
struct PendingLink {
    double deadline = 0;  // on the monotonic clock
    std::string state;    // travels with the request; the service's app may echo it
    std::string marker;   // never leaves the process: only the in-app login page adds it
};

// Guards pendingLinks. The map is shared by the whole process, so two sessions with the same app
// key see the same pending link.
std::mutex pendingMutex;
std::map<std::string, PendingLink> pendingLinks;  // by app key

// Sixteen random bytes become 32 lowercase hex digits, high half first: the byte 0xa7 gives "a7".
// Such text needs no escaping in a URL.
std::optional<std::string> randomHex() {
    std::optional<pf::Bytes> random = pf::randomBytes(16);
    if (!random) {
        return std::nullopt;
    }
    static const char* hex = "0123456789abcdef";
    std::string text;
    for (uint8_t byte : *random) {
        text += hex[byte >> 4];
        text += hex[byte & 15];
    }
    return text;
}

// A new pending link for the app key and its state; nullopt when no random state can be made.
std::optional<std::string> beginPendingLink(const std::string& appKey) {
    std::optional<std::string> state = randomHex();
    std::optional<std::string> marker = randomHex();
    if (!state || !marker) {
        return std::nullopt;
    }
    // Taken only after both random texts exist, so a failure leaves an earlier pending link
    // untouched.
    std::lock_guard lock(pendingMutex);
    // A new link replaces the app key's earlier one, whose state and marker then no longer match.
    // Begun at uptime 100, it can be answered up to and including 700.
    pendingLinks[appKey] = {pf::Clock::uptime() + kPendingLinkSeconds, *state, *marker};
    return state;
}

// The app key's live pending link, forgetting an expired one. Called with the lock held.
PendingLink* livePendingLink(const std::string& appKey) {
    auto it = pendingLinks.find(appKey);
    if (it == pendingLinks.end()) {
        return nullptr;
    }
    // Expiry is checked on access; no timer runs. The returned pointer refers into the map, so it
    // must not be used once the lock is released or the entry erased.
    if (pf::Clock::uptime() > it->second.deadline) {
        pendingLinks.erase(it);
        return nullptr;
    }
    return &it->second;
}

// Looks at every character instead of stopping at the first difference, so the time taken does not
// reveal how much of a guess was right. Any differing bit stays set in the result: "ab" and "ac"
// leave 1.
bool sameText(const std::string& a, const std::string& b) {
    if (a.size() != b.size()) {
        return false;
    }
    unsigned char difference = 0;
    for (size_t i = 0; i < a.size(); ++i) {
        difference |= static_cast<unsigned char>(a[i] ^ b[i]);
    }
    return difference == 0;
}

enum class Answer { Accepted, NotPending, NotOurs };

// Ends the app key's pending link when the answer belongs to it: it carries the link's state
// or its login page's marker. Another answer leaves the link pending for the real one.
Answer endPendingLink(const std::string& appKey, const std::string& state,
                      const std::string& marker) {
    std::lock_guard lock(pendingMutex);
    PendingLink* link = livePendingLink(appKey);
    if (!link) {
        return Answer::NotPending;
    }
    // An empty text means the answer carried no such parameter, and it must not count as a match.
    bool stated = !state.empty() && sameText(state, link->state);
    bool marked = !marker.empty() && sameText(marker, link->marker);
    if (!stated && !marked) {
        return Answer::NotOurs;
    }
    // Erased under the same lock as the check, so each link is accepted once; the same answer
    // given again finds nothing pending.
    pendingLinks.erase(appKey);
    return Answer::Accepted;
}

void cancelPendingLink(const std::string& appKey) {
    std::lock_guard lock(pendingMutex);
    pendingLinks.erase(appKey);
}

// Absent and non-string values both become empty, so the callers need only one test for a missing
// parameter.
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
    // A SHA-1 digest has 20 bytes; the last four are joined with the first of them highest, so 12
    // 34 56 78 prints as "12345678".
    uint32_t tail = uint32_t(digest[16]) << 24 | uint32_t(digest[17]) << 16 |
                    uint32_t(digest[18]) << 8 | uint32_t(digest[19]);
    // Room for the eight hex digits of a 32-bit number and the closing zero.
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

std::optional<std::string> DBSession::markedLinkAnswer(const std::string& url) const {
    std::string marker;
    {
        // The lock covers only the lookup and the copy of the marker, since the link may be
        // replaced or erased as soon as it is released.
        std::lock_guard lock(pendingMutex);
        PendingLink* link = livePendingLink(baseCredentials_.at(kOAuthKitCredentialConsumerKey));
        if (!link) {
            return std::nullopt;
        }
        marker = link->marker;
    }
    // A marker the page wrote itself goes: only ours may travel with the answer.
    size_t end = url.find('#');
    // The fragment is cut off first and put back last: a '?' inside it must not be taken for the
    // query, and a marker placed after '#' would not be part of the query.
    std::string head = url.substr(0, end);
    std::string tail = end == std::string::npos ? std::string() : url.substr(end);
    size_t mark = head.find('?');
    std::string marked = head.substr(0, mark);
    char separator = '?';
    if (mark != std::string::npos) {
        std::string query = head.substr(mark + 1);
        size_t start = 0;
        // Rebuilds the query item by item, dropping empty ones. The min() turns "no further '&'"
        // into the end of the query, and start then passes the size and ends the loop.
        while (start <= query.size()) {
            size_t stop = std::min(query.find('&', start), query.size());
            std::string item = query.substr(start, stop - start);
            // An item without '=' is compared whole, so a bare "login_marker" is dropped as well.
            if (!item.empty() && item.substr(0, item.find('=')) != kMarkerKey) {
                marked += separator + item;
                separator = '&';
            }
            start = stop + 1;
        }
    }
    return marked + separator + kMarkerKey + "=" + marker + tail;
}

bool DBSession::isLinkPending() const {
    std::lock_guard lock(pendingMutex);
    // Asking also removes the link if its time has run out.
    return livePendingLink(baseCredentials_.at(kOAuthKitCredentialConsumerKey)) != nullptr;
}

void DBSession::cancelLink() {
    cancelPendingLink(baseCredentials_.at(kOAuthKitCredentialConsumerKey));
}

// Everything that can be checked beforehand is checked before beginPendingLink(), so a start that
// cannot succeed does not replace a link already waiting. The answer comes back later through
// handleOpenURL().
void DBSession::linkUserId(const std::optional<std::string>& userId, DBLinkPresenter* controller) {
    if (!appConformsToScheme()) {
        DBClientLogError(
            "dropbox client: unable to link; app isn't registered for correct URL scheme (%s)",
            appScheme().c_str());
        return;
    }
    const std::string& appKey = baseCredentials_.at(kOAuthKitCredentialConsumerKey);
    std::string suffix;
    // The placeholder id exists only on this side, so it is not sent as a user to link.
    if (userId && *userId != kDBSessionUnknownUserId) {
        suffix = "&u=" + stringByAddingURIPercentEscapes(*userId);
    }
    std::string credentials = "?k=" + stringByAddingURIPercentEscapes(appKey) + "&s=" +
                              secretDigest(baseCredentials_.at(kOAuthKitCredentialConsumerSecret));
    std::string probe = std::string(kServiceAppScheme) + "://" + kAPIVersion + "/connect";
    pf::ui::Application& application = pf::ui::Application::shared();
    bool serviceApp = application.canOpenURL(probe);
    // Empty when no shared_ptr owns the session. Only the web login needs it, because the login
    // controller is handed a shared pointer to the session.
    auto self = weak_from_this().lock();
    std::string web = DBRestClient::Endpoints::fromSettings().web;
    if (!serviceApp && (!controller || !self || !pf::URL::parse(web))) {
        DBClientLogError("dropbox client: unable to present the Dropbox login");
        return;
    }
    std::optional<std::string> state = beginPendingLink(appKey);
    if (!state) {
        DBClientLogError("dropbox client: unable to link; no random state");
        return;
    }
    // Only the state goes into the request; the marker is left out of both kinds of link.
    suffix += "&state=" + *state;
    if (serviceApp) {
        application.openURL(probe + credentials + suffix);
        return;
    }
    std::optional<pf::URL> page = pf::URL::parse(web + "/" + kAPIVersion + "/connect_login" +
                                                 credentials + "&easl=1" + suffix);
    // The pending link already exists here, so it has to be withdrawn when no page can be shown to
    // answer it.
    if (!page) {
        cancelPendingLink(appKey);
        DBClientLogError("dropbox client: unable to present the Dropbox login");
        return;
    }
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
        pf::Value::Dictionary params = parseURLParams(parsed->query().value_or(""));
        std::string token = stringParam(params, "oauth_token");
        std::string secret = stringParam(params, "oauth_token_secret");
        std::string user = stringParam(params, "uid");
        // Settled before the tokens are looked at. An answer with the right state but without a
        // token, secret or uid therefore uses up the link, and the user has to start again.
        Answer answer =
            endPendingLink(appKey, stringParam(params, "state"), stringParam(params, kMarkerKey));
        if (answer == Answer::NotPending) {
            DBClientLogWarning(
                "dropbox client: ignoring a link answer no link of this app asked for");
        } else if (answer == Answer::NotOurs) {
            DBClientLogWarning(
                "dropbox client: ignoring a link answer without the state of the pending link");
        } else if (token.empty() || secret.empty() || user.empty()) {
            DBClientLogWarning("dropbox client: ignoring an incomplete link answer");
        } else {
            // Reached only with a matching state or marker and all three values present; it stores
            // the tokens and saves all users at once.
            updateAccessToken(token, secret, user);
        }
    } else if (action == "cancel") {
        cancelPendingLink(appKey);
        DBClientLogInfo("dropbox client: user cancelled Dropbox link");
    }
    // Also true for ignored answers: the result says whose URL it was, not whether a user was
    // linked. Callers can use isLinked() for that.
    return true;
}

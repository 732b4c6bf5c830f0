// Credential storage, challenges and the Basic answer of URL connections.
#include "platform/net/URLAuthentication.h"

#include <openssl/evp.h>

#include <algorithm>
#include <cctype>

namespace pf {
namespace {

// Parses a server's authentication challenge, keeps credentials in memory and builds the Basic
// answer. protectionSpaceFor() turns the header into a URLProtectionSpace, which is the key for
// URLCredentialStorage and also tells authorizationValue() whether it can answer. Storage keeps
// credentials by space and user, plus the name of one default user for a space, both under one
// mutex. URLAuthenticationChallenge carries a single decision back to its responder, however many
// copies of it exist.
std::string lowercase(std::string_view text) {
    std::string out(text);
    std::transform(out.begin(), out.end(), out.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return out;
}

// The realm="..." parameter of a challenge, with quoted-pair escapes undone.
std::string realmOf(std::string_view params) {
    std::string lower = lowercase(params);
    // Lowercasing changes no lengths, so this position is also valid in params, from which the
    // realm is read with its case intact.
    size_t at = lower.find("realm=");
    if (at == std::string::npos) {
        return {};
    }
    std::string_view rest = params.substr(at + 6);
    std::string realm;
    // An unquoted realm runs to the next comma or space, or to the end of the text.
    if (rest.empty() || rest.front() != '"') {
        size_t end = rest.find_first_of(", ");
        return std::string(rest.substr(0, end));
    }
    for (size_t i = 1; i < rest.size() && rest[i] != '"'; ++i) {
        // Drops the backslash and keeps the character after it, so a\"b inside the quotes becomes
        // a"b and does not end at the inner quote.
        if (rest[i] == '\\' && i + 1 < rest.size()) {
            ++i;
        }
        realm.push_back(rest[i]);
    }
    return realm;
}

}  // namespace

URLCredentialStorage& URLCredentialStorage::shared() {
    static URLCredentialStorage storage;
    return storage;
}

std::map<std::string, URLCredential> URLCredentialStorage::credentials(
    const URLProtectionSpace& space) const {
    std::lock_guard lock(mutex_);
    auto found = credentials_.find(space);
    return found == credentials_.end() ? std::map<std::string, URLCredential>{} : found->second;
}

void URLCredentialStorage::setCredential(const URLCredential& credential,
                                         const URLProtectionSpace& space) {
    if (credential.persistence == URLCredential::Persistence::None) {
        return;  // a credential for this one answer only is never kept
    }
    std::lock_guard lock(mutex_);
    // One credential is kept per user in a space; a second one for the same user replaces the
    // first.
    credentials_[space][credential.user] = credential;
}

void URLCredentialStorage::removeCredential(const URLCredential& credential,
                                            const URLProtectionSpace& space) {
    std::lock_guard lock(mutex_);
    // Matched by user name alone, so a credential with an outdated password still removes the
    // stored one.
    credentials_[space].erase(credential.user);
    // The default goes too; otherwise a credential stored later for the same user would become the
    // default unasked.
    if (auto found = defaults_.find(space);
        found != defaults_.end() && found->second == credential.user) {
        defaults_.erase(found);
    }
}

std::optional<URLCredential> URLCredentialStorage::defaultCredential(
    const URLProtectionSpace& space) const {
    std::lock_guard lock(mutex_);
    auto user = defaults_.find(space);
    auto credentials = credentials_.find(space);
    if (user == defaults_.end() || credentials == credentials_.end()) {
        return std::nullopt;
    }
    // The default is only a user name, so a password replaced through setCredential() is the one
    // returned here.
    auto found = credentials->second.find(user->second);
    if (found == credentials->second.end()) {
        return std::nullopt;
    }
    return found->second;
}

void URLCredentialStorage::setDefaultCredential(const URLCredential& credential,
                                                const URLProtectionSpace& space) {
    setCredential(credential, space);
    if (credential.persistence == URLCredential::Persistence::None) {
        return;
    }
    // Locked only now because setCredential() takes the same mutex, which one thread cannot lock
    // twice.
    std::lock_guard lock(mutex_);
    defaults_[space] = credential.user;
}

void URLCredentialStorage::removeAll() {
    std::lock_guard lock(mutex_);
    credentials_.clear();
    defaults_.clear();
}

// Copies of a challenge share the responder and the answered flag, so an answer through one copy
// uses up all of them.
URLAuthenticationChallenge::URLAuthenticationChallenge(URLProtectionSpace space,
                                                       int previousFailureCount,
                                                       Responder responder)
    : space_(std::move(space)),
      previousFailureCount_(previousFailureCount),
      responder_(std::make_shared<Responder>(std::move(responder))),
      answered_(std::make_shared<std::atomic<bool>>(false)) {}

void URLAuthenticationChallenge::useCredential(const URLCredential& credential) const {
    answer(Answer::UseCredential, credential);
}

void URLAuthenticationChallenge::continueWithoutCredential() const {
    answer(Answer::ContinueWithoutCredential, std::nullopt);
}

void URLAuthenticationChallenge::cancel() const {
    answer(Answer::Cancel, std::nullopt);
}

void URLAuthenticationChallenge::answer(Answer answer,
                                        std::optional<URLCredential> credential) const {
    // exchange() returns the previous value, so of several threads answering at once exactly one
    // sees false and goes on.
    if (answered_->exchange(true)) {
        return;
    }
    if (*responder_) {
        (*responder_)(answer, std::move(credential));
    }
}

std::optional<URLProtectionSpace> protectionSpaceFor(const URL& url,
                                                     std::string_view wwwAuthenticate) {
    size_t start = wwwAuthenticate.find_first_not_of(" \t");
    if (start == std::string_view::npos) {
        return std::nullopt;
    }
    std::string_view value = wwwAuthenticate.substr(start);
    size_t end = value.find_first_of(" \t,");
    // For Basic realm="Files", end is 5, the scheme becomes basic and the rest yields the realm
    // Files.
    std::string scheme = lowercase(value.substr(0, end));
    URLProtectionSpace space;
    space.host = url.host();
    space.protocol = url.scheme();
    // Filling in the default port gives an https URL the same space with or without an explicit
    // 443, so stored credentials match both.
    space.port = url.port().value_or(url.scheme() == "https" ? 443 : 80);
    space.realm = end == std::string_view::npos ? "" : realmOf(value.substr(end));
    // Other schemes keep the default method, for which authorizationValue() returns nullopt, as it
    // does for Digest.
    if (scheme == "basic") {
        space.authenticationMethod = kURLAuthenticationMethodHTTPBasic;
    } else if (scheme == "digest") {
        space.authenticationMethod = kURLAuthenticationMethodHTTPDigest;
    }
    return space;
}

std::optional<std::string> authorizationValue(const URLCredential& credential,
                                              const URLProtectionSpace& space) {
    if (space.authenticationMethod != kURLAuthenticationMethodHTTPBasic) {
        return std::nullopt;
    }
    // User a with password b encodes a:b and gives Basic YTpi.
    return "Basic " + base64Encode(credential.user + ":" + credential.password);
}

std::string base64Encode(std::string_view bytes) {
    // Each started group of three bytes takes four characters: 4 bytes need 4 * (6 / 3) = 8.
    // EVP_EncodeBlock also writes a terminating zero, which lands on the string's own terminator
    // and is not counted in written.
    std::string out(4 * ((bytes.size() + 2) / 3), '\0');
    int written = EVP_EncodeBlock(reinterpret_cast<unsigned char*>(out.data()),
                                  reinterpret_cast<const unsigned char*>(bytes.data()),
                                  static_cast<int>(bytes.size()));
    out.resize(static_cast<size_t>(written));
    return out;
}

}  // namespace pf

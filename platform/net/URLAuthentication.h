// HTTP authentication for URL connections: the protection space a 401 names, credentials,
// the process-wide credential storage and the challenge a delegate answers.
#pragma once

#include <atomic>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

#include "platform/foundation/URL.h"

namespace pf {

inline constexpr const char* kURLAuthenticationMethodDefault = "NSURLAuthenticationMethodDefault";
inline constexpr const char* kURLAuthenticationMethodHTTPBasic =
    "NSURLAuthenticationMethodHTTPBasic";
inline constexpr const char* kURLAuthenticationMethodHTTPDigest =
    "NSURLAuthenticationMethodHTTPDigest";
inline constexpr const char* kURLAuthenticationMethodServerTrust =
    "NSURLAuthenticationMethodServerTrust";
inline constexpr const char* kURLAuthenticationMethodClientCertificate =
    "NSURLAuthenticationMethodClientCertificate";

struct URLProtectionSpace {
    std::string host;
    int port = 0;
    std::string protocol;  // "http" or "https"
    std::string realm;
    std::string authenticationMethod = kURLAuthenticationMethodDefault;

    auto operator<=>(const URLProtectionSpace&) const = default;
};

struct URLCredential {
    enum class Persistence { None, ForSession, Permanent };
    std::string user;
    std::string password;
    Persistence persistence = Persistence::None;

    friend bool operator==(const URLCredential&, const URLCredential&) = default;
};

// Credentials by protection space, kept in memory for the process; empty at start.
class URLCredentialStorage {
  public:
    static URLCredentialStorage& shared();

    // The credentials of `space`, by user name.
    std::map<std::string, URLCredential> credentials(const URLProtectionSpace& space) const;
    void setCredential(const URLCredential& credential, const URLProtectionSpace& space);
    void removeCredential(const URLCredential& credential, const URLProtectionSpace& space);
    std::optional<URLCredential> defaultCredential(const URLProtectionSpace& space) const;
    void setDefaultCredential(const URLCredential& credential, const URLProtectionSpace& space);
    void removeAll();

  private:
    mutable std::mutex mutex_;
    std::map<URLProtectionSpace, std::map<std::string, URLCredential>> credentials_;
    std::map<URLProtectionSpace, std::string> defaults_;
};

// One request for credentials. Exactly one answer counts; later ones are ignored. Answers
// may come from any thread.
class URLAuthenticationChallenge {
  public:
    enum class Answer { UseCredential, ContinueWithoutCredential, Cancel };
    using Responder = std::function<void(Answer, std::optional<URLCredential>)>;

    URLAuthenticationChallenge(URLProtectionSpace space, int previousFailureCount,
                               Responder responder);

    const URLProtectionSpace& protectionSpace() const { return space_; }
    // Credentials already tried in this load and refused.
    int previousFailureCount() const { return previousFailureCount_; }

    void useCredential(const URLCredential& credential) const;
    void continueWithoutCredential() const;
    void cancel() const;

  private:
    void answer(Answer answer, std::optional<URLCredential> credential) const;

    URLProtectionSpace space_;
    int previousFailureCount_;
    std::shared_ptr<Responder> responder_;
    std::shared_ptr<std::atomic<bool>> answered_;
};

// The protection space a "WWW-Authenticate" value names for `url`; nullopt when it names no
// scheme.
std::optional<URLProtectionSpace> protectionSpaceFor(const URL& url,
                                                     std::string_view wwwAuthenticate);

// The "Authorization" value for `credential` in `space`; nullopt for schemes we cannot answer.
std::optional<std::string> authorizationValue(const URLCredential& credential,
                                              const URLProtectionSpace& space);

// RFC 4648 Base64 with padding.
std::string base64Encode(std::string_view bytes);

}  // namespace pf

// The storage service's web login page, faked on its own HttpFixture beside StorageService: the
// page a link opens ("/1/connect_login?k=..&s=.."), whose form answers with an account's
// token, secret and user id only (whatever else the request carried), plus a cancel link and a
// link to a help page on another path. Point the "DBWebBaseURL" setting at baseURL().
#pragma once

#include <atomic>
#include <memory>
#include <string>
#include <vector>

#include "tests/fakes/HttpFixture.h"

namespace vltest {

class WebLoginPage {
  public:
    struct Account {
        std::string token;
        std::string tokenSecret;
        std::string uid;
    };
    static constexpr const char* kLoginPath = "/1/connect_login";
    static constexpr const char* kHelpPath = "/1/login_help";
    // What the page sets in a cookie and in the page's local storage, to look for on disk.
    static constexpr const char* kCookieValue = "loginpagecookie7f3a";
    static constexpr const char* kStoredValue = "loginpagestorage9c2e";

    // Answers logins of `appKey` whose "s" is `secretDigest`; `port` 0 takes any free one.
    WebLoginPage(std::string appKey, std::string secretDigest, Account account, int port = 0);

    HttpFixture& fixture() { return fixture_; }
    std::string baseURL() const { return fixture_.baseURL(); }
    // Loads of the login page whose query has "fail=1" close the connection unanswered.
    std::vector<RecordedRequest> requests() const { return fixture_.requests(); }
    // Login page loads wait until released (for a stop while loading).
    void holdLogins(bool hold);

  private:
    Answer loginPage(const RecordedRequest& request) const;

    std::string appKey_;
    std::string secretDigest_;
    Account account_;
    std::atomic<bool> hold_ = false;
    HttpFixture fixture_;
};

}  // namespace vltest

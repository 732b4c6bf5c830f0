// OAuthKitURLResponse: an OAuth answer's URL response and parameters, and the interrogation
// that turns a token answer into credentials and the facade's notifications.
#pragma once

#include <optional>
#include <string>

#include "dropbox/Classes/OAuthKit/OAuthKitCredentialConcreteStore.h"
#include "platform/foundation/Value.h"
#include "platform/net/HTTPURLResponse.h"

// Posted with no sender; the user info is the answer's parameter dictionary.
inline constexpr const char* kOAuthKitNotificationRequestTokenReceived =
    "OAuthKitNotificationRequestTokenReceived";
inline constexpr const char* kOAuthKitNotificationRequestTokenRejected =
    "OAuthKitNotificationRequestTokenRejected";
inline constexpr const char* kOAuthKitNotificationAccessTokenReceived =
    "OAuthKitNotificationAccessTokenReceived";
inline constexpr const char* kOAuthKitNotificationAccessTokenRejected =
    "OAuthKitNotificationAccessTokenRejected";
inline constexpr const char* kOAuthKitNotificationAccessTokenRefreshed =
    "OAuthKitNotificationAccessTokenRefreshed";
inline constexpr const char* kOAuthKitNotificationErrorHasOccurred =
    "OAuthKitNotificationErrorHasOccurred";

class OAuthKitURLResponse {
  public:
    std::optional<pf::HTTPURLResponse> urlResponse;
    pf::Value::Dictionary oauthParameters;

    // Reads an answer `text` of HTTP `status`: a problem answer clears a rejected request
    // token and reports; a token answer becomes the request token, the access token or its
    // refresh, by the tokens `credentials` holds. Anything else is left alone.
    void interrogate(const std::string& text, int status,
                     OAuthKitCredentialConcreteStore& credentials);
};

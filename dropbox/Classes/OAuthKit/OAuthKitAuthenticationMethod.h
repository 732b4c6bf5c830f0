// OAuthKitAuthenticationMethod: how an API obtains its tokens, chosen by host from the
// auto-configuration resource; subclasses implement authenticate.
#pragma once

#include <memory>
#include <optional>
#include <string_view>

#include "dropbox/Classes/OAuthKit/OAuthKitAPIRequestLoader.h"
#include "platform/dispatch/RunLoop.h"
#include "platform/foundation/URL.h"
#include "platform/foundation/Value.h"

class OAuthKitAPI;

// Keys of the auto-configuration.
inline constexpr const char* kOAuthKitAuthenticationPreferredMethods =
    "OAuthKitAuthenticationPreferredMethods";
inline constexpr const char* kOAuthKitRequestTokenURL = "OAuthKitRequestTokenURL";
inline constexpr const char* kOAuthKitUserAuthorizationURL = "OAuthKitUserAuthorizationURL";
inline constexpr const char* kOAuthKitAccessTokenURL = "OAuthKitAccessTokenURL";

class OAuthKitAuthenticationMethod
    : public OAuthKitAPIRequestLoaderTarget,
      public std::enable_shared_from_this<OAuthKitAuthenticationMethod> {
  public:
    // The method the auto-configuration names for `url`'s host, configured from its entry.
    // `api` is not owned and must outlive the method.
    static std::shared_ptr<OAuthKitAuthenticationMethod> initWithAPI(OAuthKitAPI* api,
                                                                     const pf::URL& url);

    // The "oauthAutoConfig" resource: host name to preferred methods and their settings.
    static pf::Value::Dictionary autoConfiguration();
    // Replaces the resource's content for this process (nullopt restores the built-in one);
    // returns the one before. For applications with their own providers, and tests.
    static std::optional<pf::Value::Dictionary> setAutoConfiguration(
        std::optional<pf::Value::Dictionary> configuration);

    explicit OAuthKitAuthenticationMethod(OAuthKitAPI* api) : oauthAPI_(api) {}
    ~OAuthKitAuthenticationMethod() override;
    OAuthKitAuthenticationMethod(const OAuthKitAuthenticationMethod&) = delete;
    OAuthKitAuthenticationMethod& operator=(const OAuthKitAuthenticationMethod&) = delete;

    OAuthKitAPI* oauthAPI() const { return oauthAPI_; }
    const std::optional<pf::URL>& oauthGetAccessTokenURL() const { return oauthGetAccessTokenURL_; }
    const std::shared_ptr<pf::RunLoopTimer>& refreshTimer() const { return refreshTimer_; }

    // Every subclass implements it; the base class stops the process.
    virtual void authenticate();

  protected:
    // Starts the repeating refresh on the main run loop unless one runs already.
    void startRefreshTimer(double interval);
    virtual void refreshAccessToken() {}

    OAuthKitAPI* oauthAPI_;
    std::optional<pf::URL> oauthGetAccessTokenURL_;
    std::shared_ptr<pf::RunLoopTimer> refreshTimer_;
};

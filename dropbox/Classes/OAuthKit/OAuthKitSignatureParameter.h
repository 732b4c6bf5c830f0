// OAuthKitSignatureParameter: the "oauth_signature" parameter, PLAINTEXT or HMAC-SHA1.
#pragma once

#include <string>
#include <string_view>

#include "dropbox/Classes/OAuthKit/OAuthKitURLRequestParameter.h"

class OAuthKitURLRequest;

inline constexpr const char* kOAuthKitSignatureMethodPlaintext = "PLAINTEXT";
inline constexpr const char* kOAuthKitSignatureMethodHMACSHA1 = "HMAC-SHA1";

class OAuthKitSignatureParameter : public OAuthKitURLRequestParameter {
  public:
    // PLAINTEXT: the value is `secret` itself; HMAC-SHA1: the signature of the request's base
    // string. Any other method is a programming error and stops the process.
    OAuthKitSignatureParameter(std::string_view text, std::string_view secret,
                               const OAuthKitURLRequest& request, std::string_view method);

    // "<method>&<escaped normalized URL>&<escaped parameter string>".
    static std::string signatureBaseStringUsingParameterString(std::string_view parameterString,
                                                               const OAuthKitURLRequest& request);
    // Base64 of HMAC-SHA1 over `text` keyed with `secret` (28 characters).
    static std::string HMAC_SHA1SignatureForText(std::string_view text, std::string_view secret);

  protected:
    const char* className() const override { return "OAuthKitSignatureParameter"; }
};

// The OAuth signature parameter: PLAINTEXT passes the signing key, HMAC-SHA1 signs the base
// string.
#include "dropbox/Classes/OAuthKit/OAuthKitSignatureParameter.h"

#include "dropbox/Classes/OAuthKit/OAuthKitBase64.h"
#include "dropbox/Classes/OAuthKit/OAuthKitURLEscapingAdditions.h"
#include "dropbox/Classes/OAuthKit/OAuthKitURLParameterAdditions.h"
#include "dropbox/Classes/OAuthKit/OAuthKitURLRequest.h"
#include "platform/dispatch/Fatal.h"
#include "platform/security/HMAC.h"

// Computes its own value on construction, from the signing key and, for HMAC-SHA1, from the
// request's method, URL and parameter string. The request must therefore have its final URL,
// method and parameters by then; PLAINTEXT uses neither `text` nor `request`.
OAuthKitSignatureParameter::OAuthKitSignatureParameter(std::string_view text,
                                                       std::string_view secret,
                                                       const OAuthKitURLRequest& request,
                                                       std::string_view method) {
    setName("oauth_signature");
    // Compared by content and case, so "hmac-sha1" ends in the fatal branch.
    if (method == kOAuthKitSignatureMethodHMACSHA1) {
        std::string base = signatureBaseStringUsingParameterString(text, request);
        setValue(HMAC_SHA1SignatureForText(base, secret));
    } else if (method == kOAuthKitSignatureMethodPlaintext) {
        setValue(std::string(secret));
    } else {
        pf::dispatchFatal("Unsupported Signature Method: The signature method \"" +
                          std::string(method) +
                          "\" is not currently support by OAuthKitConnection");
    }
}

std::string OAuthKitSignatureParameter::signatureBaseStringUsingParameterString(
    std::string_view parameterString, const OAuthKitURLRequest& request) {
    // The parameter string is escaped as a whole, on top of any escaping its names and values
    // already carry.
    return request.HTTPMethod() + "&" +
           stringByAddingURIPercentEscapes(absoluteNormalizedString(request.url())) + "&" +
           stringByAddingURIPercentEscapes(parameterString);
}

std::string OAuthKitSignatureParameter::HMAC_SHA1SignatureForText(std::string_view text,
                                                                  std::string_view secret) {
    pf::SHA1Digest digest = pf::HMACSHA1(pf::bytesOf(secret), pf::bytesOf(text));
    // A 20-byte digest encodes to 7 groups, 28 characters: it fits, and stays below the 18 groups
    // that would add a line break.
    char encoded[32];
    size_t length = sizeof encoded;
    OAuthKitBase64Encode(digest.data(), digest.size(), encoded, &length);
    // `length` went in as the capacity and now holds the count, needed because the encoder writes
    // no terminating zero.
    return std::string(encoded, length);
}

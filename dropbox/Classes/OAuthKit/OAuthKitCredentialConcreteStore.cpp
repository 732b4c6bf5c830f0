// The OAuth credential store: credentials, signing key and the OAuth parameter factory.
#include "dropbox/Classes/OAuthKit/OAuthKitCredentialConcreteStore.h"

#include <cmath>

#include "dropbox/Classes/OAuthKit/OAuthKitURLEscapingAdditions.h"
#include "platform/dispatch/Clock.h"
#include "platform/foundation/UUID.h"

// Keeps credentials in an in-memory map and derives the OAuth parameters and signing key from it
// on demand. Setting or removing a credential changes the map first and the keychain second, and
// the result reports the keychain step. Credentials passed to the constructor go into the map
// only, and the getters read the map without consulting the keychain. The token parameter and the
// token secret are chosen by the same rule, access token before request token, so that a request
// is signed with the secret of the token it names.
OAuthKitCredentialConcreteStore::OAuthKitCredentialConcreteStore(
    Credentials credentials, std::optional<pf::URL> baseURL,
    std::optional<pf::URL> authenticationURL)
    : store_(std::move(credentials)),
      baseURL_(std::move(baseURL)),
      authenticationURL_(std::move(authenticationURL)),
      nonceGenerator_(pf::makeUUIDString) {}

OAuthKitCredentialConcreteStore OAuthKitCredentialConcreteStore::withBaseURL(
    Credentials credentials, pf::URL baseURL) {
    // Copied twice rather than moved, since both arguments need it.
    return OAuthKitCredentialConcreteStore(std::move(credentials), baseURL, baseURL);
}

std::optional<std::string> OAuthKitCredentialConcreteStore::credentialNamed(
    std::string_view name) const {
    // The map's transparent comparator lets a string_view be looked up without building a string.
    auto it = store_.find(name);
    if (it == store_.end()) {
        return std::nullopt;
    }
    return it->second;
}

bool OAuthKitCredentialConcreteStore::setCredential(std::string value, const std::string& name,
                                                    pf::Error* error) {
    // Copied, not moved, because the keychain call below still needs the value.
    store_.insert_or_assign(name, value);
    return addToKeychainUsingName(name, value, error);
}

bool OAuthKitCredentialConcreteStore::removeCredentialNamed(const std::string& name,
                                                            pf::Error* error) {
    store_.erase(name);
    return removeValueFromKeychainUsingName(name, error);
}

bool OAuthKitCredentialConcreteStore::setOrRemove(const std::string& name,
                                                  std::optional<std::string> value,
                                                  pf::Error* error) {
    // An empty string is a value and is stored; only nullopt removes. A token set to "" therefore
    // still counts as present in tokenSecret() and oauthTokenParameter().
    if (value) {
        return setCredential(std::move(*value), name, error);
    }
    return removeCredentialNamed(name, error);
}

bool OAuthKitCredentialConcreteStore::discardOAuthCredentials(pf::Error* error) {
    bool ok = true;
    // The consumer key and secret, user name, password and signature method stay, so the store can
    // still sign requests afterwards.
    for (const char* name : {kOAuthKitCredentialRequestToken, kOAuthKitCredentialRequestTokenSecret,
                             kOAuthKitCredentialAccessToken, kOAuthKitCredentialAccessTokenSecret,
                             kOAuthKitCredentialSessionHandle}) {
        // Every credential goes even when an earlier removal failed; the first error is kept.
        pf::Error failure;
        // The removal stands before `ok` in the condition so that it runs on every pass; the other
        // way round, the first failure would skip the rest.
        if (!removeCredentialNamed(name, &failure) && ok) {
            ok = pf::setError(error, failure);
        }
    }
    return ok;
}

std::string OAuthKitCredentialConcreteStore::tokenSecret() const {
    // The token's presence decides, not the secret's: an access token without a secret gives "",
    // never the request token's secret.
    if (accessToken()) {
        return accessTokenSecret().value_or("");
    }
    if (requestToken()) {
        return requestTokenSecret().value_or("");
    }
    return "";
}

std::string OAuthKitCredentialConcreteStore::signingKey() const {
    // The "&" stays even when a side is empty: consumer secret "abc" without a token gives "abc&".
    return stringByAddingURIPercentEscapes(consumerSecret().value_or("")) + "&" +
           stringByAddingURIPercentEscapes(tokenSecret());
}

std::string OAuthKitCredentialConcreteStore::currentTimestamp() {
    // All 64 bits: a 32-bit count would wrap in 2038.
    double unixSeconds = pf::Clock::now() + pf::kSecondsFromUnixEpochToReferenceDate;
    return std::to_string(static_cast<int64_t>(std::floor(unixSeconds)));
}

OAuthKitURLRequestParameter OAuthKitCredentialConcreteStore::oauthConsumerKeyParameter() const {
    return {"oauth_consumer_key", consumerKey().value_or("")};
}

std::optional<OAuthKitURLRequestParameter> OAuthKitCredentialConcreteStore::oauthTokenParameter()
    const {
    // Keep this order in step with tokenSecret().
    if (auto token = accessToken()) {
        return OAuthKitURLRequestParameter("oauth_token", *token);
    }
    if (auto token = requestToken()) {
        return OAuthKitURLRequestParameter("oauth_token", *token);
    }
    return std::nullopt;
}

OAuthKitURLRequestParameter OAuthKitCredentialConcreteStore::oauthSignatureMethodParameter() const {
    return {"oauth_signature_method", signatureMethod().value_or("")};
}

OAuthKitURLRequestParameter OAuthKitCredentialConcreteStore::oauthTimestampParameter() const {
    return {"oauth_timestamp", timestamp()};
}

OAuthKitURLRequestParameter OAuthKitCredentialConcreteStore::oauthNonceParameter() const {
    return {"oauth_nonce", nonceGenerator_()};
}

OAuthKitURLRequestParameter OAuthKitCredentialConcreteStore::oauthVersionParameter() const {
    return versionParameter_.value_or(OAuthKitURLRequestParameter("oauth_version", "1.0"));
}

// Each call takes a new timestamp and asks the generator for another nonce, so call it once per
// request. The signature is not among the parameters, as it is computed from them later.
std::vector<OAuthKitURLRequestParameter> OAuthKitCredentialConcreteStore::oauthParameters() const {
    std::vector<OAuthKitURLRequestParameter> out;
    out.push_back(oauthConsumerKeyParameter());
    if (auto token = oauthTokenParameter()) {
        out.push_back(std::move(*token));
    }
    out.push_back(oauthSignatureMethodParameter());
    out.push_back(oauthTimestampParameter());
    out.push_back(oauthNonceParameter());
    out.push_back(oauthVersionParameter());
    return out;
}

// Loading signed OAuth requests and reading their answers.
#include "dropbox/Classes/OAuthKit/OAuthKitAPIRequestLoader.h"

#include "platform/dispatch/Fatal.h"
#include "platform/foundation/TextEncoding.h"

// Loads one signed OAuth request and turns the answer into tokens, text or an error.
// loadSynchronously drops the last load's results, then either waits for the body or opens a
// connection whose callbacks gather it in data_. A body that arrives whole goes through
// interrogate, which gives the response object the text, the status and the credentials. An
// asynchronous load makes the object own itself through self_ until it finishes, fails or is
// cancelled. Credentials must be set before loading.
OAuthKitAPIRequestLoader::OAuthKitAPIRequestLoader(OAuthKitURLRequest request)
    : oauthRequest_(std::move(request)) {}

OAuthKitAPIRequestLoader::~OAuthKitAPIRequestLoader() {
    if (connection_) {
        connection_->cancel();
    }
}

std::shared_ptr<OAuthKitAPIRequestLoader> OAuthKitAPIRequestLoader::initWithURL(pf::URL url) {
    // A query becomes parameters, so that the signature covers them and the signed URL does
    // not gain a second "?".
    return initWithRequest(OAuthKitURLRequest::initWithURLRequest(pf::URLRequest(std::move(url))));
}

std::shared_ptr<OAuthKitAPIRequestLoader> OAuthKitAPIRequestLoader::initWithRequest(
    OAuthKitURLRequest request) {
    return std::shared_ptr<OAuthKitAPIRequestLoader>(
        new OAuthKitAPIRequestLoader(std::move(request)));
}

// Creates an empty response on first use, so callers get a reference even before an answer. The
// next load resets the optional, which ends references taken earlier.
OAuthKitURLResponse& OAuthKitAPIRequestLoader::oauthResponse() {
    if (!oauthResponse_) {
        oauthResponse_.emplace();
    }
    return *oauthResponse_;
}

const std::string& OAuthKitAPIRequestLoader::responseString() {
    if (!responseString_) {
        const auto& response = oauthResponse().urlResponse;
        std::optional<std::string> charset = response ? response->textEncodingName() : std::nullopt;
        std::optional<std::string> text = charset ? pf::decodeText(data_, *charset) : std::nullopt;
        // With no response, no charset or a failed decoding, the bytes serve as the text
        // unchanged.
        responseString_ = text ? std::move(*text) : data_;
    }
    return *responseString_;
}

void OAuthKitAPIRequestLoader::loadSynchronously(bool synchronously) {
    if (!credentials_) {
        pf::dispatchFatal("OAuthKitAPIRequestLoader: Unable to load without valid credentials");
    }
    if (!credentials_->consumerKey()) {
        pf::dispatchFatal(
            "OAuthKitAPIRequestLoader: Unable to load, credentials contain no consumer key");
    }
    if (connection_) {
        connection_->cancel();  // a load started again replaces the one running
    }
    data_.clear();
    responseString_.reset();
    oauthResponse_.reset();
    error_.reset();
    // Each load signs a copy, so that loading again does not repeat the OAuth parameters.
    OAuthKitURLRequest request = oauthRequest_;
    if (synchronously) {
        pf::Error error;
        std::optional<OAuthKitURLResponse> response;
        std::optional<std::string> body =
            OAuthKitConnection::sendSynchronousRequest(request, *credentials_, &response, &error);
        oauthResponse_ = std::move(response);
        // No body means failure and skips interrogate; an empty body is still an answer and is
        // read.
        if (!body) {
            error_ = std::move(error);
            return;
        }
        data_ = std::move(*body);
        interrogate();
        return;
    }
    // The connection gets a bare this, so the loader must own itself first. shared_from_this works
    // because the factories are the only way to build one.
    self_ = shared_from_this();
    connection_ = OAuthKitConnection::connectionWithRequest(request, this, credentials_);
}

void OAuthKitAPIRequestLoader::cancel() {
    if (connection_) {
        connection_->cancel();
    }
    // This may drop the last reference and run the destructor, so it has to stay the final
    // statement.
    self_.reset();
}

void OAuthKitAPIRequestLoader::interrogate() {
    const auto& response = oauthResponse().urlResponse;
    int status = response ? response->statusCode() : 0;
    oauthResponse().interrogate(responseString(), status, *credentials_);
}

void OAuthKitAPIRequestLoader::didReceiveResponse(pf::URLConnection&,
                                                  const pf::HTTPURLResponse& response) {
    oauthResponse().urlResponse = response;
    data_.clear();  // a fresh answer starts a fresh body
    responseString_.reset();
}

void OAuthKitAPIRequestLoader::didReceiveData(pf::URLConnection&, std::string_view data) {
    data_.append(data);
    responseString_.reset();
}

void OAuthKitAPIRequestLoader::didFinishLoading(pf::URLConnection&) {
    // Emptying self_ first breaks the ownership cycle and lets the action start another load,
    // which sets self_ again; keep holds the object until this method returns.
    std::shared_ptr<OAuthKitAPIRequestLoader> keep = std::move(self_);
    interrogate();
    std::shared_ptr<OAuthKitAPIRequestLoaderTarget> target = target_.lock();
    if (!target) {
        return;
    }
    if (auto* internal = std::get_if<InternalAction>(&action_); internal && *internal) {
        (*internal)(*this, data_);
    } else if (auto* client = std::get_if<ClientAction>(&action_); client && *client) {
        (*client)(oauthRequest_.url(), responseString());
    }
}

void OAuthKitAPIRequestLoader::didFailWithError(pf::URLConnection&, const pf::Error& error) {
    std::shared_ptr<OAuthKitAPIRequestLoader> keep = std::move(self_);
    // Stored before the target is told, so the target can already read error() from the loader.
    error_ = error;
    if (std::shared_ptr<OAuthKitAPIRequestLoaderTarget> target = target_.lock()) {
        target->loaderDidFailWithError(*this, error);
    }
}

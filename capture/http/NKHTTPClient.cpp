// NKHTTPClient: configuration, default headers, operation classes, the queue and batches.
#include "capture/http/NKHTTPClient.h"

#include <cxxabi.h>
#include <strings.h>

#include <cstdio>
#include <cstdlib>
#include <sstream>

#include "platform/dispatch/DispatchQueue.h"
#include "platform/foundation/Bundle.h"
#include "platform/foundation/DeviceInfo.h"
#include "platform/net/URLAuthentication.h"
#include "platform/net/URLError.h"

namespace {

// Keeps what requests to one base URL have in common: default headers, registered operation
// classes and the queue that runs the operations. A request passes through
// HTTPRequestOperationWithRequest, which picks the class and attaches the handlers, and runs only
// once enqueueHTTPRequestOperation puts it on the queue. Headers are matched without regard to
// case and classes by their readable type name. Changing the default headers affects requests
// built afterwards, not those already made.
std::string acceptLanguage() {
    std::string languages;
    for (const std::string& language : pf::Bundle::preferredLanguages()) {
        languages += (languages.empty() ? "" : ", ") + language;
    }
    return languages + ", en-us;q=0.8";
}

std::string userAgent() {
    pf::Bundle bundle = pf::Bundle::main();
    char scale[64];
    // "%f" writes six decimals, so a scale of 2 appears as "2.000000". The size passed keeps the
    // text within the buffer.
    std::snprintf(scale, sizeof scale, "%f", pf::DeviceInfo::mainScreenScale());
    return bundle.bundleIdentifier() + "/" + bundle.version() + " (unknown, " +
           pf::DeviceInfo::systemName() + " " + pf::DeviceInfo::systemVersion() + ", " +
           pf::DeviceInfo::model() + ", Scale/" + scale + ")";
}

}  // namespace

NKHTTPClient::NKHTTPClient(pf::URL baseURL) : baseURL_(std::move(baseURL)) {
    setDefaultHeader("Accept-Encoding", "gzip");
    setDefaultHeader("Accept-Language", acceptLanguage());
    setDefaultHeader("User-Agent", userAgent());
    operationQueue_ = std::make_unique<pf::OperationQueue>("com.vorlin.networking.client",
                                                           kMaxConcurrentOperations);
}

bool NKHTTPClient::setStringEncoding(unsigned encoding) {
    // A refused encoding leaves the current one untouched; callers learn of it only through the
    // result.
    if (encoding != NKUTF8StringEncoding) {
        return false;
    }
    stringEncoding_ = encoding;
    return true;
}

// Gives the type name that registration and removal both use as their key. If demangling fails,
// the raw name is returned, so the key is still usable.
std::string NKHTTPClient::demangle(const char* name) {
    int status = 0;
    char* readable = abi::__cxa_demangle(name, nullptr, nullptr, &status);
    std::string out = status == 0 && readable ? readable : name;
    // The demangler allocates its result with malloc, so it is copied into a string first and then
    // freed here. Freeing null does nothing.
    std::free(readable);
    return out;
}

void NKHTTPClient::registerOperationClass(OperationClass operationClass) {
    // Removing the old entry first keeps each name unique. It must come before the insertion,
    // which moves the name away and would otherwise be undone by the removal.
    unregisterOperationClass(operationClass.name);
    operationClasses_.insert(operationClasses_.begin(), std::move(operationClass));
}

void NKHTTPClient::unregisterOperationClass(const std::string& name) {
    std::erase_if(operationClasses_, [&](const OperationClass& c) { return c.name == name; });
}

std::vector<std::string> NKHTTPClient::registeredHTTPOperationClassNames() const {
    std::vector<std::string> names;
    for (const OperationClass& operationClass : operationClasses_) {
        names.push_back(operationClass.name);
    }
    return names;
}

std::optional<std::string> NKHTTPClient::defaultValueForHeader(const std::string& header) const {
    for (const auto& [name, value] : defaultHeaders_) {
        if (strcasecmp(name.c_str(), header.c_str()) == 0) {
            return value;
        }
    }
    return std::nullopt;
}

// Keeps at most one entry per header name, whatever its case. Replacing a value preserves the
// position and the first spelling: setting "accept" after "Accept" changes the value but still
// sends "Accept".
void NKHTTPClient::setDefaultHeader(const std::string& header, std::optional<std::string> value) {
    auto same = [&](const auto& entry) {
        return strcasecmp(entry.first.c_str(), header.c_str()) == 0;
    };
    auto it = std::find_if(defaultHeaders_.begin(), defaultHeaders_.end(), same);
    if (!value) {
        // Removing a header that was never set is no error.
        if (it != defaultHeaders_.end()) {
            defaultHeaders_.erase(it);
        }
    } else if (it != defaultHeaders_.end()) {
        it->second = std::move(*value);
    } else {
        defaultHeaders_.emplace_back(header, std::move(*value));
    }
}

void NKHTTPClient::setAuthorizationHeaderWithUsername(const std::string& username,
                                                      const std::string& password) {
    // Basic and token credentials share one header, so setting either replaces the other.
    setDefaultHeader("Authorization", "Basic " + pf::base64Encode(username + ":" + password));
}

void NKHTTPClient::setAuthorizationHeaderWithToken(const std::string& token) {
    setDefaultHeader("Authorization", "Token token=\"" + token + "\"");
}

void NKHTTPClient::clearAuthorizationHeader() {
    setDefaultHeader("Authorization", std::nullopt);
}

std::string NKHTTPClient::description() const {
    std::ostringstream out;
    out << "<" << className() << ": " << static_cast<const void*>(this)
        << ", baseURL: " << pf::urlStringWithoutCredentials(baseURL_) << ", defaultHeaders: {";
    const char* separator = "";
    for (const auto& [name, value] : defaultHeaders_) {
        // Compared without case because setDefaultHeader stores the name as the caller spelled it.
        // Other header values are printed in full.
        bool secret = strcasecmp(name.c_str(), "Authorization") == 0;
        out << separator << name << " = " << (secret ? "<hidden>" : value);
        separator = "; ";
    }
    out << "}, registeredOperationClasses: (";
    separator = "";
    for (const OperationClass& operationClass : operationClasses_) {
        out << separator << operationClass.name;
        separator = ", ";
    }
    out << "), operationQueue: <" << operationQueue_->name() << ": "
        << operationQueue_->operationCount() << " operations>>";
    return out.str();
}

NKHTTPClient::OperationPtr NKHTTPClient::HTTPRequestOperationWithRequest(
    pf::URLRequest request, NKHTTPRequestOperation::SuccessBlock success,
    NKHTTPRequestOperation::FailureBlock failure) {
    OperationPtr operation;
    // The earliest registration sits at the back and is asked first.
    for (auto it = operationClasses_.rbegin(); it != operationClasses_.rend() && !operation; ++it) {
        if (it->canProcessRequest(request)) {
            // The request is copied, not moved, because make may return null; the search then goes
            // on and the request is still needed.
            operation = it->make(request);
        }
    }
    if (!operation) {
        // Nothing uses the request after this, so the plain operation can take it over.
        operation = std::make_shared<NKHTTPRequestOperation>(std::move(request));
    }
    // Handlers are attached here for registered and plain operations alike, before the operation
    // can be queued.
    operation->setCompletionBlockWithSuccess(std::move(success), std::move(failure));
    return operation;
}

void NKHTTPClient::enqueueHTTPRequestOperation(const OperationPtr& operation) {
    operationQueue_->addOperation(operation);
}

void NKHTTPClient::cancelAllHTTPOperationsWithMethod(const std::optional<std::string>& method,
                                                     const std::string& path) {
    for (const auto& queued : operationQueue_->operations()) {
        // The queue also holds operations that are not requests, such as the closing block of a
        // batch; these are skipped.
        auto operation = std::dynamic_pointer_cast<NKHTTPRequestOperation>(queued);
        if (!operation) {
            continue;
        }
        const pf::URLRequest& request = operation->request();
        // Method and path must match exactly, case included. With a base under "/v1/", the path to
        // give is the full "/v1/items", not "items".
        if ((!method || *method == request.httpMethod()) && request.url().path() == path) {
            operation->cancel();
        }
    }
}

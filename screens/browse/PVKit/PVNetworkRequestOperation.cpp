/*
 * Loads the URL synchronously on the thread that runs main and reports each stage through the
 * inherited PVOperation calls. A failure ends in operationDidFailWithError alone; a success stores
 * the bytes, then announces the coming finish, then the finish. Settings and results share
 * fieldsMutex_, since other threads may read or set them while the load runs.
 */
#include "screens/browse/PVKit/PVNetworkRequestOperation.h"

#include <optional>

#include "platform/foundation/FileManager.h"
#include "platform/net/URLConnection.h"
#include "platform/net/URLError.h"

PVNetworkRequestOperation::PVNetworkRequestOperation(pf::URL url) : url_(std::move(url)) {}

pf::URL PVNetworkRequestOperation::url() const {
    std::lock_guard lock(fieldsMutex_);
    return url_;
}

double PVNetworkRequestOperation::timeout() const {
    std::lock_guard lock(fieldsMutex_);
    return timeout_;
}

void PVNetworkRequestOperation::setTimeout(double seconds) {
    std::lock_guard lock(fieldsMutex_);
    timeout_ = seconds;
}

pf::URLRequest::CachePolicy PVNetworkRequestOperation::cachePolicy() const {
    std::lock_guard lock(fieldsMutex_);
    return cachePolicy_;
}

void PVNetworkRequestOperation::setCachePolicy(pf::URLRequest::CachePolicy policy) {
    std::lock_guard lock(fieldsMutex_);
    cachePolicy_ = policy;
}

std::string PVNetworkRequestOperation::data() const {
    std::lock_guard lock(fieldsMutex_);
    // Returned by value, so the caller's copy needs no lock once the call is over.
    return data_;
}

std::any PVNetworkRequestOperation::processedObject() const {
    std::lock_guard lock(fieldsMutex_);
    return processedObject_;
}

void PVNetworkRequestOperation::setProcessedObject(std::any object) {
    std::lock_guard lock(fieldsMutex_);
    processedObject_ = std::move(object);
}

void PVNetworkRequestOperation::main() {
    operationDidStart();
    pf::URL target = url();
    pf::Error error;
    std::optional<std::string> bytes;
    if (target.isFileURL()) {
        bytes = pf::FileManager::contentsOfFile(target.path(), &error);
    } else {
        // Timeout and policy are read here, so changes made after this point do not affect the
        // load.
        pf::URLRequest request(target, timeout());
        request.setCachePolicy(cachePolicy());
        std::optional<pf::HTTPURLResponse> response;
        bytes = pf::URLConnection::sendSynchronousRequest(request, &response, &error);
        // A 404 or a 304 fails here even though bytes arrived, while a 204 passes. Without a
        // response object the bytes are kept as they are.
        if (bytes && response && (response->statusCode() < 200 || response->statusCode() > 299)) {
            // The answer's body (an error page) is not what was asked for.
            bytes.reset();
            error = pf::Error(pf::kURLErrorDomain, -1008);
        }
    }
    if (!bytes) {
        operationDidFailWithError(error);
        return;
    }
    {
        // Stored before operationWillFinish, so its handlers can read data() and set
        // processedObject() before the finish is reported.
        std::lock_guard lock(fieldsMutex_);
        data_ = std::move(*bytes);
    }
    operationWillFinish();
    operationDidFinish();
}

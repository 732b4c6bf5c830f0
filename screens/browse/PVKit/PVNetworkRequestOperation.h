// An operation that loads one URL whole: a file URL from disk, anything else over a URL
// connection, where an HTTP status outside 200-299 is a failure.
#pragma once

#include <any>
#include <string>

#include "platform/foundation/URL.h"
#include "platform/net/URLRequest.h"
#include "screens/browse/PVKit/PVOperation.h"

class PVNetworkRequestOperation : public PVOperation {
  public:
    explicit PVNetworkRequestOperation(pf::URL url);

    pf::URL url() const;
    double timeout() const;
    void setTimeout(double seconds);
    pf::URLRequest::CachePolicy cachePolicy() const;
    void setCachePolicy(pf::URLRequest::CachePolicy policy);
    // The bytes loaded, once finished.
    std::string data() const;
    // What a subclass makes of the bytes.
    std::any processedObject() const;
    void setProcessedObject(std::any object);

    void main() override;

  private:
    mutable std::mutex fieldsMutex_;
    pf::URL url_;
    double timeout_ = 60;
    pf::URLRequest::CachePolicy cachePolicy_ = pf::URLRequest::CachePolicy::UseProtocolCachePolicy;
    std::string data_;
    std::any processedObject_;
};

// FourSquareClient: the HTTP client of the Foursquare API, answering in JSON.
#pragma once

#include <memory>

#include "capture/http/NKHTTPClient.h"

class FourSquareClient : public NKHTTPClient {
  public:
    explicit FourSquareClient(pf::URL baseURL);

    // The client for the configured address (the public API unless set otherwise).
    static std::shared_ptr<FourSquareClient> sharedClient();

  protected:
    std::string className() const override { return "FourSquareClient"; }
};

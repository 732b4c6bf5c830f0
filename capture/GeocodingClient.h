// GeocodingClient: the HTTP client of the JSON geocoding service named in the settings.
#pragma once

#include <memory>

#include "capture/http/NKHTTPClient.h"

class GeocodingClient : public NKHTTPClient {
  public:
    explicit GeocodingClient(pf::URL baseURL);

    // The client for the configured address; nullptr when none is configured.
    static std::shared_ptr<GeocodingClient> sharedClient();

  protected:
    std::string className() const override { return "GeocodingClient"; }
};

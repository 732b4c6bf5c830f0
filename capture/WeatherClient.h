// WeatherClient: the HTTP client of the weather observations service, JSON in and out.
#pragma once

#include <memory>

#include "capture/http/NKHTTPClient.h"

class WeatherClient : public NKHTTPClient {
  public:
    explicit WeatherClient(pf::URL baseURL);

    // The client for the configured address; nullptr when none is configured.
    static std::shared_ptr<WeatherClient> sharedClient();

  protected:
    std::string className() const override { return "WeatherClient"; }
};

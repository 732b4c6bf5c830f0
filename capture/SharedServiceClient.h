// SharedServiceClient: the one client of a web service, made on first use and made again when
// the configured address changes; its base URL is the address as a folder (ServiceBaseURL).
// Any thread.
#pragma once

#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "capture/ServiceBaseURL.h"

template <typename Client>
class SharedServiceClient {
  public:
    // nullptr without an address, or with one that is no URL.
    std::shared_ptr<Client> clientFor(const std::optional<std::string>& baseURL) {
        if (!baseURL) {
            return nullptr;
        }
        std::lock_guard lock(mutex_);
        if (!client_ || address_ != *baseURL) {
            std::optional<pf::URL> url = serviceBaseURL(*baseURL);
            if (!url) {
                return nullptr;
            }
            client_ = std::make_shared<Client>(*url);
            address_ = *baseURL;
        }
        return client_;
    }

  private:
    std::mutex mutex_;
    std::string address_;
    std::shared_ptr<Client> client_;
};

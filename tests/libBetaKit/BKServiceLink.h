// Points the kit at a beta-service stand-in for as long as it lives: the service's test CA
// trusted, the kit's base URL on the stand-in, and a fresh shared network manager delivering
// on the main thread. Its end cancels what is left, waits for transfers cut short and puts
// everything back.
#pragma once

#include <gtest/gtest.h>

#include <memory>

#include "libBetaKit/BKNetworkManager.h"
#include "libBetaKit/BKServiceAddresses.h"
#include "platform/net/URLConnection.h"
#include "tests/fakes/BetaService.h"
#include "tests/kits/KitWait.h"
#include "tests/support/RunLoopPump.h"

namespace vltest {

class BKServiceLink {
  public:
    explicit BKServiceLink(const BetaService& service)
        : savedConnection_(pf::URLConnection::settings()),
          savedService_(BKServiceAddresses::settings()) {
        pf::URLConnection::Settings settings = savedConnection_;
        settings.extraCertificateAuthorityFile = service.caFile();
        pf::URLConnection::setSettings(settings);
        BKServiceSettings serviceSettings;
        serviceSettings.baseURL = service.baseURL();
        EXPECT_TRUE(BKServiceAddresses::setSettings(serviceSettings));
        manager = std::make_shared<BKNetworkManager>();
        previous_ = BKNetworkManager::setShared(manager);
        BKNetworkManager::setPerformNetworkCompletionsOnMainThread(true);
    }

    ~BKServiceLink() {
        // Nothing of a test stays in flight for the next one: what is still queued is cancelled
        // and finishes on the network thread, while that thread still runs.
        manager->networkQueue().cancelAllOperations();
        manager->logQueue().cancelAllOperations();
        EXPECT_TRUE(pumpUntilSeen(
            [&] {
                return manager->networkQueue().operationCount() == 0 &&
                       manager->logQueue().operationCount() == 0;
            },
            [] { return std::string("operations still queued"); }));
        // Transfers cut short still post their last message to the network thread's loop.
        EXPECT_TRUE(pumpUntilSeen([] { return pf::URLConnection::activeCount() == 0; },
                                  [] {
                                      return std::to_string(pf::URLConnection::activeCount()) +
                                             " transfers still active";
                                  }));
        pumpMainQueue();
        BKNetworkManager::setShared(previous_);
        manager.reset();
        BKServiceAddresses::setSettings(savedService_);
        pf::URLConnection::setSettings(savedConnection_);
    }

    BKServiceLink(const BKServiceLink&) = delete;
    BKServiceLink& operator=(const BKServiceLink&) = delete;

    std::shared_ptr<BKNetworkManager> manager;

  private:
    pf::URLConnection::Settings savedConnection_;
    BKServiceSettings savedService_;
    std::shared_ptr<BKNetworkManager> previous_;
};

}  // namespace vltest

// A fresh beta-service stand-in, container, manual clock and network manager for each test of
// the kit's transport, with helpers to build payloads and wait for deliveries.
#pragma once

#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <string>
#include <vector>

#include "libBetaKit/BKMessagePack.h"
#include "libBetaKit/BKNetworkManager.h"
#include "libBetaKit/BetaKitJKArray.h"
#include "libBetaKit/BetaKitJKDictionary.h"
#include "platform/dispatch/Clock.h"
#include "tests/fakes/BetaService.h"
#include "tests/libBetaKit/BKServiceLink.h"
#include "tests/support/RunLoopPump.h"
#include "tests/support/TempContainer.h"

// Tests reach the manager directly, while the link that supplies it stays private to the fixture.
// The other members are ready before SetUp builds the link from the service.
class BKNetworkTest : public ::testing::Test {
  protected:
    void SetUp() override {
        link_ = std::make_unique<vltest::BKServiceLink>(service);
        manager = link_->manager;
    }

    void TearDown() override {
        // The fixture's reference goes first, then the link, so both are released while the
        // service, container and clock still exist.
        manager.reset();
        link_.reset();
    }

    // A MessagePack payload as the session controller packs one, with `count` events.
    static std::string eventsPayload(int count, const std::string& tag = "a") {
        auto bundle = BetaKitJKDictionary::mutableDictionary();
        bundle->setObject(BKValue::string("app.vorlin.journal"), "bundle_identifier");
        auto device = BetaKitJKDictionary::mutableDictionary();
        device->setObject(BKValue::string("x86_64"), "device_model");
        auto events = BetaKitJKArray::mutableArray();
        for (int i = 0; i < count; ++i) {
            auto event = BetaKitJKDictionary::mutableDictionary();
            event->setObject(BKValue::string("checkpoint"), "type");
            event->setObject(BKValue::string(tag + std::to_string(i)), "checkpoint_id");
            events->addObject(BKValue(event));
        }
        auto payload = BetaKitJKDictionary::mutableDictionary();
        payload->setObject(BKValue(bundle), "bundle_info");
        payload->setObject(BKValue(device), "device_info");
        payload->setObject(BKValue::string("__libBetaKit_v1.1__"), "sdk_version");
        payload->setObject(BKValue(events), "events");
        std::vector<uint8_t> bytes = BKMessagePack().convertDictionary(BKValue(payload)).value();
        // Built from a range, so zero bytes in the packed data are kept instead of ending the
        // string.
        return std::string(bytes.begin(), bytes.end());
    }

    // Adds `operation` with an action that counts deliveries and notes the thread they ran on.
    struct Delivered {
        // Atomic because the action may run on a different thread from the test that reads these.
        std::atomic<int> count{0};
        std::atomic<bool> onMainThread{false};
    };
    // The action holds its own shared reference to the counters, so a late delivery is still valid
    // after the test has let go of the returned pointer.
    std::shared_ptr<Delivered> add(const std::shared_ptr<BKRunLoopOperation>& operation) {
        auto delivered = std::make_shared<Delivered>();
        manager->addEventOperation(operation, nullptr,
                                   [delivered](const std::shared_ptr<BKRunLoopOperation>&) {
                                       // Stored before the count goes up, so a test that has seen
                                       // the count rise reads a flag that is already set. After
                                       // several deliveries it describes the latest one.
                                       delivered->onMainThread = pf::isMainThread();
                                       ++delivered->count;
                                   });
        return delivered;
    }

    // Declared first, so the manual clock is in place before the other members are built and
    // outlasts them all.
    pf::ScopedManualClock clock{500000000.0};
    vltest::TempContainer container;
    vltest::BetaService service;
    std::shared_ptr<BKNetworkManager> manager;

  private:
    std::unique_ptr<vltest::BKServiceLink> link_;
};

// What the crash kit's service tests share: a temporary container, the fake collector as the
// kit's endpoint with its CA trusted, the request headers built, and a manual clock.
#pragma once

#include <gtest/gtest.h>
#include <stdlib.h>

#include <memory>
#include <string>

#include "kits/crash/CRKDeviceIdentifiers.h"
#include "kits/crash/CRKRequestHeaders.h"
#include "kits/crash/CrashKit.h"
#include "platform/dispatch/Clock.h"
#include "platform/foundation/UserDefaults.h"
#include "platform/net/URLConnection.h"
#include "tests/fakes/CrashCollector.h"
#include "tests/support/TempContainer.h"

namespace crashtest {

inline constexpr const char* kApiKey = "e2c94b7a1f0d38e65a9c2b417d06f83ea5c1b9d2";
inline constexpr const char* kBundleIdentifier = "com.vorlin.journal";

// Points the kit at `collector` and builds the headers for this process.
inline void useCollector(const vltest::CrashCollector& collector) {
    pf::URLConnection::Settings settings = pf::URLConnection::settings();
    settings.extraCertificateAuthorityFile = collector.caFile();
    pf::URLConnection::setSettings(settings);
    ::setenv("CrashKitAPIEndpoint", collector.endpoint().c_str(), 1);
}

inline void buildHeaders() {
    static crashkit::clscrash_log_writer state{};
    crashkit::CRKDeviceIdentifiers::update(&state, *pf::UserDefaults::standard());
    crashkit::CRKRequestHeaders::generateStaticHeaderValues(
        kBundleIdentifier, kApiKey, state, crashkit::CRKHeaderSettings::defaults());
}

class CrashServiceTest : public ::testing::Test {
  protected:
    CrashServiceTest() { pf::Clock::install(clock); }
    ~CrashServiceTest() override {
        pf::Clock::install(nullptr);
        pf::URLConnection::setSettings(saved_);
        ::unsetenv("CrashKitAPIEndpoint");
        crashkit::CRKRequestHeaders::reset();
        crashkit::CrashKit::setDebugMode(false);
    }
    void SetUp() override {
        useCollector(collector);
        buildHeaders();
    }

    pf::URLConnection::Settings saved_ = pf::URLConnection::settings();
    std::shared_ptr<pf::ManualClock> clock = std::make_shared<pf::ManualClock>();
    vltest::TempContainer container;
    vltest::CrashCollector collector;
};

}  // namespace crashtest

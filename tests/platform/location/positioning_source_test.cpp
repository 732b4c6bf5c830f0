// The desktop's location service through Qt Positioning: a recorded NMEA log replayed gives a
// fix, no service leaves location denied, and a configured position still answers first.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <optional>
#include <vector>

#include "platform/location/LocationManager.h"
#include "platform/location/LocationSourcePositioning.h"
#include "platform/location/SystemLocationSource.h"
#include "tests/support/TempContainer.h"
#include "tests/support/ui/InterfaceTest.h"

namespace {

// 47°24.6' N, 8°32.55' E, three fixes a second apart.
constexpr const char* kNMEALog =
    "$GPGGA,120000.00,4724.6000,N,00832.5500,E,1,08,0.9,420.0,M,48.0,M,,*6E\r\n"
    "$GPRMC,120000.00,A,4724.6000,N,00832.5500,E,0.0,0.0,010313,,,A*57\r\n"
    "$GPGGA,120001.00,4724.6000,N,00832.5500,E,1,08,0.9,420.0,M,48.0,M,,*6F\r\n"
    "$GPRMC,120001.00,A,4724.6000,N,00832.5500,E,0.0,0.0,010313,,,A*56\r\n"
    "$GPGGA,120002.00,4724.6000,N,00832.5500,E,1,08,0.9,420.0,M,48.0,M,,*6C\r\n"
    "$GPRMC,120002.00,A,4724.6000,N,00832.5500,E,0.0,0.0,010313,,,A*55\r\n";

// Keeps fixes and errors and drops the old location, which these tests do not look at.
class Recorder : public pf::LocationManagerDelegate {
  public:
    void locationManagerDidUpdateToLocation(pf::LocationManager&, const pf::Location& location,
                                            const std::optional<pf::Location>&) override {
        fixes.push_back(location);
    }
    void locationManagerDidFailWithError(pf::LocationManager&, const pf::Error& error) override {
        errors.push_back(error);
    }
    std::vector<pf::Location> fixes;
    std::vector<pf::Error> errors;
};

// Answers with whatever position holds; empty means that nothing is configured and the service is
// asked.
class FixedPosition : public pf::LocationSettings {
  public:
    std::optional<pf::Coordinate> configuredPosition() const override { return position; }
    std::optional<pf::Coordinate> position;
};

// Undoes the global settings and source in the destructor, so this also happens when a failed
// assertion ends a test early. The managers are locals of the test bodies and are gone by then,
// while the recorder they point to still exists.
class PositioningSourceTest : public vltest::ui::InterfaceTest {
  protected:
    ~PositioningSourceTest() override {
        pf::SystemLocationSource::setSettings(nullptr);
        pf::LocationSource::install(nullptr);
    }
    vltest::TempContainer container;
    Recorder recorder;
};

TEST_F(PositioningSourceTest, AReplayedNMEALogGivesTheManagerItsFix) {
    std::string log = container.writeFile("tmp/track.nmea", kNMEALog);
    auto source = pf::PositioningLocationSource::replayingNMEALog(log);
    ASSERT_TRUE(source->hasPositioningSource());
    pf::LocationSource::install(source);
    EXPECT_EQ(source->authorizationStatus(), pf::AuthorizationStatus::Authorized);
    pf::LocationManager manager;
    manager.setDelegate(&recorder);
    manager.startUpdatingLocation();
    // Waits for a fix or an error, so that a refusal ends the wait at once instead of running into
    // the time limit.
    ASSERT_TRUE(
        pumpUntilEvent([&] { return !recorder.fixes.empty() || !recorder.errors.empty(); }));
    // The message is evaluated just on failure. With no fix, the wait above can have ended only
    // through an error, so front() has an element to return.
    ASSERT_FALSE(recorder.fixes.empty()) << recorder.errors.front().debugDescription();
    // NMEA writes degrees and minutes together: 4724.6 is 47 + 24.6 / 60 = 47.41, and 00832.55 is
    // 8 + 32.55 / 60 = 8.5425.
    EXPECT_NEAR(recorder.fixes.front().coordinate().latitude, 47.41, 1e-6);
    EXPECT_NEAR(recorder.fixes.front().coordinate().longitude, 8.5425, 1e-6);
    manager.stopUpdatingLocation();
}

TEST_F(PositioningSourceTest, WithoutAServiceLocationIsDenied) {
    // A log that cannot be read stands for a machine without any source.
    auto source = pf::PositioningLocationSource::replayingNMEALog(container.rootPath() + "/none");
    // The source is installed although it has nothing to ask. It must then report the denial
    // itself, both as a status at once and as an error after a start; otherwise a manager would
    // wait for ever.
    pf::LocationSource::install(source);
    EXPECT_FALSE(source->hasPositioningSource());
    EXPECT_EQ(source->authorizationStatus(), pf::AuthorizationStatus::Denied);
    pf::LocationManager manager;
    manager.setDelegate(&recorder);
    manager.startUpdatingLocation();
    ASSERT_TRUE(pumpUntilEvent([&] { return !recorder.errors.empty(); }));
    EXPECT_EQ(recorder.errors.front().domain, pf::kLocationErrorDomain);
    EXPECT_EQ(recorder.errors.front().code, pf::kLocationErrorDenied);
    EXPECT_TRUE(recorder.fixes.empty());
}

// The log does not exist, so the source has no service behind it and the fix can come from the
// settings alone. The same source without settings is denied in the test above; here the
// configured position makes it Authorized.
TEST_F(PositioningSourceTest, AConfiguredPositionAnswersBeforeTheService) {
    FixedPosition settings;
    settings.position = pf::Coordinate{46.5, 6.6};
    // The settings are passed by pointer and have to stay alive while the manager runs; the
    // fixture's destructor clears the pointer.
    pf::SystemLocationSource::setSettings(&settings);
    auto source = pf::PositioningLocationSource::replayingNMEALog(container.rootPath() + "/none");
    pf::LocationSource::install(source);
    EXPECT_EQ(source->authorizationStatus(), pf::AuthorizationStatus::Authorized);
    pf::LocationManager manager;
    manager.setDelegate(&recorder);
    manager.startUpdatingLocation();
    ASSERT_TRUE(pumpUntilEvent([&] { return !recorder.fixes.empty(); }));
    EXPECT_EQ(recorder.fixes.front().coordinate(), (pf::Coordinate{46.5, 6.6}));
}

}  // namespace

namespace {

// This machine's own service, as the executable asks for it: without a system bus (as on CI)
// there is none, and the manager hears a refusal and nothing else.
TEST_F(PositioningSourceTest, WithoutASystemBusTheDesktopSourceRefuses) {
    // Any one of these signs of a system bus is enough to skip: the address in the environment or
    // a socket at either usual path. With a bus, the outcome would depend on the services of the
    // machine and not on the code.
    if (std::getenv("DBUS_SYSTEM_BUS_ADDRESS") ||
        std::filesystem::exists("/run/dbus/system_bus_socket") ||
        std::filesystem::exists("/var/run/dbus/system_bus_socket")) {
        GTEST_SKIP() << "this machine has a system bus, where a location service may answer";
    }
    // Built directly instead of from a log, so it looks for the machine's own service.
    auto source = std::make_shared<pf::PositioningLocationSource>();
    EXPECT_FALSE(source->hasPositioningSource());
    EXPECT_EQ(source->authorizationStatus(), pf::AuthorizationStatus::Denied);
    pf::LocationSource::install(source);
    pf::LocationManager manager;
    manager.setDelegate(&recorder);
    manager.startUpdatingLocation();
    // A fix would be wrong here, but it ends the wait too, so the test then fails on the check
    // below and not on a timeout.
    ASSERT_TRUE(
        pumpUntilEvent([&] { return !recorder.errors.empty() || !recorder.fixes.empty(); }));
    EXPECT_TRUE(recorder.fixes.empty());
    EXPECT_EQ(recorder.errors.front().code, pf::kLocationErrorDenied);
}

}  // namespace

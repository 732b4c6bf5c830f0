// The location manager over the scripted and the system source: timing, stopping,
// authorisation changes.
#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "platform/dispatch/Clock.h"
#include "platform/location/LocationManager.h"
#include "platform/location/ScriptedLocationSource.h"
#include "platform/location/SystemLocationSource.h"
#include "tests/support/RunLoopPump.h"

namespace {

using pf::AuthorizationStatus;
using pf::Coordinate;
using pf::Location;

// The manual clock starts here, so expected timestamps can be written as offsets from it.
constexpr double kStart = 400000000.0;

// Records what a manager tells its delegate.
struct Recorder : pf::LocationManagerDelegate {
    // old is empty for the first fix a manager delivers and holds the previous fix after that.
    struct Update {
        Location location;
        std::optional<Location> old;
    };
    // One list for each kind of callback: the order within a kind is kept, the order between kinds
    // is not.
    std::vector<Update> updates;
    std::vector<pf::Error> errors;
    std::vector<AuthorizationStatus> statuses;

    void locationManagerDidUpdateToLocation(pf::LocationManager&, const Location& newLocation,
                                            const std::optional<Location>& oldLocation) override {
        updates.push_back({newLocation, oldLocation});
    }
    void locationManagerDidFailWithError(pf::LocationManager&, const pf::Error& error) override {
        errors.push_back(error);
    }
    void locationManagerDidChangeAuthorizationStatus(pf::LocationManager&,
                                                     AuthorizationStatus status) override {
        statuses.push_back(status);
    }
};

// Runs a manager over a scripted source. The manager is a member and so is built before SetUp()
// installs the source; these tests therefore need a manager to use the source installed later, not
// the one present at its creation.
class ScriptedSourceTest : public ::testing::Test {
  protected:
    void SetUp() override {
        pf::LocationSource::install(source);
        manager.setDelegate(&recorder);
    }
    void TearDown() override { pf::LocationSource::install(nullptr); }
    void run(double seconds) { vltest::advanceAndPump(*clock, seconds); }

    pf::ScopedManualClock clock{kStart};
    std::shared_ptr<pf::ScriptedLocationSource> source =
        std::make_shared<pf::ScriptedLocationSource>();
    // Declared before the manager, which has a pointer to it as its delegate: members are
    // destroyed in reverse order, so the manager goes first.
    Recorder recorder;
    pf::LocationManager manager;
};

// A script entry gives delay, position and accuracy, and optionally an offset in seconds for the
// timestamp. Time that passes before the start does not use up the delays.
TEST_F(ScriptedSourceTest, UpdatesCountTheirDelayFromTheStartOfUpdates) {
    source->scriptUpdate(1.0, {48.85, 2.35}, 65);
    source->scriptUpdate(2.0, {48.86, 2.36}, 8, -5);
    run(5);
    EXPECT_TRUE(recorder.updates.empty()) << "nothing is delivered before updates start";

    // Updates start at kStart + 5, so the fixes are due at + 6 and + 7. The runs reach + 5.9, +
    // 6.1 and + 7.1, one step before the first fix and one after each.
    manager.startUpdatingLocation();
    run(0.9);
    EXPECT_TRUE(recorder.updates.empty());
    run(0.2);
    ASSERT_EQ(recorder.updates.size(), 1u);
    EXPECT_EQ(recorder.updates[0].location.coordinate(), (Coordinate{48.85, 2.35}));
    EXPECT_EQ(recorder.updates[0].location.horizontalAccuracy(), 65);
    EXPECT_NEAR(recorder.updates[0].location.timestamp().timeIntervalSinceReferenceDate(),
                kStart + 6, 0.1);
    EXPECT_FALSE(recorder.updates[0].old);

    run(1);
    ASSERT_EQ(recorder.updates.size(), 2u);
    // The offset of -5 makes this an old fix: delivered at + 7 but dated + 2.
    EXPECT_NEAR(recorder.updates[1].location.timestamp().timeIntervalSinceReferenceDate(),
                kStart + 7 - 5, 0.1);
    EXPECT_EQ(recorder.updates[1].old, recorder.updates[0].location);
    EXPECT_EQ(manager.location(), recorder.updates[1].location);
}

// Here the script is written while updates are running. At 1.5 s the update has arrived and the
// error due at 2.0 has not, so stopping must discard the error.
TEST_F(ScriptedSourceTest, StoppingDropsWhatWasNotDeliveredYet) {
    manager.startUpdatingLocation();
    source->scriptUpdate(1.0, {1, 1}, 5);
    source->scriptError(2.0, pf::Error(pf::kLocationErrorDomain, pf::kLocationErrorNetwork));
    run(1.5);
    EXPECT_EQ(recorder.updates.size(), 1u);
    manager.stopUpdatingLocation();
    EXPECT_FALSE(source->isUpdating());

    // A second start neither repeats the delivered update nor revives the dropped error, however
    // long it runs.
    manager.startUpdatingLocation();
    run(5);
    EXPECT_EQ(recorder.updates.size(), 1u);
    EXPECT_TRUE(recorder.errors.empty());

    // A new entry still gets through, which shows that the silence before came from the discarded
    // script and not from a source that had stopped working.
    source->scriptError(0, pf::Error(pf::kLocationErrorDomain, pf::kLocationErrorNetwork));
    run(0.1);
    ASSERT_EQ(recorder.errors.size(), 1u);
    EXPECT_TRUE(recorder.errors[0].is(pf::kLocationErrorDomain, pf::kLocationErrorNetwork));
    EXPECT_EQ(source->startCount(), 2);
}

// Two managers share one source and one goes away before the fix is due. The update seen by the
// remaining manager proves that a delivery took place, so the other recorder's empty list means
// something.
TEST_F(ScriptedSourceTest, AManagerGoneBeforeItsUpdateIsNotCalled) {
    auto other = std::make_unique<pf::LocationManager>();
    Recorder otherRecorder;
    other->setDelegate(&otherRecorder);
    other->startUpdatingLocation();
    manager.startUpdatingLocation();
    source->scriptUpdate(1.0, {1, 2}, 5);
    other.reset();
    run(2);
    EXPECT_EQ(recorder.updates.size(), 1u);
    EXPECT_TRUE(otherRecorder.updates.empty());
}

TEST_F(ScriptedSourceTest, AuthorizationReachesDelegatesOnlyWhenItChanges) {
    pf::LocationManager idle;  // not updating: it hears of changes too
    Recorder idleRecorder;
    idle.setDelegate(&idleRecorder);
    run(1);
    EXPECT_TRUE(recorder.statuses.empty()) << "nothing at creation";

    // The status is Authorized to begin with, so this entry changes nothing. The delays count from
    // here, not from the clock's start: the run of 1.5 passes this entry alone, and the next 2
    // seconds pass both Denied entries, which make a single callback.
    source->scriptAuthorizationChange(1.0, AuthorizationStatus::Authorized);  // no change
    source->scriptAuthorizationChange(2.0, AuthorizationStatus::Denied);
    source->scriptAuthorizationChange(3.0, AuthorizationStatus::Denied);
    run(1.5);
    EXPECT_TRUE(recorder.statuses.empty());
    EXPECT_EQ(pf::LocationManager::authorizationStatus(), AuthorizationStatus::Authorized);
    run(2);
    EXPECT_EQ(recorder.statuses, std::vector{AuthorizationStatus::Denied});
    EXPECT_EQ(idleRecorder.statuses, std::vector{AuthorizationStatus::Denied});
    EXPECT_EQ(pf::LocationManager::authorizationStatus(), AuthorizationStatus::Denied);
}

// Leaving position empty stands for a user who has configured none.
struct FixedSettings : pf::LocationSettings {
    std::optional<Coordinate> position;
    std::optional<Coordinate> configuredPosition() const override { return position; }
};

// Reuses the recorder, manager and clock but replaces SetUp(), so the scripted source is not
// installed and null selects the system source. TearDown() clears the settings pointer, since a
// test sets it to a local of its own.
class SystemSourceTest : public ScriptedSourceTest {
  protected:
    void SetUp() override {
        pf::LocationSource::install(nullptr);
        manager.setDelegate(&recorder);
    }
    void TearDown() override { pf::SystemLocationSource::setSettings(nullptr); }
};

TEST_F(SystemSourceTest, WithoutAConfiguredPositionLocationIsDenied) {
    EXPECT_EQ(pf::LocationManager::authorizationStatus(), AuthorizationStatus::Denied);
    manager.startUpdatingLocation();
    EXPECT_TRUE(recorder.errors.empty()) << "delivered later, on the main run loop";
    run(0.1);
    ASSERT_EQ(recorder.errors.size(), 1u);
    EXPECT_TRUE(recorder.errors[0].is(pf::kLocationErrorDomain, pf::kLocationErrorDenied));
    EXPECT_TRUE(recorder.updates.empty());
    // Being denied from the outset is no change of status, so it arrives as an error and not as an
    // authorisation callback.
    EXPECT_TRUE(recorder.statuses.empty());
}

TEST_F(SystemSourceTest, AConfiguredPositionIsDeliveredOnEachStart) {
    FixedSettings settings;
    settings.position = Coordinate{47.37, 8.54};
    pf::SystemLocationSource::setSettings(&settings);
    EXPECT_EQ(pf::LocationManager::authorizationStatus(), AuthorizationStatus::Authorized);
    // The second round shows that the position is sent anew after a stop, although it is the same
    // as before.
    for (int start = 1; start <= 2; ++start) {
        double startedAt = pf::Clock::now();
        manager.startUpdatingLocation();
        run(0.1);
        ASSERT_EQ(recorder.updates.size(), size_t(start));
        const Location& fix = recorder.updates.back().location;
        EXPECT_EQ(fix.coordinate(), (Coordinate{47.37, 8.54}));
        EXPECT_LE(fix.horizontalAccuracy(), 10);
        // The fix is dated at the start of updates within 0.01 s, although run() moves the clock
        // by 0.1.
        EXPECT_NEAR(fix.timestamp().timeIntervalSinceReferenceDate(), startedAt, 0.01);
        manager.stopUpdatingLocation();
    }
    EXPECT_TRUE(recorder.errors.empty());
}

}  // namespace

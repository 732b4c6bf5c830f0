// The manual location picker's address search with a clock that fires on a thread of its own,
// as the real one does, on the phone and on the tablet: past the first-time hint, typing into
// the search field looks the text up on the main thread, and choosing a place moves the map
// there in an animation whose frames stay on the main thread too.
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "PickerScene.h"
#include "app/settings/SettingsManager.h"
#include "platform/foundation/UserDefaults.h"
#include "platform/map/MapGeometry.h"
#include "platform/ui/AlertView.h"
#include "screens/entry/ManualLocationViewController.h"

using namespace pickertest;

namespace {

pf::Placemark paris() {
    pf::Placemark place;
    place.name = "Paris";
    place.locality = "Paris";
    place.country = "France";
    place.location = pf::Location(48.8566, 2.3522);
    place.regionRadius = 9000;
    place.addressDictionary = pf::Value(
        pf::Value::Dictionary{{"City", pf::Value("Paris")}, {"Country", pf::Value("France")}});
    return place;
}

class ManualSearchThreadTest : public PickerScene, public ::testing::WithParamInterface<bool> {
  protected:
    ManualSearchThreadTest() : PickerScene(GetParam()) { clock().setFiresOnOwnThread(true); }
    ~ManualSearchThreadTest() override { clock().setFiresOnOwnThread(false); }
};

TEST_P(ManualSearchThreadTest, TypingLooksUpOnTheMainThreadAndThePlaceIsShown) {
    geocoder->setAnswer("P", {{paris()}, std::nullopt, 0.1});
    pf::UserDefaults::standard()->removeObject("searchMapFirstTime");
    auto picker = ManualLocationViewController::initWithLocation(std::nullopt);
    present(picker);
    ASSERT_EQ(pf::ui::AlertPresentation::shown().size(), 1u) << "the first-time hint";
    pf::ui::AlertPresentation::answer(0);
    settle();

    tapView(picker->searchDisplay().searchBar().searchField());
    ASSERT_TRUE(picker->searchDisplay().isActive());
    typeText("P");
    EXPECT_TRUE(picker->hasSearchTimer());
    advance(0.3);
    EXPECT_EQ(geocoder->addressRequests(), (std::vector<std::string>{"P"}));
    advance(0.1);
    ASSERT_EQ(picker->places().size(), 1u);
    EXPECT_EQ(rows(picker->searchDisplay().searchResultsTableView()).size(), 1u);

    tapRow(picker->searchDisplay().searchResultsTableView(), {0, 0});
    ASSERT_EQ(picker->mapView().annotations().size(), 1u);
    EXPECT_FALSE(picker->mapView().isAnimating());
    pf::MapPoint center{picker->mapView().presentedMapRect().midX(),
                        picker->mapView().presentedMapRect().midY()};
    pf::Coordinate shown = pf::coordinateForMapPoint(center);
    EXPECT_NEAR(shown.latitude, 48.8566, 0.01);
    EXPECT_NEAR(shown.longitude, 2.3522, 0.01);
}

TEST_P(ManualSearchThreadTest, ClosingThePickerBeforeItsQuietTimeEndsLooksNothingUp) {
    SettingsManager::setSearchMapFirstTime("done");
    auto picker = ManualLocationViewController::initWithLocation(std::nullopt);
    present(picker);
    tapView(picker->searchDisplay().searchBar().searchField());
    typeText("P");
    std::weak_ptr<ManualLocationViewController> watch = picker;
    picker.reset();
    presenter().dismissViewController(false);
    settle();
    EXPECT_TRUE(watch.expired());
    EXPECT_TRUE(geocoder->addressRequests().empty());
}

INSTANTIATE_TEST_SUITE_P(PhoneAndTablet, ManualSearchThreadTest, ::testing::Bool(),
                         [](const auto& info) { return info.param ? "Tablet" : "Phone"; });

}  // namespace

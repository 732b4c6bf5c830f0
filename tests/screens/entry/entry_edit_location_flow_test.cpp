// The editor's place and weather as a user reaches them: the location sheet, the venue and map
// pickers over the navigation stack or the split view, a new entry's own fix, and the
// pictures of the sheets, the labels and the photo overlay, on the phone and the tablet.
#include <memory>
#include <string>
#include <vector>

#include "EntryEditMetadataScene.h"
#include "platform/ui/Animation.h"

using namespace metatest;

namespace {

// Drives the place and weather features from the location sheet through the pickers to the saved
// file. Venues, geocoder, location source and weather are scripted by the scene, so each expected
// name and coordinate traces back to an answer set here or in a test. FlowBase holds the steps
// that several tests share, and its small subclasses vary the permission and the layout. A place
// is usually chosen first, the weather is awaited with weatherSettled, and then the entry, the
// labels or the file is checked.
const std::pair<double, double> kSorbonne{48.8462, 2.3444};
constexpr const char* kNearbyJSON =
    R"([{"id":"v1","name":"Café de Flore","location":{"address":"172 Boulevard Saint-Germain",
        "lat":48.854,"lng":2.3325,"city":"Paris","state":"Île-de-France","country":"France"}},
       {"id":"v2","name":"Les Deux Magots","location":{"address":""}}])";

// Sets the canned venue list and the "Sorbonne" search result before a test body runs, so that no
// test has to prepare them. Subclasses choose tablet layout and permission through the
// constructor.
class FlowBase : public MetadataScene<vltest::ui::InterfaceTest> {
  protected:
    explicit FlowBase(bool pad = false,
                      pf::AuthorizationStatus status = pf::AuthorizationStatus::Authorized)
        : MetadataScene(pad, status) {
        venues.setVenues(kNearbyJSON);
        geocoder->setAnswer(
            "Sorbonne",
            {{placemark("Rue de la Sorbonne", "Paris", 48.8487, 2.3431)}, std::nullopt, 0.1});
    }

    // The venue picker the editor shows, once its list is in.
    std::shared_ptr<FourSquareViewController> venuePicker(EntryEditController& editor) {
        auto picker = presentedPicker<FourSquareViewController>(editor);
        // Reported with EXPECT because a fatal assertion can't be used in a function that returns
        // a value; callers must check the result for null.
        EXPECT_TRUE(picker);
        if (picker) {
            EXPECT_TRUE(venuesLoaded(*picker));
            settle();
        }
        return picker;
    }

    // Search / Map → "Sorbonne" → the first result, in the map picker the editor shows.
    std::shared_ptr<ManualLocationViewController> searchSorbonne(EntryEditController& editor) {
        // Returns null if the map picker did not come up. On success the first result has been
        // tapped, but the place is not yet confirmed, so the caller still chooses one of the
        // picker's buttons.
        editor.setLocation();
        settle();
        EXPECT_TRUE(answer("Search / Map"));
        auto picker = presentedPicker<ManualLocationViewController>(editor);
        EXPECT_TRUE(picker);
        if (!picker) {
            return nullptr;
        }
        tapView(picker->searchDisplay().searchBar().searchField());
        typeText("Sorbonne");
        advance(0.3);
        // The condition itself moves time on by 0.05 at each call, so the search answer can arrive
        // while it waits.
        EXPECT_TRUE(pumpUntilEvent([&] {
            advance(0.05);
            return !picker->places().empty();
        }));
        tapRow(picker->searchDisplay().searchResultsTableView(), {0, 0});
        return picker;
    }

    // Use This Location in the map picker: the place and its weather, with or without a fix.
    void mapPickerGivesPlaceAndWeather() {
        // The entry starts with neither place nor weather, so whatever it has later came from the
        // picker.
        const std::string id = addPlacedEntry("Map", std::nullopt);
        auto editor = editFromShell(id);
        auto picker = searchSorbonne(*editor);
        ASSERT_TRUE(picker);
        picker->useThisLocationButton();
        settle();
        EXPECT_FALSE(editor->presentedPicker()) << "the editor dismissed it";
        EXPECT_FALSE(navigation->presentedViewController());
        const auto location = editor->getJournalEntryFile()->location();
        ASSERT_TRUE(location);
        EXPECT_EQ(location->at("Place Name"), Value("Rue de la Sorbonne"));
        EXPECT_EQ(location->at("Latitude"), Value(48.8487));
        ASSERT_TRUE(weatherSettled(*editor));
        EXPECT_EQ(editor->getJournalEntryFile()->weather(), kCloudy);
        // Exactly one weather request goes out, for the chosen place and with six decimals:
        // 48.8487 becomes "48.848700".
        ASSERT_EQ(weather.calls().size(), 1u);
        EXPECT_EQ(weather.calls()[0].place, "48.848700,2.343100");
        editor->showEntryDisplay();
        settle();
        // Compares the file with the location read before "Done", so the save must neither drop
        // nor change a field.
        EXPECT_EQ(onDisk(id)->location(), location);
        EXPECT_EQ(onDisk(id)->weather(), kCloudy);
    }
};

class EntryEditLocationFlowTest : public FlowBase {};

// With permission denied the map search still has to work, as it needs no fix.
class EntryEditLocationDeniedFlowTest : public FlowBase {
  protected:
    EntryEditLocationDeniedFlowTest() : FlowBase(false, pf::AuthorizationStatus::Denied) {}
};

class EntryEditLocationTabletTest : public FlowBase {
  protected:
    EntryEditLocationTabletTest() : FlowBase(true) {}
};

TEST_F(EntryEditLocationFlowTest, NearbyPlaceFromTheVenuePicker) {
    const std::string id =
        addPlacedEntry("Venue", place("Sorbonne", "Paris", "Île-de-France", kSorbonne));
    auto editor = editFromShell(id);
    editor->setLocation();
    settle();
    ASSERT_TRUE(answer("Select Nearby Place"));
    auto picker = venuePicker(*editor);
    ASSERT_TRUE(picker);
    // The picker searches around the entry's own place, not around a device fix.
    EXPECT_EQ(picker->latitude(), kSorbonne.first);
    EXPECT_EQ(picker->longitude(), kSorbonne.second);
    // Row 0 is "v1", the venue that has coordinates and an address.
    tapRow(picker->locationTableView(), {0, 0});
    EXPECT_FALSE(navigation->presentedViewController()) << "the editor dismissed the picker";
    const auto location = editor->getJournalEntryFile()->location();
    ASSERT_TRUE(location);
    EXPECT_EQ(location->at("Foursquare ID"), Value("v1"));
    EXPECT_EQ(location->at("Place Name"), Value("Café de Flore"));
    EXPECT_TRUE(editor->animatingLocationLabels());
    // The labels show the venue name and the state in capitals, accented letters included, while
    // the entry keeps "Café de Flore" as it was given.
    EXPECT_EQ(editor->foundLocCity->text(), "CAFÉ DE FLORE");
    EXPECT_EQ(editor->foundLocState->text(), "ÎLE-DE-FRANCE");
    ASSERT_TRUE(weatherSettled(*editor));
    EXPECT_EQ(editor->getJournalEntryFile()->weather(), kCloudy) << "the entry had none";
    // Nine steps of 0.5 add up to 4.5 seconds. One single jump would not do, because each stage is
    // only scheduled once the one before has finished.
    for (int step = 0; step < 9; ++step) {
        advance(0.5);  // fade in, stay, fade out: each step's follow-up is due in the next
    }
    EXPECT_FALSE(editor->animatingLocationLabels());
    EXPECT_TRUE(editor->editLocationBtn->isSelected());

    // "Remove Location" takes the weather with it.
    editor->setLocation();
    settle();
    ASSERT_TRUE(answer("Remove Location"));
    // Checked before "Done": the removal takes effect in the open entry at once, and the file
    // follows with the save.
    EXPECT_FALSE(editor->getJournalEntryFile()->location());
    EXPECT_FALSE(editor->getJournalEntryFile()->weather());
    EXPECT_FALSE(editor->editLocationBtn->isSelected());
    editor->showEntryDisplay();
    settle();
    EXPECT_FALSE(onDisk(id)->location());
    EXPECT_FALSE(onDisk(id)->weather());
}

TEST_F(EntryEditLocationFlowTest, CancelledPickersChangeNothing) {
    // Starts with sunny weather, while the service answers cloudy in these tests, so a stray fetch
    // would show in the entry as well as in the list of calls.
    const std::string id =
        addPlacedEntry("Cancel", place("Sorbonne", "Paris", "IDF", kSorbonne), kSunny);
    auto editor = editFromShell(id);
    editor->setLocation();
    settle();
    ASSERT_TRUE(answer("Select Nearby Place"));
    auto venue = venuePicker(*editor);
    ASSERT_TRUE(venue);
    // Closing the picker with its done button, without tapping a row, counts as cancelling.
    venue->doneButtonPressed();
    settle();
    EXPECT_FALSE(navigation->presentedViewController());
    editor->setLocation();
    settle();
    ASSERT_TRUE(answer("Search / Map"));
    auto map = presentedPicker<ManualLocationViewController>(*editor);
    ASSERT_TRUE(map);
    map->doneButtonPressed();
    settle();
    EXPECT_FALSE(navigation->presentedViewController());
    EXPECT_EQ(editor->getJournalEntryFile()->location(),
              place("Sorbonne", "Paris", "IDF", kSorbonne));
    EXPECT_EQ(editor->getJournalEntryFile()->weather(), kSunny);
    EXPECT_TRUE(editor->editLocationBtn->isSelected());
    EXPECT_TRUE(weather.calls().empty());
}

TEST_F(EntryEditLocationFlowTest, SearchAndUseThisLocation) {
    mapPickerGivesPlaceAndWeather();
}

TEST_F(EntryEditLocationDeniedFlowTest, SearchAndUseThisLocationWithoutAnyFix) {
    mapPickerGivesPlaceAndWeather();
    // The place came from the search alone, so the location source was not started even once.
    EXPECT_EQ(source->startCount(), 0) << "no fix was ever asked for";
}

TEST_F(EntryEditLocationFlowTest, SelectNearbyFromTheMapOpensTheVenuePickerThere) {
    auto editor = editFromShell(addPlacedEntry("Nearby", std::nullopt));
    auto map = searchSorbonne(*editor);
    ASSERT_TRUE(map);
    map->selectNearbyButton();
    settle();
    auto venue = venuePicker(*editor);
    ASSERT_TRUE(venue) << "the venue picker replaced the map";
    // These are the coordinates of the search result. The entry had no place of its own, so they
    // must have been handed over from the map.
    EXPECT_EQ(venue->latitude(), 48.8487);
    EXPECT_EQ(venue->longitude(), 2.3431);
    // Row 1 is "v2", which has an empty address and no "lat" or "lng".
    tapRow(venue->locationTableView(), {0, 1});
    EXPECT_FALSE(navigation->presentedViewController());
    const auto location = editor->getJournalEntryFile()->location();
    ASSERT_TRUE(location);
    EXPECT_EQ(location->at("Foursquare ID"), Value("v2"));
    // The map result's latitude must not linger beside the venue's id, or the entry would mix two
    // places.
    EXPECT_FALSE(location->count("Latitude")) << "a venue without coordinates has none";
    ASSERT_TRUE(weatherSettled(*editor));
}

TEST_F(EntryEditLocationFlowTest, SelectNearbyFromTheMapWithoutTheServiceSaysSo) {
    // Without an access token the venue search is not available, and the map's button has to lead
    // to an explanation instead of a picker.
    SettingsManager::setFoursquareAccessToken(std::nullopt);
    auto editor = editFromShell(addPlacedEntry("Nearby", std::nullopt));
    auto map = searchSorbonne(*editor);
    ASSERT_TRUE(map);
    map->selectNearbyButton();
    settle();
    auto alert = shownAlert();
    ASSERT_TRUE(alert);
    // Title and message are joined so that one comparison covers both, ending with the container's
    // own hint on where settings go.
    EXPECT_EQ(alert->title + " / " + alert->message,
              "Not Set Up / Nearby place search is not set up. It needs the settings "
              "\"VLFoursquareClientID\" and \"VLFoursquareClientSecret\", or a Foursquare "
              "login." +
                  container.whereSettingsAreSet());
    answer("OK");
    EXPECT_FALSE(editor->presentedPicker());
    // The place found on the map is kept.
    const auto& location = editor->getJournalEntryFile()->location();
    ASSERT_TRUE(location);
    EXPECT_EQ(location->at("Latitude"), Value(48.8487));
    ASSERT_TRUE(weatherSettled(*editor));
}

TEST_F(EntryEditLocationFlowTest, ANewEntryTakesTheFixUnlessThePlaceWasRemoved) {
    // Keyed by the same coordinate as the scripted fix, so the lookup that follows the fix finds
    // this answer.
    geocoder->setAnswer(pf::Coordinate{48.8462, 2.3444},
                        {{placemark("Sorbonne", "Paris", 48.8462, 2.3444)}, std::nullopt, 0.2});
    for (bool remove : {false, true}) {
        SCOPED_TRACE(remove ? "removed" : "kept");
        // Scripted again in each pass and before the editor opens, as a new entry starts looking
        // for its place right away.
        source->scriptUpdate(0.5, {48.8462, 2.3444}, 5);
        auto editor = addEntryFromShell();
        ASSERT_TRUE(editor);
        ASSERT_TRUE(editor->isNewEntry());
        // The search indicator is visible until the place is in, and the check after the wait
        // expects it hidden.
        EXPECT_FALSE(editor->locPicView->isHidden()) << "searching";
        ASSERT_TRUE(pumpUntilEvent([&] {
            advance(0.1);
            return editor->getJournalEntryFile()->location().has_value();
        }));
        EXPECT_TRUE(editor->locPicView->isHidden());
        EXPECT_EQ(editor->getJournalEntryFile()->location()->at("Latitude"), Value(48.8462));
        ASSERT_TRUE(weatherSettled(*editor));
        EXPECT_EQ(editor->getJournalEntryFile()->weather(), kCloudy);
        typeText("Written at the Sorbonne.");
        // Both passes have received place and weather by now, so the second one shows that a
        // removal outlasts the save and the fix is not applied again.
        if (remove) {
            editor->setLocation();
            settle();
            ASSERT_TRUE(answer("Remove Location"));
        }
        const std::string id = editor->getJournalEntryFile()->uuid();
        editor->showEntryDisplay();
        settle();
        auto disk = onDisk(id);
        ASSERT_TRUE(disk);
        // With remove false both values are on disk, with remove true neither is.
        EXPECT_EQ(disk->location().has_value(), !remove);
        EXPECT_EQ(disk->weather().has_value(), !remove);
        navigation->setViewControllers({root}, false);
        settle();
    }
}

TEST_F(EntryEditLocationFlowTest, Pictures) {
    // The photo carries no GPS data, so it brings no place of its own into the pictures.
    auto editor = editFromShell(addPlacedEntry(
        "A morning at the Sorbonne.", place("Sorbonne", "Paris", "Île-de-France", kSorbonne),
        kCloudy, photoWith(std::nullopt)));
    editor->setLocation();
    settle();
    picture(*window, "phone-location-sheet");
    // Each sheet is dismissed before the next one opens, so a picture shows just one.
    answer("Cancel");
    editor->setWeather();
    settle();
    picture(*window, "phone-weather-sheet");
    answer("Cancel");
    // Calls the editor directly, skipping the picker, to get the labels on screen; half a second
    // later they are up for the picture.
    editor->locationChanged(place("Sorbonne", "Paris", "Île-de-France", kSorbonne));
    advance(0.5);
    picture(*window, "phone-found-place-labels");
    // Lets the label animation run to its end before the scene is torn down.
    for (int step = 0; step < 9; ++step) {
        advance(0.5);
    }
}

TEST_F(EntryEditLocationTabletTest, PickerOverTheSplitViewAndTheNextEntrySavesFirst) {
    // Dated 3600 seconds back, so the two entries have distinct times and the older one is the
    // neighbour when the other is deleted.
    const std::string older = addPlacedEntry("Older entry", std::nullopt, std::nullopt,
                                             std::nullopt, now().addingTimeInterval(-3600));
    const std::string edited =
        addPlacedEntry("Edited entry", place("Sorbonne", "Paris", "IDF", kSorbonne));
    auto editor = embedPaneEditor();
    editor->updateControllerWithEntryFile(file(edited), false, false);
    settle();
    editor->setLocation();
    settle();
    picture(*window, "tablet-location-sheet");
    ASSERT_TRUE(answer("Select Nearby Place"));
    EXPECT_TRUE(split->presentedViewController()) << "presented from the split view";
    auto venue = venuePicker(*editor);
    ASSERT_TRUE(venue);
    tapRow(venue->locationTableView(), {0, 0});
    EXPECT_FALSE(split->presentedViewController());
    picture(*window, "tablet-found-place-labels");
    ASSERT_TRUE(weatherSettled(*editor));
    // Another row: the edited entry is written before the next one shows.
    editor->updateControllerWithEntryFile(file(older), false, false);
    settle();
    // Must hold first: the file of the edited entry is read only once the editor has really moved
    // on. No "Done" was pressed, so the switch itself wrote the venue and the weather.
    ASSERT_EQ(editor->getJournalEntryFile()->uuid(), older);
    auto disk = onDisk(edited);
    ASSERT_TRUE(disk && disk->location());
    EXPECT_EQ(disk->location()->at("Foursquare ID"), Value("v1"));
    EXPECT_EQ(disk->weather(), kCloudy);
    // Deleting it shows its neighbour.
    editor->updateControllerWithEntryFile(file(edited), false, false);
    settle();
    editor->deleteEntry(editor->editDeleteBtn.get());
    settle();
    ASSERT_TRUE(answer("Delete Entry"));
    // The pane is told the uuid of the entry to show next, not of the one deleted.
    EXPECT_EQ(recordingPane.deleted, std::vector<std::string>{older});
    EXPECT_FALSE(exists(edited));
    editor->setWeather();
    settle();
    picture(*window, "tablet-weather-sheet");
    answer("Cancel");
}

TEST_F(EntryEditLocationTabletTest, PhotoLocationPictures) {
    // The longitude is negative because the photo's fields below say 74.0 "W"; the two have to
    // match for the lookup to give "Times Square".
    geocoder->setAnswer(pf::Coordinate{40.75, -74.0},
                        {{placemark("Times Square", "New York", 40.75, -74.0)}, std::nullopt, 0.1});
    const std::string id =
        addPlacedEntry("A photo from New York.", place("Sorbonne", "Paris", "IDF", kSorbonne),
                       kCloudy, photoWith(gpsFields(40.75, "N", 74.0, "W")));
    auto editor = embedPaneEditor();
    editor->updateControllerWithEntryFile(file(id), false, false);
    settle();
    // The same entry is loaded a second time with the last argument true, and this time the
    // question about the photo's place is up without a settle.
    editor->updateControllerWithEntryFile(file(id), false, true);
    ASSERT_TRUE(shownAlert());
    picture(*window, "tablet-photo-location-question");
    ASSERT_TRUE(pf::ui::AlertPresentation::answer("Use Photo GPS"));
    advance(0.25);  // the question gone, the overlay still up
    picture(*window, "tablet-photo-location-overlay");
    // The entry already had a place, so waiting for just any location would end at once on
    // "Sorbonne"; the new name has to be checked.
    ASSERT_TRUE(pumpUntilEvent([&] {
        advance(0.1);
        const auto location = editor->getJournalEntryFile()->location();
        return location && location->at("Place Name") == Value("Times Square");
    }));
    ASSERT_TRUE(weatherSettled(*editor));
}

}  // namespace

// Location dictionaries: their display text, the dictionary of a placemark, and the map pin.
#include <gtest/gtest.h>

#include <clocale>
#include <locale>
#include <string>

#include "capture/EntryLocation.h"
#include "capture/LocationManager.h"
#include "platform/foundation/Calendar.h"

namespace {

using pf::Value;

// Text parts are joined in the order place name, locality, administrative area, country, and
// coordinates are used only when no text part is left. Coordinates show longitude first and need
// both values, so a lone latitude gives no text. Zero is a real coordinate, not a missing one.
// Numbers keep about six significant digits: 151.213108 becomes 151.213, and -0.000012 becomes
// -1.2e-05.
TEST(LocationPlaceName, JoinsTheKnownPartsOrFallsBackToCoordinates) {
    struct Case {
        Value location;
        std::string expected;
    } cases[] = {
        {Value::Dictionary{{"Locality", "Paris"}, {"Country", "France"}}, "Paris, France"},
        {Value::Dictionary{{"Latitude", 48.85}, {"Longitude", 2.35}}, "2.35°, 48.85°"},
        {Value::Dictionary{}, ""},
        {Value(), ""},
        {Value::Dictionary{{"Place Name", "Tour Eiffel"},
                           {"Locality", "Paris"},
                           {"Administrative Area", "Île-de-France"},
                           {"Country", "France"},
                           {"Latitude", 48.8584},
                           {"Longitude", 2.2945}},
         "Tour Eiffel, Paris, Île-de-France, France"},
        {Value::Dictionary{{"Place Name", ""}, {"Locality", "Paris"}, {"Country", ""}}, "Paris"},
        {Value::Dictionary{{"Place Name", "Kiosk"}, {"Administrative Area", "BE"}}, "Kiosk, BE"},
        // Empty strings and non-strings count as absent.
        {Value::Dictionary{{"Place Name", ""}, {"Country", 7}, {"Latitude", 1}, {"Longitude", 2}},
         "2°, 1°"},
        {Value::Dictionary{{"Latitude", 48.85}}, ""},
        {Value::Dictionary{{"Latitude", -33.8567844}, {"Longitude", 151.213108}},
         "151.213°, -33.8568°"},
        {Value::Dictionary{{"Latitude", 0.0}, {"Longitude", -0.000012}}, "-1.2e-05°, 0°"},
    };
    // The dictionary is streamed into the message because the table rows carry no names.
    for (const Case& c : cases) {
        EXPECT_EQ(LocationManager::placeName(c.location), c.expected) << c.location;
    }
}

TEST(LocationPlaceName, CoordinatesUseAPointUnderAGermanLocale) {
    pf::ScopedCalendarSettings german("de_DE", "Europe/Berlin");
    // This facet puts a decimal comma into the C++ locale, so that half of the test works even
    // where the German C locale is missing. The std::locale built from it owns it and frees it.
    struct Comma : std::numpunct<char> {
        char do_decimal_point() const override { return ','; }
    };
    // C++ streams and the C number functions read separate locale settings, so both are switched.
    std::locale previous = std::locale::global(std::locale(std::locale::classic(), new Comma));
    // Copied into a string because the buffer setlocale returns may be overwritten by the next
    // call.
    std::string previousC = std::setlocale(LC_ALL, nullptr);
    std::setlocale(LC_ALL, "de_DE.UTF-8");  // where installed

    std::string text =
        LocationManager::placeName(Value::Dictionary{{"Latitude", 48.85}, {"Longitude", 2.35}});

    // Both locales go back before the check, since they are process-wide and would reach the tests
    // that follow.
    std::setlocale(LC_ALL, previousC.c_str());
    std::locale::global(previous);
    EXPECT_EQ(text, "2.35\u00B0, 48.85\u00B0");
}

// The place name comes from the "Street" entry of the address dictionary. The placemark's name,
// here "Tour Eiffel", does not appear in the result.
TEST(LocationPlacemarkDictionary, TakesTheStreetAsPlaceNameAndOnlyKnownParts) {
    pf::Placemark full;
    full.name = "Tour Eiffel";
    full.locality = "Paris";
    full.administrativeArea = "Île-de-France";
    full.country = "France";
    full.location = pf::Location(48.8584, 2.2945);
    full.addressDictionary.set("Street", "5 Avenue Anatole France");
    EXPECT_EQ(LocationManager::placemarkToLocationDictionary(full),
              (Value::Dictionary{{"Place Name", "5 Avenue Anatole France"},
                                 {"Locality", "Paris"},
                                 {"Administrative Area", "Île-de-France"},
                                 {"Country", "France"},
                                 {"Latitude", 48.8584},
                                 {"Longitude", 2.2945}}));

    // Without a street or other known parts, the text keys are left out rather than set to empty
    // strings. The coordinates are still written, as 0 and 0, although no location was set.
    pf::Placemark bare;
    bare.name = "Somewhere";  // the name is not the street
    EXPECT_EQ(LocationManager::placemarkToLocationDictionary(bare),
              (Value::Dictionary{{"Latitude", 0.0}, {"Longitude", 0.0}}));
}

TEST(EntryLocation, KeepsMissingTextsAsEmptyStrings) {
    struct Case {
        std::optional<std::string> name;
        std::optional<std::string> address;
        std::string title;
        std::string subtitle;
    } cases[] = {
        {std::nullopt, std::nullopt, "", ""},
        {"", "", "", ""},
        {"Home", "Bern, BE", "Home", "Bern, BE"},
    };
    // The constructor takes optional texts, but title() and subtitle() compare as plain strings,
    // so a caller cannot tell a missing text from an empty one.
    for (const Case& c : cases) {
        EntryLocation pin(c.name, c.address, {46.95, 7.44});
        EXPECT_EQ(pin.title(), c.title);
        EXPECT_EQ(pin.subtitle(), c.subtitle);
    }
    // Starts without an address, so the later subtitle can come only from setAddress.
    EntryLocation pin("Home", std::nullopt, {46.95, 7.44});
    pin.setCoordinate({47.0, 7.5});
    EXPECT_EQ(pin.coordinate(), (pf::Coordinate{47.0, 7.5}));
    pin.setAddress("Loading...");
    EXPECT_EQ(pin.subtitle(), "Loading...");
}

}  // namespace

// The editor scene with the services its metadata actions talk to: the weather and venue
// fakes on loopback, a geocoder answer table, a scripted location source, map tiles from a
// tile server, and helpers to answer sheets and to write JPEG photos with GPS data.
#pragma once

#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "EditorScene.h"
#include "app/settings/SettingsManager.h"
#include "capture/CaptureSettings.h"
#include "capture/FourSquareClient.h"
#include "capture/LocationManager.h"
#include "capture/WeatherClient.h"
#include "platform/foundation/UserDefaults.h"
#include "platform/graphics/ExifMetadata.h"
#include "platform/graphics/Image.h"
#include "platform/location/GeocoderTable.h"
#include "platform/location/ScriptedLocationSource.h"
#include "platform/map/MapSettings.h"
#include "platform/map/TileCache.h"
#include "platform/ui/ActionSheet.h"
#include "platform/ui/TableView.h"
#include "screens/entry/FourSquareViewController.h"
#include "screens/entry/ManualLocationViewController.h"
#include "tests/fakes/TileServer.h"
#include "tests/fakes/VenueService.h"
#include "tests/fakes/WeatherService.h"

namespace metatest {

using pf::Value;
using Dictionary = pf::Value::Dictionary;

// The template is read at each call, so it can be filled in after construction; until then it is
// empty. The scene installs this object by address and takes it out again before its members go.
class Tiles : public pf::MapSettings {
  public:
    std::string tileURLTemplate() const override { return tileTemplate; }
    std::string attribution() const override { return "Tiles: test server"; }
    std::string tileTemplate;
};

// A JPEG with the given "{GPS}" fields (none: no GPS at all) and capture date.
inline Value::Data photoWith(std::optional<Dictionary> gps,
                             std::optional<std::string> taken = std::nullopt) {
    // With 48 by 32 pixels the largest values are 47 * 5 = 235 for red and 31 * 7 = 217 for green,
    // so neither wraps in a byte.
    auto image = pf::Image::imageWithPixels(48, 32, pf::PixelFormat::RGB, [](int x, int y) {
        return pf::Color{uint8_t(x * 5), uint8_t(y * 7), 150, 255};
    });
    Value::Data jpeg = *image->JPEGRepresentation(0.8);
    Dictionary properties;
    // An engaged but empty dictionary still writes a "{GPS}" entry, which differs from passing
    // nullopt.
    if (gps) {
        properties["{GPS}"] = Value(*gps);
    }
    if (taken) {
        properties["{Exif}"] = Value(Dictionary{{"DateTimeOriginal", Value(*taken)}});
    }
    // With neither GPS fields nor a date the encoded JPEG goes back as it is, never passing
    // through the metadata writer.
    if (properties.empty()) {
        return jpeg;
    }
    auto written = pf::ExifMetadata::replacingProperties(jpeg, properties);
    // A failed write is recorded as a test failure and the plain JPEG is returned, so the caller
    // still gets a usable image but without the properties it asked for.
    EXPECT_TRUE(written);
    return written ? *written : jpeg;
}

// Each reference is left out as a key, not stored empty, when it is nullopt. The numbers are
// stored as passed: 33.5 with "S" gives Latitude 33.5 and LatitudeRef "S", and the sign is never
// adjusted to the reference.
inline Dictionary gpsFields(double latitude, std::optional<std::string> latitudeRef,
                            double longitude, std::optional<std::string> longitudeRef) {
    Dictionary gps{{"Latitude", Value(latitude)}, {"Longitude", Value(longitude)}};
    if (latitudeRef) {
        gps["LatitudeRef"] = Value(*latitudeRef);
    }
    if (longitudeRef) {
        gps["LongitudeRef"] = Value(*longitudeRef);
    }
    return gps;
}

inline pf::Placemark placemark(std::string name, std::string locality, double latitude,
                               double longitude) {
    pf::Placemark found;
    found.name = std::move(name);
    found.locality = std::move(locality);
    found.administrativeArea = "Île-de-France";
    found.country = "France";
    found.location = pf::Location(latitude, longitude);
    found.regionRadius = 50;
    // Built from the fields of `found`, because `name` and `locality` were moved from above and no
    // longer hold their text.
    found.addressDictionary = Value(Dictionary{{"Street", Value(*found.name)},
                                               {"City", Value(*found.locality)},
                                               {"Country", Value("France")}});
    return found;
}

// The coordinates come as a pair or not at all: without `at` the dictionary has neither a Latitude
// nor a Longitude key and the place is known by its names alone.
inline Dictionary place(std::string name, std::string locality, std::string area,
                        std::optional<std::pair<double, double>> at) {
    Dictionary location{{"Place Name", Value(name)},
                        {"Locality", Value(locality)},
                        {"Administrative Area", Value(area)},
                        {"Country", Value("France")}};
    if (at) {
        location["Latitude"] = Value(at->first);
        location["Longitude"] = Value(at->second);
    }
    return location;
}

// Temperatures are strings, not numbers, and the two scales agree after rounding: 21 * 9 / 5 + 32
// = 69.8, given as 70.
const Dictionary kCloudy{{"Celsius", Value("21")},
                         {"Fahrenheit", Value("70")},
                         {"Description", Value("Cloudy")},
                         {"IconName", Value("cloudy.png")}};
const Dictionary kSunny{{"Celsius", Value("30")},
                        {"Fahrenheit", Value("86")},
                        {"Description", Value("Sunny")},
                        {"IconName", Value("sunny.png")}};

// The base builds the journal, shell and window first, then the fakes here are constructed, and
// the constructor body connects them last. Teardown runs the other way: this destructor's body
// still has everything alive, then the fakes go, and only then does the base destructor close the
// editor and the shell.
template <class Base>
class MetadataScene : public edittest::EditorScene<Base> {
  protected:
    // Only `pad` is handed on, so the base keeps its recording reader. `status` is the
    // authorization the scripted source starts with; a test of denied access passes another one
    // here.
    explicit MetadataScene(bool pad = false,
                           pf::AuthorizationStatus status = pf::AuthorizationStatus::Authorized)
        : edittest::EditorScene<Base>(pad),
          source(std::make_shared<pf::ScriptedLocationSource>(status)) {
        auto defaults = pf::UserDefaults::standard();
        // The fixtures are members, so they already have their addresses when this body runs. The
        // client values set below must equal those given to `weather` at its declaration, and the
        // user token must be among those given to `venues`.
        defaults->setObject(CaptureSettings::kWeatherBaseURLKey, Value(http.baseURL()));
        weatherURL = http.baseURL();
        defaults->setObject(CaptureSettings::kWeatherClientIDKey, Value("test-client"));
        defaults->setObject(CaptureSettings::kWeatherClientSecretKey, Value("test-secret"));
        defaults->setObject(CaptureSettings::kFoursquareBaseURLKey, Value(venueHttp.baseURL()));
        SettingsManager::setFoursquareAccessToken(std::string("user-token"));
        SettingsManager::setSearchMapFirstTime("done");
        // The cache is shared by the whole process. Emptying it makes the maps of this scene ask
        // its own tile server instead of showing tiles an earlier scene left.
        pf::TileMemoryCache::shared().removeAll();
        tiles.tileTemplate = tileServer.tileTemplate();
        pf::MapSettings::install(&tiles);
        pf::LocationSource::install(source);
        pf::GeocodingService::install(geocoder);
    }
    // The order matters: stop the location manager, let requests finish, close alerts and sheets,
    // and only then remove the services those steps may still use. The fakes' faults are read
    // last, so that they cover the teardown as well.
    ~MetadataScene() override {
        LocationManager::sharedManager().stop();
        // No request may still be in a fake when the fakes go.
        EXPECT_TRUE(this->pumpUntilEvent([] {
            // A missing weather client counts as idle. If the queues do not drain the expectation
            // fails, but the rest of the teardown still runs.
            auto weatherClient = WeatherClient::sharedClient();
            return (!weatherClient || weatherClient->operationQueue().operationCount() == 0) &&
                   FourSquareClient::sharedClient()->operationQueue().operationCount() == 0;
        }));
        // Answering one alert can bring up another, hence the loop. The base destructor has the
        // same loop, but by then the fakes are destroyed; an answer that reaches a service has to
        // be given here.
        while (pf::ui::AlertPresentation::answer(0)) {
            this->settle();
        }
        // On the phone `split` is null, so each pointer is checked. The casts give the two
        // different controller types one element type for the list.
        for (auto* presenter : {static_cast<pf::ui::ViewController*>(this->navigation.get()),
                                static_cast<pf::ui::ViewController*>(this->split.get())}) {
            if (presenter && presenter->presentedViewController()) {
                presenter->dismissViewController(false);
            }
        }
        this->settle();
        // These installations are global and would outlast the scene. The map settings are a plain
        // pointer to the member `tiles`, which would dangle once the scene is gone.
        pf::LocationSource::install(nullptr);
        pf::GeocodingService::install(nullptr);
        pf::MapSettings::install(nullptr);
        pf::TileMemoryCache::shared().removeAll();
        // The streamed message is evaluated only when the expectation fails, so front() is never
        // called on an empty list.
        EXPECT_TRUE(weather.faults().empty()) << weather.faults().front();
        EXPECT_TRUE(venues.faults().empty()) << venues.faults().front();
    }

    // Now on the scene's clock, in whole seconds as entry files keep dates.
    static pf::Date now() { return pf::Date(std::floor(pf::Clock::now())); }

    // An entry written through the index with `location`, `weather` and `photo`.
    std::string addPlacedEntry(const std::string& text, std::optional<Dictionary> location,
                               std::optional<Dictionary> weatherInfo = std::nullopt,
                               std::optional<Value::Data> photo = std::nullopt,
                               std::optional<pf::Date> date = std::nullopt) {
        auto file = VLJournalEntryFile::emptyJournalEntry();
        file->setString(text);
        file->setCreationDate(date.value_or(now()));
        // Location and weather are passed on even when nullopt, while a photo is attached only if
        // there is one.
        file->setLocation(std::move(location));
        file->setWeather(std::move(weatherInfo));
        if (photo) {
            file->setContentOfAttachment(std::move(photo), VLEntryFileTypePhoto);
        }
        pf::Error error;
        // A failed save is reported but the identifier is returned all the same; the wait lets a
        // test look the entry up in the index straight away.
        EXPECT_TRUE(this->journal.index()->saveEntryFile(*file, &error))
            << error.debugDescription();
        this->journal.waitForIndexing();
        return file->uuid();
    }

    // The titles of the sheet or alert on screen, in order.
    std::vector<std::string> shownButtons() {
        // Reads only the newest presentation; with nothing on screen the list is empty.
        std::vector<std::string> titles;
        if (auto shown = this->shownPresentation()) {
            for (long i = 0; i < shown->numberOfButtons(); ++i) {
                titles.push_back(shown->buttonTitleAtIndex(i));
            }
        }
        return titles;
    }
    // Null also when the newest presentation is an alert: a sheet lying under it is not searched
    // for.
    std::shared_ptr<pf::ui::ActionSheet> shownSheet() {
        return std::dynamic_pointer_cast<pf::ui::ActionSheet>(this->shownPresentation());
    }
    std::shared_ptr<pf::ui::AlertView> shownAlert() {
        return std::dynamic_pointer_cast<pf::ui::AlertView>(this->shownPresentation());
    }
    // The result is taken before settling, so a second alert raised by the answer does not change
    // it. By the time this returns, that alert can be read with shownAlert().
    bool answer(const std::string& title) {
        const bool answered = pf::ui::AlertPresentation::answer(title);
        this->settle();
        return answered;
    }

    // The picker the editor presented, once it is the root of the presented sheet.
    template <class Picker>
    std::shared_ptr<Picker> presentedPicker(EntryEditController& editor) {
        // Null when nothing is presented, when the stack is empty, or when its root is not a
        // `Picker`. The root is taken, not the top, so a screen pushed over the picker does not
        // hide it.
        auto sheet =
            std::dynamic_pointer_cast<pf::ui::NavigationController>(editor.presentedPicker());
        if (!sheet || sheet->viewControllers().empty()) {
            return nullptr;
        }
        return std::dynamic_pointer_cast<Picker>(sheet->viewControllers().front());
    }
    ::testing::AssertionResult venuesLoaded(FourSquareViewController& picker) {
        // Both conditions are needed: an empty queue alone does not show that the picker has taken
        // the answer and left its loading state.
        return this->pumpUntilEvent([&] {
            return FourSquareClient::sharedClient()->operationQueue().operationCount() == 0 &&
                   !picker.isLoadingLocations();
        });
    }
    // Weather lookups in flight have answered and the editor took the answer.
    ::testing::AssertionResult weatherSettled(EntryEditController& editor) {
        // The hidden weather view is the sign of completion, so start the lookup first: a view
        // that is already hidden leaves nothing to wait for.
        return this->pumpUntilEvent([&] { return editor.weatherPicView->isHidden(); },
                                    [] { return std::string("the weather lookup runs"); });
    }
    // Scrolling brings the row into the window and the layout brings its rectangle up to date
    // before it is read. The centre is in the table's coordinates and is converted to the window's
    // for the touch: a row at {0, 88, 320, 44} gives (160, 110) before conversion.
    void tapRow(pf::ui::TableView& table, pf::ui::IndexPath path) {
        table.scrollToRowAtIndexPath(path, pf::ui::TableViewScrollPosition::None, false);
        table.layoutIfNeeded();
        pf::Rect rect = table.rectForRowAtIndexPath(path);
        this->tap(*this->window, table.convertPointToView(
                                     {rect.x + rect.width / 2, rect.y + rect.height / 2}, nullptr));
        this->settle();
    }
    void tapView(pf::ui::View& view) {
        // The origin of the bounds is added because it is not zero in a view whose content is
        // scrolled.
        pf::Rect b = view.bounds();
        this->tap(*this->window,
                  view.convertPointToView({b.x + b.width / 2, b.y + b.height / 2}, nullptr));
        this->settle();
    }
    // The editor's entry as written on disk now.
    std::shared_ptr<VLJournalEntryFile> written(EntryEditController& editor) {
        // Reads the file again by identifier, so changes the editor holds but has not saved do not
        // appear.
        return this->onDisk(editor.getJournalEntryFile()->uuid());
    }

    // One fixture per service: each answers the paths it does not know its own way.
    vltest::HttpFixture http, venueHttp, tileHttp;
    std::string weatherURL;
    // Each fake takes a fixture declared above it. Members are built in order of declaration and
    // destroyed in reverse, so a fixture outlives the fake that uses it; keep that order.
    vltest::WeatherService weather{http, "test-client", "test-secret"};
    vltest::VenueService venues{venueHttp, {"user-token", "client", "secret"}};
    vltest::TileServer tileServer{tileHttp};
    Tiles tiles;
    std::shared_ptr<pf::GeocoderTable> geocoder = std::make_shared<pf::GeocoderTable>();
    // Set in the constructor's initializer list, since it depends on the status passed in. It is
    // kept under its scripted type so that tests can drive it after it is installed.
    std::shared_ptr<pf::ScriptedLocationSource> source;
};

}  // namespace metatest

// The manual location picker's address search: the quiet-time timer, the answers it keeps and
// the results table.
#include "capture/AddressFormatter.h"
#include "capture/LocationManager.h"
#include "platform/dispatch/MainTimer.h"
#include "platform/map/MapGeometry.h"
#include "platform/ui/Font.h"
#include "platform/ui/TableViewCell.h"
#include "screens/entry/ManualLocationViewController.h"

namespace {

constexpr const char* kCellIdentifier = "Cell";

}  // namespace

bool ManualLocationViewController::shouldReloadTableForSearchString(
    pf::ui::SearchDisplayController&, const std::string& text) {
    if (searchTimer_) {
        searchTimer_->cancel();
        searchTimer_.reset();
    }
    // An emptied field has nothing to look up, and answers still on their way are stale.
    if (text.find_first_not_of(" \t\n") == std::string::npos) {
        sentText_.reset();
        return false;
    }
    // The lookup and the controller belong to the main thread, not the clock's.
    searchTimer_ =
        pf::afterOnMain(kSearchDelay, weak_from_this(), [text](pf::ui::ViewController& picker) {
            static_cast<ManualLocationViewController&>(picker).geocodeFromTimer(text);
        });
    // The results reload when the places arrive.
    return false;
}

void ManualLocationViewController::geocodeFromTimer(const std::string& text) {
    searchTimer_.reset();
    if (!LocationManager::isGeocodingAvailable()) {
        sentText_.reset();
        if (!searchSaidNotSetUp_) {
            searchSaidNotSetUp_ = true;
            showGeocodingNotSetUp();
        }
        return;
    }
    sentText_ = text;
    LocationManager::addressLookup(text);
}

void ManualLocationViewController::processAddressLookup(const pf::Notification& notification) {
    const pf::Value& info = notification.userInfo;
    const std::string* text = info[LocationManager::kLookupAddressKey].string();
    const pf::Value::Array* placemarks = info[LocationManager::kPlacemarksKey].array();
    // A failure, or the answer to a text the user has typed past, changes nothing.
    if (placemarks == nullptr || text == nullptr || !sentText_ || *text != *sentText_) {
        return;
    }
    places_.clear();
    for (const pf::Value& value : *placemarks) {
        if (auto placemark = pf::Placemark::fromValue(value)) {
            places_.push_back(std::move(*placemark));
        }
    }
    searchDisplay().searchResultsTableView().reloadData();
}

void ManualLocationViewController::willShowSearchResultsTableView(pf::ui::SearchDisplayController&,
                                                                  pf::ui::TableView& table) {
    table.setBackgroundColor(pf::ui::Color::white(1));
}

std::shared_ptr<pf::ui::TableViewCell> ManualLocationViewController::cellForRowAtIndexPath(
    pf::ui::TableView& table, pf::ui::IndexPath path) {
    auto cell = table.dequeueReusableCellWithIdentifier(kCellIdentifier);
    if (!cell) {
        cell = std::make_shared<pf::ui::TableViewCell>(pf::ui::TableViewCellStyle::Subtitle,
                                                       kCellIdentifier);
        // Smaller than a menu row's: whole addresses fit the phone's width.
        cell->textLabel().setFont(pf::ui::Font::boldSystemFontOfSize(15));
    }
    std::string address;
    if (path.row < places_.size()) {
        const pf::Placemark& place = places_[path.row];
        address = AddressFormatter::oneLineWithoutCountry(place.addressDictionary);
        // A place without postal parts (a sea, a mountain) still needs a row text.
        if (address.empty()) {
            address = place.name.value_or("");
        }
    }
    cell->textLabel().setText(address);
    if (cell->detailTextLabel()) {
        cell->detailTextLabel()->setText("");
    }
    return cell;
}

void ManualLocationViewController::didSelectRowAtIndexPath(pf::ui::TableView&,
                                                           pf::ui::IndexPath path) {
    if (path.row >= places_.size()) {
        return;
    }
    pf::Placemark place = places_[path.row];
    mapView().removeAllAnnotations();
    theLoc_ = LocationManager::placemarkToLocationDictionary(place);
    double latitude = place.location ? place.location->coordinate().latitude : 0;
    double radius =
        pf::mapPointsPerMeterAtLatitude(latitude) * place.regionRadius.value_or(0) * 0.5;
    addPinAnnotationAtLocation(*theLoc_, radius);
    searchDisplay().setActive(false, true);
    places_.clear();
}

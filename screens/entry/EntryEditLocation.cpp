// The entry's place: the location sheet and its answers, a fresh fix, the best known position,
// the venue and map pickers, applying a place and the labels that show a newly found one, and
// the automatic location of a new entry.
#include <cmath>

#include "VLCore/Model/VLJournalEntryFile.h"
#include "app/settings/SettingsManager.h"
#include "app/shell/SoundsManager.h"
#include "app/shell/VorlinAppDelegate.h"
#include "capture/CaptureSettings.h"
#include "capture/FourSquareManager.h"
#include "capture/LocationManager.h"
#include "kits/analytics/TallyAnalytics.h"
#include "platform/dispatch/DispatchQueue.h"
#include "platform/foundation/UTF16.h"
#include "platform/location/Location.h"
#include "platform/ui/Animation.h"
#include "platform/ui/Device.h"
#include "platform/ui/NavigationController.h"
#include "platform/ui/SplitViewController.h"
#include "screens/entry/EntryEditController.h"
#include "screens/entry/EntryEditPlace.h"
#include "screens/entry/FourSquareViewController.h"
#include "screens/entry/ManualLocationViewController.h"
#include "screens/settings/NotSetUp.h"
#include "widgets/VLNavigationController.h"

using pf::ui::Device;
using Dictionary = pf::Value::Dictionary;

namespace {

// Says so when nearby places cannot be asked for; true when they can.
bool nearbyPlacesAreSetUp() {
    if (FourSquareManager::canListVenues()) {
        return true;
    }
    // The alert has no delegate, so closing it reports nothing back; a caller that has to reset
    // the location button does so itself on false.
    std::make_shared<pf::ui::AlertView>(
        NotSetUp::kTitle,
        NotSetUp::message(
            "Nearby place search is not set up.",
            {CaptureSettings::kFoursquareClientIDKey, CaptureSettings::kFoursquareClientSecretKey},
            ", or a Foursquare login"),
        nullptr, "OK")
        ->show();
    return false;
}

// A missing key and a value that is not a string both read as empty, so callers have one test for
// "no name to show".
std::string stringAt(const Dictionary& dictionary, const char* key) {
    auto found = dictionary.find(key);
    if (found == dictionary.end()) {
        return "";
    }
    const std::string* text = found->second.string();
    return text ? *text : "";
}

}  // namespace

// ---- the sheet ----

void EntryEditController::setLocation() {
    showLocationSheet(editLocationBtn.get());
}

// The buttons depend on the entry: the photo button needs a picture, the remove button a place.
// Since their positions vary, locationSheetAnswered goes by title and not by index.
void EntryEditController::showLocationSheet(pf::ui::View* sender) {
    if (!entryFile_) {
        return;
    }
    // Without authorisation the sheet still opens: a place can be searched for or picked on
    // the map without a fix; only "Use My Location" needs one.
    SoundsManager::playEditLocationDate();
    const auto& location = entryFile_->location();
    const std::string title =
        location ? LocationManager::placeName(pf::Value(*location)) : std::string();
    std::vector<std::string> others{kSelectNearbyPlace};
    if (entryHasPicture()) {
        others.push_back(kUsePhotoLocation);
    }
    others.push_back(kUseMyLocation);
    others.push_back(kSearchMap);
    // A sheet still showing is taken down first, without animation, because currentActionSheet can
    // stand for only one sheet at a time.
    if (auto shown = currentActionSheet.lock()) {
        shown->dismissWithClickedButtonIndex(-1, false);
    }
    auto sheet = std::make_shared<pf::ui::ActionSheet>(title, this, "", "", others);
    // Both special indexes come from the calls that add the buttons, so they stay right whether or
    // not the photo button was added above.
    if (location) {
        sheet->destructiveButtonIndex = sheet->addButtonWithTitle(kRemoveLocation);
    }
    sheet->cancelButtonIndex = sheet->addButtonWithTitle("Cancel");
    sheet->setTag(kLocationSheetTag);
    currentActionSheet = sheet;
    askAboutShownEntry(sheet);
    if (!sender) {
        sender = editLocationBtn.get();
    }
    // frame() is in the superview's coordinates, so the rectangle has to be given together with
    // that view. A button outside the view tree has none, and the sheet then uses the controller's
    // own view.
    if (sender && sender->superview()) {
        sheet->showFromRect(sender->frame(), *sender->superview(), true);
    } else {
        sheet->showInView(view());
    }
}

// Acts on the button with this title. Cancel, like a title not listed here, falls to the last
// branch, which changes nothing in the entry and only sets the button back.
void EntryEditController::locationSheetAnswered(const std::string& title) {
    noteUserAction();
    if (!entryFile_) {
        return;
    }
    if (title == kRemoveLocation) {
        TallyAnalytics::logEvent("Tap \"Remove Location\"");
        isNewEntry_ = false;  // the final save must not put the last fix back
        placeChosen_ = false;
        locationChanged(std::nullopt);
    } else if (title == kUseMyLocation) {
        TallyAnalytics::logEvent("Tap \"Use My Location\"");
        if (!LocationManager::isAuthorized()) {
            showSimpleAlert(kNotAuthorizedMessage, "Ok");
            restoreLocationButton();
            return;
        }
        // Marked here, before the search, because recalculatedLocationFound also serves the
        // automatic location of a new entry and does not know which of the two asked.
        placeChosen_ = true;
        recalculateLocation();
    } else if (title == kSearchMap) {
        TallyAnalytics::logEvent("Tap \"Search / Map\"");
        selectLocationManually();
    } else if (title == kUsePhotoLocation) {
        TallyAnalytics::logEvent("Tap \"Use Photo Location\"");
        setEntryLocationUsingPhoto();
    } else if (title == kSelectNearbyPlace) {
        TallyAnalytics::logEvent("Tap \"Select Nearby Place\"");
        selectFoursquareLocation();
    } else {
        restoreLocationButton();
    }
}

// Makes the button match what the entry holds. It is for the paths that end without a new place,
// such as a refused, cancelled or failed request; a successful one goes through locationChanged,
// which sets the button itself.
void EntryEditController::restoreLocationButton() {
    editLocationBtn->setSelected(entryFile_ && entryFile_->location().has_value());
}

void EntryEditController::showSimpleAlert(const std::string& message, const std::string& button) {
    std::make_shared<pf::ui::AlertView>("", message, nullptr, button)->show();
}

// ---- fixes ----

void EntryEditController::showLocationAnimation(bool on) {
    if (!locPicView) {
        return;
    }
    locPicView->setHidden(!on);
    if (on) {
        locPicView->startAnimating();
    } else {
        locPicView->stopAnimating();
    }
}

// The pointer is emptied as well as the observer removed: observeLocationFound takes a pointer
// that is set to mean it is already listening, and would never listen again.
void EntryEditController::stopObserving(std::shared_ptr<pf::NotificationObserver>& observer) {
    if (observer) {
        observer->remove();
        observer.reset();
    }
}

// Keeps at most one observer, so a fix asked for twice before it arrives is applied once. Only
// notifications sent by the shared manager count.
void EntryEditController::observeLocationFound() {
    if (locationFoundObserver_) {
        return;
    }
    locationFoundObserver_ = pf::NotificationCenter::defaultCenter().addObserver(
        LocationManager::kLocationFoundNotification, &LocationManager::sharedManager(), nullptr,
        [this](const pf::Notification&) { recalculatedLocationFound(); });
}

// Joins a search that is already running instead of restarting it; kFixTimeout then does not apply
// and only the observer is made sure of. The result arrives in recalculatedLocationFound.
void EntryEditController::recalculateLocation() {
    LocationManager& manager = LocationManager::sharedManager();
    if (!manager.isSearching()) {
        manager.startWithTimeout(kFixTimeout);
        showLocationAnimation(true);
    }
    observeLocationFound();
}

// Ends one request. The observer goes first, so later fixes from the manager do not move the entry
// again, and the animation stops even when there is no entry left to change.
void EntryEditController::recalculatedLocationFound() {
    stopObserving(locationFoundObserver_);
    showLocationAnimation(false);
    if (!entryFile_) {
        return;
    }
    // Kept in a variable because `fix` points to the dictionary inside it and is read until the
    // end of the method.
    pf::Value found = LocationManager::getLocationDictionary();
    const Dictionary* fix = found.dictionary();
    // A search that ended without a position (time-out, failure) names no place: what the
    // entry holds stays.
    if (!fix || !entryplace::coordinateOf(*fix)) {
        restoreLocationButton();
        return;
    }
    locationChanged(*fix);
}

// The best known place, in this order: the entry's own, the photo's position, the manager's last
// fix. It starts no search and changes nothing. The entry's own place is returned even when it has
// no coordinate, so callers that need one must check with coordinateOf; the fix is checked here.
std::optional<Dictionary> EntryEditController::tryAndResolveLocation() const {
    if (!entryFile_) {
        return std::nullopt;
    }
    if (const auto& location = entryFile_->location()) {
        return *location;
    }
    if (const pf::Value::Data* photo = photoData()) {
        if (auto position = getRawLocationFromPhotoData(*photo)) {
            return position;
        }
    }
    pf::Value fix = LocationManager::getLocationDictionary();
    if (const Dictionary* dictionary = fix.dictionary();
        dictionary && entryplace::coordinateOf(*dictionary)) {
        return *dictionary;
    }
    return std::nullopt;
}

// Locates an entry without being asked, if the setting allows it. A new entry takes the photo's
// position or else starts a search; an existing one gets at most the pending photo check and never
// a search. checkPhotoLocation_ marks that check as pending.
void EntryEditController::autoLocateOnRender() {
    if (!SettingsManager::shouldAutoGeoTag() || !entryFile_) {
        return;
    }
    if (!isNewEntry_) {
        if (checkPhotoLocation_) {
            checkPhotoLocation_ = false;
            checkToOverrideLocationwithPhotoLocation();
        }
        return;
    }
    // This return comes before checkPhotoLocation_ is cleared, so for a new entry the photo check
    // stays pending until a later call.
    if (!LocationManager::isAuthorized()) {
        return;
    }
    bool fromPhoto = false;
    if (checkPhotoLocation_) {
        if (const pf::Value::Data* photo = photoData()) {
            fromPhoto = setEntryLocationUsingPhotoData(*photo, false);
        }
    }
    // Cleared whether or not the photo gave a position, so the same photo is not read again at the
    // next render.
    checkPhotoLocation_ = false;
    if (fromPhoto) {
        return;
    }
    // Reached only when the photo gave no place. The fix comes in through the same observer as one
    // the user asked for.
    LocationManager::sharedManager().start();
    observeLocationFound();
    showLocationAnimation(true);
}

// ---- pickers ----

pf::ui::ViewController* EntryEditController::pickerPresenter() {
    // On the pad the split view presents, so the sheet belongs to the whole window and not to one
    // pane. Otherwise it is this controller's own navigation controller, then the app's. The
    // result may be null.
    auto* app = VorlinAppDelegate::shared();
    if (Device::isPad() && app && app->splitViewController()) {
        return app->splitViewController().get();
    }
    if (auto* navigation = navigationController()) {
        return navigation;
    }
    return app && app->navigationController() ? app->navigationController().get() : nullptr;
}

// Shows the picker in a navigation controller of its own and remembers both the sheet and its
// presenter for dismissPicker. Without a presenter nothing is shown or remembered.
void EntryEditController::presentPicker(const std::shared_ptr<pf::ui::ViewController>& picker) {
    pf::ui::ViewController* presenter = pickerPresenter();
    if (!presenter) {
        return;
    }
    auto sheet = VLNavigationController::initWithRootViewController(picker);
    sheet->modalPresentationStyle = pf::ui::ModalPresentationStyle::FormSheet;
    sheet->modalTransitionStyle = pf::ui::ModalTransitionStyle::CoverVertical;
    picker_ = sheet;
    // Held weakly, so remembering the presenter does not keep it alive; dismissPicker has to lock
    // it and accept that it may be gone.
    pickerPresentedFrom_ = presenter->weak_from_this();
    presenter->presentViewController(sheet, true);
}

// Both references are emptied before anything is dismissed, so a second call finds nothing to do.
void EntryEditController::dismissPicker(bool animated) {
    auto sheet = picker_.lock();
    auto presenter = pickerPresentedFrom_.lock();
    picker_.reset();
    pickerPresentedFrom_.reset();
    // The presenter may be showing something else by now, and dismissing without this test would
    // close that instead.
    if (sheet && presenter && presenter->presentedViewController() == sheet.get()) {
        presenter->dismissViewController(animated);
    }
}

void EntryEditController::selectFoursquareLocation() {
    SoundsManager::playEditLocationDate();
    if (!nearbyPlacesAreSetUp()) {
        restoreLocationButton();
        return;
    }
    // The place may come without a coordinate, for instance a venue saved with only its name, and
    // the venue search cannot start from that.
    std::optional<Dictionary> best = tryAndResolveLocation();
    std::optional<pf::Coordinate> at = best ? entryplace::coordinateOf(*best) : std::nullopt;
    if (!at || at->latitude == 0 || at->longitude == 0) {
        restoreLocationButton();
        return;
    }
    openFoursquareViewForLatitude(at->latitude, at->longitude);
}

// Checks the set-up again because the manual picker also leads here, without passing through
// selectFoursquareLocation.
void EntryEditController::openFoursquareViewForLatitude(double latitude, double longitude) {
    if (!nearbyPlacesAreSetUp()) {
        return;
    }
    auto picker = FourSquareViewController::initWithLatitude(latitude, longitude);
    // Observers of an earlier picker are dropped first, so only the picker about to be shown can
    // change the entry. The new one is in place before the picker appears and hears that picker
    // alone.
    for (auto& observer : pickerObservers_) {
        observer->remove();
    }
    pickerObservers_.clear();
    pickerObservers_.push_back(pf::NotificationCenter::defaultCenter().addObserver(
        FourSquareViewController::kPickedNotification, picker->notificationSender(), nullptr,
        [this](const pf::Notification& note) { donePickingFoursquareLocation(note); }));
    presentPicker(picker);
}

// Turns a venue into the dictionary form the entry stores. The id and name are at the top level of
// the venue, the position and address parts under "location". Parts that are absent are left out;
// a venue that yields nothing gives nullopt.
std::optional<Dictionary> EntryEditController::locationFromFourSquareVenue(const pf::Value& venue) {
    const Dictionary* fields = venue.dictionary();
    if (!fields) {
        return std::nullopt;
    }
    Dictionary location;
    // Null values are skipped, not stored, because other code here tests for a key with count()
    // and would take a null id for a venue.
    auto copy = [&location](const Dictionary& from, const char* key, const char* as) {
        auto found = from.find(key);
        if (found != from.end() && !found->second.isNull()) {
            location[as] = found->second;
        }
    };
    copy(*fields, "id", LocationManager::kFoursquareIDKey);
    copy(*fields, "name", LocationManager::kPlaceNameKey);
    if (const pf::Value* place = venue.find("location"); place && place->dictionary()) {
        const Dictionary& at = *place->dictionary();
        // The coordinate is taken whole or not at all: with a "lat" but no numeric "lng", neither
        // key is set.
        if (at.count("lat") && at.count("lng") && at.at("lat").number() && at.at("lng").number()) {
            location[LocationManager::kLatitudeKey] = *at.at("lat").number();
            location[LocationManager::kLongitudeKey] = *at.at("lng").number();
        }
        copy(at, "city", LocationManager::kLocalityKey);
        copy(at, "country", LocationManager::kCountryKey);
        copy(at, "state", LocationManager::kAdministrativeAreaKey);
    }
    if (location.empty()) {
        return std::nullopt;
    }
    return location;
}

// A null userInfo means the picker was cancelled, and the entry then keeps its place. In either
// case the observer is removed and the picker closed first.
void EntryEditController::donePickingFoursquareLocation(const pf::Notification& notification) {
    noteUserAction();
    for (auto& observer : pickerObservers_) {
        observer->remove();
    }
    pickerObservers_.clear();
    std::optional<Dictionary> location = locationFromFourSquareVenue(notification.userInfo);
    dismissPicker(true);
    if (notification.userInfo.isNull()) {
        restoreLocationButton();  // cancelled
        return;
    }
    placeChosen_ = true;
    locationChanged(location);
}

// Unlike the venue search, this needs no starting position: without a known place the picker opens
// on nullopt.
void EntryEditController::selectLocationManually() {
    SoundsManager::playEditLocationDate();
    openManualLocation(tryAndResolveLocation());
}

void EntryEditController::openManualLocation(const std::optional<Dictionary>& location) {
    auto picker = ManualLocationViewController::initWithLocation(
        location ? std::optional<pf::Value>(pf::Value(*location)) : std::nullopt);
    for (auto& observer : pickerObservers_) {
        observer->remove();
    }
    pickerObservers_.clear();
    auto& center = pf::NotificationCenter::defaultCenter();
    // Both notifications lead to one handler, which tells them apart by name. The second asks for
    // the venue picker to follow.
    for (const char* name : {ManualLocationViewController::kPickedNotification,
                             ManualLocationViewController::kPickedSelectNearbyNotification}) {
        pickerObservers_.push_back(center.addObserver(
            name, picker->notificationSender(), nullptr,
            [this](const pf::Notification& note) { donePickingLocationManually(note); }));
    }
    presentPicker(picker);
}

// A picked place is stored at once, even when the user goes on to nearby venues, so cancelling the
// venue picker afterwards leaves the entry with the place picked here.
void EntryEditController::donePickingLocationManually(const pf::Notification& notification) {
    noteUserAction();
    for (auto& observer : pickerObservers_) {
        observer->remove();
    }
    pickerObservers_.clear();
    const Dictionary* picked = notification.userInfo.dictionary();
    const bool selectNearby =
        notification.name == ManualLocationViewController::kPickedSelectNearbyNotification;
    if (picked) {
        placeChosen_ = true;
        locationChanged(*picked);
    } else {
        restoreLocationButton();
    }
    if (!selectNearby) {
        dismissPicker(true);
        return;
    }
    // Closed without animation, since the venue picker may be presented from the same controller
    // immediately below.
    dismissPicker(false);
    std::optional<pf::Coordinate> at = picked ? entryplace::coordinateOf(*picked) : std::nullopt;
    if (at) {
        openFoursquareViewForLatitude(at->latitude, at->longitude);
    }
}

// ---- applying a place ----

void EntryEditController::locationChanged(std::optional<Dictionary> location) {
    // Fixes, venues, map picks and removal all end here; nullopt removes the place. The order
    // matters: the weather decision compares the new place with the old one and so must come
    // before setLocation.
    if (!entryFile_) {
        return;
    }
    if (location) {
        std::optional<pf::Coordinate> at = entryplace::coordinateOf(*location);
        const auto& old = entryFile_->location();
        std::optional<pf::Coordinate> before = old ? entryplace::coordinateOf(*old) : std::nullopt;
        std::optional<double> distance;
        if (at && before) {
            distance = pf::Location(at->latitude, at->longitude)
                           .distanceFromLocation(pf::Location(before->latitude, before->longitude));
        }
        // No weather from a place without a position: 0, 0 is the sea off Africa.
        if (at) {
            const pf::Location alone(at->latitude, at->longitude);
            TallyAnalytics::setLatitude(at->latitude, at->longitude,
                                        float(alone.horizontalAccuracy()), -1.0f);
            // Weather is loaded when the entry has none, when the old place had no position to
            // measure from, or when the move is at least kWeatherDistance. A smaller move keeps
            // the weather already there.
            if (!entryFile_->weather() || !before || (distance && *distance >= kWeatherDistance)) {
                loadWeatherInfoForLat(at->latitude, at->longitude);
            }
        }
    }
    entryFile_->setLocation(location);
    showLocationAnimation(false);
    // The weather belongs to the place, so it is removed with it.
    if (!location) {
        entryFile_->setWeather(std::nullopt);
        updateEditModeDisplay(false);
    }
    // The button stays unselected while the labels show the new place; hideFoundLocationLabels
    // selects it again. With no names to show it is selected directly below.
    editLocationBtn->setSelected(false);
    if (!location) {
        if (animatingLocationLabels_) {
            // The place they name is gone: so are they.
            ++labelsRun_;
            // With the run number raised, animation blocks still under way return early, so they
            // can neither set a new timer nor end the labels a second time.
            if (hideLabelsTimer_) {
                hideLabelsTimer_->cancel();
                hideLabelsTimer_.reset();
            }
            endFoundLocationLabels();
        }
        return;
    }
    updateLocationBtnImage(*location);
    // A venue goes by its own name, any other place by its locality. A venue "Blue Cafe" in Ohio
    // shows as "BLUE CAFE" and "OHIO".
    const std::string city = location->count(LocationManager::kFoursquareIDKey)
                                 ? stringAt(*location, LocationManager::kPlaceNameKey)
                                 : stringAt(*location, LocationManager::kLocalityKey);
    const std::string state = stringAt(*location, LocationManager::kAdministrativeAreaKey);
    if (city.empty() && state.empty()) {
        editLocationBtn->setSelected(true);
        return;
    }
    showFoundLocationLabels(city, state);
}

// Shows the labels in place of the two counts: one second fading in, two seconds standing, one
// second fading out in hideFoundLocationLabels. A second call during that time starts over with
// the new names.
void EntryEditController::showFoundLocationLabels(const std::string& city,
                                                  const std::string& state) {
    if (hideLabelsTimer_) {
        hideLabelsTimer_->cancel();
        hideLabelsTimer_.reset();
    }
    foundLocCity->setText(pf::UTF16::uppercase(city));
    foundLocState->setText(pf::UTF16::uppercase(state));
    for (auto* label : {&foundLocCity, &foundLocState}) {
        (*label)->setAlpha(0);
        (*label)->setHidden(false);
    }
    editWordCount->setHidden(true);
    editCharCount->setHidden(true);
    animatingLocationLabels_ = true;
    // Identifies this showing. If run 1 is fading in when another place arrives, labelsRun_
    // becomes 2 and the blocks that captured 1 do nothing.
    const unsigned run = ++labelsRun_;
    std::weak_ptr<const void> alive = livenessToken();
    pf::ui::Animation::animate(
        1.0, 0, pf::ui::kAnimationOptionCurveEaseIn,
        [this] {
            foundLocCity->setAlpha(1);
            foundLocState->setAlpha(1);
        },
        [this, alive, run](bool) {
            // The token must be tested first: labelsRun_ is a member and may not be read once the
            // controller is gone.
            if (alive.expired() || run != labelsRun_) {
                return;
            }
            // The handle is kept so that a new showing or a removed place can cancel the wait.
            hideLabelsTimer_ = pf::DispatchQueue::main()->after(2.0, [this, alive, run] {
                if (!alive.expired() && run == labelsRun_) {
                    hideFoundLocationLabels();
                }
            });
        });
}

// Second half of a showing, run by the timer. The button is selected as the fade begins, not when
// it ends.
void EntryEditController::hideFoundLocationLabels() {
    hideLabelsTimer_.reset();
    editLocationBtn->setSelected(true);
    // Read and not raised, because this is still the same showing; a new one started during the
    // fade raises it and keeps its labels.
    const unsigned run = labelsRun_;
    std::weak_ptr<const void> alive = livenessToken();
    pf::ui::Animation::animate(
        1.0, 0, pf::ui::kAnimationOptionCurveEaseOut,
        [this] {
            foundLocCity->setAlpha(0);
            foundLocState->setAlpha(0);
        },
        [this, alive, run](bool) {
            if (alive.expired() || run != labelsRun_) {
                return;
            }
            endFoundLocationLabels();
        });
}

// Gives the space back to the counts. It runs at the end of the fade, or straight from
// locationChanged when the place is removed midway.
void EntryEditController::endFoundLocationLabels() {
    for (auto* label : {&foundLocCity, &foundLocState}) {
        (*label)->setText("");
        (*label)->setHidden(true);
    }
    editWordCount->setHidden(false);
    editCharCount->setHidden(false);
    animatingLocationLabels_ = false;
}

// Sets the picture for the selected state only, so it appears once the button is selected, which
// locationChanged leaves until after this call.
void EntryEditController::updateLocationBtnImage(const Dictionary& location) {
    const bool venue = location.count(LocationManager::kFoursquareIDKey) > 0;
    const char* name = Device::isPad() ? (venue ? "edit-bar-location-wide-foursquare.png"
                                                : "edit-bar-location-wide-selected.png")
                                       : (venue ? "edit-bar-location-foursquare.png"
                                                : "edit-bar-location-selected.png");
    editLocationBtn->setImage(pf::ui::Image::imageNamed(name), pf::ui::kControlStateSelected);
}

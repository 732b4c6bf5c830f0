// The entry's photo: the photo button, the position in the photo's GPS data (asked for, or
// taken at once), and the offer to move the entry's date to the photo's capture date.
#include <cmath>

#include "VLCore/Model/VLJournalEntryFile.h"
#include "app/shell/HUDManager.h"
#include "app/shell/VorlinAppDelegate.h"
#include "capture/LocationManager.h"
#include "capture/PhotoPickerManager.h"
#include "capture/images/PhotoProcessor.h"
#include "platform/foundation/DateFormatter.h"
#include "platform/foundation/TimeZone.h"
#include "platform/foundation/UTF16.h"
#include "platform/graphics/ExifMetadata.h"
#include "platform/graphics/Image.h"
#include "platform/graphics/ImageProperties.h"
#include "platform/ui/Image.h"
#include "screens/entry/EntryEditController.h"
#include "screens/entry/EntryEditPlace.h"
#include "screens/entry/EntryEditSeams.h"

using Dictionary = pf::Value::Dictionary;

// The pointer is borrowed from the entry's attachment, and null without an entry or a photo. Work
// that outlasts the call takes a copy of the bytes first.
const pf::Value::Data* EntryEditController::photoData() const {
    return entryFile_ ? entryFile_->contentOfAttachmentNamed(VLEntryFileTypePhoto) : nullptr;
}

bool EntryEditController::entryHasPicture() const {
    return entryFile_ && entryFile_->attachmentNamed(VLEntryFileTypePhoto);
}

// Brings the button, the picture view and the thumbnail in line with the entry's photo. A photo is
// recognised by the address and size of its bytes, not by comparing them, so repeated calls for
// the same photo cost next to nothing.
void EntryEditController::updatePictureBtn() {
    const pf::Value::Data* photo = entryHasPicture() ? photoData() : nullptr;
    editPhotoBtn->setSelected(photo != nullptr);
    editPicView->setHidden(photo == nullptr);
    if (!photo) {
        // Image and source are cleared together: the next photo is then decoded even if its bytes
        // land at the old one's address with the same size.
        editPicView->setImage(nullptr);
        thumbSource_ = nullptr;
        return;
    }
    // A full photo is decoded only when it is another one than the thumbnail shows.
    if (thumbSource_ == photo->data() && thumbSize_ == photo->size() && editPicView->image()) {
        return;
    }
    // Noted before decoding. Bytes that give no bitmap leave the view without an image, and the
    // image test above then lets the next call try again.
    thumbSource_ = photo->data();
    thumbSize_ = photo->size();
    std::shared_ptr<pf::Image> bitmap = pf::Image::imageWithData(*photo);
    editPicView->setImage(bitmap ? std::make_shared<pf::ui::Image>(bitmap) : nullptr);
}

void EntryEditController::setPicture() {
    noteUserAction();
    auto& seam = EntryEditSeams::shared().photoSheet;
    // handOff saves the entry first. With `true`, a failed save is shown as an error and the photo
    // step does not run.
    handOff("photo sheet", true, [this, seam] {
        if (seam) {
            seam(*this);
            return;
        }
        auto* app = VorlinAppDelegate::shared();
        auto manager = app ? app->photoManager() : nullptr;
        if (!manager || !entryFile_) {
            return;
        }
        // Decided only now, after the save: writing can replace entryFile_ with a fresher copy, so
        // an answer taken before handOff might not fit it. One button thus removes a photo that is
        // there and otherwise asks for a new one.
        if (entryHasPicture()) {
            manager->removePhotoFromEntry(*editPhotoBtn, entryFile_);
        } else {
            manager->createNewPhotoEntry(*editPhotoBtn, entryFile_, std::string());
        }
    });
}

// ---- the photo's position ----

std::optional<Dictionary> EntryEditController::getRawLocationFromPhotoData(
    std::span<const uint8_t> photo) {
    // Yields signed degrees or nothing: a latitude of 33.5 with reference "S" and a longitude of
    // 151.2 with "E" become -33.5 and 151.2. Both coordinates must be present as numbers.
    Dictionary properties = pf::ExifMetadata::properties(photo);
    auto gps = properties.find(pf::kImagePropertyGPSDictionary);
    if (gps == properties.end() || !gps->second.dictionary()) {
        return std::nullopt;
    }
    const pf::Value& fields = gps->second;
    const pf::Value* latitudeValue = fields.find("Latitude");
    const pf::Value* longitudeValue = fields.find("Longitude");
    std::optional<double> latitude = latitudeValue ? latitudeValue->number() : std::nullopt;
    std::optional<double> longitude = longitudeValue ? longitudeValue->number() : std::nullopt;
    if (!latitude || !longitude) {
        return std::nullopt;
    }
    auto reference = [&fields](const char* key) {
        const pf::Value* value = fields.find(key);
        const std::string* text = value ? value->string() : nullptr;
        return text ? *text : std::string();
    };
    // Degrees are stored unsigned; only "N" and "E" keep them positive.
    if (reference("LatitudeRef") != "N") {
        *latitude = -*latitude;
    }
    if (reference("LongitudeRef") != "E") {
        *longitude = -*longitude;
    }
    // An exact zero in either coordinate counts as no position, so 0 and 12.5 give none just as 0
    // and 0 do. A zero negated above still compares equal to 0.
    if (*latitude == 0 || *longitude == 0) {
        return std::nullopt;
    }
    return Dictionary{{LocationManager::kLatitudeKey, pf::Value(*latitude)},
                      {LocationManager::kLongitudeKey, pf::Value(*longitude)}};
}

// True means that a lookup was started or is waiting for the HUD, not that the entry has its place
// yet; that arrives later through manuallySetLocation. False means the photo holds no usable
// position, which the person is told only with `showAlert`.
bool EntryEditController::setEntryLocationUsingPhotoData(std::span<const uint8_t> photo,
                                                         bool showAlert) {
    std::optional<Dictionary> position = getRawLocationFromPhotoData(photo);
    if (!position) {
        if (showAlert) {
            showSimpleAlert(kNoPhotoLocationMessage, "Done");
        }
        return false;
    }
    // Dereferenced without a test because getRawLocationFromPhotoData fills in both keys with
    // numbers, which is all coordinateOf asks for.
    const pf::Coordinate at = *entryplace::coordinateOf(*position);
    auto lookUp = [this, at] {
        // An observer left from an earlier lookup goes first, so one answer does not call
        // manuallySetLocation twice. The new one is in place before the lookup starts, or a quick
        // answer could be missed.
        stopObserving(reverseGeoObserver_);
        reverseGeoObserver_ = pf::NotificationCenter::defaultCenter().addObserver(
            LocationManager::kReverseGeoLookupDoneNotification, &LocationManager::sharedManager(),
            nullptr, [this](const pf::Notification& note) { manuallySetLocation(note); });
        // Longitude comes first here, unlike in pf::Coordinate.
        LocationManager::reverseGeoLookup(at.longitude, at.latitude);
        showLocationAnimation(true);
    };
    auto* app = VorlinAppDelegate::shared();
    std::shared_ptr<HUDManager> hud = app ? app->hudManager() : nullptr;
    // Without a HUD or a loaded view there is nothing to show the message on, so the lookup starts
    // at once instead of from the HUD's callback.
    if (!hud || !isViewLoaded()) {
        lookUp();
        return true;
    }
    const std::string title = "Location Updated", subtitle = "Using Photo's location";
    hud->ensureDefaultHudWithView(&view(), title, subtitle);
    hud->setYOffset(float(kPhotoOverlayOffset));
    hud->showThen(&view(), title, subtitle, [hud, lookUp] {
        hud->hideHudAfterDelay(1.0);
        lookUp();
    });
    return true;
}

bool EntryEditController::setEntryLocationUsingPhoto() {
    // Without a photo the result is false and nothing is shown; a photo without a position also
    // gives false, but after an alert.
    const pf::Value::Data* photo = entryHasPicture() ? photoData() : nullptr;
    if (!photo) {
        return false;
    }
    // A copy: the lookup must not read bytes the entry may drop meanwhile.
    const pf::Value::Data bytes = *photo;
    return setEntryLocationUsingPhotoData(bytes, true);
}

void EntryEditController::manuallySetLocation(const pf::Notification& notification) {
    // Each lookup is answered once: the observer goes before the place is applied. An answer
    // without a dictionary only ends the animation and leaves the entry's location alone.
    stopObserving(reverseGeoObserver_);
    if (const Dictionary* place = notification.userInfo.dictionary()) {
        locationChanged(*place);
    } else {
        showLocationAnimation(false);
    }
}

void EntryEditController::checkToOverrideLocationwithPhotoLocation() {
    const pf::Value::Data* photo = entryHasPicture() ? photoData() : nullptr;
    if (!photo || !getRawLocationFromPhotoData(*photo)) {
        return;
    }
    // entryFile_ cannot be null here, since a photo was found in it. An entry without a location
    // takes the photo's at once; one that has a location is changed only after a yes.
    if (!entryFile_->location()) {
        const pf::Value::Data bytes = *photo;
        setEntryLocationUsingPhotoData(bytes, false);
        return;
    }
    auto alert = std::make_shared<pf::ui::AlertView>("", kPhotoGPSQuestion, this, "No",
                                                     std::vector<std::string>{kUsePhotoGPS});
    // Must come before the answer: clickedButtonAtIndex ignores alerts not registered for the
    // entry shown. This alert gets no tag and is recognised by its button title.
    askAboutShownEntry(alert);
    alert->show();
}

// ---- the photo's date ----

void EntryEditController::offerPhotoDate(pf::Date photoDate) {
    // The difference counts in both directions, and one exactly equal to the tolerance is not
    // worth a question.
    if (!entryFile_ ||
        std::fabs(photoDate.timeIntervalSince(entryFile_->creationDate())) <= kPhotoDateTolerance) {
        return;
    }
    static const pf::DateFormatter dateFormatter(pf::DateFormatter::Style::Long,
                                                 pf::DateFormatter::Style::None);
    static const pf::DateFormatter timeFormatter(pf::DateFormatter::Style::None,
                                                 pf::DateFormatter::Style::Short);
    const std::string message = pf::UTF16::uppercase(dateFormatter.string(photoDate) + "\n" +
                                                     timeFormatter.string(photoDate));
    auto alert = std::make_shared<pf::ui::AlertView>(kPhotoDateQuestion, message, this, "No",
                                                     std::vector<std::string>{kYes});
    alert->setTag(kPhotoDateAlertTag);
    askAboutShownEntry(alert);
    alert->show();
}

void EntryEditController::photoDateConfirmed() {
    const pf::Value::Data* photo = entryHasPicture() ? photoData() : nullptr;
    if (!photo) {
        return;
    }
    // Read from the photo again rather than kept from the question, so the date belongs to the
    // photo the entry holds now.
    std::optional<pf::Date> date = PhotoProcessor::getOriginalDateFromPhotoData(*photo);
    if (!date) {
        return;
    }
    const pf::TimeZone zone = pf::TimeZone::current();
    const bool dateChanged = *date != entryFile_->creationDate();
    // The same date with another time zone still goes on: the zone is stored and the display
    // refreshed, but no weather is asked for.
    if (!dateChanged && entryFile_->timeZone() == zone) {
        return;
    }
    entryFile_->setCreationDate(*date);
    entryFile_->setTimeZone(zone);
    updateEditModeDisplay(false);
    if (!dateChanged) {
        return;
    }
    // Reached only when the date moved; the weather is loaded again if the entry's location has
    // both coordinates.
    if (const auto& location = entryFile_->location()) {
        if (auto at = entryplace::coordinateOf(*location)) {
            loadWeatherInfoForLat(at->latitude, at->longitude);
        }
    }
}

void EntryEditController::clickedButtonAtIndex(pf::ui::AlertView& alert, long index) {
    // closeQuestions dismisses with index -1, which is no answer. An answer to a question about
    // another entry is dropped as well.
    if (!entryFile_ || index < 0 || !asksAboutShownEntry(alert)) {
        return;
    }
    const std::string title = alert.buttonTitleAtIndex(index);
    if (alert.tag() == kPhotoDateAlertTag) {
        if (title == kYes) {
            noteUserAction();
            photoDateConfirmed();
        }
    } else if (title == kUsePhotoGPS) {
        noteUserAction();
        const pf::Value::Data* photo = entryHasPicture() ? photoData() : nullptr;
        if (photo) {
            const pf::Value::Data bytes = *photo;
            // Alerts are on here because the person asked for the position: if the photo no longer
            // gives one, they are told.
            setEntryLocationUsingPhotoData(bytes, true);
        }
    }
}

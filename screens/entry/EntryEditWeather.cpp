// The entry's weather (the sheet and the lookup) and its star.
#include "VLCore/Model/VLJournalEntryFile.h"
#include "app/shell/SoundsManager.h"
#include "capture/CaptureSettings.h"
#include "capture/WeatherManager.h"
#include "kits/analytics/TallyAnalytics.h"
#include "platform/foundation/Bundle.h"
#include "screens/entry/EntryEditController.h"
#include "screens/entry/EntryEditPlace.h"
#include "screens/settings/NotSetUp.h"

void EntryEditController::setWeather() {
    showWeatherSheet(editWeatherBtn.get());
}

// Builds a fresh sheet for each call. The stored weather, if there is one, becomes its title, and
// the choice comes back as a button title to weatherSheetAnswered, so the button texts here and
// the comparisons there must use the same constants.
void EntryEditController::showWeatherSheet(pf::ui::View* sender) {
    if (!entryFile_) {
        return;
    }
    // Opens without authorisation too: a stored place needs no fix for its weather.
    SoundsManager::playEditLocationDate();
    const auto& weather = entryFile_->weather();
    std::string title;
    if (weather) {
        title = WeatherManager::getWeatherString(pf::Value(*weather)).value_or("");
    }
    // An earlier sheet goes first, without animation and with -1, which is no button's index.
    // currentActionSheet holds only a weak reference, so lock() gives nothing once that sheet is
    // gone.
    if (auto shown = currentActionSheet.lock()) {
        shown->dismissWithClickedButtonIndex(-1, false);
    }
    auto sheet = std::make_shared<pf::ui::ActionSheet>(title, this, "", "",
                                                       std::vector<std::string>{kGetWeather});
    // Remove is offered only when there is weather to remove. Both indexes come from
    // addButtonWithTitle because the position of Cancel shifts by one when this button is present.
    if (weather) {
        sheet->destructiveButtonIndex = sheet->addButtonWithTitle(kRemoveWeather);
    }
    sheet->cancelButtonIndex = sheet->addButtonWithTitle("Cancel");
    sheet->setTag(kWeatherSheetTag);
    currentActionSheet = sheet;
    askAboutShownEntry(sheet);
    // A call without a sender points at the weather button. The frame is in the superview's
    // coordinates, so the two are passed together; a sender outside any superview gives no usable
    // rectangle, and the sheet is shown in the whole view instead.
    if (!sender) {
        sender = editWeatherBtn.get();
    }
    if (sender && sender->superview()) {
        sheet->showFromRect(sender->frame(), *sender->superview(), true);
    } else {
        sheet->showInView(view());
    }
}

// Compares the title with the two actions. Cancel matches neither branch, so apart from
// noteUserAction it changes nothing.
void EntryEditController::weatherSheetAnswered(const std::string& title) {
    noteUserAction();
    if (!entryFile_) {
        return;
    }
    if (title == kGetWeather) {
        TallyAnalytics::logEvent("Tap \"Get Weather\"");
        // Setup, date and position are checked in this order, and each failure returns before a
        // request is sent or weatherAsked_ changes.
        if (!WeatherManager::isSetUp()) {
            std::make_shared<pf::ui::AlertView>(
                NotSetUp::kTitle,
                NotSetUp::message(
                    "Weather lookup is not set up.",
                    {CaptureSettings::kWeatherBaseURLKey, CaptureSettings::kWeatherClientIDKey,
                     CaptureSettings::kWeatherClientSecretKey}),
                nullptr, "OK")
                ->show();
            return;
        }
        // The date tested is the entry's creation date, not today's, because the lookup below asks
        // for the weather of that date.
        if (!WeatherManager::isWeatherAvailableOnDate(entryFile_->creationDate())) {
            auto alert = std::make_shared<pf::ui::AlertView>(
                "", kHistoricalWeatherMessage, nullptr, pf::Bundle::main().localizedString("OK"));
            alert->show();
            return;
        }
        const auto& location = entryFile_->location();
        std::optional<pf::Coordinate> at =
            location ? entryplace::coordinateOf(*location) : std::nullopt;
        if (!at) {
            // A place without a position has no weather: choose a place first.
            showLocationSheet(editLocationBtn.get());
            return;
        }
        // Set only once every check has passed, just before the request starts; removing the
        // weather clears it again.
        weatherAsked_ = true;
        loadWeatherInfoForLat(at->latitude, at->longitude);
    } else if (title == kRemoveWeather) {
        weatherAsked_ = false;
        entryFile_->setWeather(std::nullopt);
        updateEditModeDisplay(false);
    }
}

// Shows and starts the picture together, or hides and stops it; without a picture view it does
// nothing.
void EntryEditController::showWeatherAnimation(bool on) {
    if (!weatherPicView) {
        return;
    }
    weatherPicView->setHidden(!on);
    if (on) {
        weatherPicView->startAnimating();
    } else {
        weatherPicView->stopAnimating();
    }
}

void EntryEditController::loadWeatherInfoForLat(double latitude, double longitude) {
    if (!entryFile_) {
        return;
    }
    showWeatherAnimation(true);
    // The title is blanked while the animation runs; the answer below refreshes the display.
    editWeatherBtn->setTitle("");
    // The callback captures a plain `this`, so the token must be tested before any member is
    // touched: the controller may be gone when the answer comes.
    std::weak_ptr<const void> alive = livenessToken();
    // By identifier: another writer's copy of the same entry may have replaced ours since.
    WeatherManager::lookUpWeatherAtLat(
        latitude, longitude, entryFile_->creationDate(),
        [this, alive, asked = entryFile_->uuid()](const WeatherManager::Lookup& lookup) {
            if (alive.expired()) {
                return;
            }
            if (!stillShows(asked)) {
                return;  // the editor has taken another entry since
            }
            // A failure says nothing about the weather: what the entry holds stays.
            if (lookup.outcome == WeatherManager::Outcome::Weather && lookup.weather &&
                lookup.weather->dictionary()) {
                // Only a found dictionary replaces the weather. An outcome of Weather without a
                // dictionary falls through both branches and leaves the entry as it was, like a
                // failure.
                entryFile_->setWeather(*lookup.weather->dictionary());
            } else if (lookup.outcome == WeatherManager::Outcome::None) {
                entryFile_->setWeather(std::nullopt);
            }
            // The entry is updated even when no view is loaded; only the drawing is skipped.
            if (isViewLoaded()) {
                updateEditModeDisplay(false);
                showWeatherAnimation(false);
            }
        });
}

void EntryEditController::toggleStarred() {
    noteUserAction();
    if (!entryFile_) {
        return;
    }
    if (entryFile_->isStarred()) {
        entryFile_->setIsStarred(false);
        SoundsManager::playToggleStarredOff();
    } else {
        entryFile_->setIsStarred(true);
        SoundsManager::playToggleStarredOn();
    }
    // Read back from the entry after the change, so the button shows what the entry holds rather
    // than the reverse of its own last state.
    editStarBtn->setSelected(entryFile_->isStarred());
}

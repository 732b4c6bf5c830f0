// The share screen's check-in: the sign-in offer without a token, the venue sheet, the
// check-in itself, and the sign-in page pushed from the offer.
#include "VLCore/CoreData/VLEntry.h"
#include "app/settings/SettingsManager.h"
#include "capture/FourSquareManager.h"
#include "kits/analytics/TallyAnalytics.h"
#include "platform/foundation/Log.h"
#include "platform/ui/NavigationController.h"
#include "platform/ui/TableView.h"
#include "platform/ui/TableViewCell.h"
#include "screens/entry/MainShareViewController.h"
#include "screens/settings/FoursquareSignIn.h"
#include "screens/settings/SettingsWebViewController.h"

namespace {

// These titles are also how a choice is recognised: didDismissWithButtonIndex and
// clickedButtonAtIndex compare the button's title with them. Buttons and handlers must therefore
// keep using the same constants.
constexpr const char* kCheckIn = "Check in";
constexpr const char* kCheckInPrivate = "Check in private";
constexpr const char* kCheckInPhoto = "Check in with photo";
constexpr const char* kLogin = "Login";

// Accepts a text or an integer under the key, so an id stored as the number 4321 comes back as
// "4321". A missing key or a value of another type gives nullopt.
std::optional<std::string> stringIn(const pf::Value& dictionary, const char* key) {
    const pf::Value* value = dictionary.find(key);
    if (!value) {
        return std::nullopt;
    }
    if (const std::string* text = value->string()) {
        return *text;
    }
    if (std::optional<int64_t> number = value->integer()) {
        return std::to_string(*number);
    }
    return std::nullopt;
}

}  // namespace

// The conditions are tested in order: an entry, then a token, then a venue. A missing token or
// venue ends in an alert, a missing entry in nothing. The venue sheet opens when all three are
// there, and the check-in itself waits for its dismissal.
void MainShareViewController::checkinFoursquareFromPath(pf::ui::IndexPath path) {
    if (!entry_) {
        return;
    }
    std::optional<std::string> token = SettingsManager::foursquareAccessToken();
    // An empty stored token counts as not signed in.
    if (!token || token->empty()) {
        // A login that could not start is not offered.
        if (!FoursquareSignIn::signInAddress()) {
            FoursquareSignIn::showNotSetUp();
            return;
        }
        // Held in a member so that clickedButtonAtIndex can tell this alert by its address and let
        // go of it.
        loginAlert_ = std::make_shared<pf::ui::AlertView>(
            "Enable Foursquare", "Login to your Foursquare account?", this, "Cancel",
            std::vector<std::string>{kLogin});
        loginAlert_->show();
        return;
    }
    pf::Value location = entry_->location();
    std::optional<std::string> venue =
        location.dictionary() ? stringIn(location, "Foursquare ID") : std::nullopt;
    if (!venue || venue->empty()) {
        auto alert = std::make_shared<pf::ui::AlertView>(
            "No Place Selected", "Use \"Select Nearby Place\" to set the entry location", nullptr,
            "Ok");
        alert->show();
        return;
    }
    // One member tracks the sheet, so an older one is closed before it is replaced.
    dismissActionSheet();
    std::vector<std::string> buttons{kCheckIn, kCheckInPrivate};
    // The photo choice depends on the entry's photo date alone; the picture is loaded later, in
    // checkIn.
    if (entry_->photoModified()) {
        buttons.push_back(kCheckInPhoto);
    }
    auto sheet = std::make_shared<pf::ui::ActionSheet>(
        stringIn(location, "Place Name").value_or(""), this, "Cancel", "", buttons);
    sheet->setTag(kCheckInSheetTag);
    // Stored before the sheet is shown, so that a rotation or the screen's disappearance can find
    // and close it.
    currentActionSheet_ = sheet;
    pf::ui::TableView& table = tableView();
    // The layout is brought up to date first, because the sheet is anchored to the row's
    // rectangle.
    table.layoutIfNeeded();
    std::shared_ptr<pf::ui::TableViewCell> cell = table.cellForRowAtIndexPath(path);
    if (cell && cell->superview()) {
        // A cell's frame is in its superview's coordinates, so the superview is passed along with
        // it. The fallback for a row without a cell uses the table's own coordinates, and passes
        // the table.
        sheet->showFromRect(cell->frame(), *cell->superview(), true);
    } else {
        sheet->showFromRect(table.rectForRowAtIndexPath(path), table, true);
    }
}

// The check-in starts here, after the sheet has gone. The member is cleared just when it still
// refers to this sheet, so a newer one is not forgotten by mistake.
void MainShareViewController::didDismissWithButtonIndex(pf::ui::ActionSheet& sheet, long index) {
    if (sheet.tag() != kCheckInSheetTag) {
        return;
    }
    if (currentActionSheet_.get() == &sheet) {
        currentActionSheet_.reset();
    }
    // Drops negative indexes and kNoButtonIndex before a title is asked for. "Cancel" may pass
    // this test but matches none of the titles below.
    if (index < 0 || index >= sheet.numberOfButtons()) {
        return;
    }
    std::string title = sheet.buttonTitleAtIndex(index);
    if (title == kCheckIn) {
        TallyAnalytics::logEvent("Tap \"Check In\"");
        checkIn(false, false);
    } else if (title == kCheckInPrivate) {
        TallyAnalytics::logEvent("Tap \"Check In Private\"");
        checkIn(true, false);
    } else if (title == kCheckInPhoto) {
        TallyAnalytics::logEvent("Tap \"Check In Photo\"");
        checkIn(false, true);
    }
}

// Token and venue are read again rather than handed over from the sheet, since either may have
// changed while it was open. If one is gone, nothing is sent.
void MainShareViewController::checkIn(bool isPrivate, bool withPhoto) {
    std::optional<std::string> token = SettingsManager::foursquareAccessToken();
    pf::Value location = entry_ ? entry_->location() : pf::Value();
    std::optional<std::string> venue =
        location.dictionary() ? stringIn(location, "Foursquare ID") : std::nullopt;
    if (!token || !venue) {
        return;
    }
    // Null both when no photo was asked for and when the original could not be had; the check-in
    // is made in either case.
    std::shared_ptr<pf::Image> photo = withPhoto ? originalPhoto() : nullptr;
    // The answer may arrive after the screen has been closed, so the callback must not keep it
    // alive or assume it exists. It dismisses the screen after a success and while it is still
    // presented; after a failure the screen stays open.
    std::weak_ptr<pf::ui::ViewController> weak = weak_from_this();
    FourSquareManager::checkInAtPlace(*venue, *token, isPrivate, photo, [weak](bool succeeded) {
        auto self = weak.lock();
        if (succeeded && self && self->presentingViewController()) {
            self->dismissViewController(true);
        }
    });
}

void MainShareViewController::clickedButtonAtIndex(pf::ui::AlertView& alert, long index) {
    if (&alert == loginAlert_.get()) {
        loginAlert_.reset();
    }
    // The index is checked against the button count before the title is read, and any button other
    // than "Login" just closes the offer.
    if (index >= 0 && index < alert.numberOfButtons() &&
        alert.buttonTitleAtIndex(index) == kLogin) {
        showSignIn();
    }
}

// The address is asked for again, as it may be gone since the alert was shown. The page is pushed,
// so a screen without a navigation controller shows nothing.
void MainShareViewController::showSignIn() {
    std::optional<std::string> address = FoursquareSignIn::signInAddress();
    pf::ui::NavigationController* navigation = navigationController();
    if (!address) {
        FoursquareSignIn::showNotSetUp();
        return;
    }
    if (!navigation) {
        return;
    }
    navigation->pushViewController(
        SettingsWebViewController::initWithTitle("Foursquare", *address, title()), true);
}

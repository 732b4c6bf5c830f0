// The settings root's table: six groups of value-1 rows, each reading the settings store when
// drawn, and what choosing a row does.
#include <cstdio>

#include "app/settings/SettingsManager.h"
#include "app/shell/VorlinAppDelegate.h"
#include "kits/analytics/TallyAnalytics.h"
#include "platform/ui/Device.h"
#include "platform/ui/NavigationController.h"
#include "platform/ui/TableView.h"
#include "platform/ui/TableViewCell.h"
#include "screens/settings/SettingsSubScreens.h"
#include "screens/settings/SettingsViewController.h"
#include "screens/settings/SyncViewController.h"

using pf::ui::IndexPath;
using pf::ui::TableView;
using pf::ui::TableViewCell;
using Accessory = pf::ui::TableViewCellAccessoryType;
using Selection = pf::ui::TableViewCellSelectionStyle;

namespace {

// All rows share one identifier, so a cell can come back for a row of a different group than the
// one it last showed.
constexpr const char* kRootCellIdentifier = "Cell";

// The detail label is reached through a pointer that may be null, in which case the text is
// dropped.
void setRootDetail(TableViewCell& cell, const std::string& text) {
    if (pf::ui::Label* detail = cell.detailTextLabel()) {
        detail->setText(text);
    }
}

// Formats one number into a fixed buffer; snprintf cuts longer output to 47 characters. With
// "%.0f", 16.0 becomes "16".
std::string rootDetailNumber(const char* format, double value) {
    char text[48];
    std::snprintf(text, sizeof text, format, value);
    return text;
}

// The row's factory, when the executable bound one.
SettingsSubScreens::Factory SettingsSubScreens::*rootSubScreenAt(IndexPath path) {
    using S = SettingsSubScreens;
    // The answer is a pointer to a member of SettingsSubScreens, not a factory, so it tells which
    // slot belongs to the row without saying whether that slot is bound. Null means the row has no
    // slot here: it holds a switch or didSelectRowAtIndexPath handles it separately.
    switch (path.section) {
        case SettingsViewController::kPasscodeSection:
            return path.row == 2 ? &S::passcodeDelay : nullptr;
        case SettingsViewController::kGeneralSection:
            // These row numbers must match the titles set in configureCell. Rows 4 to 6 hold
            // switches and fall to the default; row 7 exists only where numberOfRowsInSection
            // returns 8.
            switch (path.row) {
                case 0:
                    return &S::reminders;
                case 1:
                    return &S::photos;
                case 2:
                    return &S::searchSettings;
                case 3:
                    return &S::tagsSettings;
                case 7:
                    return &S::startOptions;
                default:
                    return nullptr;
            }
        case SettingsViewController::kDisplaySection:
            return path.row == 0 ? &S::fontSize : path.row == 1 ? &S::styles : nullptr;
        case SettingsViewController::kInfoSection:
            return path.row == 0 ? &S::help : path.row == 1 ? &S::about : nullptr;
        default:
            return nullptr;
    }
}

}  // namespace

// The counts decide which rows configureCell and didSelectRowAtIndexPath can be asked about, so a
// new row has to be added in all three.
size_t SettingsViewController::numberOfRowsInSection(TableView&, size_t section) {
    switch (section) {
        case kPasscodeSection:
            // Changing the passcode and choosing its delay make sense only once one is set, so
            // those two rows appear with it. Code that sets or clears the passcode must reload the
            // table to keep the count right.
            return SettingsManager::isPasscodeSet() ? 3 : 1;
        case kGeneralSection:
            // The start-up screen applies to the phone only.
            return pf::ui::Device::isPad() ? 7 : 8;
        case kDisplaySection:
            return 7;
        case kInfoSection:
            return 3;
        // The sync and Foursquare groups have a single row each.
        default:
            return 1;
    }
}

std::shared_ptr<TableViewCell> SettingsViewController::cellForRowAtIndexPath(TableView& table,
                                                                             IndexPath path) {
    // Takes a recycled cell when the table has one and makes a new one otherwise; either way it
    // goes through the same clearing and filling below.
    std::shared_ptr<TableViewCell> cell =
        table.dequeueReusableCellWithIdentifier(kRootCellIdentifier);
    if (!cell) {
        cell = std::make_shared<TableViewCell>(pf::ui::TableViewCellStyle::Value1,
                                               kRootCellIdentifier);
    }
    // A recycled cell still carries its last row's accessory, detail text and icon. They are
    // cleared before configureCell, which sets them only for rows that use them; otherwise a
    // switch or an icon could turn up on the wrong row.
    cell->setAccessoryType(Accessory::None);
    cell->setAccessoryView(nullptr);
    setRootDetail(*cell, "");
    cell->imageView().setImage(nullptr);
    configureCell(*cell, path);
    return cell;
}

// Fills one cell for its group and row, reading current values from the store as it goes. The last
// row of the larger groups is handled by a default branch, so a row added at the end needs its own
// case before it.
void SettingsViewController::configureCell(TableViewCell& cell, IndexPath path) {
    auto title = [&cell](const char* text) { cell.textLabel().setText(text); };
    // The switches belong to the screen, not to the cells, so a cell only borrows one and
    // recycling loses nothing. The state is set from the store on every draw, which also puts back
    // a switch whose change was never stored.
    auto withSwitch = [&cell](const std::shared_ptr<pf::ui::Switch>& control, bool on) {
        control->setOn(on);
        cell.setAccessoryView(control);
    };
    auto disclosure = [&cell] { cell.setAccessoryType(Accessory::DisclosureIndicator); };
    switch (path.section) {
        case kSyncSection:
            title("Sync");
            // The text and icon come from refreshSyncRow, not from the store, so they are as
            // recent as the last appearance of the screen.
            setRootDetail(cell, syncType);
            cell.imageView().setImage(syncImage);
            disclosure();
            return;
        case kPasscodeSection:
            if (path.row == 0) {
                title("Passcode");
                withSwitch(passcodeToggle_, SettingsManager::isPasscodeSet());
                // This row answers through its switch and choosing it does nothing, so it shows no
                // highlight.
                cell.selectionStyle = Selection::None;
            } else if (path.row == 1) {
                title("Change Passcode");
                cell.selectionStyle = Selection::Blue;
            } else {
                title("Require Passcode");
                // The stored delay is in seconds; 300 shows as "After 5 mins".
                setRootDetail(cell, lockDelayText(SettingsManager::getLockTimeout()));
                disclosure();
                cell.selectionStyle = Selection::Blue;
            }
            return;
        case kGeneralSection:
            switch (path.row) {
                case 0:
                    title("Reminders");
                    // The count comes from the notification list as it stands when the row is
                    // drawn, so it changes on the next reload and not in between.
                    setRootDetail(
                        cell, std::to_string(SettingsManager::currentLocalNotifications().size()));
                    disclosure();
                    return;
                case 1:
                    title("Photos");
                    disclosure();
                    return;
                case 2:
                    title("Search");
                    disclosure();
                    return;
                case 3:
                    title("Tags");
                    disclosure();
                    return;
                case 4:
                    title("Auto Add Location");
                    withSwitch(geotagToggle_, SettingsManager::shouldAutoGeoTag());
                    return;
                case 5:
                    title("Fahrenheit");
                    // Inverted against the store, as in updateShowTempSet: a stored Celsius flag
                    // of false shows the switch on.
                    withSwitch(showTempAsTypeToggle_, !SettingsManager::showTempAsCelsius());
                    return;
                case 6:
                    title("Sound Effects");
                    withSwitch(soundsToggle_, SettingsManager::shouldPlaySoundEffects());
                    return;
                // Row 7, reached only when the device is not a pad.
                default:
                    title("On Startup");
                    setRootDetail(cell, SettingsManager::startValueDisplay());
                    disclosure();
                    cell.selectionStyle = Selection::Blue;
                    return;
            }
        case kFoursquareSection: {
            // Having a token at all is what counts as linked. An unlinked row gets an arrow
            // because choosing it leads on to the sign-in page; a linked one gets the active check
            // and no arrow, since choosing it raises the unlink alert.
            bool linked = SettingsManager::foursquareAccessToken().has_value();
            title("Foursquare");
            cell.imageView().setImage(pf::ui::Image::imageNamed(
                linked ? "settings-check-active.png" : "settings-check-inactive.png"));
            cell.setAccessoryType(linked ? Accessory::None : Accessory::DisclosureIndicator);
            cell.selectionStyle = Selection::Blue;
            return;
        }
        case kDisplaySection:
            switch (path.row) {
                case 0:
                    title("Font Size");
                    // The size is shown without decimals, rounded by the format.
                    setRootDetail(cell, rootDetailNumber("%.0f", SettingsManager::fontSize()));
                    disclosure();
                    return;
                case 1:
                    title("Style");
                    setRootDetail(cell, SettingsManager::styleSheetKey());
                    disclosure();
                    return;
                case 2:
                    title("Markdown");
                    withSwitch(markdownToggle_, SettingsManager::shouldRenderMarkdown());
                    return;
                case 3:
                    title("Auto Bold First Line");
                    withSwitch(autoboldToggle_, SettingsManager::shouldRenderAutoBold());
                    return;
                case 4:
                    title("Auto Embed Media");
                    withSwitch(autoEmbedToggle_, SettingsManager::shouldAutoEmbedMedia());
                    return;
                case 5:
                    title("Link Twitter @names");
                    withSwitch(autoTwitterToggle_, SettingsManager::shouldAutoLinkTwitter());
                    return;
                // Row 6, the last of the seven in this group.
                default:
                    title("Embedded Browser");
                    withSwitch(browserToggle_, SettingsManager::shouldUseWebBrowser());
                    return;
            }
        // The info group. Its third row gets no arrow, because the welcome screens are shown by
        // the application delegate and not pushed onto this stack.
        default:
            title(path.row == 0 ? "Help" : path.row == 1 ? "About" : "View Welcome Screens");
            if (path.row < 2) {
                disclosure();
            }
            cell.selectionStyle = Selection::Blue;
            return;
    }
}

// Does nothing when there is no navigation controller or the factory returned no screen, so
// callers can pass a result straight in.
void SettingsViewController::push(const std::shared_ptr<pf::ui::ViewController>& screen) {
    if (pf::ui::NavigationController* navigation = navigationController(); navigation && screen) {
        navigation->pushViewController(screen, true);
    }
}

// Rows that need more than a plain push are handled first, and each returns. The rest go through
// rootSubScreenAt, where switch rows get null and so do nothing.
void SettingsViewController::didSelectRowAtIndexPath(TableView& table, IndexPath path) {
    if (path.section == kSyncSection) {
        push(SyncViewController::initWithStyle(pf::ui::TableViewStyle::Grouped));
        return;
    }
    // Only the change row is caught here. Row 0 falls through to a null slot, and row 2 reaches
    // the delay screen through its factory.
    if (path.section == kPasscodeSection && path.row == 1) {
        presentPasscode(true);
        return;
    }
    if (path.section == kFoursquareSection) {
        // The token is read again at the tap, so the choice follows the store and not the icon
        // drawn earlier.
        if (SettingsManager::foursquareAccessToken()) {
            unlinkFoursquare();
            // The alert leaves this table on screen, so the highlight has to be removed here.
            table.deselectRowAtIndexPath(path, true);
        } else {
            signInToFoursquare();
        }
        return;
    }
    if (path.section == kInfoSection && path.row == 2) {
        // Logged before the delegate lookup, so the tap is recorded even when there is no delegate
        // to show the screens.
        TallyAnalytics::logEvent(kWelcomeEvent);
        if (VorlinAppDelegate* shell = VorlinAppDelegate::shared()) {
            shell->showWelcomeScreensWithAnimation(true, false);
        }
        if (pf::ui::Device::isPad()) {
            table.deselectRowAtIndexPath(path, true);
        }
        return;
    }
    if (SettingsSubScreens::Factory SettingsSubScreens::*factory = rootSubScreenAt(path)) {
        // Applies the slot to the shared set by reference, so it sees the factory bound at this
        // moment without copying it.
        const SettingsSubScreens::Factory& make = SettingsSubScreens::shared().*factory;
        // Calling an empty std::function throws std::bad_function_call, so an unbound slot has to
        // be tested before the call.
        if (make) {
            push(make());
        }
    }
}

// The tags settings: the hashtag switch, tips page and the conversion of all entries.
#include "screens/settings/TagsSettingsViewController.h"

#include "VLCore/Model/VLJournalIndex.h"
#include "app/settings/SettingsManager.h"
#include "app/shell/HUDManager.h"
#include "app/shell/VorlinAppDelegate.h"
#include "kits/analytics/TallyAnalytics.h"
#include "platform/dispatch/DispatchQueue.h"
#include "platform/foundation/Bundle.h"
#include "platform/foundation/Log.h"
#include "platform/ui/AlertView.h"
#include "platform/ui/NavigationController.h"
#include "platform/ui/TableViewCell.h"
#include "screens/settings/FoursquareSignIn.h"
#include "screens/settings/SettingsLook.h"
#include "screens/settings/SettingsWebViewController.h"
#include "widgets/NavButton.h"

using pf::ui::IndexPath;
using pf::ui::TableView;
using pf::ui::TableViewCell;

namespace {

// Draws three one-row sections: a switch backed by the stored setting, a link to the tips page,
// and a command that converts existing entries. A conversion starts in convertAllEntries, which
// raises the overlay and hands the journal index a callback. Each callback is forwarded to the
// main queue and ends in showConversionProgress, which updates the overlay and, on the finishing
// call, closes it and reports the result. The file-wide tagsConverting flag spans that whole trip,
// so it also holds back a second instance of the screen.
constexpr const char* kTagsConverting = "Converting Hashtags...";

// One conversion at a time: two would read and rewrite the same entry files.
bool tagsConverting = false;

std::string tagsLocalized(const std::string& key) {
    return pf::Bundle::main().localizedString(key);
}

// The looked-up format with its one "%u" filled in (never used as a printf format).
std::string tagsWithCount(const std::string& format, unsigned count) {
    // "Hashtags Converted: %u" with 12 becomes "Hashtags Converted: 12". A translation that lacks
    // the mark comes back unchanged, without the count.
    std::string text = format;
    if (size_t at = text.find("%u"); at != std::string::npos) {
        text.replace(at, 2, std::to_string(count));
    }
    return text;
}

}  // namespace

std::shared_ptr<TagsSettingsViewController> TagsSettingsViewController::initWithStyle(
    pf::ui::TableViewStyle) {
    auto screen = std::make_shared<TagsSettingsViewController>(Token{});
    // Creation takes two steps because weak_from_this gives an empty pointer until a shared_ptr
    // owns the object, and construct needs it for the switch's handler.
    screen->construct();
    return screen;
}

TagsSettingsViewController::TagsSettingsViewController(Token)
    : pf::ui::TableViewController(pf::ui::TableViewStyle::Grouped) {}

void TagsSettingsViewController::construct() {
    setTitle("Tags");
    backButton_ = SettingsLook::addBackButton(*this, "Settings", SettingsLook::BackSound::Silent);
    doneButton_ = SettingsLook::addDoneButton(*this);
    SettingsLook::applyToTable(tableView());
    toggle_ = std::make_shared<pf::ui::Switch>(pf::Rect{});
    std::weak_ptr<pf::ui::ViewController> weak = weak_from_this();
    // The screen owns the switch, so a strong capture in the switch's handler would form a cycle
    // and neither would be freed.
    toggle_->addTarget(
        this,
        [weak](pf::ui::Control&, unsigned) {
            if (auto self = std::static_pointer_cast<TagsSettingsViewController>(weak.lock())) {
                self->updateConvertHashtags();
            }
        },
        pf::ui::kControlEventValueChanged);
}

void TagsSettingsViewController::viewDidLoad() {
    TallyAnalytics::logEvent("View Tags Page");
}

void TagsSettingsViewController::handleBack() {
    SettingsLook::popScreen(*this, SettingsLook::BackSound::Silent);
}

void TagsSettingsViewController::handleDone() {
    SettingsLook::closeSettings();
}

bool TagsSettingsViewController::shouldAutorotateToInterfaceOrientation(
    pf::ui::InterfaceOrientation o) {
    return o != pf::ui::InterfaceOrientation::PortraitUpsideDown;
}

// Gives the same answer as shouldAutorotateToInterfaceOrientation, in mask form, so the two need
// to change together.
unsigned TagsSettingsViewController::supportedInterfaceOrientations() {
    return pf::ui::kOrientationMaskAllButUpsideDown;
}

void TagsSettingsViewController::updateConvertHashtags() {
    const bool on = toggle_->isOn();
    TallyAnalytics::logEvent(on ? "Enable Convert Hashtags" : "Disable Convert Hashtags");
    SettingsManager::setShouldConvertHashtags(on);
}

void TagsSettingsViewController::convertAllEntries() {
    VorlinAppDelegate* shell = VorlinAppDelegate::shared();
    std::shared_ptr<VLJournalIndex> index = shell ? shell->journalIndex() : nullptr;
    if (!index || tagsConverting) {
        return;
    }
    // Set before the job starts and cleared on its finishing call; if that call never came, no
    // later conversion could start. The flag has no lock, so both places must stay on the main
    // thread.
    tagsConverting = true;
    std::shared_ptr<HUDManager> hud = shell->hudManager();
    pf::ui::NavigationController* navigation = navigationController();
    if (hud) {
        hud->showDeterminateHudWithView(navigation ? &navigation->view() : &view(), kTagsConverting,
                                        " ");
        hud->setProgress(0);
    }
    // The job holds the screen and the overlay manager until its last call.
    auto self = std::static_pointer_cast<TagsSettingsViewController>(shared_from_this());
    index->convertAllEntriesHashtagsWithProgressBlock([self, hud](
                                                          float fraction, bool finished,
                                                          const std::optional<std::string>& tagName,
                                                          unsigned count, const pf::Error* error) {
        std::optional<pf::Error> failure;
        // The error arrives as a pointer that may not outlive this callback, so its value is
        // copied before the hop to the main queue. The tag name is a reference and is captured by
        // value for the same reason.
        if (error) {
            failure = *error;
        }
        pf::DispatchQueue::main()->async([self, hud, fraction, finished, tagName, count, failure] {
            (void)hud;  // held until the last call
            self->showConversionProgress(fraction, finished, tagName, count,
                                         failure ? &*failure : nullptr);
        });
    });
}

// The overlay manager may be null here. Progress and success then go unshown, but a failure still
// raises its alert and progressShown still runs.
void TagsSettingsViewController::showConversionProgress(
    float fraction, bool finished, const std::optional<std::string>& lastHashtag, unsigned count,
    const pf::Error* error) {
    VorlinAppDelegate* shell = VorlinAppDelegate::shared();
    std::shared_ptr<HUDManager> hud = shell ? shell->hudManager() : nullptr;
    pf::ui::NavigationController* navigation = navigationController();
    pf::ui::View* host = navigation ? &navigation->view() : &view();
    if (!finished) {
        if (hud) {
            hud->setTitle(kTagsConverting, lastHashtag ? "Last Hashtag: " + *lastHashtag : " ");
            hud->setProgress(fraction);
        }
    } else {
        // Cleared before the result is reported, so that a new conversion can be started from
        // anything that follows, progressShown included.
        tagsConverting = false;
        if (hud) {
            // The progress overlay is dismissed before either outcome is shown, so neither the
            // alert nor the closing image has to share the screen with it.
            hud->hideHudAfterDelay(0);
        }
        if (error) {
            pf::log("Hashtag conversion failed: %s", error->debugDescription().c_str());
            std::make_shared<pf::ui::AlertView>(tagsLocalized("Failed to Convert Hashtags"),
                                                error->localizedDescription, nullptr,
                                                tagsLocalized("OK"))
                ->show();
        } else if (hud) {
            // A count of 5 is filled into the looked-up text, while 0 gets a sentence of its own
            // instead of "Hashtags Converted: 0".
            const std::string title =
                count != 0 ? tagsWithCount(tagsLocalized("Hashtags Converted: %u"), count)
                           : tagsLocalized("No new hashtags to convert");
            hud->showImageHudWithView(host, kDoneImage, kDoneDelay, title, std::nullopt);
        }
    }
    if (progressShown) {
        progressShown(fraction, finished);
    }
}

// The tips section has no footer and gets an empty string.
std::string TagsSettingsViewController::titleForFooterInSection(TableView&, size_t section) {
    if (section == kUseHashtagsSection) {
        return kUseHashtagsFooter;
    }
    return section == kConvertSection ? kConvertFooter : "";
}

std::shared_ptr<TableViewCell> TagsSettingsViewController::cellForRowAtIndexPath(TableView& table,
                                                                                 IndexPath path) {
    std::shared_ptr<TableViewCell> cell = table.dequeueReusableCellWithIdentifier(kCellIdentifier);
    if (!cell) {
        cell = std::make_shared<TableViewCell>(pf::ui::TableViewCellStyle::Value1, kCellIdentifier);
    }
    // The rows share one reuse identifier, so a cell may come back with another row's accessory or
    // detail text. These are cleared first; otherwise the switch or the arrow could appear on the
    // wrong row.
    cell->selectionStyle = pf::ui::TableViewCellSelectionStyle::None;
    cell->setAccessoryType(pf::ui::TableViewCellAccessoryType::None);
    cell->setAccessoryView(nullptr);
    if (pf::ui::Label* detail = cell->detailTextLabel()) {
        detail->setText("");
    }
    switch (path.section) {
        case kUseHashtagsSection:
            cell->textLabel().setText("Use Hashtags");
            // The setting is read again whenever this row is built, so the switch picks up a
            // change made elsewhere. The same switch object is handed to whichever cell shows the
            // row.
            toggle_->setOn(SettingsManager::shouldConvertHashtags());
            cell->setAccessoryView(toggle_);
            break;
        case kTipsSection:
            cell->textLabel().setText("Tagging Tips");
            cell->setAccessoryType(pf::ui::TableViewCellAccessoryType::DisclosureIndicator);
            break;
        default:
            cell->textLabel().setText("Convert All Hashtags");
            break;
    }
    return cell;
}

// The switch row has no branch here, because it acts through the control's own value-changed
// handler and not through selection.
void TagsSettingsViewController::didSelectRowAtIndexPath(TableView&, IndexPath path) {
    if (path.section == kTipsSection) {
        TallyAnalytics::logEvent("View Tagging Tips");
        openTips();
    } else if (path.section == kConvertSection) {
        TallyAnalytics::logEvent("Convert Existing Hashtags");
        convertAllEntries();
    }
}

void TagsSettingsViewController::openTips() {
    auto web = SettingsWebViewController::initWithTitle(
        "Tagging Tips", FoursquareSignIn::productWebSite() + kTipsPath, title());
    // Without a navigation controller, the page just built is dropped and nothing opens.
    if (pf::ui::NavigationController* navigation = navigationController()) {
        navigation->pushViewController(web, true);
    }
}

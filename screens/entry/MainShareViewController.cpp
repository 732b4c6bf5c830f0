/*
 * Shows one entry's four ways out as a table of two sections with two rows, and turns a tap into a
 * mail, a pasteboard copy, a tweet or a check-in. A screen starts in initWithStyle, which stores
 * the entry; viewDidLoad then adds the Done button, and didSelectRowAtIndexPath routes each row by
 * its position. The check-in sheet is shared state in currentActionSheet_: it is closed through
 * dismissActionSheet when the screen disappears or rotates, so later steps must not expect it to
 * be still open. bindEntrySheets gives the shell its way to create this screen and the date
 * editor.
 */
#include "screens/entry/MainShareViewController.h"

#include "VLCore/CoreData/VLEntry.h"
#include "VLCore/Model/VLImageCache.h"
#include "VLCore/Model/VLJournalIndex.h"
#include "app/settings/SettingsManager.h"
#include "app/shell/SoundsManager.h"
#include "app/shell/VorlinAppDelegate.h"
#include "kits/analytics/TallyAnalytics.h"
#include "platform/foundation/UTF16.h"
#include "platform/ui/Device.h"
#include "platform/ui/GeneralPasteboard.h"
#include "platform/ui/NavigationController.h"
#include "platform/ui/TableViewCell.h"
#include "platform/ui/TweetComposeViewController.h"
#include "screens/entry/FullDateViewController.h"
#include "screens/settings/SettingsLook.h"
#include "widgets/NavButton.h"
#include "widgets/VLNavigationController.h"

using pf::ui::IndexPath;
using pf::ui::TableView;

namespace {

// Counted in UTF-16 units, not bytes or visible characters, so an emoji stored as a surrogate pair
// uses up two of the 140.
constexpr size_t kTweetLength = 140;

// The tweet is finished in the browser: without one, the row would do nothing at all.
void showNoBrowser() {
    std::make_shared<pf::ui::AlertView>("Not Set Up", "No web browser is set up to open Twitter.",
                                        nullptr, "OK")
        ->show();
}

// The section picks the outer list and the row the inner one, so section 1, row 0 gives "Twitter".
// A position outside the two by two grid gives "" instead of reading past the array.
// didSelectRowAtIndexPath tests the same positions as plain numbers, so a reordering here has to
// be made there too.
const char* rowTitle(IndexPath path) {
    static const char* const titles[2][2] = {{"Email Entry", "Copy Entry Text"},
                                             {"Twitter", "Foursquare Check In"}};
    return path.section < 2 && path.row < 2 ? titles[path.section][path.row] : "";
}

}  // namespace

// The screen must be owned by a shared_ptr, because handlers call shared_from_this() and
// weak_from_this(). The entry may be null: the actions that need it test for that themselves.
std::shared_ptr<MainShareViewController> MainShareViewController::initWithStyle(
    pf::ui::TableViewStyle style, std::shared_ptr<VLEntry> entry) {
    auto screen = std::make_shared<MainShareViewController>(style);
    screen->entry_ = std::move(entry);
    return screen;
}

MainShareViewController::MainShareViewController(pf::ui::TableViewStyle style)
    : pf::ui::TableViewController(style) {}

// The sheet was given this screen as its delegate and can outlive it if something else still holds
// it. Clearing the pointer keeps it from calling a destroyed object.
MainShareViewController::~MainShareViewController() {
    if (currentActionSheet_) {
        currentActionSheet_->delegate = nullptr;
    }
}

void MainShareViewController::viewDidLoad() {
    setTitle("Share");
    TallyAnalytics::logEvent("Open Forward Pane");
    TableView& table = tableView();
    table.setAutoresizingMask(pf::ui::kFlexibleWidth | pf::ui::kFlexibleHeight);
    SettingsLook::applyToTable(table);
    doneButton_ = NavButton::createNavButtonForRightNavItem(navigationItem());
    doneButton_->setTitle("Done");
    doneButton_->setIsLight(true);
    doneButton_->setBtnTarget(this);
    doneButton_->setBtnAction([this] { handleDone(); }, &doneButton_);
}

void MainShareViewController::viewWillAppear(bool animated) {
    pf::ui::TableViewController::viewWillAppear(animated);
    SoundsManager::playSendEntry();
    // The cast gives null for another kind of navigation controller or for none, and the bar is
    // then left as it is.
    if (auto* navigation = dynamic_cast<VLNavigationController*>(navigationController())) {
        navigation->vlNavigationBar().setUseLightTexture(true);
    }
}

void MainShareViewController::viewWillDisappear(bool animated) {
    pf::ui::TableViewController::viewWillDisappear(animated);
    dismissActionSheet();
}

// The sheet was placed against a row's rectangle, which a rotation moves, so it is closed rather
// than left pointing at the old spot.
void MainShareViewController::willRotateToInterfaceOrientation(pf::ui::InterfaceOrientation,
                                                               double) {
    dismissActionSheet();
}

// An iPad may turn to any orientation; other devices stay in the two portrait ones.
bool MainShareViewController::shouldAutorotateToInterfaceOrientation(
    pf::ui::InterfaceOrientation o) {
    return pf::ui::Device::isPad() || o == pf::ui::InterfaceOrientation::Portrait ||
           o == pf::ui::InterfaceOrientation::PortraitUpsideDown;
}

// The member is emptied before the sheet is dismissed, so a didDismissWithButtonIndex call made
// during the dismissal finds no current sheet. The local pointer keeps the sheet alive meanwhile.
// kNoButtonIndex lies beyond the sheet's buttons, so that handler starts no check-in.
void MainShareViewController::dismissActionSheet() {
    if (!currentActionSheet_) {
        return;
    }
    std::shared_ptr<pf::ui::ActionSheet> sheet = std::move(currentActionSheet_);
    currentActionSheet_.reset();
    sheet->dismissWithClickedButtonIndex(kNoButtonIndex, false);
}

void MainShareViewController::handleDone() {
    SoundsManager::playDoneView();
    // Dismissing can drop the last other owner of this screen; this reference keeps it alive until
    // the method returns.
    auto keep = shared_from_this();
    dismissViewController(true);
}

std::shared_ptr<pf::ui::TableViewCell> MainShareViewController::cellForRowAtIndexPath(
    TableView& table, IndexPath path) {
    auto cell = table.dequeueReusableCellWithIdentifier("Cell");
    if (!cell) {
        cell = std::make_shared<pf::ui::TableViewCell>(pf::ui::TableViewCellStyle::Value1, "Cell");
    }
    cell->setAccessoryType(pf::ui::TableViewCellAccessoryType::None);
    // All rows share one reuse identifier, so a recycled cell may still carry another row's text
    // and both labels are set anew.
    cell->textLabel().setText(rowTitle(path));
    if (pf::ui::Label* detail = cell->detailTextLabel()) {
        detail->setText("");
    }
    return cell;
}

void MainShareViewController::didSelectRowAtIndexPath(TableView& table, IndexPath path) {
    auto keep = shared_from_this();
    if (path.section == 0 && path.row == 0) {
        // The Markdown setting decides whether HTML is asked for; with it off the mail goes out as
        // plain text.
        showEmailModalView(SettingsManager::shouldRenderMarkdown());
    } else if (path.section == 0 && path.row == 1) {
        // An entry without text puts an empty string on the pasteboard. Without an entry or a
        // pasteboard nothing is copied, but the screen is dismissed all the same.
        auto pasteboard = pf::ui::GeneralPasteboard::shared();
        if (entry_ && pasteboard) {
            pasteboard->setString(entry_->entryText().value_or(""));
        }
        dismissViewController(true);
    } else if (path.section == 1 && path.row == 0) {
        showTwitterSheet();
        table.deselectRowAtIndexPath(path, true);
    } else if (path.section == 1 && path.row == 1) {
        checkinFoursquareFromPath(path);
        table.deselectRowAtIndexPath(path, true);
    }
}

// The limit is in UTF-16 units while substr needs a byte offset, hence the conversion. With 139
// ASCII letters followed by an emoji the text has 141 units; unit 140 falls inside the pair, so
// the cut moves back to byte 139 and the emoji is dropped whole.
std::string MainShareViewController::tweetText(const std::string& text) {
    if (pf::UTF16::length(text) <= kTweetLength) {
        return text;
    }
    // An offset inside a surrogate pair moves back to the pair's start.
    std::optional<size_t> end = pf::UTF16::byteOffset(text, kTweetLength);
    return text.substr(0, end.value_or(text.size()));
}

void MainShareViewController::showTwitterSheet() {
    if (!entry_) {
        return;
    }
    TallyAnalytics::logEvent("Tap \"Post on Twitter\"");
    if (!pf::ui::TweetComposeViewController::canSendTweet()) {
        showNoBrowser();
        return;
    }
    auto composer = std::make_shared<pf::ui::TweetComposeViewController>();
    composer->setInitialText(tweetText(entry_->entryText().value_or("")));
    // The entry's photo is left out: the intent address carries text only.
    std::weak_ptr<pf::ui::TweetComposeViewController> weak = composer;
    // The composer stores this handler, so a strong pointer here would make it own itself and
    // never be freed. The screen is not captured either, so the handler may run after the screen
    // is gone.
    composer->completionHandler = [weak](int result) {
        if (auto sheet = weak.lock()) {
            if (pf::ui::ViewController* presenting = sheet->presentingViewController()) {
                presenting->dismissViewController(true);
            }
        }
        // No handler took the page after all.
        if (result == pf::ui::kTweetComposeResultCancelled) {
            showNoBrowser();
        }
    };
    // The navigation controller presents when there is one; a screen shown without one presents
    // the composer itself.
    pf::ui::ViewController* presenter = navigationController();
    (presenter ? presenter : this)->presentViewController(composer, true);
}

// Gives null when the shell, its index, the image cache or the entry is absent, so callers must
// accept a check-in without a picture.
std::shared_ptr<pf::Image> MainShareViewController::originalPhoto() const {
    VorlinAppDelegate* shell = VorlinAppDelegate::shared();
    auto index = shell ? shell->journalIndex() : nullptr;
    auto cache = index ? index->imageCache() : nullptr;
    if (!entry_ || !cache) {
        return nullptr;
    }
    return cache->imageForEntry(*entry_, std::string(VLImageTypeOriginal));
}

// Both lambdas return their screen as ShellScreens::Controller, so code that uses the bindings
// need not know the concrete classes.
void bindEntrySheets(ShellScreens::Bindings& bindings) {
    bindings.dateEditor = [](ShellScreens::EntryFile file) -> ShellScreens::Controller {
        return FullDateViewController::initWithEntry(std::move(file));
    };
    bindings.shareScreen = [](ShellScreens::Style style,
                              std::shared_ptr<VLEntry> entry) -> ShellScreens::Controller {
        return MainShareViewController::initWithStyle(style, std::move(entry));
    };
}

// The reading view's actions: links in the page, taps on the photo, the star, saving, and
// following the journal index and the display settings.
#include <algorithm>
#include <cstdio>
#include <functional>
#include <set>

#include "VLCore/CoreData/VLEntry.h"
#include "VLCore/Model/VLEntryFileUpdate.h"
#include "VLCore/Model/VLIndexedEntryFile.h"
#include "VLCore/Model/VLJournalIndex.h"
#include "app/settings/SettingsManager.h"
#include "app/shell/HUDManager.h"
#include "app/shell/SoundsManager.h"
#include "app/shell/VorlinAppDelegate.h"
#include "capture/PhotoPickerManager.h"
#include "platform/coredata/ManagedObjectContext.h"
#include "platform/foundation/Log.h"
#include "platform/ui/Application.h"
#include "platform/ui/Device.h"
#include "platform/ui/MailComposeViewController.h"
#include "platform/ui/NavigationController.h"
#include "platform/ui/SplitViewController.h"
#include "platform/ui/Window.h"
#include "screens/entry/EntryDisplayController.h"
#include "screens/entry/EntryLinks.h"
#include "screens/entry/EntryPage.h"
#include "screens/entry/EntryReaderSeams.h"
#include "widgets/MiniWebBrowser.h"
#include "widgets/VLNavigationController.h"

namespace {

// Changes only the fragment of the page's address, so the document stays loaded. It runs after the
// jump to an anchor has been made.
constexpr const char* kDummyAnchorScript = "window.location='#__VORLIN_DUMMY_ANCHOR'";

VorlinAppDelegate* readerShell() {
    return VorlinAppDelegate::shared();
}

// Compares the object itself first, then the object ID, so another object for the same row counts
// as the entry too. Null items in the list are passed over.
bool contains(const std::vector<std::shared_ptr<pf::ManagedObject>>& objects,
              const VLEntry& entry) {
    return std::any_of(objects.begin(), objects.end(), [&](const auto& object) {
        return object.get() == &entry || (object && object->objectID() == entry.objectID());
    });
}

}  // namespace

// Made at the first call and kept; callers share this one instance. The gallery factory is read
// from it at the moment a photo is opened, so it may be set or left empty until then.
EntryReaderSeams& EntryReaderSeams::shared() {
    static EntryReaderSeams seams;
    return seams;
}

// ---- links ----

bool EntryDisplayController::shouldStartLoadWithRequest(pf::ui::WebView& web,
                                                        const pf::URLRequest& request,
                                                        pf::ui::WebViewNavigationType type) {
    pf::URL document = web.mainDocumentURL();
    // With no document address to compare the link with, about:blank stands for the page, so
    // decideEntryLink gets a usable URL in each case.
    if (document.isEmpty()) {
        document = *pf::URL::parse("about:blank");
    }
    // Only Load lets the web view go on. The other kinds are acted on here and answered with
    // false, so the entry's page is not replaced by the link's target.
    EntryLinkDecision decision = decideEntryLink(request.url(), document, type);
    switch (decision.kind) {
        case EntryLinkDecision::Load:
            return true;
        case EntryLinkDecision::Ignore:
            return false;
        case EntryLinkDecision::Anchor:
            scrollToAnchor(decision.value);
            return false;
        case EntryLinkDecision::Tag:
            if (auto* app = readerShell()) {
                const bool pad = pf::ui::Device::isPad();
                app->showEntriesWithTagName(decision.value, true, pad);
            }
            return false;
        case EntryLinkDecision::Open:
            handleOpenURL(decision.value);
            return false;
    }
    return false;
}

// The outer scroll view does the scrolling, because the web view is made as tall as its page. The
// anchor's place is asked of the page and arrives later in the callback.
void EntryDisplayController::scrollToAnchor(const std::string& fragment) {
    std::weak_ptr<bool> alive = alive_;
    richWebView_->evaluateJavaScript(
        EntryPage::anchorRectScript(fragment), [this, alive](const std::string& answer) {
            // The answer can come after the controller is gone. This test stands before the first
            // use of a member, and the token ends with the controller.
            if (alive.expired()) {
                return;
            }
            // The answer must hold four numbers: "{{0,340},{300,20}}" gives x 0, y 340, width 300
            // and height 20. With the web view at y 0, the scroll view then brings y 340 to 360
            // into view. An answer with fewer numbers scrolls nowhere.
            double x = 0, y = 0, width = 0, height = 0;
            if (std::sscanf(answer.c_str(), "{{%lf,%lf},{%lf,%lf}}", &x, &y, &width, &height) !=
                4) {
                return;
            }
            const pf::Rect web = richWebView_->frame();
            readScrollView_->scrollRectToVisible({web.x + x, web.y + y, width, height}, true);
            richWebView_->evaluateJavaScript(kDummyAnchorScript, {});
        });
}

// A web link goes to the built-in browser when the setting asks for it, shown modally on a pad and
// pushed on a phone. Other links, and web links with the setting off, go to the system.
void EntryDisplayController::handleOpenURL(const std::string& url) {
    const std::string scheme = pf::urlScheme(url);
    if (SettingsManager::shouldUseWebBrowser() && (scheme == "http" || scheme == "https")) {
        auto parsed = pf::URL::parse(url);
        if (!parsed) {
            return;
        }
        auto browser = std::make_shared<MiniWebBrowser>(*parsed);
        browser->showURLStringOnActionSheetTitle = true;
        browser->showPageTitleOnTitleBar = true;
        browser->showActionButton = true;
        browser->showReloadButton = true;
        browser->barStyle = pf::ui::BarStyle::Black;
        if (pf::ui::Device::isPad()) {
            browser->mode = MiniWebBrowser::kModeModal;
            browser->modalDismissButtonTitle = "Done";
            // The split view this controller sits in comes first, then the shell's. With neither
            // there is nothing to present on, and the link opens nothing.
            pf::ui::ViewController* presenter = splitViewController();
            if (!presenter && readerShell()) {
                presenter = readerShell()->splitViewController().get();
            }
            if (presenter) {
                presenter->presentViewController(browser, true);
            }
        } else {
            browser->mode = MiniWebBrowser::kModeNavigation;
            browser->modalDismissButtonTitle = "Entry";
            pf::ui::NavigationController* navigation = navigationController();
            if (!navigation && readerShell()) {
                navigation = readerShell()->navigationController().get();
            }
            if (navigation) {
                navigation->pushViewController(browser, true);
            }
        }
        return;
    }
    // The check comes before the system is asked to open anything. A refusal logs the scheme
    // alone, which keeps the rest of the entry's link out of the log.
    if (!systemMayOpenEntryLink(url)) {
        pf::log("Reader: refused to open a link of scheme \"%s\"", scheme.c_str());
        return;
    }
    // An entry's mail link fills in a message, never attaches a file or hides a recipient.
    std::optional<std::string> mail = pf::ui::limitedMailtoURL(url);
    pf::ui::Application::shared().openURL(mail ? *mail : url);
}

// ---- taps ----

bool EntryDisplayController::pointInPicture(pf::Point point) const {
    // Points are in scroll content coordinates, where the text starts at 0 and the photo lies
    // above it. The photo's frame can reach past 0: at offset 0 a photo 200 high spans -100 to
    // 100, behind the page. Points from 0 down therefore belong to the text even when they fall
    // inside the frame.
    if (!hasPicture_ || point.y >= 0 || entryPicture_->isHidden()) {
        return false;
    }
    const pf::Rect frame = entryPicture_->frame();
    return point.x >= frame.x && point.x < frame.x + frame.width && point.y >= frame.y &&
           point.y < frame.y + frame.height;
}

void EntryDisplayController::singleTapOnScrollView(pf::Point point) {
    if (pointInPicture(point)) {
        presentPhotoGallery();
    }
}

void EntryDisplayController::doubleTapOnScrollView(pf::Point) {
    if (auto* owner = delegate.get()) {
        owner->toggleFullScreen();
    }
}

void EntryDisplayController::presentPhotoGallery() {
    auto* app = readerShell();
    if (!app || !entry_) {
        return;
    }
    pf::ui::ViewController* presenter =
        pf::ui::Device::isPad()
            ? static_cast<pf::ui::ViewController*>(app->splitViewController().get())
            : app->navigationController().get();
    // One gallery at a time, however often the photo was tapped.
    if (!presenter || presenter->presentedViewController()) {
        return;
    }
    // The closure holds the entry that was tapped, so the gallery opens on it even if the reader
    // has moved to another entry by then.
    auto entry = entry_;
    std::weak_ptr<bool> alive = alive_;
    auto open = [app, entry, alive, presenter] {
        // Asked again because the closure may run later, from the HUD: the reader may be gone or
        // something else presented by then.
        if (alive.expired() || presenter->presentedViewController()) {
            return;
        }
        auto& factory = EntryReaderSeams::shared().photoGallery;
        auto gallery = factory ? factory(entry) : nullptr;
        if (!gallery) {
            pf::log("Reader: no photo gallery to open");
            // No gallery will appear, so the HUD put up before the closure ran has to be taken
            // down here.
            if (app->hudManager()) {
                app->hudManager()->hideHudAfterDelay(0);
            }
            return;
        }
        auto navigation = VLNavigationController::initWithRootViewController(gallery);
        navigation->modalPresentationStyle = pf::ui::ModalPresentationStyle::FullScreen;
        presenter->presentViewController(navigation, true);
    };
    // The HUD goes up first and opens the gallery afterwards. With no HUD manager or window, the
    // gallery opens at once.
    if (app->hudManager() && app->window()) {
        app->hudManager()->showThen(app->window().get(), "", "", open);
    } else {
        open();
    }
}

void EntryDisplayController::handleTapHoldPicture() {
    auto* app = readerShell();
    if (!app || !entry_ || !hasPicture_ || !app->journalIndex() || !app->photoManager()) {
        return;
    }
    pf::Error error;
    // The photo options work on the entry's file, so the index has to supply it first. A failure
    // shows its error and opens no options.
    auto file = app->journalIndex()->fileForEntry(*entry_, &error);
    if (!file) {
        app->displayErrorAlert(error);
        return;
    }
    app->photoManager()->presentPhotoOptionsFromView(*entryPicture_, file);
}

// ---- the star and saving ----

void EntryDisplayController::toggleStarred() {
    auto* app = readerShell();
    if (!app || !entry_ || !app->journalIndex()) {
        return;
    }
    // Flipped on the copy on disk now, so a download landing meanwhile keeps its changes; the
    // button and the sound follow what was written.
    std::shared_ptr<VLJournalEntryFile> written = writeChange(
        [](VLJournalEntryFile& current) { current.setIsStarred(!current.isStarred()); });
    if (!written) {
        // The entry was deleted or the write failed, so the button goes back to the star the entry
        // holds.
        if (entry_) {
            favButton_->setSelected(entry_->starredValue());
        }
        return;
    }
    const bool starred = written->isStarred();
    if (starred) {
        SoundsManager::playToggleStarredOn();
    } else {
        SoundsManager::playToggleStarredOff();
    }
    favButton_->setSelected(starred);
}

// Runs the change through updateEntryFile and returns the written file. Null means nothing was
// written for the caller to show: there was no entry or index, the entry was gone, or the write
// failed, and only the last of these shows an alert.
std::shared_ptr<VLJournalEntryFile> EntryDisplayController::writeChange(
    const std::function<void(VLJournalEntryFile& current)>& change) {
    auto* app = readerShell();
    std::shared_ptr<VLJournalIndex> index = app ? app->journalIndex() : nullptr;
    if (!index || !entry_) {
        return nullptr;
    }
    pf::Error error;
    VLEntryUpdate update = updateEntryFile(*index, entry_->uuid().value_or(""), change, &error);
    if (update.gone) {
        return nullptr;  // deleted meanwhile: it stays deleted
    }
    if (!update.file) {
        app->displayErrorAlert(error);
        return nullptr;
    }
    // The reader goes on with the index's entry for the written file. If the index has none, the
    // present entry_ stays.
    if (auto saved = index->entryForFile(*update.file)) {
        entry_ = saved;
    }
    return update.file;
}

// ---- following the index and the settings ----

void EntryDisplayController::handleUpdate(const pf::Notification& notification) {
    if (!entry_ || !isViewLoaded()) {
        return;
    }
    // A notification without object changes says nothing about the entry and is dropped.
    const pf::ObjectChanges* changes = pf::ManagedObjectContext::changesOf(notification);
    if (!changes) {
        return;
    }
    const bool changed =
        contains(changes->updated, *entry_) || contains(changes->inserted, *entry_);
    if (changed && !entry_->isEntryDeletedValue()) {
        std::vector<std::string> keys = entry_->changedKeys();
        std::set<std::string> set(keys.begin(), keys.end());
        // Nothing the page shows has changed, so it is not made again and the reader's place is
        // left alone.
        if (set.empty() || set == std::set<std::string>{"modified"}) {
            return;
        }
        // A star change the button already shows needs no new page. If the button differs, or
        // another key such as the text changed too, the whole view is refreshed.
        if (set == std::set<std::string>{"modified", "starred"} &&
            entry_->starredValue() == favButton_->isSelected()) {
            return;
        }
        updateEntryInformationInView();
        return;
    }
    // A row marked deleted is gone for the reader as much as one removed.
    const bool deleted =
        contains(changes->deleted, *entry_) || (changed && entry_->isEntryDeletedValue());
    if (deleted) {
        // Only the delegate is told. This controller keeps its entry_ and leaves what to show next
        // to its owner.
        if (auto* owner = delegate.get()) {
            owner->entryWasDeleted(entry_);
        }
    }
}

void EntryDisplayController::handleSettingsChange() {
    // A renderer takes its options when it is made, so the new one must be in place before the
    // page is rendered again.
    generateNewTextRenderer();
    if (isViewLoaded()) {
        updateWebView();
    }
}

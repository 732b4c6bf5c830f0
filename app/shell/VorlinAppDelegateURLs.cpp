// The URLs the application answers: the storage service's login answers and the "vorlin"
// scheme, which navigates or opens an unsaved entry but never changes a stored one.
#include <algorithm>
#include <cctype>

#include "VLCore/CoreData/VLEntry.h"
#include "VLCore/Foundation/URLParse.h"
#include "VLCore/Model/VLIndexedEntryFile.h"
#include "VLCore/Model/VLJournalEntryFile.h"
#include "VLCore/Model/VLJournalIndex.h"
#include "VLCore/Sync/DropboxRegistration.h"
#include "app/shell/VorlinAppDelegate.h"
#include "capture/PhotoPickerManager.h"
#include "dropbox/Classes/DBSession.h"
#include "kits/analytics/TallyAnalytics.h"
#include "platform/foundation/Log.h"
#include "platform/ui/Device.h"
#include "platform/ui/NavigationController.h"
#include "platform/ui/SplitViewController.h"

namespace {

// Takes a URL from arrival to the screen it asks for. handleOpenURL refuses foreign schemes and
// puts the text into urlQueue_; runOpenURL parses it again and passes it to the Dropbox or the
// vorlin handler. The first opens the sync settings, the second deals with edited entries and then
// navigates by the URL's host. A new entry is recorded in handedInEntry_, which holds back the
// URLs behind it. The remaining methods find the list and detail panes for either device.
constexpr const char* kVorlinScheme = "vorlin";

// Letter case does not count, so "Vorlin" matches "vorlin". Giving both ends to std::equal makes
// the lengths count too, so "vorlin2" does not. The casts are needed because tolower is undefined
// for negative char values.
bool sameScheme(const std::string& a, const std::string& b) {
    return std::equal(a.begin(), a.end(), b.begin(), b.end(), [](char x, char y) {
        return std::tolower(static_cast<unsigned char>(x)) ==
               std::tolower(static_cast<unsigned char>(y));
    });
}

// Keeps a missing key apart from one with an empty value: the first gives nullopt, the second an
// empty string.
std::optional<std::string> valueOf(const std::map<std::string, std::string>& parameters,
                                   const char* key) {
    auto it = parameters.find(key);
    return it == parameters.end() ? std::nullopt : std::optional(it->second);
}

}  // namespace

bool VorlinAppDelegate::openURL(const std::string& url, const std::string& /*sourceApplication*/) {
    return handleOpenURL(url);
}

// The scheme comes from the shared session or, without one, from the app key: key "abc" gives
// "db-abc". An empty key would leave just "db-", three characters long, and the size test then
// matches nothing.
bool VorlinAppDelegate::isDropboxAnswer(const pf::URL& url) const {
    std::string scheme;
    if (std::shared_ptr<DBSession> session = DBSession::sharedSession()) {
        scheme = session->appScheme();
    } else {
        scheme = "db-" + DropboxRegistration::appFolder().appKey;
    }
    // Only our own app key: "db-" elsewhere in a URL is text, not a login answer.
    return scheme.size() > 3 && sameScheme(url.scheme(), scheme);
}

// True means that the URL was accepted into the queue, not that its action has run or succeeded.
bool VorlinAppDelegate::handleOpenURL(const std::string& text) {
    std::optional<pf::URL> url = pf::URL::parse(text);
    if (!url || url->isEmpty()) {
        pf::log("Shell: not a URL; refused");
        return false;
    }
    if (!isDropboxAnswer(*url) && !sameScheme(url->scheme(), kVorlinScheme)) {
        pf::log("Shell: a %s URL is not ours; refused", url->scheme().c_str());
        return false;
    }
    if (!isDropboxAnswer(*url)) {
        // This activation came from a URL, even when the URL has to wait for the passcode.
        launchedFromURL = true;
    }
    // This test decides only about the log line; the URL is added to the queue in either case.
    if (urlQueue_.mustWait()) {
        pf::log("Shell: a %s URL waits its turn", url->scheme().c_str());
    }
    // In line behind whatever waits; at once when nothing does.
    urlQueue_.add(text);
    // A close question still on screen is refreshed after the URL has been added, so that it can
    // take the new queue into account.
    if (closeAlert_.lock()) {
        refreshCloseQuestion();
    }
    return true;
}

void VorlinAppDelegate::runOpenURL(const URLQueue::Item& item) {
    // The queue carries text, so the URL is parsed again, and its kind is decided by the session
    // as it is now, not as it was on arrival.
    std::optional<pf::URL> url = pf::URL::parse(item.url);
    if (!url) {
        return;
    }
    if (isDropboxAnswer(*url)) {
        handleDropboxAnswer(std::move(*url));
    } else if (sameScheme(url->scheme(), kVorlinScheme)) {
        handleVorlinURLScheme(*url, item.arrived);
    }
}

void VorlinAppDelegate::handleDropboxAnswer(pf::URL url) {
    // Never the query: it holds the user's token.
    pf::log("Shell: storage-service answer %s %s", url.scheme().c_str(), url.path().c_str());
    // A cancelled login ends here, before the session is consulted and without opening the
    // settings.
    if (url.path() == "/cancel") {
        return;
    }
    // Any program, or a web page through the desktop's handler, can open the scheme: with no
    // link of ours waiting, the answer cannot link and is no reason to open the settings.
    std::shared_ptr<DBSession> session = DBSession::sharedSession();
    if (!session || !session->isLinkPending()) {
        pf::log("Shell: a storage-service answer with no link pending; ignored");
        return;
    }
    if (url.host() == "(null)") {
        std::string text = url.absoluteString();
        size_t at = text.find("(null)");
        std::optional<pf::URL> repaired;
        if (at != std::string::npos) {
            repaired = pf::URL::parse(text.replace(at, 6, "1"));
        }
        if (!repaired) {
            pf::log("Shell: the storage-service answer could not be repaired");
            return;
        }
        url = std::move(*repaired);
    }
    TallyAnalytics::logEvent("Set Sync Dropbox");
    // The link is not completed here; the URL, repaired if need be, is handed to the sync screen.
    std::shared_ptr<pf::ui::ViewController> sync = loadSyncSettings();
    if (auto* screen = ShellScreens::role<ShellSyncSettings>(sync.get(), "setDropboxOpenURL")) {
        screen->setDropboxOpenURL(url);
    }
}

void VorlinAppDelegate::handleVorlinURLScheme(const pf::URL& url, pf::Date arrived) {
    // The photo manager is asked first. A callback it claims ends here, so it needs no open
    // journal and raises no question about edited entries.
    if (std::shared_ptr<PhotoPickerManager> photos = photoManager_) {
        if (photos->handleCameraPlusCallback(url)) {
            return;
        }
    }
    std::shared_ptr<VLJournalIndex> index = journalIndex_;
    std::string host = url.host();
    if (!index) {
        // The data model is down and nothing holds the URL for later: it is dropped.
        pf::log("Shell: the journal is closed; vorlin://%s does nothing", host.c_str());
        return;
    }
    // This has to come before the pop to the root, so that a URL sent back in line has not moved
    // the list.
    if (keepEditedEntriesBeforeRoute(url, arrived)) {
        return;  // back in line until the person has answered about their entry
    }
    std::map<std::string, std::string> parameters = parseURLParameters(url);
    if (std::shared_ptr<pf::ui::NavigationController> master = masterNavigation()) {
        master->popToRootViewController(false);
    }

    if (host == "edit") {
        std::optional<std::string> id = valueOf(parameters, "entryId");
        // A missing or empty entryId, or one the index does not know, gives null and turns the
        // link into a "post".
        std::shared_ptr<VLEntry> entry = id && !id->empty() ? index->entryWithUuid(*id) : nullptr;
        if (entry) {
            pf::Error error;
            // Whether the file opens or the error is shown, host stays "edit". It matches no
            // branch below, so control goes on to the popover call.
            if (std::shared_ptr<VLIndexedEntryFile> file = index->fileForEntry(*entry, &error)) {
                addEntryFile(file, std::nullopt, false, false);
            } else {
                displayErrorAlert(error);
            }
        } else {
            // As the literal "vorlin://post": a new empty entry.
            host = "post";
            // Without this, an "entry" parameter on the edit link would become the new entry's
            // text.
            parameters.clear();
        }
    }
    if (host == "tags") {
        showTagEntries(valueOf(parameters, "name").value_or(""), true, true);
    } else if (host == "post") {
        std::shared_ptr<VLJournalEntryFile> file = VLJournalEntryFile::emptyJournalEntry();
        file->setCreationDate(arrived);  // made when the link came, however long it waited
        if (std::optional<std::string> text = valueOf(parameters, "entry")) {
            file->setString(*text);
        }
        // The URLs after this one wait until the person has acted on it.
        handedInEntry_ = file->uuid();
        addEntryFile(file, std::nullopt, true, false);
        // Returns before the popover call at the end, as "preferences" does, since both have asked
        // for a screen of their own.
        return;
    } else if (host == "preferences") {
        loadSettings();
        return;
    } else if (host == "entries" || host == "starred") {
        std::shared_ptr<pf::ui::NavigationController> master = masterNavigation();
        // "entries" and "starred" share this list; only the last argument tells them apart.
        std::shared_ptr<pf::ui::ViewController> list =
            screens_.makeEntriesList(std::nullopt, std::nullopt, host == "starred");
        if (master && list) {
            master->pushViewController(list, false);
        }
    } else if (host == "calendar") {
        std::shared_ptr<pf::ui::NavigationController> master = masterNavigation();
        std::shared_ptr<ShellCalendarManager> calendars = calendarManager();
        std::shared_ptr<pf::ui::ViewController> calendar =
            calendars ? calendars->getKalCalendar() : nullptr;
        if (master && calendar) {
            master->pushViewController(calendar, false);
        }
    }
    // "tags" gets here too, which is why it calls showTagEntries: showEntriesWithTagName would ask
    // for the popover a second time.
    showTimelinePopover();
}

// Null when the tablet has no split view, no panes or a first pane of another type, so callers
// test the result before they push or pop.
std::shared_ptr<pf::ui::NavigationController> VorlinAppDelegate::masterNavigation() const {
    if (pf::ui::Device::isPad()) {
        std::shared_ptr<pf::ui::SplitViewController> split = splitViewController_;
        std::vector<std::shared_ptr<pf::ui::ViewController>> panes;
        if (split) {
            panes = split->viewControllers();
        }
        return panes.empty() ? nullptr
                             : std::dynamic_pointer_cast<pf::ui::NavigationController>(panes[0]);
    }
    return navigationController_;
}

// Does nothing on the phone, without a second pane, or when that pane does not have the
// ShellDetailPane role.
void VorlinAppDelegate::showTimelinePopover() {
    if (!pf::ui::Device::isPad() || !splitViewController_) {
        return;
    }
    std::vector<std::shared_ptr<pf::ui::ViewController>> panes =
        splitViewController_->viewControllers();
    if (panes.size() < 2 || !panes[1]) {
        return;
    }
    if (auto* pane = ShellScreens::role<ShellDetailPane>(panes[1].get(), "showTimelinePopover")) {
        pane->showTimelinePopover();
    }
}

void VorlinAppDelegate::showEntriesWithTagName(const std::string& name, bool animated,
                                               bool resetNavigationStack) {
    showTagEntries(name, animated, resetNavigationStack);
    showTimelinePopover();
}

void VorlinAppDelegate::showTagEntries(const std::string& name, bool animated,
                                       bool resetNavigationStack) {
    std::shared_ptr<pf::ui::NavigationController> master = masterNavigation();
    if (!master) {
        pf::log("Shell: no navigation to show a tag's entries in");
        return;
    }
    // Without a reset the current stack stays, and Back from the tag's entries returns to where
    // the person was.
    if (!resetNavigationStack) {
        if (auto list = screens_.makeEntriesList(std::nullopt, name, false)) {
            master->pushViewController(list, animated);
        }
        return;
    }
    master->popToRootViewController(false);
    std::shared_ptr<pf::ui::ViewController> tags = screens_.makeTagsList();
    if (!tags) {
        return;
    }
    master->pushViewController(tags, false);
    if (name.empty()) {
        return;
    }
    if (auto* list = ShellScreens::role<ShellTagsList>(tags.get(), "showTagNamed")) {
        list->showTagNamed(name, animated);
    }
}

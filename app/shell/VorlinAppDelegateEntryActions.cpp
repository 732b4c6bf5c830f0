// The actions of an entry row: star, tags, date, edit, send and delete, each by identifier.
#include "VLCore/CoreData/VLEntry.h"
#include "VLCore/Model/VLEntryFileUpdate.h"
#include "VLCore/Model/VLIndexedEntryFile.h"
#include "VLCore/Model/VLJournalIndex.h"
#include "app/shell/HUDManager.h"
#include "app/shell/SoundsManager.h"
#include "app/shell/VorlinAppDelegate.h"
#include "platform/foundation/Log.h"
#include "platform/ui/Device.h"
#include "platform/ui/NavigationController.h"
#include "platform/ui/SplitViewController.h"
#include "platform/ui/Window.h"
#include "widgets/VLNavigationController.h"

struct VorlinAppDelegate::EntryForAction {
    std::shared_ptr<VLJournalIndex> index;
    std::shared_ptr<VLEntry> entry;
    std::shared_ptr<VLIndexedEntryFile> file;
    explicit operator bool() const { return index && entry && file; }
};

VorlinAppDelegate::EntryForAction VorlinAppDelegate::entryForAction(const std::string& uuid,
                                                                    const char* action) {
    EntryForAction found;
    found.index = journalIndex_;
    if (!found.index) {
        pf::log("Shell: the journal is closed; %s does nothing", action);
        return found;
    }
    // The row first: only an identifier the index knows ever names a file to read.
    found.entry = uuid.empty() ? nullptr : found.index->entryWithUuid(uuid);
    if (found.entry) {
        pf::Error error;
        found.file = found.index->fileForEntry(*found.entry, &error);
    }
    if (!found.file) {
        // Logged by identifier only: the error may name the entry's path.
        pf::log("Shell: %s found no entry %s", action, uuid.c_str());
    }
    return found;
}

void VorlinAppDelegate::presentFormSheet(const std::shared_ptr<pf::ui::ViewController>& root) {
    if (!root) {
        return;
    }
    pf::ui::ViewController* presenter = rootPresenter();
    if (!presenter) {
        pf::log("Shell: no screen to present a sheet from");
        return;
    }
    auto navigation = VLNavigationController::initWithRootViewController(root);
    navigation->modalPresentationStyle = pf::ui::ModalPresentationStyle::FormSheet;
    navigation->modalTransitionStyle = pf::ui::ModalTransitionStyle::CoverVertical;
    presenter->presentViewController(navigation, true);
}

void VorlinAppDelegate::starEntryForUUID(const std::string& uuid) {
    EntryForAction found = entryForAction(uuid, "starEntryForUUID");
    if (!found) {
        return;
    }
    // Flipped on the copy on disk now, so a download landing meanwhile keeps its changes; the
    // sound follows what was written.
    pf::Error error;
    VLEntryUpdate update = updateEntryFile(
        *found.index, uuid,
        [](VLJournalEntryFile& current) { current.setIsStarred(!current.isStarred()); }, &error);
    if (update.gone) {
        pf::log("Shell: starEntryForUUID found no entry %s", uuid.c_str());
        return;
    }
    if (!update.file) {
        // The row would go on showing the star that was never stored.
        displayErrorAlert(error);
        return;
    }
    if (update.file->isStarred()) {
        SoundsManager::playToggleStarredOn();
    } else {
        SoundsManager::playToggleStarredOff();
    }
}

void VorlinAppDelegate::modifyTagsForUUID(const std::string& uuid) {
    EntryForAction found = entryForAction(uuid, "modifyTagsForUUID");
    if (!found) {
        return;
    }
    SoundsManager::playEditLocationDate();
    presentFormSheet(screens_.makeTagSelection(found.file));
}

void VorlinAppDelegate::modifyEntryDateForUUID(const std::string& uuid) {
    EntryForAction found = entryForAction(uuid, "modifyEntryDateForUUID");
    if (!found) {
        return;
    }
    // The date editor plays it again: the row's action has always sounded twice.
    SoundsManager::playEditLocationDate();
    modifyEntryDateForEntryFile(found.file);
}

void VorlinAppDelegate::modifyEntryDateForEntryFile(std::shared_ptr<VLJournalEntryFile> file) {
    if (!file) {
        pf::log("Shell: modifyEntryDateForEntryFile has no entry");
        return;
    }
    if (!journalIndex_) {
        pf::log("Shell: the journal is closed; modifyEntryDateForEntryFile does nothing");
        return;
    }
    SoundsManager::playEditLocationDate();
    presentFormSheet(screens_.makeDateEditor(std::move(file)));
}

void VorlinAppDelegate::editEntryForUUID(const std::string& uuid) {
    std::shared_ptr<VLJournalIndex> index = journalIndex_;
    if (!index) {
        pf::log("Shell: the journal is closed; editEntryForUUID does nothing");
        return;
    }
    if (uuid.empty() || !index->entryWithUuid(uuid)) {
        pf::log("Shell: editEntryForUUID found no entry %s", uuid.c_str());
        return;
    }
    // The file is read under the overlay: a file still coming from the cloud takes a while.
    auto open = [this, uuid] {
        EntryForAction found = entryForAction(uuid, "editEntryForUUID");
        if (!found) {
            if (hudManager_) {
                hudManager_->hideHudAfterDelay(0);
            }
            return;
        }
        std::optional<std::string> backText;
        if (!pf::ui::Device::isPad() && navigationController_) {
            if (pf::ui::ViewController* top = navigationController_->topViewController()) {
                backText = top->title();
                if (auto* list = dynamic_cast<ShellEntryList*>(top)) {
                    if (list->isLoadedFromEntry()) {
                        list->handleViewControllerPushed();
                    }
                }
            }
        }
        // The overlay stays up: the editor takes it down once it shows.
        addEntryFile(found.file, backText, false, false);
    };
    if (hudManager_ && window_) {
        hudManager_->showThen(window_.get(), std::string(), std::string(), open);
    } else {
        open();
    }
}

void VorlinAppDelegate::sendEntryForUUID(const std::string& uuid) {
    EntryForAction found = entryForAction(uuid, "sendEntryForUUID");
    if (!found) {
        return;
    }
    presentFormSheet(screens_.makeShareScreen(pf::ui::TableViewStyle::Grouped, found.entry));
}

void VorlinAppDelegate::deleteEntryForUUID(const std::string& uuid) {
    EntryForAction found = entryForAction(uuid, "deleteEntryForUUID");
    if (!found) {
        return;
    }
    SoundsManager::playDeleteEntry();
    if (pf::ui::Device::isPad() && splitViewController_) {
        // The pane must not go on showing an entry that is about to go.
        auto neighbour = found.index->entryAdjacentTo(found.entry, true);
        if (!neighbour) {
            neighbour = found.index->entryAdjacentTo(found.entry, false);
        }
        std::vector<std::shared_ptr<pf::ui::ViewController>> panes =
            splitViewController_->viewControllers();
        if (panes.size() > 1 && panes[1]) {
            if (auto* pane = ShellScreens::role<ShellDetailPane>(panes[1].get(), "setEntry")) {
                pane->setEntry(neighbour);
            }
        }
    }
    pf::Error error;
    if (!found.index->deleteEntry(found.entry, &error)) {
        displayErrorAlert(error);
    }
}

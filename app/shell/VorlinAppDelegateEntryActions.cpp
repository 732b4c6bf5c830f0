// The actions of an entry row: star, tags, edit, send and delete, each by identifier.
#include "VLCore/CoreData/VLEntry.h"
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

std::shared_ptr<VLIndexedEntryFile> VorlinAppDelegate::entryFileForAction(const std::string& uuid,
                                                                          const char* action) {
    std::shared_ptr<VLJournalIndex> index = journalIndex_;
    if (!index) {
        pf::log("Shell: the journal is closed; %s does nothing", action);
        return nullptr;
    }
    pf::Error error;
    auto file = index->fileForUuid(uuid, &error);
    if (!file) {
        // Logged by identifier only: the error may name the entry's path.
        pf::log("Shell: %s found no entry %s", action, uuid.c_str());
    }
    return file;
}

void VorlinAppDelegate::presentFormSheet(const std::shared_ptr<pf::ui::ViewController>& root) {
    if (!root) {
        return;
    }
    auto navigation = VLNavigationController::initWithRootViewController(root);
    navigation->modalPresentationStyle = pf::ui::ModalPresentationStyle::FormSheet;
    std::shared_ptr<pf::ui::ViewController> presenter;
    if (pf::ui::Device::isPad()) {
        presenter = splitViewController_;
    } else {
        presenter = navigationController_;
    }
    if (!presenter) {
        pf::log("Shell: no screen to present a sheet from");
        return;
    }
    presenter->presentViewController(navigation, true);
}

void VorlinAppDelegate::starEntryForUUID(const std::string& uuid) {
    auto file = entryFileForAction(uuid, "starEntryForUUID");
    if (!file) {
        return;
    }
    file->setIsStarred(!file->isStarred());
    if (file->isStarred()) {
        SoundsManager::playToggleStarredOn();
    } else {
        SoundsManager::playToggleStarredOff();
    }
    std::shared_ptr<VLJournalIndex> index = journalIndex_;
    pf::Error error;
    if (!index->saveEntryFile(*file, &error)) {
        displayErrorAlert(error);
    }
}

void VorlinAppDelegate::modifyTagsForUUID(const std::string& uuid) {
    auto file = entryFileForAction(uuid, "modifyTagsForUUID");
    if (!file) {
        return;
    }
    SoundsManager::playEditLocationDate();
    presentFormSheet(screens_.makeTagSelection(file));
}

void VorlinAppDelegate::editEntryForUUID(const std::string& uuid) {
    if (!journalIndex_) {
        pf::log("Shell: the journal is closed; editEntryForUUID does nothing");
        return;
    }
    auto open = [this, uuid] {
        auto file = entryFileForAction(uuid, "editEntryForUUID");
        if (!file) {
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
        addEntryFile(file, backText, false, false);
    };
    if (hudManager_ && window_) {
        hudManager_->showThen(window_.get(), std::string(), std::string(), open);
    } else {
        open();
    }
}

void VorlinAppDelegate::sendEntryForUUID(const std::string& uuid) {
    std::shared_ptr<VLJournalIndex> index = journalIndex_;
    if (!index) {
        pf::log("Shell: the journal is closed; sendEntryForUUID does nothing");
        return;
    }
    auto entry = index->entryWithUuid(uuid);
    if (!entry) {
        pf::log("Shell: sendEntryForUUID found no entry %s", uuid.c_str());
        return;
    }
    presentFormSheet(screens_.makeShareScreen(pf::ui::TableViewStyle::Grouped, entry));
}

void VorlinAppDelegate::deleteEntryForUUID(const std::string& uuid) {
    std::shared_ptr<VLJournalIndex> index = journalIndex_;
    if (!index) {
        pf::log("Shell: the journal is closed; deleteEntryForUUID does nothing");
        return;
    }
    auto entry = index->entryWithUuid(uuid);
    if (!entry) {
        pf::log("Shell: deleteEntryForUUID found no entry %s", uuid.c_str());
        return;
    }
    SoundsManager::playDeleteEntry();
    if (pf::ui::Device::isPad() && splitViewController_) {
        // The pane must not go on showing an entry that is about to go.
        auto neighbour = index->entryAdjacentTo(entry, true);
        if (!neighbour) {
            neighbour = index->entryAdjacentTo(entry, false);
        }
        for (const auto& controller : splitViewController_->viewControllers()) {
            if (controller && screens_.isDetailPane(*controller)) {
                if (auto* pane =
                        ShellScreens::role<ShellDetailPane>(controller.get(), "setEntry")) {
                    pane->setEntry(neighbour);
                }
            }
        }
    }
    pf::Error error;
    if (!index->deleteEntry(entry, &error)) {
        displayErrorAlert(error);
    }
}

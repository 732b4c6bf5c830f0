// The registry's accessors, the error alerts and opening the editor.
#include "app/shell/VorlinAppDelegate.h"

#include <utility>

#include "VLCore/Model/VLEntryFileUpdate.h"
#include "VLCore/Model/VLImageCache.h"
#include "VLCore/Model/VLIndexedEntryFile.h"
#include "VLCore/Model/VLJournalEntryFile.h"
#include "VLCore/Model/VLJournalIndex.h"
#include "app/shell/HUDManager.h"
#include "app/shell/SoundsManager.h"
#include "platform/dispatch/DispatchQueue.h"
#include "platform/foundation/Bundle.h"
#include "platform/foundation/Log.h"
#include "platform/notifications/LocalNotificationScheduler.h"
#include "platform/ui/Device.h"
#include "platform/ui/NavigationController.h"
#include "platform/ui/SplitViewController.h"

VorlinAppDelegate::VorlinAppDelegate()
    : urlQueue_([this](const URLQueue::Item& item) { runOpenURL(item); },
                [this] { return handedInEntryWaits(); }) {}

VorlinAppDelegate::~VorlinAppDelegate() {
    for (const std::weak_ptr<DBSession>& held : delegatedSessions_) {
        if (std::shared_ptr<DBSession> session = held.lock();
            session && session->delegate() == this) {
            session->setDelegate(nullptr);
        }
    }
    if (std::shared_ptr<pf::LocalNotificationScheduler> scheduler = reminderScheduler_.lock()) {
        scheduler->setReceiver(nullptr);
    }
    // The cache's operations may still be making images through the data source this object
    // owns: the cache lets go of it, and work already running ends before it goes.
    if (std::shared_ptr<VLImageCache> cache = imageCache_.lock()) {
        cache->setDatasource({});
        cache->waitUntilAllOperationsAreFinished();
    }
}

VorlinAppDelegate* VorlinAppDelegate::shared() {
    return dynamic_cast<VorlinAppDelegate*>(pf::ui::Application::shared().delegate());
}

std::shared_ptr<ShellCalendarManager> VorlinAppDelegate::calendarManager() {
    if (!calendarManager_) {
        calendarManager_ = screens_.makeCalendarManager();
    }
    return calendarManager_;
}

void VorlinAppDelegate::showAlert(const std::string& title, const std::string& message,
                                  const std::string& button) {
    if (heldAlerts_) {
        heldAlerts_->push_back({title, message, button});
        return;
    }
    // The texts are drawn as written: a file name or a server's message with markup in it
    // shows its brackets.
    std::make_shared<pf::ui::AlertView>(title, message, this, button)->show();
}

void VorlinAppDelegate::showHeldAlerts() {
    if (std::optional<std::vector<HeldAlert>> held = std::exchange(heldAlerts_, std::nullopt)) {
        for (const HeldAlert& alert : *held) {
            showAlert(alert.title, alert.message, alert.button);
        }
    }
}

void VorlinAppDelegate::displayErrorAlert(const pf::Error& error) {
    showAlert(error.localizedDescription, error.failureReason, "Ok");
}

void VorlinAppDelegate::presentErrorWithTitle(const std::string& title,
                                              const std::string& message) {
    showAlert(title, message, pf::Bundle::main().localizedString("OK"));
}

void VorlinAppDelegate::didDismissWithButtonIndex(pf::ui::AlertView& alert, long index) {
    if (unsavedAlert_.lock().get() == &alert) {
        unsavedAlert_.reset();
        if (index != alert.cancelButtonIndex &&
            alert.buttonTitleAtIndex(index) == kDiscardAndClose) {
            closeWithoutUnsavedEditors();
        }
        return;
    }
    if (closeAlert_.lock().get() == &alert) {
        closeAlert_.reset();
        if (index != alert.cancelButtonIndex) {
            answerCloseAlert(alert.buttonTitleAtIndex(index));
        } else {
            // Kept by the person: from now on an entry not written is asked about as theirs.
            closeSaveFailed_.clear();
            discardEditorsOnClose_ = false;
        }
        return;
    }
    if (startupFailed_) {
        // The launch could not open a journal: the alert said why, and the process ends.
        pf::ui::Application::shared().quit(1);
        return;
    }
    if (index == alert.cancelButtonIndex) {
        return;
    }
    std::weak_ptr<const void> alive = livenessToken();
    pf::DispatchQueue::main()->after(0, [this, alive] {
        if (!alive.expired()) {
            useiCloudForFirstTime();
        }
    });
}

void VorlinAppDelegate::addEntry(const std::optional<std::string>& backText) {
    addEntryFile(nullptr, backText, true, false);
}

void VorlinAppDelegate::addEntryFile(std::shared_ptr<VLJournalEntryFile> file,
                                     const std::optional<std::string>& backText, bool isNew,
                                     bool checkPhotoLocation) {
    if (!journalIndex_) {
        // The data model is down (a move into or out of iCloud, a start that could not open
        // it): there is nothing to edit in, and the spinner the button put up goes.
        pf::log("Shell: the journal is closed; the editor stays shut");
        if (hudManager_) {
            hudManager_->hideHudAfterDelay(0);
        }
        return;
    }
    if (file && file->attachmentNamed(VLEntryFileTypePhoto)) {
        std::shared_ptr<VLJournalEntryFile> saved = saveBeforeOpening(file);
        if (!saved) {
            // Deleted meanwhile, it stays deleted; the photo (one from the camera is nowhere
            // else) goes into a new entry, as when the entry could not be read a moment before.
            pf::Error error;
            if (!journalIndex_->fileForUuid(file->uuid(), &error)) {
                displayErrorAlert(error);
            }
            saved = saveBeforeOpening(photoInNewEntry(*file));
            isNew = true;
        }
        file = std::move(saved);
    }
    if (isNew) {
        SoundsManager::playNewEntry();
    } else {
        SoundsManager::playEditEntry();
    }
    if (pf::ui::Device::isPad()) {
        openOnTablet(file, isNew, checkPhotoLocation);
    } else {
        openOnPhone(file, backText, isNew, checkPhotoLocation);
    }
    resumeHandedInURLs();
}

std::shared_ptr<VLJournalEntryFile> VorlinAppDelegate::saveBeforeOpening(
    std::shared_ptr<VLJournalEntryFile> file) {
    // A failed write is only worth a line: the editor opens all the same. Only an entry deleted
    // meanwhile keeps it shut.
    std::shared_ptr<VLJournalIndex> index = journalIndex_;
    const std::string uuid = file->uuid();
    pf::Error error;
    if (!file->lastSaveJournalFile()) {
        // Never written: no other writer can have it yet.
        if (!index->saveEntryFile(*file, &error)) {
            pf::log("Shell: entry %s was not saved before editing: %s", uuid.c_str(),
                    error.debugDescription().c_str());
        } else if (file->attachmentIsDirty(VLEntryFileTypePhoto)) {
            // A photo that could not be written stays marked changed.
            pf::log("Shell: the photo of entry %s was not saved before editing", uuid.c_str());
        }
        return file;
    }
    if (!file->attachmentIsDirty(VLEntryFileTypePhoto)) {
        return file;  // as it is on disk: nothing of ours to write
    }
    // Only the photo, onto the entry as it is on disk now: a download landing meanwhile keeps
    // its changes, and the editor opens on the entry as written.
    VLJournalEntryFile::Wrapper photo = file->attachmentNamed(VLEntryFileTypePhoto);
    VLEntryUpdate update = updateEntryFile(
        *index, uuid,
        [&photo](VLJournalEntryFile& current) {
            current.setAttachment(photo, VLEntryFileTypePhoto);
        },
        &error);
    if (update.gone) {
        pf::log(
            "Shell: entry %s was deleted before its photo was saved; the photo goes into a "
            "new entry",
            uuid.c_str());
        return nullptr;
    }
    if (!update.file) {
        pf::log("Shell: entry %s was not saved before editing: %s", uuid.c_str(),
                error.debugDescription().c_str());
        return file;
    }
    if (update.file->attachmentIsDirty(VLEntryFileTypePhoto)) {
        pf::log("Shell: the photo of entry %s was not saved before editing", uuid.c_str());
    }
    return update.file;
}

std::shared_ptr<VLJournalEntryFile> VorlinAppDelegate::photoInNewEntry(
    const VLJournalEntryFile& file) {
    std::shared_ptr<VLJournalEntryFile> entry = VLJournalEntryFile::emptyJournalEntry();
    if (const pf::Value::Data* photo = file.contentOfAttachmentNamed(VLEntryFileTypePhoto)) {
        entry->setContentOfAttachment(*photo, VLEntryFileTypePhoto);
    } else {
        entry->setAttachment(file.attachmentNamed(VLEntryFileTypePhoto), VLEntryFileTypePhoto);
    }
    return entry;
}

void VorlinAppDelegate::openOnTablet(const std::shared_ptr<VLJournalEntryFile>& file, bool isNew,
                                     bool checkPhotoLocation) {
    std::shared_ptr<pf::ui::SplitViewController> split = splitViewController_;
    if (!split) {
        pf::log("Shell: no split view to open the editor in");
        return;
    }
    for (const std::shared_ptr<pf::ui::ViewController>& controller : split->viewControllers()) {
        if (!controller || !screens_.isDetailPane(*controller)) {
            continue;
        }
        if (auto* pane = ShellScreens::role<ShellDetailPane>(controller.get(), "addEntryFile")) {
            pane->addEntryFile(file, isNew, checkPhotoLocation);
        }
    }
}

void VorlinAppDelegate::openOnPhone(const std::shared_ptr<VLJournalEntryFile>& file,
                                    const std::optional<std::string>& backText, bool isNew,
                                    bool checkPhotoLocation) {
    std::shared_ptr<pf::ui::NavigationController> navigation = navigationController_;
    if (!navigation) {
        pf::log("Shell: no navigation to open the editor in");
        return;
    }
    // Never a second editor: the one on the stack is brought back and refilled.
    std::vector<std::shared_ptr<pf::ui::ViewController>> stack = navigation->viewControllers();
    for (const std::shared_ptr<pf::ui::ViewController>& controller : stack) {
        if (!controller || !screens_.isEntryEditor(*controller)) {
            continue;
        }
        navigation->popToViewController(controller.get(), false);
        if (auto* editor = ShellScreens::role<ShellEntryEditor>(controller.get(),
                                                                "updateControllerWithEntryFile")) {
            // The editor counts going on to another entry as acting on the one shown.
            editor->updateControllerWithEntryFile(file, isNew, checkPhotoLocation);
        }
        return;
    }
    std::string back = backText.value_or(kTimelineBackText);
    // Made first, so that a missing editor leaves the stack as it was.
    std::shared_ptr<pf::ui::ViewController> editor = screens_.makeEntryEditor(back);
    if (!editor) {
        return;
    }
    if (!backText) {
        navigation->popToRootViewController(false);
        if (auto timeline = screens_.makeEntriesList(std::nullopt, std::nullopt, false)) {
            navigation->pushViewController(std::move(timeline), false);
        }
    }
    if (auto* role =
            ShellScreens::role<ShellEntryEditor>(editor.get(), "updateControllerWithEntryFile")) {
        role->updateControllerWithEntryFile(file, isNew, checkPhotoLocation);
    }
    navigation->pushViewController(std::move(editor), true);
}

pf::ui::ViewController* VorlinAppDelegate::rootPresenter() {
    if (pf::ui::Device::isPad()) {
        return splitViewController_.get();
    }
    return navigationController_.get();
}

void VorlinAppDelegate::refreshOpenEditors(std::shared_ptr<VLJournalEntryFile> file) {
    if (pf::ui::Device::isPad()) {
        std::shared_ptr<pf::ui::SplitViewController> split = splitViewController_;
        std::vector<std::shared_ptr<pf::ui::ViewController>> panes;
        if (split) {
            panes = split->viewControllers();
        }
        if (panes.size() < 2 || !panes[1]) {
            return;
        }
        if (auto* pane = ShellScreens::role<ShellDetailPane>(panes[1].get(), "addEntryFile")) {
            pane->addEntryFile(file, false, false);
        }
        return;
    }
    std::shared_ptr<pf::ui::NavigationController> navigation = navigationController_;
    if (!navigation) {
        return;
    }
    for (const std::shared_ptr<pf::ui::ViewController>& controller :
         navigation->viewControllers()) {
        if (!controller || !screens_.isEntryEditor(*controller)) {
            continue;
        }
        if (auto* editor = ShellScreens::role<ShellEntryEditor>(controller.get(),
                                                                "updateControllerWithEntryFile")) {
            editor->updateControllerWithEntryFile(file, false, false);
        }
    }
}

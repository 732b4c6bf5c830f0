// The sync screen's switches and the four transitions: linking and unlinking the storage
// service (or its app-folder migration), and moving the journal into and out of iCloud.
#include <filesystem>
#include <system_error>

#include "VLCore/Sync/CloudUtils.h"
#include "VLCore/Sync/DropboxAppFolderMigrator.h"
#include "app/shell/VorlinAppDelegate.h"
#include "dropbox/Classes/DBSession.h"
#include "kits/analytics/TallyAnalytics.h"
#include "platform/dispatch/DispatchQueue.h"
#include "platform/foundation/Log.h"
#include "platform/ui/Device.h"
#include "platform/ui/NavigationController.h"
#include "platform/ui/SplitViewController.h"
#include "screens/settings/DropboxMigratorViewController.h"
#include "screens/settings/SyncViewController.h"

namespace {

// Carries a flip of either switch through to the matching transition, then brings the switches
// back in line with the result. The two services exclude each other: the iCloud path refuses while
// the storage service is linked, and linking refuses while the iCloud switch is on. Work that
// finishes later captures the screen weakly and goes through this helper, which gives null once
// the screen is gone. Its cast is unchecked, so the weak pointer must have come from a
// SyncViewController.
std::shared_ptr<SyncViewController> lockSyncScreen(
    const std::weak_ptr<pf::ui::ViewController>& weak) {
    return std::static_pointer_cast<SyncViewController>(weak.lock());
}

}  // namespace

// The switch already shows its new position here, so off means turn off. Refusals fall through to
// the last line, which puts the switch back; the enabling branch returns early and leaves the
// outcome to its completion.
void SyncViewController::toggleiCloud() {
    if (!iCloudSwitch_->isOn()) {
        disableiCloud();
        return;
    }
    if (!CloudUtils::iCloudIsSupported()) {
        showiCloudNotSupported();
    } else if (!CloudUtils::iCloudIsEnabled()) {
        showiCloudNotEnabled();
    } else if (linkedToDropbox()) {
        showDisableDropboxFirst();
    } else {
        enableiCloud();
        return;
    }
    iCloudSwitch_->setOn(false);
}

void SyncViewController::toggleDropbox() {
    if (!dropboxSwitch_->isOn()) {
        disableDropbox();
        return;
    }
    // This reads the switch, so a move to iCloud that is still running blocks linking too.
    if (iCloudSwitch_->isOn()) {
        showDisableiCloudFirst();
        dropboxSwitch_->setOn(false);
        return;
    }
    enableDropbox();
}

void SyncViewController::enableDropbox() {
    if (DropboxAppFolderMigrator::needsMigration()) {
        presentMigrator();
        return;
    }
    std::shared_ptr<DBSession> session = DBSession::sharedSession();
    if (session) {
        session->linkFromController(this);
    } else {
        pf::log("Sync: no storage-service session to link");
    }
    // The switch shows on only once an answer has been handled and sync runs.
    std::weak_ptr<pf::ui::ViewController> weak = weak_from_this();
    // This is scheduled with or without a session, so a link that could not start also ends with
    // the switch off. The weak capture keeps the pending call from prolonging the screen's life.
    pf::DispatchQueue::main()->after(kLinkSwitchBackDelay, [weak] {
        if (auto self = lockSyncScreen(weak)) {
            self->dropboxSwitch_->setOn(false);
        }
    });
}

void SyncViewController::presentMigrator() {
    const bool pad = pf::ui::Device::isPad();
    std::weak_ptr<pf::ui::ViewController> weak = weak_from_this();
    auto migrator = std::make_shared<DropboxMigratorViewController>(
        pad ? DropboxMigratorViewController::kPadLayout
            : DropboxMigratorViewController::kPhoneLayout,
        [weak] {
            VorlinAppDelegate* shell = VorlinAppDelegate::shared();
            std::shared_ptr<DBSession> session = DBSession::sharedSession();
            // Sync restarts only if a linked session exists after the migration; the buttons are
            // refreshed either way.
            if (shell && session && session->isLinked()) {
                shell->stopSync();
                shell->startSync();
            }
            if (auto self = lockSyncScreen(weak)) {
                self->updateButtons();
            }
        });
    pf::ui::ViewController* presenter = nullptr;
    if (pad) {
        migrator->modalPresentationStyle = pf::ui::ModalPresentationStyle::FormSheet;
        migrator->modalTransitionStyle = pf::ui::ModalTransitionStyle::CoverVertical;
        VorlinAppDelegate* shell = VorlinAppDelegate::shared();
        pf::ui::SplitViewController* split = shell ? shell->splitViewController().get() : nullptr;
        // A controller that is already presenting cannot present a second one, so the form sheet
        // goes on top of whatever the split view shows modally.
        presenter =
            split && split->presentedViewController() ? split->presentedViewController() : split;
    } else {
        presenter = navigationController();
    }
    if (!presenter) {
        pf::log("Sync: no screen to present the migration from");
        // The user's flip left the switch on and no migration completion will come to correct it.
        dropboxSwitch_->setOn(false);
        return;
    }
    migrator_ = migrator;
    presenter->presentViewController(migrator, true);
}

void SyncViewController::disableDropbox() {
    if (std::shared_ptr<DBSession> session = DBSession::sharedSession()) {
        session->unlinkAll();
    }
    showHUD("Disabled", kDisabledHUDDelay);
    if (VorlinAppDelegate* shell = VorlinAppDelegate::shared()) {
        // Sync is told to stop before its database files are removed. Without a shell, neither
        // step happens.
        shell->stopSync();
        // A state store left behind would describe an account no longer linked; its journal
        // files go with it, or a fresh store would open over them.
        std::string store = shell->dropboxStateDatabaseURL().path();
        for (const char* suffix : {"", "-wal", "-shm", "-journal"}) {
            std::error_code ignored;
            // With the error code overload, a file that cannot be removed does not throw and the
            // loop goes on to the next suffix.
            std::filesystem::remove(store + suffix, ignored);
        }
    }
    updateButtons();
}

void SyncViewController::enableiCloud() {
    DropboxAppFolderMigrator::clearMigrationSettings();
    VorlinAppDelegate* shell = VorlinAppDelegate::shared();
    std::weak_ptr<pf::ui::ViewController> weak = weak_from_this();
    // A null error means success. The event sits outside the screen check, so it is logged even if
    // the screen closed during the move.
    auto done = [weak](const pf::Error* error) {
        if (auto self = lockSyncScreen(weak)) {
            if (error) {
                self->iCloudSwitch_->setOn(false);
            }
            self->updateButtons();
        }
        TallyAnalytics::logEvent("Set Sync iCloud");
    };
    if (!shell) {
        pf::Error error(pf::kCocoaErrorDomain, pf::kFileWriteUnknownError, "No application");
        done(&error);
        return;
    }
    shell->moveJournalToiCloudWithCompletionHandler(done);
}

void SyncViewController::disableiCloud() {
    VorlinAppDelegate* shell = VorlinAppDelegate::shared();
    std::weak_ptr<pf::ui::ViewController> weak = weak_from_this();
    auto done = [weak](const pf::Error* error) {
        if (auto self = lockSyncScreen(weak)) {
            // On failure the switch goes back to on, the mirror of enableiCloud, because the
            // user's flip had already turned it off.
            if (error) {
                self->iCloudSwitch_->setOn(true);
            }
            self->updateButtons();
        }
    };
    if (!shell) {
        pf::Error error(pf::kCocoaErrorDomain, pf::kFileWriteUnknownError, "No application");
        done(&error);
        return;
    }
    shell->moveJournalFromiCloudWithCompletionHandler(done);
}

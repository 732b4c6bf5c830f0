// Which sync engine runs for the open package, its start and stop, and the activity indicator.
#include "VLCore/CoreData/Dropbox/VLDropboxStateModel.h"
#include "VLCore/Model/VLJournalPackageFile.h"
#include "VLCore/Sync/DropboxAppFolderMigrator.h"
#include "VLCore/Sync/VLDropboxSync.h"
#include "VLCore/Sync/VLUbiquitySync.h"
#include "app/shell/VorlinAppDelegate.h"
#include "dropbox/Classes/DBSession.h"
#include "platform/foundation/FileCoordinator.h"
#include "platform/foundation/Log.h"

// Runs at most one sync engine for the open package. startSync chooses it: a ubiquitous package
// gets VLUbiquitySync, another one gets VLDropboxSync if a linked session exists, and otherwise no
// engine starts. The engine is held both in its own typed member and in currentSync_, and the two
// are set and reset together. Its notifications come back through syncObserver_ and drive the
// network activity indicator. startSync leaves a running engine alone, so a change of package or
// session takes effect only after stopSync.
pf::URL VorlinAppDelegate::dropboxStateDatabaseURL() const {
    return pf::URL::fileURL(applicationDocumentsDirectory() + "/Dropbox.db");
}

void VorlinAppDelegate::startSync() {
    if (currentSync_) {
        return;
    }
    std::shared_ptr<VLJournalPackageFile> file = journalFile_;
    std::shared_ptr<DBSession> session = DBSession::sharedSession();
    if (file && session && session->isLinked() && !file->isUbiquitous()) {
        pf::Error error;
        std::shared_ptr<pf::PersistentStoreCoordinator> store =
            VLDropboxStateStore::prepareStoreAtURL(dropboxStateDatabaseURL().path(), &error);
        if (store) {
            // The package path is handed over in two parts: /docs/My.package gives the folder
            // /docs and the name My.package.
            const pf::URL& package = file->packageURL();
            std::shared_ptr<VLDropboxSync> engine =
                VLDropboxSync::initWithPersistentStoreCoordinator(
                    store, package.deletingLastPathComponent(), session, "/",
                    package.lastPathComponent());
            dropboxSync_ = engine;
            currentSync_ = engine;
            engineSession_ = session;
            becomeSessionDelegate(session);
            // The presenter is registered by raw pointer, so dropboxSync_ has to keep the engine
            // alive until stopSync has removed it.
            pf::FileCoordinator::addFilePresenter(engine.get());
        } else {
            // currentSync_ stays null here, so a later startSync is not turned away and tries the
            // store again.
            presentErrorWithTitle("Dropbox sync error", error.localizedDescription);
        }
    } else if (file && file->isUbiquitous()) {
        ubiquitySync_ = VLUbiquitySync::initWithJournalFile(file);
        currentSync_ = ubiquitySync_;
        if (DropboxAppFolderMigrator::needsMigration()) {
            DropboxAppFolderMigrator::clearMigrationSettings();
        }
    }
    // The observer captures a plain this. The token is tested first, so a notification that comes
    // after the delegate has gone does not touch it.
    std::weak_ptr<const void> alive = livenessToken();
    syncObserver_ = pf::NotificationCenter::defaultCenter().addObserver(
        VLSyncUpdatedNotification, currentSync_.get(), nullptr,
        [this, alive](const pf::Notification& notification) {
            if (!alive.expired()) {
                syncUpdateNotification(notification);
            }
        });
}

void VorlinAppDelegate::stopSync() {
    // The observer goes first, so the final notification sent below does not come back to this
    // delegate. That is why the indicator is switched off by hand.
    if (syncObserver_) {
        pf::NotificationCenter::defaultCenter().removeObserver(syncObserver_);
        syncObserver_.reset();
    }
    pf::ui::Application::shared().setNetworkActivityIndicatorVisible(false);
    // This reference keeps the engine alive past the resets below, so that it can still send its
    // last update.
    std::shared_ptr<VLSync> stopped = currentSync_;
    if (ubiquitySync_) {
        ubiquitySync_->stopSync();
        ubiquitySync_.reset();
        currentSync_.reset();
    } else if (dropboxSync_) {
        pf::FileCoordinator::removeFilePresenter(dropboxSync_.get());
        dropboxSync_->stopSync();
        dropboxSync_.reset();
        currentSync_.reset();
        engineSession_.reset();
    }
    // The last word of the run: whoever showed its activity (a pull header's "Syncing...")
    // learns that nothing syncs any more.
    if (stopped) {
        stopped->setIsSyncing(false);
        stopped->sendUpdateNotification();
    } else {
        // With no engine there is no sender, so the zero counts and the idle state are written out
        // here.
        pf::NotificationCenter::defaultCenter().post(
            VLSyncUpdatedNotification, nullptr,
            pf::Value(pf::Value::Dictionary{{VLSyncUploadCount, pf::Value(int64_t(0))},
                                            {VLSyncDownloadCount, pf::Value(int64_t(0))},
                                            {VLSyncIsSyncing, pf::Value(false)}}));
    }
}

void VorlinAppDelegate::syncUpdateNotification(const pf::Notification& /*notification*/) {
    // The state is read from the engine, not from the notification. No engine means the indicator
    // is off.
    std::shared_ptr<VLSync> sync = currentSync_;
    pf::ui::Application::shared().setNetworkActivityIndicatorVisible(sync && sync->isSyncing());
}

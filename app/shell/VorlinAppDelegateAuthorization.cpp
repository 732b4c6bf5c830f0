// A storage service that no longer accepts the linked user's token: the engine would fail every
// delta for ever without a word. Sync stops once, with the credentials and the sync state kept,
// and the user is asked to link that user again.
#include <algorithm>

#include "VLCore/Sync/VLDropboxSync.h"
#include "app/shell/VorlinAppDelegate.h"
#include "dropbox/Classes/DBConnectController.h"
#include "platform/dispatch/DispatchQueue.h"
#include "platform/foundation/Bundle.h"
#include "platform/foundation/Log.h"
#include "widgets/BlockButtonItem.h"

void VorlinAppDelegate::becomeSessionDelegate(const std::shared_ptr<DBSession>& session) {
    if (!session) {
        return;
    }
    session->setDelegate(this);
    std::erase_if(delegatedSessions_, [&](const std::weak_ptr<DBSession>& held) {
        std::shared_ptr<DBSession> kept = held.lock();
        return !kept || kept == session;
    });
    delegatedSessions_.push_back(session);
}

void VorlinAppDelegate::sessionDidReceiveAuthorizationFailure(DBSession* session,
                                                              const std::string& userId) {
    std::shared_ptr<DBSession> running = engineSession_.lock();
    if (!dropboxSync_ || !running || running.get() != session) {
        return;
    }
    std::vector<std::string> users = running->userIds();
    if (users.empty() || (!userId.empty() && userId != users.front())) {
        return;
    }
    // Every request in flight may be refused: one answer per engine run.
    if (refusedRun_.lock() == dropboxSync_) {
        return;
    }
    refusedRun_ = dropboxSync_;
    pf::log("Shell: the storage service refused the linked user; sync stops");
    const std::string user = users.front();
    std::weak_ptr<VLDropboxSync> run = dropboxSync_;
    std::weak_ptr<const void> alive = livenessToken();
    // Not from inside the refusing client's own callback: stopping drops that client.
    pf::DispatchQueue::main()->async([this, alive, run, user] {
        if (alive.expired() || !run.lock() || run.lock() != dropboxSync_) {
            return;
        }
        stopSync();
        showSyncStoppedAlert(user);
    });
}

void VorlinAppDelegate::showSyncStoppedAlert(const std::string& userId) {
    const pf::Bundle& bundle = pf::Bundle::main();
    auto later = BlockButtonItem::itemWithLabel(bundle.localizedString("Later"));
    auto again = BlockButtonItem::itemWithLabel(bundle.localizedString("Link Again"));
    std::weak_ptr<const void> alive = livenessToken();
    again->action = [this, alive, userId] {
        if (alive.expired()) {
            return;
        }
        std::shared_ptr<pf::ui::ViewController> sync = loadSyncSettings();
        auto* presenter = dynamic_cast<DBLinkPresenter*>(sync.get());
        std::shared_ptr<DBSession> session = DBSession::sharedSession();
        if (!presenter || !session) {
            pf::log("Shell: no sync settings to link from");
            return;
        }
        session->linkUserId(userId, presenter);
    };
    AlertViewBlocks::initWithTitle(
        bundle.localizedString("Dropbox Sync Stopped"),
        bundle.localizedString("Dropbox no longer accepts this device. Your journal is safe here."),
        later, {again})
        ->show();
}

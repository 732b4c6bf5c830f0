/*
 * Registers itself as a file presenter between `startWatching` and `stopWatching`, and passes
 * appearing, changed and deleted items alike through `notify` to the block. One mutex guards the
 * URL, the block and the watching flag, and it is released before any call that leaves the class.
 */
#include "VLCore/Model/VLFileCoordChangeNotifier.h"

#include "platform/foundation/FileCoordinator.h"

VLFileCoordChangeNotifier::VLFileCoordChangeNotifier(const pf::URL& theRootFileURL,
                                                     NotifyBlock theNotifyBlock)
    : rootFileURL_(theRootFileURL),
      notifyBlock_(std::move(theNotifyBlock)),
      queue_(std::make_shared<pf::OperationQueue>("VLFileCoordChangeNotifier", 1)) {
    if (theRootFileURL.isEmpty()) {
        pf::detail::invalidParameter("theRootFileURL", __FILE__, __LINE__);
    }
    if (!notifyBlock_) {
        pf::detail::invalidParameter("theNotifyBlock", __FILE__, __LINE__);
    }
}

// Does nothing more when the notifier was never started or has already been stopped.
VLFileCoordChangeNotifier::~VLFileCoordChangeNotifier() {
    stopWatching();
}

void VLFileCoordChangeNotifier::startWatching() {
    {
        std::lock_guard lock(mutex_);
        if (watching_) {
            return;
        }
        watching_ = true;
    }
    // Called with the mutex released: `presentedItemURL` takes it too, and it is not recursive.
    pf::FileCoordinator::addFilePresenter(this);
}

void VLFileCoordChangeNotifier::stopWatching() {
    {
        std::lock_guard lock(mutex_);
        if (!watching_) {
            return;
        }
        watching_ = false;
    }
    // Also outside the mutex: a message still being handled needs it to fetch the block, and the
    // removal waits for that message.
    pf::FileCoordinator::removeFilePresenter(this);
}

pf::URL VLFileCoordChangeNotifier::rootFileURL() const {
    std::lock_guard lock(mutex_);
    return rootFileURL_;
}

void VLFileCoordChangeNotifier::setRootFileURL(const pf::URL& url) {
    std::lock_guard lock(mutex_);
    rootFileURL_ = url;
}

VLFileCoordChangeNotifier::NotifyBlock VLFileCoordChangeNotifier::notifyBlock() const {
    std::lock_guard lock(mutex_);
    return notifyBlock_;
}

void VLFileCoordChangeNotifier::setNotifyBlock(NotifyBlock block) {
    std::lock_guard lock(mutex_);
    notifyBlock_ = std::move(block);
}

void VLFileCoordChangeNotifier::notify(const pf::URL& url) {
    // Works on a copy taken under the mutex, so the block may itself call `setNotifyBlock`. An
    // empty block, which the setter accepts, drops the change.
    if (NotifyBlock block = notifyBlock()) {
        block({url});
    }
}

void VLFileCoordChangeNotifier::processChangeForURL(const pf::URL& url) {
    notify(url);
}

void VLFileCoordChangeNotifier::presentedSubitemDidAppearAtURL(const pf::URL& url) {
    notify(url);
}

void VLFileCoordChangeNotifier::presentedSubitemDidChangeAtURL(const pf::URL& url) {
    processChangeForURL(url);
}

void VLFileCoordChangeNotifier::accommodatePresentedSubitemDeletionAtURL(
    const pf::URL& url, pf::FileDeletionReply completionHandler) {
    // Answered first, so a slow block does not hold up whoever is deleting.
    completionHandler(nullptr);
    notify(url);
}

// The Dropbox engine's life, its refresh cycle and its sync status (main thread side).
#include "VLCore/Sync/VLDropboxSync.h"

#include <unistd.h>

#include "platform/dispatch/DispatchQueue.h"
#include "platform/foundation/FileManager.h"

// Work starts here and not in the constructor because onStateQueue and performRefreshAfterDelay
// call self(), which needs a shared_ptr that already owns the engine.
std::shared_ptr<VLDropboxSync> VLDropboxSync::initWithPersistentStoreCoordinator(
    std::shared_ptr<pf::PersistentStoreCoordinator> coord, const pf::URL& localRoot,
    std::shared_ptr<DBSession> session, const std::string& dropboxRoot,
    const std::string& fileName) {
    PF_ASSERT_PARAM(coord);
    PF_ASSERT_PARAM(localRoot.isFileURL());
    PF_ASSERT_PARAM(session);
    bool dropboxRootGiven = !dropboxRoot.empty();
    bool fileNameGiven = !fileName.empty();
    if (!dropboxRootGiven) {
        pf::detail::invalidParameter("dropboxRoot", __FILE__, __LINE__);
    }
    if (!fileNameGiven) {
        pf::detail::invalidParameter("fileName", __FILE__, __LINE__);
    }
    std::shared_ptr<VLDropboxSync> engine(
        new VLDropboxSync(std::move(coord), localRoot, std::move(session), dropboxRoot, fileName));
    // Before any page is applied: a file deleted while nobody watched must not come back.
    engine->onStateQueue([](VLDropboxSync& e) { e.recordDeletionsWhileStopped(); });
    // Even a delay of 0 goes through the main queue, so the refresh does not run inside this call.
    engine->performRefreshAfterDelay(0);
    return engine;
}

// The initializers build on each other: session before client, coordinator before state, state
// before its context. Members are initialized in declaration order, so the class must keep that
// order.
VLDropboxSync::VLDropboxSync(std::shared_ptr<pf::PersistentStoreCoordinator> coord,
                             const pf::URL& localRoot, std::shared_ptr<DBSession> session,
                             const std::string& dropboxRoot, const std::string& fileName)
    : dropboxSession_(std::move(session)),
      dropboxClient_(DBRestClient::initWithSession(dropboxSession_)),
      coordinator_(std::move(coord)),
      state_(std::make_unique<VLDropboxSyncState>(coordinator_)),
      stateContext_(state_->context()),
      localRootURL_(localRoot),
      dropboxRootPath_(dropboxRoot),
      journalFileName_(fileName),
      pathMapper_(localRoot.path(), dropboxRoot, fileName),
      presenterQueue_(std::make_shared<pf::OperationQueue>("VLDropboxSync.presenter", 1)) {
    // pathconf returns -1 on an error or when there is no limit; localNameMax_ then keeps its
    // initial value.
    if (long most = ::pathconf(localRootURL_.path().c_str(), _PC_NAME_MAX); most > 0) {
        localNameMax_ = static_cast<size_t>(most);
    }
    listenForTransfers();
    if (dropboxClient_) {
        dropboxClient_->setDelegate(this);
    }
}

VLDropboxSync::~VLDropboxSync() {
    stopSync();
}

// Throws std::bad_weak_ptr when no shared_ptr owns the engine, so it cannot be used in the
// constructor or the destructor.
std::shared_ptr<VLDropboxSync> VLDropboxSync::self() {
    return std::static_pointer_cast<VLDropboxSync>(shared_from_this());
}

// Returns a copy taken under the lock, so the caller's context stays alive even if stopSync takes
// the member away meanwhile.
std::shared_ptr<pf::ManagedObjectContext> VLDropboxSync::stateContext() const {
    std::lock_guard lock(stateMutex_);
    return stateContext_;
}

// Stopping is checked twice, when the block is queued and when it runs, since the engine may stop
// in between; the block is then dropped silently. The weak pointer keeps queued work from
// prolonging the engine's life.
void VLDropboxSync::onStateQueue(std::function<void(VLDropboxSync&)> block) {
    auto context = stateContext();
    if (!context || isCancelled()) {
        return;
    }
    std::weak_ptr<VLDropboxSync> weak = self();
    context->perform([weak, block = std::move(block)] {
        auto engine = weak.lock();
        if (engine && !engine->isCancelled()) {
            block(*engine);
        }
    });
}

void VLDropboxSync::stopSync() {
    // The flag is set before anything is torn down, so that timers and queued blocks that still
    // fire turn back. The exchange lets only the first caller go on, which makes the destructor's
    // call harmless after an explicit stop.
    if (isCancelled_.exchange(true)) {
        return;
    }
    {
        std::lock_guard lock(refreshTimersMutex_);
        for (auto& timer : refreshTimers_) {
            timer->cancel();
        }
        refreshTimers_.clear();
    }
    std::shared_ptr<pf::ManagedObjectContext> context;
    {
        std::lock_guard lock(stateMutex_);
        // The context is taken out under the lock but waited for after its release: a running
        // block may call stateContext(), which needs the same mutex, and would otherwise deadlock
        // with the wait.
        context.swap(stateContext_);
    }
    // Waits for a block that is running now; the ones queued after it find the engine stopped.
    if (context) {
        context->performAndWait([] {});
    }
    if (dropboxClient_) {
        dropboxClient_->cancelAllRequests();
        dropboxClient_->setDelegate(nullptr);
        dropboxClient_.reset();
    }
    // The callbacks of transfers in flight never come now: their copies go here.
    std::set<std::string> temporaries;
    {
        std::lock_guard lock(temporariesMutex_);
        temporaries.swap(temporaries_);
    }
    for (const auto& path : temporaries) {
        if (pf::FileManager::attributesOfItem(path)) {
            pf::FileManager::removeItem(path);
        }
    }
    // Whoever waits for the end of a sync hears it: no report would come after this. Not
    // from the destructor, where nobody can hold the engine any more.
    setIsSyncing(false);
    if (weak_from_this().lock()) {
        sendUpdateNotification();
    }
}

// A request made while syncing is ignored, not kept for later.
void VLDropboxSync::performSync() {
    if (!isSyncing()) {
        performRefreshAfterDelay(0);
    }
}

// Several timers may be pending. The first to fire cancels the others in performRefresh, so after
// calls with 30 and 0 seconds the refresh comes at once and the later timer is dropped.
void VLDropboxSync::performRefreshAfterDelay(double seconds) {
    if (isCancelled()) {
        return;
    }
    std::weak_ptr<VLDropboxSync> weak = self();
    std::lock_guard lock(refreshTimersMutex_);
    std::erase_if(refreshTimers_, [](const auto& timer) { return timer->isCancelled(); });
    refreshTimers_.push_back(pf::DispatchQueue::main()->after(seconds, [weak] {
        if (auto engine = weak.lock()) {
            engine->performRefresh();
        }
    }));
}

void VLDropboxSync::performRefresh() {
    if (isCancelled()) {
        return;
    }
    {
        std::lock_guard lock(refreshTimersMutex_);
        for (auto& timer : refreshTimers_) {
            timer->cancel();
        }
        refreshTimers_.clear();
    }
    // Only one pass runs at a time. The lock above is already released, as
    // performRefreshAfterDelay takes the same mutex.
    if (refreshInProgress_.load()) {
        performRefreshAfterDelay(kBusyRetryInterval);
        return;
    }
    refreshInProgress_ = true;
    // The new number lets work left over from an earlier pass be recognized, as
    // requestDeferredPage does.
    ++pass_;
    passFailed_ = false;
    disableTransfers();
    requestDelta(state_->lastDeltaCursor());
    updateSyncStatus();
}

void VLDropboxSync::requestDelta(const std::optional<std::string>& cursor) {
    if (!dropboxClient_) {
        return;
    }
    deltaRequestOutstanding_ = true;
    // Noted before the request goes out, so that the page it brings carries the count of answers
    // as it stood at that moment.
    answersAtDeltaRequest_ = answers_.load();
    dropboxClient_->loadDelta(cursor);
}

void VLDropboxSync::loadedDeltaEntries(DBRestClient*, const DBDeltaEntries& entries, bool reset,
                                       const std::string& cursor, bool hasMore) {
    deltaRequestOutstanding_ = false;
    // Copied first, because requestDelta below overwrites the member for the next page.
    uint64_t answersBefore = answersAtDeltaRequest_;
    if (isCancelled()) {
        return;
    }
    // A page arriving after the pass has failed is not applied; its arrival only ends the wait for
    // the outstanding request.
    if (passFailed_.load()) {
        finishFailedPass();
        return;
    }
    // The next page is on its way while this one is applied; when the state queue falls
    // behind, it is asked for once a page waiting there is done, so that memory holds a few
    // pages whatever the length of the pass.
    if (hasMore && pagesWaiting_.load() < kPagesAhead) {
        requestDelta(cursor);
    } else if (hasMore) {
        deferredCursor_ = cursor;
    }
    ++pagesWaiting_;
    Page page{entries, reset, cursor, hasMore, pass_.load(), answersBefore};
    onStateQueue([page = std::move(page)](VLDropboxSync& engine) {
        engine.applyDeltaPage(page);
        // Counted down only after the page is applied, so the page in work still counts as
        // waiting.
        --engine.pagesWaiting_;
        std::weak_ptr<VLDropboxSync> weak = engine.self();
        pf::DispatchQueue::main()->async([weak, pass = page.pass] {
            if (auto engine = weak.lock()) {
                engine->requestDeferredPage(pass);
            }
        });
    });
}

void VLDropboxSync::requestDeferredPage(uint64_t pass) {
    // Called after each applied page, so mostly there may be nothing to do: it acts only if a
    // cursor was set aside and the pass is still the current one.
    if (!deferredCursor_ || isCancelled() || pass != pass_.load()) {
        return;
    }
    std::string cursor = std::move(*deferredCursor_);
    // Moving the string out leaves the optional engaged; without the reset the same page would be
    // requested again.
    deferredCursor_.reset();
    if (passFailed_.load()) {
        finishFailedPass();
        return;
    }
    requestDelta(cursor);
}

void VLDropboxSync::loadDeltaFailedWithError(DBRestClient*, const pf::Error&) {
    deltaRequestOutstanding_ = false;
    if (isCancelled()) {
        return;
    }
    // After the pages already on the state queue, so that the retry starts from their cursor.
    uint64_t pass = pass_.load();
    // The pass number goes along because the block may run later, when pass_ has moved on.
    onStateQueue([pass](VLDropboxSync& engine) { engine.failPass(pass); });
}

// May be called from several places: it does nothing while a delta request is out, whose answer
// calls it again, and nothing once refreshInProgress_ is cleared, so a failed pass schedules one
// retry.
void VLDropboxSync::finishFailedPass() {
    if (isCancelled() || deltaRequestOutstanding_ || !refreshInProgress_.load()) {
        return;
    }
    deferredCursor_.reset();
    refreshInProgress_ = false;
    updateSyncStatus();
    // The exchange uses up the wish for an immediate retry, so a further failure waits the normal
    // interval unless the flag is set again.
    performRefreshAfterDelay(retryPassAtOnce_.exchange(false) ? 0 : kRefreshInterval);
}

std::string VLDropboxSync::remotePath() const {
    return VLDropboxPathMapper::joinPaths(dropboxRootPath_, journalFileName_);
}

std::optional<pf::Date> VLDropboxSync::lastSyncDate() const {
    return state_->lastSyncDate();
}

// On the main thread the status is up to date on return; from other threads it is computed later.
void VLDropboxSync::updateSyncStatus() {
    auto main = pf::DispatchQueue::main();
    if (main->isCurrent()) {
        computeSyncStatus();
        return;
    }
    std::weak_ptr<VLDropboxSync> weak = self();
    main->async([weak] {
        if (auto engine = weak.lock()) {
            engine->computeSyncStatus();
        }
    });
}

void VLDropboxSync::computeSyncStatus() {
    std::lock_guard lock(statusMutex_);
    // A stopped engine stays stopped, whatever a pass cut short left behind.
    bool syncing = !isCancelled() &&
                   ((transfersEnabled() && (uploadCount() > 0 || downloadCount() > 0)) ||
                    (dropboxClient_ && dropboxClient_->requestCount() > 0) || refreshInProgress());
    // Only a change is announced, so frequent calls do not flood the listeners.
    if (syncing != isSyncing()) {
        setIsSyncing(syncing);
        scheduleUpdateNotification();
    }
}

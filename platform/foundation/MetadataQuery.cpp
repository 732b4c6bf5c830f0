// The metadata query over the iCloud container stand-in: gathering, batched updates, stop.
#include "platform/foundation/MetadataQuery.h"

#include "platform/dispatch/DispatchQueue.h"
#include "platform/foundation/FileCoordClaims.h"
#include "platform/foundation/FileCoordinator.h"
#include "platform/foundation/FileManager.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/foundation/UbiquityContainer.h"

namespace pf {

// Hears coordinated writes below one scope folder and hands their paths to the query.
class MetadataQuery::ScopePresenter : public FilePresenter {
  public:
    // Members are initialised in declaration order, so url_ is built from `path` before path_
    // moves it away. Declaring path_ ahead of url_ would build the URL from a moved-from string.
    ScopePresenter(std::weak_ptr<MetadataQuery> query, std::string path)
        : query_(std::move(query)), url_(URL::fileURL(path, true)), path_(std::move(path)) {}

    URL presentedItemURL() const override { return url_; }
    // A change to the folder itself names no file, so the scope's own path is noted and the whole
    // scope is read again.
    void presentedItemDidChange() override { note(path_); }
    void presentedSubitemDidAppearAtURL(const URL& url) override { note(url.path()); }
    void presentedSubitemDidChangeAtURL(const URL& url) override { note(url.path()); }

  private:
    // The presenter holds the query weakly, so it does not keep it alive; a message arriving after
    // the query is gone is dropped. The path is normalised because noteChange compares it with
    // scopes that resolvedScopes normalised in the same way.
    void note(const std::string& path) {
        if (auto query = query_.lock()) {
            query->noteChange(FileCoordClaims::normalisedPath(path));
        }
    }
    std::weak_ptr<MetadataQuery> query_;
    URL url_;
    std::string path_;
};

MetadataQuery::MetadataQuery() = default;

// The constructor is private, so std::make_shared cannot reach it. Shared ownership is required:
// start and the timers rely on weak_from_this.
std::shared_ptr<MetadataQuery> MetadataQuery::create() {
    return std::shared_ptr<MetadataQuery>(new MetadataQuery());
}

// Covers a query dropped without stop(). After stop() the presenter list is empty and both handles
// are null, so nothing is undone twice. FileCoordinator was given raw pointers, so presenters are
// removed there before their unique_ptrs delete them.
MetadataQuery::~MetadataQuery() {
    for (const auto& presenter : presenters_) {
        FileCoordinator::removeFilePresenter(presenter.get());
    }
    if (statusObserver_) {
        statusObserver_->remove();
    }
    if (batchTimer_) {
        batchTimer_->cancel();
    }
}

void MetadataQuery::setSearchScopes(std::vector<std::string> scopes) {
    std::lock_guard lock(mutex_);
    scopeNames_ = std::move(scopes);
}

// addMatching reads the predicate afresh each time, so one set after start would apply only to
// paths read from then on.
void MetadataQuery::setPredicate(Predicate predicate) {
    std::lock_guard lock(mutex_);
    predicate_ = std::move(predicate);
}

void MetadataQuery::setNotificationBatchingInterval(double seconds) {
    std::lock_guard lock(mutex_);
    interval_ = seconds;
}

double MetadataQuery::notificationBatchingInterval() const {
    std::lock_guard lock(mutex_);
    return interval_;
}

bool MetadataQuery::isStarted() const {
    std::lock_guard lock(mutex_);
    return state_ == State::Gathering || state_ == State::Running;
}

bool MetadataQuery::isGathering() const {
    std::lock_guard lock(mutex_);
    return state_ == State::Gathering;
}

bool MetadataQuery::isStopped() const {
    std::lock_guard lock(mutex_);
    return state_ == State::Stopped;
}

// The caller holds mutex_, as start does; locking here would deadlock. The Documents folder is
// created if needed, and the scope is left out when there is no container or the folder cannot be
// made.
std::vector<std::string> MetadataQuery::resolvedScopes() const {
    std::vector<std::string> resolved;
    for (const std::string& scope : scopeNames_) {
        if (scope != kMetadataQueryUbiquitousDocumentsScope) {
            resolved.push_back(FileCoordClaims::normalisedPath(scope));
        } else if (auto root = UbiquityContainer::URLForUbiquityContainerIdentifier()) {
            std::string documents = root->path() + "/Documents";
            if (FileManager::createDirectory(documents, true)) {
                resolved.push_back(FileCoordClaims::normalisedPath(documents));
            }
        }
    }
    return resolved;
}

bool MetadataQuery::start() {
    std::vector<std::string> scopes;
    {
        std::lock_guard lock(mutex_);
        // Only an idle query starts. Nothing sets the state back to Idle, so a stopped query
        // cannot be started again.
        if (state_ != State::Idle) {
            return false;
        }
        state_ = State::Gathering;
        scopes_ = resolvedScopes();
        scopes = scopes_;
    }
    std::weak_ptr<MetadataQuery> weak = weak_from_this();
    // Presenters are registered before gathering, and noteChange accepts paths while Gathering, so
    // a write made during the scan is picked up by a later batch instead of being lost.
    for (const std::string& scope : scopes) {
        presenters_.push_back(std::make_unique<ScopePresenter>(weak, scope));
        FileCoordinator::addFilePresenter(presenters_.back().get());
    }
    statusObserver_ = NotificationCenter::defaultCenter().addObserver(
        UbiquityContainer::kItemStatusDidChangeNotification, [weak](const Notification& note) {
            auto query = weak.lock();
            const Value::Dictionary* info = note.userInfo.dictionary();
            auto found = info ? info->find(UbiquityContainer::kPathKey)
                              : Value::Dictionary::const_iterator();
            if (query && info && found != info->end() && found->second.string()) {
                query->noteChange(*found->second.string());
            }
        });
    // Gathering is queued, so when start is called on the main thread it returns before the
    // did-finish notification goes out.
    DispatchQueue::main()->async([weak] {
        if (auto query = weak.lock()) {
            query->gather();
        }
    });
    return true;
}

void MetadataQuery::gather() {
    std::vector<std::string> scopes;
    {
        std::lock_guard lock(mutex_);
        if (state_ != State::Gathering) {
            return;  // stopped before gathering began
        }
        scopes = scopes_;
    }
    // Overlapping scopes do no harm: items_ is keyed by path, so a file below both "a" and "a/b"
    // is held once.
    for (const std::string& scope : scopes) {
        addMatching(scope);
    }
    rebuildResults();
    {
        // Running is set after the results are complete and before the post, so a handler sees the
        // full list and isGathering() false.
        std::lock_guard lock(mutex_);
        state_ = State::Running;
    }
    post(kMetadataQueryDidFinishGatheringNotification);
}

void MetadataQuery::stop() {
    {
        // The state changes first, under the lock: a message still in flight then finds the query
        // stopped in noteChange and cannot arm a new timer after this one is cancelled.
        std::lock_guard lock(mutex_);
        state_ = State::Stopped;
        dirty_.clear();
        heldBack_ = false;
        if (batchTimer_) {
            batchTimer_->cancel();
            batchTimer_.reset();
        }
    }
    // Outside the lock: removal waits for messages in flight, which take it.
    for (const auto& presenter : presenters_) {
        FileCoordinator::removeFilePresenter(presenter.get());
    }
    presenters_.clear();
    if (statusObserver_) {
        statusObserver_->remove();
        statusObserver_.reset();
    }
}

void MetadataQuery::disableUpdates() {
    ++disableCount_;
}

// Only the call that brings the count to zero goes on: from 2, the first call leaves 1 and
// returns, the second reaches 0. A surplus call at 0 is ignored, so the count never goes negative.
void MetadataQuery::enableUpdates() {
    if (disableCount_ == 0 || --disableCount_ > 0) {
        return;
    }
    std::lock_guard lock(mutex_);
    if (heldBack_) {
        heldBack_ = false;
        std::weak_ptr<MetadataQuery> weak = weak_from_this();
        // Queued and not called directly, because fireBatch takes mutex_, which is held here.
        DispatchQueue::main()->async([weak] {
            if (auto query = weak.lock()) {
                query->fireBatch();
            }
        });
    }
}

// Records the path without touching the file system or items_, which belongs to the main thread.
// Repeated changes to one path collapse in the set, and one enclosing scope is enough, as dirty_
// serves them all.
void MetadataQuery::noteChange(const std::string& path) {
    std::lock_guard lock(mutex_);
    if (state_ != State::Gathering && state_ != State::Running) {
        return;
    }
    for (const std::string& scope : scopes_) {
        if (FileCoordClaims::isSameOrBelow(path, scope)) {
            dirty_.insert(path);
            scheduleBatchLocked();
            return;
        }
    }
}

// The caller holds mutex_. The first change arms the timer and later ones do not push it back:
// with an interval of 1.0, changes at 0.0 and 0.9 seconds are both handled at about 1.0.
void MetadataQuery::scheduleBatchLocked() {
    if (batchTimer_ || heldBack_) {
        return;  // the batch under way takes this change too
    }
    std::weak_ptr<MetadataQuery> weak = weak_from_this();
    batchTimer_ = DispatchQueue::main()->after(interval_, [weak] {
        if (auto query = weak.lock()) {
            query->fireBatch();
        }
    });
}

void MetadataQuery::fireBatch() {
    std::set<std::string> dirty;
    {
        std::lock_guard lock(mutex_);
        // Cleared before the early returns, since a leftover timer would make scheduleBatchLocked
        // believe a batch is still coming.
        batchTimer_.reset();
        if (state_ != State::Running) {
            return;
        }
        // dirty_ is left filled here, so the batch queued by enableUpdates finds these paths.
        if (disableCount_ > 0) {
            heldBack_ = true;
            return;
        }
        // Taking the set leaves an empty one for changes that arrive while files are read without
        // the lock; they form the next batch.
        dirty.swap(dirty_);
    }
    bool changed = false;
    for (const std::string& path : dirty) {
        // refreshPath stands on the left of || so that it runs for each path. The other way round,
        // the first change would short-circuit the rest.
        changed = refreshPath(path) || changed;
    }
    if (changed) {
        rebuildResults();
        post(kMetadataQueryDidUpdateNotification);
    }
}

std::map<std::string, MetadataItem> MetadataQuery::takeItems(const std::string& path) {
    std::map<std::string, MetadataItem> taken;
    if (auto node = items_.extract(path)) {
        taken.insert(std::move(node));
    }
    // Below `path`: keys from path + "/" up to, not including, path + "0" ('/' + 1), so that
    // siblings such as "a/b.txt" between "a/b" and "a/b/x" stay.
    auto first = items_.lower_bound(path + "/");
    auto last = items_.lower_bound(path + "0");
    taken.insert(std::make_move_iterator(first), std::make_move_iterator(last));
    // The moves above emptied the values but left the entries in the map, so the range still has
    // to be erased.
    items_.erase(first, last);
    return taken;
}

// Takes the old items out, reads the path again, takes the new ones out and compares the two maps.
// A deleted file gives one item before and none after, so it counts as changed; a file that reads
// the same does not. The merge cannot collide, because those keys were just removed.
bool MetadataQuery::refreshPath(const std::string& path) {
    std::map<std::string, MetadataItem> before = takeItems(path);
    addMatching(path);
    std::map<std::string, MetadataItem> after = takeItems(path);
    bool changed = before != after;
    items_.merge(after);
    return changed;
}

bool MetadataQuery::addMatching(const std::string& path) {
    Predicate predicate;
    {
        // The predicate is copied so that it runs without mutex_ and may call the query's locking
        // getters.
        std::lock_guard lock(mutex_);
        predicate = predicate_;
    }
    auto consider = [&](const std::string& filePath) {
        auto item = MetadataItem::itemAtPath(filePath);
        if (item && (!predicate || predicate(*item))) {
            items_.insert_or_assign(filePath, std::move(*item));
        }
    };
    bool isDirectory = false;
    // A missing path adds nothing. Since refreshPath has already taken its items out, this is how
    // deleted files leave the results.
    if (!FileManager::fileExists(path, &isDirectory)) {
        return false;
    }
    if (!isDirectory) {
        if (URL::fileURL(path).lastPathComponent().starts_with(".")) {
            return false;  // hidden, as a writer's temporary file
        }
        consider(path);
        return true;
    }
    return FileManager::enumerate(path, [&](const std::string& relative, const FileAttributes& a) {
        // Only regular files become items. The key is the folder's path, a slash and the relative
        // path, which is the form takeItems searches for.
        if (a.isRegular()) {
            consider(path + "/" + relative);
        }
        return FileManager::Visit::Continue;
    });
}

// Results are copies, so items_ can be refreshed while readers keep the old list until this runs.
// The map's order gives the path order.
void MetadataQuery::rebuildResults() {
    results_.clear();
    results_.reserve(items_.size());
    for (const auto& [path, item] : items_) {
        results_.push_back(item);
    }
}

void MetadataQuery::post(const char* name) {
    NotificationCenter::defaultCenter().post(name, this);
}

}  // namespace pf

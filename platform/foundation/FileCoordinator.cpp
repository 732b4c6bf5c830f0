/*
 * Runs file accesses under path claims and keeps registered presenters informed. The coordinate
 * calls meet in coordinate(): it claims the paths, picks the presenters concerned, waits for their
 * consent to deletions, runs the caller's body, and announces items that look different
 * afterwards. Presenters sit in a process-wide registry and normally get their messages on their
 * own queues. Each registration has a lock, an active flag and a count of running messages, which
 * let removal stop further delivery. The batch call takes claims alone and leaves presenters to
 * the accesses nested inside it.
 */
#include "platform/foundation/FileCoordinator.h"

#include <sys/stat.h>

#include <algorithm>
#include <condition_variable>
#include <mutex>
#include <optional>
#include <thread>

#include "platform/foundation/FileCoordClaims.h"

namespace pf {

// ---- deletion replies ----

namespace {

// What the writer waits for: the presenter's answer.
struct ReplyState {
    std::mutex mutex;
    std::condition_variable answered;
    bool done = false;
    // Set when the presenter agrees to the deletion but wants to hear of it as a change;
    // announceChange() reads it.
    bool reportAsChange = false;
    std::optional<Error> error;

    // The first answer wins and later ones are ignored. The refusal is copied because the caller's
    // pointer need not outlive the call.
    void finish(const Error* refusal, bool asChange) {
        {
            std::lock_guard lock(mutex);
            if (done) {
                return;
            }
            done = true;
            reportAsChange = asChange;
            if (refusal) {
                error = *refusal;
            }
        }
        answered.notify_all();
    }
};

}  // namespace

// Shared by every copy of one reply; when the last copy goes unanswered the deletion goes
// ahead, so a presenter that drops its reply cannot hang the writer.
struct FileDeletionReply::Token {
    std::shared_ptr<ReplyState> state;
    // After an explicit answer `done` is already set, so this call changes nothing.
    ~Token() { state->finish(nullptr, false); }
};

// A null error agrees to the deletion; a non-null one refuses it.
void FileDeletionReply::operator()(const Error* error) const {
    token_->state->finish(error, false);
}

void FileDeletionReply::proceedAndReportAsChange() const {
    token_->state->finish(nullptr, true);
}

// ---- presenter registrations ----

namespace {

// One presenter's entry, held by shared_ptr so that queued messages can still check it after
// removal. The mutex guards `active`, `running` and `pendingReplies`; the presenter and queue are
// set before the entry is published and then left alone.
struct Registration {
    // Borrowed: the registry does not delete it.
    FilePresenter* presenter = nullptr;
    std::shared_ptr<OperationQueue> queue;
    std::mutex mutex;
    std::condition_variable idle;
    bool active = true;
    // Messages running now; removeFilePresenter() waits for this to reach 0.
    int running = 0;
    // Replies a writer may be waiting for, kept here so that removal can answer them.
    std::vector<std::shared_ptr<ReplyState>> pendingReplies;
};

// The registration whose message this thread is running, or null. It reveals calls made from
// inside a presenter's own message, where waiting for that message would never end.
thread_local Registration* tCurrentRegistration = nullptr;

struct Registry {
    std::mutex mutex;
    std::vector<std::shared_ptr<Registration>> registrations;

    static Registry& shared() {
        // Never deleted, so threads still running at exit can use it.
        static Registry* registry = new Registry();
        return *registry;
    }

    // Returns a copy, so callers work through it without the registry lock and presenters can come
    // and go meanwhile.
    std::vector<std::shared_ptr<Registration>> snapshot() {
        std::lock_guard lock(mutex);
        return registrations;
    }
};

// Runs `message` on the presenter's queue unless the presenter has been removed by then.
void deliver(const std::shared_ptr<Registration>& registration, std::function<void()> message) {
    registration->queue->addOperation([registration, message = std::move(message)] {
        {
            // The check and the count share one lock. A removal therefore either sees this message
            // as running and waits, or has cleared `active` first and the message is skipped.
            std::lock_guard lock(registration->mutex);
            if (!registration->active) {
                return;
            }
            ++registration->running;
        }
        // Saved and restored so that a message run inside another on the same thread leaves the
        // outer value intact.
        Registration* previous = tCurrentRegistration;
        tCurrentRegistration = registration.get();
        message();
        tCurrentRegistration = previous;
        {
            std::lock_guard lock(registration->mutex);
            --registration->running;
        }
        registration->idle.notify_all();
    });
}

// What an item looked like, to tell whether a write made it appear, change or go.
struct Snapshot {
    bool exists = false;
    dev_t device = 0;
    ino_t inode = 0;
    off_t size = 0;
    timespec modified{};
    timespec changed{};

    static Snapshot of(const std::string& path) {
        Snapshot snapshot;
        struct stat info;
        // lstat looks at a symbolic link itself, not its target. A failed call leaves `exists`
        // false, the same as a missing item.
        if (::lstat(path.c_str(), &info) == 0) {
            snapshot.exists = true;
            snapshot.device = info.st_dev;
            snapshot.inode = info.st_ino;
            snapshot.size = info.st_size;
            snapshot.modified = info.st_mtim;
            snapshot.changed = info.st_ctim;
        }
        return snapshot;
    }

    // Two missing items count as equal. Device and inode catch a file replaced by another of the
    // same size, and the status change time catches edits that put the modification time back.
    bool differsFrom(const Snapshot& other) const {
        auto same = [](const timespec& a, const timespec& b) {
            return a.tv_sec == b.tv_sec && a.tv_nsec == b.tv_nsec;
        };
        return exists != other.exists ||
               (exists && (device != other.device || inode != other.inode || size != other.size ||
                           !same(modified, other.modified) || !same(changed, other.changed)));
    }
};

enum class Relation { None, Self, Above, Below };

// How a presenter's item relates to the accessed item: the item itself, an item below the
// presented folder (Below), or a folder above the presented item (Above).
Relation relationOf(const std::string& presented, const std::string& accessed) {
    if (presented == accessed) {
        return Relation::Self;
    }
    // With "/docs" presented and "/docs/a.txt" accessed the result is Below; with the two swapped
    // it is Above.
    if (FileCoordClaims::isSameOrBelow(accessed, presented)) {
        return Relation::Below;
    }
    if (FileCoordClaims::isSameOrBelow(presented, accessed)) {
        return Relation::Above;
    }
    return Relation::None;
}

struct Audience {
    std::shared_ptr<Registration> registration;
    Relation relation;
    std::shared_ptr<ReplyState> reply;  // deletions only
};

// One item of a coordinated access, its path normalised.
struct Access {
    std::string path;
    bool write = false;
    // Set only together with `write`.
    bool deleting = false;
};

// Who hears about a written item: presenters of the item, of a folder above it, and (for
// deletions) of items below it. The coordinating presenter never hears its own writes.
std::vector<Audience> audienceOf(const Access& access,
                                 const std::vector<std::shared_ptr<Registration>>& registrations,
                                 const FilePresenter* self) {
    std::vector<Audience> audience;
    // Reads get an empty audience, so nothing is asked or announced for them.
    if (!access.write) {
        return audience;
    }
    for (const auto& registration : registrations) {
        // A null `self` matches no entry, because addFilePresenter() refuses null.
        if (registration->presenter == self) {
            continue;
        }
        // The presenter is asked for its URL on each access, on the writer's thread, so a changed
        // URL counts from the next access on.
        std::string presented =
            FileCoordClaims::normalisedPath(registration->presenter->presentedItemURL().path());
        Relation relation = relationOf(presented, access.path);
        // Writing "/docs" says nothing to the presenter of "/docs/a.txt", but deleting "/docs"
        // takes that item away too.
        if (relation == Relation::None || (relation == Relation::Above && !access.deleting)) {
            continue;
        }
        audience.push_back({registration, relation, nullptr});
    }
    return audience;
}

// Asks each presenter concerned to accommodate the deletion of `subitem`.
void askToAccommodateDeletion(const URL& subitem, std::vector<Audience>& audience) {
    for (Audience& member : audience) {
        auto state = std::make_shared<ReplyState>();
        member.reply = state;
        auto registration = member.registration;
        {
            // Checking `active` and storing the reply under one lock means a removal either finds
            // the reply in the list or is noticed here.
            std::lock_guard lock(registration->mutex);
            if (!registration->active) {
                // The presenter was removed after the snapshot was taken, which counts as consent.
                state->finish(nullptr, false);
                continue;
            }
            registration->pendingReplies.push_back(state);
        }
        // The message holds a copy of this reply. If deliver() skips the message, the last copy
        // dies with it and the token answers for the presenter.
        FileDeletionReply reply(
            std::shared_ptr<FileDeletionReply::Token>(new FileDeletionReply::Token{state}));
        auto message = [registration, relation = member.relation, subitem, reply] {
            // Below means the presenter shows a folder above the deleted item. Self and Above both
            // mean its own item goes.
            if (relation == Relation::Below) {
                registration->presenter->accommodatePresentedSubitemDeletionAtURL(subitem, reply);
            } else {
                registration->presenter->accommodatePresentedItemDeletion(reply);
            }
        };
        // Queued on a serial queue, the message would stand behind the one now running, which is
        // itself about to wait for the answer.
        if (tCurrentRegistration == registration.get()) {
            message();  // the presenter's own message is deleting: answer here, not later
        } else {
            deliver(registration, std::move(message));
        }
    }
}

// Waits for every answer; the first error refuses the deletion.
bool awaitDeletionReplies(std::vector<Audience>& audience, Error* outError) {
    // Waits for one presenter after another and returns at the first refusal in audience order,
    // without waiting for those after it.
    for (Audience& member : audience) {
        if (!member.reply) {
            continue;
        }
        {
            std::unique_lock lock(member.reply->mutex);
            member.reply->answered.wait(lock, [&] { return member.reply->done; });
        }
        {
            // The reply is answered, so removal no longer has to finish it.
            auto& registration = *member.registration;
            std::lock_guard lock(registration.mutex);
            auto& pending = registration.pendingReplies;
            pending.erase(std::remove(pending.begin(), pending.end(), member.reply), pending.end());
        }
        // Read without the lock: finish() writes the error once, before the wait above can see
        // `done`.
        if (member.reply->error) {
            return setError(outError, *member.reply->error);
        }
    }
    return true;
}

// Tells the audience what the access did to an item that changed.
void announceChange(const Access& access, bool existedBefore,
                    const std::vector<Audience>& audience) {
    URL url = URL::fileURL(access.path);
    for (const Audience& member : audience) {
        // The messages capture the bare pointer; deliver() skips them once the presenter has been
        // removed.
        FilePresenter* presenter = member.registration->presenter;
        if (access.deleting) {
            // Accommodated already, unless the presenter left it to a change message.
            if (member.relation == Relation::Below && member.reply &&
                member.reply->reportAsChange) {
                deliver(member.registration,
                        [presenter, url] { presenter->presentedSubitemDidChangeAtURL(url); });
            }
        } else if (member.relation == Relation::Self) {
            deliver(member.registration, [presenter] { presenter->presentedItemDidChange(); });
        } else if (!existedBefore) {
            deliver(member.registration,
                    [presenter, url] { presenter->presentedSubitemDidAppearAtURL(url); });
        } else {
            deliver(member.registration,
                    [presenter, url] { presenter->presentedSubitemDidChangeAtURL(url); });
        }
    }
}

}  // namespace

// Adding a presenter twice makes two registrations, and it then hears each message twice;
// removeFilePresenter() drops both.
void FileCoordinator::addFilePresenter(FilePresenter* filePresenter) {
    PF_ASSERT_PARAM(filePresenter);
    auto registration = std::make_shared<Registration>();
    registration->presenter = filePresenter;
    registration->queue = filePresenter->presentedItemOperationQueue();
    // A presenter that supplies no queue gets one of its own.
    if (!registration->queue) {
        registration->queue = std::make_shared<OperationQueue>("file presenter", 1);
    }
    Registry& registry = Registry::shared();
    std::lock_guard lock(registry.mutex);
    registry.registrations.push_back(std::move(registration));
}

// Takes the entries out first, so new accesses no longer find them, then switches each off and
// waits for its running messages. The registry lock is released before that wait, so those
// messages can still use the registry.
void FileCoordinator::removeFilePresenter(FilePresenter* filePresenter) {
    Registry& registry = Registry::shared();
    std::vector<std::shared_ptr<Registration>> removed;
    {
        std::lock_guard lock(registry.mutex);
        auto& all = registry.registrations;
        for (auto it = all.begin(); it != all.end();) {
            if ((*it)->presenter == filePresenter) {
                removed.push_back(*it);
                it = all.erase(it);
            } else {
                ++it;
            }
        }
    }
    for (auto& registration : removed) {
        std::vector<std::shared_ptr<ReplyState>> pending;
        std::unique_lock lock(registration->mutex);
        registration->active = false;
        pending.swap(registration->pendingReplies);
        // Called from the presenter's own message, the wait is skipped: that message is counted in
        // `running`, which could not reach 0 until this returns.
        if (tCurrentRegistration != registration.get()) {
            registration->idle.wait(lock, [&] { return registration->running == 0; });
        }
        lock.unlock();
        for (auto& token : pending) {
            token->finish(nullptr, false);  // a writer waiting on this presenter goes ahead
        }
    }
}

std::vector<FilePresenter*> FileCoordinator::filePresenters() {
    std::vector<FilePresenter*> presenters;
    for (auto& registration : Registry::shared().snapshot()) {
        presenters.push_back(registration->presenter);
    }
    return presenters;
}

// The accessor receives the URL as given, while the claim uses its normalised path. Reads have no
// deletion to refuse, so this returns true once the accessor has run.
bool FileCoordinator::coordinateReadingItemAtURL(const URL& url, unsigned options, Error* outError,
                                                 const Accessor& byAccessor) {
    return coordinate({{url, false, options}}, outError, [&] { byAccessor(url); });
}

bool FileCoordinator::coordinateWritingItemAtURL(const URL& url, unsigned options, Error* outError,
                                                 const Accessor& byAccessor) {
    return coordinate({{url, true, options}}, outError, [&] { byAccessor(url); });
}

bool FileCoordinator::coordinateReadingItemAtURL(const URL& readingURL, unsigned readingOptions,
                                                 const URL& writingItemAtURL,
                                                 unsigned writingOptions, Error* outError,
                                                 const PairAccessor& byAccessor) {
    // Both paths are claimed in one acquire(), so the read is never held while waiting for the
    // write.
    return coordinate(
        {{readingURL, false, readingOptions}, {writingItemAtURL, true, writingOptions}}, outError,
        [&] { byAccessor(readingURL, writingItemAtURL); });
}

bool FileCoordinator::coordinateWritingItemAtURL(const URL& url1, unsigned options1,
                                                 const URL& writingItemAtURL, unsigned options2,
                                                 Error* outError, const PairAccessor& byAccessor) {
    return coordinate({{url1, true, options1}, {writingItemAtURL, true, options2}}, outError,
                      [&] { byAccessor(url1, writingItemAtURL); });
}

// Claims all the items at once, then lets the accessor make its own coordinated calls. Those must
// come from this thread, whose own claims do not block it; a conflicting access on another thread
// waits until the batch is released.
bool FileCoordinator::prepareForReadingItemsAtURLs(const std::vector<URL>& readingURLs,
                                                   unsigned readingOptions,
                                                   const std::vector<URL>& writingItemsAtURLs,
                                                   unsigned writingOptions, Error* outError,
                                                   const BatchAccessor& byAccessor) {
    (void)readingOptions;
    (void)writingOptions;
    (void)outError;
    std::vector<FileCoordClaims::Request> requests;
    for (const URL& url : readingURLs) {
        requests.push_back({FileCoordClaims::normalisedPath(url.path()), false});
    }
    for (const URL& url : writingItemsAtURLs) {
        requests.push_back({FileCoordClaims::normalisedPath(url.path()), true});
    }
    FileCoordClaims::Hold hold = FileCoordClaims::shared().acquire(requests);
    // The callback ends the claims early and refers to the local hold, so it must be called before
    // the accessor returns. Otherwise the hold releases them on return.
    byAccessor([&hold] { hold.release(); });
    return true;
}

// Returns false only when a presenter refuses a deletion. True means that the body ran, not that
// its file operation succeeded, since the body reports nothing back.
bool FileCoordinator::coordinate(const std::vector<Item>& items, Error* outError,
                                 const std::function<void()>& body) {
    std::vector<Access> accesses;
    std::vector<FileCoordClaims::Request> requests;
    for (const Item& item : items) {
        // The deleting option has no effect on items that are only read.
        accesses.push_back({FileCoordClaims::normalisedPath(item.url.path()), item.write,
                            item.write && (item.options & WritingForDeleting) != 0});
        requests.push_back({accesses.back().path, item.write});
    }
    FileCoordClaims::Hold hold = FileCoordClaims::shared().acquire(requests);

    // Taken after the claims are granted, so presenters added during a long wait are included.
    auto registrations = Registry::shared().snapshot();
    std::vector<std::vector<Audience>> audiences;
    for (const Access& access : accesses) {
        audiences.push_back(audienceOf(access, registrations, filePresenter_));
    }
    // Deletions wait for every presenter concerned to accommodate them.
    for (size_t i = 0; i < accesses.size(); ++i) {
        if (accesses[i].deleting) {
            askToAccommodateDeletion(URL::fileURL(accesses[i].path), audiences[i]);
            if (!awaitDeletionReplies(audiences[i], outError)) {
                // The body has not run, and the hold's destructor gives the claims back.
                return false;
            }
        }
    }
    // Taken after the replies, so what presenters do to the item while accommodating a deletion is
    // not credited to the body. It runs parallel to `accesses` and `audiences`.
    std::vector<Snapshot> before(accesses.size());
    for (size_t i = 0; i < accesses.size(); ++i) {
        if (!audiences[i].empty()) {
            before[i] = Snapshot::of(accesses[i].path);
        }
    }

    body();

    // A body that leaves the item as it was announces nothing. If it creates "/docs/a.txt",
    // `exists` goes from false to true and the presenter of "/docs" is told that a subitem
    // appeared. The claims are still held here, but queued messages may run after they are
    // released.
    for (size_t i = 0; i < accesses.size(); ++i) {
        if (!audiences[i].empty() && Snapshot::of(accesses[i].path).differsFrom(before[i])) {
            announceChange(accesses[i], before[i].exists, audiences[i]);
        }
    }
    return true;
}

}  // namespace pf

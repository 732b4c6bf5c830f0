// The analytics kit's queue of ad-state notifications: calls to the service that failed and
// are tried again at later start-ups, a bounded number of times.
#include <algorithm>

#include "kits/analytics/TallyHTTPEater.h"
#include "kits/analytics/TallySessionStore.h"
#include "kits/analytics/TallyUtil.h"
#include "platform/dispatch/Thread.h"
#include "platform/foundation/FileManager.h"
#include "platform/foundation/KeyedArchiver.h"
#include "platform/foundation/KeyedUnarchiver.h"

namespace {

// Keeps a disk-backed queue of notification URLs whose HTTP request failed, each with a count of
// its attempts. A new notification is sent on its own thread and joins the queue only on failure;
// sendSavedAdStateCallbacks later retries the oldest entries and takes them out. The queue lives
// in callbacks_, loaded from its file on first use and guarded by callbacksMutex_. Requests run
// without that mutex, so the queue can change while one is under way.
class TallyAdStateQueue : public pf::Coding {
  public:
    static constexpr std::string_view kArchiveClassName = "TallyAdStateQueue";
    explicit TallyAdStateQueue(pf::Value::Array callbacks) : callbacks(std::move(callbacks)) {}
    std::string_view archiveClassName() const override { return kArchiveClassName; }
    void encodeWithCoder(pf::KeyedArchiver& coder) const override {
        coder.encodeObject(pf::Value(callbacks), "callbacks");
    }
    // An archive without the list gives null, which loadAdStateCallbacksLocked turns into an empty
    // queue.
    static std::shared_ptr<TallyAdStateQueue> initWithCoder(pf::KeyedUnarchiver& coder) {
        std::optional<pf::Value::Array> list = coder.decodeArray("callbacks");
        return list ? std::make_shared<TallyAdStateQueue>(std::move(*list)) : nullptr;
    }
    pf::Value::Array callbacks;
};

}  // namespace

// Call with callbacksMutex_ held. An empty optional means "not loaded yet", while a loaded queue
// may well be an empty array. A missing or unreadable file therefore counts as loaded and is not
// read again.
void TallySessionStore::loadAdStateCallbacksLocked() {
    if (callbacks_) {
        return;
    }
    pf::Error error;
    std::shared_ptr<TallyAdStateQueue> queue =
        pf::KeyedUnarchiver::unarchiveObjectWithFile<TallyAdStateQueue>(adStateCallbacksFilePath(),
                                                                        &error);
    callbacks_ = queue ? queue->callbacks : pf::Value::Array{};
}

bool TallySessionStore::writeAdStateCallbacksLocked() {
    std::optional<pf::Value::Data> bytes =
        pf::KeyedArchiver::archivedData(TallyAdStateQueue(callbacks_.value_or(pf::Value::Array{})));
    if (!bytes) {
        return false;
    }
    std::string path = adStateCallbacksFilePath();
    std::string_view text(reinterpret_cast<const char*>(bytes->data()), bytes->size());
    // Mode 0600 lets only the owning user read and write the file.
    if (!pf::FileManager::writeFile(path, text, nullptr, 0600)) {
        return false;
    }
    // Set after each successful write, as the attribute belongs to the file that is now at the
    // path.
    TallyUtil::addSkipBackupAttributeToItemAtPath(path);
    return true;
}

// Returns a copy, so the caller can walk it without the lock while the queue changes.
pf::Value::Array TallySessionStore::savedAdStateCallbacks() {
    std::lock_guard lock(callbacksMutex_);
    loadAdStateCallbacksLocked();
    return *callbacks_;
}

// New entries go to the back, so erasing from the front drops the oldest: with two over the limit,
// the first two go.
void TallySessionStore::removeOldAdStateCallbacksIfNecessary(pf::Value::Array& callbacks) {
    if (callbacks.size() > kMaxAdStateCallbacks) {
        size_t excess = callbacks.size() - kMaxAdStateCallbacks;
        TallyUtil::log("Tally: Max ad states allowed[%zu] exceeded", kMaxAdStateCallbacks);
        TallyUtil::log("Tally: Removing [%zu] callbacks from saved callbacks", excess);
        callbacks.erase(callbacks.begin(), callbacks.begin() + static_cast<std::ptrdiff_t>(excess));
    }
}

void TallySessionStore::addToSavedAdStateCallbacks(pf::Value::Dictionary callback, bool save) {
    std::lock_guard lock(callbacksMutex_);
    loadAdStateCallbacksLocked();
    callbacks_->push_back(std::move(callback));
    removeOldAdStateCallbacksIfNecessary(*callbacks_);
    if (save) {
        writeAdStateCallbacksLocked();
    }
}

void TallySessionStore::removeAdStateCallbackIfExists(const pf::Value::Dictionary& callback) {
    std::lock_guard lock(callbacksMutex_);
    loadAdStateCallbacksLocked();
    // Compares the whole dictionary, attempts included, so the same URL with another count does
    // not match. Only the first match is erased.
    auto found = std::find(callbacks_->begin(), callbacks_->end(), pf::Value(callback));
    if (found != callbacks_->end()) {
        callbacks_->erase(found);
    }
}

// Waits for the answer, so call it without callbacksMutex_; a failure locks that mutex in
// addToSavedAdStateCallbacks.
void TallySessionStore::sendAdStateCompleted(const pf::Value::Dictionary& callback, bool save) {
    pf::Value entry(callback);
    const std::string* url = entry["url"].string();
    std::shared_ptr<TallyHTTPResponse> answer = TallyHTTPEater::get(url ? *url : "");
    TallyUtil::log("Tally: HTTP Response for ad state notification [%s]",
                   answer->description().c_str());
    if (answer->isSuccess()) {
        TallyUtil::log("Tally: sent ad state completed to server at url[%s]",
                       url ? url->c_str() : "");
        return;
    }
    // A missing count is read as 0. An entry stored with 0 goes back with 1, and the failure that
    // brings the count to kMaxAdStateAttempts drops it.
    int64_t attempts = entry["attempts"].integer().value_or(0) + 1;
    if (attempts >= kMaxAdStateAttempts) {
        TallyUtil::log("Exceeded number of attempts for callback[%s]",
                       entry.debugDescription().c_str());
        return;
    }
    // The raised count goes into a copy; sendSavedAdStateCallbacks still needs the unchanged
    // original to find it in the queue.
    pf::Value::Dictionary again = callback;
    again["attempts"] = attempts;
    addToSavedAdStateCallbacks(std::move(again), save);
}

void TallySessionStore::asyncNotifyAdStateCompleted(const std::string& url) {
    pf::Value::Dictionary callback{{"url", url}, {"attempts", 0}};
    // The store must be owned by a shared_ptr for this to work.
    std::shared_ptr<TallySessionStore> self =
        std::static_pointer_cast<TallySessionStore>(shared_from_this());
    // Unjoined: it holds the store it reports to and ends with its one request.
    pf::Thread::detach("tally.adstate", [self, callback] {
        bool loaded = false;
        {
            std::lock_guard lock(self->callbacksMutex_);
            loaded = self->callbacks_.has_value();
        }
        // The failed entry is written to disk at once only if the queue had not been loaded when
        // the thread looked.
        self->sendAdStateCompleted(callback, !loaded);
    });
}

void TallySessionStore::sendSavedAdStateCallbacks() {
    pf::Value::Array all = savedAdStateCallbacks();
    // Takes at most kAdStateResendsPerStart entries from the front, the oldest ones; the others
    // wait for a later call.
    pf::Value::Array taken(all.begin(), all.begin() + static_cast<std::ptrdiff_t>(std::min(
                                                          all.size(), kAdStateResendsPerStart)));
    for (const pf::Value& callback : taken) {
        TallyUtil::log("Attempting to send saved callback[%s]",
                       callback.debugDescription().c_str());
        if (const pf::Value::Dictionary* fields = callback.dictionary()) {
            // Passes false because the single write at the end covers every change made in this
            // loop.
            sendAdStateCompleted(*fields, false);
        }
    }
    std::lock_guard lock(callbacksMutex_);
    TallyUtil::log("Discarded Items count[%zu]", taken.size());
    // Removes by value, not position, since appends and trimming may have shifted the queue during
    // the requests. A retry survives because its count differs: if {attempts: 1} fails, {attempts:
    // 2} is appended and only {attempts: 1} is erased. Entries that were no dictionary go too,
    // unsent.
    for (const pf::Value& callback : taken) {
        auto found = std::find(callbacks_->begin(), callbacks_->end(), callback);
        if (found != callbacks_->end()) {
            callbacks_->erase(found);
        }
    }
    writeAdStateCallbacksLocked();
}

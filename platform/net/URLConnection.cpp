// URLConnection's public side: starting, cancelling, delivering messages in order, settings
// and the synchronous load.
#include "platform/net/URLConnection.h"

#include <condition_variable>

#include "platform/dispatch/Fatal.h"
#include "platform/net/TransferThread.h"
#include "platform/net/URLConnectionTransfer.h"

namespace pf {
namespace {

// Connects callers on any thread with the transfer thread, which does the network work. start()
// queues the transfer's beginning there; results come back through deliver(), which posts them to
// the connection's MessageTarget and hands them to the delegate. deliveryMutex_ guards cancelled_
// and ended_, so nothing reaches the delegate after a cancel or after the final message. The
// synchronous load follows the same path with a delegate of its own and a target that runs
// messages in place.
std::mutex& settingsMutex() {
    static std::mutex mutex;
    return mutex;
}

// Callers must hold settingsMutex() while they use the returned reference.
URLConnection::Settings& installedSettings() {
    static URLConnection::Settings settings;
    return settings;
}

// Collects a synchronous load's answer on the transfer thread.
struct SynchronousLoad : URLConnectionDelegate {
    std::mutex mutex;
    std::condition_variable done;
    // Set under mutex as the last step. The other results are written without the lock, and the
    // waiting thread reads them only after it has seen this flag.
    bool finished = false;
    std::optional<HTTPURLResponse> response;
    std::string body;
    std::optional<Error> error;

    void didReceiveResponse(URLConnection&, const HTTPURLResponse& r) override { response = r; }
    void didReceiveData(URLConnection&, std::string_view data) override { body.append(data); }
    void didFinishLoading(URLConnection&) override { end(); }
    void didFailWithError(URLConnection&, const Error& e) override {
        error = e;
        std::string().swap(body);  // nothing of a failed load stays in memory
        end();
    }
    void end() {
        std::lock_guard lock(mutex);
        finished = true;
        // Notified while still locked: the waiter owns this object and may destroy it as soon as
        // it can take the mutex.
        done.notify_all();
    }
};

}  // namespace

MessageTarget::MessageTarget(std::shared_ptr<RunLoop> runLoop) : runLoop_(std::move(runLoop)) {
    PF_ASSERT_PARAM(runLoop_ != nullptr);
}

MessageTarget::MessageTarget(std::shared_ptr<DispatchQueue> queue) : queue_(std::move(queue)) {
    PF_ASSERT_PARAM(queue_ != nullptr && queue_->kind() != DispatchQueue::Kind::Global);
}

void MessageTarget::post(std::function<void()> message) const {
    if (runLoop_) {
        runLoop_->perform(std::move(message));
    } else if (queue_) {
        queue_->async(std::move(message));
    } else {
        // With neither a run loop nor a queue, the message runs at once on the posting thread. The
        // synchronous load needs this, because its caller is blocked and could not serve a queue.
        message();
    }
}

URLConnection::Settings URLConnection::settings() {
    std::lock_guard lock(settingsMutex());
    return installedSettings();
}

void URLConnection::setSettings(Settings settings) {
    std::lock_guard lock(settingsMutex());
    installedSettings() = std::move(settings);
}

URLConnection::URLConnection(URLRequest request, URLConnectionDelegate* delegate,
                             MessageTarget target, BodyDestination destination)
    : original_(std::move(request)),
      delegate_(delegate),
      target_(std::move(target)),
      destination_(destination),
      transfer_(std::make_unique<Transfer>(*this, settings(), original_)) {}

// Defined here, where Transfer is a complete type, as destroying a unique_ptr to it requires.
URLConnection::~URLConnection() = default;

std::shared_ptr<URLConnection> URLConnection::start(URLRequest request,
                                                    URLConnectionDelegate* delegate,
                                                    MessageTarget target,
                                                    BodyDestination destination) {
    std::shared_ptr<URLConnection> connection(
        new URLConnection(std::move(request), delegate, std::move(target), destination));
    // The command holds a reference, so the connection lives until begin() has run even if the
    // caller drops the returned pointer.
    TransferThread::shared().perform([connection] { connection->transfer_->begin(connection); });
    return connection;
}

void URLConnection::cancel() {
    {
        // Taking this mutex waits out a message being delivered on another thread; once cancelled_
        // is set, no further message reaches the delegate.
        std::lock_guard lock(deliveryMutex_);
        if (cancelled_ || ended_) {
            return;
        }
        cancelled_ = true;
    }
    std::shared_ptr<URLConnection> self = shared_from_this();
    TransferThread& thread = TransferThread::shared();
    // Waiting here would never end, since the transfer thread is the one that has to run the
    // queued abort.
    if (thread.isCurrent()) {
        transfer_->abort();
        return;
    }
    // Waits for the transfer to let go, so that a partial download file is gone on return.
    auto done = std::make_shared<std::pair<std::mutex, std::condition_variable>>();
    // Shared with the command, so the mutex and the condition outlive whichever side finishes
    // first.
    auto aborted = std::make_shared<bool>(false);
    thread.perform([self, done, aborted] {
        self->transfer_->abort();
        std::lock_guard lock(done->first);
        *aborted = true;
        done->second.notify_all();
    });
    std::unique_lock lock(done->first);
    done->second.wait(lock, [&] { return *aborted; });
}

// Counts on the transfer thread because the map of active transfers has no lock. Call it from a
// different thread, as it waits for a command that only the transfer thread can run.
size_t URLConnection::activeCount() {
    TransferThread& thread = TransferThread::shared();
    std::mutex mutex;
    std::condition_variable counted;
    std::optional<size_t> count;
    thread.perform([&] {
        std::lock_guard lock(mutex);
        count = thread.activeCount();
        counted.notify_all();
    });
    std::unique_lock lock(mutex);
    counted.wait(lock, [&] { return count.has_value(); });
    return *count;
}

void URLConnection::deliver(Message message, bool final, std::function<void()> after) {
    std::shared_ptr<URLConnection> self = shared_from_this();
    target_.post([self, message = std::move(message), final, after = std::move(after)] {
        {
            std::lock_guard lock(self->deliveryMutex_);
            if (!self->cancelled_ && !self->ended_) {
                // Set before the delegate is called, so the final message is the last one. A
                // synchronous load relies on this: its delegate is a local object that goes away
                // soon after.
                self->ended_ = final;
                if (self->delegate_) {
                    message(*self->delegate_, *self);
                }
            }
        }
        // Runs even when the message was dropped, and outside the lock. After a cancel, a
        // 4096-byte block skips the delegate but is still reported to the transfer as delivered.
        if (after) {
            after();
        }
    });
}

void URLConnection::deliverData(std::string bytes) {
    std::shared_ptr<URLConnection> self = shared_from_this();
    // Read before bytes is moved into the message below.
    size_t length = bytes.size();
    deliver(
        [bytes = std::move(bytes)](URLConnectionDelegate& delegate, URLConnection& connection) {
            delegate.didReceiveData(connection, bytes);
        },
        false, [self, length] { self->transfer_->delivered(length, self); });
}

void URLConnection::fail(Error error) {
    deliver(
        [error = std::move(error)](URLConnectionDelegate& delegate, URLConnection& connection) {
            delegate.didFailWithError(connection, error);
        },
        true);
}

void URLConnection::challenge(URLProtectionSpace space, int previousFailureCount) {
    std::shared_ptr<URLConnection> self = shared_from_this();
    auto responder = [self](URLAuthenticationChallenge::Answer answer,
                            std::optional<URLCredential> credential) {
        // The delegate may answer from any thread, while the transfer is driven on its own, so the
        // answer is queued there. The responder's reference keeps the connection alive as long as
        // a copy of the challenge exists.
        TransferThread::shared().perform([self, answer, credential = std::move(credential)] {
            self->transfer_->answerChallenge(answer, credential, self);
        });
    };
    URLAuthenticationChallenge challenge(space, previousFailureCount, std::move(responder));
    if (!delegate_) {
        challenge.continueWithoutCredential();
        return;
    }
    deliver([space, challenge](URLConnectionDelegate& delegate, URLConnection& connection) {
        if (delegate.canAuthenticateAgainstProtectionSpace(connection, space)) {
            delegate.didReceiveAuthenticationChallenge(connection, challenge);
            return;
        }
        std::optional<URLCredential> stored;
        // The stored default is tried only on the first challenge. At a failure count of 1 or more
        // it would just be offered again, so the load goes on without a credential.
        if (challenge.previousFailureCount() == 0) {
            stored = URLCredentialStorage::shared().defaultCredential(space);
        }
        if (stored) {
            challenge.useCredential(*stored);
        } else {
            challenge.continueWithoutCredential();
        }
    });
}

std::optional<std::string> URLConnection::sendSynchronousRequest(
    const URLRequest& request, std::optional<HTTPURLResponse>* response, Error* error) {
    // On the transfer thread this call would block the very thread that must finish the load.
    PF_ASSERT_PARAM(!TransferThread::shared().isCurrent());
    SynchronousLoad load;
    std::shared_ptr<URLConnection> connection(
        new URLConnection(request, &load, MessageTarget(), BodyDestination::Messages));
    TransferThread::shared().perform([connection] { connection->transfer_->begin(connection); });
    {
        std::unique_lock lock(load.mutex);
        load.done.wait(lock, [&] { return load.finished; });
    }
    // Filled in before the error check, so a load that fails after its headers arrived still
    // reports the response.
    if (response) {
        *response = load.response;
    }
    if (load.error) {
        setError(error, *load.error);
        return std::nullopt;
    }
    return std::move(load.body);
}

}  // namespace pf

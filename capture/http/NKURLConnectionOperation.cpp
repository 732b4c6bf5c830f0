// NKURLConnectionOperation's life cycle: the network thread, states and their notices, start,
// cancel, the completion block and the readings of the finished load.
#include "capture/http/NKURLConnectionOperation.h"

#include <cstdio>
#include <exception>

#include "platform/dispatch/RunLoop.h"
#include "platform/foundation/Log.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/foundation/TextEncoding.h"

namespace {

void logUnhandled(const char* what) {
    pf::log("Unhandled exception on %s networking thread: %s, userInfo: %s",
            "NKURLConnectionOperation", what, "(null)");
}

// Calls run() again each time it returns or throws, so the network thread never leaves this
// function. The try sits inside the loop: an exception ends one pass of the run loop, is logged,
// and the next pass goes on serving the other connections.
[[noreturn]] void networkRequestThreadEntryPoint() {
    for (;;) {
        try {
            pf::RunLoop::current()->run();
        } catch (const std::exception& exception) {
            logUnhandled(exception.what());
        } catch (...) {
            logUnhandled("unknown exception");
        }
    }
}

}  // namespace

// The body cap is read from the connection settings once, here. A later change of those settings
// leaves this operation alone, and setMaximumBodyLength replaces the value for one operation.
NKURLConnectionOperation::NKURLConnectionOperation(pf::URLRequest request)
    : request_(std::move(request)),
      maximumBodyLength_(pf::URLConnection::settings().maximumInMemoryBodyLength) {}

// Closes only a stream that was opened and not closed since. The ends of a load clear streamOpen_
// after closing, so the stream is not closed twice.
NKURLConnectionOperation::~NKURLConnectionOperation() {
    if (outputStream_ && streamOpen_) {
        outputStream_->close();
    }
}

std::shared_ptr<pf::Thread> NKURLConnectionOperation::networkRequestThread() {
    // Never destroyed: connections may still post to it while the process exits.
    static auto* thread = new std::shared_ptr<pf::Thread>(
        pf::Thread::detach("NKNetworking", [] { networkRequestThreadEntryPoint(); }));
    return *thread;
}

const char* NKURLConnectionOperation::keyPathForState(NKOperationState state) {
    switch (state) {
        case NKOperationStateReady:
            return "isReady";
        case NKOperationStateExecuting:
            return "isExecuting";
        case NKOperationStateFinished:
            return "isFinished";
    }
    // Reached only by a value outside the three enumerators, such as a number cast to the type.
    return "state";
}

// Allows Ready to Executing, Executing to Finished, and Ready to Finished only once cancelled. The
// rest, a repeated state included, returns false: going from 1 to 3 without a cancel is refused,
// and so is a second 3, which is why a load that ends twice posts one finish notice.
bool NKURLConnectionOperation::setState(NKOperationState state) {
    {
        std::lock_guard guard(lock_);
        bool allowed =
            (state_ == NKOperationStateReady && state == NKOperationStateExecuting) ||
            (state_ == NKOperationStateReady && state == NKOperationStateFinished && cancelled_) ||
            (state_ == NKOperationStateExecuting && state == NKOperationStateFinished);
        if (!allowed) {
            return false;
        }
        state_ = state;
    }
    // Listeners and the completion block run outside the lock: they may reach other locks.
    stateDidChange();
    if (state == NKOperationStateExecuting) {
        pf::NotificationCenter::defaultCenter().post(NKURLConnectionOperationDidStartNotification,
                                                     this);
    } else if (state == NKOperationStateFinished) {
        pf::NotificationCenter::defaultCenter().post(NKURLConnectionOperationDidFinishNotification,
                                                     this);
    }
    return true;
}

NKOperationState NKURLConnectionOperation::state() const {
    std::lock_guard guard(lock_);
    return state_;
}

// Both halves must hold: this class's own state says the operation was not started, and the base
// adds its own conditions for readiness.
bool NKURLConnectionOperation::isReady() const {
    return state() == NKOperationStateReady && pf::Operation::isReady();
}

bool NKURLConnectionOperation::isExecuting() const {
    return state() == NKOperationStateExecuting;
}

bool NKURLConnectionOperation::isFinished() const {
    return state() == NKOperationStateFinished;
}

bool NKURLConnectionOperation::isCancelled() const {
    std::lock_guard guard(lock_);
    return cancelled_;
}

void NKURLConnectionOperation::start() {
    if (!isReady()) {
        return;
    }
    // The operation must already be owned by a shared_ptr, because shared_from_this cannot hand
    // out a reference otherwise.
    auto self = std::static_pointer_cast<NKURLConnectionOperation>(shared_from_this());
    {
        std::lock_guard guard(lock_);
        // The operation now owns itself, a deliberate cycle that finish() breaks. A path that ends
        // a load without calling finish() would leave the object in memory for good.
        keepAlive_ = self;
    }
    if (!setState(NKOperationStateExecuting)) {
        std::lock_guard guard(lock_);
        keepAlive_.reset();
        return;
    }
    // The connection is made on the network thread, where its messages also arrive. The captured
    // self keeps the object alive until this step has run.
    networkRequestThread()->runLoop()->perform([self] { self->operationDidStart(); });
}

void NKURLConnectionOperation::operationDidStart() {
    std::unique_lock guard(lock_);
    // A cancel can arrive between start() and this step. No connection is made then, and the
    // operation finishes with error() still empty, since only didFailWithError sets it.
    if (cancelled_) {
        // The lock is recursive, so setState's own release would not free it while this guard
        // still held it, and listeners would run under the lock.
        guard.unlock();
        finish();
        return;
    }
    // Made under the lock, so another thread that asks for connection() waits until the pointer is
    // stored.
    connection_ = pf::URLConnection::start(request_, this,
                                           pf::MessageTarget(networkRequestThread()->runLoop()));
}

// Sets the flag at once but leaves the connection to the network thread. An operation cancelled
// before start() stays Ready, and a later start() takes it through Executing to Finished without
// loading.
void NKURLConnectionOperation::cancel() {
    {
        std::lock_guard guard(lock_);
        if (state_ == NKOperationStateFinished || cancelled_) {
            return;
        }
        cancelled_ = true;
    }
    pf::Operation::cancel();
    // A weak reference, so a pending cancel does not prolong the operation's life. If the
    // operation is gone by then, the step does nothing.
    std::weak_ptr<pf::Operation> weak = weak_from_this();
    networkRequestThread()->runLoop()->perform([weak] {
        if (auto operation = std::static_pointer_cast<NKURLConnectionOperation>(weak.lock())) {
            operation->cancelConnection();
        }
    });
}

void NKURLConnectionOperation::cancelConnection() {
    std::shared_ptr<pf::URLConnection> connection = this->connection();
    // The pointer is also null after finish() has taken it, so a cancel that arrives late cannot
    // overwrite the result of a load that has ended.
    if (!connection) {
        return;  // not started yet: operationDidStart sees the flag and finishes
    }
    connection->cancel();
    // Takes the same way out as a network failure: the error is stored, the stream closed or the
    // buffer dropped, and the operation finished.
    didFailWithError(*connection, pf::urlError(pf::kURLErrorCancelled, request_.url()));
}

// Moves both references into locals, so they are released after the state change and outside the
// lock. Locals go in reverse order, the connection first and the operation last. Callers must not
// touch members after this returns unless they hold a reference of their own.
void NKURLConnectionOperation::finish() {
    std::shared_ptr<NKURLConnectionOperation> keepAlive;
    std::shared_ptr<pf::URLConnection> connection;
    {
        std::lock_guard guard(lock_);
        keepAlive = std::move(keepAlive_);
        connection = std::move(connection_);
    }
    setState(NKOperationStateFinished);
}  // the operation may go here, with the last reference

void NKURLConnectionOperation::setCompletionBlock(std::function<void()> block) {
    std::lock_guard guard(lock_);
    if (!block) {
        completion_.reset();
        pf::Operation::setCompletionBlock(nullptr);
        return;
    }
    // The holder is shared with the wrapper below, so completionBlock() sees it become empty once
    // the block has run. Each call makes a new holder, and a wrapper keeps the one it was made
    // with.
    completion_ = std::make_shared<std::function<void()>>(std::move(block));
    // The base runs it once, while the operation finishes; the block is dropped with what it
    // holds once it has run.
    pf::Operation::setCompletionBlock([this, holder = completion_] {
        std::function<void()> run;
        {
            std::lock_guard guard(lock_);
            // Taken out under the lock and run after it, so the block may call back into the
            // operation. The holder is cleared explicitly because a moved-from std::function has
            // no guaranteed content.
            run = std::move(*holder);
            *holder = nullptr;
        }
        if (run) {
            run();
        }
    });
}

std::function<void()> NKURLConnectionOperation::completionBlock() const {
    std::lock_guard guard(lock_);
    return completion_ ? *completion_ : nullptr;
}

std::optional<pf::HTTPURLResponse> NKURLConnectionOperation::response() const {
    std::lock_guard guard(lock_);
    return response_;
}

std::optional<pf::Error> NKURLConnectionOperation::error() const {
    std::lock_guard guard(lock_);
    return error_;
}

// Empty until didFinishLoading fills it, and it stays empty after a failure or when the body went
// to a stream. A load that succeeds in memory with no bytes gives an empty string, not nullopt.
std::optional<std::string> NKURLConnectionOperation::responseData() const {
    std::lock_guard guard(lock_);
    return responseData_;
}

std::optional<std::string> NKURLConnectionOperation::responseString() {
    std::lock_guard guard(lock_);
    // Decoded on the first call that finds both response and body, then kept. A failed decode
    // leaves nothing stored, so the next call tries again.
    if (!responseString_ && response_ && responseData_) {
        responseString_ =
            pf::decodeText(*responseData_, response_->textEncodingName().value_or("utf-8"));
    }
    return responseString_;
}

int64_t NKURLConnectionOperation::totalBytesRead() const {
    std::lock_guard guard(lock_);
    return totalBytesRead_;
}

std::shared_ptr<NKOutputStream> NKURLConnectionOperation::outputStream() const {
    std::lock_guard guard(lock_);
    return outputStream_;
}

void NKURLConnectionOperation::setOutputStream(std::shared_ptr<NKOutputStream> stream) {
    std::lock_guard guard(lock_);
    outputStream_ = std::move(stream);
}

std::shared_ptr<pf::URLConnection> NKURLConnectionOperation::connection() const {
    std::lock_guard guard(lock_);
    return connection_;
}

size_t NKURLConnectionOperation::dataAccumulatorCapacity() const {
    std::lock_guard guard(lock_);
    return accumulatorCapacity_;
}

std::string NKURLConnectionOperation::description() const {
    std::lock_guard guard(lock_);
    char address[32];
    std::snprintf(address, sizeof address, "%p", static_cast<const void*>(this));
    // A response with status 200 reads "<HTTPURLResponse: 200>", and "(null)" stands in before one
    // has arrived.
    std::string response =
        response_ ? "<HTTPURLResponse: " + std::to_string(response_->statusCode()) + ">" : "(null)";
    // The URL without user and password: descriptions end up in logs.
    return "<" + className() + ": " + address + ", state: " + keyPathForState(state_) +
           ", cancelled: " + (cancelled_ ? "YES" : "NO") +
           " request: <URLRequest: " + request_.httpMethod() + " " +
           pf::urlStringWithoutCredentials(request_.url()) + ">, response: " + response + ">";
}

// An operation that reports its start, finish and failure to a delegate and to blocks on the
// main thread, and its imminent finish on its own thread.
#pragma once

#include <functional>
#include <mutex>
#include <optional>

#include "platform/dispatch/Operation.h"
#include "platform/foundation/Error.h"
#include "platform/ui/WeakDelegate.h"

class PVOperation;

// Every call is optional.
class PVOperationDelegate : public virtual pf::ui::DelegateLiveness {
  public:
    virtual ~PVOperationDelegate() = default;
    virtual void operationDidStart(PVOperation&) {}
    virtual void operationDidFinish(PVOperation&) {}
    virtual void operationDidFail(PVOperation&, const pf::Error&) {}
    // On the operation's own thread.
    virtual void operationWillFinish(PVOperation&) {}
};

class PVOperation : public pf::Operation {
  public:
    using Block = std::function<void(PVOperation&)>;
    using ErrorBlock = std::function<void(PVOperation&, const pf::Error&)>;

    // Set before the operation starts; not owned.
    void setDelegate(PVOperationDelegate* delegate);
    int tag() const;
    void setTag(int tag);
    std::optional<pf::Error> lastError() const;
    void setDidStartBlock(Block block);
    void setDidFinishBlock(Block block);
    void setWillFinishBlock(Block block);
    void setDidFailWithErrorBlock(ErrorBlock block);

  protected:
    // Reported on the main thread: at once when the caller is on it, else queued there.
    void operationDidStart();
    void operationDidFinish();
    void operationDidFailWithError(const pf::Error& error);
    // On the calling thread.
    void operationWillFinish();

  private:
    void onMainThread(std::function<void(PVOperation&)> report);

    mutable std::mutex mutex_;
    pf::ui::WeakDelegate<PVOperationDelegate> delegate_;
    int tag_ = 0;
    std::optional<pf::Error> lastError_;
    Block didStartBlock_, didFinishBlock_, willFinishBlock_;
    ErrorBlock didFailWithErrorBlock_;
};

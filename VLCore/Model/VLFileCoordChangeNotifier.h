// VLFileCoordChangeNotifier: watches a folder (the journal package) as a file presenter and
// hands every change below it, one URL per call, to a block on its own serial queue.
#pragma once

#include <functional>
#include <memory>
#include <mutex>
#include <vector>

#include "platform/foundation/FilePresenter.h"

class VLFileCoordChangeNotifier : public pf::FilePresenter {
  public:
    using NotifyBlock = std::function<void(const std::vector<pf::URL>& urls)>;

    VLFileCoordChangeNotifier(const pf::URL& theRootFileURL, NotifyBlock theNotifyBlock);
    ~VLFileCoordChangeNotifier() override;

    void startWatching();
    // Waits for a message being handled, so the notifier may go right afterwards.
    void stopWatching();

    pf::URL rootFileURL() const;
    void setRootFileURL(const pf::URL& url);
    NotifyBlock notifyBlock() const;
    void setNotifyBlock(NotifyBlock block);

    void processChangeForURL(const pf::URL& url);

    pf::URL presentedItemURL() const override { return rootFileURL(); }
    std::shared_ptr<pf::OperationQueue> presentedItemOperationQueue() const override {
        return queue_;
    }
    void presentedSubitemDidAppearAtURL(const pf::URL& url) override;
    void presentedSubitemDidChangeAtURL(const pf::URL& url) override;
    // Lets the deletion go ahead at once, then reports the URL.
    void accommodatePresentedSubitemDeletionAtURL(const pf::URL& url,
                                                  pf::FileDeletionReply completionHandler) override;

  private:
    void notify(const pf::URL& url);

    mutable std::mutex mutex_;
    pf::URL rootFileURL_;
    NotifyBlock notifyBlock_;
    bool watching_ = false;
    std::shared_ptr<pf::OperationQueue> queue_;
};

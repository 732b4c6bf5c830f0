// pf::FilePresenter: an object that presents a file or folder and wants to hear, on its own
// operation queue and in order, about coordinated changes to it and to the items below it.
// Every message has an empty default, as the platform's optional messages.
#pragma once

#include <functional>
#include <memory>

#include "platform/dispatch/OperationQueue.h"
#include "platform/foundation/Error.h"
#include "platform/foundation/URL.h"

namespace pf {

// The answer a presenter gives before an item goes: call it (once) with nullptr to let the
// deletion go ahead, or with an error to refuse it.
// A reply dropped without being called lets the deletion go ahead.
class FileDeletionReply {
  public:
    struct Token;
    explicit FileDeletionReply(std::shared_ptr<Token> token) : token_(std::move(token)) {}
    void operator()(const Error* error) const;

  private:
    friend class FilePresenter;
    // What the default accommodation does: go ahead, and tell the presenter about the item as a
    // change once it is gone, as the platform does for presenters that do not accommodate.
    void proceedAndReportAsChange() const;
    std::shared_ptr<Token> token_;
};

class FilePresenter {
  public:
    virtual ~FilePresenter() = default;

    virtual URL presentedItemURL() const = 0;
    // The serial queue the messages arrive on; nullptr gives the presenter a private one.
    virtual std::shared_ptr<OperationQueue> presentedItemOperationQueue() const { return {}; }

    // The presented item itself.
    virtual void presentedItemDidChange() {}
    virtual void accommodatePresentedItemDeletion(FileDeletionReply completionHandler) {
        completionHandler(nullptr);
    }

    // Items below the presented folder.
    virtual void presentedSubitemDidAppearAtURL(const URL& url) { (void)url; }
    virtual void presentedSubitemDidChangeAtURL(const URL& url) { (void)url; }
    virtual void accommodatePresentedSubitemDeletionAtURL(const URL& url,
                                                          FileDeletionReply completionHandler) {
        (void)url;
        completionHandler.proceedAndReportAsChange();
    }
};

}  // namespace pf

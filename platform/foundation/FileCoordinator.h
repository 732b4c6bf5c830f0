// pf::FileCoordinator: coordinated reads and writes of files within this process. Accesses to
// one item (or to an item and its folders) are serialised: readers share, a writer is alone;
// a thread may nest accesses inside its own. After a write, registered presenters of the item
// or of a folder above it are told what happened (appeared, changed), and before a deletion
// they are asked to accommodate it; each message arrives on the presenter's own queue, in order.
#pragma once

#include <functional>
#include <vector>

#include "platform/foundation/Error.h"
#include "platform/foundation/FilePresenter.h"
#include "platform/foundation/URL.h"

namespace pf {

class FileCoordinator {
  public:
    enum ReadingOptions : unsigned {
        ReadingWithoutChanges = 1u << 0,
        ReadingResolvesSymbolicLink = 1u << 1,
    };
    enum WritingOptions : unsigned {
        WritingForDeleting = 1u << 0,
        WritingForMoving = 1u << 1,
        WritingForMerging = 1u << 2,
        WritingForReplacing = 1u << 3,
    };

    using Accessor = std::function<void(const URL& newURL)>;
    using PairAccessor = std::function<void(const URL& newURL1, const URL& newURL2)>;
    // The batch accessor may call `completionHandler` to end the batch early; otherwise it
    // ends when the accessor returns.
    using BatchAccessor = std::function<void(const std::function<void()>& completionHandler)>;

    // Messages caused by this coordinator's writes are not sent to `filePresenter`.
    explicit FileCoordinator(FilePresenter* filePresenter = nullptr)
        : filePresenter_(filePresenter) {}

    // Presenters are not owned. Removing one waits for a message it is handling (unless called
    // from that message), so it may be destroyed right afterwards.
    static void addFilePresenter(FilePresenter* filePresenter);
    static void removeFilePresenter(FilePresenter* filePresenter);
    static std::vector<FilePresenter*> filePresenters();

    // Each returns true when the accessor ran; false with the error when a presenter refused
    // a deletion. Accessors run on the calling thread.
    bool coordinateReadingItemAtURL(const URL& url, unsigned options, Error* outError,
                                    const Accessor& byAccessor);
    bool coordinateWritingItemAtURL(const URL& url, unsigned options, Error* outError,
                                    const Accessor& byAccessor);
    bool coordinateReadingItemAtURL(const URL& readingURL, unsigned readingOptions,
                                    const URL& writingItemAtURL, unsigned writingOptions,
                                    Error* outError, const PairAccessor& byAccessor);
    bool coordinateWritingItemAtURL(const URL& url1, unsigned options1, const URL& writingItemAtURL,
                                    unsigned options2, Error* outError,
                                    const PairAccessor& byAccessor);
    // Claims all the items at once for a batch of nested accesses made by the accessor on this
    // thread; other threads wait for the batch to end.
    bool prepareForReadingItemsAtURLs(const std::vector<URL>& readingURLs, unsigned readingOptions,
                                      const std::vector<URL>& writingItemsAtURLs,
                                      unsigned writingOptions, Error* outError,
                                      const BatchAccessor& byAccessor);

  private:
    struct Item {
        URL url;
        bool write = false;
        unsigned options = 0;
    };
    bool coordinate(const std::vector<Item>& items, Error* outError,
                    const std::function<void()>& body);

    FilePresenter* filePresenter_;
};

}  // namespace pf

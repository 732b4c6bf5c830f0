/*
 * Opens both packages on the calling thread, then merges on a global queue and sends each report
 * back through the main queue. Failure to open is therefore reported before the call returns,
 * failure to merge only later.
 */
#include "VLCore/Model/JournalFileWrangler.h"

#include <memory>
#include <optional>

#include "VLCore/Model/VLJournalPackageFile.h"
#include "platform/dispatch/DispatchQueue.h"

void JournalFileWrangler::mergeJournalAtURL(const pf::URL& sourceURL,
                                            const pf::URL& intoJournalAtURL,
                                            ProgressBlock progressBlock,
                                            CompletionHandler completionHandler) {
    pf::Error error;
    // A missing source is an error: creating an empty one would "merge" nothing successfully.
    auto source = VLJournalPackageFile::initWithURL(sourceURL, false, &error);
    // Opened only once the source is open, so a bad source path does not leave a newly created
    // destination behind.
    auto destination =
        source ? VLJournalPackageFile::initWithURL(intoJournalAtURL, true, &error) : nullptr;
    if (!source || !destination) {
        if (completionHandler) {
            completionHandler(&error);
        }
        return;
    }
    // The captured shared pointers keep both packages alive until the merge is over.
    pf::DispatchQueue::global(pf::QueuePriority::Default)
        ->async([source, destination, progressBlock = std::move(progressBlock),
                 completionHandler = std::move(completionHandler)] {
            VLJournalPackageFile::ProgressBlock progress;
            if (progressBlock) {
                // The counts are copied, as the main queue may run the block after the merge has
                // moved on.
                progress = [progressBlock](unsigned done, unsigned total) {
                    pf::DispatchQueue::main()->async(
                        [progressBlock, done, total] { progressBlock(done, total); });
                };
            }
            pf::Error mergeError;
            bool merged = destination->mergeContentsOfOtherPackage(*source, progress, &mergeError);
            if (completionHandler) {
                // Copied into the block because mergeError is gone by the time it runs. The
                // handler's pointer is valid only during the call.
                std::optional<pf::Error> result;
                if (!merged) {
                    result = mergeError;
                }
                pf::DispatchQueue::main()->async([completionHandler, result] {
                    completionHandler(result ? &*result : nullptr);
                });
            }
        });
}

// JournalFileWrangler: merges one whole journal package into another in the background,
// reporting progress and completion on the main queue.
#pragma once

#include <functional>

#include "platform/foundation/Error.h"
#include "platform/foundation/URL.h"

class JournalFileWrangler {
  public:
    using ProgressBlock = std::function<void(unsigned done, unsigned total)>;
    // nullptr on success, else the error.
    using CompletionHandler = std::function<void(const pf::Error* error)>;

    // The source must be an existing package; the destination is created when missing. When
    // either cannot be opened the handler runs at once on the calling thread.
    static void mergeJournalAtURL(const pf::URL& sourceURL, const pf::URL& intoJournalAtURL,
                                  ProgressBlock progressBlock, CompletionHandler completionHandler);
};

// A fresh temporary application container holding the demonstration journal, installed as the
// process's container and removed with everything in it when the object goes.
//
// A guardian process removes the folder once this process has ended, however it ended. Should
// that fail too, every demonstration folder sits in one private parent folder of the user's
// and holds a lock file for its process's life: a start finds the folders of processes that
// ended without removing theirs by their free locks, and removes them. The instance channel's
// socket, which lives elsewhere, goes with its folder each time.
#pragma once

#include <memory>
#include <mutex>
#include <string>

#include "platform/foundation/Container.h"
#include "platform/foundation/Error.h"
#include "platform/foundation/FileLock.h"

namespace vlmain {

class DemoContainer {
  public:
    DemoContainer() = default;
    ~DemoContainer();
    DemoContainer(const DemoContainer&) = delete;
    DemoContainer& operator=(const DemoContainer&) = delete;

    // The parent folder: <$TMPDIR or /tmp>/vorlin-demos-<uid>, made private (0700) for the
    // user; "" when that name is taken by something that is not the user's private folder.
    static std::string parentFolder();
    // Removes the demonstration folders in `parent` whose process is gone; their number.
    static size_t removeAbandoned(const std::string& parent);

    // Makes the container, installs it and writes the journal with its index, full-text index
    // and thumbnails where the application looks for them. Main thread, before the launch.
    bool create(size_t entryCount, pf::Error* error);
    const std::string& rootPath() const { return root_; }
    // The folder that holds the container and its lock.
    std::string basePath() const;
    // Removes the folder now, from any thread: the process is about to end at once.
    void discard();

  private:
    mutable std::mutex mutex_;
    std::string base_;
    std::string root_;
    std::string socket_;  // the instance channel's, removed with the folder
    std::unique_ptr<pf::FileLock> lock_;
    int guard_ = -1;  // the guardian waits for this pipe's end: open for the process's life
    std::shared_ptr<pf::Container> previous_;
    bool installed_ = false;
};

}  // namespace vlmain

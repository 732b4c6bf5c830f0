// A fresh application container for one test: made in a new mkdtemp folder, installed as the
// process's current container, and removed with everything in it when the fixture goes.
#pragma once

#include <memory>
#include <string>

#include "platform/foundation/Container.h"

namespace vltest {

class TempContainer {
  public:
    TempContainer();
    ~TempContainer();
    TempContainer(const TempContainer&) = delete;
    TempContainer& operator=(const TempContainer&) = delete;

    pf::Container& operator*() const { return *container_; }
    pf::Container* operator->() const { return container_.get(); }
    const std::shared_ptr<pf::Container>& container() const { return container_; }
    const std::string& rootPath() const { return container_->rootPath(); }

    // Writes `contents` to `relativePath` under the root, making its folders; returns the path.
    std::string writeFile(const std::string& relativePath, const std::string& contents) const;
    // The sentence a "Not Set Up" alert ends with: where this container's settings are set.
    std::string whereSettingsAreSet() const {
        return " Settings are kept in " + rootPath() +
               "/Library/Preferences/net.vorlin.journal.plist: edit it while Vorlin is closed.";
    }

  private:
    std::string base_;  // the mkdtemp folder holding the container
    std::shared_ptr<pf::Container> container_;
    std::shared_ptr<pf::Container> previous_;
};

}  // namespace vltest

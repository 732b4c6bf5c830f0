// A fresh temporary application container holding the demonstration journal, installed as the
// process's container and removed with everything in it when the object goes.
#pragma once

#include <memory>
#include <string>

#include "platform/foundation/Container.h"
#include "platform/foundation/Error.h"

namespace vlmain {

class DemoContainer {
  public:
    DemoContainer() = default;
    ~DemoContainer();
    DemoContainer(const DemoContainer&) = delete;
    DemoContainer& operator=(const DemoContainer&) = delete;

    // Makes the container, installs it and writes the journal with its index, full-text index
    // and thumbnails where the application looks for them. Main thread, before the launch.
    bool create(size_t entryCount, pf::Error* error);
    const std::string& rootPath() const { return root_; }

  private:
    std::string base_;
    std::string root_;
    std::shared_ptr<pf::Container> previous_;
    bool installed_ = false;
};

}  // namespace vlmain

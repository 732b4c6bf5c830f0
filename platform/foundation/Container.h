// pf::Container: the application's container folder and the standard folders inside it, plus a
// private temporary folder for this process.
#pragma once

#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "platform/foundation/Error.h"

namespace pf {

class Container {
  public:
    explicit Container(std::string rootPath);

    // $VORLIN_CONTAINER when set, else $XDG_DATA_HOME/vorlin, else ~/.local/share/vorlin.
    static std::string defaultRootPath();
    // The container of the process: the one installed with setCurrent, else one at the default
    // root (created on first use).
    static std::shared_ptr<Container> current();
    // Installs `container` for the process (nullptr goes back to the default root) and returns
    // the one installed before, which may be null.
    static std::shared_ptr<Container> setCurrent(std::shared_ptr<Container> container);

    const std::string& rootPath() const { return root_; }
    std::string documentsPath() const { return root_ + "/Documents"; }
    std::string libraryPath() const { return root_ + "/Library"; }
    std::string cachesPath() const { return root_ + "/Library/Caches"; }
    std::string applicationSupportPath() const { return root_ + "/Library/Application Support"; }
    std::string preferencesPath() const { return root_ + "/Library/Preferences"; }
    std::string tmpPath() const { return root_ + "/tmp"; }
    // The stand-in for the iCloud container.
    std::string ubiquityPath() const { return root_ + "/iCloud"; }

    // Makes the root and every standard folder that is missing (mode 0700), and takes group
    // and other access off those that exist.
    bool create(Error* error = nullptr) const;

    // A folder only this process uses, made once with mkdtemp inside tmp (mode 0700), so that
    // temporary files never have a predictable name in a shared place.
    std::optional<std::string> privateTemporaryPath(Error* error = nullptr);

  private:
    std::string root_;
    std::mutex mutex_;
    std::string privateTemporary_;
};

}  // namespace pf

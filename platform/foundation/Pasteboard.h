// pf::Pasteboard: named pasteboards holding data items by type. A persistent one is a file of
// the application's container (mode 0600), so it outlives the process but not the
// installation, and no other program reads it.
#pragma once

#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "platform/foundation/Error.h"
#include "platform/foundation/Value.h"

namespace pf {

class Pasteboard {
  public:
    // The pasteboard of that name; with `create`, a new empty one when there is none yet.
    // Names are the caller's own constants.
    static std::shared_ptr<Pasteboard> withName(const std::string& name, bool create);

    const std::string& name() const { return name_; }
    void setPersistent(bool persistent);
    bool isPersistent() const;

    std::optional<Value::Data> dataForPasteboardType(const std::string& type) const;
    // Replaces the items with this one; a persistent pasteboard is written at once.
    bool setData(const Value::Data& data, const std::string& type, Error* error = nullptr);

  private:
    Pasteboard(std::string name, std::string path);
    bool save(Error* error);

    std::string name_;
    std::string path_;
    mutable std::mutex mutex_;
    bool persistent_ = false;
    Value::Dictionary items_;
};

}  // namespace pf

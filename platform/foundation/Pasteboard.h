// pf::Pasteboard: named pasteboards holding items, each a map from a type to data or a
// property-list value. A persistent one is a file of the application's container (mode 0600 in
// a 0700 folder), so it outlives the process but not the installation, and no other program
// reads it.
#pragma once

#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "platform/foundation/Error.h"
#include "platform/foundation/Value.h"

namespace pf {

class Pasteboard {
  public:
    using Item = Value::Dictionary;

    // The pasteboard of that name; with `create`, a new empty one when there is none yet.
    // Without `create`, a name that could not name a pasteboard finds nothing.
    static std::shared_ptr<Pasteboard> withName(const std::string& name, bool create);
    // A new empty pasteboard under a name no other pasteboard has.
    static std::shared_ptr<Pasteboard> withUniqueName();
    // Removes the named pasteboard and its file; holders of it see it empty from then on.
    static void remove(const std::string& name);
    // Forgets every pasteboard held in memory, as the end of the process does; persistent
    // ones are read again from their files.
    static void closeAll();

    const std::string& name() const { return name_; }
    void setPersistent(bool persistent);
    bool isPersistent() const;

    size_t numberOfItems() const;
    std::vector<Item> items() const;
    // Appends the items; a persistent pasteboard is written at once.
    bool addItems(const std::vector<Item>& items, Error* error = nullptr);
    // The value of `type` in item `index`, if it has one.
    std::optional<Value> valueForType(const std::string& type, size_t index) const;

    // The data of `type` in the first item.
    std::optional<Value::Data> dataForPasteboardType(const std::string& type) const;
    // Replaces the items with one holding `data` under `type`.
    bool setData(const Value::Data& data, const std::string& type, Error* error = nullptr);

  private:
    Pasteboard(std::string name, std::string path);
    bool save(Error* error);
    void drop();

    std::string name_;
    std::string path_;
    mutable std::mutex mutex_;
    bool persistent_ = false;
    std::vector<Item> items_;
};

}  // namespace pf

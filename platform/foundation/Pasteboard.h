// pf::Pasteboard: named pasteboards holding items, each a map from a type to data or a
// property-list value. A persistent one is a file of the application's container (mode 0600 in
// a 0700 folder), so it outlives the process but not the installation, and no other program
// reads it.
//
// The second form, `sharedWithName`, is shared between the user's applications: a folder per
// pasteboard in a per-user folder outside every container (sharedFolder()), holding one item
// as a file per type, each replaced atomically. Every read goes to the files, so what another
// process wrote is seen at once. A shared pasteboard is always persistent.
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

    static constexpr const char* kUTF8PlainText = "public.utf8-plain-text";

    // The pasteboard of that name; with `create`, a new empty one when there is none yet.
    // Without `create`, a name that could not name a pasteboard finds nothing.
    static std::shared_ptr<Pasteboard> withName(const std::string& name, bool create);
    // A new empty pasteboard under a name no other pasteboard has.
    static std::shared_ptr<Pasteboard> withUniqueName();
    // Removes the named pasteboard and its file; holders of it see it empty from then on.
    static void remove(const std::string& name);
    // The shared pasteboard of that name, its folder made (0700) with `create`; without it, a
    // pasteboard nobody made yet, or a name that could not name one, finds nothing.
    static std::shared_ptr<Pasteboard> sharedWithName(const std::string& name, bool create);
    // $VORLIN_SHARED_PASTEBOARDS when set, else "vorlin-pasteboards" in $XDG_DATA_HOME, else in
    // ~/.local/share.
    static std::string sharedFolder();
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

    // The data of `type` in the first item (text as its UTF-8 bytes).
    std::optional<Value::Data> dataForPasteboardType(const std::string& type) const;
    // The same, refused with kFileReadTooLargeError before it is read when it holds more
    // than `maxBytes`.
    std::optional<Value::Data> dataForPasteboardType(const std::string& type, size_t maxBytes,
                                                     Error* error) const;
    // The text of the first item (type kUTF8PlainText, as text or UTF-8 data).
    std::optional<std::string> string() const;
    bool setString(const std::string& text, Error* error = nullptr);
    // Replaces the items with one holding `data` under `type`.
    bool setData(const Value::Data& data, const std::string& type, Error* error = nullptr);

  private:
    Pasteboard(std::string name, std::string path);
    bool save(Error* error);
    void drop();
    bool store(std::vector<Item> items, Error* error);

    std::string name_;
    std::string path_;  // the file; for a shared pasteboard its folder
    bool shared_ = false;
    mutable std::mutex mutex_;
    bool persistent_ = false;
    std::vector<Item> items_;
};

}  // namespace pf

// Named pasteboards, persisted as binary property lists in a private folder of the container;
// shared ones as a folder of files per pasteboard in the per-user shared folder.
#include "platform/foundation/Pasteboard.h"

#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <map>

#include "platform/foundation/Container.h"
#include "platform/foundation/FileManager.h"
#include "platform/foundation/PropertyList.h"
#include "platform/foundation/SharedPasteboardFiles.h"
#include "platform/foundation/UUID.h"

namespace pf {
namespace {

// Named pasteboards live until removed or until the process ends, held or not.
struct Registry {
    std::mutex mutex;
    // Keyed by file path, not by name, so the same name under another container folder is a
    // separate entry. The shared_ptr held here keeps a pasteboard alive while no caller holds it.
    std::map<std::string, std::shared_ptr<Pasteboard>> open;
};

Registry& registry() {
    static Registry r;
    return r;
}

std::string folder() {
    return Container::current()->libraryPath() + "/Pasteboards";
}

// A name is a file name here: nothing that could lead out of the folder.
bool validName(const std::string& name) {
    // 200 bytes plus ".plist" make 206, under the 255-byte file name limit of common file systems.
    // A NUL would end the path early in the C calls, so two different names could reach one file.
    return !name.empty() && name.size() <= 200 && name.find('/') == std::string::npos &&
           name.find('\0') == std::string::npos && name != "." && name != "..";
}

// Gives both the registry key and the file, "notes" becoming folder() + "/notes.plist". Callers
// check validName first, since nothing is escaped here.
std::string pathFor(const std::string& name) {
    return folder() + "/" + name + ".plist";
}

// Items as stored: an array of dictionaries, or one dictionary (a single item).
std::optional<std::vector<Pasteboard::Item>> readItems(const std::string& path) {
    std::optional<std::string> bytes = FileManager::contentsOfFile(path);
    // An absent, unreadable or malformed file gives nullopt, which withName treats as no
    // pasteboard; a stored empty array gives an empty vector, which is an existing pasteboard
    // without items.
    std::optional<Value> stored = bytes ? PropertyList::read(*bytes) : std::nullopt;
    if (!stored) {
        return std::nullopt;
    }
    if (const Value::Dictionary* one = stored->dictionary()) {
        return std::vector<Pasteboard::Item>{*one};
    }
    if (!stored->array()) {
        return std::nullopt;
    }
    std::vector<Pasteboard::Item> items;
    for (const Value& item : *stored->array()) {
        // Elements that are not dictionaries are passed over, and the remaining items move up in
        // index.
        if (item.dictionary()) {
            items.push_back(*item.dictionary());
        }
    }
    return items;
}

// The bytes a value stands as in a shared pasteboard's file.
Value::Data bytesOf(const Value& value) {
    // Data is taken as it is and text as its UTF-8 bytes; other kinds become a binary property
    // list, or no bytes at all when they cannot be written as one.
    if (const Value::Data* data = value.data()) {
        return *data;
    }
    if (const std::string* text = value.string()) {
        return Value::Data(text->begin(), text->end());
    }
    return PropertyList::writeBinary(value).value_or(Value::Data{});
}

constexpr size_t kUnbounded = static_cast<size_t>(-1);

}  // namespace

std::string Pasteboard::sharedFolder() {
    // Each variable counts only when it holds an absolute path; an empty or relative one falls
    // through to the next choice. With HOME=/home/u and the other two unset, the result is
    // /home/u/.local/share/vorlin-pasteboards.
    if (const char* moved = std::getenv("VORLIN_SHARED_PASTEBOARDS"); moved && *moved == '/') {
        return moved;
    }
    if (const char* data = std::getenv("XDG_DATA_HOME"); data && *data == '/') {
        return std::string(data) + "/vorlin-pasteboards";
    }
    std::string home;
    if (const char* variable = std::getenv("HOME"); variable && *variable == '/') {
        home = variable;
    } else if (const passwd* user = ::getpwuid(::geteuid()); user && user->pw_dir) {
        home = user->pw_dir;  // never a shared folder such as /tmp
    }
    return home + "/.local/share/vorlin-pasteboards";
}

std::shared_ptr<Pasteboard> Pasteboard::sharedWithName(const std::string& name, bool create) {
    if (!shared_pasteboard::validComponent(name)) {
        // A bad name is an ordinary miss on lookup, but a caller's mistake when creating.
        PF_ASSERT_PARAM(!create);
        return nullptr;
    }
    std::string root = sharedFolder();
    std::string path = root + "/" + name;
    // The root comes before the folder inside it, because the second can only be made once the
    // first exists.
    if (!shared_pasteboard::privateFolder(root, create) ||
        !shared_pasteboard::privateFolder(path, create)) {
        return nullptr;
    }
    // Shared boards are not entered in the registry: each call makes a new object, and what they
    // have in common is the files. Both flags are set before anyone else can see the board, and
    // shared_ does not change afterwards, so it can be read without the lock.
    std::shared_ptr<Pasteboard> board(new Pasteboard(name, path));
    board->shared_ = true;
    board->persistent_ = true;
    return board;
}

Pasteboard::Pasteboard(std::string name, std::string path)
    : name_(std::move(name)), path_(std::move(path)) {}

std::shared_ptr<Pasteboard> Pasteboard::withName(const std::string& name, bool create) {
    if (!create && !validName(name)) {
        return nullptr;
    }
    PF_ASSERT_PARAM(validName(name));
    std::string path = pathFor(name);
    // Held over the lookup, the file read and the insertion, so that two threads asking for one
    // name get the same object instead of two that overwrite each other's file.
    std::lock_guard lock(registry().mutex);
    if (auto it = registry().open.find(path); it != registry().open.end()) {
        return it->second;
    }
    std::optional<std::vector<Item>> stored = readItems(path);
    if (!stored && !create) {
        return nullptr;
    }
    std::shared_ptr<Pasteboard> board(new Pasteboard(name, path));
    // A readable file is the only record that a pasteboard is persistent. A new one starts in
    // memory and gets no file until setPersistent(true).
    if (stored) {
        board->persistent_ = true;
        board->items_ = std::move(*stored);
    }
    registry().open[path] = board;
    return board;
}

std::shared_ptr<Pasteboard> Pasteboard::withUniqueName() {
    std::string name = "net.vorlin.pasteboard." + makeUUIDString();
    return withName(name, true);
}

void Pasteboard::remove(const std::string& name) {
    if (!validName(name)) {
        return;
    }
    std::string path = pathFor(name);
    std::shared_ptr<Pasteboard> board;
    {
        std::lock_guard lock(registry().mutex);
        if (auto it = registry().open.find(path); it != registry().open.end()) {
            // The reference is moved out so that drop() runs after the registry lock is released;
            // the registry's lock and a board's lock are not held together.
            board = std::move(it->second);
            registry().open.erase(it);
        }
    }
    if (board) {
        // Must come before the file is deleted: it clears persistent_, so a holder that adds items
        // later does not write the file again.
        board->drop();
    }
    FileManager::removeItem(path);
}

void Pasteboard::closeAll() {
    std::lock_guard lock(registry().mutex);
    // Holders keep their old objects, but the next withName builds a separate one from the file.
    // Items of pasteboards that are not persistent are lost once the last holder lets go.
    registry().open.clear();
}

void Pasteboard::drop() {
    std::lock_guard lock(mutex_);
    persistent_ = false;
    items_.clear();
}

void Pasteboard::setPersistent(bool persistent) {
    std::lock_guard lock(mutex_);
    // Shared boards stay persistent whatever is asked, and repeating the current state touches no
    // file.
    if (shared_ || persistent_ == persistent) {
        return;
    }
    persistent_ = persistent;
    if (persistent) {
        save(nullptr);
    } else {
        FileManager::removeItem(path_);
    }
}

bool Pasteboard::isPersistent() const {
    std::lock_guard lock(mutex_);
    return persistent_;
}

size_t Pasteboard::numberOfItems() const {
    std::lock_guard lock(mutex_);
    if (shared_) {
        return shared_pasteboard::types(path_).empty() ? 0 : 1;
    }
    return items_.size();
}

std::vector<Pasteboard::Item> Pasteboard::items() const {
    std::lock_guard lock(mutex_);
    if (shared_) {
        Item item;
        for (const std::string& type : shared_pasteboard::types(path_)) {
            // Another process may remove a type between the listing and this read; such a type is
            // left out.
            if (auto bytes = shared_pasteboard::read(path_, type, kUnbounded)) {
                item[type] = Value(std::move(*bytes));
            }
        }
        return item.empty() ? std::vector<Item>{} : std::vector<Item>{std::move(item)};
    }
    return items_;
}

bool Pasteboard::addItems(const std::vector<Item>& items, Error* error) {
    std::lock_guard lock(mutex_);
    if (shared_) {
        // One item only: the types of later items join (and win over) the first's.
        for (const Item& item : items) {
            for (const auto& [type, value] : item) {
                if (!shared_pasteboard::validComponent(type)) {
                    return setError(error, Error(kCocoaErrorDomain, kFileWriteUnknownError,
                                                 "No such pasteboard type.", type));
                }
                // Types are written one by one, so those written before a failure stay in place.
                if (!shared_pasteboard::write(path_, type, bytesOf(value), error)) {
                    return false;
                }
            }
        }
        return true;
    }
    // The items join the memory copy before saving, so after a failed save they are still visible
    // to this process.
    items_.insert(items_.end(), items.begin(), items.end());
    return !persistent_ || save(error);
}

std::optional<Value> Pasteboard::valueForType(const std::string& type, size_t index) const {
    std::lock_guard lock(mutex_);
    if (shared_) {
        if (index != 0) {
            return std::nullopt;
        }
        // What comes back is always data, even for a value added as text, because the files keep
        // no record of the kind.
        auto bytes = shared_pasteboard::read(path_, type, kUnbounded);
        return bytes ? std::optional<Value>(Value(std::move(*bytes))) : std::nullopt;
    }
    if (index >= items_.size()) {
        return std::nullopt;
    }
    auto it = items_[index].find(type);
    if (it == items_[index].end()) {
        return std::nullopt;
    }
    return it->second;
}

std::optional<Value::Data> Pasteboard::dataForPasteboardType(const std::string& type) const {
    return dataForPasteboardType(type, kUnbounded, nullptr);
}

std::optional<Value::Data> Pasteboard::dataForPasteboardType(const std::string& type,
                                                             size_t maxBytes, Error* error) const {
    if (shared_) {
        std::lock_guard lock(mutex_);
        return shared_pasteboard::read(path_, type, maxBytes, error);
    }
    // valueForType takes mutex_ itself, and the mutex is not recursive, so it must not be held
    // here.
    std::optional<Value> value = valueForType(type, 0);
    if (!value || (!value->data() && !value->string())) {
        return std::nullopt;
    }
    Value::Data bytes = bytesOf(*value);
    if (bytes.size() > maxBytes) {
        setError(error, Error(kCocoaErrorDomain, kFileReadTooLargeError,
                              "The pasteboard holds too much to read.", type));
        return std::nullopt;
    }
    return bytes;
}

std::optional<std::string> Pasteboard::string() const {
    std::optional<Value::Data> bytes = dataForPasteboardType(kUTF8PlainText);
    return bytes ? std::optional<std::string>(std::string(bytes->begin(), bytes->end()))
                 : std::nullopt;
}

bool Pasteboard::setString(const std::string& text, Error* error) {
    return store({Item{{kUTF8PlainText, Value(text)}}}, error);
}

bool Pasteboard::setData(const Value::Data& data, const std::string& type, Error* error) {
    return store({Item{{type, Value(data)}}}, error);
}

// Replaces every item.
bool Pasteboard::store(std::vector<Item> items, Error* error) {
    if (shared_) {
        std::vector<std::string> before;
        {
            std::lock_guard lock(mutex_);
            // The old types are noted first and stale ones removed only after the new ones are
            // written, so readers in other processes do not meet an empty pasteboard in between.
            // With A and B before and B and C stored, B and C are written and then A is removed. A
            // failed write returns before anything is removed.
            before = shared_pasteboard::types(path_);
        }
        // addItems locks mutex_ itself, which is why the lock is released before it and taken
        // again after.
        if (!addItems(items, error)) {
            return false;
        }
        std::lock_guard lock(mutex_);
        for (const std::string& type : before) {
            bool kept = std::any_of(items.begin(), items.end(),
                                    [&](const Item& item) { return item.count(type) != 0; });
            if (!kept) {
                shared_pasteboard::remove(path_, type);
            }
        }
        return true;
    }
    std::lock_guard lock(mutex_);
    items_ = std::move(items);
    return !persistent_ || save(error);
}

// Call with mutex_ held, as addItems, store and setPersistent do. The whole list is rewritten each
// time, and it is encoded before any file is touched, so a value that cannot be encoded leaves the
// previous file as it was.
bool Pasteboard::save(Error* error) {
    Value::Array stored(items_.begin(), items_.end());
    std::optional<Value::Data> bytes = PropertyList::writeBinary(Value(std::move(stored)), error);
    if (!bytes) {
        return false;
    }
    std::string dir = folder();
    if (!FileManager::createDirectory(dir, true, error)) {
        return false;
    }
    // Only this application reads its pasteboards.
    ::chmod(dir.c_str(), 0700);
    return FileManager::writeFile(
        path_, std::string_view(reinterpret_cast<const char*>(bytes->data()), bytes->size()), error,
        0600);
}

}  // namespace pf

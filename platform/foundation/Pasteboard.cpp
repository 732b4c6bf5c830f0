// Named pasteboards, persisted as binary property lists in a private folder of the container.
#include "platform/foundation/Pasteboard.h"

#include <sys/stat.h>

#include <map>

#include "platform/foundation/Container.h"
#include "platform/foundation/FileManager.h"
#include "platform/foundation/PropertyList.h"
#include "platform/foundation/UUID.h"

namespace pf {
namespace {

// Named pasteboards live until removed or until the process ends, held or not.
struct Registry {
    std::mutex mutex;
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
    return !name.empty() && name.size() <= 200 && name.find('/') == std::string::npos &&
           name.find('\0') == std::string::npos && name != "." && name != "..";
}

std::string pathFor(const std::string& name) {
    return folder() + "/" + name + ".plist";
}

// Items as stored: an array of dictionaries, or one dictionary (a single item).
std::optional<std::vector<Pasteboard::Item>> readItems(const std::string& path) {
    std::optional<std::string> bytes = FileManager::contentsOfFile(path);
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
        if (item.dictionary()) {
            items.push_back(*item.dictionary());
        }
    }
    return items;
}

}  // namespace

Pasteboard::Pasteboard(std::string name, std::string path)
    : name_(std::move(name)), path_(std::move(path)) {}

std::shared_ptr<Pasteboard> Pasteboard::withName(const std::string& name, bool create) {
    if (!create && !validName(name)) {
        return nullptr;
    }
    PF_ASSERT_PARAM(validName(name));
    std::string path = pathFor(name);
    std::lock_guard lock(registry().mutex);
    if (auto it = registry().open.find(path); it != registry().open.end()) {
        return it->second;
    }
    std::optional<std::vector<Item>> stored = readItems(path);
    if (!stored && !create) {
        return nullptr;
    }
    std::shared_ptr<Pasteboard> board(new Pasteboard(name, path));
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
            board = std::move(it->second);
            registry().open.erase(it);
        }
    }
    if (board) {
        board->drop();
    }
    FileManager::removeItem(path);
}

void Pasteboard::closeAll() {
    std::lock_guard lock(registry().mutex);
    registry().open.clear();
}

void Pasteboard::drop() {
    std::lock_guard lock(mutex_);
    persistent_ = false;
    items_.clear();
}

void Pasteboard::setPersistent(bool persistent) {
    std::lock_guard lock(mutex_);
    if (persistent_ == persistent) {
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
    return items_.size();
}

std::vector<Pasteboard::Item> Pasteboard::items() const {
    std::lock_guard lock(mutex_);
    return items_;
}

bool Pasteboard::addItems(const std::vector<Item>& items, Error* error) {
    std::lock_guard lock(mutex_);
    items_.insert(items_.end(), items.begin(), items.end());
    return !persistent_ || save(error);
}

std::optional<Value> Pasteboard::valueForType(const std::string& type, size_t index) const {
    std::lock_guard lock(mutex_);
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
    std::optional<Value> value = valueForType(type, 0);
    if (!value || !value->data()) {
        return std::nullopt;
    }
    return *value->data();
}

bool Pasteboard::setData(const Value::Data& data, const std::string& type, Error* error) {
    std::lock_guard lock(mutex_);
    items_.assign(1, Item{{type, Value(data)}});
    return !persistent_ || save(error);
}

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

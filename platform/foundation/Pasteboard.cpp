// Named pasteboards, persisted as binary property lists in the container's library folder.
#include "platform/foundation/Pasteboard.h"

#include <map>

#include "platform/foundation/Container.h"
#include "platform/foundation/FileManager.h"
#include "platform/foundation/PropertyList.h"

namespace pf {
namespace {

struct Registry {
    std::mutex mutex;
    std::map<std::string, std::weak_ptr<Pasteboard>> open;
};

Registry& registry() {
    static Registry r;
    return r;
}

std::string folder() {
    return Container::current()->libraryPath() + "/Pasteboards";
}

}  // namespace

Pasteboard::Pasteboard(std::string name, std::string path)
    : name_(std::move(name)), path_(std::move(path)) {}

std::shared_ptr<Pasteboard> Pasteboard::withName(const std::string& name, bool create) {
    // A name is a file name here: nothing that could lead out of the folder.
    PF_ASSERT_PARAM(!name.empty() && name.find('/') == std::string::npos && name != "." &&
                    name != "..");
    std::string path = folder() + "/" + name + ".plist";
    std::lock_guard lock(registry().mutex);
    if (auto open = registry().open[path].lock()) {
        return open;
    }
    std::optional<std::string> bytes = FileManager::contentsOfFile(path);
    std::optional<Value> stored = bytes ? PropertyList::read(*bytes) : std::nullopt;
    if (!stored && !create) {
        return nullptr;
    }
    std::shared_ptr<Pasteboard> board(new Pasteboard(name, path));
    if (stored && stored->dictionary()) {
        board->persistent_ = true;
        board->items_ = *stored->dictionary();
    }
    registry().open[path] = board;
    return board;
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

std::optional<Value::Data> Pasteboard::dataForPasteboardType(const std::string& type) const {
    std::lock_guard lock(mutex_);
    auto it = items_.find(type);
    if (it == items_.end() || !it->second.data()) {
        return std::nullopt;
    }
    return *it->second.data();
}

bool Pasteboard::setData(const Value::Data& data, const std::string& type, Error* error) {
    std::lock_guard lock(mutex_);
    items_.clear();
    items_[type] = data;
    return !persistent_ || save(error);
}

bool Pasteboard::save(Error* error) {
    std::optional<Value::Data> bytes = PropertyList::writeBinary(Value(items_), error);
    if (!bytes) {
        return false;
    }
    std::string dir = folder();
    if (!FileManager::createDirectory(dir, true, error)) {
        return false;
    }
    return FileManager::writeFile(
        path_, std::string_view(reinterpret_cast<const char*>(bytes->data()), bytes->size()), error,
        0600);
}

}  // namespace pf

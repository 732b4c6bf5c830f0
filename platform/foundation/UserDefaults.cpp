// Settings stored as one binary property list per container.
#include "platform/foundation/UserDefaults.h"

#include <map>

#include "platform/foundation/Container.h"
#include "platform/foundation/FileManager.h"
#include "platform/foundation/PropertyList.h"

namespace pf {

UserDefaults::UserDefaults(std::string path) : path_(std::move(path)) {
    auto contents = FileManager::contentsOfFile(path_);
    if (!contents)
        return;
    auto value = PropertyList::read(*contents);
    if (value && value->dictionary() != nullptr)
        values_ = *value->dictionary();
}

std::shared_ptr<UserDefaults> UserDefaults::standard() {
    static std::mutex mutex;
    static std::map<std::string, std::shared_ptr<UserDefaults>> byRoot;
    auto container = Container::current();
    std::lock_guard lock(mutex);
    auto& defaults = byRoot[container->rootPath()];
    if (!defaults) {
        container->create();
        defaults = std::make_shared<UserDefaults>(container->preferencesPath() + "/Vorlin.plist");
    }
    return defaults;
}

std::optional<Value> UserDefaults::objectForKey(std::string_view key) const {
    std::lock_guard lock(mutex_);
    auto it = values_.find(key);
    if (it == values_.end())
        return std::nullopt;
    return it->second;
}

std::optional<std::string> UserDefaults::stringForKey(std::string_view key) const {
    auto value = objectForKey(key);
    if (!value || value->string() == nullptr)
        return std::nullopt;
    return *value->string();
}

bool UserDefaults::setObject(std::string_view key, Value value, Error* error) {
    std::lock_guard lock(mutex_);
    values_.insert_or_assign(std::string(key), std::move(value));
    return save(error);
}

bool UserDefaults::removeObjectForKey(std::string_view key, Error* error) {
    std::lock_guard lock(mutex_);
    auto it = values_.find(key);
    if (it == values_.end())
        return true;
    values_.erase(it);
    return save(error);
}

bool UserDefaults::save(Error* error) {
    auto bytes = PropertyList::writeBinary(Value(values_), error);
    if (!bytes)
        return false;
    std::string contents(bytes->begin(), bytes->end());
    return FileManager::writeFile(path_, contents, error, 0600);
}

}  // namespace pf

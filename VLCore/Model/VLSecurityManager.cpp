/*
 * Holds a journal's key identifier and its named key containers, and moves them between memory and
 * the security file. Reading sorts the contents into containers it can use and entries it keeps as
 * raw values; propertyList() merges the two again for saving. saveToFileURL() first looks at the
 * file already in place and writes only if there is none or it carries the same identifier. The
 * class does no locking, so use from several threads has to be serialized outside it.
 */
#include "VLCore/Model/VLSecurityManager.h"

#include "VLCore/Model/VLCrypto.h"
#include "VLCore/Model/VLErrors.h"
#include "platform/foundation/FileManager.h"
#include "platform/foundation/PropertyList.h"
#include "platform/foundation/UUID.h"

namespace {

constexpr const char* kKeyUUIDKey = "keyUUID";
constexpr const char* kContainersKey = "secureContainers";
constexpr const char* kMasterName = "master";
constexpr std::size_t kPrivateKeyLength = 16;

// The file as a property list; nullopt with the read or parse error otherwise.
std::optional<pf::Value> readSecurityFile(const pf::URL& url, pf::Error* error) {
    auto bytes = pf::FileManager::contentsOfFile(url.path(), error);
    if (!bytes) {
        return std::nullopt;
    }
    return pf::PropertyList::read(*bytes, error);
}

// The pointer leads into `plist` and is valid only as long as that value. It is null when the
// identifier is missing or not a string.
const std::string* keyUUIDOf(const pf::Value& plist) {
    return plist[kKeyUUIDKey].string();
}

// `underlying` may be null, for conflicts found in a file that was read without trouble.
pf::Error conflictError(const pf::URL& url, const pf::Error* underlying, const char* reason) {
    pf::Error error = errorWithCode(
        VLErrorConflictingSecurity,
        VLErrorMessage(VLErrorMessageConflictingSecurity, url.absoluteString()), underlying);
    error.failureReason = reason;
    return error;
}

}  // namespace

std::optional<pf::Bytes> VLSecurityManager::generateRandomPrivateKey(pf::Error* error) {
    return VLCrypto::dataWithRandomBytesOfLength(kPrivateKeyLength, error);
}

// Each default-constructed manager gets its own identifier, so saving it over another journal's
// file is refused as a conflict.
VLSecurityManager::VLSecurityManager() : keyUUID_(pf::makeUUIDString()) {}

VLSecurityManager::VLSecurityManager(std::string keyUUID) : keyUUID_(std::move(keyUUID)) {}

std::shared_ptr<VLSecurityManager> VLSecurityManager::initWithSecurityFileURL(const pf::URL& url,
                                                                              pf::Error* error) {
    auto plist = readSecurityFile(url, error);
    if (!plist) {
        return nullptr;
    }
    return initWithPropertyList(*plist);
}

std::shared_ptr<VLSecurityManager> VLSecurityManager::initWithPropertyList(const pf::Value& plist) {
    const auto* dictionary = plist.dictionary();
    const auto* keyUUID = keyUUIDOf(plist);
    if (!dictionary || !keyUUID) {
        return nullptr;
    }
    std::shared_ptr<VLSecurityManager> manager(new VLSecurityManager(*keyUUID));
    for (const auto& [key, value] : *dictionary) {
        // Only keys this class does not write itself are kept aside; the two others are rebuilt
        // from the members on saving.
        if (key != kKeyUUIDKey && key != kContainersKey) {
            manager->otherKeys_.emplace(key, value);
        }
    }
    // A file without a container dictionary is still accepted and gives a manager with no
    // containers.
    if (const auto* containers = plist[kContainersKey].dictionary()) {
        for (const auto& [name, entry] : *containers) {
            if (auto container = VLSecureKeyContainer::initWithPropertyList(entry)) {
                manager->keyContainers_.emplace(name, std::move(container));
            } else {
                // Kept exactly as read under its name, so that propertyList() can write it back.
                manager->unreadableContainers_.emplace(name, entry);
            }
        }
    }
    return manager;
}

pf::Value VLSecurityManager::propertyList() const {
    // The raw entries go in first so that a usable container of the same name replaces its raw
    // entry, for instance one added through keyContainers() after loading.
    pf::Value::Dictionary containers = unreadableContainers_;
    for (const auto& [name, container] : keyContainers_) {
        // keyContainers() hands out the map for changing, so a null pointer may have been put in;
        // such a name is passed over.
        if (container) {
            containers.insert_or_assign(name, container->propertyList());
        }
    }
    pf::Value::Dictionary plist = otherKeys_;
    plist.insert_or_assign(kKeyUUIDKey, keyUUID_);
    plist.insert_or_assign(kContainersKey, std::move(containers));
    return plist;
}

bool VLSecurityManager::saveToFileURL(const pf::URL& url, pf::Error* error) const {
    // A separate error, because a missing file is the normal first save and must not show up in
    // the caller's `error`.
    pf::Error readError;
    if (auto existing = readSecurityFile(url, &readError)) {
        const auto* existingUUID = keyUUIDOf(*existing);
        if (!existingUUID) {
            return pf::setError(error, conflictError(url, nullptr,
                                                     "The existing security file has no key "
                                                     "identifier."));
        }
        // With "A" on disk and "B" here, the save stops: overwriting would replace the containers
        // of a different key.
        if (*existingUUID != keyUUID_) {
            return pf::setError(error, conflictError(url, nullptr,
                                                     "The existing security file belongs to "
                                                     "another journal key."));
        }
    } else if (!pf::FileManager::isFileNotFoundError(readError)) {
        // Unreadable is not absent: the file may hold the only copy of the key containers.
        return pf::setError(
            error, conflictError(url, &readError, "The existing security file cannot be read."));
    }
    auto xml = pf::PropertyList::writeXML(propertyList(), error);
    if (!xml) {
        return false;
    }
    return pf::FileManager::writeFile(url.path(), *xml, error);
}

// Also nullptr when the file had a master entry that could not be read, since that one sits in
// unreadableContainers_.
std::shared_ptr<VLSecureKeyContainer> VLSecurityManager::masterContainer() const {
    auto found = keyContainers_.find(kMasterName);
    return found == keyContainers_.end() ? nullptr : found->second;
}

void VLSecurityManager::setMasterContainer(std::shared_ptr<VLSecureKeyContainer> container) {
    // Without this, removing the master container would not last: propertyList() would write the
    // unreadable entry of that name back.
    unreadableContainers_.erase(kMasterName);
    if (container) {
        keyContainers_.insert_or_assign(kMasterName, std::move(container));
    } else {
        keyContainers_.erase(kMasterName);
    }
}

// The keychain stand-in: query checking, matching, and the private items file.
#include "platform/security/Keychain.h"

#include <sys/stat.h>

#include <algorithm>
#include <set>

#include "platform/foundation/Container.h"
#include "platform/foundation/FileManager.h"
#include "platform/foundation/Log.h"
#include "platform/foundation/PropertyList.h"

namespace pf {
namespace {

// Belongs to neither attribute set, so a caller's dictionary that names it is refused, and
// resultFor strips it from results.
constexpr const char* kReferenceKey = "pf_ref";  // internal: the item's persistent number

// An attribute outside its class's set makes the whole call fail with errSecParam: a server on a
// generic item, for example.
const std::set<std::string, std::less<>> kGenericAttributes = {
    kSecAttrAccount, kSecAttrService, kSecAttrLabel, kSecAttrAccessible, kSecAttrType};
const std::set<std::string, std::less<>> kInternetAttributes = {
    kSecAttrAccount,    kSecAttrServer, kSecAttrSecurityDomain,     kSecAttrProtocol,
    kSecAttrPort,       kSecAttrPath,   kSecAttrAuthenticationType, kSecAttrLabel,
    kSecAttrAccessible, kSecAttrType};
// Label, accessibility and type are not part of the key, so two items that differ only in those
// collide.
const std::vector<std::string> kGenericPrimaryKey = {kSecAttrAccount, kSecAttrService};
const std::vector<std::string> kInternetPrimaryKey = {
    kSecAttrAccount,  kSecAttrSecurityDomain,     kSecAttrServer,
    kSecAttrProtocol, kSecAttrAuthenticationType, kSecAttrPort,
    kSecAttrPath};

// The parsed form of a caller's dictionary, used alike for a search, a new item and a set of
// changes.
struct Query {
    std::string itemClass;
    Value::Dictionary attributes;
    std::optional<Value::Data> reference;
    std::optional<Value::Data> data;
    bool returnData = false;
    bool returnAttributes = false;
    bool returnReference = false;
    bool all = false;
    // Set once a return or limit key is seen, even one whose flag is false; update and remove
    // refuse such queries.
    bool hasReturnOrLimit = false;
};

enum class Use { Match, Add, Update };

bool isAttributeOf(const std::string& itemClass, std::string_view key) {
    const auto& allowed =
        itemClass == kSecClassGenericPassword ? kGenericAttributes : kInternetAttributes;
    return allowed.find(key) != allowed.end();
}

// Expects a key that isAttributeOf has accepted; whatever is not one of the two integer attributes
// must be a string.
bool validAttributeValue(std::string_view key, const Value& value) {
    bool integer = key == kSecAttrPort || key == kSecAttrType;
    return integer ? value.integer().has_value() : value.string() != nullptr;
}

bool readFlag(const Value& value, bool* out) {
    if (!value.boolean()) {
        return false;
    }
    *out = *value.boolean();
    return true;
}

// One key of a query or attribute dictionary; false for a key or value the call cannot take.
bool readKey(const std::string& key, const Value& value, Use use, Query* out) {
    // The attribute is stored before its value is checked, so after a false return the Query is
    // half filled and must be dropped, as the callers of parse do.
    if (isAttributeOf(out->itemClass, key)) {
        out->attributes.emplace(key, value);
        return validAttributeValue(key, value);
    }
    if (key == kSecValueData) {
        out->data = value.data() ? std::optional(*value.data()) : std::nullopt;
        return value.data() != nullptr;
    }
    // A reference can only select existing items; a new item gets its own from nextReference_, and
    // an update cannot replace it.
    if (key == kSecValuePersistentRef) {
        out->reference = value.data() ? std::optional(*value.data()) : std::nullopt;
        return use == Use::Match && value.data();
    }
    // What remains are return and limit keys, which a set of changes cannot carry.
    if (use == Use::Update) {
        return false;
    }
    out->hasReturnOrLimit = true;
    if (key == kSecReturnData) {
        return readFlag(value, &out->returnData);
    }
    if (key == kSecReturnAttributes) {
        return readFlag(value, &out->returnAttributes);
    }
    if (key == kSecReturnPersistentRef) {
        return readFlag(value, &out->returnReference);
    }
    // A limit in an Add call, or one that is not a string, falls through to the final false.
    if (key == kSecMatchLimit && use == Use::Match && value.string()) {
        out->all = *value.string() == kSecMatchLimitAll;
        return out->all || *value.string() == kSecMatchLimitOne;
    }
    return false;
}

// The class is settled before the loop because readKey needs it to choose the attribute set,
// whatever order the dictionary iterates in. For Use::Update the caller must have put the class
// into out->itemClass beforehand.
bool parse(const Value::Dictionary& dictionary, Use use, Query* out) {
    if (use != Use::Update) {
        auto it = dictionary.find(kSecClass);
        if (it == dictionary.end() || !it->second.string() ||
            (*it->second.string() != kSecClassGenericPassword &&
             *it->second.string() != kSecClassInternetPassword)) {
            return false;
        }
        out->itemClass = *it->second.string();
    }
    for (const auto& [key, value] : dictionary) {
        if (key != kSecClass && !readKey(key, value, use, out)) {
            return false;
        }
    }
    // The loop passes over the class key, so a set of changes that names a class is turned down
    // here, even if the class is the same.
    return use != Use::Update || dictionary.find(kSecClass) == dictionary.end();
}

// References are computed from the item's number, not stored: number 7 gives the bytes of
// "pf-keychain-item-7". Callers may keep these bytes, so a change of the text would stop old
// references from matching.
Value::Data referenceData(int64_t number) {
    std::string text = "pf-keychain-item-" + std::to_string(number);
    return Value::Data(text.begin(), text.end());
}

// Conditions are joined by "and", and an item that lacks a queried attribute does not match. A
// query with nothing but a class matches every item of that class.
bool matches(const Value& item, const Query& query) {
    if (item[kSecClass].string() == nullptr || *item[kSecClass].string() != query.itemClass) {
        return false;
    }
    for (const auto& [key, value] : query.attributes) {
        const Value* have = item.find(key);
        if (!have || !(*have == value)) {
            return false;
        }
    }
    return !query.reference || referenceData(*item[kReferenceKey].integer()) == *query.reference;
}

// Items of different classes never collide; past that test both share a class, so either one can
// choose the key list.
bool samePrimaryKey(const Value& a, const Value& b) {
    if (!(a[kSecClass] == b[kSecClass])) {
        return false;
    }
    const auto& keys = *a[kSecClass].string() == kSecClassGenericPassword ? kGenericPrimaryKey
                                                                          : kInternetPrimaryKey;
    return std::all_of(keys.begin(), keys.end(),
                       [&](const std::string& key) { return a[key] == b[key]; });
}

// skip is the index of the item itself when it is already in the list; a value past the end, such
// as items.size(), compares against all of them.
bool collides(const Value::Array& items, const Value& item, size_t skip) {
    for (size_t i = 0; i < items.size(); ++i) {
        if (i != skip && samePrimaryKey(items[i], item)) {
            return true;
        }
    }
    return false;
}

// Asked for data alone, gives the bare data; asked for nothing, an empty Value. Attributes or a
// reference bring a dictionary, which holds the attributes even when only the reference was
// requested.
Value resultFor(const Value& item, const Query& query) {
    if (!query.returnAttributes && !query.returnReference) {
        return query.returnData ? item[kSecValueData] : Value();
    }
    Value::Dictionary out = *item.dictionary();
    out.erase(kReferenceKey);
    if (!query.returnData) {
        out.erase(kSecValueData);
    }
    if (query.returnReference) {
        out.emplace(kSecValuePersistentRef, referenceData(*item[kReferenceKey].integer()));
    }
    return out;
}

struct StandardSlot {
    std::mutex mutex;
    std::shared_ptr<Keychain> keychain;
};

}  // namespace

// The slot is allocated once and never freed, so it remains usable while other static objects are
// being destroyed. When the container's folder changes a new Keychain takes its place, and callers
// still holding the old one keep it alive through their shared_ptr.
std::shared_ptr<Keychain> Keychain::standard() {
    static StandardSlot* slot = new StandardSlot;
    std::string folder = Container::current()->libraryPath() + "/Keychains";
    std::lock_guard lock(slot->mutex);
    if (!slot->keychain || slot->keychain->folder_ != folder) {
        slot->keychain = std::make_shared<Keychain>(folder);
    }
    return slot->keychain;
}

// file_ is built from the member folder_, since the parameter has been moved from by then; this
// relies on folder_ being declared before file_.
Keychain::Keychain(std::string folder)
    : folder_(std::move(folder)), file_(folder_ + "/keychain.plist") {}

// Call with mutex_ held. The file is read once per Keychain; a failure leaves loaded_ false, so
// the next call tries again and nothing is saved over a file that could not be read.
OSStatus Keychain::load() {
    if (loaded_) {
        return errSecSuccess;
    }
    Error error;
    std::optional<std::string> bytes = FileManager::contentsOfFile(file_, &error);
    // A file that does not exist is simply an empty keychain: items_ stays empty and numbering
    // starts at 1.
    if (!bytes && !FileManager::isFileNotFoundError(error)) {
        log("Keychain: cannot read %s (%s)", file_.c_str(), error.debugDescription().c_str());
        return errSecIO;
    }
    if (bytes) {
        std::optional<Value> list = PropertyList::read(*bytes);
        if (!list || !list->find("items") || !(*list)["items"].array() ||
            !(*list)["nextReference"].integer()) {
            // Never rewritten: a damaged file keeps what can still be rescued from it.
            log("Keychain: %s is damaged; refusing to use it", file_.c_str());
            return errSecDecode;
        }
        items_ = *(*list)["items"].array();
        nextReference_ = *(*list)["nextReference"].integer();
    }
    loaded_ = true;
    return errSecSuccess;
}

// Call with mutex_ held and after load. items_ is replaced only once the write has succeeded, so
// callers pass a changed copy and a failed write leaves the items in memory as they were.
// nextReference_ is taken from the member, so add must raise it first.
OSStatus Keychain::save(const Value::Array& items) {
    Error error;
    Value list(
        Value::Dictionary{{"version", 1}, {"nextReference", nextReference_}, {"items", items}});
    std::optional<Value::Data> bytes = PropertyList::writeBinary(list, &error);
    // The mode is set on each save, which also tightens a folder that existed before with wider
    // permissions.
    bool written = bytes && FileManager::createDirectory(folder_, true, &error) &&
                   ::chmod(folder_.c_str(), 0700) == 0;
    if (written) {
        ::chmod(file_.c_str(), 0600);  // an older file may have been readable by others
        std::string_view view(reinterpret_cast<const char*>(bytes->data()), bytes->size());
        written = FileManager::writeFile(file_, view, &error, 0600);
    }
    if (!written) {
        log("Keychain: cannot write %s (%s)", file_.c_str(), error.localizedDescription.c_str());
        return errSecIO;
    }
    items_ = items;
    return errSecSuccess;
}

// The result is cleared first, so on any error the caller finds an empty Value and not a leftover.
// Parsing touches only the arguments and therefore runs before the lock is taken.
OSStatus Keychain::copyMatching(const Value::Dictionary& dictionary, Value* result) {
    if (result) {
        *result = Value();
    }
    Query query;
    if (!parse(dictionary, Use::Match, &query)) {
        return errSecParam;
    }
    std::lock_guard lock(mutex_);
    if (OSStatus status = load(); status != errSecSuccess) {
        return status;
    }
    Value::Array found;
    for (const Value& item : items_) {
        if (matches(item, query)) {
            found.push_back(resultFor(item, query));
            // Without kSecMatchLimitAll the first match in stored order, the oldest one, is
            // enough.
            if (!query.all) {
                break;
            }
        }
    }
    if (found.empty()) {
        return errSecItemNotFound;
    }
    // found is not empty here, so front() is valid. With kSecMatchLimitAll even a single match
    // comes back as an array of one.
    if (result) {
        *result = query.all ? Value(std::move(found)) : std::move(found.front());
    }
    return errSecSuccess;
}

OSStatus Keychain::add(const Value::Dictionary& attributes, Value* result) {
    if (result) {
        *result = Value();
    }
    Query query;
    if (!parse(attributes, Use::Add, &query) || query.reference) {
        return errSecParam;
    }
    std::lock_guard lock(mutex_);
    if (OSStatus status = load(); status != errSecSuccess) {
        return status;
    }
    Value::Dictionary fields = query.attributes;
    fields.emplace(kSecClass, query.itemClass);
    if (query.data) {
        fields.emplace(kSecValueData, *query.data);
    }
    fields.emplace(kReferenceKey, nextReference_);
    Value item(std::move(fields));
    // The new item is not in the list yet, so items_.size() as the index skips nothing.
    if (collides(items_, item, items_.size())) {
        return errSecDuplicateItem;
    }
    Value::Array items = items_;
    items.push_back(item);
    // Raised before save so that the file records the next free number: the first item gets 1 and
    // the file says 2. If the save fails the number is passed over, which leaves a gap but never
    // gives two items the same reference.
    ++nextReference_;
    if (OSStatus status = save(items); status != errSecSuccess) {
        return status;
    }
    if (result) {
        *result = resultFor(item, query);
    }
    return errSecSuccess;
}

// All or nothing: changes are made to a copy, checked for collisions and then saved, so an error
// part way leaves items_ as it was.
OSStatus Keychain::update(const Value::Dictionary& dictionary,
                          const Value::Dictionary& attributesToUpdate) {
    Query query;
    if (!parse(dictionary, Use::Match, &query) || query.hasReturnOrLimit) {
        return errSecParam;
    }
    Query change;
    // Gives parse the class it needs, as the changes themselves may not name one.
    change.itemClass = query.itemClass;
    if (!parse(attributesToUpdate, Use::Update, &change)) {
        return errSecParam;
    }
    std::lock_guard lock(mutex_);
    if (OSStatus status = load(); status != errSecSuccess) {
        return status;
    }
    Value::Array items = items_;
    bool any = false;
    for (Value& item : items) {
        if (matches(item, query)) {
            any = true;
            for (const auto& [key, value] : change.attributes) {
                item.set(key, value);
            }
            if (change.data) {
                item.set(kSecValueData, *change.data);
            }
        }
    }
    if (!any) {
        return errSecItemNotFound;
    }
    // Checked only after all changes are in, since changed items can collide with each other too.
    // With accounts "a" and "b" under one service, a query by service that sets the account to "c"
    // makes them equal and returns errSecDuplicateItem.
    for (size_t i = 0; i < items.size(); ++i) {
        if (collides(items, items[i], i)) {
            return errSecDuplicateItem;
        }
    }
    return save(items);
}

// Keeps what does not match and saves that list. A query with only a class empties the whole
// class.
OSStatus Keychain::remove(const Value::Dictionary& dictionary) {
    Query query;
    if (!parse(dictionary, Use::Match, &query) || query.hasReturnOrLimit) {
        return errSecParam;
    }
    std::lock_guard lock(mutex_);
    if (OSStatus status = load(); status != errSecSuccess) {
        return status;
    }
    Value::Array items;
    std::copy_if(items_.begin(), items_.end(), std::back_inserter(items),
                 [&](const Value& item) { return !matches(item, query); });
    // Equal sizes mean nothing matched, so the file is not rewritten.
    if (items.size() == items_.size()) {
        return errSecItemNotFound;
    }
    return save(items);
}

// Like the three calls below, looks up the standard keychain each time, so it follows a change of
// container.
OSStatus SecItemCopyMatching(const Value::Dictionary& query, Value* result) {
    return Keychain::standard()->copyMatching(query, result);
}

OSStatus SecItemAdd(const Value::Dictionary& attributes, Value* result) {
    return Keychain::standard()->add(attributes, result);
}

OSStatus SecItemUpdate(const Value::Dictionary& query,
                       const Value::Dictionary& attributesToUpdate) {
    return Keychain::standard()->update(query, attributesToUpdate);
}

OSStatus SecItemDelete(const Value::Dictionary& query) {
    return Keychain::standard()->remove(query);
}

}  // namespace pf

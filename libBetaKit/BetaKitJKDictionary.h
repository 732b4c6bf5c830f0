// BetaKitJKDictionary: the dictionary the JSON reader builds, an open-addressing hash table
// whose capacity comes from a fixed table of sizes and whose enumeration follows slot order.
#pragma once

#include <cstddef>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "libBetaKit/BKValue.h"

class BetaKitJKDictionary final : public BKObject {
  public:
    struct Entry {
        size_t keyHash = 0;
        BKValue key;  // nil in an empty slot
        BKValue object;
    };

    // The smallest table capacity not below floor(count × 1.33).
    static size_t capacityForCount(size_t count);

    static std::shared_ptr<BetaKitJKDictionary> make(size_t capacity, bool mutableDictionary);
    static std::shared_ptr<BetaKitJKDictionary> mutableDictionary() { return make(0, true); }

    BKValue::Kind kind() const override { return BKValue::Kind::Dictionary; }

    size_t count() const { return count_; }
    size_t capacity() const { return table_.size(); }
    size_t mutations() const { return mutations_; }
    bool isMutable() const { return mutations_ != 0; }

    BKValue objectForKey(const BKValue& key) const;
    BKValue objectForKey(const std::string& key) const {
        return objectForKey(BKValue::string(key));
    }
    // Fills `objects` and `keys` (either may be null) in slot order.
    void getObjectsAndKeys(BKValue* objects, BKValue* keys) const;
    // Calls `body` with each key and object in slot order; a change meanwhile is an error.
    void forEach(const std::function<void(const BKValue& key, const BKValue& object)>& body) const;
    const std::vector<Entry>& slots() const { return table_; }

    void setObject(BKValue object, BKValue key);
    void setObject(BKValue object, const std::string& key) {
        setObject(std::move(object), BKValue::string(key));
    }
    void removeObjectForKey(const BKValue& key);

    // The reader's insertion: no mutability check, the hash given, the last value wins.
    void addEntry(size_t keyHash, BKValue key, BKValue object);

    BKValue copy() const;
    BKValue mutableCopy() const;

    bool isEqualToDictionary(const BetaKitJKDictionary& other) const;
    std::string description() const;

    BetaKitJKDictionary(size_t capacity, bool mutableDictionary);

  private:
    ptrdiff_t slotForKey(size_t keyHash, const BKValue& key) const;
    void removeSlot(size_t slot);
    void insertIntoEmptySlot(Entry entry);
    void checkMutable(const char* selector) const;
    void bumpMutations();

    std::vector<Entry> table_;
    size_t count_ = 0;
    size_t mutations_ = 0;
};

// Walks a dictionary's keys in slot order; holds the dictionary while it lives.
class BetaKitJKDictionaryEnumerator {
  public:
    explicit BetaKitJKDictionaryEnumerator(std::shared_ptr<const BetaKitJKDictionary> dictionary)
        : collection_(std::move(dictionary)) {}
    BKValue nextObject();  // nil at the end
    std::vector<BKValue> allObjects();

  private:
    std::shared_ptr<const BetaKitJKDictionary> collection_;
    size_t nextObject_ = 0;
};

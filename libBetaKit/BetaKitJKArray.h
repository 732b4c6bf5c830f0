// BetaKitJKArray: the array the JSON reader builds; immutable unless the reader was asked for
// mutable results, with a change counter that enumeration watches.
#pragma once

#include <cstddef>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "libBetaKit/BKValue.h"

class BetaKitJKArray final : public BKObject {
  public:
    // `mutableArray` false gives an immutable array (mutations 0).
    static std::shared_ptr<BetaKitJKArray> make(std::vector<BKValue> objects, bool mutableArray);
    static std::shared_ptr<BetaKitJKArray> mutableArray() { return make({}, true); }

    BKValue::Kind kind() const override { return BKValue::Kind::Array; }

    size_t count() const { return objects_.size(); }
    size_t capacity() const { return capacity_; }
    size_t mutations() const { return mutations_; }
    bool isMutable() const { return mutations_ != 0; }

    const BKValue& objectAtIndex(size_t index) const;
    // Copies `length` elements from `location` into `out`.
    void getObjects(BKValue* out, size_t location, size_t length) const;
    const std::vector<BKValue>& objects() const { return objects_; }
    // Calls `body` for each element; a change made meanwhile is a programming error.
    void forEach(const std::function<void(const BKValue&)>& body) const;

    void insertObject(BKValue object, size_t index);
    void addObject(BKValue object) { insertObject(std::move(object), count()); }
    void removeObjectAtIndex(size_t index);
    void replaceObjectAtIndex(size_t index, BKValue object);

    // Immutable: the array itself. Mutable: a new immutable array with the same contents.
    BKValue copy() const;
    BKValue mutableCopy() const;

    bool isEqualToArray(const BetaKitJKArray& other) const;
    std::string description() const;

    explicit BetaKitJKArray(std::vector<BKValue> objects, bool mutableArray);

  private:
    void checkMutable(const char* selector) const;
    void bumpMutations();

    std::vector<BKValue> objects_;
    size_t capacity_ = 0;
    size_t mutations_ = 0;
};

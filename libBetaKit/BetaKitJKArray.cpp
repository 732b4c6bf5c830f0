// BetaKitJKArray: element storage, bounds and mutability checks.
#include "libBetaKit/BetaKitJKArray.h"

#include <cstdio>

#include "libBetaKit/BKRaise.h"

namespace {

// Keeps an ordered list of values in a vector and turns misuse into raised exceptions. One
// counter, mutations_, does two jobs: zero marks the array immutable, and any other value moves on
// with each edit so that forEach can notice it. Each mutator calls checkMutable first, then tests
// its arguments, edits, and ends with bumpMutations, so a rejected call leaves the contents as
// they were.
std::string format(const char* fmt, const char* selector, size_t a, size_t b) {
    char buf[256];
    std::snprintf(buf, sizeof buf, fmt, "BetaKitJKArray", selector, a, b);
    return buf;
}

}  // namespace

std::shared_ptr<BetaKitJKArray> BetaKitJKArray::make(std::vector<BKValue> objects,
                                                     bool mutableArray) {
    return std::make_shared<BetaKitJKArray>(std::move(objects), mutableArray);
}

// capacity_ reads the member, not the parameter, which has been moved from by then; this relies on
// objects_ being declared before capacity_ in the class.
BetaKitJKArray::BetaKitJKArray(std::vector<BKValue> objects, bool mutableArray)
    : objects_(std::move(objects)), capacity_(objects_.size()), mutations_(mutableArray ? 1 : 0) {
    objects_.reserve(capacity_);
}

const BKValue& BetaKitJKArray::objectAtIndex(size_t index) const {
    if (index >= objects_.size()) {
        BKRaise(kBKRangeException, format("*** -[%s %s]: index (%lu) beyond bounds (%lu)",
                                          "objectAtIndex:", index, objects_.size()));
    }
    return objects_[index];
}

void BetaKitJKArray::getObjects(BKValue* out, size_t location, size_t length) const {
    if (out == nullptr && length > 0) {
        char buf[200];
        std::snprintf(buf, sizeof buf,
                      "*** -[BetaKitJKArray getObjects:range:]: pointer to objects array is NULL "
                      "but range length is %lu",
                      length);
        BKRaise(kBKRangeException, buf);
    }
    // Testing location first keeps the subtraction from wrapping, and subtracting instead of
    // adding stops a huge length from wrapping past the check. With 3 elements, location 3 and
    // length 0 pass and copy nothing, while location 2 and length 2 fail because 2 > 1.
    if (location > objects_.size() || length > objects_.size() - location) {
        BKRaise(kBKRangeException, format("*** -[%s %s]: index (%lu) beyond bounds (%lu)",
                                          "getObjects:range:", location + length, objects_.size()));
    }
    for (size_t i = 0; i < length; ++i) {
        out[i] = objects_[location + i];
    }
}

void BetaKitJKArray::forEach(const std::function<void(const BKValue&)>& body) const {
    size_t started = mutations_;
    for (size_t i = 0; i < objects_.size(); ++i) {
        // A copy, because the body may edit the array and so move or destroy the stored element.
        // The check after the call also follows the last element, so an edit made there still
        // raises.
        BKValue element = objects_[i];
        body(element);
        if (mutations_ != started) {
            BKRaise(kBKInvalidArgumentException,
                    "*** Collection <BetaKitJKArray> was mutated while being enumerated.");
        }
    }
}

void BetaKitJKArray::checkMutable(const char* selector) const {
    if (mutations_ == 0) {
        char buf[200];
        std::snprintf(buf, sizeof buf, "*** -[%s %s]: mutating method sent to immutable object",
                      "BetaKitJKArray", selector);
        BKRaise(kBKInternalInconsistencyException, buf);
    }
}

void BetaKitJKArray::bumpMutations() {
    // Wraps from the maximum to 1, never to 0, which would mean immutable.
    mutations_ = mutations_ == SIZE_MAX ? 1 : mutations_ + 1;
}

void BetaKitJKArray::insertObject(BKValue object, size_t index) {
    checkMutable("insertObject:atIndex:");
    if (!object) {
        BKRaise(kBKInvalidArgumentException,
                "*** -[BetaKitJKArray insertObject:atIndex:]: attempt to insert nil");
    }
    // An index equal to the count is allowed and appends, which addObject relies on; that is why
    // the message gives the bound as the count plus one.
    if (index > objects_.size()) {
        BKRaise(kBKRangeException, format("*** -[%s %s]: index (%lu) beyond bounds (%lu)",
                                          "insertObject:atIndex:", index, objects_.size() + 1));
    }
    // Adds 16 places when the insertion would leave none spare: an empty array goes to 16 on its
    // first object, and the 16th object takes it to 32.
    if (objects_.size() + 1 >= capacity_) {
        capacity_ += 16;
        objects_.reserve(capacity_);
    }
    objects_.insert(objects_.begin() + static_cast<ptrdiff_t>(index), std::move(object));
    bumpMutations();
}

void BetaKitJKArray::removeObjectAtIndex(size_t index) {
    checkMutable("removeObjectAtIndex:");
    if (index >= objects_.size()) {
        BKRaise(kBKRangeException, format("*** -[%s %s]: index (%lu) beyond bounds (%lu)",
                                          "removeObjectAtIndex:", index, objects_.size()));
    }
    objects_.erase(objects_.begin() + static_cast<ptrdiff_t>(index));
    bumpMutations();
}

void BetaKitJKArray::replaceObjectAtIndex(size_t index, BKValue object) {
    checkMutable("replaceObjectAtIndex:withObject:");
    if (!object) {
        BKRaise(kBKInvalidArgumentException,
                "*** -[BetaKitJKArray replaceObjectAtIndex:withObject:]: attempt to insert nil");
    }
    if (index >= objects_.size()) {
        BKRaise(kBKRangeException,
                format("*** -[%s %s]: index (%lu) beyond bounds (%lu)",
                       "replaceObjectAtIndex:withObject:", index, objects_.size()));
    }
    objects_[index] = std::move(object);
    // Counts as a change although the length stays the same, so a replacement inside forEach
    // raises too.
    bumpMutations();
}

BKValue BetaKitJKArray::copy() const {
    // Needs a shared_ptr owner, as make provides: shared_from_this throws on an object without
    // one.
    if (!isMutable()) {
        return BKValue(std::const_pointer_cast<BKObject>(shared_from_this()));
    }
    return BKValue(make(objects_, false));
}

BKValue BetaKitJKArray::mutableCopy() const {
    return BKValue(make(objects_, true));
}

bool BetaKitJKArray::isEqualToArray(const BetaKitJKArray& other) const {
    return objects_ == other.objects_;
}

std::string BetaKitJKArray::description() const {
    std::string s = "(";
    for (size_t i = 0; i < objects_.size(); ++i) {
        s += i ? ", " : "";
        s += objects_[i].description();
    }
    return s + ")";
}

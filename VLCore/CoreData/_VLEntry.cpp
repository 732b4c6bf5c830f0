/*
 * Gives typed access to the journal entry's attributes and tags, which the base object holds as
 * boxed values under string keys. Getters fetch by key and convert with the helpers from
 * ManagedValues.h; setters box the value and store it under the same key. The plain accessors go
 * through valueForKey and setValue, where VLEntry's overrides take part, while the primitive ones
 * use the base's primitive calls. VLEntry uses the primitive setters to fill a new row. Accessors
 * ending in Value replace a missing value with zero or false.
 */
#include "VLCore/CoreData/_VLEntry.h"

#include "VLCore/CoreData/ManagedValues.h"
#include "VLCore/CoreData/VLEntry.h"
#include "VLCore/CoreData/VLTag.h"

using namespace vlcoredata;
using A = VLEntryAttributes;

std::shared_ptr<VLEntry> _VLEntry::insertInManagedObjectContext(
    const std::shared_ptr<pf::ManagedObjectContext>& moc_) {
    // Asserted because the context is used at once to create the object.
    PF_ASSERT_PARAM(moc_);
    return moc_->insertNewObject<VLEntry>(entityName());
}

const pf::EntityDescription* _VLEntry::entityInManagedObjectContext(
    const std::shared_ptr<pf::ManagedObjectContext>& moc_) {
    PF_ASSERT_PARAM(moc_);
    // The context must already have a coordinator, as its model is where the entity is looked up.
    return moc_->persistentStoreCoordinator()->model()->entity(entityName());
}

// Links a scalar accessor's name to the attribute it is computed from: "starredValue" gives
// {"starred"}, while "starred" itself gives an empty list. A new scalar accessor over another
// attribute needs its own case here.
std::vector<std::string> _VLEntry::keyPathsForValuesAffectingValueForKey(std::string_view key) {
    if (key == "creationYearValue") {
        return {A::creationYear};
    }
    if (key == "isEntryDeletedValue") {
        return {A::isEntryDeleted};
    }
    if (key == "starredValue") {
        return {A::starred};
    }
    return {};
}

std::optional<pf::Date> _VLEntry::creationDate() const {
    return dateOf(valueForKey(A::creationDate));
}
// On a VLEntry, a change under this key also rewrites creationYear, and nullopt clears it. A year
// that should differ from the date's has to be set after the date.
void _VLEntry::setCreationDate(std::optional<pf::Date> value) {
    setValue(box(value), A::creationDate);
}

// Integers are read as 64 bits and narrowed here, so the stored year must lie within -32768 to
// 32767; 2013 passes unchanged.
std::optional<int16_t> _VLEntry::creationYear() const {
    auto v = integerOf(valueForKey(A::creationYear));
    return v ? std::optional<int16_t>(static_cast<int16_t>(*v)) : std::nullopt;
}
void _VLEntry::setCreationYear(std::optional<int16_t> value) {
    setValue(box(value), A::creationYear);
}
// A missing year reads as 0, the same as a stored 0; use creationYear() to tell them apart.
int16_t _VLEntry::creationYearValue() const {
    return creationYear().value_or(0);
}
void _VLEntry::setCreationYearValue(int16_t value) {
    setCreationYear(value);
}
// Reads through primitiveValueForKey, so it doesn't pass through VLEntry's valueForKey override.
int16_t _VLEntry::primitiveCreationYearValue() const {
    return static_cast<int16_t>(integerOf(primitiveValueForKey(A::creationYear)).value_or(0));
}
// awakeFromInsert uses this to set the year beside a creation date that it also writes as a
// primitive value.
void _VLEntry::setPrimitiveCreationYearValue(int16_t value) {
    setPrimitiveValue(pf::Value(value), A::creationYear);
}

std::optional<std::string> _VLEntry::entryText() const {
    return stringOf(valueForKey(A::entryText));
}
void _VLEntry::setEntryText(std::optional<std::string> value) {
    setValue(box(value), A::entryText);
}

std::optional<bool> _VLEntry::isEntryDeleted() const {
    return boolOf(valueForKey(A::isEntryDeleted));
}
void _VLEntry::setIsEntryDeleted(std::optional<bool> value) {
    setValue(box(value), A::isEntryDeleted);
}
// An entry without the flag counts as not deleted.
bool _VLEntry::isEntryDeletedValue() const {
    return isEntryDeleted().value_or(false);
}
// The bool converts to a filled optional, so false is stored as a value and doesn't clear the
// attribute.
void _VLEntry::setIsEntryDeletedValue(bool value) {
    setIsEntryDeleted(value);
}
bool _VLEntry::primitiveIsEntryDeletedValue() const {
    return boolOf(primitiveValueForKey(A::isEntryDeleted)).value_or(false);
}
void _VLEntry::setPrimitiveIsEntryDeletedValue(bool value) {
    setPrimitiveValue(pf::Value(value), A::isEntryDeleted);
}

// Handed out still boxed, without a conversion or type check; the caller has to look at what the
// value holds.
pf::Value _VLEntry::location() const {
    return valueForKey(A::location);
}
// The argument is already a boxed value, so it is moved in directly; an empty one is written like
// any other.
void _VLEntry::setLocation(pf::Value value) {
    setValue(std::move(value), A::location);
}

std::optional<pf::Date> _VLEntry::modified() const {
    return dateOf(valueForKey(A::modified));
}
void _VLEntry::setModified(std::optional<pf::Date> value) {
    setValue(box(value), A::modified);
}

std::optional<pf::Date> _VLEntry::photoModified() const {
    return dateOf(valueForKey(A::photoModified));
}
void _VLEntry::setPhotoModified(std::optional<pf::Date> value) {
    setValue(box(value), A::photoModified);
}

std::optional<bool> _VLEntry::starred() const {
    return boolOf(valueForKey(A::starred));
}
void _VLEntry::setStarred(std::optional<bool> value) {
    setValue(box(value), A::starred);
}
// Both a missing flag and a stored false read as not starred.
bool _VLEntry::starredValue() const {
    return starred().value_or(false);
}
void _VLEntry::setStarredValue(bool value) {
    setStarred(value);
}
bool _VLEntry::primitiveStarredValue() const {
    return boolOf(primitiveValueForKey(A::starred)).value_or(false);
}
void _VLEntry::setPrimitiveStarredValue(bool value) {
    setPrimitiveValue(pf::Value(value), A::starred);
}

std::optional<std::string> _VLEntry::uuid() const {
    return stringOf(valueForKey(A::uuid));
}
// The version 2 model declares this attribute unique, so giving two entries the same identifier
// brings that rule into play.
void _VLEntry::setUuid(std::optional<std::string> value) {
    setValue(box(value), A::uuid);
}

pf::Value _VLEntry::weather() const {
    return valueForKey(A::weather);
}
void _VLEntry::setWeather(pf::Value value) {
    setValue(std::move(value), A::weather);
}

// Builds a new vector on each call, so changing it doesn't change the relationship. The order is
// the one objectsForKey gives; orderedTags() sorts by popularity.
std::vector<std::shared_ptr<VLTag>> _VLEntry::tags() const {
    std::vector<std::shared_ptr<VLTag>> out;
    for (const auto& o : objectsForKey(VLEntryRelationships::tags)) {
        // Objects that aren't VLTag are left out, so the result can be shorter than the
        // relationship.
        if (auto tag = std::dynamic_pointer_cast<VLTag>(o)) {
            out.push_back(std::move(tag));
        }
    }
    return out;
}
void _VLEntry::setTags(const std::vector<std::shared_ptr<VLTag>>& tags) {
    // A vector of VLTag pointers doesn't convert to a vector of base pointers, so the elements are
    // converted one by one into a temporary.
    setObjects(std::vector<std::shared_ptr<pf::ManagedObject>>(tags.begin(), tags.end()),
               VLEntryRelationships::tags);
}
// Adds the tags one at a time in the given order; an empty list changes nothing.
void _VLEntry::addTags(const std::vector<std::shared_ptr<VLTag>>& tags) {
    for (const auto& tag : tags) {
        addTagsObject(tag);
    }
}
void _VLEntry::removeTags(const std::vector<std::shared_ptr<VLTag>>& tags) {
    for (const auto& tag : tags) {
        removeTagsObject(tag);
    }
}
void _VLEntry::addTagsObject(const std::shared_ptr<VLTag>& tag) {
    addObject(tag, VLEntryRelationships::tags);
}
void _VLEntry::removeTagsObject(const std::shared_ptr<VLTag>& tag) {
    removeObject(tag, VLEntryRelationships::tags);
}
pf::ToManySet<VLTag> _VLEntry::tagsSet() {
    // shared_from_this needs the entry to be owned by a shared_ptr already, so this can't be
    // called from a constructor.
    return pf::ToManySet<VLTag>(shared_from_this(), VLEntryRelationships::tags);
}

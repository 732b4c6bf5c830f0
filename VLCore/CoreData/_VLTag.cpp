/*
 * Gives typed access to a tag row's attributes and to the entries that carry the tag. Values are
 * kept by the base object under string keys; getters convert the boxed value and setters box it
 * again. Accessors ending in Value go through the optional ones and supply false or 0 for a
 * missing value, while the primitive ones use the base's primitive calls. The entries relationship
 * is the other side of the entry's tags in the model.
 */
#include "VLCore/CoreData/_VLTag.h"

#include "VLCore/CoreData/ManagedValues.h"
#include "VLCore/CoreData/VLEntry.h"
#include "VLCore/CoreData/VLTag.h"

using namespace vlcoredata;
using TagA = VLTagAttributes;

std::shared_ptr<VLTag> _VLTag::insertInManagedObjectContext(
    const std::shared_ptr<pf::ManagedObjectContext>& moc_) {
    // A null context would be dereferenced on the next line.
    PF_ASSERT_PARAM(moc_);
    return moc_->insertNewObject<VLTag>(entityName());
}

const pf::EntityDescription* _VLTag::entityInManagedObjectContext(
    const std::shared_ptr<pf::ManagedObjectContext>& moc_) {
    PF_ASSERT_PARAM(moc_);
    // Needs a context that has a coordinator, whose model is searched by entity name.
    return moc_->persistentStoreCoordinator()->model()->entity(entityName());
}

// Names the attribute behind a scalar accessor: "normalizedEntryCountValue" gives
// {"normalizedEntryCount"}. Keys without a case here give an empty list.
std::vector<std::string> _VLTag::keyPathsForValuesAffectingValueForKey(std::string_view key) {
    if (key == "isCanonicalValue") {
        return {TagA::isCanonical};
    }
    if (key == "normalizedEntryCountValue") {
        return {TagA::normalizedEntryCount};
    }
    return {};
}

// Three outcomes: true, false, or nullopt when no flag is stored.
std::optional<bool> _VLTag::isCanonical() const {
    return boolOf(valueForKey(TagA::isCanonical));
}
void _VLTag::setIsCanonical(std::optional<bool> value) {
    setValue(box(value), TagA::isCanonical);
}
// A tag without the flag counts as not canonical.
bool _VLTag::isCanonicalValue() const {
    return isCanonical().value_or(false);
}
void _VLTag::setIsCanonicalValue(bool value) {
    setIsCanonical(value);
}
// Same default as isCanonicalValue(), but read through the base's primitive call.
bool _VLTag::primitiveIsCanonicalValue() const {
    return boolOf(primitiveValueForKey(TagA::isCanonical)).value_or(false);
}
void _VLTag::setPrimitiveIsCanonicalValue(bool value) {
    setPrimitiveValue(pf::Value(value), TagA::isCanonical);
}

std::optional<std::string> _VLTag::name() const {
    return stringOf(valueForKey(TagA::name));
}
// nullopt clears the name; VLEntry::orderedTags() puts such a tag first among those with equal
// counts.
void _VLTag::setName(std::optional<std::string> value) {
    setValue(box(value), TagA::name);
}

// Kept at 64 bits from store to caller, so no narrowing happens here, unlike the entry's
// creationYear.
std::optional<int64_t> _VLTag::normalizedEntryCount() const {
    return integerOf(valueForKey(TagA::normalizedEntryCount));
}
void _VLTag::setNormalizedEntryCount(std::optional<int64_t> value) {
    setValue(box(value), TagA::normalizedEntryCount);
}
// A missing count reads as 0, so orderedTags() ranks such a tag with those that have no entries.
int64_t _VLTag::normalizedEntryCountValue() const {
    return normalizedEntryCount().value_or(0);
}
void _VLTag::setNormalizedEntryCountValue(int64_t value) {
    setNormalizedEntryCount(value);
}
int64_t _VLTag::primitiveNormalizedEntryCountValue() const {
    return integerOf(primitiveValueForKey(TagA::normalizedEntryCount)).value_or(0);
}
// Takes a plain integer, so it can store 0 but can't clear the attribute.
void _VLTag::setPrimitiveNormalizedEntryCountValue(int64_t value) {
    setPrimitiveValue(pf::Value(value), TagA::normalizedEntryCount);
}

// Stored separately from name: setName doesn't update it, so code that changes one must see to the
// other.
std::optional<std::string> _VLTag::normalizedName() const {
    return stringOf(valueForKey(TagA::normalizedName));
}
void _VLTag::setNormalizedName(std::optional<std::string> value) {
    setValue(box(value), TagA::normalizedName);
}

// Collects the entries into a new vector in the order objectsForKey gives; no sorting is done.
std::vector<std::shared_ptr<VLEntry>> _VLTag::entries() const {
    std::vector<std::shared_ptr<VLEntry>> out;
    for (const auto& o : objectsForKey(VLTagRelationships::entries)) {
        // Relies on the model's factory creating VLEntry objects; others are skipped without an
        // error.
        if (auto entry = std::dynamic_pointer_cast<VLEntry>(o)) {
            out.push_back(std::move(entry));
        }
    }
    return out;
}
void _VLTag::setEntries(const std::vector<std::shared_ptr<VLEntry>>& entries) {
    // Copied into base pointers because setObjects takes a vector of those, and vectors of
    // different pointer types don't convert.
    setObjects(std::vector<std::shared_ptr<pf::ManagedObject>>(entries.begin(), entries.end()),
               VLTagRelationships::entries);
}
void _VLTag::addEntries(const std::vector<std::shared_ptr<VLEntry>>& entries) {
    for (const auto& entry : entries) {
        addEntriesObject(entry);
    }
}
// Works through the list entry by entry; an empty list does nothing.
void _VLTag::removeEntries(const std::vector<std::shared_ptr<VLEntry>>& entries) {
    for (const auto& entry : entries) {
        removeEntriesObject(entry);
    }
}
// Works from the tag's side of the relationship; VLEntry's addTagsObject is the counterpart from
// the entry's side.
void _VLTag::addEntriesObject(const std::shared_ptr<VLEntry>& entry) {
    addObject(entry, VLTagRelationships::entries);
}
void _VLTag::removeEntriesObject(const std::shared_ptr<VLEntry>& entry) {
    removeObject(entry, VLTagRelationships::entries);
}
pf::ToManySet<VLEntry> _VLTag::entriesSet() {
    // The tag must already be owned by a shared_ptr, or shared_from_this has nothing to share.
    return pf::ToManySet<VLEntry>(shared_from_this(), VLTagRelationships::entries);
}

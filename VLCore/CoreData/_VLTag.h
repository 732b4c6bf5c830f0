// Machine-style base of VLTag: the "Tag" entity's names and typed accessors over the object
// store. Behaviour belongs in VLTag.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "VLCore/CoreData/VLJournalModelNames.h"
#include "platform/coredata/ManagedObject.h"
#include "platform/coredata/ManagedObjectContext.h"
#include "platform/coredata/ToManySet.h"

// Both are only declared: VLTag derives from the class below, and VLEntry appears here just as a
// template argument. Code that looks inside either one needs its full header.
class VLEntry;
class VLTag;

class _VLTag : public pf::ManagedObject {
  public:
    // Inserts a new "Tag" into the context (which must be given).
    static std::shared_ptr<VLTag> insertInManagedObjectContext(
        const std::shared_ptr<pf::ManagedObjectContext>& moc_);
    static const char* entityName() { return kVLTagEntityName; }
    static const pf::EntityDescription* entityInManagedObjectContext(
        const std::shared_ptr<pf::ManagedObjectContext>& moc_);
    static std::vector<std::string> keyPathsForValuesAffectingValueForKey(std::string_view key);

    // The optional pair can carry nullopt, a tag with no value set. The plain bool forms below
    // cannot express that, so a caller that must tell false from unset has to read this one. The
    // entry count further down is split the same way.
    std::optional<bool> isCanonical() const;
    void setIsCanonical(std::optional<bool> value);
    bool isCanonicalValue() const;
    void setIsCanonicalValue(bool value);
    bool primitiveIsCanonicalValue() const;
    void setPrimitiveIsCanonicalValue(bool value);

    // May be nullopt, so test it before use, as isValidHashtag does when it rejects a tag without
    // a name.
    std::optional<std::string> name() const;
    void setName(std::optional<std::string> value);

    std::optional<int64_t> normalizedEntryCount() const;
    void setNormalizedEntryCount(std::optional<int64_t> value);
    int64_t normalizedEntryCountValue() const;
    void setNormalizedEntryCountValue(int64_t value);
    int64_t primitiveNormalizedEntryCountValue() const;
    void setPrimitiveNormalizedEntryCountValue(int64_t value);

    std::optional<std::string> normalizedName() const;
    void setNormalizedName(std::optional<std::string> value);

    // Returned by value: adding to or erasing from the vector does not edit the tag's entries,
    // while the shared pointers in it keep those entries alive.
    std::vector<std::shared_ptr<VLEntry>> entries() const;
    void setEntries(const std::vector<std::shared_ptr<VLEntry>>& entries);
    void addEntries(const std::vector<std::shared_ptr<VLEntry>>& entries);
    void removeEntries(const std::vector<std::shared_ptr<VLEntry>>& entries);
    void addEntriesObject(const std::shared_ptr<VLEntry>& entry);
    void removeEntriesObject(const std::shared_ptr<VLEntry>& entry);
    // Not const, unlike entries(), so it cannot be called through a const tag.
    pf::ToManySet<VLEntry> entriesSet();
};

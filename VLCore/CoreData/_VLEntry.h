// Machine-style base of VLEntry: the "JournalEntry" entity's names and typed accessors over
// the object store. Behaviour belongs in VLEntry.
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
#include "platform/foundation/Date.h"
#include "platform/foundation/Value.h"

// Forward declarations suffice because the signatures name these classes only as template
// arguments. VLEntry.h includes this header, so including it here would make a cycle.
class VLEntry;
class VLTag;

// Declares no data members: values live in the managed object under their keys, so accessors of
// one attribute work on the same stored value.
class _VLEntry : public pf::ManagedObject {
  public:
    // Inserts a new "JournalEntry" into the context (which must be given).
    static std::shared_ptr<VLEntry> insertInManagedObjectContext(
        const std::shared_ptr<pf::ManagedObjectContext>& moc_);
    // The model and the inserts both take the name from here, which keeps them in agreement.
    static const char* entityName() { return kVLEntryEntityName; }
    static const pf::EntityDescription* entityInManagedObjectContext(
        const std::shared_ptr<pf::ManagedObjectContext>& moc_);
    // The boxed attribute a scalar accessor ("starredValue") follows; empty for other keys.
    static std::vector<std::string> keyPathsForValuesAffectingValueForKey(std::string_view key);

    std::optional<pf::Date> creationDate() const;
    // Takes an optional so that nullopt can clear the date.
    void setCreationDate(std::optional<pf::Date> value);

    // Three ways to one attribute: the optional form shows whether a year is present, the Value
    // form turns a missing one into 0, and the primitive form does the same through the base's
    // primitive calls.
    std::optional<int16_t> creationYear() const;
    void setCreationYear(std::optional<int16_t> value);
    int16_t creationYearValue() const;
    void setCreationYearValue(int16_t value);
    int16_t primitiveCreationYearValue() const;
    void setPrimitiveCreationYearValue(int16_t value);

    std::optional<std::string> entryText() const;
    void setEntryText(std::optional<std::string> value);

    // nullopt means the flag was never set or was cleared, which the bool forms below report as
    // false.
    std::optional<bool> isEntryDeleted() const;
    void setIsEntryDeleted(std::optional<bool> value);
    bool isEntryDeletedValue() const;
    void setIsEntryDeletedValue(bool value);
    // Differs from isEntryDeletedValue() in the path it reads by, not in the default: both give
    // false for a missing flag.
    bool primitiveIsEntryDeletedValue() const;
    void setPrimitiveIsEntryDeletedValue(bool value);

    // A dictionary, or null.
    pf::Value location() const;
    // Takes the boxed value as it is; the type isn't checked here.
    void setLocation(pf::Value value);

    std::optional<pf::Date> modified() const;
    void setModified(std::optional<pf::Date> value);

    std::optional<pf::Date> photoModified() const;
    void setPhotoModified(std::optional<pf::Date> value);

    // Follows the same pattern as isEntryDeleted, with nullopt for a missing flag.
    std::optional<bool> starred() const;
    void setStarred(std::optional<bool> value);
    bool starredValue() const;
    void setStarredValue(bool value);
    bool primitiveStarredValue() const;
    void setPrimitiveStarredValue(bool value);

    // VLEntry gives a new row an identifier on insert, so setUuid is needed only to replace it, as
    // for an entry that already has one.
    std::optional<std::string> uuid() const;
    void setUuid(std::optional<std::string> value);

    // A dictionary, or null.
    pf::Value weather() const;
    void setWeather(pf::Value value);

    // A snapshot in a new vector; to change the relationship, use the functions below.
    std::vector<std::shared_ptr<VLTag>> tags() const;
    // Hands over the full list in one call, whereas addTags and removeTags go tag by tag.
    void setTags(const std::vector<std::shared_ptr<VLTag>>& tags);
    void addTags(const std::vector<std::shared_ptr<VLTag>>& tags);
    void removeTags(const std::vector<std::shared_ptr<VLTag>>& tags);
    void addTagsObject(const std::shared_ptr<VLTag>& tag);
    void removeTagsObject(const std::shared_ptr<VLTag>& tag);
    // Not const, because it passes on a shared pointer to this entry together with the
    // relationship's key.
    pf::ToManySet<VLTag> tagsSet();
};

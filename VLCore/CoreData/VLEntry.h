// One journal entry row of the index ("JournalEntry"), with the behaviour derived from its
// attributes: defaults for a new row, the year kept in step with the creation date, the
// month section key, the collapsed text and the tags by popularity.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "VLCore/CoreData/_VLEntry.h"

class VLEntry : public _VLEntry {
  public:
    // creationDate formatted "MMMM yyyy" ("March 2013") in the current locale and time zone;
    // nullopt without a date. One formatter serves every thread.
    std::optional<std::string> monthSection() const;
    // The same name for a creationDate value (as read from a fetch), without an object.
    static std::optional<std::string> monthSectionForDate(const std::optional<pf::Date>& date);
    // The names for many dates at once (one per date, nullopt for none).
    static std::vector<std::optional<std::string>> monthSectionsForDates(
        const std::vector<std::optional<pf::Date>>& dates);
    // The text without empty paragraphs, trimmed at both ends (not cached).
    std::string collapsedEntryText() const;
    // The tags by normalizedEntryCount, highest first, then by name.
    std::vector<std::shared_ptr<VLTag>> orderedTags() const;

    // Adds the derived key "monthSection" (the key fetched-results sections use).
    pf::Value valueForKey(std::string_view key) const override;

  protected:
    // A fresh identifier, not deleted, created now (and in this year), not starred, empty text.
    void awakeFromInsert() override;
    // Setting creationDate, by setCreationDate or by key, sets creationYear to its year in
    // the current calendar.
    void didChangeValueForKey(std::string_view key) override;
};

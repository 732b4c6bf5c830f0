// EntryEditBaseline: the entry's values as the editor last knew them on disk. Whatever the
// editor's copy holds that differs from them is its own change, not yet written; when another
// writer's copy replaces the editor's, those changes are carried onto it, so that neither
// side's change is lost.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "platform/foundation/Date.h"
#include "platform/foundation/TimeZone.h"
#include "platform/foundation/Value.h"

class VLJournalEntryFile;

class EntryEditBaseline {
  public:
    EntryEditBaseline() = default;
    explicit EntryEditBaseline(const VLJournalEntryFile& file);

    // Sets on `theirs` every value in which `ours` differs from this baseline. The tags merge
    // by name: the ones we added join theirs, the ones we removed leave them.
    void carryChanges(const VLJournalEntryFile& ours, VLJournalEntryFile& theirs) const;

  private:
    std::string string_;
    pf::Date creationDate_;
    std::optional<pf::TimeZone> timeZone_;
    bool isStarred_ = false;
    std::vector<std::string> tags_;
    std::optional<pf::Value::Dictionary> location_;
    std::optional<pf::Value::Dictionary> weather_;
};

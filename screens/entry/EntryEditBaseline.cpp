/*
 * Keeps a snapshot of an entry file's values and uses it to tell which values in one copy were
 * changed since, writing just those onto another copy. Single values are compared whole, and tags
 * are merged name by name. The photo is not in the snapshot, so the file's own dirty mark decides
 * for it. A snapshot must be taken before changes are carried onto the file it describes, or they
 * would pass for stored values.
 */
#include "screens/entry/EntryEditBaseline.h"

#include "VLCore/Model/VLJournalEntryFile.h"
#include "screens/entry/CaseInsensitiveStrings.h"

namespace {

// No tags and an empty list count as the same, so going from one to the other is no change.
std::vector<std::string> tagsOf(const VLJournalEntryFile& file) {
    return file.tags().value_or(std::vector<std::string>{});
}

// Tag names match without regard to case: "Travel" and "travel" are one tag.
bool contains(const std::vector<std::string>& names, const std::string& name) {
    return indexOfCaseInsensitiveString(names, name).has_value();
}

}  // namespace

EntryEditBaseline::EntryEditBaseline(const VLJournalEntryFile& file)
    : string_(file.string()),
      creationDate_(file.creationDate()),
      timeZone_(file.timeZone()),
      isStarred_(file.isStarred()),
      tags_(tagsOf(file)),
      location_(file.location()),
      weather_(file.weather()) {}

void EntryEditBaseline::carryChanges(const VLJournalEntryFile& ours,
                                     VLJournalEntryFile& theirs) const {
    if (ours.string() != string_) {
        theirs.setString(ours.string());
    }
    if (ours.creationDate() != creationDate_) {
        theirs.setCreationDate(ours.creationDate());
    }
    if (ours.timeZone() != timeZone_) {
        theirs.setTimeZone(ours.timeZone());
    }
    if (ours.isStarred() != isStarred_) {
        theirs.setIsStarred(ours.isStarred());
    }
    const std::vector<std::string> ourTags = tagsOf(ours);
    // An exact comparison: a new order or spelling also leads to the merge, though names match
    // without case there.
    if (ourTags != tags_) {
        std::vector<std::string> merged;
        // With Travel, Food in the baseline, travel, Work in ours and Travel, Food, Home in
        // theirs, the result is travel, Home, Work.
        for (const std::string& tag : tagsOf(theirs)) {
            // Removed here: gone; re-spelled here: ours; otherwise it stays as spelled there.
            const auto known = indexOfCaseInsensitiveString(tags_, tag);
            const auto kept = indexOfCaseInsensitiveString(ourTags, tag);
            if (known && !kept) {
                continue;
            }
            const bool respelled = known && kept && ourTags[*kept] != tags_[*known];
            if (!contains(merged, tag)) {
                merged.push_back(respelled ? ourTags[*kept] : tag);
            }
        }
        // A tag the baseline knew but theirs lacks was removed there and is not brought back.
        for (const std::string& tag : ourTags) {
            if (!contains(tags_, tag) && !contains(merged, tag)) {
                merged.push_back(tag);
            }
        }
        theirs.setTags(merged.empty() ? std::nullopt : std::optional(std::move(merged)));
    }
    // The dictionary goes over whole: one differing key replaces all of their location.
    if (ours.location() != location_) {
        theirs.setLocation(ours.location());
    }
    if (ours.weather() != weather_) {
        theirs.setWeather(ours.weather());
    }
    // A photo chosen or removed here and not yet written.
    if (ours.attachmentIsDirty(VLEntryFileTypePhoto)) {
        if (auto photo = ours.attachmentNamed(VLEntryFileTypePhoto)) {
            theirs.setAttachment(std::move(photo), VLEntryFileTypePhoto);
        } else {
            theirs.removeAttachmentNamed(VLEntryFileTypePhoto);
        }
    }
}

// Tags of index rows: one canonical spelling per lower-cased name with the group's entry
// count, lookups, and turning hashtags of entry texts into tags.
#include <algorithm>
#include <map>
#include <set>
#include <unordered_map>
#include <unordered_set>

#include "VLCore/CoreData/VLEntry.h"
#include "VLCore/CoreData/VLTag.h"
#include "VLCore/Model/StringHashtags.h"
#include "VLCore/Model/VLJournalIndex.h"
#include "VLCore/Model/VLJournalIndexInternal.h"
#include "VLCore/Model/VLJournalPackageFile.h"
#include "platform/coredata/ManagedObjectContext.h"
#include "platform/dispatch/DispatchQueue.h"
#include "platform/foundation/FileCoordinator.h"
#include "platform/foundation/Log.h"
#include "platform/foundation/UTF16.h"

namespace {

// Plain string order as the platform compares strings: by UTF-16 units.
bool utf16Less(const std::string& a, const std::string& b) {
    // Both sides are converted because UTF-8 byte order and UTF-16 unit order part ways above
    // U+FFFF. U+1F600 starts with the unit D83D and so sorts before U+FF5E here, although its
    // first UTF-8 byte F0 is larger than EF.
    return pf::UTF16::fromUTF8(a) < pf::UTF16::fromUTF8(b);
}

// Objects that are not a VLTag are dropped, so the result holds no null pointers. setTags and
// applyFileTags compare these pointers directly, which is why their tags have to come from the
// entry's own context.
std::vector<VLJournalIndex::TagPtr> tagsOf(const pf::ManagedObject& entry) {
    std::vector<VLJournalIndex::TagPtr> tags;
    for (const auto& object : entry.objectsForKey(VLEntryRelationships::tags)) {
        if (auto tag = std::dynamic_pointer_cast<VLTag>(object)) {
            tags.push_back(std::move(tag));
        }
    }
    return tags;
}

}  // namespace

// ---- canonical tags ------------------------------------------------------------------

void VLJournalIndex::setTags(const std::optional<std::vector<TagPtr>>& tags,
                             const EntryPtr& entry) {
    // An absent tag list means the same as an empty one: the entry loses all its tags. The entry
    // must belong to a context, since comparing, recounting and deleting below all happen there.
    PF_ASSERT_PARAM(entry);
    pf::ManagedObjectContext* context = entry->managedObjectContext();
    PF_ASSERT_PARAM(context);
    ContextPtr contextPtr = context->shared_from_this();

    // Null and repeated tags are dropped and the first occurrence keeps its place. Equality is by
    // object, so two tag rows that differ only in case both stay.
    std::vector<TagPtr> wanted;
    for (const TagPtr& tag : tags.value_or(std::vector<TagPtr>{})) {
        if (tag && std::find(wanted.begin(), wanted.end(), tag) == wanted.end()) {
            wanted.push_back(tag);
        }
    }
    // With current tags a, b and wanted tags b, c, added becomes c and removed becomes a. The
    // group of b is left alone because this entry still counts for it.
    std::vector<TagPtr> current = tagsOf(*entry);
    std::vector<TagPtr> added, removed;
    for (const TagPtr& tag : wanted) {
        if (std::find(current.begin(), current.end(), tag) == current.end()) {
            added.push_back(tag);
        }
    }
    for (const TagPtr& tag : current) {
        if (std::find(wanted.begin(), wanted.end(), tag) == wanted.end()) {
            removed.push_back(tag);
        }
    }
    // A different order alone is no change, so nothing is written and no group is recounted.
    if (added.empty() && removed.empty()) {
        return;
    }
    // Must come before the group updates below, because they count entries through the tags and
    // need the new set in place.
    entry->setObjects(std::vector<std::shared_ptr<pf::ManagedObject>>(wanted.begin(), wanted.end()),
                      VLEntryRelationships::tags);
    if (context == refreshContext_.load()) {
        return;  // the groups are repaired on the main context when the rows arrive there
    }
    for (const TagPtr& tag : added) {
        updateCanonicalTagForName(vlindex::stringValue(*tag, VLTagAttributes::name), contextPtr);
    }
    for (const TagPtr& tag : removed) {
        updateCanonicalTagForName(vlindex::stringValue(*tag, VLTagAttributes::name), contextPtr);
        // Deleting after the recount is harmless to the count, as a tag without entries adds
        // nothing to it. Such a tag also sorts last in its group, unless the rest of the group is
        // empty as well, so the canonical spelling normally sits on another tag.
        if (tag->objectIDsForKey(VLTagRelationships::entries).empty()) {
            context->deleteObject(tag);
        }
    }
}

// Finds the whole group through the normalized name, whatever spelling was passed in, and leaves
// the choice to updateCanonicalTagOfGroup. If the fetch fails, the stored flags and counts stay as
// they were.
void VLJournalIndex::updateCanonicalTagForName(const std::string& name, const ContextPtr& context) {
    PF_ASSERT_PARAM(context);
    pf::FetchRequest request(kVLTagEntityName,
                             vlindex::equalTo(VLTagAttributes::normalizedName,
                                              pf::Value(vlindex::normalizedTagName(name))));
    auto fetched = context->executeFetchRequest(request);
    if (fetched) {
        updateCanonicalTagOfGroup(*fetched);
    }
}

// Expects the complete group of tags that share a normalized name: the winner and the count are
// worked out from the passed tags alone, so a partial list would give a second canonical tag or
// too low a count.
void VLJournalIndex::updateCanonicalTagOfGroup(
    const std::vector<std::shared_ptr<pf::ManagedObject>>& tags) {
    if (tags.empty()) {
        return;
    }
    // Holds what the sort compares, read once per tag, so the comparisons need not ask the managed
    // objects again.
    struct Member {
        std::shared_ptr<pf::ManagedObject> tag;
        std::vector<pf::ObjectID> entries;
        std::string name;
    };
    std::vector<Member> group;
    // A set, because one entry may carry two spellings of the same name. Entries 1, 2 under one
    // tag and 2, 3 under another give a count of 3, not 4.
    std::unordered_set<pf::ObjectID> everyEntry;
    for (const auto& tag : tags) {
        Member member{tag, tag->objectIDsForKey(VLTagRelationships::entries),
                      vlindex::stringValue(*tag, VLTagAttributes::name)};
        everyEntry.insert(member.entries.begin(), member.entries.end());
        group.push_back(std::move(member));
    }
    // Most entries first, then the smaller name, so the outcome does not depend on fetch order
    // while the names differ. With "work" on 3 entries, "Work" on 3 and "WORK" on 5, "WORK" wins;
    // without it "Work" wins, as W (0x57) comes before w (0x77).
    std::sort(group.begin(), group.end(), [](const Member& a, const Member& b) {
        if (a.entries.size() != b.entries.size()) {
            return a.entries.size() > b.entries.size();
        }
        return utf16Less(a.name, b.name);
    });
    const auto count = static_cast<int64_t>(everyEntry.size());
    for (size_t i = 0; i < group.size(); ++i) {
        // Only the first after sorting is canonical, which also takes the flag from an earlier
        // winner. The count goes to every member, so it can be read from any spelling.
        vlindex::setIfDifferent(*group[i].tag, VLTagAttributes::isCanonical, pf::Value(i == 0));
        vlindex::setIfDifferent(*group[i].tag, VLTagAttributes::normalizedEntryCount,
                                pf::Value(count));
    }
}

// The tag comes back without a name. The callers here set the name and the normalized name at
// once, because lookups and group fetches search by these two.
VLJournalIndex::TagPtr VLJournalIndex::createTagInContext(const ContextPtr& context) {
    PF_ASSERT_PARAM(context);
    return context->insertNewObject<VLTag>(kVLTagEntityName);
}

// Takes one of two routes. In the refresh context the names are only noted, for applyPendingTags
// to link on the main context; in other contexts the tags are found or created and set right away.
void VLJournalIndex::applyFileTags(const EntryPtr& entry, const VLJournalEntryFile& file) {
    const std::vector<std::string> names = file.tags().value_or(std::vector<std::string>{});
    if (entry->managedObjectContext() == refreshContext_.load()) {
        // Keyed by object ID because the entry is looked up again in another context. A later file
        // for the same entry replaces the earlier names, and an empty list is kept too, since it
        // says that the tags have to go.
        batch_.pendingTagNames[entry->objectID()] = names;
        return;
    }
    std::vector<TagPtr> current = tagsOf(*entry);
    if (current.empty() && names.empty()) {
        return;
    }
    ContextPtr context = entry->managedObjectContext()->shared_from_this();
    std::vector<TagPtr> wanted;
    for (const std::string& name : names) {
        if (name.empty()) {
            continue;
        }
        // An exact lookup, not a canonical one: "work" in a file gets its own row even if "Work"
        // exists. The shared normalized name is what joins the two into one group.
        TagPtr tag = tagWithName(name, context);
        if (!tag) {
            tag = createTagInContext(context);
            tag->setValue(pf::Value(name), VLTagAttributes::name);
            tag->setValue(pf::Value(vlindex::normalizedTagName(name)),
                          VLTagAttributes::normalizedName);
        }
        if (std::find(wanted.begin(), wanted.end(), tag) == wanted.end()) {
            wanted.push_back(std::move(tag));
        }
    }
    // Wanted holds no duplicates, so equal size plus every wanted tag being among the current ones
    // is enough to prove that both sets are equal.
    bool same = wanted.size() == current.size() &&
                std::all_of(wanted.begin(), wanted.end(), [&](const TagPtr& tag) {
                    return std::find(current.begin(), current.end(), tag) != current.end();
                });
    if (!same) {
        setTags(wanted, entry);
    }
}

// Links the names that applyFileTags noted during a refresh to tags of the main context. It first
// gathers the names whose groups may be out of date, then sets the tags entry by entry, and
// repairs all touched groups in one go at the end.
void VLJournalIndex::applyPendingTags(const ContextPtr& main) {
    // Groups whose tags the pushed rows left (deleted rows, changed tag sets) need repair too.
    std::set<std::string> touched;
    for (const auto& changed : {main->insertedObjects(), main->updatedObjects()}) {
        for (const auto& object : changed) {
            if (auto tag = std::dynamic_pointer_cast<VLTag>(object)) {
                touched.insert(vlindex::stringValue(*tag, VLTagAttributes::name));
            }
        }
    }
    // Remembers each tag for the whole batch, so a name used by a thousand changed entries is
    // looked up once. It also keeps a name from being created twice.
    std::unordered_map<std::string, TagPtr> byName;
    auto tagNamed = [&](const std::string& name) {
        // The subscript inserts a null pointer for a new name, which stands for "not looked up
        // yet". Since this is a reference, the assignments below fill the map itself.
        TagPtr& tag = byName[name];
        if (!tag) {
            tag = tagWithName(name, main);
        }
        if (!tag) {
            tag = createTagInContext(main);
            tag->setValue(pf::Value(name), VLTagAttributes::name);
            tag->setValue(pf::Value(vlindex::normalizedTagName(name)),
                          VLTagAttributes::normalizedName);
        }
        return tag;
    };
    for (const auto& [objectID, names] : batch_.pendingTagNames) {
        auto entry = std::dynamic_pointer_cast<VLEntry>(main->existingObjectWithID(objectID));
        // The entry may have gone since its names were noted; its names are then dropped without
        // creating tags for them.
        if (!entry || entry->isDeleted()) {
            continue;
        }
        // Sets, so order and repeats in the file are no change: b, a, a equals a, b. Comparing
        // names rather than objects spares an unchanged entry the tag lookups.
        std::set<std::string> wanted;
        for (const std::string& name : names) {
            if (!name.empty()) {
                wanted.insert(name);
            }
        }
        std::set<std::string> current;
        for (const TagPtr& tag : tagsOf(*entry)) {
            current.insert(vlindex::stringValue(*tag, VLTagAttributes::name));
        }
        if (wanted == current) {
            continue;
        }
        std::vector<std::shared_ptr<pf::ManagedObject>> tags;
        for (const std::string& name : wanted) {
            tags.push_back(tagNamed(name));
        }
        entry->setObjects(tags, VLEntryRelationships::tags);
        // Both the old and the new names are noted, because the groups an entry leaves need a new
        // count just as those it joins do.
        touched.insert(current.begin(), current.end());
        touched.insert(wanted.begin(), wanted.end());
    }
    // Runs after the loop, so each group is counted once, with all entries already in their final
    // state.
    repairTagGroups(touched, main);
}

void VLJournalIndex::repairTagGroups(const std::set<std::string>& names,
                                     const ContextPtr& context) {
    // Spellings of one name collapse here: "Work" and "work" become a single group to repair.
    std::set<std::string> normalized;
    for (const std::string& name : names) {
        normalized.insert(vlindex::normalizedTagName(name));
    }
    if (normalized.empty()) {
        return;
    }
    // One fetch for every group instead of two for each: each fetch looks through all the
    // context holds, which after a large refresh is thousands of rows.
    pf::Expression list;
    list.value = pf::Value(pf::Value::Array(normalized.begin(), normalized.end()));
    pf::FetchRequest request(
        kVLTagEntityName,
        pf::Predicate::comparison(pf::Expression::keyPath(VLTagAttributes::normalizedName),
                                  pf::ComparisonOperator::In, std::move(list)));
    // Sorts the flat result back into groups by the stored normalized name. A failed fetch counts
    // as an empty result, so nothing is deleted or changed then.
    std::map<std::string, std::vector<std::shared_ptr<pf::ManagedObject>>> groups;
    for (auto& tag : context->executeFetchRequest(request).value_or(
             std::vector<std::shared_ptr<pf::ManagedObject>>{})) {
        groups[vlindex::stringValue(*tag, VLTagAttributes::normalizedName)].push_back(tag);
    }
    // Tags without entries are deleted first and only the rest compete for the canonical spelling.
    // If a whole group is empty, kept is empty too and updateCanonicalTagOfGroup returns at once.
    for (auto& [name, tags] : groups) {
        std::vector<std::shared_ptr<pf::ManagedObject>> kept;
        for (auto& tag : tags) {
            if (tag->objectIDsForKey(VLTagRelationships::entries).empty()) {
                context->deleteObject(tag);
            } else {
                kept.push_back(std::move(tag));
            }
        }
        updateCanonicalTagOfGroup(kept);
    }
}

// ---- lookups -------------------------------------------------------------------------

VLJournalIndex::TagPtr VLJournalIndex::tagWithName(const std::string& name,
                                                   const ContextPtr& context) const {
    return tagWithName(name, false, context);
}

VLJournalIndex::TagPtr VLJournalIndex::tagWithName(const std::string& name, bool canonical,
                                                   const ContextPtr& context) const {
    // The canonical search accepts any spelling and returns the group's chosen tag: "WORK" can
    // find "Work". The plain search wants the exact name. A group in which no tag carries the
    // canonical flag gives null in the canonical search, even though tags exist.
    PF_ASSERT_PARAM(context);
    pf::PredicatePtr predicate =
        canonical ? pf::Predicate::andPredicate(
                        {vlindex::equalTo(VLTagAttributes::normalizedName,
                                          pf::Value(vlindex::normalizedTagName(name))),
                         vlindex::equalTo(VLTagAttributes::isCanonical, pf::Value(true))})
                  : vlindex::equalTo(VLTagAttributes::name, pf::Value(name));
    pf::FetchRequest request(kVLTagEntityName, predicate);
    request.fetchLimit = 1;
    auto rows = context->executeFetchRequest(request);
    // A failed fetch and a name without a tag look the same to the caller: both give null.
    if (!rows || rows->empty()) {
        return nullptr;
    }
    return std::dynamic_pointer_cast<VLTag>(rows->front());
}

VLJournalIndex::TagPtr VLJournalIndex::tagWithName(const std::string& name) const {
    // The returned tag belongs to the index's own context; work in another context has to use an
    // overload that takes the context.
    return tagWithName(name, false, managedObjectContext_);
}

VLJournalIndex::TagPtr VLJournalIndex::canonicalTagWithName(const std::string& name) const {
    return tagWithName(name, true, managedObjectContext_);
}

// ---- hashtags ------------------------------------------------------------------------

std::set<std::string> VLJournalIndex::convertHashtagsInText(
    const std::string& text, const std::set<std::string>& ignoringTagNames) {
    return convertHashtagsInText(text, ignoringTagNames, managedObjectContext_);
}

std::set<std::string> VLJournalIndex::convertHashtagsInText(
    const std::string& text, const std::set<std::string>& ignoringTagNames,
    const ContextPtr& context) const {
    // Changes neither the text nor any tag: it only returns the names that should be added. Null
    // lookups are expected here, for hashtags that no tag matches yet.
    std::set<std::string> names;
    std::set<std::string> found = hashtags(text);
    if (found.empty()) {
        return names;
    }
    // Ignoring works across spellings, so an entry already tagged "Work" does not gain a second
    // tag from #work.
    std::set<std::string> ignored;
    for (const std::string& name : ignoringTagNames) {
        ignored.insert(vlindex::normalizedTagName(name));
    }
    for (const std::string& hashtag : found) {
        if (ignored.count(vlindex::normalizedTagName(hashtag))) {
            continue;
        }
        // An existing group lends its canonical spelling, so #WORK and #work both become "Work"
        // and the set keeps one. Without such a group each hashtag keeps the spelling it was found
        // with.
        TagPtr canonical = tagWithName(hashtag, true, context);
        names.insert(canonical ? vlindex::stringValue(*canonical, VLTagAttributes::name) : hashtag);
    }
    return names;
}

bool VLJournalIndex::addHashtagsToEntryFile(const std::string& entryID, const ContextPtr& context,
                                            std::set<std::string>* added, pf::Error* error) {
    // The entry ID must be one that yields a URL, as the result is dereferenced at once; the
    // caller below skips rows with an empty uuid. True means that the tags were saved or that
    // there was nothing to add.
    const pf::URL entryURL =
        *VLJournalEntryFile::URLForEntryID(entryID, VLEntryFileTypeEntry, journalFile_);
    bool ok = false;
    // Read, add and write under one claim: text the editor saved meanwhile is what gets read,
    // and nothing is written over an edit that lands between the read and the write.
    pf::FileCoordinator coordinator;
    coordinator.prepareForReadingItemsAtURLs(
        {}, 0, {entryURL}, 0, nullptr, [&](const std::function<void()>&) {
            auto file =
                VLJournalEntryFile::journalEntryByReadingEntry(entryID, journalFile_, error);
            if (!file) {
                return;
            }
            std::vector<std::string> tags = file->tags().value_or(std::vector<std::string>{});
            // Worked out again from the file's own text and tags, because the index row that led
            // here may be behind the file.
            std::set<std::string> converted = convertHashtagsInText(
                file->string(), std::set<std::string>(tags.begin(), tags.end()), context);
            if (converted.empty()) {
                ok = true;
                return;
            }
            // Existing tags keep their order and new ones follow in the order of the set.
            for (const std::string& name : converted) {
                if (std::find(tags.begin(), tags.end(), name) == tags.end()) {
                    tags.push_back(name);
                }
            }
            file->setTags(tags);
            // The names are handed to the caller only after a successful save, so its totals count
            // what reached the file.
            ok = file->saveToJournal(journalFile_, VLEntrySaveOnlyDirtyFiles, error);
            if (ok) {
                *added = std::move(converted);
            }
        });
    return ok;
}

void VLJournalIndex::convertAllEntriesHashtagsWithProgressBlock(
    HashtagProgressBlock progressBlock) {
    // The background context below reads from the store, so unsaved changes of the main context
    // have to be written first to be seen there.
    managedObjectContext_->performAndWait([&] { managedObjectContext_->save(); });
    // Keeps the index alive until the background pass ends; the index must therefore be owned by a
    // shared pointer.
    std::shared_ptr<VLJournalIndex> self = shared_from_this();
    pf::DispatchQueue::global(pf::QueuePriority::High)->async([self, progressBlock] {
        // Runs on the background queue, and so does the caller's block: it has to switch to the
        // main thread itself before touching anything bound to it.
        auto report = [&](float fraction, bool finished, const std::optional<std::string>& name,
                          unsigned total, const pf::Error* error) {
            if (progressBlock) {
                progressBlock(fraction, finished, name, total, error);
            }
        };
        // A context of its own on the store keeps the main context on the main thread.
        auto context = pf::ManagedObjectContext::make(
            pf::ConcurrencyType::Confinement,
            self->managedObjectContext_->persistentStoreCoordinator());
        pf::Error error;
        auto rows = context->executeFetchRequest(pf::FetchRequest(kVLEntryEntityName), &error);
        if (!rows) {
            report(0, true, std::nullopt, 0, &error);
            return;
        }
        unsigned total = 0;
        // Holds the first name, in set order, from the latest entry that gained tags, not the last
        // hashtag found.
        std::optional<std::string> lastName;
        const size_t count = rows->size();
        for (size_t i = 0; i < count; ++i) {
            const auto& row = (*rows)[i];
            std::set<std::string> names;
            for (const TagPtr& tag : tagsOf(*row)) {
                names.insert(vlindex::stringValue(*tag, VLTagAttributes::name));
            }
            const std::string uuid = vlindex::stringValue(*row, VLEntryAttributes::uuid);
            // The index row serves as a quick test, so files without new hashtags are never
            // opened. The final decision is made again from the file in addHashtagsToEntryFile.
            std::set<std::string> converted = self->convertHashtagsInText(
                vlindex::stringValue(*row, VLEntryAttributes::entryText), names, context);
            if (!converted.empty() && !uuid.empty()) {
                std::set<std::string> added;
                pf::Error failure;
                if (self->addHashtagsToEntryFile(uuid, context, &added, &failure)) {
                    // Counts additions, not distinct names: one hashtag added to three entries
                    // counts three.
                    total += static_cast<unsigned>(added.size());
                    if (!added.empty()) {
                        lastName = *added.begin();
                    }
                } else {
                    // One failing entry does not stop the pass, and the closing report carries no
                    // error for it; the log is where it shows.
                    pf::log("Convert hashtags error - %s - %s", uuid.c_str(),
                            failure.debugDescription().c_str());
                }
            }
            // As in Core Data, refreshing without merging turns the row back into a fault, so the
            // texts of a large journal do not pile up in memory.
            context->refreshObject(row, false);
            // Four rows report 0.25, 0.5, 0.75 and 1.0, none of them marked finished. The call
            // after the loop does that, and it is the only report when there are no rows.
            report(static_cast<float>(i + 1) / static_cast<float>(count), false, lastName, total,
                   nullptr);
        }
        report(1.0f, true, std::nullopt, total, nullptr);
    });
}

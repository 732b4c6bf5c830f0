/*
 * Builds the journal index's object model for either version and the options its stores open with.
 * Both versions run through one sequence of builder calls, with version checks around what version
 * 2 adds. The entry entity is described first, then the tag entity, and the two refer to each
 * other by name. The migration step in the options supplies the year values for the attribute that
 * version 1 lacks.
 */
#include "VLCore/CoreData/VLJournalModel.h"

#include "VLCore/CoreData/Migration_v1tov2.h"
#include "VLCore/CoreData/VLEntry.h"
#include "VLCore/CoreData/VLTag.h"

using pf::AttributeType;

std::shared_ptr<const pf::ManagedObjectModel> VLJournalEntryModel(int version) {
    PF_ASSERT_PARAM(version == 1 || version == 2);
    pf::ManagedObjectModel::Builder b(kVLJournalModelName, version);
    // Version 1 is only ever opened to be migrated: its objects are plain ones.
    pf::EntityDescription::Factory entryClass, tagClass;
    // The typed accessors depend on these factories: tags() and entries() cast the related objects
    // to VLTag and VLEntry and leave out those that fail the cast.
    if (version >= 2) {
        entryClass = [] { return std::make_shared<VLEntry>(); };
        tagClass = [] { return std::make_shared<VLTag>(); };
    }
    // Calls made directly on the builder apply to the entity opened last, so the entry's
    // attributes, uniqueness rule and index must come before the tag entity is opened.
    b.entity(VLEntry::entityName(), entryClass)
        .attribute(VLEntryAttributes::creationDate, AttributeType::Date, {}, true);
    // Must stay conditional: with creationYear in version 1, that model would no longer describe
    // the older stores that the migration starts from.
    if (version >= 2) {
        b.attribute(VLEntryAttributes::creationYear, AttributeType::Integer16, {}, true);
    }
    b.attribute(VLEntryAttributes::entryText, AttributeType::String)
        .attribute(VLEntryAttributes::isEntryDeleted, AttributeType::Boolean)
        .attribute(VLEntryAttributes::location, AttributeType::Transformable)
        .attribute(VLEntryAttributes::modified, AttributeType::Date)
        .attribute(VLEntryAttributes::photoModified, AttributeType::Date)
        .attribute(VLEntryAttributes::starred, AttributeType::Boolean)
        .attribute(VLEntryAttributes::uuid, AttributeType::String, {}, true)
        .attribute(VLEntryAttributes::weather, AttributeType::Transformable)
        .toMany(VLEntryRelationships::tags, VLTag::entityName(), VLTagRelationships::entries);
    if (version >= 2) {
        // One row per entry: a second insert of an identifier updates the row that has it.
        b.unique({VLEntryAttributes::uuid});
        // The lists' order: a search reads its hits' IDs and dates from here, already sorted.
        b.orderedIndex(
            {{VLEntryAttributes::creationDate, false}, {VLEntryAttributes::uuid, false}});
    }
    // The two toMany calls mirror each other: tags names entries as its other side, and entries
    // names tags. Rename or change one and the other must follow.
    b.entity(VLTag::entityName(), tagClass)
        .attribute(VLTagAttributes::isCanonical, AttributeType::Boolean)
        .attribute(VLTagAttributes::name, AttributeType::String, {}, true)
        .attribute(VLTagAttributes::normalizedEntryCount, AttributeType::Integer64)
        .attribute(VLTagAttributes::normalizedName, AttributeType::String, {}, true)
        .toMany(VLTagRelationships::entries, VLEntry::entityName(), VLEntryRelationships::tags);
    // The model is fixed in code, so a failed build is treated as a programming error and
    // asserted, not reported to the caller.
    pf::Error error;
    auto model = b.build(&error);
    PF_ASSERT_PARAM(model != nullptr);
    return model;
}

pf::StoreOptions VLJournalEntryStoreOptions() {
    pf::StoreOptions options;
    options.migrationSteps.push_back(Migration_v1tov2::migrationStep());
    return options;
}

// The names of the journal index's entities, attributes and relationships: the one place they
// are spelled; the model, its generated bases and the index's code all use these.
#pragma once

inline constexpr const char* kVLEntryEntityName = "JournalEntry";
inline constexpr const char* kVLTagEntityName = "Tag";

// Attribute names of "JournalEntry", in the order of the entity's attribute table.
struct VLEntryAttributes {
    static constexpr const char* creationDate = "creationDate";
    static constexpr const char* creationYear = "creationYear";
    static constexpr const char* entryText = "entryText";
    static constexpr const char* isEntryDeleted = "isEntryDeleted";
    static constexpr const char* location = "location";
    static constexpr const char* modified = "modified";
    static constexpr const char* monthSection = "monthSection";  // derived, not stored
    static constexpr const char* photoModified = "photoModified";
    static constexpr const char* starred = "starred";
    static constexpr const char* uuid = "uuid";
    static constexpr const char* weather = "weather";
};

struct VLEntryRelationships {
    static constexpr const char* tags = "tags";
};

// Attribute names of "Tag".
struct VLTagAttributes {
    static constexpr const char* isCanonical = "isCanonical";
    static constexpr const char* name = "name";
    static constexpr const char* normalizedEntryCount = "normalizedEntryCount";
    static constexpr const char* normalizedName = "normalizedName";
};

struct VLTagRelationships {
    static constexpr const char* entries = "entries";
};

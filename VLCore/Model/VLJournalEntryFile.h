// VLJournalEntryFile: one journal entry in memory: its values, read from and written to its
// property-list file and photo inside a journal package under file coordination. It writes
// back only what changed and keeps every key of the file on disk that it does not know.
#pragma once

#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "platform/foundation/Date.h"
#include "platform/foundation/Error.h"
#include "platform/foundation/FileWrapper.h"
#include "platform/foundation/TimeZone.h"
#include "platform/foundation/URL.h"
#include "platform/foundation/Value.h"

class VLJournalPackageFile;

// Attachment name -> the error that reading or writing it met.
using VLAttachmentErrors = std::map<std::string, pf::Error>;
// Deletes the item at the URL; answers success.
using VLDeleteBlock = std::function<bool(const pf::URL& url, pf::Error* error)>;

inline constexpr const char* VLEntryFileTypeEntry = "entry";
inline constexpr const char* VLEntryFileTypePhoto = "photo";

// Save options; VLEntrySaveOnlyDirtyFiles writes only the files marked changed.
enum VLEntrySaveOptions : unsigned {
    VLEntrySaveAllFiles = 0,
    VLEntrySaveOnlyDirtyFiles = 1,
};

class VLJournalEntryFile {
  public:
    using Package = std::shared_ptr<VLJournalPackageFile>;
    using Wrapper = std::shared_ptr<pf::FileWrapper>;

    // A new entry: fresh identifier, now, the default time zone, empty text, not starred.
    static std::shared_ptr<VLJournalEntryFile> emptyJournalEntry();
    VLJournalEntryFile();
    virtual ~VLJournalEntryFile() = default;

    // The entry read from a package; nullptr with the error when it cannot be read.
    static std::shared_ptr<VLJournalEntryFile> journalEntryByReadingEntry(
        const std::string& entryID, const Package& journal, pf::Error* error = nullptr,
        VLAttachmentErrors* attachmentErrors = nullptr);

    // ---- values ----
    const std::string& uuid() const { return uuid_; }
    void setUuid(std::string uuid) { uuid_ = std::move(uuid); }
    const std::string& string() const { return string_; }
    void setString(std::string string);
    pf::Date creationDate() const { return creationDate_; }
    void setCreationDate(pf::Date date);  // floored to the whole second
    const std::optional<pf::TimeZone>& timeZone() const { return timeZone_; }
    void setTimeZone(std::optional<pf::TimeZone> timeZone);
    bool isStarred() const { return isStarred_; }
    void setIsStarred(bool starred);
    const std::optional<std::vector<std::string>>& tags() const { return tags_; }
    void setTags(std::optional<std::vector<std::string>> tags);
    const std::optional<pf::Value::Dictionary>& location() const { return location_; }
    void setLocation(std::optional<pf::Value::Dictionary> location);
    const std::optional<pf::Value::Dictionary>& weather() const { return weather_; }
    void setWeather(std::optional<pf::Value::Dictionary> weather);

    // The package last read from or written to; nullptr for a new entry.
    const Package& lastSaveJournalFile() const { return lastSaveJournalFile_; }
    // The non-empty paragraphs, one per line, trimmed.
    const std::string& collapsedString() const;
    size_t characterCount() const;  // UTF-16 units
    size_t wordCount() const;
    std::string description() const;

    // ---- changed files ----
    void setFile(const std::string& name, bool isDirty);
    bool isFileDirty(const std::string& name) const { return dirtyFiles_.count(name) > 0; }
    bool isDirty() const { return !dirtyFiles_.empty(); }
    bool entryPropertiesAreDirty() const { return isFileDirty(VLEntryFileTypeEntry); }
    bool attachmentIsDirty(const std::string& name) const { return isFileDirty(name); }

    // ---- attachments ("photo") ----
    Wrapper attachmentNamed(const std::string& name) const;
    // The attachment's bytes; nullptr when there is none or it can no longer be read.
    const pf::Value::Data* contentOfAttachmentNamed(const std::string& name) const;
    void setAttachment(Wrapper wrapper, const std::string& attachmentName);
    void setContentOfAttachment(std::optional<pf::Value::Data> content,
                                const std::string& attachmentName);
    void removeAttachmentNamed(const std::string& name);
    std::map<std::string, Wrapper> allAttachments() const;
    std::optional<pf::URL> fileURLForAttachmentNamed(const std::string& name) const;
    std::optional<pf::URL> fileURLForEntryProperties() const;

    // ---- reading and writing ----
    bool revertByReadingEntry(const std::string& entryID, const Package& journal,
                              pf::Error* error = nullptr,
                              VLAttachmentErrors* attachmentErrors = nullptr);
    bool revertToLastSavedAndReturnError(pf::Error* error = nullptr,
                                         VLAttachmentErrors* attachmentErrors = nullptr);
    // Writes the property list (failure fails the save) and then the photo (failure goes to
    // the attachment errors, and the photo stays marked changed for the next save). A property
    // list larger than the reader takes is refused and nothing is written.
    bool saveToJournal(const Package& journal, VLEntrySaveOptions options,
                       pf::Error* error = nullptr, VLAttachmentErrors* attachmentErrors = nullptr);
    bool saveToJournal(const Package& journal, pf::Error* error = nullptr,
                       VLAttachmentErrors* attachmentErrors = nullptr) {
        return saveToJournal(journal, VLEntrySaveAllFiles, error, attachmentErrors);
    }

    // ---- comparison with the files ----
    bool matchesContentsOfEntryProperties(const std::string& entryID, const Package& journal) const;
    bool matchesContentsOfAttachment(const std::string& name, const std::string& entryID,
                                     const Package& journal) const;
    bool matchesContentsOfEntry(const std::string& entryID, const Package& journal) const;
    bool matchesLastSavedEntry() const;

    // ---- files of a package ----
    // entries/<id>.vlentry or photos/<id>.jpg; nullopt for another file type.
    static std::optional<pf::URL> URLForEntryID(const std::string& entryID,
                                                const std::string& fileType,
                                                const Package& journal);
    static bool existsEntry(const std::string& entryID, const Package& journal);
    static std::optional<pf::Date> entryPropertiesLastModified(const std::string& entryID,
                                                               const Package& journal);
    static std::optional<pf::Date> entryAttachmentLastModified(const std::string& entryID,
                                                               const std::string& attachmentName,
                                                               const Package& journal);
    std::optional<pf::Date> entryPropertiesLastSaved() const;
    std::optional<pf::Date> entryAttachmentLastSaved(const std::string& attachmentName) const;

    // Deletes the property list (its failure fails) and then the photo (its failure goes to
    // the attachment errors). A null block removes the items.
    static bool removeEntry(const std::string& entryID, const Package& journal,
                            pf::Error* error = nullptr,
                            VLAttachmentErrors* attachmentErrors = nullptr,
                            const VLDeleteBlock& fileDeleteBlock = nullptr);
    static bool coordinatedDelete(const pf::URL& url, const VLDeleteBlock& deleteBlock,
                                  pf::Error* error = nullptr);
    static std::optional<pf::Value::Data> serializePropertyList(const pf::Value& plist,
                                                                pf::Error* error = nullptr);
    // Every key an entry file may hold: null for values, dictionaries for "Location" (with
    // "FourSquareLocation") and "Weather".
    static const pf::Value& entryPropsSkeleton();

    // ---- the property list in bytes ----
    // Sets the values from the bytes of an entry file.
    bool loadEntryProperties(const pf::Value::Data& data, pf::Error* error = nullptr);
    // The values as the entry file holds them, and that dictionary in the file's form.
    pf::Value plistFromValues() const;
    static std::optional<pf::Value::Data> serializeProps(const pf::Value& props,
                                                         pf::Error* error = nullptr);

  private:
    // ---- steps of reading ----
    static bool isReadableURL(const pf::URL& url, pf::Error* error = nullptr);
    static Wrapper fileWrapperFromURL(const pf::URL& url, pf::Error* error = nullptr);
    bool loadEntryFileFromURL(const pf::URL& url, pf::Error* error = nullptr);
    bool loadEntryPropertiesFromFileWrapper(const Wrapper& wrapper, pf::Error* error = nullptr);
    bool loadAttachment(const std::string& name, const pf::URL& fromURL,
                        pf::Error* error = nullptr);
    static bool fileExistsAtURL(const pf::URL& url);
    bool setValuesFromPlist(pf::Value::Dictionary plist);
    static void migrateLocationDict(pf::Value::Dictionary& plist);

    // ---- steps of writing ----
    bool updateEntryWrapperWithProps(const pf::Value& props, pf::Error* error = nullptr);
    bool saveEntryFileToURL(const pf::URL& url, const Package& journal, unsigned options,
                            pf::Error* error = nullptr);
    bool saveAttachment(const std::string& name, const pf::URL& toURL, const Package& journal,
                        unsigned options, pf::Error* error = nullptr);
    // Writes the property-list wrapper under a coordinated write, first adding the keys of the
    // file already there that this version does not know; refuses a result over the size limit.
    // `written` receives what was written.
    static bool coordinatedWriteEntryFile(const Wrapper& wrapper, const pf::URL& toURL,
                                          const pf::Value& entryProps, pf::Error* error = nullptr,
                                          Wrapper* written = nullptr);
    static bool coordinatedWrite(const Wrapper& wrapper, const pf::URL& toURL,
                                 const Package& journal, pf::Error* error = nullptr);
    // Writes the wrapper to a private temporary file and moves it into iCloud at the URL.
    static bool moveFileWrapper(const Wrapper& wrapper, const pf::URL& toUbiquitousURL,
                                pf::Error* error = nullptr);

    std::string uuid_;
    std::string string_;
    pf::Date creationDate_;
    std::optional<pf::TimeZone> timeZone_;
    // A "Time Zone" name our database does not know, written back as it was read.
    std::optional<std::string> unknownTimeZoneName_;
    bool isStarred_ = false;
    std::optional<std::vector<std::string>> tags_;
    std::optional<pf::Value::Dictionary> location_;
    std::optional<pf::Value::Dictionary> weather_;
    mutable std::optional<std::string> collapsedString_;
    std::map<std::string, Wrapper> wrappers_;
    std::set<std::string> dirtyFiles_;
    Package lastSaveJournalFile_;
};

// Property-list dictionary helpers, measured against a skeleton of known keys.
// True when `dict` has a key the skeleton lacks at its level, looking into values where both
// are dictionaries.
bool VL_hasKeysNotInDictionaryRecursively(const pf::Value::Dictionary& dict,
                                          const pf::Value::Dictionary& skeleton);
// Removes such keys, descending the same way.
void VL_removeObjectsRecursivelyWithKeysNotInDict(pf::Value::Dictionary& dict,
                                                  const pf::Value::Dictionary& skeleton);
// Copies the keys of `other` unknown to the skeleton into `dict` where it lacks them,
// descending where the skeleton and both values are dictionaries.
void VL_setUnrecognizedObjectsRecursivelyFromDict(pf::Value::Dictionary& dict,
                                                  const pf::Value::Dictionary& other,
                                                  const pf::Value::Dictionary& skeleton);

// VLJournalIndex: keeps the object-store index of entries and tags and the full-text index in
// step with the journal package, and is the one way screens load, save and delete entries.
// Rows are refreshed from the files on the "Indexing Thread" (observed changes first, full
// refreshes after) and, for saves through the index, at once on the main context.
// Own it through std::shared_ptr. Letting the last reference go ends the indexing thread and
// waits for it (see closeIndex()); files it handed out hold it weakly.
#pragma once

#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <unordered_map>
#include <vector>

#include "VLCore/Model/VLImageCache.h"
#include "VLCore/Model/VLIndexingState.h"
#include "VLCore/Model/VLJournalEntryFile.h"
#include "VLCore/Model/VLSearchIndex.h"
#include "platform/coredata/ObjectID.h"
#include "platform/foundation/Date.h"
#include "platform/foundation/Error.h"
#include "platform/foundation/URL.h"

namespace pf {
class FetchedResultsController;
struct FetchRequest;
class DispatchQueue;
class ManagedObjectContext;
class PersistentStoreCoordinator;
class Thread;
}  // namespace pf

class RefreshQueueItem;
class VLEntry;
class VLFileCoordChangeNotifier;
class VLIndexedEntryFile;
class VLJournalPackageFile;
class VLSearchIndexQueue;
class VLTag;

class VLJournalIndex : public VLImageCacheDelegate,
                       public std::enable_shared_from_this<VLJournalIndex> {
  public:
    using EntryPtr = std::shared_ptr<VLEntry>;
    using TagPtr = std::shared_ptr<VLTag>;
    using ContextPtr = std::shared_ptr<pf::ManagedObjectContext>;
    // Fraction done, finished, the error that stopped the work. Called on a background queue.
    using ProgressBlock =
        std::function<void(float fraction, bool finished, const pf::Error* error)>;
    // Fraction done, finished, one of the tag names just added (if any), tags added so far,
    // the error that stopped the work. Called on a background queue.
    using HashtagProgressBlock =
        std::function<void(float fraction, bool finished, const std::optional<std::string>& tagName,
                           unsigned convertedCount, const pf::Error* error)>;

    // ---- store and lifetime ----

    // Opens (creating or migrating) the index store file "Journal.sqlite" at `storeURL`.
    static std::shared_ptr<pf::PersistentStoreCoordinator> prepareStoreAtURL(
        const pf::URL& storeURL, pf::Error* error = nullptr);

    // Starts the indexing thread and the package watcher. `coord` and `file` are required;
    // without an image cache or a full-text queue those parts are simply not kept.
    static std::shared_ptr<VLJournalIndex> initWithPersistentStoreCoordinator(
        std::shared_ptr<pf::PersistentStoreCoordinator> coord,
        std::shared_ptr<VLJournalPackageFile> file, std::shared_ptr<VLImageCache> imageCache,
        std::shared_ptr<VLSearchIndexQueue> searchIndexQueue);
    ~VLJournalIndex() override;
    VLJournalIndex(const VLJournalIndex&) = delete;
    VLJournalIndex& operator=(const VLJournalIndex&) = delete;

    // Stops watching the package and ends the indexing thread, waiting until it has finished
    // the row in hand; on the main thread the main queue is served meanwhile, because the
    // thread reads through the main context. The destructor does the same: call it only to
    // stop earlier than that. Never from the indexing thread. Calling it again does nothing.
    void closeIndex();

    const ContextPtr& managedObjectContext() const { return managedObjectContext_; }
    const std::shared_ptr<VLJournalPackageFile>& journalFile() const { return journalFile_; }
    const std::shared_ptr<VLImageCache>& imageCache() const { return imageCache_; }
    const std::shared_ptr<VLSearchIndexQueue>& searchIndexQueue() const {
        return searchIndexQueue_;
    }
    // True while the indexing thread works through a batch.
    bool indexingInProgress() const { return refreshQueue_.inProgress(); }
    // True when no refresh is queued or under way (its rows handed to the main context).
    bool isIdle();
    const std::shared_ptr<pf::Thread>& refreshThread() const { return refreshThread_.thread(); }

    // ---- refreshing rows from the files ----

    void scheduleRefreshForEntryID(const std::string& entryID, bool highPriority, bool forceUpdate);
    void scheduleRefreshForEntryIDs(const std::vector<std::string>& entryIDs, bool highPriority,
                                    bool forceUpdate);

    // Brings the row of `entryID` in `context` in line with its files; nullptr (and `isDeleted`)
    // when the entry is gone. Call on the context's queue.
    EntryPtr refreshWithEntryID(const std::string& entryID, const ContextPtr& context,
                                bool forceUpdate, bool* isDeleted = nullptr,
                                pf::Error* error = nullptr);
    // Copies an entry file into a row, writing only the attributes that differ.
    void refreshEntry(const EntryPtr& entry, const VLJournalEntryFile& file,
                      const VLAttachmentErrors* attachmentReadErrors = nullptr);
    // True when the files' modification dates differ from those the row was made from.
    bool shouldRefreshEntryFromFilesystem(const VLEntry& entry) const;
    // Removes a row with its tags and cached images.
    void deleteEntryFromIndex(const EntryPtr& entry, const ContextPtr& context);
    void updateSearchIndexEntry(const VLEntry& entry);
    void deleteSearchIndexEntryID(const std::string& entryID);

    // The entry identifier of a file of the package ("entries/<id>.vlentry", "photos/<id>.jpg").
    std::optional<std::string> associatedEntryIDForURL(const pf::URL& url);
    // The package watcher's callback: schedules the entries of the URLs at high priority.
    void processChangesForURLs(const std::vector<pf::URL>& urls);
    void processChangeForURL(const pf::URL& url);

    // Schedules every entry of the package and every row without files at low priority.
    void performFullRefreshAndForceUpdate(bool forceUpdate);
    // Rebuilds the full-text index from the rows in the background. Needs a full-text queue.
    void rebuildSearchIndexWithProgressBlock(ProgressBlock progressBlock);

    EntryPtr entryWithUuid(const std::string& uuid, const ContextPtr& context) const;
    EntryPtr entryWithUuid(const std::string& uuid) const;  // main context, main thread

    // ---- loading, saving and deleting entries ----

    // The entry's file, bound to this index; retries once after 20 ms while not downloaded.
    std::shared_ptr<VLIndexedEntryFile> fileForUuid(const std::string& uuid,
                                                    pf::Error* error = nullptr);
    std::shared_ptr<VLIndexedEntryFile> fileForEntry(const VLEntry& entry,
                                                     pf::Error* error = nullptr);
    EntryPtr entryForFile(const VLJournalEntryFile& file) const;  // main thread

    // Writes what changed of the file and refreshes its row on the main context. Any thread.
    // A photo that could not be written does not fail the save: it stays marked changed, and
    // `attachmentErrors` receives why, for a caller that tells the person.
    bool saveEntryFile(VLJournalEntryFile& file, pf::Error* error = nullptr,
                       VLAttachmentErrors* attachmentErrors = nullptr);
    // Writes a new empty entry and returns its row; `file` receives the entry's file.
    EntryPtr createEntryAndReturnFile(std::shared_ptr<VLIndexedEntryFile>* file,
                                      pf::Error* error = nullptr);

    // Deletes the entry's files, then (soon, on the main queue) its row. Fails while any of
    // its files is still there.
    bool deleteEntryFile(const VLJournalEntryFile& file, pf::Error* error,
                         const VLDeleteBlock& deleteFileBlock);
    bool deleteEntryFile(const VLJournalEntryFile& file, pf::Error* error);
    // The same for a row (main thread); a row without readable files is still removed with
    // whatever files it has left.
    bool deleteEntry(const EntryPtr& entry, pf::Error* error, const VLDeleteBlock& deleteFileBlock);
    bool deleteEntry(const EntryPtr& entry, pf::Error* error);
    // Marks a row deleted without touching files (a row never saved simply goes).
    void deleteEntry(const EntryPtr& entry);
    // Inserts a bare row in the main context.
    EntryPtr createEntry();

    // Brings the row of an entry file in memory up to date in `context` and returns it.
    EntryPtr refreshWithEntryFile(const VLJournalEntryFile& file, const ContextPtr& context,
                                  pf::Error* error = nullptr);

    // The image cache's question: the photo file of an entry, or nullopt.
    std::optional<pf::URL> imageCache(VLImageCache& cache,
                                      const std::string& imageFileForIdentifier) override;

    // ---- tags ----

    // Replaces the row's tags (nullopt: none) and repairs the groups of the names involved.
    void setTags(const std::optional<std::vector<TagPtr>>& tags, const EntryPtr& entry);
    // Chooses the canonical spelling of a name's group and recounts its entries.
    void updateCanonicalTagForName(const std::string& name, const ContextPtr& context);
    // The same for the tags of one group, as a fetch of its normalized name finds them.
    void updateCanonicalTagOfGroup(const std::vector<std::shared_ptr<pf::ManagedObject>>& tags);
    TagPtr createTagInContext(const ContextPtr& context);
    TagPtr tagWithName(const std::string& name, const ContextPtr& context) const;
    TagPtr tagWithName(const std::string& name, bool canonical, const ContextPtr& context) const;
    TagPtr tagWithName(const std::string& name) const;           // main context, main thread
    TagPtr canonicalTagWithName(const std::string& name) const;  // main context, main thread

    // The tag names for a text's hashtags, each spelled as its group's canonical tag when
    // there is one; hashtags matching an ignored name in any case are left out. Main thread.
    std::set<std::string> convertHashtagsInText(const std::string& text,
                                                const std::set<std::string>& ignoringTagNames);
    // Adds every entry's hashtags to the tags of its file, in the background.
    void convertAllEntriesHashtagsWithProgressBlock(HashtagProgressBlock progressBlock);

    // ---- queries (VLJournalIndexQueries.cpp) ----
    // On the main context, from the main thread. A failed fetch gives nullopt, a failed count
    // nullopt with the error: neither is ever an empty list or a number to show.

    // Rows of JournalEntry, newest first: creation date, then identifier, both descending.
    pf::FetchRequest baseFetchRequestInContext(const ContextPtr& context) const;
    // The timeline for a year, a tag (any spelling) and stars, sectioned by "monthSection";
    // rows marked deleted included; not fetched yet. With `useCache`, the cache name is
    // "<Starred>EntriesForYear<year or (null)><tag lower-cased>".
    std::shared_ptr<pf::FetchedResultsController> fetchedResultsControllerWithEntriesForYear(
        std::optional<int> year, const std::optional<std::string>& tagName, bool starredOnly,
        bool useCache);
    // Rows not marked deleted, of a year and starred when asked.
    std::optional<size_t> entryCountForYear(std::optional<int> year, bool starredOnly,
                                            pf::Error* error = nullptr);
    std::optional<std::vector<EntryPtr>> entriesForYear(std::optional<int> year, bool starredOnly,
                                                        pf::Error* error = nullptr);
    std::optional<std::vector<EntryPtr>> allEntries(pf::Error* error = nullptr);
    std::optional<std::vector<EntryPtr>> entriesWithPhotos(pf::Error* error = nullptr);
    std::optional<size_t> entryCountForPhotos(pf::Error* error = nullptr);
    // Entries of the calendar day holding `date`, midnight to midnight, in the current calendar.
    std::optional<size_t> entryCountForDate(pf::Date date, pf::Error* error = nullptr);
    // Entries of the week holding `date`, from the calendar's first weekday, seven days.
    std::optional<size_t> entryCountForWeekWithDate(pf::Date date, pf::Error* error = nullptr);
    // Distinct calendar days with an entry not marked deleted.
    std::optional<size_t> daysWithEntriesCount(pf::Error* error = nullptr);
    // Distinct creation years, ascending (rows marked deleted count too).
    std::optional<std::vector<int>> yearsWithEntries(pf::Error* error = nullptr);
    // Rows marked deleted since 9 January 2012, 07:00 UTC.
    std::optional<std::vector<EntryPtr>> entriesDeletedSinceInitialiCloudLaunch(
        pf::Error* error = nullptr);
    // The next newer (`inFuture`) or older row of the whole timeline (rows marked deleted
    // included) as the main context holds it when asked; nullptr past either end and for a row
    // not in it.
    EntryPtr entryAdjacentTo(const EntryPtr& entry, bool inFuture);
    // Canonical tags, by entry count (then name) or by name.
    std::optional<std::vector<TagPtr>> tagsWithEntriesSortedByFrequency(bool sortedByFrequency,
                                                                        pf::Error* error = nullptr);
    std::optional<size_t> allTagsCount(pf::Error* error = nullptr);
    // Canonical tags whose lower-cased name begins with the prefix (any case), by name.
    std::optional<std::vector<TagPtr>> tagsBeginningWithString(const std::string& prefix,
                                                               pf::Error* error = nullptr);

  private:
    struct FileDates;

    VLJournalIndex(std::shared_ptr<pf::PersistentStoreCoordinator> coord,
                   std::shared_ptr<VLJournalPackageFile> file,
                   std::shared_ptr<VLImageCache> imageCache,
                   std::shared_ptr<VLSearchIndexQueue> searchIndexQueue);
    void start();

    // Indexing thread.
    void runRefreshThread();
    void saveRefreshContext(const ContextPtr& refreshContext, bool batchEnd, bool reset);
    EntryPtr refreshRow(const std::string& entryID, const ContextPtr& context, bool forceUpdate,
                        bool* isDeleted, pf::Error* error, bool fromFullRefresh);
    // Reads the entry file into `entry` (inserting a row when there is none); a file that
    // cannot be read takes the row out, unless it is still in the cloud.
    EntryPtr refreshRowFromFile(const std::string& entryID, EntryPtr entry,
                                const ContextPtr& context, bool* isDeleted, pf::Error* error);
    // Takes a removed or unreadable entry out of both indexes.
    void dropRow(const std::string& entryID, const EntryPtr& entry, const ContextPtr& context,
                 bool* isDeleted);
    EntryPtr lookUpRow(const std::string& entryID, const ContextPtr& context, bool fromFullRefresh);
    bool onRefreshThread() const;
    bool searchRowIsCurrent(const VLEntry& entry) const;
    void flushSearchIndexChanges(bool wait);
    void applyPendingTags(const ContextPtr& main);
    void repairTagGroups(const std::set<std::string>& names, const ContextPtr& context);

    // Reading and copying with the modification dates the contents belong to.
    std::shared_ptr<VLIndexedEntryFile> readEntryFile(const std::string& entryID, FileDates* dates,
                                                      pf::Error* error,
                                                      VLAttachmentErrors* attachmentErrors);
    void refreshEntry(const EntryPtr& entry, const VLJournalEntryFile& file,
                      const VLAttachmentErrors* attachmentReadErrors, const FileDates& dates);
    EntryPtr refreshWithEntryFile(const VLJournalEntryFile& file, const ContextPtr& context,
                                  const FileDates& dates);
    FileDates datesOnDisk(const std::string& entryID) const;
    FileDates knownDates(const VLJournalEntryFile& file) const;
    void applyFileTags(const EntryPtr& entry, const VLJournalEntryFile& file);
    bool removeEntryFiles(const std::string& entryID, pf::Error* error,
                          const VLDeleteBlock& deleteFileBlock);
    bool addHashtagsToEntryFile(const std::string& entryID, const ContextPtr& context,
                                std::set<std::string>* added, pf::Error* error);
    std::set<std::string> convertHashtagsInText(const std::string& text,
                                                const std::set<std::string>& ignoringTagNames,
                                                const ContextPtr& context) const;

    std::shared_ptr<VLJournalPackageFile> journalFile_;
    std::shared_ptr<VLImageCache> imageCache_;
    std::shared_ptr<VLSearchIndexQueue> searchIndexQueue_;
    ContextPtr managedObjectContext_;

    // The indexing thread: its queues, its own context while it runs, what it keeps between
    // two saves of that context, and the queue that writes its full-text changes in order
    // while it goes on with the next rows.
    VLRefreshQueue refreshQueue_;
    VLIndexingThread refreshThread_;
    std::atomic<pf::ManagedObjectContext*> refreshContext_{nullptr};
    VLRefreshBatch batch_;
    std::shared_ptr<pf::DispatchQueue> searchWriteQueue_;

    std::shared_ptr<VLFileCoordChangeNotifier> changeNotifier_;
    std::once_flag fileMatchingOnce_;
    std::string entriesPrefix_, photosPrefix_;  // resolved package folders, with a slash
};

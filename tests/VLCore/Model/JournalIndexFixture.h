// A journal index over a fresh package, store, full-text index and image cache in a temporary
// container, with helpers to write entry files and to read back rows and full-text rows.
#pragma once

#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "VLCore/CoreData/VLEntry.h"
#include "VLCore/CoreData/VLTag.h"
#include "VLCore/Model/VLImageCache.h"
#include "VLCore/Model/VLIndexedEntryFile.h"
#include "VLCore/Model/VLJournalEntryFile.h"
#include "VLCore/Model/VLJournalIndex.h"
#include "VLCore/Model/VLJournalPackageFile.h"
#include "VLCore/Model/VLSearchIndex.h"
#include "VLCore/Model/VLSearchIndexQueue.h"
#include "platform/coredata/ManagedObjectContext.h"
#include "platform/coredata/PersistentStoreCoordinator.h"
#include "platform/dispatch/Thread.h"
#include "platform/foundation/Date.h"
#include "platform/foundation/FileManager.h"
#include "platform/foundation/URL.h"
#include "tests/support/RunLoopPump.h"
#include "tests/support/TempContainer.h"

namespace vltest {

// A dated entry as the query and search tables write it.
struct Entry {
    // Filled by name or position as a plain aggregate, with no checks; entryFile turns it into an
    // entry file.
    std::string text;
    std::vector<std::string> tags;
    bool starred = false;
    bool photo = false;
    // entryFile copies this into the file every time, so a plan that leaves it out writes a
    // default-constructed date.
    pf::Date creationDate;
};

// Builds the file in memory only; the caller must save it before an index can find it.
inline std::shared_ptr<VLJournalEntryFile> entryFile(const Entry& plan) {
    auto file = VLJournalEntryFile::emptyJournalEntry();
    file->setString(plan.text);
    file->setIsStarred(plan.starred);
    // The setter is skipped for an untagged plan, so such an entry keeps whatever
    // emptyJournalEntry gave it.
    if (!plan.tags.empty()) {
        file->setTags(plan.tags);
    }
    file->setCreationDate(plan.creationDate);
    if (plan.photo) {
        // Every photo entry gets the same four bytes; a test that needs photos it can tell apart
        // uses EntryValues, which takes the bytes.
        file->setContentOfAttachment(pf::Value::Data{0xFF, 0xD8, 0xFF, 0xD9}, VLEntryFileTypePhoto);
    }
    return file;
}

// Describes an entry by chained calls, such as EntryValues("Lake").tagged({"trip"}).star(). Each
// call changes and returns the same object, so bind a chain on a temporary by value: a reference
// to it dangles after the statement.
struct EntryValues {
    explicit EntryValues(std::string entryText = "An entry") : text(std::move(entryText)) {}
    EntryValues& tagged(std::vector<std::string> names) {
        tags = std::move(names);
        return *this;
    }
    EntryValues& withPhoto(std::string bytes) {
        photo = std::move(bytes);
        return *this;
    }
    EntryValues& star() {
        starred = true;
        return *this;
    }

    std::string text;
    std::vector<std::string> tags;
    bool starred = false;
    // Unset means no attachment. An empty string still counts as set, so makeEntry attaches a
    // photo of zero bytes.
    std::optional<std::string> photo;  // JPEG bytes stand-in
};

// SetUp opens an index and TearDown closes it. A test may also call closeIndex and then openIndex
// to act out a restart: the container and package survive closing, so the new index meets the
// files the old one left.
class JournalIndexFixture : public ::testing::Test {
  protected:
    void SetUp() override { openIndex(); }
    void TearDown() override { closeIndex(); }

    pf::URL packageURL() const {
        return pf::URL::fileURL(container_.rootPath() + "/Documents/Journal.vorlin", true);
    }

    // Builds the index's collaborators first, since its initializer takes them all. Close an open
    // index before calling this, otherwise index_ is replaced without the wait for its thread. The
    // assertions return from this function only, so a test that calls it carries on unless it
    // checks for a fatal failure.
    void openIndex(bool withImageCache = true) {
        pf::Error error;
        // closeIndex leaves package_ set, so reopening goes on with the same package object.
        if (!package_) {
            package_ = VLJournalPackageFile::initWithURL(packageURL(), true, &error);
            ASSERT_TRUE(package_) << error.debugDescription();
        }
        store_ = VLJournalIndex::prepareStoreAtURL(
            pf::URL::fileURL(container_.rootPath() + "/Documents/Journal.sqlite"), &error);
        ASSERT_TRUE(store_) << error.debugDescription();
        pf::URL ftsURL =
            pf::URL::fileURL(container_.rootPath() + "/Library/Application Support/indexes/fts.db");
        ASSERT_TRUE(VLSearchIndex::prepareIndexAtFileURL(ftsURL, false, &error))
            << error.debugDescription();
        searchQueue_ = VLSearchIndexQueue::initWithIndexFileURL(ftsURL);
        ASSERT_TRUE(searchQueue_);
        // closeIndex clears imageCache_, so after closing, openIndex(false) hands the index a null
        // cache.
        if (withImageCache) {
            imageCache_ = std::make_shared<VLImageCache>(
                pf::URL::fileURL(container_.rootPath() + "/Library/Caches/Images", true));
        }
        index_ = VLJournalIndex::initWithPersistentStoreCoordinator(store_, package_, imageCache_,
                                                                    searchQueue_);
    }

    // Lets the index go (which ends and joins its thread) and everything with it.
    void closeIndex() {
        // Lets TearDown run after a test has closed the index itself, or after openIndex stopped
        // before creating one.
        if (!index_) {
            return;
        }
        // Both are taken while the index can still be asked. The weak pointer shows when the last
        // owner is gone without being an owner itself, and the thread handle outlives the index so
        // its end can be seen.
        std::weak_ptr<VLJournalIndex> weak = index_;
        auto thread = index_->refreshThread();
        index_.reset();
        // Work a test started (an operation ending on its queue, a block on the main queue)
        // may hold the index a little longer; whoever lets it go last ends the thread.
        EXPECT_TRUE(pumpUntil([&] { return weak.expired() && thread->isFinished(); }))
            << "something still holds the index";
        // Cache operations end here, before the temporary container and the image folder inside it
        // go away.
        if (imageCache_) {
            imageCache_->waitUntilAllOperationsAreFinished();
        }
        imageCache_.reset();
        searchQueue_.reset();
        store_.reset();
    }

    // Waits until the indexing thread has nothing left and the main context saved.
    void waitForIndexing() {
        // Idle only says the indexing side is done; the pump after it runs what was left on the
        // main queue, so rows read next are up to date.
        ASSERT_TRUE(pumpUntil([&] { return index_->isIdle(); }));
        pumpMainQueue();
    }

    // Like entryFile but without a date: the creation date stays as emptyJournalEntry set it.
    static std::shared_ptr<VLJournalEntryFile> makeEntry(const EntryValues& plan) {
        auto entry = VLJournalEntryFile::emptyJournalEntry();
        entry->setString(plan.text);
        entry->setIsStarred(plan.starred);
        if (!plan.tags.empty()) {
            entry->setTags(plan.tags);
        }
        if (plan.photo) {
            entry->setContentOfAttachment(pf::Value::Data(plan.photo->begin(), plan.photo->end()),
                                          VLEntryFileTypePhoto);
        }
        return entry;
    }

    // Writes an entry into the package under file coordination (the watcher hears of it).
    std::string writeEntry(const EntryValues& plan) {
        // A failed save is recorded as a test failure, yet the uuid is still returned and the test
        // goes on.
        auto entry = makeEntry(plan);
        pf::Error error;
        EXPECT_TRUE(entry->saveToJournal(package_, &error)) << error.debugDescription();
        return entry->uuid();
    }

    // Writes an entry's files directly, as if they were there before the index started.
    std::string writeEntryQuietly(const EntryValues& plan) {
        // The property list and the photo are separate files, tied together only by the uuid in
        // their paths. Both go through plain writes instead of saveToJournal.
        auto entry = makeEntry(plan);
        auto data = VLJournalEntryFile::serializePropertyList(entry->plistFromValues());
        EXPECT_TRUE(data);
        writeFile(entryPath(entry->uuid()), std::string(data->begin(), data->end()));
        if (plan.photo) {
            writeFile(photoPath(entry->uuid()), *plan.photo);
        }
        return entry->uuid();
    }

    static void writeFile(const std::string& path, const std::string& contents) {
        // The parent folder is made first, because an entry or photo may be the first file in its
        // folder.
        pf::FileManager::createDirectory(pf::URL::fileURL(path).deletingLastPathComponent().path(),
                                         true);
        pf::Error error;
        EXPECT_TRUE(pf::FileManager::writeFile(path, contents, &error)) << error.debugDescription();
    }

    std::string entryPath(const std::string& uuid) const {
        return VLJournalEntryFile::URLForEntryID(uuid, VLEntryFileTypeEntry, package_)->path();
    }
    std::string photoPath(const std::string& uuid) const {
        return VLJournalEntryFile::URLForEntryID(uuid, VLEntryFileTypePhoto, package_)->path();
    }
    // Gives nullopt when the attributes can't be read, as for an absent file. Two nullopts compare
    // equal, so check for a value before using equality to show a file was left alone.
    static std::optional<pf::Date> modificationDate(const std::string& path) {
        auto attributes = pf::FileManager::attributesOfItem(path);
        return attributes ? std::optional<pf::Date>(attributes->modificationDate) : std::nullopt;
    }

    // ---- reading back ----

    const std::shared_ptr<pf::ManagedObjectContext>& mainContext() const {
        // Needs an open index, as do row, rows, rowTags and tagTable, since closeIndex leaves
        // index_ null.
        return index_->managedObjectContext();
    }
    VLJournalIndex::EntryPtr row(const std::string& uuid) const {
        return index_->entryWithUuid(uuid);
    }
    // Returns "(nil)" when the value holds no string, which keeps a missing attribute apart from
    // an empty one.
    static std::string text(const pf::ManagedObject& object, const char* key) {
        pf::Value value = object.valueForKey(key);
        return value.string() ? *value.string() : std::string("(nil)");
    }
    // uuid -> entry text of every row of the main context.
    std::map<std::string, std::string> rows() const {
        std::map<std::string, std::string> out;
        auto all = mainContext()->executeFetchRequest(pf::FetchRequest("JournalEntry"));
        // A failed fetch reads as no rows, so an expected empty map doesn't prove the fetch
        // worked.
        for (const auto& object : all.value_or(std::vector<std::shared_ptr<pf::ManagedObject>>{})) {
            // Rows that share a uuid fall on one key and the later one wins, so the map's size
            // counts distinct uuids.
            out[text(*object, "uuid")] = text(*object, "entryText");
        }
        return out;
    }
    // uuid -> tag names, sorted, of every row.
    std::map<std::string, std::vector<std::string>> rowTags() const {
        std::map<std::string, std::vector<std::string>> out;
        auto all = mainContext()->executeFetchRequest(pf::FetchRequest("JournalEntry"));
        for (const auto& object : all.value_or(std::vector<std::shared_ptr<pf::ManagedObject>>{})) {
            std::vector<std::string> names;
            for (const auto& tag : object->objectsForKey("tags")) {
                names.push_back(text(*tag, "name"));
            }
            // Sorted so that expected lists don't depend on the relationship's order: tags b, a
            // come back as a, b.
            std::sort(names.begin(), names.end());
            out[text(*object, "uuid")] = names;
        }
        return out;
    }
    // name -> (canonical, count) of every tag row.
    std::map<std::string, std::pair<bool, int64_t>> tagTable() const {
        std::map<std::string, std::pair<bool, int64_t>> out;
        auto all = mainContext()->executeFetchRequest(pf::FetchRequest("Tag"));
        for (const auto& tag : all.value_or(std::vector<std::shared_ptr<pf::ManagedObject>>{})) {
            // A missing count becomes -1, distinct from a real 0, while a missing canonical flag
            // reads as false.
            out[text(*tag, "name")] = {
                tag->valueForKey("isCanonical").boolean().value_or(false),
                tag->valueForKey("normalizedEntryCount").integer().value_or(-1)};
        }
        return out;
    }
    // uuid -> text of every full-text row.
    std::map<std::string, std::string> searchRows() const {
        std::map<std::string, std::string> out;
        // The block fills a local map by reference, which relies on inSearchIndex finishing the
        // block before it returns.
        searchQueue_->inSearchIndex([&](VLSearchIndex& index) {
            auto rs = index.db()->executeQuery("SELECT entry_id, text FROM entries;");
            // A query that gives no result set leaves the map empty, and NULL columns read as
            // empty strings.
            while (rs && rs->next()) {
                out[rs->stringForColumnIndex(0).value_or("")] =
                    rs->stringForColumnIndex(1).value_or("");
            }
        });
        return out;
    }

    // Declared first so it is destroyed last, after everything that has files open inside it.
    TempContainer container_;
    std::shared_ptr<VLJournalPackageFile> package_;
    std::shared_ptr<pf::PersistentStoreCoordinator> store_;
    std::shared_ptr<VLSearchIndexQueue> searchQueue_;
    std::shared_ptr<VLImageCache> imageCache_;
    std::shared_ptr<VLJournalIndex> index_;
};

}  // namespace vltest

// Loading, saving, creating and deleting entries through the journal index, the image cache's
// question, and one row per identifier when the main thread and the indexing thread race.
#include <gtest/gtest.h>

#include <condition_variable>
#include <mutex>
#include <thread>

#include "VLCore/Model/VLEntryFileUpdate.h"
#include "VLCore/Model/VLErrors.h"
#include "VLCore/Model/VLJournalIndexInternal.h"
#include "platform/coredata/Predicate.h"
#include "platform/dispatch/Clock.h"
#include "platform/dispatch/ClockSleep.h"
#include "platform/foundation/FileCoordClaims.h"
#include "platform/foundation/FileCoordinator.h"
#include "platform/foundation/UbiquityContainer.h"
#include "platform/foundation/UserDefaults.h"
#include "platform/graphics/Image.h"
#include "tests/VLCore/Model/JournalIndexFixture.h"

namespace {

using vltest::EntryValues;
using vltest::pumpUntil;

// These tests write an entry to disk, let the indexing thread give it a row, then act through the
// index on the main thread and compare the files with the main context's rows and the full-text
// rows. Work passed to the indexing thread finishes later, so checks that depend on it come after
// waitForIndexing or pumpUntil; checks without such a wait state that the call itself had already
// done the work.
class JournalIndexEntriesTest : public vltest::JournalIndexFixture {
  protected:
    // The entry is written quietly and its row comes from the one refresh scheduled here, with
    // high priority. The row is checked with EXPECT because gtest's ASSERT macros return without a
    // value and cannot be used in a function that returns a string.
    std::string indexedEntry(const EntryValues& plan) {
        std::string id = writeEntryQuietly(plan);
        index_->scheduleRefreshForEntryID(id, true, false);
        waitForIndexing();
        EXPECT_TRUE(row(id));
        return id;
    }
    // Takes the context as an argument so that the same question can be put to the main context,
    // which sees unsaved changes, and to a fresh context, which sees what reached the store.
    size_t rowCount(const std::shared_ptr<pf::ManagedObjectContext>& context,
                    const std::string& uuid) {
        pf::FetchRequest request("JournalEntry", pf::Predicate::parse("uuid == %@", {uuid}));
        // A failed count becomes 99, which matches no expected number, so a broken fetch cannot
        // pass for a row count.
        return context->countForFetchRequest(request).value_or(99);
    }
};

TEST_F(JournalIndexEntriesTest, LoadingGivesAFileBoundToTheIndex) {
    std::string id = indexedEntry(EntryValues("Loaded").tagged({"Travel"}).withPhoto("jpeg"));
    auto file = index_->fileForEntry(*row(id));
    ASSERT_TRUE(file);
    EXPECT_EQ(file->journalIndex(), index_);
    EXPECT_EQ(file->string(), "Loaded");
    EXPECT_EQ(file->tags(), std::optional<std::vector<std::string>>({"Travel"}));
    // Compares object pointers: looking the entry up by its file has to lead to the very row the
    // main context already holds, not to a second object with equal values.
    EXPECT_EQ(index_->entryForFile(*file), row(id));

    pf::Error error;
    // The identifier has the usual form but no file behind it, so loading has to return null and
    // fill in the error. Only a non-empty domain is required, which leaves the kind of error open.
    EXPECT_FALSE(index_->fileForUuid("0123456789ABCDEF0123456789ABCDEF", &error));
    EXPECT_FALSE(error.domain.empty());
}

TEST_F(JournalIndexEntriesTest, SavingANewPhotoEvictsTheCacheFirstAndStoresItsDate) {
    // The entry starts without a photo, so the image put in the cache next can only be an outdated
    // one once the photo is saved.
    std::string id = indexedEntry(EntryValues("Photo comes later"));
    auto old = pf::Image::imageWithPixels(2, 2, pf::PixelFormat::RGB,
                                          [](int, int) { return pf::Color{}; });
    imageCache_->storeMemCachedImage(old, id, std::string(VLImageTypeThumb));

    auto file = index_->fileForUuid(id);
    ASSERT_TRUE(file);
    // A few bytes are enough, since the checks concern the photo file's date and the cached
    // object, not the picture.
    file->setContentOfAttachment(pf::Value::Data{0xFF, 0xD8, 0xFF, 0xD9}, VLEntryFileTypePhoto);
    pf::Error error;
    ASSERT_TRUE(index_->saveEntryFile(*file, &error)) << error.debugDescription();

    // Compared by pointer, so both an empty cache and a newly made thumbnail pass; only the old
    // image still being there fails.
    EXPECT_NE(imageCache_->memCachedImageForIdentifier(id, std::string(VLImageTypeThumb)), old);
    auto photoDate = modificationDate(photoPath(id));
    ASSERT_TRUE(photoDate);
    EXPECT_EQ(row(id)->valueForKey("photoModified").date(), photoDate);
    // The stored photo date has to equal the file's date exactly. Otherwise the row would count as
    // stale straight after the save and be read again.
    EXPECT_FALSE(index_->shouldRefreshEntryFromFilesystem(*row(id)));
}

TEST_F(JournalIndexEntriesTest, AnUnchangedSaveWritesNothingAndStillRefreshesTheRow) {
    std::string id = indexedEntry(EntryValues("As on disk").withPhoto("jpeg"));
    auto file = index_->fileForUuid(id);
    ASSERT_TRUE(file);
    // Both dates are taken before the save; finding them unchanged afterwards is the sign that
    // neither file was replaced.
    auto entryDate = modificationDate(entryPath(id));
    auto photoDate = modificationDate(photoPath(id));
    // Spoils the row in memory only. If a save with nothing to write skipped the row as well, this
    // text would still be there at the end.
    row(id)->setValue(pf::Value("stale row"), "entryText");

    ASSERT_TRUE(file->saveAndReturnError());
    EXPECT_EQ(modificationDate(entryPath(id)), entryDate);
    EXPECT_EQ(modificationDate(photoPath(id)), photoDate);
    EXPECT_EQ(rows()[id], "As on disk");
}

TEST_F(JournalIndexEntriesTest, SavingAnOlderCopyNeverLeavesTheRowBehindTheFiles) {
    std::string id = indexedEntry(EntryValues("Version one"));
    // This copy holds the text of version one, together with what was known of the file at that
    // moment, and is deliberately not reloaded later.
    auto editorCopy = index_->fileForUuid(id);
    ASSERT_TRUE(editorCopy);

    // Another device's version lands while the editor still holds version one.
    auto synced = VLJournalEntryFile::journalEntryByReadingEntry(id, package_);
    synced->setString("Version two");
    ASSERT_TRUE(synced->saveToJournal(package_));
    // The row has to show version two before the old copy is saved; otherwise a late refresh for
    // the synced file could hide a row set back by that save.
    ASSERT_TRUE(pumpUntil([&] { return rows()[id] == "Version two"; }));

    // The editor saves without changes: its copy is older than the file, so the row must
    // end up as the file says, not as the copy says.
    ASSERT_TRUE(index_->saveEntryFile(*editorCopy));
    // The text alone could match at once, because the row already said "Version two" before the
    // save. Requiring an idle index as well makes the check hold after the refreshes the save set
    // off.
    ASSERT_TRUE(pumpUntil([&] { return rows()[id] == "Version two" && index_->isIdle(); }));
    EXPECT_FALSE(index_->shouldRefreshEntryFromFilesystem(*row(id)));
}

// A save the entry file refuses (larger than the journal reads) fails through the index too,
// and neither the file, the row nor the search row takes the refused text.
TEST_F(JournalIndexEntriesTest, AnEntryTooLargeToSaveLeavesFileAndRowsAsTheyWere) {
    // Lowers the limit to 2000 for the whole process. The first text fits with its surrounding
    // property list, while 3000 characters exceed the limit before any markup is added.
    pf::UserDefaults::standard()->setInteger("VLEntryFileSizeLimit", 2000);
    std::string id = indexedEntry(EntryValues("Small enough"));
    // Keeps the file's exact bytes, so the later comparison also notices a rewrite that would
    // leave the text the same.
    const std::string before = *pf::FileManager::contentsOfFile(entryPath(id));
    auto file = index_->fileForUuid(id);
    ASSERT_TRUE(file);
    file->setString(std::string(3000, 'w'));
    pf::Error error;
    EXPECT_FALSE(index_->saveEntryFile(*file, &error));
    EXPECT_TRUE(error.is(VLErrorDomain, 2)) << error.debugDescription();
    EXPECT_EQ(error.localizedDescription, "Entry too large to save");

    // The one write path of other screens says the same.
    VLEntryUpdate update = updateEntryFile(
        *index_, id, [](VLJournalEntryFile& current) { current.setString(std::string(3000, 'u')); },
        &error);
    // A refused save gives back no file but does not report the entry as gone, so a caller can
    // tell "could not be saved" from "no longer there".
    EXPECT_FALSE(update.file);
    EXPECT_FALSE(update.gone);
    EXPECT_EQ(error.localizedDescription, "Entry too large to save");

    // Lets any refresh set off by the two attempts finish first, so a late change to the row or
    // search row would be seen below.
    waitForIndexing();
    EXPECT_EQ(*pf::FileManager::contentsOfFile(entryPath(id)), before);
    EXPECT_EQ(rows()[id], "Small enough");
    EXPECT_EQ(searchRows()[id], "Small enough");
    // The standard defaults are shared by the tests in this process, so the lowered limit is taken
    // out again.
    pf::UserDefaults::standard()->removeObject("VLEntryFileSizeLimit");
}

TEST_F(JournalIndexEntriesTest, CreatingAnEntryWritesItAndMakesItsRow) {
    std::shared_ptr<VLIndexedEntryFile> file;
    pf::Error error;
    auto entry = index_->createEntryAndReturnFile(&file, &error);
    ASSERT_TRUE(entry) << error.debugDescription();
    ASSERT_TRUE(file);
    EXPECT_TRUE(pf::FileManager::fileExists(entryPath(file->uuid())));
    // The returned row and the one found by the file's identifier are the same object, and no
    // waiting is needed: row and search row exist when the call returns.
    EXPECT_EQ(row(file->uuid()), entry);
    EXPECT_EQ(searchRows().count(file->uuid()), 1u);

    file->setString("Typed in the editor");
    // Saves through the file rather than the index. The returned file is bound to the index, so
    // the row and the search row already carry the new text when the save returns.
    ASSERT_TRUE(file->saveAndReturnError(&error)) << error.debugDescription();
    EXPECT_EQ(rows()[file->uuid()], "Typed in the editor");
    EXPECT_EQ(searchRows()[file->uuid()], "Typed in the editor");
}

TEST_F(JournalIndexEntriesTest, DeletingByFileRemovesFilesThenTheRow) {
    std::string id = indexedEntry(EntryValues("To delete").tagged({"Travel"}).withPhoto("jpeg"));
    auto file = index_->fileForUuid(id);
    pf::Error error;
    ASSERT_TRUE(index_->deleteEntryFile(*file, &error)) << error.debugDescription();
    EXPECT_FALSE(pf::FileManager::fileExists(entryPath(id)));
    EXPECT_FALSE(pf::FileManager::fileExists(photoPath(id)));
    // The files are gone when the call returns, but the row may follow later, so its removal is
    // waited for.
    ASSERT_TRUE(pumpUntil([&] { return !row(id); }));
    waitForIndexing();
    // This was the only entry, so the search table has to be empty, and the tag has to go with the
    // last row that used it.
    EXPECT_TRUE(searchRows().empty());
    EXPECT_TRUE(tagTable().empty());
}

TEST_F(JournalIndexEntriesTest, DeletingARowRemovesWhateverFilesItHasLeft) {
    // Each case sets the state of the files and whether the deletion is refused. Missing or
    // unreadable files must not stop a deletion; only the refusing block makes it fail.
    struct Case {
        const char* name;
        bool removeFiles;     // files already gone
        bool corruptEntry;    // property list unreadable
        bool refuseDeletion;  // the delete block fails
        bool expectSuccess;
    } cases[] = {
        {"readable", false, false, false, true},
        {"files already gone", true, false, false, true},
        {"unreadable", false, true, false, true},
        {"readable, deletion refused", false, false, true, false},
        {"unreadable, deletion refused", false, true, true, false},
    };
    // The cases share one journal. A refused case leaves its row and files behind, which does not
    // disturb the next one because indexedEntry writes a new entry with its own identifier.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::string id = indexedEntry(EntryValues(c.name).withPhoto("jpeg"));
        if (c.removeFiles) {
            ASSERT_TRUE(pf::FileManager::removeItem(entryPath(id)));
            ASSERT_TRUE(pf::FileManager::removeItem(photoPath(id)));
        }
        if (c.corruptEntry) {
            // Spoils the file only after the row exists, so the deletion starts from a row whose
            // entry can no longer be loaded.
            writeFile(entryPath(id), "garbage");
        }
        // Stands in for a deletion that is not permitted: it touches no file and reports a write
        // permission error, whose code has to come back through deleteEntry unchanged.
        VLDeleteBlock refuse = [](const pf::URL&, pf::Error* error) {
            return pf::setError(error,
                                pf::Error(pf::kCocoaErrorDomain, pf::kFileWriteNoPermissionError));
        };
        pf::Error error;
        bool deleted = index_->deleteEntry(row(id), &error, c.refuseDeletion ? refuse : nullptr);
        EXPECT_EQ(deleted, c.expectSuccess);
        if (deleted) {
            EXPECT_FALSE(pf::FileManager::fileExists(entryPath(id)));
            EXPECT_FALSE(pf::FileManager::fileExists(photoPath(id)));
            ASSERT_TRUE(pumpUntil([&] { return !row(id); }));
        } else {
            EXPECT_EQ(error.code, pf::kFileWriteNoPermissionError);
            // After a refusal the entry file and the row both have to remain, even when the file
            // holds garbage, so the deletion can be tried again.
            EXPECT_TRUE(pf::FileManager::fileExists(entryPath(id)));
            EXPECT_TRUE(row(id));
        }
        waitForIndexing();
    }
}

TEST_F(JournalIndexEntriesTest, MarkingARowDeleted) {
    auto unsaved = index_->createEntry();
    index_->deleteEntry(unsaved);
    // Deleting a row that was never saved removes the object itself. Depending on whether the
    // context has processed the deletion, it is either still flagged as deleted or already
    // detached, and both are accepted.
    EXPECT_TRUE(unsaved->isDeleted() || !unsaved->managedObjectContext());

    std::string id = indexedEntry(EntryValues("Marked"));
    // Taken just before the call as a lower bound for the new modification date. The comparison
    // allows equality because the clock need not advance in between.
    pf::Date before = pf::Date::now();
    index_->deleteEntry(row(id));
    auto marked = row(id);
    ASSERT_TRUE(marked);
    EXPECT_EQ(marked->valueForKey("isEntryDeleted"), pf::Value(true));
    EXPECT_GE(marked->valueForKey("modified").date()->timeIntervalSinceReferenceDate(),
              before.timeIntervalSinceReferenceDate());
    // Without a file or an error argument, deleteEntry only marks a saved row: the row stays, with
    // its flag and a new date, and the file is left alone.
    EXPECT_TRUE(pf::FileManager::fileExists(entryPath(id)));
}

TEST_F(JournalIndexEntriesTest, TheImageCacheAsksForAnEntrysPhoto) {
    std::string withPhoto = indexedEntry(EntryValues("Photo").withPhoto("jpeg"));
    std::string without = indexedEntry(EntryValues("No photo"));
    EXPECT_EQ(index_->imageCache(*imageCache_, withPhoto),
              std::optional<pf::URL>(pf::URL::fileURL(photoPath(withPhoto))));
    EXPECT_EQ(index_->imageCache(*imageCache_, without), std::nullopt);
    EXPECT_EQ(index_->imageCache(*imageCache_, "0123456789ABCDEF0123456789ABCDEF"), std::nullopt);
}

// The indexing thread inserts a row and, before it hands it over, the main thread saves the
// same new entry: the store still ends up with one row, holding the newer text.
TEST_F(JournalIndexEntriesTest, MainThreadAndIndexingThreadNeverMakeTwoRowsForOneEntry) {
    // The entry is built in memory and its bytes are written directly, so the index hears of it
    // only through the refresh scheduled further down.
    auto entry = makeEntry(EntryValues("Written by sync").tagged({"Travel"}));
    std::string id = entry->uuid();
    auto data = VLJournalEntryFile::serializePropertyList(entry->plistFromValues());
    writeFile(entryPath(id), std::string(data->begin(), data->end()));

    // Another writer holds the photo, so the indexing thread waits between looking the row
    // up (none yet) and reading the files.
    std::mutex mutex;
    std::condition_variable changed;
    bool holding = false, release = false;
    // This thread claims the photo for writing and stays inside the coordinated block until
    // release is set, which keeps the claim in force. Waiting on the condition gives up the mutex,
    // so the main thread can set the flag.
    std::thread holder([&] {
        pf::FileCoordinator coordinator;
        coordinator.prepareForReadingItemsAtURLs({}, 0, {pf::URL::fileURL(photoPath(id))}, 0,
                                                 nullptr, [&](const auto&) {
                                                     std::unique_lock lock(mutex);
                                                     holding = true;
                                                     changed.notify_all();
                                                     changed.wait(lock, [&] { return release; });
                                                 });
    });
    {
        std::unique_lock lock(mutex);
        // The claim has to be in place before the refresh is scheduled, or the indexing thread
        // could read the files without ever stopping.
        changed.wait(lock, [&] { return holding; });
    }
    index_->scheduleRefreshForEntryID(id, true, false);
    // A waiting claim shows that the indexing thread has reached the held photo, which places it
    // past the row lookup that found nothing.
    ASSERT_TRUE(pumpUntil([] { return pf::FileCoordClaims::shared().waitingCount() > 0; }));

    // The editor's copy (not read from disk: the photo is held by the other writer).
    auto editor = makeEntry(EntryValues("Saved in the editor").tagged({"Travel"}));
    // makeEntry gives the copy its own identifier; taking over the first one turns the two into
    // competing versions of a single entry.
    editor->setUuid(id);
    // This save has to finish while the photo is still claimed, since the claim is released only
    // afterwards. It makes the row that the indexing thread did not find.
    ASSERT_TRUE(index_->saveEntryFile(*editor));
    {
        std::lock_guard lock(mutex);
        release = true;
        changed.notify_all();
    }
    holder.join();
    waitForIndexing();
    // Rows are counted in the store as well, so the main context must have no unsaved changes left
    // before a second context reads it.
    ASSERT_TRUE(pumpUntil([&] { return !mainContext()->hasChanges(); }));

    EXPECT_EQ(rowCount(mainContext(), id), 1u);
    auto reader = pf::ManagedObjectContext::make(pf::ConcurrencyType::Confinement, store_);
    EXPECT_EQ(rowCount(reader, id), 1u);
    EXPECT_EQ(rows()[id], "Saved in the editor");
    EXPECT_EQ(tagTable()["Travel"], std::make_pair(true, int64_t{1}));
    // Both writers carried the tag "Travel", so a single Tag object shows that they did not each
    // insert one.
    EXPECT_EQ(mainContext()->countForFetchRequest(pf::FetchRequest("Tag")),
              std::optional<size_t>(1));
}

// ---- files in iCloud that are not downloaded yet ---------------------------------------

class ICloudEntriesTest : public JournalIndexEntriesTest {
  protected:
    // Sets up the journal inside the iCloud container, which has to be available before its URL is
    // asked for. The manual clock comes last; its observer notes the length of each sleep and, if
    // a path is set, marks that file as downloaded during the wait, as if the download had just
    // finished.
    void SetUp() override {
        pf::UbiquityContainer::setAvailable(true);
        auto root = pf::UbiquityContainer::URLForUbiquityContainerIdentifier();
        ASSERT_TRUE(root);
        package_ = VLJournalPackageFile::initWithURL(
            root->appendingPathComponent("Journal_vorlin", true), true);
        ASSERT_TRUE(package_);
        openIndex();
        clock_.emplace();
        pf::setSleepObserver((*clock_).clock(), [this](double seconds) {
            sleeps_.push_back(seconds);
            if (downloadDuringWait_) {
                setDownloaded(*downloadDuringWait_, true);
            }
        });
    }
    // The base TearDown runs while the manual clock is still in place, and the clock with its
    // observer goes only after that.
    void TearDown() override {
        JournalIndexEntriesTest::TearDown();
        clock_.reset();
    }
    // Changes only the reported download status. The file and its contents stay on disk, so a
    // reader has to go by the status.
    static void setDownloaded(const std::string& path, bool downloaded) {
        pf::UbiquityItemStatus status;
        status.isDownloaded = downloaded;
        pf::UbiquityContainer::setItemStatus(pf::URL::fileURL(path), status);
    }
    std::optional<pf::ScopedManualClock> clock_;
    std::vector<double> sleeps_;
    // While this is empty, a wait changes nothing and the file stays in the cloud.
    std::optional<std::string> downloadDuringWait_;
};

TEST_F(ICloudEntriesTest, LoadingANotDownloadedFileRetriesOnceAfter20Milliseconds) {
    std::string id = writeEntryQuietly(EntryValues("In the cloud"));
    setDownloaded(entryPath(id), false);
    pf::Error error;
    EXPECT_FALSE(index_->fileForUuid(id, &error));
    EXPECT_TRUE(error.is(VLErrorDomain, VLErrorNotDownloaded)) << error.debugDescription();
    // Exactly one sleep of 0.02 seconds means one retry: the second attempt failed too and was not
    // followed by a third.
    EXPECT_EQ(sleeps_, std::vector<double>{0.02});

    // Cleared so that the sleeps of the successful load are counted on their own: one wait, during
    // which the file arrives, then a retry that reads it.
    sleeps_.clear();
    downloadDuringWait_ = entryPath(id);
    auto file = index_->fileForUuid(id, &error);
    ASSERT_TRUE(file);
    EXPECT_EQ(file->string(), "In the cloud");
    EXPECT_EQ(sleeps_, std::vector<double>{0.02});
}

TEST_F(ICloudEntriesTest, TheCachesQuestionForAnEntryWithoutPhotoReadsNoFile) {
    // Indexed while still downloaded, so the row already records that there is no photo and the
    // answer can come from the row alone.
    std::string id = indexedEntry(EntryValues("No photo"));
    setDownloaded(entryPath(id), false);
    EXPECT_EQ(index_->imageCache(*imageCache_, id), std::nullopt);
    EXPECT_TRUE(sleeps_.empty());  // a read would have met the missing download and waited
}

}  // namespace

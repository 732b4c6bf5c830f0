// The journal index against a real package, store, full-text index and indexing thread:
// full refreshes, staleness, package changes, priorities, closing and the full-text rebuild.
#include <gtest/gtest.h>

#include <atomic>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <mutex>

#include "VLCore/Model/VLErrors.h"
#include "VLCore/Model/VLJournalIndexInternal.h"
#include "platform/dispatch/DispatchQueue.h"
#include "platform/dispatch/RunLoop.h"
#include "platform/foundation/FileCoordinator.h"
#include "platform/foundation/Log.h"
#include "platform/foundation/PropertyList.h"
#include "platform/foundation/UbiquityContainer.h"
#include "platform/graphics/Image.h"
#include "tests/VLCore/Model/JournalIndexFixture.h"
#include "tests/support/HostilePropertyLists.h"

namespace {

using vltest::EntryValues;
using vltest::pumpUntil;

// Files are written into a real package, a refresh is started, and the resulting rows, search rows
// and tags are compared with what the files hold. Quiet writes leave the index to find changes by
// a refresh, while coordinated writes reach it unasked. Refreshes run on the indexing thread,
// which needs the main thread to make progress, so waiting is done by pumping the main run loop
// and not by blocking it.
class JournalIndexTest : public vltest::JournalIndexFixture {
  protected:
    // The refresh call only starts the work, so the wait is part of the helper. Without force,
    // entries whose file dates match their row are not read again; with force they are.
    void refreshAll(bool force = false) {
        index_->performFullRefreshAndForceUpdate(force);
        waitForIndexing();
    }

    // Rewrites a file's bytes behind everyone's back, keeping its modification date.
    static void replaceKeepingDate(const std::string& path, const std::string& contents) {
        // The date has to be read before the write, because writing gives the file a new one.
        auto date = modificationDate(path);
        ASSERT_TRUE(date);
        writeFile(path, contents);
        ASSERT_TRUE(pf::FileManager::setModificationDate(path, *date));
    }

    // Writes under file coordination, as a sync or another process would.
    static void coordinatedWrite(const std::string& path, const std::string& contents) {
        // Coordination is what announces the change to the index; the tests that use this helper
        // never schedule a refresh themselves.
        pf::FileCoordinator coordinator;
        pf::Error error;
        ASSERT_TRUE(coordinator.coordinateWritingItemAtURL(
            pf::URL::fileURL(path), 0, &error,
            [&](const pf::URL& url) { writeFile(url.path(), contents); }));
    }
};

TEST_F(JournalIndexTest, FullRefreshMakesRowsSearchRowsAndTagsEqualToTheFiles) {
    std::string a = writeEntryQuietly(EntryValues("Walked along the river")
                                          .tagged({"Travel", "Food"})
                                          .star()
                                          .withPhoto("photo a"));
    std::string b = writeEntryQuietly(EntryValues("Quiet day at the office").tagged({"Work"}));
    std::string c = writeEntryQuietly(EntryValues("No tags here"));
    // A row whose files are gone, left from an earlier run.
    mainContext()->performAndWait([&] {
        // Saved with an identifier that has no file, so the refresh meets a stored row it has to
        // remove and not merely an unsaved object.
        auto orphan = index_->createEntry();
        orphan->setValue(pf::Value("0123456789ABCDEF0123456789ABCDEF"), "uuid");
        ASSERT_TRUE(mainContext()->save());
    });

    refreshAll();

    // Whole maps are compared, so a leftover orphan row would fail the check just as a missing
    // entry would.
    std::map<std::string, std::string> expected = {
        {a, "Walked along the river"}, {b, "Quiet day at the office"}, {c, "No tags here"}};
    EXPECT_EQ(rows(), expected);
    EXPECT_EQ(searchRows(), expected);
    // The tags are expected in sorted order: the first entry was given Travel and Food and is
    // compared as Food, Travel.
    std::map<std::string, std::vector<std::string>> tags = {
        {a, {"Food", "Travel"}}, {b, {"Work"}}, {c, {}}};
    EXPECT_EQ(rowTags(), tags);
    EXPECT_EQ(tagTable().size(), 3u);

    auto rowA = row(a);
    ASSERT_TRUE(rowA);
    EXPECT_EQ(rowA->valueForKey("starred"), pf::Value(true));
    EXPECT_EQ(rowA->valueForKey("modified").date(), modificationDate(entryPath(a)));
    EXPECT_EQ(rowA->valueForKey("photoModified").date(), modificationDate(photoPath(a)));
    EXPECT_TRUE(row(b)->valueForKey("photoModified").isNull());

    // The rows reached the store file, not only the main context.
    auto reader = pf::ManagedObjectContext::make(pf::ConcurrencyType::Confinement, store_);
    // A fresh context reads the store itself. Three rows there means that the new ones were saved
    // and that the removal of the orphan was saved too.
    auto stored = reader->countForFetchRequest(pf::FetchRequest("JournalEntry"));
    EXPECT_EQ(stored, std::optional<size_t>(3));
}

TEST_F(JournalIndexTest, SecondRefreshWithNothingChangedReadsNoEntryFile) {
    std::string a = writeEntryQuietly(EntryValues("First").tagged({"Travel"}).withPhoto("p"));
    std::string b = writeEntryQuietly(EntryValues("Second"));
    refreshAll();
    ASSERT_EQ(rows().size(), 2u);

    // Garbage with the old dates: any read would find the files malformed and drop the rows.
    replaceKeepingDate(entryPath(a), "not a property list");
    replaceKeepingDate(entryPath(b), "not a property list");
    refreshAll();
    // Since the files now hold garbage, unchanged rows prove that the matching dates kept the
    // refresh from opening them.
    EXPECT_EQ(rows(), (std::map<std::string, std::string>{{a, "First"}, {b, "Second"}}));

    // Unchanged rows still fill in full-text rows that went missing.
    searchQueue_->inSearchIndex([&](VLSearchIndex& index) { index.deleteEntryWithID(a, nullptr); });
    refreshAll();
    // The file for "First" is still garbage, so the restored search text can only have come from
    // the row.
    EXPECT_EQ(searchRows(), (std::map<std::string, std::string>{{a, "First"}, {b, "Second"}}));

    // A forced refresh does read them, and removes what cannot be read.
    refreshAll(true);
    // The forced refresh ignores the matching dates, finds both files unreadable and clears rows,
    // search rows and tags together.
    EXPECT_TRUE(rows().empty());
    EXPECT_TRUE(searchRows().empty());
    EXPECT_TRUE(tagTable().empty());
}

// File systems with coarse timestamps give two saves a few milliseconds apart the same date.
TEST_F(JournalIndexTest, TextSavedTwiceWithinOneClockTickStaysSearchable) {
    auto file = makeEntry(EntryValues("first version"));
    pf::Error error;
    ASSERT_TRUE(index_->saveEntryFile(*file, &error)) << error.debugDescription();
    waitForIndexing();
    const std::string id = file->uuid();
    ASSERT_EQ(searchRows()[id], "first version");
    auto firstDate = modificationDate(entryPath(id));
    ASSERT_TRUE(firstDate);

    // The second save, as the index makes it, of a file that kept the first date.
    file->setString("second version");
    // Serialized by hand so that the bytes can be put in place under the old date, which an
    // ordinary save could not guarantee.
    auto data = VLJournalEntryFile::serializePropertyList(file->plistFromValues());
    ASSERT_TRUE(data);
    replaceKeepingDate(entryPath(id), std::string(data->begin(), data->end()));
    // The rest depends on this: if the dates differed, a comparison of dates alone would be enough
    // to notice the change.
    ASSERT_EQ(modificationDate(entryPath(id)), firstDate);
    // Hands the index the changed file within the main context, as a save does, so the row takes
    // its text from the object in memory.
    mainContext()->performAndWait([&] { index_->refreshWithEntryFile(*file, mainContext()); });
    waitForIndexing();
    EXPECT_EQ(rows()[id], "second version");
    // With equal dates, a search row judged by its date would still say "first version"; the text
    // has to be replaced all the same.
    EXPECT_EQ(searchRows()[id], "second version");
}

TEST_F(JournalIndexTest, ForcedFullRefreshRepairsSearchRowsWhoseDateDidNotMove) {
    std::string id = writeEntryQuietly(EntryValues("before the edit"));
    refreshAll();
    ASSERT_EQ(searchRows()[id], "before the edit");

    auto file = makeEntry(EntryValues("after the edit"));
    // Gives the edited text the identifier of the existing entry, so its bytes can replace that
    // entry's file.
    file->setUuid(id);
    auto data = VLJournalEntryFile::serializePropertyList(file->plistFromValues());
    ASSERT_TRUE(data);
    replaceKeepingDate(entryPath(id), std::string(data->begin(), data->end()));
    // An unforced refresh would skip this file because its date has not moved. The forced one has
    // to carry the new text through to the search row as well as the row.
    refreshAll(true);
    EXPECT_EQ(rows()[id], "after the edit");
    EXPECT_EQ(searchRows()[id], "after the edit");
}

// What a synced folder may hold besides good entries: files made to crash or stall the
// indexer, files that only look like entries, links out of the package and leftovers of
// writers killed mid-save. Only the good entries become rows.
TEST_F(JournalIndexTest, AHostilePackageRefreshesToExactlyItsGoodEntries) {
    std::map<std::string, std::string> good;
    for (int i = 0; i < 20; ++i) {
        std::string text = "Good entry " + std::to_string(i);
        good[writeEntryQuietly(EntryValues(text))] = text;
    }
    // The map is ordered by identifier, so these are simply two different good entries. Their
    // photos are spoiled below, and the entries themselves must still be indexed.
    const std::string linkedPhotoEntry = good.begin()->first;
    const std::string noisyPhotoEntry = std::next(good.begin())->first;

    // A complete, valid entry in XML form, from which several broken variants are made by changing
    // one detail.
    std::string valid = *pf::PropertyList::writeXML(makeEntry(EntryValues("x"))->plistFromValues());
    // Replaces the first date element whole. The length runs from the opening tag to the start of
    // the closing tag, plus the 7 characters of the closing tag: with the opening tag at 100 and
    // the closing tag at 126, 33 characters are replaced.
    auto withDate = [&](const std::string& date) {
        std::string xml = valid;
        size_t at = xml.find("<date>");
        return xml.replace(at, xml.find("</date>") - at + 7, date);
    };
    // Renames the existing UUID key, whose element is 15 characters long, and adds a UUID with an
    // integer value, so the key is present but has the wrong type.
    std::string numberID = valid;
    numberID.replace(numberID.find("<key>UUID</key>"), 15, "<key>Unused</key>");
    numberID.replace(numberID.find("</dict>"), 0, "<key>UUID</key><integer>7</integer>");
    // The file names look like those of ordinary entries, so these files can be turned down only
    // for what they contain, such as an empty file, half a document or a date that cannot be
    // parsed.
    const std::map<std::string, std::string> hostile = {
        {"B0000000000000000000000000000001", vltest::binaryArrayChain(100000, 1)},
        {"B0000000000000000000000000000002", vltest::binaryArrayChain(64, 2)},
        {"B0000000000000000000000000000003",
         vltest::binaryList({vltest::binaryArrayObject({1}), vltest::binaryArrayObject({0})})},
        {"B0000000000000000000000000000004", vltest::deepXMLArrays(200000)},
        {"B0000000000000000000000000000005", withDate("<date>not a date</date>")},
        {"B0000000000000000000000000000006", withDate("<date/>")},
        {"B0000000000000000000000000000007", numberID},
        {"B0000000000000000000000000000008", ""},
        {"B0000000000000000000000000000009", valid.substr(0, valid.size() / 2)},
        {"B000000000000000000000000000000A", "bplist00\xFF\xFF\xFF"},
    };
    for (const auto& [id, contents] : hostile) {
        writeFile(entryPath(id), contents);
    }
    // An entry that is a link to a good entry file outside, and one that is a folder.
    std::string outside = container_.writeFile("outside.vlentry", valid);
    // The target is a valid entry, so it is being a link, and not its contents, that must keep it
    // from getting a row.
    ASSERT_TRUE(pf::FileManager::createSymbolicLink(entryPath("C0000000000000000000000000000001"),
                                                    outside));
    ASSERT_TRUE(
        pf::FileManager::createDirectory(entryPath("C0000000000000000000000000000002"), true));
    // Photos: a link to a picture outside, and noise where a JPEG should be.
    ASSERT_TRUE(pf::FileManager::createDirectory(
        pf::URL::fileURL(photoPath(linkedPhotoEntry)).deletingLastPathComponent().path(), true));
    // Its entry was written without a photo, so the photo folder is made first; the link then sits
    // exactly where the index looks for that entry's photo.
    ASSERT_TRUE(pf::FileManager::createSymbolicLink(photoPath(linkedPhotoEntry), outside));
    writeFile(photoPath(noisyPhotoEntry), std::string(100000, '\x5A'));
    // Leftovers of writers killed mid-save, old enough that no writer still owns them.
    const std::string package = packageURL().path();
    const std::vector<std::string> leftovers = {package + "/entries/.D0.vlentry.Ab12Cd",
                                                package + "/photos/.D0.jpg.Xy34Zw"};
    for (const std::string& path : leftovers) {
        writeFile(path, valid);
        // The age matters: a recent temporary file could belong to a writer that is still at work,
        // so the leftovers are dated far back to let the refresh remove them.
        ASSERT_TRUE(pf::FileManager::setModificationDate(path, pf::Date(0)));
    }

    refreshAll();
    EXPECT_EQ(rows(), good);
    EXPECT_EQ(searchRows(), good);
    for (const std::string& path : leftovers) {
        EXPECT_FALSE(pf::FileManager::fileExists(path)) << path;
    }
    // A linked photo counts as no photo at all: the row records no photo date, and the image cache
    // gives no thumbnail for it.
    EXPECT_TRUE(row(linkedPhotoEntry)->valueForKey("photoModified").isNull());
    EXPECT_FALSE(imageCache_->imageForIdentifier(linkedPhotoEntry, std::string(VLImageTypeThumb)));
    // The noise is an ordinary file at the photo path, so its date is recorded; whether it can be
    // drawn plays no part in the row.
    EXPECT_FALSE(row(noisyPhotoEntry)->valueForKey("photoModified").isNull());

    // A forced refresh comes to the same rows.
    refreshAll(true);
    EXPECT_EQ(rows(), good);
    EXPECT_EQ(searchRows(), good);
}

TEST_F(JournalIndexTest, CoordinatedChangesOnDiskReachTheIndexWithoutARestart) {
    // Written with writeEntry and not its quiet variant, so the index is told of the change and no
    // refresh has to be scheduled.
    std::string id = writeEntry(EntryValues("Added #later").tagged({"Travel"}));
    ASSERT_TRUE(pumpUntil([&] { return rows().count(id) == 1; }));

    auto file = VLJournalEntryFile::journalEntryByReadingEntry(id, package_);
    ASSERT_TRUE(file);
    file->setString("Edited on another device");
    file->setTags(std::vector<std::string>{"Work"});
    ASSERT_TRUE(file->saveToJournal(package_));
    ASSERT_TRUE(pumpUntil([&] { return rows()[id] == "Edited on another device"; }));
    ASSERT_TRUE(pumpUntil([&] { return rowTags()[id] == std::vector<std::string>{"Work"}; }));
    // The edit replaced Travel with Work, and no other row used Travel, so the tag itself has to
    // be gone and not merely unlinked.
    EXPECT_EQ(tagTable().count("Travel"), 0u);

    ASSERT_TRUE(VLJournalEntryFile::removeEntry(id, package_));
    ASSERT_TRUE(pumpUntil([&] { return rows().empty(); }));
    waitForIndexing();
    EXPECT_TRUE(searchRows().empty());
    EXPECT_TRUE(tagTable().empty());
}

TEST_F(JournalIndexTest, UnreadableFileRemovesRowWithTagsSearchRowAndCachedImages) {
    std::string id = writeEntry(EntryValues("Soon broken").tagged({"Travel"}).withPhoto("photo"));
    ASSERT_TRUE(pumpUntil([&] { return rowTags()[id] == std::vector<std::string>{"Travel"}; }));
    // The image is put in the cache only after indexing has finished, so a refresh still under way
    // cannot evict it before the file is broken.
    waitForIndexing();
    auto image = pf::Image::imageWithPixels(2, 2, pf::PixelFormat::RGB,
                                            [](int, int) { return pf::Color{}; });
    imageCache_->storeMemCachedImage(image, id, std::string(VLImageTypeThumb));
    // Establishes that the thumbnail is present; without this, its absence at the end would prove
    // nothing.
    ASSERT_TRUE(imageCache_->imageIsCachedInMemory(id, std::string(VLImageTypeThumb)));

    coordinatedWrite(entryPath(id), "<plist>truncated");
    ASSERT_TRUE(pumpUntil([&] { return rows().empty(); }));
    waitForIndexing();
    EXPECT_TRUE(searchRows().empty());
    EXPECT_TRUE(tagTable().empty());
    // Removing a row also has to drop its cached images, or a picture of an entry that no longer
    // exists could still be shown.
    EXPECT_FALSE(imageCache_->imageIsCachedInMemory(id, std::string(VLImageTypeThumb)));
}

TEST_F(JournalIndexTest, TouchingThePhotoMakesTheRowStale) {
    std::string id = writeEntryQuietly(EntryValues("With photo").withPhoto("one"));
    refreshAll();
    auto entry = row(id);
    ASSERT_TRUE(entry);
    EXPECT_FALSE(index_->shouldRefreshEntryFromFilesystem(*entry));

    // A full minute ahead, so the new date differs even on a file system with coarse timestamps.
    pf::Date later(modificationDate(photoPath(id))->timeIntervalSinceReferenceDate() + 60);
    ASSERT_TRUE(pf::FileManager::setModificationDate(photoPath(id), later));
    EXPECT_TRUE(index_->shouldRefreshEntryFromFilesystem(*entry));
    // The change is reported for the photo's URL, from which the index has to work out the entry
    // to refresh.
    index_->processChangeForURL(pf::URL::fileURL(photoPath(id)));
    waitForIndexing();
    EXPECT_EQ(row(id)->valueForKey("photoModified").date(), std::optional<pf::Date>(later));

    // The photo going away is a change too.
    ASSERT_TRUE(pf::FileManager::removeItem(photoPath(id)));
    // Here the row has a photo date and the disk has no photo. That difference alone makes the row
    // stale, although the entry file has not changed.
    EXPECT_TRUE(index_->shouldRefreshEntryFromFilesystem(*row(id)));
    refreshAll();
    EXPECT_TRUE(row(id)->valueForKey("photoModified").isNull());
}

TEST_F(JournalIndexTest, EntryIdentifiersOfURLs) {
    const std::string package = packageURL().path();
    // A second way into the same package, so a path through the link has to be resolved before it
    // is compared with the package folder.
    std::filesystem::create_directory_symlink(package, container_.rootPath() + "/link");
    // The paths are judged by their form, and these entry files need not exist. An identifier
    // comes out only when folder and extension belong together, the file lies directly in that
    // folder and its name does not begin with a dot.
    struct Case {
        std::string path;
        std::optional<std::string> id;
    } cases[] = {
        {package + "/entries/ABC.vlentry", "ABC"},
        {package + "/photos/ABC.jpg", "ABC"},
        {package + "/photos/../entries/DEF.vlentry", "DEF"},
        {container_.rootPath() + "/link/entries/GHI.vlentry", "GHI"},
        {package + "/security.plist", std::nullopt},
        {package + "/entries/ABC.jpg", std::nullopt},
        {package + "/photos/ABC.vlentry", std::nullopt},
        {package + "/entries/.hidden.vlentry", std::nullopt},
        {package + "/entries/sub/ABC.vlentry", std::nullopt},
        {container_.rootPath() + "/Documents/entries/ABC.vlentry", std::nullopt},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(index_->associatedEntryIDForURL(pf::URL::fileURL(c.path)), c.id) << c.path;
    }

    index_->processChangesForURLs({pf::URL::fileURL(package + "/security.plist")});
    // Checked at once, without pumping: a URL that belongs to no entry must not leave any work
    // waiting.
    EXPECT_TRUE(index_->isIdle());
}

TEST_F(JournalIndexTest, HighPriorityItemOvertakesALowPriorityBacklog) {
    // Unreadable files: each refresh logs the identifier at once, in refresh order.
    auto unreadable = [&](int n) {
        // Room for 32 hexadecimal digits and the terminating zero. The number is padded with
        // zeros, so 5000 becomes a run of zeros ending in 1388.
        char id[33];
        std::snprintf(id, sizeof id, "%032X", n);
        std::ofstream(entryPath(id)) << "not a property list";
        return std::string(id);
    };
    std::vector<std::string> backlog;
    for (int n = 1; n <= 1000; ++n) {
        backlog.push_back(unreadable(n));
    }
    std::string urgent = unreadable(5000);
    // Capturing starts before anything is scheduled, so the first removals are counted too.
    pf::LogCapture log;

    index_->scheduleRefreshForEntryIDs(backlog, false, false);
    // Scheduled after the whole backlog, so only its priority can bring it to the front.
    index_->scheduleRefreshForEntryID(urgent, true, false);
    ASSERT_TRUE(pumpUntil([&] { return log.contains(urgent); }));
    size_t position = 0;
    for (const std::string& line : log.lines()) {
        if (line.find(urgent) != std::string::npos) {
            break;
        }
        // Adds one for each removal logged before the urgent entry. Handled in order of arrival,
        // the urgent entry would come after 1000 of them.
        position += line.find("Removing unreadable entry") != std::string::npos;
    }
    // At most the backlog item the thread had already taken comes first.
    EXPECT_LE(position, 1u);
}

TEST_F(JournalIndexTest, ClosingWhileTheThreadWaitsEndsAndJoinsIt) {
    // Lets the thread run out of work first, so that closing has to wake a waiting thread and not
    // just stop a busy one.
    waitForIndexing();
    // Keeps a handle of its own on the thread, so its state can still be asked for once the index
    // is closed.
    auto thread = index_->refreshThread();
    ASSERT_FALSE(thread->isFinished());
    index_->closeIndex();
    EXPECT_TRUE(thread->isFinished());
    EXPECT_FALSE(index_->indexingInProgress());
    index_->closeIndex();  // again: nothing left to do
}

// The thread reads through the main context, so it often waits for the main thread: letting
// the index go there must serve the main queue until the thread is done, at whatever point of
// a refresh it happens, and leave a store the next index completes.
TEST_F(JournalIndexTest, LettingTheIndexGoAtAnyPointOfARefreshJoinsItsThread) {
    std::map<std::string, std::string> expected;
    for (int i = 0; i < 40; ++i) {
        std::string text = "entry number " + std::to_string(i);
        expected[writeEntryQuietly(EntryValues(text))] = text;
    }
    // Closes the index the fixture opened, so each round below begins with one of its own.
    closeIndex();
    // Each number is how many turns of the main run loop the refresh gets before the index is let
    // go, from none to 55, so the release falls at different points of the work.
    for (int passes : {0, 1, 2, 3, 5, 8, 13, 21, 34, 55}) {
        openIndex();
        index_->performFullRefreshAndForceUpdate(true);
        for (int i = 0; i < passes; ++i) {
            pf::RunLoop::main()->runOnce(0.001);
        }
        // Neither the weak pointer nor the thread handle keeps the index alive, so the reset below
        // drops the last owner, and both can be examined afterwards.
        std::weak_ptr<VLJournalIndex> weak = index_;
        auto thread = index_->refreshThread();
        index_.reset();
        EXPECT_TRUE(weak.expired()) << "after " << passes << " passes";
        EXPECT_TRUE(thread->isFinished()) << "after " << passes << " passes";
        closeIndex();
    }
    // After ten interrupted refreshes, one complete refresh has to bring back all 40 entries,
    // which shows that none of the interruptions left the store unusable.
    openIndex();
    refreshAll();
    EXPECT_EQ(rows(), expected);
    EXPECT_EQ(searchRows(), expected);
}

TEST_F(JournalIndexTest, ClosingOffTheMainThreadWhileTheThreadNeedsTheMainThread) {
    for (int i = 0; i < 20; ++i) {
        writeEntryQuietly(EntryValues("entry " + std::to_string(i)));
    }
    index_->performFullRefreshAndForceUpdate(true);
    // Written on a background queue and read on the main thread, hence atomic.
    std::atomic<bool> closed = false;
    // The block holds its own shared pointer to the index but only a reference to the flag, which
    // is why the test stays in this scope until the flag is set.
    pf::DispatchQueue::global(pf::QueuePriority::Default)->async([index = index_, &closed] {
        index->closeIndex();
        closed = true;
    });
    // Pumping serves the main queue while closing waits for the indexing thread. Blocking here
    // could leave that thread waiting for the main thread for good.
    ASSERT_TRUE(pumpUntil([&] { return closed.load(); }));
    EXPECT_TRUE(index_->refreshThread()->isFinished());
}

TEST_F(JournalIndexTest, SchedulingNothingEndsTheBatchAtOnce) {
    // With no entry to refresh, no item would ever come along to end the batch, so an empty list
    // has to bring the index back to idle by itself.
    index_->scheduleRefreshForEntryIDs({}, true, false);
    ASSERT_TRUE(pumpUntil([&] { return index_->isIdle(); }));
    EXPECT_FALSE(index_->indexingInProgress());
}

TEST_F(JournalIndexTest, RebuildingTheSearchIndexRestoresEveryRowAndReportsProgress) {
    std::string a = writeEntryQuietly(EntryValues("alpha words"));
    std::string b = writeEntryQuietly(EntryValues("beta words"));
    refreshAll();
    // Empties only the full-text table. The rows in the store stay, so there is something to
    // rebuild from.
    searchQueue_->inSearchIndex(
        [](VLSearchIndex& index) { index.db()->executeUpdate("DELETE FROM entries;"); });
    ASSERT_TRUE(searchRows().empty());

    // Guards the values below, since the progress block may run on another thread while the main
    // thread checks whether the rebuild has finished.
    std::mutex mutex;
    std::vector<float> fractions;
    bool finished = false;
    index_->rebuildSearchIndexWithProgressBlock([&](float fraction, bool done, const pf::Error* e) {
        std::lock_guard lock(mutex);
        EXPECT_EQ(e, nullptr);
        fractions.push_back(fraction);
        finished = done;
    });
    // The lock is taken anew for each check and released while the run loop turns, so the progress
    // block is never kept waiting for long.
    ASSERT_TRUE(pumpUntil([&] {
        std::lock_guard lock(mutex);
        return finished;
    }));
    EXPECT_EQ(searchRows(),
              (std::map<std::string, std::string>{{a, "alpha words"}, {b, "beta words"}}));
    // Two entries give 1/2 = 0.5 and 2/2 = 1.0, and a further call with 1.0 ends the run. These
    // fractions are exact in floating point, so they can be compared directly.
    EXPECT_EQ(fractions, (std::vector<float>{0.5f, 1.0f, 1.0f}));
}

// ---- a package in iCloud: files that are not downloaded yet ----------------------------

class ICloudJournalIndexTest : public JournalIndexTest {
  protected:
    // Does the fixture's setup for a package in the iCloud container. The container is made
    // available first, because its URL is needed to create the package, and the package is needed
    // to open the index.
    void SetUp() override {
        pf::UbiquityContainer::setAvailable(true);
        auto root = pf::UbiquityContainer::URLForUbiquityContainerIdentifier();
        ASSERT_TRUE(root);
        iCloudPackage_ = root->appendingPathComponent("Documents", true)
                             .appendingPathComponent("Journal_vorlin", true);
        package_ = VLJournalPackageFile::initWithURL(iCloudPackage_, true);
        ASSERT_TRUE(package_);
        openIndex();
    }
    // Only the reported status changes; the bytes stay readable on disk, so the index has to
    // respect the status and not just try to read.
    static void setDownloaded(const std::string& path, bool downloaded) {
        pf::UbiquityItemStatus status;
        status.isDownloaded = downloaded;
        pf::UbiquityContainer::setItemStatus(pf::URL::fileURL(path), status);
    }
    pf::URL iCloudPackage_;
};

TEST_F(ICloudJournalIndexTest, AFileNotDownloadedYetKeepsItsRow) {
    std::string id = writeEntryQuietly(EntryValues("Known text").tagged({"Travel"}));
    refreshAll();
    ASSERT_EQ(rows()[id], "Known text");

    setDownloaded(entryPath(id), false);
    // Forced, so the unchanged date cannot be the reason the row survives: the entry is looked at
    // again and kept because its file is not local.
    refreshAll(true);
    EXPECT_EQ(rows()[id], "Known text");
    EXPECT_EQ(rowTags()[id], std::vector<std::string>{"Travel"});
    EXPECT_EQ(searchRows()[id], "Known text");

    // A photo still in the cloud leaves the row's photo state as it was.
    std::string withPhoto = writeEntryQuietly(EntryValues("With photo").withPhoto("jpeg"));
    refreshAll();
    // Remembered as the photo state the row has to keep while the newer photo is not available.
    auto photoDate = row(withPhoto)->valueForKey("photoModified").date();
    ASSERT_TRUE(photoDate);
    writeFile(photoPath(withPhoto), "a newer photo, not downloaded yet");
    setDownloaded(photoPath(withPhoto), false);
    refreshAll(true);
    // The file on disk already has new contents, but until it counts as downloaded the row keeps
    // the earlier date, neither cleared nor moved ahead.
    EXPECT_EQ(row(withPhoto)->valueForKey("photoModified").date(), photoDate);
    setDownloaded(photoPath(withPhoto), true);
    refreshAll(true);
    // Once the photo is local, the same forced refresh takes over the date of the newer file.
    EXPECT_EQ(row(withPhoto)->valueForKey("photoModified").date(),
              modificationDate(photoPath(withPhoto)));

    // A new entry that is not local yet gets no row until it is.
    std::string pending = writeEntryQuietly(EntryValues("Still in the cloud"));
    setDownloaded(entryPath(pending), false);
    refreshAll();
    // There is no earlier row to keep here, so the entry stays out of the index altogether and
    // does not appear as an empty row.
    EXPECT_EQ(rows().count(pending), 0u);
    setDownloaded(entryPath(pending), true);
    // No force is needed: an entry without a row has no stored date that could match, so an
    // ordinary refresh picks it up.
    refreshAll();
    EXPECT_EQ(rows()[pending], "Still in the cloud");
}

}  // namespace

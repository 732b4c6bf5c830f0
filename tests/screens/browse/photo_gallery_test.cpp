// The photo gallery over real photo entries: its pages and where it opens, what a page shows
// while its full photo loads and when it cannot, the title, leaving and handing the last entry
// back, and the send sheet with mail and the saved-photos album.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>

#include "PhotoGalleryScene.h"
#include "platform/foundation/DateFormatter.h"
#include "platform/foundation/FileManager.h"
#include "platform/foundation/Log.h"
#include "platform/ui/MailTransport.h"
#include "platform/ui/SavedPhotosAlbum.h"
#include "tests/support/analytics/EventLog.h"

namespace {

using photogallerytest::PhotoGalleryTest;

// Writes real photo entries into a journal, opens the gallery on one of them and checks pages,
// titles, images, files, mail and log lines against what was written. writeEntries() returns ids
// newest first while the pages run oldest first, so with three photos ids[0] is page 2 and ids[2]
// is page 0. Most tests set up a reading screen, open the gallery over it, then page, leave or use
// the send sheet. Timers move when the test advances the clock, and results from other threads are
// awaited by pumping.
std::string galleryMediumDate(pf::Date date) {
    return pf::DateFormatter(pf::DateFormatter::Style::Medium, pf::DateFormatter::Style::None)
        .string(date);
}

// A file that can't be opened gives empty data and no error, so callers must check for empty
// before comparing.
pf::Value::Data galleryFileBytes(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return pf::Value::Data(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

class PhotoGallery : public PhotoGalleryTest {
  protected:
    // A null entry or one without a uuid gives an empty string, so a comparison fails with a
    // readable message instead of crashing.
    std::string uuidOf(const std::shared_ptr<VLEntry>& entry) {
        return entry ? entry->uuid().value_or("") : "";
    }
    // Runs the clock (and what other threads send back) until the composer was presented and
    // dismissed again.
    ::testing::AssertionResult composerCameAndWent() {
        // Nothing is presented both before the composer comes and after it goes. Remembering that
        // it was seen keeps the first poll from passing too early.
        bool came = false;
        return pumpUntilEvent([&] {
            advance(0.05);
            came |= galleryNavigation->presentedViewController() != nullptr;
            return came && galleryNavigation->presentedViewController() == nullptr;
        });
    }
    // One photo entry on 2013-03-05 at noon (UTC), the day the mail names.
    std::string writeMarchFifth() {
        auto file = VLJournalEntryFile::emptyJournalEntry();
        // Seconds since the start of 2001 in UTC: 384177600 is four days of 86400 s after
        // 383832000, noon on 2013-03-01. Noon keeps the date the same in time zones up to almost
        // twelve hours either way.
        file->setCreationDate(pf::Date(384177600.0));
        file->setString("");
        file->setContentOfAttachment(photogridtest::photographs().at(0), VLEntryFileTypePhoto);
        pf::Error error;
        EXPECT_TRUE(journal.index()->saveEntryFile(*file, &error)) << error.debugDescription();
        // The gallery finds its entries through the index, so the new one must be in it before the
        // id is handed out.
        journal.waitForIndexing();
        return file->uuid();
    }
};

TEST_F(PhotoGallery, PagesRunOldestFirstAndOpenOnTheEntryBeingRead) {
    // Newest first: E3, E2, E1 with photos, then an older entry with text only.
    auto ids = writeEntries("UUUT");
    phoneReading(ids[1]);
    openGallery(row(ids[1]));
    std::vector<std::string> pages;
    for (const auto& entry : gallery->photoEntries()) {
        pages.push_back(uuidOf(entry));
    }
    // The newest-first ids come out reversed, and ids[3] is left out because it has no photo.
    EXPECT_EQ(pages, (std::vector<std::string>{ids[2], ids[1], ids[0]}));
    EXPECT_EQ(gallery->startingIndex(), 1);
    EXPECT_EQ(gallery->currentIndex(), 1);
    EXPECT_EQ(album().centerPageIndex(), 1);
    EXPECT_EQ(gallery->title(), galleryMediumDate(*row(ids[1])->creationDate()));
    EXPECT_EQ(gallery->navigationItem().rightBarButtonItem() != nullptr, true);

    // A starting entry without a photo and no starting entry at all both fall back to page 0.
    for (const auto& start : {row(ids[3]), std::shared_ptr<VLEntry>()}) {
        auto other = PhotoGalleryViewController::create();
        other->setStartingEntry(start);
        EXPECT_EQ(other->startingIndex(), 0);
    }
    // Moving on retitles the page and records it.
    showPage(2);
    EXPECT_EQ(gallery->currentIndex(), 2);
    EXPECT_EQ(gallery->title(), galleryMediumDate(*row(ids[0])->creationDate()));
}

TEST_F(PhotoGallery, APageShowsWhatIsInMemoryThenTheFullPhoto) {
    auto ids = writeEntries("UUU");
    auto cache = journal.index()->imageCache();
    // Let the cache finish its own work before evicting, or a late result could put an image back
    // into memory.
    cache->waitUntilAllOperationsAreFinished();
    for (const auto& id : ids) {
        cache->evictIdentifierFromMemCache(id);
    }
    // E2's thumbnail is in memory (the reader showed it); nothing of E1 is.
    ASSERT_TRUE(cache->imageForIdentifier(ids[1], std::string(VLImageTypeThumb)));
    ASSERT_TRUE(cache->imageIsCachedInMemory(ids[1], std::string(VLImageTypeThumb)));
    ASSERT_FALSE(cache->imageIsCachedInMemory(ids[2], std::string(VLImageTypeThumb)));
    // Queued ahead of the gallery's loads, this holds them until gate.open(), so the state before
    // the full photos arrive can be checked without a race.
    queue->async([this] { gate.pass(); });  // the full photos wait
    phoneReading(ids[1]);
    openGallery(row(ids[1]));

    ASSERT_TRUE(page(1) && page(0));
    EXPECT_EQ(page(1)->photoSize(), kPVPhotoSizeThumbnail);
    ASSERT_TRUE(page(1)->image());
    // The bitmap must be the very one the cache holds, not a second decoding of the same file.
    EXPECT_EQ(page(1)->image()->bitmap(), inMemory(ids[1], VLImageTypeThumb));
    EXPECT_EQ(page(0)->image(), nullptr);
    // With nothing in memory the page has no image yet but still reports a size, 200 by 200, for
    // its layout.
    EXPECT_EQ(page(0)->photoDimensions(), (pf::Size{200, 200}));
    picture(*window, "gallery-thumbnail-phone");

    gate.open();
    finishLoads();
    settle();
    // Page 0 started blank and page 1 with a thumbnail; both must end on the original.
    for (int i : {0, 1}) {
        SCOPED_TRACE(i);
        ASSERT_TRUE(page(i) && page(i)->image());
        EXPECT_EQ(page(i)->photoSize(), kPVPhotoSizeOriginal);
        EXPECT_EQ(page(i)->image()->bitmap(), inMemory(uuidAt(i), VLImageTypeOriginal));
    }
}

TEST_F(PhotoGallery, APageKeepsItsThumbnailWhenTheFullPhotoIsGoneOrUnreadable) {
    auto ids = writeEntries("UUU");
    auto cache = journal.index()->imageCache();
    cache->waitUntilAllOperationsAreFinished();
    struct Case {
        const char* name;
        std::string uuid;
        bool garbled;  // else removed, as a sync removes it
    };
    // Each case spoils a different entry, so the second one starts with its photo still intact.
    for (const Case& c : {Case{"removed", ids[1], false}, Case{"unreadable", ids[0], true}}) {
        SCOPED_TRACE(c.name);
        for (const auto& id : ids) {
            cache->evictIdentifierFromMemCache(id);
        }
        // The reader showed the thumbnail; then the full photo went bad.
        ASSERT_TRUE(cache->imageForIdentifier(c.uuid, std::string(VLImageTypeThumb)));
        const std::string path = photoPath(c.uuid);
        ASSERT_TRUE(std::filesystem::exists(path));
        if (c.garbled) {
            // The file stays in place but no longer holds an image, so the load gets as far as
            // decoding before it fails.
            std::ofstream(path, std::ios::binary | std::ios::trunc) << "not a photograph";
        } else {
            // The photo and the cache's link to it, as a sync's removal leaves them.
            std::filesystem::remove(path);
            std::filesystem::remove(
                cache->fileURLForIdentifier(c.uuid, std::string(VLImageTypeOriginal)).path());
        }
        phoneReading(c.uuid);
        openGallery(row(c.uuid));
        const int shown = gallery->currentIndex();
        ASSERT_EQ(uuidAt(shown), c.uuid);
        ASSERT_TRUE(page(shown) && page(shown)->image());
        ASSERT_EQ(page(shown)->photoSize(), kPVPhotoSizeThumbnail);
        // Kept so that the check after the failed load can ask for the same image object, not
        // merely another thumbnail.
        const auto thumbnail = page(shown)->image();
        finishLoads();
        settle();
        ASSERT_TRUE(page(shown));
        ASSERT_TRUE(page(shown)->image()) << "the page went blank";
        EXPECT_EQ(page(shown)->photoSize(), kPVPhotoSizeThumbnail);
        EXPECT_EQ(page(shown)->image(), thumbnail);
        picture(*window, std::string("gallery-original-") + c.name + "-phone");
        // Closes the gallery so that the next case opens a new one on its own entry.
        tapDone();
    }
}

TEST_F(PhotoGallery, LeavingHandsTheLastPagesEntryToTheReader) {
    auto ids = writeEntries("UUU");
    phoneReading(ids[1]);
    // Without paging the reader hears nothing.
    openGallery(row(ids[1]));
    // Cleared after opening, so anything found here after Done was put there by the closing
    // gallery.
    reader->entry = nullptr;
    tapDone();
    EXPECT_EQ(reader->entry, nullptr);
    EXPECT_EQ(navigation->presentedViewController(), nullptr);
    EXPECT_EQ(count("vorlin-018-won"), 1u) << "the back sound";

    openGallery(row(ids[1]));
    showPage(2);
    tapDone();
    // Page 2 is the newest entry, ids[0].
    EXPECT_EQ(uuidOf(reader->entry), ids[0]);
    EXPECT_EQ(navigation->presentedViewController(), nullptr);
    // The bars are as they were before the gallery.
    EXPECT_EQ(PVNavigationAppearance::count(), 0u);
    EXPECT_FALSE(pf::ui::Device::statusBarHidden());
}

TEST_F(PhotoGallery, LeavingOnTheTabletHandsTheEntryToThePane) {
    auto ids = writeEntries("UUU");
    tabletReading();
    openGallery(row(ids[1]));
    tapDone();
    // The pane collects each entry it is handed, so an empty list shows that closing without
    // paging handed over nothing. After paging there must be exactly one.
    EXPECT_TRUE(pane->entries.empty());
    openGallery(row(ids[1]));
    showPage(0);
    tapDone();
    ASSERT_EQ(pane->entries.size(), 1u);
    EXPECT_EQ(uuidOf(pane->entries[0]), ids[2]);
    EXPECT_EQ(split->presentedViewController(), nullptr);
}

TEST_F(PhotoGallery, TheSendSheetOffersMailOnlyWhenItCanBeSent) {
    auto ids = writeEntries("UU");
    phoneReading(ids[0]);
    openGallery(row(ids[0]));
    for (bool mail : {true, false}) {
        SCOPED_TRACE(mail);
        // Set before the sheet opens, as the titles depend on whether mail is available at that
        // moment.
        mailTransport->setAvailable(mail);
        auto* sheet = openSendSheet();
        ASSERT_TRUE(sheet);
        EXPECT_EQ(titles(*sheet),
                  mail ? (std::vector<std::string>{"Email Photo", "Save to Camera Roll", "Cancel"})
                       : (std::vector<std::string>{"Save to Camera Roll", "Cancel"}));
        if (mail) {
            finishLoads();
            picture(*window, "gallery-send-sheet-phone");
        }
        ASSERT_TRUE(pf::ui::AlertPresentation::answer("Cancel"));
        settle();
        // The gallery must let go of the cancelled sheet, and the next pass then opens a new one.
        EXPECT_EQ(gallery->currentActionSheet(), nullptr);
    }
    EXPECT_TRUE(mailTransport->messages().empty());
}

TEST_F(PhotoGallery, MailCarriesTheEntrysPhotoFileAndOnlyAFailureIsShown) {
    // Starts listening before the first send, so that all four events are counted at the end.
    vltest::EventLog events(container);
    const std::string id = writeMarchFifth();
    phoneReading(id);
    openGallery(row(id));
    // The file's bytes are read up front and later compared whole with the attachment, so a photo
    // that was encoded again on its way to the mail would fail.
    const pf::Value::Data photo = galleryFileBytes(photoPath(id));
    ASSERT_FALSE(photo.empty());

    struct Case {
        int result;
        bool alert;
    };
    const Case cases[] = {{pf::ui::kMailComposeResultCancelled, false},
                          {pf::ui::kMailComposeResultSaved, false},
                          {pf::ui::kMailComposeResultSent, false},
                          {pf::ui::kMailComposeResultFailed, true}};
    size_t sent = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.result);
        mailTransport->setResult(c.result);
        ASSERT_TRUE(openSendSheet());
        ASSERT_TRUE(pf::ui::AlertPresentation::answer("Email Photo"));
        // Sheet away, composer up, message handed over, composer down: on the clock.
        ASSERT_TRUE(composerCameAndWent());
        // The transport keeps messages from earlier passes, so the count runs from 1 to 4.
        // Cancelled and failed sends are handed over too.
        ASSERT_EQ(mailTransport->messages().size(), ++sent);
        const pf::ui::MailMessage message = mailTransport->messages().back();
        EXPECT_EQ(message.subject, "Photo: 2013-03-05");
        EXPECT_EQ(message.body, "");
        EXPECT_FALSE(message.isHTML);
        ASSERT_EQ(message.attachments.size(), 1u);
        EXPECT_EQ(message.attachments[0].fileName, "2013-03-05.jpg");
        EXPECT_EQ(message.attachments[0].mimeType, "image/jpeg");
        EXPECT_TRUE(message.attachments[0].data == photo);
        EXPECT_EQ(galleryNavigation->presentedViewController(), nullptr);
        auto shown = alerts();
        ASSERT_EQ(shown.size(), c.alert ? 1u : 0u);
        if (c.alert) {
            EXPECT_EQ(shown[0]->title, "Sending Failed");
            EXPECT_EQ(shown[0]->message,
                      "Unable to send email, please check your network connection.");
            ASSERT_TRUE(pf::ui::AlertPresentation::answer(0));
            settle();
        }
    }
    auto names = events.names();
    // One event for each choice of mail, whatever came of it: four passes, four events.
    EXPECT_EQ(std::count(names.begin(), names.end(), "Photo: Email"), 4);
}

TEST_F(PhotoGallery, TheDesktopMailProgramsExitDecidesWhetherAFailureIsShown) {
    const std::string id = writeMarchFifth();
    phoneReading(id);
    openGallery(row(id));
    const std::string bin = container.rootPath() + "/bin";
    pf::FileManager::createDirectory(bin, true);
    const char* oldPath = std::getenv("PATH");
    const std::string savedPath = oldPath ? oldPath : "";
    ::setenv("PATH", bin.c_str(), 1);
    pf::ui::MailTransport::install(std::make_shared<pf::ui::DesktopMailTransport>());
    for (int exitStatus : {0, 1}) {
        SCOPED_TRACE(exitStatus);
        // Rewritten on each pass: exit status 0 stands for a sent mail and shows nothing, 1 for a
        // failure and brings the alert.
        std::ofstream(bin + "/xdg-email", std::ios::trunc)
            << "#!/bin/sh\nexit " << exitStatus << "\n";
        ::chmod((bin + "/xdg-email").c_str(), 0700);
        ASSERT_TRUE(openSendSheet());
        ASSERT_TRUE(pf::ui::AlertPresentation::answer("Email Photo"));
        ASSERT_TRUE(composerCameAndWent());
        auto shown = alerts();
        ASSERT_EQ(shown.size(), exitStatus == 0 ? 0u : 1u);
        if (!shown.empty()) {
            EXPECT_EQ(shown[0]->title, "Sending Failed");
            ASSERT_TRUE(pf::ui::AlertPresentation::answer(0));
            settle();
        }
    }
    // The transport and PATH are shared by the whole process, so both are put back for the tests
    // that follow.
    pf::ui::MailTransport::install(mailTransport);
    ::setenv("PATH", savedPath.c_str(), 1);
}

TEST_F(PhotoGallery, SavingWritesThePhotoToTheAlbumOrLogsWhyNot) {
    vltest::EventLog events(container);
    auto ids = writeEntries("UU");
    const std::string pictures = container.rootPath() + "/Pictures";
    pf::ui::SavedPhotosAlbum::setDirectory(pictures);
    phoneReading(ids[0]);
    openGallery(row(ids[0]));
    auto saved = [&] {
        std::vector<std::string> files;
        // With the error code passed in, a pictures folder that doesn't exist yet gives an empty
        // list instead of an exception.
        std::error_code ec;
        // The album writes under a hidden name first; only the photos it named count.
        for (const auto& item : std::filesystem::directory_iterator(pictures, ec)) {
            if (!item.path().filename().string().starts_with(".")) {
                files.push_back(item.path().string());
            }
        }
        return files;
    };
    auto save = [&] {
        ASSERT_TRUE(openSendSheet());
        ASSERT_TRUE(pf::ui::AlertPresentation::answer("Save to Camera Roll"));
        settle();
    };

    save();
    // The file may be written after the sheet has gone, so it is waited for rather than expected
    // at once.
    ASSERT_TRUE(pumpUntilEvent([&] { return saved().size() == 1; }));
    auto written = pf::Image::imageWithContentsOfFile(saved()[0]);
    auto original = pf::Image::imageWithContentsOfFile(photoPath(ids[0]));
    ASSERT_TRUE(written && original);
    // The saved photo is compared by its pixel size, so the album is free to write different
    // bytes.
    EXPECT_EQ(written->pixelWidth(), original->pixelWidth());
    EXPECT_EQ(written->pixelHeight(), original->pixelHeight());
    auto names = events.names();
    EXPECT_EQ(std::count(names.begin(), names.end(), "Photo: Save to Camera Roll"), 1);

    {
        // A file where the pictures folder should be: logged, nothing shown.
        const std::string blocked = container.rootPath() + "/NotAFolder";
        std::ofstream(blocked) << "x";
        pf::ui::SavedPhotosAlbum::setDirectory(blocked);
        // Capturing starts before the save, or its log line could be missed.
        pf::LogCapture log;
        save();
        EXPECT_TRUE(pumpUntilEvent([&] { return log.contains("Album: a photo was not saved"); }));
        EXPECT_TRUE(alerts().empty());
    }
    {
        // The page's photo file gone meanwhile: nothing written, and the log says so.
        pf::ui::SavedPhotosAlbum::setDirectory(pictures);
        std::filesystem::remove(photoPath(ids[0]));
        // The cached copies go along with the file; otherwise the photo could still be saved from
        // the cache.
        journal.index()->imageCache()->evictIdentifier(ids[0], true);
        pf::LogCapture log;
        save();
        EXPECT_TRUE(log.contains("nothing saved"));
        finishLoads();
        // Still the one photo from the first save.
        EXPECT_EQ(saved().size(), 1u);
        EXPECT_TRUE(alerts().empty());
    }
    // Drops the directory set by this test, so later saves don't land in its container.
    pf::ui::SavedPhotosAlbum::setDirectory(std::nullopt);
}

}  // namespace

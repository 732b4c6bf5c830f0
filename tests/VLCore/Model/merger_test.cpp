/*
 * Merges one journal package into another and checks which files win, what is counted and logged,
 * and how progress is reported. The fixture opens two packages, put() gives their files fixed
 * dates, a merge brings the source into the destination, and read() looks at the outcome. The
 * first tests call the merge methods of the package itself, while the last two go through the
 * wrangler, which takes URLs and answers through callbacks. The throttling test replaces the
 * process-wide clock before it merges and has to take it out again afterwards.
 */
#include <gtest/gtest.h>

#include "VLCore/Model/JournalFileWrangler.h"
#include "VLCore/Model/VLErrors.h"
#include "VLCore/Model/VLJournalPackageFile.h"
#include "platform/dispatch/Clock.h"
#include "platform/dispatch/Thread.h"
#include "platform/foundation/FileManager.h"
#include "platform/foundation/Log.h"
#include "platform/foundation/UbiquityContainer.h"
#include "tests/support/RunLoopPump.h"
#include "tests/support/TempContainer.h"

namespace {

using pf::URL;

class MergerTest : public ::testing::Test {
  protected:
    void SetUp() override {
        source = open("Source.vorlin");
        destination = open("Destination.vorlin");
    }
    // Passes true to create the package if it is missing. The check is an EXPECT because gtest's
    // ASSERT macros return without a value and so cannot be used in a function that returns one.
    std::shared_ptr<VLJournalPackageFile> open(const std::string& name) {
        auto package = VLJournalPackageFile::initWithURL(
            URL::fileURL(container->documentsPath() + "/" + name, true), true);
        EXPECT_TRUE(package);
        return package;
    }
    // Writes `contents` at `relative` inside the package with a modification date.
    void put(const VLJournalPackageFile& package, const std::string& relative,
             const std::string& contents, double date) {
        std::string path = package.packageURL().path() + "/" + relative;
        // The parent folder has to exist before the write, for example photos for photos/ONLY.jpg.
        // A failed ASSERT here leaves put() and not the calling test.
        ASSERT_TRUE(pf::FileManager::createDirectory(
            URL::fileURL(path).deletingLastPathComponent().path(), true));
        ASSERT_TRUE(pf::FileManager::writeFile(path, contents));
        // Set last, because writing the file would stamp it with the current time and undo the
        // chosen date.
        ASSERT_TRUE(pf::FileManager::setModificationDate(path, pf::Date(date)));
    }
    // The "<missing>" text lets an absent file show up as a plain mismatch in EXPECT_EQ.
    std::string read(const VLJournalPackageFile& package, const std::string& relative) {
        return pf::FileManager::contentsOfFile(package.packageURL().path() + "/" + relative)
            .value_or("<missing>");
    }

    // Declared before the packages so that the temporary folders are built first and outlive them.
    vltest::TempContainer container;
    std::shared_ptr<VLJournalPackageFile> source, destination;
};

TEST_F(MergerTest, NewestFileWinsAndTheSecurityFileIsNeverMerged) {
    put(*source, "entries/NEWER.vlentry", "source newer", 2000);
    put(*destination, "entries/NEWER.vlentry", "destination older", 1000);
    put(*source, "entries/OLDER.vlentry", "source older", 1000);
    put(*destination, "entries/OLDER.vlentry", "destination newer", 2000);
    // Equal dates are a tie, and the destination's text must stay.
    put(*source, "entries/SAME.vlentry", "source same", 1500);
    put(*destination, "entries/SAME.vlentry", "destination same", 1500);
    put(*source, "entries/ONLY.vlentry", "only in source", 1200);
    put(*source, "photos/ONLY.jpg", "jpeg", 1300);
    // Dated 3000 against 1000, so by date alone the source would win. The destination key
    // surviving shows that the file is left out whatever its date.
    put(*source, "security.plist", "source key", 3000);
    put(*destination, "security.plist", "destination key", 1000);

    pf::LogCapture log;
    pf::Error error;
    // Starts at 99 so that the later 0 must have been written by the merge.
    unsigned errors = 99;
    // Four of the eight items are carried over: NEWER, the two ONLY files and the photos folder,
    // which the destination lacked. The entries folder, OLDER, SAME and security.plist are
    // skipped.
    ASSERT_TRUE(destination->mergeContentsOfOtherPackage(*source, nullptr, &error, &errors))
        << error.debugDescription();
    EXPECT_EQ(errors, 0u);
    EXPECT_EQ(read(*destination, "entries/NEWER.vlentry"), "source newer");
    EXPECT_EQ(read(*destination, "entries/OLDER.vlentry"), "destination newer");
    EXPECT_EQ(read(*destination, "entries/SAME.vlentry"), "destination same");
    EXPECT_EQ(read(*destination, "entries/ONLY.vlentry"), "only in source");
    EXPECT_EQ(read(*destination, "photos/ONLY.jpg"), "jpeg");
    EXPECT_EQ(read(*destination, "security.plist"), "destination key");
    auto copied = pf::FileManager::attributesOfItem(destination->packageURL().path() +
                                                    "/entries/NEWER.vlentry");
    EXPECT_EQ(copied->modificationDate, pf::Date(2000)) << "copies keep their date";
    // Items: entries, 4 entry files, photos, its photo, security.plist.
    EXPECT_TRUE(log.contains("Merge result:\n     OK: 4\nSKIPPED: 4\n ERRORS: 0"));
    EXPECT_TRUE(log.contains("Merging from " + source->packageURL().absoluteString()));
    EXPECT_TRUE(
        pf::FileManager::contentsOfDirectory(*container->privateTemporaryPath(), nullptr, true)
            ->empty())
        << "no temporary copies left";

    // A second merge finds everything merged.
    log.clear();
    // NEWER now carries date 2000 on both sides, so it falls under the tie rule and is skipped
    // like the rest.
    ASSERT_TRUE(destination->mergeContentsOfOtherPackage(*source, nullptr, &error, &errors));
    EXPECT_TRUE(log.contains("OK: 0\nSKIPPED: 8\n ERRORS: 0"));
}

TEST_F(MergerTest, SucceedsOnlyWhenEveryItemMerged) {
    put(*source, "entries/A.vlentry", "a", 1000);
    put(*source, "photos/A.jpg", "photo", 1000);
    // A plain file named photos stands where the source has a folder, so the photo cannot be put
    // in place.
    ASSERT_TRUE(pf::FileManager::writeFile(destination->packageURL().path() + "/photos", "x"));
    pf::Error error;
    unsigned errors = 0;
    EXPECT_FALSE(destination->mergeContentsOfOtherPackage(*source, nullptr, &error, &errors));
    // The source holds both the photos folder and a file in it, yet the blocked folder adds up to
    // one error.
    EXPECT_EQ(errors, 1u);
    EXPECT_FALSE(error.domain.empty());
    EXPECT_EQ(read(*destination, "entries/A.vlentry"), "a") << "the rest still merged";
}

TEST_F(MergerTest, MissingSourceFails) {
    // Built with the constructor because initWithURL would either refuse the missing folder or
    // create it.
    VLJournalPackageFile missing(URL::fileURL(container->documentsPath() + "/Gone.vorlin", true));
    pf::Error error;
    EXPECT_FALSE(destination->mergeContentsOfOtherPackage(missing, nullptr, &error));
    EXPECT_TRUE(error.is(VLErrorDomain, 4)) << error.debugDescription();
    // The failed merge must not create the source it was asked to read.
    EXPECT_FALSE(pf::FileManager::fileExists(missing.packageURL().path()));
}

TEST_F(MergerTest, ProgressAtMostEveryQuarterSecondPlusOnceAtTheEnd) {
    // Five files and the entries folder give the total of 6 used below.
    for (int i = 0; i < 5; ++i) {
        put(*source, "entries/E" + std::to_string(i) + ".vlentry", "x", 1000);
    }
    // Time moves only when the progress callback advances it, so the expected reports do not
    // depend on the speed of the machine.
    auto clock = std::make_shared<pf::ManualClock>(0.0);
    pf::Clock::install(clock);
    // With 0.1 the first report moves the clock from 0 to 0.1 and nothing moves it further, so the
    // quarter second is never reached and only the final {6, 6} follows. With 0.26 each report
    // passes the limit by itself, so the next item is reported too, seven reports in all.
    struct Case {
        double secondsPerReport;  // how long each report takes
        std::vector<std::pair<unsigned, unsigned>> expected;
    } cases[] = {
        {0.1, {{0, 6}, {6, 6}}},
        {0.26, {{0, 6}, {1, 6}, {2, 6}, {3, 6}, {4, 6}, {5, 6}, {6, 6}}},
    };
    for (const Case& c : cases) {
        // A new package for each case, named from the number, such as Target0.100000.vorlin.
        auto target = open("Target" + std::to_string(c.secondsPerReport) + ".vorlin");
        std::vector<std::pair<unsigned, unsigned>> reports;
        ASSERT_TRUE(
            target->mergeContentsOfOtherPackage(*source, [&](unsigned done, unsigned total) {
                reports.emplace_back(done, total);
                clock->advance(c.secondsPerReport);
            }));
        EXPECT_EQ(reports, c.expected) << c.secondsPerReport;
    }
    // The clock is shared by the process, so later tests would otherwise run on the stopped one.
    pf::Clock::install(nullptr);
}

TEST_F(MergerTest, IntoICloudMovesNewFilesIn) {
    // Comes before the container URL is asked for, because that result is dereferenced at once.
    pf::UbiquityContainer::setAvailable(true);
    auto cloud = VLJournalPackageFile::initWithURL(
        pf::UbiquityContainer::URLForUbiquityContainerIdentifier()->appendingPathComponent(
            "Documents/Journal_vorlin", true),
        true);
    // Without this check the merge could run on a local package and prove nothing about iCloud.
    ASSERT_TRUE(cloud && cloud->isUbiquitous());
    put(*source, "entries/A.vlentry", "a", 1000);
    pf::Error error;
    ASSERT_TRUE(cloud->mergeContentsOfOtherPackage(*source, nullptr, &error))
        << error.debugDescription();
    EXPECT_EQ(read(*cloud, "entries/A.vlentry"), "a");
}

TEST_F(MergerTest, FileVersionMergesThroughAPrivateCopy) {
    put(*source, "entries/V.vlentry", "from the version", 1000);
    // The URL of the source package plays the part of the file version.
    ASSERT_TRUE(destination->mergeContentsOfFileVersion(source->packageURL()));
    EXPECT_EQ(read(*destination, "entries/V.vlentry"), "from the version");
    // The private copy must be gone once the merge returns.
    EXPECT_TRUE(
        pf::FileManager::contentsOfDirectory(*container->privateTemporaryPath(), nullptr, true)
            ->empty());
}

TEST_F(MergerTest, WranglerCreatesTheDestinationAndReportsOnTheMainQueue) {
    put(*source, "entries/W.vlentry", "w", 1000);
    // Neither the New folder nor the package exists yet, so the wrangler has to make both.
    URL target = URL::fileURL(container->documentsPath() + "/New/Journal.vorlin", true);
    std::vector<std::pair<unsigned, unsigned>> reports;
    // onMain is and-ed in both callbacks, so a single call off the main thread leaves it false for
    // good.
    bool done = false, onMain = true;
    std::optional<pf::Error> result;
    JournalFileWrangler::mergeJournalAtURL(
        source->packageURL(), target,
        [&](unsigned d, unsigned t) {
            onMain = onMain && pf::isMainThread();
            reports.emplace_back(d, t);
        },
        [&](const pf::Error* error) {
            onMain = onMain && pf::isMainThread();
            if (error) {
                // Copies the error so that it can be read after the callback has returned.
                result = *error;
            }
            done = true;
        });
    // The callbacks arrive on the main queue, so this thread has to run it while waiting. They
    // also capture locals by reference and must finish before the test returns.
    ASSERT_TRUE(vltest::pumpUntil([&] { return done; }));
    EXPECT_FALSE(result) << result->debugDescription();
    EXPECT_TRUE(onMain);
    // An ASSERT, since back() on an empty vector is undefined.
    ASSERT_FALSE(reports.empty());
    // Two items: the entries folder and W.vlentry.
    EXPECT_EQ(reports.back(), std::make_pair(2u, 2u));
    EXPECT_EQ(pf::FileManager::contentsOfFile(target.path() + "/entries/W.vlentry"), "w");
}

TEST_F(MergerTest, WranglerFailsAtOnceForAMissingSource) {
    URL missing = URL::fileURL(container->documentsPath() + "/Missing.vorlin", true);
    URL target = URL::fileURL(container->documentsPath() + "/Target.vorlin", true);
    std::optional<pf::Error> result;
    bool called = false;
    // No progress callback is given, and no run loop is pumped: the completion has to run inside
    // this call.
    JournalFileWrangler::mergeJournalAtURL(missing, target, nullptr, [&](const pf::Error* error) {
        called = true;
        if (error) {
            result = *error;
        }
    });
    ASSERT_TRUE(called) << "on the calling thread, before returning";
    ASSERT_TRUE(result);
    EXPECT_TRUE(result->is(VLErrorDomain, 4));
    EXPECT_FALSE(pf::FileManager::fileExists(missing.path()));
    EXPECT_FALSE(pf::FileManager::fileExists(target.path()));
}

}  // namespace

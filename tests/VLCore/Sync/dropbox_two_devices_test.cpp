// Two Dropbox engines (two containers, one account on the fake service) and the service's
// own edits as a third device, on one manual clock: round trips, ties, clock skew, and a
// randomized run that must end with every copy the same and nothing lost but to a later date.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <map>
#include <random>
#include <set>

#include "tests/VLCore/Sync/DropboxSyncHarness.h"
#include "tests/support/CoordinatedLander.h"
#include "tests/support/TestSeed.h"

namespace {

using vltest::serverDate;

// 2026-03-01 10:00:00 UTC.
constexpr int64_t kTen = 1772359200;
constexpr double kStart = kTen - pf::kSecondsFromUnixEpochToReferenceDate;

std::string remote(const std::string& relative) {
    return "/Journal.vorlin/" + relative;
}

class DropboxTwoDevicesTest : public ::testing::Test {
  protected:
    pf::ScopedManualClock clock{kStart};
    vltest::StorageService service;
    vltest::DropboxSyncHarness a{service};
    vltest::DropboxSyncHarness b{service};
    int64_t skew = 0;  // the server's clock ahead of the devices', in seconds

    DropboxTwoDevicesTest() {
        service.setClockSource([this] { return vltest::unixSecondsNow() + skew; });
    }
    void TearDown() override {
        a.stop();
        b.stop();
        for (const auto& failure : service.failures()) {
            ADD_FAILURE() << failure;
        }
    }
    // Lets both devices refresh `rounds` times and finish what they started. The clock moves
    // a second at a time and only once both are quiet, so that no request in flight outlives
    // its time-out on the manual clock.
    void syncAll(int rounds = 3) {
        // A device that never quiets down has failed already: no more waiting on it.
        for (int n = 0; n < rounds * (VLDropboxSync::kRefreshInterval + 1) && !HasFatalFailure();
             ++n) {
            quiet();
            vltest::advanceAndPump(*clock, 1.0);
        }
        quiet();
    }
    void quiet() {
        ASSERT_TRUE(a.engine);
        ASSERT_TRUE(a.waitForTransfers());
        ASSERT_TRUE(b.engine);
        ASSERT_TRUE(b.waitForTransfers());
    }
    std::string onServer(const std::string& relative) const {
        auto f = service.file(remote(relative));
        return f ? f->bytes : "<none>";
    }
    std::string on(const vltest::DropboxSyncHarness& h, const std::string& relative) const {
        return h.readLocal(relative).value_or("<none>");
    }
    size_t uploadsOf(const std::string& relative) const {
        size_t n = 0;
        for (const auto& r : service.requests()) {
            n += r.path == "/1/files_put/sandbox" + remote(relative) ? 1 : 0;
        }
        return n;
    }
    // A local edit the engine does not hear of until its next comparison (as after a crash).
    void writeUnheard(vltest::DropboxSyncHarness& h, const std::string& relative,
                      const std::string& bytes, pf::Date date) {
        ASSERT_TRUE(pf::FileManager::writeFile(h.local(relative), bytes));
        ASSERT_TRUE(pf::FileManager::setModificationDate(h.local(relative), date));
    }
};

TEST_F(DropboxTwoDevicesTest, RoundTrips) {
    a.writeLocal("entries/A.vlentry", "a1", pf::Date(kStart - 100));
    b.writeLocal("entries/B.vlentry", "b1", pf::Date(kStart - 100));
    a.start();
    b.start();
    syncAll();
    EXPECT_EQ(on(b, "entries/A.vlentry"), "a1");
    EXPECT_EQ(on(a, "entries/B.vlentry"), "b1");

    // An edit goes up with its parent revision and, stamped with the server's date, rests.
    std::string parent = service.file(remote("entries/A.vlentry"))->rev;
    a.writeLocal("entries/A.vlentry", "a2", pf::Date::now());
    syncAll();
    auto put = service.requests();
    std::erase_if(put, [](const auto& r) {
        return r.path.find("/A.vlentry") == std::string::npos || r.method != "POST";
    });
    ASSERT_FALSE(put.empty());
    EXPECT_NE(put.back().target.find("parent_rev=" + parent), std::string::npos);
    EXPECT_EQ(a.localDate("entries/A.vlentry"),
              serverDate(service.file(remote("entries/A.vlentry"))->modified));
    size_t uploads = uploadsOf("entries/A.vlentry");
    syncAll();
    EXPECT_EQ(uploadsOf("entries/A.vlentry"), uploads);
    EXPECT_EQ(on(b, "entries/A.vlentry"), "a2");  // and the server's edit came down

    // A local delete deletes on the server, and from there on the other device.
    b.removeLocal("entries/B.vlentry");
    syncAll();
    EXPECT_EQ(onServer("entries/B.vlentry"), "<none>");
    EXPECT_EQ(on(a, "entries/B.vlentry"), "<none>");

    // A server delete removes an unchanged copy; an edited one goes up again.
    service.putFile(remote("entries/C.vlentry"), "c1");
    syncAll();
    writeUnheard(a, "entries/C.vlentry", "c edited", pf::Date::now());
    service.deleteFile(remote("entries/C.vlentry"));
    syncAll();
    EXPECT_EQ(onServer("entries/C.vlentry"), "c edited");
    EXPECT_EQ(on(b, "entries/C.vlentry"), "c edited");
}

TEST_F(DropboxTwoDevicesTest, TheLaterEditWinsEitherWayAndATieDoesNothing) {
    service.putFile(remote("entries/D.vlentry"), "d0");
    service.putFile(remote("entries/E.vlentry"), "e0");
    a.start();
    b.start();
    syncAll();

    // b's edit is the later one although a's reaches the server first.
    pf::Date now = pf::Date::now();
    writeUnheard(b, "entries/D.vlentry", "b later",
                 pf::Date(now.timeIntervalSinceReferenceDate() + 20));
    a.writeLocal("entries/D.vlentry", "a earlier", now);
    syncAll();
    EXPECT_EQ(onServer("entries/D.vlentry"), "b later");
    EXPECT_EQ(on(a, "entries/D.vlentry"), "b later");
    EXPECT_EQ(on(b, "entries/D.vlentry"), "b later");
    EXPECT_FALSE(pf::FileManager::fileExists(a.local("entries/D (conflicted copy).vlentry")));
    EXPECT_FALSE(pf::FileManager::fileExists(b.local("entries/D (conflicted copy).vlentry")));

    // A server edit whose date equals a local edit's: neither side moves.
    vltest::advanceAndPump(*clock, 5);
    service.putFile(remote("entries/E.vlentry"), "server e");
    writeUnheard(a, "entries/E.vlentry", "local e",
                 serverDate(service.file(remote("entries/E.vlentry"))->modified));
    syncAll();
    EXPECT_EQ(on(a, "entries/E.vlentry"), "local e");
    EXPECT_EQ(onServer("entries/E.vlentry"), "server e");
}

TEST_F(DropboxTwoDevicesTest, SameSecondServerEditsAndClockSkew) {
    for (int64_t s : {-290, 290}) {  // 300 s is where request time-stamps are refused
        SCOPED_TRACE("server clock " + std::to_string(s) + " s");
        skew = s;
        std::string name = "entries/S" + std::to_string(s + 1000) + ".vlentry";
        service.putFile(remote(name), "v1");
        if (!a.engine) {
            a.start();
            b.start();
        }
        syncAll();
        EXPECT_EQ(on(a, name), "v1");
        // Two server versions within one second: the second's revision is recorded.
        service.putFile(remote(name), "v2");
        service.putFile(remote(name), "v3");
        syncAll();
        EXPECT_EQ(a.storedFiles()[VLDropboxFileState::remotePathKeyFor(remote(name))].rev,
                  service.file(remote(name))->rev);
        // A local edit then goes up against the right parent: no conflicted copy.
        a.writeLocal(name, "mine", pf::Date::now());
        syncAll();
        EXPECT_EQ(onServer(name), "mine");
        EXPECT_EQ(on(b, name), "mine");
        EXPECT_FALSE(
            service.file(remote(name.substr(0, name.size() - 8) + " (conflicted copy).vlentry")));
    }
}

TEST_F(DropboxTwoDevicesTest, EditsWithinOneServerSecondConverge) {
    service.putFile(remote("entries/X.vlentry"), "x0");
    a.start();
    b.start();
    syncAll(1);
    // From here the server's clock stands still: every version below has the same date.
    int64_t second = vltest::unixSecondsNow() + 1;
    service.setClockSource([second] { return second; });

    // b takes a's version, then replaces it within that second: a, unchanged since, takes b's.
    a.writeLocal("entries/X.vlentry", "a1", pf::Date::now());
    syncAll(2);
    ASSERT_EQ(on(b, "entries/X.vlentry"), "a1");
    b.writeLocal("entries/X.vlentry", "b1", pf::Date::now());
    syncAll(2);
    EXPECT_EQ(onServer("entries/X.vlentry"), "b1");
    EXPECT_EQ(on(a, "entries/X.vlentry"), "b1");
    EXPECT_EQ(on(b, "entries/X.vlentry"), "b1");

    // a edited its copy before it heard of b's next version: the later edit wins everywhere.
    writeUnheard(a, "entries/X.vlentry", "a2", pf::Date::now());
    b.writeLocal("entries/X.vlentry", "b2", pf::Date(pf::Clock::now() - 5));
    syncAll();
    EXPECT_EQ(onServer("entries/X.vlentry"), "a2");
    EXPECT_EQ(on(a, "entries/X.vlentry"), "a2");
    EXPECT_EQ(on(b, "entries/X.vlentry"), "a2");
    EXPECT_EQ(serverDate(service.file(remote("entries/X.vlentry"))->modified), serverDate(second));
}

TEST_F(DropboxTwoDevicesTest, ADeletionMadeWhileStoppedReachesTheOtherDevice) {
    service.putFile(remote("entries/X.vlentry"), "x");
    service.putFile(remote("photos/P.jpg"), "p");
    service.putFile(remote("entries/Kept.vlentry"), "kept");
    a.start();
    b.start();
    syncAll(1);
    ASSERT_EQ(on(a, "entries/X.vlentry"), "x");
    a.stop();
    ASSERT_TRUE(pf::FileManager::removeItem(a.local("entries/X.vlentry")));
    ASSERT_TRUE(pf::FileManager::removeItem(a.local("photos/P.jpg")));
    vltest::advanceAndPump(*clock, 5);
    a.start();
    syncAll();
    EXPECT_EQ(onServer("entries/X.vlentry"), "<none>");
    EXPECT_EQ(onServer("photos/P.jpg"), "<none>");
    EXPECT_EQ(on(a, "entries/X.vlentry"), "<none>");
    EXPECT_EQ(on(b, "entries/X.vlentry"), "<none>");
    EXPECT_EQ(on(b, "photos/P.jpg"), "<none>");
    EXPECT_EQ(on(a, "entries/Kept.vlentry"), "kept");
    EXPECT_EQ(onServer("entries/Kept.vlentry"), "kept");
}

// Saves a device's copy of a file right after the next coordinated write of it by anyone else
// (a download putting the server's version in place): the moment a star or a tag delete can
// land before the engine has noted what it wrote.
class SaveAfterNextWrite : public pf::FilePresenter {
  public:
    SaveAfterNextWrite(std::string path, std::function<void(SaveAfterNextWrite&)> save)
        : path_(std::move(path)), save_(std::move(save)) {
        pf::FileCoordinator::addFilePresenter(this);
    }
    ~SaveAfterNextWrite() override { pf::FileCoordinator::removeFilePresenter(this); }
    pf::URL presentedItemURL() const override { return pf::URL::fileURL(path_); }
    void presentedItemDidChange() override {
        if (!saved_.exchange(true)) {
            save_(*this);
        }
    }
    bool saved() const { return saved_; }
    // A save as the editor makes it, not told back to this presenter.
    void write(const std::string& bytes, pf::Date date) {
        pf::FileCoordinator coordinator(this);
        coordinator.coordinateWritingItemAtURL(
            pf::URL::fileURL(path_), 0, nullptr, [&](const pf::URL& url) {
                EXPECT_TRUE(pf::FileManager::writeFile(url.path(), bytes));
                EXPECT_TRUE(pf::FileManager::setModificationDate(url.path(), date));
            });
    }

  private:
    std::string path_;
    std::function<void(SaveAfterNextWrite&)> save_;
    std::atomic<bool> saved_{false};
};

TEST_F(DropboxTwoDevicesTest, ASaveLandingRightAfterADownloadGoesUpAndIsKept) {
    // The server's clock behind the devices': the save is dated after the server's version
    // and before the moment the download ends, as a save landing right after the download
    // is on a real clock.
    skew = -5;
    const std::string x = "entries/X.vlentry";
    service.putFile(remote(x), "x0");
    a.start();
    b.start();
    syncAll();
    ASSERT_EQ(on(b, x), "x0");

    SaveAfterNextWrite save(b.local(x), [&](SaveAfterNextWrite& saver) {
        pf::Date theirs = serverDate(service.file(remote(x))->modified);
        saver.write("starred on b", pf::Date(theirs.timeIntervalSinceReferenceDate() + 0.001));
    });
    a.writeLocal(x, "edited on a", pf::Date::now());
    syncAll();
    ASSERT_TRUE(save.saved()) << "b never downloaded a's edit";
    EXPECT_EQ(onServer(x), "starred on b");
    EXPECT_EQ(on(a, x), "starred on b");
    EXPECT_EQ(on(b, x), "starred on b");
}

TEST_F(DropboxTwoDevicesTest, ASaveLandingAsAnUploadIsAnsweredGoesUp) {
    const std::string x = "entries/X.vlentry";
    service.putFile(remote(x), "x0");
    a.start();
    b.start();
    syncAll();
    a.writeLocal(x, "edited on a", pf::Date::now());
    {
        // The save lands while the upload's answer waits to stamp the file with the server's
        // date: stamped over, the save would look like the server's copy and never go up.
        vltest::CoordinatedLander lander({pf::URL::fileURL(a.local(x))}, [&] {
            pf::FileCoordinator coordinator;
            coordinator.coordinateWritingItemAtURL(
                pf::URL::fileURL(a.local(x)), 0, nullptr, [&](const pf::URL& url) {
                    EXPECT_TRUE(pf::FileManager::writeFile(url.path(), "starred on a"));
                    EXPECT_TRUE(pf::FileManager::setModificationDate(url.path(), pf::Date::now()));
                });
        });
        vltest::advanceAndPump(*clock, VLDropboxSync::kChangeDelay + 0.1);
        ASSERT_TRUE(vltest::pumpUntil([&] { return lander.landed(); }, vltest::kSafetyNet))
            << "a never uploaded its edit";
    }
    syncAll();
    EXPECT_EQ(onServer(x), "starred on a");
    EXPECT_EQ(on(a, x), "starred on a");
    EXPECT_EQ(on(b, x), "starred on a");
}

TEST_F(DropboxTwoDevicesTest, NamesUpToTheFileSystemLimitSync) {
    // Whole names of 250 and 255 bytes (the limit of the usual file systems).
    std::vector<std::string> names = {"entries/" + std::string(242, 'e') + ".vlentry",
                                      "entries/" + std::string(247, 'f') + ".vlentry",
                                      "photos/" + std::string(251, 'p') + ".jpg"};
    a.start();
    b.start();
    syncAll(1);
    for (const auto& name : names) {
        // Written in place: an atomic write's own temporary name would not fit beside it.
        pf::FileCoordinator coordinator;
        coordinator.coordinateWritingItemAtURL(
            pf::URL::fileURL(a.local(name)), 0, nullptr, [&](const pf::URL& url) {
                std::string path = url.path();
                ASSERT_TRUE(
                    pf::FileManager::createDirectory(path.substr(0, path.rfind('/')), true));
                std::ofstream(path, std::ios::binary) << "from a " + name.substr(0, 12);
            });
        a.heard();
    }
    service.putFile(remote("entries/" + std::string(246, 's') + ".vlentry"), "from the server");
    syncAll();
    for (const auto& name : names) {
        SCOPED_TRACE(name.substr(0, 20) + "... " +
                     std::to_string(name.size() - name.find('/') - 1));
        EXPECT_EQ(onServer(name), "from a " + name.substr(0, 12));
        EXPECT_EQ(on(b, name), "from a " + name.substr(0, 12));
    }
    EXPECT_EQ(on(a, "entries/" + std::string(246, 's') + ".vlentry"), "from the server");
    EXPECT_EQ(on(b, "entries/" + std::string(246, 's') + ".vlentry"), "from the server");
    uint32_t failures = 1;
    a.onStateQueue([&] { failures = a.engine->errorCount(); });
    EXPECT_EQ(failures, 0u);
}

// Random runs: edits with sub-second dates, creates and deletes on both devices and on the
// server, then quiet. Every copy must end the same, as one of the versions written; a path
// whose latest version is dated well after every other ends as that version. Each change is
// dated as the engine compares it: an edit or a local deletion by when it was made, a server
// version by the server's date, a server deletion by the date of the version it removed (the
// change list tells of a deletion, not of its time).
constexpr const char* kSeedVariable = "VL_DROPBOX_RANDOM_SEED";

class DropboxRandomRunTest : public DropboxTwoDevicesTest,
                             public ::testing::WithParamInterface<unsigned> {
  protected:
    static constexpr int kSteps = 200;
    static constexpr double kSettledGap = 5.0;  // long enough for any version to reach all sides

    struct PathHistory {
        std::set<std::string> versions;
        // Compared date and what the change left (nullopt: it deleted the file).
        std::vector<std::pair<double, std::optional<std::string>>> changes;
    };
    std::mt19937 random{vltest::testSeed(GetParam())};
    std::map<std::string, PathHistory> history;

    int pick(int n) { return std::uniform_int_distribution<int>(0, n - 1)(random); }
    void note(const std::string& path, std::optional<std::string> bytes, double date) {
        auto& h = history[path];
        if (bytes) {
            h.versions.insert(*bytes);
        }
        h.changes.emplace_back(date, std::move(bytes));
    }
    double serverDateOf(const std::string& path) const {
        return serverDate(service.file(remote(path))->modified).timeIntervalSinceReferenceDate();
    }
    // The change with the latest date when no other comes within kSettledGap of it.
    static std::optional<std::optional<std::string>> settled(const PathHistory& h) {
        auto changes = h.changes;
        std::stable_sort(changes.begin(), changes.end(),
                         [](const auto& x, const auto& y) { return x.first > y.first; });
        if (changes.size() > 1 && changes[0].first - changes[1].first < kSettledGap) {
            return std::nullopt;
        }
        return changes[0].second;
    }
    void step(int n);
    void checkOutsidePackages(const vltest::DropboxSyncHarness& h);
    // The paths whose copies still differ, each with what every side holds.
    std::vector<std::string> unsettled() const {
        std::vector<std::string> out;
        for (const auto& [path, h] : history) {
            std::string server = onServer(path);
            if (on(a, path) != server || on(b, path) != server) {
                out.push_back(path + ": server \"" + server + "\", a \"" + on(a, path) +
                              "\", b \"" + on(b, path) + "\"");
            }
        }
        return out;
    }
    // Refresh rounds until every copy is the same (the event waited for), at least `least`
    // of them so that each device has heard of the last change; the bound only stops a run
    // that never settles, and says what still differs.
    void settle(int least, int most) {
        for (int round = 0; round < most && !HasFatalFailure(); ++round) {
            syncAll(1);
            if (round + 1 >= least && unsettled().empty()) {
                return;
            }
        }
        for (const auto& line : unsettled()) {
            ADD_FAILURE() << "not settled after " << most << " refresh rounds: " << line;
        }
    }
};

void DropboxRandomRunTest::step(int n) {
    std::string path = "entries/R" + std::to_string(pick(5)) + ".vlentry";
    std::string bytes = "seed " + std::to_string(GetParam()) + " step " + std::to_string(n);
    vltest::DropboxSyncHarness& device = pick(2) ? a : b;
    switch (pick(6)) {
        case 0:
        case 1:
            device.writeLocal(path, bytes, pf::Date::now());
            note(path, bytes, pf::Clock::now());
            break;
        case 2:
            if (device.readLocal(path)) {
                device.removeLocal(path);
                note(path, std::nullopt, pf::Clock::now());
            }
            break;
        case 3:
            service.putFile(remote(path), bytes);
            note(path, bytes, serverDateOf(path));
            break;
        case 4:
            if (service.file(remote(path))) {
                double removed = serverDateOf(path);
                service.deleteFile(remote(path));
                note(path, std::nullopt, removed);
            }
            break;
        default:
            break;
    }
    quiet();
    vltest::advanceAndPump(*clock, 0.1 + pick(30) / 10.0);
}

void DropboxRandomRunTest::checkOutsidePackages(const vltest::DropboxSyncHarness& h) {
    auto top = pf::FileManager::contentsOfDirectory(h.documents(), nullptr, true);
    ASSERT_TRUE(top);
    for (const auto& name : *top) {
        EXPECT_TRUE(name == "Journal.vorlin" || name.starts_with("Dropbox.db")) << name;
    }
    pf::FileManager::enumerate(h.package(), [&](const std::string& p, const auto& attributes) {
        EXPECT_EQ(p.find("conflicted"), std::string::npos) << p;
        EXPECT_TRUE(attributes.isDirectory() || p.starts_with("entries/")) << p;
        return pf::FileManager::Visit::Continue;
    });
    pf::FileManager::enumerate(h.container.rootPath() + "/tmp",
                               [&](const std::string& p, const auto& attributes) {
                                   EXPECT_TRUE(attributes.isDirectory()) << "left behind: " << p;
                                   return pf::FileManager::Visit::Continue;
                               });
}

TEST_P(DropboxRandomRunTest, AllCopiesEndTheSameAndNothingIsLostButToALaterVersion) {
    std::string seed = std::to_string(GetParam());
    SCOPED_TRACE("seed " + seed + " (replay: " + kSeedVariable + "=" + seed + ")");
    a.start();
    b.start();
    syncAll(1);
    // Edits fall between whole seconds, as real ones do: a local date equal to a server date
    // (whole seconds) is a tie, which leaves both sides as they are (tested on its own).
    vltest::advanceAndPump(*clock, 0.05);
    for (int n = 0; n < kSteps && !HasFatalFailure(); ++n) {
        step(n);
    }
    settle(4, 40);
    for (const auto& [path, h] : history) {
        SCOPED_TRACE(path);
        std::string server = onServer(path);
        EXPECT_EQ(on(a, path), server);
        EXPECT_EQ(on(b, path), server);
        EXPECT_TRUE(server == "<none>" || h.versions.contains(server)) << server;
        if (auto latest = settled(h)) {
            EXPECT_EQ(server, latest->value_or("<none>"));
        }
    }
    checkOutsidePackages(a);
    checkOutsidePackages(b);
}

// Seeds 1 to 20 and those that once found a fault, or those the variable names: one seed
// ("7") or a range ("1-250").
std::vector<unsigned> randomRunSeeds() {
    unsigned first = 1;
    unsigned last = 20;
    std::vector<unsigned> seeds;
    if (const char* chosen = std::getenv(kSeedVariable)) {
        std::string text = chosen;
        size_t dash = text.find('-');
        first = static_cast<unsigned>(std::stoul(text.substr(0, dash)));
        last = dash == std::string::npos ? first
                                         : static_cast<unsigned>(std::stoul(text.substr(dash + 1)));
    } else {
        seeds = {46, 114};  // edits dated on a whole second tied with the server's date
    }
    for (unsigned seed = first; seed <= last; ++seed) {
        seeds.push_back(seed);
    }
    return seeds;
}

INSTANTIATE_TEST_SUITE_P(Seeds, DropboxRandomRunTest, ::testing::ValuesIn(randomRunSeeds()),
                         [](const auto& info) { return "seed" + std::to_string(info.param); });

}  // namespace

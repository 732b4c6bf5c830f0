// Two Dropbox engines against the strict fake service when the network is not kind: kept-alive
// connections the server drops as a request arrives, a photo larger than any body held in
// memory, files past the size allowed for their kind, and a server that sends more than it
// announced.
#include <gtest/gtest.h>

#include <fstream>

#include "VLCore/Model/VLEntryFileSizeLimit.h"
#include "VLCore/Sync/VLDropboxTransferLimits.h"
#include "platform/foundation/Log.h"
#include "tests/VLCore/Sync/DropboxSyncHarness.h"

namespace {

// 2026-03-01 10:00:00 UTC.
constexpr int64_t kTen = 1772359200;
constexpr double kStart = kTen - pf::kSecondsFromUnixEpochToReferenceDate;
// Real seconds a large transfer may take on a slow machine before the test gives up.
constexpr double kLargeTransferTimeout = 600;

std::string remote(const std::string& relative) {
    return "/Journal.vorlin/" + relative;
}

class DropboxNetworkFaultsTest : public ::testing::Test {
  protected:
    pf::ScopedManualClock clock{kStart};
    vltest::StorageService service{vltest::HttpFixture::Mode::Plain, "sandbox",
                                   vltest::HttpFixture::Connections::KeptAlive};
    vltest::DropboxSyncHarness a{service};
    vltest::DropboxSyncHarness b{service};

    DropboxNetworkFaultsTest() {
        service.setClockSource([] { return vltest::unixSecondsNow(); });
    }
    void TearDown() override {
        a.stop();
        b.stop();
        for (const auto& failure : service.failures()) {
            ADD_FAILURE() << failure;
        }
    }
    // Both devices refresh `rounds` times; the clock moves only while both are quiet, so that
    // no request in flight outlives its time-out on the manual clock.
    void syncAll(int rounds = 3, double timeout = vltest::kDefaultPumpTimeout) {
        for (int n = 0; n < rounds * (VLDropboxSync::kRefreshInterval + 1); ++n) {
            quiet(timeout);
            vltest::advanceAndPump(*clock, 1.0);
        }
        quiet(timeout);
    }
    void quiet(double timeout) {
        ASSERT_TRUE(a.engine && b.engine);
        for (vltest::DropboxSyncHarness* h : {&a, &b}) {
            ASSERT_TRUE(vltest::pumpUntil([&] { return idle(*h); }, timeout));
        }
        vltest::pumpMainQueue();
    }
    static bool idle(vltest::DropboxSyncHarness& h) {
        h.heard();
        h.drainStateQueue();
        bool quiet = false;
        h.engine->stateContext()->performAndWait([&] {
            const auto& e = *h.engine;
            bool queued = !e.uploadQueue().empty() || !e.downloadQueue().empty();
            quiet = (!queued || !e.transfersEnabled()) && e.uploadRequests().empty() &&
                    e.downloadRequests().empty();
        });
        return quiet && !h.engine->refreshInProgress();
    }
    std::string on(const vltest::DropboxSyncHarness& h, const std::string& relative) const {
        return h.readLocal(relative).value_or("<none>");
    }
    std::string onServer(const std::string& relative) const {
        auto f = service.file(remote(relative));
        return f ? f->bytes : "<none>";
    }
    static std::vector<std::string> temporaries(const vltest::DropboxSyncHarness& h) {
        std::vector<std::string> left;
        pf::FileManager::enumerate(h.container.rootPath() + "/tmp",
                                   [&](const std::string& p, const auto& attributes) {
                                       if (!attributes.isDirectory()) {
                                           left.push_back(p);
                                       }
                                       return pf::FileManager::Visit::Continue;
                                   });
        return left;
    }
};

// The server closes a kept-alive connection just as a request arrives on it, after reading it;
// the request is sent again. Sent again as it was, its nonce is a replay the server refuses
// (401), the pass fails and the session would report a revoked link.
TEST_F(DropboxNetworkFaultsTest, ARequestSentAgainAfterADroppedConnectionIsNoReplay) {
    a.writeLocal("entries/A.vlentry", "a1", pf::Date(kStart - 100));
    a.start();
    b.start();
    syncAll(1);
    ASSERT_EQ(on(b, "entries/A.vlentry"), "a1");

    service.dropOnReusedConnections("/1/", 6);
    a.writeLocal("entries/A.vlentry", "a2", pf::Date::now());
    b.writeLocal("entries/B.vlentry", "b1", pf::Date::now());
    service.putFile(remote("entries/S.vlentry"), "s1");
    syncAll(3);
    EXPECT_EQ(service.droppedCount(), 6u);
    for (const vltest::DropboxSyncHarness* h : {&a, &b}) {
        EXPECT_EQ(on(*h, "entries/A.vlentry"), "a2");
        EXPECT_EQ(on(*h, "entries/B.vlentry"), "b1");
        EXPECT_EQ(on(*h, "entries/S.vlentry"), "s1");
    }
    EXPECT_EQ(service.files().size(), 5u) << "the folders and three entries, no conflict";
}

// Writes `size` bytes of a pattern to `path` a piece at a time, as the camera roll would.
void writePhoto(const std::string& path, int64_t size) {
    std::ofstream out(path, std::ios::binary);
    std::string piece(1 << 20, '\0');
    for (int64_t at = 0; at < size;) {
        size_t n = static_cast<size_t>(std::min<int64_t>(size - at, piece.size()));
        for (size_t i = 0; i < n; ++i) {
            int64_t k = at + static_cast<int64_t>(i);
            piece[i] = static_cast<char>((k * 131 + k / 65521) & 0xff);
        }
        out.write(piece.data(), static_cast<std::streamsize>(n));
        at += static_cast<int64_t>(n);
    }
}

bool sameFiles(const std::string& x, const std::string& y) {
    std::ifstream a(x, std::ios::binary);
    std::ifstream b(y, std::ios::binary);
    std::string pa(1 << 20, '\0');
    std::string pb(1 << 20, '\0');
    while (a && b) {
        a.read(pa.data(), static_cast<std::streamsize>(pa.size()));
        b.read(pb.data(), static_cast<std::streamsize>(pb.size()));
        if (a.gcount() != b.gcount() || pa.compare(0, a.gcount(), pb, 0, b.gcount()) != 0) {
            return false;
        }
    }
    return a.eof() && b.eof();
}

// Over the largest body a connection keeps in memory: every pass refused it before.
TEST_F(DropboxNetworkFaultsTest, APhotoJustOver64MiBReachesTheOtherDevice) {
    constexpr int64_t kSize = (int64_t{64} << 20) + 1;
    service.fixture().setRecordsBodies(false);
    a.start();
    b.start();
    syncAll(1);
    std::string photo = a.local("photos/big.jpg");
    pf::FileManager::createDirectory(a.local("photos"), true);
    pf::FileCoordinator coordinator;
    coordinator.coordinateWritingItemAtURL(
        pf::URL::fileURL(photo), 0, nullptr, [&](const pf::URL& url) {
            writePhoto(url.path(), kSize);
            pf::FileManager::setModificationDate(url.path(), pf::Date::now());
        });
    a.heard();
    syncAll(2, kLargeTransferTimeout);
    ASSERT_TRUE(service.file(remote("photos/big.jpg")));
    EXPECT_EQ(service.file(remote("photos/big.jpg"))->bytes.size(), static_cast<size_t>(kSize));
    auto copy = pf::FileManager::attributesOfItem(b.local("photos/big.jpg"));
    ASSERT_TRUE(copy) << "the photo never came down";
    EXPECT_EQ(copy->size, static_cast<uint64_t>(kSize));
    EXPECT_TRUE(sameFiles(photo, b.local("photos/big.jpg")));
    EXPECT_TRUE(temporaries(a).empty());
    EXPECT_TRUE(temporaries(b).empty());
    pf::FileManager::removeItem(photo);
    pf::FileManager::removeItem(b.local("photos/big.jpg"));
}

// Each kind has its limit; a file past it goes neither way, with a line in the log, and does
// not count as a failed transfer: everything else still syncs.
TEST_F(DropboxNetworkFaultsTest, FilesPastTheirKindsLimitStayWhereTheyAre) {
    auto defaults = pf::UserDefaults::standard();
    defaults->setInteger(VLEntryFileSizeLimitKey, 1000);
    defaults->setInteger(VLDropboxTransferLimits::kMaximumPhotoBytesKey, 5000);
    pf::LogCapture logs;
    a.writeLocal("entries/Big.vlentry", std::string(1001, 'e'), pf::Date(kStart - 100));
    a.writeLocal("entries/Fits.vlentry", std::string(1000, 'f'), pf::Date(kStart - 100));
    service.putFile(remote("photos/big.jpg"), std::string(5001, 'p'));
    service.putFile(remote("photos/fits.jpg"), std::string(5000, 'q'));
    for (int n = 0; n < 4; ++n) {  // more than the failures that would stop transfers
        service.putFile(remote("entries/Big" + std::to_string(n) + ".vlentry"),
                        std::string(2000, 'x'));
    }
    a.start();
    b.start();
    syncAll(2);
    EXPECT_EQ(onServer("entries/Big.vlentry"), "<none>");
    EXPECT_EQ(onServer("entries/Fits.vlentry"), std::string(1000, 'f'));
    for (const vltest::DropboxSyncHarness* h : {&a, &b}) {
        EXPECT_EQ(on(*h, "photos/big.jpg"), "<none>");
        EXPECT_EQ(on(*h, "photos/fits.jpg"), std::string(5000, 'q'));
        EXPECT_EQ(on(*h, "entries/Big0.vlentry"), "<none>");
        EXPECT_TRUE(temporaries(*h).empty());
    }
    EXPECT_EQ(on(b, "entries/Fits.vlentry"), std::string(1000, 'f'));
    EXPECT_EQ(on(b, "entries/Big.vlentry"), "<none>");
    EXPECT_TRUE(
        logs.contains("[WARNING] Dropbox upload of /Journal.vorlin/entries/Big.vlentry "
                      "skipped: 1001 bytes, more than the 1000 allowed"));
    EXPECT_TRUE(
        logs.contains("[WARNING] Dropbox download of /Journal.vorlin/photos/big.jpg "
                      "skipped: 5001 bytes, more than the 5000 allowed"));
    for (const auto& r : service.requests()) {
        EXPECT_EQ(r.path.find("big.jpg"), std::string::npos) << "never asked for: " << r.path;
    }
    a.engine->stateContext()->performAndWait([&] { EXPECT_TRUE(a.engine->transfersEnabled()); });
    b.engine->stateContext()->performAndWait([&] { EXPECT_TRUE(b.engine->transfersEnabled()); });

    // Within the limit later: it goes up.
    defaults->setInteger(VLEntryFileSizeLimitKey, 2000);
    a.writeLocal("entries/Big.vlentry", std::string(1500, 'g'), pf::Date::now());
    syncAll(2);
    EXPECT_EQ(on(b, "entries/Big.vlentry"), std::string(1500, 'g'));
}

// A change list that gives a photo a small size while the server sends far more than the
// limit: the download stops at the limit, leaves nothing and is not asked for again at once.
TEST_F(DropboxNetworkFaultsTest, ADownloadLargerThanAnnouncedStopsAtTheLimit) {
    pf::UserDefaults::standard()->setInteger(VLDropboxTransferLimits::kMaximumPhotoBytesKey,
                                             100000);
    a.start();
    b.start();
    syncAll(1);
    service.putFile(remote("photos/lie.jpg"), std::string(3 << 20, 'l'));
    auto f = service.file(remote("photos/lie.jpg"));
    service.injectChange("/journal.vorlin/photos/lie.jpg",
                         "{\"rev\": \"" + f->rev + "\", \"bytes\": 10, \"path\": \"" + f->path +
                             "\", \"is_dir\": false, \"modified\": "
                             "\"Sun, 01 Mar 2026 11:00:00 +0000\"}");  // later than the true one
    syncAll(2);
    size_t asked = 0;
    for (const auto& r : service.requests()) {
        asked += r.path == "/1/files/sandbox" + remote("photos/lie.jpg") ? 1 : 0;
    }
    for (const vltest::DropboxSyncHarness* h : {&a, &b}) {
        EXPECT_EQ(on(*h, "photos/lie.jpg"), "<none>");
        EXPECT_TRUE(temporaries(*h).empty());
    }
    EXPECT_GE(asked, 2u);
    EXPECT_LE(asked, 2u * 3) << "asked again only by later passes, not at once";
}

}  // namespace

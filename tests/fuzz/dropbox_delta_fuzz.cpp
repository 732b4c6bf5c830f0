// Delta pages against a journal in step with the server: whatever the paths of a page (drawn
// from valid, hostile and edge forms), no local file but those the page names is deleted or
// changed, nothing else is queued for a transfer, and no other record changes.
#include <sys/stat.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "VLCore/CoreData/Dropbox/VLDropboxStateModel.h"
#include "VLCore/Sync/VLDropboxSync.h"
#include "dropbox/Classes/DBDeltaEntry.h"
#include "dropbox/Classes/DBSession.h"
#include "platform/dispatch/Clock.h"
#include "platform/dispatch/RunLoop.h"
#include "platform/foundation/Container.h"
#include "platform/foundation/FileManager.h"
#include "platform/foundation/Log.h"
#include "platform/foundation/UTF16.h"
#include "tests/fuzz/FuzzRequire.h"

namespace {

// 2026-03-01 10:00:00 UTC, the date of every file both sides agree on.
constexpr double kSynced = 1772359200.0 - pf::kSecondsFromUnixEpochToReferenceDate;
constexpr const char* kJournal = "Journal.vorlin";

// Files of the local journal, relative to the documents folder; the first ones are in sync.
const std::vector<std::string> kSyncedFiles = {
    "Journal.vorlin/entries/E0.vlentry", "Journal.vorlin/entries/E1.vlentry",
    "Journal.vorlin/entries/e2.VLENTRY", "Journal.vorlin/photos/P0.jpg",
    "Journal.vorlin/photos/P1.jpg",
};
// These files have no record in the store. The last one repeats a synced path below another
// folder, so a match on the tail of a path alone would show up as a lost or changed file.
const std::vector<std::string> kOtherFiles = {
    "Journal.vorlin/notes.txt",
    "Journal.vorlin/entries/notes.txt",
    "Other.vlentry",
    "Other/Journal.vorlin/entries/E0.vlentry",
};

// Case variants, near misses, dot segments, an empty name, wildcard characters and non-ASCII
// letters. The name holding a NUL is built with an explicit length, because a plain literal would
// end at the NUL.
const std::vector<std::string> kComponents = {
    "Journal.vorlin",
    "journal.vorlin",
    "JOURNAL.VORLIN",
    "Journal.vorlinx",
    "Other",
    "entries",
    "Entries",
    "photos",
    "notes",
    "E0.vlentry",
    "e1.VLENTRY",
    "E2.vlentry",
    "New.vlentry",
    "P0.jpg",
    "p1.JPG",
    "notes.txt",
    "Other.vlentry",
    "X (conflicted copy).vlentry",
    ".",
    "..",
    "",
    "a\\b",
    std::string("a\0b", 3),
    "%",
    "_",
    "*",
    "\xc3\x89.vlentry",
    "\xc4\xb0.vlentry",
    std::string(300, 'n') + ".vlentry",
};

// Turns the fuzz input into choices. Once the bytes run out, byte() answers 0, so even a short or
// empty input describes a complete page.
class Reader {
  public:
    Reader(const uint8_t* data, size_t size) : data_(data), size_(size) {}
    bool empty() const { return at_ >= size_; }
    uint8_t byte() { return at_ < size_ ? data_[at_++] : 0; }
    std::string bytes(size_t most) {
        size_t n = std::min<size_t>(byte() % (most + 1), size_ - std::min(at_, size_));
        std::string out(reinterpret_cast<const char*>(data_ + at_), n);
        at_ += n;
        return out;
    }

  private:
    const uint8_t* data_;
    size_t size_;
    size_t at_ = 0;
};

// One shape byte sets the lead (shape % 6), the number of components (0 to 5) and a trailing
// slash; each component then takes a byte of its own. The bytes 0x18 0x00 0x05 0x09 give lead "/",
// three components and "/Journal.vorlin/entries/E0.vlentry".
std::string drawPath(Reader& in) {
    uint8_t shape = in.byte();
    static const char* const kLeads[] = {"/", "/", "/", "", "//", "\\"};
    std::string path = kLeads[shape % 6];
    size_t count = (shape >> 3) % 6;
    for (size_t n = 0; n < count; ++n) {
        uint8_t pick = in.byte();
        if (n > 0) {
            // The two high bits of a pick choose the separator: 0x05 adds "/entries", 0x85
            // "//entries" and 0xC5 "\entries". They mean nothing for the first component, which
            // follows the lead directly.
            path += pick & 0x80 ? (pick & 0x40 ? "\\" : "//") : "/";
        }
        size_t index = pick & 0x3f;
        // Six bits reach 63, past the end of the list. The higher indexes take raw input bytes
        // instead, at most 12, which may themselves hold slashes or NULs.
        path += index < kComponents.size() ? kComponents[index] : in.bytes(12);
    }
    if (shape & 0x80) {
        path += "/";
    }
    return path;
}

pf::Date drawDate(Reader& in, uint8_t pick) {
    // Offsets in seconds from the date in the records. Zero is listed twice, so an equal date
    // comes up more often than any single difference.
    static const double kOffsets[] = {0, 0, 60, -60, 1, 86400};
    (void)in;
    return pf::Date(kSynced + kOffsets[pick % 6]);
}

std::shared_ptr<const DBMetadata> drawMetadata(Reader& in, const std::string& path) {
    uint8_t flags = in.byte();
    pf::Value::Dictionary coder;
    coder["path"] = pf::Value(path);
    static const char* const kRevs[] = {"r0", "r1", "r2", ""};
    if (flags & 0x03) {
        coder["rev"] = pf::Value(std::string(kRevs[flags & 0x03]));
    }
    // With all three bits set the entry has no date. Otherwise the date choice shares its bits
    // with the flags below: 0x08 gives index 2, a minute late, and 0x28 gives 10 % 6 = 4, a second
    // late and marked deleted.
    if ((flags & 0x1c) != 0x1c) {
        coder["lastModifiedDate"] = pf::Value(drawDate(in, flags >> 2));
    }
    coder["isDeleted"] = pf::Value((flags & 0x20) != 0);
    coder["isDirectory"] = pf::Value((flags & 0x40) != 0);
    coder["totalBytes"] = pf::Value(int64_t{5});
    return DBMetadata::initWithCoder(coder);
}

std::string lower(const std::string& s) {
    return pf::UTF16::lowercase(s);
}

// What a page names, judged on the text of its paths alone: a file at a path it reports, and,
// for a deletion of an absolute path made of plain names, the files at or below it.
struct Named {
    std::set<std::string> exact;     // lower case
    std::vector<std::string> under;  // lower case, deleted folders or files
    // The slash added to the prefix keeps siblings apart: a deletion of "/other" covers
    // "/other/journal.vorlin/entries/e0.vlentry" but not "/other.vlentry". The argument needs its
    // leading slash, as the stored names have theirs.
    bool covers(const std::string& remotePath) const {
        std::string key = lower(remotePath);
        if (exact.contains(key)) {
            return true;
        }
        for (const auto& prefix : under) {
            if (key == prefix || key.starts_with(prefix + "/")) {
                return true;
            }
        }
        return false;
    }
};

// Refuses "/" itself, a trailing slash, NULs, backslashes, and empty or dot components, so "/a//b"
// and "/a/../b" both fail. Deletions of refused paths add nothing to Named, which means the engine
// must leave everything alone for them.
bool plainAbsolute(const std::string& path) {
    if (path.size() < 2 || path.front() != '/' || path.back() == '/' ||
        path.find('\0') != std::string::npos || path.find('\\') != std::string::npos) {
        return false;
    }
    size_t start = 1;
    while (start <= path.size()) {
        size_t end = path.find('/', start);
        // For the last component `end` is npos, and passing it on as the count takes the rest of
        // the string.
        std::string c = path.substr(start, end == std::string::npos ? end : end - start);
        if (c.empty() || c == "." || c == "..") {
            return false;
        }
        if (end == std::string::npos) {
            break;
        }
        start = end + 1;
    }
    return true;
}

// Plain copy of the compared fields of a stored record. The optional dates keep a missing date
// distinct from every real one, and the default equality makes a change in any field count.
struct Record {
    std::string rev;
    std::optional<pf::Date> remoteModified;
    std::optional<pf::Date> localModified;
    bool deleted = false;
    bool operator==(const Record&) const = default;
};

// Reads the store through a state object of its own and returns copies, so the result stays usable
// after that object is gone. Records without a path share the key "".
std::map<std::string, Record> records(const std::shared_ptr<pf::PersistentStoreCoordinator>& on) {
    std::map<std::string, Record> out;
    VLDropboxSyncState reader(on);
    reader.context()->performAndWait([&] {
        auto all = reader.context()->executeFetchRequest(
            pf::FetchRequest(VLDropboxFileState::entityName()));
        FUZZ_REQUIRE(all);
        for (const auto& object : *all) {
            auto r = std::dynamic_pointer_cast<VLDropboxFileState>(object);
            out[r->remotePath().value_or("")] =
                Record{r->remoteRev().value_or(""), r->remoteModified(), r->localModified(),
                       r->remoteIsDeletedValue()};
        }
    });
    return out;
}

// The date is part of the equality, so rewriting a file with the same bytes but a new modification
// date counts as a change.
struct LocalFile {
    std::string bytes;
    pf::Date modified;
    bool operator==(const LocalFile&) const = default;
};

// Every file of the container but the state store and the settings, by relative path.
std::map<std::string, LocalFile> localFiles(const std::string& root) {
    std::map<std::string, LocalFile> out;
    pf::FileManager::enumerate(root, [&](const std::string& relative, const auto& attributes) {
        // Anything with "Dropbox" in its path is passed over, which covers the "Dropbox-N.db"
        // store and its side files; the engine is expected to write those.
        bool store = relative.find("Dropbox") != std::string::npos;
        if (!attributes.isDirectory() && !store && !relative.starts_with("Library/Preferences")) {
            out[relative] = {pf::FileManager::contentsOfFile(root + "/" + relative).value_or(""),
                             attributes.modificationDate};
        }
        return pf::FileManager::Visit::Continue;
    });
    return out;
}

// Process-wide setup shared by all inputs: one container, one session and one clock. Each input
// has to remove the files it made, or the next would start from a different state.
struct World {
    // Starts an hour after the synced date, at 11:00 UTC. As the first member it is set up before
    // the container and session and destroyed after them.
    pf::ScopedManualClock clock{kSynced + 3600};
    std::shared_ptr<pf::Container> container;
    std::shared_ptr<DBSession> session;
    int run = 0;

    World() {
        std::string base = std::string(std::getenv("TMPDIR") ? std::getenv("TMPDIR") : "/tmp") +
                           "/vorlin-delta-fuzz-XXXXXX";
        FUZZ_REQUIRE(::mkdtemp(base.data()));
        container = std::make_shared<pf::Container>(base + "/container");
        FUZZ_REQUIRE(container->create());
        pf::Container::setCurrent(container);
        session = std::make_shared<DBSession>("fuzzkey", "fuzzsecret", "sandbox");
        session->setAccessToken("token", "secret", "1");
        // The engine's log lines would drown the fuzzer's own.
        pf::setLogSink([](std::string_view) {});
    }
};

// Runs main-loop work until none is left. The limit of 10,000 rounds keeps work that keeps queuing
// itself from hanging the fuzzer.
void pumpMain() {
    for (int n = 0; n < 10000 && pf::RunLoop::main()->runOnce(0); ++n) {
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static World world;
    Reader in(data, size);
    std::string documents = world.container->documentsPath();
    // A new number for each input gives it a store file of its own.
    std::string store = documents + "/Dropbox-" + std::to_string(++world.run) + ".db";

    // A journal in step with the server.
    for (const auto& f : kSyncedFiles) {
        std::string path = documents + "/" + f;
        FUZZ_REQUIRE(pf::FileManager::createDirectory(path.substr(0, path.rfind('/')), true));
        FUZZ_REQUIRE(pf::FileManager::writeFile(path, "content of " + f));
        FUZZ_REQUIRE(pf::FileManager::setModificationDate(path, pf::Date(kSynced)));
    }
    for (const auto& f : kOtherFiles) {
        std::string path = documents + "/" + f;
        FUZZ_REQUIRE(pf::FileManager::createDirectory(path.substr(0, path.rfind('/')), true));
        FUZZ_REQUIRE(pf::FileManager::writeFile(path, "not synced " + f));
    }
    auto coordinator = VLDropboxStateStore::prepareStoreAtURL(store);
    FUZZ_REQUIRE(coordinator);
    {
        VLDropboxSyncState state(coordinator);
        state.context()->performAndWait([&] {
            for (const auto& f : kSyncedFiles) {
                auto r = VLDropboxFileState::insertInManagedObjectContext(state.context());
                r->setRemotePath("/" + f);
                r->setRemoteRev("r0");
                r->setRemoteBytesValue(5);
                r->setRemoteModified(pf::Date(kSynced));
                r->setLocalModified(pf::Date(kSynced - 100));
                r->setRemoteIsDeletedValue(false);
            }
            state.setLastDeltaCursor("c0");
            // Saved before the block ends, because records() reads through a different state
            // object on the same coordinator.
            FUZZ_REQUIRE(state.save());
        });
    }
    // Both snapshots are taken before the engine exists, so whatever it does while starting up is
    // checked too.
    auto recordsBefore = records(coordinator);
    auto filesBefore = localFiles(world.container->rootPath());

    // The page.
    uint8_t pageFlags = in.byte();
    // One flag byte in eight makes a reset and one in four announces more pages. An empty input
    // reads 0 here and gives both, with no entries.
    bool reset = (pageFlags & 0x07) == 0;
    bool hasMore = (pageFlags & 0x18) == 0;
    DBDeltaEntries entries;
    Named named;
    for (size_t n = 0; n < 16 && !in.empty(); ++n) {
        uint8_t kind = in.byte();
        std::string path = drawPath(in);
        if (kind % 3 == 0) {
            // A null metadata pointer marks a deletion. The high bit keeps the drawn spelling, so
            // 0x81 deletes the path as drawn while 0x03 deletes its lower-case form.
            std::string entryPath = kind & 0x80 ? path : lower(path);
            entries.push_back(std::make_shared<DBDeltaEntry>(entryPath, nullptr));
            if (plainAbsolute(entryPath)) {
                named.under.push_back(lower(entryPath));
            }
        } else {
            auto metadata = drawMetadata(in, path);
            entries.push_back(std::make_shared<DBDeltaEntry>(lower(path), metadata));
            // Metadata names just its own path, even when it is flagged as a directory or as
            // deleted. It therefore excuses no change to files below that path.
            named.exact.insert(lower(path));
        }
    }

    auto engine = VLDropboxSync::initWithPersistentStoreCoordinator(
        coordinator, pf::URL::fileURL(documents, true), world.session, "/", kJournal);
    engine->loadedDeltaEntries(nullptr, entries, reset, "c1", hasMore);
    // The page, then the queue processing the end of the pass asks for.
    for (int n = 0; n < 3; ++n) {
        // Waiting for an empty block lets the blocks queued before it finish. It is repeated
        // because such a block may queue another.
        engine->stateContext()->performAndWait([] {});
    }
    std::vector<std::string> queued;
    engine->stateContext()->performAndWait([&] {
        // A transfer may be waiting in a queue or already be a request, so both are gathered, and
        // before stopSync() can alter them.
        queued = engine->uploadQueue().paths();
        for (const auto& p : engine->downloadQueue().paths()) {
            queued.push_back(p);
        }
        for (const auto& [p, state] : engine->uploadRequests()) {
            queued.push_back(p);
        }
        for (const auto& [p, state] : engine->downloadRequests()) {
            queued.push_back(p);
        }
    });
    engine->stopSync();
    engine.reset();
    // Work left on the main loop runs now, so its effects fall under the checks below and do not
    // leak into the next input.
    pumpMain();

    // Local files: only those the page names may go or change; nothing new appears.
    auto filesAfter = localFiles(world.container->rootPath());
    for (const auto& [relative, file] : filesAfter) {
        // Holds for named paths as well: a page may queue a download, but no file may appear here.
        FUZZ_REQUIRE(filesBefore.contains(relative));
    }
    for (const auto& [relative, file] : filesBefore) {
        // Cutting nine characters drops "Documents" and keeps the slash, giving the
        // "/Journal.vorlin/..." form of the remote paths. Files outside that folder are never
        // excused.
        if (relative.starts_with("Documents/") && named.covers(relative.substr(9))) {
            continue;
        }
        auto after = filesAfter.find(relative);
        FUZZ_REQUIRE(after != filesAfter.end());
        FUZZ_REQUIRE(after->second == file);
    }
    // A reset makes every local file new to the server; otherwise only named paths move.
    if (!reset) {
        for (const auto& key : queued) {
            FUZZ_REQUIRE(named.covers(key));
        }
        auto recordsAfter = records(coordinator);
        // Walks the earlier records, so records the page adds are accepted. The contains() check
        // comes first because operator[] would insert an empty record for a missing path.
        for (const auto& [path, record] : recordsBefore) {
            if (!named.covers(path)) {
                FUZZ_REQUIRE(recordsAfter.contains(path));
                FUZZ_REQUIRE(recordsAfter[path] == record);
            }
        }
    }

    // Lets go of the store before its files are deleted; the suffixes are those of the side files
    // SQLite keeps next to a database.
    coordinator.reset();
    for (const char* suffix : {"", "-wal", "-shm", "-journal"}) {
        pf::FileManager::removeItem(store + suffix);
    }
    // These three removals cover every path in kSyncedFiles and kOtherFiles. A file added to
    // either list outside them needs its own removal here.
    pf::FileManager::removeItem(documents + "/" + kJournal);
    pf::FileManager::removeItem(documents + "/Other");
    pf::FileManager::removeItem(documents + "/Other.vlentry");
    return 0;
}

/*
 * Runs the file manager's functions on real files in a temporary Documents folder and reads the
 * outcome back through attributes, contents and listings. Most tests build a small tree, call a
 * function, then check both the result and what must have stayed untouched. Failures are told
 * apart by error domain and code, often with one error object reused, so a check speaks of the
 * latest failing call. The last two tests cover file modes under an open umask and the clearing of
 * leftover temporary files, where age, name and lock decide together.
 */
#include "platform/foundation/FileManager.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <optional>

#include "tests/support/PrivateFiles.h"
#include "tests/support/TempContainer.h"

namespace {

namespace fm = pf::FileManager;

class FileManagerTest : public ::testing::Test {
  protected:
    std::string path(const std::string& relative) const {
        return container_->documentsPath() + "/" + relative;
    }
    // Takes the same relative names as path(), so "Documents/" here and documentsPath() there must
    // mean one folder. Parent folders are made as needed, and the full path is returned.
    std::string write(const std::string& relative, const std::string& contents) const {
        return container_.writeFile("Documents/" + relative, contents);
    }

    vltest::TempContainer container_;
};

// Without intermediates a missing parent is an error and so is an existing folder; with them both
// are fine, and a trailing slash does no harm.
TEST_F(FileManagerTest, CreatesFoldersWithIntermediates) {
    pf::Error error;
    EXPECT_FALSE(fm::createDirectory(path("a/b/c"), false, &error));
    EXPECT_TRUE(fm::isFileNotFoundError(error));
    ASSERT_TRUE(fm::createDirectory(path("a/b/c/"), true, &error)) << error.debugDescription();
    EXPECT_TRUE(fm::isDirectory(path("a/b/c")));
    EXPECT_TRUE(fm::createDirectory(path("a/b/c"), true));  // already there
    EXPECT_FALSE(fm::createDirectory(path("a/b/c"), false, &error));
    EXPECT_TRUE(error.is(pf::kCocoaErrorDomain, pf::kFileWriteFileExistsError));

    write("file", "x");
    // An existing file does not count as "already there", even with intermediates allowed, and
    // cannot serve as a parent either.
    EXPECT_FALSE(fm::createDirectory(path("file"), true, &error));
    EXPECT_FALSE(fm::createDirectory(path("file/sub"), true, &error));
}

TEST_F(FileManagerTest, ExistenceFollowsLinks) {
    write("f", "1");
    // Starts out true so that the false expected for a plain file proves the call set it.
    bool dir = true;
    EXPECT_TRUE(fm::fileExists(path("f"), &dir));
    EXPECT_FALSE(dir);
    EXPECT_TRUE(fm::fileExists(container_->documentsPath(), &dir));
    EXPECT_TRUE(dir);
    ASSERT_TRUE(fm::createSymbolicLink(path("link"), "f"));
    EXPECT_TRUE(fm::fileExists(path("link")));
    // The stored text comes back as written, relative and not resolved. attributesOfItem describes
    // the link itself, while fileExists looks through it, which is why the dangling link below
    // counts as missing.
    EXPECT_EQ(fm::destinationOfSymbolicLink(path("link")), "f");
    EXPECT_EQ(fm::attributesOfItem(path("link"))->type, pf::FileAttributes::Type::SymbolicLink);
    ASSERT_TRUE(fm::createSymbolicLink(path("dangling"), "missing"));
    EXPECT_FALSE(fm::fileExists(path("dangling")));
    EXPECT_FALSE(fm::fileExists(""));
}

TEST_F(FileManagerTest, ModificationDatesKeepFullPrecision) {
    write("f", "data");
    // The fraction goes down to microseconds: a date cut to whole seconds would be off by about
    // 0.12. At this size a double has steps of roughly 6e-8, so a tolerance of 1e-6 leaves room
    // for rounding but not for a lost digit in the fifth place.
    pf::Date date(384170400.123456);
    ASSERT_TRUE(fm::setModificationDate(path("f"), date));
    auto attributes = fm::attributesOfItem(path("f"));
    ASSERT_TRUE(attributes);
    EXPECT_NEAR(attributes->modificationDate.timeIntervalSinceReferenceDate(), 384170400.123456,
                1e-6);
    EXPECT_EQ(attributes->size, 4u);
    EXPECT_TRUE(attributes->isRegular());

    pf::Error error;
    EXPECT_FALSE(fm::setModificationDate(path("missing"), date, &error));
    // Overwrites the error from the line before, so the checks that follow describe this call: a
    // general "not found" that names the path, with the POSIX cause beneath it.
    EXPECT_FALSE(fm::attributesOfItem(path("missing"), &error));
    EXPECT_TRUE(fm::isFileNotFoundError(error));
    EXPECT_EQ(*error.userInfo["NSFilePath"].string(), path("missing"));
    ASSERT_TRUE(error.underlyingError);
    EXPECT_TRUE(error.underlyingError->is(pf::kPOSIXErrorDomain, ENOENT));
}

TEST_F(FileManagerTest, CopyKeepsDatesPermissionsAndLinks) {
    write("tree/a.txt", "A");
    write("tree/sub/b.txt", "B");
    write("tree/.hidden", "H");
    ASSERT_TRUE(fm::createSymbolicLink(path("tree/link"), "a.txt"));
    ::chmod(path("tree/a.txt").c_str(), 0600);
    // Far enough in the past that a copy stamped with the current time could not match, with half
    // a second to show a lost fraction.
    pf::Date old(1000.5);
    ASSERT_TRUE(fm::setModificationDate(path("tree/a.txt"), old));
    // Set only after b.txt was written, since adding an entry renews a folder's date. The copy
    // faces the same order: it has to date the folder after filling it.
    ASSERT_TRUE(fm::setModificationDate(path("tree/sub"), old));

    pf::Error error;
    ASSERT_TRUE(fm::copyItem(path("tree"), path("copy"), &error)) << error.debugDescription();
    EXPECT_EQ(fm::contentsOfFile(path("copy/sub/b.txt")), "B");
    EXPECT_EQ(fm::contentsOfFile(path("copy/.hidden")), "H");
    auto a = fm::attributesOfItem(path("copy/a.txt"));
    // Compared with the date read back from the source rather than with the value set, so rounding
    // by the file system affects both sides alike.
    EXPECT_EQ(a->modificationDate, fm::attributesOfItem(path("tree/a.txt"))->modificationDate);
    EXPECT_EQ(a->permissions, 0600u);
    EXPECT_EQ(fm::attributesOfItem(path("copy/sub"))->modificationDate,
              fm::attributesOfItem(path("tree/sub"))->modificationDate);
    // The link is copied as a link with its relative text, so the copied one points at the a.txt
    // beside it in the copy.
    EXPECT_EQ(fm::destinationOfSymbolicLink(path("copy/link")), "a.txt");

    // The destination must not exist; the source must.
    EXPECT_FALSE(fm::copyItem(path("tree/a.txt"), path("copy/sub/b.txt"), &error));
    EXPECT_TRUE(error.is(pf::kCocoaErrorDomain, pf::kFileWriteFileExistsError));
    // The refused copy must leave the existing destination as it was.
    EXPECT_EQ(fm::contentsOfFile(path("copy/sub/b.txt")), "B");
    EXPECT_FALSE(fm::copyItem(path("none"), path("x"), &error));
    EXPECT_TRUE(fm::isFileNotFoundError(error));
}

TEST_F(FileManagerTest, MoveReplaceLinkAndRemove) {
    write("a", "A");
    write("b", "B");
    pf::Error error;
    // A move never overwrites: "b" keeps its contents, and "a" has to survive the refusal because
    // the next move uses it.
    EXPECT_FALSE(fm::moveItem(path("a"), path("b"), &error));
    EXPECT_EQ(fm::contentsOfFile(path("b")), "B");
    ASSERT_TRUE(fm::moveItem(path("a"), path("c")));
    EXPECT_FALSE(fm::fileExists(path("a")));

    // The second path supplies the new contents and is used up: "b" now reads "A", and "c" is
    // gone.
    ASSERT_TRUE(fm::replaceItem(path("b"), path("c")));
    EXPECT_EQ(fm::contentsOfFile(path("b")), "A");
    EXPECT_FALSE(fm::fileExists(path("c")));

    ASSERT_TRUE(fm::linkItem(path("b"), path("hard")));
    auto b = fm::attributesOfItem(path("b"));
    auto hard = fm::attributesOfItem(path("hard"));
    // Two names for one file share its file number, and the link count of 2 stands for "b" and
    // "hard".
    EXPECT_EQ(b->fileNumber, hard->fileNumber);
    EXPECT_EQ(hard->linkCount, 2u);
    EXPECT_FALSE(fm::linkItem(path("b"), path("hard"), &error));

    write("dir/x/y", "1");
    // Removes the folder with everything below it. A second removal reports "not found" rather
    // than passing as already done.
    ASSERT_TRUE(fm::removeItem(path("dir")));
    EXPECT_FALSE(fm::fileExists(path("dir")));
    EXPECT_FALSE(fm::removeItem(path("dir"), &error));
    EXPECT_TRUE(fm::isFileNotFoundError(error));
}

TEST_F(FileManagerTest, ListingSkipsHiddenFilesAndEnumerationGoesDeep) {
    write("b", "");
    write("a/2", "");
    write("a/1/z", "");
    write(".DS_Store", "");
    write("a/.git/config", "");
    EXPECT_EQ(fm::contentsOfDirectory(container_->documentsPath()),
              (std::vector<std::string>{"a", "b"}));
    // Asking for hidden names adds .DS_Store to "a" and "b", which makes 3. The .git folder lies
    // inside "a" and is not counted, as a listing does not descend.
    EXPECT_EQ(fm::contentsOfDirectory(container_->documentsPath(), nullptr, true)->size(), 3u);

    std::vector<std::string> seen;
    ASSERT_TRUE(fm::enumerate(container_->documentsPath(),
                              [&](const std::string& rel, const pf::FileAttributes&) {
                                  seen.push_back(rel);
                                  return pf::FileManager::Visit::Continue;
                              }));
    // A folder comes before its contents, names are in order, and the hidden .git is skipped
    // together with what it holds.
    EXPECT_EQ(seen, (std::vector<std::string>{"a", "a/1", "a/1/z", "a/2", "b"}));

    seen.clear();
    fm::enumerate(container_->documentsPath(), [&](const std::string& rel,
                                                   const pf::FileAttributes& attributes) {
        // Recorded before the decision, so the items that cause a skip or a stop are in the list
        // too. Skipping below "a/1" leaves out "a/1/z", and stopping at "a/2" means "b" is never
        // reached.
        seen.push_back(rel);
        if (rel == "a/2") {
            return pf::FileManager::Visit::Stop;
        }
        return attributes.isDirectory() && rel == "a/1" ? pf::FileManager::Visit::SkipDescendants
                                                        : pf::FileManager::Visit::Continue;
    });
    EXPECT_EQ(seen, (std::vector<std::string>{"a", "a/1", "a/2"}));

    pf::Error error;
    EXPECT_FALSE(fm::contentsOfDirectory(path("b"), &error));
    EXPECT_FALSE(fm::enumerate(
        path("nothing"), [](auto&, auto&) { return fm::Visit::Continue; }, &error));
}

// The mode given for a new file holds for later writes that name none: "two" replaces "one" and
// the mode stays 0600.
TEST_F(FileManagerTest, WriteFileIsAtomicAndKeepsPermissions) {
    std::string f = path("settings.plist");
    ASSERT_TRUE(fm::writeFile(f, "one", nullptr, 0600));
    EXPECT_EQ(fm::attributesOfItem(f)->permissions, 0600u);
    ASSERT_TRUE(fm::writeFile(f, "two"));
    EXPECT_EQ(fm::contentsOfFile(f), "two");
    EXPECT_EQ(fm::attributesOfItem(f)->permissions, 0600u);
    // No temporary file is left next to it.
    EXPECT_EQ(fm::contentsOfDirectory(container_->documentsPath(), nullptr, true),
              (std::vector<std::string>{"settings.plist"}));

    pf::Error error;
    EXPECT_FALSE(fm::writeFile(path("no/such/folder/f"), "x", &error));
    EXPECT_TRUE(fm::isFileNotFoundError(error));
    // A folder exists but has no contents to read, so this fails as well.
    EXPECT_FALSE(fm::contentsOfFile(container_->documentsPath(), &error));
}

// Under a umask that lets everyone in, what the file manager makes is still the user's alone,
// and what older versions left open narrows when it is written again.
TEST_F(FileManagerTest, WhatItMakesIsPrivateWhateverTheUmask) {
    // A umask of 0 takes nothing away, so the modes seen below are those the file manager itself
    // asks for. With a common mask, modes that are too open could go unnoticed.
    vltest::ScopedUmask everyone(0);
    ASSERT_TRUE(fm::createDirectory(path("deep/er/folder"), true));
    // The intermediates are checked as well as the last folder, because each is made separately
    // and could get another mode.
    for (const char* folder : {"deep", "deep/er", "deep/er/folder"}) {
        EXPECT_EQ(vltest::modeOf(path(folder)), 0700u) << folder;
    }
    ASSERT_TRUE(fm::createDirectory(path("single"), false));
    EXPECT_EQ(vltest::modeOf(path("single")), 0700u);

    // Rewriting keeps the owner's bits and drops those of group and others: 0644 becomes 0600,
    // while 0400 stays 0400 and is not widened to the 0600 of a new file.
    struct Case {
        const char* name;
        std::optional<unsigned> before;  // nullopt: a new file
        unsigned after;
    } cases[] = {
        {"a new file", std::nullopt, 0600},
        {"an older file open to all", 0666, 0600},
        {"an older file others may read", 0644, 0600},
        {"a file the user made read-only", 0400, 0400},
    };
    for (const Case& c : cases) {
        // The case's name doubles as the file's name, so names must differ and hold no slash.
        const std::string f = path(std::string("deep/") + c.name);
        if (c.before) {
            ASSERT_TRUE(fm::writeFile(f, "old"));
            // The mode is set after the first write, which would otherwise make the file private
            // itself and leave nothing to narrow.
            ASSERT_EQ(::chmod(f.c_str(), *c.before), 0);
        }
        ASSERT_TRUE(fm::writeFile(f, "new")) << c.name;
        EXPECT_EQ(vltest::modeOf(f), c.after) << c.name;
    }

    // Taking access off existing items: folders and files; a link's target (a folder the user
    // shares, say) keeps its mode; a missing item is fine.
    const std::string open = path("open");
    ASSERT_EQ(::mkdir(open.c_str(), 0777), 0);
    write("open/file", "x");
    ASSERT_EQ(::chmod(path("open/file").c_str(), 0664), 0);
    ASSERT_TRUE(fm::createSymbolicLink(path("link"), path("open/file")));
    EXPECT_TRUE(fm::removeAccessOfOthers(open));
    EXPECT_TRUE(fm::removeAccessOfOthers(path("link")));
    EXPECT_TRUE(fm::removeAccessOfOthers(path("missing")));
    EXPECT_EQ(vltest::modeOf(open), 0700u);
    // Still 0664 after the calls on its folder and on a link to it, which shows that the call
    // neither descends into folders nor follows links. Only naming the file directly narrows it.
    EXPECT_EQ(vltest::modeOf(path("open/file")), 0664u);
    EXPECT_TRUE(fm::removeAccessOfOthers(path("open/file")));
    EXPECT_EQ(vltest::modeOf(path("open/file")), 0600u);
}

TEST_F(FileManagerTest, AbandonedTemporaryFilesGoLiveOnesStay) {
    const pf::Date longAgo(0);
    // A file goes only if it is old, unlocked and named as a dot, a name with the wanted
    // extension, another dot and six letters or digits. ".A.vlentry.Ab12Cd" meets all of that;
    // "abc" is too short, and "tmp-1x" has six characters but one is a hyphen.
    struct Case {
        std::string name;
        bool old;
        bool locked;  // a live writer holds it
        bool removed;
    } cases[] = {
        {".A.vlentry.Ab12Cd", true, false, true},
        {".B.vlentry.Xy34Zw", false, false, false},  // a writer may just have made it
        {".C.vlentry.Qq11Rr", true, true, false},
        {".D.jpg.Qq11Rr", true, false, false},  // another kind of file than asked for
        {".E.vlentry.abc", true, false, false},
        {".DS_Store", true, false, false},
        {"F.vlentry", true, false, false},
        {".G.vlentry.tmp-1x", true, false, false},
    };
    // The descriptors stay open until the second pass, as closing one gives up its lock.
    std::vector<int> locks;
    for (const Case& c : cases) {
        std::string file = write("entries/" + c.name, "partial");
        if (c.old) {
            ASSERT_TRUE(fm::setModificationDate(file, longAgo));
        }
        if (c.locked) {
            int fd = ::open(file.c_str(), O_RDONLY);
            ASSERT_GE(fd, 0);
            // A lock taken with flock belongs to this opening of the file, so it stands in the way
            // of another opening even within the same process.
            ASSERT_EQ(::flock(fd, LOCK_EX), 0);
            locks.push_back(fd);
        }
    }
    // A link of that naming is never followed or removed.
    std::string target = write("elsewhere.txt", "keep");
    // The target is made old too, so its age would not protect it if the link were followed.
    ASSERT_TRUE(fm::setModificationDate(target, longAgo));
    ASSERT_TRUE(fm::createSymbolicLink(path("entries/.H.vlentry.Zz99Yy"), target));

    // Only the first case qualifies: the second is too new, the third is locked, and the rest have
    // other names.
    EXPECT_EQ(fm::removeAbandonedTemporaryFiles(path("entries"), ".vlentry"), 1u);
    for (const Case& c : cases) {
        EXPECT_EQ(fm::fileExists(path("entries/" + c.name)), !c.removed) << c.name;
    }
    // Looks at the link itself; fileExists would tell only about its target.
    EXPECT_TRUE(fm::attributesOfItem(path("entries/.H.vlentry.Zz99Yy")));
    EXPECT_EQ(fm::contentsOfFile(target), std::optional<std::string>("keep"));

    // Once its writer is gone, the locked one goes too.
    for (int fd : locks) {
        ::close(fd);
    }
    // The count is 1 again: the third case is now unlocked, while the second is still too new.
    EXPECT_EQ(fm::removeAbandonedTemporaryFiles(path("entries"), ".vlentry"), 1u);
    EXPECT_FALSE(fm::fileExists(path("entries/.C.vlentry.Qq11Rr")));
    // A write in progress holds its temporary file, and a finished one leaves nothing behind.
    EXPECT_TRUE(fm::writeFile(path("entries/I.vlentry"), "whole"));
    // Hidden names have to be included, since a temporary file's name starts with a dot and would
    // otherwise be missed.
    auto names = fm::contentsOfDirectory(path("entries"), nullptr, true);
    ASSERT_TRUE(names);
    EXPECT_EQ(std::count_if(names->begin(), names->end(),
                            [](const std::string& n) { return n.starts_with(".I."); }),
              0);
}

}  // namespace

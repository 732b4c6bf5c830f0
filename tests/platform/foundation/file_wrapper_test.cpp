/*
 * Runs FileWrapper against real files in a temporary container, covering what kind of item a URL
 * yields, when its bytes are read, how a wrapper compares with a file on disk and how it is
 * written out. The tests put their files in the fixture's documents folder through FileManager,
 * then look at the wrapper or at the disk. Lazy and immediate reading are told apart by changing a
 * file behind the wrapper with its length and dates kept, so that only the bytes give the change
 * away.
 */
#include "platform/foundation/FileWrapper.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include "platform/foundation/FileManager.h"
#include "tests/support/TempContainer.h"

namespace {

using pf::FileWrapper;
using pf::URL;

pf::Value::Data bytes(std::string_view text) {
    return pf::Value::Data(text.begin(), text.end());
}

class FileWrapperTest : public ::testing::Test {
  protected:
    std::string path(const std::string& name) { return container->documentsPath() + "/" + name; }
    // Built anew for each test, since gtest constructs a fresh fixture every time; the exact
    // directory listing in the write test relies on this.
    vltest::TempContainer container;
};

TEST_F(FileWrapperTest, ReadsEachKindOfItem) {
    ASSERT_TRUE(pf::FileManager::writeFile(path("a.jpg"), "JPEG"));
    ASSERT_TRUE(pf::FileManager::createDirectory(path("folder"), false));
    ASSERT_TRUE(pf::FileManager::createSymbolicLink(path("link"), path("a.jpg")));

    auto file = FileWrapper::fromURL(URL::fileURL(path("a.jpg")), FileWrapper::ReadingImmediate);
    ASSERT_TRUE(file);
    EXPECT_TRUE(file->isRegularFile());
    EXPECT_EQ(*file->regularFileContents(), bytes("JPEG"));
    EXPECT_EQ(file->filename(), "a.jpg");
    EXPECT_TRUE(file->fileAttributes().modificationDate.has_value());

    auto folder = FileWrapper::fromURL(URL::fileURL(path("folder")), 0);
    ASSERT_TRUE(folder);
    EXPECT_TRUE(folder->isDirectory());
    // A folder has no bytes of its own, so the answer is null and not an empty buffer.
    EXPECT_EQ(folder->regularFileContents(), nullptr);

    // The link points at an existing regular file, so a wrapper that followed links would report a
    // regular file here.
    auto link = FileWrapper::fromURL(URL::fileURL(path("link")), 0);
    ASSERT_TRUE(link);
    EXPECT_TRUE(link->isSymbolicLink());

    pf::Error error;
    EXPECT_EQ(FileWrapper::fromURL(URL::fileURL(path("missing")), 0, &error), nullptr);
    EXPECT_TRUE(pf::FileManager::isFileNotFoundError(error));
}

// Rewrites a file in place with bytes of the same length and puts its date back, so that
// only reading the bytes can tell.
void rewriteInPlace(const std::string& path, const std::string& bytes) {
    struct stat before;
    ASSERT_EQ(::stat(path.c_str(), &before), 0);
    // Opened without O_TRUNC, so the write covers the old bytes from offset 0. Shorter text would
    // leave the old tail behind, which is why callers pass text of equal length.
    int fd = ::open(path.c_str(), O_WRONLY);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(::write(fd, bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size()));
    ::close(fd);
    // Taken from the stat made before the write, because writing moves the modification time.
    timespec times[2] = {before.st_atim, before.st_mtim};
    ASSERT_EQ(::utimensat(AT_FDCWD, path.c_str(), times, 0), 0);
}

TEST_F(FileWrapperTest, LazyFileReadsItsBytesOnlyWhenAsked) {
    ASSERT_TRUE(pf::FileManager::writeFile(path("b.jpg"), "first"));
    auto lazy = FileWrapper::fromURL(URL::fileURL(path("b.jpg")), 0);
    ASSERT_TRUE(lazy);
    rewriteInPlace(path("b.jpg"), "FIRST");
    // Unread and seemingly unchanged, it matches its own file without reading it.
    EXPECT_TRUE(lazy->matchesContentsOfURL(URL::fileURL(path("b.jpg"))));
    // A wrapper that had loaded its bytes in fromURL would still hold "first" here.
    EXPECT_EQ(*lazy->regularFileContents(), bytes("FIRST")) << "read when asked, not before";

    auto immediate =
        FileWrapper::fromURL(URL::fileURL(path("b.jpg")), FileWrapper::ReadingImmediate);
    // "third" has five bytes like "FIRST", so length and date agree and the mismatch below can
    // only come from comparing contents.
    rewriteInPlace(path("b.jpg"), "third");
    EXPECT_EQ(*immediate->regularFileContents(), bytes("FIRST"));
    EXPECT_FALSE(immediate->matchesContentsOfURL(URL::fileURL(path("b.jpg"))));
}

TEST_F(FileWrapperTest, LazyFileGoneBeforeReadingCannotBeWritten) {
    ASSERT_TRUE(pf::FileManager::writeFile(path("c.jpg"), "photo"));
    auto lazy = FileWrapper::fromURL(URL::fileURL(path("c.jpg")), 0);
    ASSERT_TRUE(pf::FileManager::removeItem(path("c.jpg")));
    pf::Error error;
    EXPECT_EQ(lazy->regularFileContents(&error), nullptr);
    // The failed read has to stop the write before the destination is created, as the next check
    // shows.
    EXPECT_FALSE(lazy->writeToURL(URL::fileURL(path("copy.jpg")), 0, &error));
    EXPECT_FALSE(pf::FileManager::fileExists(path("copy.jpg"))) << "never an empty photo";
}

TEST_F(FileWrapperTest, MatchesComparesBytes) {
    ASSERT_TRUE(pf::FileManager::writeFile(path("d"), "same"));
    ASSERT_TRUE(pf::FileManager::createDirectory(path("dir"), false));
    // The file "d" holds "same". "sama" has the same length, so a length check alone would wrongly
    // accept it, while "same!" differs in length as well.
    struct Case {
        const char* name;
        std::string contents;
        std::string file;
        bool matches;
    } cases[] = {
        {"equal", "same", "d", true},
        {"different bytes", "sama", "d", false},
        {"different length", "same!", "d", false},
        {"missing file", "same", "none", false},
        {"folder", "same", "dir", false},
    };
    for (const Case& c : cases) {
        auto wrapper = FileWrapper::regularFileWithContents(bytes(c.contents));
        EXPECT_EQ(wrapper->matchesContentsOfURL(URL::fileURL(path(c.file))), c.matches) << c.name;
    }
}

TEST_F(FileWrapperTest, WritesReplaceAtomicallyAndKeepOrSetTheMode) {
    ASSERT_TRUE(pf::FileManager::writeFile(path("e"), "old"));
    ASSERT_EQ(::chmod(path("e").c_str(), 0600), 0);
    auto wrapper = FileWrapper::regularFileWithContents(bytes("new"));
    pf::Error error;
    ASSERT_TRUE(
        wrapper->writeToURL(URL::fileURL(path("e")), FileWrapper::WritingWithNameUpdating, &error))
        << error.debugDescription();
    EXPECT_EQ(pf::FileManager::contentsOfFile(path("e")), "new");
    // The wrapper carries no mode yet, so the replacement takes over the 0600 of the file it
    // replaced.
    EXPECT_EQ(pf::FileManager::attributesOfItem(path("e"))->permissions, 0600u);
    EXPECT_EQ(wrapper->filename(), "e");
    EXPECT_EQ(*pf::FileManager::contentsOfDirectory(container->documentsPath(), nullptr, true),
              std::vector<std::string>{"e"})
        << "no temporary file left behind";

    // A mode set on the wrapper wins over the one on disk, so 0600 becomes 0640.
    wrapper->setFileAttributes({std::nullopt, 0640});
    ASSERT_TRUE(wrapper->writeToURL(URL::fileURL(path("e")), 0));
    EXPECT_EQ(pf::FileManager::attributesOfItem(path("e"))->permissions, 0640u);

    auto folder = std::make_shared<FileWrapper>(FileWrapper::Kind::Directory);
    EXPECT_FALSE(folder->writeToURL(URL::fileURL(path("f")), 0, &error));
    EXPECT_FALSE(pf::FileManager::writeFile(path("no/such/folder/x"), "x"));
    // Writing does not create missing parent folders; it fails instead.
    EXPECT_FALSE(wrapper->writeToURL(URL::fileURL(path("no/such/folder/x")), 0, &error));
}

}  // namespace

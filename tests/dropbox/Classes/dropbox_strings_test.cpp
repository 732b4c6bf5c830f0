// Path normalisation, query strings and the client log.
#include <gtest/gtest.h>

#include "dropbox/Classes/DBClientLog.h"
#include "dropbox/Classes/DropboxPath.h"
#include "dropbox/Classes/DropboxQueryString.h"
#include "platform/foundation/Log.h"

namespace {

// Pins down the string handling of the Dropbox client with fixed inputs and expected results: path
// normalisation and comparison, query string parsing and writing, and the lines the client log
// emits for each level. The first three tests compare return values directly. The last one
// captures log output while it goes through the level wrappers and through a variadic helper that
// reaches DBClientLog itself.
TEST(DropboxPath, Normalization) {
    const std::pair<const char*, const char*> cases[] = {
        {"/", ""},
        {"", ""},
        {"/Journal.vorlin/E\xCC\x81.vlentry", "/journal.vorlin/\xC3\xA9.vlentry"},
        {"/A/B/", "/a/b/"},
        {"//", "//"},
        {"/\xC3\x89T\xC3\x89", "/\xC3\xA9t\xC3\xA9"},
        {"/STRASSE/\xE1\xBA\x9E", "/strasse/\xC3\x9F"},
    };
    for (const auto& [path, normalized] : cases) {
        EXPECT_EQ(normalizedDropboxPath(path), normalized) << path;
    }
    // Case and composition both differ here: a precomposed accented capital on one side, a plain e
    // with a combining accent on the other, so equality needs both to be folded.
    EXPECT_TRUE(isEqualToDropboxPath("/Journal.vorlin/\xC3\x89.vlentry",
                                     "/journal.vorlin/e\xCC\x81.VLENTRY"));
    EXPECT_TRUE(isEqualToDropboxPath("/", ""));
    EXPECT_FALSE(isEqualToDropboxPath("/a", "/a/"));
}

TEST(DropboxQueryString, Parse) {
    auto dict =
        dictionaryWithQueryString("oauth_token=ab%2Bc&uid=42&oauth_token=%E2%82%AC&x%20y=1");
    // The later oauth_token replaces the earlier one, and the key x%20y stays escaped because only
    // values are decoded.
    EXPECT_EQ(dict, (pf::Value::Dictionary{
                        {"oauth_token", "\xE2\x82\xAC"}, {"uid", "42"}, {"x%20y", "1"}}));
    // Text after a second equals sign is dropped, empty pairs vanish, a bare flag gets an empty
    // value and the invalid escape %zz stays as written.
    EXPECT_EQ(dictionaryWithQueryString("a=1=2&&flag&bad=%zz&"),
              (pf::Value::Dictionary{{"a", "1"}, {"flag", ""}, {"bad", "%zz"}}));
    EXPECT_TRUE(dictionaryWithQueryString("").empty());
}

TEST(DropboxQueryString, Write) {
    EXPECT_EQ(urlRepresentation({}), "");
    pf::Value::Dictionary dict{{"b", "x y&z=\"!*'();:@+$,/?%#[]~-._"}, {"a", 5}, {"é", true}};
    EXPECT_EQ(urlRepresentation(dict),
              "a=5&b=x%20y%26z%3D%22%21%2A%27%28%29%3B%3A%40%2B%24%2C%2F%3F%25%23%5B%5D~-._&"
              "%C3%A9=1");
    EXPECT_EQ(dictionaryWithQueryString(urlRepresentation({{"k", "v w"}})),
              (pf::Value::Dictionary{{"k", "v w"}}));
}

void logAt(unsigned level, const char* format, ...) __attribute__((format(printf, 2, 3)));
void logAt(unsigned level, const char* format, ...) {
    va_list args;
    va_start(args, format);
    DBClientLog(level, format, args);
    va_end(args);
}

TEST(DBClientLog, LinesFromWarningUp) {
    pf::LogCapture log;
    DBClientLogInfo("dropbox client: linked %d", 1);
    // This level is below the threshold like Info, so the capture must still be empty.
    logAt(DBLogLevelAnalytics, "event");
    EXPECT_TRUE(log.lines().empty());

    DBClientLogWarning("dropbox client: error saving credentials (%d)", -25299);
    DBClientLogError("DBRequest#cancel Error removing temp file: %s", "No such file");
    // The argument is itself a format specifier and must come out literally, which proves the
    // finished text is not formatted a second time.
    logAt(DBLogLevelFatal, "gone %s", "%d");
    // A level without a name still produces a line, with empty brackets.
    logAt(9, "odd");
    EXPECT_EQ(log.lines(), (std::vector<std::string>{
                               "[WARNING] dropbox client: error saving credentials (-25299)",
                               "[ERROR] DBRequest#cancel Error removing temp file: No such file",
                               "[FATAL] gone %d", "[] odd"}));
}

}  // namespace

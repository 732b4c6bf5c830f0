// Query strings and multipart bodies, byte for byte.
#include "capture/http/NKQueryString.h"

#include <gtest/gtest.h>

#include "capture/http/NKJSON.h"
#include "capture/http/NKMultipartFormData.h"
#include "platform/foundation/FileManager.h"
#include "platform/net/URLError.h"
#include "tests/support/TempContainer.h"

namespace {

using pf::Value;

// A percent sign followed by two hex digits is taken as already escaped and kept, so "a%20b" comes
// back unchanged, while one with nothing or non-hex after it becomes "%25", as in "100%25" and
// "%25zz". Text outside ASCII is escaped byte by byte.
TEST(NKQueryStringTest, EscapesValues) {
    struct {
        const char* in;
        const char* out;
    } cases[] = {
        {"a b&c", "a%20b%26c"}, {"100%", "100%25"},         {"a%20b", "a%20b"},
        {"\xc3\xa9", "%C3%A9"}, {"-._azAZ09", "-._azAZ09"}, {"%zz", "%25zz"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(NKEscapeQueryValue(c.in), c.out) << c.in;
    }
    for (char c : std::string("?!@#$^&%*+=,:;'\"`<>()[]{}/\\|~ ")) {
        char expected[4];
        std::snprintf(expected, sizeof expected, "%%%02X", static_cast<unsigned char>(c));
        EXPECT_EQ(NKEscapeQueryValue(std::string(1, c)), expected) << c;
    }
}

TEST(NKQueryStringTest, ValueTextAndFlattening) {
    EXPECT_EQ(NKQueryValueText(Value(21.5)), "21.5");
    EXPECT_EQ(NKQueryValueText(Value(21.0)), "21");
    EXPECT_EQ(NKQueryValueText(Value(-7)), "-7");
    EXPECT_EQ(NKQueryValueText(Value(true)), "1");
    EXPECT_EQ(NKQueryValueText(Value(false)), "0");

    // A dictionary key inside another adds "[key]" to the path and an array element adds "[]"
    // without an index, so the two numbers under b and d both come out as "b[d][]".
    Value nested;
    nested.set("a", 1);
    Value b;
    b.set("c", "x");
    b.set("d", Value::Array{1, 2});
    nested.set("b", b);
    EXPECT_EQ(NKBuildQueryString(nested), "a=1&b[c]=x&b[d][]=1&b[d][]=2");

    // Only the value is escaped; the space in the key stays as it is.
    Value spaced;
    spaced.set("a key", "a value");
    EXPECT_EQ(NKBuildQueryString(spaced), "a key=a%20value");

    Value inner;
    inner.set("a", Value::Array{"v"});
    Value deep;
    deep.set("k", Value::Array{inner});
    EXPECT_EQ(NKBuildQueryString(deep), "k[][a][]=v");

    // A bare array has no key to start the path, so the text "(null)" stands in its place.
    EXPECT_EQ(NKBuildQueryString(Value::Array{"x", 2}), "(null)[]=x&(null)[]=2");
    // Empty containers yield no pair at all, not even a key with an empty value.
    Value empties;
    empties.set("d", Value::Dictionary{});
    empties.set("l", Value::Array{});
    EXPECT_EQ(NKBuildQueryString(empties), "");
}

const std::string kBoundary = "Boundary+0xAbCdEfGbOuNdArY";

TEST(NKMultipartFormDataTest, BodiesByteForByte) {
    // With no parts the closing boundary still comes, with a line break before it; once there is a
    // part the body starts directly with the dashes.
    NKMultipartFormData empty;
    EXPECT_EQ(empty.data(), "\r\n--Boundary+0xAbCdEfGbOuNdArY--\r\n\r\n");

    NKMultipartFormData one;
    one.appendPartWithFormData("1", "x");
    std::string expected = "--" + kBoundary +
                           "\r\nContent-Disposition: form-data; name=\"x\"\r\n\r\n1\r\n--" +
                           kBoundary + "--\r\n\r\n";
    EXPECT_EQ(one.data(), expected);
    EXPECT_EQ(one.data(), expected);  // reading does not change the builder

    // The raw bytes are no valid UTF-8 and must pass through untouched. One boundary line both
    // ends the first part and opens the second.
    NKMultipartFormData two;
    two.appendPartWithFormData("1", "x");
    two.appendPartWithFileData("\xff\xd8", "photo", "a.jpg", "image/jpeg");
    EXPECT_EQ(two.data(),
              "--" + kBoundary + "\r\nContent-Disposition: form-data; name=\"x\"\r\n\r\n1\r\n--" +
                  kBoundary +
                  "\r\nContent-Disposition: form-data; name=\"photo\"; "
                  "filename=\"a.jpg\"\r\nContent-Type: image/jpeg\r\n\r\n\xff\xd8\r\n--" +
                  kBoundary + "--\r\n\r\n");
}

TEST(NKMultipartFormDataTest, FileParts) {
    vltest::TempContainer container;
    // The upper-case extension must still map to image/jpeg, while the filename in the body keeps
    // its case.
    std::string path = container.writeFile("shot.JPG", "jpegbytes");
    NKMultipartFormData builder;
    builder.appendPartWithFormData("1", "x");
    // Both failing calls below are checked against this copy, since a refused part must leave the
    // builder as it was.
    std::string before = builder.data();

    pf::Error error;
    auto web = *pf::URL::parse("https://example.org/shot.jpg");
    EXPECT_FALSE(builder.appendPartWithFileURL(web, "photo", &error));
    EXPECT_EQ(error.domain, NKHTTPClientErrorDomain);
    EXPECT_EQ(error.code, -1000);
    EXPECT_EQ(error.failureReason, "Expected URL to be a file URL");
    EXPECT_EQ(*error.userInfo.at(pf::kURLErrorFailingURLStringKey).string(),
              "https://example.org/shot.jpg");
    pf::Error missing;
    EXPECT_FALSE(builder.appendPartWithFileURL(pf::URL::fileURL(container.rootPath() + "/none.png"),
                                               "photo", &missing));
    EXPECT_FALSE(missing.domain.empty());
    EXPECT_EQ(builder.data(), before);

    EXPECT_TRUE(builder.appendPartWithFileURL(pf::URL::fileURL(path), "photo"));
    EXPECT_NE(builder.data().find("name=\"photo\"; filename=\"shot.JPG\"\r\nContent-Type: "
                                  "image/jpeg\r\n\r\njpegbytes\r\n"),
              std::string::npos);
    // An unlisted extension such as heic, or none at all, falls back to application/octet-stream.
    struct {
        const char* extension;
        const char* type;
    } types[] = {{"jpeg", "image/jpeg"},
                 {"png", "image/png"},
                 {"gif", "image/gif"},
                 {"json", "application/json"},
                 {"txt", "text/plain"},
                 {"heic", "application/octet-stream"},
                 {"", "application/octet-stream"}};
    for (const auto& t : types) {
        EXPECT_EQ(NKMultipartFormData::mimeTypeForExtension(t.extension), t.type);
    }
}

}  // namespace

namespace {

TEST(NKJSONTest, EncodesAndDecodesPropertyListValues) {
    pf::Value object;
    object.set("a", 1);
    object.set("b", pf::Value::Array{true, 2.5, "x"});
    std::optional<std::string> text = NKJSONEncodeObject(object);
    ASSERT_TRUE(text);
    EXPECT_EQ(NKJSONDecodeData(*text), object);

    std::optional<pf::Value> withNull = NKJSONDecodeData(R"({"n":null,"i":-3})");
    ASSERT_TRUE(withNull);
    // The key is looked up first so that a dropped entry cannot pass for a null: JSON null has to
    // stay in the dictionary as a null value.
    ASSERT_TRUE((*withNull).find("n"));
    EXPECT_TRUE((*withNull)["n"].isNull());
    EXPECT_EQ((*withNull)["i"].integer(), -3);

    pf::Error error;
    EXPECT_FALSE(NKJSONDecodeData("{\"a\":", &error));
    EXPECT_FALSE(error.domain.empty());
    // Values can hold dates but JSON has no form for them, so encoding fails with an error instead
    // of turning the date into something else.
    pf::Value dated;
    dated.set("when", pf::Date(0));
    pf::Error encodeError;
    EXPECT_FALSE(NKJSONEncodeObject(dated, &encodeError));
    EXPECT_FALSE(encodeError.domain.empty());
}

}  // namespace

// The image, property-list and XML operations against the fake server: what each makes of
// an answer, their failures, the requests they claim, and silence after a cancel.
#include <gtest/gtest.h>

#include <atomic>

#include "capture/http/NKImageRequestOperation.h"
#include "capture/http/NKPropertyListRequestOperation.h"
#include "capture/http/NKXMLRequestOperation.h"
#include "platform/foundation/DeviceInfo.h"
#include "platform/foundation/PropertyList.h"
#include "tests/fakes/HttpFixture.h"
#include "tests/support/RunLoopPump.h"

namespace {

using vltest::Answer;
using vltest::HttpFixture;

pf::URLRequest requestFor(const std::string& url) {
    return pf::URLRequest(*pf::URL::parse(url));
}

// Red climbs by 8 per column and wraps in its byte: column 31 gives 248 and column 32 gives 0
// again. JPEG is lossy, so callers compare sizes and not colours.
std::string jpegBytes(int width, int height) {
    auto image = pf::Image::imageWithPixels(width, height, pf::PixelFormat::RGB, [](int x, int) {
        return pf::Color{static_cast<uint8_t>(x * 8), 80, 160, 255};
    });
    pf::Value::Data data = *image->JPEGRepresentation(0.8);
    return std::string(data.begin(), data.end());
}

// What a callback delivered. Blocks fill the other fields first and call record() last, so once
// calls is above zero the rest can be read. An Outcome is captured by reference and has to outlive
// the load.
struct Outcome {
    std::atomic<int> calls{0};
    bool onMain = false;
    std::optional<pf::Error> error;
    std::shared_ptr<pf::Image> image;
    pf::Value list;
    std::shared_ptr<pf::XMLParser> parser;

    void record() {
        onMain = pf::isMainThread();
        ++calls;
    }
};

// ASSERT_TRUE returns from this function only, so after a failed wait the calling test still goes
// on to its own checks.
void waitFor(Outcome& outcome) {
    ASSERT_TRUE(vltest::pumpUntil([&] { return outcome.calls > 0; }));
}

// Either block ends the wait, so a caller tells success from failure by whether error is set. The
// operation is returned for tests that look at it after the load.
std::shared_ptr<NKImageRequestOperation> loadImage(const std::string& url, Outcome& outcome) {
    auto operation = NKImageRequestOperation::imageRequestOperationWithRequest(
        requestFor(url), nullptr, "ignored",
        [&](const auto&, const auto&, const auto& image) {
            outcome.image = image;
            outcome.record();
        },
        [&](const auto&, const auto&, const pf::Error& error) {
            outcome.error = error;
            outcome.record();
        });
    operation->start();
    waitFor(outcome);
    return operation;
}

TEST(NKImageRequestOperationTest, DecodesJPEGsAndToleratesJunk) {
    HttpFixture fixture;
    fixture.answer("/photo", Answer{.body = jpegBytes(40, 30), .contentType = "image/jpeg"});
    fixture.answer("/junk", Answer{.body = "not an image", .contentType = "image/png"});
    fixture.answer("/text", Answer{.body = "hello", .contentType = "text/plain"});
    fixture.answer("/gone", Answer{.status = 404, .body = "", .contentType = "image/png"});

    Outcome photo;
    auto operation = loadImage(fixture.url("/photo"), photo);
    ASSERT_FALSE(photo.error);
    ASSERT_TRUE(photo.image);
    EXPECT_TRUE(photo.onMain);
    EXPECT_EQ(photo.image->pixelWidth(), 40);
    EXPECT_EQ(photo.image->pixelHeight(), 30);
    EXPECT_EQ(photo.image->scale(), pf::DeviceInfo::mainScreenScale());
    // The scale can be changed after the load and the image follows: 40 pixels at scale 2 measure
    // 20 points across.
    operation->setImageScale(2);
    EXPECT_EQ(operation->responseImage()->scale(), 2);
    EXPECT_EQ(operation->responseImage()->size().width, 20);

    // An accepted type with a body that cannot be decoded counts as success: the success block
    // runs with a null image, and no error is set.
    Outcome junk;
    loadImage(fixture.url("/junk"), junk);
    EXPECT_FALSE(junk.error);
    EXPECT_FALSE(junk.image);

    Outcome text;
    loadImage(fixture.url("/text"), text);
    ASSERT_TRUE(text.error);
    EXPECT_EQ(text.error->code, -1016);

    // The type is one the operation accepts, as the junk case shows, so the failure comes from the
    // status 404 alone and carries a different code from the refused type above.
    Outcome gone;
    loadImage(fixture.url("/gone"), gone);
    ASSERT_TRUE(gone.error);
    EXPECT_EQ(gone.error->code, -1011);
}

TEST(NKImageRequestOperationTest, ProcessingRunsOffTheMainThreadBeforeSuccess) {
    HttpFixture fixture;
    fixture.answer("/photo", Answer{.body = jpegBytes(16, 16), .contentType = "image/jpeg"});
    // Starts as true so that a processing block that never ran fails the check too.
    std::atomic<bool> processedOnMain{true};
    Outcome outcome;
    auto operation = NKImageRequestOperation::imageRequestOperationWithRequest(
        requestFor(fixture.url("/photo")),
        [&](std::shared_ptr<pf::Image> image) {
            processedOnMain = pf::isMainThread();
            // The changed orientation marks the processed image, so finding it in the success
            // block shows that the result of processing is handed on, not the decoded image.
            return pf::Image::imageWithImage(image, 4, pf::ImageOrientation::Down);
        },
        "",
        [&](const auto&, const auto&, const auto& image) {
            outcome.image = image;
            outcome.record();
        },
        nullptr);
    operation->start();
    waitFor(outcome);
    EXPECT_FALSE(processedOnMain);
    EXPECT_EQ(outcome.image->imageOrientation(), pf::ImageOrientation::Down);

    // The short form takes a block with the image as its only argument and no processing step.
    Outcome shortForm;
    auto simple = NKImageRequestOperation::HTTPRequestOperationWithRequest(
        requestFor(fixture.url("/photo")),
        [&](const auto& image) {
            shortForm.image = image;
            shortForm.record();
        },
        nullptr);
    simple->start();
    waitFor(shortForm);
    EXPECT_TRUE(shortForm.image);
}

// The failure block receives a list as well, which lets the broken case check that nothing
// half-read is passed along.
std::shared_ptr<NKPropertyListRequestOperation> loadList(const std::string& url, Outcome& outcome) {
    auto operation = NKPropertyListRequestOperation::propertyListRequestOperationWithRequest(
        requestFor(url),
        [&](const auto&, const auto&, const pf::Value& list) {
            outcome.list = list;
            outcome.record();
        },
        [&](const auto&, const auto&, const pf::Error& error, const pf::Value& list) {
            outcome.error = error;
            outcome.list = list;
            outcome.record();
        });
    operation->start();
    waitFor(outcome);
    return operation;
}

TEST(NKPropertyListRequestOperationTest, ReadsBothFormatsAndFailsOnBrokenLists) {
    // One list is served in both encodings under the same content type, so the format each
    // operation reports can only come from the bytes.
    const pf::Value list(
        pf::Value::Dictionary{{"name", pf::Value("Vorlin")}, {"count", pf::Value(int64_t{3})}});
    pf::Value::Data binary = *pf::PropertyList::writeBinary(list);
    HttpFixture fixture;
    fixture.answer("/xml", Answer{.body = *pf::PropertyList::writeXML(list),
                                  .contentType = "application/x-plist"});
    fixture.answer("/binary", Answer{.body = std::string(binary.begin(), binary.end()),
                                     .contentType = "application/x-plist"});
    fixture.answer("/broken",
                   Answer{.body = "<plist><dict><key>a", .contentType = "application/x-plist"});

    Outcome xml;
    auto xmlOperation = loadList(fixture.url("/xml"), xml);
    EXPECT_FALSE(xml.error);
    EXPECT_EQ(xml.list, list);
    EXPECT_TRUE(xml.onMain);
    EXPECT_EQ(xmlOperation->propertyListFormat(), pf::PropertyList::Format::XML);

    Outcome bin;
    auto binaryOperation = loadList(fixture.url("/binary"), bin);
    EXPECT_FALSE(bin.error);
    EXPECT_EQ(bin.list, list);
    EXPECT_EQ(binaryOperation->propertyListFormat(), pf::PropertyList::Format::Binary);

    Outcome broken;
    auto brokenOperation = loadList(fixture.url("/broken"), broken);
    ASSERT_TRUE(broken.error);
    // The parse failure is the operation's own error as well, so the block, error() and
    // propertyListError() agree.
    EXPECT_EQ(broken.error, brokenOperation->propertyListError());
    EXPECT_EQ(brokenOperation->error(), brokenOperation->propertyListError());
    EXPECT_TRUE(broken.list.isNull());
}

// Notes start tags in the order they open, parents before children.
struct ElementNames : pf::XMLParserDelegate {
    std::vector<std::string> names;
    void didStartElement(pf::XMLParser&, const std::string& name,
                         const std::map<std::string, std::string>&) override {
        names.push_back(name);
    }
};

// The success block gets a parser that has not run yet. The test sets the delegate and calls
// parse() itself, and only then do the element names arrive.
TEST(NKXMLRequestOperationTest, HandsOutAParserOverTheBody) {
    HttpFixture fixture;
    fixture.answer("/feed", Answer{.body = "<rss><channel><item/><item/></channel></rss>",
                                   .contentType = "text/xml"});
    fixture.answer("/html", Answer{.body = "<html/>", .contentType = "text/html"});
    Outcome feed;
    auto operation = NKXMLRequestOperation::XMLParserRequestOperationWithRequest(
        requestFor(fixture.url("/feed")),
        [&](const auto&, const auto&, const auto& parser) {
            feed.parser = parser;
            feed.record();
        },
        nullptr);
    operation->start();
    waitFor(feed);
    ASSERT_TRUE(feed.parser);
    // The parser is handed a plain pointer, so names has to live until parse() returns.
    ElementNames names;
    feed.parser->setDelegate(&names);
    EXPECT_TRUE(feed.parser->parse());
    EXPECT_EQ(names.names, (std::vector<std::string>{"rss", "channel", "item", "item"}));

    // The type text/html is refused, and as this is no parser error XMLError() stays empty.
    Outcome html;
    auto failing = NKXMLRequestOperation::XMLParserRequestOperationWithRequest(
        requestFor(fixture.url("/html")), nullptr,
        [&](const auto&, const auto&, const pf::Error& error, const auto& parser) {
            html.error = error;
            html.parser = parser;
            html.record();
        });
    failing->start();
    waitFor(html);
    ASSERT_TRUE(html.error);
    EXPECT_EQ(html.error->code, -1016);
    EXPECT_FALSE(failing->XMLError());
}

TEST(NKResponseOperationsTest, ClaimRequestsByAcceptOrExtension) {
    auto withAccept = [](const char* url, const char* accept) {
        pf::URLRequest request = requestFor(url);
        // A null accept leaves the header off, so the path extension alone decides.
        if (accept != nullptr) {
            request.setValue(std::string(accept), "Accept");
        }
        return request;
    };
    EXPECT_FALSE(NKImageRequestOperation::canProcessRequest(withAccept("http://h/a.txt", nullptr)));
    EXPECT_TRUE(NKImageRequestOperation::canProcessRequest(withAccept("http://h/a.jpg", nullptr)));
    EXPECT_TRUE(NKImageRequestOperation::canProcessRequest(withAccept("http://h/a", "image/png")));
    // Accept values are matched as given: the wildcard claims nothing, even for images.
    EXPECT_FALSE(NKImageRequestOperation::canProcessRequest(withAccept("http://h/a", "image/*")));
    EXPECT_TRUE(NKPropertyListRequestOperation::canProcessRequest(
        withAccept("http://h/a", "application/x-plist")));
    EXPECT_TRUE(
        NKPropertyListRequestOperation::canProcessRequest(withAccept("http://h/a.plist", nullptr)));
    EXPECT_TRUE(NKXMLRequestOperation::canProcessRequest(withAccept("http://h/a", "text/xml")));
    EXPECT_TRUE(NKXMLRequestOperation::canProcessRequest(withAccept("http://h/a.xml", nullptr)));
    EXPECT_FALSE(NKXMLRequestOperation::canProcessRequest(withAccept("http://h/a.json", nullptr)));
}

TEST(NKResponseOperationsTest, CancelledOperationsCallNothing) {
    HttpFixture fixture;
    fixture.answer("/held", Answer{.body = "<a/>", .contentType = "text/xml", .hold = true});
    std::atomic<int> calls{0};
    // Takes whatever arguments come, so one block serves as success and failure for all three
    // operations.
    auto count = [&](auto&&...) { ++calls; };
    std::vector<std::shared_ptr<NKHTTPRequestOperation>> operations{
        NKImageRequestOperation::imageRequestOperationWithRequest(requestFor(fixture.url("/held")),
                                                                  nullptr, "", count, count),
        NKPropertyListRequestOperation::propertyListRequestOperationWithRequest(
            requestFor(fixture.url("/held")), count, count),
        NKXMLRequestOperation::XMLParserRequestOperationWithRequest(
            requestFor(fixture.url("/held")), count, count),
    };
    for (const auto& operation : operations) {
        operation->start();
    }
    // All three requests have to be at the server first; a cancel before that could stop an
    // operation that never opened a connection.
    ASSERT_TRUE(fixture.waitForRequests(3));
    for (const auto& operation : operations) {
        operation->cancel();
    }
    // A cancelled operation still has to reach the finished state, though its blocks stay silent.
    ASSERT_TRUE(vltest::pumpUntil([&] {
        return std::all_of(operations.begin(), operations.end(),
                           [](const auto& op) { return op->isFinished(); });
    }));
    // The held answers go out only now, after the cancel, to show that late data wakes nothing.
    fixture.release("/held");
    // Passing through each parsing queue and then the main queue gives a stray callback the chance
    // to arrive before the count is checked.
    for (auto queue :
         {NKImageRequestOperation::parsingQueue(), NKPropertyListRequestOperation::parsingQueue(),
          NKXMLRequestOperation::parsingQueue()}) {
        queue->sync([] {});
    }
    vltest::pumpMainQueue();
    EXPECT_EQ(calls, 0);
}

}  // namespace

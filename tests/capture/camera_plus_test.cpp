// The Camera+ hand-off: request URLs, outgoing and returned pasteboards, callbacks, and a round
// trip with a fake Camera+ working on the same pasteboards.
#include <gtest/gtest.h>

#include <set>

#include "capture/CameraPlusIntegrationManager.h"
#include "platform/foundation/FileManager.h"
#include "platform/foundation/Log.h"
#include "platform/foundation/PropertyList.h"
#include "platform/ui/URLOpener.h"
#include "tests/support/FakeCameraPlus.h"
#include "tests/support/TempContainer.h"

namespace {

// Exercises CameraPlusIntegrationManager through a URL opener that records instead of launching,
// and through pasteboards and defaults stored in a temporary container. A request leaves a URL in
// the opener, a pending mark in the defaults and, when it carries a photo, a pasteboard whose name
// is remembered for deletion. A callback URL then goes to the same manager, which consumes the
// mark, deletes the remembered pasteboards and runs a result block, a cancel block or neither. The
// tests compare what each stage left behind: URLs, files, defaults, log lines and the values
// collected in Outcome.
std::shared_ptr<pf::Image> picture(int width, int height) {
    return pf::Image::imageWithPixels(width, height, pf::PixelFormat::RGB, [](int x, int y) {
        // The casts keep the low eight bits, so red wraps in wider pictures: x = 37 gives 259,
        // stored as 3.
        return pf::Color{uint8_t(x * 7), uint8_t(y * 5), 90, 255};
    });
}

// A real JPEG of the requested size, so a decoded width tells which picture came back: the round
// trip sends one 40 wide and is answered with one 24 wide.
pf::Value::Data jpeg(int width, int height) {
    return *picture(width, height)->JPEGRepresentation(0.9);
}

pf::URL url(const std::string& text) {
    // A bad URL is reported with EXPECT because ASSERT cannot be used in a function that returns a
    // value. The test then goes on with the fallback, which is parsed on every call, since
    // value_or evaluates its argument first, and so must itself be valid.
    std::optional<pf::URL> parsed = pf::URL::parse(text);
    EXPECT_TRUE(parsed) << text;
    return parsed.value_or(*pf::URL::parse("vorlin://unparsed"));
}

// What the blocks of one callback saw.
struct Outcome {
    std::vector<CameraPlusIntegrationResult> results;
    std::vector<int> cancels;
    // The blocks hold a pointer to this Outcome, so it must outlive them and stay where it is.
    // Repeated calls append, which lets a test count deliveries over several callbacks.
    CameraPlusIntegrationManager::ResultBlock resultBlock() {
        return [this](const CameraPlusIntegrationResult& r) { results.push_back(r); };
    }
    CameraPlusIntegrationManager::CancelBlock cancelBlock() {
        return [this](int mode) { cancels.push_back(mode); };
    }
};

class CameraPlusTest : public ::testing::Test {
  protected:
    // The members are initialised before this body runs, so the container's folder and the opener
    // exist by the time restart() opens the defaults.
    CameraPlusTest() {
        pf::URLOpener::install(opener);
        restart();
    }
    // The body runs before the members are destroyed, so the pasteboards are closed while the
    // container still exists, and the next test does not inherit this opener.
    ~CameraPlusTest() override {
        pf::URLOpener::install(nullptr);
        pf::Pasteboard::closeAll();
    }
    // A new process: pasteboards and settings read again from their files, a new manager.
    void restart() {
        // The manager goes first because it was built on the defaults that are replaced below. On
        // the first call, from the constructor, both pointers are still empty and there is nothing
        // to save.
        manager.reset();
        if (defaults) {
            // Saves the settings before they are dropped; otherwise the remembered names and the
            // pending mark might not be in the file that is opened again.
            defaults->synchronize();
        }
        defaults.reset();
        pf::Pasteboard::closeAll();
        defaults = pf::UserDefaults::open(container->libraryPath() + "/Preferences/test.plist");
        manager = std::make_unique<CameraPlusIntegrationManager>(defaults);
        // The scheme belongs to the manager object and not to the defaults, so each new manager
        // needs it again before it will open a request.
        manager->callbackURLScheme = "vorlin";
    }
    // The return value says whether the URL was recognised as a Camera+ callback, not whether a
    // block ran: an unasked callback gives true and leaves the outcome empty.
    bool handle(const std::string& callback, Outcome& outcome) {
        return manager->handleCameraPlusIntegrationCallback(url(callback), outcome.resultBlock(),
                                                            outcome.cancelBlock());
    }
    // A missing key and a stored empty list both read as empty, so tests need not tell them apart.
    std::vector<std::string> remembered() const {
        return defaults->stringArrayForKey(kCameraPlusPasteboardsKey)
            .value_or(std::vector<std::string>{});
    }
    std::string pasteboardFile(const std::string& name) const {
        return container->libraryPath() + "/Pasteboards/" + name + ".plist";
    }
    // The value of `key` in the query of the last opened URL.
    std::string lastOpened(const std::string& key) const {
        std::vector<std::string> opened = opener->openedURLs();
        EXPECT_FALSE(opened.empty());
        // The placeholder keeps back() from being called on an empty list, because the EXPECT
        // above records the failure without stopping.
        auto query = CameraPlusIntegrationManager::queryStringToDictionary(
            url(opened.empty() ? "x:" : opened.back()).query());
        // An absent key and an empty value both give an empty string, so a test that needs the
        // name must assert that it is not empty.
        return query && query->count(key) ? query->at(key) : "";
    }

    // Declared first and therefore destroyed last, after the manager and the defaults that use its
    // files.
    vltest::TempContainer container;
    // Both schemes are openable at the start. With camplus alone the app counts as available but
    // its integration does not, and requests are refused.
    std::shared_ptr<pf::RecordingURLOpener> opener = std::make_shared<pf::RecordingURLOpener>(
        std::set<std::string>{"camplus", "cameraplus-picker"});
    std::shared_ptr<pf::UserDefaults> defaults;
    std::unique_ptr<CameraPlusIntegrationManager> manager;
};

TEST_F(CameraPlusTest, ModesAndTheirTexts) {
    const std::pair<int, const char*> modes[] = {{1, "all"},  {2, "takephoto"}, {3, "lightbox"},
                                                 {4, "edit"}, {5, "share"},     {6, "link"}};
    for (auto [mode, text] : modes) {
        EXPECT_EQ(CameraPlusIntegrationManager::modeStringForMode(mode), text);
        EXPECT_EQ(CameraPlusIntegrationManager::modeForModeString(text), mode);
    }
    // Capture starts after the valid modes, so the exact comparison below covers just the two
    // unknown inputs. Each logs a line and falls back to the "all" mode, as text or as 1.
    pf::LogCapture log;
    EXPECT_EQ(CameraPlusIntegrationManager::modeStringForMode(9), "all");
    EXPECT_EQ(CameraPlusIntegrationManager::modeForModeString("zoom"), 1);
    EXPECT_EQ(log.lines(),
              (std::vector<std::string>{"Unsupported CameraPlusIntegrationMode: 9",
                                        "Unsupported CameraPlusIntegrationMode: zoom"}));
}

TEST_F(CameraPlusTest, PickerRequestURL) {
    EXPECT_TRUE(manager->cameraPlusAvailable());
    EXPECT_TRUE(manager->cameraPlusIntegrationAvailable());
    ASSERT_TRUE(manager->openCameraPlusPickerWithMode(CameraPlusIntegrationModeAll));
    EXPECT_EQ(opener->openedURLs(),
              std::vector<std::string>{"cameraplus-picker://picker?v=1&callback=vorlin&mode=all&"
                                       "maxImages=1&imageSize=0&autoCloseShareSuccess=NO"});

    // The space shows that the scheme is percent-encoded in the query: "a b" becomes a%20b.
    manager->callbackURLScheme = "a b";
    manager->imageSize = 2048;
    manager->autoCloseShareSuccess = true;
    ASSERT_TRUE(manager->openCameraPlusPickerWithMode(CameraPlusIntegrationModeLightbox));
    EXPECT_EQ(opener->openedURLs().back(),
              "cameraplus-picker://picker?v=1&callback=a%20b&mode=lightbox&maxImages=1&"
              "imageSize=2048&autoCloseShareSuccess=YES");
    // A picker request hands over no photo, so there is no pasteboard to clean up later.
    EXPECT_TRUE(remembered().empty());
}

TEST_F(CameraPlusTest, RefusedRequestsLogAndLeaveNothing) {
    pf::LogCapture log;
    manager->callbackURLScheme.reset();
    EXPECT_FALSE(manager->openCameraPlusPickerWithMode(1));
    EXPECT_TRUE(log.contains("CameraPlusIntegrationManager.callbackURLScheme not set"));
    // Put back so that the refusals below come from the images and not from the missing scheme.
    manager->callbackURLScheme = "vorlin";

    // Every element is checked before a pasteboard is made.
    const std::vector<std::vector<CameraPlusImageInput>> refused = {
        {pf::Value("not an image")},
        {pf::Value(jpeg(8, 8)), pf::Value(int64_t(3))},
        {std::shared_ptr<const pf::Image>()},
    };
    // The second list is the telling one: its first element is a valid JPEG, so a pasteboard
    // filled element by element would already exist when the number after it is refused. The third
    // holds a null image.
    for (const auto& images : refused) {
        log.clear();
        EXPECT_FALSE(manager->openCameraPlusSharingWithImages(images));
        EXPECT_TRUE(
            log.contains("CameraPlusIntegrationManager: supplied image is not a UIImage or an "
                         "NSData"));
    }
    EXPECT_FALSE(pf::FileManager::fileExists(container->libraryPath() + "/Pasteboards"));
    EXPECT_TRUE(remembered().empty());
    // With no pending mark, a callback arriving after a refused request counts as unasked.
    EXPECT_FALSE(defaults->contains(kCameraPlusPendingKey));

    opener->setOpenableSchemes({"camplus"});
    log.clear();
    EXPECT_TRUE(manager->cameraPlusAvailable());
    EXPECT_FALSE(manager->cameraPlusIntegrationAvailable());
    EXPECT_FALSE(manager->openCameraPlusEditorWithImageData(jpeg(8, 8)));
    EXPECT_TRUE(
        log.contains("CameraPlusIntegrationManager: Camera+ with integration API support "
                     "not found on this device"));
    EXPECT_TRUE(opener->openedURLs().empty());
}

TEST_F(CameraPlusTest, EditorRequestRemembersItsPasteboardUntilTheNextCallback) {
    const pf::Value::Data photo = jpeg(16, 12);
    ASSERT_TRUE(manager->openCameraPlusEditorWithImageData(photo));
    std::string name = lastOpened("pasteboard");
    ASSERT_FALSE(name.empty());
    // The name appears in the URL exactly as the pasteboard is called, as the last parameter.
    EXPECT_TRUE(opener->openedURLs().back().ends_with("&pasteboard=" + name));
    EXPECT_EQ(lastOpened("mode"), "edit");
    EXPECT_EQ(remembered(), std::vector<std::string>{name});

    // Passing false looks the pasteboard up without creating it, so an empty result further down
    // proves that it was deleted.
    auto outgoing = pf::Pasteboard::withName(name, false);
    ASSERT_TRUE(outgoing);
    EXPECT_TRUE(outgoing->isPersistent());
    EXPECT_EQ(outgoing->numberOfItems(), 1u);
    // Image data is handed over byte for byte, not decoded and encoded again.
    EXPECT_EQ(outgoing->dataForPasteboardType("public.jpeg"), photo);

    Outcome outcome;
    // An edit callback that names no pasteboard is a cancel, reported with mode 4. It also ends
    // the request, so the outgoing pasteboard and its file go.
    EXPECT_TRUE(handle("vorlin://cameraplus-picker?mode=edit", outcome));
    EXPECT_EQ(outcome.cancels, std::vector<int>{4});
    EXPECT_FALSE(pf::Pasteboard::withName(name, false));
    EXPECT_FALSE(pf::FileManager::fileExists(pasteboardFile(name)));
    EXPECT_TRUE(remembered().empty());
}

TEST_F(CameraPlusTest, RoundTripWithAFakeCameraPlus) {
    pf::LogCapture log;
    auto original = picture(40, 30);
    ASSERT_TRUE(manager->openCameraPlusEditorWithImage(original));
    ASSERT_FALSE(opener->openedURLs().empty());

    // Camera+ reads the photo, edits it and answers on a pasteboard of its own.
    auto request = vltest::FakeCameraPlus::readRequest(opener->openedURLs().back());
    ASSERT_TRUE(request);
    EXPECT_EQ(request->callbackScheme, "vorlin");
    EXPECT_EQ(request->mode, "edit");
    std::string outgoingName = request->query["pasteboard"];
    ASSERT_TRUE(request->photo);
    auto received = pf::Image::imageWithData(*request->photo);
    ASSERT_TRUE(received);
    EXPECT_EQ(received->pixelWidth(), 40);
    const pf::Value::Dictionary metadata = {{"Filter", "Vintage"}, {"Rotation", int64_t(90)}};
    std::string callback = vltest::FakeCameraPlus::answer(*request, jpeg(24, 18), metadata);
    auto callbackQuery =
        CameraPlusIntegrationManager::queryStringToDictionary(url(callback).query());
    ASSERT_TRUE(callbackQuery && callbackQuery->count("pasteboard"));
    std::string answerName = callbackQuery->at("pasteboard");

    Outcome outcome;
    int decodedWidth = 0;
    std::optional<pf::Value> readMetadata;
    // Called directly rather than through handle(), because the images must be read inside the
    // block: the answer's pasteboard is gone once the call returns, as checked below.
    bool handled = manager->handleCameraPlusIntegrationCallback(
        url(callback),
        [&](const CameraPlusIntegrationResult& result) {
            outcome.results.push_back(result);
            // ASSERT here leaves the lambda and not the test. decodedWidth then stays 0 and the
            // checks after the call fail as well.
            ASSERT_TRUE(result.images);
            auto images = result.images->images();
            ASSERT_EQ(images.size(), 1u);
            decodedWidth = images[0]->pixelWidth();
            readMetadata = result.images->metadataAtIndex(0);
        },
        outcome.cancelBlock());
    EXPECT_TRUE(handled);
    ASSERT_EQ(outcome.results.size(), 1u);
    EXPECT_EQ(outcome.results[0].mode, 4);
    EXPECT_EQ(decodedWidth, 24);
    ASSERT_TRUE(readMetadata && readMetadata->dictionary());
    EXPECT_EQ(*readMetadata->dictionary(), metadata);
    EXPECT_TRUE(outcome.cancels.empty());

    EXPECT_FALSE(pf::Pasteboard::withName(answerName, false));
    EXPECT_FALSE(pf::Pasteboard::withName(outgoingName, false));
    EXPECT_FALSE(pf::FileManager::fileExists(pasteboardFile(outgoingName)));
    EXPECT_TRUE(remembered().empty());
    EXPECT_FALSE(defaults->contains(kCameraPlusPendingKey));
    EXPECT_TRUE(log.lines().empty());
}

TEST_F(CameraPlusTest, CallbacksAnsweringARequest) {
    // One callback and what it must produce. The rows cover a cancel without a pasteboard, a
    // cancel because the named pasteboard does not exist, results carrying a link or nothing, and
    // a callback without a mode, which runs neither block.
    struct Case {
        const char* callback;
        int resultMode;  // 0: no result block
        const char* link;
        std::vector<int> cancels;
    };
    const Case cases[] = {
        {"vorlin://cameraplus-picker?mode=takephoto", 0, "", {2}},
        {"vorlin://cameraplus-picker?mode=edit&pasteboard=nothing-here", 0, "", {4}},
        {"vorlin://cameraplus-picker?mode=link&link=http%3A%2F%2Fexample.com%2Fp%2F1",
         6,
         "http://example.com/p/1",
         {}},
        {"vorlin://cameraplus-picker?mode=share", 5, "", {}},
        {"vorlin://cameraplus-picker", 0, "", {}},
    };
    for (const Case& c : cases) {
        // Every row needs a request of its own, since a callback uses up the pending mark, even
        // the one without a mode.
        ASSERT_TRUE(manager->openCameraPlusPickerWithMode(1));
        Outcome outcome;
        EXPECT_TRUE(handle(c.callback, outcome)) << c.callback;
        EXPECT_EQ(outcome.cancels, c.cancels) << c.callback;
        ASSERT_EQ(outcome.results.size(), c.resultMode ? 1u : 0u) << c.callback;
        if (c.resultMode) {
            const CameraPlusIntegrationResult& result = outcome.results[0];
            EXPECT_EQ(result.mode, c.resultMode);
            EXPECT_FALSE(result.images);
            EXPECT_EQ(result.link ? result.link->absoluteString() : "", c.link) << c.callback;
        }
        EXPECT_FALSE(defaults->contains(kCameraPlusPendingKey));
    }
}

TEST_F(CameraPlusTest, UnaskedCallbacksDeliverNothing) {
    auto theirs = pf::Pasteboard::withName("theirs", true);
    theirs->setData(jpeg(8, 8), "public.jpeg");
    auto ours = pf::Pasteboard::withName("ours", true);
    // Registers the pasteboard without sending a request, so there is something to delete while
    // nothing is pending.
    manager->rememberPasteboardForDeletion(*ours);

    Outcome outcome;
    // Another host in the URL means the callback is not Camera+'s: it is declined and no cleanup
    // takes place.
    EXPECT_FALSE(handle("vorlin://elsewhere?mode=edit&pasteboard=theirs", outcome));
    EXPECT_EQ(remembered(), std::vector<std::string>{"ours"});

    // The right host is accepted and triggers the cleanup of "ours", but with no request pending
    // no block runs and the pasteboard named in the URL is left alone.
    EXPECT_TRUE(handle("vorlin://cameraplus-picker?mode=edit&pasteboard=theirs", outcome));
    EXPECT_TRUE(handle("vorlin://cameraplus-picker?mode=takephoto", outcome));
    EXPECT_TRUE(outcome.results.empty());
    EXPECT_TRUE(outcome.cancels.empty());
    EXPECT_EQ(theirs->numberOfItems(), 1u);
    EXPECT_TRUE(pf::Pasteboard::withName("theirs", false));
    EXPECT_FALSE(pf::Pasteboard::withName("ours", false));
    EXPECT_TRUE(remembered().empty());

    // A second callback to one request is unasked too.
    ASSERT_TRUE(manager->openCameraPlusPickerWithMode(1));
    EXPECT_TRUE(handle("vorlin://cameraplus-picker?mode=share", outcome));
    EXPECT_TRUE(handle("vorlin://cameraplus-picker?mode=share", outcome));
    // Two callbacks, one result: the first used up the request.
    EXPECT_EQ(outcome.results.size(), 1u);
}

TEST_F(CameraPlusTest, ARestartDeletesWhatTheLastRunHandedOver) {
    ASSERT_TRUE(manager->openCameraPlusEditorWithImageData(jpeg(8, 8)));
    std::string name = lastOpened("pasteboard");
    auto file = pf::FileManager::attributesOfItem(pasteboardFile(name));
    auto folder = pf::FileManager::attributesOfItem(container->libraryPath() + "/Pasteboards");
    ASSERT_TRUE(file && folder);
    // The mask keeps the permission bits alone. The photo's file is readable and writable by its
    // owner only, and its folder is closed to others.
    EXPECT_EQ(file->permissions & 0777, 0600u);
    EXPECT_EQ(folder->permissions & 0777, 0700u);

    restart();
    EXPECT_FALSE(pf::FileManager::fileExists(pasteboardFile(name)));
    EXPECT_FALSE(pf::Pasteboard::withName(name, false));
    EXPECT_TRUE(remembered().empty());

    // The request is still out: Camera+ may answer the new process.
    Outcome outcome;
    // The pending mark was saved in the defaults, so a manager that never sent the request still
    // delivers its answer.
    EXPECT_TRUE(
        handle("vorlin://cameraplus-picker?mode=link&link=https%3A%2F%2Fexample.com", outcome));
    ASSERT_EQ(outcome.results.size(), 1u);
    EXPECT_EQ(outcome.results[0].link->absoluteString(), "https://example.com");
}

TEST_F(CameraPlusTest, ReturnedItemsWithoutJPEGAndSerializedMetadata) {
    const pf::Value::Dictionary metadata = {{"Width", int64_t(8)}};
    auto board = pf::Pasteboard::withUniqueName();
    // Item 0 has no JPEG, item 1 has a good one with its metadata as property list bytes, and item
    // 2 has JPEG data cut off after three bytes.
    board->addItems({{{"public.png", pf::Value(pf::Value::Data{1, 2, 3})}},
                     {{"public.jpeg", pf::Value(jpeg(8, 8))},
                      {"net.vorlin.cameraplus.metadata",
                       pf::Value(*pf::PropertyList::writeBinary(pf::Value(metadata)))}},
                     {{"public.jpeg", pf::Value(pf::Value::Data{0xFF, 0xD8, 0xFF})}}});
    CameraPlusImages images(board);
    EXPECT_EQ(images.numberOfImages(), 3u);
    EXPECT_FALSE(images.imageDataAtIndex(0));
    // image() is empty although item 1 decodes, so it does not search for the first usable
    // picture.
    EXPECT_FALSE(images.image());
    EXPECT_FALSE(images.imageAtIndex(2));
    // Items that do not decode are left out, so positions in images() need not match item indexes:
    // the single picture here is item 1.
    EXPECT_EQ(images.images().size(), 1u);
    EXPECT_FALSE(images.metadataAtIndex(0));
    auto read = images.metadataAtIndex(1);
    ASSERT_TRUE(read && read->dictionary());
    EXPECT_EQ(*read->dictionary(), metadata);
}

TEST_F(CameraPlusTest, QueryStrings) {
    using Map = std::map<std::string, std::string>;
    // The rows pin the parsing rules: the last duplicate wins, a key without "=" gets an empty
    // value, and "+" is not turned into a space. The split is at the first "=" before decoding, so
    // k%20y=v%3Dw=z gives "k y" with "v=w=z".
    const std::pair<const char*, Map> cases[] = {
        {"a=1&b&a=2", {{"a", "2"}, {"b", ""}}},
        {"x=a+b", {{"x", "a+b"}}},
        {"t=%C3%A9t%C3%A9&k%20y=v%3Dw=z", {{"t", "\xC3\xA9t\xC3\xA9"}, {"k y", "v=w=z"}}},
        {"", {}},
    };
    for (const auto& [query, expected] : cases) {
        EXPECT_EQ(CameraPlusIntegrationManager::queryStringToDictionary(std::string(query)),
                  expected)
            << query;
    }
    // No query at all gives no dictionary, unlike the empty query above, which gives an empty one.
    EXPECT_FALSE(CameraPlusIntegrationManager::queryStringToDictionary(std::nullopt));
}

}  // namespace

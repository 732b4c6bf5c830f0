// The reader when the entry it shows changes under it (a photo added or removed, the text
// edited), on the phone and on the tablet: a view resting at the top goes to the new top, one
// scrolled into the text keeps its place, and none is left beyond either end of the content.
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "ReaderScene.h"
#include "VLCore/Model/VLEntryFileUpdate.h"

namespace {

using readertest::day;
using readertest::ReaderTest;

std::string longText() {
    std::string text = "A week by the sea\n\n";
    for (int i = 0; i < 40; ++i) {
        text +=
            "We walked the length of the beach and back again, counting the boats that "
            "came in with the tide and the gulls that followed them.\n\n";
    }
    return text;
}

// A portrait photo: taller than any reveal of the offset table at the widths tried.
pf::Value::Data portraitPhoto() {
    auto image = pf::Image::imageWithPixels(640, 960, pf::PixelFormat::RGB, [](int x, int y) {
        return pf::Color{uint8_t(40 + x / 5), uint8_t(60 + y / 6), 150, 255};
    });
    return *image->JPEGRepresentation(0.8);
}

class EntryReaderRefreshTest : public ReaderTest, public ::testing::WithParamInterface<bool> {
  protected:
    EntryReaderRefreshTest() : ReaderTest(GetParam()) {}
    ~EntryReaderRefreshTest() override { closeReader(); }

    bool pad() const { return GetParam(); }

    // The reader as each idiom shows it: pushed over the list, or the split view's pane.
    void showReader(const std::string& uuid) {
        closeReader();
        if (!pad()) {
            reader = openReader(uuid);
            return;
        }
        reader = std::make_shared<EntryDisplayManagingController>(std::nullopt);
        reader->delegate = &recordingPane;
        reader->updateControllerWithEntry(row(uuid));
        split->setViewControllers({navigation, reader});
        settle();
    }
    void closeReader() {
        if (!reader) {
            return;
        }
        if (pad()) {
            split->setViewControllers({navigation, pane});
        } else {
            navigation->setViewControllers({list}, false);
        }
        reader.reset();
        settle();
    }
    EntryDisplayController& reading() { return *reader->currentEntryController; }
    pf::ui::ScrollView& scroll() { return reading().readScrollView(); }

    // The page is shown and the photo, if any, is the full one, not the thumbnail first shown.
    ::testing::AssertionResult settled() {
        if (auto shown = pageShown(*reader); !shown) {
            return shown;
        }
        return waitUntil(
            [&] {
                if (!reading().hasPicture()) {
                    return true;
                }
                const auto& image = reading().entryPicture().image();
                return image && image->size().width == 640;
            },
            [&] { return std::string("the full photo never came"); });
    }
    // Writes `change` through the one write path and waits for the page made of it.
    ::testing::AssertionResult write(const std::string& uuid,
                                     const std::function<void(VLJournalEntryFile&)>& change) {
        const uint64_t made = reading().pagesMade();
        pf::Error error;
        if (!updateEntryFile(*journal.index(), uuid, change, &error).file) {
            return ::testing::AssertionFailure() << error.debugDescription();
        }
        journal.waitForIndexing();
        if (auto remade = waitUntil([&] { return reading().pagesMade() > made; }); !remade) {
            return remade << " (no page made of the change)";
        }
        return settled();
    }

    readertest::RecordingPane recordingPane;
    std::shared_ptr<EntryDisplayManagingController> reader;
};

struct Case {
    const char* name;
    bool longText;
    bool photoBefore;
    // Where the view rests before the change: "top", "text" (300 points into the text),
    // "photo" (halfway up the photo) or "end".
    std::string at;
    enum Change { AddPhoto, RemovePhoto, AppendText, ShortenText } change;
    // Where it rests after: "top" (the new top), "same" or "end".
    std::string after;
};

TEST_P(EntryReaderRefreshTest, AChangeOfTheEntryShownLeavesTheViewAtASensiblePlace) {
    const Case cases[] = {
        {"a photo added at the top", false, false, "top", Case::AddPhoto, "top"},
        {"the photo removed at the top", false, true, "top", Case::RemovePhoto, "top"},
        {"a photo added to a long entry at the top", true, false, "top", Case::AddPhoto, "top"},
        {"the photo removed from a long entry at the top", true, true, "top", Case::RemovePhoto,
         "top"},
        {"the photo removed while half of it shows", true, true, "photo", Case::RemovePhoto, "top"},
        {"a photo added while reading the text", true, false, "text", Case::AddPhoto, "same"},
        {"the photo removed while reading the text", true, true, "text", Case::RemovePhoto, "same"},
        {"a line added while reading the text", true, true, "text", Case::AppendText, "same"},
        {"the text cut to a line while reading its end", true, false, "end", Case::ShortenText,
         "end"},
    };
    // The offsets of the offset table, for the photo (taller than each) in portrait.
    const double shortTop = pad() ? -800 : -260;
    const double longTop = pad() ? -600 : -216;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string id = addEntry(c.longText ? longText() : "A quiet day.", day(0));
        if (c.photoBefore) {
            ASSERT_TRUE(updateEntryFile(*journal.index(), id, [](VLJournalEntryFile& entry) {
                            entry.setContentOfAttachment(portraitPhoto(), "photo");
                        }).file);
            journal.waitForIndexing();
        }
        showReader(id);
        ASSERT_TRUE(settled());
        const double topBefore = c.photoBefore ? (c.longText ? longTop : shortTop) : 0;
        ASSERT_EQ(reading().metaOffset(), topBefore);
        ASSERT_EQ(scroll().contentOffset().y, topBefore) << "a new entry shows from its top";
        const double height = scroll().bounds().height;
        double before = topBefore;
        if (c.at == "text") {
            before = 300;
        } else if (c.at == "photo") {
            before = topBefore / 2;
        } else if (c.at == "end") {
            before = scroll().contentSize().height - height;
            ASSERT_GT(before, 300) << "the entry is long enough to scroll";
        }
        scroll().setContentOffset({0, before});

        const bool photoAfter =
            c.change == Case::AddPhoto || (c.photoBefore && c.change != Case::RemovePhoto);
        ASSERT_TRUE(write(id, [&](VLJournalEntryFile& entry) {
            switch (c.change) {
                case Case::AddPhoto:
                    entry.setContentOfAttachment(portraitPhoto(), "photo");
                    break;
                case Case::RemovePhoto:
                    entry.removeAttachmentNamed("photo");
                    break;
                case Case::AppendText:
                    entry.setString(entry.string() + "\n\nOne more line.");
                    break;
                case Case::ShortenText:
                    entry.setString("Only a line left.");
                    break;
            }
        }));
        ASSERT_EQ(reading().hasPicture(), photoAfter);
        const bool longAfter = c.longText && c.change != Case::ShortenText;
        const double topAfter = photoAfter ? (longAfter ? longTop : shortTop) : 0;
        EXPECT_EQ(reading().metaOffset(), topAfter);
        EXPECT_EQ(scroll().contentInset().top, -topAfter);
        const double y = scroll().contentOffset().y;
        if (c.after == "top") {
            EXPECT_EQ(y, topAfter) << "the view rests at the new top";
        } else if (c.after == "same") {
            EXPECT_EQ(y, before) << "the text read stays in place";
        } else {
            EXPECT_EQ(y, std::max(topAfter, scroll().contentSize().height - height))
                << "the view shows the new end";
        }
        // Nothing dark shows: the photo reaches down to the text, and the white under the text
        // reaches the bottom of the view.
        if (photoAfter && y < 0) {
            const pf::Rect picture = reading().entryPicture().frame();
            EXPECT_LE(picture.y, y);
            EXPECT_GE(picture.maxY(), 0);
        }
        EXPECT_GE(reading().whiteScrollBg().frame().maxY(), y + height);
        if (c.change == Case::AddPhoto && c.at == "top") {
            picture(*window, std::string(pad() ? "tablet" : "phone") + "-photo-added-" +
                                 (c.longText ? "long" : "short"));
        }
        if (c.change == Case::RemovePhoto && c.at == "top") {
            picture(*window, std::string(pad() ? "tablet" : "phone") + "-photo-removed-" +
                                 (c.longText ? "long" : "short"));
        }
        closeReader();
    }
}

// A change of another entry is none of this view's business: no page is made, nothing moves.
TEST_P(EntryReaderRefreshTest, AChangeOfAnotherEntryLeavesTheViewAlone) {
    const std::string other = addEntry("Another day.", day(1));
    const std::string id = addEntry(longText(), day(0));
    showReader(id);
    ASSERT_TRUE(settled());
    scroll().setContentOffset({0, 300});
    const uint64_t made = reading().pagesMade();
    ASSERT_TRUE(updateEntryFile(*journal.index(), other, [](VLJournalEntryFile& entry) {
                    entry.setContentOfAttachment(portraitPhoto(), "photo");
                }).file);
    journal.waitForIndexing();
    settle();
    EXPECT_EQ(reading().pagesMade(), made);
    EXPECT_EQ(scroll().contentOffset().y, 300);
    EXPECT_EQ(reading().metaOffset(), 0);
}

INSTANTIATE_TEST_SUITE_P(Idioms, EntryReaderRefreshTest, ::testing::Values(false, true),
                         [](const ::testing::TestParamInfo<bool>& info) {
                             return info.param ? "Tablet" : "Phone";
                         });

}  // namespace

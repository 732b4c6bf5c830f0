// Pictures of the entry list over the demonstration journal, thumbnails loaded: the phone in
// portrait and landscape (further down the months, with a revealed row), and the tablet's
// master pane beside the detail pane.
#include <gtest/gtest.h>

#include "EntriesListScene.h"
#include "VLCore/Model/VLImageCache.h"

namespace {

using entrieslisttest::EntriesListTest;

class EntriesListPictures : public EntriesListTest {
  protected:
    void SetUp() override {
        journal.write(90);
        journal.waitForIndexing();
    }
    // Waits until every visible row with a photo shows it.
    ::testing::AssertionResult thumbnailsShown() {
        auto cache = journal.index()->imageCache();
        return pumpUntilEvent([&] {
            table().layoutIfNeeded();
            for (const auto& path : table().indexPathsForVisibleRows()) {
                auto entry = frcEntry(path);
                if (!entry->photoModified()) {
                    continue;
                }
                auto text = entry->entryText();
                auto own = cache->memCachedImageForIdentifier(
                    entry->uuid().value_or(""),
                    text && !text->empty() ? "roundedThumb" : "wideRoundedThumb");
                auto shown = cellAt(path)->pic().image();
                if (!own || !shown || shown->bitmap() != own) {
                    return false;
                }
            }
            return true;
        });
    }
    void revealSecondVisibleRow() {
        auto rows = table().indexPathsForVisibleRows();
        ASSERT_GT(rows.size(), 2u);
        auto cell = cellAt(rows[1]);
        cell->setRevealing(true);
        settle();
        EXPECT_EQ(list->currentlyRevealedCell(), cell);
    }
};

TEST_F(EntriesListPictures, PhonePortraitAndLandscape) {
    phoneWithList(makeList());
    ASSERT_TRUE(thumbnailsShown());
    picture(*window, "phone-timeline");
    table().setContentOffset({0, 1400});
    ASSERT_TRUE(thumbnailsShown());
    revealSecondVisibleRow();
    picture(*window, "phone-timeline-revealed-row");

    window->rotateToInterfaceOrientation(pf::ui::InterfaceOrientation::LandscapeLeft, 0);
    settle();
    ASSERT_TRUE(thumbnailsShown());
    picture(*window, "phone-landscape-timeline");
}

TEST_F(EntriesListPictures, TabletMaster) {
    auto shown = makeList(std::nullopt, std::nullopt, true);
    tablet(shown);
    ASSERT_TRUE(thumbnailsShown());
    picture(*window, "tablet-starred-master");
}

}  // namespace

// The entry row's layout over the demonstration journal in portrait and landscape, its tag
// chips, the tags button's count, and that showing the same entry again changes nothing.
#include <gtest/gtest.h>

#include <cmath>

#include "EntryCellScene.h"
#include "VLCore/Model/VLJournalEntryFile.h"
#include "capture/LocationManager.h"
#include "capture/WeatherManager.h"
#include "platform/ui/Animation.h"
#include "platform/ui/Device.h"

namespace {

using entrycelltest::EntryCellTest;
using pf::ui::Device;
using pf::ui::InterfaceOrientation;

// Adds one way of saving entries to the shared scene. The tests then show the entry through a row
// and compare views, frames and counters with what was saved.
class EntryCellLayoutTest : public EntryCellTest {
  protected:
    // Saves an entry with these values and returns its identifier.
    std::string save(const std::string& text, std::vector<std::string> tags = {},
                     bool withPlace = false, bool withWeather = false,
                     const std::string& icon = "clear.png") {
        // Each part is set only when asked for. An empty tag list never reaches setTags, so the
        // zero count further down covers an entry whose tags were never set.
        auto entry = VLJournalEntryFile::emptyJournalEntry();
        entry->setString(text);
        if (!tags.empty()) {
            entry->setTags(std::move(tags));
        }
        if (withPlace) {
            entry->setLocation(pf::Value::Dictionary{{"Place Name", pf::Value("Rossio")},
                                                     {"Locality", pf::Value("Lisbon")}});
        }
        if (withWeather) {
            entry->setWeather(pf::Value::Dictionary{{"Celsius", pf::Value("21")},
                                                    {"Fahrenheit", pf::Value("70")},
                                                    {"Description", pf::Value("Sunny")},
                                                    {"IconName", pf::Value(icon)}});
        }
        pf::Error error;
        // EXPECT is used because a fatal ASSERT can't be placed in a function that returns a
        // value. After a failed save the identifier is still returned, and the test goes on with
        // the failure recorded.
        EXPECT_TRUE(journal.index()->saveEntryFile(*entry, &error)) << error.debugDescription();
        return entry->uuid();
    }
};

// What the entry file says, read past the row and the cell.
struct Expected {
    bool text, photo, place, weather, tags;
};

// Reads each part straight from the entry file, so an error in the index row can't slip into the
// expected values too. An empty string counts as no text and an empty list as no tags.
Expected expectedFor(const VLJournalEntryFile& file) {
    Expected e{};
    e.text = !file.string().empty();
    e.photo = file.contentOfAttachmentNamed(VLEntryFileTypePhoto) != nullptr;
    // The location is tested before it is dereferenced, and the order of the operands guarantees
    // that. A location without a place name counts as no place, since the row would have nothing
    // to write.
    e.place = file.location() && !LocationManager::placeName(pf::Value(*file.location())).empty();
    e.weather = file.weather().has_value();
    e.tags = file.tags() && !file.tags()->empty();
    return e;
}

// Walks the whole journal once per orientation and works out from each file which views must show
// and where. The expected frames are built from two values: the row width W and the left edge L of
// the text column.
TEST_F(EntryCellLayoutTest, FixtureRowsInBothOrientations) {
    const auto& demo = journal.write(200);
    ASSERT_EQ(demo.entryIDs.size(), 200u);
    struct Orientation {
        InterfaceOrientation orientation;
        double width;
    };
    // These count how often the rarer combinations came up, over both orientations. Their checks
    // sit inside conditions, so without the counts a journal lacking such entries would pass
    // unnoticed.
    size_t overlays = 0, weatherWithTags = 0, longWeather = 0;
    for (Orientation o : {Orientation{InterfaceOrientation::Portrait, 320},
                          Orientation{InterfaceOrientation::LandscapeLeft, 480}}) {
        // The orientation is global device state while the width is handed to the cell, so the two
        // have to be set as a matching pair.
        Device::setInterfaceOrientation(o.orientation);
        const bool landscape = o.orientation != InterfaceOrientation::Portrait;
        const double W = o.width;
        // One reused row for every entry, as the list reuses them.
        auto cell = makeCell(W);
        for (const std::string& uuid : demo.entryIDs) {
            auto entryFile = file(uuid);
            ASSERT_TRUE(entryFile);
            Expected e = expectedFor(*entryFile);
            // Showing an entry only asks for layout. It has to be carried out here, because the
            // frames are read right after. As the row still holds the previous entry's state,
            // anything not reset shows up in the checks below.
            cell->setJournalEntry(*row(uuid));
            cell->layoutIfNeeded();
            SCOPED_TRACE(uuid + (landscape ? " landscape" : " portrait"));

            // Left edge of the text column. With a picture it is 10 of margin, 71 of picture and
            // 10 of gap, which makes 91; without one the text starts at the margin.
            const double L = e.photo ? 91 : 10;
            EXPECT_EQ(cell->uuid(), uuid);
            EXPECT_EQ(cell->pic().isHidden(), !e.photo);
            if (e.photo) {
                // Beside text the picture is a 71 by 71 square; without text it widens to 159.5.
                // It is centred in the 78 high front panel: 3.5 above, 71 of picture, 3.5 below.
                EXPECT_EQ(cell->pic().frame(), (pf::Rect{10, 3.5, e.text ? 71 : 159.5, 71}));
            }
            EXPECT_EQ(cell->locationText().isHidden(), !e.place);
            // No weather without a place.
            EXPECT_EQ(cell->weatherText().isHidden(), !(e.place && e.weather));
            if (!e.place) {
                EXPECT_TRUE(cell->weatherIcon().isHidden());
            }
            EXPECT_EQ(cell->tagsWrapper().isHidden(), !e.tags);
            // A photo without text leaves the place name no column, so it is drawn over the
            // picture in translucent white, 7 inside the picture's left edge (10 + 7 = 17) and
            // without its icon. In the other case the icon starts the meta line.
            if (e.place && e.photo && !e.text) {
                ++overlays;
                EXPECT_EQ(cell->locationText().textColor(), pf::ui::Color::white(1, 0.75));
                EXPECT_EQ(cell->locationText().frame().x, 17);
                EXPECT_TRUE(cell->locIcon().isHidden());
            } else if (e.place) {
                EXPECT_FALSE(cell->locIcon().isHidden());
                // The icon sticks out 3 to the left of the column: x is 88 beside a photo and 7
                // without one.
                EXPECT_EQ(cell->locIcon().frame().x, L - 3);
                EXPECT_GT(cell->locationText().frame().x, L);
            }
            // When weather and tags share the meta line, the weather shrinks to the bare
            // temperature in a width of 20, and the tags take over 2 further right.
            if (e.place && e.weather && e.tags) {
                ++weatherWithTags;
                EXPECT_EQ(cell->weatherText().frame().width, 20);
                EXPECT_EQ(cell->weatherText().text(), cell->tempString());
                EXPECT_DOUBLE_EQ(cell->tagsWrapper().frame().x,
                                 cell->weatherText().frame().maxX() + 2);
            }
            // Beside a photo the column runs from 91 to W - 70, which is 159 wide in portrait and
            // 319 in landscape. Only the wider one gets the full weather string; portrait falls
            // back to the temperature.
            if (e.place && e.weather && !e.tags && e.text && e.photo) {
                ++longWeather;
                auto strings = WeatherManager::getWeatherString(pf::Value(*entryFile->weather()));
                auto temperature =
                    WeatherManager::getTemperatureString(pf::Value(*entryFile->weather()));
                // Either string may be missing, in which case the label is expected to be empty.
                EXPECT_EQ(cell->weatherText().text(),
                          landscape ? strings.value_or("") : temperature.value_or(""));
            }
            if (e.tags) {
                // The tag area ends where the text column does, and holds its chips.
                const pf::Rect area = cell->tagsWrapper().frame();
                // The right edge is 250 in portrait and 410 in landscape. The small tolerance
                // allows for rounding in sums of fractional widths.
                EXPECT_NEAR(area.maxX(), W - 70, 0.001);
                // Chip frames are in the wrapper's own coordinates, so they are held against its
                // width and not against area.maxX().
                for (const auto& chip : cell->tagsWrapper().subviews()) {
                    EXPECT_LE(chip->frame().maxX(), area.width + 0.001);
                }
            }
            // Text in the column, above the meta line, in whole lines.
            const pf::Rect text = cell->entryText().frame();
            EXPECT_EQ(text.x, L);
            EXPECT_LE(text.maxY(), EntryCellView::kRowHeight);
            // What limits the text depends on the meta line. Above a place it must end where the
            // label begins, above tags alone it may reach 2 into the tag area, and with neither
            // only the row height holds it.
            if (e.place) {
                EXPECT_LE(text.maxY(), cell->locationText().frame().y + 0.001);
            } else if (e.tags) {
                EXPECT_LE(text.maxY(), cell->tagsWrapper().frame().y + 2.001);
            }
            // The date and the front panel depend on the width alone, whatever the entry contains.
            // The date starts at 245 in portrait and at 405 in landscape.
            EXPECT_EQ(cell->dateLabel().frame().x, W - 75);
            EXPECT_EQ(cell->frontPanel().frame(), (pf::Rect{0, 0, W, 78}));
        }
    }
    // The seed may change, but every fixture has these rows.
    EXPECT_GT(overlays, 0u);
    EXPECT_GT(weatherWithTags, 0u);
    EXPECT_GT(longWeather, 0u);
}

// Checks the chips first, with lists that fit, overflow or hold one tag too wide for the area, and
// then the number on the tags button at its limits.
TEST_F(EntryCellLayoutTest, ChipsAndTagsButton) {
    struct Case {
        const char* what;
        std::vector<std::string> tags;
        bool endsInMore;
    };
    std::vector<std::string> many;
    for (const char* name : {"Alpha", "Bravo", "Charlie", "Delta", "Echo", "Foxtrot", "Golf",
                             "Hotel", "India", "Juliett", "Kilo", "Lima"}) {
        many.push_back(name);
    }
    // Twelve names don't fit a row 320 wide, so the chips must end in the "more" image. A single
    // overlong tag must not turn into that image: its own chip is narrowed instead.
    const std::vector<Case> cases = {
        {"few", {"Work", "Music"}, false},
        {"overflowing", many, true},
        {"one overlong",
         {"Kindergartengeburtstagsfeierlichkeitenvorbereitungsausschusssitzungsprotokoll"},
         false},
    };
    for (const Case& c : cases) {
        // A new row for each case keeps chips of the previous case out of the list that is
        // examined.
        auto cell = makeCell(320);
        cell->setJournalEntry(*row(save("Tagged entry", c.tags)));
        cell->layoutIfNeeded();
        SCOPED_TRACE(c.what);
        const auto& chips = cell->tagsWrapper().subviews();
        // The back() and chips[0] calls below need at least one chip, so an empty wrapper has to
        // end the test here.
        ASSERT_FALSE(chips.empty());
        const double area = cell->tagsWrapper().bounds().width;
        // The cast gives null for a chip that is not an image view, and then "more" is false. The
        // comparison relies on imageNamed giving an equal result each time it is asked for the
        // same name.
        auto* last = dynamic_cast<pf::ui::ImageView*>(chips.back().get());
        bool more = last && last->image() == pf::ui::Image::imageNamed("list-tags-more.png");
        EXPECT_EQ(more, c.endsInMore);
        for (const auto& chip : chips) {
            EXPECT_LE(chip->frame().maxX(), area + 0.001);
        }
        // Only the overlong case has exactly one tag.
        if (c.tags.size() == 1) {
            ASSERT_EQ(chips.size(), 1u);
            // The label is drawn truncated inside the chip.
            auto* label = dynamic_cast<pf::ui::Label*>(chips[0]->subviews().back().get());
            ASSERT_TRUE(label);
            // sizeWithFont measures the whole tag in the label's own font. A narrower frame
            // therefore proves that the label was cut to fit.
            EXPECT_LT(label->frame().width, pf::ui::sizeWithFont(c.tags[0], label->font()).width);
            EXPECT_EQ(label->lineBreakMode(), pf::ui::LineBreakMode::TailTruncation);
        }
        // The button counts the entry's tags and not the chips on show, so the overflowing case
        // must read 12.
        EXPECT_EQ(cell->tagsBtn().currentTitle(), std::to_string(c.tags.size()));
    }

    struct Count {
        size_t tags;
        const char* title;
    };
    // The limits of the title: no tags leave it empty, 99 is the last number written out, and from
    // 100 on it stays at "99+".
    for (Count count : {Count{0, ""}, Count{99, "99"}, Count{100, "99+"}}) {
        std::vector<std::string> tags;
        for (size_t i = 0; i < count.tags; ++i) {
            // Numbered names keep the tags distinct, so the count doesn't depend on how duplicates
            // are treated.
            tags.push_back("t" + std::to_string(i));
        }
        auto cell = makeCell(320);
        cell->setJournalEntry(*row(save("Counted", tags)));
        cell->layoutIfNeeded();
        EXPECT_EQ(cell->tagsBtn().currentTitle(), count.title) << count.tags;
    }
}

// The row counts its own display writes and layout requests. Both are noted once an entry is shown
// and laid out, and showing that entry again must leave them as they were.
TEST_F(EntryCellLayoutTest, SameEntryTwiceChangesNothing) {
    const auto& demo = journal.write(40);
    auto cell = makeCell(320);
    for (const std::string& uuid : demo.entryIDs) {
        for (InterfaceOrientation o :
             {InterfaceOrientation::Portrait, InterfaceOrientation::LandscapeRight}) {
            // Turning the device may change what the row has to write for the same entry. The
            // first call after the turn absorbs that, and only the second one is measured.
            Device::setInterfaceOrientation(o);
            cell->setJournalEntry(*row(uuid));
            // Pending layout is finished before the counters are read, so a true needsLayout()
            // below could only come from the repeated call.
            cell->layoutIfNeeded();
            const int writes = cell->displayWrites();
            const int layouts = cell->layoutRequests();
            cell->setJournalEntry(*row(uuid));
            EXPECT_EQ(cell->displayWrites(), writes) << uuid;
            EXPECT_EQ(cell->layoutRequests(), layouts) << uuid;
            EXPECT_FALSE(cell->needsLayout()) << uuid;
        }
    }
    // Another entry does write and ask for layout.
    const int writes = cell->displayWrites();
    // Shows that the counters do move. If they were stuck, all the comparisons in the loop would
    // pass without proving anything.
    cell->setJournalEntry(*row(save("Something else entirely")));
    EXPECT_GT(cell->displayWrites(), writes);
    EXPECT_TRUE(cell->needsLayout());
}

TEST_F(EntryCellLayoutTest, WeatherSymbolAndPictureFollowTheEntry) {
    // Same weather text, another sky: the reused row changes its symbol.
    const std::string sunny = save("Short", {}, true, true, "clear.png");
    // The three entries differ only in their icon name. A row that compared nothing but the
    // weather text would keep the old symbol.
    const std::string stormy = save("Short", {}, true, true, "tstorm.png");
    const std::string unknown = save("Short", {}, true, true, "no-such-icon.png");
    auto cell = makeCell(320);
    // No layout is run between these steps, so the symbol must already change when the entry is
    // set. "clear.png" is looked up as "gray_clear.png".
    cell->setJournalEntry(*row(sunny));
    EXPECT_EQ(cell->weatherIcon().image(), pf::ui::Image::imageNamed("gray_clear.png"));
    cell->setJournalEntry(*row(stormy));
    EXPECT_EQ(cell->weatherIcon().image(), pf::ui::Image::imageNamed("gray_tstorm.png"));
    cell->setJournalEntry(*row(unknown));
    // A name without an image must clear the symbol and not leave the storm of the previous entry
    // standing.
    EXPECT_EQ(cell->weatherIcon().image(), nullptr);

    // Every symbol the weather service can name is drawn.
    for (const char* name :
         {"clear",       "clearn", "cloudy",  "cloudyn",      "dust",         "fair",  "fdrizzle",
          "flurries",    "fog",    "fogn",    "freezingrain", "hazy",         "hazyn", "mcloudy",
          "mcloudyn",    "na",     "pcloudy", "rain",         "rainandsnown", "rainn", "rainw",
          "showers",     "sleet",  "sleetn",  "sleetsnow",    "smoke",        "snow",  "snown",
          "snowshowers", "snoww",  "tstorm",  "tstormn",      "wind"}) {
        auto image = pf::ui::Image::imageNamed(std::string("gray_") + name + ".png");
        ASSERT_TRUE(image) << name;
        EXPECT_EQ(image->size(), (pf::Size{32, 32})) << name;
    }

    // A loaded thumbnail fades in over 0.2 seconds.
    pf::ui::Animation::clearRecords();
    cell->setEntryPicture(pf::ui::Image::imageNamed("image-placeholder.png"), true);
    ASSERT_EQ(pf::ui::Animation::records().size(), 1u);
    EXPECT_EQ(pf::ui::Animation::records()[0].name, "fade in");
    EXPECT_EQ(pf::ui::Animation::records()[0].duration, 0.2);
    // The same picture again changes nothing.
    cell->layoutIfNeeded();
    // Layout is settled just before, so a new request would have to come from this call. A record
    // count still at 1 means that no second fade was started.
    cell->setEntryPicture(pf::ui::Image::imageNamed("image-placeholder.png"), true);
    EXPECT_EQ(pf::ui::Animation::records().size(), 1u);
    EXPECT_FALSE(cell->needsLayout());
}

}  // namespace

// Pictures of a column of entry rows, on the phone and the tablet, in portrait and landscape:
// plain text, a bold first line, a photo with text, a photo without text, place, weather and
// overflowing tags, a starred entry, a search snippet with bold matches, and a panel revealed
// to each side.
#include <gtest/gtest.h>

#include "EntryCellScene.h"
#include "VLCore/Model/VLImageCache.h"
#include "VLCore/Model/VLJournalEntryFile.h"
#include "app/demo/DemoJournal.h"

namespace {

using entrycelltest::EntryCellTest;
using pf::ui::Device;
using pf::ui::InterfaceOrientation;
using pf::ui::UserInterfaceIdiom;

// The plans fill these fields by position and leave out the tail, which takes the defaults. A
// field added in the middle would shift the values of the longer plans.
struct RowPlan {
    const char* text;
    bool photo = false;
    bool place = false;
    bool weather = false;
    std::vector<std::string> tags = {};
    bool starred = false;
    // Search snippets: the text shown instead, with its matches.
    const char* snippet = nullptr;
    // Each range is a start and a length. In the snippet below, {26, 5} covers "river": the
    // opening "…" is unit 0 and "then" starts at 1. Counted in UTF-8 bytes the ellipsis would take
    // three, and the match would move to 28.
    std::vector<pf::Range> matches = {};
    // -1: swiped open to the left, 1: to the right.
    int reveal = 0;
};

// The list is built on the first call and shared from then on. A plan's index ties everything
// together: the same i finds its identifier in ids, its view in cells and its vertical place in
// the window.
const std::vector<RowPlan>& plans() {
    static const std::vector<RowPlan> rows = {
        {"Quiet day at home. Tidied the desk, answered letters, cooked a pot of soup and read "
         "until late."},
        {"Sonntag am See\nWir sind um den ganzen See gelaufen. Am Steg gab es Apfelstrudel."},
        {"Market day\nBought bread, cheese and far too many tomatoes.", true, true, true},
        {"", true, true, true},
        {"Ideas for the garden",
         false,
         true,
         true,
         {"Garden", "Family", "Kindergartengeburtstagsfeier", "Ideas", "Spring", "Weekend"}},
        {"Birthday 🎂🎉\nCake, candles and a very loud song. 🎈",
         false,
         false,
         false,
         {"Family"},
         true},
        {"unused",
         false,
         false,
         false,
         {},
         false,
         "…then we walked along the river to the old bridge and back before dark…",
         // "river" and "bridge", in UTF-16 units ("…" is one).
         {{26, 5}, {43, 6}}},
        {"Late train\nForty minutes on the platform.",
         false,
         true,
         false,
         {"Travel"},
         false,
         nullptr,
         {},
         -1},
        {"Run 🏃‍♀️ 10 km\nNew best time!", false, true, true, {}, false, nullptr, {}, 1},
    };
    return rows;
}

class EntryCellPicturesTest : public EntryCellTest {
  protected:
    // A photo is attached only if the plan wants one and the pointer is not null, so the caller
    // can offer one for every row.
    std::string save(const RowPlan& plan, const pf::Value::Data* photo) {
        auto entry = VLJournalEntryFile::emptyJournalEntry();
        entry->setString(plan.text);
        // Each entry is dated three days before the one saved ahead of it, because ids holds the
        // entries saved so far. The first gets 1362150000 and the second 259200 seconds less,
        // 1361890800. This needs the caller to append each identifier before the next save. Fixed
        // dates also keep the pictures the same from run to run.
        entry->setCreationDate(pf::Date::fromUnixTime(1362150000 - 86400.0 * 3 * ids.size()));
        entry->setIsStarred(plan.starred);
        if (!plan.tags.empty()) {
            entry->setTags(plan.tags);
        }
        if (plan.place) {
            entry->setLocation(pf::Value::Dictionary{{"Place Name", pf::Value("Rua Augusta")},
                                                     {"Locality", pf::Value("Lisbon")},
                                                     {"Country", pf::Value("Portugal")}});
        }
        if (plan.weather) {
            entry->setWeather(pf::Value::Dictionary{{"Celsius", pf::Value("21")},
                                                    {"Fahrenheit", pf::Value("70")},
                                                    {"Description", pf::Value("Partly Cloudy")},
                                                    {"IconName", pf::Value("pcloudyr.png")}});
        }
        if (plan.photo && photo) {
            entry->setContentOfAttachment(*photo, VLEntryFileTypePhoto);
        }
        pf::Error error;
        EXPECT_TRUE(journal.index()->saveEntryFile(*entry, &error)) << error.debugDescription();
        return entry->uuid();
    }
    // Lets 1.2 seconds pass in six steps, well beyond the 0.2 seconds a picture takes to fade in,
    // so nothing is caught halfway.
    void settle() {
        for (int i = 0; i < 6; ++i) {
            advance(0.2);
        }
    }
    std::vector<std::string> ids;
};

// Saves the entries once and then builds a new window with new rows for each device and
// orientation. Rows are filled, swiped open where planned, drawn into one picture and checked by a
// single pixel each.
TEST_F(EntryCellPicturesTest, ColumnOfRows) {
    pf::Error error;
    auto photos = vltest::demoPhotos(800, &error);
    ASSERT_TRUE(photos) << error.failureReason;
    for (size_t i = 0; i < plans().size(); ++i) {
        // The remainder hands the photos out in turn, so there may be fewer of them than rows, but
        // there must be at least one.
        ids.push_back(save(plans()[i], &(*photos)[i % photos->size()]));
    }
    struct Shot {
        UserInterfaceIdiom idiom;
        InterfaceOrientation orientation;
        double width;
        const char* name;
    };
    // The widths are given by hand and have to suit the idiom and orientation beside them. The
    // name is the one the picture is made under.
    const Shot shots[] = {
        {UserInterfaceIdiom::Phone, InterfaceOrientation::Portrait, 320, "rows-phone-portrait"},
        {UserInterfaceIdiom::Phone, InterfaceOrientation::LandscapeLeft, 480,
         "rows-phone-landscape"},
        {UserInterfaceIdiom::Pad, InterfaceOrientation::Portrait, 768, "rows-pad-portrait"},
        {UserInterfaceIdiom::Pad, InterfaceOrientation::LandscapeRight, 1024, "rows-pad-landscape"},
    };
    for (const Shot& shot : shots) {
        // Both settings are global and come before the window and rows are made, so that these are
        // built and laid out for this shot.
        Device::setUserInterfaceIdiom(shot.idiom);
        Device::setInterfaceOrientation(shot.orientation);
        const double W = shot.width;
        const double H = EntryCellView::kRowHeight;
        // The window is exactly as high as the rows together, nine plans at present, so the
        // picture has neither a gap nor a cut row at the bottom.
        auto window = std::make_shared<pf::ui::Window>(pf::Rect{0, 0, W, H * plans().size()});
        window->setBackgroundColor(pf::ui::Color::whiteColor());
        window->makeKeyAndVisible();
        std::vector<std::shared_ptr<EntryCellView>> cells;
        for (size_t i = 0; i < plans().size(); ++i) {
            const RowPlan& plan = plans()[i];
            auto cell = makeCell(W);
            // Row i starts at i times the row height. The drag and the pixel probe below work out
            // their positions from the same rule.
            cell->setFrame({0, H * double(i), W, H});
            window->addSubview(cell);
            cell->setJournalEntry(*row(ids[i]));
            // An entry without text shows the wide thumbnail and one with text the square one; an
            // empty text has the terminating zero as its first character. The picture is put in
            // after setJournalEntry because it belongs to the entry shown.
            if (plan.photo) {
                // What the list puts in once the thumbnail is loaded.
                auto thumb = journal.index()->imageCache()->imageForIdentifier(
                    ids[i], std::string(plan.text[0] ? VLImageTypeRoundedThumb
                                                     : VLImageTypeWideRoundedThumb));
                ASSERT_TRUE(thumb);
                cell->setEntryPicture(std::make_shared<pf::ui::Image>(thumb), true);
            }
            if (plan.snippet) {
                // Replaces the stored text, so it has to follow setJournalEntry, which brings in
                // the entry's own words.
                cell->setEntryTextString(plan.snippet, false, plan.matches);
            }
            cell->layoutIfNeeded();
            cells.push_back(cell);
        }
        // The swipes wait until all rows are in the window and laid out, since the touches are
        // sent to the window and must find the right row.
        for (size_t i = 0; i < plans().size(); ++i) {
            if (int side = plans()[i].reveal) {
                double y = H * double(i) + H / 2;
                // A swipe begins 60 from the edge it moves away from and covers 60 in three steps.
                // At a width of 320, opening to the left goes 260, 240, 220, 200 and to the right
                // 60, 80, 100, 120.
                double from = side < 0 ? W - 60 : 60;
                drag(*window, {{from, y},
                               {from + side * 20, y},
                               {from + side * 40, y},
                               {from + side * 60, y}});
            }
        }
        // The panels must come to rest and the pictures finish fading before the window is drawn,
        // or the probe would read a colour in between.
        settle();
        for (auto& cell : cells) {
            cell->layoutIfNeeded();
        }
        auto image = picture(*window, shot.name);
        SCOPED_TRACE(shot.name);
        // The revealed rows show the dark action panel; the others their light background.
        for (size_t i = 0; i < plans().size(); ++i) {
            // The point lies only 2 below the row's top, above where a picture starts at 3.5, and
            // three tenths across, which is 96 at a width of 320. The limits stand for channel
            // averages below 100 for dark and above 200 for light.
            pf::Color pixel = probe(*image, W / 10 * 3, H * double(i) + 2);
            int light = pixel.red + pixel.green + pixel.blue;
            if (plans()[i].reveal) {
                EXPECT_LT(light, 300) << i;
                EXPECT_TRUE(cells[i]->isRevealing()) << i;
            } else {
                EXPECT_GT(light, 600) << i;
            }
        }
        // Takes the rows out of this shot's window before both go out of scope; the next shot
        // makes its own.
        for (auto& cell : cells) {
            cell->removeFromSuperview();
        }
    }
}

}  // namespace

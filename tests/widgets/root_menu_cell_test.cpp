// The root menu cell: the badge keeps its minimum width, the title gives way to the badge,
// icons follow the active state, the layout's numbers; a picture of a menu.
#include <gtest/gtest.h>

#include "platform/ui/ImageContext.h"
#include "platform/ui/TableView.h"
#include "platform/ui/Window.h"
#include "tests/support/ui/InterfaceTest.h"
#include "widgets/RootMenuCell.h"

using pf::Rect;
using namespace pf::ui;

namespace {

// The disc is inset by one point on each side, so a 32-point image holds a disc 30 points across.
// Each call makes a new image object, which lets the tests tell icons apart by pointer.
std::shared_ptr<const Image> dot(double size, const Color& colour) {
    ImageContext context({size, size}, false, 1);
    context.context().setFillColor(colour);
    context.context().fillEllipseInRect({1, 1, size - 2, size - 2});
    return std::make_shared<Image>(context.image());
}

class RootMenuCellTest : public vltest::ui::InterfaceTest {
  protected:
    // Gives the cell the full 320 by 48 row and lays it out at once, so a test can read frames
    // straight away. No icon is set here: a test that checks the icon's place sets one and lays
    // the cell out again.
    std::shared_ptr<RootMenuCell> makeCell(const std::string& title, const std::string& count) {
        auto cell = std::make_shared<RootMenuCell>(TableViewCellStyle::Default, "MainMenuCell");
        cell->setFrame({0, 0, 320, 48});
        cell->label().setText(title);
        cell->count().setText(count);
        cell->layoutIfNeeded();
        return cell;
    }
    std::shared_ptr<const Image> grey = dot(32, Color::white(0.5));
    std::shared_ptr<const Image> blue = dot(32, Color::rgba(0.2, 0.5, 0.9));
};

TEST_F(RootMenuCellTest, TheLayoutPlacesIconTitleBadgeAndChevron) {
    auto cell = makeCell("Timeline", "1234");
    cell->setIconDefault(grey);
    // makeCell did its layout before there was an icon, so the frames are settled again before
    // they are read.
    cell->layoutIfNeeded();
    Rect chev = cell->chev().frame();
    ASSERT_EQ(chev.width, 10);  // the artwork's size
    // A margin of 10 and a width of 10 put the chevron's left edge at 300; the badge is measured
    // from there.
    EXPECT_EQ(chev.x, 320 - 10 - 10);
    EXPECT_EQ(chev.y, 24 - 7);
    // The icon is centred in the row: (48 - 32) / 2 leaves 8 points above and below it.
    EXPECT_EQ(cell->icon().frame(), (Rect{10, 8, 32, 32}));
    Rect badge = cell->count().frame();
    double textWidth = sizeWithFont("1234", Font::fontWithName("HelveticaNeue-Bold", 14)).width;
    // The text gets 14 points of padding, the sum is cut to a whole number, and 30 is the floor. A
    // text 33.6 wide gives int(47.6) = 47, while one 12 wide gives 26 and so 30.
    EXPECT_EQ(badge.width, std::max(int(textWidth + 14), 30));
    // Ten points stay free between badge and chevron: a badge 47 wide would start at 243 and end
    // at 290.
    EXPECT_EQ(badge.x, 300 - badge.width - 10);
    Rect title = cell->label().frame();
    // The icon ends at 10 + 32 = 42, and the title starts ten points after it.
    EXPECT_EQ(title.x, 20 + 32);
    EXPECT_EQ(title.y, 1);
    // The title's room ends a little before the badge.
    EXPECT_LE(title.maxX(), badge.x - 6);
    // With the check above, this holds the gap between title and badge to 6 to 12 points, so
    // neither an overlap nor a title cut far too early passes.
    EXPECT_GE(title.maxX(), badge.x - 12);
    EXPECT_EQ(title.height, 46);
}

TEST_F(RootMenuCellTest, ShortCountsStillGetABadgeThirtyWideAndLongOnesSqueezeTheTitle) {
    // The empty count matters as well as the single digit: a badge without text must still come
    // out at the minimum.
    for (const char* count : {"", "7"})
        EXPECT_EQ(makeCell("Years", count)->count().frame().width, 30) << count;
    auto small = makeCell("Years", "12"), large = makeCell("Years", "1234567");
    EXPECT_GT(large->count().frame().width, small->count().frame().width);
    // Both cells have the same row width, and only the count differs, so each point the badge
    // gains must be a point the title loses.
    EXPECT_EQ(small->label().frame().width - large->label().frame().width,
              large->count().frame().width - small->count().frame().width);
    // A hidden badge keeps its room.
    large->count().setHidden(true);
    // Read after hiding but before the new layout; the layout is then forced, so that a rule
    // giving the hidden badge's room to the title would show up as a wider title.
    double before = large->label().frame().width;
    large->setNeedsLayout();
    large->layoutIfNeeded();
    EXPECT_EQ(large->label().frame().width, before);
}

// The steps build on one cell, so their order matters. No layout is asked for in between: the
// setters themselves must update image, colour and icon size.
TEST_F(RootMenuCellTest, TheActiveStateRecoloursTheTitleAndSwapsTheIcon) {
    auto cell = makeCell("Travel", "3");
    cell->setIconDefault(grey);
    EXPECT_EQ(cell->icon().image(), grey);
    EXPECT_EQ(cell->label().textColor(), Color::white(0.2));
    cell->setIconActive(blue);  // inactive: nothing changes
    EXPECT_EQ(cell->icon().image(), grey);
    cell->setActive(true);
    EXPECT_EQ(cell->icon().image(), blue);
    EXPECT_EQ(cell->label().textColor(), Color::rgba(98 / 255.0, 190 / 255.0, 216 / 255.0));
    EXPECT_EQ(cell->label().highlightedTextColor(), cell->label().textColor());
    auto other = dot(24, Color::rgba(0.9, 0.3, 0.2));
    // A size of 24 instead of 32 makes the change of the icon view's frame visible.
    cell->setIconActive(other);  // active: swaps at once, and the view takes its size
    EXPECT_EQ(cell->icon().image(), other);
    EXPECT_EQ(cell->icon().frame().width, 24);
    cell->setIconActive(nullptr);  // active without an active icon: the default one
    EXPECT_EQ(cell->icon().image(), grey);
    EXPECT_TRUE(cell->active());
    EXPECT_EQ(cell->label().textColor(), Color::rgba(98 / 255.0, 190 / 255.0, 216 / 255.0));
    EXPECT_EQ(cell->backgroundFill().cell, cell.get());
    // First among the subviews means behind the others, so the fill cannot cover title, icon or
    // badge.
    EXPECT_EQ(cell->contentView().subviews().front().get(), &cell->backgroundFill());
}

// The dark ink of the title colour within `box` of a picture: its columns and rows.
struct Ink {
    // The start values describe an empty box: left and top lie beyond any picture used here, and
    // right and bottom are -1. So right > left holds only once a dark pixel has been found.
    int left = 1 << 20, right = -1, top = 1 << 20, bottom = -1;
};
// Right and bottom are exclusive: a single dark pixel at column 60 gives left 60 and right 61. The
// box is used directly as pixel positions, so the picture must have one pixel per point.
Ink darkInk(const pf::Image& image, const Rect& box) {
    Ink ink;
    for (int y = int(box.y); y < int(box.maxY()); ++y)
        for (int x = int(box.x); x < int(box.maxX()); ++x) {
            pf::Color c = image.pixelAt(x, y);
            // All three channels must be below 140. The title's 0.2 white is about 51 and counts,
            // the badge's 208 does not; the grey icon's 128 would count too, so callers must keep
            // the icon out of the box.
            if (c.red < 140 && c.green < 140 && c.blue < 140) {
                ink.left = std::min(ink.left, x);
                ink.right = std::max(ink.right, x + 1);
                ink.top = std::min(ink.top, y);
                ink.bottom = std::max(ink.bottom, y + 1);
            }
        }
    return ink;
}

// Long tag names on the tags list: the name ends in its ellipsis before the count badge, with
// a gap, whatever the badge's width.
TEST_F(RootMenuCellTest, ALongTitleEndsInItsEllipsisBeforeTheBadge) {
    auto window = std::make_shared<Window>(Rect{0, 0, 320, 3 * 48});
    window->setBackgroundColor(Color::whiteColor());
    struct Case {
        const char* title;
        const char* count;
    } cases[] = {{"Kindergartengeburtstagsfeier", "33"},
                 {"Kindergartengeburtstagsfeier", "1234"},
                 {"Donaudampfschifffahrtsgesellschaft", "7"}};
    std::vector<std::shared_ptr<RootMenuCell>> cells;
    for (size_t i = 0; i < std::size(cases); ++i) {
        auto cell = makeCell(cases[i].title, cases[i].count);
        cell->setIconDefault(grey);
        // makeCell places each cell at the top; here the cells are moved to rows of their own at
        // 0, 48 and 96.
        cell->setFrame({0, 48.0 * double(i), 320, 48});
        cell->layoutIfNeeded();
        window->addSubview(cell);
        cells.push_back(cell);
    }
    window->update();
    auto image = picture(*window, "long-titles");
    for (size_t i = 0; i < std::size(cases); ++i) {
        SCOPED_TRACE(std::string(cases[i].title) + " " + cases[i].count);
        Rect badge = cells[i]->count().convertRectToView(cells[i]->count().bounds(), nullptr);
        Rect title = cells[i]->label().convertRectToView(cells[i]->label().bounds(), nullptr);
        // The title's ink, from where it starts across the row to the chevron.
        Ink ink = darkInk(*image, {title.x, 48.0 * double(i), 320 - 20 - title.x, 48});
        // Must stop the test here, since the box for the ellipsis below is computed from
        // ink.right, which is -1 when nothing was found.
        ASSERT_GT(ink.right, ink.left) << "no title drawn";
        EXPECT_LE(ink.right, badge.x - 5) << "the title runs up to or under the badge";
        // It is cut, not squeezed: it ends in the ellipsis's dots, low on the line.
        Ink end = darkInk(*image, {double(ink.right - 5), 48.0 * double(i), 5, 48});
        // The last five columns may hold ink at most 3 pixels tall, which dots satisfy and a
        // cut-off letter would not.
        EXPECT_LE(end.bottom - end.top, 3) << "no ellipsis at the end";
        // If the title's ink spans rows 16 to 32, the dots must start at row 24 or lower.
        EXPECT_GE(end.top, ink.top + (ink.bottom - ink.top) / 2);
    }
}

class Menu : public TableViewDataSource, public TableViewDelegate {
  public:
    std::shared_ptr<const Image> icon, activeIcon;
    const char* titles[5] = {"Timeline", "Calendar", "Photos", "Starred", "Tags"};
    const char* counts[5] = {"1024", "", "87", "5", "12"};
    size_t numberOfRowsInSection(TableView&, size_t) override { return 5; }
    double heightForRowAtIndexPath(TableView&, IndexPath) override { return 48; }
    // A dequeued cell still carries the values of its former row, so every property that differs
    // between rows is set each time, including hidden and active, which must also be switched back
    // off.
    std::shared_ptr<TableViewCell> cellForRowAtIndexPath(TableView& t, IndexPath p) override {
        auto cell = std::dynamic_pointer_cast<RootMenuCell>(
            t.dequeueReusableCellWithIdentifier("MainMenuCell"));
        if (!cell)
            cell = std::make_shared<RootMenuCell>(TableViewCellStyle::Default, "MainMenuCell");
        cell->label().setText(titles[p.row]);
        cell->count().setText(counts[p.row]);
        cell->count().setHidden(*counts[p.row] == 0);
        cell->setIconDefault(icon);
        cell->setIconActive(activeIcon);
        cell->setActive(p.row == 3);
        return cell;
    }
};

TEST_F(RootMenuCellTest, PictureOfAMenu) {
    auto window = std::make_shared<Window>(Rect{0, 0, 320, 480});
    auto table = std::make_shared<TableView>(Rect{0, 0, 320, 480}, TableViewStyle::Plain);
    Menu menu;
    menu.icon = grey;
    menu.activeIcon = blue;
    table->setDataSource(&menu);
    table->setDelegate(&menu);
    window->addSubview(table);
    window->update();
    auto image = picture(*window, "root-menu");
    // The badge's grey behind "1024", and the active row's blue icon.
    Rect badge = table->cellForRowAtIndexPath({0, 0})->convertRectToView(
        std::static_pointer_cast<RootMenuCell>(table->cellForRowAtIndexPath({0, 0}))
            ->count()
            .frame(),
        nullptr);
    EXPECT_TRUE(vltest::ui::colorNear(probe(*image, badge.x + 2, badge.y + badge.height / 2),
                                      {208, 208, 208, 255}, 6));
    // The icon's centre in row 3: 10 + 16 = 26 across, and 144 + 24 = 168 down. The expected
    // colour is blue's 0.2, 0.5 and 0.9 times 255, with a tolerance of 6.
    EXPECT_TRUE(vltest::ui::colorNear(probe(*image, 26, 3 * 48 + 24), {51, 128, 230, 255}, 6));
}

}  // namespace

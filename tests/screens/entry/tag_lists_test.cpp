// The tag chip lists: the editable list's wrapping, its field and plus button, the read-only
// list's first row and more-tags button, the field's typing and submitting, and the chip menu's
// choice reaching the delegate; with pictures of each.
#include <gtest/gtest.h>

#include "VLCore/CoreData/VLTag.h"
#include "platform/ui/Device.h"
#include "platform/ui/Font.h"
#include "platform/ui/Window.h"
#include "screens/entry/EditTagListView.h"
#include "screens/entry/ReadTagListView.h"
#include "tests/support/journal/DemoJournalFixture.h"
#include "tests/support/ui/InterfaceTest.h"

namespace {

using pf::Rect;

// Gives the width a chip in the editable list should have: the name measured at 12 points within
// the list's width, plus 22 for what surrounds the text. Expected frames are built from this
// measurement, so they follow the font's metrics and hold no fixed text widths.
double editChipWidth(const std::string& name, double width) {
    return pf::ui::sizeWithFont(name, pf::ui::Font::fontWithName("HelveticaNeue", 12),
                                {width, 1500}, pf::ui::LineBreakMode::WordWrap)
               .width +
           22;
}

// The read-only chip is measured at 10 points with tail truncation, then widened by 18. The limit
// applies to the text alone, so a name that fills the usable width gives a chip wider than that
// width. The long-name case below depends on this.
double readChipWidth(const std::string& name, double usable) {
    return pf::ui::sizeWithFont(name, pf::ui::Font::fontWithName("HelveticaNeue", 10),
                                {usable, 1500}, pf::ui::LineBreakMode::TailTruncation)
               .width +
           18;
}

// Both lists' host; one deleteTag and showAllWithTag answer for both.
struct RecordingHost : TagListDelegate, ReadTagListDelegate {
    // Each callback appends one string made of a verb and its argument, so a single vector
    // comparison checks which calls came, with what, how many and in which order.
    void createTag(const std::string& name) override { calls.push_back("create " + name); }
    void deleteTag(const std::string& name) override { calls.push_back("delete " + name); }
    void showAllWithTag(const std::string& name) override { calls.push_back("show " + name); }
    void showTagSelectionView() override { calls.push_back("selection"); }
    // An empty text is recorded as "filter " with the trailing space, and that is the form the
    // submitting test expects once the field has been cleared.
    void showFilterForTag(const std::string& text) override { calls.push_back("filter " + text); }
    // Only records the request. It does not change the list, so a test that wants the list open
    // has to call setShowAllTags itself.
    void toggleTagsList(bool showAll) override {
        calls.push_back(showAll ? "toggle on" : "toggle off");
    }
    // Grows for as long as the fixture lives. Tests clear it before a step whose calls they
    // compare as a whole.
    std::vector<std::string> calls;
};

// Fixture that puts real list views into a window, so that taps, typing and focus go through the
// window while the delegate calls land in the recording host.
class TagListsTest : public vltest::ui::InterfaceTest {
  protected:
    // The journal index is built over the temporary container, which therefore has to be
    // constructed first. The member order below sees to that.
    TagListsTest() : journal(container) {
        window = std::make_shared<pf::ui::Window>(pf::ui::Device::screenBounds());
        window->setBackgroundColor(pf::ui::Color::white(0.94));
        window->makeKeyAndVisible();
        // The window's first view holds the lists, and the popovers over them.
        root = std::make_shared<pf::ui::View>(window->bounds());
        window->addSubview(root);
    }
    // The device idiom is global state that the tablet test changes, so it is put back after each
    // test and cannot reach the next one.
    ~TagListsTest() override { pf::ui::Device::reset(); }

    // Makes real tag objects in the index's context, because the read-only list takes tags where
    // the editable one takes plain names.
    ReadTagListView::Tags tags(const std::vector<std::string>& names) {
        ReadTagListView::Tags made;
        for (const std::string& name : names) {
            auto tag = journal.index()->createTagInContext(journal.index()->managedObjectContext());
            tag->setName(name);
            made.push_back(tag);
        }
        return made;
    }
    // The names are set before the list joins the window. Each call adds another list at the same
    // place under the root, so in a test that makes several the newest lies on top and is the one
    // a tap would meet.
    std::shared_ptr<EditTagListView> editList(double width, std::vector<std::string> names) {
        auto list = std::make_shared<EditTagListView>(Rect{0, 100, width, 40});
        list->updateDisplayedTags(std::move(names));
        root->addSubview(list);
        return list;
    }
    // Takes the names through tags() and otherwise works like editList, including the stacking at
    // the same position.
    std::shared_ptr<ReadTagListView> readList(double width, const std::vector<std::string>& names) {
        auto list = std::make_shared<ReadTagListView>(Rect{0, 100, width, 30});
        list->updateDisplayedTags(tags(names));
        root->addSubview(list);
        return list;
    }
    // Sized to its height and drawn on a white strip.
    void pictureOf(pf::ui::View& list, double height, const std::string& name) {
        // The frame is kept so the list can go back as it was, since the picture needs another
        // position and height.
        pf::Rect frame = list.frame();
        auto strip = std::make_shared<pf::ui::View>(Rect{0, 0, frame.width + 20, height + 20});
        strip->setBackgroundColor(pf::ui::Color::whiteColor());
        // The caller passes a reference, but adding to a superview needs a shared pointer. This
        // one also keeps the list alive while it has no superview.
        auto keep = list.shared_from_this();
        list.removeFromSuperview();
        list.setFrame({10, 10, frame.width, height});
        strip->addSubview(keep);
        // The height may have changed with the new frame, so the layout is done now and not left
        // for later.
        list.layoutIfNeeded();
        picture(*strip, name, 2);
        keep->removeFromSuperview();
        list.setFrame(frame);
        // Back under the root with its old frame, so that later taps can reach it through the
        // window. Being added last, it now lies above the other lists.
        root->addSubview(keep);
    }
    void tapCenterOf(pf::ui::View& view) {
        Rect bounds = view.bounds();
        // A null target converts to window coordinates, which is what the tap on the window needs.
        // The view must therefore still be in the window when this is called.
        pf::Point point = view.convertPointToView({bounds.width / 2, bounds.height / 2}, nullptr);
        tap(*window, point);
        advance(0.5);
    }

    // Must stay above the journal: members are built in this order and destroyed in reverse, so
    // the folder exists before the index opens in it and outlives it.
    vltest::TempContainer container;
    vltest::DemoJournalIndex journal;
    std::shared_ptr<pf::ui::Window> window;
    std::shared_ptr<pf::ui::View> root;
    RecordingHost host;
};

TEST_F(TagListsTest, EditableListLayout) {
    // P is the room kept at the right for the plus button. With W = 300 the empty list's field is
    // 300 - 37 - 11 - 40 = 212 wide, and the button starts at 263, so its 40 points reach 3 past
    // the list's edge.
    const double W = 300, P = 40;
    // No tags: the icon, the field beside it, height 37.
    auto empty = editList(W, {});
    EXPECT_FALSE(empty->tagIcon().isHidden());
    EXPECT_EQ(empty->tagIcon().frame(), (Rect{7, 11, 19, 19}));
    EXPECT_EQ(empty->tagInputContainer().frame(), (Rect{37, 9, W - 37 - 11 - P, 22}));
    EXPECT_EQ(empty->tagInputView().frame(), (Rect{0, 0, W - 37 - 11 - P, 22}));
    EXPECT_EQ(empty->plusBtn().frame(), (Rect{W - P + 3, 0, 40, 40}));
    EXPECT_EQ(empty->totalViewHeight(), 37);
    EXPECT_TRUE(empty->chips().empty());

    // One line of chips, the field after them.
    auto one = editList(W, {"Trip", "Work"});
    double a = editChipWidth("Trip", W), b = editChipWidth("Work", W);
    ASSERT_EQ(one->chips().size(), 2u);
    EXPECT_TRUE(one->tagIcon().isHidden());
    EXPECT_EQ(one->chips()[0]->frame(), (Rect{0, 8, a, 24}));
    EXPECT_EQ(one->chips()[1]->frame(), (Rect{a + 3.5, 8, b, 24}));
    EXPECT_EQ(one->chips()[1]->tag(), 20);
    // The field starts 11 after the last chip and takes what is left before the button's room.
    // With chips of 40 and 50 it would start at 40 + 3.5 + 50 + 11 = 104.5 and be 300 - 104.5 - 11
    // - 40 = 144.5 wide.
    double x = a + 3.5 + b + 11;
    EXPECT_EQ(one->tagInputContainer().frame(), (Rect{x, 9, W - x - 11 - P, 22}));
    EXPECT_EQ(one->plusBtn().frame().y, 0);
    // The chips end at 8 + 24 = 32 and 5 is added below, which gives the same height as the empty
    // list, so adding the first tag does not make the list jump.
    EXPECT_EQ(one->totalViewHeight(), 37);
}

TEST_F(TagListsTest, EditableListWrapsAndDropsTheField) {
    const double W = 300, P = 40;
    // Names whose chips fill the first line so that fewer than 12 points are left.
    std::vector<std::string> names{"Holidays in the mountains", "Family"};
    double a = editChipWidth(names[0], W), b = editChipWidth(names[1], W);
    // The third name is grown by measurement because the needed length depends on the font. The
    // field has under 12 points left once the row of chips ends beyond 300 - 40 - 11 - 11 - 12 =
    // 226, so any end above 226 and up to 300 will do.
    std::string third = "x";
    // Grow the third name until the first line is nearly full, yet the chip still fits.
    while (a + 3.5 + b + 3.5 + editChipWidth(third + "x", W) <= W &&
           W - (a + 3.5 + b + 3.5 + editChipWidth(third, W) + 11) - 11 - P >= 12) {
        third += "x";
    }
    names.push_back(third);
    double c = editChipWidth(third, W);
    // These two check that the loop reached its goal. If the font's metrics or the first two names
    // change, the test stops here and not at a puzzling frame mismatch.
    ASSERT_LE(a + 3.5 + b + 3.5 + c, W);
    ASSERT_LT(W - (a + 3.5 + b + 3.5 + c + 11) - 11 - P, 12);
    auto full = editList(W, names);
    ASSERT_EQ(full->chips().size(), 3u);
    EXPECT_EQ(full->chips()[2]->frame(), (Rect{a + 3.5 + b + 3.5, 8, c, 24}));
    // The dropped field starts at the left edge at 35.5 and is 300 - 11 - 40 = 249 wide. The
    // button follows it at 35.5 - 9 = 26.5, keeping the 9 points between their tops that the first
    // line has.
    EXPECT_EQ(full->tagInputContainer().frame(), (Rect{0, 8 + 27.5, W - 11 - P, 22}));
    EXPECT_EQ(full->plusBtn().frame(), (Rect{W - P + 3, 8 + 27.5 - 9, 40, 40}));
    // The drop adds 25.5, not 27.5.
    EXPECT_EQ(full->totalViewHeight(), 32 + 25.5 + 5);
    pictureOf(*full, full->totalViewHeight(), "edit-list-field-dropped");

    // A chip that does not fit starts a new line 27.5 lower.
    names.push_back("Fourth");
    // The same list gets the longer set, so the four chips counted next also show that an update
    // replaces the old chips and does not add to them.
    full->updateDisplayedTags(names);
    double d = editChipWidth("Fourth", W);
    ASSERT_EQ(full->chips().size(), 4u);
    EXPECT_EQ(full->chips()[3]->frame(), (Rect{0, 35.5, d, 24}));
    // Beside a chip on the second line the field sits at 9 + 27.5 = 36.5, one point lower than
    // when it drops alone. If the fourth chip were 58 wide, the field would start at 69 and be 180
    // wide.
    EXPECT_EQ(full->tagInputContainer().frame(), (Rect{d + 11, 36.5, W - (d + 11) - 11 - P, 22}));
    // Comes to 64.5, against 62.5 for the dropped field alone, because a real second line of chips
    // adds the full 27.5.
    EXPECT_EQ(full->totalViewHeight(), 32 + 27.5 + 5);
    pictureOf(*full, full->totalViewHeight(), "edit-list-two-lines");

    auto empty = editList(W, {});
    pictureOf(*empty, empty->totalViewHeight(), "edit-list-empty");
}

TEST_F(TagListsTest, ReadOnlyListLayout) {
    // U is the width usable until the first wrap. It leaves out 37.5, the button's 33 plus the 4.5
    // gap between chips, so the button fits on the first row whenever a later chip wraps.
    const double W = 300, U = W - 37.5;
    // No tags: height 30, no button.
    auto none = readList(W, {});
    EXPECT_EQ(none->totalViewHeight(), 30);
    EXPECT_EQ(none->moreTagsButton(), nullptr);

    // One row.
    auto row = readList(W, {"Trip", "Work"});
    double a = readChipWidth("Trip", U), b = readChipWidth("Work", U);
    ASSERT_EQ(row->chips().size(), 2u);
    EXPECT_EQ(row->chips()[0]->frame(), (Rect{0, 1, a, 29}));
    EXPECT_EQ(row->chips()[1]->frame(), (Rect{a + 4.5, 1, b, 29}));
    // The number separates the rows: chips on the first row carry 1233 and chips on any later row
    // 1234, as the loop further down checks for each chip.
    EXPECT_EQ(row->chips()[1]->tag(), 1233);
    EXPECT_EQ(row->moreTagsButton(), nullptr);
    EXPECT_EQ(row->totalViewHeight(), 30);

    // One tag too wide for the first row: it wraps at once, the button sits on row 1 and the
    // chip is hidden until all tags are shown.
    const std::string longName(80, 'w');
    auto wide = readList(W, {longName});
    ASSERT_EQ(wide->chips().size(), 1u);
    // Confirms the premise. If the name fitted into U there would be no wrap, and the expectations
    // below would test something else.
    ASSERT_GT(readChipWidth(longName, U), U);
    // The chip moves down even though nothing stands before it on the first row: 1 + 29 = 30. It
    // keeps the width measured against U, because the measuring comes before the wrap.
    EXPECT_EQ(wide->chips()[0]->frame(), (Rect{0, 30, readChipWidth(longName, U), 29}));
    EXPECT_EQ(wide->chips()[0]->tag(), 1234);
    EXPECT_TRUE(wide->chips()[0]->isHidden());
    ASSERT_NE(wide->moreTagsButton(), nullptr);
    EXPECT_EQ(wide->moreTagsButton()->frame(), (Rect{W - 33, 1, 33, 29}));
    // The height is 30 + 29 = 59 while the chip is still hidden, so it counts every row and not
    // only the visible one.
    EXPECT_EQ(wide->totalViewHeight(), 59);
    wide->setShowAllTags(true);
    EXPECT_FALSE(wide->chips()[0]->isHidden());

    // A later wrap: the button at the row left, the rest of the rows use the full width.
    std::vector<std::string> names{"Holidays", "Family", "Mountains", "Friends", "Cooking",
                                   "Reading",  "Music",  "Walks",     "Garden",  "Weekend"};
    auto many = readList(W, names);
    std::vector<pf::ui::Button*> chips = many->chips();
    ASSERT_EQ(chips.size(), names.size());
    // The loop replays the layout by hand: x and y are the next chip's place, usable is U until
    // the first wrap and the full width after it, and each wrap adds 29 to the height.
    double x = 0, y = 1, usable = U, height = 30;
    bool wrapped = false;
    for (size_t i = 0; i < names.size(); ++i) {
        // Measured with the limit in force before the wrap is decided, so the first chip to wrap
        // is still measured against U and only the ones after it against W.
        double w = readChipWidth(names[i], usable);
        // For example, with x = 220 a chip 50 wide would end at 270, beyond 262.5, and starts the
        // second row. On that row a chip ending at 295 stays, since the limit is now 300.
        if (x + w > usable) {
            if (!wrapped) {
                ASSERT_NE(many->moreTagsButton(), nullptr);
                EXPECT_EQ(many->moreTagsButton()->frame(), (Rect{W - 33, y, 33, 29}));
                wrapped = true;
                usable = W;
            }
            x = 0;
            y += 29;
            height += 29;
        }
        EXPECT_EQ(chips[i]->frame(), (Rect{x, y, w, 29})) << names[i];
        EXPECT_EQ(chips[i]->tag(), y == 1 ? 1233 : 1234) << names[i];
        EXPECT_EQ(chips[i]->isHidden(), y != 1) << names[i];
        x += w + 4.5;
    }
    // Without a wrap the loop would pass while never looking at the button or a hidden chip, so
    // the names have to be enough to fill more than one row.
    ASSERT_TRUE(wrapped);
    EXPECT_EQ(many->totalViewHeight(), height);
    // Drawn at 30, the height of one row, because totalViewHeight includes the hidden rows.
    pictureOf(*many, 30, "read-list-collapsed");

    // The button asks the host; the host decides.
    many->setDelegate(&host);
    tapCenterOf(*many->moreTagsButton());
    EXPECT_EQ(host.calls, std::vector<std::string>{"toggle on"});
    // The tap alone leaves the list collapsed. A host that ignores toggleTagsList would have a
    // button with no effect.
    EXPECT_FALSE(many->showAllTags());
    many->setShowAllTags(true);
    for (pf::ui::Button* chip : many->chips()) {
        EXPECT_FALSE(chip->isHidden());
    }
    pictureOf(*many, many->totalViewHeight(), "read-list-open");
    tapCenterOf(*many->moreTagsButton());
    // The button sends the opposite of the present state: "toggle on" while collapsed, and now
    // "toggle off" because the list was opened above.
    EXPECT_EQ(host.calls.back(), "toggle off");
}

TEST_F(TagListsTest, EditableFieldTypingAndSubmitting) {
    auto list = editList(300, {"Trip"});
    list->setDelegate(&host);
    list->addFocusToInputField();
    EXPECT_TRUE(list->hasFocusOnInputField());
    for (const char* letter : {"B", "e", "a"}) {
        typeText(letter);
    }
    // Every keystroke passes the whole text so far, not the single letter, so the host can filter
    // without keeping any text itself.
    EXPECT_EQ(host.calls, (std::vector<std::string>{"filter B", "filter Be", "filter Bea"}));
    EXPECT_TRUE(list->hasUncommittedTagText());
    host.calls.clear();
    // Return submits, clears and resets the filter.
    pressKey(pf::ui::Key::Return);
    // The order matters to a host: the tag is created first, and the empty filter that follows
    // comes from the cleared field.
    EXPECT_EQ(host.calls, (std::vector<std::string>{"create Bea", "filter "}));
    EXPECT_EQ(list->tagInputView().text(), "");
    // Return on an empty field submits nothing.
    host.calls.clear();
    pressKey(pf::ui::Key::Return);
    EXPECT_TRUE(host.calls.empty());
    // Ending the editing with text left submits it.
    typeText("Sea");
    // The field took this text without being focused again, so Return leaves the editing active.
    // The filter calls made by the typing are dropped here, leaving only what the end of editing
    // sends.
    host.calls.clear();
    list->removeFocusOnInputField();
    EXPECT_FALSE(list->hasFocusOnInputField());
    EXPECT_EQ(host.calls, (std::vector<std::string>{"create Sea", "filter "}));
    // The plus button opens the selection.
    host.calls.clear();
    tapCenterOf(list->plusBtn());
    EXPECT_EQ(host.calls, std::vector<std::string>{"selection"});
    // Without a delegate nothing is submitted and the text stays.
    list->setDelegate(nullptr);
    list->tagInputView().setText("Kept");
    // Called directly, without a key press. The field is cleared only when there is a delegate to
    // take the name, so typed text is not lost for want of one.
    list->submitTag("Kept");
    EXPECT_EQ(list->tagInputView().text(), "Kept");
}

// The lists look alike in both idioms; the tablet's strips are wider.
TEST_F(TagListsTest, TabletPictures) {
    // The window was already built by the fixture, but the pictures do not depend on its size:
    // each list is drawn on its own strip, here 500 + 20 = 520 wide.
    pf::ui::Device::setUserInterfaceIdiom(pf::ui::UserInterfaceIdiom::Pad);
    const std::vector<std::string> names{"Holidays", "Family",  "Mountains", "Friends", "Cooking",
                                         "Reading",  "Music",   "Walks",     "Garden",  "Weekend",
                                         "Lake",     "Bicycle", "Markets",   "Rain"};
    auto edit = editList(500, names);
    pictureOf(*edit, edit->totalViewHeight(), "edit-list-tablet");
    auto read = readList(500, names);
    // Unlike the phone picture, this one uses the full height, so the collapsed list is shown with
    // the empty room of its hidden rows.
    pictureOf(*read, read->totalViewHeight(), "read-list-collapsed-tablet");
    read->setShowAllTags(true);
    pictureOf(*read, read->totalViewHeight(), "read-list-open-tablet");
}

// Runs both choices of the chip menu on both kinds of list, following each from the tap on the
// chip to the single call at the host.
TEST_F(TagListsTest, ChipMenuChoiceReachesTheDelegate) {
    struct Case {
        bool editable;
        // Index into the popover's subviews: 0 is "Tagged Entries", which shows the entries, and 1
        // is "Remove Tag", which deletes.
        long item;
        const char* expected;
    } cases[] = {
        {true, 0, "show Work"},
        {true, 1, "delete Work"},
        {false, 0, "show Work"},
        {false, 1, "delete Work"},
    };
    for (const Case& c : cases) {
        host.calls.clear();
        std::shared_ptr<pf::ui::View> list;
        // The shared part below knows the list only as a view, so the two accessors go through
        // closures. They ask the list again at each call, which matters after the forced layout,
        // where an old chip pointer might no longer be current.
        std::function<std::vector<pf::ui::Button*>()> chips;
        std::function<std::shared_ptr<PointerPopover>()> popover;
        if (c.editable) {
            auto edit = editList(300, {"Trip", "Work"});
            edit->setDelegate(&host);
            chips = [edit] { return edit->chips(); };
            popover = [edit] { return edit->popover(); };
            list = edit;
        } else {
            auto read = readList(300, {"Trip", "Work"});
            read->setDelegate(&host);
            chips = [read] { return read->chips(); };
            popover = [read] { return read->popover(); };
            list = read;
        }
        tapCenterOf(*chips()[1]);
        // Held by the test so that the popover can still be asked for its superview after the
        // choice has closed it.
        std::shared_ptr<PointerPopover> bubble = popover();
        ASSERT_TRUE(bubble);
        EXPECT_TRUE(chips()[1]->isSelected());
        EXPECT_FALSE(chips()[0]->isSelected());
        // Guards the casts and the indexing by item that follow.
        ASSERT_EQ(bubble->subviewsArray().size(), 2u);
        EXPECT_EQ(static_cast<pf::ui::Button&>(*bubble->subviewsArray()[0]).currentTitle(),
                  "Tagged Entries");
        EXPECT_EQ(static_cast<pf::ui::Button&>(*bubble->subviewsArray()[1]).currentTitle(),
                  "Remove Tag");
        // The arrow points at the chip's centre, 4 above its bottom (editable) or top edge.
        Rect chip = chips()[1]->frame();
        // An editable chip runs from 8 to 32, so the tip is at 28 in the list, inside the chip. A
        // read-only chip starts at 1, which puts the tip at -3, just above the list. Both are
        // converted to window coordinates for the comparison.
        pf::Point tip = list->convertPointToView(
            {chip.x + chip.width / 2, c.editable ? chip.maxY() - 4 : chip.y - 4}, nullptr);
        EXPECT_EQ(bubble->arrowPoint(), tip);
        if (c.editable && c.item == 0) {
            picture(*window, "chip-popover");
        }
        // A new layout while the menu is open keeps the chip selected for the choice.
        list->layoutSubviews();
        EXPECT_TRUE(chips()[1]->isSelected());
        tapCenterOf(*bubble->subviewsArray()[c.item]);
        advance(1);
        // Comparing the whole vector also shows that the choice is delivered once and brings no
        // other call with it.
        EXPECT_EQ(host.calls, std::vector<std::string>{c.expected});
        EXPECT_FALSE(chips()[1]->isSelected());
        EXPECT_EQ(bubble->superview(), nullptr);
        // The next case puts its list at the same place, so this one is taken away first.
        list->removeFromSuperview();
    }
}

}  // namespace

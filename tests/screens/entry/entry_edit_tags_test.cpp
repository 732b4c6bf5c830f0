// The editor's tag strip and hashtag completion, over a journal whose tags are "cafe",
// "camping", "Car Trip" (no valid hashtag) and "Trip": completion while typing and in the
// strip, picking a row, the strip's tags, the tags button, pulling and flicking the text, the
// tag selection sheet and a tag's entries on phone and tablet, and pictures of both.
#include <gtest/gtest.h>

#include <algorithm>

#include "EditorScene.h"
#include "VLCore/CoreData/VLTag.h"
#include "platform/ui/Keyboard.h"
#include "platform/ui/TableView.h"
#include "screens/entry/TagSelectionViewController.h"

namespace {

using edittest::EditorScene;
using pf::Point;
using pf::Range;
using pf::Rect;

const std::vector<std::string> kJournalTags = {"cafe", "camping", "Car Trip", "Trip"};

void postKeyboardFrame(const Rect& frame) {
    auto& center = pf::NotificationCenter::defaultCenter();
    for (const char* name :
         {pf::ui::kKeyboardWillShowNotification, pf::ui::kKeyboardDidShowNotification}) {
        pf::Notification note;
        note.name = name;
        note.payload = frame;
        center.post(std::move(note));
    }
}

// A list of a tag's entries, as the shell asks for it.
class RecordingList : public pf::ui::ViewController, public ShellTagsList {
  public:
    explicit RecordingList(std::string tag) : tagName(std::move(tag)) { setTitle("List"); }
    void viewWillAppear(bool animated) override { appearedAnimated.push_back(animated); }
    void showTagNamed(const std::string& name, bool animated) override {
        shownTags.emplace_back(name, animated);
    }
    std::string tagName;
    std::vector<bool> appearedAnimated;
    std::vector<std::pair<std::string, bool>> shownTags;
};

std::vector<std::string> namesOf(const std::vector<std::shared_ptr<VLTag>>& tags) {
    std::vector<std::string> names;
    for (const auto& tag : tags) {
        names.push_back(tag->name().value_or(""));
    }
    return names;
}

template <bool Pad>
class TagStripScene : public EditorScene<vltest::ui::InterfaceTest> {
  protected:
    TagStripScene() : EditorScene(Pad) {
        ShellScreens::Bindings b;
        bindEntryEditor(b);
        b.entryReader = [this](const std::string&) {
            reader = std::make_shared<edittest::RecordingReader>();
            return reader;
        };
        b.entriesList = [this](std::optional<int>, std::optional<std::string> tag, bool) {
            lists.push_back(std::make_shared<RecordingList>(tag.value_or("")));
            return lists.back();
        };
        b.tagsList = [this]() {
            lists.push_back(std::make_shared<RecordingList>(""));
            return lists.back();
        };
        shell.screens().bind(b);
        SettingsManager::setShouldConvertHashtags(true);
        journalEntry = addEntry("Earlier days", pf::Date(383000000.0), false, kJournalTags);
    }

    // The editor on a new entry: the phone's pushed one, or the tablet pane's.
    std::shared_ptr<EntryEditController> newEditor() {
        if (!Pad) {
            return addEntryFromShell();
        }
        auto editor = embedPaneEditor();
        editor->updateControllerWithEntryFile(nullptr, true, false);
        settle();
        return editor;
    }
    std::vector<std::string> entryTags(EntryEditController& editor) {
        return editor.getJournalEntryFile()->tags().value_or(std::vector<std::string>{});
    }
    // A point of `view`'s bounds in window coordinates.
    static Point inWindow(pf::ui::View& view, Point point) {
        return view.convertPointToView(point, nullptr);
    }
    pf::ui::ViewController* presented() {
        return Pad ? split->presentedViewController() : navigation->presentedViewController();
    }

    void tagSelectionRoundTrip(const char* picturePrefix) {
        auto editor = newEditor();
        ASSERT_TRUE(editor);
        typeText("Tag me");
        editor->scrollToTagsView();
        settle();
        const std::string id = editor->getJournalEntryFile()->uuid();
        editor->tagsView->plusBtn().sendActionsForControlEvents(pf::ui::kControlEventTouchDown);
        settle();
        ASSERT_TRUE(presented());
        EXPECT_EQ(presented()->modalPresentationStyle, pf::ui::ModalPresentationStyle::FormSheet);
        auto* sheet = dynamic_cast<pf::ui::NavigationController*>(presented());
        ASSERT_TRUE(sheet);
        auto* selection = dynamic_cast<TagSelectionViewController*>(sheet->topViewController());
        ASSERT_TRUE(selection);
        EXPECT_TRUE(exists(id)) << "saved before the hand-off";
        EXPECT_TRUE(editor->tagSelectionInProgress());
        EXPECT_FALSE(editor->entryField->becomeFirstResponder());
        EXPECT_FALSE(editor->entryField->isFirstResponder());
        picture(*window, std::string(picturePrefix) + "-tag-selection");
        ASSERT_FALSE(selection->unselectedTags().empty());
        const std::string ticked = selection->unselectedTags().front()->name().value_or("");
        selection->didSelectRowAtIndexPath(selection->tagsTableView(), {1, 0});
        selection->handleBack();
        settle();
        EXPECT_FALSE(presented());
        EXPECT_FALSE(editor->tagSelectionInProgress());
        EXPECT_EQ(editor->tagsView->tagsArray(), std::vector<std::string>{ticked});
        EXPECT_TRUE(editor->tagsView->hasFocusOnInputField());
        EXPECT_EQ(editor->editTagsBtn->currentTitle(), "1");
        EXPECT_EQ(onDisk(id)->tags(), std::vector<std::string>{ticked});
        picture(*window, std::string(picturePrefix) + "-strip-after-selection");
    }

    std::string journalEntry;
    std::vector<std::shared_ptr<RecordingList>> lists;
};

using EntryEditTagsTest = TagStripScene<false>;
using EntryEditTagsTabletTest = TagStripScene<true>;

TEST_F(EntryEditTagsTest, TypingAHashtagListsTheValidTagsItBegins) {
    struct Case {
        const char* typed;
        std::vector<std::string> listed;
    };
    const Case cases[] = {
        {"Lunch at #ca", {"cafe", "camping"}},
        {"#ca", {"cafe", "camping"}},
        {"Lunch\n#CA", {"cafe", "camping"}},
        {"A #caf", {"cafe"}},
        {"A #tr", {"Trip"}},
        {"Off in the #car", {}},  // "Car Trip" is no hashtag
        {"x#ca", {}},             // inside a word
        {"see http://example.com/#ca", {}},
        {"#ca ", {}},
        {"#", {}},
    };
    auto editor = newEditor();
    ASSERT_TRUE(editor);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.typed);
        editor->entryField->selectAll();
        editor->entryField->deleteBackward();
        typeText(c.typed);
        const bool shown = !c.listed.empty();
        EXPECT_EQ(!editor->autoCompleteTable->isHidden(), shown);
        EXPECT_EQ(editor->editView->isHidden(), shown);
        if (shown) {
            EXPECT_EQ(namesOf(editor->autoCompleteResults), c.listed);
            EXPECT_EQ(editor->autoCompleteTable->numberOfRowsInSection(0), c.listed.size());
        }
    }
    // The cursor inside a word: no hashtag stands at it.
    editor->entryField->selectAll();
    editor->entryField->deleteBackward();
    typeText("Lunch #cax");
    editor->entryField->setSelectedRange({9, 0});
    EXPECT_EQ(editor->rangeOfCurrentHashtag().location, Range::kNotFound);
    editor->entryField->setSelectedRange({10, 0});
    EXPECT_EQ(editor->rangeOfCurrentHashtag(), (Range{7, 3}));
    // A hashtag after an emoji counts in UTF-16 units.
    editor->entryField->selectAll();
    editor->entryField->deleteBackward();
    typeText("\U0001F600 #ca");
    EXPECT_EQ(editor->rangeOfCurrentHashtag(), (Range{4, 2}));
    // With conversion off nothing is listed, and what was shown goes.
    editor->entryField->selectAll();
    editor->entryField->deleteBackward();
    typeText("More #ca");
    ASSERT_FALSE(editor->autoCompleteTable->isHidden());
    SettingsManager::setShouldConvertHashtags(false);
    typeText("m");
    EXPECT_TRUE(editor->autoCompleteTable->isHidden());
    EXPECT_FALSE(editor->editView->isHidden());
    EXPECT_EQ(editor->pinnedRect(), Rect{});
}

TEST_F(EntryEditTagsTest, TheTableHangsUnderTheCaretAndAPickedRowCompletesTheHashtag) {
    auto editor = newEditor();
    ASSERT_TRUE(editor);
    postKeyboardFrame({0, 264, 320, 216});
    settle();
    typeText("Lunch at #ca");
    ASSERT_FALSE(editor->autoCompleteTable->isHidden());
    const Rect caret = editor->entryField->convertRectToView(
        editor->entryField->caretRectForPosition(12), &editor->view());
    const Rect table = editor->autoCompleteTable->frame();
    EXPECT_NEAR(table.y, caret.y + caret.height + 2, 0.01);
    EXPECT_NEAR(table.y + table.height,
                264 - editor->view().convertRectToView(editor->view().bounds(), nullptr).y, 0.01);
    picture(*window, "phone-completion-under-caret");

    // A tap on "camping".
    const Rect row = editor->autoCompleteTable->rectForRowAtIndexPath({0, 1});
    tap(*window,
        inWindow(*editor->autoCompleteTable, {row.x + row.width / 2, row.y + row.height / 2}));
    settle();
    EXPECT_EQ(editor->entryField->text(), "Lunch at #camping ");
    EXPECT_EQ(editor->entryField->selectedRange(), (Range{18, 0}));
    EXPECT_EQ(editor->getJournalEntryFile()->string(), "Lunch at #camping ");
    EXPECT_EQ(editor->editCharCount->text(), "18 char.");
    EXPECT_EQ(entryTags(*editor), std::vector<std::string>{"camping"});
    EXPECT_EQ(editor->tagsView->tagsArray(), std::vector<std::string>{"camping"});
    EXPECT_EQ(editor->editTagsBtn->currentTitle(), "1");
    EXPECT_TRUE(editor->autoCompleteTable->isHidden());
    EXPECT_FALSE(editor->editView->isHidden());
    EXPECT_EQ(editor->pinnedRect(), Rect{});
    EXPECT_TRUE(editor->entryField->isFirstResponder());
}

TEST_F(EntryEditTagsTest, InFullScreenTheBarStaysHiddenWhenTheTableGoes) {
    auto editor = newEditor();
    ASSERT_TRUE(editor);
    editor->openFullscreen();
    settle();
    ASSERT_TRUE(editor->isFullscreen());
    typeText("Lunch at #ca");
    ASSERT_FALSE(editor->autoCompleteTable->isHidden());
    editor->didSelectAutoCompleteRow(0);
    EXPECT_TRUE(editor->autoCompleteTable->isHidden());
    EXPECT_TRUE(editor->editView->isHidden());
    editor->closeFullscreen();
    settle();
    EXPECT_FALSE(editor->editView->isHidden());
}

TEST_F(EntryEditTagsTest, TagsAreAddedIgnoringCaseRemovedExactlyAndCountedOnTheButton) {
    const std::string id = addEntry("Tagged", pf::Date(383832000.0), false, {"cafe"});
    auto editor = editFromShell(id);
    ASSERT_TRUE(editor);
    EXPECT_EQ(editor->editTagsBtn->currentTitle(), "1");
    editor->createTag("Cafe");
    EXPECT_EQ(entryTags(*editor), std::vector<std::string>{"cafe"});
    editor->createTag("  camping \n");
    editor->createTag("   ");
    EXPECT_EQ(entryTags(*editor), (std::vector<std::string>{"cafe", "camping"}));
    editor->deleteTag("CAFE");
    EXPECT_EQ(entryTags(*editor), (std::vector<std::string>{"cafe", "camping"}));
    editor->deleteTag("cafe");
    EXPECT_EQ(entryTags(*editor), std::vector<std::string>{"camping"});
    EXPECT_EQ(editor->tagsView->tagsArray(), std::vector<std::string>{"camping"});
    editor->deleteTag("camping");
    EXPECT_FALSE(editor->getJournalEntryFile()->tags().has_value());
    EXPECT_EQ(editor->editTagsBtn->currentTitle(), "");
    EXPECT_TRUE(editor->tagsView->chips().empty());

    std::vector<std::string> many;
    for (int i = 0; i < 99; ++i) {
        many.push_back("tag" + std::to_string(i));
    }
    const std::string crowded = addEntry("Crowded", pf::Date(383832000.0), false, many);
    editor = editFromShell(crowded);
    ASSERT_TRUE(editor);
    EXPECT_EQ(editor->editTagsBtn->currentTitle(), "99");
    editor->createTag("one more");
    EXPECT_EQ(editor->editTagsBtn->currentTitle(), "99+");
    editor->deleteTag("one more");
    EXPECT_EQ(editor->editTagsBtn->currentTitle(), "99");
}

TEST_F(EntryEditTagsTest, PullingOpensTheStripAndAFlickClosesIt) {
    auto editor = newEditor();
    ASSERT_TRUE(editor);
    typeText("A short entry.");
    // While the text view edits, a drag selects text (the desktop's way); with the keyboard
    // put away the text scrolls.
    ASSERT_TRUE(editor->entryField->resignFirstResponder());
    const double top = EntryEditController::metrics().topInset;
    ASSERT_EQ(editor->entryField->contentOffset().y, -top);
    const Point start = inWindow(*editor->entryField, {150, 40});
    std::vector<Point> down;
    for (int i = 0; i <= 12; ++i) {
        down.push_back({start.x, start.y + 10.0 * i});
    }
    drag(*window, down);
    settle();
    EXPECT_TRUE(editor->tagsViewVisible());
    EXPECT_TRUE(editor->tagsView->hasFocusOnInputField());
    const double strip = editor->tagsView->frame().height;
    EXPECT_EQ(editor->entryField->contentInset().top, top + strip);
    EXPECT_NEAR(editor->entryField->contentOffset().y, -(top + strip), 0.5);
    EXPECT_TRUE(editor->editTagsBtn->isSelected());
    picture(*window, "phone-strip-pulled-open");

    // A flick upwards, faster than a point per millisecond.
    const Point from = inWindow(*editor->entryField, {150, 120});
    drag(*window, {from, {from.x, from.y - 40}, {from.x, from.y - 80}, {from.x, from.y - 120}});
    settle();
    EXPECT_FALSE(editor->tagsViewVisible());
    EXPECT_EQ(editor->entryField->contentInset().top, top);
    EXPECT_NEAR(editor->entryField->contentOffset().y, -top, 0.5);
    EXPECT_TRUE(editor->entryField->isFirstResponder());
    EXPECT_FALSE(editor->editTagsBtn->isSelected());

    // The tags button opens it; beginning to write in the text closes it again.
    editor->scrollToTagsView();
    settle();
    EXPECT_TRUE(editor->tagsViewVisible());
    EXPECT_TRUE(editor->tagsView->hasFocusOnInputField());
    EXPECT_TRUE(editor->entryField->becomeFirstResponder());
    settle();
    EXPECT_FALSE(editor->tagsViewVisible());
    EXPECT_NEAR(editor->entryField->contentOffset().y, -top, 0.5);
}

TEST_F(EntryEditTagsTest, TheStripsFieldCompletesEveryTagAndDoneKeepsWhatItHolds) {
    auto editor = newEditor();
    ASSERT_TRUE(editor);
    typeText("Weekend");
    editor->scrollToTagsView();
    settle();
    ASSERT_TRUE(editor->tagsView->hasFocusOnInputField());
    typeText("ca");
    std::vector<std::string> listed = namesOf(editor->autoCompleteResults);
    std::sort(listed.begin(), listed.end());
    EXPECT_EQ(listed, (std::vector<std::string>{"Car Trip", "cafe", "camping"}));
    ASSERT_FALSE(editor->autoCompleteTable->isHidden());
    const Rect strip =
        editor->tagsView->convertRectToView(editor->tagsView->bounds(), &editor->view());
    EXPECT_NEAR(editor->autoCompleteTable->frame().y, strip.y + strip.height, 0.01);
    picture(*window, "phone-strip-completion");
    const auto names = namesOf(editor->autoCompleteResults);
    const size_t carTrip =
        size_t(std::find(names.begin(), names.end(), "Car Trip") - names.begin());
    ASSERT_LT(carTrip, names.size());
    editor->autoCompleteTable->tableDelegate()->didSelectRowAtIndexPath(*editor->autoCompleteTable,
                                                                        {0, carTrip});
    settle();
    EXPECT_EQ(entryTags(*editor), std::vector<std::string>{"Car Trip"});
    EXPECT_EQ(editor->entryField->text(), "Weekend") << "the text is not the field";
    EXPECT_TRUE(editor->autoCompleteTable->isHidden());
    // Text left in the field becomes a tag on the final save.
    typeText("beach");
    const std::string id = editor->getJournalEntryFile()->uuid();
    editor->showEntryDisplay();
    settle();
    auto disk = onDisk(id);
    ASSERT_TRUE(disk);
    EXPECT_EQ(disk->tags(), (std::vector<std::string>{"Car Trip", "beach"}));
    EXPECT_EQ(disk->string(), "Weekend");
}

TEST_F(EntryEditTagsTest, ANewEntryPicksATripAndDoneAsksNothing) {
    auto editor = newEditor();
    ASSERT_TRUE(editor);
    const std::string id = editor->getJournalEntryFile()->uuid();
    typeText("Trip to #Tr");
    ASSERT_EQ(namesOf(editor->autoCompleteResults), std::vector<std::string>{"Trip"});
    editor->autoCompleteTable->tableDelegate()->didSelectRowAtIndexPath(*editor->autoCompleteTable,
                                                                        {0, 0});
    settle();
    EXPECT_EQ(editor->entryField->text(), "Trip to #Trip ");
    EXPECT_EQ(entryTags(*editor), std::vector<std::string>{"Trip"});
    editor->showEntryDisplay();
    settle();
    EXPECT_EQ(shownAlertTitle(), "") << "no hashtag alert";
    EXPECT_EQ(stackTitles().back(), "reader");
    auto disk = onDisk(id);
    ASSERT_TRUE(disk);
    EXPECT_EQ(disk->string(), "Trip to #Trip ");
    EXPECT_EQ(disk->tags(), std::vector<std::string>{"Trip"});
    journal.waitForIndexing();
    auto indexed = row(id);
    ASSERT_TRUE(indexed);
    EXPECT_EQ(namesOf(indexed->orderedTags()), std::vector<std::string>{"Trip"});
    auto tag = journal.index()->canonicalTagWithName("trip");
    ASSERT_TRUE(tag);
    EXPECT_EQ(tag->normalizedEntryCountValue(), 2);
}

TEST_F(EntryEditTagsTest, ThePlusOpensTagSelectionAndTheStripShowsWhatWasTicked) {
    tagSelectionRoundTrip("phone");
}

TEST_F(EntryEditTagsTabletTest, ThePlusOpensTagSelectionAndTheStripShowsWhatWasTicked) {
    tagSelectionRoundTrip("tablet");
}

TEST_F(EntryEditTagsTest, TaggedEntriesSavesThenPushesTheListAnimated) {
    const std::string id = addEntry("Coffee", pf::Date(383832000.0), false, {"cafe"});
    auto editor = editFromShell(id);
    ASSERT_TRUE(editor);
    typeText(" and cake");
    editor->showAllWithTag("cafe");  // the chip menu's "Tagged Entries"
    settle();
    EXPECT_EQ(onDisk(id)->string(), "Coffee and cake");
    ASSERT_EQ(lists.size(), 1u);
    EXPECT_EQ(lists[0]->tagName, "cafe");
    EXPECT_EQ(navigation->viewControllers().back(), lists[0]);
    EXPECT_EQ(lists[0]->appearedAnimated, std::vector<bool>{true});
}

TEST_F(EntryEditTagsTabletTest, TaggedEntriesSavesThenResetsTheMasterStack) {
    const std::string id = addEntry("Coffee", pf::Date(383832000.0), false, {"cafe"});
    auto editor = embedPaneEditor();
    editor->updateControllerWithEntryFile(file(id), false, false);
    settle();
    typeText(" and cake");
    navigation->pushViewController(std::make_shared<edittest::Screen>("Years"), false);
    settle();
    editor->showAllWithTag("cafe");
    settle();
    EXPECT_EQ(onDisk(id)->string(), "Coffee and cake");
    ASSERT_EQ(lists.size(), 1u);
    EXPECT_EQ(navigation->viewControllers().size(), 2u);
    EXPECT_EQ(navigation->viewControllers().back(), lists[0]);
    EXPECT_EQ(lists[0]->shownTags, (std::vector<std::pair<std::string, bool>>{{"cafe", false}}));
}

TEST_F(EntryEditTagsTabletTest, PicturesOfTheTablet) {
    auto editor = newEditor();
    ASSERT_TRUE(editor);
    postKeyboardFrame({0, 1024 - 264, 768, 264});
    settle();
    typeText("Notes from the road\n\nA quiet morning, then coffee at #ca");
    ASSERT_FALSE(editor->autoCompleteTable->isHidden());
    picture(*window, "tablet-completion-under-caret");
    editor->didSelectAutoCompleteRow(0);
    editor->createTag("Trip");
    editor->scrollToTagsView();
    settle();
    EXPECT_TRUE(editor->tagsViewVisible());
    picture(*window, "tablet-strip-open");
}

TEST_F(EntryEditTagsTest, PicturesOfThePhoneStrip) {
    const std::string id =
        addEntry("Beach day\n\nSun, sand and a long swim.", pf::Date(383832000.0), false,
                 {"beach", "summer", "family", "Car Trip"});
    auto editor = editFromShell(id);
    ASSERT_TRUE(editor);
    postKeyboardFrame({0, 264, 320, 216});
    settle();
    editor->scrollToTagsView();
    settle();
    // The chips stand in line with the text, not against the window's edge.
    std::vector<pf::ui::View*> chips;
    for (const auto& view : editor->tagsView->subviews()) {
        if (view->tag() == 20) {
            chips.push_back(view.get());
        }
    }
    ASSERT_FALSE(chips.empty());
    const pf::Rect first =
        chips[0]->convertRectToView(chips[0]->bounds(), editor->entryField.get());
    EXPECT_DOUBLE_EQ(first.x, pf::ui::TextView::kTextPadding);
    picture(*window, "phone-strip-open");
}

}  // namespace

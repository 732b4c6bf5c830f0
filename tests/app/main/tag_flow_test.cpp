// A tag link followed from the reader, with the screens the executable binds: the tag's list
// lands on the reader with "  Entry" to go back, and opening one of its entries leaves the way
// back through the tags screen, not through the reader the list came from.
#include "VLCore/Model/VLJournalEntryFile.h"
#include "platform/ui/NavigationController.h"
#include "platform/ui/TableView.h"
#include "platform/ui/Window.h"
#include "screens/browse/EntriesTableView.h"
#include "screens/browse/EntriesViewController.h"
#include "screens/entry/EntryDisplayManagingController.h"
#include "screens/entry/TagsEntriesViewController.h"
#include "tests/app/main/LaunchScene.h"
#include "widgets/NavButton.h"

namespace {

using launchtest::LaunchTest;

class TagFlowTest : public LaunchTest {
  protected:
    void save(const std::string& text, std::optional<std::vector<std::string>> tags, int day) {
        auto file = VLJournalEntryFile::emptyJournalEntry();
        file->setString(text);
        file->setCreationDate(pf::Date(383832000.0 + 86400.0 * day));
        file->setTags(std::move(tags));
        pf::Error error;
        ASSERT_TRUE(shell->journalIndex()->saveEntryFile(*file, &error))
            << error.debugDescription();
    }
    // Taps the first row of a list's table on the window.
    void tapFirstRow(EntriesViewController& list) {
        pf::ui::TableView& table = list.entryTable();
        table.layoutIfNeeded();
        pf::Rect rect = table.rectForRowAtIndexPath({0, 0});
        pf::Point point =
            table.convertPointToView({rect.x + 60, rect.y + rect.height / 2}, nullptr);
        tap(*shell->window(), point);
        for (int i = 0; i < 10; ++i) {
            advance(0.1);
        }
    }
};

TEST_F(TagFlowTest, AnEntryOpenedFromATagLinksListGoesBackThroughTheTagsScreen) {
    ASSERT_TRUE(launch());
    save("Walked to the lake", std::vector<std::string>{"Trip"}, 0);
    save("At home", std::nullopt, 1);
    ASSERT_TRUE(waitForIndex());
    SettingsManager::setHaveShownTagInstructions(true);

    auto navigation = shell->navigationController();
    ASSERT_TRUE(navigation);
    auto root = navigation->viewControllers().front();
    auto timeline = std::dynamic_pointer_cast<EntriesViewController>(
        shell->screens().makeEntriesList(std::nullopt, std::nullopt, false));
    ASSERT_TRUE(timeline);
    navigation->pushViewController(timeline, false);
    advance(0.5);
    tapFirstRow(*timeline);
    ASSERT_TRUE(dynamic_cast<EntryDisplayManagingController*>(navigation->topViewController()))
        << "a timeline row opens the reader";

    // What the reader's tag link asks of the shell on the phone.
    shell->showEntriesWithTagName("Trip", false, false);
    advance(0.5);
    auto tagList =
        std::dynamic_pointer_cast<EntriesViewController>(navigation->viewControllers().back());
    ASSERT_TRUE(tagList);
    EXPECT_TRUE(tagList->isLoadedFromEntry());
    EXPECT_EQ(tagList->backButton()->title(), "  Entry");

    tapFirstRow(*tagList);
    const auto& stack = navigation->viewControllers();
    ASSERT_EQ(stack.size(), 4u);
    EXPECT_EQ(stack[0], root);
    EXPECT_TRUE(dynamic_cast<TagsEntriesViewController*>(stack[1].get()));
    EXPECT_EQ(stack[2], tagList);
    EXPECT_TRUE(dynamic_cast<EntryDisplayManagingController*>(stack[3].get()));
    EXPECT_EQ(tagList->backButton()->title(), "  Tags");

    // Back from the reader, then from the list, reaches the tags screen showing the tag.
    navigation->popViewController(false);
    navigation->popViewController(false);
    advance(0.5);
    auto tags =
        std::dynamic_pointer_cast<TagsEntriesViewController>(navigation->viewControllers().back());
    ASSERT_TRUE(tags);
}

}  // namespace

// From the home screen to a new entry and back, with the real entry list, editor and reader
// on a phone: the right zone's tap, the overlay, the list and the editor pushed, typing,
// "Done" into the reader, back to the list with its new row, and home's counts.
#include <gtest/gtest.h>

#include "EditorScene.h"
#include "screens/browse/EntriesTableView.h"
#include "screens/browse/EntriesViewController.h"
#include "screens/browse/TouchView.h"
#include "screens/browse/VLHomeScreenViewController.h"
#include "tests/support/ui/WebViewTest.h"

namespace {

class HomeFlowTest : public edittest::EditorScene<vltest::ui::WebViewTest> {
  protected:
    HomeFlowTest() : EditorScene(false, true) {
        ShellScreens::Bindings& b = shell.screens().bindings();
        b.entriesList = [](std::optional<int> year, std::optional<std::string> tag, bool starred) {
            return EntriesViewController::initWithYear(year, std::move(tag), starred);
        };
        bindHomeScreen(b);
        home =
            std::dynamic_pointer_cast<VLHomeScreenViewController>(shell.screens().makeHomeScreen());
        navigation->setViewControllers({home}, false);
        settle();
    }
    ~HomeFlowTest() override {
        navigation->setViewControllers({root}, false);
        settle();
    }
    std::shared_ptr<VLHomeScreenViewController> home;
};

TEST_F(HomeFlowTest, ARightZoneTapWritesAnEntryThatTheListAndHomeShow) {
    ASSERT_TRUE(home);
    addEntry("An older entry.");
    home->doReloadData();
    EXPECT_EQ(home->entriesCount().text(), "1");

    // The right zone, as a finger taps it; the overlay shows until the editor takes it away.
    TouchView& zones = home->touchView();
    pf::Rect inWindow = zones.convertRectToView(zones.bounds(), nullptr);
    tap(*window, {inWindow.x + inWindow.width * 0.75, inWindow.y + inWindow.height / 2});
    EXPECT_EQ(navigation->viewControllers().size(), 1u) << "the single tap waits";
    this->advance(0.35);
    settle();
    EXPECT_FALSE(shell.hudManager()->HUD());
    auto editor = topEditor();
    ASSERT_TRUE(editor);
    EXPECT_TRUE(editor->isNewEntry());
    const auto stack = navigation->viewControllers();
    ASSERT_EQ(stack.size(), 3u);
    EXPECT_EQ(stack[0], home);
    auto list = std::dynamic_pointer_cast<EntriesViewController>(stack[1]);
    ASSERT_TRUE(list);
    const std::string id = editor->getJournalEntryFile()->uuid();

    typeText("Written from home.");
    editor->showEntryDisplay();
    settle();
    ASSERT_EQ(navigation->viewControllers().size(), 3u);
    EXPECT_EQ(navigation->viewControllers()[0], home);
    EXPECT_EQ(navigation->viewControllers()[1], list);
    EXPECT_TRUE(dynamic_cast<ShellEntryReader*>(navigation->topViewController()));
    EXPECT_EQ(onDisk(id)->string(), "Written from home.");

    // Back: the list shows the new row.
    navigation->popViewController(false);
    settle();
    ASSERT_EQ(navigation->topViewController(), list.get());
    size_t rows = 0;
    for (size_t s = 0; s < list->entryTable().numberOfSections(); ++s) {
        rows += list->entryTable().numberOfRowsInSection(s);
    }
    EXPECT_EQ(rows, 2u);
    auto first = list->entryAtIndexPath(list->entryTable(), {0, 0});
    ASSERT_TRUE(first);
    EXPECT_EQ(first->uuid().value_or(""), id);

    // Home counts it once the throttle lets the reload through.
    navigation->popViewController(false);
    settle();
    this->advance(3.1);
    EXPECT_EQ(home->entriesCount().text(), "2");
    EXPECT_EQ(home->allCount(), 2);
}

}  // namespace

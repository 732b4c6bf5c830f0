// The entry row's actions with the real shell over the demonstration journal: the star in the
// entry file, deletion through the sheet (also when the row shows another entry by the time
// the sheet is answered), and tags, edit and send reaching the shell with the identifier.
#include <gtest/gtest.h>

#include <filesystem>

#include "EntryCellScene.h"
#include "VLCore/Model/VLJournalEntryFile.h"
#include "app/shell/VorlinAppDelegate.h"
#include "platform/ui/AlertPresentation.h"
#include "platform/ui/NavigationController.h"

namespace {

using entrycelltest::EntryCellTest;
using pf::ui::ViewController;

// Shows the row's delete sheet, as the lists do.
class SheetList : public EntryCellDelegate {
  public:
    // The request is counted even without a window, so a test can tell that the row asked for a
    // sheet apart from whether one was shown.
    void showDeleteConfirmationForCell(EntryCellView& cell, pf::ui::Button&) override {
        ++sheets;
        if (window) {
            cell.deleteConfirmationSheet()->showInView(*window);
        }
    }
    // Not owned. The fixture points it at its own window, which has to live for as long as sheets
    // may be asked for.
    pf::ui::View* window = nullptr;
    int sheets = 0;
};

// Stands in for the entry editor. It is a view controller so that the shell can show it, and an
// entry editor so that the shell can hand it a file. A call without a file is kept as an empty
// string and so still counts.
class RecordingEditor : public ViewController, public ShellEntryEditor {
  public:
    void updateControllerWithEntryFile(std::shared_ptr<VLJournalEntryFile> file, bool,
                                       bool) override {
        uuids.push_back(file ? file->uuid() : "");
    }
    std::vector<std::string> uuids;
};

class EntryCellShellTest : public EntryCellTest {
  protected:
    EntryCellShellTest() {
        // The shared application outlives each test and now points at a member of this fixture, so
        // the destructor has to take it back.
        pf::ui::Application::shared().setDelegate(&shell);
        shell.setJournalIndex(journal.index());
        shell.setJournalFile(journal.package());
        // The shell gets plain view controllers in place of the real screens. Each binding notes
        // the identifier it was given, which is what the tests compare. They capture this, so they
        // may be called only while the fixture lives.
        ShellScreens::Bindings b;
        b.tagSelection = [this](std::shared_ptr<VLJournalEntryFile> file) {
            tagged.push_back(file->uuid());
            return std::make_shared<ViewController>();
        };
        b.shareScreen = [this](pf::ui::TableViewStyle, std::shared_ptr<VLEntry> entry) {
            shared.push_back(entry->uuid().value_or(""));
            return std::make_shared<ViewController>();
        };
        // Each call makes a new editor, and the member keeps the latest one, so its list covers
        // only what happened since that editor was made.
        b.entryEditor = [this](const std::string&) {
            editor = std::make_shared<RecordingEditor>();
            return editor;
        };
        b.entriesList = [](std::optional<int>, std::optional<std::string>, bool) {
            return std::make_shared<ViewController>();
        };
        // Has to name the same type that the entryEditor binding makes, as the shell uses this to
        // recognise an editor.
        b.isEntryEditor = [](const ViewController& c) {
            return dynamic_cast<const RecordingEditor*>(&c) != nullptr;
        };
        shell.screens().bind(b);

        window = std::make_shared<pf::ui::Window>(pf::Rect{0, 0, 320, 480});
        navigation = pf::ui::NavigationController::withRoot(std::make_shared<ViewController>());
        window->setRootViewController(navigation);
        window->makeKeyAndVisible();
        shell.setWindow(window);
        shell.setNavigationController(navigation);
        cell = makeCell(320);
        // Placed well inside the 480 high window, so that touches sent to the window can reach the
        // row and its buttons.
        cell->setFrame({0, 200, 320, EntryCellView::kRowHeight});
        list.window = window.get();
        cell->delegate = &list;
        window->addSubview(cell);
        settle();
    }
    ~EntryCellShellTest() override {
        // A test that stops early can leave a sheet open. Sheets are answered until answer()
        // reports that none is waiting, while the window, the row and the shell are all still
        // there to react.
        while (pf::ui::AlertPresentation::answer(0)) {
            settle();
        }
        cell->removeFromSuperview();
        // The shell lets go of the screens and the journal before the application lets go of the
        // shell.
        shell.setNavigationController(nullptr);
        shell.setWindow(nullptr);
        shell.setJournalIndex(nullptr);
        pf::ui::Application::shared().setDelegate(nullptr);
    }

    // Gives the panel, the sheets and the presented screens time to finish moving, so that the
    // next touch or check meets them at rest.
    void settle() {
        for (int i = 0; i < 6; ++i) {
            advance(0.2);
        }
    }
    // Opens the row's action panel and taps one of its buttons.
    void tapAction(pf::ui::Button& button) {
        // The panel is opened only if it is closed, so a test can tap again without caring whether
        // the last action closed it.
        if (!cell->isRevealing()) {
            cell->setRevealing(true);
            settle();
        }
        // With no target view the frame comes out in window coordinates. It is read after
        // settling, because the buttons may move with the panel. The tap then goes through the
        // window like a real touch and so fails if something covers the button.
        pf::Rect frame = button.convertRectToView(button.bounds(), nullptr);
        tap(*window, {frame.x + frame.width / 2, frame.y + frame.height / 2});
        settle();
    }
    void show(const std::string& uuid) {
        cell->setJournalEntry(*row(uuid));
        cell->layoutIfNeeded();
    }
    bool entryFileExists(const std::string& uuid) const {
        auto url = VLJournalEntryFile::URLForEntryID(uuid, VLEntryFileTypeEntry, journal.package());
        // An entry for which no URL can be made counts as having no file.
        return url && std::filesystem::exists(url->path());
    }
    // A deleted entry may have lost its row or may still have one marked as deleted; both count as
    // gone.
    bool rowGone(const std::string& uuid) {
        auto entry = row(uuid);
        return !entry || entry->isEntryDeletedValue();
    }

    // Members are destroyed from the last to the first. The row, the navigation controller and the
    // window therefore go before the list and the shell they refer to.
    VorlinAppDelegate shell;
    SheetList list;
    std::shared_ptr<pf::ui::Window> window;
    std::shared_ptr<pf::ui::NavigationController> navigation;
    std::shared_ptr<EntryCellView> cell;
    std::shared_ptr<RecordingEditor> editor;
    std::vector<std::string> tagged, shared;
};

TEST_F(EntryCellShellTest, StarTogglesTheEntryFileAndCloses) {
    const auto& demo = journal.write(12);
    const std::string uuid = demo.entryIDs[3];
    // The starting state is read from the file, so the test holds whether or not this entry is
    // starred in the journal.
    const bool before = file(uuid)->isStarred();
    show(uuid);
    tapAction(cell->starBtn());
    EXPECT_EQ(file(uuid)->isStarred(), !before);
    // The action closes the panel by itself, and the second tapAction below has to open it again.
    EXPECT_FALSE(cell->isRevealing());
    // The row follows the saved file.
    show(uuid);
    EXPECT_EQ(cell->isStarred(), !before);
    tapAction(cell->starBtn());
    // Toggling twice must end at the starting value. An action that only ever set the star would
    // fail on one of the two taps.
    EXPECT_EQ(file(uuid)->isStarred(), before);
}

TEST_F(EntryCellShellTest, DeleteThroughTheSheet) {
    const auto& demo = journal.write(12);
    const std::string first = demo.entryIDs[0];
    const std::string second = demo.entryIDs[1];
    const std::string third = demo.entryIDs[2];

    // Cancelled: nothing goes.
    show(first);
    tapAction(cell->deleteBtn());
    // Stops here if no sheet was asked for, as the answers below would have nothing to go to.
    ASSERT_EQ(list.sheets, 1);
    ASSERT_TRUE(pf::ui::AlertPresentation::answer("Cancel"));
    settle();
    EXPECT_TRUE(entryFileExists(first));

    // Confirmed: file and row go.
    tapAction(cell->deleteBtn());
    ASSERT_TRUE(pf::ui::AlertPresentation::answer(EntryCellView::kDeleteEntryTitle));
    settle();
    EXPECT_FALSE(entryFileExists(first));
    // The file is gone once the sheet is answered, but the row is waited for, since the index may
    // catch up only with a later event.
    EXPECT_TRUE(pumpUntilEvent([&] { return rowGone(first); }));

    // The row shows another entry before the sheet is answered: only the entry the sheet was
    // opened for goes.
    show(second);
    tapAction(cell->deleteBtn());
    // The sheet for the second entry is still open while the row changes to the third. If deletion
    // asked the row for its current entry, the third would be lost.
    show(third);
    ASSERT_TRUE(pf::ui::AlertPresentation::answer(EntryCellView::kDeleteEntryTitle));
    settle();
    EXPECT_FALSE(entryFileExists(second));
    EXPECT_TRUE(entryFileExists(third));
    EXPECT_TRUE(pumpUntilEvent([&] { return rowGone(second); }));
    // Checked after the second row has gone, so the index has handled this deletion by the time
    // the third row is looked up.
    EXPECT_FALSE(rowGone(third));
}

TEST_F(EntryCellShellTest, TagsEditAndSendReachTheShell) {
    const auto& demo = journal.write(12);
    const std::string uuid = demo.entryIDs[5];
    show(uuid);
    tapAction(cell->tagsBtn());
    // Comparing the whole list also proves that the shell was called exactly once.
    EXPECT_EQ(tagged, std::vector<std::string>{uuid});
    // The presented screen has to go before the next tap, or it would lie over the row and take
    // the touch.
    navigation->dismissViewController(false);
    settle();

    tapAction(cell->sendBtn());
    EXPECT_EQ(shared, std::vector<std::string>{uuid});
    navigation->dismissViewController(false);
    settle();

    tapAction(cell->editBtn());
    ASSERT_TRUE(editor);
    EXPECT_EQ(editor->uuids, std::vector<std::string>{uuid});

    // A row without an entry does nothing.
    auto empty = makeCell(320);
    empty->layoutIfNeeded();
    // This row is in no window and can't be tapped, so the events are sent to its buttons
    // directly.
    empty->editBtn().sendActionsForControlEvents(pf::ui::kControlEventTouchUpInside);
    empty->sendBtn().sendActionsForControlEvents(pf::ui::kControlEventTouchUpInside);
    // Both lists still hold the one identifier from above. A new editor would show as well,
    // because it would replace the one whose list is counted here.
    EXPECT_EQ(editor->uuids.size(), 1u);
    EXPECT_EQ(shared.size(), 1u);
}

}  // namespace

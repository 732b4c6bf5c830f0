// The tag screens over a journal of their own in a temporary container, with the real shell:
// a window, a navigation stack whose root is a plain menu, the tag screens bound to the
// shell's factories and recording entry lists.
#pragma once

#include <gtest/gtest.h>

#include <fstream>
#include <memory>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "VLCore/CoreData/VLTag.h"
#include "VLCore/Model/VLIndexedEntryFile.h"
#include "app/shell/HUDManager.h"
#include "app/shell/VorlinAppDelegate.h"
#include "platform/ui/AlertPresentation.h"
#include "platform/ui/Device.h"
#include "platform/ui/NavigationController.h"
#include "platform/ui/SplitViewController.h"
#include "screens/entry/TagSelectionViewController.h"
#include "screens/entry/TagsEntriesViewController.h"
#include "tests/support/journal/DemoJournalFixture.h"
#include "tests/support/ui/InterfaceTest.h"
#include "widgets/RootMenuCell.h"
#include "widgets/VLNavigationController.h"

namespace tagstest {

using pf::ui::ViewController;

// It does not follow the selected entry; what counts here is the tag it was asked for.
class RecordingList : public ViewController {
  public:
    // nullopt means the list was asked for without a tag, which differs from a tag with an empty
    // name.
    std::optional<std::string> tagName;
};

// Tests can follow a change from the tap to the file: addEntry writes, tapRow and tapView act, and
// rows, countOf, storedTags and fileBytes read back the screen, the index's count and the stored
// entry.
class TagsTest : public vltest::ui::InterfaceTest {
  protected:
    explicit TagsTest(bool pad = false) : journal(container) {
        if (pad) {
            pf::ui::Device::setUserInterfaceIdiom(pf::ui::UserInterfaceIdiom::Pad);
        }
        pf::ui::Application::shared().setDelegate(&shell);
        shell.setJournalIndex(journal.index());
        shell.setJournalFile(journal.package());
        shell.setHudManager(std::make_shared<HUDManager>());
        ShellScreens::Bindings b;
        bindTagScreens(b);
        // The title tells the lists apart on screen as well: tag "Travel" gives the title
        // "Travel", no tag gives "Timeline". The lists are kept in the order they were asked for.
        b.entriesList = [this](std::optional<int>, std::optional<std::string> tag, bool) {
            auto made = std::make_shared<RecordingList>();
            made->tagName = tag;
            made->setTitle(tag.value_or("Timeline"));
            lists.push_back(made);
            return made;
        };
        shell.screens().bind(b);

        // The tablet's window takes a landscape size of its own instead of the device's bounds, to
        // agree with the turn to LandscapeLeft below.
        window = std::make_shared<pf::ui::Window>(pad ? pf::Rect{0, 0, 1024, 768}
                                                      : pf::ui::Device::screenBounds());
        root = std::make_shared<ViewController>();
        root->setTitle("Menu");
        navigation = VLNavigationController::initWithRootViewController(root);
        // The shell is told of either the split view or the stack, not both; tests reach the stack
        // through navigation in both cases.
        if (pad) {
            split = std::make_shared<pf::ui::SplitViewController>();
            pane = std::make_shared<ViewController>();
            pane->view().setBackgroundColor(pf::ui::Color::white(0.97));
            split->setViewControllers({navigation, pane});
            window->setRootViewController(split);
            shell.setSplitViewController(split);
        } else {
            window->setRootViewController(navigation);
            shell.setNavigationController(navigation);
        }
        window->makeKeyAndVisible();
        // The turn comes once the window is visible, with duration 0 so that it does not run as an
        // animation, and before the shell receives the window.
        if (pad) {
            window->rotateToInterfaceOrientation(pf::ui::InterfaceOrientation::LandscapeLeft, 0);
        }
        shell.setWindow(window);
        settle();
    }
    // Undoes the constructor while the members still exist. The alerts go first, then the screens,
    // with the journal still in the shell, and then the shell's own references. The application
    // drops the shell last, before it is destroyed.
    ~TagsTest() override {
        while (pf::ui::AlertPresentation::answer(0)) {
            settle();
        }
        if (navigation) {
            // Resetting the stack concerns pushed screens; one presented over it has to be
            // dismissed separately, and without animation so that nothing is left half closed.
            navigation->dismissViewController(false);
            navigation->setViewControllers({root}, false);
        }
        settle();
        shell.setWindow(nullptr);
        shell.setNavigationController(nullptr);
        shell.setSplitViewController(nullptr);
        shell.setHudManager(nullptr);
        shell.setJournalIndex(nullptr);
        pf::ui::Application::shared().setDelegate(nullptr);
        pf::ui::Device::reset();
    }

    void settle() {
        for (int i = 0; i < 6; ++i) {
            advance(0.1);
        }
    }
    // Writes an entry with these tags through the index; returns its identifier.
    std::string addEntry(const std::string& text, std::optional<std::vector<std::string>> tags,
                         int day = 0) {
        auto file = VLJournalEntryFile::emptyJournalEntry();
        file->setString(text);
        file->setCreationDate(pf::Date(383832000.0 + 86400.0 * day));
        // The optional is passed on as it is, so a test can write an entry with no tags set
        // (nullopt) as well as one with an empty list.
        file->setTags(std::move(tags));
        pf::Error error;
        // A failed save is recorded and the identifier still returned. The wait makes tag counts
        // and lookups reflect this entry by the time the caller goes on.
        EXPECT_TRUE(journal.index()->saveEntryFile(*file, &error)) << error.debugDescription();
        journal.waitForIndexing();
        return file->uuid();
    }
    std::string entryPath(const std::string& uuid) const {
        // Built from the package's layout, with the identifier as the file name; nothing checks
        // that the file exists.
        return container.rootPath() + "/Documents/Journal.vorlin/entries/" + uuid + ".vlentry";
    }
    std::string fileBytes(const std::string& uuid) const {
        // Binary mode keeps the bytes exact for before-and-after comparisons. A missing file and
        // an empty one both come back as an empty string.
        std::ifstream in(entryPath(uuid), std::ios::binary);
        std::stringstream bytes;
        bytes << in.rdbuf();
        return bytes.str();
    }
    // nullopt has two sources: a file without tags, or no file at all, in which case a failure is
    // recorded too.
    std::optional<std::vector<std::string>> storedTags(const std::string& uuid) {
        auto file = journal.index()->fileForUuid(uuid);
        EXPECT_TRUE(file);
        return file ? file->tags() : std::nullopt;
    }
    // -1 means the index has no such tag, which keeps it apart from a tag that exists with a count
    // of 0.
    int64_t countOf(const std::string& name) {
        auto tag = journal.index()->canonicalTagWithName(name);
        return tag ? tag->normalizedEntryCountValue() : -1;
    }
    // Goes through the shell's factory, so the binding is exercised as well. If the type is wrong
    // the screen is still pushed, but the caller gets null.
    std::shared_ptr<TagsEntriesViewController> pushTagsScreen() {
        auto made = shell.screens().makeTagsList();
        auto tags = std::dynamic_pointer_cast<TagsEntriesViewController>(made);
        EXPECT_TRUE(tags);
        navigation->pushViewController(made, false);
        settle();
        return tags;
    }
    // The visible row cells of a table, top to bottom, as "name count".
    static std::vector<std::string> rows(pf::ui::TableView& table) {
        std::vector<std::string> seen;
        for (size_t s = 0; s < table.numberOfSections(); ++s) {
            for (size_t r = 0; r < table.numberOfRowsInSection(s); ++r) {
                // A table hands out cells for rows in view, so each row is scrolled in and laid
                // out before its cell is read. Without this, rows beyond the first screenful would
                // read "?". A row reads like "Travel 2", and sections run on without a mark
                // between them.
                table.scrollToRowAtIndexPath({s, r}, pf::ui::TableViewScrollPosition::None, false);
                table.layoutIfNeeded();
                auto cell =
                    std::dynamic_pointer_cast<RootMenuCell>(table.cellForRowAtIndexPath({s, r}));
                seen.push_back(cell ? cell->label().text() + " " + cell->count().text() : "?");
            }
        }
        // The table ends at its top, not at the offset it had before the call.
        table.setContentOffset({0, 0});
        return seen;
    }
    void tapRow(pf::ui::TableView& table, pf::ui::IndexPath path) {
        table.scrollToRowAtIndexPath(path, pf::ui::TableViewScrollPosition::None, false);
        table.layoutIfNeeded();
        // The rectangle is in the table's own coordinates and the tap needs the window's, hence
        // the conversion with a null target. It follows the scroll, because the same row lands on
        // another window point once the table has moved.
        pf::Rect rect = table.rectForRowAtIndexPath(path);
        pf::Point point =
            table.convertPointToView({rect.x + rect.width / 2, rect.y + rect.height / 2}, nullptr);
        tap(*window, point);
        settle();
    }
    // Nothing is scrolled here, so the view's middle must already be on screen and uncovered for
    // the tap to reach it.
    void tapView(pf::ui::View& view) {
        pf::Rect b = view.bounds();
        tap(*window, view.convertPointToView({b.width / 2, b.height / 2}, nullptr));
        settle();
    }

    // The journal is built on the container, so the container is declared first. Destruction runs
    // in reverse and takes the screens before the shell and the journal they use.
    vltest::TempContainer container;
    vltest::DemoJournalIndex journal;
    VorlinAppDelegate shell;
    std::shared_ptr<pf::ui::Window> window;
    std::shared_ptr<ViewController> root;
    std::shared_ptr<VLNavigationController> navigation;
    std::shared_ptr<pf::ui::SplitViewController> split;
    std::shared_ptr<ViewController> pane;
    std::vector<std::shared_ptr<RecordingList>> lists;
};

}  // namespace tagstest

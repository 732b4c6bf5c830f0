// The reader over a journal of its own in a temporary container, with the real shell: a
// window, a navigation stack whose root is a recording list (the screen under the reader),
// and recording editor, share, tag and list screens bound to the shell's factories.
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "VLCore/CoreData/VLEntry.h"
#include "VLCore/Model/VLIndexedEntryFile.h"
#include "app/shell/HUDManager.h"
#include "app/shell/VorlinAppDelegate.h"
#include "platform/graphics/Image.h"
#include "platform/ui/AlertPresentation.h"
#include "platform/ui/Device.h"
#include "platform/ui/NavigationController.h"
#include "platform/ui/SplitViewController.h"
#include "screens/entry/EntryDisplayManagingController.h"
#include "screens/entry/EntryReaderSeams.h"
#include "tests/support/journal/DemoJournalFixture.h"
#include "tests/support/ui/WebViewTest.h"
#include "widgets/VLNavigationController.h"

namespace readertest {

using pf::ui::ViewController;

// The list under the reader.
class RecordingList : public ViewController, public ShellSelectedEntryFollower {
  public:
    // A null entry, or one without an identifier, is kept as an empty string, so the size of
    // followed still gives the number of calls.
    void updateToSelectedEntry(std::shared_ptr<VLEntry> entry) override {
        followed.push_back(entry ? entry->uuid().value_or("") : "");
    }
    std::vector<std::string> followed;
    // Filled in by the fixture's entriesList factory; the list under the reader is made directly
    // and keeps nullopt.
    std::optional<std::string> tagName;
};

class RecordingEditor : public ViewController, public ShellEntryEditor {
  public:
    // The file wins over the flag: a file passed with isNew true is recorded by its identifier,
    // "new" stands for a null file with isNew set, and an empty string for a null file without it.
    void updateControllerWithEntryFile(std::shared_ptr<VLJournalEntryFile> file, bool isNew,
                                       bool) override {
        opened.push_back(file ? file->uuid() : (isNew ? "new" : ""));
    }
    std::vector<std::string> opened;
};

class RecordingTags : public ViewController, public ShellTagsList {
  public:
    void showTagNamed(const std::string& name, bool) override { shown.push_back(name); }
    std::vector<std::string> shown;
};

// The tablet's detail pane, as far as the pager talks to it.
class RecordingPane : public EntryDisplayManagerDelegate {
  public:
    // Keeps the animated flag of each call, so the size gives the number of calls and the values
    // tell how they were asked for.
    void showLatestEntry(bool animated) override { latest.push_back(animated); }
    void updateDisplayTitle(const std::string& title) override { titles.push_back(title); }
    void editEntryFile(std::shared_ptr<VLJournalEntryFile> file) override {
        edited.push_back(file ? file->uuid() : "");
    }
    void newEntryFile() override { ++newEntries; }
    std::vector<bool> latest;
    std::vector<std::string> titles, edited;
    int newEntries = 0;
};

// Tests drive the real shell and then read the recorders. The factories bound in the constructor
// capture this and fill editor, tags, tagLists, shared and galleries, so editor and tags stay null
// until the shell asks for such a screen.
class ReaderTest : public vltest::ui::WebViewTest {
  protected:
    // The idiom is set before anything else in the body, so that the bounds read and the screens
    // built further down already belong to the tablet.
    explicit ReaderTest(bool pad = false) : journal(container) {
        if (pad) {
            pf::ui::Device::setUserInterfaceIdiom(pf::ui::UserInterfaceIdiom::Pad);
        }
        pf::ui::Application::shared().setDelegate(&shell);
        shell.setJournalIndex(journal.index());
        shell.setJournalFile(journal.package());
        shell.setHudManager(std::make_shared<HUDManager>());
        // bindEntryReader works on the empty bindings first and the assignments below follow it,
        // so a recorder holds its slot whatever that call filled in.
        ShellScreens::Bindings b;
        bindEntryReader(b);
        // A second request replaces the pointer, so a test that compares two editors has to keep
        // the first one itself.
        b.entryEditor = [this](const std::string&) {
            editor = std::make_shared<RecordingEditor>();
            return editor;
        };
        // The pointer form of dynamic_cast yields null for another kind of controller instead of
        // throwing, so the question can be put about whichever screen is at hand.
        b.isEntryEditor = [](const ViewController& c) {
            return dynamic_cast<const RecordingEditor*>(&c) != nullptr;
        };
        // Unlike editor and tags, these lists accumulate in the order they were asked for. The
        // first and last arguments are not recorded.
        b.entriesList = [this](std::optional<int>, std::optional<std::string> tag, bool) {
            auto made = std::make_shared<RecordingList>();
            made->tagName = tag;
            tagLists.push_back(made);
            return made;
        };
        b.tagsList = [this] {
            tags = std::make_shared<RecordingTags>();
            return tags;
        };
        b.settings = [this](pf::ui::TableViewStyle) {
            ++settingsMade;
            return std::make_shared<ViewController>();
        };
        // The entry must not be null, since its identifier is read straight away.
        b.shareScreen = [this](pf::ui::TableViewStyle, std::shared_ptr<VLEntry> entry) {
            shared.push_back(entry->uuid().value_or(""));
            return std::make_shared<ViewController>();
        };
        shell.screens().bind(b);
        // The seams are one shared object outside the shell's bindings, and this closure captures
        // the fixture, so the destructor has to put fresh seams back.
        EntryReaderSeams::shared().photoGallery = [this](std::shared_ptr<VLEntry> entry) {
            galleries.push_back(entry->uuid().value_or(""));
            return std::make_shared<ViewController>();
        };

        const pf::Rect screen = pf::ui::Device::screenBounds();
        window = std::make_shared<pf::ui::Window>(screen);
        list = std::make_shared<RecordingList>();
        list->setTitle("Timeline");
        navigation = VLNavigationController::initWithRootViewController(list);
        // On the tablet the stack is the first of the split view's two controllers and the shell
        // is told of the split view alone; on the phone the stack is the window's root and the
        // shell gets the stack itself.
        if (pad) {
            split = std::make_shared<pf::ui::SplitViewController>();
            pane = std::make_shared<ViewController>();
            split->setViewControllers({navigation, pane});
            window->setRootViewController(split);
            shell.setSplitViewController(split);
        } else {
            window->setRootViewController(navigation);
            shell.setNavigationController(navigation);
        }
        window->makeKeyAndVisible();
        shell.setWindow(window);
        settle();
    }
    // The order matters. Alerts are answered until none reports back, settling after each in case
    // an answer brings up another. The stack returns to its list while the shell still has its
    // journal, so that readers leave with what they use in place. Then the shell lets go of its
    // parts, and the application forgets the shell before it is destroyed as a member.
    ~ReaderTest() override {
        while (pf::ui::AlertPresentation::answer(0)) {
            settle();
        }
        EntryReaderSeams::shared() = EntryReaderSeams();
        if (navigation) {
            navigation->setViewControllers({list}, false);
        }
        settle();
        shell.setWindow(nullptr);
        shell.setNavigationController(nullptr);
        shell.setSplitViewController(nullptr);
        shell.setHudManager(nullptr);
        shell.setJournalIndex(nullptr);
        pf::ui::Application::shared().setDelegate(nullptr);
        // The idiom outlives the fixture, so without this a tablet test would hand its idiom on to
        // the next test.
        pf::ui::Device::reset();
    }

    void settle() {
        // Six steps of 0.1 move time on by 0.6; several small steps let work that one step starts
        // carry on in the next.
        for (int i = 0; i < 6; ++i) {
            advance(0.1);
        }
    }

    // Writes an entry through the index; returns its identifier.
    std::string addEntry(const std::string& text, pf::Date date, bool photo = false,
                         int photoHeight = 240) {
        auto file = VLJournalEntryFile::emptyJournalEntry();
        file->setString(text);
        file->setCreationDate(date);
        if (photo) {
            // photoHeight is doubled into pixels: the default 240 gives a picture of 640 by 480.
            // Red runs from 40 to 40 + 639 / 5 = 167 across. Green wraps to 0 at row 996, where 90
            // + 166 = 256, which takes a photoHeight above 498.
            auto image = pf::Image::imageWithPixels(
                640, photoHeight * 2, pf::PixelFormat::RGB, [](int x, int y) {
                    return pf::Color{uint8_t(40 + x / 5), uint8_t(90 + y / 6), 150, 255};
                });
            file->setContentOfAttachment(image->JPEGRepresentation(0.8), "photo");
        }
        pf::Error error;
        // A failed save is reported but does not stop the helper, which still returns the
        // identifier. The wait that follows lets a caller pass the identifier to row() or
        // openReader() at once.
        EXPECT_TRUE(journal.index()->saveEntryFile(*file, &error)) << error.debugDescription();
        journal.waitForIndexing();
        return file->uuid();
    }
    std::shared_ptr<VLEntry> row(const std::string& uuid) {
        return journal.index()->entryWithUuid(uuid);
    }
    std::shared_ptr<VLIndexedEntryFile> file(const std::string& uuid) {
        return journal.index()->fileForUuid(uuid);
    }

    // What a list does on a row tap: makes the reader, hands it the entry, pushes it.
    std::shared_ptr<EntryDisplayManagingController> openReader(const std::string& uuid) {
        // The reader receives its entry before the push, so it has something to show when it first
        // appears. Callers should check the result: a wrong type gives null after the recorded
        // failure, and nothing is pushed.
        auto made = shell.screens().makeEntryReader("Timeline");
        auto reader = std::dynamic_pointer_cast<EntryDisplayManagingController>(made);
        EXPECT_TRUE(reader);
        if (!reader) {
            return nullptr;
        }
        if (auto* role = ShellScreens::role<ShellEntryReader>(made.get(), "test")) {
            role->updateControllerWithEntry(row(uuid));
        }
        navigation->pushViewController(reader, true);
        settle();
        return reader;
    }
    // The current page has loaded, taken its height and reached the screen.
    ::testing::AssertionResult pageShown(EntryDisplayManagingController& reader) {
        // The three conditions must hold in the same poll, so a page that is sized and drawn but
        // still sliding does not count. Both closures look up the current page afresh, as paging
        // can replace it during the wait; the reader must have one throughout.
        return waitUntil(
            [&] {
                auto& current = *reader.currentEntryController;
                return current.isPageSized() && current.richWebView().hasPresentedFrame() &&
                       !reader.isAnimatingFrames();
            },
            [&] {
                // "sized" without ", sliding" leaves the frame not yet presented as the condition
                // to look into.
                auto& current = *reader.currentEntryController;
                return std::string("the page did not show: ") +
                       (current.isPageSized() ? "sized" : "not sized") +
                       (reader.isAnimatingFrames() ? ", sliding" : "") + "; " +
                       current.richWebView().loadDiagnostics();
            });
    }
    std::string shownUUID(EntryDisplayManagingController& reader) {
        auto entry = reader.getCurrentEntry();
        return entry ? entry->uuid().value_or("") : "";
    }

    // Declaration order counts: the journal is built on the container, and members are destroyed
    // in reverse, so the controllers and the window go before the shell, and the shell before the
    // journal and its directory.
    vltest::TempContainer container;
    vltest::DemoJournalIndex journal;
    VorlinAppDelegate shell;
    std::shared_ptr<pf::ui::Window> window;
    std::shared_ptr<RecordingList> list;
    std::shared_ptr<VLNavigationController> navigation;
    std::shared_ptr<pf::ui::SplitViewController> split;
    std::shared_ptr<ViewController> pane;
    std::shared_ptr<RecordingEditor> editor;
    std::shared_ptr<RecordingTags> tags;
    std::vector<std::shared_ptr<RecordingList>> tagLists;
    std::vector<std::string> shared, galleries;
    int settingsMade = 0;
};

// 2013-03-01 12:00 UTC and the days after it.
inline pf::Date day(int n) {
    // Seconds from the start of 2001 UTC: 383832000 / 86400 = 4442.5 days, hence noon. day(1) is
    // 383918400, noon on 2 March; a negative n goes back.
    return pf::Date(383832000.0 + 86400.0 * n);
}

}  // namespace readertest

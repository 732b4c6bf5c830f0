// The tablet's detail pane over a journal in a temporary container, with the real shell, the
// real entry list as the master, and the pane's own reader and editor.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "VLCore/CoreData/VLEntry.h"
#include "VLCore/Model/VLEntryFileSizeLimit.h"
#include "VLCore/Model/VLEntryFileUpdate.h"
#include "VLCore/Model/VLIndexedEntryFile.h"
#include "VLCore/Model/VLJournalEntryFile.h"
#include "VLCore/Model/VLSearchOperation.h"
#include "app/settings/SettingsManager.h"
#include "app/shell/HUDManager.h"
#include "app/shell/VorlinAppDelegate.h"
#include "capture/LocationManager.h"
#include "capture/PhotoPickerManager.h"
#include "platform/foundation/DateFormatter.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/foundation/UserDefaults.h"
#include "platform/graphics/Image.h"
#include "platform/location/ScriptedLocationSource.h"
#include "platform/ui/AlertPresentation.h"
#include "platform/ui/AlertView.h"
#include "platform/ui/Application.h"
#include "platform/ui/DatePicker.h"
#include "platform/ui/Device.h"
#include "platform/ui/Image.h"
#include "platform/ui/SplitViewController.h"
#include "platform/ui/Window.h"
#include "screens/browse/DetailViewController.h"
#include "screens/browse/EntriesTableView.h"
#include "screens/browse/EntriesViewController.h"
#include "screens/browse/EntryCellView.h"
#include "screens/browse/SearchBarWithActivity.h"
#include "screens/browse/VLPopoverBackgroundView.h"
#include "screens/entry/EntryDisplayManagingController.h"
#include "screens/entry/EntryEditController.h"
#include "screens/entry/FullDateViewController.h"
#include "screens/entry/MainShareViewController.h"
#include "tests/support/TempContainer.h"
#include "tests/support/journal/DemoJournalFixture.h"
#include "tests/support/ui/WebViewTest.h"
#include "widgets/NavButton.h"
#include "widgets/VLNavigationController.h"

using pf::ui::InterfaceOrientation;
using pf::ui::ViewController;

namespace {

std::string sourceDir() {
    const char* dir = std::getenv("VL_SOURCE_DIR");
    return dir ? dir : ".";
}

// 2013-03-01 12:00 UTC and the days after it.
pf::Date day(int n) {
    return pf::Date(383832000.0 + 86400.0 * n);
}

class DetailPaneTest : public vltest::ui::WebViewTest {
  protected:
    DetailPaneTest() : journal(container) {
        ::setenv("VL_RESOURCE_DIR", (sourceDir() + "/resources").c_str(), 1);
        pf::ui::Device::setUserInterfaceIdiom(pf::ui::UserInterfaceIdiom::Pad);
        SettingsManager::setShouldAutoGeoTag(false);
        SettingsManager::setShouldConvertHashtags(false);
        pf::ui::Application::shared().setDelegate(&shell);
        shell.setJournalIndex(journal.index());
        shell.setJournalFile(journal.package());
        shell.setHudManager(hud);
        ShellScreens::Bindings b;
        bindEntryReader(b);
        bindEntryEditor(b);
        bindEntrySheets(b);
        b.entriesList = [](std::optional<int> year, std::optional<std::string> tag, bool starred) {
            return EntriesViewController::initWithYear(year, std::move(tag), starred);
        };
        b.tagsList = [] { return std::make_shared<ViewController>(); };
        b.isDetailPane = [](const ViewController& c) {
            return typeid(c) == typeid(DetailViewController);
        };
        shell.screens().bind(b);
    }
    ~DetailPaneTest() override {
        closeTablet();
        shell.setHudManager(nullptr);
        shell.setJournalIndex(nullptr);
        pf::ui::Application::shared().setDelegate(nullptr);
        pf::ui::Device::reset();
    }

    // Every question answered and the window gone, with the screens in it.
    void closeTablet() {
        while (pf::ui::AlertPresentation::answer(0)) {
            settle();
        }
        window.reset();
        split.reset();
        navigation.reset();
        list.reset();
        pane.reset();
        settle();
        shell.setWindow(nullptr);
        shell.setSplitViewController(nullptr);
    }

    // The tablet held sideways: the timeline beside the pane.
    void openTablet() {
        window = std::make_shared<pf::ui::Window>(pf::Rect{0, 0, 1024, 768});
        // The shell's window colour, under the status bar.
        window->setBackgroundColor(pf::ui::Color::rgba(38 / 255.0, 43 / 255.0, 48 / 255.0));
        list = EntriesViewController::initWithYear(std::nullopt, std::nullopt, false);
        navigation = VLNavigationController::initWithRootViewController(list);
        pane = std::make_shared<DetailViewController>();
        split = std::make_shared<pf::ui::SplitViewController>();
        split->setViewControllers({navigation, pane});
        window->setRootViewController(split);
        window->makeKeyAndVisible();
        window->rotateToInterfaceOrientation(InterfaceOrientation::LandscapeLeft, 0);
        shell.setWindow(window);
        shell.setSplitViewController(split);
        settle();
    }
    void rotate(InterfaceOrientation orientation) {
        const bool portrait = orientation == InterfaceOrientation::Portrait ||
                              orientation == InterfaceOrientation::PortraitUpsideDown;
        window->setFrame(portrait ? pf::Rect{0, 0, 768, 1024} : pf::Rect{0, 0, 1024, 768});
        window->rotateToInterfaceOrientation(orientation, 0);
        settle();
    }

    void settle() {
        for (int i = 0; i < 6; ++i) {
            advance(0.1);
        }
    }

    std::string addEntry(const std::string& text, pf::Date date) {
        auto file = VLJournalEntryFile::emptyJournalEntry();
        file->setString(text);
        file->setCreationDate(date);
        pf::Error error;
        EXPECT_TRUE(journal.index()->saveEntryFile(*file, &error)) << error.debugDescription();
        journal.waitForIndexing();
        return file->uuid();
    }
    std::shared_ptr<VLEntry> row(const std::string& uuid) {
        return journal.index()->entryWithUuid(uuid);
    }
    std::shared_ptr<VLJournalEntryFile> onDisk(const std::string& uuid) {
        return VLJournalEntryFile::journalEntryByReadingEntry(uuid, journal.package());
    }
    size_t filesOnDisk() {
        size_t count = 0;
        for (const auto& item :
             std::filesystem::directory_iterator(journal.package()->entriesFolderURL().path())) {
            count += item.path().extension() == ".vlentry" ? 1 : 0;
        }
        return count;
    }

    // A person's tap on the list's row for `uuid`.
    void selectRow(const std::string& uuid) {
        auto found = list->fetchedResultsController()->indexPathForObject(*row(uuid));
        ASSERT_TRUE(found) << uuid << " is not in the list";
        list->didSelectRowAtIndexPath(list->entryTable(),
                                      pf::ui::IndexPath{found->section, found->row});
        settle();
    }
    // The list's row for `uuid` is its selected one and looks it.
    ::testing::AssertionResult rowSelected(const std::string& uuid) {
        auto found = list->fetchedResultsController()->indexPathForObject(*row(uuid));
        if (!found) {
            return ::testing::AssertionFailure() << uuid << " is not in the list";
        }
        const pf::ui::IndexPath path{found->section, found->row};
        auto selected = list->entryTable().indexPathForSelectedRow();
        if (selected != path) {
            return ::testing::AssertionFailure()
                   << "selected: " << (selected ? selected->description() : "none");
        }
        list->entryTable().layoutIfNeeded();
        auto cell = std::dynamic_pointer_cast<EntryCellView>(
            list->entryTable().cellForRowAtIndexPath(path));
        if (cell && cell->frontBackground().image() !=
                        pf::ui::Image::imageNamed("list-cell-selected.png")) {
            return ::testing::AssertionFailure() << "the row does not look selected";
        }
        return ::testing::AssertionSuccess();
    }
    void tapRightButton() {
        NavButton* button = rightButton();
        ASSERT_TRUE(button);
        button->btn().sendActionsForControlEvents(pf::ui::kControlEventTouchUpInside);
        settle();
    }
    NavButton* rightButton() {
        return pane->toolbar->items().empty()
                   ? nullptr
                   : pane->navButtonAt(pane->toolbar->items().size() - 1);
    }
    std::vector<std::string> navButtonTitles() {
        std::vector<std::string> titles;
        for (size_t i = 0; i < pane->toolbar->items().size(); ++i) {
            if (NavButton* button = pane->navButtonAt(i)) {
                titles.push_back(button->title());
            }
        }
        return titles;
    }
    std::string readingUUID() {
        auto entry =
            pane->hasDisplayController() ? pane->displayController().getCurrentEntry() : nullptr;
        return entry ? entry->uuid().value_or("") : "";
    }
    ::testing::AssertionResult pageShown() {
        return waitUntil(
            [&] {
                auto& reader = pane->displayController();
                auto& current = *reader.currentEntryController;
                return current.isPageSized() && current.richWebView().hasPresentedFrame() &&
                       !reader.isAnimatingFrames();
            },
            [&] {
                auto& reader = pane->displayController();
                auto& current = *reader.currentEntryController;
                return std::string("the page did not show: ") +
                       (current.isPageSized() ? "sized" : "not sized") +
                       (current.richWebView().hasPresentedFrame() ? ", a frame presented"
                                                                  : ", no frame presented") +
                       (reader.isAnimatingFrames() ? ", sliding" : "") + "; " +
                       current.richWebView().loadDiagnostics();
            });
    }
    std::string shownAlertMessage() {
        auto shown = pf::ui::AlertPresentation::shown();
        auto alert =
            shown.empty() ? nullptr : std::dynamic_pointer_cast<pf::ui::AlertView>(shown.back());
        return alert ? alert->title + ": " + alert->message : "";
    }
    // A person's tap on the middle of `target`.
    void tapOn(pf::ui::View& target) {
        const pf::Rect frame = target.convertRectToView(target.bounds(), nullptr);
        tap(*window, {frame.x + frame.width / 2, frame.y + frame.height / 2});
        settle();
    }
    // The header's text for a day, as the platform's medium date names it.
    static std::string mediumDate(pf::Date date) {
        return pf::DateFormatter(pf::DateFormatter::Style::Medium, pf::DateFormatter::Style::None)
            .string(date);
    }
    void typeIntoEditor(const std::string& text) {
        ASSERT_TRUE(pane->isEditing());
        pane->editController().entryField->becomeFirstResponder();
        typeText(text);
        settle();
    }

    vltest::TempContainer container;
    vltest::DemoJournalIndex journal;
    VorlinAppDelegate shell;
    std::shared_ptr<HUDManager> hud = std::make_shared<HUDManager>();
    std::shared_ptr<pf::ui::Window> window;
    std::shared_ptr<EntriesViewController> list;
    std::shared_ptr<VLNavigationController> navigation;
    std::shared_ptr<DetailViewController> pane;
    std::shared_ptr<pf::ui::SplitViewController> split;
};

// A row of the list is read in the pane; "Edit" gives the editor and "Done" takes it back, one
// right-hand button at a time; the date follows both children.
TEST_F(DetailPaneTest, ReadsEditsAndReadsAgainWithOneRightButton) {
    const std::string older = addEntry("Walked along the river after lunch.", day(0));
    const std::string newer = addEntry("Rain all afternoon; read by the window.", day(1));
    openTablet();
    EXPECT_FALSE(pane->hasDisplayController());
    EXPECT_EQ(navButtonTitles(), std::vector<std::string>{});

    selectRow(older);
    EXPECT_TRUE(pane->isReading());
    EXPECT_FALSE(pane->isEditing());
    EXPECT_EQ(readingUUID(), older);
    ASSERT_TRUE(pageShown());
    // Made once, at the width the pane shows it at: not first at the width the reader had
    // before the pane laid it out.
    auto& page = *pane->displayController().currentEntryController;
    EXPECT_EQ(page.pagesMade(), 1u);
    EXPECT_EQ(page.richWebView().frame().width, page.view().bounds().width);
    EXPECT_EQ(navButtonTitles(), std::vector<std::string>{"Edit"});
    EXPECT_FALSE(rightButton()->isFeatured());
    EXPECT_GE(rightButton()->frame().width, DetailViewController::kRightButtonMinWidth);
    const std::string readTitle = pane->dateButton->currentTitle();
    EXPECT_FALSE(readTitle.empty());
    // The reader's area is under the toolbar, inset from the sides and the bottom.
    const pf::Rect area = pane->displayController().view().frame();
    const pf::Rect bounds = pane->view().bounds();
    EXPECT_EQ(area.x, 7);
    EXPECT_EQ(area.y, pane->toolbar->frame().maxY());
    EXPECT_EQ(area.width, bounds.width - 14);
    EXPECT_EQ(area.height, bounds.height - pf::ui::Toolbar::kHeight - 7);
    picture(window->rootViewController()->view(), "tablet-landscape-reading");

    tapRightButton();
    EXPECT_TRUE(pane->isEditing());
    EXPECT_FALSE(pane->isReading());
    EXPECT_EQ(navButtonTitles(), std::vector<std::string>{"Done"});
    EXPECT_TRUE(rightButton()->isFeatured());
    EXPECT_EQ(pane->editController().getJournalEntryFile()->uuid(), older);
    EXPECT_EQ(pane->dateButton->currentTitle(), pane->editController().title());
    picture(window->rootViewController()->view(), "tablet-landscape-editing");

    typeIntoEditor(" Saw herons.");
    tapRightButton();
    EXPECT_TRUE(pane->isReading());
    EXPECT_EQ(navButtonTitles(), std::vector<std::string>{"Edit"});
    EXPECT_EQ(readingUUID(), older);
    EXPECT_EQ(onDisk(older)->string(), "Walked along the river after lunch. Saw herons.");
    // The same child each time: one reader and one editor for the run.
    EXPECT_EQ(pane->childViewControllers().size(), 2u);
}

// A person's road on the tablet: a text-only entry read in the pane; Edit, the camera button,
// Choose From Library, a picture, Done; then Edit, the camera button, Remove Photo, Done. Each
// time the reader rests at the new top: the photo whole above the text, then no band.
TEST_F(DetailPaneTest, APhotoAddedThenRemovedInTheEditorShowsFromTheNewTop) {
    auto photos = std::make_shared<PhotoPickerManager>(&shell);
    shell.setPhotoManager(photos);
    auto jpeg = pf::Image::imageWithPixels(1200, 1600, pf::PixelFormat::RGB, [](int x, int y) {
                    return pf::Color{uint8_t(40 + x / 10), uint8_t(60 + y / 12), 150, 255};
                })->JPEGRepresentation(0.85);
    ASSERT_TRUE(jpeg);
    const std::string picked = container.writeFile("Pictures/harbour.jpg", "");
    {
        std::ofstream out(picked, std::ios::binary);
        out.write(reinterpret_cast<const char*>(jpeg->data()), std::streamsize(jpeg->size()));
    }
    struct Case {
        const char* name;
        InterfaceOrientation orientation;
        double top;  // a short text under a photo taller than the reveal
    };
    const Case cases[] = {
        {"landscape", InterfaceOrientation::LandscapeLeft, -500},
        {"portrait", InterfaceOrientation::Portrait, -800},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string id = addEntry("A text without a photo.", day(0));
        openTablet();
        rotate(c.orientation);
        selectRow(id);
        ASSERT_TRUE(pageShown());
        auto& reading = *pane->displayController().currentEntryController;
        auto& scroll = reading.readScrollView();
        ASSERT_EQ(scroll.contentOffset().y, 0);

        auto cameraButton = [&]() -> pf::ui::View& { return *pane->editController().editPhotoBtn; };
        tapRightButton();  // "Edit"
        ASSERT_TRUE(pane->isEditing());
        fileChooser->script(picked);
        tapOn(cameraButton());
        ASSERT_TRUE(pf::ui::AlertPresentation::answer(PhotoPickerManager::kChooseFromLibrary));
        ASSERT_TRUE(pumpUntilEvent([&] {
            advance(0.1);
            auto file = pane->editController().getJournalEntryFile();
            return file && file->attachmentNamed(VLEntryFileTypePhoto);
        }));
        settle();
        EXPECT_TRUE(shownAlertMessage().empty()) << shownAlertMessage();
        tapRightButton();  // "Done"
        ASSERT_TRUE(pane->isReading());
        ASSERT_TRUE(pageShown());
        ASSERT_TRUE(waitUntil([&] {
            const auto& image = reading.entryPicture().image();
            return reading.hasPicture() && image && image->size().width == 1200;
        }));
        EXPECT_EQ(reading.metaOffset(), c.top);
        EXPECT_EQ(scroll.contentOffset().y, c.top) << "the photo shows from its top";
        const pf::Rect photo = reading.entryPicture().frame();
        EXPECT_LE(photo.y, c.top);
        EXPECT_GE(photo.maxY(), 0) << "the photo reaches down to the text";
        EXPECT_GE(reading.whiteScrollBg().frame().maxY(), c.top + scroll.bounds().height)
            << "white under the text to the bottom of the view";
        EXPECT_TRUE(rowSelected(id)) << "after the photo was added";
        picture(window->rootViewController()->view(), std::string("tablet-photo-added-") + c.name);

        tapRightButton();  // "Edit"
        ASSERT_TRUE(pane->isEditing());
        tapOn(cameraButton());
        ASSERT_TRUE(pf::ui::AlertPresentation::answer(PhotoPickerManager::kRemovePhoto));
        settle();
        EXPECT_FALSE(
            pane->editController().getJournalEntryFile()->attachmentNamed(VLEntryFileTypePhoto));
        tapRightButton();  // "Done"
        ASSERT_TRUE(pane->isReading());
        ASSERT_TRUE(pageShown());
        EXPECT_FALSE(reading.hasPicture());
        EXPECT_FALSE(onDisk(id)->attachmentNamed(VLEntryFileTypePhoto));
        EXPECT_EQ(reading.metaOffset(), 0);
        EXPECT_EQ(scroll.contentInset().top, 0);
        EXPECT_EQ(scroll.contentOffset().y, 0) << "no band where the photo was";
        EXPECT_TRUE(rowSelected(id)) << "after the photo was removed";
        picture(window->rootViewController()->view(),
                std::string("tablet-photo-removed-") + c.name);

        closeTablet();
        ASSERT_TRUE(journal.index()->deleteEntry(row(id), nullptr));
        journal.waitForIndexing();
    }
    shell.setPhotoManager(nullptr);
}

// Another row while an entry is edited: the edited text is on disk before the new entry shows.
TEST_F(DetailPaneTest, OpeningAnotherEntrySavesTheEditedOneFirst) {
    const std::string first = addEntry("First.", day(0));
    const std::string second = addEntry("Second.", day(1));
    openTablet();
    selectRow(first);
    tapRightButton();
    typeIntoEditor(" And more.");
    selectRow(second);
    EXPECT_EQ(onDisk(first)->string(), "First. And more.");
    EXPECT_TRUE(pane->isReading());
    EXPECT_EQ(readingUUID(), second);
    ASSERT_TRUE(pageShown());
    EXPECT_EQ(navButtonTitles(), std::vector<std::string>{"Edit"});
}

// A failed save shows the shell's alert and keeps the editor, with what was typed.
TEST_F(DetailPaneTest, AFailedSaveKeepsTheEditor) {
    const std::string first = addEntry("First.", day(0));
    const std::string second = addEntry("Second.", day(1));
    openTablet();
    selectRow(first);
    tapRightButton();
    typeIntoEditor(" Unsaved words.");
    // A folder where the entry's file goes: the write cannot replace it, even for root.
    const std::string path =
        VLJournalEntryFile::URLForEntryID(first, VLEntryFileTypeEntry, journal.package())->path();
    const std::string kept = path + ".kept";
    std::filesystem::rename(path, kept);
    std::filesystem::create_directories(path + "/in-the-way");

    selectRow(second);
    EXPECT_FALSE(shownAlertMessage().empty());
    EXPECT_TRUE(pane->isEditing());
    EXPECT_FALSE(pane->isReading());
    EXPECT_EQ(navButtonTitles(), std::vector<std::string>{"Done"});
    EXPECT_EQ(pane->editController().entryField->text(), "First. Unsaved words.");

    // Mended, the next switch stores the text onto the file as it is again.
    pf::ui::AlertPresentation::answer(0);
    std::filesystem::remove_all(path);
    std::filesystem::rename(kept, path);
    selectRow(second);
    EXPECT_TRUE(pane->isReading());
    EXPECT_EQ(onDisk(first)->string(), "First. Unsaved words.");
}

// A tap on another row while the editor holds an entry too large to save: the error shows, the
// pane keeps its entry, and the row that stands for that entry is selected again, not the row
// tapped, in the list and in search results over it (the list under them left alone).
TEST_F(DetailPaneTest, ARowThePaneRefusesLeavesItsOwnEntrySelected) {
    const std::string first = addEntry("Kestrel over the field.", day(0));
    const std::string second = addEntry("Kestrel again, lower.", day(1));
    const std::string file =
        VLJournalEntryFile::URLForEntryID(first, VLEntryFileTypeEntry, journal.package())->path();
    const auto selectedLook = pf::ui::Image::imageNamed("list-cell-selected.png");
    // The row of `uuid` on screen in `table`.
    auto cellOf = [](pf::ui::TableView& table,
                     const std::string& uuid) -> std::shared_ptr<EntryCellView> {
        table.layoutIfNeeded();
        for (const pf::ui::IndexPath& path : table.indexPathsForVisibleRows()) {
            auto cell = std::dynamic_pointer_cast<EntryCellView>(table.cellForRowAtIndexPath(path));
            if (cell && cell->uuid() == uuid) {
                return cell;
            }
        }
        return nullptr;
    };
    struct Case {
        const char* name;
        bool searching;
    };
    const Case cases[] = {{"the list", false}, {"search results", true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        openTablet();
        pf::ui::TableView* rows = &list->entryTable();
        if (c.searching) {
            tapOn(list->searchBar());
            ASSERT_TRUE(list->searchDisplayController().isActive());
            typeText("kestrel");
            rows = &list->searchDisplayController().searchResultsTableView();
            ASSERT_TRUE(waitUntil([&] { return cellOf(*rows, first) && cellOf(*rows, second); },
                                  [] { return std::string("no results"); }));
        }
        tapOn(*cellOf(*rows, first));
        ASSERT_TRUE(pageShown());
        ASSERT_EQ(readingUUID(), first);
        tapRightButton();
        ASSERT_TRUE(pane->isEditing());
        const std::string written = onDisk(first)->string();
        // A little room left in the entry's file: the words typed next do not fit.
        pf::UserDefaults::standard()->setInteger(VLEntryFileSizeLimitKey,
                                                 int64_t(std::filesystem::file_size(file)) + 8);
        const std::string typed = " Unsaved words, more than the room left.";
        typeIntoEditor(typed);

        tapOn(*cellOf(*rows, second));
        EXPECT_FALSE(shownAlertMessage().empty());
        EXPECT_TRUE(pane->isEditing());
        EXPECT_EQ(pane->editController().entryField->text(), written + typed);
        auto firstPath = rows->indexPathForCell(*cellOf(*rows, first));
        EXPECT_TRUE(firstPath);
        EXPECT_EQ(rows->indexPathForSelectedRow(), firstPath);
        EXPECT_EQ(cellOf(*rows, first)->frontBackground().image(), selectedLook);
        EXPECT_NE(cellOf(*rows, second)->frontBackground().image(), selectedLook);
        if (c.searching) {
            EXPECT_FALSE(list->entryTable().indexPathForSelectedRow()) << "the list under";
            picture(window->rootViewController()->view(), "tablet-search-refused-row");
        } else {
            EXPECT_TRUE(rowSelected(first));
        }

        // With room again, Done writes the words and reads the entry, its row still selected.
        pf::ui::AlertPresentation::answer(0);
        pf::UserDefaults::standard()->removeObject(VLEntryFileSizeLimitKey);
        tapRightButton();
        EXPECT_TRUE(pane->isReading());
        EXPECT_EQ(onDisk(first)->string(), written + typed);
        EXPECT_EQ(rows->indexPathForSelectedRow(), rows->indexPathForCell(*cellOf(*rows, first)));
        closeTablet();
    }
}

// A list opened beside the pane marks the entry the pane reads, in its rows and in its search
// results; "+" while the results are up gives the pane a new entry and leaves no result marked.
TEST_F(DetailPaneTest, AListOpenedBesideThePaneMarksItsEntryAndANewEntryNone) {
    const std::string older = addEntry("Heron by the weir.", day(0));
    addEntry("Heron again, upstream.", day(1));
    addEntry("Nothing of note.", day(2));
    openTablet();
    selectRow(older);
    ASSERT_TRUE(pageShown());
    ASSERT_EQ(readingUUID(), older);
    // The year's list, as the Menu opens it, over the timeline.
    list = std::dynamic_pointer_cast<EntriesViewController>(
        shell.screens().makeEntriesList(2013, std::nullopt, false));
    ASSERT_TRUE(list);
    navigation->pushViewController(list, false);
    settle();
    EXPECT_TRUE(rowSelected(older));

    tapOn(list->searchBar());
    ASSERT_TRUE(list->searchDisplayController().isActive());
    typeText("heron");
    pf::ui::TableView& results = list->searchDisplayController().searchResultsTableView();
    ASSERT_TRUE(waitUntil(
        [&] {
            auto found = list->completedSearchOperation();
            return found && found == list->currentSearchOperation() &&
                   found->fetchedObjectIDs()->size() == 2;
        },
        [] { return std::string("no results"); }));
    settle();
    auto marked = results.indexPathForSelectedRow();
    ASSERT_TRUE(marked);
    EXPECT_EQ(list->entryAtIndexPath(results, *marked)->uuid(), older);
    picture(window->rootViewController()->view(), "tablet-year-list-marks-pane-entry");

    ASSERT_TRUE(list->addButton());
    list->addButton()->btn().sendActionsForControlEvents(pf::ui::kControlEventTouchUpInside);
    settle();
    ASSERT_TRUE(pane->isEditing());
    EXPECT_FALSE(pane->shownEntry()) << "a new entry, not stored yet";
    EXPECT_FALSE(results.indexPathForSelectedRow());
    EXPECT_TRUE(list->searchDisplayController().isActive());
    picture(window->rootViewController()->view(), "tablet-new-entry-over-results");
}

// A new entry left for another row: blank, nothing is written; with text, it is.
TEST_F(DetailPaneTest, ANewEntryIsWrittenOnlyWhenItHoldsSomething) {
    struct Case {
        std::string typed;
        bool written;
    };
    const std::string other = addEntry("Other.", day(0));
    openTablet();
    for (const Case& c : {Case{"", false}, Case{"  \n ", false}, Case{"Notes.", true}}) {
        SCOPED_TRACE("typed \"" + c.typed + "\"");
        const size_t before = filesOnDisk();
        pane->newEntryFile();
        settle();
        ASSERT_TRUE(pane->isEditing());
        const std::string fresh = pane->editController().getJournalEntryFile()->uuid();
        if (!c.typed.empty()) {
            typeIntoEditor(c.typed);
        }
        selectRow(other);
        EXPECT_TRUE(pane->isReading());
        EXPECT_EQ(VLJournalEntryFile::existsEntry(fresh, journal.package()), c.written);
        EXPECT_EQ(filesOnDisk(), before + (c.written ? 1 : 0));
    }
}

// "Done" on a new entry writes it when the person gave it anything, even with no text: a star,
// a tag (one still in the field, not returned, too), a date, a place they chose. Given nothing,
// it is dropped, whether a place found on its own has arrived by then or arrives after. Another
// row leaves it the same way.
TEST_F(DetailPaneTest, DoneWritesANewEntryOnlyWhenThePersonGaveItSomething) {
    enum class Given { Nothing, Star, Tag, TypedTag, Date, ChosenPlace };
    enum class OwnPlace { Off, Arrived, AfterDone };
    enum class Leave { Done, AnotherRow };
    struct Case {
        const char* name;
        Given given;
        OwnPlace ownPlace;
        bool written;
        Leave leave = Leave::Done;
    };
    const Case cases[] = {
        {"untouched", Given::Nothing, OwnPlace::Off, false},
        {"untouched, its own place arrived", Given::Nothing, OwnPlace::Arrived, false},
        {"untouched, its own place after Done", Given::Nothing, OwnPlace::AfterDone, false},
        {"a star alone", Given::Star, OwnPlace::Off, true},
        {"a tag alone", Given::Tag, OwnPlace::Off, true},
        {"a changed date alone", Given::Date, OwnPlace::Off, true},
        {"a place chosen alone", Given::ChosenPlace, OwnPlace::Off, true},
        {"a star, its own place arrived", Given::Star, OwnPlace::Arrived, true},
        {"a tag typed, not returned", Given::TypedTag, OwnPlace::Off, true},
        {"a tag typed, not returned, then another row", Given::TypedTag, OwnPlace::Off, true,
         Leave::AnotherRow},
    };
    auto source = std::make_shared<pf::ScriptedLocationSource>();
    pf::LocationSource::install(source);
    struct Uninstall {
        ~Uninstall() {
            LocationManager::sharedManager().stop();
            pf::LocationSource::install(nullptr);
            SettingsManager::setShouldAutoGeoTag(false);
        }
    } uninstall;
    const pf::Coordinate here{48.8566, 2.3522};
    const std::string other = addEntry("Other.", day(0));
    openTablet();
    selectRow(other);
    std::vector<std::string> kept;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SettingsManager::setShouldAutoGeoTag(c.ownPlace != OwnPlace::Off);
        if (c.ownPlace == OwnPlace::Arrived) {
            source->scriptUpdate(0.2, here, 5);
        } else if (c.ownPlace == OwnPlace::AfterDone) {
            source->scriptUpdate(5, here, 5);
        }
        const size_t before = filesOnDisk();
        pane->newEntryFile();
        settle();
        ASSERT_TRUE(pane->isEditing());
        EntryEditController& editor = pane->editController();
        const std::string fresh = editor.getJournalEntryFile()->uuid();
        switch (c.given) {
            case Given::Nothing:
                break;
            case Given::Star:
                tapOn(*editor.editStarBtn);
                ASSERT_TRUE(editor.editStarBtn->isSelected());
                break;
            case Given::Tag:
                tapOn(*editor.editTagsBtn);
                ASSERT_TRUE(editor.tagsView->hasFocusOnInputField());
                typeText("keepme");
                pressKey(pf::ui::Key::Return);
                settle();
                ASSERT_EQ(editor.editTagsBtn->currentTitle(), "1");
                break;
            case Given::TypedTag:
                tapOn(*editor.editTagsBtn);
                ASSERT_TRUE(editor.tagsView->hasFocusOnInputField());
                typeText("typedtag");
                settle();
                ASSERT_EQ(editor.tagsView->tagInputView().text(), "typedtag");
                ASSERT_EQ(editor.editTagsBtn->currentTitle(), "");
                break;
            case Given::Date: {
                tapOn(*editor.editDateBtn);
                auto* sheet =
                    dynamic_cast<pf::ui::NavigationController*>(split->presentedViewController());
                ASSERT_TRUE(sheet && !sheet->viewControllers().empty());
                auto date = std::dynamic_pointer_cast<FullDateViewController>(
                    sheet->viewControllers().front());
                ASSERT_TRUE(date);
                date->datePicker().setDate(day(5));
                date->updateDate();
                date->handleBack();
                settle();
                journal.waitForIndexing();
                settle();
                ASSERT_FALSE(split->presentedViewController());
                break;
            }
            case Given::ChosenPlace:
                tapOn(*editor.editLocationBtn);
                source->scriptUpdate(0.2, here, 5);
                ASSERT_TRUE(pf::ui::AlertPresentation::answer(EntryEditController::kUseMyLocation));
                settle();
                ASSERT_TRUE(editor.getJournalEntryFile()->location());
                break;
        }
        ASSERT_EQ(bool(editor.getJournalEntryFile()->location()),
                  c.ownPlace == OwnPlace::Arrived || c.given == Given::ChosenPlace);
        if (c.leave == Leave::Done) {
            tapRightButton();
        } else {
            selectRow(other);
        }
        if (c.ownPlace == OwnPlace::AfterDone) {
            for (int i = 0; i < 10; ++i) {
                advance(1);
            }
            EXPECT_TRUE(editor.getJournalEntryFile()->location()) << "the place never came";
        }
        journal.waitForIndexing();
        settle();
        EXPECT_TRUE(shownAlertMessage().empty()) << shownAlertMessage();
        EXPECT_TRUE(pane->isReading());
        EXPECT_EQ(VLJournalEntryFile::existsEntry(fresh, journal.package()), c.written);
        EXPECT_EQ(filesOnDisk(), before + (c.written ? 1 : 0));
        EXPECT_EQ(readingUUID(), c.written && c.leave == Leave::Done ? fresh : other);
        if (!c.written) {
            continue;
        }
        kept.push_back(fresh);
        auto stored = onDisk(fresh);
        ASSERT_TRUE(stored);
        EXPECT_EQ(stored->string(), "");
        EXPECT_EQ(stored->isStarred(), c.given == Given::Star);
        std::vector<std::string> tags;
        if (c.given == Given::Tag) {
            tags = {"keepme"};
        } else if (c.given == Given::TypedTag) {
            tags = {"typedtag"};
        }
        EXPECT_EQ(stored->tags().value_or(std::vector<std::string>{}), tags);
        if (c.given == Given::Date) {
            EXPECT_EQ(stored->creationDate(), day(5));
        }
        EXPECT_EQ(bool(stored->location()),
                  c.given == Given::ChosenPlace || c.ownPlace == OwnPlace::Arrived);
    }
    // Each new entry after went into the same editor: none of those kept was discarded on the
    // way, though they have no text.
    for (const std::string& uuid : kept) {
        EXPECT_TRUE(VLJournalEntryFile::existsEntry(uuid, journal.package())) << uuid;
    }
}

// The window closed while a new entry is edited: a tag typed into the field and not returned
// is written with the entry, whether the entry holds text or nothing else.
TEST_F(DetailPaneTest, TheSafetySaveWritesATagStillInTheField) {
    struct Case {
        const char* name;
        std::string text;
    };
    const std::string other = addEntry("Other.", day(0));
    openTablet();
    selectRow(other);
    for (const Case& c : {Case{"with text", "Notes before closing."}, Case{"without text", ""}}) {
        SCOPED_TRACE(c.name);
        pane->newEntryFile();
        settle();
        ASSERT_TRUE(pane->isEditing());
        EntryEditController& editor = pane->editController();
        const std::string fresh = editor.getJournalEntryFile()->uuid();
        if (!c.text.empty()) {
            typeIntoEditor(c.text);
        }
        tapOn(*editor.editTagsBtn);
        ASSERT_TRUE(editor.tagsView->hasFocusOnInputField());
        typeText("closetag");
        settle();
        ASSERT_FALSE(VLJournalEntryFile::existsEntry(fresh, journal.package()));

        pf::NotificationCenter::defaultCenter().post(pf::ui::kApplicationWillTerminateNotification);
        settle();
        auto stored = onDisk(fresh);
        ASSERT_TRUE(stored) << "nothing was written";
        EXPECT_EQ(stored->string(), c.text);
        EXPECT_EQ(stored->tags().value_or(std::vector<std::string>{}),
                  std::vector<std::string>{"closetag"});
    }
}

// The header names the entry of the child shown, never one a hidden child holds: after editing
// one entry and picking another, after "+" and picking an entry, and when a sync changes the
// hidden editor's entry or the hidden reader's.
TEST_F(DetailPaneTest, TheHeaderNamesTheScreenShown) {
    enum class Step { EditThenPick, NewThenPick, SyncHiddenEditor, SyncHiddenReader };
    struct Case {
        const char* name;
        Step step;
    };
    const Case cases[] = {
        {"an entry edited, then another picked", Step::EditThenPick},
        {"a new entry typed, then an entry picked", Step::NewThenPick},
        {"a sync changes the hidden editor's entry", Step::SyncHiddenEditor},
        {"a sync changes the hidden reader's entry", Step::SyncHiddenReader},
    };
    const std::string first = addEntry("First.", day(0));
    const std::string second = addEntry("Second.", day(1));
    ASSERT_NE(mediumDate(day(0)), mediumDate(day(1)));
    auto syncDate = [&](const std::string& uuid, pf::Date date) {
        pf::Error error;
        VLEntryUpdate update = updateEntryFile(
            *journal.index(), uuid, [&](VLJournalEntryFile& f) { f.setCreationDate(date); },
            &error);
        ASSERT_TRUE(update.file) << error.debugDescription();
        journal.waitForIndexing();
        settle();
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        openTablet();
        selectRow(first);
        ASSERT_EQ(pane->dateButton->currentTitle(), mediumDate(day(0)));
        switch (c.step) {
            case Step::EditThenPick:
                selectRow(second);
                tapRightButton();  // "Edit"
                typeIntoEditor(" More.");
                selectRow(first);
                ASSERT_TRUE(pane->isReading());
                EXPECT_EQ(pane->dateButton->currentTitle(), mediumDate(day(0)));
                break;
            case Step::NewThenPick:
                pane->newEntryFile();
                settle();
                ASSERT_TRUE(pane->isEditing());
                EXPECT_EQ(pane->dateButton->currentTitle(),
                          mediumDate(pane->editController().getJournalEntryFile()->creationDate()));
                typeIntoEditor("Fresh.");
                selectRow(first);
                ASSERT_TRUE(pane->isReading());
                EXPECT_EQ(pane->dateButton->currentTitle(), mediumDate(day(0)));
                break;
            case Step::SyncHiddenEditor:
                selectRow(second);
                tapRightButton();  // "Edit"
                tapRightButton();  // "Done": the editor stays behind the reader with the entry
                selectRow(first);
                ASSERT_TRUE(pane->isReading());
                ASSERT_EQ(pane->editController().getJournalEntryFile()->uuid(), second);
                syncDate(second, day(3));
                ASSERT_EQ(pane->editController().getJournalEntryFile()->creationDate(), day(3))
                    << "the hidden editor did not take the change";
                EXPECT_EQ(pane->dateButton->currentTitle(), mediumDate(day(0)));
                // "Edit" takes the entry read, and its date shows.
                tapRightButton();  // "Edit"
                EXPECT_EQ(pane->dateButton->currentTitle(), mediumDate(day(0)));
                tapRightButton();  // "Done"
                syncDate(second, day(1));
                break;
            case Step::SyncHiddenReader: {
                pane->newEntryFile();
                settle();
                ASSERT_TRUE(pane->isEditing());
                const std::string editing =
                    mediumDate(pane->editController().getJournalEntryFile()->creationDate());
                ASSERT_NE(editing, mediumDate(day(4)));
                syncDate(first, day(4));
                EXPECT_EQ(pane->dateButton->currentTitle(), editing);
                // Reading again (the untouched new entry dropped), the reader's new date shows.
                tapRightButton();  // "Done"
                ASSERT_TRUE(pane->isReading());
                ASSERT_EQ(readingUUID(), first);
                EXPECT_EQ(pane->dateButton->currentTitle(), mediumDate(day(4)));
                syncDate(first, day(0));
                break;
            }
        }
        picture(window->rootViewController()->view(),
                std::string("tablet-header-") + std::to_string(int(c.step)));
        closeTablet();
    }
}

// Portrait adds one "Timeline" however often it comes; landscape takes it away. The master's
// bar gives up its texture in the popover and takes it back beside the pane.
TEST_F(DetailPaneTest, RotationAddsOneTimelineButton) {
    const std::string entry = addEntry("A day.", day(0));
    openTablet();
    selectRow(entry);
    EXPECT_TRUE(navigation->vlNavigationBar().useCustomTexture());
    for (InterfaceOrientation o :
         {InterfaceOrientation::Portrait, InterfaceOrientation::PortraitUpsideDown,
          InterfaceOrientation::Portrait}) {
        rotate(o);
        EXPECT_EQ(navButtonTitles(), (std::vector<std::string>{"Timeline", "Edit"}));
        EXPECT_FALSE(navigation->vlNavigationBar().useCustomTexture());
    }
    // Asked again directly, as the split view and the rotation both do.
    pane->checkPortrait(nullptr);
    EXPECT_EQ(navButtonTitles(), (std::vector<std::string>{"Timeline", "Edit"}));
    rotate(InterfaceOrientation::LandscapeRight);
    EXPECT_EQ(navButtonTitles(), std::vector<std::string>{"Edit"});
    EXPECT_TRUE(navigation->vlNavigationBar().useCustomTexture());
    rotate(InterfaceOrientation::LandscapeLeft);
    EXPECT_EQ(navButtonTitles(), std::vector<std::string>{"Edit"});
}

// In portrait "Timeline" shows the master's list in a popover; a row chosen there is read and
// the popover goes. A tag link opens the popover too, in portrait only.
TEST_F(DetailPaneTest, TheTimelinePopoverShowsTheListAndGoesOnSelection) {
    const std::string first = addEntry("First day.", day(0));
    const std::string second = addEntry("Second day.", day(1));
    openTablet();
    pane->showTimelinePopover();
    EXPECT_FALSE(split->masterPopover().isPopoverVisible()) << "no popover beside the master";
    selectRow(first);
    rotate(InterfaceOrientation::Portrait);
    ASSERT_TRUE(pane->navButtonAt(0));
    pane->navButtonAt(0)->btn().sendActionsForControlEvents(pf::ui::kControlEventTouchUpInside);
    settle();
    ASSERT_TRUE(split->masterPopover().isPopoverVisible());
    EXPECT_EQ(split->masterPopover().contentViewController(), navigation);
    EXPECT_TRUE(list->view().window());
    ASSERT_TRUE(pageShown());
    picture(*window, "tablet-portrait-popover");

    selectRow(second);
    EXPECT_FALSE(split->masterPopover().isPopoverVisible());
    EXPECT_EQ(readingUUID(), second);
    ASSERT_TRUE(pageShown());
    picture(window->rootViewController()->view(), "tablet-portrait-reading");

    // The toggle: open, then closed again.
    pane->toggleTimelinePopover();
    settle();
    EXPECT_TRUE(split->masterPopover().isPopoverVisible());
    pane->toggleTimelinePopover();
    settle();
    EXPECT_FALSE(split->masterPopover().isPopoverVisible());

    EXPECT_TRUE(shell.handleOpenURL("vorlin://tags?name=Travel"));
    settle();
    EXPECT_TRUE(split->masterPopover().isPopoverVisible());
    pane->viewWillDisappear(false);
    EXPECT_FALSE(split->masterPopover().isPopoverVisible());
}

// The latest entry: unforced it keeps what is shown; forced it reads the newest; an empty
// journal opens a new entry in the editor.
TEST_F(DetailPaneTest, ShowLatestEntry) {
    const std::string older = addEntry("Older.", day(0));
    const std::string newest = addEntry("Newest.", day(5));
    openTablet();
    pane->showLatestEntry(false);
    settle();
    EXPECT_EQ(readingUUID(), newest);
    selectRow(older);
    pane->showLatestEntry(false);
    settle();
    EXPECT_EQ(readingUUID(), older);
    pane->showLatestEntry(true);
    settle();
    EXPECT_EQ(readingUUID(), newest);
    EXPECT_TRUE(pane->isReading());
}

TEST_F(DetailPaneTest, ShowLatestEntryOfAnEmptyJournalOpensANewEntry) {
    openTablet();
    shell.showLatestEntryOnTablet();
    settle();
    EXPECT_TRUE(pane->isEditing());
    ASSERT_TRUE(pane->editController().getJournalEntryFile());
    EXPECT_TRUE(pane->editController().isNewEntry());
    EXPECT_EQ(navButtonTitles(), std::vector<std::string>{"Done"});
    EXPECT_EQ(filesOnDisk(), 0u);
}

// New, "Done" with nothing typed, New again: each New edits a new blank entry. The blank entry
// the editor drops on the way was the one the hidden reader held; that does not send the pane
// back to reading. Reading again afterwards shows an entry that is there.
TEST_F(DetailPaneTest, NewDoneOnABlankEntryThenNewAgainEditsANewEntry) {
    const std::string only = addEntry("The only entry.", day(0));
    openTablet();
    selectRow(only);
    ASSERT_TRUE(pane->isReading());

    pane->displayController().newEntry();
    settle();
    ASSERT_TRUE(pane->isEditing());
    const std::string first = pane->editController().getJournalEntryFile()->uuid();
    tapRightButton();  // "Done" on the blank entry writes nothing, and reads what was read
    journal.waitForIndexing();
    settle();
    ASSERT_TRUE(pane->isReading());
    EXPECT_EQ(readingUUID(), only);
    EXPECT_FALSE(VLJournalEntryFile::existsEntry(first, journal.package()));
    EXPECT_EQ(filesOnDisk(), 1u);

    pane->displayController().newEntry();
    settle();
    journal.waitForIndexing();
    settle();
    ASSERT_TRUE(pane->isEditing()) << "the pane went back to reading";
    EXPECT_FALSE(pane->isReading());
    EXPECT_EQ(navButtonTitles(), std::vector<std::string>{"Done"});
    ASSERT_TRUE(pane->editController().getJournalEntryFile());
    EXPECT_NE(pane->editController().getJournalEntryFile()->uuid(), first);
    EXPECT_TRUE(pane->editController().isNewEntry());
    EXPECT_TRUE(pane->editController().entryField->text().empty());
    EXPECT_FALSE(row(first)) << "the blank entry left is dropped";
    picture(window->rootViewController()->view(), "tablet-new-after-a-blank-done");

    // Something typed this time, and "Done": the pane reads it.
    typeIntoEditor("Second try.");
    const std::string second = pane->editController().getJournalEntryFile()->uuid();
    tapRightButton();
    EXPECT_TRUE(pane->isReading());
    EXPECT_EQ(readingUUID(), second);
    ASSERT_TRUE(onDisk(second));
    EXPECT_EQ(onDisk(second)->string(), "Second try.");
}

// The hashtag question holds the save for another row open while a link puts a new entry into
// the editor: once answered, the pane edits the link's entry, and rows and "Done" work again.
TEST_F(DetailPaneTest, ALinkWhileTheHashtagQuestionIsUpLeavesThePaneWorking) {
    SettingsManager::setShouldConvertHashtags(true);
    const std::string first = addEntry("First.", day(0));
    const std::string second = addEntry("Second.", day(1));
    openTablet();
    selectRow(first);
    tapRightButton();
    typeIntoEditor(" #x");
    selectRow(second);
    ASSERT_NE(shownAlertMessage().find("New Hashtags Detected"), std::string::npos);
    shell.handleOpenURL("vorlin://post?entry=From%20a%20link");
    settle();
    ASSERT_TRUE(pane->isEditing());
    EXPECT_EQ(pane->editController().entryField->text(), "From a link");
    ASSERT_TRUE(pf::ui::AlertPresentation::answer("Ignore"));
    settle();
    EXPECT_EQ(onDisk(first)->string(), "First. #x");
    // The link's entry, the latest ask, stays in the editor.
    EXPECT_TRUE(pane->isEditing());
    EXPECT_EQ(navButtonTitles(), std::vector<std::string>{"Done"});

    selectRow(second);
    EXPECT_TRUE(pane->isReading());
    EXPECT_EQ(readingUUID(), second);
    tapRightButton();
    ASSERT_TRUE(pane->isEditing());
    tapRightButton();
    EXPECT_TRUE(pane->isReading());
    EXPECT_EQ(navButtonTitles(), std::vector<std::string>{"Edit"});
}

// Deleting in the editor: the neighbour is read, and with none left a new entry is edited.
TEST_F(DetailPaneTest, DeletingInTheEditorShowsTheNeighbourOrANewEntry) {
    const std::string first = addEntry("First.", day(0));
    const std::string second = addEntry("Second.", day(1));
    openTablet();
    selectRow(second);
    tapRightButton();
    pane->editController().deleteEntryConfirmed();
    settle();
    journal.waitForIndexing();
    EXPECT_TRUE(pane->isReading());
    EXPECT_EQ(readingUUID(), first);

    tapRightButton();
    pane->editController().deleteEntryConfirmed();
    settle();
    journal.waitForIndexing();
    EXPECT_TRUE(pane->isEditing());
    EXPECT_TRUE(pane->editController().isNewEntry());
    EXPECT_NE(pane->editController().getJournalEntryFile()->uuid(), first);
    EXPECT_EQ(filesOnDisk(), 0u);
}

// A row deleted from the list: the pane reads its neighbour before the entry goes.
TEST_F(DetailPaneTest, DeletingFromTheListShowsTheNeighbourFirst) {
    const std::string first = addEntry("First.", day(0));
    const std::string second = addEntry("Second.", day(1));
    const std::string third = addEntry("Third.", day(2));
    openTablet();
    selectRow(second);
    shell.deleteEntryForUUID(second);
    settle();
    journal.waitForIndexing();
    settle();
    EXPECT_EQ(readingUUID(), third);
    EXPECT_FALSE(row(second));
    EXPECT_TRUE(shownAlertMessage().empty()) << shownAlertMessage();
}

// An entry edited and left with "Done" stays in the hidden editor; deleted from the list's trash
// or by the index (as a sync deletes), the pane goes on reading: the next entry in time, else the
// one before it, and for the last entry a new one in the editor. An editor still shown when the
// index deletes its entry leaves it for a new entry. Nothing without text is written, not even by
// "Done" on such a new entry, and no row is left with its actions open.
TEST_F(DetailPaneTest, AnEntryEditedThenDeletedLeavesThePaneReading) {
    struct Case {
        const char* name;
        int entries;           // on days 0, 1, ...
        int deleted;           // the day edited, then deleted
        bool byIndex;          // else from the list's trash
        int read;              // the day read after, or -1 for a new entry in the editor
        bool editing = false;  // the editor still shown when it goes
    };
    const Case cases[] = {
        {"the middle one, from the list", 3, 1, false, 2},
        {"the middle one, by the index", 3, 1, true, 2},
        {"the newest, from the list", 3, 2, false, 1},
        {"the newest, by the index", 3, 2, true, 1},
        {"the only one, from the list", 1, 0, false, -1},
        {"the only one, by the index", 1, 0, true, -1},
        {"the middle one while edited, from the list", 3, 1, false, 2, true},
        {"the middle one while edited, by the index", 3, 1, true, 2, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<std::string> ids;
        for (int i = 0; i < c.entries; ++i) {
            ids.push_back(addEntry("Day " + std::to_string(i) + ".", day(i)));
        }
        openTablet();
        const std::string doomed = ids[size_t(c.deleted)];
        selectRow(doomed);
        tapRightButton();  // "Edit"
        ASSERT_TRUE(pane->isEditing());
        if (!c.editing) {
            tapRightButton();  // "Done"
            ASSERT_TRUE(pane->isReading());
            ASSERT_EQ(readingUUID(), doomed);
        }

        if (c.byIndex) {
            pf::Error error;
            ASSERT_TRUE(journal.index()->deleteEntry(row(doomed), &error))
                << error.debugDescription();
        } else {
            auto path = list->fetchedResultsController()->indexPathForObject(*row(doomed));
            ASSERT_TRUE(path);
            auto cell = std::dynamic_pointer_cast<EntryCellView>(
                list->entryTable().cellForRowAtIndexPath({path->section, path->row}));
            ASSERT_TRUE(cell);
            cell->setRevealing(true);
            settle();
            pf::ui::Button& trash = cell->deleteBtn();
            const pf::Rect frame = trash.convertRectToView(trash.bounds(), nullptr);
            tap(*window, {frame.x + frame.width / 2, frame.y + frame.height / 2});
            settle();
            ASSERT_TRUE(pf::ui::AlertPresentation::answer(EntryCellView::kDeleteEntryTitle));
        }
        settle();
        journal.waitForIndexing();
        settle();
        EXPECT_FALSE(row(doomed));
        EXPECT_TRUE(shownAlertMessage().empty()) << shownAlertMessage();
        EXPECT_EQ(filesOnDisk(), size_t(c.entries - 1));
        if (c.read < 0 || (c.editing && c.byIndex)) {
            ASSERT_TRUE(pane->isEditing());
            EXPECT_TRUE(pane->editController().isNewEntry());
            EXPECT_TRUE(pane->editController().entryField->text().empty());
            tapRightButton();  // "Done" with nothing typed
            journal.waitForIndexing();
            settle();
            EXPECT_EQ(filesOnDisk(), size_t(c.entries - 1)) << "\"Done\" wrote the blank entry";
        }
        if (c.read >= 0) {
            EXPECT_TRUE(pane->isReading());
            EXPECT_FALSE(pane->isEditing());
            EXPECT_EQ(readingUUID(), ids[size_t(c.read)]);
            EXPECT_EQ(navButtonTitles(), std::vector<std::string>{"Edit"});
            EXPECT_TRUE(pageShown());
        } else {
            EXPECT_TRUE(pane->isEditing()) << "an empty journal is written in";
            auto left = journal.index()->allEntries();
            ASSERT_TRUE(left);
            EXPECT_TRUE(left->empty());
        }
        for (const auto& shown : list->entryTable().visibleCells()) {
            auto cell = std::dynamic_pointer_cast<EntryCellView>(shown);
            ASSERT_TRUE(cell);
            EXPECT_FALSE(cell->isRevealing()) << "a row's actions are open";
            EXPECT_EQ(cell->frontPanel().frame().x, 0);
        }

        picture(window->rootViewController()->view(),
                std::string("tablet-deleted-") + (c.editing ? "while-edited-" : "after-done-") +
                    (c.byIndex ? "index-" : "list-") + std::to_string(c.entries) + "-" +
                    std::to_string(c.deleted));

        // The next case starts from an empty journal and a new window.
        closeTablet();
        for (const std::string& id : ids) {
            if (auto left = row(id)) {
                ASSERT_TRUE(journal.index()->deleteEntry(left, nullptr));
            }
        }
        journal.waitForIndexing();
    }
}

// The newest or the oldest entry deleted while the pane reads or edits it: the pane reads the
// neighbour, and each arrow is on exactly when a tap on it pages, once the row has left.
TEST_F(DetailPaneTest, AfterADeleteEachArrowIsOnExactlyWhenItPages) {
    struct Case {
        int entries;      // on days 0, 1, ...
        int deleted;      // the day deleted
        bool fromEditor;  // Edit, the trash, "Delete Entry"; else the list's delete
        int shown;        // the day read after
        bool older, newer;
    };
    const Case cases[] = {
        {2, 1, true, 0, false, false},  {2, 0, true, 1, false, false},
        {3, 2, true, 1, true, false},   {3, 0, true, 1, false, true},
        {2, 1, false, 0, false, false}, {2, 0, false, 1, false, false},
        {3, 2, false, 1, true, false},  {3, 0, false, 1, false, true},
    };
    openTablet();
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.entries) + " entries, day " + std::to_string(c.deleted) +
                     (c.fromEditor ? " deleted in the editor" : " deleted from the list"));
        ASSERT_EQ(filesOnDisk(), 0u) << "the journal starts empty";
        std::vector<std::string> days;
        for (int d = 0; d < c.entries; ++d) {
            days.push_back(addEntry("Day " + std::to_string(d) + ".", day(d)));
        }
        selectRow(days[size_t(c.deleted)]);
        if (c.fromEditor) {
            tapRightButton();
            ASSERT_TRUE(pane->isEditing());
            EntryEditController& editor = pane->editController();
            editor.deleteEntry(editor.editDeleteBtn.get());
            settle();
            ASSERT_TRUE(pf::ui::AlertPresentation::answer("Delete Entry"));
        } else {
            shell.deleteEntryForUUID(days[size_t(c.deleted)]);
        }
        settle();
        journal.waitForIndexing();
        settle();
        ASSERT_FALSE(row(days[size_t(c.deleted)]));
        ASSERT_TRUE(pane->isReading());
        ASSERT_EQ(readingUUID(), days[size_t(c.shown)]);
        ASSERT_TRUE(pageShown());
        auto& reader = pane->displayController();
        EXPECT_EQ(reader.prevButton->isEnabled(), c.older);
        EXPECT_EQ(reader.nextButton->isEnabled(), c.newer);
        if (c.deleted == c.entries - 1 && c.entries == 3) {
            picture(window->rootViewController()->view(), "arrows-after-deleting-the-newest");
        }
        // A tap on each arrow pages exactly when it is on.
        for (bool newer : {false, true}) {
            newer ? reader.nextEntry() : reader.prevEntry();
            settle();
            const bool paged = readingUUID() != days[size_t(c.shown)];
            EXPECT_EQ(paged, newer ? c.newer : c.older) << (newer ? "newer" : "older");
            if (paged) {
                newer ? reader.prevEntry() : reader.nextEntry();
                settle();
                ASSERT_EQ(readingUUID(), days[size_t(c.shown)]);
            }
        }
        for (const std::string& uuid : days) {
            if (auto left = row(uuid)) {
                pf::Error error;
                ASSERT_TRUE(journal.index()->deleteEntry(left, &error)) << error.debugDescription();
            }
        }
        settle();
        journal.waitForIndexing();
        settle();
    }
}

// The overlay a new entry puts up goes when the pane shows the entry.
TEST_F(DetailPaneTest, ShowingAnEntryHidesTheOverlay) {
    const std::string entry = addEntry("Shown.", day(0));
    openTablet();
    for (bool editing : {false, true}) {
        hud->showIndeterminateHudWithView(window.get(), std::string(), std::string());
        ASSERT_TRUE(hud->HUD());
        if (editing) {
            pane->addEntryFile(nullptr, true, false);
        } else {
            pane->setEntry(row(entry));
        }
        settle();
        EXPECT_FALSE(hud->HUD()) << (editing ? "editing" : "reading");
    }
}

// The background view's frames for each arrow direction.
TEST_F(DetailPaneTest, PopoverBackgroundFrames) {
    auto view = std::make_shared<VLPopoverBackgroundView>();
    const pf::Size arrow = view->arrowView().image()->size();
    ASSERT_EQ(arrow.width, VLPopoverBackgroundView::arrowBase());
    ASSERT_EQ(arrow.height, VLPopoverBackgroundView::arrowHeight());
    const double w = 300, h = 400, aw = 39, ah = 21;
    view->setFrame({0, 0, w, h});
    struct Case {
        unsigned direction;
        std::optional<pf::Rect> arrowFrame;
        pf::Rect background;
    };
    const pf::Rect untouched{-1, -1, 1, 1};
    for (const Case& c : {
             Case{pf::ui::kPopoverArrowUp,
                  pf::Rect{150 + 12 - aw / 2, 5, aw, ah},
                  {0, ah + 5, w, h - ah}},
             Case{pf::ui::kPopoverArrowDown, pf::Rect{150 - 12, h - ah, aw, ah}, {0, 0, w, h - ah}},
             Case{pf::ui::kPopoverArrowLeft, pf::Rect{0, 200 - 12, aw, ah}, {aw, 0, w - aw, h}},
             Case{
                 pf::ui::kPopoverArrowRight, pf::Rect{w - aw, 200 - 12, aw, ah}, {0, 0, w - aw, h}},
             Case{pf::ui::kPopoverArrowAny, std::nullopt, {0, 0, w, h}},
             Case{0, std::nullopt, {0, 0, w, h}},
         }) {
        SCOPED_TRACE(c.direction);
        view->arrowView().setFrame(untouched);
        view->setArrowOffset(12);
        view->setArrowDirection(static_cast<pf::ui::PopoverArrowDirection>(c.direction));
        view->layoutIfNeeded();
        EXPECT_EQ(view->arrowView().frame(), c.arrowFrame.value_or(untouched));
        EXPECT_EQ(view->backgroundView().frame(), c.background);
    }
    EXPECT_EQ(VLPopoverBackgroundView::contentViewInsets().top, 15);
    EXPECT_EQ(VLPopoverBackgroundView::contentViewInsets().left, 10);
}

}  // namespace

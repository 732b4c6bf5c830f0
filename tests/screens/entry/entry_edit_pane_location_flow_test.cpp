// The tablet's place flow through the real split view: the entry list as the master, the detail
// pane's reader and editor, the venue picker over the split view, and the save that comes
// before another row shows, also when it fails.
#include <memory>
#include <optional>
#include <string>
#include <typeinfo>
#include <vector>

#include "EntryEditMetadataScene.h"
#include "VLCore/Model/VLEntryFileSizeLimit.h"
#include "platform/foundation/UserDefaults.h"
#include "screens/browse/DetailViewController.h"
#include "screens/browse/EntriesTableView.h"
#include "screens/browse/EntriesViewController.h"
#include "tests/support/ui/WebViewTest.h"
#include "widgets/NavButton.h"

using namespace metatest;

namespace {

// Latitude comes first, then longitude. The edited entry starts with this place, so finding the
// venue's name and ID on disk later proves that the picked venue replaced it.
const std::pair<double, double> kSorbonne{48.8462, 2.3444};
// Holds a single venue, so row 0 of section 0 in the picker is known to be "v1". Its ID and name
// are what the saved entry is compared with.
constexpr const char* kNearbyJSON =
    R"([{"id":"v1","name":"Café de Flore","location":{"address":"172 Boulevard Saint-Germain",
        "lat":48.854,"lng":2.3325,"city":"Paris","state":"Île-de-France","country":"France"}}])";

// Replaces the scene's plain split view with a real one for the length of a test. The real views
// are built by openTablet(), not by the constructor, so a test can write its entries and settings
// first.
class EntryEditPaneLocationFlowTest : public MetadataScene<vltest::ui::WebViewTest> {
  protected:
    EntryEditPaneLocationFlowTest() : MetadataScene(true) {
        venues.setVenues(kNearbyJSON);
        ShellScreens::Bindings b;
        bindEntryReader(b);
        bindEntryEditor(b);
        b.entriesList = [](std::optional<int> year, std::optional<std::string> tag, bool starred) {
            return EntriesViewController::initWithYear(year, std::move(tag), starred);
        };
        b.tagsList = [] { return std::make_shared<pf::ui::ViewController>(); };
        // Compares the exact dynamic type, so a class derived from DetailViewController would not
        // count as the detail pane.
        b.isDetailPane = [](const pf::ui::ViewController& c) {
            return typeid(c) == typeid(DetailViewController);
        };
        shell.screens().bind(b);
    }
    ~EntryEditPaneLocationFlowTest() override {
        // Answers whichever alert is up with its button at index 0 until none takes an answer.
        // Settling in between lets an answer bring up a further alert, which the next round then
        // closes.
        while (pf::ui::AlertPresentation::answer(0)) {
            settle();
        }
        // The split view is still null if a test ended before openTablet(), and a picker may still
        // be presented if an assertion stopped the test halfway.
        if (realSplit && realSplit->presentedViewController()) {
            realSplit->dismissViewController(false);
        }
        settle();
        // The scene's own split view takes the window back before the scene goes.
        window->setRootViewController(split);
        // The window and the shell are both pointed back at the scene's split view before the
        // fixture drops its own references to the real one and its controllers.
        shell.setSplitViewController(split);
        realSplit.reset();
        listNavigation.reset();
        list.reset();
        detail.reset();
        settle();
    }

    // The tablet held sideways: the real timeline beside the real pane.
    void openTablet() {
        // The list goes in first and the pane second, as master and detail. The frame is wider
        // than it is high, 1024 by 768, to match the landscape rotation, and the shell is given
        // the same split view that the window shows.
        list = EntriesViewController::initWithYear(std::nullopt, std::nullopt, false);
        listNavigation = VLNavigationController::initWithRootViewController(list);
        detail = std::make_shared<DetailViewController>();
        realSplit = std::make_shared<pf::ui::SplitViewController>();
        realSplit->setViewControllers({listNavigation, detail});
        window->setFrame(pf::Rect{0, 0, 1024, 768});
        window->setRootViewController(realSplit);
        window->rotateToInterfaceOrientation(pf::ui::InterfaceOrientation::LandscapeLeft, 0);
        shell.setSplitViewController(realSplit);
        settle();
    }
    // A person's tap on the list's row for `uuid`.
    void selectRow(const std::string& uuid) {
        // The row is looked up through the list's own fetched results, so tests don't depend on
        // sort order. A failed ASSERT here leaves only this helper; the calling test carries on.
        auto entry = journal.index()->entryWithUuid(uuid);
        ASSERT_TRUE(entry);
        auto found = list->fetchedResultsController()->indexPathForObject(*entry);
        ASSERT_TRUE(found) << uuid << " is not in the list";
        list->didSelectRowAtIndexPath(list->entryTable(),
                                      pf::ui::IndexPath{found->section, found->row});
        settle();
    }
    // Presses the last toolbar item, which is Edit while the pane reads and Done while it edits,
    // so the effect depends on the pane's state. The check for an empty toolbar comes first
    // because size() - 1 would wrap around at zero.
    void tapEditOrDone() {
        ASSERT_FALSE(detail->toolbar->items().empty());
        NavButton* button = detail->navButtonAt(detail->toolbar->items().size() - 1);
        ASSERT_TRUE(button);
        button->btn().sendActionsForControlEvents(pf::ui::kControlEventTouchUpInside);
        settle();
    }
    // Gives an empty string when the pane has no reader, no entry or no UUID, so a comparison
    // fails plainly instead of crashing.
    std::string readingUUID() {
        auto entry = detail->hasDisplayController() ? detail->displayController().getCurrentEntry()
                                                    : nullptr;
        return entry ? entry->uuid().value_or("") : "";
    }

    std::shared_ptr<EntriesViewController> list;
    std::shared_ptr<VLNavigationController> listNavigation;
    std::shared_ptr<DetailViewController> detail;
    std::shared_ptr<pf::ui::SplitViewController> realSplit;
};

TEST_F(EntryEditPaneLocationFlowTest, VenueOverTheSplitViewSavedBeforeAnotherRowThenDelete) {
    // Dated one hour (3600 seconds) before now. It is the only other entry the test adds, so it is
    // also the neighbour expected after the deletion.
    const std::string older = addPlacedEntry("Older entry", std::nullopt, std::nullopt,
                                             std::nullopt, now().addingTimeInterval(-3600));
    const std::string edited =
        addPlacedEntry("Edited entry", place("Sorbonne", "Paris", "IDF", kSorbonne));
    openTablet();

    selectRow(edited);
    ASSERT_TRUE(detail->isReading());
    EXPECT_EQ(readingUUID(), edited);
    tapEditOrDone();
    ASSERT_TRUE(detail->isEditing());
    EntryEditController& editor = detail->editController();
    ASSERT_EQ(editor.getJournalEntryFile()->uuid(), edited);

    editor.setLocation();
    settle();
    ASSERT_TRUE(answer(EntryEditController::kSelectNearbyPlace));
    EXPECT_TRUE(realSplit->presentedViewController()) << "presented from the split view";
    auto venue = presentedPicker<FourSquareViewController>(editor);
    ASSERT_TRUE(venue);
    // The venues must have arrived before the row is tapped, since the tap below needs a row to
    // land on.
    ASSERT_TRUE(venuesLoaded(*venue));
    settle();
    picture(*window, "tablet-pane-venue-picker");
    tapRow(venue->locationTableView(), {0, 0});
    EXPECT_FALSE(realSplit->presentedViewController()) << "the editor dismissed the picker";
    // The weather is awaited before leaving the editor, because the check on disk expects it to be
    // saved along with the venue.
    ASSERT_TRUE(weatherSettled(editor));
    EXPECT_EQ(editor.getJournalEntryFile()->location()->at("Foursquare ID"), Value("v1"));

    // Another row: the edited entry is on disk, with its venue and weather, before it shows.
    selectRow(older);
    EXPECT_TRUE(detail->isReading());
    EXPECT_EQ(readingUUID(), older);
    // Done was never tapped: choosing the other row is the only thing that could have written this
    // entry.
    auto disk = onDisk(edited);
    ASSERT_TRUE(disk && disk->location());
    EXPECT_EQ(disk->location()->at("Foursquare ID"), Value("v1"));
    EXPECT_EQ(disk->location()->at("Place Name"), Value("Café de Flore"));
    EXPECT_EQ(disk->weather(), kCloudy);

    // Deleting the edited entry in the pane's editor: its neighbour shows.
    selectRow(edited);
    tapEditOrDone();
    ASSERT_TRUE(detail->isEditing());
    // The controller is asked for again, since the pane went back to reading after the first edit.
    EntryEditController& again = detail->editController();
    again.deleteEntry(again.editDeleteBtn.get());
    settle();
    ASSERT_TRUE(answer("Delete Entry"));
    journal.waitForIndexing();
    EXPECT_TRUE(detail->isReading());
    EXPECT_EQ(readingUUID(), older);
    EXPECT_FALSE(exists(edited));
}

// An entry grown past what the journal reads stays in the pane's editor, with all its text,
// when Done or another row asks to leave it; shortened, it leaves.
TEST_F(EntryEditPaneLocationFlowTest, AnEntryTooLargeToSaveStaysOnDoneAndAnotherRow) {
    pf::UserDefaults::standard()->setInteger(VLEntryFileSizeLimitKey, 2000);
    const std::string older = addPlacedEntry("Older entry", std::nullopt, std::nullopt,
                                             std::nullopt, now().addingTimeInterval(-3600));
    const std::string edited = addPlacedEntry("Edited entry. ", std::nullopt);
    openTablet();
    selectRow(edited);
    tapEditOrDone();
    ASSERT_TRUE(detail->isEditing());
    EntryEditController& editor = detail->editController();
    // "Edited entry. " is 14 characters long, so the caret stands at its end. With 3000 more the
    // text alone is 3014 bytes, well over the limit of 2000.
    editor.entryField->setSelectedRange({14, 0});
    typeText(std::string(3000, 'p'));
    const std::string typed = editor.entryField->text();

    // The second round starts from what the first left: it works only because the refused Done
    // kept the editor open with its text.
    for (const char* leaving : {"Done", "another row"}) {
        SCOPED_TRACE(leaving);
        if (std::string(leaving) == "Done") {
            tapEditOrDone();
            picture(*window, "tablet-pane-entry-too-large");
        } else {
            selectRow(older);
        }
        auto alert = shownAlert();
        ASSERT_TRUE(alert);
        EXPECT_EQ(alert->title, "Entry too large to save");
        EXPECT_NE(alert->message.find("2000 bytes"), std::string::npos) << alert->message;
        ASSERT_TRUE(answer("Ok"));
        EXPECT_TRUE(detail->isEditing());
        EXPECT_EQ(editor.getJournalEntryFile()->uuid(), edited);
        EXPECT_EQ(editor.entryField->text(), typed);
        // The refused save must also leave the earlier text on disk untouched.
        EXPECT_EQ(onDisk(edited)->string(), "Edited entry. ");
    }

    // Typing over the whole selection replaces the 3014 characters with 10, which brings the entry
    // back under the limit.
    editor.entryField->selectAll();
    typeText("Shortened.");
    tapEditOrDone();
    EXPECT_FALSE(shownAlert());
    EXPECT_TRUE(detail->isReading());
    EXPECT_EQ(readingUUID(), edited);
    EXPECT_EQ(onDisk(edited)->string(), "Shortened.");
    pf::UserDefaults::standard()->removeObject(VLEntryFileSizeLimitKey);
}

}  // namespace

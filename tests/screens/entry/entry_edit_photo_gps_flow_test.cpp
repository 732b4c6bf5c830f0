// A photo with GPS put into an entry by the photo manager: the shell opens the editor with the
// photo check, which asks before replacing a place and takes the photo's place when there is none.
// A photo the journal cannot take is told, and stays in the editor.
#include <filesystem>
#include <fstream>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "EntryEditMetadataScene.h"
#include "capture/PhotoPickerManager.h"

using namespace metatest;

namespace {

const std::pair<double, double> kSorbonne{48.8462, 2.3444};

class EntryEditPhotoGPSFlowTest : public MetadataScene<vltest::ui::InterfaceTest> {
  protected:
    EntryEditPhotoGPSFlowTest() {
        manager = std::make_shared<PhotoPickerManager>(&shell);
        shell.setPhotoManager(manager);
        geocoder->setAnswer(
            pf::Coordinate{40.75, -74.0},
            {{placemark("Times Square", "New York", 40.75, -74.0)}, std::nullopt, 0.1});
    }
    ~EntryEditPhotoGPSFlowTest() override {
        while (pf::ui::AlertPresentation::answer(0)) {
            settle();
        }
        manager->dismissActionSheet();
        settle();
        shell.setPhotoManager(nullptr);
    }

    // The photo manager puts the photo into `uuid`'s entry and hands it to the shell.
    std::shared_ptr<EntryEditController> addPhotoThroughTheManager(const std::string& uuid,
                                                                   pf::Value::Data photo) {
        manager->persistEntryMetaData(file(uuid));
        manager->finalizePhotoEntry(std::move(photo));
        settle();
        return topEditor();
    }
    ::testing::AssertionResult tookThePhotoPlace(EntryEditController& editor) {
        return pumpUntilEvent([&] {
            advance(0.1);
            const auto location = editor.getJournalEntryFile()->location();
            return location && location->at("Place Name") == Value("Times Square");
        });
    }

    std::shared_ptr<PhotoPickerManager> manager;
};

TEST_F(EntryEditPhotoGPSFlowTest, AsksWhenTheEntryHasAPlaceAndTakesItAtOnceWhenNot) {
    struct Case {
        const char* name;
        bool hasPlace;
    };
    for (const Case& c : {Case{"placed entry", true}, Case{"entry without a place", false}}) {
        SCOPED_TRACE(c.name);
        const std::string id = addPlacedEntry(
            c.name, c.hasPlace ? std::optional<Dictionary>(
                                     place("Sorbonne", "Paris", "Île-de-France", kSorbonne))
                               : std::nullopt);
        auto editor = addPhotoThroughTheManager(id, photoWith(gpsFields(40.75, "N", 74.0, "W")));
        ASSERT_TRUE(editor);
        ASSERT_EQ(editor->getJournalEntryFile()->uuid(), id);
        ASSERT_TRUE(editor->getJournalEntryFile()->attachmentNamed(VLEntryFileTypePhoto));
        if (c.hasPlace) {
            ASSERT_TRUE(shownAlert()) << "the photo-location question";
            EXPECT_EQ(shownAlert()->message, EntryEditController::kPhotoGPSQuestion);
            EXPECT_EQ(shownButtons(), (std::vector<std::string>{"No", "Use Photo GPS"}));
            EXPECT_EQ(editor->getJournalEntryFile()->location()->at("Place Name"),
                      Value("Sorbonne"))
                << "nothing changes before the answer";
            ASSERT_TRUE(answer(EntryEditController::kUsePhotoGPS));
        } else {
            EXPECT_FALSE(shownAlert()) << "no question without a place";
        }
        ASSERT_TRUE(tookThePhotoPlace(*editor));
        EXPECT_EQ(editor->getJournalEntryFile()->location()->at("Latitude"), Value(40.75));
        EXPECT_EQ(editor->getJournalEntryFile()->location()->at("Longitude"), Value(-74.0));
        ASSERT_TRUE(weatherSettled(*editor));
        editor->showEntryDisplay();
        settle();
        auto disk = onDisk(id);
        ASSERT_TRUE(disk && disk->location());
        EXPECT_EQ(disk->location()->at("Place Name"), Value("Times Square"));
        navigation->setViewControllers({root}, false);
        settle();
    }
}

// The journal cannot take the photo (here a file where its folder goes, as a folder the program
// cannot write or a full disk would refuse it): the editor's Done says so and stays, photo
// and all, as it does for a text it could not write; a Done once it can writes the photo.
TEST_F(EntryEditPhotoGPSFlowTest, APhotoThatCannotBeWrittenIsToldAndStaysInTheEditor) {
    const std::string id = addEntry("A photo to come. ");
    const std::string photos = journal.package()->packageURL().path() + "/photos";
    std::filesystem::remove_all(photos);
    std::ofstream(photos) << "not a folder";
    auto editor = addPhotoThroughTheManager(id, photoWith(std::nullopt));
    ASSERT_TRUE(editor);
    ASSERT_EQ(editor->getJournalEntryFile()->uuid(), id);
    // Told as the editor takes the entry in, as a text it could not write would be.
    ASSERT_TRUE(shownAlert()) << "the unwritten photo was not told";
    EXPECT_EQ(shownAlert()->title, "The photo could not be saved");
    ASSERT_TRUE(answer("Ok"));
    settle();
    ASSERT_FALSE(shownAlert()) << shownAlert()->title << ": " << shownAlert()->message;
    EXPECT_FALSE(editor->editPicView->isHidden()) << "no thumbnail";

    editor->showEntryDisplay();
    settle();
    ASSERT_TRUE(shownAlert()) << "the unwritten photo was not told";
    EXPECT_EQ(shownAlert()->title, "The photo could not be saved");
    EXPECT_NE(shownAlert()->message.find("Not a directory"), std::string::npos)
        << shownAlert()->message;
    EXPECT_EQ(topEditor(), editor) << "the editor went with the photo in it";
    EXPECT_TRUE(editor->getJournalEntryFile()->attachmentNamed(VLEntryFileTypePhoto));
    EXPECT_FALSE(editor->editPicView->isHidden());
    EXPECT_FALSE(onDisk(id)->attachmentNamed(VLEntryFileTypePhoto));
    ASSERT_TRUE(answer("Ok"));
    settle();

    std::filesystem::remove(photos);
    editor->showEntryDisplay();
    settle();
    EXPECT_FALSE(shownAlert());
    EXPECT_NE(topEditor(), editor) << "Done stayed once the photo could be written";
    auto disk = onDisk(id);
    ASSERT_TRUE(disk);
    EXPECT_TRUE(disk->attachmentNamed(VLEntryFileTypePhoto));
    EXPECT_EQ(disk->string(), "A photo to come. ");
}

}  // namespace

// A photo with GPS put into an entry by the photo manager: the shell opens the editor with the
// photo check, which asks before replacing a place and takes the photo's place when there is none.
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

}  // namespace

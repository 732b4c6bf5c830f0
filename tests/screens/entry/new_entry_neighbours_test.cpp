// New entries written one after another in one session, each in by a way a person has (the
// timeline's "+", the home screen's right zone, another program's "vorlin://post" link, a
// photo picked from the library through the home screen's left zone), with the real list,
// home screen, editor and reader on a phone: after "Done" the reader's older arrow is on and
// pages to the entry written before.
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "EditorScene.h"
#include "capture/PhotoPickerManager.h"
#include "platform/graphics/Image.h"
#include "platform/ui/Button.h"
#include "screens/browse/EntriesViewController.h"
#include "screens/browse/TouchView.h"
#include "screens/browse/VLHomeScreenViewController.h"
#include "tests/support/ui/WebViewTest.h"
#include "widgets/NavButton.h"

namespace {

class NewEntryNeighboursTest : public edittest::EditorScene<vltest::ui::WebViewTest> {
  protected:
    NewEntryNeighboursTest() : EditorScene(false, true) {
        SettingsManager::setShouldAutoGeoTag(false);
        SettingsManager::setShouldConvertHashtags(false);
        ShellScreens::Bindings& b = shell.screens().bindings();
        b.entriesList = [](std::optional<int> year, std::optional<std::string> tag, bool starred) {
            return EntriesViewController::initWithYear(year, std::move(tag), starred);
        };
        bindHomeScreen(b);
        photos = std::make_shared<PhotoPickerManager>(&shell);
        shell.setPhotoManager(photos);
        home =
            std::dynamic_pointer_cast<VLHomeScreenViewController>(shell.screens().makeHomeScreen());
        navigation->setViewControllers({home}, false);
        settle();
    }
    ~NewEntryNeighboursTest() override {
        navigation->setViewControllers({root}, false);
        settle();
        shell.setPhotoManager(nullptr);
    }

    void tapView(pf::ui::View& view, double fractionX = 0.5) {
        pf::Rect r = view.convertRectToView(view.bounds(), nullptr);
        tap(*window, {r.x + r.width * fractionX, r.y + r.height / 2});
    }
    // The home screen's header zone, left (a new photo entry) or right (a new text entry); the
    // tap is taken once no second tap can follow.
    void tapHomeZone(bool left) {
        tapView(home->touchView(), left ? 0.25 : 0.75);
        advance(0.35);
        settle();
    }
    std::string writePhoto() {
        auto image = pf::Image::imageWithPixels(320, 240, pf::PixelFormat::RGB, [](int x, int y) {
            return pf::Color{uint8_t(x / 2), uint8_t(y), 120, 255};
        });
        return container.writeFile("Desktop/picked-" + std::to_string(++photosPicked) + ".jpg",
                                   [&] {
                                       auto jpeg = image->JPEGRepresentation(0.8);
                                       return std::string(jpeg->begin(), jpeg->end());
                                   }());
    }
    std::shared_ptr<EntryDisplayManagingController> topReader() {
        return std::dynamic_pointer_cast<EntryDisplayManagingController>(
            navigation->viewControllers().back());
    }
    static std::string uuidOf(const std::shared_ptr<VLEntry>& entry) {
        return entry ? entry->uuid().value_or("") : "(none)";
    }

    std::shared_ptr<VLHomeScreenViewController> home;
    std::shared_ptr<PhotoPickerManager> photos;
    int photosPicked = 0;
};

TEST_F(NewEntryNeighboursTest, EachNewEntrysOlderArrowPagesToTheEntryBefore) {
    ASSERT_TRUE(home);
    std::string before = addEntry("Written long ago.");
    struct Way {
        const char* name;
        // Opens the editor on a new entry, from the home screen.
        std::function<void(const std::string& text)> open;
    };
    const Way ways[] = {
        {"the timeline's +",
         [&](const std::string&) {
             auto list = EntriesViewController::initWithYear(std::nullopt, std::nullopt, false);
             navigation->pushViewController(list, false);
             settle();
             ASSERT_TRUE(list->addButton());
             tapView(*list->addButton());
             settle();
         }},
        {"the home screen's new entry", [&](const std::string&) { tapHomeZone(false); }},
        {"a vorlin://post link",
         [&](const std::string& text) {
             shell.handleOpenURL("vorlin://post?entry=" + text);
             settle();
         }},
        {"a photo picked from the library",
         [&](const std::string&) {
             tapHomeZone(true);
             fileChooser->script(writePhoto());
             ASSERT_TRUE(pf::ui::AlertPresentation::answer(PhotoPickerManager::kChooseFromLibrary));
             ASSERT_TRUE(pumpUntilEvent([&] {
                 advance(0.1);
                 return topEditor() != nullptr;
             }));
             settle();
         }},
    };
    int written = 0;
    for (int round = 0; round < 2; ++round) {
        for (const Way& way : ways) {
            SCOPED_TRACE(std::string(way.name) + ", round " + std::to_string(round + 1));
            // Each entry has a second of its own.
            advance(61);
            const std::string text = "Entry" + std::to_string(++written);
            way.open(text);
            auto editor = topEditor();
            ASSERT_TRUE(editor) << "no editor";
            ASSERT_TRUE(editor->isNewEntry());
            const std::string id = editor->getJournalEntryFile()->uuid();
            if (!editor->entryField->isFirstResponder()) {
                editor->entryField->becomeFirstResponder();
            }
            typeText(" typed");
            editor->showEntryDisplay();
            settle();

            auto reader = topReader();
            ASSERT_TRUE(reader) << "no reader after Done";
            EXPECT_EQ(uuidOf(reader->getCurrentEntry()), id);
            EXPECT_TRUE(reader->prevButton->isEnabled()) << "the older arrow is off";
            EXPECT_FALSE(reader->nextButton->isEnabled()) << "nothing is newer";
            tapView(*reader->prevButton);
            settle();
            EXPECT_EQ(uuidOf(reader->getCurrentEntry()), before) << "not paged to the entry before";
            EXPECT_TRUE(reader->nextButton->isEnabled()) << "the newer arrow is off";

            before = id;
            navigation->setViewControllers({home}, false);
            settle();
        }
    }
    EXPECT_EQ(journal.index()->allEntries()->size(), 9u);
}

}  // namespace

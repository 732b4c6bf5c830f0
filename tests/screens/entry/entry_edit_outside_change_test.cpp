// Another writer changes the entry the editor holds with changes of its own not yet written:
// a star from the list, a sync's download, a second editor. After "Done" the file holds both
// sides' changes.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>

#include "EditorScene.h"
#include "VLCore/Model/VLJournalPackageFile.h"

namespace {

using edittest::EditorTest;
using Dictionary = pf::Value::Dictionary;

const Dictionary kPlace{{"Place Name", pf::Value("Harbour Cafe")},
                        {"Locality", pf::Value("Bergen")},
                        {"Latitude", pf::Value(60.39)},
                        {"Longitude", pf::Value(5.32)}};
const Dictionary kWeather{{"Celsius", pf::Value(12)},
                          {"Fahrenheit", pf::Value(54)},
                          {"Description", pf::Value("Cloudy")}};

class EntryEditOutsideChangeTest : public EditorTest {
  protected:
    EntryEditOutsideChangeTest() {
        SettingsManager::setShouldAutoGeoTag(false);
        SettingsManager::setShouldConvertHashtags(false);
    }
    std::vector<std::string> sorted(std::optional<std::vector<std::string>> tags) {
        std::vector<std::string> names = tags.value_or(std::vector<std::string>{});
        std::sort(names.begin(), names.end());
        return names;
    }
};

TEST_F(EntryEditOutsideChangeTest, UnwrittenValuesSurviveAnotherWritersChange) {
    struct Case {
        const char* writer;
        bool ourStar;     // the editor stars the entry
        bool ourTyping;   // the editor types " Typed"
        bool dropOldTag;  // the editor removes the tag "Old"
        std::function<void(const std::string& id)> write;
        // The editor has taken the other writer's copy.
        std::function<bool(const VLJournalEntryFile& shown)> taken;
        std::string text;
        std::vector<std::string> tags;  // sorted
    };
    const Case cases[] = {
        {"a star from the list",
         false,
         true,
         false,
         [this](const std::string& id) { shell.starEntryForUUID(id); },
         [](const VLJournalEntryFile& shown) { return shown.isStarred(); },
         "Base. Typed",
         {"Ideas", "Old"}},
        {"a sync's download",
         true,
         false,
         false,
         [this](const std::string& id) {
             // Written into the package under file coordination, as a download is: the index
             // hears of it through its presenter.
             auto theirs = onDisk(id);
             theirs->setString("Base. From the other device.");
             theirs->setTags(std::vector<std::string>{"Old", "Work"});
             pf::Error error;
             ASSERT_TRUE(theirs->saveToJournal(journal.package(), &error))
                 << error.debugDescription();
         },
         [](const VLJournalEntryFile& shown) {
             return shown.string() == "Base. From the other device.";
         },
         "Base. From the other device.",
         {"Ideas", "Old", "Work"}},
        {"a second editor",
         true,
         false,
         true,
         [this](const std::string& id) {
             auto second = std::make_shared<EntryEditController>(std::string("Timeline"));
             second->view();
             second->updateControllerWithEntryFile(file(id), false, false);
             settle();
             second->createTag("Work");
             second->saveEntryWithDeleteCheck(false, true, nullptr);
         },
         [](const VLJournalEntryFile& shown) {
             const auto& tags = shown.tags();
             return tags && std::find(tags->begin(), tags->end(), "Work") != tags->end();
         },
         "Base.",
         {"Ideas", "Work"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.writer);
        const std::string id = addEntry("Base.", pf::Date(383832000.0), false, {"Old"});
        auto editor = editFromShell(id);
        ASSERT_TRUE(editor);
        // The editor's own changes, none written yet.
        if (c.ourStar) {
            editor->toggleStarred();
        }
        if (c.ourTyping) {
            typeText(" Typed");
        }
        editor->createTag("Ideas");
        if (c.dropOldTag) {
            editor->deleteTag("Old");
        }
        editor->getJournalEntryFile()->setLocation(kPlace);
        editor->getJournalEntryFile()->setWeather(kWeather);
        ASSERT_EQ(sorted(onDisk(id)->tags()), std::vector<std::string>{"Old"});

        c.write(id);
        journal.waitForIndexing();
        ASSERT_TRUE(pumpUntilEvent([&] { return c.taken(*editor->getJournalEntryFile()); }));
        settle();
        // Still on screen, before any write.
        EXPECT_EQ(editor->entryField->text(), c.text);
        EXPECT_TRUE(editor->editStarBtn->isSelected());

        editor->showEntryDisplay();
        settle();
        auto stored = onDisk(id);
        ASSERT_TRUE(stored);
        EXPECT_EQ(stored->string(), c.text);
        EXPECT_TRUE(stored->isStarred());
        EXPECT_EQ(sorted(stored->tags()), c.tags);
        EXPECT_EQ(stored->location(), std::optional<Dictionary>(kPlace));
        EXPECT_EQ(stored->weather(), std::optional<Dictionary>(kWeather));
        navigation->setViewControllers({root}, false);
        settle();
    }
}

// The hashtag question holds "Done" open while a sync changes the entry: the answer lands in
// the fresher copy, and both the tags and the sync's change are written.
TEST_F(EntryEditOutsideChangeTest, TheHashtagAnswerGoesIntoTheFresherCopy) {
    SettingsManager::setShouldConvertHashtags(true);
    const std::string id = addEntry("Base.");
    auto editor = editFromShell(id);
    ASSERT_TRUE(editor);
    typeText(" #walk");
    editor->showEntryDisplay();
    settle();
    ASSERT_EQ(shownAlertTitle(), "New Hashtags Detected");
    shell.starEntryForUUID(id);
    journal.waitForIndexing();
    ASSERT_TRUE(pumpUntilEvent([&] { return editor->getJournalEntryFile()->isStarred(); }));
    ASSERT_TRUE(pf::ui::AlertPresentation::answer("Create Tags"));
    settle();
    auto stored = onDisk(id);
    EXPECT_EQ(stored->string(), "Base. #walk");
    EXPECT_TRUE(stored->isStarred());
    EXPECT_EQ(sorted(stored->tags()), std::vector<std::string>{"walk"});
    EXPECT_EQ(stackTitles(), (std::vector<std::string>{"Menu", "reader"}));
}

}  // namespace

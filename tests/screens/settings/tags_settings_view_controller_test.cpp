// The tags settings over a journal in the test's container: rows, footers and look, the
// "Use Hashtags" switch, and the conversion of all entries under the overlay, with the summary
// that follows and the tags it writes into the entry files.
#include <gtest/gtest.h>

#include <algorithm>
#include <set>
#include <string>
#include <vector>

#include "VLCore/Model/VLIndexedEntryFile.h"
#include "VLCore/Model/VLJournalEntryFile.h"
#include "app/settings/SettingsManager.h"
#include "platform/foundation/UserDefaults.h"
#include "screens/settings/SettingsLook.h"
#include "screens/settings/TagsSettingsViewController.h"
#include "tests/screens/settings/SettingsPagesScene.h"
#include "tests/support/ui/InterfaceTest.h"

namespace {

// The overlay's state is copied when the callback fires, so what the overlay shows later cannot
// change a recorded step.
struct TagsStep {
    float fraction;
    bool finished;
    settingspages::HudState hud;
};

class TagsSettingsTest : public settingspages::SettingsPagesScene<vltest::ui::InterfaceTest> {
  protected:
    // gtest builds a new fixture for every test, so each one starts with no stored value for the
    // switch; the "on when never set" check depends on that.
    TagsSettingsTest() { pf::UserDefaults::standard()->removeObject("VLTagsConvertHashtagsKey"); }

    // Asks for Plain, while RowsFootersAndLook expects a Grouped table: the controller settles the
    // style itself. The hook is set before the push and captures the fixture, so the fixture must
    // outlive the callbacks.
    std::shared_ptr<TagsSettingsViewController> openTags() {
        auto tags = TagsSettingsViewController::initWithStyle(pf::ui::TableViewStyle::Plain);
        tags->progressShown = [this](float fraction, bool finished) {
            steps.push_back({fraction, finished, hudState()});
        };
        push(tags);
        return tags;
    }
    // An entry with `text` and no tags, saved through the index.
    std::string writeEntry(const std::string& text) {
        auto file = VLJournalEntryFile::emptyJournalEntry();
        file->setString(text);
        pf::Error error;
        // A failed save is recorded but does not stop the helper, which still returns the uuid.
        EXPECT_TRUE(shell.journalIndex()->saveEntryFile(*file, &error)) << error.debugDescription();
        return file->uuid();
    }
    std::set<std::string> tagsOnDisk(const std::string& uuid) {
        auto file = shell.journalIndex()->fileForUuid(uuid);
        EXPECT_TRUE(file) << uuid;
        std::set<std::string> names;
        // A missing file has already been recorded as a failure; the guard then avoids
        // dereferencing it, and the result is an empty set. Being a set, it compares without
        // regard to tag order.
        if (file && file->tags()) {
            names.insert(file->tags()->begin(), file->tags()->end());
        }
        return names;
    }
    ::testing::AssertionResult convert(TagsSettingsViewController& tags) {
        // Without this, the finished step of an earlier run would satisfy the wait below at once.
        steps.clear();
        // Section 2, row 0 is "Convert All Hashtags", the third entry of the table in
        // RowsFootersAndLook; moving that section means changing this index.
        tapRow(tags.tableView(), 2, 0);
        return pumpUntilEvent([&] { return !steps.empty() && steps.back().finished; });
    }
    void flip(pf::ui::Switch& control) {
        // The tap needs window coordinates, so the switch's bounds are converted first and the
        // centre is taken: x 250 with width 50 taps at 275.
        pf::Rect frame = control.convertRectToView(control.bounds(), nullptr);
        tap(*window, {frame.x + frame.width / 2, frame.y + frame.height / 2});
        pump();
    }

    std::vector<TagsStep> steps;
};

TEST_F(TagsSettingsTest, RowsFootersAndLook) {
    for (bool pad : {false, true}) {
        SCOPED_TRACE(idiomName(pad));
        show(pad);
        auto tags = openTags();
        EXPECT_EQ(tags->title(), "Tags");
        EXPECT_EQ(tags->backButton()->title(), "  Settings");
        EXPECT_EQ(tags->doneButton()->title(), "Done");
        pf::ui::TableView& table = tags->tableView();
        EXPECT_EQ(table.style(), pf::ui::TableViewStyle::Grouped);
        EXPECT_EQ(table.separatorColor, SettingsLook::separatorColor());
        // One expected row per section, in order: the array index is the section number.
        struct Row {
            const char* label;
            const char* footer;
            bool toggle;
            pf::ui::TableViewCellAccessoryType accessory;
        } rows[] = {
            {"Use Hashtags",
             "When an entry is saved, hashtags in the text added as native tags. Entry text is "
             "not changed.",
             true, pf::ui::TableViewCellAccessoryType::None},
            {"Tagging Tips", "", false, pf::ui::TableViewCellAccessoryType::DisclosureIndicator},
            {"Convert All Hashtags",
             "Scans all entries for hashtags and adds them as native tags. Entry text is not "
             "changed.",
             false, pf::ui::TableViewCellAccessoryType::None},
        };
        for (size_t section = 0; section < std::size(rows); ++section) {
            const Row& r = rows[section];
            SCOPED_TRACE(r.label);
            auto cell = cellAt(table, section, 0);
            // Stops here on a null cell, because the lines below dereference it.
            ASSERT_TRUE(cell);
            EXPECT_EQ(cell->reuseIdentifier(), "Cell");
            EXPECT_EQ(cell->textLabel().text(), r.label);
            EXPECT_EQ(cell->accessoryType(), r.accessory);
            // Compares identity, not looks: the first section must carry the controller's own
            // switch, and the other two must not.
            EXPECT_EQ(cell->accessoryView() == tags->convertHashtagsToggle(), r.toggle);
            EXPECT_EQ(cell->selectionStyle, pf::ui::TableViewCellSelectionStyle::None);
            EXPECT_EQ(tags->titleForFooterInSection(table, section), r.footer);
            EXPECT_EQ(tags->titleForHeaderInSection(table, section), "");
        }
        EXPECT_TRUE(tags->convertHashtagsToggle()->isOn()) << "on when never set";
        window->update();
        picture(*window, "tags-" + idiomName(pad));
        navigation->popToRootViewController(false);
        advance(1);
    }
    // The events of both passes pile up in one list, so this looks at the first event of the phone
    // pass.
    EXPECT_EQ(events.names().front(), "View Tags Page");
}

TEST_F(TagsSettingsTest, TheSwitchLogsAndWritesEveryChange) {
    show(false);
    auto tags = openTags();
    // The reference is used again after reloadData below, so the controller has to keep the same
    // switch object across a reload.
    pf::ui::Switch& toggle = *tags->convertHashtagsToggle();
    const std::vector<std::string> before = events.names();
    struct Flip {
        bool on;
        const char* event;
    } flips[] = {
        {false, "Disable Convert Hashtags"},
        {true, "Enable Convert Hashtags"},
        {false, "Disable Convert Hashtags"},
    };
    // Counting starts from what opening the page has already logged, so the checks do not depend
    // on that number.
    size_t seen = before.size();
    for (const Flip& f : flips) {
        SCOPED_TRACE(f.event);
        flip(toggle);
        EXPECT_EQ(toggle.isOn(), f.on);
        EXPECT_EQ(SettingsManager::shouldConvertHashtags(), f.on);
        std::vector<std::string> names = events.names();
        // Exactly one event per flip: if one was logged before, the sizes are 2, 3 and 4. A double
        // log or a silent flip stops the test.
        ASSERT_EQ(names.size(), ++seen);
        EXPECT_EQ(names.back(), f.event);
    }
    // A cell made again reads the setting.
    SettingsManager::setShouldConvertHashtags(true);
    // The last flip left the switch off, and the setting has since been written directly.
    // Reloading and asking for the cell gives the controller the occasion to carry the stored
    // value over to the switch.
    tags->tableView().reloadData();
    cellAt(tags->tableView(), 0, 0);
    EXPECT_TRUE(toggle.isOn());
}

TEST_F(TagsSettingsTest, ConvertingFiveNewHashtagsTagsTheFilesAndASecondRunFindsNone) {
    constexpr size_t kGenerated = 300;
    // Generated once, outside the loop, so both passes work on the same journal.
    generateJournal(kGenerated);
    for (bool pad : {false, true}) {
        SCOPED_TRACE(idiomName(pad));
        show(pad);
        std::vector<std::string> ids;
        // Only the phone pass writes entries. The pad pass is the second run over files that are
        // already tagged, so the order {false, true} matters.
        if (!pad) {
            ids = {writeEntry("Walked with #alpha and #beta by the river."),
                   writeEntry("#gamma, then #delta; at last #epsilon.")};
            waitForIndexing();
        }
        auto tags = openTags();
        // 300 + 2 = 302 in both passes, since the two written entries stay in the journal.
        const size_t entries = kGenerated + 2;
        ASSERT_TRUE(convert(*tags));
        EXPECT_EQ(events.names().back(), "Convert Existing Hashtags");
        // One callback per entry and a last one for the summary: 303 in all.
        ASSERT_EQ(steps.size(), entries + 1);
        const std::set<std::string> added{"alpha", "beta", "gamma", "delta", "epsilon"};
        for (size_t k = 1; k <= entries; ++k) {
            const TagsStep& step = steps[k - 1];
            SCOPED_TRACE(k);
            EXPECT_FALSE(step.finished);
            EXPECT_EQ(step.hud.mode, ProgressHUD::kModeDeterminate);
            EXPECT_EQ(step.hud.title, "Converting Hashtags...");
            // k counts from 1 because progress includes the entry just handled: the first step
            // shows 1/302, the last 302/302 = 1. The cast keeps the division from being an integer
            // one.
            EXPECT_NEAR(step.hud.progress, double(k) / entries, 1e-6);
            if (step.hud.subtitle != " ") {
                // The prefix is 14 characters long, so "Last Hashtag: alpha" leaves "alpha" below.
                // The assertion comes first because substr throws when the string is shorter than
                // 14. A single space is the subtitle of a step with no hashtag to show.
                ASSERT_TRUE(step.hud.subtitle.starts_with("Last Hashtag: ")) << step.hud.subtitle;
                EXPECT_TRUE(added.count(step.hud.subtitle.substr(14))) << step.hud.subtitle;
            }
        }
        const settingspages::HudState summary = steps.back().hud;
        EXPECT_TRUE(summary.shown);
        EXPECT_EQ(summary.mode, ProgressHUD::kModeCustomView);
        EXPECT_EQ(summary.subtitle, "");
        // Two hashtags in the first entry and three in the second make 5. The generated entries
        // must add none, or this total changes.
        EXPECT_EQ(summary.title, pad ? "No new hashtags to convert" : "Hashtags Converted: 5");
        EXPECT_TRUE(alertTexts().empty());
        if (!pad) {
            EXPECT_EQ(tagsOnDisk(ids[0]), (std::set<std::string>{"alpha", "beta"}));
            // The names are stored without "#", and the comma, semicolon and full stop after them
            // end the tag.
            EXPECT_EQ(tagsOnDisk(ids[1]), (std::set<std::string>{"gamma", "delta", "epsilon"}));
        }
        // Past the progress overlay's fade, before the summary's own hide.
        for (int frame = 0; frame < 30; ++frame) {
            // Thirty steps of 0.05 move the clock by 1.5 in all.
            advance(0.05);
        }
        window->update();
        picture(*window, "tags-converted-" + idiomName(pad));
        // The summary goes by itself.
        ASSERT_TRUE(pumpUntilEvent([&] {
            // The clock is moved inside the condition, so every check brings the timed hide
            // closer.
            advance(0.1);
            return !hudState().shown;
        }));
        navigation->popToRootViewController(false);
        advance(1);
    }
}

TEST_F(TagsSettingsTest, AnEmptyJournalHasNoNewHashtags) {
    show(false);
    auto tags = openTags();
    ASSERT_TRUE(convert(*tags));
    // With no entries there are no per-entry callbacks, just the finishing one: 0 + 1.
    ASSERT_EQ(steps.size(), 1u);
    EXPECT_EQ(steps[0].hud.title, "No new hashtags to convert");
}

}  // namespace

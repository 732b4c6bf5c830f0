// Every screen that writes an entry writes it as it is on disk at that moment with only its own
// change applied, and writes nothing once the entry is gone: the date editor, its weather
// answer, the tag selection, the photo sheet, the hashtag answer after the editor moved on and
// the editor's own "Done", each against a sync's download and a deletion made while it is open.
// Also the editor's write racing a download it has not heard of, and tag names that differ
// only in case.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <memory>

#include "EditorScene.h"
#include "VLCore/CoreData/VLTag.h"
#include "VLCore/Model/VLJournalPackageFile.h"
#include "capture/CaptureSettings.h"
#include "capture/PhotoPickerManager.h"
#include "platform/foundation/UserDefaults.h"
#include "platform/graphics/Image.h"
#include "screens/entry/EntryEditBaseline.h"
#include "screens/entry/FullDateViewController.h"
#include "screens/entry/MainShareViewController.h"
#include "screens/entry/TagSelectionViewController.h"
#include "tests/fakes/HttpFixture.h"
#include "tests/fakes/WeatherService.h"
#include "widgets/NavButton.h"
#include "widgets/VLNavigationController.h"

namespace {

using edittest::EditorTest;
using Dictionary = pf::Value::Dictionary;

// Serves as the place of an entry that starts with one and as the change made in the case of the
// editor's "Done". That case starts without a place, so finding the whole dictionary in the file
// proves the editor wrote it.
const Dictionary kPlace{{"Place Name", pf::Value("Pont Neuf")},
                        {"Locality", pf::Value("Paris")},
                        {"Latitude", pf::Value(48.85)},
                        {"Longitude", pf::Value(2.35)}};
// Differs from the "Base." that each entry starts with, so it shows both when the open editor has
// taken the download in and whether the later write kept it.
const char* const kTheirText = "Base. From the other device.";

// An entry with no tag list counts as not having the tag. The match is exact, so "trip" would not
// pass for "Trip".
bool has(const std::optional<std::vector<std::string>>& tags, const std::string& name) {
    return tags && std::find(tags->begin(), tags->end(), name) != tags->end();
}

// The helpers play the two sides of a conflict: download() and deleteElsewhere() change the
// package behind the screens' backs, while presented(), tapDone() and answerSheet() drive the
// screens themselves.
class EntryWritesTest : public EditorTest {
  protected:
    // Geotagging and hashtag conversion are off so that a save carries only the change under test;
    // the hashtag case switches conversion on for itself. The weather settings point at the local
    // server before any screen opens.
    EntryWritesTest() {
        SettingsManager::setShouldAutoGeoTag(false);
        SettingsManager::setShouldConvertHashtags(false);
        weatherFake = std::make_unique<vltest::WeatherService>(http, "weather-id", "ws");
        auto defaults = pf::UserDefaults::standard();
        defaults->setObject(CaptureSettings::kWeatherBaseURLKey, pf::Value(http.baseURL()));
        defaults->setObject(CaptureSettings::kWeatherClientIDKey, pf::Value("weather-id"));
        defaults->setObject(CaptureSettings::kWeatherClientSecretKey, pf::Value("ws"));
        bindEntrySheets(shell.screens().bindings());
        manager = std::make_shared<PhotoPickerManager>(&shell);
        shell.setPhotoManager(manager);
    }
    // A test may return early with a sheet still up, so whatever is presented is taken down first.
    // The shell then lets go of the photo manager, which holds a pointer back to the shell.
    ~EntryWritesTest() override {
        manager->dismissActionSheet();
        if (pf::ui::ViewController* shown = navigation->presentedViewController()) {
            (void)shown;
            navigation->dismissViewController(false);
        }
        settle();
        shell.setPhotoManager(nullptr);
    }

    // Saves through the index and waits for it, so the entry can be opened by its id as soon as
    // this returns. The failure check is an EXPECT because an ASSERT cannot be used in a function
    // that returns a value.
    std::string addFullEntry(bool photo, bool place) {
        auto file = VLJournalEntryFile::emptyJournalEntry();
        file->setString("Base.");
        file->setCreationDate(pf::Date(383832000.0));
        file->setTags(std::vector<std::string>{"Old"});
        if (place) {
            file->setLocation(kPlace);
        }
        if (photo) {
            // With x running from 0 to 63, red goes from 0 to 189 and stays within its byte.
            auto image = pf::Image::imageWithPixels(64, 48, pf::PixelFormat::RGB, [](int x, int) {
                return pf::Color{uint8_t(x * 3), 90, 150, 255};
            });
            file->setContentOfAttachment(image->JPEGRepresentation(0.8), VLEntryFileTypePhoto);
        }
        pf::Error error;
        EXPECT_TRUE(journal.index()->saveEntryFile(*file, &error)) << error.debugDescription();
        journal.waitForIndexing();
        return file->uuid();
    }
    // Another device's copy arrives, written into the package under file coordination.
    void download(const std::string& id) {
        // Starts from the file as it is now, so anything a screen has already written stays in the
        // downloaded copy. Only the text, the star and one more tag change; the date, place,
        // weather and photo are left for the screens to change.
        auto theirs = onDisk(id);
        ASSERT_TRUE(theirs);
        theirs->setString(kTheirText);
        theirs->setIsStarred(true);
        auto tags = theirs->tags().value_or(std::vector<std::string>{});
        tags.push_back("Synced");
        theirs->setTags(tags);
        pf::Error error;
        // Saved straight to the package and not by way of the index, so the app has to find out
        // for itself; callers wait for that where the case needs it.
        ASSERT_TRUE(theirs->saveToJournal(journal.package(), &error)) << error.debugDescription();
    }
    void deleteElsewhere(const std::string& id) {
        pf::Error error;
        ASSERT_TRUE(VLJournalEntryFile::removeEntry(id, journal.package(), &error))
            << error.debugDescription();
    }
    // Gives the first controller of the presented navigation stack. The result is null if nothing
    // is presented, the stack is empty or its first controller is of another type, so callers
    // check it before use.
    template <class Screen>
    std::shared_ptr<Screen> presented() {
        auto* sheet =
            dynamic_cast<pf::ui::NavigationController*>(navigation->presentedViewController());
        if (!sheet || sheet->viewControllers().empty()) {
            return nullptr;
        }
        return std::dynamic_pointer_cast<Screen>(sheet->viewControllers().front());
    }
    void tapDone(NavButton* button) {
        // A failed ASSERT leaves only this helper, and the calling step goes on. The test's loop
        // looks for the failure once the step is over.
        ASSERT_TRUE(button);
        button->btn().sendActionsForControlEvents(pf::ui::kControlEventTouchUpInside);
    }
    // Picks the button by its title, so the order of the buttons does not matter. Returns false,
    // with nothing dismissed, when there is no sheet or no button of that title.
    bool answerSheet(pf::ui::ActionSheet* sheet, const std::string& title) {
        if (!sheet) {
            return false;
        }
        for (long i = 0; i < sheet->numberOfButtons(); ++i) {
            if (sheet->buttonTitleAtIndex(i) == title) {
                sheet->dismissWithClickedButtonIndex(i, false);
                return true;
            }
        }
        return false;
    }

    // The weather fake is built on this server, so the server is declared first: members are
    // constructed in this order and destroyed in reverse.
    vltest::HttpFixture http;
    std::unique_ptr<vltest::WeatherService> weatherFake;
    std::shared_ptr<PhotoPickerManager> manager;
};

// Six cases run twice each, once against a download and once against a deletion. Each run opens a
// screen and makes its change, lets the other device act, and only then has the screen write.
// After a download both sides' changes must be in the file; after a deletion there must be no
// file.
TEST_F(EntryWritesTest, EachScreenKeepsADownloadAndLeavesADeletedEntryDeleted) {
    // Does two jobs: its tag gives the tag selection a "Trip" to offer that the edited entry
    // lacks, and it is the entry the editor moves on to in the hashtag case.
    const std::string tripEntry = addEntry("Elsewhere.", pf::Date(383000000.0), false, {"Trip"});
    // What the steps of one run hand to each other, made afresh for each run. The shared pointers
    // keep the editor and its sheets alive even if the app drops them on a deletion, so the write
    // step can still call them.
    struct Run {
        std::string id;
        std::shared_ptr<EntryEditController> editor;
        std::shared_ptr<FullDateViewController> date;
        std::shared_ptr<TagSelectionViewController> tags;
        pf::Date chosen;
        bool deleted = false;
    };
    struct Case {
        const char* screen;
        bool photo, place;
        // Opens the screen from the editor and makes its change, not yet written.
        std::function<void(Run&)> open;
        // The screen's write.
        std::function<void(Run&)> write;
        // Its change is in the file.
        std::function<void(const VLJournalEntryFile&, const Run&)> check;
    };
    // Opens the date editor from the editor and picks another day, not yet written.
    auto chooseDate = [&](Run& run) {
        run.editor->openDate();
        settle();
        run.date = presented<FullDateViewController>();
        if (!run.date) {
            return;
        }
        run.date->didSelectRowAtIndexPath(run.date->tableView(), {0, 0});
        // Cut to the whole second, as 100.9 becomes 100, because the checks compare it for
        // equality with the date read back from the file.
        run.chosen = pf::Date(std::floor(run.date->changedDate().timeIntervalSinceReferenceDate()));
    };
    const Case cases[] = {
        {"date editor", false, false,
         [&](Run& run) {
             chooseDate(run);
             ASSERT_TRUE(run.date);
         },
         [&](Run& run) {
             tapDone(run.date->doneButton());
             settle();
         },
         [](const VLJournalEntryFile& file, const Run& run) {
             EXPECT_EQ(file.creationDate(), run.chosen);
         }},
        {"weather answer of the date editor", false, true,
         [&](Run& run) {
             // The held answer leaves the request in flight while the download or deletion
             // happens, so the weather arrives for an entry that has changed since it was asked
             // for.
             weatherFake->setAnswer(vltest::Answer{
                 .body = R"({"success":true,"response":[{"ob":{"tempC":21,"tempF":70,)"
                         R"("weatherShort":"Cloudy"}}]})",
                 .contentType = "application/json",
                 .hold = true});
             chooseDate(run);
             ASSERT_TRUE(run.date);
             // "Done" writes the date; the weather's answer is held until the event.
             tapDone(run.date->doneButton());
             ASSERT_TRUE(pumpUntilEvent([&] {
                 advance(0.05);
                 return http.requestCount() >= 1;
             }));
         },
         [&](Run&) {
             http.release("/observations/closest");
             // Nothing being presented any more is the sign that the date editor is finished,
             // whichever of the two events came before.
             ASSERT_TRUE(pumpUntilEvent([&] {
                 advance(0.1);
                 return navigation->presentedViewController() == nullptr;
             }));
             settle();
         },
         [](const VLJournalEntryFile& file, const Run& run) {
             // The date was written before the download, which started from that file. Finding it
             // here shows that neither the download nor the weather's later write lost it.
             EXPECT_EQ(file.creationDate(), run.chosen);
             ASSERT_TRUE(file.weather());
             EXPECT_EQ(file.weather()->at("Description"), pf::Value("Cloudy"));
         }},
        {"tag selection", false, false,
         [&](Run& run) {
             run.editor->showTagSelectionView();
             settle();
             run.tags = presented<TagSelectionViewController>();
             ASSERT_TRUE(run.tags);
             const auto& list = run.tags->unselectedTags();
             auto trip = std::find_if(list.begin(), list.end(),
                                      [](const auto& tag) { return tag->name() == "Trip"; });
             // Must hold before the row is worked out, since a missing tag would give a row one
             // past the end of the list.
             ASSERT_NE(trip, list.end());
             auto& table = run.tags->tagsTableView();
             // Section 1 holds the unselected tags in the order of the list, so the tag's position
             // there is its row.
             pf::ui::IndexPath path{1, size_t(trip - list.begin())};
             table.scrollToRowAtIndexPath(path, pf::ui::TableViewScrollPosition::None, false);
             table.layoutIfNeeded();
             run.tags->didSelectRowAtIndexPath(table, path);
         },
         [&](Run& run) {
             tapDone(run.tags->doneButton());
             settle();
         },
         [](const VLJournalEntryFile& file, const Run&) { EXPECT_TRUE(has(file.tags(), "Trip")); }},
        {"photo sheet", true, false,
         [&](Run& run) {
             run.editor->setPicture();
             settle();
             ASSERT_TRUE(manager->currentActionSheet());
         },
         [&](Run& run) {
             // A deleted entry's editor has gone, and its sheet may have gone with it.
             const bool answered =
                 answerSheet(manager->currentActionSheet(), PhotoPickerManager::kRemovePhoto);
             ASSERT_TRUE(answered || run.deleted);
             settle();
             // Answering the sheet is only half of this step: the editor is also made to leave the
             // entry before the file is looked at.
             run.editor->showEntryDisplay();
             settle();
         },
         [](const VLJournalEntryFile& file, const Run&) {
             EXPECT_FALSE(file.attachmentNamed(VLEntryFileTypePhoto));
         }},
        {"hashtag answer after the editor moved on", false, false,
         [&](Run& run) {
             SettingsManager::setShouldConvertHashtags(true);
             // The space parts the hashtag from the text, giving "Base. #x".
             typeText(" #x");
             // Another entry taken: the save of this one waits for the hashtag question...
             run.editor->updateControllerWithEntryFile(file(tripEntry), false, false);
             settle();
             ASSERT_EQ(shownAlertTitle(), "New Hashtags Detected");
             // ...and a later one writes it as the editor leaves it.
             run.editor->updateControllerWithEntryFile(file(tripEntry), false, false);
             settle();
         },
         [&](Run&) {
             // The typed text was saved before the download replaced it, so the answer may add the
             // tag "x" but must not bring the old text back. The question has to be still up in
             // the deletion run too.
             ASSERT_TRUE(pf::ui::AlertPresentation::answer("Create Tags"));
             settle();
             SettingsManager::setShouldConvertHashtags(false);
         },
         [](const VLJournalEntryFile& file, const Run&) { EXPECT_TRUE(has(file.tags(), "x")); }},
        {"the editor's Done", false, false,
         [&](Run& run) { run.editor->getJournalEntryFile()->setLocation(kPlace); },
         [&](Run& run) {
             run.editor->showEntryDisplay();
             settle();
         },
         [](const VLJournalEntryFile& file, const Run&) {
             EXPECT_EQ(file.location(), std::optional<Dictionary>(kPlace));
         }},
    };
    for (const Case& c : cases) {
        for (const bool deletion : {false, true}) {
            SCOPED_TRACE(std::string(c.screen) + (deletion ? ", deleted" : ", downloaded"));
            Run run;
            run.id = addFullEntry(c.photo, c.place);
            run.deleted = deletion;
            run.editor = editFromShell(run.id);
            ASSERT_TRUE(run.editor);
            c.open(run);
            // An ASSERT inside a step returns from that lambda alone, so the test has to stop
            // itself here before it uses what the step failed to set up.
            if (HasFatalFailure()) {
                return;
            }
            if (deletion) {
                deleteElsewhere(run.id);
                journal.waitForIndexing();
                // The entry's row must be gone from the index first, so that the write meets a
                // deletion the app already knows of.
                ASSERT_TRUE(pumpUntilEvent([&] { return !row(run.id); }));
            } else {
                download(run.id);
                journal.waitForIndexing();
                // The open editor takes the download in, where it still shows the entry.
                ASSERT_TRUE(pumpUntilEvent([&] {
                    auto shown = run.editor->getJournalEntryFile();
                    // The first half lets the hashtag case through: its editor already shows the
                    // other entry and would never show the downloaded text.
                    return shown->uuid() != run.id || shown->string() == kTheirText;
                }));
            }
            settle();
            c.write(run);
            if (HasFatalFailure()) {
                return;
            }
            journal.waitForIndexing();
            settle();
            if (deletion) {
                EXPECT_FALSE(exists(run.id)) << "brought back";
            } else {
                auto stored = onDisk(run.id);
                ASSERT_TRUE(stored);
                EXPECT_EQ(stored->string(), kTheirText);
                EXPECT_TRUE(stored->isStarred());
                EXPECT_TRUE(has(stored->tags(), "Synced"));
                // "Synced" comes from the download and "Old" was there from the start, so a screen
                // that wrote back its own tag list whole would fail one of these checks.
                EXPECT_TRUE(has(stored->tags(), "Old"));
                c.check(*stored, run);
            }
            // Clears every alert still waiting, then the sheets and the pushed controllers, so
            // that the next run starts from the root alone.
            while (pf::ui::AlertPresentation::answer(0)) {
                settle();
            }
            manager->dismissActionSheet();
            if (navigation->presentedViewController()) {
                navigation->dismissViewController(false);
            }
            navigation->setViewControllers({root}, false);
            settle();
        }
    }
}

// A download lands just before the editor writes, before it has heard of it: the write still
// goes onto the downloaded copy.
TEST_F(EntryWritesTest, TheEditorsWriteKeepsADownloadItHasNotHeardOf) {
    const std::string id = addEntry("Base.");
    auto editor = editFromShell(id);
    ASSERT_TRUE(editor);
    // The star is changed in the editor and the time zone in the file. As the two sides touch
    // different fields, both changes must be there at the end.
    editor->toggleStarred();
    auto theirs = onDisk(id);
    theirs->setTimeZone(pf::TimeZone::named("Asia/Tokyo"));
    pf::Error error;
    ASSERT_TRUE(theirs->saveToJournal(journal.package(), &error)) << error.debugDescription();
    // No turn of the run loop in between: the editor has not heard of it.
    editor->showEntryDisplay();
    settle();
    auto stored = onDisk(id);
    ASSERT_TRUE(stored && stored->timeZone());
    EXPECT_EQ(stored->timeZone()->identifier(), "Asia/Tokyo");
    EXPECT_TRUE(stored->isStarred());
}

// Tag names that differ only in case are one tag when the two sides' changes meet.
TEST(EntryEditBaselineTags, NamesMatchWithoutRegardToCase) {
    using Tags = std::vector<std::string>;
    // "base" is the list when editing began, "ours" the editor's and "theirs" the one on disk.
    // "merged" is compared in order: with "A" added here and "B" there, the result is "Old", "B",
    // "A", theirs before ours. If both add the same tag, their spelling stays; if only we re-spell
    // one, ours replaces it in place. No value means the entry ends with no tag list, not an empty
    // one.
    struct Case {
        const char* what;
        Tags base, ours, theirs;
        std::optional<Tags> merged;
    } cases[] = {
        {"both add it, spelled apart",
         {"Old"},
         {"Old", "Travel"},
         {"Old", "travel"},
         Tags{"Old", "travel"}},
        {"removed here, re-spelled there", {"Old"}, {}, {"old"}, std::nullopt},
        {"re-spelled here", {"Old"}, {"OLD"}, {"Old", "Work"}, Tags{"OLD", "Work"}},
        {"each adds its own", {"Old"}, {"Old", "A"}, {"Old", "B"}, Tags{"Old", "B", "A"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        auto base = VLJournalEntryFile::emptyJournalEntry();
        base->setTags(c.base);
        const EntryEditBaseline baseline(*base);
        // Both sides are copies of the entry the baseline was taken from, so the tags are the only
        // difference to carry.
        VLJournalEntryFile ours(*base), theirs(*base);
        // An emptied list is set as no list at all, which is how the case of a removed tag is put.
        ours.setTags(c.ours.empty() ? std::nullopt : std::optional(c.ours));
        theirs.setTags(c.theirs);
        // Works in one direction: what changed between the baseline and "ours" is applied to
        // "theirs", which then holds the result.
        baseline.carryChanges(ours, theirs);
        EXPECT_EQ(theirs.tags(), c.merged);
    }
}

}  // namespace

// The quick writes to an existing entry made outside the editor (the list's star, the reader's
// star and tag delete, a photo picked for the entry) against a download and a deletion landing
// in the very moment each writes: the download keeps its changes with only the quick write's
// own change on top, and a deleted entry stays deleted, with no sound for a star never written.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "ReaderScene.h"
#include "VLCore/Model/VLJournalEntryFile.h"
#include "VLCore/Model/VLJournalPackageFile.h"
#include "app/settings/SettingsManager.h"
#include "capture/PhotoPickerManager.h"
#include "platform/graphics/Image.h"
#include "platform/ui/SystemSound.h"
#include "screens/entry/EntryDisplayController.h"
#include "screens/entry/EntryDisplayMetadata.h"
#include "tests/support/CoordinatedLander.h"

using namespace readertest;

namespace {

// Differs from the "Base." that addTagged saves, so the text alone tells whether the download or
// an older copy ended up on disk.
const char* const kTheirText = "From the other device.";
// Compared with the stem of a played file's path, so both names stand without folder or extension.
const char* const kStarOnSound = "vorlin-027-De";
const char* const kStarOffSound = "vorlin-026-Da";

// An entry with no tags at all counts as not having the tag, so a check that a tag is gone needs a
// second check that another tag is still there.
bool has(const std::optional<std::vector<std::string>>& tags, const std::string& name) {
    return tags && std::find(tags->begin(), tags->end(), name) != tags->end();
}

// The editor a picked photo opens, keeping the file it was given.
class FileRecordingEditor : public RecordingEditor {
  public:
    void updateControllerWithEntryFile(std::shared_ptr<VLJournalEntryFile> file, bool isNew,
                                       bool checkPhotoLocation) override {
        // The base gets the file first. After the move below, the parameter is null.
        RecordingEditor::updateControllerWithEntryFile(file, isNew, checkPhotoLocation);
        files.push_back(std::move(file));
    }
    // One element per call, so a size of one shows that the editor was given a file exactly once.
    std::vector<std::shared_ptr<VLJournalEntryFile>> files;
};

using Lander = vltest::CoordinatedLander;

// Each quick write runs while a Lander holds a download or deletion ready for the same entry's
// files. The fixture supplies both sides: addTagged makes the entry, download and deleteElsewhere
// change it in the package, and onDisk, the recorded sounds and the recorded editors show what
// came of it.
class QuickWritesTest : public ReaderTest {
  protected:
    QuickWritesTest() {
        shell.screens().bindings().entryEditor = [this](const std::string&) {
            auto made = std::make_shared<FileRecordingEditor>();
            editor = made;
            // Keeps each editor made during a run, where the inherited pointer holds just the
            // latest, so a second one opened by mistake shows up in the count.
            editors.push_back(made);
            return made;
        };
        manager = std::make_shared<PhotoPickerManager>(&shell);
        shell.setPhotoManager(manager);
        pf::ui::SystemSound::installRecorder(sounds);
        // The star checks expect a recorded sound, so the setting is turned on here and not left
        // to its earlier value.
        SettingsManager::setShouldPlaySoundEffects(true);
    }
    // Runs before the members are released, so the recorder and the manager are unhooked while
    // both still exist.
    ~QuickWritesTest() override {
        pf::ui::SystemSound::installRecorder(nullptr);
        shell.setPhotoManager(nullptr);
    }

    std::string addTagged() {
        auto file = VLJournalEntryFile::emptyJournalEntry();
        file->setString("Base.");
        file->setCreationDate(day(0));
        // Two tags, so that deleting "Old" can be told apart from losing the whole list.
        file->setTags(std::vector<std::string>{"Old", "Kept"});
        pf::Error error;
        EXPECT_TRUE(journal.index()->saveEntryFile(*file, &error)) << error.debugDescription();
        journal.waitForIndexing();
        return file->uuid();
    }
    std::vector<pf::URL> filesOf(const std::string& id) {
        // The order matters: the picked photo's check takes the photo's URL with back().
        return {*VLJournalEntryFile::URLForEntryID(id, VLEntryFileTypeEntry, journal.package()),
                *VLJournalEntryFile::URLForEntryID(id, VLEntryFileTypePhoto, journal.package())};
    }
    std::shared_ptr<VLJournalEntryFile> onDisk(const std::string& id) {
        // Reads from the package and not the index, so the checks see what was really stored.
        return VLJournalEntryFile::journalEntryByReadingEntry(id, journal.package());
    }
    // Another device's copy, written into the package under file coordination: new text and
    // one more tag; the star as it was.
    void download(const std::string& id) {
        auto theirs = onDisk(id);
        ASSERT_TRUE(theirs);
        theirs->setString(kTheirText);
        // Built on the stored tags: "Old" and "Kept" become "Old", "Kept", "Synced". The quick
        // write must then change this list and not the one it may have read earlier.
        auto tags = theirs->tags().value_or(std::vector<std::string>{});
        tags.push_back("Synced");
        theirs->setTags(tags);
        pf::Error error;
        ASSERT_TRUE(theirs->saveToJournal(journal.package(), &error)) << error.debugDescription();
    }
    void deleteElsewhere(const std::string& id) {
        pf::Error error;
        ASSERT_TRUE(VLJournalEntryFile::removeEntry(id, journal.package(), &error))
            << error.debugDescription();
    }
    // Star sounds in the order played, repeats included, with other sounds left out. A star that
    // sounded twice gives two names and fails the comparison with a single one.
    std::vector<std::string> starSounds() const {
        std::vector<std::string> names;
        for (const auto& play : sounds->plays) {
            std::string name = std::filesystem::path(play.path).stem().string();
            if (name == kStarOnSound || name == kStarOffSound) {
                names.push_back(name);
            }
        }
        return names;
    }
    static pf::Value::Data photoData() {
        auto image = pf::Image::imageWithPixels(64, 48, pf::PixelFormat::RGB, [](int x, int y) {
            // The largest values are 63 * 3 = 189 and 47 * 4 = 188, so neither channel wraps
            // around in eight bits.
            return pf::Color{uint8_t(x * 3), uint8_t(y * 4), 150, 255};
        });
        return *image->JPEGRepresentation(0.8);
    }

    std::shared_ptr<PhotoPickerManager> manager;
    std::shared_ptr<pf::ui::SystemSoundRecorder> sounds =
        std::make_shared<pf::ui::SystemSoundRecorder>();
    std::vector<std::shared_ptr<FileRecordingEditor>> editors;
};

TEST_F(QuickWritesTest, EachKeepsADownloadAndLeavesADeletedEntryDeleted) {
    // The cases capture this by reference, so it is made before them and outlives them.
    const pf::Value::Data picked = photoData();
    struct Run {
        std::string id;
        std::shared_ptr<EntryDisplayManagingController> reader;
        bool deleted = false;
    };
    struct Case {
        const char* write;
        // When false, run.reader stays null and the case's functions must not use it.
        bool inReader;
        // The quick write, made on the main thread.
        std::function<void(Run&)> write_;
        // Its own change is in the downloaded copy, and what shows follows it.
        std::function<void(const VLJournalEntryFile&, const Run&)> check;
        // Nothing of it shows for a deleted entry.
        std::function<void(const Run&)> checkGone;
    };
    // Shared by both star cases. The exact list also rules out an off sound or a second on sound.
    auto starred = [&](const VLJournalEntryFile& stored, const Run&) {
        EXPECT_TRUE(stored.isStarred());
        EXPECT_EQ(starSounds(), std::vector<std::string>{kStarOnSound});
    };
    auto noStarSound = [&](const Run&) { EXPECT_TRUE(starSounds().empty()); };
    const Case cases[] = {
        {"list star", false, [&](Run& run) { shell.starEntryForUUID(run.id); }, starred,
         noStarSound},
        {"reader star", true,
         [&](Run& run) { run.reader->currentEntryController->toggleStarred(); },
         [&](const VLJournalEntryFile& stored, const Run& run) {
             starred(stored, run);
             EXPECT_TRUE(run.reader->currentEntryController->favButton().isSelected());
         },
         [&](const Run& run) {
             noStarSound(run);
             EXPECT_FALSE(run.reader->currentEntryController->favButton().isSelected());
         }},
        {"reader tag delete", true,
         [&](Run& run) { run.reader->currentEntryController->metadata().deleteTag("Old"); },
         [](const VLJournalEntryFile& stored, const Run&) {
             EXPECT_FALSE(has(stored.tags(), "Old"));
             EXPECT_TRUE(has(stored.tags(), "Kept"));
         },
         [](const Run&) {}},
        {"picked photo", false,
         [&](Run& run) {
             // finalizePhotoEntry takes just the photo's bytes, so the entry it belongs to has to
             // be set beforehand.
             SettingsManager::setCameraPlusEntryId(run.id);
             manager->finalizePhotoEntry(picked);
         },
         [&](const VLJournalEntryFile& stored, const Run& run) {
             const pf::Value::Data* photo = stored.contentOfAttachmentNamed(VLEntryFileTypePhoto);
             ASSERT_TRUE(photo);
             EXPECT_FALSE(photo->empty());
             // The editor opens on the entry as written: the download and the photo.
             ASSERT_EQ(editors.size(), 1u);
             ASSERT_EQ(editors.back()->files.size(), 1u);
             const auto& opened = editors.back()->files.back();
             ASSERT_TRUE(opened);
             EXPECT_EQ(opened->uuid(), run.id);
             EXPECT_EQ(opened->string(), kTheirText);
             EXPECT_TRUE(opened->attachmentNamed(VLEntryFileTypePhoto));
         },
         [&](const Run& run) {
             // The photo has a file of its own, so it is checked apart from the entry, whose
             // absence the loop has already checked.
             EXPECT_FALSE(std::filesystem::exists(filesOf(run.id).back().path()))
                 << "a photo written for the deleted entry";
             // The photo is not dropped: after the load error it goes into a new entry.
             ASSERT_EQ(editors.size(), 1u) << "the photo was dropped";
             ASSERT_EQ(editors.back()->files.size(), 1u);
             const auto& opened = editors.back()->files.back();
             ASSERT_TRUE(opened);
             EXPECT_NE(opened->uuid(), run.id) << "an editor opened on the deleted entry";
             EXPECT_TRUE(opened->attachmentNamed(VLEntryFileTypePhoto));
             EXPECT_EQ(pf::ui::AlertPresentation::shown().size(), 1u) << "no load error shown";
             // Answered here because the loop expects no alert to be left once the check returns.
             // Settling between answers lets a following alert come up and be answered too.
             while (pf::ui::AlertPresentation::answer(0)) {
                 settle();
             }
         }},
    };
    for (const Case& c : cases) {
        for (const bool deletion : {false, true}) {
            SCOPED_TRACE(std::string(c.write) + (deletion ? ", deleted" : ", downloaded"));
            Run run;
            run.id = addTagged();
            run.deleted = deletion;
            if (c.inReader) {
                run.reader = openReader(run.id);
                ASSERT_TRUE(run.reader);
                ASSERT_TRUE(pageShown(*run.reader));
            }
            settle();
            journal.waitForIndexing();
            // Cleared after the reader has opened and indexing is done, so the counts cover the
            // quick write alone.
            sounds->plays.clear();
            editors.clear();

            bool landed = false;
            {
                // Set up last, right before the write, and gone before the checks below read the
                // entry's files.
                Lander lander(filesOf(run.id), [&] {
                    if (deletion) {
                        deleteElsewhere(run.id);
                    } else {
                        download(run.id);
                    }
                });
                c.write_(run);
                landed = lander.finish();
            }
            // Without a landing there was no clash, and the checks below would prove nothing about
            // one.
            ASSERT_TRUE(landed) << "the write never reached the entry's files";
            journal.waitForIndexing();
            settle();

            if (deletion) {
                EXPECT_FALSE(VLJournalEntryFile::existsEntry(run.id, journal.package()))
                    << "brought back";
                c.checkGone(run);
            } else {
                auto stored = onDisk(run.id);
                ASSERT_TRUE(stored);
                // A write that saved its own older copy whole would bring back "Base." and lose
                // "Synced".
                EXPECT_EQ(stored->string(), kTheirText) << "the download was lost";
                EXPECT_TRUE(has(stored->tags(), "Synced")) << "the download was lost";
                c.check(*stored, run);
            }
            EXPECT_TRUE(pf::ui::AlertPresentation::shown().empty());
            // The expectation above doesn't stop the test, so a stray alert is cleared before it
            // can spoil the next run.
            while (pf::ui::AlertPresentation::answer(0)) {
                settle();
            }
            // Takes the reader off the screen, so the next run's landing doesn't meet a page still
            // showing this entry.
            navigation->setViewControllers({list}, false);
            settle();
        }
    }
}

}  // namespace

// A "vorlin://post" link handed over by another program through the instance channel, against
// the real shell and the real editor: the editor opens with the text, and no entry file is
// written until the user acts; a second link waits until "Done" has written the first.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <atomic>
#include <filesystem>
#include <thread>

#include "platform/ui/InstanceChannel.h"
#include "tests/screens/entry/EditorScene.h"

namespace {

class PostURLTest : public edittest::EditorTest {
  protected:
    PostURLTest() {
        SettingsManager::setShouldAutoGeoTag(false);
        SettingsManager::setShouldConvertHashtags(false);
        pf::ui::InstanceChannel::setHandOverWaitLimit(300);
    }
    ~PostURLTest() override {
        pf::ui::Application::shared().setInstanceChannelPath("");
        pf::ui::InstanceChannel::setHandOverWaitLimit(3);
    }
    size_t entryFiles() {
        size_t count = 0;
        std::error_code error;
        for (const auto& item : std::filesystem::directory_iterator(entriesFolder(), error)) {
            count += item.path().extension() == ".vlentry" ? 1 : 0;
        }
        return count;
    }
    // Another copy of the program started with `url`: it hands the URL over and leaves.
    void handOver(const std::string& url) {
        pf::ui::Application& app = pf::ui::Application::shared();
        std::atomic<int> handed{-1};
        std::thread copy([&] {
            handed =
                app.offerToRunningInstance({"vorlin", url}) == pf::ui::InstanceChannel::Offer::Taken
                    ? 1
                    : 0;
        });
        EXPECT_TRUE(pumpUntilEvent([&] { return handed >= 0; }));
        copy.join();
        EXPECT_EQ(handed, 1);
    }
};

TEST_F(PostURLTest, AHandedOverLinkOpensTheEditorAndWritesNothingUntilTheUserTypes) {
    pf::ui::Application& app = pf::ui::Application::shared();
    ::chmod(container.rootPath().c_str(), 0700);
    app.setInstanceChannelPath(container.rootPath() + "/vorlin.sock");
    ASSERT_TRUE(app.listenForOtherInstances());

    handOver("vorlin://post?entry=Written%20by%20a%20script");
    ASSERT_TRUE(pumpUntilEvent([&] {
        auto editor = topEditor();
        return editor && editor->isViewLoaded() &&
               editor->entryField->text() == "Written by a script";
    }));
    auto editor = topEditor();
    const std::string id = editor->getJournalEntryFile()->uuid();
    // Time passes, the application goes to the background and comes back: nothing is written.
    for (int i = 0; i < 20; ++i) {
        advance(1);
    }
    pf::NotificationCenter::defaultCenter().post(
        pf::ui::kApplicationDidEnterBackgroundNotification);
    settle();
    EXPECT_EQ(entryFiles(), 0u);
    EXPECT_FALSE(exists(id));

    // A second link waits its turn: the first stays in the editor, and nothing is written.
    handOver("vorlin://post?entry=Second%20script");
    settle();
    ASSERT_EQ(topEditor(), editor);
    EXPECT_EQ(editor->entryField->text(), "Written by a script");
    EXPECT_EQ(entryFiles(), 0u);

    // The user's key, then "Done": the entry is theirs and is written; then the second shows.
    typeText("!");
    settle();
    EXPECT_EQ(entryFiles(), 0u);
    editor->showEntryDisplay();
    settle();
    ASSERT_TRUE(exists(id));
    EXPECT_EQ(onDisk(id)->string(), "Written by a script!");
    ASSERT_TRUE(pumpUntilEvent([&] {
        auto shown = topEditor();
        return shown && shown->entryField->text() == "Second script";
    }));
    EXPECT_EQ(entryFiles(), 1u);
    const std::string second = topEditor()->getJournalEntryFile()->uuid();
    topEditor()->showEntryDisplay();
    settle();
    ASSERT_TRUE(exists(second));
    EXPECT_EQ(onDisk(second)->string(), "Second script");
    EXPECT_EQ(entryFiles(), 2u);
}

}  // namespace

// Moving the journal into iCloud and back through the shell, in a real container: the package
// merged to its new place under the progress overlay, the data model reopened there, a failed
// merge reopening it where it was, and the packages the journal leaves set aside, never deleted,
// so that a move back cannot bring back an entry deleted meanwhile.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "VLCore/Model/VLJournalEntryFile.h"
#include "VLCore/Model/VLJournalIndex.h"
#include "VLCore/Model/VLJournalPackageFile.h"
#include "app/settings/SettingsManager.h"
#include "app/shell/HUDManager.h"
#include "app/shell/VorlinAppDelegate.h"
#include "platform/foundation/UbiquityContainer.h"
#include "platform/ui/AlertPresentation.h"
#include "platform/ui/Application.h"
#include "platform/ui/NavigationController.h"
#include "platform/ui/Window.h"
#include "tests/support/TempContainer.h"
#include "tests/support/ui/InterfaceTest.h"
#include "widgets/ProgressHUD.h"

namespace fs = std::filesystem;

namespace {

class JournalMovesTest : public vltest::ui::InterfaceTest {
  protected:
    JournalMovesTest() {
        pf::ui::Application::shared().setDelegate(&shell);
        shell.setHudManager(hud);
        window = std::make_shared<pf::ui::Window>();
        auto root = std::make_shared<pf::ui::ViewController>();
        window->setRootViewController(pf::ui::NavigationController::withRoot(root));
        window->makeKeyAndVisible();
        shell.setWindow(window);
        // A local journal first; iCloud comes on afterwards, as on a device that enables it.
        EXPECT_TRUE(shell.setupDataModel());
        pf::UbiquityContainer::setAvailable(true);
    }
    ~JournalMovesTest() override {
        advance(3);
        shell.tearDownDataModel();
        pump();
        window->setRootViewController(nullptr);
        pf::ui::Application::shared().setDelegate(nullptr);
    }

    std::string local() const { return container->documentsPath() + "/Journal.vorlin"; }
    std::string iCloudDocuments() const {
        return container->ubiquityPath() + "/" + pf::UbiquityContainer::kDefaultIdentifier +
               "/Documents";
    }
    std::string opened() const { return shell.journalFile()->packageURL().path(); }

    std::string save(const std::string& text) {
        auto file = VLJournalEntryFile::emptyJournalEntry();
        file->setString(text);
        pf::Error error;
        EXPECT_TRUE(shell.journalIndex()->saveEntryFile(*file, &error)) << error.debugDescription();
        return file->uuid();
    }
    static bool holds(const std::string& package, const std::string& uuid) {
        return fs::exists(package + "/entries/" + uuid + ".vlentry");
    }
    std::vector<std::string> setAside() const {
        std::vector<std::string> found;
        std::error_code ec;
        for (const auto& item : fs::directory_iterator(shell.setAsideDirectory(), ec)) {
            found.push_back(item.path().string());
        }
        std::sort(found.begin(), found.end());
        return found;
    }

    // Runs a move to its end; the error it handed, if any.
    std::optional<pf::Error> move(bool intoiCloud) {
        auto result = std::make_shared<std::optional<std::optional<pf::Error>>>();
        auto handler = [result](const pf::Error* error) {
            *result = error ? std::optional<pf::Error>(*error) : std::nullopt;
        };
        if (intoiCloud) {
            shell.moveJournalToiCloudWithCompletionHandler(handler);
        } else {
            shell.moveJournalFromiCloudWithCompletionHandler(handler);
        }
        EXPECT_TRUE(pumpUntilEvent(
            [&] { return result->has_value() || !pf::ui::AlertPresentation::shown().empty(); }));
        if (!result->has_value()) {
            // A failed merge asks first; "Cancel" keeps the journal where it was.
            EXPECT_TRUE(pf::ui::AlertPresentation::answer(std::string("Cancel")));
            advance(1);
            EXPECT_TRUE(pumpUntilEvent([&] { return result->has_value(); }));
        }
        waitForIndex();
        return result->value_or(std::nullopt);
    }
    // The index of the package opened last has caught up with its files: until its full refresh
    // ends, a row may still be missing, or left over from the package before.
    void waitForIndex() {
        if (shell.journalIndex()) {
            EXPECT_TRUE(pumpUntilEvent([&] { return shell.journalIndex()->isIdle(); }));
        }
    }
    bool overlayInWindow() const {
        for (const auto& view : window->subviews()) {
            if (dynamic_cast<ProgressHUD*>(view.get())) {
                return true;
            }
        }
        return false;
    }
    std::string hudTitle() const {
        auto shown = hud->HUD();
        return shown ? shown->labelText().value_or("") : "";
    }

    vltest::TempContainer container;
    std::shared_ptr<HUDManager> hud = std::make_shared<HUDManager>();
    VorlinAppDelegate shell;
    std::shared_ptr<pf::ui::Window> window;
};

TEST_F(JournalMovesTest, AnEntryDeletedInICloudStaysDeletedAfterTheMoveBack) {
    std::string kept = save("kept");
    std::string deleted = save("deleted in iCloud");
    ASSERT_EQ(opened(), local());

    shell.moveJournalToiCloudWithCompletionHandler(nullptr);
    EXPECT_TRUE(shell.isMovingJournal());
    EXPECT_FALSE(shell.journalIndex()) << "torn down while merging";
    EXPECT_EQ(hudTitle(), "Enabling iCloud");
    ASSERT_TRUE(pumpUntilEvent([&] { return !shell.isMovingJournal(); }));
    waitForIndex();
    std::string iCloud = iCloudDocuments() + "/Journal_vorlin";
    ASSERT_EQ(opened(), iCloud);
    EXPECT_TRUE(shell.ubiquitySync());
    EXPECT_EQ(hudTitle(), "iCloud Enabled");
    EXPECT_TRUE(holds(iCloud, kept) && holds(iCloud, deleted));
    // The local source is set aside, whole, under a dated name.
    EXPECT_FALSE(fs::exists(local()));
    std::vector<std::string> aside = setAside();
    ASSERT_EQ(aside.size(), 1u);
    EXPECT_TRUE(holds(aside[0], kept) && holds(aside[0], deleted));
    EXPECT_NE(fs::path(aside[0]).filename().string().find("Journal 20"), std::string::npos)
        << aside[0];

    pf::Error error;
    ASSERT_TRUE(
        shell.journalIndex()->deleteEntry(shell.journalIndex()->entryWithUuid(deleted), &error))
        << error.debugDescription();
    ASSERT_FALSE(holds(iCloud, deleted));

    shell.moveJournalFromiCloudWithCompletionHandler(nullptr);
    EXPECT_EQ(hudTitle(), "Disabling iCloud");
    ASSERT_TRUE(pumpUntilEvent([&] { return !shell.isMovingJournal(); }));
    waitForIndex();
    EXPECT_EQ(hudTitle(), "iCloud Disabled");
    EXPECT_EQ(opened(), local());
    EXPECT_TRUE(holds(local(), kept));
    EXPECT_FALSE(holds(local(), deleted)) << "the deleted entry came back";
    EXPECT_FALSE(shell.journalIndex()->entryWithUuid(deleted));
    EXPECT_TRUE(holds(iCloud, kept)) << "the iCloud package stays";
    // Still there, and no package search finds it.
    EXPECT_EQ(setAside(), aside);
    EXPECT_TRUE(holds(aside[0], deleted));
    SettingsManager::setJournalPackageURL(std::nullopt);
    EXPECT_NE(shell.journalPackageURL().path(), aside[0]);
    for (const std::string& folder : {iCloudDocuments(), container->documentsPath()}) {
        for (const pf::URL& found :
             VLJournalPackageFile::findJournalURLsInDirectory(pf::URL::fileURL(folder, true))) {
            EXPECT_NE(found.path(), aside[0]);
        }
    }
}

TEST_F(JournalMovesTest, AStaleLocalPackageIsSetAsideBeforeTheMoveOut) {
    std::string first = save("first");
    ASSERT_EQ(move(true), std::nullopt);
    // A local package as an older build left it, with an entry deleted in iCloud since.
    std::string stale = save("deleted later");
    fs::create_directories(local() + "/entries");
    fs::copy_file(iCloudDocuments() + "/Journal_vorlin/entries/" + stale + ".vlentry",
                  local() + "/entries/" + stale + ".vlentry");
    pf::Error error;
    ASSERT_TRUE(
        shell.journalIndex()->deleteEntry(shell.journalIndex()->entryWithUuid(stale), &error));

    ASSERT_EQ(move(false), std::nullopt);
    EXPECT_TRUE(holds(local(), first));
    EXPECT_FALSE(holds(local(), stale));
    std::vector<std::string> aside = setAside();
    ASSERT_EQ(aside.size(), 2u) << "the source of the move in, and the stale copy";
    EXPECT_TRUE(holds(aside[0], stale) || holds(aside[1], stale));
}

TEST_F(JournalMovesTest, AFailedMergeReopensTheJournalWhereItWasAndHandsTheError) {
    std::string entry = save("stays local");
    // A file where the iCloud package must go: the merge cannot open its target.
    std::string target = iCloudDocuments() + "/Journal_vorlin";
    fs::create_directories(iCloudDocuments());
    container.writeFile(target.substr(container.rootPath().size() + 1), "in the way");

    std::optional<pf::Error> error = move(true);
    ASSERT_TRUE(error);
    EXPECT_EQ(opened(), local());
    EXPECT_TRUE(shell.journalIndex());
    EXPECT_FALSE(shell.ubiquitySync());
    EXPECT_TRUE(holds(local(), entry));
    EXPECT_TRUE(setAside().empty()) << "nothing set aside when nothing moved";
    EXPECT_EQ(SettingsManager::journalPackageURL()->path(), local());
    advance(0.5);
    advance(0.5);  // the fade, which starts once the hide is due
    EXPECT_EQ(hudTitle(), "") << "the overlay is gone";
    EXPECT_FALSE(overlayInWindow()) << "and off the window";

    // Out of iCloud while the journal is local: refused, nothing torn down.
    error = move(false);
    ASSERT_TRUE(error);
    EXPECT_EQ(opened(), local());
}

}  // namespace

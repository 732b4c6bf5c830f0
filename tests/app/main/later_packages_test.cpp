// Journal packages made or opened after the start's claim, with the shell guarded as the
// program guards it: the first journal of an empty container and each move's new place are
// locked by this copy once made, and a new place another process holds is not merged into.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/file.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <fstream>
#include <memory>
#include <optional>
#include <string>

#include "VLCore/Model/VLJournalEntryFile.h"
#include "VLCore/Model/VLJournalIndex.h"
#include "VLCore/Model/VLJournalPackageFile.h"
#include "app/main/JournalClaim.h"
#include "app/settings/SettingsManager.h"
#include "app/shell/VorlinAppDelegate.h"
#include "platform/foundation/FileLock.h"
#include "platform/foundation/UbiquityContainer.h"
#include "platform/ui/AlertPresentation.h"
#include "platform/ui/AlertView.h"
#include "platform/ui/Application.h"
#include "platform/ui/NavigationController.h"
#include "platform/ui/Window.h"
#include "tests/support/TempContainer.h"
#include "tests/support/ui/InterfaceTest.h"

namespace fs = std::filesystem;

namespace {

// The kernel's short name of this test program, which a process it forks goes by too.
std::string ownCommandName() {
    std::ifstream comm("/proc/self/comm");
    std::string name;
    std::getline(comm, name);
    return name;
}

// Another process holding the lock of a folder until it goes.
class OtherHolder {
  public:
    explicit OtherHolder(const std::string& folder) {
        int ready[2];
        if (::pipe2(release_, O_CLOEXEC) != 0 || ::pipe2(ready, O_CLOEXEC) != 0) {
            return;
        }
        pid_ = ::fork();
        if (pid_ == 0) {
            ::close(release_[1]);  // or the read below would never see the end
            const int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY);
            const char locked = fd >= 0 && ::flock(fd, LOCK_EX) == 0 ? 1 : 0;
            if (::write(ready[1], &locked, 1) != 1) {
                ::_exit(1);
            }
            char byte;
            while (::read(release_[0], &byte, 1) < 0 && errno == EINTR) {
            }
            ::_exit(0);
        }
        ::close(ready[1]);
        char locked = 0;
        held_ = pid_ > 0 && ::read(ready[0], &locked, 1) == 1 && locked == 1;
        ::close(ready[0]);
        ::close(release_[0]);
    }
    ~OtherHolder() {
        ::close(release_[1]);
        if (pid_ > 0) {
            ::waitpid(pid_, nullptr, 0);
        }
    }
    bool held() const { return held_; }
    pid_t pid() const { return pid_; }

  private:
    int release_[2] = {-1, -1};
    pid_t pid_ = -1;
    bool held_ = false;
};

class LaterPackagesTest : public vltest::ui::InterfaceTest {
  protected:
    LaterPackagesTest() {
        claim = vlmain::claimJournal(std::nullopt, false, true);
        EXPECT_EQ(claim.outcome, vlmain::JournalClaim::Outcome::Claimed) << claim.message;
        shell.setPackageGuard([this](const std::string& package, pf::Error* error) {
            return vlmain::holdLaterPackage(claim, package, error);
        });
        pf::ui::Application::shared().setDelegate(&shell);
        window = std::make_shared<pf::ui::Window>();
        window->setRootViewController(
            pf::ui::NavigationController::withRoot(std::make_shared<pf::ui::ViewController>()));
        window->makeKeyAndVisible();
        shell.setWindow(window);
    }
    ~LaterPackagesTest() override {
        while (pf::ui::AlertPresentation::answer(0)) {
            advance(1);
        }
        shell.tearDownDataModel();
        pump();
        window->setRootViewController(nullptr);
        pf::ui::Application::shared().setDelegate(nullptr);
    }

    std::string local() const { return container->documentsPath() + "/Journal.vorlin"; }
    std::string inICloud() const {
        return container->ubiquityPath() + "/" + pf::UbiquityContainer::kDefaultIdentifier +
               "/Documents/Journal_vorlin";
    }
    static bool heldHere(const std::string& package) {
        std::optional<pf::FileLock::Holder> holder = pf::FileLock::holderOf(package);
        return holder && holder->pid == ::getpid();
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
        EXPECT_TRUE(pumpUntilEvent([&] { return result->has_value(); }));
        if (shell.journalIndex()) {
            EXPECT_TRUE(pumpUntilEvent([&] { return shell.journalIndex()->isIdle(); }));
        }
        return result->value_or(std::nullopt);
    }

    vltest::TempContainer container;
    vlmain::JournalClaim claim;
    VorlinAppDelegate shell;
    std::shared_ptr<pf::ui::Window> window;
};

TEST_F(LaterPackagesTest, TheFirstJournalAndEachMovesNewPlaceAreLockedOnceMade) {
    ASSERT_FALSE(fs::exists(local()));
    ASSERT_TRUE(shell.setupDataModel());
    EXPECT_TRUE(heldHere(local())) << "the first journal, made after the claim, is not locked";

    pf::UbiquityContainer::setAvailable(true);
    ASSERT_EQ(move(true), std::nullopt);
    ASSERT_EQ(shell.journalFile()->packageURL().path(), inICloud());
    EXPECT_TRUE(heldHere(inICloud())) << "the journal's place in iCloud is not locked";

    ASSERT_EQ(move(false), std::nullopt);
    ASSERT_EQ(shell.journalFile()->packageURL().path(), local());
    EXPECT_TRUE(heldHere(local())) << "the journal made again out of iCloud is not locked";
    pf::UbiquityContainer::setAvailable(false);
}

// A package at the new place that another copy holds (reaching it another way) is that copy's:
// the move writes nothing into it, says whose it is, and the journal stays where it was.
TEST_F(LaterPackagesTest, AMoveToAPlaceAnotherCopyHoldsLeavesTheJournalWhereItIs) {
    ASSERT_TRUE(shell.setupDataModel());
    auto entry = VLJournalEntryFile::emptyJournalEntry();
    entry->setString("Stays here.");
    ASSERT_TRUE(shell.journalIndex()->saveEntryFile(*entry));
    ASSERT_TRUE(fs::create_directories(inICloud() + "/entries"));
    OtherHolder other(inICloud());
    ASSERT_TRUE(other.held());

    pf::UbiquityContainer::setAvailable(true);
    std::optional<pf::Error> error = move(true);
    ASSERT_TRUE(error);
    EXPECT_NE(error->localizedDescription.find("The journal " + inICloud() + " is in use by "),
              std::string::npos)
        << error->localizedDescription;
    EXPECT_TRUE(fs::is_empty(inICloud() + "/entries")) << "merged into another copy's journal";
    // Said, not only handed to the switch that asked.
    ASSERT_EQ(pf::ui::AlertPresentation::shown().size(), 1u);
    auto* alert = dynamic_cast<pf::ui::AlertView*>(pf::ui::AlertPresentation::shown()[0].get());
    ASSERT_TRUE(alert);
    EXPECT_EQ(alert->title, "iCloud Enable Failed");
    EXPECT_NE(alert->message.find("The journal " + inICloud() + " is in use by process "),
              std::string::npos)
        << alert->message;
    advance(1);
    window->update();
    picture(*window, "move-to-a-held-place");
    ASSERT_TRUE(shell.journalFile());
    EXPECT_EQ(shell.journalFile()->packageURL().path(), local());
    EXPECT_TRUE(fs::exists(local() + "/entries/" + entry->uuid() + ".vlentry"));
    pf::UbiquityContainer::setAvailable(false);
}

// A journal the start did not lock (remembered where no journal folder is) that another process
// holds by the time the data model opens it is not opened: an alert says whose it is.
TEST_F(LaterPackagesTest, AJournalAnotherProcessHoldsWhenItIsOpenedIsLeftAlone) {
    const std::string remembered = container.rootPath() + "/Elsewhere/Mine.vorlin";
    ASSERT_TRUE(fs::create_directories(remembered + "/entries"));
    SettingsManager::setJournalPackageURL(pf::URL::fileURL(remembered, true));
    OtherHolder other(remembered);
    ASSERT_TRUE(other.held());

    EXPECT_FALSE(shell.setupDataModel());
    EXPECT_FALSE(shell.journalIndex());
    EXPECT_FALSE(fs::exists(container->documentsPath() + "/Journal.sqlite"))
        << "an index was made for another copy's journal";
    ASSERT_EQ(pf::ui::AlertPresentation::shown().size(), 1u);
    auto* alert = dynamic_cast<pf::ui::AlertView*>(pf::ui::AlertPresentation::shown()[0].get());
    ASSERT_TRUE(alert);
    EXPECT_EQ(alert->title, "The journal " + remembered + " is in use by process " +
                                std::to_string(other.pid()) + " (" + ownCommandName() +
                                "), which is not a copy of Vorlin.");
    EXPECT_EQ(alert->message, "End it, then try again.");
}

}  // namespace

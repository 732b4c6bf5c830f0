// A real window on a private X display (Qt's xcb platform): the main interface over the
// demonstration journal, a second copy of the executable handing its URL to this one, and the
// window closed by the user ending the run with status 0 after the delegate heard it terminate.
#include <gtest/gtest.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QWidget>

#include <cstdlib>
#include <functional>
#include <string>
#include <typeinfo>
#include <vector>

#include "VLCore/Model/VLJournalEntryFile.h"
#include "app/main/ScreenBindings.h"
#include "app/shell/VorlinAppDelegate.h"
#include "platform/dispatch/DispatchQueue.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/ui/Application.h"
#include "platform/ui/InstanceChannel.h"
#include "platform/ui/Window.h"
#include "tests/support/TempContainer.h"
#include "tests/support/journal/DemoJournalFixture.h"
#include "tests/support/ui/XvfbDisplay.h"

extern char** environ;

// Qt's X platform and the libraries it loads keep allocations for the process's lifetime.
extern "C" const char* __lsan_default_suppressions() {
    return "leak:libfontconfig.so\nleak:libQt6Core.so\nleak:libQt6Gui.so\nleak:libqxcb.so\n"
           "leak:libQt6XcbQpa.so\nleak:libxcb\nleak:libX11\nleak:libglib-2.0.so\n"
           "leak:libdbus-1.so\nleak:libQt6WebEngineCore.so\n";
}

namespace {

class RecordingEditor : public pf::ui::ViewController, public ShellEntryEditor {
  public:
    void updateControllerWithEntryFile(std::shared_ptr<VLJournalEntryFile> file, bool,
                                       bool) override {
        if (file) {
            texts.push_back(file->string());
        }
    }
    static inline std::vector<std::string> texts;
};

bool onPath(const std::string& program) {
    const char* path = std::getenv("PATH");
    std::string paths = path ? path : "/usr/bin:/bin";
    size_t start = 0;
    while (start <= paths.size()) {
        size_t end = paths.find(':', start);
        std::string dir = paths.substr(start, end == std::string::npos ? end : end - start);
        if (!dir.empty() && ::access((dir + "/" + program).c_str(), X_OK) == 0) {
            return true;
        }
        if (end == std::string::npos) {
            break;
        }
        start = end + 1;
    }
    return false;
}

TEST(VorlinWindow, TheMainInterfaceShowsAndASecondCopyHandsItsURLOver) {
    if (!onPath("Xvfb")) {
        GTEST_SKIP()
            << "Xvfb is not installed (scripts/bootstrap installs it): no display to test on";
    }
    vltest::ui::XvfbDisplay display;
    ASSERT_TRUE(display.start(1280, 1024)) << "Xvfb did not start";
    vltest::TempContainer container;
    // A private runtime folder: the two copies meet on their own socket, not the user's.
    std::string runtime = container.rootPath() + "/runtime";
    ASSERT_EQ(::mkdir(runtime.c_str(), 0700), 0);
    ::setenv("XDG_RUNTIME_DIR", runtime.c_str(), 1);
    {
        vltest::DemoJournalIndex journal(container);
        journal.write(30);
        journal.waitForIndexing();
    }

    auto shell = std::make_unique<VorlinAppDelegate>();
    ShellScreens::Bindings bindings = vlmain::screenBindings();
    bindings.entryEditor = [](const std::string&) -> ShellScreens::Controller {
        return std::make_shared<RecordingEditor>();
    };
    bindings.isEntryEditor = [](const pf::ui::ViewController& c) {
        return typeid(c) == typeid(RecordingEditor);
    };
    shell->screens().bind(bindings);
    pf::ui::Application& application = pf::ui::Application::shared();
    application.setDelegate(shell.get());
    pf::ui::InstanceChannel::setHandOverWaitLimit(300);
    bool terminated = false;
    auto observer = pf::NotificationCenter::defaultCenter().addObserver(
        pf::ui::kApplicationWillTerminateNotification,
        [&](const pf::Notification&) { terminated = true; });

    bool shown = false;
    int secondStatus = -1;
    pid_t second = -1;
    // Once the loop runs: look at the window, start the second copy, wait for it without
    // blocking this loop (it needs this loop to take its URL), then close the window.
    std::function<void()> waitForSecond;
    waitForSecond = [&] {
        int status = 0;
        pid_t done = ::waitpid(second, &status, WNOHANG);
        if (done == 0) {
            pf::DispatchQueue::main()->after(0.05, waitForSecond);
            return;
        }
        secondStatus = done == second && WIFEXITED(status) ? WEXITSTATUS(status) : -1;
        // The URL reaches the editor on this loop, after the copy was answered.
        pf::DispatchQueue::main()->after(0.2, [&] {
            if (QWidget* widget = shell->window() ? shell->window()->desktopWidget() : nullptr) {
                widget->close();
            } else {
                application.quit(3);
            }
        });
    };
    pf::DispatchQueue::main()->async([&] {
        QWidget* widget = shell->window() ? shell->window()->desktopWidget() : nullptr;
        shown = widget && widget->isVisible();
        // Its own container: were the hand-over to fail, it would touch nothing of the user's.
        std::vector<std::string> argv = {VL_VORLIN_EXE, "--container",
                                         container.rootPath() + "/second",
                                         "vorlin://post?entry=Hello"};
        std::vector<char*> args;
        for (std::string& a : argv) {
            args.push_back(a.data());
        }
        args.push_back(nullptr);
        if (posix_spawn(&second, argv[0].c_str(), nullptr, nullptr, args.data(), environ) != 0) {
            application.quit(4);
            return;
        }
        waitForSecond();
    });
    int status = application.run({"vorlin"});
    EXPECT_EQ(status, 0);
    EXPECT_TRUE(shown) << "the window's desktop widget was not shown";
    EXPECT_EQ(secondStatus, 0) << "the second copy did not hand its URL over";
    EXPECT_TRUE(terminated);
    EXPECT_EQ(RecordingEditor::texts, std::vector<std::string>{"Hello"});
    ASSERT_TRUE(shell->journalIndex());
    EXPECT_TRUE(shell->navigationController());

    shell->tearDownDataModel();
    application.setDelegate(nullptr);
    pf::NotificationCenter::defaultCenter().removeObserver(observer);
    shell.reset();
}

}  // namespace

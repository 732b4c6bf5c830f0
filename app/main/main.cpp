// vorlin: the journal. Opens the user's journal in a window, or, with --pictures, writes
// pictures of its screens without any display.
#include <unistd.h>

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <system_error>
#include <vector>

#include "app/main/DemoContainer.h"
#include "app/main/EndSignals.h"
#include "app/main/JournalClaim.h"
#include "app/main/PictureTour.h"
#include "app/main/ScreenBindings.h"
#include "app/main/VorlinOptions.h"
#include "app/shell/VorlinAppDelegate.h"
#include "platform/dispatch/DispatchQueue.h"
#include "platform/foundation/Container.h"
#include "platform/foundation/FileLock.h"
#include "platform/foundation/FileManager.h"
#include "platform/foundation/Log.h"
#include "platform/foundation/UbiquityContainer.h"
#include "platform/location/LocationSourcePositioning.h"
#include "platform/notifications/LocalNotificationScheduler.h"
#include "platform/ui/Application.h"
#include "platform/ui/DesktopNotifications.h"
#include "platform/ui/Device.h"
#include "platform/ui/InstanceChannel.h"

// Under the sanitizers of the test build: Qt, its platforms, fontconfig and the web engine keep
// allocations for the process's lifetime; only those libraries are excused.
extern "C" const char* __lsan_default_suppressions() {
    return "leak:libfontconfig.so\n"
           "leak:libQt6Core.so\n"
           "leak:libQt6Gui.so\n"
           "leak:libqoffscreen.so\n"
           "leak:libqxcb.so\n"
           "leak:libQt6XcbQpa.so\n"
           "leak:libxcb\n"
           "leak:libX11\n"
           "leak:libglib-2.0.so\n"
           "leak:libQt6WebEngineCore.so\n"
           "leak:libdbus-1.so\n";
}

// The web engine's own code (built without the sanitizers) frees some objects through a base
// of another size, which the address sanitizer would take for our fault.
extern "C" const char* __asan_default_options() {
    return "new_delete_type_mismatch=0";
}

namespace {

// Installs the container at `root`, made when missing, under the one path the kernel resolves
// it to (absolute, links and ".." resolved): every path built on it later, the sync's local
// root among them, then names the folder the journal really is in.
bool installContainer(const std::string& root) {
    pf::Error error;
    std::error_code ec;
    // Resolved before anything is made: a folder named only to be left by ".." is not made.
    std::filesystem::path resolved = std::filesystem::absolute(root.empty() ? "." : root, ec);
    if (!ec) {
        resolved = std::filesystem::weakly_canonical(resolved, ec);
    }
    const bool made = !ec && pf::FileManager::createDirectory(resolved.string(), true, &error);
    if (made) {
        resolved = std::filesystem::canonical(resolved, ec);
    }
    if (!made || ec) {
        resolved.clear();
    }
    if (resolved.empty()) {
        std::fprintf(
            stderr, "vorlin: the container %s cannot be used: %s\n",
            pf::escapeControlBytes(root).c_str(),
            pf::escapeControlBytes(ec ? ec.message() : error.localizedDescription).c_str());
        return false;
    }
    pf::Container::setCurrent(std::make_shared<pf::Container>(resolved.string()));
    return true;
}

// Makes the current container's folders; says why not on standard error.
bool makeContainer() {
    pf::Error error;
    if (pf::Container::current()->create(&error)) {
        return true;
    }
    std::fprintf(stderr, "vorlin: the container %s cannot be used: %s\n",
                 pf::escapeControlBytes(pf::Container::current()->rootPath()).c_str(),
                 pf::escapeControlBytes(error.localizedDescription).c_str());
    return false;
}

// True when this process holds the journal; otherwise tells the user what happened.
bool settled(const vlmain::JournalClaim& claim) {
    if (claim.outcome == vlmain::JournalClaim::Outcome::Claimed) {
        return true;
    }
    if (!claim.message.empty()) {
        bool handedOver = claim.outcome == vlmain::JournalClaim::Outcome::HandedOver;
        std::fprintf(handedOver ? stdout : stderr, "%s\n", claim.message.c_str());
    }
    return false;
}

}  // namespace

int main(int argc, char** argv) {
    std::vector<std::string> arguments(argv, argv + argc);
    std::string error;
    std::optional<vlmain::VorlinOptions> options = vlmain::parseOptions(arguments, error);
    if (!options) {
        std::fprintf(stderr, "vorlin: %s\n%s", error.c_str(), vlmain::kUsage);
        return 2;
    }
    if (options->help) {
        std::fputs(vlmain::kUsage, stdout);
        return 0;
    }
    // Before anything is made: root-owned folders or a lock in the user's journal would keep
    // the user's own next start out.
    if (vlmain::engineRefusesUser(::geteuid(), std::getenv("QTWEBENGINE_DISABLE_SANDBOX"),
                                  std::getenv("QTWEBENGINE_CHROMIUM_FLAGS"))) {
        std::fputs(vlmain::kRootRefusal, stderr);
        return 1;
    }
    std::vector<std::string> launchArguments = {arguments.empty() ? "vorlin" : arguments[0]};
    if (options->url) {
        launchArguments.push_back(*options->url);
    }
    pf::ui::Application& application = pf::ui::Application::shared();
    if (options->pictures) {
        ::setenv("QT_QPA_PLATFORM", "offscreen", 1);
    }

    // A signal that ends the program ends the loop as closing the window does; before the loop
    // runs, it leaves at once, and the demonstration folder's guardian removes what is left.
    vlmain::DemoContainer demo;
    vlmain::EndSignals endSignals([&demo, &application](int signal) {
        if (application.isRunning()) {
            pf::DispatchQueue::main()->async(
                [signal] { pf::ui::Application::shared().quit(128 + signal); });
            return;
        }
        // No destructor runs from here: the journal's lock and the channel's socket file go
        // now, not with the last process that shares them (one this copy started a moment ago
        // may not have run its program yet, and a later start would reach the socket it holds).
        pf::FileLock::releaseAllHeld();
        pf::ui::InstanceChannel::unlinkAllListening();
        demo.discard();
        ::_exit(128 + signal);
    });

    // One copy per journal, settled before anything of the journal is opened. A demonstration
    // container is new each time and meets no other copy. How long the running copy may take
    // to answer can be set for tests on loaded machines.
    if (const char* wait = std::getenv("VORLIN_HANDOVER_WAIT"); wait && std::atof(wait) > 0) {
        pf::ui::InstanceChannel::setHandOverWaitLimit(std::atof(wait));
    }
    vlmain::JournalClaim claim;
    if (!options->demo) {
        if (!installContainer(options->container.value_or(pf::Container::defaultRootPath())) ||
            !makeContainer()) {
            return 1;
        }
        claim = vlmain::claimJournal(options->url, !options->pictures, options->icloud);
        if (!settled(claim)) {
            return claim.outcome == vlmain::JournalClaim::Outcome::HandedOver ? 0 : 1;
        }
        // Tests hold a copy here, the journal claimed and nothing of it open yet, to start
        // another one against a copy still starting up.
        if (std::getenv("VORLIN_STOP_AFTER_CLAIM")) {
            ::raise(SIGSTOP);
        }
    }

    pf::ui::Device::setUserInterfaceIdiom(options->tablet ? pf::ui::UserInterfaceIdiom::Pad
                                                          : pf::ui::UserInterfaceIdiom::Phone);
    pf::ui::Device::setScreenScale(options->scale);

    if (options->demo) {
        pf::Error demoError;
        if (!demo.create(300, &demoError)) {
            std::fprintf(stderr, "vorlin: the demonstration journal could not be made: %s (%s)\n",
                         demoError.localizedDescription.c_str(), demoError.failureReason.c_str());
            return 1;
        }
        if (!makeContainer()) {
            return 1;
        }
        claim = vlmain::claimJournal(std::nullopt, false, options->icloud);
        if (!settled(claim)) {
            return 1;
        }
    }
    if (options->icloud) {
        pf::UbiquityContainer::setAvailable(true);
    }

    // Positions come from the desktop's location service when it has one.
    pf::LocationSource::install(std::make_shared<pf::PositioningLocationSource>());

    int status = 0;
    {
        VorlinAppDelegate shell;
        shell.screens().bind(vlmain::screenBindings());
        // A journal made or opened from now on (the first one, a move's) is held as those
        // the claim found.
        shell.setPackageGuard([&claim](const std::string& package, pf::Error* error) {
            return vlmain::holdLaterPackage(claim, package, error);
        });
        application.setDelegate(&shell);
        if (options->pictures) {
            status = vlmain::runPictureTour(shell, *options->pictures, options->tablet,
                                            options->scale, launchArguments[0]);
        } else {
            // Reminders due while the window is not in front go to the desktop's display.
            pf::ui::DesktopNotifications notifications;
            std::shared_ptr<pf::LocalNotificationScheduler> reminders =
                pf::LocalNotificationScheduler::shared();
            reminders->setPresenter(&notifications);
            status = application.run(launchArguments);
            reminders->setPresenter(nullptr);
            shell.tearDownDataModel();
        }
        application.setDelegate(nullptr);
    }
    pf::LocationSource::install(nullptr);
    return status;
}

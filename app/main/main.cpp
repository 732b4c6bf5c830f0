// vorlin: the journal. Opens the user's journal in a window, or, with --pictures, writes
// pictures of its screens without any display.
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "app/main/DemoContainer.h"
#include "app/main/PictureTour.h"
#include "app/main/ScreenBindings.h"
#include "app/main/VorlinOptions.h"
#include "app/shell/VorlinAppDelegate.h"
#include "platform/foundation/Container.h"
#include "platform/foundation/UbiquityContainer.h"
#include "platform/location/LocationSourcePositioning.h"
#include "platform/notifications/LocalNotificationScheduler.h"
#include "platform/ui/Application.h"
#include "platform/ui/DesktopNotifications.h"
#include "platform/ui/Device.h"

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
    std::vector<std::string> launchArguments = {arguments.empty() ? "vorlin" : arguments[0]};
    if (options->url) {
        launchArguments.push_back(*options->url);
    }
    pf::ui::Application& application = pf::ui::Application::shared();
    if (options->pictures) {
        ::setenv("QT_QPA_PLATFORM", "offscreen", 1);
    } else if (options->url && application.handOverToRunningInstance(launchArguments)) {
        // The copy already running took the URL.
        return 0;
    }

    pf::ui::Device::setUserInterfaceIdiom(options->tablet ? pf::ui::UserInterfaceIdiom::Pad
                                                          : pf::ui::UserInterfaceIdiom::Phone);
    pf::ui::Device::setScreenScale(options->scale);

    std::unique_ptr<vlmain::DemoContainer> demo;
    if (options->demo) {
        demo = std::make_unique<vlmain::DemoContainer>();
        pf::Error demoError;
        if (!demo->create(300, &demoError)) {
            std::fprintf(stderr, "vorlin: the demonstration journal could not be made: %s (%s)\n",
                         demoError.localizedDescription.c_str(), demoError.failureReason.c_str());
            return 1;
        }
    } else if (options->container) {
        pf::Container::setCurrent(std::make_shared<pf::Container>(*options->container));
    }
    pf::Error containerError;
    if (!pf::Container::current()->create(&containerError)) {
        std::fprintf(stderr, "vorlin: the container %s cannot be used: %s\n",
                     pf::Container::current()->rootPath().c_str(),
                     containerError.localizedDescription.c_str());
        return 1;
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

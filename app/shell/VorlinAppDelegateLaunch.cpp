// The launch: appearance, the kits, the storage service's session, the data model, the main
// interface and the launch event, in the order the application has always started in.
#include <exception>

#include "VLCore/Model/VLJournalPackageFile.h"
#include "VLCore/Sync/DropboxAppFolderMigrator.h"
#include "VLCore/Sync/DropboxRegistration.h"
#include "app/settings/SettingsManager.h"
#include "app/shell/HUDManager.h"
#include "app/shell/HUDManagerPresenter.h"
#include "app/shell/VorlinAppDelegate.h"
#include "capture/CameraPlusIntegrationManager.h"
#include "capture/CaptureSettings.h"
#include "capture/HTTPGeocodingService.h"
#include "capture/images/PhotoProcessor.h"
#include "capture/images/PhotoProcessorSettings.h"
#include "dropbox/Classes/DBSession.h"
#include "kits/analytics/TallyAnalytics.h"
#include "kits/analytics/TallyUtil.h"
#include "kits/crash/CrashKit.h"
#include "libBetaKit/BetaKit.h"
#include "platform/foundation/Bundle.h"
#include "platform/foundation/Locale.h"
#include "platform/foundation/Log.h"
#include "platform/location/GeocodingService.h"
#include "platform/ui/Appearance.h"
#include "platform/ui/Device.h"
#include "platform/ui/Image.h"
#include "platform/ui/SplitViewController.h"
#include "platform/ui/Window.h"
#include "widgets/VLNavigationController.h"

namespace {

std::terminate_handler gPreviousTerminate = nullptr;
bool gTerminateInstalled = false;

// Whatever ends the process through std::terminate is reported as an uncaught error first; the
// kits' own handlers, installed after this one, lead back to it.
[[noreturn]] void uncaughtExceptionHandler() {
    if (std::exception_ptr exception = std::current_exception()) {
        try {
            std::rethrow_exception(exception);
        } catch (const std::exception& e) {
            TallyAnalytics::logError("Uncaught", "Crash!", &e);
        } catch (...) {
            TallyAnalytics::logError("Uncaught", "Crash!",
                                     static_cast<const std::exception*>(nullptr));
        }
    }
    if (gPreviousTerminate) {
        gPreviousTerminate();
    }
    std::abort();
}

void installUncaughtExceptionHandler() {
    if (gTerminateInstalled) {
        return;
    }
    gTerminateInstalled = true;
    gPreviousTerminate = std::set_terminate(uncaughtExceptionHandler);
}

// The photo normaliser's view of the settings and the idiom.
class ShellPhotoProcessorSettings : public PhotoProcessorSettings {
  public:
    void setCurrentEditView(int view) override { SettingsManager::setCurrentEditView(view); }
    bool userInterfaceIdiomIsPad() const override { return pf::ui::Device::isPad(); }
};

ShellPhotoProcessorSettings& photoProcessorSettings() {
    static ShellPhotoProcessorSettings settings;
    return settings;
}

// The main bundle answers for our own scheme and the storage service's login answers.
void registerURLSchemes() {
    pf::Value::Dictionary info = pf::Bundle::main().infoDictionary();
    pf::Value::Array types;
    types.push_back(pf::Value(pf::Value::Dictionary{
        {"CFBundleURLName", pf::Value("net.vorlin.journal")},
        {"CFBundleURLSchemes", pf::Value(pf::Value::Array{pf::Value("vorlin")})}}));
    std::string appKey = DropboxRegistration::appFolder().appKey;
    if (!appKey.empty()) {
        types.push_back(pf::Value(pf::Value::Dictionary{
            {"CFBundleURLName", pf::Value("net.vorlin.dropbox")},
            {"CFBundleURLSchemes", pf::Value(pf::Value::Array{pf::Value("db-" + appKey)})}}));
    }
    info["CFBundleURLTypes"] = pf::Value(std::move(types));
    pf::Bundle::setMainInfoDictionary(std::move(info));
}

void applyAppearance() {
    using pf::ui::Appearance;
    using pf::ui::BarMetrics;
    if (auto image = pf::ui::Image::imageNamed("nav-bar-button-dark-back.png")) {
        Appearance::setBackButtonBackgroundImage(image->resizableImage({7, 15, 8, 8}), 0,
                                                 BarMetrics::Default);
    }
    if (auto image = pf::ui::Image::imageNamed("nav-bar-button-dark-back-landscape.png")) {
        Appearance::setBackButtonBackgroundImage(image->resizableImage({5, 15, 5, 5}), 0,
                                                 BarMetrics::LandscapePhone);
    }
}

// A kit without its key is not started at all: nothing of it runs or sends.
void startKits() {
    if (std::string key = TallyAnalytics::configuredAPIKey(); !key.empty()) {
        TallyAnalytics::startSession(key);
    }
    if (std::string token = BetaKit::configuredTeamToken(); !token.empty()) {
        BetaKit::takeOff(token);
    }
    if (std::string key = crashkit::CrashKit::configuredAPIKey(); !key.empty()) {
        crashkit::CrashKit::startWithAPIKey(key);
    }
}

}  // namespace

bool VorlinAppDelegate::didFinishLaunching(const pf::Value& options) {
    isInitialLaunch = true;
    flipStyle_ = kLaunchFlipStyle;
    startupFailed_ = false;
    applyAppearance();
    DropboxAppFolderMigrator::doImportantStuffBeforeOtherDropboxCodeRuns();
    installUncaughtExceptionHandler();
    TallyUtil::setInterfaceStateProvider([] {
        TallyUtil::InterfaceState state;
        state.pad = pf::ui::Device::isPad();
        state.statusBarOrientation = static_cast<int>(pf::ui::Device::interfaceOrientation());
        return state;
    });
    startKits();
    if (screens_.bindings().tellAFriend) {
        screens_.bindings().tellAFriend();
    }
    const pf::Value::Dictionary* launchOptions = options.dictionary();
    launchedFromNotification =
        launchOptions &&
        launchOptions->find(pf::ui::kLaunchOptionsLocalNotificationKey) != launchOptions->end();
    settingsManager_ = std::make_shared<SettingsManager>();
    hudManager_ = std::make_shared<HUDManager>();
    SettingsManager::installLocationSettings();
    SettingsManager::installMapSettings();
    // This system has no geocoder of its own: addresses are looked up only through a service
    // the user named.
    if (CaptureSettings::current()->geocodingBaseURL()) {
        pf::GeocodingService::install(std::make_shared<HTTPGeocodingService>());
    }
    PhotoProcessor::setSettings(&photoProcessorSettings());
    registerURLSchemes();
    prepareDropboxSession();

    heldAlerts_.emplace();
    if (!setupDataModel()) {
        // The alert shows with the window; dismissing it ends the process with a failure.
        startupFailed_ = true;
    }
    buildMainInterface();
    showHeldAlerts();
    HUDPresenter::setShared(std::make_shared<HUDManagerPresenter>(hudManager_, window_));
    if (startupFailed_) {
        return false;
    }
    if (screens_.bindings().ratingPromptLaunched) {
        screens_.bindings().ratingPromptLaunched(true);
    }

    std::shared_ptr<DBSession> session = DBSession::sharedSession();
    const bool inCloud = journalFile_ && journalFile_->isUbiquitous();
    if (session && session->isLinked() && !inCloud) {
        TallyAnalytics::logEvent("Launch With Dropbox");
    } else if (inCloud) {
        TallyAnalytics::logEvent("Launch With iCloud");
    } else {
        TallyAnalytics::logEvent("Launch With No Sync");
    }

    // The shared manager lives for the process; the field only points at it.
    CameraPlusIntegrationManager& cameraPlus = CameraPlusIntegrationManager::sharedManager();
    cameraPlus.callbackURLScheme = "vorlin";
    cameraPlus.compressionQuality = 1.0;
    cameraPlusManager_ =
        std::shared_ptr<CameraPlusIntegrationManager>(std::shared_ptr<void>(), &cameraPlus);

    if (!SettingsManager::haveAutoSetShowTemp()) {
        SettingsManager::setHaveAutoSetShowTemp(true);
        SettingsManager::setShowTempAsCelsius(pf::Locale::current().countryCode() != "US");
    }
    if (!launchedFromNotification) {
        showLatestEntryOnTablet();
    }
    // A URL given with the launch waits for the passcode like any other.
    holdURLsWhilePasscodeDue();
    listenForReminders();
    return true;
}

void VorlinAppDelegate::showLatestEntryOnTablet() {
    if (!pf::ui::Device::isPad() || !splitViewController_) {
        return;
    }
    for (const std::shared_ptr<pf::ui::ViewController>& controller :
         splitViewController_->viewControllers()) {
        if (!controller || !screens_.isDetailPane(*controller)) {
            continue;
        }
        if (auto* pane = ShellScreens::role<ShellDetailPane>(controller.get(), "showLatestEntry")) {
            pane->showLatestEntry(false);
        }
    }
}

void VorlinAppDelegate::prepareDropboxSession() {
    std::shared_ptr<DBSession> session = DropboxRegistration::appFolder().makeSession();
    becomeSessionDelegate(session);
    DBSession::setSharedSession(std::move(session));
}

void VorlinAppDelegate::buildMainInterface() {
    // A desktop screen is wide: the tablet's window is held sideways, its master list beside
    // the pane.
    const bool pad = pf::ui::Device::isPad();
    pf::Rect screen = pf::ui::Device::screenBounds();
    if (pad) {
        screen = {0, 0, screen.height, screen.width};
    }
    auto window = std::make_shared<pf::ui::Window>(screen);
    window->setBackgroundColor(pf::ui::Color::rgba(38 / 255.0, 43 / 255.0, 48 / 255.0));
    std::shared_ptr<pf::ui::ViewController> home = screens_.makeHomeScreen();
    if (!home) {
        home = std::make_shared<pf::ui::ViewController>();
    }
    auto navigation = VLNavigationController::initWithRootViewController(home);
    navigationController_ = navigation;
    if (pad) {
        auto split = std::make_shared<pf::ui::SplitViewController>();
        split->presentsWithGesture = false;
        std::shared_ptr<pf::ui::ViewController> detail = screens_.makeDetailPane();
        if (!detail) {
            detail = std::make_shared<pf::ui::ViewController>();
        }
        split->setViewControllers({navigation, detail});
        splitViewController_ = split;
        window->setRootViewController(split);
    } else {
        window->setRootViewController(navigation);
    }
    window_ = window;
    // Turned before it shows, so that the desktop window opens at the size it is laid out for.
    if (pad) {
        window->rotateToInterfaceOrientation(pf::ui::InterfaceOrientation::LandscapeLeft, 0);
    }
    window->makeKeyAndVisible();
}

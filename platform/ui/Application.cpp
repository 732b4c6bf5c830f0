// The application's lifecycle and its hook into the desktop session.
#include "platform/ui/Application.h"

#include <QApplication>
#include <QGuiApplication>
#include <QWidget>

#include <algorithm>
#include <filesystem>
#include <system_error>

#include "platform/dispatch/Clock.h"
#include "platform/dispatch/DispatchQueue.h"
#include "platform/foundation/Calendar.h"
#include "platform/foundation/Container.h"
#include "platform/foundation/Log.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/ui/DesktopSession.h"
#include "platform/ui/InstanceChannel.h"
#include "platform/ui/MemoryPressure.h"
#include "platform/ui/NavigationController.h"
#include "platform/ui/QtRuntime.h"
#include "platform/ui/SplitViewController.h"
#include "platform/ui/Window.h"

namespace pf::ui {

Window* keyWindow();

Application::Application() = default;
Application::~Application() = default;

Application& Application::shared() {
    static Application application;
    return application;
}

namespace {

// One copy per container: the same folder reached by another spelling is the same journal.
std::string channelKey(const std::string& root) {
    std::error_code ignored;
    std::filesystem::path canonical = std::filesystem::weakly_canonical(root, ignored);
    return canonical.empty() ? root : canonical.string();
}

std::string urlArgument(const std::vector<std::string>& arguments) {
    for (size_t i = 1; i < arguments.size(); ++i) {
        const std::string& arg = arguments[i];
        if (!arg.empty() && arg[0] != '-' && !urlScheme(arg).empty() &&
            arg.find("://") != std::string::npos) {
            return arg;
        }
    }
    return "";
}

}  // namespace

void Application::launch(const std::vector<std::string>& arguments) {
    ensureQtApplication();
    std::string url = urlArgument(arguments);
    Value::Dictionary options;
    if (!url.empty()) {
        options[kLaunchOptionsURLKey] = Value(url);
    }
    if (delegate_) {
        delegate_->didFinishLaunching(options.empty() ? Value() : Value(options));
    }
    if (!url.empty()) {
        handleOpenURL(url);
    }
}

std::string Application::instanceChannelPath() const {
    if (channelPath_)
        return *channelPath_;
    return instanceChannelPath(Container::current()->rootPath());
}

std::string Application::instanceChannelPath(const std::string& root) {
    return InstanceChannel::defaultPath("vorlin", channelKey(root));
}

bool Application::listenForOtherInstances(Error* error) {
    ensureQtApplication();
    if (!channel_)
        channel_ = std::make_unique<InstanceChannel>();
    return channel_->listen(
        instanceChannelPath(),
        [this](const std::string& url) {
            if (!url.empty()) {
                handleOpenURL(url);
            } else {
                // The user started us again: the window comes back to the front, minimised
                // or not.
                restoreWindow();
            }
        },
        error);
}

std::vector<std::string> Application::instanceChannelPaths() const {
    if (channelPath_)
        return channelPath_->empty() ? std::vector<std::string>{}
                                     : std::vector<std::string>{*channelPath_};
    // The running copy may have settled on another place than this start would take now (the
    // folder in /tmp was another user's then, and is gone since).
    return instanceChannelPaths(Container::current()->rootPath());
}

std::vector<std::string> Application::instanceChannelPaths(const std::string& root) {
    return InstanceChannel::candidatePaths("vorlin", channelKey(root));
}

InstanceChannel::Offer Application::offerToInstanceOf(const std::string& root,
                                                      const std::vector<std::string>& arguments) {
    return InstanceChannel::offer(instanceChannelPaths(root), urlArgument(arguments));
}

InstanceChannel::Offer Application::offerToRunningInstance(
    const std::vector<std::string>& arguments) const {
    return InstanceChannel::offer(instanceChannelPaths(), urlArgument(arguments));
}

int Application::run(const std::vector<std::string>& arguments) {
    ensureQtApplication();
    launch(arguments);
    Error error;
    // Only a path set to "" turns the channel off; a default that cannot be had is told.
    if ((!channelPath_ || !channelPath_->empty()) && !listenForOtherInstances(&error))
        log("Later copies cannot hand over URLs: %s", error.localizedDescription.c_str());
    followDesktopSession();
    // The desktop opener starts asking which schemes have handlers now, not on first use.
    URLOpener::shared();
    memoryPressure_ =
        std::make_unique<MemoryPressureMonitor>(std::make_shared<KernelMemoryPressure>());
    watchSignificantTimeChanges();
    becomeActive();
    int status;
    if (quitStatus_) {
        // Asked to end before the loop ran: the terminate steps run as on a normal end.
        status = *quitStatus_;
        windowEvent(WindowEvent::Closed);
    } else {
        running_ = true;
        status = QApplication::exec();
        running_ = false;
    }
    quitStatus_.reset();
    stopWatchingSignificantTimeChanges();
    memoryPressure_.reset();
    // Gone before Qt is, so that the socket file goes with it.
    channel_.reset();
    return status;
}

void Application::quit(int status) {
    if (running_) {
        QCoreApplication::exit(status);
    } else {
        quitStatus_ = status;
    }
}

void Application::becomeActive() {
    if (state_ == ApplicationState::Active)
        return;
    state_ = ApplicationState::Active;
    checkTimeZone();
    if (delegate_)
        delegate_->didBecomeActive();
    NotificationCenter::defaultCenter().post(kApplicationDidBecomeActiveNotification, this);
}

namespace {
// Every controller reachable from `controller`: children, stacks and what it presents.
void collectControllers(ViewController* controller, std::vector<ViewController*>& into) {
    if (!controller || std::find(into.begin(), into.end(), controller) != into.end())
        return;
    into.push_back(controller);
    for (const auto& child : controller->childViewControllers())
        collectControllers(child.get(), into);
    if (auto* nav = dynamic_cast<NavigationController*>(controller))
        for (const auto& child : nav->viewControllers())
            collectControllers(child.get(), into);
    if (auto* split = dynamic_cast<SplitViewController*>(controller))
        for (const auto& child : split->viewControllers())
            collectControllers(child.get(), into);
    collectControllers(controller->presentedViewController(), into);
}
}  // namespace

void Application::receiveMemoryWarning() {
    if (delegate_)
        delegate_->didReceiveMemoryWarning();
    // The controllers on screen hear of it too, as they do on the platform.
    if (Window* window = keyWindow()) {
        std::vector<ViewController*> controllers;
        collectControllers(window->rootViewController(), controllers);
        for (auto* controller : controllers)
            controller->didReceiveMemoryWarning();
    }
    NotificationCenter::defaultCenter().post(kApplicationDidReceiveMemoryWarningNotification, this);
}

void Application::resignActive() {
    if (state_ != ApplicationState::Active)
        return;
    state_ = ApplicationState::Inactive;
    if (delegate_)
        delegate_->willResignActive();
    NotificationCenter::defaultCenter().post(kApplicationWillResignActiveNotification, this);
}

void Application::enterBackground() {
    if (state_ == ApplicationState::Background)
        return;
    resignActive();
    state_ = ApplicationState::Background;
    if (delegate_)
        delegate_->didEnterBackground();
    NotificationCenter::defaultCenter().post(kApplicationDidEnterBackgroundNotification, this);
}

void Application::enterForeground() {
    if (state_ != ApplicationState::Background)
        return;
    state_ = ApplicationState::Inactive;
    if (delegate_)
        delegate_->willEnterForeground();
    NotificationCenter::defaultCenter().post(kApplicationWillEnterForegroundNotification, this);
}

void Application::terminate() {
    if (terminated_)
        return;
    terminated_ = true;
    if (delegate_)
        delegate_->willTerminate();
    NotificationCenter::defaultCenter().post(kApplicationWillTerminateNotification, this);
}

void Application::windowEvent(WindowEvent event) {
    switch (event) {
        case WindowEvent::FocusGained:
            // A window with the focus is on screen, whatever was missed before.
            minimised_ = false;
            screenLocked_ = false;
            enterForeground();
            becomeActive();
            break;
        case WindowEvent::FocusLost:
            resignActive();
            break;
        case WindowEvent::Minimised:
            minimised_ = true;
            enterBackground();
            break;
        case WindowEvent::ScreenLocked:
            screenLocked_ = true;
            enterBackground();
            break;
        case WindowEvent::Restored:
        case WindowEvent::ScreenUnlocked:
            (event == WindowEvent::Restored ? minimised_ : screenLocked_) = false;
            if (minimised_ || screenLocked_ || state_ != ApplicationState::Background) {
                break;
            }
            enterForeground();
            // Active with the foreground, in the same step: the delegate's gate replaces the
            // background's cover before anything is drawn, focus or not.
            becomeActive();
            // The focus may have stayed with the window all along (no focus event follows), or
            // be elsewhere (its event makes the window active later).
            if (Window* window = keyWindow();
                !window || !window->desktopWidget() || !window->desktopWidget()->isActiveWindow()) {
                resignActive();
            }
            break;
        case WindowEvent::Closed:
            resignActive();
            enterBackground();
            terminate();
            break;
    }
}

bool Application::windowShouldClose() {
    return !delegate_ || delegate_->shouldCloseWindow();
}

void Application::closeWindow() {
    windowEvent(WindowEvent::Closed);
    quit(0);
}

void Application::restoreWindow() {
    if (Window* window = keyWindow(); window && window->desktopWidget()) {
        QWidget* widget = window->desktopWidget();
        widget->setWindowState(widget->windowState() & ~Qt::WindowMinimized);
        widget->show();
        widget->raise();
        widget->activateWindow();
    }
    // The user asked for the window: it is theirs now, whether or not the window manager has
    // passed the focus on yet.
    windowEvent(WindowEvent::Restored);
    windowEvent(WindowEvent::FocusGained);
}

void Application::reset() {
    quitStatus_.reset();
    state_ = ApplicationState::Inactive;
    terminated_ = false;
    minimised_ = false;
    screenLocked_ = false;
}

DesktopSession& Application::desktopSession() {
    if (!session_) {
        session_ = std::make_unique<DesktopSession>(*this);
    }
    return *session_;
}

void Application::followDesktopSession() {
    ensureQtApplication();
    desktopSession().start();
}

void Application::watchDesktopWindow(QWidget* widget) {
    desktopSession().watchWindow(widget);
}

bool Application::handleOpenURL(const std::string& url, const std::string& sourceApplication) {
    return delegate_ && delegate_->openURL(url, sourceApplication);
}

void Application::deliverLocalNotification(const Value& notification) {
    if (delegate_)
        delegate_->didReceiveLocalNotification(notification);
}

bool Application::canOpenURL(const std::string& url) const {
    return URLOpener::shared()->canOpenURL(url);
}

bool Application::openURL(const std::string& url) const {
    return URLOpener::shared()->openURL(url);
}

Window* Application::keyWindow() const {
    return pf::ui::keyWindow();
}

// The significant-time-change notification: local midnight on pf::Clock, and a changed zone.
// The watch's state lives here rather than in the object: there is one application.
namespace {
std::shared_ptr<void> midnightTimer_;  // a pf::Clock timer
std::string watchedZone_;
}  // namespace

void Application::watchSignificantTimeChanges() {
    watchedZone_ = TimeZone::current().identifier();
    scheduleMidnight();
}

void Application::stopWatchingSignificantTimeChanges() {
    if (auto timer = std::static_pointer_cast<Clock::Timer>(midnightTimer_))
        timer->cancel();
    midnightTimer_.reset();
    watchedZone_.clear();
}

void Application::significantTimeChange() {
    NotificationCenter::defaultCenter().post(kApplicationSignificantTimeChangeNotification, this);
}

void Application::scheduleMidnight() {
    if (auto timer = std::static_pointer_cast<Clock::Timer>(midnightTimer_))
        timer->cancel();
    Calendar calendar = Calendar::current();
    Date now = Date::now();
    Date midnight = calendar.startOfDay(calendar.addingDays(1, calendar.startOfDay(now)));
    double wait = std::max(0.0, midnight.timeIntervalSince(now));
    // On the main thread; stopping the watch there cancels it even once midnight has come.
    // The one application lives as long as the process.
    midnightTimer_ = DispatchQueue::main()->after(wait, [] {
        Application& application = Application::shared();
        watchedZone_ = TimeZone::current().identifier();
        application.significantTimeChange();
        application.scheduleMidnight();
    });
}

void Application::checkTimeZone() {
    if (!midnightTimer_)
        return;
    std::string zone = TimeZone::current().identifier();
    if (zone == watchedZone_)
        return;
    watchedZone_ = zone;
    significantTimeChange();
    // Midnight moved with the zone.
    scheduleMidnight();
}

}  // namespace pf::ui

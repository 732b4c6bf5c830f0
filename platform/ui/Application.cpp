// The application's lifecycle and its hook into the desktop session.
#include "platform/ui/Application.h"

#include <QApplication>
#include <QGuiApplication>

#include "platform/ui/QtRuntime.h"
#include "platform/ui/Window.h"

namespace pf::ui {

Window* keyWindow();

Application& Application::shared() {
    static Application application;
    return application;
}

namespace {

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

void followDesktopSession(Application& app) {
    QObject::connect(qApp, &QGuiApplication::applicationStateChanged, qApp,
                     [&app](Qt::ApplicationState state) {
                         if (state == Qt::ApplicationActive) {
                             if (app.applicationState() == ApplicationState::Background) {
                                 app.enterForeground();
                             }
                             app.becomeActive();
                         } else if (state == Qt::ApplicationInactive) {
                             app.resignActive();
                         } else {
                             app.resignActive();
                             app.enterBackground();
                         }
                     });
    QObject::connect(qApp, &QCoreApplication::aboutToQuit, qApp, [&app] { app.terminate(); });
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

int Application::run(const std::vector<std::string>& arguments) {
    launch(arguments);
    followDesktopSession(*this);
    becomeActive();
    return QApplication::exec();
}

void Application::quit(int status) {
    if (qtApplicationExists()) {
        QCoreApplication::exit(status);
    }
}

void Application::becomeActive() {
    if (state_ == ApplicationState::Active)
        return;
    state_ = ApplicationState::Active;
    if (delegate_)
        delegate_->didBecomeActive();
}

void Application::resignActive() {
    if (state_ != ApplicationState::Active)
        return;
    state_ = ApplicationState::Inactive;
    if (delegate_)
        delegate_->willResignActive();
}

void Application::enterBackground() {
    if (state_ == ApplicationState::Background)
        return;
    resignActive();
    state_ = ApplicationState::Background;
    if (delegate_)
        delegate_->didEnterBackground();
}

void Application::enterForeground() {
    if (state_ != ApplicationState::Background)
        return;
    state_ = ApplicationState::Inactive;
    if (delegate_)
        delegate_->willEnterForeground();
}

void Application::terminate() {
    if (terminated_)
        return;
    terminated_ = true;
    if (delegate_)
        delegate_->willTerminate();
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

}  // namespace pf::ui

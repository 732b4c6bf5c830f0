// The application object: runs the interface's main loop, tells its delegate of lifecycle
// events from the desktop session, opens URLs, and keeps the icon badge, the network activity
// indicator and the key window.
#pragma once

#include <atomic>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/foundation/Error.h"
#include "platform/foundation/Value.h"
#include "platform/ui/InstanceChannel.h"
#include "platform/ui/URLOpener.h"
#include "platform/ui/WeakDelegate.h"

class QWidget;

namespace pf::ui {

class DesktopSession;
class MemoryPressureMonitor;
class Window;

// Launch option keys.
inline constexpr const char* kLaunchOptionsURLKey = "UIApplicationLaunchOptionsURLKey";
inline constexpr const char* kLaunchOptionsLocalNotificationKey =
    "UIApplicationLaunchOptionsLocalNotificationKey";

// Posted on the default notification center, after the delegate has heard of the event, with
// the shared application as sender.
inline constexpr const char* kApplicationDidBecomeActiveNotification =
    "UIApplicationDidBecomeActiveNotification";
inline constexpr const char* kApplicationWillResignActiveNotification =
    "UIApplicationWillResignActiveNotification";
inline constexpr const char* kApplicationDidEnterBackgroundNotification =
    "UIApplicationDidEnterBackgroundNotification";
inline constexpr const char* kApplicationWillEnterForegroundNotification =
    "UIApplicationWillEnterForegroundNotification";
inline constexpr const char* kApplicationWillTerminateNotification =
    "UIApplicationWillTerminateNotification";
// Posted when the system runs short of memory; caches drop what they can rebuild.
inline constexpr const char* kApplicationDidReceiveMemoryWarningNotification =
    "UIApplicationDidReceiveMemoryWarningNotification";
// Posted at each local midnight and when the system's time zone changes: whatever shows "today"
// or a day's bounds works them out again.
inline constexpr const char* kApplicationSignificantTimeChangeNotification =
    "UIApplicationSignificantTimeChangeNotification";

enum class ApplicationState { Active = 0, Inactive = 1, Background = 2 };

// What the desktop session tells of the application's window.
enum class WindowEvent {
    FocusGained,     // the window (or one of ours over it) took the keyboard focus
    FocusLost,       // the focus went to another program
    Minimised,       // minimised or hidden
    Restored,        // shown again after minimised or hidden
    ScreenLocked,    // the screen saver came on
    ScreenUnlocked,  // the screen saver went off
    Closed,          // the window closed or the application quits
};

class ApplicationDelegate : public virtual pf::ui::DelegateLiveness {
  public:
    virtual ~ApplicationDelegate() = default;
    virtual bool didFinishLaunching(const Value& /*options*/) { return true; }
    virtual void didBecomeActive() {}
    virtual void willResignActive() {}
    virtual void didEnterBackground() {}
    virtual void willEnterForeground() {}
    virtual void willTerminate() {}
    virtual void didReceiveMemoryWarning() {}
    virtual bool openURL(const std::string& /*url*/, const std::string& /*sourceApplication*/) {
        return false;
    }
    virtual void didReceiveLocalNotification(const Value& /*notification*/) {}
    // The person asks to close the main window. False keeps it open: the delegate asks them
    // first, and ends the run itself with Application::closeWindow() if they still want to.
    virtual bool shouldCloseWindow() { return true; }
};

class Application {
  public:
    static Application& shared();

    // Not owned.
    void setDelegate(ApplicationDelegate* delegate) { delegate_ = delegate; }
    ApplicationDelegate* delegate() const { return delegate_; }

    // Starts Qt, launches the delegate with the options found in `arguments`, listens for later
    // copies, becomes active, and runs the main loop until quit(). Returns the exit status.
    // Whether another copy should take the command line instead is the caller's question
    // (offerToRunningInstance), asked before anything of the journal is opened.
    int run(const std::vector<std::string>& arguments);
    // Launches without running the loop (tests drive the loop themselves).
    void launch(const std::vector<std::string>& arguments);
    // Ends run()'s loop with `status`; asked before the loop runs, run() returns at once after
    // the launch (having gone through the terminate steps).
    void quit(int status = 0);
    // True while run() runs the main loop; any thread may ask.
    bool isRunning() const { return running_; }

    // The socket later copies hand their URLs to: the user's own for the current container
    // unless set ("" turns the hand-over off).
    std::string instanceChannelPath() const;
    // The default socket for the container at `root`, however that folder is spelled.
    static std::string instanceChannelPath(const std::string& root);
    void setInstanceChannelPath(std::string path) { channelPath_ = std::move(path); }
    // Listens on the instance channel: a URL handed over arrives as an open-URL event, a copy
    // started without one raises the key window. run() calls it.
    bool listenForOtherInstances(Error* error = nullptr);
    // Every place a running copy may listen at for the current container, or the one set.
    std::vector<std::string> instanceChannelPaths() const;
    // Offers this command line's URL to a running copy, wherever it listens.
    InstanceChannel::Offer offerToRunningInstance(const std::vector<std::string>& arguments) const;
    // Every place the copy that opened the container at `root` may listen at, however that
    // folder is spelled.
    static std::vector<std::string> instanceChannelPaths(const std::string& root);
    // Offers this command line's URL to the copy that opened the container at `root`: the one
    // holding a journal that this start's container shares.
    static InstanceChannel::Offer offerToInstanceOf(const std::string& root,
                                                    const std::vector<std::string>& arguments);

    ApplicationState applicationState() const { return state_; }
    // The desktop session's events (window focus, minimise, restore, quit) come through these;
    // tests call them directly.
    void becomeActive();
    void resignActive();
    void enterBackground();
    void enterForeground();
    void terminate();
    // The session's events in the application's terms: focus is becoming or resigning active;
    // minimised, hidden or a locked screen is the background, and only once neither holds is
    // it the foreground again, active in the same step (as on the phone, so that whatever
    // covers the journal in the background is replaced before anything is drawn), then
    // resigning at once when the window has not got the focus; closing goes out as
    // resign, background and terminate, in that order, so that whatever saves on one of them
    // saves before the process tears anything down.
    void windowEvent(WindowEvent event);
    // The person asks to close the main window: whether it may close now (the delegate's
    // answer; the desktop window refuses the close otherwise).
    bool windowShouldClose();
    // Closes as the window's close does: the terminate steps, then the run's end.
    void closeWindow();
    // Brings the key window back to the front with the focus, as the user's click on one of
    // our notifications asks.
    void restoreWindow();
    // Follows Qt's application state (the focus), its quitting and the screen saver on the
    // session bus; run() calls it.
    void followDesktopSession();
    // Follows the main window's minimising, restoring and closing (its window does this).
    void watchDesktopWindow(QWidget* widget);
    // Forgets the lifecycle state, as a new process starts: inactive, nothing missed, not
    // terminated (tests launch many times in one process).
    void reset();
    // Memory ran short: the delegate hears of it, then the memory-warning notification is
    // posted. The memory-pressure monitor that run() starts calls it on the main thread.
    void receiveMemoryWarning();
    // A URL handed over after launch (for example by a second instance).
    bool handleOpenURL(const std::string& url, const std::string& sourceApplication = "");
    void deliverLocalNotification(const Value& notification);

    // Posts the significant-time-change notification at each local midnight (on pf::Clock)
    // and when becoming active finds another time zone than before. run() starts it.
    void watchSignificantTimeChanges();
    void stopWatchingSignificantTimeChanges();
    // Posts the notification now, with the shared application as sender.
    void significantTimeChange();

    bool canOpenURL(const std::string& url) const;
    bool openURL(const std::string& url) const;

    long applicationIconBadgeNumber() const { return badge_; }
    void setApplicationIconBadgeNumber(long number) { badge_ = number; }
    bool isNetworkActivityIndicatorVisible() const { return networkActivity_; }
    void setNetworkActivityIndicatorVisible(bool visible) { networkActivity_ = visible; }

    Window* keyWindow() const;

  private:
    Application();
    ~Application();
    WeakDelegate<ApplicationDelegate> delegate_;
    ApplicationState state_ = ApplicationState::Inactive;
    long badge_ = 0;
    bool networkActivity_ = false;
    bool terminated_ = false;
    bool minimised_ = false;
    bool screenLocked_ = false;
    std::atomic<bool> running_{false};
    std::optional<int> quitStatus_;
    std::optional<std::string> channelPath_;
    std::unique_ptr<InstanceChannel> channel_;
    std::unique_ptr<MemoryPressureMonitor> memoryPressure_;
    std::unique_ptr<DesktopSession> session_;
    DesktopSession& desktopSession();
    void scheduleMidnight();
    void checkTimeZone();
};

}  // namespace pf::ui

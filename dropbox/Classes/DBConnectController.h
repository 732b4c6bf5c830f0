// DBConnectController: the web login page of the link flow without its view: what to do with
// each navigation, which failures to show and how, and how the flow ends. The interface layer
// supplies the page's screen (web view, alerts, navigation stack).
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/foundation/Error.h"
#include "platform/foundation/URL.h"
#include "platform/net/URLRequest.h"

class DBConnectController;
class DBSession;

// The controller a link starts from (the sync settings screen).
class DBLinkPresenter {
  public:
    virtual ~DBLinkPresenter() = default;
    // Presents modally, animated, a navigation stack whose root is `login` (as a form sheet
    // when asked); the presenter gives each page its screen with setScreen.
    virtual void presentLoginController(std::shared_ptr<DBConnectController> login,
                                        bool formSheet) = 0;
};

// An alert of the login page. Title and message are English keys of the main bundle's
// localizable strings.
struct DBConnectAlert {
    std::string title;
    std::string message;
    std::vector<std::string> buttons;  // the first one cancels
    bool answersToController = false;  // alertAnswered() follows a tap
    friend bool operator==(const DBConnectAlert&, const DBConnectAlert&) = default;
};

// What the interface layer does for one login page.
class DBConnectScreen {
  public:
    virtual ~DBConnectScreen() = default;
    // Loads into the page's web view, answering from the cache when it can.
    virtual void loadRequest(const pf::URLRequest& request) = 0;
    virtual bool isLoading() const = 0;
    virtual void stopLoading() = 0;
    virtual void showAlert(const DBConnectAlert& alert) = 0;
    // The navigation stack the page is on.
    virtual size_t navigationDepth() const = 0;
    virtual void pushController(std::shared_ptr<DBConnectController> page, bool animated) = 0;
    virtual void popController(bool animated) = 0;
    // Ends the modal presentation of the whole flow.
    virtual void dismissFlow(bool animated) = 0;
};

class DBConnectController : public std::enable_shared_from_this<DBConnectController> {
  public:
    enum class Navigation {
        Answer,       // the login answer: hand it to the application, then close
        OpenOutside,  // the application store: open it outside and cancel
        LoadInPlace,  // another page of the login page's own site and path
        PushPage,     // another https page: a further screen on the stack
        Refuse,       // anything else is not loaded
    };

    // `rootController` is not owned.
    static std::shared_ptr<DBConnectController> initWithUrl(pf::URL url,
                                                            DBLinkPresenter* rootController,
                                                            std::shared_ptr<DBSession> session);
    // With the shared session.
    static std::shared_ptr<DBConnectController> initWithUrl(pf::URL url,
                                                            DBLinkPresenter* rootController);
    ~DBConnectController();
    DBConnectController(const DBConnectController&) = delete;
    DBConnectController& operator=(const DBConnectController&) = delete;

    static Navigation navigationFor(const pf::URL& request, const pf::URL& page,
                                    const std::string& appScheme);
    // The alert for a failed load; nullopt for the failures that show nothing.
    static std::optional<DBConnectAlert> alertForError(const pf::Error& error, bool hasLoaded);

    // Not owned; the page's screen while it is shown. Setting one loads the page.
    void setScreen(DBConnectScreen* screen);
    const pf::URL& url() const { return url_; }
    const std::string& title() const { return title_; }
    bool showsCancelButton() const { return showsCancelButton_; }
    bool hasLoaded() const { return hasLoaded_; }
    const std::optional<DBConnectAlert>& alertView() const { return alertView_; }
    DBLinkPresenter* rootController() const { return rootController_; }
    const std::shared_ptr<DBSession>& session() const { return session_; }

    void loadRequest();
    // Web view messages; the last returns whether the web view may load the request.
    void webViewDidStartLoad();
    void webViewDidFinishLoad();
    void webViewDidFailLoadWithError(const pf::Error& error);
    bool shouldStartLoadWithRequest(const pf::URL& request);
    // The alert's button at `index` was chosen.
    void alertAnswered(size_t index);

    // Hands `url` to the application delegate as an answer from the service's application.
    bool openUrl(const std::string& url);
    void cancel() { cancelAnimated(true); }
    // Closes the flow and delivers the cancel answer.
    void cancelAnimated(bool animated);
    void dismiss() { dismissAnimated(true); }
    void dismissAnimated(bool animated);

  private:
    DBConnectController(pf::URL url, DBLinkPresenter* rootController,
                        std::shared_ptr<DBSession> session);
    void pushPage(const pf::URL& request);
    // Whether this page is on the service's login site (scheme, host and port of its web
    // address); a page's view only ever shows its own site.
    bool isOnLoginHost() const;
    // Hands the login answer over, marked as this login's own while its link is pending.
    void answer(const pf::URL& request);
    // Whether the application delegate took `url`; nullopt without a delegate.
    std::optional<bool> handOver(const std::string& url);

    pf::URL url_;
    DBLinkPresenter* rootController_;
    std::shared_ptr<DBSession> session_;
    DBConnectScreen* screen_ = nullptr;
    std::string title_ = "Dropbox";
    bool showsCancelButton_ = true;
    bool hasLoaded_ = false;
    std::optional<DBConnectAlert> alertView_;
};

// The path components of a URL's path.
std::vector<std::string> dbPathComponents(const pf::URL& url);

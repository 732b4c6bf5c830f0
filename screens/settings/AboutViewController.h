// AboutViewController: the settings' "About" page: the application's icon and version, links
// to the product's web site, blog and social pages (asking before the browser opens), the
// newsletter sign-up, the store's review page, the tell-a-friend mail and two credits pages.
// Main thread; the sign-up's request runs on the HTTP client's thread and outlives the screen.
#pragma once

#include <memory>
#include <optional>
#include <string>

#include "platform/ui/AlertView.h"
#include "platform/ui/TableViewController.h"
#include "screens/settings/SettingsLogoStrip.h"

class NavButton;
class VLTellAFriend;

class AboutViewController : public pf::ui::TableViewController, public pf::ui::AlertViewDelegate {
    struct Token {};

  public:
    static constexpr const char* kIconImage = "aboutpage-vorlinicon.png";
    static constexpr const char* kOpenSafari = "Open Safari";
    static constexpr const char* kSignUp = "Sign Up";
    static constexpr const char* kNotSetUp = "Not Set Up";
    enum Section : size_t { kLinksSection = 0, kCreditsSection = 1 };
    enum LinkRow : size_t {
        kWebsiteRow = 0,
        kNewsletterRow,
        kTwitterRow,
        kFacebookRow,
        kBlogRow,
        kRateRow,
        kTellAFriendRow,
    };
    enum CreditsRow : size_t { kThanksRow = 0, kLibrariesRow };

    static std::shared_ptr<AboutViewController> initWithStyle(pf::ui::TableViewStyle style);
    AboutViewController(Token, pf::ui::TableViewStyle style);
    ~AboutViewController() override;

    // The address waiting for the "Open Safari" answer, and the page's name.
    std::optional<std::string> urlToOpenAfterAlert;
    std::string pageToOpenAfterAlert;
    // Where "Tell A Friend" gets its mail (the shared instance unless set).
    std::shared_ptr<VLTellAFriend> tellAFriend;

    SettingsLogoStrip& logoStrip() { return *logoStrip_; }
    const std::shared_ptr<pf::ui::Label>& versionLabel() const { return versionLabel_; }
    const std::shared_ptr<NavButton>& backButton() const { return backButton_; }
    const std::shared_ptr<NavButton>& doneButton() const { return doneButton_; }

    void viewDidLoad() override;
    void viewWillAppear(bool animated) override;
    void handleBack();
    void handleDone();
    bool shouldAutorotateToInterfaceOrientation(pf::ui::InterfaceOrientation) override {
        return true;
    }

    // Asks before handing `address` to the browser; without a browser, says so, naming the
    // page (`pageName`: "the website", "Twitter").
    void showSafariURL(const std::string& address, const std::string& pageName);
    // Signs `email` up, as typed; an empty one only asks for an address.
    void submitNewsletterEmail(const std::optional<std::string>& email);

    // AlertViewDelegate
    void clickedButtonAtIndex(pf::ui::AlertView& alert, long index) override;

    // Table (AboutViewControllerRows.cpp).
    size_t numberOfSectionsInTableView(pf::ui::TableView&) override { return 2; }
    size_t numberOfRowsInSection(pf::ui::TableView&, size_t section) override;
    std::shared_ptr<pf::ui::TableViewCell> cellForRowAtIndexPath(pf::ui::TableView& table,
                                                                 pf::ui::IndexPath path) override;
    void didSelectRowAtIndexPath(pf::ui::TableView& table, pf::ui::IndexPath path) override;
    void scrollViewDidScroll(pf::ui::ScrollView&) override;

  private:
    void construct();
    void buildHeader();
    void showNewsletterAlert();
    // Says in one sentence that the service a row needs is not set up.
    void showNotSetUp(const std::string& sentence);
    void openSocialPage(const std::string& appAddress, const std::string& webAddress,
                        const std::string& pageName);
    // Says that no browser is set up to open `pageName`.
    void showNoBrowser(const std::string& pageName);
    void rateOnAppStore();
    void tellAFriendTapped();
    void pushWebPage(const std::string& title, const std::string& path);

    std::unique_ptr<SettingsLogoStrip> logoStrip_;
    std::shared_ptr<pf::ui::Label> versionLabel_;
    std::shared_ptr<NavButton> backButton_, doneButton_;
};

// The about page: its header and rows, what each row opens (every address recorded by the
// recording opener, none launched), the questions before the browser, the social apps' schemes
// with their web fallbacks, the tell-a-friend composer, the credits pages, and its pictures.
#include <sys/stat.h>

#include <filesystem>
#include <functional>
#include <set>

#include "AboutScene.h"
#include "platform/foundation/FileManager.h"
#include "platform/ui/MailComposeViewController.h"
#include "platform/ui/MailTransport.h"
#include "screens/settings/FoursquareSignIn.h"
#include "screens/settings/SettingsWebViewController.h"
#include "screens/settings/VLTellAFriend.h"
#include "tests/support/ui/WebViewTest.h"

namespace {

using AboutWebScene = abouttest::AboutScene<vltest::ui::WebViewTest>;

// Neither address ends in a slash. The credits test builds its expected page by putting
// "/ios/thanks.html" straight after kSite, so a slash here would double up; the tests that open
// these addresses in the browser expect the "/" to be added on the way out.
constexpr const char* kSite = "https://site.example";
constexpr const char* kBlog = "https://blog.example";

// Fills in every setting the about page's rows need before a test body runs, so a test writes just
// the setting it wants different. The page, the navigation stack and the recorders for opened
// addresses, events and mail come from the scene it derives from, and several tests loop over one
// page without resetting them.
class AboutViewControllerTest : public AboutWebScene {
  protected:
    // The standard defaults are shared state, so the values go in here, ahead of show(). A test
    // that needs another value overwrites it in its own body, before show() or while the page is
    // up.
    AboutViewControllerTest() {
        auto defaults = pf::UserDefaults::standard();
        defaults->setObject(FoursquareSignIn::kProductWebSiteKey, pf::Value(kSite));
        defaults->setObject(AboutSettings::kBlogURLKey, pf::Value(kBlog));
        defaults->setObject(AboutSettings::kTwitterHandleKey, pf::Value("@vorlintest"));
        defaults->setObject(AboutSettings::kFacebookPageNameKey, pf::Value("vorlintest"));
        defaults->setObject(AboutSettings::kFacebookPageIDKey, pf::Value("1234567"));
        // Stored as text and expected back digit for digit in the review address. 4000000001 is
        // larger than 2147483647, so a detour through a signed 32-bit number would show.
        defaults->setObject(AboutSettings::kAppStoreIDKey, pf::Value("4000000001"));
        defaults->setObject(AboutSettings::kStoreReviewURLKey, pf::Value("https://store.example"));
        // getenv returns null for an unset variable, and a std::string must not be built from
        // null; hence the test before the copy.
        savedPath_ = std::getenv("PATH") ? std::getenv("PATH") : "";
    }
    // The environment belongs to the whole process, so the fake mail program's directory and its
    // status must be gone before another test starts a program. This also runs when an ASSERT has
    // ended the test early.
    ~AboutViewControllerTest() override {
        ::setenv("PATH", savedPath_.c_str(), 1);
        ::unsetenv("FAKE_MAIL_STATUS");
    }

    // Asks the controller for the cell as the table's data source would be asked, so a row can be
    // read without being scrolled into view.
    std::string rowTitle(size_t section, size_t row) {
        auto cell = about->cellForRowAtIndexPath(about->tableView(), {section, row});
        return cell->textLabel().text();
    }
    // A cell without a detail label reads as an empty string. The tables of expected rows can then
    // write "" for "no detail", and a cell with an empty label compares the same.
    std::string rowDetail(size_t section, size_t row) {
        auto cell = about->cellForRowAtIndexPath(about->tableView(), {section, row});
        return cell->detailTextLabel() ? cell->detailTextLabel()->text() : "";
    }

    // Looks for an exact name anywhere in the recorded list. The order and the number of
    // occurrences are not checked, and an event from earlier in the test still counts.
    bool logged(const std::string& event) {
        for (const std::string& name : events.names()) {
            if (name == event) {
                return true;
            }
        }
        return false;
    }

    // A tell-a-friend instance that knows the application's name, as after a lookup.
    std::shared_ptr<VLTellAFriend> knownApplication() {
        // Setting both names by hand takes the place of the lookup. A fresh instance without them
        // is what makes the tell-a-friend row stay silent in the composer test.
        auto mail = std::make_shared<VLTellAFriend>();
        mail->setApplicationName(std::string("Vorlin"));
        mail->setApplicationSellerName(std::string("Corvel Ltd"));
        return mail;
    }

    // A fake xdg-email first on PATH that exits with $FAKE_MAIL_STATUS.
    void installFakeXdgEmail() {
        // The script reads FAKE_MAIL_STATUS each time it runs, so a test can change the answer
        // between two mails without writing the file again; unset or empty gives 0.
        std::string bin = container.rootPath() + "/bin";
        pf::FileManager::createDirectory(bin, true);
        std::string script = bin + "/xdg-email";
        // The stream is a temporary and closes at the end of this statement, so the script is
        // complete on disk before it is made executable and run.
        std::ofstream(script) << "#!/bin/sh\nexit \"${FAKE_MAIL_STATUS:-0}\"\n";
        ::chmod(script.c_str(), 0700);
        ::setenv("PATH", (bin + ":/usr/bin:/bin").c_str(), 1);
    }

    // Display frames go by until `condition` holds: the composer's animations run on the
    // manual clock, while the mail program's answer arrives in its own time.
    ::testing::AssertionResult framesUntil(const std::function<bool()>& condition) {
        // Each check first moves the manual clock by 0.05 s and then looks at the condition, so a
        // 0.3 s animation needs about six checks. Waiting on real events alone would leave the
        // animations standing still, and advancing alone would not wait for another process.
        return pumpUntilEvent([&] {
            advance(0.05);
            return condition();
        });
    }

  private:
    // PATH as it was when the fixture was built, or empty if there was none.
    std::string savedPath_;
};

}  // namespace

TEST_F(AboutViewControllerTest, HeaderAndRowsReadAsTheyShould) {
    show(false);
    EXPECT_EQ(about->title(), "About");
    EXPECT_EQ(about->versionLabel()->text(), "Version 2.1");
    EXPECT_TRUE(logged("View About Page"));
    pf::ui::TableView& table = about->tableView();
    // The counts are asserted, not just expected, because the loop below asks for rows by index;
    // with a row missing it would ask for a cell that does not exist.
    ASSERT_EQ(about->numberOfSectionsInTableView(table), 2u);
    ASSERT_EQ(about->numberOfRowsInSection(table, 0), 7u);
    ASSERT_EQ(about->numberOfRowsInSection(table, 1), 2u);
    struct Row {
        size_t section, row;
        const char *title, *detail;
    };
    const Row rows[] = {
        {0, 0, "Website", "site.example"}, {0, 1, "Newsletter", ""},
        {0, 2, "Twitter", "@vorlintest"},  {0, 3, "Facebook", "vorlintest"},
        {0, 4, "Blog", "blog.example"},    {0, 5, "Rate on App Store", ""},
        {0, 6, "Tell A Friend", ""},       {1, 0, "Special Thanks", ""},
        {1, 1, "Libraries", ""},
    };
    // rowTitle and rowDetail return std::string, so comparing them with the table's C strings
    // compares text and not pointers.
    for (const Row& r : rows) {
        EXPECT_EQ(rowTitle(r.section, r.row), r.title);
        EXPECT_EQ(rowDetail(r.section, r.row), r.detail) << r.title;
        auto cell = about->cellForRowAtIndexPath(table, {r.section, r.row});
        EXPECT_EQ(cell->accessoryType(), pf::ui::TableViewCellAccessoryType::DisclosureIndicator);
    }
}

// The alert is looked for straight after the tap, with no time advanced, and the whole list of
// opened addresses is compared, so a second address would fail the test as well. The two string
// literals join into a single element.
TEST_F(AboutViewControllerTest, RateOnAppStoreOpensTheReviewPageAtOnce) {
    show(false);
    tapRow(0, AboutViewController::kRateRow);
    EXPECT_FALSE(alert()) << "no question first";
    EXPECT_EQ(urlOpener->openedURLs(),
              std::vector<std::string>{
                  "https://store.example/WebObjects/MZStore.woa/wa/viewContentsUserReviews?"
                  "id=4000000001&pageNumber=0&sortOrdering=1&type=Purple+Software&mt=8"});
    EXPECT_TRUE(logged("Tap \"Rate on App Store\""));
}

// Without a store identifier of its own the application names no store page: the rows that
// need one say so, open nothing and mail nothing.
TEST_F(AboutViewControllerTest, WithoutAStoreIdentifierTheStoreRowsSaySo) {
    show(false);
    // With the name known, the missing identifier is the one thing left to keep the tell-a-friend
    // row from composing a mail.
    about->tellAFriend = knownApplication();
    // The second value is not empty but no identifier either: pasted into the review address it
    // would add a second id parameter. Both must be answered with the same message.
    for (const char* id : {"", "12&id=9"}) {
        // Written while the page is already up, so the rows have to look the identifier up when
        // tapped and not keep the one they were shown with.
        pf::UserDefaults::standard()->setObject(AboutSettings::kAppStoreIDKey, pf::Value(id));
        for (size_t row : {AboutViewController::kRateRow, AboutViewController::kTellAFriendRow}) {
            SCOPED_TRACE(rowTitle(0, row) + " with \"" + id + "\"");
            tapRow(0, row);
            ASSERT_TRUE(alert());
            EXPECT_EQ(alert()->title, "Not Set Up");
            EXPECT_EQ(alert()->message,
                      "The App Store page is not set up. It needs the setting \"VLAppStoreID\"." +
                          container.whereSettingsAreSet());
            ASSERT_TRUE(pf::ui::AlertPresentation::answer("OK"));
            // Lets the alert's dismissal run out before the next tap, and gives anything delayed
            // by the answer time to happen before the checks that nothing did.
            advance(1);
            EXPECT_TRUE(urlOpener->openedURLs().empty());
            EXPECT_FALSE(navigation->presentedViewController());
            EXPECT_TRUE(mailTransport->messages().empty());
        }
    }
}

// Each row is tapped twice, first answered with Cancel and then with the browser button, which
// also shows that a cancelled question leaves the row usable.
TEST_F(AboutViewControllerTest, WebPagesAskFirstAndCancellingOpensNothing) {
    show(false);
    struct Case {
        size_t row;
        std::set<std::string> schemes;
        std::string page;
    };
    // Only the web schemes can be opened here, so Twitter and Facebook take their web fallback.
    // The handle "@vorlintest" loses its "@" in the path, and Facebook uses the page name where
    // its app would get the identifier.
    const Case cases[] = {
        {AboutViewController::kWebsiteRow, {"http", "https"}, std::string(kSite) + "/"},
        {AboutViewController::kBlogRow, {"http", "https"}, std::string(kBlog) + "/"},
        {AboutViewController::kTwitterRow,
         {"http", "https"},
         "https://mobile.twitter.com/vorlintest"},
        {AboutViewController::kFacebookRow, {"http", "https"}, "https://m.facebook.com/vorlintest"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.page);
        urlOpener->setOpenableSchemes(c.schemes);
        // The opener's list grows over the loop, so each round compares with its own start: 0, 1,
        // 2 and then 3 addresses.
        size_t before = urlOpener->openedURLs().size();
        tapRow(0, c.row);
        ASSERT_TRUE(alert());
        EXPECT_EQ(alert()->title, "Open Safari");
        EXPECT_EQ(alert()->message, "Vorlin will now launch Safari to view this page");
        EXPECT_EQ(urlOpener->openedURLs().size(), before) << "nothing before the answer";
        ASSERT_TRUE(pf::ui::AlertPresentation::answer("Cancel"));
        advance(1);
        EXPECT_EQ(urlOpener->openedURLs().size(), before) << "cancelled";

        tapRow(0, c.row);
        ASSERT_TRUE(pf::ui::AlertPresentation::answer("Open Safari"));
        advance(1);
        // Asserted because back() on an empty list is undefined; a row that opens nothing must end
        // the test here.
        ASSERT_EQ(urlOpener->openedURLs().size(), before + 1);
        EXPECT_EQ(urlOpener->openedURLs().back(), c.page);
    }
}

// Without a web browser the web rows say so at once, instead of asking and then doing
// nothing; a browser gone while the question was open is told the same way.
TEST_F(AboutViewControllerTest, WithoutABrowserTheWebRowsSaySo) {
    show(false);
    const struct {
        size_t row;
        const char* message;
    } cases[] = {
        {AboutViewController::kWebsiteRow, "No web browser is set up to open the website."},
        {AboutViewController::kTwitterRow, "No web browser is set up to open Twitter."},
        {AboutViewController::kFacebookRow, "No web browser is set up to open Facebook."},
        {AboutViewController::kBlogRow, "No web browser is set up to open the blog."},
    };
    // Each row goes through both ways of having no browser: none at the tap, and one that
    // disappears between the question and the answer. The list of opened addresses must still be
    // empty after all of them.
    for (const auto& c : cases) {
        SCOPED_TRACE(rowTitle(0, c.row));
        urlOpener->setOpenableSchemes({});
        tapRow(0, c.row);
        ASSERT_TRUE(alert());
        EXPECT_EQ(alert()->title, "Not Set Up");
        EXPECT_EQ(alert()->message, c.message);
        // The four alerts differ just in their message, so one picture is enough.
        if (c.row == AboutViewController::kWebsiteRow) {
            advance(1);
            picture(*window, "no_browser_alert_phone");
        }
        ASSERT_TRUE(pf::ui::AlertPresentation::answer("OK"));
        advance(1);
        EXPECT_FALSE(alert());

        urlOpener->setOpenableSchemes({"http", "https"});
        tapRow(0, c.row);
        ASSERT_TRUE(alert());
        EXPECT_EQ(alert()->title, "Open Safari");
        // The browser goes away while the question is showing. Passing this needs a second check
        // after the answer; relying on the one made at the tap would end in silence.
        urlOpener->setOpenableSchemes({});
        ASSERT_TRUE(pf::ui::AlertPresentation::answer("Open Safari"));
        advance(1);
        ASSERT_TRUE(alert());
        EXPECT_EQ(alert()->title, "Not Set Up");
        EXPECT_EQ(alert()->message, c.message);
        ASSERT_TRUE(pf::ui::AlertPresentation::answer("OK"));
        advance(1);
        EXPECT_TRUE(urlOpener->openedURLs().empty());
    }
}

// With the apps' own schemes registered, both rows skip the question, so no alert has to be
// dismissed between the taps. Twitter gets the handle with its "@", and Facebook gets the numeric
// identifier and not the page name.
TEST_F(AboutViewControllerTest, SocialAppsOpenOnlyWithARegisteredHandler) {
    show(false);
    urlOpener->setOpenableSchemes({"http", "https", "twitter", "fb"});
    tapRow(0, AboutViewController::kTwitterRow);
    tapRow(0, AboutViewController::kFacebookRow);
    EXPECT_FALSE(alert());
    EXPECT_EQ(urlOpener->openedURLs(),
              (std::vector<std::string>{"twitter:@vorlintest", "fb://profile/1234567"}));
}

// The settings are replaced before show(). The blog address must come out with https and its
// single slash kept, and the review address must change its scheme before the store path is added
// to it.
TEST_F(AboutViewControllerTest, PlainHttpSettingsLeaveAsHttps) {
    auto defaults = pf::UserDefaults::standard();
    defaults->setObject(FoursquareSignIn::kProductWebSiteKey, pf::Value("https://site.example"));
    defaults->setObject(AboutSettings::kBlogURLKey, pf::Value("http://blog.example/"));
    defaults->setObject(AboutSettings::kStoreReviewURLKey, pf::Value("http://store.example"));
    show(false);
    tapRow(0, AboutViewController::kBlogRow);
    ASSERT_TRUE(pf::ui::AlertPresentation::answer("Open Safari"));
    advance(1);
    tapRow(0, AboutViewController::kRateRow);
    std::vector<std::string> opened = urlOpener->openedURLs();
    ASSERT_EQ(opened.size(), 2u);
    EXPECT_EQ(opened[0], "https://blog.example/");
    // rfind with position 0 can match at the very start alone, so a result of 0 means "begins
    // with". The rest of this address is compared in full by the review page test.
    EXPECT_EQ(opened[1].rfind("https://store.example/", 0), 0u) << opened[1];
    // A loopback address is the exception: scheme, port and path come back unchanged.
    EXPECT_EQ(AboutSettings::secureAddress("http://127.0.0.1:8080/x"), "http://127.0.0.1:8080/x");
}

// Goes through the conditions one at a time: no name, then a name but no mail program, then both.
// The event is logged even when nothing else follows.
TEST_F(AboutViewControllerTest, TellAFriendHandsTheComposerTheMailOnlyWhenItCan) {
    show(false);
    // The name not known yet: the event, nothing else.
    about->tellAFriend = std::make_shared<VLTellAFriend>();
    tapRow(0, AboutViewController::kTellAFriendRow);
    EXPECT_TRUE(logged("Tap \"Tell a Friend\""));
    EXPECT_FALSE(navigation->presentedViewController());

    // No mail program.
    about->tellAFriend = knownApplication();
    mailTransport->setAvailable(false);
    tapRow(0, AboutViewController::kTellAFriendRow);
    EXPECT_FALSE(navigation->presentedViewController());
    EXPECT_TRUE(mailTransport->messages().empty());

    // Both: the composer gets the mail, and goes whatever the result.
    mailTransport->setAvailable(true);
    // The result is what the transport answers once it has been handed the mail, so the message is
    // recorded for cancelled and failed too, and the composer must go each time.
    for (int result : {pf::ui::kMailComposeResultSent, pf::ui::kMailComposeResultCancelled,
                       pf::ui::kMailComposeResultFailed}) {
        SCOPED_TRACE(result);
        mailTransport->setResult(result);
        size_t before = mailTransport->messages().size();
        tapRow(0, AboutViewController::kTellAFriendRow);
        ASSERT_TRUE(navigation->presentedViewController());
        ASSERT_TRUE(framesUntil([&] { return !navigation->presentedViewController(); }));
        ASSERT_EQ(mailTransport->messages().size(), before + 1);
        pf::ui::MailMessage message = mailTransport->messages().back();
        EXPECT_EQ(message.subject, "Check out Vorlin");
        EXPECT_TRUE(message.isHTML);
        // Compared with the instance's own text, so this checks that the body reaches the
        // transport unchanged, not what it says.
        EXPECT_EQ(message.body, about->tellAFriend->messageBody());
        advance(1);
    }
}

TEST_F(AboutViewControllerTest, TellAFriendComposerGoesWhateverTheMailProgramAnswers) {
    // Replaces the recording transport with the desktop one, so the answer is now the exit status
    // of a separate process. That is why the fake program has to be on PATH before the first tap.
    pf::ui::MailTransport::install(std::make_shared<pf::ui::DesktopMailTransport>());
    installFakeXdgEmail();
    show(false);
    about->tellAFriend = knownApplication();
    // One status for success and one for failure, set before the tap because a child process gets
    // its environment when it starts.
    for (const char* status : {"0", "1"}) {
        SCOPED_TRACE(status);
        ::setenv("FAKE_MAIL_STATUS", status, 1);
        tapRow(0, AboutViewController::kTellAFriendRow);
        ASSERT_TRUE(navigation->presentedViewController());
        ASSERT_TRUE(framesUntil([&] { return !navigation->presentedViewController(); }));
        advance(1);
    }
}

TEST_F(AboutViewControllerTest, CreditsPagesOpenInsideTheSettings) {
    show(false);
    struct Case {
        size_t row;
        const char *title, *path, *event;
    };
    const Case cases[] = {
        {AboutViewController::kThanksRow, "Credits", "/ios/thanks.html", "View Special Thanks"},
        {AboutViewController::kLibrariesRow, "Libraries", "/ios/libraries.html",
         "View Special Libs"},
    };
    // Both pages are pushed on the settings' own navigation stack. The title need not match the
    // row: "Special Thanks" opens a page titled "Credits". Nothing may reach the opener, which
    // would mean the page had left the application.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.title);
        tapRow(1, c.row);
        // Gives null when another kind of screen is on top, for instance when the tap pushed
        // nothing, and the assertion below then stops before the pointer is used.
        auto* page = dynamic_cast<SettingsWebViewController*>(navigation->topViewController());
        ASSERT_TRUE(page);
        EXPECT_EQ(page->title(), c.title);
        EXPECT_EQ(page->webUrl(), std::string(kSite) + c.path);
        EXPECT_EQ(page->backText(), "About");
        EXPECT_TRUE(logged(c.event));
        EXPECT_TRUE(urlOpener->openedURLs().empty());
        // Back to the about page without an animation, so the next round's tap meets its table
        // again.
        navigation->popViewController(false);
        advance(1);
    }
}

TEST_F(AboutViewControllerTest, PicturesInBothIdioms) {
    for (bool pad : {false, true}) {
        std::string idiom = pad ? "tablet" : "phone";
        show(pad);
        advance(1);
        picture(*window, "about_top_" + idiom);
        pf::ui::TableView& table = about->tableView();
        // Content height less visible height is the furthest resting offset; 60 more pulls the
        // table past its end. With 700 of content in a 400 high table that is 300, and 360 here.
        table.setContentOffset({0, table.contentSize().height - table.bounds().height + 60});
        advance(1);
        // Pulled past the end: the logo stays at the visible bottom edge.
        pf::Rect strip = about->logoStrip().logoView()->frame();
        // In content coordinates the visible bottom edge is the offset plus the table's height:
        // 360 + 400 = 760 in the same example. A logo fixed to the end of the content would stop
        // at 700.
        EXPECT_NEAR(strip.y + strip.height, table.contentOffset().y + table.frame().height, 0.5);
        picture(*window, "about_scrolled_" + idiom);
        // Returns from the pulled position first, so the newsletter picture shows the page at rest
        // behind the alert.
        table.setContentOffset({0, 0});
        advance(1);
        tapRow(0, AboutViewController::kNewsletterRow);
        ASSERT_TRUE(alert());
        advance(1);
        picture(*window, "newsletter_alert_" + idiom);
        ASSERT_TRUE(pf::ui::AlertPresentation::answer("Cancel"));
        advance(1);
        // Takes this idiom's page off the stack before show() builds the other one.
        navigation->popViewController(false);
        advance(1);
    }
}

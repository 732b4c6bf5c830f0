// The newsletter sign-up from the about page against a fake mailing list over https on
// 127.0.0.1: what is sent (path, JSON body as typed, headers, basic authentication of the
// configured key), the overlay's texts and their two seconds, failures, an empty address, and
// a request that outlives the page. The scene checks that no line logged a credential.
#include "AboutScene.h"
#include "tests/support/ui/InterfaceTest.h"

namespace {

using NewsletterScene = abouttest::AboutScene<vltest::ui::InterfaceTest>;

// Signs up from the about page against a local https server and follows the progress overlay from
// "Signing up..." to its last text and its end. A test first sets the server's answer, then goes
// through the alert with signUp, and keeps only a weak pointer to the overlay. An answer marked as
// held stays back until the test releases it, which gives time to look at the state in between.
// The request count tells whether anything was sent at all.
class NewsletterSignUpTest : public NewsletterScene {
  protected:
    // The sign-up alert opened from its row, the address typed into its field, "Sign Up".
    void signUp(const std::string& address) {
        // The assertions need a function that returns void, and they end only this helper, not the
        // test that called it.
        tapRow(AboutViewController::kLinksSection, AboutViewController::kNewsletterRow);
        pf::ui::AlertView* shown = alert();
        ASSERT_TRUE(shown);
        ASSERT_EQ(shown->title, "Newsletter Signup");
        ASSERT_TRUE(shown->textField());
        shown->textField()->setText(address);
        ASSERT_TRUE(pf::ui::AlertPresentation::answer("Sign Up"));
    }

    void signUpAndThank(bool pad);

    std::string subscriberPath() const {
        return std::string("/api/v3/subscribers/") + abouttest::kListID + ".json";
    }
};

}  // namespace

// Shown in the idiom's window: the sign-up's request and overlay, with its pictures.
void NewsletterSignUpTest::signUpAndThank(bool pad) {
    std::string idiom = pad ? "tablet" : "phone";
    show(pad);
    // The answer is held so that the overlay's first text and the recorded request can be checked
    // before the reply changes anything.
    newsletter.answer(
        subscriberPath(),
        vltest::Answer{
            .status = 201, .body = "{}", .contentType = "application/json", .hold = true});
    // The spaces on both sides are deliberate: the body checked further down must still contain
    // them.
    signUp(" a@b.c ");
    // Shown and drawn inside the alert's tap, before the request went out.
    std::weak_ptr<ProgressHUD> overlay = currentOverlay();
    EXPECT_EQ(titleOf(overlay), "Signing up...");
    EXPECT_EQ(subtitleOf(overlay), "");
    // The request leaves only after the overlay has been drawn, so its arrival has to be waited
    // for.
    ASSERT_TRUE(pumpUntilEvent([&] { return newsletter.requestCount() == 1; }));
    advance(0.5);
    picture(*window, "newsletter_signing_up_" + idiom);

    vltest::RecordedRequest request = newsletter.requests().back();
    EXPECT_EQ(request.method, "POST");
    EXPECT_EQ(request.path, subscriberPath());
    EXPECT_EQ(request.body, R"({"EmailAddress":" a@b.c "})");
    EXPECT_EQ(request.header("Accept"), "application/json");
    EXPECT_EQ(request.header("Authorization"), abouttest::kBasicAuth);
    // Only the media type is looked for, so a charset after it is allowed. A missing header
    // becomes an empty string and fails the check.
    EXPECT_NE(request.header("Content-Type").value_or("").find("application/json"),
              std::string::npos);

    newsletter.release(subscriberPath());
    ASSERT_TRUE(pumpUntilEvent([&] { return titleOf(overlay) == "Thank You!"; },
                               [&] { return "overlay: " + titleOf(overlay); }));
    EXPECT_EQ(subtitleOf(overlay), "");
    step(0.5);
    picture(*window, "newsletter_thank_you_" + idiom);
    // By now 0.5 + 1.3 = 1.8 seconds have passed since the thanks appeared, just short of two. The
    // next step brings it to 3.3, when the overlay must be gone. The weak pointer expires only if
    // nothing holds the overlay any longer.
    step(1.3);
    EXPECT_FALSE(overlay.expired()) << "still thanking before two seconds";
    step(1.5);
    EXPECT_TRUE(overlay.expired()) << "gone after two seconds";
}

// Phone and tablet are separate tests and not a loop, because the shared steps wait for a request
// count of exactly 1 and need a fresh server.
TEST_F(NewsletterSignUpTest, SendsTheAddressAsTypedAndThanksForTwoSecondsOnThePhone) {
    signUpAndThank(false);
}

TEST_F(NewsletterSignUpTest, SendsTheAddressAsTypedAndThanksForTwoSecondsOnTheTablet) {
    signUpAndThank(true);
}

TEST_F(NewsletterSignUpTest, AFailureSaysEpicFail) {
    show(false);
    std::string refused;
    {
        // The server lives only for this block. Its address stays behind with nothing listening on
        // it, which gives the refused connection below.
        vltest::HttpFixture gone{vltest::HttpFixture::Mode::TLS};
        refused = gone.baseURL();
    }
    struct Case {
        const char* name;
        std::string base;
        vltest::Answer answer;
    };
    // An error status, refused credentials and a failed connection must all end in the same text.
    // The last row's answer is never served, since its address leads to the closed server.
    const Case cases[] = {
        {"server error", newsletter.baseURL(),
         vltest::Answer{.status = 500, .body = "{\"Code\":1}"}},
        {"refused credentials", newsletter.baseURL(), vltest::Answer{.status = 401, .body = "{}"}},
        {"refused connection", refused, vltest::Answer{}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        pf::UserDefaults::standard()->setObject(AboutSettings::kNewsletterURLKey,
                                                pf::Value(c.base));
        newsletter.answer(subscriberPath(), c.answer);
        signUp("reader@example.com");
        std::weak_ptr<ProgressHUD> overlay = currentOverlay();
        ASSERT_TRUE(pumpUntilEvent([&] { return titleOf(overlay) == "EPIC FAIL"; },
                                   [&] { return "overlay: " + titleOf(overlay); }));
        EXPECT_EQ(subtitleOf(overlay), "Please try again");
        // Three seconds outlast the two the overlay stays up, so the next case begins without it.
        step(3);
        EXPECT_TRUE(overlay.expired());
    }
}

TEST_F(NewsletterSignUpTest, AServiceUnderAPathIsAskedUnderItWithOrWithoutTheTrailingSlash) {
    show(false);
    // Both spellings of the base must lead to this one path, with neither a missing nor a doubled
    // slash where the parts join.
    const std::string path = "/lists/v1" + subscriberPath();
    newsletter.answer(
        path, vltest::Answer{.status = 201, .body = "{}", .contentType = "application/json"});
    for (const char* slash : {"", "/"}) {
        SCOPED_TRACE(std::string("address ends in \"") + slash + "\"");
        pf::UserDefaults::standard()->setObject(
            AboutSettings::kNewsletterURLKey,
            pf::Value(newsletter.baseURL() + "/lists/v1" + slash));
        // Both passes use the same server, so the new request is counted from here.
        const size_t before = newsletter.requestCount();
        signUp("a@b.c");
        std::weak_ptr<ProgressHUD> overlay = currentOverlay();
        // Waiting for either outcome lets a failed request end the wait at once. The check that
        // follows then shows which text appeared.
        ASSERT_TRUE(pumpUntilEvent(
            [&] { return titleOf(overlay) == "Thank You!" || titleOf(overlay) == "EPIC FAIL"; },
            [&] { return "overlay: " + titleOf(overlay); }));
        EXPECT_EQ(titleOf(overlay), "Thank You!");
        ASSERT_EQ(newsletter.requestCount(), before + 1);
        EXPECT_EQ(newsletter.requests().back().path, path);
        step(3);
        EXPECT_TRUE(overlay.expired());
    }
}

TEST_F(NewsletterSignUpTest, WithoutCredentialsTheRowSaysItIsNotSetUp) {
    show(false);
    // The scene configures both credentials, so they are removed before the row is tapped. The row
    // then explains itself and offers no address field.
    pf::UserDefaults::standard()->removeObject(AboutSettings::kNewsletterAPIKeyKey);
    pf::UserDefaults::standard()->removeObject(AboutSettings::kNewsletterPasswordKey);
    tapRow(AboutViewController::kLinksSection, AboutViewController::kNewsletterRow);
    pf::ui::AlertView* shown = alert();
    ASSERT_TRUE(shown);
    EXPECT_EQ(shown->title, "Not Set Up");
    EXPECT_EQ(shown->message,
              "The newsletter sign-up is not set up. It needs the settings "
              "\"VLNewsletterAPIKey\" and \"VLNewsletterPassword\"." +
                  container.whereSettingsAreSet());
    EXPECT_FALSE(shown->textField()) << "no address is asked for";
    picture(*window, "newsletter_not_set_up_phone");
    ASSERT_TRUE(pf::ui::AlertPresentation::answer("OK"));
    advance(1);
    EXPECT_FALSE(hud->HUD());
    EXPECT_EQ(newsletter.requestCount(), 0u);
}

TEST_F(NewsletterSignUpTest, AnEmptyAddressAsksForOneAndSendsNothing) {
    show(false);
    signUp("");
    pf::ui::AlertView* shown = alert();
    // This is a second alert, which takes the place of the sign-up alert once its button has been
    // answered.
    ASSERT_TRUE(shown);
    EXPECT_EQ(shown->title, "Email blank");
    EXPECT_EQ(shown->message, "Please enter your email address");
    EXPECT_EQ(shown->buttonTitleAtIndex(0), "Ok");
    EXPECT_FALSE(hud->HUD()) << "no overlay";
    advance(1);
    EXPECT_EQ(newsletter.requestCount(), 0u);

    // Cancelling the sign-up alert sends nothing either.
    ASSERT_TRUE(pf::ui::AlertPresentation::answer("Ok"));
    advance(1);
    tapRow(AboutViewController::kLinksSection, AboutViewController::kNewsletterRow);
    ASSERT_TRUE(alert());
    // A usable address is typed in, so that only the Cancel button can be the reason why nothing
    // is sent.
    alert()->textField()->setText("a@b.c");
    ASSERT_TRUE(pf::ui::AlertPresentation::answer("Cancel"));
    advance(1);
    EXPECT_FALSE(hud->HUD());
    EXPECT_EQ(newsletter.requestCount(), 0u);
}

TEST_F(NewsletterSignUpTest, LeavingThePageMidRequestStillEndsTheOverlay) {
    show(false);
    // Held, so that the page can go while its request is still open. No status is given, and the
    // thanks at the end show that the default one counts as success.
    newsletter.answer(
        subscriberPath(),
        vltest::Answer{.body = "{}", .contentType = "application/json", .hold = true});
    signUp("a@b.c");
    std::weak_ptr<ProgressHUD> overlay = currentOverlay();
    ASSERT_TRUE(pumpUntilEvent([&] { return newsletter.requestCount() == 1; }));
    std::weak_ptr<AboutViewController> page = about;
    about->handleBack();
    // The pop ends the stack's hold on the page and this ends the fixture's. If the open request
    // owned the page too, the weak pointer would not expire.
    about.reset();
    step(1);
    EXPECT_TRUE(page.expired()) << "the page went with its pop";
    EXPECT_EQ(titleOf(overlay), "Signing up...");
    newsletter.release(subscriberPath());
    // The reply arrives after the page has gone, so the overlay's last text and its removal can't
    // depend on the page.
    ASSERT_TRUE(pumpUntilEvent([&] { return titleOf(overlay) == "Thank You!"; }));
    step(2.5);
    EXPECT_TRUE(overlay.expired());
}

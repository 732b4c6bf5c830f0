// The kit's screens end to end: take-off against the beta-service stand-in over TLS, the
// handshake's update offer with the service's icon, skipping a version across sessions, a
// forced offer, the install link opened once, leaving for the background, and a checkpoint's
// question answered on screen and posted back to the service.
#include <gtest/gtest.h>

#include "libBetaKit/BKAirTrafficController.h"
#include "libBetaKit/BKLongAnswerView.h"
#include "libBetaKit/BKUpgradeView.h"
#include "libBetaKit/BetaKit.h"
#include "libBetaKit/BetaKitJKDictionary.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/foundation/UserDefaults.h"
#include "platform/graphics/Image.h"
#include "platform/net/URLConnection.h"
#include "platform/ui/AlertView.h"
#include "platform/ui/Application.h"
#include "tests/fakes/BetaService.h"
#include "tests/kits/KitWait.h"
#include "tests/libBetaKit/BKServiceLink.h"
#include "tests/libBetaKit/BetaScreensTest.h"
#include "tests/support/RunLoopPump.h"

using namespace pf::ui;
using Endpoint = vltest::BetaService::Endpoint;
using Mode = BKFeedbackViewController::Mode;
using vlfake::BKMsgPackItem;

namespace {

// One path ties the pieces together: the fixture constructor serves the picture there, reply()
// puts its address in the offer, and iconRequests() counts who asked for it.
constexpr const char* kIconPath = "/icons/vorlin-2.0.png";
const pf::Color kIconColor{30, 140, 60, 255};

vltest::Answer json(const std::string& body) {
    return vltest::Answer{.body = body, .contentType = "application/json"};
}

// The frame is 4 pixels wide on each side of the 57-pixel square: x 0 to 3 on the left and x 53 to
// 56 on the right. Everything from 4 to 52 is kIconColor, which the screenshot probe looks for.
std::string iconBody() {
    auto image = pf::Image::imageWithPixels(57, 57, pf::PixelFormat::RGB, [](int x, int y) {
        // A light frame round a green square, so that a picture shows the icon whole.
        bool frame = x < 4 || y < 4 || x > 52 || y > 52;
        return frame ? pf::Color{240, 240, 240, 255} : kIconColor;
    });
    auto png = *image->PNGRepresentation();
    return std::string(png.begin(), png.end());
}

// Each test sets the handshake answer, launches, waits for the kit to take the answer in and then
// works the panels. BetaKit, the shared controller and the user defaults are process-wide, so the
// fixture puts the first two back to a fresh state before and after each test.
class ScreensEndToEndTest : public vltest::BetaScreensTest {
  protected:
    ScreensEndToEndTest() {
        BetaKit::reset();
        BKAirTrafficController::resetShared();
        // The token has to be stored before launch(), which takes off with whatever
        // configuredTeamToken() gives.
        pf::UserDefaults::standard()->setObject(
            BetaKit::kTeamTokenKey,
            pf::Value(std::string(
                "7e3a9c0d1f2b48e5a6c7d8e9f0a1b2c3_Hn4Jk8Lp2Qr6St0Uv5Wx9Yz3Ab7Cd1Ef6Gh2Ij8Kl4")));
        service.fixture().answer(kIconPath,
                                 vltest::Answer{.body = iconBody(), .contentType = "image/png"});
    }
    // The body runs while service and link are still alive, so transfers can be flushed through
    // the link's manager before the shared controller is reset. Only afterwards are the members
    // destroyed.
    ~ScreensEndToEndTest() override {
        BetaKit::reset();
        link.manager->flush();
        BKAirTrafficController::resetShared();
    }

    // The service's handshake answer: accepted, with an offer of `version` when one is given,
    // `more` JSON members added.
    std::string reply(const std::string& version, const std::string& more = "") {
        // An empty version leaves just the flags, so the kit is accepted but offered nothing. That
        // is how the question tests launch without an update panel in the way.
        std::string text = R"({"valid": 1, "send_logs": 1, "send_crashes": 1,)"
                           R"( "send_checkpoints": 1)";
        if (!version.empty()) {
            // Inside the raw string the \n stays a backslash and an n, as JSON needs. Only the
            // kit's parser turns it into a line break, which is why the first test expects a real
            // newline in the notes view.
            text += R"(, "title": "Vorlin", "version": ")" + version +
                    R"(", "release_notes": "Faster sync.\nThe calendar keeps its month.",)"
                    R"( "plist_url": ")" +
                    installLink() + R"(", "icon_url": ")" + service.fixture().url(kIconPath) +
                    R"(", "release_date": "2026-12-01", "company_name": "Vorlin Labs",)"
                    R"( "size": "12.4 MB", "built_for": "iPhone")";
        }
        // The extra members land straight before the closing brace, so `more` must begin with a
        // comma, as in `, "force_upgrade": true`.
        return text + more + "}";
    }
    std::string installLink() { return service.fixture().url("/install/vorlin.plist"); }

    static std::shared_ptr<BKAirTrafficController> controller() {
        return BKAirTrafficController::sharedAirTrafficController();
    }
    void post(const char* name) { pf::NotificationCenter::defaultCenter().post(name); }
    // As the application delegate launches the kit.
    void launch() {
        BetaKit::takeOff(BetaKit::configuredTeamToken());
        post(kApplicationDidBecomeActiveNotification);
    }
    // Resigning active comes first, as the system sends it. Tests of a short interruption post
    // only the resign and become-active pair, which starts a new session without going through the
    // background.
    void toBackground() {
        post(kApplicationWillResignActiveNotification);
        post(kApplicationDidEnterBackgroundNotification);
    }
    void toForeground() {
        post(kApplicationWillEnterForegroundNotification);
        post(kApplicationDidBecomeActiveNotification);
    }
    // Waits until the service has answered handshake number `count` and the kit took it in.
    void waitForHandshake(size_t count) {
        // The service keeps all its handshakes, so `count` runs over the whole test: the second
        // session waits for 2. The count alone is not enough, because the service can have
        // recorded a request whose answer the kit has yet to handle. A failure returns from this
        // helper only, so the tests go on to check the panel themselves.
        ASSERT_TRUE(vltest::pumpUntil(
            [&] {
                return service.handshakes().size() >= count && controller()->teamTokenValid() &&
                       !controller()->waitingForTeamToken();
            },
            vltest::kKitSafetyNetSeconds))
            << service.handshakes().size() << " handshakes, valid "
            << controller()->teamTokenValid() << ", waiting " << controller()->waitingForTeamToken()
            << ", " << service.fixture().requestCount() << " requests, "
            << pf::URLConnection::activeCount() << " transfers";
        pump();
    }
    // Null covers three cases: no panel, a panel in another mode, and a body that is not an
    // upgrade view. The view belongs to the panel, so the pointer must not be used once the panel
    // has closed.
    BKUpgradeView* offerShown() {
        auto p = panel();
        if (!p || p->mode() != Mode::Upgrade)
            return nullptr;
        return dynamic_cast<BKUpgradeView*>(p->bodyView());
    }
    // The application's window is key again and nothing of the kit is left on screen.
    void expectScreenGivenBack() {
        // The saved panel is checked as well as the visible one, since a question covered by an
        // offer would otherwise stay behind unnoticed. The key window is asked for from both
        // sides, the window's own flag and the application's record.
        EXPECT_EQ(panel(), nullptr);
        EXPECT_EQ(BKFeedbackViewController::savedPanel(), nullptr);
        EXPECT_EQ(BKFeedbackViewController::kitWindow(), nullptr);
        EXPECT_TRUE(AlertPresentation::shown().empty());
        EXPECT_TRUE(appWindow->isKeyWindow());
        EXPECT_EQ(Application::shared().keyWindow(), appWindow.get());
    }
    // Counts requests rather than finished downloads, so a request whose answer is being held back
    // counts too. The late icon test depends on that.
    size_t iconRequests() {
        size_t count = 0;
        for (const auto& request : service.fixture().requests())
            count += request.path == kIconPath;
        return count;
    }

    // The link is built from the service, so the service must be declared first. Destruction runs
    // the other way round and takes the link down before the service it talks to.
    vltest::BetaService service;
    vltest::BKServiceLink link{service};
};

}  // namespace

TEST_F(ScreensEndToEndTest, AHandshakeOfferShowsTheOfferWithTheServicesIcon) {
    service.setAnswer(Endpoint::Tokens, json(reply("2.0")));
    launch();
    waitForHandshake(1);
    BKUpgradeView* card = offerShown();
    ASSERT_NE(card, nullptr);
    EXPECT_EQ(panel()->titleLabel().text(), "Update Available");
    EXPECT_EQ(panel()->skipItem().title(), "Skip");
    EXPECT_TRUE(BKFeedbackViewController::kitWindow()->isKeyWindow());
    EXPECT_FALSE(appWindow->isKeyWindow());
    // The card is up before its picture: the icon is fetched separately, so the test waits for the
    // image before it measures or photographs it.
    ASSERT_TRUE(vltest::pumpUntil([&] { return card->iconHolder().image() != nullptr; },
                                  vltest::kKitSafetyNetSeconds));
    EXPECT_EQ(iconRequests(), 1u);
    EXPECT_EQ(card->iconHolder().image()->size(), (pf::Size{57, 57}));
    auto shot = screenshot("offer_after_take_off");
    // Near the middle of the icon, far from the 4-pixel light frame, so the probe must find the
    // green. The tolerance of 8 leaves room for small drawing differences.
    pf::Point middle = inWindow(card->iconHolder(), {30, 30});
    EXPECT_TRUE(vltest::ui::colorNear(probe(*shot, middle.x, middle.y), kIconColor, 8));
    // The card shows the offer as the service sent it.
    std::vector<std::string> texts;
    // Gathers the labels directly on the card and looks texts up without regard to order, so
    // moving a label does not break the test. The release notes have a view of their own and are
    // checked apart.
    for (const auto& view : card->card().subviews())
        if (auto* label = dynamic_cast<Label*>(view.get()))
            texts.push_back(label->text());
    for (const char* shown : {"Vorlin", "2.0", "2026-12-01", "Vorlin Labs", "12.4 MB", "iPhone"})
        EXPECT_NE(std::find(texts.begin(), texts.end(), shown), texts.end()) << shown;
    EXPECT_EQ(card->releaseNotesView().text(), "Faster sync.\nThe calendar keeps its month.");
}

TEST_F(ScreensEndToEndTest, YesSkipsTheVersionForTheNextSessionsButNotALaterOne) {
    service.setAnswer(Endpoint::Tokens, json(reply("2.0")));
    launch();
    waitForHandshake(1);
    ASSERT_NE(offerShown(), nullptr);
    tapItem(panel()->skipItem());
    EXPECT_EQ(alertMessage(), "Are you sure you want to skip this version?");
    ASSERT_TRUE(AlertPresentation::answer("Yes"));
    // Time moves on before the check, which wants the alert, the offer and the kit's window all
    // gone.
    advance(1);
    expectScreenGivenBack();
    EXPECT_EQ(pf::UserDefaults::standard()->stringForKey("BetaKit: Skip Next Version"), "2.0");

    // The next session is offered 2.0 again and shows nothing.
    toBackground();
    toForeground();
    // Waiting for the second handshake gives the next checks their meaning: without it the window
    // could be missing simply because the repeated offer had not arrived yet.
    waitForHandshake(2);
    EXPECT_EQ(BKFeedbackViewController::kitWindow(), nullptr);
    EXPECT_TRUE(appWindow->isKeyWindow());

    // A newer build is offered again.
    service.setAnswer(Endpoint::Tokens, json(reply("2.1")));
    toBackground();
    toForeground();
    waitForHandshake(3);
    ASSERT_NE(offerShown(), nullptr);
}

TEST_F(ScreensEndToEndTest, AForcedOfferHasNoLeftButtonAndStaysUntilTheBackground) {
    // Skipped earlier: forcing shows it all the same.
    pf::UserDefaults::standard()->setObject("BetaKit: Skip Next Version",
                                            pf::Value(std::string("2.0")));
    service.setAnswer(Endpoint::Tokens, json(reply("2.0", R"(, "force_upgrade": true)")));
    launch();
    waitForHandshake(1);
    ASSERT_NE(offerShown(), nullptr);
    // The title is four spaces, not an empty string, and the item still exists. That is why it can
    // be tapped below, and the tap must not bring up the skip question.
    EXPECT_EQ(panel()->skipItem().title(), "    ");
    tapItem(panel()->skipItem());
    EXPECT_TRUE(AlertPresentation::shown().empty());
    BKUpgradeView* card = offerShown();
    ASSERT_NE(card, nullptr);
    EXPECT_TRUE(vltest::pumpUntil([&] { return card->iconHolder().image() != nullptr; },
                                  vltest::kKitSafetyNetSeconds));
    screenshot("offer_forced");
    toBackground();
    expectScreenGivenBack();
}

TEST_F(ScreensEndToEndTest, WithInAppUpdatesDisabledNoOfferIsShown) {
    // The option is set before launch so that it already holds when the first offer arrives. The
    // offer is a forced one, which shows that the option wins over force_upgrade.
    auto options = BetaKitJKDictionary::mutableDictionary();
    options->setObject(BKValue::ofInt(1), "disableInAppUpdates");
    BetaKit::setOptions(BKValue(options));
    service.setAnswer(Endpoint::Tokens, json(reply("2.0", R"(, "force_upgrade": true)")));
    launch();
    waitForHandshake(1);
    EXPECT_EQ(BKFeedbackViewController::kitWindow(), nullptr);
    EXPECT_TRUE(appWindow->isKeyWindow());
    // The offer is turned down before any of it is prepared, so not even its icon is fetched.
    EXPECT_EQ(iconRequests(), 0u);
}

TEST_F(ScreensEndToEndTest, InstallPressedTwiceOpensTheLinkOnce) {
    service.setAnswer(Endpoint::Tokens, json(reply("2.0")));
    launch();
    waitForHandshake(1);
    BKUpgradeView* card = offerShown();
    ASSERT_NE(card, nullptr);
    tapView(card->installButton());
    tapView(card->installButton());
    // Comparing the whole list checks the count and the address together: a second opening would
    // make it two elements long.
    EXPECT_EQ(urlOpener->openedURLs(), std::vector<std::string>{installLink()});
    EXPECT_TRUE(controller()->upgrading);
    EXPECT_NE(offerShown(), nullptr) << "the offer stays while the build installs";
}

TEST_F(ScreensEndToEndTest, TheBackgroundClosesEveryPanelAndGivesTheKeyWindowBack) {
    // First session: a question at a checkpoint, half answered.
    service.setAnswer(
        Endpoint::Tokens,
        json(reply("", R"(, "questions": {"import": [{"type": "long_answer",)"
                       R"( "prompt": "How did the import go?", "question_id": 31}]})")));
    launch();
    waitForHandshake(1);
    BetaKit::passCheckpoint("import");
    // The panel is kept so that it can be compared with savedPanel() later, when the offer covers
    // it.
    auto question = panel();
    ASSERT_NE(question, nullptr);
    auto* body = dynamic_cast<BKLongAnswerView*>(question->currentQuestionView());
    ASSERT_NE(body, nullptr);
    tapView(body->answerView());
    typeText("Half of it");
    // A short interruption: the next session's offer goes over the question, which waits.
    service.setAnswer(Endpoint::Tokens, json(reply("2.0")));
    post(kApplicationWillResignActiveNotification);
    post(kApplicationDidBecomeActiveNotification);
    waitForHandshake(2);
    ASSERT_NE(offerShown(), nullptr);
    EXPECT_EQ(BKFeedbackViewController::savedPanel(), question);
    // The skip alert is now the third layer, above the offer and the covered question. Going to
    // the background has to clear all three at once.
    tapItem(panel()->skipItem());
    ASSERT_EQ(AlertPresentation::shown().size(), 1u);
    screenshot("offer_over_question_asking");

    toBackground();
    pump();
    expectScreenGivenBack();
    // The answer field had the focus when it was covered, so closing the panel must also give up
    // the first responder, or typing would still go to a view that has left the screen.
    EXPECT_EQ(Responder::firstResponder(), nullptr);
    // An alert closed by the background is not a Yes: the version must not be remembered as
    // skipped.
    EXPECT_EQ(pf::UserDefaults::standard()->stringForKey("BetaKit: Skip Next Version"),
              std::nullopt);
}

TEST_F(ScreensEndToEndTest, ACheckpointAnswerReachesTheServiceWithTheQuestionIdAsText) {
    service.setAnswer(Endpoint::Tokens,
                      json(reply("", R"(, "questions": {"saved entry": [{"type": "long_answer",)"
                                     R"( "prompt": "Did the entry save as you expected?",)"
                                     R"( "question_id": 7}]})")));
    launch();
    waitForHandshake(1);
    BetaKit::passCheckpoint("saved entry");
    ASSERT_NE(panel(), nullptr);
    // The service sent the id as the JSON number 7, while the panel holds it as text. The posted
    // answer below must carry that same text.
    EXPECT_EQ(panel()->questionId(), "7");
    auto* body = dynamic_cast<BKLongAnswerView*>(panel()->currentQuestionView());
    ASSERT_NE(body, nullptr);
    tapView(body->answerView());
    typeText("Yes, with its photo");
    screenshot("question_typing_after_checkpoint");
    body->done();  // the keyboard leaves, so the submit button can be reached
    advance(1);
    tapView(*body->submitButton());
    expectScreenGivenBack();

    // The panel closes without waiting for the post, so the answer reaches the service some time
    // after the screen has been given back.
    ASSERT_TRUE(vltest::pumpUntil([&] { return !service.answers().empty(); },
                                  vltest::kKitSafetyNetSeconds));
    auto posts = service.answers();
    ASSERT_EQ(posts.size(), 1u);
    ASSERT_EQ(posts[0].items().elements.size(), 1u);
    const BKMsgPackItem& answer = posts[0].items().elements[0];
    ASSERT_NE(answer.find("question_id"), nullptr);
    // Raw is MessagePack's string type here. An integer 7 would have another type, and comparing
    // the bytes alone would not say so clearly.
    EXPECT_EQ(answer.find("question_id")->type, BKMsgPackItem::Type::Raw);
    EXPECT_EQ(answer.find("question_id")->raw, "7");
    EXPECT_EQ(answer.find("answer")->raw, "Yes, with its photo");
    EXPECT_EQ(answer.find("checkpoint_id")->raw, "saved entry");
    EXPECT_EQ(answer.find("session_id")->raw, *controller()->getSessionId());
    EXPECT_TRUE(service.rejections().empty());

    // The answer is remembered: the question comes back with it.
    BetaKit::passCheckpoint("saved entry");
    ASSERT_NE(panel(), nullptr);
    // The view is looked up again because the earlier pointer belonged to the panel that closed on
    // submit.
    body = dynamic_cast<BKLongAnswerView*>(panel()->currentQuestionView());
    ASSERT_NE(body, nullptr);
    EXPECT_EQ(body->answerView().text(), "Yes, with its photo");
}

TEST_F(ScreensEndToEndTest, AnOfferRepeatedByTheNextSessionShowsOnce) {
    service.setAnswer(Endpoint::Tokens, json(reply("2.0")));
    launch();
    waitForHandshake(1);
    ASSERT_NE(offerShown(), nullptr);
    // A short interruption while the offer waits for an answer: the new session's handshake
    // offers the same build.
    post(kApplicationWillResignActiveNotification);
    post(kApplicationDidBecomeActiveNotification);
    waitForHandshake(2);
    ASSERT_NE(offerShown(), nullptr);
    EXPECT_EQ(BKFeedbackViewController::savedPanel(), nullptr) << "no offer under the offer";
    // A single Yes must clear the screen. Had the repeated offer been stacked as a second panel,
    // one would still be showing after this answer.
    tapItem(panel()->skipItem());
    ASSERT_TRUE(AlertPresentation::answer("Yes"));
    advance(1);
    expectScreenGivenBack();
}

TEST_F(ScreensEndToEndTest, AnIconArrivingAfterThePanelClosedIsDropped) {
    vltest::Answer icon{.body = iconBody(), .contentType = "image/png"};
    // A held answer stays with the service until release(), which lets the test decide that the
    // icon arrives after the panel has gone.
    icon.hold = true;
    service.fixture().answer(kIconPath, icon);
    service.setAnswer(Endpoint::Tokens, json(reply("2.0")));
    launch();
    waitForHandshake(1);
    ASSERT_NE(offerShown(), nullptr);
    // The request has to be under way before the panel closes, otherwise there would be no late
    // icon to drop.
    ASSERT_TRUE(
        vltest::pumpUntil([&] { return iconRequests() == 1; }, vltest::kKitSafetyNetSeconds));
    toBackground();
    expectScreenGivenBack();
    service.fixture().release(kIconPath);
    // No active transfer means the released answer has been dealt with. The pump after it runs
    // what the answer may have queued, so the second screen check sees any effect it had.
    EXPECT_TRUE(vltest::pumpUntil([] { return pf::URLConnection::activeCount() == 0; },
                                  vltest::kKitSafetyNetSeconds));
    pump();
    expectScreenGivenBack();
}

TEST_F(ScreensEndToEndTest, FeedbackFromTheFormReachesTheServiceWithTheBackTrace) {
    auto options = BetaKitJKDictionary::mutableDictionary();
    options->setObject(BKValue::boolean(true), "attachBacktraceToFeedback");
    BetaKit::setOptions(BKValue(options));
    launch();
    waitForHandshake(1);
    BetaKit::openFeedbackView();
    ASSERT_NE(panel(), nullptr);
    EXPECT_EQ(panel()->mode(), Mode::Feedback);
    // Nothing is tapped first: the form must already have put the focus in its text field when it
    // opened.
    typeText("The calendar lost a day");
    tapItem(panel()->doneItem());
    expectScreenGivenBack();
    const BKMsgPackItem* text = nullptr;
    ASSERT_TRUE(vltest::pumpUntil(
        [&] {
            // The service receives other kinds of event as well, so the wait ends only when one of
            // type "feedback" has arrived.
            for (const auto& payload : service.events())
                for (const BKMsgPackItem& event : payload.items().elements)
                    if (event.find("type")->raw == "feedback")
                        return true;
            return false;
        },
        vltest::kKitSafetyNetSeconds));
    // The payloads are kept in a local because `text` points into them and is read after the
    // loops.
    auto events = service.events();
    for (const auto& payload : events)
        for (const BKMsgPackItem& event : payload.items().elements)
            if (event.find("type")->raw == "feedback")
                text = event.find("feedback_text");
    ASSERT_NE(text, nullptr);
    const std::string lead = "The calendar lost a day\n\nBetaKit backtrace:\n";
    // rfind with position 0 can match only at the very start, which makes it a prefix test. The
    // trace itself varies from run to run, so the next check only asks that something follows the
    // heading.
    EXPECT_EQ(text->raw.rfind(lead, 0), 0u) << text->raw;
    EXPECT_GT(text->raw.size(), lead.size());
}

// The kit's panel: its frame and toolbar in each mode and idiom, leaving and submitting with
// their alerts, skipping a version, which panel shows after which, and the key window given
// back.
#include <gtest/gtest.h>

#include "libBetaKit/BKFeedbackView.h"
#include "libBetaKit/BKLongAnswerView.h"
#include "libBetaKit/BKMultipleChoiceView.h"
#include "libBetaKit/BKUpgradeView.h"
#include "libBetaKit/BetaKitJKArray.h"
#include "platform/foundation/UserDefaults.h"
#include "platform/ui/AlertView.h"
#include "platform/ui/Application.h"
#include "tests/libBetaKit/BetaScreensTest.h"

using pf::Rect;
using namespace pf::ui;
using Mode = BKFeedbackViewController::Mode;

namespace {

// The tests open panels through the controller's class operations, tap its toolbar or type into
// its body, and then look at what is shown, what was saved underneath, which alert is open and
// what the controller received. The panel, the saved panel and the kit's window belong to the
// class rather than to a test object, so a test that opens several in turn closes everything in
// between. Much of what is checked is the order of panels: an offer sets a question aside, while a
// question takes an offer's place.
class PanelTest : public vltest::BetaScreensTest {
  protected:
    // The order of the texts is the order of the rows, so in {"Fast", "Slow"} row 1 is "Slow".
    static BKValue choices(std::vector<std::string> texts) {
        std::vector<BKValue> values;
        for (auto& t : texts)
            values.push_back(BKValue::string(t));
        return BKValue(BetaKitJKArray::make(std::move(values), false));
    }
    // The identifier goes in as a number, and the checkpoint is fixed to "import_done"; both come
    // back in the recorded answer. The defaults leave the possible and previous answers nil.
    static void question(const std::string& type = "long_answer", int id = 42, BKValue answers = {},
                         BKValue previous = {}) {
        BKFeedbackViewController::showViewWithQuestionType(
            BKValue::string(type), BKValue::string("How was the import?"), BKValue::ofInt(id),
            answers, previous, "import_done");
    }
    // Version "2.0" is the value that skipping the offer stores. A forced offer differs just in
    // the last argument.
    static void offer(bool forced = false, const std::string& link = "https://beta.test/a.plist") {
        BKFeedbackViewController::showUpgradeView("Vorlin", "2.0", "Faster sync.", link,
                                                  std::nullopt, "2026-12-01", "Vorlin Labs",
                                                  "12 MB", "iPhone", forced);
    }
    // Needs a panel on screen. The result is null when its body is of another kind, for instance a
    // multiple choice.
    BKLongAnswerView* longAnswer() {
        return dynamic_cast<BKLongAnswerView*>(panel()->currentQuestionView());
    }
    // Types into the shown long answer.
    void typeAnswer(const std::string& text) {
        // A failed ASSERT leaves only this helper, not the test that called it.
        ASSERT_NE(longAnswer(), nullptr);
        // typeText names no view, so the answer has to be the first responder before the text is
        // typed.
        ASSERT_TRUE(longAnswer()->answerView().becomeFirstResponder());
        typeText(text);
    }
    // An empty optional means that no version has been skipped, which is different from a stored
    // empty text.
    std::optional<std::string> skipDefault() {
        return pf::UserDefaults::standard()->stringForKey("BetaKit: Skip Next Version");
    }
};

}  // namespace

TEST_F(PanelTest, PanelToolbarAndTitleInEveryMode) {
    // Four spaces stand for a button that shows nothing. They are compared exactly, so a blank
    // item is told apart from one without a title.
    struct Case {
        const char* what;
        std::function<void()> open;
        Mode mode;
        const char* title;
        const char* left;
        const char* right;
        bool rightEnabled;
    } cases[] = {
        {"question", [] { question(); }, Mode::Question, "Checkpoint Reached", "Skip", "    ",
         false},
        {"offer", [] { offer(); }, Mode::Upgrade, "Update Available", "Skip", "    ", false},
        {"forced offer", [] { offer(true); }, Mode::Upgrade, "Update Available", "    ", "    ",
         false},
        {"feedback", [] { BKFeedbackViewController::showViewForUnguidedFeedback({}); },
         Mode::Feedback, "Submit Feedback", "Cancel", "Submit", true},
    };
    for (const auto& c : cases) {
        c.open();
        auto p = panel();
        ASSERT_NE(p, nullptr) << c.what;
        EXPECT_EQ(p->mode(), c.mode) << c.what;
        // The 44 points of the toolbar and the 436 of the body add up to the panel's 480, so the
        // two meet without a gap or an overlap.
        EXPECT_EQ(p->panelView().frame(), (Rect{0, 0, 320, 480})) << c.what;
        EXPECT_EQ(p->panelView().cornerRadius(), 5);
        EXPECT_TRUE(p->panelView().clipsToBounds());
        EXPECT_EQ(p->toolbar().frame(), (Rect{0, 0, 320, 44}));
        EXPECT_EQ(p->bodyView()->frame(), (Rect{0, 44, 320, 436})) << c.what;
        EXPECT_EQ(p->titleLabel().text(), c.title);
        // The expected width is measured with the same bold font of size 20 instead of being
        // written down, and one point of tolerance absorbs rounding.
        double width = sizeWithFont(c.title, Font::boldSystemFontOfSize(20)).width;
        EXPECT_NEAR(p->titleLabel().frame().width, width, 1) << c.what;
        EXPECT_EQ(p->titleLabel().frame().height, 23);
        EXPECT_EQ(p->skipItem().title(), c.left) << c.what;
        EXPECT_EQ(p->doneItem().title(), c.right) << c.what;
        EXPECT_EQ(p->doneItem().isEnabled(), c.rightEnabled) << c.what;
        // The next case has to start with nothing shown. Otherwise the offer after the question
        // would set the question aside, and the feedback form could be refused.
        BKFeedbackViewController::closeAllViews();
        EXPECT_EQ(panel(), nullptr);
    }
}

// In landscape the panel sits 100 points above the centre, and a visible status bar moves it
// another 20 along x. With an application frame of 1024 by 748 the centre (512, 374) becomes (492,
// 274), and with the bar hidden (512, 274).
TEST_F(PanelTest, TabletCentresThePanelAndMovesItUpInLandscape) {
    Device::setUserInterfaceIdiom(UserInterfaceIdiom::Pad);
    question();
    Rect app = Device::applicationFrame();
    EXPECT_EQ(panel()->panelView().center(), (pf::Point{app.width / 2, app.height / 2}));
    BKFeedbackViewController::closeAllViews();

    Device::setInterfaceOrientation(InterfaceOrientation::LandscapeLeft);
    question();
    // The frame is read again after each change, because orientation and status bar can alter it.
    app = Device::applicationFrame();
    EXPECT_EQ(panel()->panelView().center(), (pf::Point{app.width / 2 - 20, app.height / 2 - 100}));
    BKFeedbackViewController::closeAllViews();

    Device::setStatusBarHidden(true);
    question();
    app = Device::applicationFrame();
    EXPECT_EQ(panel()->panelView().center(), (pf::Point{app.width / 2, app.height / 2 - 100}));
}

// On the phone the panel accepts portrait and refuses landscape, whatever the application does. On
// the tablet it gives the same answer as the application's root controller, so the expectations
// compare the two instead of naming a result.
TEST_F(PanelTest, AutorotationFollowsTheIdiomAndTheApplication) {
    question();
    EXPECT_TRUE(panel()->shouldAutorotateToInterfaceOrientation(InterfaceOrientation::Portrait));
    EXPECT_FALSE(
        panel()->shouldAutorotateToInterfaceOrientation(InterfaceOrientation::LandscapeLeft));
    BKFeedbackViewController::closeAllViews();
    Device::setUserInterfaceIdiom(UserInterfaceIdiom::Pad);
    question();
    // The application's plain controller turns to everything but upside down.
    EXPECT_EQ(panel()->shouldAutorotateToInterfaceOrientation(InterfaceOrientation::LandscapeLeft),
              appRoot->shouldAutorotateToInterfaceOrientation(InterfaceOrientation::LandscapeLeft));
    EXPECT_EQ(
        panel()->shouldAutorotateToInterfaceOrientation(InterfaceOrientation::PortraitUpsideDown),
        appRoot->shouldAutorotateToInterfaceOrientation(InterfaceOrientation::PortraitUpsideDown));
}

// The kit shows its panel in a window of its own that covers the screen and takes the key status.
// Closing has to destroy that window and make the application's window key again, or typing would
// no longer reach the application.
TEST_F(PanelTest, KitWindowIsKeyWhileShownAndTheApplicationsAfterwards) {
    question();
    ASSERT_NE(BKFeedbackViewController::kitWindow(), nullptr);
    EXPECT_TRUE(BKFeedbackViewController::kitWindow()->isKeyWindow());
    EXPECT_EQ(BKFeedbackViewController::kitWindow()->frame(), Device::screenBounds());
    EXPECT_FALSE(appWindow->isKeyWindow());
    BKFeedbackViewController::closeAllViews();
    EXPECT_EQ(BKFeedbackViewController::kitWindow(), nullptr);
    EXPECT_TRUE(appWindow->isKeyWindow());
    EXPECT_EQ(Application::shared().keyWindow(), appWindow.get());
}

TEST_F(PanelTest, SkippingAQuestionAsksOnlyWhenAnAnswerWouldBeLost) {
    // Nothing was typed, so there is nothing to lose and no alert appears.
    question();
    tapItem(panel()->skipItem());
    EXPECT_EQ(panel(), nullptr) << "an empty answer closes at once";
    EXPECT_TRUE(appWindow->isKeyWindow());

    question();
    typeAnswer("Slow");
    tapItem(panel()->skipItem());
    EXPECT_EQ(alertMessage(), "Are you sure you want to skip? Your current answer will be lost.");
    // Cancel belongs to the alert, not to the question: the panel and the typed text stay as they
    // were.
    ASSERT_TRUE(AlertPresentation::answer("Cancel"));
    ASSERT_NE(panel(), nullptr);
    EXPECT_EQ(longAnswer()->getAnswer(), "Slow");
    // The first alert is gone once answered, so leaving needs a second tap and a second alert.
    tapItem(panel()->skipItem());
    ASSERT_TRUE(AlertPresentation::answer("OK"));
    EXPECT_EQ(panel(), nullptr);
    // Skipping never counts as an answer, even when text had been typed.
    EXPECT_TRUE(answers.empty());
}

// The feedback form takes typing without being focused first, unlike typeAnswer's long answer. The
// alert speaks of cancelling and feedback where a question's speaks of skipping and an answer.
TEST_F(PanelTest, CancellingTypedFeedbackAsksFirst) {
    BKFeedbackViewController::showViewForUnguidedFeedback({});
    typeText("It froze");
    tapItem(panel()->skipItem());
    EXPECT_EQ(alertMessage(),
              "Are you sure you want to cancel? Your current feedback will be lost.");
    ASSERT_TRUE(AlertPresentation::answer("OK"));
    EXPECT_EQ(panel(), nullptr);
    EXPECT_TRUE(feedback.empty());
}

TEST_F(PanelTest, AnAnsweredQuestionGoesToTheControllerWithItsIdentifierAsText) {
    question("multiple_choice", 7, choices({"Fast", "Slow"}));
    auto* body = dynamic_cast<BKMultipleChoiceView*>(panel()->currentQuestionView());
    ASSERT_NE(body, nullptr);
    // In a question the submit button lies in the body, as the toolbar's right item is blank.
    // Without a chosen row the submission is refused with an alert.
    tapView(*body->submitButton());
    EXPECT_EQ(alertMessage(), "Can not submit empty feedback");
    ASSERT_TRUE(AlertPresentation::answer("OK"));
    ASSERT_NE(panel(), nullptr) << "the panel stays";

    // Row 1 of section 0 is the second choice, "Slow". Submitting sends the text of the row, not
    // its index.
    tapView(*body->tableView().cellForRowAtIndexPath(IndexPath::forRow(1, 0)));
    tapView(*body->submitButton());
    ASSERT_EQ(answers.size(), 1u);
    // The identifier went in as the number 7 and arrives as decimal text.
    EXPECT_EQ(answers[0].questionId, "7");
    EXPECT_EQ(answers[0].answer, "Slow");
    EXPECT_EQ(answers[0].checkpointId, "import_done");
    EXPECT_EQ(panel(), nullptr);
    EXPECT_TRUE(appWindow->isKeyWindow());
}

TEST_F(PanelTest, FeedbackIsSentWithTheBackTraceAfterTwoLineBreaks) {
    BKFeedbackViewController::showViewForUnguidedFeedback(std::string("\n0 main\n1 start"));
    // A back trace alone does not count as feedback; the form still asks for text.
    tapItem(panel()->doneItem());
    EXPECT_EQ(alertMessage(), "Can not submit empty feedback");
    ASSERT_TRUE(AlertPresentation::answer("OK"));
    typeText("Lost an entry");
    tapItem(panel()->doneItem());
    // The typed text is followed by two line breaks and the heading. The line break after the
    // heading is the one the trace itself begins with, so none is added there.
    EXPECT_EQ(feedback,
              std::vector<std::string>{"Lost an entry\n\nBetaKit backtrace:\n0 main\n1 start"});
    EXPECT_EQ(panel(), nullptr);

    // Without a trace the heading is left out too, and just the typed text is sent.
    BKFeedbackViewController::showViewForUnguidedFeedback({});
    typeText("Plain");
    tapItem(panel()->doneItem());
    EXPECT_EQ(feedback.back(), "Plain");
}

TEST_F(PanelTest, SkippingAVersionStoresItOnlyOnYes) {
    offer();
    tapItem(panel()->skipItem());
    auto alert = AlertPresentation::shown().back();
    // The tag tells this alert apart from the panel's other ones.
    EXPECT_EQ(alert->tag(), BKFeedbackViewController::kSkipVersionAlertTag);
    EXPECT_EQ(alertMessage(), "Are you sure you want to skip this version?");
    EXPECT_EQ(alert->buttonTitleAtIndex(0), "Yes");
    // The alert's cancel index points at "Yes", the button that skips the version, so code must
    // not read it as "do nothing".
    EXPECT_EQ(alert->cancelButtonIndex, 0);
    EXPECT_EQ(alert->buttonTitleAtIndex(1), "No");
    EXPECT_EQ(alert->buttonTitleAtIndex(2), "Remind me Later");
    ASSERT_TRUE(AlertPresentation::answer("No"));
    EXPECT_NE(panel(), nullptr) << "No does nothing";
    EXPECT_EQ(skipDefault(), std::nullopt);

    tapItem(panel()->skipItem());
    // This closes the offer without storing anything, so the same version can be offered again.
    ASSERT_TRUE(AlertPresentation::answer("Remind me Later"));
    EXPECT_EQ(panel(), nullptr);
    EXPECT_EQ(skipDefault(), std::nullopt);

    offer();
    tapItem(panel()->skipItem());
    ASSERT_TRUE(AlertPresentation::answer("Yes"));
    EXPECT_EQ(panel(), nullptr);
    EXPECT_EQ(skipDefault(), "2.0");
    // Written to disk at once.
    auto reopened = pf::UserDefaults::open(pf::UserDefaults::standard()->path());
    EXPECT_EQ(reopened->stringForKey("BetaKit: Skip Next Version"), "2.0");
}

TEST_F(PanelTest, AForcedOfferCannotBeLeft) {
    offer(true);
    // Both toolbar items are blank for a forced offer, and tapping them neither closes the panel
    // nor opens an alert.
    tapItem(panel()->skipItem());
    tapItem(panel()->doneItem());
    EXPECT_TRUE(AlertPresentation::shown().empty());
    ASSERT_NE(panel(), nullptr);
    EXPECT_EQ(panel()->mode(), Mode::Upgrade);
    // Only leaving the foreground closes it.
    BKFeedbackViewController::closeAllViews();
    EXPECT_EQ(panel(), nullptr);
}

TEST_F(PanelTest, AnOfferOverAQuestionSavesItAndGivesItBack) {
    question();
    auto first = panel();
    typeAnswer("half an answer");
    offer();
    EXPECT_EQ(panel()->mode(), Mode::Upgrade);
    // The very same panel object is set aside, not a copy, which is how the unfinished text
    // survives.
    EXPECT_EQ(BKFeedbackViewController::savedPanel(), first);
    tapItem(panel()->skipItem());
    ASSERT_TRUE(AlertPresentation::answer("Remind me Later"));
    // Closing the offer puts the saved panel back and empties the place it was kept in. The kit's
    // window stays key, because a panel is still shown.
    EXPECT_EQ(panel(), first);
    EXPECT_EQ(BKFeedbackViewController::savedPanel(), nullptr);
    EXPECT_EQ(longAnswer()->getAnswer(), "half an answer");
    EXPECT_TRUE(BKFeedbackViewController::kitWindow()->isKeyWindow());
}

TEST_F(PanelTest, AnOfferOverAnOfferReplacesIt) {
    offer();
    // A plain pointer does not keep the replaced panel alive. It serves just for the comparison
    // below and must not be used otherwise.
    const BKFeedbackViewController* first = panel().get();
    tapItem(panel()->skipItem());  // its question left open
    offer();
    pump();
    EXPECT_NE(panel().get(), first);
    EXPECT_EQ(BKFeedbackViewController::savedPanel(), nullptr);
    // The alert of the first offer goes away with it; left open, its answer would concern a panel
    // that no longer exists.
    EXPECT_TRUE(AlertPresentation::shown().empty());
    tapItem(panel()->skipItem());
    ASSERT_TRUE(AlertPresentation::answer("Yes"));
    EXPECT_EQ(panel(), nullptr) << "no earlier offer comes back";
    EXPECT_TRUE(appWindow->isKeyWindow());
}

// Only a question is worth setting aside. An offer covered by a question is dropped, so skipping
// the question leaves nothing to return to and the kit's window goes as well.
TEST_F(PanelTest, AQuestionReplacesAnOfferAndClosingItEndsEverything) {
    offer();
    question();
    EXPECT_EQ(panel()->mode(), Mode::Question);
    tapItem(panel()->skipItem());
    EXPECT_EQ(panel(), nullptr);
    EXPECT_EQ(BKFeedbackViewController::kitWindow(), nullptr);
    EXPECT_TRUE(appWindow->isKeyWindow());
}

// There is room for one saved panel. While it is taken, a further offer or feedback form changes
// nothing on screen, and each refused call leaves one log line, two here.
TEST_F(PanelTest, WhileAPanelIsSavedFurtherOffersAndFormsAreRefused) {
    question();
    offer();
    auto shown = panel();
    offer();
    BKFeedbackViewController::showViewForUnguidedFeedback({});
    EXPECT_EQ(panel(), shown);
    EXPECT_EQ(logLines, (std::vector<std::string>{"BetaKit: Another view is already visible",
                                                  "BetaKit: Another view is already visible"}));
}

TEST_F(PanelTest, OnlyThePanelOnScreenAnswersTheSubmitButton) {
    question();
    typeAnswer("under the offer");
    offer();
    // This question takes the place of the offer, while question 42 stays saved underneath. Two
    // question panels now exist at once.
    question("long_answer", 9);
    typeAnswer("on top");
    dynamic_cast<BKCommonView*>(panel()->currentQuestionView())->submit();
    // One answer, for question 9, shows that the saved panel did not react to the same submission.
    ASSERT_EQ(answers.size(), 1u);
    EXPECT_EQ(answers[0].questionId, "9");
    // The saved question comes back, still unanswered.
    ASSERT_NE(panel(), nullptr);
    EXPECT_EQ(longAnswer()->getAnswer(), "under the offer");
}

// All three kinds of leftover exist at once here: a saved question with typed text, an offer above
// it and an open alert. One call has to clear them all, and calling it again with nothing shown
// must be harmless.
TEST_F(PanelTest, ClosingEverythingEndsTypingAndDismissesAlerts) {
    question();
    typeAnswer("x");
    offer();
    tapItem(panel()->skipItem());
    ASSERT_EQ(AlertPresentation::shown().size(), 1u);
    BKFeedbackViewController::closeAllViews();
    pump();
    EXPECT_TRUE(AlertPresentation::shown().empty());
    EXPECT_EQ(Responder::firstResponder(), nullptr);
    EXPECT_EQ(BKFeedbackViewController::savedPanel(), nullptr);
    EXPECT_TRUE(appWindow->isKeyWindow());
    BKFeedbackViewController::closeAllViews();  // nothing left: nothing happens
    EXPECT_TRUE(appWindow->isKeyWindow());
}

// Each case lacks something a panel needs: a known question type, at least one choice, or an
// identifier. The request is dropped before a window appears, so the application keeps the key
// status.
TEST_F(PanelTest, QuestionsWithoutABodyOrIdentifierShowNothing) {
    question("rating");
    EXPECT_EQ(panel(), nullptr);
    question("multiple_choice", 3, choices({}));
    EXPECT_EQ(panel(), nullptr);
    BKFeedbackViewController::showViewWithQuestionType(
        BKValue::string("long_answer"), BKValue::string("?"), BKValue(), {}, {}, "c");
    EXPECT_EQ(panel(), nullptr);
    EXPECT_EQ(BKFeedbackViewController::kitWindow(), nullptr);
}

// For a long answer the previous answer is plain text and becomes the starting content, so the
// user edits it instead of starting again.
TEST_F(PanelTest, APreviousLongAnswerStartsInTheText) {
    question("long_answer", 5, {}, BKValue::string("Earlier words"));
    EXPECT_EQ(longAnswer()->answerView().text(), "Earlier words");
}

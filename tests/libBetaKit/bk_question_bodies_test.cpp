// The question and feedback bodies: the factory, the card and prompt, the submit button's
// place, typing room in a long answer, the choice rows with their colours, check boxes and
// the delayed scroll, and the feedback card.
#include <gtest/gtest.h>

#include "libBetaKit/BKFeedbackView.h"
#include "libBetaKit/BKLongAnswerView.h"
#include "libBetaKit/BKMultipleChoiceView.h"
#include "libBetaKit/BKYesNoView.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/ui/Label.h"
#include "tests/libBetaKit/BetaScreensTest.h"

using pf::Rect;
using namespace pf::ui;

namespace {

// Checks how the question and feedback bodies lay themselves out, take an answer and ask the panel
// for a Done button. Layout tests read frames straight from a body built on this area; tests that
// tap or type first put it in a window with place(). Expected positions build on measured text
// heights and labelHeight, so they follow the font instead of fixed numbers. Where a body talks to
// its panel, FakePanel records the requests and the test runs the stored Done action itself.
const Rect kBody{0, 44, 320, 436};  // the panel below its toolbar

class BodiesTest : public vltest::BetaScreensTest {
  protected:
    // Puts `body` on screen in a window of its own.
    void place(const std::shared_ptr<View>& body) {
        window = std::make_shared<Window>();
        window->addSubview(body);
        window->makeKeyAndVisible();
        window->update();
    }
    // Kept as a member so that the window is still there for taps and layout after place()
    // returns.
    std::shared_ptr<Window> window;
};

// Records what a body asks of the panel's button. The action is stored and not run, so a test
// decides when Done is pressed.
struct FakePanel : BKCommonViewDelegate {
    std::vector<std::string> titles;
    std::function<void()> action;
    int restored = 0;
    void changeDoneButton(std::function<void()> a, const std::string& title) override {
        titles.push_back(title);
        action = std::move(a);
    }
    void restoreDoneButton() override { ++restored; }
};

// Gives the height of the wrapped prompt in 17-point Helvetica-Bold. For a card 290 wide the text
// wraps at 215, narrower than the label's 240; the height of 1e7 means no limit in practice.
double promptHeight(const std::string& prompt, double cardWidth) {
    return sizeWithFont(prompt, Font::fontWithName("Helvetica-Bold", 17), {cardWidth - 75, 1e7})
        .height;
}

}  // namespace

TEST_F(BodiesTest, TheFactoryPicksTheBodyByType) {
    std::vector<std::string> two{"Yes", "No"};
    // Choice types need answers: without them the factory returns no body, just as for an unknown
    // type. The type "feedback" gives the long-answer body; the feedback card has its own factory
    // method, checked after the loop.
    struct Case {
        const char* type;
        std::vector<std::string> answers;
        const char* expected;  // "" for none
    } cases[] = {
        {"long_answer", {}, "long"},
        {"feedback", {}, "long"},
        {"multiple_choice", two, "mc"},
        {"multiple_choice", {}, ""},
        {"yes_no", two, "yn"},
        {"yes_no", {}, ""},
        {"rating", two, ""},
        {"", {}, ""},
    };
    for (const auto& c : cases) {
        auto body = BKCommonView::showViewForQuestionType(c.type, kBody, "Why?", c.answers, {});
        // BKYesNoView is tried before BKMultipleChoiceView, so that a yes/no body which is also a
        // multiple-choice one still counts as "yn".
        std::string got = !body                                             ? ""
                          : dynamic_cast<BKYesNoView*>(body.get())          ? "yn"
                          : dynamic_cast<BKMultipleChoiceView*>(body.get()) ? "mc"
                          : dynamic_cast<BKLongAnswerView*>(body.get())     ? "long"
                                                                            : "?";
        EXPECT_EQ(got, c.expected) << c.type;
    }
    EXPECT_NE(dynamic_cast<BKFeedbackView*>(BKCommonView::showViewForFeedback(kBody).get()),
              nullptr);
}

TEST_F(BodiesTest, CardPromptAndSubmitButtonOfAShortQuestion) {
    BKLongAnswerView body(kBody, "How did the import go?", std::nullopt);
    // The card leaves 15 at each side and 25 above and below: 320 - 30 = 290 and 436 - 50 = 386.
    EXPECT_EQ(body.contentView->frame(), (Rect{15, 25, 290, 386}));
    EXPECT_EQ(body.contentView->cornerRadius(), 15);
    auto* caption = dynamic_cast<Label*>(body.contentView->subviews().at(0).get());
    ASSERT_NE(caption, nullptr);
    EXPECT_EQ(caption->text(), "Question:");
    EXPECT_EQ(caption->frame(), (Rect{25, 18, 50, 14}));
    double h = promptHeight("How did the import go?", 290);
    EXPECT_EQ(body.promptView()->frame(), (Rect{25, 30, 240, h}));
    // The prompt's top at 30, its height and a gap of 15 add up to labelHeight, where the answer
    // view begins.
    EXPECT_EQ(body.labelHeight, 30 + h + 15);
    EXPECT_EQ(body.answerView().frame(), (Rect{20, body.labelHeight, 250, 160}));
    // y + 60 fits in the card: the button's top stands 45 above the card's bottom.
    ASSERT_LE(body.labelHeight + 160 + 60, 386);
    // Centred in the card: 145 - 61 = 84. The button runs from 341 to 371, which leaves 15 below
    // it.
    EXPECT_EQ(body.submitButton()->frame(), (Rect{145 - 61, 386 - 45, 122, 30}));
    EXPECT_EQ(body.contentSize(), (pf::Size{320, 436}));
}

TEST_F(BodiesTest, ALongQuestionGrowsTheCardAndTheScrollContent) {
    std::string prompt;
    for (int i = 0; i < 12; ++i)
        prompt += "What exactly did you expect to happen when you tapped that button? ";
    BKLongAnswerView body(kBody, prompt, std::nullopt);
    double y = body.labelHeight + 160;
    // Makes sure the prompt is long enough for the growing case; otherwise the checks below would
    // test the wrong layout.
    ASSERT_GT(y + 60, 386);
    // The 60 below the answer view are a gap of 15, the button's 30 and another 15. With y = 400
    // the card would be 460 high, the button would start at 415 and the content would be 515 high.
    EXPECT_EQ(body.contentView->frame(), (Rect{15, 25, 290, y + 60}));
    EXPECT_EQ(body.contentSize(), (pf::Size{320, y + 60 + 55}));
    EXPECT_EQ(body.submitButton()->frame(), (Rect{84, y + 15, 122, 30}));
}

TEST_F(BodiesTest, TypingALongAnswerMakesRoomAndDoneGivesItBack) {
    FakePanel fakePanel;
    auto body = std::make_shared<BKLongAnswerView>(kBody, "Why?", std::string("Because"));
    body->commonViewDelegate = &fakePanel;
    place(body);
    EXPECT_EQ(body->answerView().text(), "Because");
    EXPECT_EQ(body->getAnswer(), "Because");

    tapView(body->answerView());
    EXPECT_TRUE(body->answerView().isFirstResponder());
    // Editing adds 216 to the content height, so that the answer view can scroll to the top even
    // when the card alone would not scroll.
    EXPECT_EQ(body->contentSize(), (pf::Size{320, 436 + 216}));
    // The card's top in the body, 25, plus the answer view's top in the card.
    EXPECT_EQ(body->contentOffset().y, 25 + body->labelHeight) << "answer view at the top";
    EXPECT_EQ(fakePanel.titles, std::vector<std::string>{"Done"});

    fakePanel.action();
    EXPECT_FALSE(body->answerView().isFirstResponder());
    EXPECT_EQ(body->contentSize(), (pf::Size{320, 436}));
    EXPECT_EQ(body->contentOffset(), (pf::Point{0, 0}));
    EXPECT_EQ(fakePanel.restored, 1);

    // A touch ending outside the answer view leaves the text as well.
    tapView(body->answerView());
    ASSERT_TRUE(body->answerView().isFirstResponder());
    // The answer view starts at x = 20 and is 160 high, so this point lies left of it and 10 below
    // its bottom edge, but still on the card.
    tap(*window, inWindow(*body->contentView, {10, body->labelHeight + 170}));
    EXPECT_FALSE(body->answerView().isFirstResponder());
    EXPECT_EQ(fakePanel.restored, 2);
}

TEST_F(BodiesTest, LeavingTheTextKeepsAGrownCardScrollable) {
    std::string prompt;
    for (int i = 0; i < 12; ++i)
        prompt += "What exactly did you expect to happen when you tapped that button? ";
    auto body = std::make_shared<BKLongAnswerView>(kBody, prompt, std::nullopt);
    place(body);
    // The size to come back to. It is larger than the body, so a reset to the body's own height of
    // 436 would show up below.
    pf::Size resting = body->contentSize();
    ASSERT_GT(resting.height, 436);
    ASSERT_TRUE(body->answerView().becomeFirstResponder());
    EXPECT_EQ(body->contentSize().height, resting.height + 216);
    body->done();
    EXPECT_EQ(body->contentSize(), resting) << "the submit button stays within reach";
}

TEST_F(BodiesTest, ChoiceRowsTableAndCells) {
    // A short, an empty and a wrapping answer, to cover the three ways a row gets its height.
    std::vector<std::string> choices{"Fast", "", std::string(300, 'w') + " slow"};
    auto body = std::make_shared<BKMultipleChoiceView>(kBody, "Speed?", choices, std::nullopt);
    place(body);
    Font helvetica = Font::fontWithName("Helvetica", 13);
    std::vector<double> heights;
    // Text wraps at 290 - 132 = 158 and gets 24 added. An empty answer is 24 high without
    // measuring.
    for (const auto& c : choices)
        heights.push_back(c.empty() ? 24
                                    : sizeWithFont(c, helvetica, {290 - 132, 1e7}).height + 24);
    EXPECT_GT(heights[2], heights[0]) << "a long answer takes several lines";
    double total = heights[0] + heights[1] + heights[2];
    TableView& table = body->tableView();
    // The table is exactly as high as its rows and does not scroll itself; the surrounding body
    // does that.
    EXPECT_EQ(table.frame(), (Rect{0, body->labelHeight, 290, total}));
    EXPECT_FALSE(table.isScrollEnabled());
    // The same rule as for a long answer: with more than 386 needed the button follows the table
    // by 15, otherwise it keeps its place at 341.
    EXPECT_EQ(body->submitButton()->frame().y,
              body->labelHeight + total + 60 > 386 ? body->labelHeight + total + 15 : 386 - 45);

    for (size_t row = 0; row < 3; ++row) {
        auto cell = table.cellForRowAtIndexPath(IndexPath::forRow(row, 0));
        ASSERT_NE(cell, nullptr);
        EXPECT_EQ(cell->reuseIdentifier(), "answerCell");
        EXPECT_EQ(cell->selectionStyle, TableViewCellSelectionStyle::None);
        View& content = cell->contentView();
        ASSERT_NE(BKMultipleChoiceView::checkBoxOf(*cell), nullptr);
        // The box is 16 high and centred: in the empty row of 24 it starts at 12 - 8 = 4.
        EXPECT_EQ(BKMultipleChoiceView::checkBoxOf(*cell)->frame(),
                  (Rect{16, heights[row] / 2 - 8, 17, 16}));
        TextView* text = BKMultipleChoiceView::answerTextOf(*cell);
        ASSERT_NE(text, nullptr);
        EXPECT_EQ(text->frame(), (Rect{41, 0, 290 - 91, heights[row]}));
        Color expected =
            row % 2 ? BKMultipleChoiceView::kOddRowColor : BKMultipleChoiceView::kEvenRowColor;
        EXPECT_EQ(content.backgroundColor(), expected) << row;
        // The text view has a background of its own, so it has to match the cell's for the row to
        // look even.
        EXPECT_EQ(text->backgroundColor(), expected) << row;
        // A negative offset moves the text down towards the middle; zero means there is no space
        // to share out.
        EXPECT_LE(text->contentOffset().y, 0) << "centred vertically";
    }
    EXPECT_EQ(body->getAnswer(), std::nullopt);
}

TEST_F(BodiesTest, ChoosingARowMarksItAndScrollsThreeSecondsLater) {
    std::vector<std::string> choices;
    for (int i = 0; i < 9; ++i)
        choices.push_back("Choice number " + std::to_string(i) + " with some words to wrap it");
    auto body = std::make_shared<BKMultipleChoiceView>(kBody, "Pick one", choices, std::nullopt);
    place(body);
    ASSERT_GT(body->contentSize().height, 436) << "enough rows to scroll";
    TableView& table = body->tableView();
    auto second = table.cellForRowAtIndexPath(IndexPath::forRow(1, 0));
    tapView(*second);
    EXPECT_EQ(body->getAnswer(), choices[1]);
    EXPECT_EQ(second->contentView().backgroundColor(), BKMultipleChoiceView::kHighlightColor);
    TextView* text = BKMultipleChoiceView::answerTextOf(*second);
    EXPECT_EQ(text->textColor(), Color::whiteColor());
    EXPECT_EQ(body->contentOffset().y, 0);
    // The two steps straddle the delay: 2.9 seconds is too early, 3.1 in total is past it.
    advance(2.9);
    EXPECT_EQ(body->contentOffset().y, 0) << "not before three seconds";
    advance(0.2);
    EXPECT_EQ(body->contentOffset().y, body->maximumContentOffset().y);

    // Another row: the first goes back to its own colours.
    auto third = table.cellForRowAtIndexPath(IndexPath::forRow(2, 0));
    // The body now stands at its bottom, so it goes back to the top before the tap, to have the
    // third row in view.
    body->setContentOffset({0, 0});
    window->update();
    tapView(*third);
    EXPECT_EQ(body->getAnswer(), choices[2]);
    // Row 1 is an odd row, so losing the choice gives it the odd colour again, not the even one.
    EXPECT_EQ(second->contentView().backgroundColor(), BKMultipleChoiceView::kOddRowColor);
    EXPECT_EQ(text->textColor(), body->textColor);
}

TEST_F(BodiesTest, APreviousAnswerStartsChosen) {
    // The earlier answer is matched by its text: "No" is the second choice, so row 1 starts
    // highlighted.
    BKYesNoView body(kBody, "Did it sync?", {"Yes", "No"}, std::string("No"));
    EXPECT_EQ(body.getAnswer(), "No");
    auto cell = body.tableView().cellForRowAtIndexPath(IndexPath::forRow(1, 0));
    ASSERT_NE(cell, nullptr);
    EXPECT_EQ(cell->contentView().backgroundColor(), BKMultipleChoiceView::kHighlightColor);
    // A text that is none of the choices selects nothing and is not handed back as an answer.
    BKYesNoView other(kBody, "Did it sync?", {"Yes", "No"}, std::string("Maybe"));
    EXPECT_EQ(other.getAnswer(), std::nullopt);
}

TEST_F(BodiesTest, FeedbackCardTakesTheKeyboardAndSubmitsThroughTheNotification) {
    auto body = std::make_shared<BKFeedbackView>(kBody);
    EXPECT_EQ(body->contentView->frame(), (Rect{15, 25, 290, 160}));
    EXPECT_EQ(body->feedback().frame(), (Rect{0, 0, 290, 160}));
    EXPECT_EQ(body->submitButton(), nullptr);
    place(body);
    EXPECT_TRUE(body->feedback().isFirstResponder());
    // An empty text view counts as no answer, not as an empty string.
    EXPECT_EQ(body->getAnswer(), std::nullopt);
    typeText("Crashes on launch");
    EXPECT_EQ(body->getAnswer(), "Crashes on launch");
    int posts = 0;
    auto observer = pf::NotificationCenter::defaultCenter().addObserver(
        kBKSubmitPressedNotification, [&](const pf::Notification&) { ++posts; });
    // Without a submit button, done() does both jobs: it posts the notification once and gives up
    // the keyboard.
    body->done();
    EXPECT_EQ(posts, 1);
    EXPECT_FALSE(body->feedback().isFirstResponder());
}

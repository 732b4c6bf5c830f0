// Pictures of the kit's panels on a phone and a tablet (upright and turned): each question
// type, a long answer while typing, a chosen row, feedback, offers with short and long notes
// and a forced offer, with pixel probes of what must show.
#include <gtest/gtest.h>

#include "libBetaKit/BKLongAnswerView.h"
#include "libBetaKit/BKMultipleChoiceView.h"
#include "libBetaKit/BKUpgradeView.h"
#include "libBetaKit/BetaKitJKArray.h"
#include "platform/graphics/Image.h"
#include "platform/ui/Label.h"
#include "tests/libBetaKit/BetaScreensTest.h"

using namespace pf::ui;
using vltest::ui::colorNear;

namespace {

// Packs plain texts into the kit's array value, the form in which a question takes its possible
// answers.
BKValue list(std::vector<std::string> texts) {
    std::vector<BKValue> values;
    for (auto& t : texts)
        values.push_back(BKValue::string(t));
    return BKValue(BetaKitJKArray::make(std::move(values), false));
}

// Puts a question on screen directly, with no handshake or checkpoint, under a fixed id of 3. A
// default BKValue stands for no listed answers and no earlier answer.
void question(const std::string& type, const std::string& prompt, BKValue answers = {},
              BKValue previous = {}) {
    BKFeedbackViewController::showViewWithQuestionType(BKValue::string(type),
                                                       BKValue::string(prompt), BKValue::ofInt(3),
                                                       answers, previous, "first_entry");
}

const char* kShortNotes =
    "Sync with the storage service is twice as fast.\nFixed a crash when "
    "a photo was removed while its entry was open.";

// Three rounds of six items and a closing line make 19 lines, enough for the card to need
// scrolling on the phone. The closing line shows in the picture that the end was reached.
std::string longNotes() {
    std::string notes;
    const char* items[] = {"Entries keep their place and weather when edited offline.",
                           "The calendar shows a dot for every starred day.",
                           "Search finds words with accents typed without them.",
                           "Tags can be renamed from the tag list.",
                           "The passcode screen no longer flickers on return.",
                           "Photos import in the background with progress."};
    for (int round = 0; round < 3; ++round)
        for (const char* item : items)
            notes += std::string("- ") + item + "\n";
    return notes + "End of the notes.";
}

void offer(const std::string& notes, bool forced = false) {
    BKFeedbackViewController::showUpgradeView(
        "Vorlin", "2.1 (305)", notes, "https://beta.test/vorlin.plist", std::nullopt, "Dec 1, 2026",
        "Vorlin Labs", "14.2 MB", "iPhone, iPad", forced);
}

class PicturesTest : public vltest::BetaScreensTest {
  protected:
    // Call this before showing a panel: the idiom and orientation are set first, and the
    // application's window is then laid out again to match them.
    void tablet(bool landscape = false) {
        Device::setUserInterfaceIdiom(UserInterfaceIdiom::Pad);
        if (landscape)
            Device::setInterfaceOrientation(InterfaceOrientation::LandscapeLeft);
        appWindow->layoutRootViewController();
    }
    // For question panels. The offers are reached through bodyView() instead.
    BKCommonView* body() { return panel()->currentQuestionView(); }
    // The panel's top-left corner in the picture.
    pf::Point panelOrigin() { return inWindow(panel()->panelView(), {0, 0}); }
};

}  // namespace

TEST_F(PicturesTest, PhoneQuestions) {
    question("long_answer", "What did you write about today, and did saving it feel quick?");
    auto image = screenshot("phone_long_answer");
    pf::Point o = panelOrigin();
    // The card is the light grey of the kit.
    EXPECT_TRUE(colorNear(probe(*image, o.x + 30, o.y + 44 + 25 + 5), {207, 207, 207, 255}, 4));
    // Each picture starts from an empty screen. Without closing, panel() or the next picture could
    // still show the one before.
    BKFeedbackViewController::closeAllViews();

    question("long_answer", "What did you write about today?", {},
             BKValue::string("A walk by the river"));
    ASSERT_TRUE(dynamic_cast<BKLongAnswerView*>(body())->answerView().becomeFirstResponder());
    // The leading space lets the typed words carry on from the earlier answer that the question
    // was opened with.
    typeText(" in the rain");
    advance(0.5);
    screenshot("phone_long_answer_typing");
    EXPECT_EQ(panel()->doneItem().title(), "Done");
    BKFeedbackViewController::closeAllViews();

    question(
        "multiple_choice", "How do you usually open the journal?",
        list({"From the home screen", "From a reminder",
              "From the widget, usually first thing in the morning before work", "Another way"}));
    auto* choices = dynamic_cast<BKMultipleChoiceView*>(body());
    // Row 2 is the third and longest answer, so the picture also shows how a long text sits in a
    // chosen row.
    tapView(*choices->tableView().cellForRowAtIndexPath(IndexPath::forRow(2, 0)));
    image = screenshot("phone_multiple_choice_chosen");
    // The row is fetched again after the tap. The point is only 3 points below its top edge, to
    // read the row's background rather than the middle, where its text is.
    pf::Point row =
        inWindow(*choices->tableView().cellForRowAtIndexPath(IndexPath::forRow(2, 0)), {120, 3});
    EXPECT_TRUE(colorNear(probe(*image, row.x, row.y), {49, 96, 136, 255}, 3));
    BKFeedbackViewController::closeAllViews();

    question("yes_no", "Did the entry keep its photo after syncing?", list({"Yes", "No"}));
    screenshot("phone_yes_no");
}

TEST_F(PicturesTest, PhoneFeedbackAndOffers) {
    BKFeedbackViewController::showViewForUnguidedFeedback({});
    typeText("The map in the entry view stays grey until I scroll.");
    screenshot("phone_feedback");
    BKFeedbackViewController::closeAllViews();

    offer(kShortNotes);
    screenshot("phone_offer_short_notes");
    BKFeedbackViewController::closeAllViews();

    offer(longNotes());
    auto* card = dynamic_cast<BKUpgradeView*>(panel()->bodyView());
    // Scrolling must be possible here, or moving to the largest offset would show nothing that the
    // short notes do not.
    ASSERT_TRUE(card->isScrollEnabled());
    card->setContentOffset(card->maximumContentOffset());
    screenshot("phone_offer_long_notes_end");
    BKFeedbackViewController::closeAllViews();

    offer(kShortNotes, true);
    screenshot("phone_offer_forced");
}

TEST_F(PicturesTest, PhoneAtDoubleScale) {
    // The scale is set before the panel is built, and the screenshot is asked for the same factor
    // so that the picture holds the full detail.
    Device::setScreenScale(2);
    question("multiple_choice", "Which view do you start from?",
             list({"Timeline", "Calendar", "Photos"}), BKValue::string("Calendar"));
    screenshot("phone_multiple_choice_2x", 2);
    BKFeedbackViewController::closeAllViews();
    offer(kShortNotes);
    screenshot("phone_offer_2x", 2);
}

TEST_F(PicturesTest, TabletUpright) {
    tablet();
    question("long_answer", "What did you write about today?");
    screenshot("tablet_long_answer");
    BKFeedbackViewController::closeAllViews();
    // The earlier answer is one of the listed texts, spelled the same way, so the panel can match
    // it to a row.
    question("multiple_choice", "How often do you write?",
             list({"Every day", "A few times a week", "Now and then"}),
             BKValue::string("Every day"));
    screenshot("tablet_multiple_choice");
    BKFeedbackViewController::closeAllViews();
    question("yes_no", "Did sync finish?", list({"Yes", "No"}));
    screenshot("tablet_yes_no");
    BKFeedbackViewController::closeAllViews();
    BKFeedbackViewController::showViewForUnguidedFeedback({});
    screenshot("tablet_feedback");
    BKFeedbackViewController::closeAllViews();
    offer(kShortNotes);
    screenshot("tablet_offer");
}

TEST_F(PicturesTest, TabletTurned) {
    // Turned before the first panel, so all three pictures are laid out in landscape.
    tablet(true);
    question("multiple_choice", "How often do you write?",
             list({"Every day", "A few times a week", "Now and then"}));
    auto image = screenshot("tablet_landscape_multiple_choice");
    // 1024 is the tablet's long side, which proves that the turn took effect before the picture
    // was made.
    EXPECT_EQ(image->size().width, 1024);
    BKFeedbackViewController::closeAllViews();
    // The hardest case for the layout: notes that overflow, a forced offer and the lower height of
    // a turned screen.
    offer(longNotes(), true);
    screenshot("tablet_landscape_offer_forced");
    BKFeedbackViewController::closeAllViews();
    BKFeedbackViewController::showViewForUnguidedFeedback({});
    screenshot("tablet_landscape_feedback");
}

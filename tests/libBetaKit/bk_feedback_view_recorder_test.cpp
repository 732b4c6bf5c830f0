// The class operations' test recorder: what a caller's tests see of the panel.
#include <gtest/gtest.h>

#include "libBetaKit/BKFeedbackViewController.h"

using Op = BKFeedbackViewCall::Operation;

// Between startRecording and stopRecording, each class operation leaves one entry with its kind
// and arguments, so a caller's test can check what it asked of the panel.
TEST(BKFeedbackViewRecorder, RecordsEveryOperationInOrderWithItsArguments) {
    BKFeedbackViewController::startRecording();
    BKFeedbackViewController::showViewWithQuestionType(
        BKValue::string("long_answer"), BKValue::string("Why?"), BKValue::ofInt(7), BKValue(),
        BKValue::string("Because"), "launch");
    BKFeedbackViewController::showUpgradeView("App", "2.0", "Notes", "https://x/p.plist",
                                              std::nullopt, "today", "Co", "1 MB", "phone", true);
    BKFeedbackViewController::showViewForUnguidedFeedback(std::string("\nframe"));
    BKFeedbackViewController::closeView();
    BKFeedbackViewController::closeAllViews();

    // Taken as a copy before recording stops, since stopping leaves the recorded list empty.
    auto calls = BKFeedbackViewController::recordedCalls();
    ASSERT_EQ(calls.size(), 5u);
    EXPECT_EQ(calls[0].operation, Op::ShowQuestion);
    EXPECT_EQ(*calls[0].type.string(), "long_answer");
    EXPECT_EQ(calls[0].questionId.number()->longLongValue(), 7);
    // Absent arguments are recorded as absent: the possible answers stay nil here, and the offer's
    // missing icon below stays an empty optional.
    EXPECT_TRUE(calls[0].possibleAnswers.isNil());
    EXPECT_EQ(calls[0].checkpointId, "launch");
    EXPECT_EQ(calls[1].operation, Op::ShowUpgrade);
    EXPECT_EQ(calls[1].version, "2.0");
    EXPECT_FALSE(calls[1].iconUrl.has_value());
    EXPECT_TRUE(calls[1].forceUpgrade);
    EXPECT_EQ(calls[2].operation, Op::ShowFeedback);
    EXPECT_EQ(calls[2].backTrace, "\nframe");
    EXPECT_EQ(calls[3].operation, Op::CloseView);
    EXPECT_EQ(calls[4].operation, Op::CloseAllViews);

    BKFeedbackViewController::stopRecording();
    // A call made after recording has stopped leaves no entry, and the five earlier ones are gone
    // too, so one test's calls do not reach the next.
    BKFeedbackViewController::closeAllViews();
    EXPECT_TRUE(BKFeedbackViewController::recordedCalls().empty());
}

// Reading the handshake's answer: "valid" as number or boolean, the permissions, the offer,
// and answers keyed by question identifiers as decimal text.
#include <gtest/gtest.h>

#include "libBetaKit/BKHandshakeReply.h"
#include "libBetaKit/BetaKitJKDictionary.h"

namespace {

// The result has three states: true, false, and no value when the answer does not say. Text such
// as "1", a null, a missing key, an array at the top and broken JSON all give no value, which a
// caller must not confuse with a refusal.
TEST(BKHandshakeReplyTest, ValidIsANumberOrABoolean) {
    struct Case {
        const char* body;
        std::optional<bool> valid;
    } cases[] = {
        {R"({"valid":1})", true},
        {R"({"valid":0})", false},
        {R"({"valid":true})", true},
        {R"({"valid":false})", false},
        {R"({"valid":0.0})", false},
        {R"({"valid":"1"})", std::nullopt},
        {R"({"valid":null})", std::nullopt},
        {R"({})", std::nullopt},
        {R"([{"valid":1}])", std::nullopt},
        {"not json", std::nullopt},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(BKHandshakeReply::parse(c.body).valid, c.valid) << c.body;
    }
}

TEST(BKHandshakeReplyTest, PermissionsOfferAndManifests) {
    // A field of the wrong type is treated as missing and does not spoil the rest: "yes" grants no
    // permission and the number 4 gives no size, while the fields around them are read.
    BKHandshakeReply reply = BKHandshakeReply::parse(
        R"({"valid":true,"send_logs":true,"send_crashes":1,"send_checkpoints":"yes",)"
        R"("title":"Journal 2.0","version":"2.0","size":4,"force_upgrade":true,)"
        R"("questions":{"saved":[{"question_id":12}]},"previous_answers":{"12":"a","07":"b"}})");
    EXPECT_TRUE(reply.sendLogs);
    EXPECT_TRUE(reply.sendCrashes);
    EXPECT_FALSE(reply.sendCheckpoints);  // not a number
    EXPECT_EQ(reply.offer.title, "Journal 2.0");
    EXPECT_EQ(reply.offer.version, "2.0");
    EXPECT_EQ(reply.offer.size, std::nullopt);  // not a string
    EXPECT_TRUE(reply.offer.forceUpgrade);
    ASSERT_NE(reply.questions.dictionary(), nullptr);
    ASSERT_NE(reply.previousAnswers.dictionary(), nullptr);
    EXPECT_EQ(*reply.previousAnswers.dictionary()->objectForKey("12").string(), "a");
    // The previous answers must stay changeable after parsing, so that later ones can be put in.
    EXPECT_TRUE(reply.previousAnswers.dictionary()->isMutable());
}

TEST(BKHandshakeReplyTest, QuestionIdentifiersAsDecimalText) {
    EXPECT_EQ(BKQuestionIdText(BKValue::ofLongLong(12)), "12");
    EXPECT_EQ(BKQuestionIdText(BKValue::ofDouble(12.0)), "12");
    // A number with a fraction is no identifier and gives an empty text, while 12.0 reads as "12".
    EXPECT_EQ(BKQuestionIdText(BKValue::ofDouble(12.5)), "");
    EXPECT_EQ(BKQuestionIdText(BKValue::string("12")), "12");
    // The largest unsigned 64-bit number, 2^64 - 1. Passed through a signed type it would come out
    // as "-1".
    EXPECT_EQ(BKQuestionIdText(BKValue::ofUnsignedLongLong(18446744073709551615ull)),
              "18446744073709551615");
    EXPECT_EQ(BKQuestionIdText(BKValue()), "");
}

}  // namespace

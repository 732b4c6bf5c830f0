// Reading the handshake's answer.
#include "libBetaKit/BKHandshakeReply.h"

#include <cmath>

#include "libBetaKit/BKJSONCodec.h"
#include "libBetaKit/BetaKitJKDictionary.h"

namespace {

// Pulls typed fields out of the reply's JSON through small lookups, which turn a missing key or a
// value of another type into nothing, not an error. BKHandshakeReply::parse checks "valid" first
// and then fills the rest, giving absent flags false. Answer keys pass through BKQuestionIdText,
// so later lookups must use the same text form.
BKValue entry(const BKValue& dictionary, const char* key) {
    return dictionary.dictionary() ? dictionary.dictionary()->objectForKey(key) : BKValue();
}

std::optional<std::string> stringEntry(const BKValue& dictionary, const char* key) {
    BKValue value = entry(dictionary, key);
    return value.string() ? std::optional<std::string>(*value.string()) : std::nullopt;
}

std::optional<bool> flagEntry(const BKValue& dictionary, const char* key) {
    const BKNumber* number = entry(dictionary, key).number();
    if (number == nullptr)
        return std::nullopt;
    // Floating values are compared as doubles, since 0.5 as an integer would be 0 and read as
    // false.
    return number->isFloating() ? number->doubleValue() != 0 : number->longLongValue() != 0;
}

BKUpdateOffer readOffer(const BKValue& reply) {
    BKUpdateOffer offer;
    offer.title = stringEntry(reply, "title");
    offer.version = stringEntry(reply, "version");
    offer.releaseNotes = stringEntry(reply, "release_notes");
    offer.plistUrl = stringEntry(reply, "plist_url");
    offer.iconUrl = stringEntry(reply, "icon_url");
    offer.releaseDate = stringEntry(reply, "release_date");
    offer.companyName = stringEntry(reply, "company_name");
    offer.size = stringEntry(reply, "size");
    offer.builtFor = stringEntry(reply, "built_for");
    offer.forceUpgrade = flagEntry(reply, "force_upgrade").value_or(false);
    return offer;
}

}  // namespace

// The string "7", the integer 7 and the floating 7.0 share the key "7"; 7.5 gives "".
std::string BKQuestionIdText(const BKValue& identifier) {
    if (identifier.string() != nullptr)
        return *identifier.string();
    const BKNumber* number = identifier.number();
    if (number == nullptr)
        return {};
    if (number->isFloating()) {
        double value = number->doubleValue();
        // The bound lies below 2^53, where doubles hold whole numbers exactly, and keeps the cast
        // to long long in range.
        if (!std::isfinite(value) || value != std::floor(value) || std::fabs(value) > 9.0e15)
            return {};
        return std::to_string(static_cast<long long>(value));
    }
    // Read as signed, a value above 9223372036854775807 would not keep its digits.
    return number->isUnsigned() ? std::to_string(number->unsignedLongLongValue())
                                : std::to_string(number->longLongValue());
}

BKHandshakeReply BKHandshakeReply::parse(std::string_view body) {
    BKHandshakeReply result;
    BKValue reply = NSString_BetaKit_JSONCodecDeserializing::objectFromJSONString(body);
    result.valid = flagEntry(reply, "valid");
    // Only a missing flag stops here; a "valid" of false still has the other fields read.
    if (!result.valid)
        return result;
    result.sendLogs = flagEntry(reply, "send_logs").value_or(false);
    result.sendCrashes = flagEntry(reply, "send_crashes").value_or(false);
    result.sendCheckpoints = flagEntry(reply, "send_checkpoints").value_or(false);
    result.offer = readOffer(reply);
    if (BKValue questions = entry(reply, "questions"); questions.dictionary() != nullptr)
        result.questions = questions;
    if (BKValue answers = entry(reply, "previous_answers"); answers.dictionary() != nullptr) {
        // A new dictionary is filled because the keys change and the result must be mutable.
        auto manifest = BetaKitJKDictionary::mutableDictionary();
        answers.dictionary()->forEach([&](const BKValue& key, const BKValue& value) {
            manifest->setObject(value, BKValue::string(BKQuestionIdText(key)));
        });
        result.previousAnswers = BKValue(manifest);
    }
    return result;
}

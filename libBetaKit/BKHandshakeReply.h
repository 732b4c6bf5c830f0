// BKHandshakeReply: what the service's answer to a handshake says, read once from its JSON:
// whether the token is valid, what may be sent, an update offer, the questions of checkpoints
// and the answers given before.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "libBetaKit/BKValue.h"

struct BKUpdateOffer {
    std::optional<std::string> title, version, releaseNotes, plistUrl, iconUrl, releaseDate,
        companyName, size, builtFor;
    bool forceUpgrade = false;
};

struct BKHandshakeReply {
    // Nothing when "valid" is missing or not a number (a JSON boolean counts): the reply is
    // then not used at all.
    std::optional<bool> valid;
    bool sendLogs = false;
    bool sendCrashes = false;
    bool sendCheckpoints = false;
    BKUpdateOffer offer;
    BKValue questions;        // checkpoint name to questions, or nil
    BKValue previousAnswers;  // mutable, keyed by question identifiers as decimal text; or nil

    static BKHandshakeReply parse(std::string_view body);
};

// A question identifier as decimal text, the form answers are keyed by; "" for anything else.
std::string BKQuestionIdText(const BKValue& identifier);

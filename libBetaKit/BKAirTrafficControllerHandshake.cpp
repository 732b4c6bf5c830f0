// The handshake at every session start, the update offer and the questions of checkpoints.
#include "libBetaKit/BKAirTrafficController.h"

#include <fstream>

#include "libBetaKit/BKFeedbackViewController.h"
#include "libBetaKit/BKHTTPOperation.h"
#include "libBetaKit/BKHandshakeReply.h"
#include "libBetaKit/BKJSONCodec.h"
#include "libBetaKit/BKLog.h"
#include "libBetaKit/BKNetworkManager.h"
#include "libBetaKit/BetaKitJKArray.h"
#include "libBetaKit/BetaKitJKDictionary.h"

namespace {

// A value that is not a dictionary gives an empty value, so callers can look into a manifest that
// has not arrived without checking first.
BKValue entry(const BKValue& dictionary, const std::string& key) {
    return dictionary.dictionary() ? dictionary.dictionary()->objectForKey(key) : BKValue();
}

void writeJSON(const BKValue& object, const std::string& path) {
    auto text = NSDictionary_BetaKit_JSONCodecSerializing::JSONString(object);
    if (!text)
        return;
    // Opened only once the text exists, because opening empties the file: an object that cannot be
    // encoded leaves the earlier contents in place.
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << *text;
}

}  // namespace

void BKAirTrafficController::doApiHandshake() {
    // Keeps blackBoxOn() true while the answer is awaited, even if an earlier session's end
    // cleared the valid flag.
    waitingForTeamToken_ = true;
    auto body = BetaKitJKDictionary::mutableDictionary();
    body->setObject(BKValue::string(teamToken_), "team_token");
    body->setObject(deviceInformation(), "device_info");
    // The kept facts leave the token out; the handshake carries it in both places.
    BKValue bundle = bundleInformation().dictionary()->mutableCopy();
    // Set on the mutable copy, so the kept dictionary that later event posts also use does not
    // gain the token.
    bundle.dictionary()->setObject(BKValue::string(teamToken_), "team_token");
    body->setObject(bundle, "bundle_info");
    auto json = NSDictionary_BetaKit_JSONCodecSerializing::JSONString(BKValue(body));
    auto url = pf::URL::parse(tokenURL());
    if (!json || !url)
        return;
    auto operation = BKHTTPOperation::forJSONPost(*url, *json);
    // The completion holds the controller weakly; if the controller is gone when the request ends,
    // the reply is dropped.
    std::weak_ptr<BKAirTrafficController> weak = weak_from_this();
    BKNetworkManager::sharedNetworkManager()->addEventOperation(
        operation, shared_from_this(), [weak](const std::shared_ptr<BKRunLoopOperation>& done) {
            if (auto self = weak.lock())
                self->finishedHandshake(done);
        });
}

// Decides whether the kit stays on. A failed request or an empty body says nothing about the
// token, so the waiting flag goes back up and recording continues. A reply that can be read leaves
// the flag down, and the token's validity alone then decides.
void BKAirTrafficController::finishedHandshake(
    const std::shared_ptr<BKRunLoopOperation>& operation) {
    waitingForTeamToken_ = false;
    auto http = std::dynamic_pointer_cast<BKHTTPOperation>(operation);
    if (!http)
        return;
    if (http->error()) {
        teamTokenValid_ = false;
        waitingForTeamToken_ = true;
        return;
    }
    std::optional<std::string> body = http->responseBody();
    if (!body || body->empty()) {
        teamTokenValid_ = false;
        waitingForTeamToken_ = true;
        BKLogMessage("BetaKit: Communication error has occurred");
        return;
    }
    applyHandshake(BKHandshakeReply::parse(*body));
}

// A reply without a verdict changes nothing: permissions, manifests and the valid flag stay as
// they were, and no update is offered.
void BKAirTrafficController::applyHandshake(const BKHandshakeReply& reply) {
    if (!reply.valid)
        return;
    teamTokenValid_ = *reply.valid;
    if (*reply.valid) {
        BKLogMessage("BetaKit: Team Token is recognized");
        // Must precede postPendingEvents(): packing filters by these permissions and then empties
        // the array, so an event judged by the old ones could not be recovered. Sessions are
        // always allowed for a recognized token.
        setSendPermissions(
            SendPermissions{true, reply.sendCheckpoints, reply.sendLogs, reply.sendCrashes});
        postPendingEvents();
    } else {
        BKLogMessage("BetaKit: Team Token Error  - Your Team Token is not recognized");
        // Assigns permissions_ directly, as setSendPermissions() would lock the same mutex again
        // and deadlock. Clearing events and permissions under one lock also keeps another thread
        // from packing between the two.
        std::lock_guard lock(eventLock_);
        eventData_.clear();
        permissions_ = SendPermissions{};
    }
    if (!disableInAppUpdates)
        offerUpdate(reply.offer);
    // A reply without questions keeps the manifest already held, and its file; the same goes for
    // the previous answers below.
    if (reply.questions) {
        questionManifest_ = reply.questions;
        writeJSON(questionManifest_, questionManifestPath());
    }
    if (reply.previousAnswers) {
        answerManifest_ = reply.previousAnswers;
        writeJSON(answerManifest_, previousAnswerURL());
    }
}

void BKAirTrafficController::offerUpdate(const BKUpdateOffer& offer) {
    // An offer needs a title, and a forced one ignores the user's skip. With "2.1" skipped, an
    // offer of "2.1" is shown only when forced, while "2.2" is shown either way.
    if (!offer.title || !(offer.forceUpgrade || !skipThisUpgrade(offer.version.value_or(""))))
        return;
    BKFeedbackViewController::showUpgradeView(
        offer.title, offer.version, offer.releaseNotes, offer.plistUrl, offer.iconUrl,
        offer.releaseDate, offer.companyName, offer.size, offer.builtFor, offer.forceUpgrade);
}

void BKAirTrafficController::checkForQuestion(const std::string& checkpoint) {
    // The manifest maps a checkpoint's name to an array of questions; a checkpoint without an
    // array there shows nothing.
    BKValue questions = entry(questionManifest_, checkpoint);
    if (questions.array() == nullptr)
        return;
    for (const BKValue& question : questions.array()->objects()) {
        if (question.dictionary() == nullptr)
            continue;
        BKValue identifier = entry(question, "question_id");
        // Looks up the earlier answer by the identifier's text, since recordQuestion() stores
        // answers under string keys.
        BKValue previous = entry(answerManifest_, BKQuestionIdText(identifier));
        BKFeedbackViewController::showViewWithQuestionType(
            entry(question, "type"), entry(question, "prompt"), identifier,
            entry(question, "possible_answers"), previous, checkpoint);
    }
}

void BKAirTrafficController::respondToQuestionWithId(const std::string& questionId,
                                                     const std::string& answer,
                                                     const std::string& checkpointId) {
    if (!blackBoxOn()) {
        reportCommunicationError();
        return;
    }
    recordQuestion(questionId, answer, checkpointId);
}

// Keeps the answer in memory and in the cache file before queueing it, so the next time the
// checkpoint is hit the question can be shown with it.
void BKAirTrafficController::recordQuestion(const std::string& questionId,
                                            const std::string& answer,
                                            const std::string& checkpointId) {
    // A manifest may be missing or immutable. Either way a mutable one takes its place, with the
    // earlier answers copied over so that adding one does not lose the rest.
    if (answerManifest_.dictionary() == nullptr || !answerManifest_.dictionary()->isMutable()) {
        auto manifest = BetaKitJKDictionary::mutableDictionary();
        if (answerManifest_.dictionary() != nullptr) {
            answerManifest_.dictionary()->forEach(
                [&](const BKValue& key, const BKValue& value) { manifest->setObject(value, key); });
        }
        answerManifest_ = BKValue(manifest);
    }
    answerManifest_.dictionary()->setObject(BKValue::string(answer), questionId);
    writeJSON(answerManifest_, previousAnswerURL());
    auto record = BetaKitJKDictionary::mutableDictionary();
    record->setObject(BKValue::string(questionId), "question_id");
    record->setObject(BKValue::string(answer), "answer");
    record->setObject(BKValue::string(checkpointId), "checkpoint_id");
    if (std::optional<std::string> session = getSessionId())
        record->setObject(BKValue::string(*session), "session_id");
    // The record has no "type" and needs none: the answers' queue is packed without the permission
    // check that events go through.
    addAndQueueObject(BKValue(record), Queue::Answers, false);
}

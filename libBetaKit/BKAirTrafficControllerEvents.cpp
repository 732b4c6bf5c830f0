// Events and answers: recorded, packed with everything pending and posted at once.
#include "libBetaKit/BKAirTrafficController.h"

#include "libBetaKit/BKHTTPOperation.h"
#include "libBetaKit/BKMessagePack.h"
#include "libBetaKit/BKNetworkManager.h"
#include "libBetaKit/BetaKitJKArray.h"
#include "libBetaKit/BetaKitJKDictionary.h"
#include "platform/foundation/URL.h"

void BKAirTrafficController::recordEvent(const std::string& type) {
    recordEvent(type, BKValue(), getSessionId());
}

void BKAirTrafficController::recordEvent(const std::string& type, const BKValue& entries) {
    recordEvent(type, entries, getSessionId());
}

// Copies the caller's entries into a new dictionary, so the value passed in is left unchanged.
// Entries that are not a dictionary are ignored, and the event goes out with its type, session and
// times alone.
void BKAirTrafficController::recordEvent(const std::string& type, const BKValue& entries,
                                         const std::optional<std::string>& sessionId,
                                         bool completionsOnMain) {
    if (!blackBoxOn())
        return;
    auto event = BetaKitJKDictionary::mutableDictionary();
    event->setObject(BKValue::string(type), "type");
    if (entries.dictionary() != nullptr) {
        entries.dictionary()->forEach(
            [&](const BKValue& key, const BKValue& value) { event->setObject(value, key); });
    }
    if (sessionId)
        event->setObject(BKValue::string(*sessionId), "session_id");
    // One clock reading serves both values, so timestamp minus duration is the session's start:
    // with a start at 1000 and now at 1012.5, the duration is 12.5.
    double now = unixTime();
    event->setObject(BKValue::ofDouble(now), "timestamp");
    event->setObject(BKValue::ofDouble(now - startTime_), "duration");
    addAndQueueObject(BKValue(event), Queue::Events, completionsOnMain);
}

// Feedback, answers and low memory pass whatever the permissions say. A type not named here is
// refused, so a new event type must be added before it can leave the device.
bool BKAirTrafficController::isAllowedType(const std::string& type,
                                           const SendPermissions& permissions) {
    if (type == "session_start" || type == "session_end" || type == "session_pause" ||
        type == "session_resume")
        return permissions.sendsSessions;
    if (type == "checkpoint")
        return permissions.sendsCheckpoints;
    if (type == "crash")
        return permissions.sendsCrashes;
    if (type == "log")
        return permissions.sendsLogs;
    return type == "feedback" || type == "feedback_custom" || type == "answer" ||
           type == "low_memory";
}

void BKAirTrafficController::addAndQueueObject(const BKValue& object, Queue queue,
                                               bool completionsOnMain) {
    {
        // The lock ends with this block because convertArrayToMsgPack() takes the same mutex,
        // which is not recursive; holding it across that call would deadlock.
        std::lock_guard lock(queue == Queue::Events ? eventLock_ : answerLock_);
        (queue == Queue::Events ? eventData_ : answerData_).push_back(object);
    }
    // Another thread may have packed this object along with its own in the meantime. The array is
    // then empty, no payload comes back, and nothing is posted twice.
    if (std::optional<std::string> payload = convertArrayToMsgPack(queue))
        post(*payload, queue, completionsOnMain);
}

// Takes everything pending in one step under the lock, then packs outside it, so recording on
// other threads does not wait for the packing.
std::optional<std::string> BKAirTrafficController::convertArrayToMsgPack(Queue queue) {
    std::vector<BKValue> taken;
    {
        std::lock_guard lock(queue == Queue::Events ? eventLock_ : answerLock_);
        std::vector<BKValue>& pending = queue == Queue::Events ? eventData_ : answerData_;
        for (const BKValue& item : pending) {
            BKValue type = item.dictionary() ? item.dictionary()->objectForKey("type") : BKValue();
            // Reads permissions_ directly, as eventLock_ is already held for events and
            // sendPermissions() would lock it again. Answers skip the check, and so never read the
            // field under the wrong lock.
            bool allowed = queue == Queue::Answers || (type.string() != nullptr &&
                                                       isAllowedType(*type.string(), permissions_));
            if (allowed)
                taken.push_back(item);
        }
        // Clears refused events too. With checkpoints off, a pending checkpoint and feedback yield
        // a payload with the feedback only, and the checkpoint is gone, not kept for later.
        pending.clear();
    }
    if (taken.empty())
        return std::nullopt;
    // "bundle_info" first: each post adds the team token to it on the way out, and finds it
    // before any log's compressed bytes (BKTeamTokenEntry).
    BKMessagePack packer;
    auto bytes = packer.convertEntries({
        {"bundle_info", bundleInformation()},
        {"device_info", deviceInformation()},
        {"sdk_version", BKValue::string(kSDKVersion)},
        {queue == Queue::Events ? "events" : "answers",
         BKValue(BetaKitJKArray::make(std::move(taken), false))},
    });
    if (!bytes)
        return std::nullopt;
    return std::string(bytes->begin(), bytes->end());
}

// Needs the controller to be owned by a shared_ptr, since shared_from_this() throws otherwise.
void BKAirTrafficController::post(const std::string& payload, Queue queue, bool completionsOnMain) {
    auto url = pf::URL::parse(queue == Queue::Answers ? answersURL() : postURL());
    if (!url)
        return;
    auto operation = BKHTTPOperation::forMsgPackPost(*url, payload);
    if (!operation)
        return;
    (void)completionsOnMain;
    // The arrays were emptied at packing: a finished post changes nothing here, and a failed
    // one leaves its payload file for the resend timer.
    BKNetworkManager::sharedNetworkManager()->addEventOperation(operation, shared_from_this(), {});
}

// Packs under the permissions in force at the call, so those must be set beforehand. With nothing
// pending or allowed, no request is made.
void BKAirTrafficController::postPendingEvents() {
    if (std::optional<std::string> payload = convertArrayToMsgPack(Queue::Events))
        post(*payload, Queue::Events, false);
}

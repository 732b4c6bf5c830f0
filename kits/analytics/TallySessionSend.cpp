// The analytics upload: the network lock, the four entry points and the answer's blocks.
#include <algorithm>

#include "kits/analytics/TallyHTTPEater.h"
#include "kits/analytics/TallySession.h"
#include "kits/analytics/TallySessionSender.h"
#include "kits/analytics/TallyUtil.h"

namespace {

// At most one upload runs in the process; one that finds another running is skipped.
std::mutex& networkLock() {
    static std::mutex lock;
    return lock;
}

}  // namespace

// The result tells only whether this call got its turn. It is false when another upload was
// running and true otherwise, even if sending failed or something was thrown.
bool TallySessionSender::sendSessionsToServer(bool shortTimeout, bool useWebView, Flags flags,
                                              bool sendCurrentSession) {
    // The lock is held until the answer has been dealt with, parsers included. A parser must
    // therefore not start an upload on its own thread, since try_lock on a std::mutex the thread
    // already owns is undefined.
    std::unique_lock lock(networkLock(), std::try_to_lock);
    if (!lock.owns_lock()) {
        TallyUtil::log("Could not acquire network lock. Skipping");
        return false;
    }
    TallyUtil::log("TallyAnalytics: Sending sessions to server withTimeout[%d]", shortTimeout);
    try {
        std::vector<pf::Value::Data> saved = store_->savedSessions();
        std::vector<Entry> sessions(saved.begin(), saved.end());
        std::shared_ptr<TallySession> current = TallySession::currentSession();
        // The live session is added at the end, after the saved ones, and doesn't become part of
        // the saved list that examine receives.
        if (sendCurrentSession && current) {
            sessions.emplace_back(current);
        }
        pf::HTTPHeaders fields;
        fields.append("Content-Type", "application/octet-stream");
        Settings now = settings();
        std::shared_ptr<TallyHTTPResponse> answer;
        // A configured saved response takes the place of the network: nothing is encoded or sent,
        // but the answer goes through the same examination below.
        if (now.savedResponseURL) {
            answer = TallyHTTPResponse::readFromURL(*now.savedResponseURL);
        } else {
            std::vector<uint8_t> body = dataForSessions(sessions, flags);
            std::optional<pf::URL> url = pf::URL::parse(serverURL());
            answer = url ? TallyHTTPEater::sendMethod(
                               "POST", *url, std::string(body.begin(), body.end()), fields,
                               shortTimeout ? kShortTimeout : kTimeout, useWebView)
                         : TallyHTTPResponse::readFromURL("");
            if (answer && TallyUtil::isDebugLogEnabled()) {
                answer->saveToDisk();
            }
        }
        // After a short-timeout upload the answer isn't acted on, so the saved sessions stay in
        // the store and the internet flag keeps its value. Of the four entry points below, only
        // the one for app circle passes false here.
        if (answer && !shortTimeout) {
            examine(*answer, flags, saved);
        }
    } catch (...) {
        // Whatever was thrown ends here, so callers can go on with their next step, such as the
        // callback after a pause.
        TallyUtil::handleException(std::current_exception());
    }
    return true;
}

void TallySessionSender::examine(const TallyHTTPResponse& answer, Flags flags,
                                 const std::vector<pf::Value::Data>& saved) {
    std::shared_ptr<TallySession> current = TallySession::currentSession();
    // A redirect left unfollowed (to another host) means the report arrived nowhere.
    bool unfollowed =
        answer.statusCode() >= 300 && answer.headers() && answer.headers()->value("Location");
    // A 302 answer with a Location header takes the failure branch, whatever isSuccess says of it.
    if (answer.isSuccess() && !unfollowed) {
        if (current) {
            current->setInternetAvailable(true);
        }
        // Only what went out leaves the list: a session saved meanwhile stays for next time.
        store_->removeSentSessions(saved);
        store_->setSentSession();
        TallyUtil::log("TallyAnalytics: Sent %zu session(s).", saved.size());
    } else {
        // The store is left alone on failure, so the same sessions are offered again by the next
        // upload.
        if (current) {
            current->setInternetAvailable(false);
        }
        TallyUtil::log("TallyAnalytics: Could not connect to server.");
    }
    if (flags.any() && answer.isSuccess() && answer.body() && !answer.body()->empty()) {
        const std::string& body = *answer.body();
        // The span points into the answer's own body without copying it, so the answer has to
        // outlive the scan, which it does as the caller's object.
        scanResponseBlocks({reinterpret_cast<const uint8_t*>(body.data()), body.size()}, flags);
    }
}

std::shared_ptr<pf::Thread> TallySessionSender::sendSessionsToServerForAppCircle() {
    // The thread's copy of this pointer keeps the sender alive until the work is done. It requires
    // the sender to be owned by a shared_ptr already.
    std::shared_ptr<TallySessionSender> self = shared_from_this();
    return pf::Thread::detach("tally.startup", [self] {
        // One reading of the flags serves both the upload and the test after it, even if
        // setSettings is called in between.
        Flags flags = self->settings().flags;
        self->sendSessionsToServer(false, false, flags, false);
        if (flags.any()) {
            self->store_->sendSavedAdStateCallbacks();
        }
    });
}

std::shared_ptr<pf::Thread> TallySessionSender::sendSessionsToServerForSessionPause(
    std::function<void()> afterwards) {
    std::shared_ptr<TallySessionSender> self = shared_from_this();
    return pf::Thread::detach("tally.pause", [self, afterwards = std::move(afterwards)] {
        self->sendSessionsToServer(true, false, Flags{}, true);
        // This runs on the pause thread after the attempt, whether the upload went through, failed
        // or was skipped because another was running.
        if (afterwards) {
            afterwards();
        }
    });
}

// Unlike the pause variant, this works on the calling thread and returns only when the attempt is
// over.
void TallySessionSender::sendSessionsToServerForEndOfSession() {
    sendSessionsToServer(true, false, Flags{}, true);
}

void TallySessionSender::sendSessionsToServerForAdditionalInfo() {
    sendSessionsToServer(true, true, Flags{}, false);
}

size_t TallySessionSender::scanResponseBlocks(std::span<const uint8_t> body, Flags flags) const {
    Parsers parsers;
    {
        // The parsers are copied so that they run without mutex_ held; one of them may then call
        // setParsers or settings without blocking itself.
        std::lock_guard lock(mutex_);
        parsers = parsers_;
    }
    TallyUtil::log(
        "TallyAnalytics: about to invoke Parser(s). bufferLength [%zu] "
        "remainingBufferLength [%zu]",
        body.size(), body.size());
    size_t position = 0;
    // A tag takes two bytes, so a shorter body has nothing to scan.
    bool stop = body.size() < 2;
    while (!stop) {
        size_t start = position;
        // The tag is big-endian: the bytes 01 02 give 0x0102. Reading it doesn't advance the
        // position, so the first parser to run is handed the block with its tag.
        uint16_t tag = static_cast<uint16_t>(body[position] << 8 | body[position + 1]);
        auto run = [&](const Parser& parser, bool enabled) {
            // A disabled parser is passed over and takes no bytes, which differs from a missing
            // one.
            if (!enabled) {
                return;
            }
            // Without a parser, or with nothing left for it, the scan ends after this block.
            if (!parser || position == body.size()) {
                stop = true;
                return;
            }
            // A parser may take no more than what is left.
            position += std::min(parser(body.subspan(position)), body.size() - position);
        };
        if (tag == 0x0102) {
            // The order matters, because the parsers share one block and each starts where the one
            // before it stopped. If the first takes 12 of 20 bytes, the next enabled one is handed
            // the last 8.
            run(parsers.appCircle, flags.appCircle);
            run(parsers.video, flags.videoAds);
            run(parsers.reEngage, flags.reEngage);
        } else if (tag == 0x0201) {
            run(parsers.appSpot, flags.appSpot);
        } else {
            TallyUtil::log("TallyAnalytics: unrecognized block tag [%d].", tag);
            stop = true;
        }
        // The position never passes the end, since each step is capped above, so this unsigned
        // subtraction can't wrap.
        size_t remaining = body.size() - position;
        TallyUtil::log("TallyAnalytics: buffer length [%zu] remaining buffer length [%zu].",
                       body.size(), remaining);
        // A block that moved nothing would be read again forever.
        stop = stop || remaining < 2 || position == start;
    }
    return position;
}

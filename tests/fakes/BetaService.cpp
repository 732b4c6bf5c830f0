// The beta-testing service stand-in: routes, strict payload reading and scripted answers.
#include "tests/fakes/BetaService.h"

namespace vltest {

namespace {

// Answers four fixed routes on the HTTP fixture and records what arrives. The constructor sets a
// standing answer per route and registers handlers that all lead to handle. Token requests are
// stored, manifest requests counted, and session and answer posts decoded as MessagePack maps; the
// reply is then the oldest queued answer or, with none queued, the standing one. A single mutex
// guards the answers, the queues and the records.
const vlfake::BKMsgPackItem kEmpty;

Answer jsonAnswer(std::string body) {
    Answer answer;
    answer.body = std::move(body);
    answer.contentType = "application/json";
    return answer;
}

}  // namespace

const vlfake::BKMsgPackItem& BetaService::Payload::items() const {
    const vlfake::BKMsgPackItem* found = map.find("events");
    if (!found) {
        found = map.find("answers");
    }
    // The result refers into this payload, or to a shared empty item when neither key exists, so
    // it must not be used after the payload is gone.
    return found ? *found : kEmpty;
}

const char* BetaService::path(Endpoint endpoint) {
    switch (endpoint) {
        case Endpoint::Tokens:
            return "/flightdeck/1.0/tokens.json";
        case Endpoint::Sessions:
            return "/flightdeck/1.0/sessions.json";
        case Endpoint::Answers:
            return "/flightdeck/1.0/answers.json";
        case Endpoint::Manifest:
            return "/flightdeck/1.0/manifest/";
    }
    return "";
}

BetaService::BetaService(HttpFixture::Mode mode) : fixture_(mode) {
    answers_[Endpoint::Tokens] =
        jsonAnswer(R"({"valid": 1, "send_logs": 1, "send_crashes": 1, "send_checkpoints": 1})");
    answers_[Endpoint::Sessions] = jsonAnswer("{}");
    answers_[Endpoint::Answers] = jsonAnswer("{}");
    Answer manifest;
    manifest.body = "<html><body>look and feel</body></html>";
    manifest.contentType = "text/html";
    answers_[Endpoint::Manifest] = manifest;
    for (Endpoint endpoint :
         {Endpoint::Tokens, Endpoint::Sessions, Endpoint::Answers, Endpoint::Manifest}) {
        // The endpoint is captured by value because the loop variable is gone by the time a
        // request arrives.
        fixture_.answer(path(endpoint), [this, endpoint](const RecordedRequest& request) {
            return handle(endpoint, request);
        });
    }
}

// Replaces the standing answer, which is repeated until changed; answers already queued still go
// out first.
void BetaService::setAnswer(Endpoint endpoint, Answer answer) {
    std::lock_guard guard(mutex_);
    answers_[endpoint] = std::move(answer);
}

// Each queued answer is used once, in order. With two queued, the third accepted request gets the
// standing answer again.
void BetaService::queueAnswer(Endpoint endpoint, Answer answer) {
    std::lock_guard guard(mutex_);
    queued_[endpoint].push_back(std::move(answer));
}

// The reason is written without a null test, so callers must pass a valid string.
std::optional<BetaService::Payload> BetaService::decode(Endpoint endpoint,
                                                        const RecordedRequest& request,
                                                        std::string* why) const {
    if (request.method != "POST") {
        *why = "method " + request.method;
        return std::nullopt;
    }
    std::string error;
    auto map = vlfake::BKMsgPackReader::read(reinterpret_cast<const uint8_t*>(request.body.data()),
                                             request.body.size(), &error);
    if (!map) {
        *why = "undecodable body: " + error;
        return std::nullopt;
    }
    const char* key = endpoint == Endpoint::Sessions ? "events" : "answers";
    // Searching before the type check is fine, since find returns nullptr for anything but a map.
    const vlfake::BKMsgPackItem* items = map->find(key);
    if (map->type != vlfake::BKMsgPackItem::Type::Map || !items ||
        items->type != vlfake::BKMsgPackItem::Type::Array || !map->find("bundle_info") ||
        !map->find("device_info")) {
        *why = std::string("payload without facts or \"") + key + "\"";
        return std::nullopt;
    }
    // The items pointer refers into the map being moved from here, so it must not be used past
    // this point.
    return Payload{request, std::move(*map)};
}

Answer BetaService::handle(Endpoint endpoint, const RecordedRequest& request) {
    // The lock covers decoding, recording and choosing the answer, so concurrent requests are
    // handled one at a time and queued answers go out in the order requests were recorded.
    std::lock_guard guard(mutex_);
    if (endpoint == Endpoint::Tokens) {
        handshakes_.push_back(request);
    } else if (endpoint == Endpoint::Manifest) {
        ++manifestRequests_;
    } else {
        std::string why;
        std::optional<Payload> payload = decode(endpoint, request, &why);
        if (!payload) {
            // A refused payload returns before the queue is looked at, so it uses up no scripted
            // answer.
            rejections_.push_back(std::string(path(endpoint)) + ": " + why);
            Answer refusal = jsonAnswer(R"({"error": "bad payload"})");
            refusal.status = 400;
            return refusal;
        }
        (endpoint == Endpoint::Sessions ? events_ : answerPosts_).push_back(std::move(*payload));
    }
    std::deque<Answer>& queued = queued_[endpoint];
    if (!queued.empty()) {
        // The answer is moved out first because pop_front destroys the element.
        Answer next = std::move(queued.front());
        queued.pop_front();
        return next;
    }
    return answers_[endpoint];
}

// Like the other accessors, this returns a copy made under the lock, so a test can examine it
// while requests keep arriving.
std::vector<RecordedRequest> BetaService::handshakes() const {
    std::lock_guard guard(mutex_);
    return handshakes_;
}

std::vector<BetaService::Payload> BetaService::events() const {
    std::lock_guard guard(mutex_);
    return events_;
}

std::vector<BetaService::Payload> BetaService::answers() const {
    std::lock_guard guard(mutex_);
    return answerPosts_;
}

size_t BetaService::manifestRequests() const {
    std::lock_guard guard(mutex_);
    return manifestRequests_;
}

std::vector<std::string> BetaService::rejections() const {
    std::lock_guard guard(mutex_);
    return rejections_;
}

}  // namespace vltest

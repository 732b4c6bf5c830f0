// A stand-in for the beta-testing service on the HTTP fixture (TLS under the test CA): the
// handshake, event and answer posts and the look-and-feel manifest. It decodes every
// MessagePack body strictly, keeps what it read, and answers as the test scripted it.
#pragma once

#include <deque>
#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "tests/fakes/BKMsgPackReader.h"
#include "tests/fakes/HttpFixture.h"

namespace vltest {

class BetaService {
  public:
    enum class Endpoint { Tokens, Sessions, Answers, Manifest };

    struct Payload {
        RecordedRequest request;
        vlfake::BKMsgPackItem map;  // "bundle_info", "device_info", "sdk_version", the items
        // "events" or "answers"
        const vlfake::BKMsgPackItem& items() const;
    };

    explicit BetaService(HttpFixture::Mode mode = HttpFixture::Mode::TLS);

    static const char* path(Endpoint endpoint);
    HttpFixture& fixture() { return fixture_; }
    // The service base for the kit, ending with "/".
    std::string baseURL() const { return fixture_.baseURL() + "/"; }
    const std::string& caFile() const { return fixture_.caFile(); }

    // The answer for every later request to `endpoint`.
    void setAnswer(Endpoint endpoint, Answer answer);
    // Answers for the next requests, one each, before the standing answer again.
    void queueAnswer(Endpoint endpoint, Answer answer);

    // Handshakes as they came (JSON text in the body).
    std::vector<RecordedRequest> handshakes() const;
    std::vector<Payload> events() const;
    std::vector<Payload> answers() const;
    size_t manifestRequests() const;
    // Bodies refused, with the reason.
    std::vector<std::string> rejections() const;

  private:
    Answer handle(Endpoint endpoint, const RecordedRequest& request);
    std::optional<Payload> decode(Endpoint endpoint, const RecordedRequest& request,
                                  std::string* why) const;

    mutable std::mutex mutex_;
    std::map<Endpoint, Answer> answers_;
    std::map<Endpoint, std::deque<Answer>> queued_;
    std::vector<RecordedRequest> handshakes_;
    std::vector<Payload> events_;
    std::vector<Payload> answerPosts_;
    size_t manifestRequests_ = 0;
    std::vector<std::string> rejections_;
    // Last, so that it stops serving (a held request too) before the state its handlers use
    // goes.
    HttpFixture fixture_;
};

}  // namespace vltest

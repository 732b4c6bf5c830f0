// A stand-in for the analytics collection service on the HTTP fixture (TLS): it decodes every
// request record strictly (envelope, session records, CRC-32 trailer), keeps what it read and
// answers as the test scripted it (status, delay, hold, drop).
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "tests/fakes/HttpFixture.h"

namespace vltest {

struct CollectedError {
    uint16_t number = 0;
    std::string identifier;
    std::string message;
    std::string exception;
};

struct CollectedSession {
    std::string appVersion;
    int64_t start = 0;
    int64_t length = 0;
    bool internetAvailable = false;
    std::string userID;
    double latitude = 0;
    double longitude = 0;
    float accuracy = 0;
    int32_t pageViews = 0;
    int gender = -1;
    std::vector<std::pair<std::string, int32_t>> eventCounts;
    uint16_t events = 0;
    std::vector<std::string> eventNames;  // in log order
    uint16_t errors = 0;
    std::vector<CollectedError> errorList;
};

struct CollectedEnvelope {
    uint16_t adContentKind = 0;  // 1 app circle, 3 video, 5 re-engage
    uint16_t appSpotRequested = 0;
    uint16_t deviceType = 0;
    int64_t requestTime = 0;
    std::string apiKey;
    std::string appVersion;
    std::string persistentIdentifier;
    int identifierStatus = 0;
    int64_t firstRun = 0;
    int64_t currentStart = 0;
    // Read by key; a repeated key keeps its last value.
    std::map<std::string, std::string> facts;
    std::vector<CollectedSession> sessions;
    uint32_t checksum = 0;
};

class AnalyticsCollector {
  public:
    AnalyticsCollector();

    // Reads one request record; nullopt with the reason for anything a real service refuses.
    static std::optional<CollectedEnvelope> decode(const std::string& body, std::string* why);

    HttpFixture& fixture() { return fixture_; }
    // "127.0.0.1:<port>", the collection host for the client.
    std::string host() const;
    const std::string& caFile() const { return fixture_.caFile(); }

    // The next answers: status, body, and the fixture's faults (delay, hold, drop).
    void setAnswer(Answer answer);
    std::vector<CollectedEnvelope> envelopes() const;
    // Requests refused, with the reason.
    std::vector<std::string> rejections() const;

  private:
    Answer handle(const RecordedRequest& request);

    mutable std::mutex mutex_;
    Answer answer_;
    std::vector<CollectedEnvelope> envelopes_;
    std::vector<std::string> rejections_;
    // Last, so that it stops serving before the state its handlers use goes.
    HttpFixture fixture_{HttpFixture::Mode::TLS};
};

}  // namespace vltest

// A stand-in for the venue service (search, check-in, photo upload) on the HTTP fixture, under a
// path prefix when one is given ("/4sq/v2/venues/search"; the calls name the path without). It
// checks every request: method, headers, each parameter decoded in any order, the exact
// multipart body of an upload and that its photo decodes as a JPEG. A request that breaks a
// rule is answered 400 and its fault is kept for the test to read.
#pragma once

#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "tests/fakes/HttpFixture.h"
#include "tests/fakes/ScriptOwner.h"

namespace vltest {

class VenueService {
  public:
    struct Credentials {
        std::string token;  // the user's
        std::string clientID;
        std::string clientSecret;
    };
    struct Call {
        std::string path;
        std::map<std::string, std::string> parameters;
        std::string photo;  // the JPEG of an upload
    };

    VenueService(HttpFixture& fixture, Credentials credentials, const std::string& prefix = "");

    // The "venues" array of search answers, as JSON text.
    void setVenues(std::string venuesJSON);
    // The "checkin" object of check-in answers, as JSON text.
    void setCheckIn(std::string checkinJSON);
    // Answers `path` with `answer` instead (after the checks).
    void setAnswer(const std::string& path, std::optional<Answer> answer);

    std::vector<Call> calls() const;
    std::vector<std::string> faults() const;

    static constexpr const char* kBoundary = "Boundary+0xAbCdEfGbOuNdArY";

  private:
    Answer handle(const RecordedRequest& request);
    std::optional<std::string> check(const RecordedRequest& request, Call& call) const;
    std::optional<std::string> checkSearch(const RecordedRequest& request, const Call& call) const;
    std::optional<std::string> checkCheckIn(const RecordedRequest& request, const Call& call) const;
    std::optional<std::string> checkUpload(const RecordedRequest& request, Call& call) const;
    Answer answerFor(const std::string& path) const;

    Credentials credentials_;
    mutable std::mutex mutex_;
    std::string venues_ = "[]";
    std::string checkin_ = R"({"id":"c1","venue":{"name":"Cafe"}})";
    std::map<std::string, Answer> answers_;
    std::vector<Call> calls_;
    std::vector<std::string> faults_;
    ScriptOwner owner_;  // last: the fixture may still call the scripts as this goes
};

}  // namespace vltest

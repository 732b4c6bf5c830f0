// A stand-in for the JSON geocoding service on the HTTP fixture: "/search" answers the places
// set for a text, "/reverse" the place set for a position, both under a path prefix when one is
// given ("/geo/search"; the calls still name them "/search" and "/reverse"). It checks every
// request (method, Accept header, each parameter decoded, in any order; positions with six
// decimals); a request that breaks a rule is answered 400 and its fault is kept for the test to
// read.
#pragma once

#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "tests/fakes/HttpFixture.h"
#include "tests/fakes/ScriptOwner.h"

namespace vltest {

class GeocoderService {
  public:
    struct Call {
        std::string path;  // "/search" or "/reverse"
        std::map<std::string, std::string> parameters;
    };

    explicit GeocoderService(HttpFixture& fixture, const std::string& prefix = "");

    // The array answered for the text `query`, as JSON text; other texts get "[]".
    void setPlaces(const std::string& query, std::string placesJSON);
    // The place answered at "lat,lon" as sent (six decimals each), as JSON text; other
    // positions get {"error": "Unable to geocode"}.
    void setPlace(const std::string& latLon, std::string placeJSON);
    // Answers `path` with `answer` instead (after the checks); nullopt goes back.
    void setAnswer(const std::string& path, std::optional<Answer> answer);

    std::vector<Call> calls() const;
    std::vector<std::string> faults() const;

  private:
    Answer handle(const RecordedRequest& request);
    std::optional<std::string> check(const RecordedRequest& request, Call& call) const;

    mutable std::mutex mutex_;
    std::map<std::string, std::string> places_;
    std::map<std::string, std::string> place_;
    std::map<std::string, Answer> answers_;
    std::vector<Call> calls_;
    std::vector<std::string> faults_;
    ScriptOwner owner_;  // last: the fixture may still call the scripts as this goes
};

}  // namespace vltest

// A stand-in for the weather observations service on the HTTP fixture, under a path prefix when
// one is given ("/aeris/observations/closest"): it answers the closest and recent observation
// requests and checks what the client sends (method, Accept header,
// credentials and every parameter, decoded, in any order). A request that breaks a rule is
// answered 400 and its fault is kept for the test to read.
#pragma once

#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "tests/fakes/HttpFixture.h"
#include "tests/fakes/ScriptOwner.h"

namespace vltest {

class WeatherService {
  public:
    struct Call {
        bool recent = false;
        std::string place;  // the "p" parameter, or the end of the recent path
        std::map<std::string, std::string> parameters;
    };

    WeatherService(HttpFixture& fixture, std::string clientID, std::string clientSecret,
                   const std::string& prefix = "");

    // The observation ("ob") every answer carries, as JSON text.
    void setObservation(std::string observationJSON);
    // Answers every request with `answer` instead (after the checks).
    void setAnswer(std::optional<Answer> answer);

    std::vector<Call> calls() const;
    std::vector<std::string> faults() const;

  private:
    Answer handle(const RecordedRequest& request, bool recent);
    std::optional<std::string> check(const RecordedRequest& request, Call& call) const;

    std::string clientID_;
    std::string clientSecret_;
    mutable std::mutex mutex_;
    std::string observation_ =
        R"({"tempC":21,"tempF":70,"weatherShort":"Cloudy","icon":"cloudy.png"})";
    std::optional<Answer> answer_;
    std::vector<Call> calls_;
    std::vector<std::string> faults_;
    ScriptOwner owner_;  // last: the fixture may still call the scripts as this goes
};

}  // namespace vltest

// The fake weather service: the two observation routes, their checks and answers.
#include "tests/fakes/WeatherService.h"

#include <algorithm>

#include "tests/fakes/FormFields.h"

namespace vltest {

namespace {

// Serves one stored observation on two routes that meet in handle(). The closest route has a fixed
// path, while the recent one carries the place in its path and so is matched by prefix in the
// fallback script. handle() runs check(), then under mutex_ records the call and answers with a
// 400, the answer set by the test, or the observation wrapped in JSON.
constexpr const char* kRecentPrefix = "/observations/recent/";

bool isWholeNumber(const std::string& text) {
    // all_of() is true for empty text, so that case is ruled out first; signs and decimal points
    // fail too.
    return !text.empty() &&
           std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; });
}

}  // namespace

WeatherService::WeatherService(HttpFixture& fixture, std::string clientID, std::string clientSecret,
                               const std::string& prefix)
    : clientID_(std::move(clientID)), clientSecret_(std::move(clientSecret)) {
    // The prefix is captured by value because the scripts outlive the constructor's reference.
    auto unprefixed = [prefix](const RecordedRequest& request) {
        RecordedRequest inner = request;
        inner.path.erase(0, prefix.size());
        return inner;
    };
    fixture.answer(prefix + "/observations/closest",
                   owner_.wrap([this, unprefixed](const RecordedRequest& request) {
                       return handle(unprefixed(request), false);
                   }));
    fixture.answerOthers(owner_.wrap([this, prefix, unprefixed](const RecordedRequest& request) {
        if (request.path.rfind(prefix + kRecentPrefix, 0) == 0) {
            return handle(unprefixed(request), true);
        }
        // A path that matches neither route is not recorded in calls_ or faults_.
        return Answer{.status = 404, .body = "{}", .contentType = "application/json"};
    }));
}

void WeatherService::setObservation(std::string observationJSON) {
    std::lock_guard lock(mutex_);
    observation_ = std::move(observationJSON);
}

void WeatherService::setAnswer(std::optional<Answer> answer) {
    std::lock_guard lock(mutex_);
    answer_ = std::move(answer);
}

std::vector<WeatherService::Call> WeatherService::calls() const {
    std::lock_guard lock(mutex_);
    return calls_;
}

std::vector<std::string> WeatherService::faults() const {
    std::lock_guard lock(mutex_);
    return faults_;
}

std::optional<std::string> WeatherService::check(const RecordedRequest& request, Call& call) const {
    if (auto fault = checkJSONGet(request, call.parameters)) {
        return fault;
    }
    const auto* fields = &call.parameters;
    std::map<std::string, std::string> expected{
        {"client_id", clientID_}, {"client_secret", clientSecret_}, {"query", "temp:-9999"}};
    if (call.recent) {
        // "/observations/recent/1.000000,2.000000" gives the place "1.000000,2.000000".
        call.place = request.path.substr(std::string(kRecentPrefix).size());
        // from is copied from the request, since its value is free; the digit test below catches a
        // missing one.
        expected.insert({{"plimit", "2"},
                         {"psort", "dt:1"},
                         {"from", fields->count("from") ? fields->at("from") : ""}});
        if (!isWholeNumber(expected["from"])) {
            return "from is not whole Unix seconds";
        }
    } else {
        call.place = fields->count("p") ? fields->at("p") : "";
        expected["p"] = call.place;
    }
    if (!isSixDecimalPlace(call.place)) {
        return "place is not six-decimal latitude,longitude: " + call.place;
    }
    // Equality of the maps also rejects parameters that were not expected.
    if (*fields != expected) {
        return "parameters differ from what the service takes";
    }
    return std::nullopt;
}

Answer WeatherService::handle(const RecordedRequest& request, bool recent) {
    Call call;
    call.recent = recent;
    std::optional<std::string> fault = check(request, call);
    std::lock_guard lock(mutex_);
    calls_.push_back(call);
    if (fault) {
        faults_.push_back(*fault);
        return Answer{
            .status = 400, .body = R"({"success":false})", .contentType = "application/json"};
    }
    // The set answer serves both routes, but a request with a fault has already got its 400.
    if (answer_) {
        return *answer_;
    }
    // The recent route nests the observation in a list of one period: for {} it gives
    // {"loc":{},"periods":[{"ob":{}}]}.
    std::string element = recent ? R"({"loc":{},"periods":[{"ob":)" + observation_ + "}]}"
                                 : R"({"loc":{},"ob":)" + observation_ + "}";
    return Answer{.body = R"({"success":true,"error":null,"response":[)" + element + "]}",
                  .contentType = "application/json"};
}

}  // namespace vltest

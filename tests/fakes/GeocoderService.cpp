// The fake geocoding service: the two routes, their checks and answers.
#include "tests/fakes/GeocoderService.h"

#include "tests/fakes/FormFields.h"

namespace vltest {

namespace {

// Both routes run through one handler, which checks the request, records it, and then answers from
// what the test has set. A fault comes first and gives a 400, then an answer scripted for the
// path, then the stored places. Checking touches no shared state and runs before the mutex is
// taken; the records and the lookups share one lock.
Answer json(std::string body, int status = 200) {
    return Answer{.status = status, .body = std::move(body), .contentType = "application/json"};
}

}  // namespace

GeocoderService::GeocoderService(HttpFixture& fixture, const std::string& prefix) {
    for (const char* path : {"/search", "/reverse"}) {
        // `prefix` is captured by value because the script runs long after the constructor's
        // reference is gone.
        fixture.answer(prefix + path, owner_.wrap([this, prefix](const RecordedRequest& request) {
            RecordedRequest unprefixed = request;
            // Only the path of the copy is shortened; its target keeps the prefix, so fault texts
            // show the request as sent.
            unprefixed.path.erase(0, prefix.size());
            return handle(unprefixed);
        }));
    }
}

void GeocoderService::setPlaces(const std::string& query, std::string placesJSON) {
    std::lock_guard lock(mutex_);
    // The key is the decoded text, so "new+york" in a query finds "new york". The JSON is sent as
    // given, without a check.
    places_[query] = std::move(placesJSON);
}

void GeocoderService::setPlace(const std::string& latLon, std::string placeJSON) {
    std::lock_guard lock(mutex_);
    // Matched as text, not as numbers: a key "1.5,2" is never found, because requests must spell
    // it "1.500000,2.000000".
    place_[latLon] = std::move(placeJSON);
}

// `path` is the route without the prefix.
void GeocoderService::setAnswer(const std::string& path, std::optional<Answer> answer) {
    std::lock_guard lock(mutex_);
    if (answer) {
        answers_[path] = std::move(*answer);
    } else {
        answers_.erase(path);
    }
}

std::vector<GeocoderService::Call> GeocoderService::calls() const {
    std::lock_guard lock(mutex_);
    return calls_;
}

std::vector<std::string> GeocoderService::faults() const {
    std::lock_guard lock(mutex_);
    return faults_;
}

std::optional<std::string> GeocoderService::check(const RecordedRequest& request,
                                                  Call& call) const {
    if (auto fault = checkJSONGet(request, call.parameters)) {
        return fault;
    }
    const auto* fields = &call.parameters;
    // The expected set takes over the client's own values for the free parameters once they pass
    // their checks, so one comparison of whole maps catches missing, wrong and extra parameters.
    // An added "lang=en", for example, makes the maps differ.
    std::map<std::string, std::string> expected{{"format", "jsonv2"}, {"addressdetails", "1"}};
    if (call.path == "/search") {
        expected["limit"] = "10";
        // The count test keeps at() from throwing when the parameter is absent.
        expected["q"] = fields->count("q") ? fields->at("q") : "";
        if (expected["q"].empty()) {
            return "a search without text";
        }
    } else {
        expected["lat"] = fields->count("lat") ? fields->at("lat") : "";
        expected["lon"] = fields->count("lon") ? fields->at("lon") : "";
        if (!isSixDecimalDegrees(expected["lat"]) || !isSixDecimalDegrees(expected["lon"])) {
            return "position is not six-decimal degrees: " + request.target;
        }
    }
    if (*fields != expected) {
        return "parameters differ from what the service takes: " + request.target;
    }
    return std::nullopt;
}

Answer GeocoderService::handle(const RecordedRequest& request) {
    Call call;
    call.path = request.path;
    std::optional<std::string> fault = check(request, call);
    std::lock_guard lock(mutex_);
    // Faulty requests are recorded too; after a malformed query their parameters are empty.
    calls_.push_back(call);
    if (fault) {
        faults_.push_back(*fault);
        return json(R"({"error":"Bad request"})", 400);
    }
    if (auto scripted = answers_.find(call.path); scripted != answers_.end()) {
        return scripted->second;
    }
    if (call.path == "/search") {
        auto found = places_.find(call.parameters["q"]);
        return json(found == places_.end() ? "[]" : found->second);
    }
    // Joined from the values as sent, in the same form as the keys of setPlace. An unknown
    // position is still answered with status 200, and only the body tells of the failure.
    auto found = place_.find(call.parameters["lat"] + "," + call.parameters["lon"]);
    return json(found == place_.end() ? R"({"error":"Unable to geocode"})" : found->second);
}

}  // namespace vltest

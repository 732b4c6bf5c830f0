// The fake venue service: routes, request checks and answers.
#include "tests/fakes/VenueService.h"

#include <turbojpeg.h>

#include "tests/fakes/FormFields.h"

namespace vltest {

namespace {

// Checks each client request strictly and answers with canned JSON. The constructor routes three
// paths into handle(), which has check() pick the rules for the path and fill a Call, then records
// the call and any fault under mutex_. A fault gives a 400; otherwise an answer from setAnswer()
// goes before the one answerFor() builds. The checks run before the lock is taken, as they read
// the request and the credentials set at construction.
bool decodesAsJPEG(const std::string& bytes) {
    tjhandle handle = tjInitDecompress();
    int width = 0;
    int height = 0;
    int subsampling = 0;
    int colorspace = 0;
    auto* data = reinterpret_cast<const unsigned char*>(bytes.data());
    // The sizes are tested before they are used to allocate the pixel buffer.
    bool ok = tjDecompressHeader3(handle, data, bytes.size(), &width, &height, &subsampling,
                                  &colorspace) == 0 &&
              width > 0 && height > 0;
    if (ok) {
        std::vector<unsigned char> pixels(static_cast<size_t>(width) * height * 3);
        // The pixels are thrown away; decoding them all finds damage that a good header would
        // hide.
        ok = tjDecompress2(handle, data, bytes.size(), pixels.data(), width, 0, height, TJPF_RGB,
                           0) == 0;
    }
    tjDestroy(handle);
    return ok;
}

std::string textPart(const std::string& name, const std::string& value, bool first) {
    // In multipart the line break before a boundary belongs to the boundary, not to the value
    // before it, so the first part, which opens the body, goes without.
    std::string delimiter = std::string(first ? "" : "\r\n") + "--" + VenueService::kBoundary;
    return delimiter + "\r\nContent-Disposition: form-data; name=\"" + name + "\"\r\n\r\n" + value;
}

}  // namespace

VenueService::VenueService(HttpFixture& fixture, Credentials credentials, const std::string& prefix)
    : credentials_(std::move(credentials)) {
    for (const char* path : {"/v2/venues/search", "/v2/checkins/add", "/v2/photos/add"}) {
        fixture.answer(prefix + path, owner_.wrap([this, prefix](const RecordedRequest& request) {
            RecordedRequest unprefixed = request;
            // With the prefix "/4sq", "/4sq/v2/venues/search" becomes "/v2/venues/search", the
            // form that the checks, setAnswer() and the recorded calls use. Just the path is cut;
            // the target stays as sent.
            unprefixed.path.erase(0, prefix.size());
            return handle(unprefixed);
        }));
    }
}

void VenueService::setVenues(std::string venuesJSON) {
    std::lock_guard lock(mutex_);
    venues_ = std::move(venuesJSON);
}

void VenueService::setCheckIn(std::string checkinJSON) {
    std::lock_guard lock(mutex_);
    checkin_ = std::move(checkinJSON);
}

void VenueService::setAnswer(const std::string& path, std::optional<Answer> answer) {
    std::lock_guard lock(mutex_);
    if (answer) {
        answers_[path] = *answer;
    } else {
        // Passing nullopt brings back the built-in answer for the path.
        answers_.erase(path);
    }
}

std::vector<VenueService::Call> VenueService::calls() const {
    std::lock_guard lock(mutex_);
    return calls_;
}

std::vector<std::string> VenueService::faults() const {
    std::lock_guard lock(mutex_);
    return faults_;
}

Answer VenueService::handle(const RecordedRequest& request) {
    Call call;
    call.path = request.path;
    std::optional<std::string> fault = check(request, call);
    std::lock_guard lock(mutex_);
    // Faulty calls are recorded too, but a check that stopped early can leave their parameters or
    // photo empty.
    calls_.push_back(call);
    if (fault) {
        faults_.push_back(request.path + ": " + *fault);
        return Answer{
            .status = 400, .body = R"({"meta":{"code":400}})", .contentType = "application/json"};
    }
    if (auto found = answers_.find(request.path); found != answers_.end()) {
        return found->second;
    }
    // answerFor() reads venues_ and checkin_ without locking, so it has to be called while this
    // lock is held.
    return answerFor(request.path);
}

Answer VenueService::answerFor(const std::string& path) const {
    // The stored JSON is spliced in unparsed, so malformed text reaches the client as it is. With
    // no venues set, a search answers {"meta":{"code":200},"response":{"venues":[]}}.
    std::string response = path == "/v2/venues/search"  ? R"({"venues":)" + venues_ + "}"
                           : path == "/v2/checkins/add" ? R"({"checkin":)" + checkin_ + "}"
                                                        : R"({"photo":{"id":"p1"}})";
    return Answer{.body = R"({"meta":{"code":200},"response":)" + response + "}",
                  .contentType = "application/json"};
}

std::optional<std::string> VenueService::check(const RecordedRequest& request, Call& call) const {
    // An upload is multipart, so it must branch off before the form parser below.
    if (request.path == "/v2/photos/add") {
        return checkUpload(request, call);
    }
    bool search = request.path == "/v2/venues/search";
    std::string_view raw = search ? queryOfTarget(request.target) : request.body;
    auto fields = parseFormFields(raw);
    if (!fields) {
        return "malformed parameters";
    }
    // Stored before the rules are applied, so a test can read what a rejected request sent.
    call.parameters = *fields;
    return search ? checkSearch(request, call) : checkCheckIn(request, call);
}

std::optional<std::string> VenueService::checkSearch(const RecordedRequest& request,
                                                     const Call& call) const {
    std::map<std::string, std::string> expected{
        {"limit", "60"}, {"intent", "checkin"}, {"radius", "10000"}, {"v", "20120501"}};
    const auto& fields = call.parameters;
    // Free values are copied from the request into the expected map, so that one comparison can
    // cover all fields. A missing ll becomes empty and is left to the format check.
    expected["ll"] = fields.count("ll") ? fields.at("ll") : "";
    // A search is made either for the user or for the client. One that sends both the token and
    // the client's pair fails, because the pair is then not in the expected map.
    if (fields.count("oauth_token")) {
        expected["oauth_token"] = credentials_.token;
    } else {
        expected["client_id"] = credentials_.clientID;
        expected["client_secret"] = credentials_.clientSecret;
    }
    if (fields.count("query")) {
        expected["query"] = fields.at("query");
    }
    if (request.method != "GET" || request.header("Accept") != "application/json") {
        return "not a GET accepting JSON";
    }
    if (!isSixDecimalPlace(expected["ll"])) {
        return "ll is not six-decimal latitude,longitude";
    }
    // Comparing whole maps catches a missing or extra parameter as well as a wrong value.
    return fields == expected ? std::nullopt
                              : std::optional<std::string>("parameters or credentials differ");
}

std::optional<std::string> VenueService::checkCheckIn(const RecordedRequest& request,
                                                      const Call& call) const {
    const auto& fields = call.parameters;
    std::string broadcast = fields.count("broadcast") ? fields.at("broadcast") : "";
    std::map<std::string, std::string> expected{
        {"venueId", fields.count("venueId") ? fields.at("venueId") : ""},
        {"broadcast", broadcast},
        {"oauth_token", credentials_.token},
        {"v", "20120702"}};
    if (request.method != "POST" || !queryOfTarget(request.target).empty()) {
        return "not a form POST without a query";
    }
    // rfind() from position 0 tests for a prefix, so a charset after the type is accepted.
    if (request.header("Content-Type").value_or("").rfind("application/x-www-form-urlencoded", 0) !=
        0) {
        return "not form-encoded";
    }
    if (broadcast != "public" && broadcast != "private") {
        return "broadcast is neither public nor private";
    }
    // An empty venueId would match its own copy in the expected map, so it needs a test of its
    // own.
    if (expected["venueId"].empty() || fields != expected) {
        return "parameters or token differ";
    }
    return std::nullopt;
}

std::optional<std::string> VenueService::checkUpload(const RecordedRequest& request,
                                                     Call& call) const {
    // The transfer library's own "*/*" is no Accept header of the client's.
    std::string accept = request.header("Accept").value_or("*/*");
    if (request.method != "POST" || accept != "*/*") {
        return "not a POST, or one with an Accept header";
    }
    if (request.header("Content-Type") !=
        std::string("multipart/form-data; boundary=") + kBoundary) {
        return "not multipart with the client's boundary";
    }
    const std::string opening = std::string("--") + kBoundary +
                                "\r\nContent-Disposition: form-data; name=\"checkinId\"\r\n\r\n";
    // The id is the one field value not known beforehand; it runs from the end of the opening to
    // the next carriage return.
    std::size_t idEnd = request.body.find('\r', opening.size());
    // The npos test must come before the last compare(), which throws for a position past the end.
    if (request.body.compare(0, opening.size(), opening) != 0 || idEnd == std::string::npos ||
        request.body.compare(idEnd, 2, "\r\n") != 0) {
        return "the body does not open with the checkinId field";
    }
    std::string id = request.body.substr(opening.size(), idEnd - opening.size());
    // With the id known, everything before the photo can be rebuilt and compared byte for byte,
    // which also fixes the order of the parts.
    std::string head =
        textPart("checkinId", id, true) + textPart("oauth_token", credentials_.token, false) +
        textPart("v", "20120702", false) + "\r\n--" + kBoundary +
        "\r\nContent-Disposition: form-data; name=\"entry\"; filename=\"entry.jpg\"\r\n"
        "Content-Type: image/jpeg\r\n\r\n";
    std::string tail = std::string("\r\n--") + kBoundary + "--\r\n\r\n";
    const std::string& body = request.body;
    // The size test comes first so that head and tail cannot overlap and the subtractions cannot
    // wrap around.
    if (body.size() < head.size() + tail.size() || body.compare(0, head.size(), head) != 0 ||
        body.compare(body.size() - tail.size(), tail.size(), tail) != 0) {
        return "the body is not the three fields and the photo part";
    }
    call.parameters = {{"checkinId", id}};
    // What lies between head and tail is the photo: with 400 bytes of head and 40 of tail, a body
    // of 1440 leaves 1000. An empty rest gets this far and fails to decode.
    call.photo = body.substr(head.size(), body.size() - head.size() - tail.size());
    return decodesAsJPEG(call.photo) ? std::nullopt
                                     : std::optional<std::string>("the photo is no JPEG");
}

}  // namespace vltest

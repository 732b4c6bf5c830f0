// The one-call JSON helpers and their failure log lines.
#include "dropbox/Classes/JSON/DBJsonCategories.h"

#include "dropbox/Classes/JSON/DBJsonParser.h"
#include "dropbox/Classes/JSON/DBJsonWriter.h"
#include "platform/foundation/Log.h"

namespace {

// Runs each JSON read or write on a local parser or writer and logs its trace when no result comes
// back. The public functions go through represent, fragment or a parser directly; logFailure
// returns the result unchanged, so a caller still sees the empty optional.
template <typename T>
std::optional<T> logFailure(std::optional<T> result, const DBJsonBase& from, const char* call) {
    if (!result) {
        // The temporary description lives until the whole log call ends, which keeps the c_str()
        // pointer valid.
        pf::log("%s failed. Error trace is: %s", call,
                DBJsonErrorTraceDescription(from.errorTrace()).c_str());
    }
    return result;
}

template <typename V>
std::optional<std::string> represent(const V& value) {
    DBJsonWriter writer;
    // The write finishes before logFailure's body runs, so the trace reached through the reference
    // already holds this call's errors.
    return logFailure(writer.stringWithObject(value), writer, "-JSONRepresentation");
}

template <typename V>
std::optional<std::string> fragment(const V& value) {
    DBJsonWriter writer;
    return logFailure(writer.stringWithFragment(value), writer, "-JSONFragment");
}

}  // namespace

std::optional<std::string> JSONRepresentation(const DBJsonValue& value) {
    return represent(value);
}

std::optional<std::string> JSONRepresentation(const pf::Value& value) {
    return represent(value);
}

std::optional<std::string> JSONFragment(const DBJsonValue& value) {
    return fragment(value);
}

std::optional<std::string> JSONFragment(const pf::Value& value) {
    return fragment(value);
}

std::optional<DBJsonValue> JSONValue(std::string_view text) {
    DBJsonParser parser;
    return logFailure(parser.objectWithString(text), parser, "-JSONValue");
}

std::optional<DBJsonValue> JSONFragmentValue(std::string_view text) {
    DBJsonParser parser;
    return logFailure(parser.fragmentWithString(text), parser, "-JSONFragmentValue");
}

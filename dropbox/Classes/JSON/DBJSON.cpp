// The JSON facade: forwards to its parser and writer and takes over their traces.
#include "dropbox/Classes/JSON/DBJSON.h"

// Forwards each call to the parser or writer it owns and passes the outcome through settle, which
// on failure brings the helper's trace and last error back to the caller. The depth limit exists
// once in each of the three objects, so it is set through one method that updates them all.
DBJSON::DBJSON() {
    setMaxDepth(512);
}

void DBJSON::setMaxDepth(unsigned maxDepth) {
    // The qualified name reaches the base setter; unqualified, this method would call itself
    // without end.
    DBJsonBase::setMaxDepth(maxDepth);
    parser_.setMaxDepth(maxDepth);
    writer_.setMaxDepth(maxDepth);
}

// Needs `from` to be the helper that produced `result`, since its trace is read only after that
// call has finished.
template <typename T>
std::optional<T> DBJSON::settle(std::optional<T> result, const DBJsonBase& from, pf::Error* error) {
    if (!result) {
        setErrorTrace(from.errorTrace());
        if (error && !errorTrace().empty()) {
            *error = *errorTrace().back();
        }
    }
    return result;
}

std::optional<DBJsonValue> DBJSON::objectWithString(std::optional<std::string_view> text,
                                                    pf::Error* error) {
    return settle(parser_.objectWithString(text), parser_, error);
}

std::optional<DBJsonValue> DBJSON::fragmentWithString(std::optional<std::string_view> text,
                                                      pf::Error* error) {
    return settle(parser_.fragmentWithString(text), parser_, error);
}

std::optional<DBJsonValue> DBJSON::objectWithString(std::optional<std::string_view> text,
                                                    bool allowScalar, pf::Error* error) {
    // The flag only picks the entry point; the chosen method settles the result itself.
    return allowScalar ? fragmentWithString(text, error) : objectWithString(text, error);
}

std::optional<std::string> DBJSON::stringWithObject(const DBJsonValue& value, pf::Error* error) {
    return settle(writer_.stringWithObject(value), writer_, error);
}

std::optional<std::string> DBJSON::stringWithFragment(const DBJsonValue& value, pf::Error* error) {
    return settle(writer_.stringWithFragment(value), writer_, error);
}

std::optional<std::string> DBJSON::stringWithObject(const DBJsonValue& value, bool allowScalar,
                                                    pf::Error* error) {
    return allowScalar ? stringWithFragment(value, error) : stringWithObject(value, error);
}

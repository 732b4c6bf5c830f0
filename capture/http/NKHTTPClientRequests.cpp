// NKHTTPClient: building requests, with parameters in the query or the body, and multipart ones.
#include "capture/http/NKHTTPClient.h"

#include <cctype>
#include <cstdio>

#include "capture/http/NKJSON.h"
#include "platform/foundation/PropertyList.h"

namespace {

// Builds requests from a method, a path and parameters. requestWithMethod resolves the URL,
// applies the default headers and then places the parameters by method: in the query, or through
// setBody in the body. The multipart variant starts from the same request without parameters and
// writes them as form parts instead. Content types are set after the default headers, so they take
// precedence.
bool isHex(char c) {
    return std::isxdigit(static_cast<unsigned char>(c)) != 0;
}

// The query text is already escaped except for what keys may carry; escapes what a URL cannot
// hold as it is, so a key with a blank still gives a URL.
std::string escapeForURL(std::string_view text) {
    static constexpr std::string_view kUnsafe = " <>\"\\^`{|}";
    std::string out;
    for (size_t i = 0; i < text.size(); ++i) {
        // Unsigned, so that bytes above 0x7f compare and print as 128 to 255 instead of negative
        // numbers.
        auto byte = static_cast<unsigned char>(text[i]);
        // A percent sign stays only when two hex digits follow: "%20" is kept, while "50%" becomes
        // "50%25". This avoids escaping twice what is already escaped.
        bool bareEscape =
            text[i] == '%' && !(i + 2 < text.size() && isHex(text[i + 1]) && isHex(text[i + 2]));
        // Covers control characters, the blank, DEL and every non-ASCII byte. Each byte is escaped
        // by itself, so a two-byte UTF-8 character gives two escapes.
        if (byte < 0x21 || byte >= 0x7f || kUnsafe.find(text[i]) != std::string_view::npos ||
            bareEscape) {
            // Room for the percent sign, two hex digits and the closing zero.
            char escape[4];
            std::snprintf(escape, sizeof escape, "%%%02X", byte);
            out += escape;
        } else {
            out += text[i];
        }
    }
    return out;
}

}  // namespace

pf::URLRequest NKHTTPClient::requestWithMethod(const std::string& method,
                                               const std::optional<std::string>& path,
                                               const pf::Value& parameters) const {
    // No path resolves like an empty one, against the base URL.
    std::optional<pf::URL> url = baseURL_.resolve(path.value_or(""));
    pf::URLRequest request(url.value_or(pf::URL()));
    request.setHTTPMethod(method);
    for (const auto& [name, value] : defaultHeaders_) {
        request.setValue(value, name);
    }
    if (parameters.isNull()) {
        return request;
    }
    // The names are compared as written, in capitals; any other method gets a body.
    if (method == "GET" || method == "HEAD" || method == "DELETE") {
        if (url) {
            // Appended to what the URL already asks, never glued to the host.
            std::string text = url->absoluteString() + (url->query() ? "&" : "?") +
                               escapeForURL(NKBuildQueryString(parameters, stringEncoding_));
            // With "a=1" already in the URL, b=2 is added as "&b=2"; without a query it starts
            // with "?". A text that does not parse leaves the request without a usable URL.
            request.setURL(pf::URL::parse(text).value_or(pf::URL()));
        }
        return request;
    }
    setBody(request, parameters);
    return request;
}

void NKHTTPClient::setBody(pf::URLRequest& request, const pf::Value& parameters) const {
    const std::string charset = "utf-8";  // the one encoding the client speaks
    std::optional<std::string> body;
    switch (parameterEncoding_) {
        case NKParameterEncodingForm:
            request.setValue("application/x-www-form-urlencoded; charset=" + charset,
                             "Content-Type");
            body = NKBuildQueryString(parameters, stringEncoding_);
            break;
        case NKParameterEncodingJSON:
            request.setValue("application/json; charset=" + charset, "Content-Type");
            body = NKJSONEncodeObject(parameters);
            break;
        case NKParameterEncodingPropertyList:
            request.setValue("application/x-plist; charset=" + charset, "Content-Type");
            body = pf::PropertyList::writeXML(parameters);
            break;
        default:
            // setParameterEncoding accepts any number, so an unknown one ends here, with neither
            // body nor Content-Type set.
            return;
    }
    // What cannot be encoded goes out without a body, its Content-Type kept.
    if (body) {
        request.setHTTPBody(std::move(*body));
    }
}

pf::URLRequest NKHTTPClient::multipartFormRequestWithMethod(const std::string& method,
                                                            const std::optional<std::string>& path,
                                                            const pf::Value& parameters,
                                                            const FormBlock& block) const {
    // The parameters are held back on purpose: passed on, they would also land in the query or in
    // a body of another type.
    pf::URLRequest request = requestWithMethod(method, path);
    NKMultipartFormData form(stringEncoding_);
    std::vector<NKQueryStringComponent> components;
    if (!parameters.isNull()) {
        components = NKFlattenQueryComponents(std::nullopt, parameters);
    }
    for (const NKQueryStringComponent& component : components) {
        // Binary values are added byte for byte with their length, so zero bytes survive; other
        // values are written as text.
        if (const pf::Value::Data* data = component.value().data()) {
            form.appendPartWithFormData(
                std::string_view(reinterpret_cast<const char*>(data->data()), data->size()),
                component.keyText());
        } else {
            form.appendPartWithFormData(NKQueryValueText(component.value()), component.keyText());
        }
    }
    if (block) {
        // Runs after the parameters, so the caller's parts follow them, and before the form is
        // read out below.
        block(form);
    }
    request.setValue(std::string("multipart/form-data; boundary=") + NKMultipartFormBoundary,
                     "Content-Type");
    request.setHTTPBody(form.data());
    return request;
}

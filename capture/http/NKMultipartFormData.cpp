// Multipart form bodies: delimiters, part headers, file parts and the closing delimiter.
#include "capture/http/NKMultipartFormData.h"

#include <algorithm>
#include <cctype>

#include "platform/foundation/FileManager.h"
#include "platform/net/URLError.h"

namespace {

// Builds a multipart/form-data body as one growing string. The form-data and file variants all end
// in appendPartWithHeaders, which writes a delimiter, the headers and a blank line ahead of the
// content. The file-URL variant first reads a local file and picks its MIME type from the
// extension. The body has no closing delimiter until data() returns a copy with one.
constexpr const char* kCRLF = "\r\n";

std::string quoted(const std::string& text) {
    return "\"" + text + "\"";
}

}  // namespace

NKMultipartFormData::NKMultipartFormData(unsigned stringEncoding)
    : stringEncoding_(stringEncoding) {
    PF_ASSERT_PARAM(stringEncoding == NKUTF8StringEncoding);
}

// The line break before a later delimiter belongs to the delimiter and not to the part ahead of
// it, so content goes in byte for byte. Raw bytes from appendData or appendString also make body_
// non-empty and so bring in the leading break.
void NKMultipartFormData::appendPartWithHeaders(const Headers& headers, std::string_view body) {
    body_ += body_.empty() ? std::string("--") + NKMultipartFormBoundary + kCRLF
                           : std::string(kCRLF) + "--" + NKMultipartFormBoundary + kCRLF;
    for (const auto& [name, value] : headers) {
        body_ += name + ": " + value + kCRLF;
    }
    // The blank line ends the headers; without it a reader would take the content for more
    // headers.
    body_ += kCRLF;
    body_.append(body);
}

void NKMultipartFormData::appendPartWithFormData(std::string_view data, const std::string& name) {
    appendPartWithHeaders({{"Content-Disposition", "form-data; name=" + quoted(name)}}, data);
}

void NKMultipartFormData::appendPartWithFileData(std::string_view data, const std::string& name,
                                                 const std::string& fileName,
                                                 const std::string& mimeType) {
    appendPartWithHeaders({{"Content-Disposition",
                            "form-data; name=" + quoted(name) + "; filename=" + quoted(fileName)},
                           {"Content-Type", mimeType}},
                          data);
}

bool NKMultipartFormData::appendPartWithFileURL(const pf::URL& fileURL, const std::string& name,
                                                pf::Error* error) {
    if (!fileURL.isFileURL()) {
        pf::Error failure(NKHTTPClientErrorDomain, -1000, "Expected URL to be a file URL",
                          "Expected URL to be a file URL");
        // The URL goes into the error without its credentials, so printing the error does not
        // reveal them.
        failure.userInfo.emplace(pf::kURLErrorFailingURLStringKey,
                                 pf::urlStringWithoutCredentials(fileURL));
        return pf::setError(error, std::move(failure));
    }
    // The whole file is read before anything is appended, so a failed read leaves body_ as it was.
    std::optional<std::string> contents = pf::FileManager::contentsOfFile(fileURL.path(), error);
    if (!contents) {
        return false;
    }
    appendPartWithFileData(*contents, name, fileURL.lastPathComponent(),
                           mimeTypeForExtension(fileURL.pathExtension()));
    return true;
}

// Works on a copy, so more parts can be added and data() called again. The two dashes after the
// boundary mark the end of the last part.
std::string NKMultipartFormData::data() const {
    return body_ + kCRLF + "--" + NKMultipartFormBoundary + "--" + kCRLF + kCRLF;
}

// Case does not matter: "JPG" becomes "jpg" and gives image/jpeg. An unknown or empty extension
// falls through to application/octet-stream.
std::string NKMultipartFormData::mimeTypeForExtension(std::string_view extension) {
    std::string lower(extension);
    std::transform(lower.begin(), lower.end(), lower.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    if (lower == "jpg" || lower == "jpeg") {
        return "image/jpeg";
    }
    if (lower == "png" || lower == "gif") {
        return "image/" + lower;
    }
    if (lower == "json") {
        return "application/json";
    }
    if (lower == "txt") {
        return "text/plain";
    }
    return "application/octet-stream";
}

// NKMultipartFormData: builds a multipart/form-data body in memory, part by part, with the
// client's fixed boundary.
#pragma once

#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "capture/http/NKQueryString.h"
#include "platform/foundation/Error.h"
#include "platform/foundation/URL.h"

inline constexpr const char* NKMultipartFormBoundary = "Boundary+0xAbCdEfGbOuNdArY";

class NKMultipartFormData {
  public:
    using Headers = std::vector<std::pair<std::string, std::string>>;

    explicit NKMultipartFormData(unsigned stringEncoding = NKUTF8StringEncoding);

    void appendPartWithHeaders(const Headers& headers, std::string_view body);
    void appendPartWithFormData(std::string_view data, const std::string& name);
    void appendPartWithFileData(std::string_view data, const std::string& name,
                                const std::string& fileName, const std::string& mimeType);
    // Reads a local file; the file name is the URL's last component and the MIME type comes
    // from its extension. On failure the body is unchanged.
    bool appendPartWithFileURL(const pf::URL& fileURL, const std::string& name,
                               pf::Error* error = nullptr);
    void appendData(std::string_view data) { body_.append(data); }
    void appendString(std::string_view text) { body_.append(text); }

    // The body with its closing delimiter; the builder itself stays as it is.
    std::string data() const;
    unsigned stringEncoding() const { return stringEncoding_; }

    static std::string mimeTypeForExtension(std::string_view extension);

  private:
    unsigned stringEncoding_;
    std::string body_;
};

// TallyHTTPResponse: one answer of the analytics service (status, body, header fields, error),
// its success test, and its recording to and replay from an XML property list.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "platform/foundation/Error.h"
#include "platform/net/HTTPURLResponse.h"

class TallyHTTPResponse {
  public:
    // From a connection: without a response the body is dropped, the status is 0 and there
    // are no headers; the error is kept either way.
    TallyHTTPResponse(const std::optional<pf::HTTPURLResponse>& response, std::string body,
                      std::optional<pf::Error> error);
    TallyHTTPResponse(std::optional<std::string> body, int statusCode,
                      std::optional<pf::HTTPHeaders> headers, std::optional<pf::Error> error);

    const std::optional<std::string>& body() const { return body_; }
    int statusCode() const { return statusCode_; }
    const std::optional<pf::HTTPHeaders>& headers() const { return headers_; }
    const std::optional<pf::Error>& error() const { return error_; }

    bool isSuccess() const { return statusCode_ >= 200 && statusCode_ < 400; }
    bool isError() const { return !isSuccess(); }
    std::string description() const;

    // Writes the answer to filePath(now); failures are ignored.
    void saveToDisk() const;
    // A recorded answer; a missing, unreadable or non-file URL gives status 0.
    static std::shared_ptr<TallyHTTPResponse> readFromURL(const std::string& url);
    // The recorded-answer path for that many seconds since 1970, its folder made when missing.
    static std::string filePath(int64_t seconds);

  private:
    std::optional<std::string> body_;
    int statusCode_ = 0;
    std::optional<pf::HTTPHeaders> headers_;
    std::optional<pf::Error> error_;
};

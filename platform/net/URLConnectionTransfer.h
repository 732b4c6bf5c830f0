// Internal: the transfer-thread side of a URLConnection (its curl handle, the answer being
// read, the request body being sent, the download file and the idle time-out).
#pragma once

#include <curl/curl.h>

#include <mutex>
#include <optional>
#include <string>

#include "platform/dispatch/Clock.h"
#include "platform/net/URLConnection.h"

namespace pf {

struct URLConnection::Transfer {
    Transfer(URLConnection& owner, Settings settings, URLRequest request)
        : owner(owner), settings(std::move(settings)), request(std::move(request)) {}
    ~Transfer();

    // Transfer thread only, from here on.
    void begin(const std::shared_ptr<URLConnection>& self);
    void finished(CURLcode code, const std::shared_ptr<URLConnection>& self);
    void abort();
    void checkIdle(const std::shared_ptr<URLConnection>& self);
    void resume();
    // The delegate's answer to the pending challenge.
    void answerChallenge(URLAuthenticationChallenge::Answer answer,
                         std::optional<URLCredential> credential,
                         const std::shared_ptr<URLConnection>& self);

    // Delivery side: a data message of `length` bytes has run.
    void delivered(size_t length, const std::shared_ptr<URLConnection>& self);

    static size_t onHeader(char* data, size_t size, size_t count, void* transfer);
    static size_t onBody(char* data, size_t size, size_t count, void* transfer);
    static size_t onRead(char* data, size_t size, size_t count, void* transfer);
    static int onSeek(void* transfer, curl_off_t offset, int origin);
    static int onProgress(void* transfer, curl_off_t, curl_off_t, curl_off_t, curl_off_t uploaded);
    static int onSend(void* transfer, char*, char*, int, int);

    URLConnection& owner;
    const Settings settings;
    URLRequest request;  // the current one, after redirects
    int redirects = 0;
    int resends = 0;  // signed requests sent again after a kept-alive connection closed

  private:
    bool prepare(Error* error);
    bool configure(Error* error);
    bool setHeaders(Error* error);
    void setBody();
    bool headerLine(std::string_view line);
    bool headersComplete();
    std::optional<URLRequest> redirectTarget(const std::string& location, Error* error) const;
    bool startResponse();
    bool writeFile(const char* data, size_t length);
    // The longest body this answer may have.
    int64_t bodyLimit() const;
    bool withinLimit(int64_t length);
    void signAfresh(URLRequest& next) const;
    void reportSent(int64_t total);
    void succeed();
    void deliverChallengedAnswer();
    void resetAnswer();
    void armIdleTimer(const std::shared_ptr<URLConnection>& self);
    void cleanup();
    Error errorFor(CURLcode code) const;

    CURL* easy_ = nullptr;
    // The text of the settings' extra authorities for TLS set-up; nullopt when unreadable.
    std::optional<std::string> authorities_;
    curl_slist* headerList_ = nullptr;
    char errorBuffer_[CURL_ERROR_SIZE] = {};
    std::optional<Error> failure_;

    int status_ = 0;
    HTTPHeaders answerHeaders_;
    bool decoding_ = false;
    bool responseSent_ = false;
    std::optional<URLRequest> redirect_;
    int64_t received_ = 0;
    int64_t expected_ = -1;

    // A 401 that asks for credentials: its body waits here until the delegate answers.
    std::optional<URLProtectionSpace> challengeSpace_;
    std::string challengeBody_;
    bool awaitingAnswer_ = false;
    int authenticationFailures_ = 0;

    int bodyFd_ = -1;
    int64_t bodySize_ = 0;
    int64_t bodyOffset_ = 0;
    int64_t sentReported_ = 0;

    int sends_ = 0;              // times this handle began to send the request
    bool resendWanted_ = false;  // curl would have sent a signed request again as it was

    int fileFd_ = -1;
    std::string filePath_;

    double lastActivity_ = 0;
    Clock::TimerRef idleTimer_;

    std::mutex flowMutex_;  // shared with the delivery side
    int64_t pending_ = 0;
    bool paused_ = false;
};

}  // namespace pf

// A scriptable HTTP server on 127.0.0.1 (plain, or TLS under a throwaway CA) for tests and
// benchmarks: it records every request and answers each path as the test scripted it,
// including the faults a client must survive (delays, slow drip, dropped and short bodies,
// connections closed with no answer at all, answers held until the test releases them).
#pragma once

#include <condition_variable>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <utility>
#include <vector>

namespace httplib {
class Server;
struct Request;
struct Response;
}  // namespace httplib

namespace vltest {

struct RecordedRequest {
    std::string method;
    std::string target;  // raw path and query, as sent
    std::string path;    // unescaped path
    std::vector<std::pair<std::string, std::string>> headers;
    std::string body;
    // Requests that came before this one on the same connection (kept alive).
    size_t earlierOnConnection = 0;

    // The first header of that name, compared without case.
    std::optional<std::string> header(std::string_view name) const;
};

struct Answer {
    int status = 200;
    std::vector<std::pair<std::string, std::string>> headers{};
    std::string body{};
    std::string bodyFile{};  // when set, the body is streamed from this file
    std::string contentType = "application/octet-stream";
    bool chunked = false;
    double delaySeconds = 0;  // before the status line
    // Slow drip: the body goes out `dripBytes` at a time with `dripSeconds` between.
    size_t dripBytes = 0;
    double dripSeconds = 0;
    std::optional<size_t> dropAfter{};        // close the connection after this many body bytes
    std::optional<size_t> announcedLength{};  // Content-Length to claim (short body when larger)
    bool hold = false;                        // wait until release(path)
    // The request was read; its connection closes without a byte of answer, as a kept-alive
    // connection that the server drops just as the next request arrives.
    bool closeWithoutAnswer = false;
};

class HttpFixture {
  public:
    enum class Mode { Plain, TLS };
    // One request per connection (stopping never waits for an idle one), or connections kept
    // alive for the next request as real servers do.
    enum class Connections { OnePerRequest, KeptAlive };
    using Script = std::function<Answer(const RecordedRequest&)>;

    // `port` 0 takes any free port; another one comes back to a port a test closed before.
    explicit HttpFixture(Mode mode = Mode::Plain,
                         Connections connections = Connections::OnePerRequest, int port = 0);
    ~HttpFixture();
    HttpFixture(const HttpFixture&) = delete;
    HttpFixture& operator=(const HttpFixture&) = delete;

    int port() const { return port_; }
    // "http://127.0.0.1:<port>" or "https://127.0.0.1:<port>".
    std::string baseURL() const;
    std::string url(std::string_view pathAndQuery) const {
        return baseURL() + std::string(pathAndQuery);
    }
    // TLS: the PEM file of the CA that signed the server's certificate.
    const std::string& caFile() const { return caFile_; }

    // Answers every method on `path`; unscripted paths get 404.
    void answer(std::string path, Answer answer);
    void answer(std::string path, Script script);
    // Answers every path no script names.
    void answerOthers(Script script);
    // Lets held answers on `path` go, now and from now on.
    void release(const std::string& path);
    // Keep request bodies out of the record (large uploads); scripts still get them.
    void setRecordsBodies(bool records);

    std::vector<RecordedRequest> requests() const;
    size_t requestCount() const;
    // Waits (real time, for the server's threads) until `count` requests have arrived.
    bool waitForRequests(size_t count, double timeoutSeconds = 180);

  private:
    void parseOneRequest();
    void handle(const httplib::Request& request, httplib::Response& response);
    void waitForRelease(const std::string& path);
    bool pause(double seconds);  // false when the fixture is stopping
    void respond(Answer answer, httplib::Response& response);
    // Shuts the server's side of the connection from `remotePort`, or of every connection,
    // down; `detach` (on the connection's own thread) also takes the socket from the library.
    void closeConnections(std::optional<int> remotePort, bool detach);

    Mode mode_;
    std::string folder_;
    std::string caFile_;
    std::unique_ptr<httplib::Server> server_;
    std::thread thread_;
    int port_ = 0;

    mutable std::mutex mutex_;
    std::condition_variable changed_;
    std::map<std::string, Script> scripts_;
    Script others_;
    std::map<std::string, bool> released_;
    std::vector<RecordedRequest> requests_;
    std::map<int, size_t> requestsByRemotePort_;
    bool recordsBodies_ = true;
    bool stopping_ = false;
};

}  // namespace vltest

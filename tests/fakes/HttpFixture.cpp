// The scriptable HTTP fake: recording, scripted answers and the faults they can inject.
#include "tests/fakes/HttpFixture.h"

#include <dirent.h>
#include <fcntl.h>
#include <httplib.h>
#include <netinet/in.h>
#include <strings.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "tests/fakes/TestCertificates.h"

namespace vltest {
namespace {

constexpr size_t kChunk = 256 * 1024;
constexpr const char* kMultipartTypeHeader = "X-Fixture-Multipart-Type";

// The bytes of an answer, from memory or from a file.
class BodySource {
  public:
    explicit BodySource(Answer& answer) : text_(std::move(answer.body)) {
        if (!answer.bodyFile.empty()) {
            fd_ = ::open(answer.bodyFile.c_str(), O_RDONLY | O_CLOEXEC);
            size_ = fd_ >= 0 ? static_cast<size_t>(::lseek(fd_, 0, SEEK_END)) : 0;
        } else {
            size_ = text_.size();
        }
    }
    ~BodySource() {
        if (fd_ >= 0) {
            ::close(fd_);
        }
    }
    size_t size() const { return size_; }
    // Up to `length` bytes at `offset` into `out`.
    void read(size_t offset, size_t length, std::string& out) const {
        length = std::min(length, size_ - std::min(offset, size_));
        if (fd_ < 0) {
            out.assign(text_, offset, length);
            return;
        }
        out.resize(length);
        ssize_t n = ::pread(fd_, out.data(), length, static_cast<off_t>(offset));
        out.resize(n > 0 ? static_cast<size_t>(n) : 0);
    }

  private:
    std::string text_;
    int fd_ = -1;
    size_t size_ = 0;
};

void writeFile(const std::string& path, const std::string& contents) {
    std::ofstream(path, std::ios::binary) << contents;
}

}  // namespace

std::optional<std::string> RecordedRequest::header(std::string_view name) const {
    for (const auto& [key, value] : headers) {
        if (key.size() == name.size() && ::strncasecmp(key.data(), name.data(), name.size()) == 0) {
            return value;
        }
    }
    return std::nullopt;
}

// The port of a socket's own or its peer's address; -1 when `fd` is no connected IPv4 socket.
int socketPort(int fd, bool peer) {
    sockaddr_in address{};
    socklen_t length = sizeof address;
    auto* raw = reinterpret_cast<sockaddr*>(&address);
    int result = peer ? ::getpeername(fd, raw, &length) : ::getsockname(fd, raw, &length);
    return result == 0 && address.sin_family == AF_INET ? ntohs(address.sin_port) : -1;
}

HttpFixture::HttpFixture(Mode mode, Connections connections, int port) : mode_(mode) {
    if (mode == Mode::TLS) {
        std::string templ = (std::filesystem::temp_directory_path() / "vorlin-tls-XXXXXX").string();
        if (!::mkdtemp(templ.data())) {
            std::perror("HttpFixture: mkdtemp");
            std::abort();
        }
        folder_ = templ;
        TestCertificates certificates = TestCertificates::generate();
        caFile_ = folder_ + "/ca.pem";
        writeFile(caFile_, certificates.caCertificatePEM);
        writeFile(folder_ + "/server.pem", certificates.serverCertificatePEM);
        writeFile(folder_ + "/server.key", certificates.serverKeyPEM);
        server_ = std::make_unique<httplib::SSLServer>((folder_ + "/server.pem").c_str(),
                                                       (folder_ + "/server.key").c_str());
    } else {
        server_ = std::make_unique<httplib::Server>();
    }
    // Enough workers for many held answers at once.
    server_->new_task_queue = [] { return new httplib::ThreadPool(64); };
    // One request per connection unless asked, so that stopping never waits for an idle
    // keep-alive; kept-alive ones are closed from here when the fixture stops.
    server_->set_keep_alive_max_count(connections == Connections::KeptAlive ? 1000 : 1);
    server_->set_keep_alive_timeout(60);  // no idle close the test did not ask for
    // Nor a hang-up on a client the machine's load slows down: the library drops one that
    // takes five seconds over its TLS handshake or request, and a test on the manual clock
    // never sees the retry. Only a safety net; stopping shuts every connection down at once.
    server_->set_read_timeout(300);
    server_->set_write_timeout(300);
    // Tests check the raw bytes of multipart bodies, which the server would otherwise take
    // apart into parts and leave out of the body; the type is restored in the record.
    server_->set_pre_routing_handler([](const httplib::Request& request, httplib::Response&) {
        auto& headers = const_cast<httplib::Headers&>(request.headers);
        auto type = headers.find("Content-Type");
        if (type != headers.end() && type->second.rfind("multipart/form-data", 0) == 0) {
            std::string original = type->second;
            type->second = "application/octet-stream";
            headers.emplace(kMultipartTypeHeader, original);
        }
        return httplib::Server::HandlerResponse::Unhandled;
    });
    auto handler = [this](const httplib::Request& request, httplib::Response& response) {
        handle(request, response);
    };
    server_->Get(".*", handler);
    server_->Post(".*", handler);
    server_->Put(".*", handler);
    server_->Delete(".*", handler);
    server_->Patch(".*", handler);
    server_->Options(".*", handler);
    if (port > 0) {
        port_ = server_->bind_to_port("127.0.0.1", port) ? port : -1;
    } else {
        port_ = server_->bind_to_any_port("127.0.0.1");
    }
    if (port_ <= 0) {
        std::fprintf(stderr, "HttpFixture: cannot bind to 127.0.0.1\n");
        std::abort();
    }
    thread_ = std::thread([this] { server_->listen_after_bind(); });
    // stop() before the loop runs would be lost and leave the loop running for ever.
    while (!server_->is_running()) {
        std::this_thread::yield();
    }
    parseOneRequest();
}

void HttpFixture::parseOneRequest() {
    // The server library builds the methods it accepts into a function-local static on the
    // first request it parses. Being uninstrumented, its guard is invisible to ThreadSanitizer,
    // which then takes later lookups on other workers for a race with the building. Parsing
    // one request here, before any run side by side, builds it ahead of every test's traffic.
    // An unknown method is refused before routing: nothing is recorded or answered by script.
    httplib::Client client(baseURL());
    if (mode_ == Mode::TLS) {
        client.set_ca_cert_path(caFile_);
    }
    httplib::Request request;
    request.method = "PARSE";
    request.path = "/";
    httplib::Response response;
    httplib::Error error = httplib::Error::Success;
    client.send(request, response, error);
}

HttpFixture::~HttpFixture() {
    {
        std::lock_guard lock(mutex_);
        stopping_ = true;
    }
    changed_.notify_all();
    closeConnections(std::nullopt, false);
    server_->stop();
    thread_.join();
    if (!folder_.empty()) {
        std::filesystem::remove_all(folder_);
    }
}

std::string HttpFixture::baseURL() const {
    return std::string(mode_ == Mode::TLS ? "https" : "http") +
           "://127.0.0.1:" + std::to_string(port_);
}

void HttpFixture::answer(std::string path, Answer fixed) {
    answer(std::move(path), Script([fixed](const RecordedRequest&) { return fixed; }));
}

void HttpFixture::answer(std::string path, Script script) {
    std::lock_guard lock(mutex_);
    scripts_[std::move(path)] = std::move(script);
}

void HttpFixture::answerOthers(Script script) {
    std::lock_guard lock(mutex_);
    others_ = std::move(script);
}

void HttpFixture::release(const std::string& path) {
    {
        std::lock_guard lock(mutex_);
        released_[path] = true;
    }
    changed_.notify_all();
}

void HttpFixture::setRecordsBodies(bool records) {
    std::lock_guard lock(mutex_);
    recordsBodies_ = records;
}

std::vector<RecordedRequest> HttpFixture::requests() const {
    std::lock_guard lock(mutex_);
    return requests_;
}

size_t HttpFixture::requestCount() const {
    std::lock_guard lock(mutex_);
    return requests_.size();
}

bool HttpFixture::waitForRequests(size_t count, double timeoutSeconds) {
    std::unique_lock lock(mutex_);
    return changed_.wait_for(lock, std::chrono::duration<double>(timeoutSeconds),
                             [&] { return requests_.size() >= count; });
}

void HttpFixture::waitForRelease(const std::string& path) {
    std::unique_lock lock(mutex_);
    changed_.wait(lock, [&] { return stopping_ || released_[path]; });
}

bool HttpFixture::pause(double seconds) {
    std::unique_lock lock(mutex_);
    return !changed_.wait_for(lock, std::chrono::duration<double>(seconds),
                              [&] { return stopping_; });
}

void HttpFixture::closeConnections(std::optional<int> remotePort, bool detach) {
    // The server library keeps its sockets to itself: find them among this process's files.
    DIR* folder = ::opendir("/proc/self/fd");
    if (!folder) {
        return;
    }
    std::vector<int> found;
    while (dirent* entry = ::readdir(folder)) {
        int fd = std::atoi(entry->d_name);
        if (fd > 2 && fd != ::dirfd(folder) && socketPort(fd, false) == port_) {
            int peer = socketPort(fd, true);
            if (peer > 0 && (!remotePort || peer == *remotePort)) {
                found.push_back(fd);
            }
        }
    }
    ::closedir(folder);
    for (int fd : found) {
        ::shutdown(fd, SHUT_RDWR);
        if (detach) {
            // Only from the connection's own thread: what the library writes there next goes
            // to /dev/null instead of raising SIGPIPE, and its next read ends the connection.
            int null = ::open("/dev/null", O_RDWR | O_CLOEXEC);
            if (null >= 0) {
                ::dup2(null, fd);
                ::close(null);
            }
        }
    }
}

void HttpFixture::handle(const httplib::Request& request, httplib::Response& response) {
    RecordedRequest record{request.method, request.target, request.path, {}, {}};
    record.body = request.body;
    std::string multipartType = request.get_header_value(kMultipartTypeHeader);
    for (const auto& [key, value] : request.headers) {
        if (key != "REMOTE_ADDR" && key != "REMOTE_PORT" && key != "LOCAL_ADDR" &&
            key != "LOCAL_PORT" && key != kMultipartTypeHeader) {
            bool restored = !multipartType.empty() && strcasecmp(key.c_str(), "Content-Type") == 0;
            record.headers.emplace_back(key, restored ? multipartType : value);
        }
    }
    Script script;
    {
        std::lock_guard lock(mutex_);
        record.earlierOnConnection = requestsByRemotePort_[request.remote_port]++;
        if (recordsBodies_) {
            requests_.push_back(record);
        } else {
            requests_.push_back({record.method,
                                 record.target,
                                 record.path,
                                 record.headers,
                                 {},
                                 record.earlierOnConnection});
        }
        auto it = scripts_.find(request.path);
        if (it != scripts_.end()) {
            script = it->second;
        } else {
            script = others_;
        }
    }
    changed_.notify_all();
    if (!script) {
        response.status = 404;
        response.set_content("no script for this path", "text/plain");
        return;
    }
    Answer answer = script(record);
    if (answer.hold) {
        waitForRelease(request.path);
    }
    if (answer.delaySeconds > 0 && !pause(answer.delaySeconds)) {
        return;
    }
    if (answer.closeWithoutAnswer) {
        closeConnections(request.remote_port, true);
        response.status = 500;
        response.set_header("Connection", "close");
        return;
    }
    respond(std::move(answer), response);
}

void HttpFixture::respond(Answer answer, httplib::Response& response) {
    response.status = answer.status;
    std::string contentType = answer.contentType;
    for (const auto& [key, value] : answer.headers) {
        if (::strcasecmp(key.c_str(), "Content-Type") == 0) {
            contentType = value;
        } else {
            response.set_header(key, value);
        }
    }
    bool plain = answer.bodyFile.empty() && !answer.chunked && answer.dripBytes == 0 &&
                 !answer.dropAfter && !answer.announcedLength;
    if (plain) {
        response.set_content(answer.body, contentType);
        return;
    }
    auto source = std::make_shared<BodySource>(answer);
    size_t limit = std::min(source->size(), answer.dropAfter.value_or(source->size()));
    size_t step = answer.dripBytes > 0 ? answer.dripBytes : kChunk;
    double drip = answer.dripSeconds;
    auto writeSome = [this, source, limit, step, drip](size_t offset, httplib::DataSink& sink) {
        if (offset >= limit) {
            return false;  // dropped, or shorter than announced
        }
        if (offset > 0 && drip > 0 && !pause(drip)) {
            return false;
        }
        std::string chunk;
        source->read(offset, std::min(step, limit - offset), chunk);
        return !chunk.empty() && sink.write(chunk.data(), chunk.size());
    };
    if (answer.chunked) {
        size_t total = source->size();
        response.set_chunked_content_provider(
            contentType, [writeSome, total](size_t offset, httplib::DataSink& sink) {
                if (offset >= total) {
                    sink.done();
                    return true;
                }
                return writeSome(offset, sink);
            });
        return;
    }
    size_t length = answer.announcedLength.value_or(source->size());
    response.set_content_provider(length, contentType,
                                  [writeSome](size_t offset, size_t, httplib::DataSink& sink) {
                                      return writeSome(offset, sink);
                                  });
}

}  // namespace vltest

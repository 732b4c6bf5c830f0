// A bare HTTP listener on 127.0.0.1 for posts written straight to a socket: takes heads ended
// by a blank line of bare line feeds or of CR LF pairs, reads the announced body, records both
// as they came and answers with a scripted status line.
#pragma once

#include <condition_variable>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace vlfake {

struct RawPost {
    std::string head;  // up to and including the blank line
    std::string body;
};

class RawHttpListener {
  public:
    RawHttpListener();
    ~RawHttpListener();
    RawHttpListener(const RawHttpListener&) = delete;
    RawHttpListener& operator=(const RawHttpListener&) = delete;

    int port() const { return port_; }
    std::string baseURL() const { return "http://127.0.0.1:" + std::to_string(port_) + "/"; }
    // The status line to answer with, e.g. "HTTP/1.1 200 OK".
    void setStatusLine(std::string line);

    std::vector<RawPost> posts() const;
    // Connections accepted, also those that sent nothing.
    size_t connectionCount() const;
    bool waitForPosts(size_t count, double timeoutSeconds = 180);

  private:
    void serve();
    void serveOne(int connection);

    int listener_ = -1;
    int stopPipe_[2] = {-1, -1};
    int port_ = 0;
    std::thread thread_;
    mutable std::mutex mutex_;
    std::condition_variable changed_;
    std::string statusLine_ = "HTTP/1.1 200 OK";
    std::vector<RawPost> posts_;
    size_t connections_ = 0;
};

}  // namespace vlfake

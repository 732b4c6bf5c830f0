// A delegate for connection tests: records each message in order with the thread it ran on.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "platform/foundation/FileManager.h"
#include "platform/net/URLConnection.h"

namespace vltest {

// Turns a connection's callbacks into plain fields that a test can read afterwards: each callback
// logs its name through note() and then keeps what it was given. Loading, downloading and failing
// all set `ended`, the flag to wait for. Nothing is locked, so read the fields on the callbacks'
// thread or once the callbacks are over.
struct ConnectionRecorder : pf::URLConnectionDelegate {
    std::vector<std::string> events;  // "response", "data", "sent", "write", "finish", "fail"
    std::optional<pf::HTTPURLResponse> response;
    std::string body;
    std::string downloaded;  // contents of the finished download file
    std::string downloadPath;
    std::vector<int64_t> sentTotals;
    std::vector<int64_t> writtenTotals;
    std::optional<pf::Error> error;
    bool ended = false;
    // Accepts every thread until a test puts its own check here.
    std::function<bool()> onRightThread = [] { return true; };
    bool allOnRightThread = true;
    std::function<void(pf::URLConnection&)> onData;

    void note(const char* event) {
        events.push_back(event);
        // Stays false after one call on a wrong thread, whatever follows.
        allOnRightThread = allOnRightThread && onRightThread();
    }
    void didReceiveResponse(pf::URLConnection&, const pf::HTTPURLResponse& r) override {
        note("response");
        response = r;
    }
    void didReceiveData(pf::URLConnection& connection, std::string_view data) override {
        note("data");
        body.append(data);
        // Runs after the append, so the hook sees a body that includes this piece.
        if (onData) {
            onData(connection);
        }
    }
    void didSendBodyData(pf::URLConnection&, int64_t, int64_t total, int64_t) override {
        note("sent");
        sentTotals.push_back(total);
    }
    void didWriteData(pf::URLConnection&, int64_t, int64_t total, int64_t) override {
        note("write");
        writtenTotals.push_back(total);
    }
    void didFinishDownloading(pf::URLConnection&, const std::string& path) override {
        note("finish");
        downloadPath = path;
        // Read during the callback itself; a file that can't be read leaves an empty string.
        downloaded = pf::FileManager::contentsOfFile(path).value_or("");
        ended = true;
    }
    void didFinishLoading(pf::URLConnection&) override {
        note("finish");
        ended = true;
    }
    void didFailWithError(pf::URLConnection&, const pf::Error& e) override {
        note("fail");
        error = e;
        ended = true;
    }

    // The events with repeats of the same one folded: {"response", "data", "finish"}.
    std::vector<std::string> phases() const {
        std::vector<std::string> out;
        for (const auto& e : events) {
            // Folds neighbours only: data, data, sent, data becomes data, sent, data.
            if (out.empty() || out.back() != e) {
                out.push_back(e);
            }
        }
        return out;
    }
};

}  // namespace vltest

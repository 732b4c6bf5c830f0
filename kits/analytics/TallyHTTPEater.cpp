// The analytics kit's blocking send over pf::net and its URL builders.
#include "kits/analytics/TallyHTTPEater.h"

#include <condition_variable>
#include <mutex>

#include "kits/analytics/TallyUtil.h"
#include "platform/dispatch/Clock.h"
#include "platform/dispatch/DispatchQueue.h"
#include "platform/net/LoopbackHost.h"
#include "platform/net/URLConnection.h"

namespace {

// Collects one connection's messages, which arrive on a private serial queue.
struct Eater : pf::URLConnectionDelegate {
    // Guards the fields below, which the connection's queue and the deadline timer write while the
    // sending thread waits on them.
    std::mutex mutex;
    std::condition_variable changed;
    std::optional<pf::HTTPURLResponse> response;
    std::string body;
    std::optional<pf::Error> error;
    // `done` means the connection finished or failed, `expired` that the deadline passed. Both can
    // become true, and then `done` wins.
    bool done = false;
    bool expired = false;

    void didReceiveResponse(pf::URLConnection&, const pf::HTTPURLResponse& r) override {
        TallyUtil::log("TallyAnalytics: HTTP connection delegate received response[%d]",
                       r.statusCode());
        std::lock_guard lock(mutex);
        response = r;
    }
    void didReceiveData(pf::URLConnection&, std::string_view bytes) override {
        std::lock_guard lock(mutex);
        body.append(bytes);
    }
    void didFinishLoading(pf::URLConnection&) override { finish({}); }
    void didFailWithError(pf::URLConnection&, const pf::Error& e) override { finish(e); }
    void finish(std::optional<pf::Error> failure) {
        std::lock_guard lock(mutex);
        if (failure) {
            // A failure discards a response that had already arrived, so an answer never carries
            // both a response and an error. Body bytes received so far are kept.
            error = std::move(failure);
            response.reset();
        }
        done = true;
        changed.notify_all();
    }
};

// Gives callers a non-null answer holding only an error when the URL text cannot be parsed and
// nothing is sent.
std::shared_ptr<TallyHTTPResponse> failed(std::string description) {
    return std::make_shared<TallyHTTPResponse>(
        std::nullopt, 0, std::nullopt,
        pf::Error(pf::kURLErrorDomain, pf::kURLErrorBadURL, std::move(description)));
}

}  // namespace

std::shared_ptr<TallyHTTPResponse> TallyHTTPEater::get(
    const std::string& url, const std::optional<pf::HTTPHeaders>& fields) {
    std::optional<pf::URL> parsed = pf::URL::parse(url);
    if (!parsed) {
        return failed("Not a URL");
    }
    return sendMethod("GET", *parsed, std::nullopt, fields, kDefaultTimeout, false);
}

std::shared_ptr<TallyHTTPResponse> TallyHTTPEater::post(
    const std::string& url, std::string body, const std::optional<pf::HTTPHeaders>& fields) {
    std::optional<pf::URL> parsed = pf::URL::parse(url);
    if (!parsed) {
        return failed("Not a URL");
    }
    return sendMethod("POST", *parsed, std::move(body), fields, kDefaultTimeout, false);
}

std::shared_ptr<TallyHTTPResponse> TallyHTTPEater::sendMethod(
    const std::string& method, const pf::URL& url, std::optional<std::string> body,
    const std::optional<pf::HTTPHeaders>& fields, int32_t timeoutSeconds, bool useWebView) {
    TallyUtil::log("TallyAnalytics: %s: %s", method.c_str(), url.absoluteString().c_str());
    if (useWebView) {
        // The one path that returns null instead of an answer, so a caller passing true has to
        // check for it.
        return nullptr;
    }
    // Checked here too, so that nothing of a session leaves in clear for another host.
    if (url.scheme() != "https" && !(url.scheme() == "http" && allowsPlainHTTPTo(url.host()))) {
        return std::make_shared<TallyHTTPResponse>(
            std::nullopt, 0, std::nullopt,
            pf::Error(pf::kURLErrorDomain,
                      pf::kURLErrorAppTransportSecurityRequiresSecureConnection,
                      "Plain http is allowed only to this machine."));
    }
    pf::URLRequest request(url, timeoutSeconds);
    request.setHTTPMethod(method);
    if (fields) {
        for (const auto& [name, value] : fields->fields()) {
            request.addValue(value, name);
        }
    }
    if (body) {
        request.setHTTPBody(std::move(*body));
    }
    // The eater outlives the connection's last message: cancel() waits for a running one.
    auto eater = std::make_shared<Eater>();
    // The timer owns a share of the eater, so a late firing still finds it alive. The connection
    // below gets only a raw pointer.
    pf::Clock::TimerRef deadline = pf::Clock::scheduleAfter(timeoutSeconds, [eater] {
        std::lock_guard lock(eater->mutex);
        eater->expired = true;
        eater->changed.notify_all();
    });
    // The calling thread blocks until the end, so the messages need a queue of their own.
    // Delivered to the caller's queue, they could not run while it waits.
    std::shared_ptr<pf::URLConnection> connection =
        pf::URLConnection::start(std::move(request), eater.get(),
                                 pf::MessageTarget(pf::DispatchQueue::serial("tally.http")));
    bool finished = false;
    {
        std::unique_lock lock(eater->mutex);
        // The predicate covers spurious wakeups and a connection that finished before the wait
        // began.
        eater->changed.wait(lock, [&] { return eater->done || eater->expired; });
        finished = eater->done;
    }
    deadline->cancel();
    if (!finished) {
        // Called with the mutex released: cancel() waits for a running message, and that message
        // may itself need the mutex, so holding it would deadlock.
        connection->cancel();
    }
    std::lock_guard lock(eater->mutex);
    // `done` is read again because the last message may have run between the wait and the end of
    // cancel(). With a 10 s timeout, a load that finishes just as the deadline fires still returns
    // its real answer, not a timeout.
    if (!eater->done) {
        eater->response.reset();
        eater->error =
            pf::Error(pf::kURLErrorDomain, pf::kURLErrorTimedOut, "The request timed out.");
    }
    auto answer = std::make_shared<TallyHTTPResponse>(eater->response, std::move(eater->body),
                                                      std::move(eater->error));
    TallyUtil::log("TallyAnalytics: HTTP Response[%s]", answer->description().c_str());
    return answer;
}

bool TallyHTTPEater::allowsPlainHTTPTo(const std::string& host) {
    return pf::isLoopbackHost(host);
}

// Keys and values are joined as they are, without percent-encoding, so callers pass them already
// encoded. The pairs a, 1 and b, 2 give "a=1&b=2".
std::string TallyHTTPEater::queryDictionaryToString(const Query& query) {
    std::string text;
    for (const auto& [key, value] : query) {
        text += (text.empty() ? "" : "&") + key + "=" + value;
    }
    return text;
}

std::optional<pf::URL> TallyHTTPEater::urlWithProtocol(
    const std::optional<std::string>& scheme, const std::optional<std::string>& host, int32_t port,
    const std::optional<std::string>& path,
    const std::optional<std::variant<Query, std::string>>& query) {
    std::string text = scheme.value_or("http") + "://" + host.value_or("");
    // Ports 0 and 80 are left out of the text; others, 443 included, are written.
    if (port != 0 && port != 80) {
        text += ":" + std::to_string(port);
    }
    if (path) {
        text += "/" + *path;
    }
    if (query) {
        const auto* pairs = std::get_if<Query>(&*query);
        // A query that is present but empty still adds the question mark.
        text += "?" + (pairs ? queryDictionaryToString(*pairs) : std::get<std::string>(*query));
    }
    return pf::URL::parse(text);
}

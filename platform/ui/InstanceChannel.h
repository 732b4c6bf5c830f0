// The hand-over between copies of the application: the first copy listens on a local socket in a
// private folder, one per user and key (the journal's folder); a later copy sends it the URL
// from its command line and leaves.
#pragma once

#include <functional>
#include <memory>
#include <string>

#include "platform/foundation/Error.h"

class QLocalServer;
class QLocalSocket;

namespace pf::ui {

class InstanceChannel {
  public:
    // Gets each URL handed over ("" when a copy was started without one), on the main thread.
    using Handler = std::function<void(const std::string& url)>;

    InstanceChannel();
    ~InstanceChannel();
    InstanceChannel(const InstanceChannel&) = delete;
    InstanceChannel& operator=(const InstanceChannel&) = delete;

    // `name`'s socket in $XDG_RUNTIME_DIR when that folder is the user's own and private, else
    // in a private folder /tmp/<name>-<uid> made for it, else (another user made that first)
    // in a private folder <name>-instance in the user's cache folder ($XDG_CACHE_HOME, by
    // default ~/.cache); "" when none can be had. With a
    // `key`, the socket is that key's own: its file name holds a digest of the key, so that any
    // key fits a socket address.
    static std::string defaultPath(const std::string& name, const std::string& key = "");

    // Listens at `path`, replacing a socket file that nobody answers on. Fails when another
    // copy listens there already. Main thread, with Qt started.
    bool listen(const std::string& path, Handler handler, Error* error = nullptr);
    bool isListening() const;
    void close();

    // Hands `url` to the copy listening at `path`; true once it has taken it. Blocks for at
    // most a few seconds; any thread.
    static bool handOver(const std::string& path, const std::string& url);
    // The few seconds above (3; tests on loaded machines allow minutes).
    static void setHandOverWaitLimit(double seconds);
    static double handOverWaitLimit();

  private:
    void accept();
    // A peer that has sent no full line a few seconds (pf::Clock) after it was accepted is
    // closed, so that idle peers cannot hold descriptors.
    void closeWhenIdle(QLocalSocket& socket);
    void serve(QLocalSocket& socket);
    std::unique_ptr<QLocalServer> server_;
    Handler handler_;
};

}  // namespace pf::ui

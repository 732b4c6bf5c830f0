// The hand-over between copies of the application: the first copy listens on a local socket in a
// private folder, one per user and key (the journal's folder); a later copy sends it the URL
// from its command line and leaves.
#pragma once

#include <cstddef>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/dispatch/Clock.h"
#include "platform/foundation/Error.h"

class QLocalSocket;
class QObject;
class QSocketNotifier;

namespace pf::ui {

class InstanceChannel {
  public:
    // Gets each URL handed over ("" when a copy was started without one), on the main thread.
    using Handler = std::function<void(const std::string& url)>;

    // How an offer to a running copy went.
    enum class Offer {
        NotReached,   // nobody listens at any of the places; nothing was sent
        Taken,        // the running copy took it
        Refused,      // a copy got it and refused it, or the URL cannot be sent
        Unconfirmed,  // sent, but no answer within the wait: a busy copy acts on it later
    };

    // At most this many peers are open at once; later ones wait in the socket's queue.
    static constexpr size_t kMaxPeers = 16;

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
    // Every place of defaultPath()'s, in its order, whose folder is the user's private one now
    // (none is made): where a later copy looks for a listener, which may have settled on
    // another place than the one the later copy would take today.
    static std::vector<std::string> candidatePaths(const std::string& name,
                                                   const std::string& key = "");

    // Listens at `path`, replacing a socket file that nobody answers on. Fails when another
    // copy listens there already. Main thread, with Qt started.
    bool listen(const std::string& path, Handler handler, Error* error = nullptr);
    bool isListening() const;
    void close();
    // Removes the socket file of every channel listening in this process, from any thread, for
    // a process about to _exit without closing them: a child still between its fork and its
    // program keeps the socket open, and a later start reaching it would wait for an answer
    // that never comes.
    static void unlinkAllListening();

    // Offers `url` to the first copy listening at one of `paths`. Blocks for at most a few
    // seconds a place; any thread.
    static Offer offer(const std::vector<std::string>& paths, const std::string& url);
    // Hands `url` to the copy listening at `path`; true once it has taken it.
    static bool handOver(const std::string& path, const std::string& url);
    // The few seconds above (3; tests on loaded machines allow minutes).
    static void setHandOverWaitLimit(double seconds);
    static double handOverWaitLimit();

  private:
    // Takes the peers waiting in the socket's queue, up to kMaxPeers open at once.
    void takePeers();
    // Takes peers again once one has gone or descriptors may be free.
    void resume();
    // A descriptor was had again: the retry ends, and a starved channel says it takes peers.
    void endStarving();
    // A peer that has sent no full line a few seconds (pf::Clock) after it was accepted is
    // closed, so that idle peers cannot hold descriptors.
    void closeWhenIdle(QLocalSocket& socket);
    void serve(QLocalSocket& socket);
    int listener_ = -1;
    std::string path_;
    std::unique_ptr<QSocketNotifier> notifier_;
    // The open peers' parent: they go with the channel.
    std::unique_ptr<QObject> peers_;
    size_t openPeers_ = 0;
    // Set while no descriptor was to be had for a peer: the next try.
    Clock::TimerRef retry_;
    // From the first peer it could not take to the next descriptor it got.
    bool starved_ = false;
    Handler handler_;
};

}  // namespace pf::ui

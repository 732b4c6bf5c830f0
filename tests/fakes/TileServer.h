// A stand-in tile server on the HTTP fixture: "/tiles/{z}/{x}/{y}.jpg" answers a 256-pixel JPEG
// with z/x/y written on it (so a picture shows which tile went where), counts the requests per
// tile and can hold or fail them.
#pragma once

#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <tuple>
#include <vector>

#include "tests/fakes/HttpFixture.h"
#include "tests/fakes/ScriptOwner.h"

namespace vltest {

class TileServer {
  public:
    using Tile = std::tuple<int, int, int>;  // z, x, y

    // Answers "Cache-Control: max-age=<maxAge>" (none when maxAge is nullopt).
    explicit TileServer(HttpFixture& fixture, std::optional<int> maxAge = 86400);
    ~TileServer();
    TileServer(const TileServer&) = delete;
    TileServer& operator=(const TileServer&) = delete;

    // The template for this server: "http://127.0.0.1:<port>/tiles/{z}/{x}/{y}.jpg".
    std::string tileTemplate() const;
    // Requests seen for each tile, and in all (malformed paths included).
    std::map<Tile, int> requestsPerTile() const;
    int requestCount() const;
    std::vector<std::string> userAgents() const;
    // Answers wait until release() while held.
    void setHolding(bool holding);
    // Held requests that have not been answered yet.
    int heldCount() const;
    void release();

    // The JPEG this server answers for a tile.
    static std::string tileJPEG(int z, int x, int y);

  private:
    // What a request's handler touches lives as long as the handler may run: the fixture can
    // still be answering a request when this object goes.
    struct State {
        mutable std::mutex mutex;
        std::condition_variable released;
        bool holding = false;
        int held = 0;
        int requests = 0;
        std::map<Tile, int> perTile;
        std::vector<std::string> userAgents;
    };
    static Answer handle(State& state, std::optional<int> maxAge, const RecordedRequest& request);

    HttpFixture& fixture_;
    std::optional<int> maxAge_;
    std::shared_ptr<State> state_ = std::make_shared<State>();
    ScriptOwner owner_;  // last: the fixture may still call the script as this goes
};

}  // namespace vltest

// The fake tile server and its tile pictures.
#include "tests/fakes/TileServer.h"

#include <turbojpeg.h>

#include <array>
#include <cstdio>
#include <stdexcept>

namespace vltest {

namespace {

// Answers tile requests with pictures drawn on the spot. The constructor hands the fixture a
// script that calls handle(), which counts the request, waits while answers are held, and then
// draws the tile or answers 404. The counters, the hold flag and the condition variable sit in one
// State behind one mutex, and the accessors return copies taken under it.
constexpr int kSide = 256;

// 3 x 5 glyphs for the digits and the slash, one row of three bits each.
const std::map<char, std::array<int, 5>>& glyphs() {
    // Bit 2 is the left column: 7 is 111 and 5 is 101, so '0' is a closed box.
    static const std::map<char, std::array<int, 5>> table{
        {'0', {7, 5, 5, 5, 7}}, {'1', {2, 6, 2, 2, 7}}, {'2', {7, 1, 7, 4, 7}},
        {'3', {7, 1, 7, 1, 7}}, {'4', {5, 5, 7, 1, 1}}, {'5', {7, 4, 7, 1, 7}},
        {'6', {7, 4, 7, 5, 7}}, {'7', {7, 1, 1, 1, 1}}, {'8', {7, 5, 7, 5, 7}},
        {'9', {7, 5, 7, 1, 7}}, {'/', {1, 1, 2, 4, 4}}};
    return table;
}

}  // namespace

TileServer::TileServer(HttpFixture& fixture, std::optional<int> maxAge)
    : fixture_(fixture), maxAge_(maxAge) {
    // The script captures the shared State and maxAge, not this, so a late request does not reach
    // into a destroyed object.
    fixture_.answerOthers(owner_.wrap([state = state_, maxAge](const RecordedRequest& request) {
        return handle(*state, maxAge, request);
    }));
}

TileServer::~TileServer() {
    // The fixture may be gone already; a held answer ends here, and the owner then waits for it.
    setHolding(false);
}

std::string TileServer::tileTemplate() const {
    return fixture_.url("/tiles/{z}/{x}/{y}.jpg");
}

std::map<TileServer::Tile, int> TileServer::requestsPerTile() const {
    std::lock_guard lock(state_->mutex);
    return state_->perTile;
}

int TileServer::requestCount() const {
    std::lock_guard lock(state_->mutex);
    return state_->requests;
}

std::vector<std::string> TileServer::userAgents() const {
    std::lock_guard lock(state_->mutex);
    return state_->userAgents;
}

void TileServer::setHolding(bool holding) {
    std::lock_guard lock(state_->mutex);
    // Changing the flag under the mutex keeps a handler from missing the wake-up between testing
    // the flag and going to sleep.
    state_->holding = holding;
    if (!holding)
        state_->released.notify_all();
}

int TileServer::heldCount() const {
    std::lock_guard lock(state_->mutex);
    return state_->held;
}

void TileServer::release() {
    setHolding(false);
}

Answer TileServer::handle(State& state, std::optional<int> maxAge, const RecordedRequest& request) {
    int z = -1, x = -1, y = -1;
    char tail[8] = {};
    // The limit on z comes before the shifts so that 1 << z fits an int; at z = 2, x and y may run
    // from 0 to 3.
    bool ok = std::sscanf(request.path.c_str(), "/tiles/%d/%d/%d.%3s", &z, &x, &y, tail) == 4 &&
              std::string(tail) == "jpg" && z >= 0 && z < 30 && x >= 0 && y >= 0 && x < (1 << z) &&
              y < (1 << z);
    {
        std::unique_lock lock(state.mutex);
        // Counting comes before the hold, so a test can see a request that is still waiting.
        ++state.requests;
        state.userAgents.push_back(request.header("User-Agent").value_or(""));
        if (ok)
            ++state.perTile[{z, x, y}];
        if (state.holding) {
            ++state.held;
            // The wait gives up the mutex, so other requests and the accessors carry on meanwhile.
            state.released.wait(lock, [&state] { return !state.holding; });
            --state.held;
        }
    }
    if (!ok)
        return Answer{404, {}, "no such tile", {}, "text/plain"};
    Answer answer;
    answer.contentType = "image/jpeg";
    // The lock has ended by here, so drawing does not block other requests.
    answer.body = tileJPEG(z, x, y);
    if (maxAge)
        answer.headers.emplace_back("Cache-Control", "max-age=" + std::to_string(*maxAge));
    return answer;
}

std::string TileServer::tileJPEG(int z, int x, int y) {
    std::vector<unsigned char> rgb(kSide * kSide * 3);
    // Neighbours across an edge differ in parity, which gives a chessboard of two shades.
    bool dark = (x + y) % 2;
    auto put = [&](int px, int py, unsigned char r, unsigned char g, unsigned char b) {
        // Clips long labels: 13 characters are 260 pixels wide, so left becomes -2.
        if (px < 0 || py < 0 || px >= kSide || py >= kSide)
            return;
        unsigned char* p = &rgb[(py * kSide + px) * 3];
        p[0] = r, p[1] = g, p[2] = b;
    };
    for (int py = 0; py < kSide; ++py) {
        for (int px = 0; px < kSide; ++px) {
            // Just the left and top sides get a line, so tiles laid side by side show single lines
            // between them.
            bool edge = px < 2 || py < 2;
            unsigned char base = dark ? 196 : 226;
            if (edge)
                put(px, py, 120, 140, 170);
            else
                put(px, py, base, base + 10 > 255 ? 255 : base + 10, base - 16);
        }
    }
    std::string text = std::to_string(z) + "/" + std::to_string(x) + "/" + std::to_string(y);
    constexpr int kCell = 5;  // pixels per glyph dot
    // Each character takes three dots and a gap, 20 pixels: "3/4/2" is 100 wide and starts at 78.
    int width = int(text.size()) * 4 * kCell;
    int left = (kSide - width) / 2, top = (kSide - 5 * kCell) / 2;
    for (size_t i = 0; i < text.size(); ++i) {
        // at() throws for a character without a glyph, such as the minus of a negative coordinate.
        const auto& rows = glyphs().at(text[i]);
        for (int row = 0; row < 5; ++row) {
            for (int col = 0; col < 3; ++col) {
                if (!(rows[row] >> (2 - col) & 1))
                    continue;
                for (int dy = 0; dy < kCell; ++dy)
                    for (int dx = 0; dx < kCell; ++dx)
                        put(left + int(i) * 4 * kCell + col * kCell + dx, top + row * kCell + dy,
                            40, 48, 70);
            }
        }
    }
    tjhandle handle = tjInitCompress();
    // A null pointer makes the library allocate the output, which tjFree() must release; both
    // releases come before the throw.
    unsigned char* jpeg = nullptr;
    unsigned long size = 0;
    int failed = tjCompress2(handle, rgb.data(), kSide, 0, kSide, TJPF_RGB, &jpeg, &size,
                             TJSAMP_420, 85, TJFLAG_FASTDCT);
    std::string bytes;
    if (!failed)
        bytes.assign(reinterpret_cast<char*>(jpeg), size);
    tjFree(jpeg);
    tjDestroy(handle);
    if (failed)
        throw std::runtime_error("tile JPEG failed");
    return bytes;
}

}  // namespace vltest

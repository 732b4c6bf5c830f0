// TallySessionSender: the analytics upload. Builds the request record (envelope, session
// records, CRC-32 trailer), posts it over verified TLS to the collection host, updates the
// saved sessions by the answer and scans the answer's content blocks.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <variant>
#include <vector>

#include "kits/analytics/TallyHTTPResponse.h"
#include "kits/analytics/TallyProtocolData.h"
#include "kits/analytics/TallySessionStore.h"
#include "platform/dispatch/Thread.h"

class TallySession;

class TallySessionSender : public TallySessionUpload,
                           public std::enable_shared_from_this<TallySessionSender> {
  public:
    static constexpr uint16_t kProtocolVersion = 22;
    static constexpr uint16_t kAgentVersion = 89;
    static constexpr int32_t kTimeout = 20;
    static constexpr int32_t kShortTimeout = 5;
    static constexpr const char* kPath = "/aas.do";

    struct Flags {
        bool appCircle = false;
        bool videoAds = false;
        bool appSpot = false;
        bool reEngage = false;
        bool any() const { return appCircle || videoAds || appSpot || reEngage; }
    };
    struct Settings {
        // The collection service's host (with ":port" when not 443); always reached by https.
        std::string collectionHost = "analytics.vorlin.net";
        // A recorded answer (file URL) to use instead of the network.
        std::optional<std::string> savedResponseURL;
        Flags flags;
        // When set, the URL to post to instead of https://<collectionHost>/aas.do.
        std::string serverURL;
    };
    // Reads a block at the start of `remaining`; returns how many bytes it took.
    using Parser = std::function<size_t(std::span<const uint8_t> remaining)>;
    struct Parsers {
        Parser appCircle, video, reEngage, appSpot;
    };
    using Entry = std::variant<std::shared_ptr<TallySession>, pf::Value::Data>;

    TallySessionSender(std::shared_ptr<TallySessionStore> store, Settings settings);

    void setSettings(Settings settings);
    Settings settings() const;
    void setParsers(Parsers parsers);
    std::string serverURL() const;

    // The request record for these sessions and stored records, checksum included.
    std::vector<uint8_t> dataForSessions(const std::vector<Entry>& sessions, Flags flags) const;
    static void generateChecksumTableOnce();
    void generateChecksumTable() override { generateChecksumTableOnce(); }
    // CRC-32 of the whole buffer, appended big-endian; returns it.
    static uint32_t appendSessionsDataChecksum(std::vector<uint8_t>& data);
    static uint32_t checksum(std::span<const uint8_t> bytes);

    // False when another send held the network lock, so nothing was sent.
    bool sendSessionsToServer(bool shortTimeout, bool useWebView, Flags flags,
                              bool sendCurrentSession);
    // The four entry points: start-up and pause on their own threads (returned, so a caller
    // may wait), end and additional info on the caller's.
    std::shared_ptr<pf::Thread> sendSessionsToServerForAppCircle();
    std::shared_ptr<pf::Thread> sendSessionsToServerForSessionPause(
        std::function<void()> afterwards = {});
    void sendSessionsToServerForEndOfSession() override;
    void sendSessionsToServerForAdditionalInfo();

    // Walks the answer's blocks; returns the bytes consumed. Stops at an unknown tag, a
    // missing parser, or a block that moved the position by nothing.
    size_t scanResponseBlocks(std::span<const uint8_t> body, Flags flags) const;

  private:
    void appendHeader(std::vector<uint8_t>& data, Flags flags) const;
    void appendFacts(std::vector<uint8_t>& data) const;
    void examine(const TallyHTTPResponse& answer, Flags flags,
                 const std::vector<pf::Value::Data>& saved);

    std::shared_ptr<TallySessionStore> store_;
    mutable std::mutex mutex_;
    Settings settings_;
    Parsers parsers_;
};

// BKServiceAddresses: where the beta-testing service lives (one host per team, named by the
// hash of its token, under a domain that is a setting) and the kit's private cache folder.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "platform/foundation/Error.h"
#include "platform/foundation/URL.h"

struct BKServiceSettings {
    // The service's domain; each team's host is "<token hash>.<domain>".
    std::string domain = "beta.vorlin.app";
    // Replaces "https://<token hash>.<domain>/" when set (tests point it at a fake).
    std::string baseURL;
    // The kit's folder inside the user caches folder.
    std::string cacheFolderName = "app.vorlin.betakit";
    // Payload files left by failed posts; past either bound the oldest go first. The bytes
    // hold two session ends with the largest log the kit sends (16 MiB) and room to spare.
    size_t maximumPendingPayloads = 200;
    uint64_t maximumPendingBytes = uint64_t{40} << 20;
};

class BKServiceAddresses {
  public:
    // "localhost", or a numeric address in 127.0.0.0/8 or ::1 (bracketed or not): the only
    // hosts plain http may go to.
    static bool isLoopbackHost(const std::string& host);

    static BKServiceSettings settings();
    // Refuses a base URL that is not https, or http to another host than the loopback.
    static bool setSettings(BKServiceSettings settings, pf::Error* error = nullptr);

    // The hash of the team token, kept by the session controller when the token is set.
    static void setTeamTokenSHA1(std::string sha1);
    static std::string teamTokenSHA1();

    // "https://<hash>.<domain>/", or the base URL setting; ends with "/".
    static std::string baseURL();
    static pf::URL tokenURL();    // handshake, JSON post
    static pf::URL postURL();     // events, MessagePack post
    static pf::URL answersURL();  // answers, MessagePack post
    static std::string webManifestPath();

    // The user caches folder joined with the kit's folder, both made when missing; the kit's
    // folder is readable by the user only (it holds the token's hash and the device facts).
    static std::string cachePath();
};

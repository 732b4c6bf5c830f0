// BKAirTrafficController: the kit's one session controller. Keeps the team token and its
// hash, the service's addresses and the cache folder whose small files the crash handlers read.
#pragma once

#include <optional>
#include <string>

class BKAirTrafficController {
  public:
    // Settings (pf::UserDefaults): the service's domain, and a whole base URL that replaces
    // "https://<token hash>.<domain>/" (a team's own host, or a service on loopback).
    static constexpr const char* kServiceDomainKey = "BetaKitServiceDomain";
    static constexpr const char* kDefaultServiceDomain = "beta.vorlin.net";
    static constexpr const char* kServiceBaseURLKey = "BetaKitServiceBaseURL";
    static constexpr const char* kSDKVersion = "__libBetaKit_v1.1__";

    static std::string serviceDomain();
    // The base every address is relative to, ending in "/"; `tokenHash` names the team's host.
    static std::string serviceBaseURL(const std::string& tokenHash);
    static std::string tokenURL(const std::string& tokenHash);
    static std::string postURL(const std::string& tokenHash);
    static std::string answersURL(const std::string& tokenHash);
    static std::string webManifestPath(const std::string& tokenHash);

    // The kit's folder in the user caches folder, made when missing.
    static std::string cachePath();
    // The cache folder's name: the service's domain, reversed.
    static std::string cacheFolderName();
    static std::string questionManifestPath();
    static std::string eventsJsonPath();
    static std::string answersJsonPath();
    static std::string previousAnswerURL();

    // The cache folder joined with the current session's identifier; none without a session.
    static std::optional<std::string> logPath();
    // The session identifier the log writes under, from any thread.
    static std::optional<std::string> currentSessionId();
    static void setCurrentSessionId(std::optional<std::string> sessionId);

    // Lower-case hexadecimal SHA-1 of `text`.
    static std::string sha1Hex(const std::string& text);
};

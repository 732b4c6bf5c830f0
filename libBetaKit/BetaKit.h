// BetaKit: the beta-testing kit's whole public face, class operations only. takeOff starts it;
// from then on it follows the application's lifecycle by itself.
#pragma once

#include <optional>
#include <string>

#include "libBetaKit/BKValue.h"

class BetaKit {
  public:
    // The application's setting for the team token (a secret: never logged). It has no
    // default: without it the kit stays off.
    static constexpr const char* kTeamTokenKey = "BetaKitTeamToken";
    // The setting's value; empty when it is not set.
    static std::string configuredTeamToken();

    // An empty token starts nothing: one log line, no session, no handler, no thread.
    static void takeOff(const std::string& teamToken);
    static void passCheckpoint(const std::string& name);
    static void openFeedbackView();
    static void submitFeedback(const std::string& text);
    // Each key of the dictionary in its order; values are numbers read as booleans.
    static void setOptions(const BKValue& options);
    static void setDeviceIdentifier(const std::optional<std::string>& identifier);
    static void addCustomEnvironmentInformation(const std::optional<std::string>& value,
                                                const std::optional<std::string>& key);
    // Prepares the crash-time post and sends the crash files earlier runs left.
    static void initializeNetworkingCode();

    static void appSuspending();
    static void appResuming();
    static void appIsActive();
    static void appIsResigningActive();
    static void appTerminating();
    static void applicationReceivedMemoryNotification();

    static bool sessionActive();
    static bool attachBacktrace();
    // Waits for the networking thread takeOff started (tests).
    static void joinNetworkingThread();
    // Forgets the facade's state and observers, as a new process would start (tests).
    static void reset();
};

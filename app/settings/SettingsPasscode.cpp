// The passcode gate: storing and checking the passcode, the grace period after leaving, and
// when to go back to the start screen.
#include <algorithm>
#include <cmath>
#include <limits>
#include <optional>
#include <string>

#include "app/settings/PasscodeHash.h"
#include "app/settings/SettingsManager.h"
#include "platform/dispatch/Clock.h"
#include "platform/foundation/Log.h"
#include "platform/foundation/UTF16.h"
#include "platform/foundation/UserDefaults.h"
#include "platform/ui/Device.h"

namespace {

constexpr const char* kPasscodeKey = "lockPasscode";
constexpr const char* kLastExitKey = "lastExit";
constexpr const char* kFailedAttemptsKey = "VLFailedPasscodeAttempts";
// Where the boot clock stood at the last exit: the grace period is measured on it, since the
// wall clock can be set back to just after the exit.
constexpr const char* kLastExitBootIDKey = "lastExitBootID";
constexpr const char* kLastExitBootTimeKey = "lastExitBootTime";
constexpr double kStartPageDelay = 180.0;

pf::UserDefaults& passcodeDefaults() {
    return *pf::UserDefaults::standard();
}

// An older store kept the passcode in the settings file: hash it and drop the plain copy.
// When the keychain cannot take it the plain copy stays, so the journal still unlocks.
void migratePlainPasscode() {
    if (!passcodeDefaults().contains(kPasscodeKey)) {
        return;
    }
    std::optional<std::string> plain = passcodeDefaults().stringForKey(kPasscodeKey);
    if (plain && !PasscodeHash::store(*plain)) {
        pf::log("SettingsManager: cannot move the passcode to the keychain");
        return;
    }
    passcodeDefaults().removeObject(kPasscodeKey);
    passcodeDefaults().synchronize();
}

// Seconds since the last exit; a clock set back before it counts as forever.
double secondsAway() {
    double away = pf::Clock::now() - passcodeDefaults().doubleForKey(kLastExitKey);
    return away < 0 ? std::numeric_limits<double>::infinity() : away;
}

// Seconds since the last exit on the boot clock; forever after a reboot, without a recorded
// exit, or when anything is in doubt.
double bootSecondsAway() {
    constexpr double forever = std::numeric_limits<double>::infinity();
    std::optional<pf::Clock::BootInstant> now = pf::Clock::bootInstant();
    std::optional<std::string> bootID = passcodeDefaults().stringForKey(kLastExitBootIDKey);
    std::optional<pf::Value> exit = passcodeDefaults().object(kLastExitBootTimeKey);
    if (!now || !bootID || *bootID != now->bootID || !exit || !exit->number()) {
        return forever;
    }
    double away = now->seconds - *exit->number();
    return away >= 0 && std::isfinite(away) ? away : forever;
}

}  // namespace

bool SettingsManager::isPasscodeSet() {
    migratePlainPasscode();
    return PasscodeHash::exists();
}

bool SettingsManager::setLockPasscode(const std::string& passcode) {
    if (pf::UTF16::length(passcode) != 4) {
        return false;
    }
    migratePlainPasscode();
    if (!PasscodeHash::store(passcode)) {
        return false;
    }
    return passcodeDefaults().synchronize();
}

bool SettingsManager::clearLockPasscode() {
    passcodeDefaults().removeObject(kPasscodeKey);
    bool removed = PasscodeHash::remove();
    return passcodeDefaults().synchronize() && removed;
}

int64_t SettingsManager::failedPasscodeAttempts() {
    return std::max<int64_t>(0, passcodeDefaults().integerForKey(kFailedAttemptsKey));
}

bool SettingsManager::setFailedPasscodeAttempts(int64_t attempts) {
    passcodeDefaults().setInteger(kFailedAttemptsKey, std::max<int64_t>(0, attempts));
    return passcodeDefaults().synchronize();
}

bool SettingsManager::verifyPasscode(const std::string& passcode) {
    migratePlainPasscode();
    passcodeVerified_ = PasscodeHash::matches(passcode);
    return passcodeVerified_;
}

bool SettingsManager::isPasscodeRequired() {
    if (!isPasscodeSet()) {
        return false;
    }
    if (bootSecondsAway() > static_cast<double>(getLockTimeout())) {
        return true;
    }
    passcodeVerified_ = true;
    return false;
}

bool SettingsManager::setExitTime() {
    if (isPasscodeSet() && !passcodeVerified_) {
        return false;
    }
    passcodeDefaults().setDouble(kLastExitKey, pf::Clock::now());
    if (std::optional<pf::Clock::BootInstant> boot = pf::Clock::bootInstant()) {
        passcodeDefaults().setObject(kLastExitBootIDKey, pf::Value(boot->bootID));
        passcodeDefaults().setDouble(kLastExitBootTimeKey, boot->seconds);
    } else {
        passcodeDefaults().removeObject(kLastExitBootIDKey);
        passcodeDefaults().removeObject(kLastExitBootTimeKey);
    }
    return passcodeDefaults().synchronize();
}

bool SettingsManager::isStartPageNeeded() {
    return secondsAway() > kStartPageDelay && startValue() != "startlast" &&
           !pf::ui::Device::isPad();
}

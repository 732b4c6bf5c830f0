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
#include "platform/security/Bytes.h"
#include "platform/ui/Device.h"

namespace {

constexpr const char* kPasscodeKey = "lockPasscode";
// Whether a passcode is set, as the keychain told last: the lock holds on it while the keychain
// cannot be read. Not a secret: the lock screen shows as much.
constexpr const char* kPasscodeSetKey = "lockPasscodeSet";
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

void rememberPasscodeSet(bool set) {
    if (passcodeDefaults().object(kPasscodeSetKey) != std::optional<pf::Value>(pf::Value(set))) {
        passcodeDefaults().setBool(kPasscodeSetKey, set);
        passcodeDefaults().synchronize();
    }
}

// An older store kept the passcode in the settings file: hash it and drop the plain copy.
// When the keychain cannot take it the plain copy stays: the lock holds, and that copy checks
// the passcode.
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
    passcodeDefaults().setBool(kPasscodeSetKey, plain.has_value());
    passcodeDefaults().synchronize();
}

// The plain copy an older store kept, while the keychain has not taken it.
std::optional<std::string> unmovedPlainPasscode() {
    return passcodeDefaults().stringForKey(kPasscodeKey);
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
    if (unmovedPlainPasscode()) {
        return true;
    }
    // A passcode that cannot be checked still locks: the lock never turns itself off. A hash
    // gone from the keychain (its file or folder removed) is a keychain that cannot tell: only
    // setting or clearing the passcode says there is none.
    switch (PasscodeHash::state()) {
        case PasscodeHash::State::None:
            return passcodeDefaults().boolForKey(kPasscodeSetKey);
        case PasscodeHash::State::Stored:
        case PasscodeHash::State::Unknown:
            rememberPasscodeSet(true);
            return true;
        case PasscodeHash::State::KeychainUnreadable:
            break;
    }
    return passcodeDefaults().boolForKey(kPasscodeSetKey);
}

std::optional<std::string> SettingsManager::passcodeCheckProblem() {
    if (!isPasscodeSet() || unmovedPlainPasscode()) {
        return std::nullopt;
    }
    switch (PasscodeHash::state()) {
        case PasscodeHash::State::Unknown:
            return std::string(kPasscodeUnknownHash);
        case PasscodeHash::State::None:
        case PasscodeHash::State::KeychainUnreadable:
            return std::string(kPasscodeKeychainUnreadable);
        default:
            return std::nullopt;
    }
}

bool SettingsManager::setLockPasscode(const std::string& passcode) {
    if (pf::UTF16::length(passcode) != 4) {
        return false;
    }
    migratePlainPasscode();
    if (!PasscodeHash::store(passcode)) {
        return false;
    }
    passcodeDefaults().setBool(kPasscodeSetKey, true);
    return passcodeDefaults().synchronize();
}

bool SettingsManager::clearLockPasscode() {
    passcodeDefaults().removeObject(kPasscodeKey);
    bool removed = PasscodeHash::remove();
    if (removed) {
        passcodeDefaults().setBool(kPasscodeSetKey, false);
    }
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
    if (std::optional<std::string> plain = unmovedPlainPasscode()) {
        // The keychain would not take it: the older store's copy is the passcode still.
        passcodeVerified_ = pf::constantTimeEquals(pf::bytesOf(passcode), pf::bytesOf(*plain));
    } else {
        passcodeVerified_ = PasscodeHash::matches(passcode);
    }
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

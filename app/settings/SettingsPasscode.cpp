// The passcode gate: storing and checking the passcode, the grace period after leaving, and
// when to go back to the start screen.
#include <limits>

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
constexpr double kStartPageDelay = 180.0;

pf::UserDefaults& defaults() {
    return *pf::UserDefaults::standard();
}

// An older store kept the passcode in the settings file: hash it and drop the plain copy.
// When the keychain cannot take it the plain copy stays, so the journal still unlocks.
void migratePlainPasscode() {
    if (!defaults().contains(kPasscodeKey)) {
        return;
    }
    std::optional<std::string> plain = defaults().stringForKey(kPasscodeKey);
    if (plain && !PasscodeHash::store(*plain)) {
        pf::log("SettingsManager: cannot move the passcode to the keychain");
        return;
    }
    defaults().removeObject(kPasscodeKey);
    defaults().synchronize();
}

// Seconds since the last exit; a clock set back before it counts as forever.
double secondsAway() {
    double away = pf::Clock::now() - defaults().doubleForKey(kLastExitKey);
    return away < 0 ? std::numeric_limits<double>::infinity() : away;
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
    return defaults().synchronize();
}

bool SettingsManager::clearLockPasscode() {
    defaults().removeObject(kPasscodeKey);
    bool removed = PasscodeHash::remove();
    return defaults().synchronize() && removed;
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
    if (secondsAway() > static_cast<double>(getLockTimeout())) {
        return true;
    }
    passcodeVerified_ = true;
    return false;
}

bool SettingsManager::setExitTime() {
    if (isPasscodeSet() && !passcodeVerified_) {
        return false;
    }
    defaults().setDouble(kLastExitKey, pf::Clock::now());
    return defaults().synchronize();
}

bool SettingsManager::isStartPageNeeded() {
    return secondsAway() > kStartPageDelay && startValue() != "startlast" &&
           !pf::ui::Device::isPad();
}

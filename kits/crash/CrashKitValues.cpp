// The crash kit facade: custom values, user fields, bundle facts and the marker news.
#include <unistd.h>

#include <charconv>
#include <cstring>
#include <filesystem>

#include "kits/crash/CRKCrashTest.h"
#include "kits/crash/CRKUtils.h"
#include "kits/crash/CrashAsyncFile.h"
#include "kits/crash/CrashKit.h"
#include "kits/crash/crashkit.pb-c.h"
#include "platform/dispatch/DispatchQueue.h"
#include "platform/dispatch/Thread.h"
#include "platform/foundation/Container.h"
#include "platform/foundation/FileManager.h"
#include "platform/foundation/Log.h"

namespace crashkit {
namespace {

namespace fs = std::filesystem;

// Numbers are written the same way whatever the C locale says.
std::string realText(double value, bool fixedSix) {
    // Large enough for any double in fixed form: the longest has a sign, 309 digits, a point and
    // six decimals, 317 characters in all. The result's error code therefore needs no check.
    char text[400];
    // 0.5 becomes "0.500000" with fixedSix, otherwise "0.5", the shortest text that reads back as
    // the same double.
    auto result = fixedSix
                      ? std::to_chars(text, text + sizeof text, value, std::chars_format::fixed, 6)
                      : std::to_chars(text, text + sizeof text, value);
    // to_chars writes no terminator, so the end pointer sets the length.
    return std::string(text, result.ptr);
}

// The custom keys of a stored report, for the delegate.
pf::Value::Dictionary reportCustomKeys(const std::string& path) {
    pf::Value::Dictionary keys;
    auto bytes = pf::FileManager::contentsOfFile(path);
    // A report that cannot be read or decoded gives an empty dictionary, and the delegate is still
    // told of the crash.
    if (!bytes)
        return keys;
    auto* session = crashkit__session__unpack(nullptr, bytes->size(),
                                              reinterpret_cast<const std::uint8_t*>(bytes->data()));
    if (session == nullptr)
        return keys;
    for (std::size_t e = 0; e < session->n_events; ++e) {
        auto* app = session->events[e]->app;
        for (std::size_t i = 0; app != nullptr && i < app->n_custom_attributes; ++i) {
            // Values are copied into strings because the unpacked message is freed below. When a
            // key repeats, the last one wins.
            keys[app->custom_attributes[i]->key] =
                pf::Value(std::string(app->custom_attributes[i]->value));
        }
    }
    crashkit__session__free_unpacked(session, nullptr);
    return keys;
}

}  // namespace

// Turns a value into text by its type. A Bool is stored as "1" or "0" here, while setBoolValue()
// stores "YES" or "NO", so the two are not interchangeable for whoever reads the report.
void CrashKit::setObjectValue(const pf::Value& value, const std::string& key) {
    if (const auto* text = value.string())
        return recordValue(*text, key);
    switch (value.type()) {
        case pf::Value::Type::Bool:
            return recordValue(*value.boolean() ? "1" : "0", key);
        case pf::Value::Type::Integer:
            return recordValue(std::to_string(*value.integer()), key);
        case pf::Value::Type::Real:
            return recordValue(realText(*value.real(), false), key);
        default:
            // The key is left as it was: an unsupported type neither overwrites nor clears an
            // earlier value.
            return;  // nothing that reads as text
    }
}

void CrashKit::setIntValue(int value, const std::string& key) {
    recordValue(std::to_string(value), key);
}

void CrashKit::setBoolValue(bool value, const std::string& key) {
    recordValue(value ? "YES" : "NO", key);
}

void CrashKit::setFloatValue(float value, const std::string& key) {
    // Six fixed decimals hide the noise of widening to double: 0.1f gives "0.100000", not
    // "0.10000000149011612".
    recordValue(realText(value, true), key);
}

void CrashKit::recordValue(const std::string& value, const std::string& key) {
    reporter().addSessionCustomAttribute(value, key);
}

void CrashKit::setUserIdentifier(const std::optional<std::string>& value) {
    reporter().setUserIdentifier(value);
}
void CrashKit::setUserName(const std::optional<std::string>& value) {
    reporter().setUserName(value);
}
void CrashKit::setUserEmail(const std::optional<std::string>& value) {
    reporter().setUserEmail(value);
}

void CrashKit::reportException(std::exception_ptr exception) {
    // Set before the reporter runs, so a signal raised while the exception is being recorded
    // already finds it. sendReportsWithApplicationApproval() clears it again.
    reportedException_.store(true);
    reporter().reportException(exception);
}

void CrashKit::crash() {
    CRKCrashTest().crash();
}

// Falls back to the process name, so without a bundle identifier, renaming the executable also
// changes dataDirectory().
std::string CrashKit::bundleIdentifier() const {
    if (auto identifier = hostInfoPlistValueForKey("CFBundleIdentifier"))
        return *identifier;
    const char* name = ::program_invocation_short_name;
    if (clscrash_debug_logging())
        pf::log("[CrashKit] Warning -- bundle identifier, using process name %s", name);
    return name;
}

std::string CrashKit::bundleVersion() const {
    return hostInfoPlistValueForKey("CFBundleVersion").value_or("0");
}

std::optional<std::string> CrashKit::shortBundleVersion() const {
    return hostInfoPlistValueForKey("CFBundleShortVersionString");
}

std::string CrashKit::applicationName() const {
    // The first key present wins, from the display name down. The process name is used only when
    // all three are missing.
    for (const char* key : {"CFBundleDisplayName", "CFBundleName", "CFBundleIdentifier"}) {
        if (auto name = hostInfoPlistValueForKey(key))
            return *name;
    }
    return bundleIdentifier();
}

// The directory name is a hash of the bundle identifier and the endpoint, so changing either one
// leads to a different directory.
std::string CrashKit::dataDirectory() const {
    std::string path =
        pf::Container::current()->libraryPath() + "/CrashKit/" +
        CRKUtils::SHA1StringFromString(bundleIdentifier(), APIEndpoint().value_or(""));
    std::error_code ignored;
    // The error_code overload does not throw. The path is returned even when the directory could
    // not be created.
    fs::create_directories(path, ignored);
    return path;
}

void CrashKit::removeMarkerFile() {
    std::string marker = reporter().lastCrashMarkerPath();
    // Removing the marker is also the test for it: only the call that deletes it goes on, so later
    // passes and retries do not repeat the news.
    if (::unlink(marker.c_str()) != 0) {
        if (fs::exists(marker)) {
            pf::log("Unable to remove marker file, skipping delegate callbacks - %s",
                    std::strerror(errno));
        }
        return;
    }
    auto pending = reporter().pendingCrashReports();
    // Both callbacks use this one pointer, even if setDelegate() is called in between, so the
    // delegate must outlive the queued calls.
    CrashKitDelegate* target = delegate_;
    if (pending.empty() || target == nullptr)
        return;
    // The identifier is the file name without its extension, "abc" for "abc.cls". The keys are
    // read now, while the file still exists.
    CRKCrashReportBridge bridge{fs::path(pending.back()).stem().string(),
                                reportCustomKeys(pending.back())};
    pf::DispatchQueue::main()->async(
        [this, target] { target->crashkitDidDetectCrashDuringPreviousExecution(*this); });
    auto tell = [this, target, bridge] {
        target->crashkitDidDetectCrashDuringPreviousExecution(*this, bridge);
    };
    if (pf::isMainThread()) {
        pf::DispatchQueue::main()->async(tell);  // keeps the two in order on the main queue
    } else {
        // Holds the processing thread until the delegate returns, so its callbacks finish before
        // any prompt or sending. The same call on the main thread would wait for itself.
        pf::DispatchQueue::main()->sync(tell);
    }
}

}  // namespace crashkit

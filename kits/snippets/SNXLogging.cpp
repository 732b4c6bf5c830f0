/*
 * Keeps two boolean preferences that decide whether messages reach the log. Each switch is read
 * from the store on first use and answered from memory afterwards, so changes made to the file
 * elsewhere go unnoticed. The setters update memory and store together, under the mutex that also
 * guards the reads.
 */
#include "kits/snippets/SNXLogging.h"

#include "kits/snippets/SNXKit.h"
#include "platform/foundation/Container.h"
#include "platform/foundation/Log.h"
#include "platform/foundation/UserDefaults.h"

namespace snx {

namespace {
constexpr const char* kLogEnabled = "SNXLogEnabled";
constexpr const char* kLogChatty = "SNXLogChatty";
}  // namespace

// Allocated once and not deleted, so it stays usable while other statics are destroyed.
SNXLogging& SNXLogging::logger() {
    static SNXLogging* shared = new SNXLogging(pf::Container::current()->preferencesPath() + "/" +
                                               snippadIdentifier() + ".plist");
    return *shared;
}

SNXLogging::SNXLogging(std::string preferencesPath)
    : preferencesPath_(std::move(preferencesPath)) {}

SNXLogging::~SNXLogging() = default;

// Opens the store on first use. Callers hold mutex_, which is not recursive, so this must not lock
// it.
std::shared_ptr<pf::UserDefaults> SNXLogging::defaults() {
    if (!defaults_) {
        defaults_ = pf::UserDefaults::open(preferencesPath_);
    }
    return defaults_;
}

bool SNXLogging::readSwitch(std::optional<bool>& cache, const char* key) {
    std::lock_guard lock(mutex_);
    if (!cache) {
        cache = defaults()->boolForKey(key);
    }
    return *cache;
}

void SNXLogging::writeSwitch(std::optional<bool>& cache, const char* key, bool on) {
    std::lock_guard lock(mutex_);
    cache = on;
    auto store = defaults();
    store->setBool(key, on);
    store->synchronize();
}

bool SNXLogging::loggingEnabled() {
    return readSwitch(enabled_, kLogEnabled);
}

bool SNXLogging::chattyLoggingEnabled() {
    return readSwitch(chatty_, kLogChatty);
}

void SNXLogging::setLoggingEnabled(bool on) {
    writeSwitch(enabled_, kLogEnabled, on);
}

void SNXLogging::setChattyLoggingEnabled(bool on) {
    writeSwitch(chatty_, kLogChatty, on);
}

void SNXLogging::chatty(std::string_view message) {
    if (!loggingEnabled() && !chattyLoggingEnabled()) {
        return;
    }
    // "50%" becomes "50%%".
    std::string doubled;
    doubled.reserve(message.size());
    for (char c : message) {
        doubled += c;
        if (c == '%') {
            doubled += '%';
        }
    }
    pf::logLine(doubled);
}

}  // namespace snx

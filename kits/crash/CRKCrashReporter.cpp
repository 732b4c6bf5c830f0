// Reporter core: folders, enabling, custom keys, user fields and the ring log.
#include "kits/crash/CRKCrashReporter.h"

#include <unistd.h>

#include <algorithm>
#include <filesystem>

#include "kits/crash/CRKCrashSignalHandler.h"
#include "kits/crash/CRKDeviceIdentifiers.h"
#include "kits/crash/CRKExceptionHandler.h"
#include "kits/crash/CRKUUID.h"
#include "kits/crash/CrashAsyncFile.h"
#include "kits/crash/CrashSignalCallback.h"
#include "platform/foundation/Container.h"
#include "platform/foundation/FileManager.h"
#include "platform/foundation/Log.h"
#include "platform/foundation/UserDefaults.h"

namespace crashkit {
namespace {

namespace fs = std::filesystem;

// The first `count` characters (code points) of UTF-8 `text`.
std::string firstCharacters(const std::string& text, std::size_t count) {
    // Bytes of the form 10xxxxxx continue a character, so only the others advance `seen`, and the
    // cut falls just before a character starts. For "aéb" (4 bytes) and count 2, `a` and the first
    // byte of `é` are counted, its second byte is skipped, and `b` stops the loop at 3, which
    // keeps "aé". Shorter text runs to its end and comes back whole.
    std::size_t at = 0;
    for (std::size_t seen = 0; at < text.size(); ++at) {
        if ((static_cast<unsigned char>(text[at]) & 0xc0) != 0x80 && seen++ == count)
            break;
    }
    return text.substr(0, at);
}

}  // namespace

// The published `fields` point into the strings beside them, so the two must live and die
// together. A version is heap-allocated and is not changed once published.
struct CRKCrashReporter::UserVersion {
    std::string identifier, name, email;
    clscrash_user_fields fields{};
};

CRKCrashReporter::CRKCrashReporter(CRKBundleFacts bundle, clscrash_log_writer* state)
    : bundle_(std::move(bundle)), state_(state), startUptime_(pf::Clock::uptime()) {
    auto uuid = CRKUUID::generate();
    sessionIdentifier_ = uuid ? uuid->stringValue() : "";
    // A slash would split the identifier into nested folders, so "a/b" becomes "a_b" and stays one
    // path component.
    std::string folder = bundle_.identifier;
    std::replace(folder.begin(), folder.end(), '/', '_');
    directory_ = pf::Container::current()->cachesPath() + "/" + kCRKVendorPrefix +
                 ".crashreporter.data/" + folder;
    std::error_code ignored;
    fs::remove(logFilePath(), ignored);  // the live log of an earlier run
}

CRKCrashReporter::~CRKCrashReporter() {
    *alive_ = false;
    // Timers go before the join: a timer that still fired could start another sampler after the
    // list had been emptied.
    if (deviceTimer_)
        deviceTimer_->cancel();
    if (externalTimer_)
        externalTimer_->cancel();
    // The samplers use this reporter's tables; they need nothing of the caller's thread.
    joinSamplers();
}

bool CRKCrashReporter::prepareWriter(const std::string& apiKey, pf::Error* error) {
    std::error_code code;
    fs::create_directories(directory_, code);
    // Only a folder that cannot be created is fatal. The permissions call below reuses `code`, but
    // its result is not looked at.
    if (code) {
        if (error)
            *error = pf::Error::posix(code.value());
        return false;
    }
    fs::permissions(directory_, fs::perms(0755), code);
    clscrash_log_writer_set_paths(state_, crashReportPath().c_str(), lastCrashMarkerPath().c_str());
    clscrash_log_writer_init(state_, bundle_.identifier.c_str(), bundle_.version.c_str(),
                             bundle_.shortVersion.c_str(), sessionIdentifier_.c_str(),
                             apiKey.c_str(), pf::Container::current()->documentsPath().c_str());
    CRKDeviceIdentifiers::update(state_, *pf::UserDefaults::standard());
    return true;
}

bool CRKCrashReporter::enableCrashReporterEnableReraise(bool reraise, const std::string& apiKey,
                                                        pf::Error* error) {
    // Registering the signal handler a second time in one process aborts it, so a repeated call
    // has to stop here.
    if (enabled_)
        return true;
    if (!prepareWriter(apiKey, error))
        return false;
    // The handler receives `state_` as its context and can run as soon as it is registered, which
    // is why the paths and session facts are written by prepareWriter first.
    if (!CRKCrashSignalHandler::sharedHandler().registerHandlerWithCallback(
            clscrash_signal_callback, state_, error)) {
        return false;
    }
    startSampling();
    CRKCrashSignalHandler::setEnableReraise(reraise);
    CRKExceptionHandler::install(state_);
    enabled_ = true;
    return true;
}

std::vector<std::string> CRKCrashReporter::pendingCrashReports() const {
    std::vector<std::string> reports;
    std::error_code code;
    // With the error code overload, a folder that does not exist yet gives an empty range instead
    // of an exception, so the answer is simply an empty list.
    for (const auto& entry : fs::directory_iterator(directory_, code)) {
        if (entry.path().extension() == ".cls")
            reports.push_back(entry.path().string());
    }
    // Directory iteration has no defined order; sorting makes the result repeatable.
    std::sort(reports.begin(), reports.end());
    return reports;
}

std::optional<std::string> CRKCrashReporter::loadPendingCrashReportDataAtPath(
    const std::string& path, pf::Error* error) const {
    return pf::FileManager::contentsOfFile(path, error);
}

void CRKCrashReporter::updateWriterWithSettings(const CRKSettings&) {}

void CRKCrashReporter::reportException(std::exception_ptr exception) {
    // The flag is process-wide and lasts for one signal: the signal handler sets it back to true
    // after a signal it did not re-raise.
    CRKCrashSignalHandler::setEnableReraise(false);
    if (clscrash_debug_logging())
        pf::log("[CrashKit] Recording Non-Fatal Exception");
    CRKExceptionHandler::record(state_, exception);
}

void CRKCrashReporter::setMaxKeyValuePairs(std::uint32_t count) {
    std::lock_guard lock(mutex_);
    // The state's own default is the ceiling when it has one, otherwise kDefaultMaxCustomKeys:
    // with a ceiling of 64, a count of 100 gives 64 and 10 gives 10. A count of 0 is stored as 0,
    // which addSessionCustomAttribute takes as "use the default".
    maxKeys_ =
        std::min(count, state_->default_max_custom_keys != 0 ? state_->default_max_custom_keys
                                                             : kDefaultMaxCustomKeys);
    state_->max_custom_keys.store(maxKeys_);
}

void CRKCrashReporter::setLogBufferSize(std::uint32_t bytes) {
    std::lock_guard lock(mutex_);
    // Remembered even without a ring log, because clsLog applies it when it creates one on the
    // first message.
    logSize_ = bytes;
    if (ringLog_)
        ringLog_->setConfiguredSize(bytes);
}

void CRKCrashReporter::addSessionCustomAttribute(const std::string& value, const std::string& key) {
    std::lock_guard lock(mutex_);
    std::string stored = firstCharacters(value, kMaxValueCharacters);
    // A known key is updated in its own slot, so it neither uses up room nor moves
    // `overwriteIndex_`. The value is cut to kMaxValueCharacters, the key is stored as given.
    for (auto& entry : keys_) {
        if (entry.first == key) {
            entry.second = std::move(stored);
            publishKeysLocked();
            return;
        }
    }
    std::uint32_t limit = maxKeys_ != 0 ? maxKeys_ : kDefaultMaxCustomKeys;
    // Once full, new keys replace slots in turn from the front: with a limit of 64, the 65th
    // distinct key takes slot 0, the 66th slot 1, and after slot 63 the index wraps to 0. Key and
    // value are both replaced, so the old key is gone.
    if (keys_.size() >= limit) {
        if (overwriteIndex_ >= limit)
            overwriteIndex_ = 0;
        keys_[overwriteIndex_++] = {key, std::move(stored)};
    } else {
        keys_.emplace_back(key, std::move(stored));
    }
    publishKeysLocked();
}

std::vector<std::pair<std::string, std::string>> CRKCrashReporter::customAttributes() const {
    std::lock_guard lock(mutex_);
    return keys_;
}

// The caller holds `mutex_`. Each change builds a complete new table with its own copies of the
// strings, so later edits to `keys_` cannot disturb what the crash-time code reads.
void CRKCrashReporter::publishKeysLocked() {
    auto next = std::make_unique<KeyTable::Version>();
    for (const auto& [key, value] : keys_) {
        next->records.push_back({next->keep(key), next->keep(value)});
    }
    keyTable_.publish(std::move(next), state_->custom_keys);
}

void CRKCrashReporter::setUserIdentifier(const std::optional<std::string>& value) {
    setUserField(&userIdentifier_, value);
}
void CRKCrashReporter::setUserName(const std::optional<std::string>& value) {
    setUserField(&userName_, value);
}
void CRKCrashReporter::setUserEmail(const std::optional<std::string>& value) {
    setUserField(&userEmail_, value);
}

// Values given before the writer state is prepared are dropped, not kept for later. A nullopt does
// not clear the field: it is published as the text "(null)".
void CRKCrashReporter::setUserField(std::string* field, const std::optional<std::string>& value) {
    std::lock_guard lock(mutex_);
    if (state_->start_time == 0)
        return;  // the writer state is not prepared yet
    *field = value.value_or("(null)");
    // The slot is found from the member's address, so `field` must be one of the three user
    // members; whatever is not the identifier or the name counts as the email.
    userSet_[field == &userIdentifier_ ? 0 : field == &userName_ ? 1 : 2] = true;
    publishUserLocked();
}

void CRKCrashReporter::publishUserLocked() {
    auto next = std::make_unique<UserVersion>();
    next->identifier = userIdentifier_;
    next->name = userName_;
    next->email = userEmail_;
    // A field that was never set is published as null, which keeps it distinct from one set to an
    // empty string.
    next->fields.identifier = userSet_[0] ? next->identifier.c_str() : nullptr;
    next->fields.name = userSet_[1] ? next->name.c_str() : nullptr;
    next->fields.email = userSet_[2] ? next->email.c_str() : nullptr;
    // The state still points at the current version until the store below, so that version is
    // retired, not freed. What is freed here is the one before it, already replaced by the
    // previous publish. The release store makes the filled-in fields visible before the pointer to
    // them.
    retiredUser_ = std::move(user_);
    user_ = std::move(next);
    state_->user.store(&user_->fields, std::memory_order_release);
}

void CRKCrashReporter::clsLog(const std::string& message) {
    std::lock_guard lock(mutex_);
    if (state_->start_time == 0)
        return;
    if (!ringLog_) {
        ringLog_ = std::make_unique<CRKRingLog>(
            logFilePath(), directory_ + "/" + sessionIdentifier_ + ".log", state_);
        ringLog_->setConfiguredSize(logSize_);
    }
    // Messages are stamped with milliseconds since this reporter was constructed, not with wall
    // time: 2.5 seconds after construction gives 2500.
    auto milliseconds = static_cast<std::uint64_t>((pf::Clock::uptime() - startUptime_) * 1000);
    ringLog_->log(milliseconds, message);
}

}  // namespace crashkit

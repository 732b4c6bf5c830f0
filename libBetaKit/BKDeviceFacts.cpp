// Building, keeping and writing the application and device facts.
#include "libBetaKit/BKDeviceFacts.h"

#include <fcntl.h>
#include <unicode/locid.h>
#include <unicode/timezone.h>
#include <unicode/unistr.h>
#include <unistd.h>

#include <memory>

#include "libBetaKit/BKApplicationInformation.h"
#include "libBetaKit/BKDeviceInfo.h"
#include "libBetaKit/BKFileDescriptorPack.h"
#include "libBetaKit/BKLogHook.h"
#include "libBetaKit/BKServiceAddresses.h"
#include "libBetaKit/BetaKitJKDictionary.h"
#include "platform/foundation/Bundle.h"
#include "platform/foundation/Date.h"
#include "platform/foundation/DeviceInfo.h"
#include "platform/foundation/TimeZone.h"
#include "platform/foundation/UserDefaults.h"

namespace {

// Builds the application and device facts on first request, keeps them and writes each set to its
// own file through packFile. One mutex guards all the kept values. The device identifier must be
// set before the first deviceInformation call, since those facts are not built again, whereas
// dropBundleInformation forces a rebuild and a new file. Custom environment entries are joined to
// a copy at each answer.
std::string infoString(const pf::Bundle& bundle, const char* key) {
    const pf::Value* value = bundle.objectForInfoDictionaryKey(key);
    const std::string* text = value ? value->string() : nullptr;
    return text ? *text : std::string();
}

std::string shortStandardZoneName(const pf::TimeZone& zone) {
    icu::UnicodeString identifier = icu::UnicodeString::fromUTF8(zone.identifier());
    std::unique_ptr<icu::TimeZone> icuZone(icu::TimeZone::createTimeZone(identifier));
    icu::UnicodeString name;
    // The false asks for the standard name, so the text does not change with daylight saving.
    icuZone->getDisplayName(false, icu::TimeZone::SHORT, icu::Locale::getDefault(), name);
    std::string text;
    name.toUTF8String(text);
    return text;
}

std::string flatText(const BKValue& value) {
    if (const std::string* text = value.string()) {
        return *text;
    }
    if (const BKNumber* number = value.number()) {
        return std::to_string(number->longLongValue());
    }
    return value.description();
}

}  // namespace

void BKDeviceFacts::dropBundleInformation() {
    std::lock_guard guard(mutex_);
    bundleInfo_ = BKValue();
}

void BKDeviceFacts::setDeviceIdentifier(std::string identifier) {
    std::lock_guard guard(mutex_);
    deviceIdentifier_ = std::move(identifier);
}

void BKDeviceFacts::addCustomEnvironmentInformation(BKValue value, const std::string& key) {
    std::lock_guard guard(mutex_);
    // The dictionary is created with the first entry; until then its nil value tells
    // deviceInformation that there is nothing to add.
    if (!customEnvironment_) {
        customEnvironment_ = BKValue(BetaKitJKDictionary::mutableDictionary());
    }
    customEnvironment_.dictionary()->setObject(std::move(value), key);
}

BKValue BKDeviceFacts::bundleInformation() {
    std::lock_guard guard(mutex_);
    if (!bundleInfo_) {
        bundleInfo_ = buildBundleInformation();
        // Building and writing both happen under the lock, so concurrent first callers produce one
        // build. The answer does not depend on whether the file could be written.
        packFile(kBundleInformationFile, bundleInfo_);
    }
    return bundleInfo_;
}

// Runs with mutex_ held by bundleInformation. The mutex is not recursive, so nothing here may call
// the public methods that lock it.
BKValue BKDeviceFacts::buildBundleInformation() const {
    pf::Bundle bundle = pf::Bundle::main();
    std::string name = infoString(bundle, "CFBundleDisplayName");
    // Each fallback is read only while the name is still empty: with no display name and a
    // CFBundleName of "Demo", the executable's name is not looked up.
    for (const char* fallback : {"CFBundleName", "CFBundleExecutable"}) {
        if (name.empty()) {
            name = infoString(bundle, fallback);
        }
    }
    if (name.empty()) {
        name = "Unknown";
        BKLogLine(
            "BetaKit: Unable to find the application name. To resolve set CFBundleIdentifier, "
            "CFBundleName or CFBundleExecutable");
    }
    auto info = BetaKitJKDictionary::mutableDictionary();
    info->setObject(BKValue::string(infoString(bundle, "CFBundleIdentifier")), "bundle_identifier");
    info->setObject(BKValue::string(name), "app_name");
    info->setObject(BKValue::string(BKApplicationInformation::getApplicationVersion()),
                    "app_version");
    std::optional<std::string> uuid = BKApplicationInformation::bundleUUID();
    // An executable without a UUID keeps the key, with null as its value.
    info->setObject(uuid ? BKValue::string(*uuid) : BKValue::null(), "uuid");
    return info->copy();
}

BKValue BKDeviceFacts::deviceInformation() {
    std::lock_guard guard(mutex_);
    if (!deviceInfo_) {
        deviceInfo_ = buildDeviceInformation();
        packFile(kDeviceInformationFile, deviceInfo_);
    }
    if (!customEnvironment_) {
        return deviceInfo_;
    }
    // The entries go into a copy, which keeps them out of deviceInfo_. Copying the environment as
    // well means that entries added later do not alter an answer already given.
    BKValue answer = deviceInfo_.dictionary()->mutableCopy();
    answer.dictionary()->setObject(customEnvironment_.dictionary()->copy(), "custom_environment");
    return answer;
}

// Also runs with mutex_ held, which is what makes reading deviceIdentifier_ here sound.
BKValue BKDeviceFacts::buildDeviceInformation() const {
    std::optional<std::string> carrier = BKDeviceInfo::carrier();
    std::string macHash = BKDeviceInfo::macAddressSha1();
    pf::TimeZone zone = pf::TimeZone::current();
    std::vector<std::string> languages = pf::Bundle::preferredLanguages();
    // A stored AppleLocale wins over the default locale of ICU.
    std::string locale = pf::UserDefaults::standard()
                             ->stringForKey("AppleLocale")
                             .value_or(icu::Locale::getDefault().getName());
    auto info = BetaKitJKDictionary::mutableDictionary();
    // Without an identifier the key is left out altogether, unlike "carrier", which is then null.
    if (deviceIdentifier_) {
        info->setObject(BKValue::string(*deviceIdentifier_), "udid");
    }
    info->setObject(BKValue::string(BKDeviceInfo::machine()), "device_model");
    info->setObject(BKValue::string(BKDeviceInfo::architecture()), "device_architecture");
    info->setObject(BKValue::string(pf::DeviceInfo::systemName()), "system_name");
    info->setObject(BKValue::string(pf::DeviceInfo::systemVersion()), "os_version");
    info->setObject(carrier ? BKValue::string(*carrier) : BKValue::null(), "carrier");
    info->setObject(BKValue::emptyString(), "firmware");
    info->setObject(BKValue::string(locale), "locale");
    info->setObject(BKValue::string(languages.empty() ? "en" : languages.front()), "language");
    info->setObject(BKValue::string(BKDeviceInfo::connectivityState()), "connection_state");
    info->setObject(BKValue::string(shortStandardZoneName(zone)), "time_zone");
    // The offset is taken for the present moment and kept with the other facts, so it is not
    // refreshed by later calls.
    info->setObject(BKValue::ofLongLong(zone.secondsFromGMT(pf::Date::now())), "time_zone_offset");
    info->setObject(BKValue::string(macHash), "mac_address_sha1");
    return info->copy();
}

bool BKDeviceFacts::packFile(const std::string& name, const BKValue& dictionary) {
    BetaKitJKDictionary* entries = dictionary.dictionary();
    // Nil and empty dictionaries stop here, before any file is touched, so an earlier file of that
    // name stays.
    if (!entries || entries->count() == 0) {
        return false;
    }
    std::string path = BKServiceAddresses::cachePath() + "/" + name;
    // The temporary file lies in the same folder, so the rename below replaces the old file in one
    // step and a reader finds either the old map or the new one, complete.
    std::string temporary = path + ".XXXXXX";
    int fd = ::mkstemp(temporary.data());  // mode 0600: the facts stay the user's
    if (fd < 0) {
        return false;
    }
    // The header announces the number of pairs, so exactly that many keys and values have to
    // follow.
    bool written = BKWriteMapHeader(fd, static_cast<uint32_t>(entries->count()));
    entries->forEach([&](const BKValue& key, const BKValue& object) {
        std::string keyText = flatText(key);
        std::string valueText = flatText(object);
        // After the first failed write the && skips all further ones, though forEach still visits
        // the remaining entries.
        written = written &&
                  BKWriteRaw(fd, keyText.data(), static_cast<uint32_t>(keyText.size())) &&
                  BKWriteRaw(fd, valueText.data(), static_cast<uint32_t>(valueText.size()));
    });
    // close stands first so that it runs even after a failed write; its own failure also counts as
    // a failed file.
    written = ::close(fd) == 0 && written;
    if (!written || ::rename(temporary.c_str(), path.c_str()) != 0) {
        ::unlink(temporary.c_str());
        return false;
    }
    return true;
}

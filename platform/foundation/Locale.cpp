/*
 * Keeps one optional locale override for the whole process behind a mutex, falls back to ICU's
 * default while none is set, and asks ICU for the language and country parts of an identifier.
 */
#include "platform/foundation/Locale.h"

#include <unicode/uloc.h>

#include <mutex>

namespace pf {
namespace {

std::mutex& settingsMutex() {
    static std::mutex m;
    return m;
}

// Callers must hold settingsMutex() for as long as they use the returned reference.
std::optional<Locale>& currentOverride() {
    static std::optional<Locale> locale;
    return locale;
}

template <typename Get>
std::string part(const std::string& identifier, Get get) {
    char buffer[ULOC_FULLNAME_CAPACITY];
    UErrorCode status = U_ZERO_ERROR;
    int32_t n = get(identifier.c_str(), buffer, sizeof buffer, &status);
    // The length comes from ICU's return value, so a result that fills the buffer without a
    // terminator is still read correctly.
    return U_FAILURE(status) ? std::string() : std::string(buffer, static_cast<size_t>(n));
}

}  // namespace

Locale::Locale(std::string identifier) : identifier_(std::move(identifier)) {}

Locale Locale::current() {
    std::lock_guard lock(settingsMutex());
    if (currentOverride()) {
        return *currentOverride();
    }
    return Locale(uloc_getDefault());
}

std::optional<Locale> Locale::setCurrent(std::optional<Locale> locale) {
    std::lock_guard lock(settingsMutex());
    // After the swap the parameter holds the previous override, nullopt if there was none.
    std::swap(currentOverride(), locale);
    return locale;
}

std::string Locale::languageCode() const {
    return part(identifier_, uloc_getLanguage);
}
std::string Locale::countryCode() const {
    return part(identifier_, uloc_getCountry);
}

}  // namespace pf

// The analytics kit's utilities.
#include "kits/analytics/TallyUtil.h"

#include <cxxabi.h>
#include <sys/xattr.h>

#include <algorithm>
#include <atomic>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <limits>
#include <memory>
#include <mutex>
#include <typeinfo>

#include "platform/foundation/DeviceInfo.h"
#include "platform/foundation/Log.h"
#include "platform/foundation/NumberFormatter.h"
#include "platform/foundation/UTF16.h"

namespace {

// Gives the analytics kit its logging, error reports, version number and screen geometry. The two
// switches are atomics that can be read without a lock; log() needs only the first, while the
// handleException overloads need both. The cached version and the interface provider each sit
// behind their own mutex in a static built on first use. The orientation helpers ask that provider
// on each call unless the caller passes an orientation name.
std::atomic<bool> debugLog{false};
std::atomic<bool> showErrors{false};

// The number belongs to the text beside it; 0 means that nothing has been parsed yet.
struct VersionCache {
    std::mutex mutex;
    std::string text;
    int32_t number = 0;
};

VersionCache& versionCache() {
    static VersionCache cache;
    return cache;
}

struct InterfaceSource {
    std::mutex mutex;
    TallyUtil::InterfaceStateProvider provider;
};

InterfaceSource& interfaceSource() {
    static InterfaceSource source;
    return source;
}

TallyUtil::InterfaceState interfaceState() {
    std::lock_guard lock(interfaceSource().mutex);
    // The provider runs with the mutex held, and the mutex is not recursive, so a provider must
    // not call isIPad(), the orientation helpers or setInterfaceStateProvider().
    return interfaceSource().provider ? interfaceSource().provider() : TallyUtil::InterfaceState{};
}

bool reportsErrors() {
    return debugLog && showErrors;
}

std::string typeName(const std::type_info& type) {
    int status = 0;
    // The demangler allocates its result with malloc, hence std::free as the deleter. The text is
    // copied into the returned string before that buffer goes, and the raw name stands in when
    // demangling fails.
    std::unique_ptr<char, void (*)(void*)> name(
        abi::__cxa_demangle(type.name(), nullptr, nullptr, &status), std::free);
    return status == 0 && name ? name.get() : type.name();
}

// A version component read the way the platform reads an integer from text: leading blanks,
// a sign and digits, stopping at anything else; saturating instead of overflowing.
int64_t componentValue(std::string_view part) {
    size_t i = part.find_first_not_of(" \t\n");
    if (i == std::string_view::npos) {
        return 0;
    }
    bool negative = part[i] == '-';
    if (part[i] == '-' || part[i] == '+') {
        ++i;
    }
    int64_t value = 0;
    constexpr int64_t kMax = std::numeric_limits<int32_t>::max();
    for (; i < part.size() && part[i] >= '0' && part[i] <= '9'; ++i) {
        // Capping after each digit keeps the multiplication far from overflow. The cap is one
        // above the int32 maximum so that -2147483648 can still be formed; the positive side is
        // cut back below, so "99999999999" gives 2147483647.
        value = std::min<int64_t>(value * 10 + (part[i] - '0'), kMax + 1);
    }
    value = negative ? -value : std::min(value, kMax);
    return value;
}

int32_t versionNumber(std::string_view text) {
    int64_t sum = 0;
    int64_t weight = 10000;
    for (int position = 0; position < 3 && weight > 0; ++position, weight /= 100) {
        size_t dot = text.find('.');
        sum += componentValue(text.substr(0, dot)) * weight;  // |component| <= 2^31: no overflow
        // Without a dot, the substr above has already taken all the remaining text, so "6" ends
        // here with 60000.
        if (dot == std::string_view::npos) {
            break;
        }
        text.remove_prefix(dot + 1);
    }
    constexpr int64_t kMin = std::numeric_limits<int32_t>::min();
    constexpr int64_t kMax = std::numeric_limits<int32_t>::max();
    // The weighted sum can leave the int32 range: "300000" gives 3000000000, which is returned as
    // 2147483647.
    return static_cast<int32_t>(std::clamp(sum, kMin, kMax));
}

// Compares without regard to case. The name must be set, since it is dereferenced unchecked; the
// callers test it first.
bool namesOrientation(std::optional<std::string_view> name, std::string_view orientation) {
    return pf::UTF16::lowercase(*name) == pf::UTF16::lowercase(orientation);
}

}  // namespace

void TallyUtil::setDebugLogEnabled(bool enabled) {
    debugLog = enabled;
}

bool TallyUtil::isDebugLogEnabled() {
    return debugLog;
}

void TallyUtil::setShowErrorInLogEnabled(bool enabled) {
    showErrors = enabled;
}

bool TallyUtil::isShowErrorInLogEnabled() {
    return showErrors;
}

void TallyUtil::log(const char* format, ...) {
    if (!debugLog) {
        return;
    }
    va_list args;
    va_start(args, format);
    char small[512];
    // A call to vsnprintf uses up its argument list, so the first pass works on a copy and leaves
    // args for a possible second pass.
    va_list copy;
    va_copy(copy, args);
    int length = std::vsnprintf(small, sizeof small, format, copy);
    va_end(copy);
    // vsnprintf returns the full length without the terminator, so up to 511 characters fit in the
    // small buffer and longer lines are formatted again. A negative result is a formatting error
    // and writes nothing.
    if (length >= 0 && static_cast<size_t>(length) >= sizeof small) {
        // One extra byte makes room for the terminator, which the resize then cuts off.
        std::string line(static_cast<size_t>(length) + 1, '\0');
        std::vsnprintf(line.data(), line.size(), format, args);
        line.resize(static_cast<size_t>(length));
        pf::logLine(line);
    } else if (length >= 0) {
        pf::logLine(small);
    }
    va_end(args);
}

void TallyUtil::handleException(const std::exception& exception) {
    if (!reportsErrors()) {
        return;
    }
    pf::logLine("Tally: Caught Exception in Tally Analytics Code");
    pf::logLine("Tally: -----------------------------------------");
    pf::logLine("Tally: Name:" + exceptionName(exception) + " Reason:" + exception.what());
    pf::logLine("Tally: (null)");
}

std::string TallyUtil::exceptionName(const std::exception& exception) {
    // typeid on a reference to a polymorphic class gives the dynamic type, so a runtime_error
    // caught as std::exception keeps its own name.
    return typeName(typeid(exception));
}

void TallyUtil::handleException(const pf::Error& error) {
    if (!reportsErrors()) {
        return;
    }
    pf::logLine("Tally: Caught Error in Tally Analytics Code");
    pf::logLine("Tally: -----------------------------------------");
    pf::logLine("Tally: Code:" + std::to_string(error.code) + " Domain:" + error.domain);
    pf::logLine("Tally: " + pf::Value(error.userInfo).debugDescription());
}

void TallyUtil::handleException(std::string_view description) {
    if (!reportsErrors()) {
        return;
    }
    pf::logLine("Tally: Caught Error in Tally Analytics Code");
    pf::logLine("Tally: " + std::string(description));
}

void TallyUtil::handleException(std::exception_ptr exception) {
    if (!exception) {
        return;
    }
    // The type held by an exception_ptr only shows when it is rethrown, so it is thrown here and
    // sorted by the handlers, the last of which stops anything else from escaping.
    try {
        std::rethrow_exception(exception);
    } catch (const std::exception& e) {
        handleException(e);
    } catch (const pf::Error& e) {
        handleException(e);
    } catch (...) {
        handleException(std::string_view("an exception of unknown type"));
    }
}

int32_t TallyUtil::getSystemVersionAsAnInteger() {
    std::string text = pf::DeviceInfo::systemVersion();
    VersionCache& cache = versionCache();
    std::lock_guard lock(cache.mutex);
    // The system's text is fetched on each call but parsed again only when it differs from the
    // cached one or the cached number is 0.
    if (cache.number == 0 || cache.text != text) {
        cache.text = text;
        cache.number = versionNumber(text);
    }
    return cache.number;
}

bool TallyUtil::addSkipBackupAttributeToItemAtPath(const std::string& path) {
    if (getSystemVersionAsAnInteger() <= 50000) {
        return false;
    }
    const uint8_t on = 1;
    // The flags value 0 creates the attribute or replaces an existing one, so marking a file twice
    // does no harm.
    return ::setxattr(path.c_str(), kSkipBackupAttribute, &on, 1, 0) == 0;
}

void TallyUtil::setInterfaceStateProvider(InterfaceStateProvider provider) {
    std::lock_guard lock(interfaceSource().mutex);
    interfaceSource().provider = std::move(provider);
}

int TallyUtil::statusBarOrientation() {
    return interfaceState().statusBarOrientation;
}

bool TallyUtil::isIPad() {
    return interfaceState().pad;
}

std::string TallyUtil::getCanvasOrientation() {
    // Any status bar value other than 2, 3 or 4 ends up as "portrait".
    if (canvasInLandscapeRight()) {
        return "landscapeRight";
    }
    if (canvasInLandscapeLeft()) {
        return "landscapeLeft";
    }
    return canvasInPortraitUpsideDown() ? "portraitUpsideDown" : "portrait";
}

bool TallyUtil::canvasInLandscapeRight(std::optional<std::string_view> orientation) {
    // A given name decides alone: "portrait" yields false here even while the status bar reports
    // 3.
    return orientation ? namesOrientation(orientation, "landscapeRight")
                       : statusBarOrientation() == 3;
}

bool TallyUtil::canvasInLandscapeLeft(std::optional<std::string_view> orientation) {
    return orientation ? namesOrientation(orientation, "landscapeLeft")
                       : statusBarOrientation() == 4;
}

bool TallyUtil::canvasInPortraitUpsideDown(std::optional<std::string_view> orientation) {
    return orientation ? namesOrientation(orientation, "portraitUpsideDown")
                       : statusBarOrientation() == 2;
}

bool TallyUtil::canvasInLandscape(std::optional<std::string_view> orientation) {
    return canvasInLandscapeRight(orientation) || canvasInLandscapeLeft(orientation);
}

pf::Rect TallyUtil::screenBounds(std::optional<std::string_view> orientation) {
    bool pad = isIPad();
    double shortSide = pad ? 768 : 320;
    double longSide = pad ? 1024.1 : 480.1;
    if (canvasInLandscape(orientation)) {
        return {0, 0, longSide, shortSide};
    }
    return {0, 0, shortSide, longSide};
}

std::optional<double> TallyUtil::convertStrToNum(std::string_view text) {
    pf::NumberFormatter formatter;
    return formatter.number(text);
}

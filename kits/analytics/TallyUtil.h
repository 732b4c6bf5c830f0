// TallyUtil: the analytics kit's log switches and exception handler, the system version as a
// number, the backup exclusion of the kit's files, and device-type and orientation helpers.
#pragma once

#include <cstdint>
#include <exception>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "platform/foundation/Error.h"
#include "platform/graphics/Geometry.h"

class TallyUtil {
  public:
    // What the interface layer says about the device: tablet or not, and the status bar's
    // orientation (1 portrait, 2 upside down, 3 landscape right, 4 landscape left).
    struct InterfaceState {
        bool pad = false;
        int statusBarOrientation = 1;
    };
    using InterfaceStateProvider = std::function<InterfaceState()>;

    static void setDebugLogEnabled(bool enabled);
    static bool isDebugLogEnabled();
    static void setShowErrorInLogEnabled(bool enabled);
    static bool isShowErrorInLogEnabled();
    // Writes a line only while debug logging is on.
    static void log(const char* format, ...) __attribute__((format(printf, 1, 2)));

    // Reports a caught failure (both switches on) and never rethrows.
    static void handleException(const std::exception& exception);
    static void handleException(const pf::Error& error);
    static void handleException(std::string_view description);
    static void handleException(std::exception_ptr exception);
    // The exception's type, readable ("std::runtime_error").
    static std::string exceptionName(const std::exception& exception);

    // The device's system version as major * 10000 + minor * 100 + patch.
    static int32_t getSystemVersionAsAnInteger();
    // Marks the file as not to be backed up; false on systems up to 5.0 or when the
    // attribute cannot be set.
    static bool addSkipBackupAttributeToItemAtPath(const std::string& path);
    static constexpr const char* kSkipBackupAttribute = "user.com.apple.MobileBackup";

    // Where device type and orientation come from; by default a phone held upright.
    static void setInterfaceStateProvider(InterfaceStateProvider provider);
    static bool isIPad();
    static std::string getCanvasOrientation();
    static bool canvasInLandscapeRight(std::optional<std::string_view> orientation = {});
    static bool canvasInLandscapeLeft(std::optional<std::string_view> orientation = {});
    static bool canvasInPortraitUpsideDown(std::optional<std::string_view> orientation = {});
    static bool canvasInLandscape(std::optional<std::string_view> orientation = {});
    static pf::Rect screenBounds(std::optional<std::string_view> orientation = {});

    // The text as a decimal number in the current locale; nullopt when it is none.
    static std::optional<double> convertStrToNum(std::string_view text);
    // Adds `object` unless the set holds it; true when it was added.
    template <typename Set, typename T>
    static bool addToSet(Set& set, T&& object) {
        return set.insert(std::forward<T>(object)).second;
    }

  private:
    static int statusBarOrientation();
};

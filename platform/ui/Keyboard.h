// The on-screen keyboard's notifications. A desktop has no on-screen keyboard: when a text
// view or field becomes first responder the will-show and did-show notifications are posted at
// once with an end frame of zero height at the bottom of the screen (so a screen that lays out
// above the keyboard's top keeps its whole height); resigning posts will-hide and did-hide
// with the same frame.
#pragma once

#include "platform/graphics/Geometry.h"

namespace pf::ui {

inline constexpr const char* kKeyboardWillShowNotification = "UIKeyboardWillShowNotification";
inline constexpr const char* kKeyboardDidShowNotification = "UIKeyboardDidShowNotification";
inline constexpr const char* kKeyboardWillHideNotification = "UIKeyboardWillHideNotification";
inline constexpr const char* kKeyboardDidHideNotification = "UIKeyboardDidHideNotification";
// User information: the frames as the platform's rectangle strings ("{{x, y}, {w, h}}") in
// screen coordinates, and the animation duration in seconds. The end frame also travels as a
// pf::Rect in the notification's payload.
inline constexpr const char* kKeyboardFrameBeginUserInfoKey = "UIKeyboardFrameBeginUserInfoKey";
inline constexpr const char* kKeyboardFrameEndUserInfoKey = "UIKeyboardFrameEndUserInfoKey";
inline constexpr const char* kKeyboardAnimationDurationUserInfoKey =
    "UIKeyboardAnimationDurationUserInfoKey";

class Keyboard {
  public:
    static bool isShown();
    // The frame posted with the notifications.
    static Rect endFrame();
    // Called by the text input views as they become or stop being first responder.
    static void show();
    static void hide();
};

}  // namespace pf::ui

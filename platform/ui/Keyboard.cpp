// Posting the keyboard notifications.
#include "platform/ui/Keyboard.h"

#include <cstdio>

#include "platform/foundation/NotificationCenter.h"
#include "platform/ui/Device.h"

namespace pf::ui {

namespace {
// Both show() and hide() return early when this already holds their value, so will/did pairs for
// showing and hiding alternate however often they are called.
bool gShown = false;

std::string rectString(const Rect& r) {
    char buffer[128];
    std::snprintf(buffer, sizeof buffer, "{{%g, %g}, {%g, %g}}", r.x, r.y, r.width, r.height);
    return buffer;
}

void post(const char* name) {
    Rect frame = Keyboard::endFrame();
    Value::Dictionary info{{kKeyboardFrameBeginUserInfoKey, rectString(frame)},
                           {kKeyboardFrameEndUserInfoKey, rectString(frame)},
                           {kKeyboardAnimationDurationUserInfoKey, 0.0}};
    NotificationCenter::defaultCenter().post({name, nullptr, Value(std::move(info)), frame});
}
}  // namespace

bool Keyboard::isShown() {
    return gShown;
}

Rect Keyboard::endFrame() {
    Rect screen = Device::screenBounds();
    // A 1024 by 768 screen gives {0, 768, 1024, 0}: the top edge lies on the screen's bottom edge
    // and covers nothing.
    return {0, screen.height, screen.width, 0};
}

void Keyboard::show() {
    if (gShown)
        return;
    // Set before posting, so an observer asking isShown() during the post gets true and a nested
    // show() posts nothing.
    gShown = true;
    post(kKeyboardWillShowNotification);
    post(kKeyboardDidShowNotification);
}

void Keyboard::hide() {
    if (!gShown)
        return;
    gShown = false;
    post(kKeyboardWillHideNotification);
    post(kKeyboardDidHideNotification);
}

}  // namespace pf::ui

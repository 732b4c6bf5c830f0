// Focus moves between text inputs and the keyboard notifications.
#include "platform/ui/TextInputFocus.h"

#include "platform/ui/Keyboard.h"
#include "platform/ui/Responder.h"

namespace pf::ui {

namespace {
bool gSwitching = false;
}

bool becomeTextInputResponder(const std::function<bool()>& become) {
    gSwitching = true;
    bool became = become();
    gSwitching = false;
    if (became)
        Keyboard::show();
    else if (!Responder::firstResponder())
        Keyboard::hide();  // the old input let go, and nothing took its place
    return became;
}

void textInputResigned() {
    if (!gSwitching)
        Keyboard::hide();
}

}  // namespace pf::ui

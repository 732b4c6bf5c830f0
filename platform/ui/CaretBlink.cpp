// The caret's blink: one timer for the one input being edited.
#include "platform/ui/CaretBlink.h"

#include <memory>

#include "platform/ui/DelayedPerform.h"
#include "platform/ui/View.h"
#include "platform/ui/Window.h"

namespace pf::ui {

namespace {

struct State {
    std::weak_ptr<View> input;
    const View* inputAddress = nullptr;
    Rect caret;
    bool visible = true;
    std::shared_ptr<PerformRequest> next;
};

State& state() {
    static State s;
    return s;
}

void toggle() {
    State& s = state();
    s.next.reset();
    auto input = s.input.lock();
    if (!input || !input->isFirstResponder())
        return;
    s.visible = !s.visible;
    // The input draws again and re-arms the blink from its drawRect.
    input->setNeedsDisplayInRect(s.caret);
}

}  // namespace

bool CaretBlink::shown(View& input, const Rect& caret) {
    Window* window = input.window();
    // Pictures and windows off the desktop show a steady caret.
    if (!window || !window->tracksDirtyArea())
        return true;
    State& s = state();
    if (s.inputAddress != &input || s.caret != caret) {
        s.input = input.weak_from_this();
        s.inputAddress = &input;
        s.caret = caret;
        s.visible = true;
        if (s.next)
            s.next->cancel();
        s.next.reset();
    }
    if (!s.next)
        s.next = performAfterDelay(kInterval, [] { toggle(); });
    return s.visible;
}

}  // namespace pf::ui

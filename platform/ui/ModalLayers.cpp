// Which window layers are modal, and whether the first responder lies under one.
#include "platform/ui/ModalLayers.h"

#include <algorithm>
#include <vector>

#include "platform/ui/Responder.h"
#include "platform/ui/View.h"
#include "platform/ui/Window.h"

namespace pf::ui {

namespace {

// Decides whether input is blocked by comparing positions among a window's direct subviews, where
// a later one lies above an earlier one. Layers are registered as weak references, so the list
// keeps none alive, and a layer counts only while it is shown in the same window as the view asked
// about.
std::vector<std::weak_ptr<View>>& modalLayers() {
    static std::vector<std::weak_ptr<View>> layers;
    return layers;
}

// The window's own subview that holds `view`, or null when `view` is in no window.
const View* windowLevelAncestor(const View& view) {
    const View* at = &view;
    while (at->superview() && !dynamic_cast<const Window*>(at->superview())) {
        at = at->superview();
    }
    return at->superview() ? at : nullptr;
}

}  // namespace

void addModalLayer(const std::shared_ptr<View>& layer) {
    auto& layers = modalLayers();
    // Nothing unregisters a layer; entries of destroyed ones are dropped here, at the next
    // registration.
    std::erase_if(layers, [](const std::weak_ptr<View>& known) { return known.expired(); });
    layers.push_back(layer);
}

bool isUnderModalLayer(const View& view) {
    const View* holder = windowLevelAncestor(view);
    if (!holder) {
        return false;
    }
    const auto& order = holder->superview()->subviews();
    auto position = [&order](const View* subview) {
        return std::find_if(
                   order.begin(), order.end(),
                   [subview](const std::shared_ptr<View>& in) { return in.get() == subview; }) -
               order.begin();
    };
    const auto below = position(holder);
    for (const auto& known : modalLayers()) {
        auto layer = known.lock();
        // The shared superview also guarantees that position() finds the layer. With subviews
        // [content, alert, popover], a view in the alert is not covered by the alert itself (1 > 1
        // fails) but is by the popover (2 > 1).
        if (layer && layer.get() != holder && layer->superview() == holder->superview() &&
            !layer->isHidden() && position(layer.get()) > below) {
            return true;
        }
    }
    return false;
}

Responder* inputResponder() {
    Responder* responder = Responder::firstResponder();
    auto* view = dynamic_cast<View*>(responder);
    return view && isUnderModalLayer(*view) ? nullptr : responder;
}

}  // namespace pf::ui

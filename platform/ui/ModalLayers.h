// Private to platform/ui: the layers laid over a window that take input from what lies under
// them (alerts and sheets, popovers, presented controllers), and the responder that typing
// reaches while one is up.
#pragma once

#include <memory>

namespace pf::ui {

class Responder;
class View;

// `layer` is about to go into a window as one of its own subviews; it covers what was there
// before it for as long as it stays shown there.
void addModalLayer(const std::shared_ptr<View>& layer);
// A modal layer is shown in `view`'s window above the window's subview that holds `view`.
bool isUnderModalLayer(const View& view);
// The first responder, or null while a modal layer covers it: keys, input-method text and
// the edit menu never reach a view the person cannot see. It stays first responder and takes
// them again once the layer is gone.
Responder* inputResponder();

}  // namespace pf::ui

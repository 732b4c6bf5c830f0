// Private to platform/ui: keeps the keyboard up while focus moves from one text input to
// another, and brings it up or down when focus enters or leaves text input.
#pragma once

#include <functional>

namespace pf::ui {

class Responder;

// Runs `become` (the base class's becomeFirstResponder) for a text input; the keyboard shows
// when it succeeds, without a hide in between when another text input had focus.
bool becomeTextInputResponder(const std::function<bool()>& become);
// Hides the keyboard unless a text input is taking focus at this moment.
void textInputResigned();

}  // namespace pf::ui

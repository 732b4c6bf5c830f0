// Default responder behaviour: pass touches along the chain; one first responder.
#include "platform/ui/Responder.h"

#include "platform/ui/UndoManager.h"

namespace pf::ui {

namespace {
// Touches, key presses and undo lookups each call the same method on nextResponder(), so they
// climb until an override takes them or the chain ends. Focus is one pointer for the whole
// process, which does not own its responder; the destructor clears it so that it cannot dangle.
Responder* gFirstResponder = nullptr;
}

Responder::~Responder() {
    if (gFirstResponder == this) {
        gFirstResponder = nullptr;
    }
}

void Responder::touchesBegan(const TouchSet& touches, const Event& event) {
    if (auto* next = nextResponder())
        next->touchesBegan(touches, event);
}
void Responder::touchesMoved(const TouchSet& touches, const Event& event) {
    if (auto* next = nextResponder())
        next->touchesMoved(touches, event);
}
void Responder::touchesEnded(const TouchSet& touches, const Event& event) {
    if (auto* next = nextResponder())
        next->touchesEnded(touches, event);
}
void Responder::touchesCancelled(const TouchSet& touches, const Event& event) {
    if (auto* next = nextResponder())
        next->touchesCancelled(touches, event);
}

bool Responder::becomeFirstResponder() {
    if (!canBecomeFirstResponder()) {
        return false;
    }
    // The holder is asked before the pointer moves: if it refuses, focus stays where it was and
    // the caller gets false. A responder that is already first is not asked to resign to itself.
    if (gFirstResponder && gFirstResponder != this && !gFirstResponder->resignFirstResponder()) {
        return false;
    }
    gFirstResponder = this;
    return true;
}

bool Responder::resignFirstResponder() {
    if (gFirstResponder == this) {
        gFirstResponder = nullptr;
    }
    return true;
}

bool Responder::isFirstResponder() const {
    return gFirstResponder == this;
}

Responder* Responder::firstResponder() {
    return gFirstResponder;
}

void Responder::insertText(const std::string&) {}

bool Responder::keyPressed(const KeyPress& press) {
    auto* next = nextResponder();
    return next && next->keyPressed(press);
}

// The nearest override up the chain wins, so a responder can keep its own undo history.
UndoManager* Responder::undoManager() const {
    if (auto* next = nextResponder())
        return next->undoManager();
    return &applicationUndoManager();
}

}  // namespace pf::ui

// The responder chain: touches not handled by a view go to its next responder (its controller,
// then its superview, then the window).
#pragma once

#include <memory>
#include <vector>

#include "platform/ui/Touch.h"

namespace pf::ui {

struct KeyPress;
class UndoManager;

class Responder {
  public:
    Responder() = default;
    // Views and controllers are identities in a tree: a copy would share the original's
    // subviews and detach them when it goes.
    Responder(const Responder&) = delete;
    Responder& operator=(const Responder&) = delete;
    virtual ~Responder();
    virtual Responder* nextResponder() const { return nullptr; }

    // By default each passes the touches on to the next responder.
    virtual void touchesBegan(const TouchSet& touches, const Event& event);
    virtual void touchesMoved(const TouchSet& touches, const Event& event);
    virtual void touchesEnded(const TouchSet& touches, const Event& event);
    virtual void touchesCancelled(const TouchSet& touches, const Event& event);

    virtual bool canBecomeFirstResponder() const { return false; }
    // Overridden by the text input views, which ask their delegates first.
    virtual bool becomeFirstResponder();
    virtual bool resignFirstResponder();
    bool isFirstResponder() const;
    static Responder* firstResponder();
    // Text typed while this responder is first; the text input views override it.
    virtual void insertText(const std::string& text);
    virtual void deleteBackward() {}
    // A key pressed while this responder is first; by default it passes to the next
    // responder. False when nothing used it.
    virtual bool keyPressed(const KeyPress& press);
    // The undo manager edits register with: the next responder's, and at the end of the chain
    // the application's one.
    virtual UndoManager* undoManager() const;
};

}  // namespace pf::ui

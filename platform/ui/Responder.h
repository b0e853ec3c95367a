// Responders: objects that take touches and can pass them on along the
// responder chain (view, its view controller, the superview, ..., the window).
#pragma once

#include "platform/ui/Touch.h"

namespace ui {

class Responder {
public:
    virtual ~Responder() = default;

    // The next responder in the chain, or null at its end.
    virtual Responder* nextResponder() const { return nullptr; }

    // Touch handlers. The default passes the touches to the next responder.
    virtual void touchesBegan(const TouchSet& touches, const Event& event);
    virtual void touchesMoved(const TouchSet& touches, const Event& event);
    virtual void touchesEnded(const TouchSet& touches, const Event& event);
    virtual void touchesCancelled(const TouchSet& touches, const Event& event);

    // The keyboard focus. Only responders that accept it (text fields) become
    // first responder; there is one first responder at a time.
    virtual bool canBecomeFirstResponder() const { return false; }
    virtual bool becomeFirstResponder() { return false; }
    virtual bool resignFirstResponder() { return true; }
    virtual bool isFirstResponder() const { return false; }
};

}  // namespace ui

// Widgets do not own their delegates, and a delegate may go away inside one of its own
// callbacks (a screen that pops itself from its alert's button). Every delegate base carries a
// liveness token that dies with the delegate; a widget holds its delegate through a
// WeakDelegate, which answers null from then on. Check it before each call.
#pragma once

#include <memory>

namespace pf::ui {

class DelegateLiveness {
  public:
    DelegateLiveness() = default;
    // A copy is another delegate, with a token of its own.
    DelegateLiveness(const DelegateLiveness&) {}
    DelegateLiveness& operator=(const DelegateLiveness&) { return *this; }
    std::weak_ptr<const void> livenessToken() const { return token_; }

  protected:
    ~DelegateLiveness() = default;

  private:
    std::shared_ptr<const bool> token_ = std::make_shared<const bool>(true);
};

template <class Delegate>
class WeakDelegate {
  public:
    WeakDelegate() = default;
    WeakDelegate(Delegate* delegate) { *this = delegate; }  // NOLINT: a plain pointer assigns
    WeakDelegate& operator=(Delegate* delegate) {
        delegate_ = delegate;
        token_ = delegate ? static_cast<const DelegateLiveness&>(*delegate).livenessToken()
                          : std::weak_ptr<const void>();
        return *this;
    }
    // The delegate while it lives, else null.
    Delegate* get() const { return token_.expired() ? nullptr : delegate_; }
    operator Delegate*() const { return get(); }  // NOLINT: reads like the pointer it replaces
    Delegate* operator->() const { return get(); }

  private:
    Delegate* delegate_ = nullptr;
    std::weak_ptr<const void> token_;
};

}  // namespace pf::ui

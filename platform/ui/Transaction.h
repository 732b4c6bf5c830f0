// Layer transactions: nested groups of layer changes that give their animations a duration and
// a timing function, can switch implicit animations off, and run a completion once every
// animation added inside them has finished on pf::Clock.
#pragma once

#include <functional>

#include "platform/ui/LayerAnimation.h"

namespace pf::ui {

class Transaction {
  public:
    static constexpr double kDefaultDuration = 0.25;

    static void begin();
    // Ends the innermost transaction; its completion is scheduled for when its animations end
    // (at once on the main queue when it added none).
    static void commit();

    // The innermost open transaction's settings, inherited from the enclosing ones; outside any
    // transaction the defaults (actions on, 0.25 s, the default curve).
    static bool disableActions();
    static void setDisableActions(bool disable);
    static double animationDuration();
    static void setAnimationDuration(double seconds);
    static TimingFunction animationTimingFunction();
    static void setAnimationTimingFunction(const TimingFunction& function);
    static void setCompletionBlock(std::function<void()> completion);

    // Called by layers: an animation ending at clock time `end` was added.
    static void noteAnimationEnd(double end);
};

// A transaction for the lifetime of the object, with actions disabled when asked.
class TransactionScope {
  public:
    explicit TransactionScope(bool disableActions = false) {
        Transaction::begin();
        if (disableActions)
            Transaction::setDisableActions(true);
    }
    ~TransactionScope() { Transaction::commit(); }
    TransactionScope(const TransactionScope&) = delete;
    TransactionScope& operator=(const TransactionScope&) = delete;
};

}  // namespace pf::ui

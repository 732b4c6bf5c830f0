// Layer transactions: a stack of settings and completions.
#include "platform/ui/Transaction.h"

#include <algorithm>
#include <optional>
#include <vector>

#include "platform/dispatch/Clock.h"
#include "platform/ui/DelayedPerform.h"

namespace pf::ui {

namespace {

// Keeps one level of settings for each open transaction on a process-wide stack. Setters write to
// the top level and do nothing when the stack is empty, while getters search from the top down. An
// unset optional means "inherit", so an explicit false in an inner level still overrides true in
// an outer one. Animation ends are noted on the top level, and commit uses the latest to time the
// completion.
struct Level {
    std::optional<bool> disableActions;
    std::optional<double> duration;
    std::optional<TimingFunction> timing;
    std::function<void()> completion;
    double lastEnd = 0;
};

std::vector<Level>& stack() {
    static std::vector<Level> levels;
    return levels;
}

// `field` is a pointer to one of Level's optional members, so one search serves every setting.
template <typename T, typename Field>
T inherited(Field field, T fallback) {
    auto& levels = stack();
    for (auto it = levels.rbegin(); it != levels.rend(); ++it)
        if ((*it).*field)
            return *((*it).*field);
    return fallback;
}

}  // namespace

void Transaction::begin() {
    stack().push_back(Level{});
}

void Transaction::commit() {
    auto& levels = stack();
    if (levels.empty())
        return;
    Level level = std::move(levels.back());
    levels.pop_back();
    // The enclosing level takes over the end time, so its own completion also waits for animations
    // added in nested transactions.
    if (!levels.empty())
        levels.back().lastEnd = std::max(levels.back().lastEnd, level.lastEnd);
    if (!level.completion)
        return;
    // With an end at 10.25 and the clock at 10, the wait is 0.25; a level without animations has
    // end 0, which clamps to no wait.
    double wait = std::max(0.0, level.lastEnd - Clock::uptime());
    performAfterDelay(wait, std::move(level.completion));
}

bool Transaction::disableActions() {
    return inherited(&Level::disableActions, false);
}

void Transaction::setDisableActions(bool disable) {
    if (!stack().empty())
        stack().back().disableActions = disable;
}

double Transaction::animationDuration() {
    return inherited(&Level::duration, kDefaultDuration);
}

void Transaction::setAnimationDuration(double seconds) {
    if (!stack().empty())
        stack().back().duration = seconds;
}

TimingFunction Transaction::animationTimingFunction() {
    return inherited(&Level::timing, TimingFunction::named(kTimingFunctionDefault));
}

void Transaction::setAnimationTimingFunction(const TimingFunction& function) {
    if (!stack().empty())
        stack().back().timing = function;
}

void Transaction::setCompletionBlock(std::function<void()> completion) {
    if (!stack().empty())
        stack().back().completion = std::move(completion);
}

void Transaction::noteAnimationEnd(double end) {
    if (!stack().empty())
        stack().back().lastEnd = std::max(stack().back().lastEnd, end);
}

}  // namespace pf::ui

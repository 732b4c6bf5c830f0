// Undo groups and stacks.
#include "platform/ui/UndoManager.h"

#include <algorithm>
#include <cassert>

#include "platform/foundation/NotificationCenter.h"

namespace pf::ui {

// Keeps undo and redo steps as groups of closures. A registration goes into the innermost open
// group, or into one opened just for it; closing a nested group folds it into its parent, and
// closing the outermost one pushes it onto a stack. Undo and redo pop a step, run its closures and
// gather what they register in a fresh group, which lands on the opposite stack.
UndoManager& applicationUndoManager() {
    static UndoManager application;
    return application;
}

void UndoManager::post(const char* name) {
    NotificationCenter::defaultCenter().post(name, this);
}

void UndoManager::beginUndoGrouping() {
    open_.emplace_back();
    // The new group is already counted, so a size of 1 means the outermost one was just opened.
    if (open_.size() == 1 && !undoing_ && !redoing_)
        post(kUndoManagerCheckpointNotification);
    post(kUndoManagerDidOpenUndoGroupNotification);
}

void UndoManager::endUndoGrouping() {
    assert(!open_.empty() && "endUndoGrouping without a group open");
    if (open_.empty())
        return;
    post(kUndoManagerCheckpointNotification);
    post(kUndoManagerWillCloseUndoGroupNotification);
    // Observers of the two posts above still find the group open, so what they register joins it.
    closeGroup();
    post(kUndoManagerDidCloseUndoGroupNotification);
}

void UndoManager::closeGroup() {
    Group group = std::move(open_.back());
    open_.pop_back();
    if (!open_.empty()) {
        // A nested group joins its parent as it is; its name, when given, names the parent.
        Group& parent = open_.back();
        // Registration order is kept: a parent holding A that takes in B and C becomes A, B, C and
        // is undone as C, B, A.
        for (auto& action : group.actions)
            parent.actions.push_back(std::move(action));
        if (!group.name.empty())
            parent.name = std::move(group.name);
        return;
    }
    if (group.actions.empty())
        return;
    // Undoing records the redo step; anything else (redoing included) records an undo step.
    push(undoing_ ? redoStack_ : undoStack_, std::move(group));
}

void UndoManager::push(std::deque<Group>& stack, Group group) {
    stack.push_back(std::move(group));
    // With a limit of 2, pushing C onto A, B drops A.
    while (levels_ > 0 && stack.size() > size_t(levels_))
        stack.pop_front();
}

void UndoManager::registerUndo(const void* target, std::function<void()> action) {
    if (!isUndoRegistrationEnabled() || !action)
        return;
    ++changes_;
    // The redo steps were recorded against a state that this new change replaces. Registrations
    // made by a running step are exempt, or the first redo would wipe the ones after it.
    if (!undoing_ && !redoing_)
        redoStack_.clear();
    // This private group goes straight to closeGroup, so a lone registration posts no group
    // notifications.
    bool own = open_.empty();
    if (own)
        open_.emplace_back();
    open_.back().actions.emplace_back(target, std::move(action));
    if (own)
        closeGroup();
}

void UndoManager::removeAllActions() {
    undoStack_.clear();
    redoStack_.clear();
    open_.clear();
    ++changes_;
}

void UndoManager::removeAllActionsWithTarget(const void* target) {
    auto strip = [target](auto& groups) {
        for (auto& group : groups)
            std::erase_if(group.actions, [target](const auto& a) { return a.first == target; });
        std::erase_if(groups, [](const Group& g) { return g.actions.empty(); });
    };
    strip(undoStack_);
    strip(redoStack_);
    // Open groups stay even when emptied, because their endUndoGrouping is still to come;
    // closeGroup discards them if nothing more is registered.
    for (auto& group : open_)
        std::erase_if(group.actions, [target](const auto& a) { return a.first == target; });
    ++changes_;
}

void UndoManager::run(Group group, bool undoing) {
    ++changes_;
    post(undoing ? kUndoManagerWillUndoChangeNotification : kUndoManagerWillRedoChangeNotification);
    (undoing ? undoing_ : redoing_) = true;
    // What the actions register is the opposite step, under the same name.
    open_.emplace_back();
    open_.back().name = group.name;
    // Newest first, so each closure meets the state its own change left behind.
    for (auto it = group.actions.rbegin(); it != group.actions.rend(); ++it)
        it->second();
    // Must come before the flag is reset, since closeGroup chooses the stack by undoing_.
    closeGroup();
    (undoing ? undoing_ : redoing_) = false;
    post(undoing ? kUndoManagerDidUndoChangeNotification : kUndoManagerDidRedoChangeNotification);
}

void UndoManager::undo() {
    // Only a single open group is closed here; with two or more open, the next check returns and
    // nothing is undone.
    if (open_.size() == 1)
        endUndoGrouping();
    if (undoing_ || redoing_ || !open_.empty() || undoStack_.empty())
        return;
    Group group = std::move(undoStack_.back());
    undoStack_.pop_back();
    run(std::move(group), true);
}

void UndoManager::redo() {
    // Unlike undo, this closes no group: while one is open, redo does nothing.
    if (undoing_ || redoing_ || !open_.empty() || redoStack_.empty())
        return;
    post(kUndoManagerCheckpointNotification);
    Group group = std::move(redoStack_.back());
    redoStack_.pop_back();
    run(std::move(group), false);
}

bool UndoManager::canUndo() const {
    if (!undoStack_.empty())
        return true;
    // An open first-level group counts once it holds an action, because undo closes it before
    // taking a step.
    return open_.size() == 1 && !open_.back().actions.empty();
}

bool UndoManager::canRedo() const {
    return !redoStack_.empty();
}

void UndoManager::setActionName(const std::string& name) {
    // The innermost open group takes the name and hands it to its parent on closing. With no group
    // open the newest undo step is renamed, so a caller can register first and name afterwards.
    if (!open_.empty())
        open_.back().name = name;
    else if (!undoStack_.empty())
        undoStack_.back().name = name;
}

std::string UndoManager::undoActionName() const {
    if (open_.size() == 1 && !open_.back().actions.empty())
        return open_.back().name;
    return undoStack_.empty() ? "" : undoStack_.back().name;
}

std::string UndoManager::redoActionName() const {
    return redoStack_.empty() ? "" : redoStack_.back().name;
}

std::string UndoManager::undoMenuItemTitle() const {
    std::string name = undoActionName();
    return name.empty() ? "Undo" : "Undo " + name;
}

std::string UndoManager::redoMenuItemTitle() const {
    std::string name = redoActionName();
    return name.empty() ? "Redo" : "Redo " + name;
}

void UndoManager::setLevelsOfUndo(int levels) {
    levels_ = std::max(0, levels);
    // Lowering the limit trims at once: five steps under a new limit of 3 lose their two oldest.
    while (levels_ > 0 && undoStack_.size() > size_t(levels_))
        undoStack_.pop_front();
    while (levels_ > 0 && redoStack_.size() > size_t(levels_))
        redoStack_.pop_front();
}

void UndoManager::enableUndoRegistration() {
    assert(disabled_ > 0 && "enableUndoRegistration without a matching disable");
    if (disabled_ > 0)
        --disabled_;
}

}  // namespace pf::ui

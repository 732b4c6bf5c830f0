// The undo manager: closures registered against a target, gathered into groups that undo and
// redo as one, with the platform's notifications around each step. What is registered while
// undoing lands on the redo stack, and while redoing on the undo stack.
#pragma once

#include <cstdint>
#include <deque>
#include <functional>
#include <string>
#include <vector>

namespace pf::ui {

inline constexpr const char* kUndoManagerCheckpointNotification =
    "NSUndoManagerCheckpointNotification";
inline constexpr const char* kUndoManagerWillUndoChangeNotification =
    "NSUndoManagerWillUndoChangeNotification";
inline constexpr const char* kUndoManagerWillRedoChangeNotification =
    "NSUndoManagerWillRedoChangeNotification";
inline constexpr const char* kUndoManagerDidUndoChangeNotification =
    "NSUndoManagerDidUndoChangeNotification";
inline constexpr const char* kUndoManagerDidRedoChangeNotification =
    "NSUndoManagerDidRedoChangeNotification";
inline constexpr const char* kUndoManagerDidOpenUndoGroupNotification =
    "NSUndoManagerDidOpenUndoGroupNotification";
inline constexpr const char* kUndoManagerWillCloseUndoGroupNotification =
    "NSUndoManagerWillCloseUndoGroupNotification";
inline constexpr const char* kUndoManagerDidCloseUndoGroupNotification =
    "NSUndoManagerDidCloseUndoGroupNotification";

class UndoManager {
  public:
    UndoManager() = default;
    UndoManager(const UndoManager&) = delete;
    UndoManager& operator=(const UndoManager&) = delete;

    // Groups nest; only the outermost one becomes a step of the stacks.
    void beginUndoGrouping();
    void endUndoGrouping();
    int groupingLevel() const { return int(open_.size()); }

    // Records `action` as the way to undo a change of `target` (an identity, never
    // dereferenced). Outside any group it makes a step of its own. A registration that is
    // neither an undo nor a redo clears the redo stack.
    void registerUndo(const void* target, std::function<void()> action);
    void removeAllActions();
    void removeAllActionsWithTarget(const void* target);

    // Undo closes a group still open at the first level before it runs the newest step.
    void undo();
    void redo();
    bool canUndo() const;
    bool canRedo() const;
    bool isUndoing() const { return undoing_; }
    bool isRedoing() const { return redoing_; }

    // The name of the step being recorded (or being undone or redone).
    void setActionName(const std::string& name);
    std::string undoActionName() const;
    std::string redoActionName() const;
    std::string undoMenuItemTitle() const;
    std::string redoMenuItemTitle() const;

    // The most steps kept on each stack; 0 keeps all. The oldest go first.
    int levelsOfUndo() const { return levels_; }
    void setLevelsOfUndo(int levels);

    void disableUndoRegistration() { ++disabled_; }
    void enableUndoRegistration();
    bool isUndoRegistrationEnabled() const { return disabled_ == 0; }

    // Moves on with every registration, undo and redo; a client that keeps adding to its own
    // last step compares it to know nothing came in between.
    uint64_t changeCount() const { return changes_; }

  private:
    struct Group {
        std::vector<std::pair<const void*, std::function<void()>>> actions;
        std::string name;
    };
    void closeGroup();
    void push(std::deque<Group>& stack, Group group);
    void post(const char* name);
    void run(Group group, bool undoing);

    std::deque<Group> undoStack_, redoStack_;
    std::vector<Group> open_;
    int levels_ = 0;
    int disabled_ = 0;
    bool undoing_ = false, redoing_ = false;
    uint64_t changes_ = 0;
};

// The application's undo manager, where the responder chain ends.
UndoManager& applicationUndoManager();

}  // namespace pf::ui

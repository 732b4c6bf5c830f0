// The factories' calls, each logging when the screen it makes is not bound.
#include "app/shell/ShellScreens.h"

namespace {

// The return type is that of the factory's own call, so one helper serves both screens and the
// calendar manager. It must be a type that nullptr converts to, and callers have to expect null.
template <class Factory, class... Args>
auto make(const Factory& factory, const char* screen, Args&&... args)
    -> decltype(factory(std::forward<Args>(args)...)) {
    // An empty std::function tests false here; calling it would throw std::bad_function_call.
    if (!factory) {
        pf::log("Shell: the %s is not bound; nothing is shown", screen);
        return nullptr;
    }
    return factory(std::forward<Args>(args)...);
}

}  // namespace

ShellScreens::Controller ShellScreens::makeEntriesList(std::optional<int> year,
                                                       std::optional<std::string> tagName,
                                                       bool starredOnly) const {
    // The tag name is this method's own copy, so it is moved on. An unset year or tag reaches the
    // factory still unset.
    return make(bindings_.entriesList, "entry list", year, std::move(tagName), starredOnly);
}
ShellScreens::Controller ShellScreens::makeTagsList() const {
    return make(bindings_.tagsList, "tags list");
}
ShellScreens::Controller ShellScreens::makeEntryEditor(const std::string& backText) const {
    // The text is passed on by reference, so a factory whose screen needs it later has to copy it.
    return make(bindings_.entryEditor, "entry editor", backText);
}
ShellScreens::Controller ShellScreens::makeEntryReader(const std::string& backText) const {
    return make(bindings_.entryReader, "entry reader", backText);
}
ShellScreens::Controller ShellScreens::makeSettings(Style style) const {
    return make(bindings_.settings, "settings screen", style);
}
ShellScreens::Controller ShellScreens::makeSyncSettings(Style style) const {
    return make(bindings_.syncSettings, "sync settings screen", style);
}
ShellScreens::Controller ShellScreens::makeTagSelection(EntryFile file) const {
    // Moves this call's share of the file to the factory. A null file is passed on unchecked.
    return make(bindings_.tagSelection, "tag selection", std::move(file));
}
ShellScreens::Controller ShellScreens::makeDateEditor(EntryFile file) const {
    return make(bindings_.dateEditor, "date editor", std::move(file));
}
ShellScreens::Controller ShellScreens::makeShareScreen(Style style,
                                                       std::shared_ptr<VLEntry> entry) const {
    return make(bindings_.shareScreen, "share screen", style, std::move(entry));
}
// The result is not a view controller: the calendar to push comes from its getKalCalendar, once
// the result has been checked for null.
std::shared_ptr<ShellCalendarManager> ShellScreens::makeCalendarManager() const {
    return make(bindings_.calendarManager, "calendar manager");
}
ShellScreens::Controller ShellScreens::makeHomeScreen() const {
    return make(bindings_.homeScreen, "home screen");
}
ShellScreens::Controller ShellScreens::makeDetailPane() const {
    return make(bindings_.detailPane, "detail pane");
}
ShellScreens::Controller ShellScreens::makePhotosGrid() const {
    return make(bindings_.photosGrid, "photo grid");
}

// Without a bound test the answer is false and, unlike in make, nothing is logged. The left side
// of the && keeps an empty function from being called.
bool ShellScreens::isEntryEditor(const pf::ui::ViewController& controller) const {
    return bindings_.isEntryEditor && bindings_.isEntryEditor(controller);
}
bool ShellScreens::isEntryReader(const pf::ui::ViewController& controller) const {
    return bindings_.isEntryReader && bindings_.isEntryReader(controller);
}

// Bound separately from the factory: with detailPane bound but not isDetailPane, a pane made here
// would not be recognised as one.
bool ShellScreens::isDetailPane(const pf::ui::ViewController& controller) const {
    return bindings_.isDetailPane && bindings_.isDetailPane(controller);
}

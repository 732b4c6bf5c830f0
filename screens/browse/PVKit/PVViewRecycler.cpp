/*
 * Keeps used views in lists by identifier and gives the latest one back first. The same identifier
 * must be used for recycling and dequeuing, and a view without its own is filed under its dynamic
 * type's name. The pool shares ownership of what it holds and empties itself on a memory warning.
 */
#include "screens/browse/PVKit/PVViewRecycler.h"

#include <cxxabi.h>

#include <cstdlib>
#include <typeinfo>

#include "platform/ui/Application.h"

PVViewRecycler::PVViewRecycler() {
    // The callback captures a bare this, so the destructor must remove the observer.
    memoryWarning_ = pf::NotificationCenter::defaultCenter().addObserver(
        pf::ui::kApplicationDidReceiveMemoryWarningNotification,
        [this](const pf::Notification&) { reduceMemoryUsage(); });
}

PVViewRecycler::~PVViewRecycler() {
    if (memoryWarning_)
        memoryWarning_->remove();
}

std::string PVViewRecycler::identifierOf(const pf::ui::View& view) {
    if (auto* recyclable = dynamic_cast<const PVRecyclableView*>(&view)) {
        if (auto identifier = recyclable->reuseIdentifier())
            return *identifier;
    }
    const char* mangled = typeid(view).name();
    int status = 0;
    char* demangled = abi::__cxa_demangle(mangled, nullptr, nullptr, &status);
    std::string name = status == 0 && demangled ? demangled : mangled;
    // __cxa_demangle returns a malloc'd buffer that the caller frees; the name has been copied by
    // now, and freeing null does nothing.
    std::free(demangled);
    return name;
}

std::shared_ptr<pf::ui::View> PVViewRecycler::dequeueReusableViewWithIdentifier(
    const std::string& identifier) {
    auto found = reuseIdentifiersToRecycledViews_.find(identifier);
    // A list emptied by earlier dequeues stays in the map, so finding the key is not enough.
    if (found == reuseIdentifiersToRecycledViews_.end() || found->second.empty())
        return nullptr;
    std::shared_ptr<pf::ui::View> view = std::move(found->second.back());
    found->second.pop_back();
    if (auto* recyclable = dynamic_cast<PVRecyclableView*>(view.get()))
        recyclable->prepareForReuse();
    return view;
}

void PVViewRecycler::recycleView(const std::shared_ptr<pf::ui::View>& view) {
    if (!view)
        return;
    reuseIdentifiersToRecycledViews_[identifierOf(*view)].push_back(view);
}

void PVViewRecycler::removeAllViews() {
    reuseIdentifiersToRecycledViews_.clear();
}

size_t PVViewRecycler::countOfViewsWithIdentifier(const std::string& identifier) const {
    auto found = reuseIdentifiersToRecycledViews_.find(identifier);
    return found == reuseIdentifiersToRecycledViews_.end() ? 0 : found->second.size();
}

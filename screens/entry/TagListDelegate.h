// What the editable tag list asks of its host (the editor's tag strip). Every call is optional.
#pragma once

#include <string>

#include "platform/ui/WeakDelegate.h"

class TagListDelegate : public virtual pf::ui::DelegateLiveness {
  public:
    virtual ~TagListDelegate() = default;
    virtual void createTag(const std::string& /*name*/) {}
    virtual void deleteTag(const std::string& /*name*/) {}
    virtual void showAllWithTag(const std::string& /*name*/) {}
    virtual void showTagSelectionView() {}
    // The text typed so far; the empty string clears the filter.
    virtual void showFilterForTag(const std::string& /*text*/) {}
};

// What the read-only tag list asks of its host (the reader's metadata strip). Every call is
// optional.
#pragma once

#include <string>

#include "platform/ui/WeakDelegate.h"

class ReadTagListDelegate : public virtual pf::ui::DelegateLiveness {
  public:
    virtual ~ReadTagListDelegate() = default;
    virtual void deleteTag(const std::string& /*name*/) {}
    virtual void showAllWithTag(const std::string& /*name*/) {}
    // The value of showAllTags the user asks for; the host decides and sets it.
    virtual void toggleTagsList(bool /*showAll*/) {}
};

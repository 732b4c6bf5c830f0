// VLSearchResultsSectionInfo: one section of a search's results, a run of rows with the same
// section name, as object IDs that any thread can resolve in its own context.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

#include "platform/coredata/ObjectID.h"

class VLSearchResultsSectionInfo {
  public:
    VLSearchResultsSectionInfo(std::string name, std::vector<pf::ObjectID> objects)
        : name_(std::move(name)), objects_(std::move(objects)) {}

    const std::string& name() const { return name_; }
    const std::vector<pf::ObjectID>& objects() const { return objects_; }
    size_t numberOfObjects() const { return objects_.size(); }

  private:
    std::string name_;
    std::vector<pf::ObjectID> objects_;
};

// What a fetched-results controller hands its readers: index paths (section, row), the kinds
// of change it reports, and one section of its results.
#pragma once

#include <cstddef>
#include <memory>
#include <span>
#include <string>

#include "platform/coredata/ManagedObject.h"

namespace pf {

struct IndexPath {
    size_t section = 0;
    size_t row = 0;

    friend bool operator==(const IndexPath&, const IndexPath&) = default;
    friend auto operator<=>(const IndexPath&, const IndexPath&) = default;
};

enum class FetchedResultsChangeType { Insert = 1, Delete = 2, Move = 3, Update = 4 };

// One run of objects with the same section name. The objects are a view into the
// controller's results: valid until its content next changes.
class FetchedResultsSectionInfo {
  public:
    FetchedResultsSectionInfo(std::string name,
                              std::span<const std::shared_ptr<ManagedObject>> objects)
        : name_(std::move(name)), objects_(objects) {}

    const std::string& name() const { return name_; }
    size_t numberOfObjects() const { return objects_.size(); }
    std::span<const std::shared_ptr<ManagedObject>> objects() const { return objects_; }

  private:
    std::string name_;
    std::span<const std::shared_ptr<ManagedObject>> objects_;
};

}  // namespace pf

// Stands where a desktop interface's tree controller would be: answers nothing, keeps nothing.
#pragma once

#include <optional>
#include <vector>

namespace snx {

class SNXFakeTreeController {
  public:
    virtual ~SNXFakeTreeController() = default;
    template <typename Object>
    std::optional<std::vector<size_t>> indexPathToObject(const Object&) const {
        return std::nullopt;
    }
    virtual void setSelectionIndexPath(const std::vector<size_t>&) {}
    template <typename Content>
    void setContent(const Content&) {}
};

}  // namespace snx

// Toolbars: a row of bar items laid out left to right, flexible spaces sharing what is left.
#pragma once

#include <memory>
#include <vector>

#include "platform/ui/BarButtonItem.h"

namespace pf::ui {

class Toolbar : public View {
  public:
    static constexpr double kHeight = 44;
    explicit Toolbar(const Rect& frame = {0, 0, 320, kHeight});

    const std::vector<std::shared_ptr<BarButtonItem>>& items() const { return items_; }
    void setItems(std::vector<std::shared_ptr<BarButtonItem>> items, bool animated = false);
    std::optional<Color> tintColor;
    void layoutSubviews() override;
    void drawRect(const Rect& rect) override;

  private:
    std::vector<std::shared_ptr<BarButtonItem>> items_;
    std::vector<std::shared_ptr<View>> shown_;
};

}  // namespace pf::ui

// The navigation bar: a stack of navigation items, the top one's title and buttons, and a back
// button naming the item below when the top item has no left button of its own.
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <vector>

#include "platform/ui/BarButtonItem.h"
#include "platform/ui/Button.h"
#include "platform/ui/Label.h"

namespace pf::ui {

enum class BarStyle { Default = 0, Black = 1 };

class NavigationBar : public View {
  public:
    static constexpr double kHeight = 44;
    static constexpr double kLandscapePhoneHeight = 32;

    explicit NavigationBar(const Rect& frame = {0, 0, 320, kHeight});
    ~NavigationBar() override;

    const std::vector<std::shared_ptr<NavigationItem>>& items() const { return items_; }
    NavigationItem* topItem() const { return items_.empty() ? nullptr : items_.back().get(); }
    NavigationItem* backItem() const;
    void pushNavigationItem(std::shared_ptr<NavigationItem> item, bool animated);
    // False (and nothing popped) when the item asks to stay or only the root is left.
    bool popNavigationItem(bool animated);
    void setItems(std::vector<std::shared_ptr<NavigationItem>> items, bool animated);

    // Asked when the back button is tapped; the navigation controller pops its stack here.
    // Without it the bar pops its own item.
    std::function<void()> onBack;

    BarStyle barStyle() const { return style_; }
    void setBarStyle(BarStyle style);
    const std::optional<Color>& tintColor() const { return tint_; }
    void setTintColor(std::optional<Color> color);
    bool translucent = false;

    // The back button shown now, or null.
    Button* backButton() const { return back_.get(); }
    Label& titleLabel() { return *title_; }
    void layoutSubviews() override;
    void drawRect(const Rect& rect) override;
    Size sizeThatFits(Size size) const override;

  protected:
    // The system look: a glossy gradient of the tint colour.
    void drawDefaultBackground();

  private:
    void rebuild();
    void watch(NavigationItem* item);
    std::vector<std::shared_ptr<NavigationItem>> items_;
    std::shared_ptr<Label> title_;
    std::shared_ptr<Button> back_;
    std::vector<std::shared_ptr<View>> shown_;  // item views currently added
    BarStyle style_ = BarStyle::Default;
    std::optional<Color> tint_;
};

}  // namespace pf::ui

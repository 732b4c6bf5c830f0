// The application's one bar button: a caption or icon on a stretchable dark, light, blue or
// back-arrow background, as wide as its content plus 20 points within 50 (or minWidth) and 125.
#pragma once

#include <memory>
#include <string>

#include "platform/ui/BarButtonItem.h"
#include "platform/ui/Button.h"

class NavButton : public pf::ui::View {
  public:
    static constexpr double kPadding = 20, kMaxWidth = 125, kHeight = 42;
    // Room the caption leaves at the plain ends and beside the back arrow.
    static constexpr double kEndInset = 8, kBackArrowWidth = 12;
    using Action = std::function<void()>;

    explicit NavButton(const pf::Rect& frame = {});

    // A new button as the item's left (or right) bar button, without animation.
    static std::shared_ptr<NavButton> createNavButtonForNavItem(pf::ui::NavigationItem& item,
                                                                bool onLeftSide);
    static std::shared_ptr<NavButton> createNavButtonForLeftNavItem(pf::ui::NavigationItem& i) {
        return createNavButtonForNavItem(i, true);
    }
    static std::shared_ptr<NavButton> createNavButtonForRightNavItem(pf::ui::NavigationItem& i) {
        return createNavButtonForNavItem(i, false);
    }
    static std::shared_ptr<NavButton> createNavButton();

    pf::ui::Button& btn() { return *btn_; }
    const std::string& title() const { return title_; }
    void setTitle(const std::string& title);
    const std::shared_ptr<const pf::ui::Image>& image() const { return image_; }
    void setImage(std::shared_ptr<const pf::ui::Image> image);
    bool isBack() const { return isBack_; }
    void setIsBack(bool value);
    bool isLight() const { return isLight_; }
    void setIsLight(bool value);
    bool isFeatured() const { return isFeatured_; }
    void setIsFeatured(bool value);
    double minWidth() const { return minWidth_; }
    void setMinWidth(double value);
    // The target is not owned; the pair is wired once both are set.
    void setBtnTarget(const void* target);
    void setBtnAction(Action action, const void* actionId);

    // The image name the current flags choose.
    std::string backgroundImageName() const;
    void updateButtonFrame();
    void updateBackgroundImage();
    void updateButtonTarget();

  private:
    std::shared_ptr<pf::ui::Button> btn_;
    std::string title_;
    std::shared_ptr<const pf::ui::Image> image_;
    bool isBack_ = false, isLight_ = false, isFeatured_ = false;
    double minWidth_ = 50;
    const void* btnTarget_ = nullptr;
    const void* btnActionId_ = nullptr;
    Action btnAction_;
};

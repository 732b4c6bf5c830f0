// The application's navigation chrome: a navigation controller that always has the textured
// bar, the textured bar itself, the top and bottom toolbars, and the shared named colours.
#pragma once

#include <memory>
#include <string>

#include "platform/ui/NavigationController.h"
#include "platform/ui/Toolbar.h"

// Draws a texture instead of the system bar while useCustomTexture is on; dark wins over light.
class VLNavigationBar : public pf::ui::NavigationBar {
  public:
    VLNavigationBar();
    // What waking from the interface file does: black tint, neutral custom texture.
    void awakeFromNib();
    bool useCustomTexture() const { return custom_; }
    void setUseCustomTexture(bool value);
    bool useDarkTexture() const { return dark_; }
    void setUseDarkTexture(bool value);
    bool useLightTexture() const { return light_; }
    void setUseLightTexture(bool value);
    // The texture drawn now, "" for the system's drawing.
    std::string textureName() const;
    void drawRect(const pf::Rect& rect) override;

  private:
    bool custom_ = false, dark_ = false, light_ = false;
};

class VLNavigationController : public pf::ui::NavigationController {
  public:
    VLNavigationController();
    // Built in code in place of the interface file; the root is pushed without animation.
    static std::shared_ptr<VLNavigationController> initWithRootViewController(
        std::shared_ptr<pf::ui::ViewController> root);
    VLNavigationBar& vlNavigationBar();
    bool disablesAutomaticKeyboardDismissal() const override { return false; }
    // The top controller's answers (every controller answers both here).
    bool shouldAutorotate() override;
    unsigned supportedInterfaceOrientations() override;
};

class VLTopToolbar : public pf::ui::Toolbar {
  public:
    // Woken up at once, as the navigation bar is: nobody else calls awakeFromNib.
    explicit VLTopToolbar(const pf::Rect& frame = {0, 0, 320, kHeight}) : Toolbar(frame) {
        awakeFromNib();
    }
    void awakeFromNib() { tintColor = pf::ui::Color::black(); }
    static std::string textureName();
    void drawRect(const pf::Rect& rect) override;
};

class VLBottomToolbar : public pf::ui::Toolbar {
  public:
    using Toolbar::Toolbar;
    static std::string textureName() { return "read-buttonbar-bg.png"; }
    void drawRect(const pf::Rect& rect) override;
};

// The named colours (class methods of the colour category "Additions").
namespace ColorAdditions {
pf::ui::Color cellHighlightColor();
pf::ui::Color cellShadowColor();
pf::ui::Color VLTableBackgroundColor();
pf::ui::Color backgroundTextureColor();
pf::ui::Color menuBackgroundColor();
}  // namespace ColorAdditions

namespace ImageAdditions {
// "button-teal.png" stretchable from the middle (0 and 0 when it is missing).
std::shared_ptr<pf::ui::Image> stretchableTealButtonImage();
}  // namespace ImageAdditions

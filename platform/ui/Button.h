// Buttons: a control with a title, an image and a background image per state, laid out with
// content, title and image insets.
#pragma once

#include <map>
#include <memory>
#include <optional>
#include <string>

#include "platform/ui/Control.h"
#include "platform/ui/EdgeInsets.h"
#include "platform/ui/ImageView.h"
#include "platform/ui/Label.h"

namespace pf::ui {

enum class ButtonType { Custom = 0, RoundedRect = 1 };

class Button : public Control {
  public:
    explicit Button(const Rect& frame = {}, ButtonType type = ButtonType::Custom);

    void setTitle(const std::string& title, unsigned state = kControlStateNormal);
    void setTitleColor(const Color& color, unsigned state = kControlStateNormal);
    void setImage(std::shared_ptr<const Image> image, unsigned state = kControlStateNormal);
    void setBackgroundImage(std::shared_ptr<const Image> image,
                            unsigned state = kControlStateNormal);
    // What the current state shows: its own value, else the normal state's.
    std::string currentTitle() const;
    std::shared_ptr<const Image> currentImage() const;
    std::shared_ptr<const Image> currentBackgroundImage() const;

    Label& titleLabel() { return *titleLabel_; }
    ImageView& imageView() { return *imageView_; }
    void setContentEdgeInsets(EdgeInsets insets) {
        contentInsets_ = insets;
        setNeedsLayout();
    }
    void setTitleEdgeInsets(EdgeInsets insets) {
        titleInsets_ = insets;
        setNeedsLayout();
    }
    void setImageEdgeInsets(EdgeInsets insets) {
        imageInsets_ = insets;
        setNeedsLayout();
    }
    void setAdjustsImageWhenHighlighted(bool adjusts) { adjustsImage_ = adjusts; }
    // A disabled button draws its title, image and background faded where the disabled state
    // has none of its own; false keeps the images at full strength (the title still fades).
    void setAdjustsImageWhenDisabled(bool adjusts) {
        adjustsImageWhenDisabled_ = adjusts;
        refresh();
    }
    static constexpr double kDisabledAlpha = 0.4;
    // A rounded-rectangle button filled with this colour (white title) instead of white.
    const std::optional<Color>& tintColor() const { return tint_; }
    void setTintColor(std::optional<Color> color);

    void setHighlighted(bool highlighted) override;
    void setSelected(bool selected) override;
    void setEnabled(bool enabled) override;
    void layoutSubviews() override;
    Size sizeThatFits(Size size) const override;
    void drawRect(const Rect& rect) override;

  private:
    template <typename T>
    static std::optional<T> lookup(const std::map<unsigned, T>& table, unsigned state);
    void refresh();
    bool dimsWhenDisabled(const std::map<unsigned, std::shared_ptr<const Image>>& table) const;
    ButtonType type_;
    std::map<unsigned, std::string> titles_;
    std::map<unsigned, Color> titleColors_;
    std::map<unsigned, std::shared_ptr<const Image>> images_, backgrounds_;
    std::shared_ptr<Label> titleLabel_;
    std::shared_ptr<ImageView> imageView_;
    EdgeInsets contentInsets_, titleInsets_, imageInsets_;
    bool adjustsImage_ = true;
    bool adjustsImageWhenDisabled_ = true;
    std::optional<Color> tint_;
};

}  // namespace pf::ui

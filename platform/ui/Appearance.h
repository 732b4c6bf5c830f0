// The process-wide style table of bars and bar buttons: what every bar of the application takes
// unless it is told otherwise (back-button backgrounds per bar metrics, the title's font and
// colour, button tints inside a kind of container).
#pragma once

#include <map>
#include <memory>
#include <optional>
#include <string>

#include "platform/ui/Color.h"
#include "platform/ui/Font.h"
#include "platform/ui/Image.h"

namespace pf::ui {

enum class BarMetrics { Default = 0, LandscapePhone = 1 };

class Appearance {
  public:
    static void setBackButtonBackgroundImage(std::shared_ptr<const Image> image, unsigned state,
                                             BarMetrics metrics);
    // The state's own image, else the normal state's; for landscape-phone metrics without
    // their own, the default metrics' image.
    static std::shared_ptr<const Image> backButtonBackgroundImage(unsigned state,
                                                                  BarMetrics metrics);
    static void setBarButtonBackgroundImage(std::shared_ptr<const Image> image, unsigned state,
                                            BarMetrics metrics);
    static std::shared_ptr<const Image> barButtonBackgroundImage(unsigned state,
                                                                 BarMetrics metrics);

    static void setNavigationBarTitleFont(std::optional<Font> font);
    static Font navigationBarTitleFont();
    static void setNavigationBarTitleColor(std::optional<Color> color);
    static Color navigationBarTitleColor();

    // Buttons inside containers of a kind ("SearchBar") take this tint.
    static void setButtonTintColor(const std::string& container, std::optional<Color> color);
    static std::optional<Color> buttonTintColor(const std::string& container);

    // The metrics a bar of `height` uses (landscape-phone bars are 32 points high).
    static BarMetrics metricsForBarHeight(double height);
    // Back to nothing set (tests).
    static void reset();
};

}  // namespace pf::ui

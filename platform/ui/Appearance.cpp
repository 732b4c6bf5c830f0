// The style table, kept on the main thread like everything it styles.
#include "platform/ui/Appearance.h"

#include "platform/ui/Control.h"

namespace pf::ui {

namespace {

using ImageTable = std::map<std::pair<unsigned, BarMetrics>, std::shared_ptr<const Image>>;

// A default-constructed Table means nothing is set, which reset() relies on; a new field needs an
// empty default too.
struct Table {
    ImageTable backButtons, barButtons;
    std::optional<Font> titleFont;
    std::optional<Color> titleColor;
    std::map<std::string, Color> buttonTints;
};

// Built on the first call, so there is no initialisation order to respect; callers change the one
// shared table through the reference.
Table& table() {
    static Table t;
    return t;
}

// Metrics outrank state: a highlighted landscape-phone request tries highlighted then normal for
// landscape-phone, and only then highlighted then normal for default. States match exactly, so a
// combination of state bits without its own entry falls to normal, not to one of its bits.
std::shared_ptr<const Image> lookup(const ImageTable& images, unsigned state, BarMetrics metrics) {
    for (BarMetrics m : {metrics, BarMetrics::Default}) {
        for (unsigned s : {state, unsigned(kControlStateNormal)}) {
            // A null image counts as unset, so the search goes on.
            if (auto it = images.find({s, m}); it != images.end() && it->second)
                return it->second;
        }
    }
    return nullptr;
}

}  // namespace

void Appearance::setBackButtonBackgroundImage(std::shared_ptr<const Image> image, unsigned state,
                                              BarMetrics metrics) {
    // Storing null keeps the key, but lookup() skips it, which brings the fallbacks back.
    table().backButtons[{state, metrics}] = std::move(image);
}

std::shared_ptr<const Image> Appearance::backButtonBackgroundImage(unsigned state,
                                                                   BarMetrics metrics) {
    return lookup(table().backButtons, state, metrics);
}

void Appearance::setBarButtonBackgroundImage(std::shared_ptr<const Image> image, unsigned state,
                                             BarMetrics metrics) {
    table().barButtons[{state, metrics}] = std::move(image);
}

std::shared_ptr<const Image> Appearance::barButtonBackgroundImage(unsigned state,
                                                                  BarMetrics metrics) {
    return lookup(table().barButtons, state, metrics);
}

void Appearance::setNavigationBarTitleFont(std::optional<Font> font) {
    // Passing nullopt brings back the bold 20-point system font.
    table().titleFont = std::move(font);
}

Font Appearance::navigationBarTitleFont() {
    return table().titleFont.value_or(Font::boldSystemFontOfSize(20));
}

void Appearance::setNavigationBarTitleColor(std::optional<Color> color) {
    table().titleColor = std::move(color);
}

Color Appearance::navigationBarTitleColor() {
    return table().titleColor.value_or(Color::whiteColor());
}

void Appearance::setButtonTintColor(const std::string& container, std::optional<Color> color) {
    // Clearing erases the entry, so a key that is found holds a real colour.
    if (color)
        table().buttonTints[container] = *color;
    else
        table().buttonTints.erase(container);
}

std::optional<Color> Appearance::buttonTintColor(const std::string& container) {
    auto& tints = table().buttonTints;
    if (auto it = tints.find(container); it != tints.end())
        return it->second;
    return std::nullopt;
}

BarMetrics Appearance::metricsForBarHeight(double height) {
    // The limit is exclusive: 32 gives LandscapePhone, 40 gives Default.
    return height < 40 ? BarMetrics::LandscapePhone : BarMetrics::Default;
}

void Appearance::reset() {
    // Images that callers still hold survive, as the getters hand out shared ownership.
    table() = Table{};
}

}  // namespace pf::ui

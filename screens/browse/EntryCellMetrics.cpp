#include "screens/browse/EntryCellMetrics.h"

#include <map>
#include <tuple>

namespace entrycell {

namespace {

using Key = std::tuple<std::string, std::string, double, bool, bool, double, double, int>;

// Enough for the places and tags of a long list; dropped whole when full, which is rare.
constexpr size_t kLimit = 4096;

}  // namespace

pf::Size measuredSize(const std::string& text, const pf::ui::Font& font, pf::Size constrained,
                      pf::ui::LineBreakMode mode) {
    static std::map<Key, pf::Size> remembered;
    Key key{text,
            font.familyName(),
            font.pointSize(),
            font.isBold(),
            font.isItalic(),
            constrained.width,
            constrained.height,
            int(mode)};
    auto found = remembered.find(key);
    if (found != remembered.end()) {
        return found->second;
    }
    if (remembered.size() >= kLimit) {
        remembered.clear();
    }
    pf::Size size = pf::ui::sizeWithFont(text, font, constrained, mode);
    remembered.emplace(std::move(key), size);
    return size;
}

}  // namespace entrycell

// One tile of the Web Mercator pyramid: zoom z has 2^z by 2^z tiles.
#pragma once

#include <compare>
#include <string>

namespace pf {

struct TileKey {
    int z = 0;
    int x = 0;
    int y = 0;
    friend auto operator<=>(const TileKey&, const TileKey&) = default;
    std::string description() const {
        return std::to_string(z) + "/" + std::to_string(x) + "/" + std::to_string(y);
    }
};

}  // namespace pf

// A label of a photo tile. Tiles are drawn again on every frame of a scroll, and laying out
// their text each time was most of a tile's cost; Qt also draws glyphs above 64 device pixels
// as outlines, which at scale 2 made the large day of the month alone cost about a millisecond
// per tile and frame. So the label is drawn once per text, size and scale into a picture that
// later draws are copies of: its own last picture, and for the day of the month (31 texts on a
// few tile widths) pictures shared by every tile. Its font and colours are set once.
#pragma once

#include <memory>
#include <string>
#include <tuple>

#include "platform/ui/Label.h"

namespace pf::ui {
class Image;
}

class PhotoGridTileLabel : public pf::ui::Label {
  public:
    explicit PhotoGridTileLabel(bool sharesPictures = false) : shares_(sharesPictures) {}
    void drawRect(const pf::Rect& rect) override;

    using PictureKey = std::tuple<std::string, double, double, double>;

  private:
    std::shared_ptr<const pf::ui::Image> picture(const PictureKey& key, const pf::Rect& rect);

    bool shares_;
    PictureKey lastKey_;
    std::shared_ptr<const pf::ui::Image> last_;
};

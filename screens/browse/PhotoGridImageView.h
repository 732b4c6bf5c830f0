// A tile's photo view. Scaling a large photo into its tile on every frame costs most of a
// frame, so the tile also carries the photo scaled once (off the main thread) to the device
// pixels it covers; drawn at that size, the copy is put down pixel for pixel. Anything else
// (no copy yet, a tile of another size, another scale) draws the photo itself as before.
#pragma once

#include <memory>

#include "platform/graphics/Image.h"
#include "platform/ui/ImageView.h"

namespace pf::ui {
class GraphicsContext;
}

// A photo ready for a tile: as an interface image and, when larger than the tile, scaled for
// it; whichever of them the tile draws has its drawing form made already.
struct PhotoGridTilePhoto {
    std::shared_ptr<const pf::ui::Image> shown, scaled;
};

class PhotoGridImageView : public pf::ui::ImageView {
  public:
    PhotoGridImageView();

    // Makes the photo ready for a tile of `tile` points at `scale`. Any thread.
    static PhotoGridTilePhoto prepare(const std::shared_ptr<const pf::Image>& photo, pf::Size tile,
                                      double scale);

    // The device pixels a photo of `size` points covers when it fills a tile of `tile` points
    // at `scale` (aspect fill, the part cut off included).
    static pf::Size filledPixels(pf::Size size, pf::Size tile, double scale);
    // `bitmap` scaled upright to fill a tile of `tile` points at `scale`; nullptr when drawing
    // it there needs no scaling (it has those pixels already) or the tile is empty. Any thread.
    static std::shared_ptr<const pf::Image> scaledForTile(const pf::Image& bitmap, pf::Size tile,
                                                          double scale);

    // The photo shown now, scaled for a tile of `tile` points at `scale`; forgotten when the
    // photo changes. nullptr clears it.
    void setScaledImage(std::shared_ptr<const pf::ui::Image> scaled, pf::Size tile, double scale);
    // True when the photo shown would be scaled as it is drawn into the bounds at `scale` and
    // no copy for them is set or asked for.
    bool wantsScaledImage(double scale) const;
    // A copy for the bounds at `scale` is on its way: not wanted again until the photo or the
    // size changes.
    void setScaledImageRequested(double scale);
    // The copy, when it belongs to the photo shown and fits the bounds at `scale`.
    std::shared_ptr<const pf::Image> scaledImageFor(double scale) const;

    void drawRect(const pf::Rect& rect) override;

    // Draws `image` over `place` (points) when the place covers exactly the image's pixels on
    // an unturned context: as a plain copy in device pixels, which is far cheaper than the
    // smooth scaling the context would otherwise apply even at one to one. False when it does
    // not fit so, and nothing is drawn.
    static bool drawPixelForPixel(pf::ui::GraphicsContext& context, const pf::Rect& place,
                                  const pf::ui::Image& image);

  private:
    struct Prepared {
        std::weak_ptr<const pf::Image> from;  // the photo it was made from
        pf::Size tile;
        double scale = 0;
    };
    pf::Size boundsSize() const;
    bool preparedFits(const Prepared& prepared, double scale) const;
    std::shared_ptr<const pf::ui::Image> scaled_;  // drawn through its cached drawing form
    Prepared scaledFor_, requested_;
};

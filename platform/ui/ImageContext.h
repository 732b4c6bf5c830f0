// An offscreen drawing context of a size in points at a scale, giving its pixels as an image.
#pragma once

#include <memory>

#include "platform/graphics/Image.h"
#include "platform/ui/GraphicsContext.h"

namespace pf::ui {

class ImageContext {
  public:
    // A scale of 0 means the screen's. Not opaque: starts transparent; opaque: starts white.
    ImageContext(Size size, bool opaque = false, double scale = 0);
    ~ImageContext();
    ImageContext(const ImageContext&) = delete;
    ImageContext& operator=(const ImageContext&) = delete;

    GraphicsContext& context() { return *context_; }
    // The pixels drawn so far.
    std::shared_ptr<pf::Image> image();
    double scale() const { return scale_; }

  private:
    struct Surface;
    std::unique_ptr<Surface> surface_;
    std::unique_ptr<GraphicsContext> context_;
    std::unique_ptr<CurrentContextScope> current_;
    double scale_;
};

}  // namespace pf::ui

// Offscreen image contexts over QImage.
#include "platform/ui/ImageContext.h"

#include <QImage>
#include <QPainter>

#include <cmath>

#include "platform/ui/Device.h"
#include "platform/ui/FontQt.h"
#include "platform/ui/QtBridge.h"
#include "platform/ui/QtRuntime.h"

namespace pf::ui {

// Gives an offscreen image a painter scaled from points to pixels, wraps it in a context that is
// current for the object's lifetime, and copies the pixels out on request.
struct ImageContext::Surface {
    QImage image;
    QPainter painter;
};

ImageContext::ImageContext(Size size, bool opaque, double scale)
    : surface_(std::make_unique<Surface>()), scale_(scale > 0 ? scale : Device::screenScale()) {
    ensureQtApplication();
    // Part pixels round up, so 10.2 points at scale 2 give 21, and an empty size still gets one
    // pixel.
    int width = std::max(1, int(std::ceil(size.width * scale_)));
    int height = std::max(1, int(std::ceil(size.height * scale_)));
    surface_->image = QImage(width, height, QImage::Format_ARGB32_Premultiplied);
    setLogicalResolution(surface_->image);
    surface_->image.fill(opaque ? Qt::white : Qt::transparent);
    surface_->painter.begin(&surface_->image);
    surface_->painter.scale(scale_, scale_);
    context_ = std::make_unique<GraphicsContext>(&surface_->painter, scale_);
    current_ = std::make_unique<CurrentContextScope>(context_.get());
}

ImageContext::~ImageContext() {
    // Teardown runs backwards: the context must stop being current before it goes, and it draws
    // through the painter.
    current_.reset();
    context_.reset();
    surface_->painter.end();
}

std::shared_ptr<pf::Image> ImageContext::image() {
    // A copy, so later drawing does not change an image already handed out.
    return fromQImage(surface_->image, scale_);
}

}  // namespace pf::ui

/*
 * Shows one image inside a scroll view and works out how far it may be zoomed. The limits come
 * from the image view's bounds, the scroll view's bounds and the stored photo size, so a change to
 * one of these is followed by setMaxMinZoomScalesForCurrentBounds and then a new zoom scale. A new
 * image or a zooming switch returns to the minimum scale, while a frame change keeps the zoom and
 * the centre point as far as the new limits allow.
 */
#include "screens/browse/PVKit/PVPhotoScrollView.h"

#include <algorithm>
#include <cfloat>

#include "platform/ui/GestureRecognizers.h"
#include "screens/browse/PVKit/PVFunctions.h"

PVPhotoScrollView::PVPhotoScrollView() : pf::ui::View(pf::Rect{}) {
    scrollView_ = std::make_shared<PVCenteringScrollView>(bounds());
    // Makes the scroll view follow the page's size; setFrameAndMaintainState relies on this when
    // it reads the scroll view's bounds right after setFrame.
    scrollView_->setAutoresizingMask(pf::ui::kFlexibleWidth | pf::ui::kFlexibleHeight);
    scrollView_->setDelegate(this);
    scrollView_->showsHorizontalScrollIndicator = false;
    scrollView_->showsVerticalScrollIndicator = false;
    scrollView_->decelerationRate = pf::ui::ScrollView::kDecelerationRateFast;
    addSubview(scrollView_);
    // Needs scrollView_ to exist already, since the colour is passed on to it.
    setBackgroundColor(pf::ui::Color::black());
    imageView_ = std::make_shared<pf::ui::ImageView>();
    scrollView_->addSubview(imageView_);
    setDoubleTapToZoomIsEnabled(true);
}

PVPhotoScrollView::~PVPhotoScrollView() {
    // The scroll view is held by shared pointers and may outlive the page, so it must not keep a
    // pointer to it.
    scrollView_->setDelegate(nullptr);
}

void PVPhotoScrollView::setBackgroundColor(std::optional<pf::ui::Color> color) {
    pf::ui::View::setBackgroundColor(color);
    scrollView_->setBackgroundColor(color);
}

pf::ui::View* PVPhotoScrollView::viewForZoomingInScrollView(pf::ui::ScrollView&) {
    return imageView_.get();
}

void PVPhotoScrollView::setImage(std::shared_ptr<const pf::ui::Image> image, int photoSize) {
    // Sized to the image at scale 1; the zoom below scales it again.
    imageView_->setTransform(pf::ui::AffineTransform());
    imageView_->setImage(image);
    pf::Size size = pf::ui::sizeOf(image);
    imageView_->setFrame({0, 0, size.width, size.height});
    if (image) {
        photoSize_ = photoSize;
        scrollView_->setContentSize(size);
    } else {
        // Without an image the size falls back to 0 whatever the caller passed, so the next real
        // photo counts as larger.
        photoSize_ = kPVPhotoSizeUnknown;
        scrollView_->setContentSize(boundsSize());
    }
    // Reads the image view's bounds and photoSize_, so both must be up to date by now.
    setMaxMinZoomScalesForCurrentBounds();
    scrollView_->setZoomScale(scrollView_->minimumZoomScale);
    setNeedsLayout();
    scrollView_->setNeedsLayout();
}

// A 1000x500 photo in 320x480 gives the ratios 0.32 and 0.96: 0.32 shows it whole, 0.96 fills the
// bounds. Both sides of `size` must be non-zero, as they are divisors.
double PVPhotoScrollView::scaleForSize(pf::Size size, pf::Size boundsSize, bool useMinimalScale) {
    double x = boundsSize.width / size.width;
    double y = boundsSize.height / size.height;
    return useMinimalScale ? std::min(x, y) : std::max(x, y);
}

void PVPhotoScrollView::minAndMaxScaleForDimensions(pf::Size dimensions, pf::Size boundsSize,
                                                    int photoSize, double* minScale,
                                                    double* maxScale) const {
    if (!minScale || !maxScale)
        return;
    // One image pixel covers one screen pixel at scale 1 / s. With s = 2, a 1000x500 original in
    // 320x480 gets a minimum of 0.32 and a maximum of 0.5, or 0.96 when zooming above the original
    // size is allowed. A 200x100 original would fit at 1.6 but its minimum is held at 0.5. A
    // thumbnail's minimum has no such cap, so a small one is enlarged to fit.
    const double s = screenScale();
    double min = scaleForSize(dimensions, boundsSize, true);
    double max;
    if (photoSize == kPVPhotoSizeUnknown) {
        max = 1;
        min = std::min(min, 1.0);
    } else if (photoSize == kPVPhotoSizeThumbnail) {
        max = 1 / s;
    } else {
        // The original at most at its natural pixel size.
        max = 1 / s;
        min = std::min(min, 1 / s);
    }
    if (zoomingAboveOriginalSizeIsEnabled_)
        max = std::max(max, scaleForSize(dimensions, boundsSize, false));
    *minScale = min;
    *maxScale = max;
}

void PVPhotoScrollView::setMaxMinZoomScalesForCurrentBounds() {
    pf::Size imageSize{imageView_->bounds().width, imageView_->bounds().height};
    // An empty image view would mean a division by zero in scaleForSize.
    if (imageSize.width <= 0 || imageSize.height <= 0) {
        scrollView_->maximumZoomScale = 1;
        scrollView_->minimumZoomScale = 1;
        return;
    }
    pf::Size boundsSize{scrollView_->bounds().width, scrollView_->bounds().height};
    double min = 1, max = 1;
    minAndMaxScaleForDimensions(imageSize, boundsSize, photoSize_, &min, &max);
    if (photoSize_ == kPVPhotoSizeThumbnail && photoDimensions_.width > 0 &&
        photoDimensions_.height > 0) {
        // Take a 400x200 photo with a 100x50 thumbnail, a 320x480 page and screen scale 2. The
        // photo's minimum is 0.5, its natural size, so the thumbnail's becomes 400 / 100 * 0.5 =
        // 2. Both are then 200 points wide and the photo replaces the thumbnail without a jump in
        // size.
        double originalMin = 1, originalMax = 1;
        minAndMaxScaleForDimensions(photoDimensions_, boundsSize, kPVPhotoSizeOriginal,
                                    &originalMin, &originalMax);
        // The full photo will fit at its natural size: show the thumbnail as large as it.
        if (originalMin + FLT_EPSILON >= 1 / screenScale())
            min = (photoDimensions_.width / imageSize.width) * originalMin;
    }
    // With zooming off both limits are equal, which leaves a single scale.
    scrollView_->maximumZoomScale = zoomingIsEnabled_ ? max : min;
    scrollView_->minimumZoomScale = min;
}

// Zooms the page fully out on every call, even when the flag does not change.
void PVPhotoScrollView::setZoomingIsEnabled(bool enabled) {
    zoomingIsEnabled_ = enabled;
    bool effective = enabled;
    if (image()) {
        setMaxMinZoomScalesForCurrentBounds();
        scrollView_->setZoomScale(scrollView_->minimumZoomScale);
    } else {
        // Kept for the image to come; nothing to zoom now.
        effective = false;
        scrollView_->minimumZoomScale = 1;
        scrollView_->maximumZoomScale = 1;
        scrollView_->setZoomScale(1);
    }
    // No bounce that would suggest a zoom there is not.
    scrollView_->bounces = effective;
}

// False as well when no recognizer was ever created.
bool PVPhotoScrollView::isDoubleTapToZoomIsEnabled() const {
    return doubleTap_ && doubleTap_->isEnabled();
}

void PVPhotoScrollView::setDoubleTapToZoomIsEnabled(bool enabled) {
    // The recognizer is created once, on the first enabling call where tap recognizers are
    // available; later calls only switch it on or off.
    if (enabled && !doubleTap_ && hasTapGestureRecognizers()) {
        doubleTap_ = std::make_shared<pf::ui::TapGestureRecognizer>();
        doubleTap_->numberOfTapsRequired = 2;
        doubleTap_->addTarget(this, [this](pf::ui::GestureRecognizer& g) { didDoubleTap(g); });
        addGestureRecognizer(doubleTap_);
    }
    if (doubleTap_)
        doubleTap_->setEnabled(enabled);
}

// On a 320x480 page, scale 2 around (100, 100) gives a 160x240 rectangle at (20, -20). It may
// reach beyond the image, and `scale` must not be zero.
pf::Rect PVPhotoScrollView::rectAroundPoint(pf::Point point, double scale) const {
    // The scroll view takes a zoom rectangle in the image's own coordinates and centres it
    // itself, margins of a small photo included: no correction for them here.
    double width = bounds().width / scale;
    double height = bounds().height / scale;
    return {point.x - width / 2, point.y - height / 2, width, height};
}

void PVPhotoScrollView::didDoubleTap(pf::ui::GestureRecognizer& recognizer) {
    // Holds the page until the end of this method, in case the delegate call drops the last other
    // reference to it.
    auto keep = weak_from_this().lock();
    bool zoomedIn;
    // Zooms out only when already at the maximum; from a scale in between, a double tap goes on to
    // the maximum. When both limits are equal, it is reported as zooming out.
    if (scrollView_->maximumZoomScale <= scrollView_->zoomScale() + FLT_EPSILON) {
        scrollView_->setZoomScale(scrollView_->minimumZoomScale, true);
        zoomedIn = false;
    } else {
        pf::Point point = recognizer.locationInView(imageView_.get());
        scrollView_->zoomToRect(rectAroundPoint(point, scrollView_->maximumZoomScale), true);
        zoomedIn = true;
    }
    scrollView_->layoutIfNeeded();
    if (delegate_)
        delegate_->photoScrollViewDidDoubleTapToZoom(*this, zoomedIn);
}

void PVPhotoScrollView::pageDidDisappear() {
    scrollView_->setZoomScale(scrollView_->minimumZoomScale);
}

// The centre and the scale are read before setFrame, since the new frame changes the bounds they
// depend on.
bool PVPhotoScrollView::setFrameAndMaintainState(const pf::Rect& frame) {
    // The point in the middle of what is shown, in the image's coordinates.
    const pf::Rect& b = scrollView_->bounds();
    pf::Point center =
        scrollView_->convertPointToView({b.x + b.width / 2, b.y + b.height / 2}, imageView_.get());
    // Zero stands for "fully zoomed out" and is later raised to the new minimum. If the minimum
    // drops from 0.48 to 0.32 on rotation, keeping 0.48 would leave the photo zoomed in.
    double scale = scrollView_->zoomScale() <= scrollView_->minimumZoomScale + FLT_EPSILON
                       ? 0
                       : scrollView_->zoomScale();
    setFrame(frame);
    setMaxMinZoomScalesForCurrentBounds();
    restoreCenterPoint(center, scale);
    return true;
}

void PVPhotoScrollView::restoreCenterPoint(pf::Point center, double scale) {
    double min = scrollView_->minimumZoomScale;
    // The maximum can lie below the minimum, for instance for an enlarged thumbnail, and
    // std::clamp needs an ordered range; the inner std::max provides it.
    scrollView_->setZoomScale(std::clamp(scale, min, std::max(min, scrollView_->maximumZoomScale)));
    // Positions must match the new scale before the centre point is converted.
    scrollView_->layoutIfNeeded();
    pf::Point point = imageView_->convertPointToView(center, scrollView_.get());
    const pf::Rect& b = scrollView_->bounds();
    // Puts the point back in the middle: (400, 300) in 320x480 bounds needs the offset (240, 60).
    // The clamps below then hold it within the scroll view's limits, so a point near an edge may
    // end up off centre.
    pf::Point offset{point.x - b.width / 2, point.y - b.height / 2};
    pf::Point low = scrollView_->minimumContentOffset();
    pf::Point high = scrollView_->maximumContentOffset();
    offset.x = std::clamp(offset.x, low.x, std::max(low.x, high.x));
    offset.y = std::clamp(offset.y, low.y, std::max(low.y, high.y));
    scrollView_->setContentOffset(offset);
    scrollView_->setNeedsLayout();
}

void PVPhotoScrollView::prepareForReuse() {
    imageView_->setTransform(pf::ui::AffineTransform());
    imageView_->setImage(nullptr);
    // Back to 0, or a page that last held an original would refuse the photos of its next index.
    photoSize_ = kPVPhotoSizeUnknown;
    scrollView_->minimumZoomScale = 1;
    scrollView_->maximumZoomScale = 1;
    scrollView_->setZoomScale(1);
    scrollView_->setContentSize(boundsSize());
}

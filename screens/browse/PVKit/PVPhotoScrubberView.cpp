// The scrubber strip: sizes from the strip's height, evenly sampled thumbnails in a framed
// container, the selection thumbnail above it, and touch selection.
#include "screens/browse/PVKit/PVPhotoScrubberView.h"

#include <algorithm>
#include <cmath>

#include "platform/ui/Animation.h"
#include "platform/ui/GraphicsContext.h"
#include "platform/ui/Touch.h"

using pf::Rect;
using pf::Size;

namespace {

// A framed square of photo: white edge, black behind an image that does not fill it.
class ScrubberThumbnailView : public pf::ui::ImageView {
  public:
    // Touches are left to the scrubber, and the tag records which photo the view shows; -1 matches
    // no photo index, so a new view gets its image on its first pass through updateVisiblePhotos.
    ScrubberThumbnailView() {
        setBackgroundColor(pf::ui::Color::black());
        setContentMode(pf::ui::ContentMode::ScaleAspectFill);
        setClipsToBounds(true);
        setUserInteractionEnabled(false);
        setTag(-1);
    }
    void drawRect(const Rect& rect) override {
        ImageView::drawRect(rect);
        strokeEdge(pf::ui::Color::whiteColor(), 1.0);
    }

    // A stroke is centred on its path, so the rectangle is inset by half the line width to keep
    // the whole line inside the bounds: a 40 by 30 view with width 1 strokes from (0.5, 0.5) at 39
    // by 29.
    void strokeEdge(const pf::ui::Color& color, double width) {
        if (auto* context = pf::ui::currentContext()) {
            context->setStrokeColor(color);
            context->setLineWidth(width);
            const Rect& b = bounds();
            context->strokeRect(
                {b.x + width / 2, b.y + width / 2, b.width - width, b.height - width});
        }
    }
};

// The translucent panel behind the thumbnails, which are its subviews and are placed in its
// coordinates.
class ScrubberContainerView : public pf::ui::View {
  public:
    ScrubberContainerView() {
        setBackgroundColor(pf::ui::Color::white(1, 0.3));
        setUserInteractionEnabled(false);
    }
    void drawRect(const Rect& rect) override {
        View::drawRect(rect);
        if (auto* context = pf::ui::currentContext()) {
            const double width = PVPhotoScrubberView::kContainerBorderWidth;
            context->setStrokeColor(pf::ui::Color::white(1, 0.1));
            context->setLineWidth(width);
            const Rect& b = bounds();
            context->strokeRect(
                {b.x + width / 2, b.y + width / 2, b.width - width, b.height - width});
        }
    }
};

}  // namespace

// The container is added first so that the selection thumbnail draws above it. The selection stays
// hidden until an index is set.
PVPhotoScrubberView::PVPhotoScrubberView(const Rect& frame) : View(frame) {
    setMultipleTouchEnabled(false);
    containerView_ = std::make_shared<ScrubberContainerView>();
    addSubview(containerView_);
    selectionView_ = std::make_shared<ScrubberThumbnailView>();
    addSubview(selectionView_);
    selectionView_->setHidden(true);
}

PVPhotoScrubberView::~PVPhotoScrubberView() = default;

// Both sides are rounded down to whole points: a strip 44 high gives 18 by 13.
Size PVPhotoScrubberView::photoSize() const {
    const double width = std::floor(bounds().height / 2.4);
    return {width, std::floor(width * 0.75)};
}

// About twice the size of a strip thumbnail: a strip 44 high gives 36 by 27.
Size PVPhotoScrubberView::selectionSize() const {
    const double width = std::floor(bounds().height / 1.2);
    return {width, std::floor(width * 0.75)};
}

double PVPhotoScrubberView::horizontalMargins() const {
    return std::floor(photoSize().width * 0.5);
}

double PVPhotoScrubberView::maxContentWidth() const {
    return bounds().width - 2 * horizontalMargins();
}

// n photos take n widths, n - 1 gaps and two borders; adding one gap to the available width lets
// it be divided by width plus gap. With 302 points and thumbnails 18 wide, 301 / 19 gives 15. The
// count is capped at the number of photos and never negative.
int PVPhotoScrubberView::numberOfVisiblePhotosForWidth() const {
    const double fits =
        std::floor((kSpaceBetweenPhotos + maxContentWidth() - 2 * kContainerBorderWidth) /
                   (kSpaceBetweenPhotos + photoSize().width));
    return std::max(0, std::min(numberOfPhotos_, int(fits)));
}

// Spreads the positions evenly over the album: with 100 photos and 15 visible, position 1 shows
// photo 7 and position 14 shows photo 94. When every photo fits, each position shows its own
// index. Adding 0.5 guards the truncation to int.
int PVPhotoScrubberView::photoIndexAtScrubberIndex(int position) const {
    if (numberOfVisiblePhotos_ <= 0) {
        return 0;
    }
    return int(std::ceil(double(position) * numberOfPhotos_ / numberOfVisiblePhotos_) + 0.5);
}

// In container coordinates, inside the border: with thumbnails 18 wide, position 2 starts at 1 +
// 19 * 2 = 39.
Rect PVPhotoScrubberView::frameForThumbAtIndex(int position) const {
    const Size photo = photoSize();
    return {kContainerBorderWidth + (kSpaceBetweenPhotos + photo.width) * position,
            kContainerBorderWidth, photo.width, photo.height};
}

// In the scrubber's own coordinates, read from the container's current frame, so the container
// must be laid out first. In a 320 by 44 strip with 100 photos and 15 visible, the container is
// 286 wide at x 17, and photo 50 gives x = 138 + 17 + 9 - 18 = 146.
Rect PVPhotoScrubberView::frameForSelectionAtIndex(int photoIndex) const {
    const Rect container = containerView_->frame();
    const Size photo = photoSize();
    const Size selection = selectionSize();
    double width = container.width;
    // Sampled strips use a shorter span so that the last photos stay centred over the container:
    // in the same strip photo 99 is centred at 300, inside the right edge at 303, where the full
    // width would put it at 309.
    if (numberOfVisiblePhotos_ < numberOfPhotos_) {
        width -= photo.width / 2;
    }
    // The divisor is kept at 1 or more because a frame can be asked for before any photos are
    // loaded.
    const double x0 = std::floor(width * photoIndex / std::max(1, numberOfPhotos_));
    const double x = std::floor(x0 + container.x + photo.width / 2 - selection.width / 2);
    const double y = std::floor(container.y + container.height / 2 - selection.height / 2);
    return {x, y, selection.width, selection.height};
}

// Maps across the whole album, not just the sampled thumbnails, so photos without one can be
// picked too: x 143 in a container 286 wide picks photo 50 of 100. Positions beyond either end
// clamp to the first or last photo. With no photos the right end yields -1, so callers check the
// count first.
int PVPhotoScrubberView::photoIndexAtContainerX(double x) const {
    const double width = containerView_->bounds().width;
    if (x <= 0) {
        return 0;
    }
    if (x >= width) {
        return numberOfPhotos_ - 1;
    }
    return int(std::floor(x / width * numberOfPhotos_));
}

// The order matters: the visible count decides the container's width, the selection's frame is
// computed from the container's frame, and the thumbnails are filled in last from the new count.
void PVPhotoScrubberView::layoutSubviews() {
    numberOfVisiblePhotos_ = numberOfVisiblePhotosForWidth();
    const int visible = int(numberOfVisiblePhotos_);
    containerView_->setHidden(visible == 0);
    selectionView_->setHidden(selectedPhotoIndex_ < 0 || containerView_->isHidden());

    const Size photo = photoSize();
    const double width = visible * photo.width + std::max(0, visible - 1) * kSpaceBetweenPhotos +
                         2 * kContainerBorderWidth;
    const double height = photo.height + 2 * kContainerBorderWidth;
    const double x =
        horizontalMargins() + std::max(0.0, std::floor((maxContentWidth() - width) / 2));
    const double y = std::floor((bounds().height - height) / 2);
    containerView_->setFrame({x, y, width, height});

    if (selectedPhotoIndex_ >= 0) {
        selectionView_->setFrame(frameForSelectionAtIndex(selectedPhotoIndex_));
    }
    updateVisiblePhotos();
}

// A recycled view keeps its tag and image, so if it returns to the same photo no new thumbnail is
// requested.
std::shared_ptr<pf::ui::ImageView> PVPhotoScrubberView::dequeueThumbnailView() {
    if (!recycledPhotoViews_.empty()) {
        auto view = recycledPhotoViews_.back();
        recycledPhotoViews_.pop_back();
        return view;
    }
    return std::make_shared<ScrubberThumbnailView>();
}

void PVPhotoScrubberView::updateVisiblePhotos() {
    PVPhotoScrubberViewDataSource* source = dataSource_.get();
    if (!source) {
        return;
    }
    // A pending layout may change the visible count, so it runs first and fills the strip through
    // layoutSubviews.
    if (needsLayout()) {
        layoutIfNeeded();
        return;  // the layout came back here
    }
    const size_t visible = size_t(std::max(0.0, numberOfVisiblePhotos_));
    // Surplus views leave from the end, so the index in visiblePhotoViews_ stays equal to the
    // strip position.
    while (visiblePhotoViews_.size() > visible) {
        auto surplus = visiblePhotoViews_.back();
        visiblePhotoViews_.pop_back();
        surplus->removeFromSuperview();
        recycledPhotoViews_.push_back(surplus);
    }
    for (size_t position = 0; position < visible; ++position) {
        std::shared_ptr<pf::ui::ImageView> view;
        if (position < visiblePhotoViews_.size()) {
            view = visiblePhotoViews_[position];
        } else {
            view = dequeueThumbnailView();
            containerView_->addSubview(view);
            visiblePhotoViews_.push_back(view);
        }
        const int photoIndex = photoIndexAtScrubberIndex(int(position));
        // The data source is asked only when the position shows a different photo. A null answer
        // is set too, which clears the image of a reused view until didLoadThumbnail supplies one.
        if (view->tag() != photoIndex) {
            view->setTag(photoIndex);
            auto thumbnail = source->photoScrubberViewThumbnailAtIndex(*this, photoIndex);
            if (!dataSource_.get()) {
                return;  // the data source went inside its own call
            }
            view->setImage(thumbnail);
            if (photoIndex == selectedPhotoIndex_) {
                selectionView_->setImage(thumbnail);
            }
        }
        // Set on every pass, since the thumbnail size can change while the photo stays the same.
        view->setFrame(frameForThumbAtIndex(int(position)));
    }
}

// A negative index clears the selection and hides its view. The delegate is not told from here;
// only a touch reports a change.
void PVPhotoScrubberView::setSelectedPhotoIndex(int index, bool animated) {
    if (index == selectedPhotoIndex_) {
        return;
    }
    const bool hadSelection = selectedPhotoIndex_ >= 0;
    selectedPhotoIndex_ = index;
    selectionView_->setHidden(index < 0 || containerView_->isHidden());
    const Rect frame = frameForSelectionAtIndex(index);
    // The first selection has no earlier position to slide from, so it is placed directly.
    if (hadSelection && animated) {
        pf::ui::Animation::animate(
            kSelectionAnimationDuration, 0,
            pf::ui::kAnimationOptionCurveEaseOut | pf::ui::kAnimationOptionBeginFromCurrentState,
            [&] { selectionView_->setFrame(frame); });
    } else {
        selectionView_->setFrame(frame);
    }
    // The selected photo may not be among the sampled thumbnails, so its image is requested
    // separately.
    if (PVPhotoScrubberViewDataSource* source = dataSource_.get(); source && index >= 0) {
        selectionView_->setImage(source->photoScrubberViewThumbnailAtIndex(*this, index));
    }
}

void PVPhotoScrubberView::didLoadThumbnail(std::shared_ptr<const pf::ui::Image> image,
                                           int photoIndex) {
    for (const auto& view : visiblePhotoViews_) {
        if (view->tag() == photoIndex) {
            view->setImage(image);
        }
    }
    if (selectedPhotoIndex_ == photoIndex) {
        selectionView_->setImage(image);
    }
}

// Visible and recycled views are both dropped because their tags refer to the old data and would
// stop updateVisiblePhotos from fetching new images for the same indexes.
void PVPhotoScrubberView::reloadData() {
    for (const auto& view : visiblePhotoViews_) {
        view->removeFromSuperview();
    }
    visiblePhotoViews_.clear();
    recycledPhotoViews_.clear();
    PVPhotoScrubberViewDataSource* source = dataSource_.get();
    if (!source) {
        return;
    }
    numberOfPhotos_ = source->numberOfPhotosInScrubberView(*this);
    // Marking the layout as stale makes the next call lay out at once with the new photo count.
    setNeedsLayout();
    updateVisiblePhotos();
}

// Repeated moves over the same photo stop early, so the delegate hears only of changes. It is
// called after the selection is set and can read the new index.
void PVPhotoScrubberView::updateSelectionWithTouches(const pf::ui::TouchSet& touches) {
    if (touches.empty() || numberOfPhotos_ <= 0) {
        return;
    }
    const double x = touches.front()->locationInView(containerView_.get()).x;
    const int picked = photoIndexAtContainerX(x);
    if (picked == selectedPhotoIndex_) {
        return;
    }
    setSelectedPhotoIndex(picked, false);
    if (PVPhotoScrubberViewDelegate* delegate = delegate_.get()) {
        delegate->photoScrubberViewDidChangeSelection(*this);
    }
}

void PVPhotoScrubberView::touchesBegan(const pf::ui::TouchSet& touches, const pf::ui::Event&) {
    updateSelectionWithTouches(touches);
}

void PVPhotoScrubberView::touchesMoved(const pf::ui::TouchSet& touches, const pf::ui::Event&) {
    updateSelectionWithTouches(touches);
}

// Image placement by content mode, and frame animation on the clock.
#include "platform/ui/ImageView.h"

#include <algorithm>
#include <cmath>

#include "platform/ui/GraphicsContext.h"

namespace pf::ui {

// Draws a still image, or a run of frames timed by the clock, inside the view's bounds. drawRect
// takes the picture from shownImage and its rectangle from placeContent. While animating, the
// frame is worked out from the time since startTime_, not counted by the timer, which only asks
// for redraws and ends a finished run. Frames must be set before startAnimating, which does
// nothing without them.
ImageView::ImageView(const Rect& frame) : View(frame) {
    setUserInteractionEnabled(false);
    setOpaque(false);
}

ImageView::ImageView(std::shared_ptr<const Image> image)
    : ImageView(Rect{0, 0, sizeOf(image).width, sizeOf(image).height}) {
    // Moved only here, since the delegated constructor still reads the image's size.
    image_ = std::move(image);
}

ImageView::~ImageView() {
    if (timer_)
        timer_->invalidate();
    // Released while the view is still whole, outside the map, in case one reads it.
    auto associated = std::move(associated_);
    // A moved-from map has unspecified contents, so it is emptied: a value looking itself up while
    // being released finds nothing.
    associated_.clear();
}

std::shared_ptr<void> ImageView::associatedValue(const void* key) const {
    auto found = associated_.find(key);
    return found == associated_.end() ? nullptr : found->second;
}

void ImageView::setAssociatedValue(const void* key, std::shared_ptr<void> value) {
    std::shared_ptr<void> old;
    auto found = associated_.find(key);
    if (found != associated_.end()) {
        old = std::move(found->second);
        associated_.erase(found);
    }
    if (value)
        associated_.emplace(key, std::move(value));
    // `old` goes last, once the map is settled.
}

void ImageView::setImage(std::shared_ptr<const Image> image) {
    image_ = std::move(image);
    setNeedsDisplay();
}
void ImageView::setHighlightedImage(std::shared_ptr<const Image> image) {
    highlightedImage_ = std::move(image);
    setNeedsDisplay();
}
void ImageView::setHighlighted(bool highlighted) {
    highlighted_ = highlighted;
    setNeedsDisplay();
}
void ImageView::setAnimationImages(std::vector<std::shared_ptr<const Image>> images) {
    frames_ = std::move(images);
}

double ImageView::cycle() const {
    return animationDuration_ > 0 ? animationDuration_ : double(frames_.size()) / 30.0;
}

void ImageView::startAnimating() {
    if (frames_.empty())
        return;
    startTime_ = Clock::uptime();
    if (timer_)
        timer_->invalidate();
    // Tells the timer's lambda whether the view behind its bare `this` still lives. Unless a
    // shared_ptr owns the view, it is empty and ticks do nothing.
    std::weak_ptr<View> weak = weak_from_this();
    // The interval is fixed here: 6 frames with no duration give a 0.2 s cycle and a tick each
    // 1/30 s. Later changes to either alter the tick only at the next start.
    timer_ = RunLoop::main()->scheduleTimer(cycle() / double(frames_.size()), true, [this, weak] {
        if (!weak.lock())
            return;
        if (!isAnimating())
            stopAnimating();
        setNeedsDisplay();
    });
}

void ImageView::stopAnimating() {
    startTime_ = -1;
    if (timer_)
        timer_->invalidate();
    timer_ = nullptr;
    setNeedsDisplay();
}

bool ImageView::isAnimating() const {
    if (startTime_ < 0)
        return false;
    // With a 0.5 s cycle and a count of 2 this turns false at 1 s, whether or not the timer has
    // ticked.
    return repeatCount_ == 0 || Clock::uptime() - startTime_ < cycle() * repeatCount_;
}

size_t ImageView::currentFrameIndex() const {
    if (!isAnimating() || frames_.empty())
        return 0;
    double perFrame = cycle() / double(frames_.size());
    // A hair of slack so that a clock moved by exactly one frame shows the next frame.
    auto index = size_t(std::floor((Clock::uptime() - startTime_) / perFrame + 1e-9));
    // 4 frames over 2 s last 0.5 s each, so at 2.6 s the index is 5 and frame 1 shows.
    return index % frames_.size();
}

std::shared_ptr<const Image> ImageView::shownImage() const {
    if (isAnimating())
        return frames_[currentFrameIndex()];
    if (highlighted_ && highlightedImage_)
        return highlightedImage_;
    return image_;
}

Size ImageView::sizeThatFits(Size) const {
    return sizeOf(image_);
}

Rect placeContent(ContentMode mode, Size s, const Rect& b) {
    // A 200x100 image in 100x100 bounds has ratios 0.5 and 1: fit gives 100x50 at y 25, fill
    // 200x100 at x -50.
    double fx = b.width / s.width, fy = b.height / s.height;
    auto centred = [&](double w, double h) {
        return Rect{b.x + (b.width - w) / 2, b.y + (b.height - h) / 2, w, h};
    };
    switch (mode) {
        case ContentMode::ScaleToFill:
        case ContentMode::Redraw:
            return b;
        case ContentMode::ScaleAspectFit: {
            double f = std::min(fx, fy);
            return centred(s.width * f, s.height * f);
        }
        case ContentMode::ScaleAspectFill: {
            double f = std::max(fx, fy);
            return centred(s.width * f, s.height * f);
        }
        case ContentMode::Center:
            return centred(s.width, s.height);
        default:
            break;
    }
    // The edge modes keep the image's size and start centred; each test below overrides one axis,
    // so Top stays centred across and TopRight moves both.
    Rect r = centred(s.width, s.height);
    if (mode == ContentMode::Top || mode == ContentMode::TopLeft || mode == ContentMode::TopRight)
        r.y = b.y;
    if (mode == ContentMode::Bottom || mode == ContentMode::BottomLeft ||
        mode == ContentMode::BottomRight)
        r.y = b.maxY() - s.height;
    if (mode == ContentMode::Left || mode == ContentMode::TopLeft ||
        mode == ContentMode::BottomLeft)
        r.x = b.x;
    if (mode == ContentMode::Right || mode == ContentMode::TopRight ||
        mode == ContentMode::BottomRight)
        r.x = b.maxX() - s.width;
    return r;
}

void ImageView::drawRect(const Rect&) {
    auto image = shownImage();
    GraphicsContext* context = currentContext();
    if (!image || !context)
        return;
    image->drawInRect(*context, placeContent(contentMode(), image->size(), bounds()));
}

}  // namespace pf::ui

// Annotation views and the pin.
#include "platform/map/AnnotationView.h"

#include "platform/map/MapView.h"
#include "platform/ui/GraphicsContext.h"

namespace pf {

// Shows an annotation as an image and turns touches into drag requests to the map. The touch
// handlers do not set dragState_ themselves: they pass the wanted state and a point to the map's
// dragAnnotationView(), and later handlers read dragState_ to see whether a drag is on. Touches
// that belong to no drag go on to ui::View. PinAnnotationView adds only its artwork and an offset.
AnnotationView::AnnotationView(std::shared_ptr<MapAnnotation> annotation,
                               std::string reuseIdentifier)
    : annotation_(std::move(annotation)), reuseIdentifier_(std::move(reuseIdentifier)) {
    setOpaque(false);
}

AnnotationView::~AnnotationView() = default;

void AnnotationView::setAnnotation(std::shared_ptr<MapAnnotation> annotation) {
    annotation_ = std::move(annotation);
}

void AnnotationView::setImage(std::shared_ptr<const ui::Image> image) {
    image_ = std::move(image);
    // Saved and put back around setBounds(), so an image of a new size, say 20 by 30, stays
    // centred on the same point.
    Point c = center();
    Size size = ui::sizeOf(image_);
    setBounds({0, 0, size.width, size.height});
    setCenter(c);
    setNeedsDisplay();
}

void AnnotationView::setDragState(AnnotationViewDragState state) {
    // With a map, a change goes through it and is not stored here; the assignment below serves a
    // view without one, or an unchanged state.
    if (map_ && dragState_ != state) {
        map_->dragAnnotationView(*this, center(), state);
        return;
    }
    dragState_ = state;
}

void AnnotationView::drawRect(const Rect&) {
    if (image_)
        ui::currentContext()->drawBitmap(bounds(), *image_);
}

void AnnotationView::touchesBegan(const ui::TouchSet& touches, const ui::Event& event) {
    if (!draggable || !map_ || touches.empty())
        return ui::View::touchesBegan(touches, event);
    grab_ = touches.front()->locationInView(this);
    map_->dragAnnotationView(*this, touches.front()->locationInView(map_),
                             AnnotationViewDragState::Starting);
}

void AnnotationView::touchesMoved(const ui::TouchSet& touches, const ui::Event& event) {
    if (!map_ || dragState_ == AnnotationViewDragState::None || touches.empty())
        return ui::View::touchesMoved(touches, event);
    map_->dragAnnotationView(*this, touches.front()->locationInView(map_),
                             AnnotationViewDragState::Dragging);
}

void AnnotationView::touchesEnded(const ui::TouchSet& touches, const ui::Event& event) {
    if (!map_ || dragState_ == AnnotationViewDragState::None || touches.empty())
        return ui::View::touchesEnded(touches, event);
    // Still dragging here means the finger never moved: a tap, nothing to drop.
    bool moved = dragState_ == AnnotationViewDragState::Dragging;
    // As the map takes up each state, a drag runs Starting, Dragging, Ending, None, and a tap runs
    // Starting, Canceling, None.
    map_->dragAnnotationView(
        *this, touches.front()->locationInView(map_),
        moved ? AnnotationViewDragState::Ending : AnnotationViewDragState::Canceling);
    // Tested again in case map_ was cleared during the call above.
    if (map_)
        map_->dragAnnotationView(*this, center(), AnnotationViewDragState::None);
}

void AnnotationView::touchesCancelled(const ui::TouchSet& touches, const ui::Event& event) {
    if (!map_ || dragState_ == AnnotationViewDragState::None)
        return ui::View::touchesCancelled(touches, event);
    map_->dragAnnotationView(*this, center(), AnnotationViewDragState::Canceling);
    if (map_)
        map_->dragAnnotationView(*this, center(), AnnotationViewDragState::None);
}

PinAnnotationView::PinAnnotationView(std::shared_ptr<MapAnnotation> annotation,
                                     std::string reuseIdentifier)
    : AnnotationView(std::move(annotation), std::move(reuseIdentifier)) {
    // Must come first, as the offset reads the height that setImage() puts in the bounds. For
    // artwork 40 high it is -40 / 2 + 1 = -19, which leaves the bottom edge 1 below the
    // coordinate.
    setImage(ui::Image::imageNamed("map-pin"));
    // The point of the pin, at the bottom middle of the artwork, sits on the coordinate.
    centerOffset = {0, -bounds().height / 2 + 1};
}

}  // namespace pf

// The views a map shows for its annotations: a picture placed with its centre (plus an offset)
// on the annotation's coordinate, selectable, optionally with a callout and draggable; and the
// pin, our own artwork.
#pragma once

#include <memory>
#include <string>

#include "platform/map/MapAnnotation.h"
#include "platform/ui/Image.h"
#include "platform/ui/View.h"

namespace pf {

class MapView;

enum class AnnotationViewDragState {
    None = 0,
    Starting = 1,
    Dragging = 2,
    Canceling = 3,
    Ending = 4
};

class AnnotationView : public ui::View {
  public:
    AnnotationView(std::shared_ptr<MapAnnotation> annotation, std::string reuseIdentifier);
    ~AnnotationView() override;

    const std::shared_ptr<MapAnnotation>& annotation() const { return annotation_; }
    void setAnnotation(std::shared_ptr<MapAnnotation> annotation);
    const std::string& reuseIdentifier() const { return reuseIdentifier_; }
    // Called before a view is handed out again by dequeueReusableAnnotationView.
    virtual void prepareForReuse() {}

    const std::shared_ptr<const ui::Image>& image() const { return image_; }
    void setImage(std::shared_ptr<const ui::Image> image);
    // From the view's centre to the coordinate's point, in points.
    Point centerOffset = {};
    bool canShowCallout = false;
    bool draggable = false;
    bool isSelected() const { return selected_; }
    AnnotationViewDragState dragState() const { return dragState_; }
    // The map sets it; a view that ends its own drag moves to None.
    void setDragState(AnnotationViewDragState state);

    void drawRect(const Rect& rect) override;
    void touchesBegan(const ui::TouchSet& touches, const ui::Event& event) override;
    void touchesMoved(const ui::TouchSet& touches, const ui::Event& event) override;
    void touchesEnded(const ui::TouchSet& touches, const ui::Event& event) override;
    void touchesCancelled(const ui::TouchSet& touches, const ui::Event& event) override;

  private:
    friend class MapView;
    MapView* map_ = nullptr;  // the map showing it
    std::shared_ptr<MapAnnotation> annotation_;
    std::string reuseIdentifier_;
    std::shared_ptr<const ui::Image> image_;
    bool selected_ = false;
    AnnotationViewDragState dragState_ = AnnotationViewDragState::None;
    Point grab_;  // where in the view the finger took it
};

// The red pin of "map-pin" in the artwork, its point on the coordinate.
class PinAnnotationView : public AnnotationView {
  public:
    PinAnnotationView(std::shared_ptr<MapAnnotation> annotation, std::string reuseIdentifier);
};

}  // namespace pf

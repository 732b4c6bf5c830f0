// A view that shows a tree of layers, drawn with 3-D transforms and perspective, and keeps
// redrawing on pf::Clock while any of its layers is animating.
#pragma once

#include <memory>

#include "platform/ui/Layer.h"
#include "platform/ui/View.h"

namespace pf::ui {

class PerformRequest;

class LayerHostView : public View {
  public:
    explicit LayerHostView(const Rect& frame = {});
    ~LayerHostView() override;

    // The root layer; it takes the view's bounds and never animates implicitly.
    Layer& layer() { return *layer_; }
    const std::shared_ptr<Layer>& layerPointer() const { return layer_; }

    void drawRect(const Rect& rect) override;
    // Called by layers of the tree: keeps frames coming until the animations end.
    void animationStarted();

  private:
    void tick();

    std::shared_ptr<Layer> layer_;
    std::shared_ptr<PerformRequest> frameRequest_;
};

// Draws `layer` and its sublayers as they are at clock time `time` through `painter`, whose
// current transform maps the layer's bounds coordinates to the device.
void drawLayerTree(QPainter& painter, const Layer& layer, double time);

}  // namespace pf::ui

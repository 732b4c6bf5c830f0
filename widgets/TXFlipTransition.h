// The flip transition: the outgoing view is cut in two along a hinge through its middle and one
// half turns over like a page, its back showing the matching half of the incoming view. Layers
// carry snapshots while it runs; the real views are only settled at the end.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/graphics/Image.h"
#include "platform/ui/Color.h"
#include "platform/ui/LayerHostView.h"
#include "platform/ui/NavigationController.h"
#include "platform/ui/SpecialLayers.h"
#include "widgets/TXTransition.h"
#include "widgets/TXTransitionOperations.h"

class TXFlipTransition : public TXTransition,
                         public TXTransitionOperations::ClassOperations<TXFlipTransition> {
  public:
    enum Style : unsigned {
        kStyleDefault = 0,
        kStyleDirectionBackward = 1,    // the first half (left or top) turns
        kStyleOrientationVertical = 2,  // top and bottom halves, horizontal hinge
        kStylePerspectiveReverse = 4,
    };
    using Layer = pf::ui::Layer;

    TXFlipTransition(std::shared_ptr<View> sourceView, std::shared_ptr<View> destinationView,
                     double duration, unsigned style, int completionAction);

    bool wasDestinationViewShown() const { return destinationViewShown_; }
    bool wereLayersBuilt() const { return layersBuilt_; }
    const std::shared_ptr<pf::ui::LayerHostView>& animationView() const { return animationView_; }
    const std::shared_ptr<Layer>& layerFront() const { return layerFront_; }
    const std::shared_ptr<Layer>& layerFacing() const { return layerFacing_; }
    const std::shared_ptr<Layer>& layerBack() const { return layerBack_; }
    const std::shared_ptr<Layer>& layerReveal() const { return layerReveal_; }
    const std::shared_ptr<pf::ui::ShapeLayer>& revealLayerMask() const { return revealLayerMask_; }
    const std::shared_ptr<pf::ui::GradientLayer>& layerFrontShadow() const {
        return layerFrontShadow_;
    }
    const std::shared_ptr<pf::ui::GradientLayer>& layerBackShadow() const {
        return layerBackShadow_;
    }
    const std::shared_ptr<Layer>& layerFacingShadow() const { return layerFacingShadow_; }
    const std::shared_ptr<Layer>& layerRevealShadow() const { return layerRevealShadow_; }
    unsigned flipStage() const { return flipStage_; }
    unsigned style() const { return style_; }
    void setStyle(unsigned style) { style_ = style; }
    double coveredPageShadowOpacity = 1.0 / 3;
    double flippingPageShadowOpacity = 0.1;
    pf::ui::Color flipShadowColor = pf::ui::Color::black();

    using TXTransition::perform;
    void perform(Completion completion) override;
    void buildLayers();
    void cleanupLayers();
    void switchToStage(int stage);
    void doFlip1(double progress);
    void doFlip2(double progress);
    pf::ui::Transform3D flipTransform1(double progress) const;
    pf::ui::Transform3D flipTransform2(double progress) const;
    void animateFlip1(bool fallingBack, double progress, Completion completion);
    void animateFlip2(bool fallingBack, double progress, Completion completion);
    void transitionDidComplete() override;
    std::string timingCurveFunctionNameFirstHalf() const;
    std::string timingCurveFunctionNameSecondHalf() const;

  private:
    bool isVertical() const { return style_ & kStyleOrientationVertical; }
    bool isFirstHalf() const { return style_ & kStyleDirectionBackward; }
    bool isReversed() const { return style_ & kStylePerspectiveReverse; }
    struct Geometry;
    struct Pictures;
    Geometry measure();
    Pictures placeRealViews(const Geometry& g);
    void makePages(const Geometry& g, const Pictures& p);
    void makeShading();
    std::shared_ptr<Layer> page(pf::Size size, pf::Point anchor, pf::Point hinge,
                                std::shared_ptr<const pf::Image> contents);
    std::string rotationKeyPath() const;
    pf::ui::Transform3D rotationModel(double radians) const;

    bool destinationViewShown_ = false;
    bool layersBuilt_ = false;
    std::shared_ptr<pf::ui::LayerHostView> animationView_;
    std::shared_ptr<Layer> layerFront_, layerFacing_, layerBack_, layerReveal_;
    std::shared_ptr<pf::ui::ShapeLayer> revealLayerMask_;
    std::weak_ptr<View> maskedView_;
    std::shared_ptr<pf::ui::GradientLayer> layerFrontShadow_, layerBackShadow_;
    std::shared_ptr<Layer> layerFacingShadow_, layerRevealShadow_;
    unsigned flipStage_ = 0;
    unsigned style_;
    double halfAlong_ = 0;  // the animated area's unrounded along-size / 2
};

// The one-call presentation: `presentViewController:flipStyle:completion:` and its dismissal.
namespace ViewControllerTXFlipTransition {
void presentViewController(pf::ui::ViewController& self,
                           std::shared_ptr<pf::ui::ViewController> controller, unsigned flipStyle,
                           TXTransition::Completion completion = {});
void dismissViewControllerWithFlipStyle(pf::ui::ViewController& self, unsigned flipStyle,
                                        TXTransition::Completion completion = {});
}  // namespace ViewControllerTXFlipTransition

// Navigation with a flip: the stack changes without animation once the flip has ended.
namespace NavigationControllerTXFlipTransition {
void pushViewController(pf::ui::NavigationController& self,
                        std::shared_ptr<pf::ui::ViewController> controller, unsigned flipStyle);
// The controller that ends on top.
std::shared_ptr<pf::ui::ViewController> popViewControllerWithFlipStyle(
    pf::ui::NavigationController& self, unsigned flipStyle);
// The controllers above the root, in stack order.
std::vector<std::shared_ptr<pf::ui::ViewController>> popToRootViewControllerWithFlipStyle(
    pf::ui::NavigationController& self, unsigned flipStyle);
}  // namespace NavigationControllerTXFlipTransition

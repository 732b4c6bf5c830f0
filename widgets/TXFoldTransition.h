// The fold transition: the outgoing view folds in half along a crease through its middle while
// the halves of the incoming view slide in flat from the far edges (or, unfolding, the incoming
// view opens from the crease while the outgoing halves slide away). Layers carry snapshots; the
// real views are settled by the base class at the end.
#pragma once

#include <memory>
#include <vector>

#include "platform/ui/Color.h"
#include "platform/ui/NavigationController.h"
#include "platform/ui/SpecialLayers.h"
#include "widgets/TXTransition.h"
#include "widgets/TXTransitionOperations.h"

class TXFoldTransition : public TXTransition,
                         public TXTransitionOperations::ClassOperations<TXFoldTransition> {
  public:
    enum Style : unsigned {
        kStyleDefault = 0,
        kStyleUnfold = 1,
        kStyleCubic = 2,
        kStyleVerticalCrease = 4,  // left and right halves
    };

    TXFoldTransition(std::shared_ptr<View> sourceView, std::shared_ptr<View> destinationView,
                     double duration, unsigned style, int completionAction);

    unsigned style() const { return style_; }
    void setStyle(unsigned style) { style_ = style; }
    double foldShadowOpacity = 0.25;
    pf::ui::Color foldShadowColor = pf::ui::Color::black();

    using TXTransition::perform;
    void perform(Completion completion) override;
    // The view carrying the layers while the fold runs.
    const std::shared_ptr<pf::ui::LayerHostView>& animationView() const { return animationView_; }

  private:
    struct Pictures;
    struct Tree;
    bool isUnfold() const { return style_ & kStyleUnfold; }
    bool isCubic() const { return style_ & kStyleCubic; }
    bool isVerticalCrease() const { return style_ & kStyleVerticalCrease; }
    Pictures snapshots(const Halves& g);
    Tree buildTree(const Halves& g, const Pictures& p);
    void shade(Tree& tree, const Pictures& p);
    void animate(Tree& tree, const Halves& g);

    unsigned style_;
    std::shared_ptr<pf::ui::LayerHostView> animationView_;
};

namespace ViewControllerTXFoldTransition {
void presentViewController(pf::ui::ViewController& self,
                           std::shared_ptr<pf::ui::ViewController> controller, unsigned foldStyle,
                           TXTransition::Completion completion = {});
void dismissViewControllerWithFoldStyle(pf::ui::ViewController& self, unsigned foldStyle,
                                        TXTransition::Completion completion = {});
}  // namespace ViewControllerTXFoldTransition

namespace NavigationControllerTXFoldTransition {
void pushViewController(pf::ui::NavigationController& self,
                        std::shared_ptr<pf::ui::ViewController> controller, unsigned foldStyle);
std::shared_ptr<pf::ui::ViewController> popViewControllerWithFoldStyle(
    pf::ui::NavigationController& self, unsigned foldStyle);
std::vector<std::shared_ptr<pf::ui::ViewController>> popToRootViewControllerWithFoldStyle(
    pf::ui::NavigationController& self, unsigned foldStyle);
}  // namespace NavigationControllerTXFoldTransition

// The flip transition: poses, the two halves of the turn, the stage switch and the one-call
// forms.
#include "widgets/TXFlipTransition.h"

#include <cmath>
#include <numbers>

#include "platform/ui/Transaction.h"
#include "widgets/TXTransitionOperations.h"

using pf::ui::LayerAnimation;
using pf::ui::TimingFunction;
using pf::ui::Transaction;
using pf::ui::TransactionScope;
using pf::ui::Transform3D;

namespace {

// Each stage turns a page by a quarter turn, so the pages are exchanged while they stand edge-on
// and the exchange is not seen.
constexpr double kRightAngle = std::numbers::pi / 2;
// Sets how densely the shadow curves are sampled: a stage of 0.25 s gets 15 steps, hence 16
// values.
constexpr double kFramesPerSecond = 60;

// Keeps the end value on display after the animation finishes, so nothing jumps back before the
// completion block has exchanged or removed the layers.
LayerAnimation held(LayerAnimation animation) {
    animation.fillMode = pf::ui::FillMode::Forwards;
    animation.removedOnCompletion = false;
    return animation;
}

LayerAnimation fromTo(const std::string& keyPath, double from, double to) {
    LayerAnimation animation = LayerAnimation::basic(keyPath);
    animation.fromValue = from;
    animation.toValue = to;
    return held(std::move(animation));
}

}  // namespace

TXFlipTransition::TXFlipTransition(std::shared_ptr<View> sourceView,
                                   std::shared_ptr<View> destinationView, double duration,
                                   unsigned style, int completionAction)
    : TXTransition(std::move(sourceView), std::move(destinationView), duration, kEaseInOut,
                   completionAction),
      style_(style) {}

// The back page must be put edge-on before the first stage runs, because it has to be in its
// starting pose when the stages switch. The second stage is started from the first one's
// completion block, which also passes the completion on.
void TXFlipTransition::perform(Completion completion) {
    buildLayers();
    doFlip2(0);
    animateFlip1(false, 0, std::move(completion));
}

std::string TXFlipTransition::timingCurveFunctionNameFirstHalf() const {
    return timingCurve() == kEaseOut || timingCurve() == kLinear ? pf::ui::kTimingFunctionLinear
                                                                 : pf::ui::kTimingFunctionEaseIn;
}

// Only the end of the whole curve matters here: ease-in and linear do not slow down at the end, so
// they give a linear half, and the others give ease-out.
std::string TXFlipTransition::timingCurveFunctionNameSecondHalf() const {
    return timingCurve() == kEaseIn || timingCurve() == kLinear ? pf::ui::kTimingFunctionLinear
                                                                : pf::ui::kTimingFunctionEaseOut;
}

std::string TXFlipTransition::rotationKeyPath() const {
    return isVertical() ? "transform.rotation.x" : "transform.rotation.y";
}

// Uses the positive axis to agree with the key path. The flip transforms turn about -x when
// vertical, so callers must put that sign into the angle.
Transform3D TXFlipTransition::rotationModel(double radians) const {
    return isVertical() ? Transform3D::rotation(radians, 1, 0, 0)
                        : Transform3D::rotation(radians, 0, 1, 0);
}

// Runs from flat at 0 to edge-on at 1. With style 0, progress 0.5 gives -45 degrees about y.
Transform3D TXFlipTransition::flipTransform1(double progress) const {
    progress = std::clamp(progress, 0.0, 1.0);
    double d = isFirstHalf() ? 1 : -1;
    return isVertical() ? Transform3D::rotation(d * progress * kRightAngle, -1, 0, 0)
                        : Transform3D::rotation(d * progress * kRightAngle, 0, 1, 0);
}

// Runs from edge-on at 0 to flat at 1, starting from the side opposite to where the front page
// ends. With style 0 the front page goes from 0 to -90 degrees and the back page from +90 to 0.
Transform3D TXFlipTransition::flipTransform2(double progress) const {
    progress = std::clamp(progress, 0.0, 1.0);
    double d = isFirstHalf() ? -1 : 1;
    return isVertical() ? Transform3D::rotation(d * (1 - progress) * kRightAngle, -1, 0, 0)
                        : Transform3D::rotation(d * (1 - progress) * kRightAngle, 0, 1, 0);
}

void TXFlipTransition::doFlip1(double progress) {
    TransactionScope transaction(true);
    progress = std::clamp(progress, 0.0, 1.0);
    if (layerFront_)
        layerFront_->setTransform(flipTransform1(progress));
    if (layerFrontShadow_)
        layerFrontShadow_->setOpacity(progress * flippingPageShadowOpacity);
    // The cosine follows the apparent width of the turning page, so the shadow shrinks as the page
    // uncovers the half beneath. With the default 1/3 it goes from 0.333 through about 0.236 at
    // the middle to 0.
    if (layerRevealShadow_)
        layerRevealShadow_->setOpacity(std::cos(progress * kRightAngle) * coveredPageShadowOpacity);
}

void TXFlipTransition::doFlip2(double progress) {
    TransactionScope transaction(true);
    progress = std::clamp(progress, 0.0, 1.0);
    if (layerBack_)
        layerBack_->setTransform(flipTransform2(progress));
    if (layerBackShadow_)
        layerBackShadow_->setOpacity((1 - progress) * flippingPageShadowOpacity);
    // The back page stands at 90 degrees times (1 - progress), so the sine of the progress angle
    // is its apparent width, and the shadow grows as the page comes down.
    if (layerFacingShadow_)
        layerFacingShadow_->setOpacity(std::sin(progress * kRightAngle) * coveredPageShadowOpacity);
}

// Stage 1 shows the second half of the turn; any other value restores the first. The members keep
// detached layers alive, so the switch can be made in either direction.
void TXFlipTransition::switchToStage(int stage) {
    TransactionScope transaction(true);
    if (!layersBuilt_)
        return;
    // One of the two turning pages is detached after each switch, so the parent is taken from
    // whichever is attached, and before the removals below.
    Layer* root = layerFront_->superlayer() ? layerFront_->superlayer() : layerBack_->superlayer();
    if (stage == 1) {
        doFlip1(1);
        if (root) {
            // From bottom to top the order becomes facing, back, reveal, so the back page comes
            // down over the facing half.
            root->insertSublayerAbove(layerReveal_, layerFacing_.get());
            root->insertSublayerBelow(layerBack_, layerReveal_.get());
        }
        if (layerFacingShadow_)
            layerFacing_->addSublayer(layerFacingShadow_);
        layerFront_->removeFromSuperlayer();
        if (layerRevealShadow_)
            layerRevealShadow_->removeFromSuperlayer();
    } else {
        doFlip2(0);
        if (root) {
            // The mirror of the other stage: reveal, front, facing, with the front page lying over
            // the half it will uncover.
            root->insertSublayerAbove(layerFacing_, layerReveal_.get());
            root->insertSublayerBelow(layerFront_, layerFacing_.get());
        }
        if (layerRevealShadow_)
            layerReveal_->addSublayer(layerRevealShadow_);
        layerBack_->removeFromSuperlayer();
        if (layerFacingShadow_)
            layerFacingShadow_->removeFromSuperlayer();
    }
}

// Turns a page from its current angle to edge-on, then hands over to animateFlip2. Falling back
// plays the flip in reverse, so the back page moves first.
void TXFlipTransition::animateFlip1(bool fallingBack, double progress, Completion completion) {
    if (!layersBuilt_)
        return;
    bool b = fallingBack;
    auto page = b ? layerBack_ : layerFront_;
    std::shared_ptr<Layer> shading =
        b ? std::shared_ptr<Layer>(layerBackShadow_) : std::shared_ptr<Layer>(layerFrontShadow_);
    auto covered = b ? layerFacingShadow_ : layerRevealShadow_;
    // Share of this quarter turn already done. With a duration of 0.5 s and progress 0.4, going
    // forward leaves 0.15 s; falling back makes the share 0.6 and leaves 0.1 s.
    double e = b ? 1 - progress : progress;
    double firstDuration = duration() * 0.5 * (1 - e);
    // The completion block holds this pointer, keeping the transition alive until the stage ends.
    // The object must therefore be owned by a shared_ptr.
    auto self = std::static_pointer_cast<TXFlipTransition>(shared_from_this());

    TransactionScope transaction;
    Transaction::setAnimationDuration(firstDuration);
    Transaction::setAnimationTimingFunction(TimingFunction::named(pf::ui::kTimingFunctionEaseIn));
    // The stage is switched before the second half is animated, since that half needs its page in
    // the layer tree. Both start values, 1.0 and 0.0, mean edge-on in their direction.
    Transaction::setCompletionBlock([self, b, completion] {
        self->flipStage_ = b ? 0 : 1;
        self->switchToStage(int(self->flipStage_));
        self->animateFlip2(b, b ? 1.0 : 0.0, completion);
    });
    // Matches the flip transforms' end pose: style 0 going forward gives -90 degrees, and vertical
    // orientation or falling back each reverse the sign.
    double v = (b ? -1 : 1) * (isFirstHalf() ? 1 : -1) * (isVertical() ? -1 : 1) * kRightAngle;
    page->addAnimation(fromTo(rotationKeyPath(), v * e, v));
    page->setTransform(rotationModel(v));
    shading->addAnimation(
        fromTo("opacity", e * flippingPageShadowOpacity, flippingPageShadowOpacity));
    shading->setOpacity(flippingPageShadowOpacity);
    if (!isReversed() && covered) {
        // Sampled keyframes follow the cosine, which a plain from-to fade would not. When no time
        // is left n is 0; the divisor then becomes 1 and the single value is 0. The last value is
        // written as exactly 0, free of the cosine's rounding residue.
        auto n = size_t(std::ceil(firstDuration * kFramesPerSecond));
        LayerAnimation fade = LayerAnimation::keyframe("opacity");
        for (size_t i = 0; i <= n; ++i) {
            double at = e + (1 - e) * double(i) / double(n ? n : 1);
            fade.values.emplace_back(i < n ? std::cos(at * kRightAngle) * coveredPageShadowOpacity
                                           : 0.0);
        }
        covered->addAnimation(held(std::move(fade)));
        covered->setOpacity(0);
    }
}

// Brings the other page from edge-on to flat, then ends the transition.
void TXFlipTransition::animateFlip2(bool fallingBack, double progress, Completion completion) {
    if (!layersBuilt_)
        return;
    bool b = fallingBack;
    auto page = b ? layerFront_ : layerBack_;
    std::shared_ptr<Layer> shading =
        b ? std::shared_ptr<Layer>(layerFrontShadow_) : std::shared_ptr<Layer>(layerBackShadow_);
    auto covered = b ? layerRevealShadow_ : layerFacingShadow_;
    double c = b ? 1 - progress : progress;
    double secondDuration = duration() * 0.5;
    auto self = std::static_pointer_cast<TXFlipTransition>(shared_from_this());

    TransactionScope transaction;
    Transaction::setAnimationDuration(secondDuration);
    Transaction::setAnimationTimingFunction(
        TimingFunction::named(timingCurveFunctionNameSecondHalf()));
    // The layers are cleaned up and the real views settled before the caller is told, so its
    // completion sees the final state. An empty completion is allowed.
    Transaction::setCompletionBlock([self, completion] {
        self->cleanupLayers();
        self->transitionDidComplete();
        if (completion)
            completion(true);
    });
    double v = (b ? -1 : 1) * (isFirstHalf() ? 1 : -1) * (isVertical() ? -1 : 1) * kRightAngle;
    // The start is the negated angle because this page comes in from the other side: style 0 going
    // forward has v = -90 degrees and so runs from +90 to 0.
    page->addAnimation(fromTo(rotationKeyPath(), -v * (1 - c), 0));
    page->setTransform(Transform3D::identity());
    shading->addAnimation(fromTo("opacity", (1 - c) * flippingPageShadowOpacity, 0));
    shading->setOpacity(0);
    if (!isReversed() && covered) {
        auto n = size_t(std::ceil(secondDuration * kFramesPerSecond));
        LayerAnimation shade = LayerAnimation::keyframe("opacity");
        for (size_t i = 0; i <= n; ++i) {
            double at = c + (1 - c) * double(i) / double(n ? n : 1);
            shade.values.emplace_back(
                i == 0 ? 0.0 : std::sin(at * kRightAngle) * coveredPageShadowOpacity);
        }
        // Must be read before the move below gives the values away. It becomes the layer's own
        // opacity, so it agrees with the held animation.
        double last = std::get<double>(shade.values.back());
        covered->addAnimation(held(std::move(shade)));
        covered->setOpacity(last);
    }
}

// The completion action decides what becomes of the real views: the source is removed or hidden,
// or, with no action, the destination is hidden again if the shown flag is set. Other values
// change nothing.
void TXFlipTransition::transitionDidComplete() {
    switch (completionAction()) {
        case kActionAddRemove:
            sourceView()->removeFromSuperview();
            break;
        case kActionShowHide:
            sourceView()->setHidden(true);
            break;
        case kActionNone:
            if (destinationViewShown_)
                destinationView()->setHidden(true);
            break;
        default:
            break;
    }
}

namespace ViewControllerTXFlipTransition {

// Supplies the default duration. The controller to present goes first in the inner call and the
// presenting one second, the reverse of the order here.
void presentViewController(pf::ui::ViewController& self,
                           std::shared_ptr<pf::ui::ViewController> controller, unsigned flipStyle,
                           TXTransition::Completion completion) {
    TXFlipTransition::presentViewController(std::move(controller), self,
                                            TXTransition::defaultDuration(), flipStyle,
                                            std::move(completion));
}

void dismissViewControllerWithFlipStyle(pf::ui::ViewController& self, unsigned flipStyle,
                                        TXTransition::Completion completion) {
    TXFlipTransition::dismissViewControllerFromPresentingController(
        self, TXTransition::defaultDuration(), flipStyle, std::move(completion));
}

}  // namespace ViewControllerTXFlipTransition

namespace NavigationControllerTXFlipTransition {

void pushViewController(pf::ui::NavigationController& self,
                        std::shared_ptr<pf::ui::ViewController> controller, unsigned flipStyle) {
    // The shared navigation code works with any transition type; the factory is what makes this
    // push a flip.
    TXTransitionOperations::pushViewController(
        TXTransitionOperations::factoryFor<TXFlipTransition>(), self, std::move(controller),
        flipStyle);
}

std::shared_ptr<pf::ui::ViewController> popViewControllerWithFlipStyle(
    pf::ui::NavigationController& self, unsigned flipStyle) {
    return TXTransitionOperations::popViewController(
        TXTransitionOperations::factoryFor<TXFlipTransition>(), self, flipStyle);
}

std::vector<std::shared_ptr<pf::ui::ViewController>> popToRootViewControllerWithFlipStyle(
    pf::ui::NavigationController& self, unsigned flipStyle) {
    return TXTransitionOperations::popToRootViewController(
        TXTransitionOperations::factoryFor<TXFlipTransition>(), self, flipStyle);
}

}  // namespace NavigationControllerTXFlipTransition

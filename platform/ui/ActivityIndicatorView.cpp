// The activity indicator's spokes and turning.
#include "platform/ui/ActivityIndicatorView.h"

#include <cmath>
#include <numbers>

#include "platform/dispatch/Clock.h"
#include "platform/ui/GraphicsContext.h"

namespace pf::ui {

namespace {

constexpr int kSpokes = 12;

}  // namespace

ActivityIndicatorView::ActivityIndicatorView(ActivityIndicatorStyle style)
    : View(style == ActivityIndicatorStyle::WhiteLarge ? Rect{0, 0, 37, 37} : Rect{0, 0, 20, 20}),
      style_(style) {
    setOpaque(false);
    setUserInteractionEnabled(false);
    setHidden(hidesWhenStopped);
}

ActivityIndicatorView::~ActivityIndicatorView() {
    if (timer_) {
        timer_->invalidate();
    }
}

void ActivityIndicatorView::startAnimating() {
    if (timer_) {
        return;
    }
    startTime_ = Clock::uptime();
    setHidden(false);
    std::weak_ptr<View> weak = weak_from_this();
    timer_ = RunLoop::main()->scheduleTimer(1.0 / kSpokes, true, [this, weak] {
        if (weak.lock()) {
            setNeedsDisplay();
        }
    });
    setNeedsDisplay();
}

void ActivityIndicatorView::stopAnimating() {
    if (timer_) {
        timer_->invalidate();
        timer_ = nullptr;
    }
    if (hidesWhenStopped) {
        setHidden(true);
    }
    setNeedsDisplay();
}

int ActivityIndicatorView::leadingSpoke() const {
    if (!timer_) {
        return 0;
    }
    return int(std::floor((Clock::uptime() - startTime_) * kSpokes)) % kSpokes;
}

void ActivityIndicatorView::drawRect(const Rect&) {
    GraphicsContext* context = currentContext();
    if (!context) {
        return;
    }
    const Rect& b = bounds();
    double size = std::min(b.width, b.height);
    double outer = size / 2, inner = size * 0.24, width = size * 0.09;
    double shade = style_ == ActivityIndicatorStyle::Gray ? 0.5 : 1;
    context->saveGState();
    context->translateCTM(b.x + b.width / 2, b.y + b.height / 2);
    context->setLineCap(LineCap::Round);
    context->setLineWidth(width);
    int lead = leadingSpoke();
    for (int i = 0; i < kSpokes; ++i) {
        // The lead spoke is brightest; those behind it fade out.
        int behind = (lead - i + kSpokes) % kSpokes;
        context->setStrokeColor(Color::white(shade, 1.0 - 0.07 * behind));
        double angle = 2 * std::numbers::pi * i / kSpokes - std::numbers::pi / 2;
        double c = std::cos(angle), s = std::sin(angle);
        context->beginPath();
        context->moveTo(c * inner, s * inner);
        context->addLineTo(c * (outer - width / 2), s * (outer - width / 2));
        context->strokePath();
    }
    context->restoreGState();
}

}  // namespace pf::ui

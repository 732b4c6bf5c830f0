// The spinning activity indicator: twelve spokes whose brightest one turns once a second on
// pf::Clock time while animating.
#pragma once

#include <memory>

#include "platform/dispatch/RunLoop.h"
#include "platform/ui/View.h"

namespace pf::ui {

enum class ActivityIndicatorStyle { WhiteLarge = 0, White = 1, Gray = 2 };

class ActivityIndicatorView : public View {
  public:
    // 37 points square for the large style, 20 for the others.
    explicit ActivityIndicatorView(ActivityIndicatorStyle style = ActivityIndicatorStyle::White);
    ~ActivityIndicatorView() override;

    ActivityIndicatorStyle style() const { return style_; }
    void startAnimating();
    void stopAnimating();
    bool isAnimating() const { return timer_ != nullptr; }
    bool hidesWhenStopped = true;

    // The spoke drawn brightest now.
    int leadingSpoke() const;
    void drawRect(const Rect& rect) override;

  private:
    ActivityIndicatorStyle style_;
    double startTime_ = 0;
    std::shared_ptr<RunLoopTimer> timer_;
};

}  // namespace pf::ui

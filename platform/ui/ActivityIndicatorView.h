// The spinner: twelve spokes whose brightness runs round once a second on pf::Clock time, in
// the large white, white and grey styles; hidden while stopped unless told otherwise.
#pragma once

#include <memory>
#include <optional>

#include "platform/dispatch/RunLoop.h"
#include "platform/ui/View.h"

namespace pf::ui {

enum class ActivityIndicatorViewStyle { WhiteLarge = 0, White = 1, Gray = 2 };

class ActivityIndicatorView : public View {
  public:
    static constexpr int kSpokes = 12;
    static constexpr double kRevolution = 1.0;  // seconds per turn

    // Sized for the style (37 points square for the large one, 20 for the others), stopped.
    explicit ActivityIndicatorView(
        ActivityIndicatorViewStyle style = ActivityIndicatorViewStyle::White);
    ~ActivityIndicatorView() override;

    ActivityIndicatorViewStyle activityIndicatorViewStyle() const { return style_; }
    // Keeps the centre and takes the style's size.
    void setActivityIndicatorViewStyle(ActivityIndicatorViewStyle style);
    // The spokes' colour; the style's (white or grey) when unset.
    Color color() const;
    void setColor(std::optional<Color> color);
    bool hidesWhenStopped() const { return hidesWhenStopped_; }
    void setHidesWhenStopped(bool hides);

    void startAnimating();
    void stopAnimating();
    bool isAnimating() const { return startTime_ >= 0; }
    // The brightest spoke now (0 at twelve o'clock, clockwise); 0 while stopped.
    int currentStep() const;

    static Size sizeForStyle(ActivityIndicatorViewStyle style);
    Size sizeThatFits(Size size) const override;
    void drawRect(const Rect& rect) override;

  private:
    ActivityIndicatorViewStyle style_;
    std::optional<Color> color_;
    bool hidesWhenStopped_ = true;
    double startTime_ = -1;
    std::shared_ptr<RunLoopTimer> timer_;
};

}  // namespace pf::ui

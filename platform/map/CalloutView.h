// The bubble above a selected annotation with its title and subtitle.
#pragma once

#include <string>

#include "platform/ui/View.h"

namespace pf {

class CalloutView : public ui::View {
  public:
    static constexpr double kArrowHeight = 8;
    CalloutView(std::string title, std::string subtitle);
    const std::string& title() const { return title_; }
    const std::string& subtitle() const { return subtitle_; }
    // Its size for the texts, no wider than `maximumWidth`.
    Size fittingSize(double maximumWidth) const;
    void drawRect(const Rect& rect) override;

  private:
    std::string title_;
    std::string subtitle_;
};

}  // namespace pf

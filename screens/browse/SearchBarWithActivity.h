// The entry list's search bar in the journal's look: its own background and glass, a field
// without a frame of its own, grey buttons, no bottom hairline, and a spinner that covers the
// glass while a search runs.
#pragma once

#include <memory>

#include "platform/ui/ActivityIndicatorView.h"
#include "platform/ui/Color.h"
#include "platform/ui/SearchBar.h"

class SearchBarWithActivity : public pf::ui::SearchBar {
  public:
    explicit SearchBarWithActivity(const pf::Rect& frame = {});

    // Made on the first layout pass; null before.
    const std::shared_ptr<pf::ui::ActivityIndicatorView>& activityIndicatorView() const {
        return activityIndicatorView_;
    }
    // Opaque, so that the running spinner hides the glass under it.
    pf::ui::Color activityIndicatorBackgroundColor = pf::ui::Color::white(235 / 255.0);

    // Nothing before the first layout pass.
    void startActivity();
    void stopActivity();

    void layoutSubviews() override;

  private:
    void commonInit();

    std::shared_ptr<pf::ui::ActivityIndicatorView> activityIndicatorView_;
};

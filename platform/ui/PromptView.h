// A bar with a title (and its buttons) over a few lines of wrapped text: the screens of the
// picker and the mail composer, which only say what happens in a desktop window. Laid out for
// whatever frame it gets (full screen, form sheet or popover).
#pragma once

#include <memory>
#include <string>

#include "platform/ui/Label.h"
#include "platform/ui/NavigationBar.h"

namespace pf::ui {

class PromptView : public View {
  public:
    PromptView(const Rect& frame, std::shared_ptr<NavigationItem> item, const std::string& text);

    NavigationBar& bar() { return *bar_; }
    Label& label() { return *label_; }
    void layoutSubviews() override;

  private:
    std::shared_ptr<NavigationBar> bar_;
    std::shared_ptr<Label> label_;
};

}  // namespace pf::ui

// The photo viewer's bottom toolbar: black, and see-through when translucent so that the photo
// shows under it.
#pragma once

#include "platform/ui/Toolbar.h"

class VLPhotoViewerToolbar : public pf::ui::Toolbar {
  public:
    static constexpr double kTranslucentAlpha = 0.6;

    explicit VLPhotoViewerToolbar(const pf::Rect& frame);
    bool isTranslucent() const { return translucent_; }
    void setTranslucent(bool translucent);
    void drawRect(const pf::Rect& rect) override;

  private:
    bool translucent_ = true;
};

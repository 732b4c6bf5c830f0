// Private to platform/ui: the Qt font and metrics behind a pf::ui::Font.
#pragma once

#include <QFont>
#include <QImage>

#include "platform/ui/Font.h"

namespace pf::ui {

// Paint devices of ours report this many dots per inch, so that one point is one pixel
// before the device scale.
inline constexpr int kLogicalDpi = 96;

QFont toQFont(const Font& font);
// A 96-dpi device to measure with.
QPaintDevice* measuringDevice();
// Sets an image's resolution to kLogicalDpi.
void setLogicalResolution(QImage& image);
int textFlags(TextAlignment alignment, LineBreakMode mode, bool multiline);

}  // namespace pf::ui

// UIImage(ImmediateLoad): an image file decoded completely when loaded, not at first drawing.
#pragma once

#include <memory>
#include <string>

#include "platform/graphics/Image.h"

class UIImageImmediateLoad {
  public:
    // nullptr when the file does not load (missing, empty, damaged or not an image).
    static std::shared_ptr<pf::Image> imageImmediateLoadWithContentsOfFile(const std::string& path);
};

#include "capture/images/UIImageImmediateLoad.h"

std::shared_ptr<pf::Image> UIImageImmediateLoad::imageImmediateLoadWithContentsOfFile(
    const std::string& path) {
    // Our images hold decoded pixels from the start, so loading is the whole decode.
    return pf::Image::imageWithContentsOfFile(path);
}

// The saved-photos album: each image saved becomes a new JPEG in the user's pictures folder
// (the XDG one), never replacing a file there. Writes run off the main thread, in order.
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "platform/foundation/Error.h"
#include "platform/foundation/Value.h"
#include "platform/graphics/Image.h"

namespace pf::ui {

class SavedPhotosAlbum {
  public:
    static constexpr double kJPEGQuality = 0.95;
    // The written file's path, or the error; on the main queue.
    using Completion = std::function<void(const std::optional<std::string>& path, const Error*)>;

    // The folder photos go to: the one set, else the desktop's pictures folder.
    static std::string directory();
    // Tests point the album into their container; nullopt goes back to the desktop's.
    static void setDirectory(std::optional<std::string> directory);

    static void writeImage(std::shared_ptr<const pf::Image> image, Completion completion = {});
    // JPEG data as it is, metadata included.
    static void writeImageData(Value::Data jpeg, Completion completion = {});

    // Writes `jpeg` under a new name in `directory` at once; the path, or nullopt.
    static std::optional<std::string> saveJPEG(const Value::Data& jpeg,
                                               const std::string& directory,
                                               Error* error = nullptr);
};

}  // namespace pf::ui

// pf::ImageSource: encoded image data (JPEG or PNG) with its properties, decoded on request,
// and copies of the data with other metadata. Stands in for the platform's image I/O.
#pragma once

#include <memory>
#include <optional>
#include <string>

#include "platform/foundation/Error.h"
#include "platform/foundation/URL.h"
#include "platform/foundation/Value.h"
#include "platform/graphics/Image.h"

namespace pf {

class ImageSource {
  public:
    enum class Type { JPEG, PNG };

    // nullopt when the data is not of a type this system reads.
    static std::optional<ImageSource> withData(Value::Data data);
    static std::optional<ImageSource> withURL(const URL& fileURL, Error* error = nullptr);

    Type type() const { return type_; }
    // "public.jpeg" or "public.png".
    std::string typeIdentifier() const;
    // Images in the source (always one for the types read here).
    size_t count() const { return 1; }
    const Value::Data& data() const { return data_; }

    // "PixelWidth", "PixelHeight", "HasAlpha" (PNG) and the Exif keys of image `index`.
    Value::Dictionary properties(size_t index = 0) const;
    // The decoded image, with its orientation; nullptr when the data does not decode.
    std::shared_ptr<Image> createImage(size_t index = 0, Error* error = nullptr) const;
    // The image reduced to fit `maxPixelSize` on its longer side (never enlarged), drawn
    // upright when `applyOrientation`, at high interpolation quality.
    std::shared_ptr<Image> createThumbnail(size_t index, int maxPixelSize, bool applyOrientation,
                                           Error* error = nullptr) const;

    // The data again, of the same type, with `properties` laid over the image's own metadata
    // (sub-dictionaries merged key by key). nullopt when the type cannot carry metadata (PNG)
    // or writing fails.
    std::optional<Value::Data> dataWithProperties(size_t index, const Value::Dictionary& properties,
                                                  Error* error = nullptr) const;

  private:
    ImageSource(Type type, Value::Data data) : type_(type), data_(std::move(data)) {}
    Type type_;
    Value::Data data_;
};

}  // namespace pf

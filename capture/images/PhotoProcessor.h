// PhotoProcessor: normalises every photo that enters an entry (upright, at most 1600 x 1600,
// JPEG at 0.95, its metadata back without the orientation) and reads and writes Exif dates.
#pragma once

#include <optional>
#include <span>
#include <string>

#include "platform/foundation/Date.h"
#include "platform/foundation/Value.h"
#include "platform/graphics/Image.h"

class PhotoProcessorSettings;

class PhotoProcessor {
  public:
    // The normalised JPEG data, or nullopt for no image. `metadata` is an image property
    // dictionary, or null.
    static std::optional<pf::Value::Data> processImage(const pf::Image* image,
                                                       const pf::Value& metadata);
    // The data again, of the same image type, carrying `metadata`; nullopt when that type
    // cannot be written or the data is not an image.
    static std::optional<pf::Value::Data> attachMetaData(const pf::Value& metadata,
                                                         std::span<const uint8_t> photoData);
    // The Exif original date of the photo, read in the current time zone; nullopt without.
    static std::optional<pf::Date> getOriginalDateFromPhotoData(std::span<const uint8_t> photoData);
    // "yyyy:MM:dd HH:mm:ss" in the current time zone.
    static std::string getExifFormattedStringForDate(pf::Date date);

    // The settings store told after each normalised photo; not retained (nullptr: none).
    static void setSettings(PhotoProcessorSettings* settings);

  private:
    static std::optional<pf::Value::Data> normalized(const pf::Image& image,
                                                     const pf::Value& metadata);
};

// Keys of an image's property dictionary (pf::Value), named as the platform's image I/O names
// them: top-level keys plus the "{TIFF}", "{Exif}" and "{GPS}" sub-dictionaries.
#pragma once

namespace pf {

inline constexpr const char* kImagePropertyPixelWidth = "PixelWidth";
inline constexpr const char* kImagePropertyPixelHeight = "PixelHeight";
inline constexpr const char* kImagePropertyHasAlpha = "HasAlpha";
// The Exif orientation number, 1-8.
inline constexpr const char* kImagePropertyOrientation = "Orientation";

inline constexpr const char* kImagePropertyTIFFDictionary = "{TIFF}";
inline constexpr const char* kImagePropertyExifDictionary = "{Exif}";
inline constexpr const char* kImagePropertyGPSDictionary = "{GPS}";

inline constexpr const char* kImagePropertyTIFFMake = "Make";
inline constexpr const char* kImagePropertyTIFFModel = "Model";
inline constexpr const char* kImagePropertyTIFFDateTime = "DateTime";

// "yyyy:MM:dd HH:mm:ss" text.
inline constexpr const char* kImagePropertyExifDateTimeOriginal = "DateTimeOriginal";
inline constexpr const char* kImagePropertyExifDateTimeDigitized = "DateTimeDigitized";

// Degrees as positive numbers; the references say the hemisphere ("N"/"S", "E"/"W").
inline constexpr const char* kImagePropertyGPSLatitude = "Latitude";
inline constexpr const char* kImagePropertyGPSLatitudeRef = "LatitudeRef";
inline constexpr const char* kImagePropertyGPSLongitude = "Longitude";
inline constexpr const char* kImagePropertyGPSLongitudeRef = "LongitudeRef";
inline constexpr const char* kImagePropertyGPSAltitude = "Altitude";
inline constexpr const char* kImagePropertyGPSAltitudeRef = "AltitudeRef";
inline constexpr const char* kImagePropertyGPSTimeStamp = "TimeStamp";  // "HH:mm:ss.SS"
inline constexpr const char* kImagePropertyGPSDateStamp = "DateStamp";  // "yyyy:MM:dd"

}  // namespace pf

/*
 * Checks the reading and writing of Exif metadata in JPEG data held in memory. Small generated
 * images are encoded, given properties by ExifMetadata::replacingProperties(), and read back
 * through properties() or orientation(); a segment built by hand supplies orientation values
 * outside the valid range. Properties are nested dictionaries for TIFF, Exif and GPS, with the
 * orientation at the top level. The last test goes through ImageSource, which merges new
 * properties into the existing ones where replacingProperties() discards them.
 */
#include <gtest/gtest.h>

#include "platform/graphics/ExifMetadata.h"
#include "platform/graphics/Image.h"
#include "platform/graphics/ImageProperties.h"
#include "platform/graphics/ImageSource.h"

namespace {

using pf::Value;

// The colours stay within a byte: 31 * 8 = 248 and 15 * 16 = 240. A larger image would wrap
// around.
pf::Value::Data plainJPEG() {
    auto image = pf::Image::imageWithPixels(32, 16, pf::PixelFormat::RGB, [](int x, int y) {
        return pf::Color{uint8_t(x * 8), uint8_t(y * 16), 50, 255};
    });
    return *image->JPEGRepresentation(0.9);
}

TEST(ExifMetadata, PlainJPEGHasNoMetadata) {
    auto jpeg = plainJPEG();
    EXPECT_TRUE(pf::ExifMetadata::properties(jpeg).empty());
    EXPECT_FALSE(pf::ExifMetadata::orientation(jpeg));
    EXPECT_TRUE(pf::ExifMetadata::properties({}).empty());
}

// A JPEG holding only an Exif segment whose first directory has one "Orientation" entry.
pf::Value::Data jpegWithOrientationEntry(uint16_t value) {
    // A big-endian TIFF header ("MM", 42) puts the first directory at offset 8. It has one entry:
    // tag 0x0112, type 3 (a 16-bit number), count 1.
    pf::Value::Data tiff = {'M', 'M', 0, 42, 0, 0, 0, 8, 0, 1, 0x01, 0x12, 0, 3, 0, 0, 0, 1};
    // A 16-bit value sits at the front of the four-byte value field, so two zeros pad it. The last
    // four zeros are the offset of the next directory: there is none.
    tiff.insert(tiff.end(), {uint8_t(value >> 8), uint8_t(value), 0, 0, 0, 0, 0, 0});
    pf::Value::Data segment = {'E', 'x', 'i', 'f', 0, 0};
    segment.insert(segment.end(), tiff.begin(), tiff.end());
    // A JPEG segment's length counts its own two bytes but not the marker: 6 for "Exif" and its
    // zeros, 26 for the TIFF part and 2 give 34.
    size_t length = segment.size() + 2;
    pf::Value::Data jpeg = {0xFF, 0xD8, 0xFF, 0xE1, uint8_t(length >> 8), uint8_t(length)};
    jpeg.insert(jpeg.end(), segment.begin(), segment.end());
    // The end marker follows at once. There is no picture to decode, so orientation() has to work
    // from the segment alone.
    jpeg.insert(jpeg.end(), {0xFF, 0xD9});
    return jpeg;
}

TEST(ExifMetadata, OrientationOutsideOneToEightIsNone) {
    // 1 and 8 are the inclusive limits. 0xFFFF has every bit set and must come back as neither
    // 65535 nor -1.
    const std::pair<uint16_t, std::optional<long>> cases[] = {
        {0, std::nullopt}, {1, 1}, {8, 8}, {9, std::nullopt}, {0xFFFF, std::nullopt}};
    for (const auto& [stored, expected] : cases) {
        EXPECT_EQ(pf::ExifMetadata::orientation(jpegWithOrientationEntry(stored)), expected)
            << "stored " << stored;
    }
}

TEST(ExifMetadata, WrittenPropertiesReadBack) {
    // Latitude and longitude are given as positive degrees, with the hemisphere in the Ref
    // entries: 33.8688 with "S" lies south of the equator.
    Value::Dictionary properties{
        {pf::kImagePropertyOrientation, Value(6)},
        {pf::kImagePropertyTIFFDictionary,
         Value(Value::Dictionary{{"Make", Value("Vorlin")}, {"Model", Value("Test")}})},
        {pf::kImagePropertyExifDictionary,
         Value(Value::Dictionary{
             {pf::kImagePropertyExifDateTimeOriginal, Value("2013:03:05 10:20:30")},
             {pf::kImagePropertyExifDateTimeDigitized, Value("2013:03:05 10:20:31")},
             {"FNumber", Value(2.4)},
             {"ISOSpeedRatings", Value(Value::Array{Value(100)})}})},
        {pf::kImagePropertyGPSDictionary,
         Value(Value::Dictionary{{pf::kImagePropertyGPSLatitude, Value(33.8688)},
                                 {pf::kImagePropertyGPSLatitudeRef, Value("S")},
                                 {pf::kImagePropertyGPSLongitude, Value(151.2093)},
                                 {pf::kImagePropertyGPSLongitudeRef, Value("E")},
                                 {"NotAGPSKey", Value("dropped")}})}};
    auto jpeg = plainJPEG();
    auto written = pf::ExifMetadata::replacingProperties(jpeg, properties);
    ASSERT_TRUE(written);
    Value read(pf::ExifMetadata::properties(*written));
    EXPECT_EQ(read[pf::kImagePropertyOrientation].integer(), 6);
    // The group names are spelled out here but written through constants above, so this also pins
    // the constants to "{TIFF}", "{Exif}" and "{GPS}".
    EXPECT_EQ(*read["{TIFF}"]["Make"].string(), "Vorlin");
    EXPECT_EQ(*read["{Exif}"]["DateTimeOriginal"].string(), "2013:03:05 10:20:30");
    EXPECT_EQ(*read["{Exif}"]["DateTimeDigitized"].string(), "2013:03:05 10:20:31");
    // Exif stores such numbers as fractions of integers, so they come back close to the original
    // rather than equal.
    EXPECT_NEAR(*read["{Exif}"]["FNumber"].number(), 2.4, 1e-4);
    EXPECT_EQ(*read["{GPS}"]["LatitudeRef"].string(), "S");
    EXPECT_NEAR(*read["{GPS}"]["Latitude"].number(), 33.8688, 1e-5);
    EXPECT_NEAR(*read["{GPS}"]["Longitude"].number(), 151.2093, 1e-5);
    // An unknown key is left out without making the write fail.
    EXPECT_TRUE(read["{GPS}"]["NotAGPSKey"].isNull());

    // The compressed image is carried over untouched.
    auto before = pf::Image::imageWithData(jpeg);
    auto after = pf::Image::imageWithData(*written);
    ASSERT_TRUE(before && after);
    // JPEG is lossy, so decoding and encoding again could shift this colour; equality shows the
    // picture data was kept.
    EXPECT_EQ(after->pixelAt(20, 10), before->pixelAt(20, 10));
    EXPECT_EQ(written->size() - jpeg.size() > 0, true);
    // The tail of the file is compressed picture data, which the new segment near the front must
    // leave byte for byte as it was.
    EXPECT_TRUE(std::equal(jpeg.end() - 100, jpeg.end(), written->end() - 100));
}

TEST(ExifMetadata, OnlyTheTopLevelOrientationIsWritten) {
    Value::Dictionary properties{
        {pf::kImagePropertyTIFFDictionary, Value(Value::Dictionary{{"Orientation", Value(6)}})}};
    // The call still succeeds, but the nested 6 is ignored: a caller who wants an orientation
    // written must set it at the top level.
    auto written = pf::ExifMetadata::replacingProperties(plainJPEG(), properties);
    ASSERT_TRUE(written);
    EXPECT_FALSE(pf::ExifMetadata::orientation(*written));
}

TEST(ExifMetadata, ReplacingDropsTheOldSegmentAndRefusesOtherData) {
    auto jpeg = plainJPEG();
    auto first = pf::ExifMetadata::replacingProperties(
        jpeg, {{pf::kImagePropertyExifDictionary,
                Value(Value::Dictionary{{"DateTimeOriginal", Value("2001:01:01 00:00:00")}})}});
    ASSERT_TRUE(first);
    // Replacing does not merge: empty properties remove the date written before and restore the
    // original bytes.
    auto second = pf::ExifMetadata::replacingProperties(*first, {});
    ASSERT_TRUE(second);
    EXPECT_EQ(*second, jpeg);  // no metadata: no segment at all
    EXPECT_FALSE(pf::ExifMetadata::replacingProperties(Value::Data{1, 2, 3}, {}));
    // Ten bytes still begin like a JPEG but break off within its headers, so checking the first
    // bytes alone is not enough to accept data.
    pf::Value::Data cut(jpeg.begin(), jpeg.begin() + 10);
    EXPECT_FALSE(pf::ExifMetadata::replacingProperties(cut, {}));
}

TEST(ImageSource, DataWithPropertiesMergesIntoTheImagesOwn) {
    auto jpeg = *pf::ExifMetadata::replacingProperties(
        plainJPEG(),
        {{pf::kImagePropertyTIFFDictionary, Value(Value::Dictionary{{"Make", Value("Vorlin")}})}});
    auto source = pf::ImageSource::withData(jpeg);
    ASSERT_TRUE(source);
    // Both sides have a TIFF dictionary, so the merge must go inside it key by key; replacing the
    // dictionary as a whole would lose "Make".
    auto merged = source->dataWithProperties(
        0, {{pf::kImagePropertyTIFFDictionary, Value(Value::Dictionary{{"Model", Value("X")}})}});
    ASSERT_TRUE(merged);
    Value read(pf::ExifMetadata::properties(*merged));
    EXPECT_EQ(*read["{TIFF}"]["Make"].string(), "Vorlin");
    EXPECT_EQ(*read["{TIFF}"]["Model"].string(), "X");

    // The type is read from the data itself. Properties cannot be written into a PNG, and even an
    // empty set is refused instead of returning the data unchanged.
    auto png = pf::ImageSource::withData(*pf::Image::imageWithData(jpeg)->PNGRepresentation());
    ASSERT_TRUE(png);
    EXPECT_EQ(png->typeIdentifier(), "public.png");
    EXPECT_FALSE(png->dataWithProperties(0, {}));
}

}  // namespace

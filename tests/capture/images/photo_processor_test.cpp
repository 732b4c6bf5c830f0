/*
 * Runs generated photos through PhotoProcessor and reads the resulting JPEG back, both as an image
 * and as metadata. The tests cover the size limit, turning sideways photos upright, attaching
 * metadata and converting Exif dates. Processing also reports an edit view to a shared settings
 * object, which the last test replaces with a recording one and must reset afterwards.
 */
#include "capture/images/PhotoProcessor.h"

#include <gtest/gtest.h>

#include "capture/images/PhotoProcessorSettings.h"
#include "platform/foundation/Calendar.h"
#include "platform/foundation/TimeZone.h"
#include "platform/graphics/ExifMetadata.h"
#include "platform/graphics/ImageProperties.h"

namespace {

using pf::Color;
using pf::Image;
using pf::Value;

// Red on the left, blue on the right, so the result shows which way the photo was turned.
std::shared_ptr<Image> photo(int w, int h) {
    return Image::imageWithPixels(w, h, pf::PixelFormat::RGB, [w](int x, int) {
        return x < w / 2 ? Color{255, 0, 0, 255} : Color{0, 0, 255, 255};
    });
}

// Gives null both when processing returned nothing and when its data can't be decoded, so one
// assertion covers both.
std::shared_ptr<Image> decoded(const std::optional<Value::Data>& data) {
    return data ? Image::imageWithData(*data) : nullptr;
}

// Records each edit view it is given, and lets a test switch between phone and pad while it runs.
struct RecordingSettings : PhotoProcessorSettings {
    void setCurrentEditView(int view) override { views.push_back(view); }
    bool userInterfaceIdiomIsPad() const override { return pad; }
    std::vector<int> views;
    bool pad = false;
};

// The longer side is limited to 1600 and the ratio kept: 3264 x 2448 becomes 1600 x 1200, and 1200
// x 2000 is scaled by 0.8 to 960 x 1600. Smaller photos aren't enlarged.
TEST(PhotoProcessor, ReducesLargePhotosAndKeepsSmallOnes) {
    struct Case {
        int w, h;
        pf::Size expected;
    } cases[] = {{3264, 2448, {1600, 1200}}, {1000, 800, {1000, 800}}, {1200, 2000, {960, 1600}}};
    for (const auto& c : cases) {
        auto out = decoded(PhotoProcessor::processImage(photo(c.w, c.h).get(), Value()));
        ASSERT_TRUE(out);
        EXPECT_EQ(out->size(), c.expected);
        EXPECT_EQ(out->imageOrientation(), pf::ImageOrientation::Up);
    }
    EXPECT_FALSE(PhotoProcessor::processImage(nullptr, Value()));
}

TEST(PhotoProcessor, SidewaysPhotoComesOutUprightWithoutOrientation) {
    auto sideways = Image::imageWithImage(photo(400, 300), 1, pf::ImageOrientation::Right);
    // Orientation 6 describes the same turn as ImageOrientation::Right, so image and metadata
    // agree at the start.
    Value metadata(Value::Dictionary{
        {pf::kImagePropertyOrientation, Value(6)},
        {pf::kImagePropertyExifDictionary,
         Value(Value::Dictionary{{"DateTimeOriginal", Value("2012:12:24 18:00:00")}})}});
    auto data = PhotoProcessor::processImage(sideways.get(), metadata);
    ASSERT_TRUE(data);
    Value properties(pf::ExifMetadata::properties(*data));
    // The pixels are already turned, so a tag left in place would make a viewer turn them a second
    // time. The other metadata must survive its removal.
    EXPECT_TRUE(properties[pf::kImagePropertyOrientation].isNull());
    EXPECT_EQ(*properties["{Exif}"]["DateTimeOriginal"].string(), "2012:12:24 18:00:00");
    auto out = decoded(data);
    ASSERT_TRUE(out);
    EXPECT_EQ(out->size(), (pf::Size{300, 400}));
    // The stored left (red) half is the top once turned clockwise.
    EXPECT_GT(out->pixelAt(150, 50).red, 200);
    // JPEG is lossy, so strong colour is checked instead of exact values.
    EXPECT_GT(out->pixelAt(150, 350).blue, 200);
}

TEST(PhotoProcessor, MetadataWithoutOrientationIsAttachedUnchanged) {
    Value metadata(Value::Dictionary{
        {pf::kImagePropertyGPSDictionary, Value(Value::Dictionary{{"Latitude", Value(48.8584f)},
                                                                  {"LatitudeRef", Value("N")},
                                                                  {"Longitude", Value(2.2945f)},
                                                                  {"LongitudeRef", Value("W")}})},
        {pf::kImagePropertyExifDictionary,
         Value(Value::Dictionary{{"DateTimeOriginal", Value("2013:07:14 09:30:00")},
                                 {"DateTimeDigitized", Value("2013:07:14 09:30:00")}})}});
    auto data = PhotoProcessor::processImage(photo(100, 80).get(), metadata);
    ASSERT_TRUE(data);
    Value read(pf::ExifMetadata::properties(*data));
    EXPECT_EQ(read["{Exif}"], metadata["{Exif}"]);
    EXPECT_EQ(*read["{GPS}"]["LongitudeRef"].string(), "W");
    // The coordinate starts as a float and is stored in Exif form, so it comes back only
    // approximately.
    EXPECT_NEAR(*read["{GPS}"]["Latitude"].number(), 48.8584, 1e-4);

    // Attaching the metadata directly to another JPEG must give the same properties as the whole
    // processing did.
    auto plain = *photo(10, 10)->JPEGRepresentation(0.9);
    EXPECT_EQ(pf::ExifMetadata::properties(*PhotoProcessor::attachMetaData(metadata, plain)),
              pf::ExifMetadata::properties(*data));
    // Bytes that are no image give no data.
    EXPECT_FALSE(PhotoProcessor::attachMetaData(metadata, Value::Data{1, 2, 3}));
}

TEST(PhotoProcessor, ExifDatesRoundTripInTheCurrentZone) {
    // Exif date strings carry no zone, so writing and reading must use the same one. Berlin is an
    // hour ahead of UTC in March before summer time, which turns 09:20:30 into 10:20:30.
    pf::ScopedCalendarSettings settings("de_DE", "Europe/Berlin");
    pf::Date date = *pf::Date::parseISO8601("2013-03-05T09:20:30Z");
    EXPECT_EQ(PhotoProcessor::getExifFormattedStringForDate(date), "2013:03:05 10:20:30");

    auto plain = *photo(10, 10)->JPEGRepresentation(0.9);
    EXPECT_FALSE(PhotoProcessor::getOriginalDateFromPhotoData(plain));
    EXPECT_FALSE(PhotoProcessor::getOriginalDateFromPhotoData(Value::Data{}));
    Value metadata(Value::Dictionary{
        {pf::kImagePropertyExifDictionary,
         Value(Value::Dictionary{
             {"DateTimeOriginal", Value(PhotoProcessor::getExifFormattedStringForDate(date))}})}});
    auto tagged = PhotoProcessor::attachMetaData(metadata, plain);
    ASSERT_TRUE(tagged);
    EXPECT_EQ(PhotoProcessor::getOriginalDateFromPhotoData(*tagged), date);

    // A date that can't be parsed is treated like a missing one.
    Value garbled(
        Value::Dictionary{{pf::kImagePropertyExifDictionary,
                           Value(Value::Dictionary{{"DateTimeOriginal", Value("yesterday")}})}});
    EXPECT_FALSE(PhotoProcessor::getOriginalDateFromPhotoData(
        *PhotoProcessor::attachMetaData(garbled, plain)));
}

TEST(PhotoProcessor, ResetsTheEditViewForTheDevice) {
    RecordingSettings settings;
    PhotoProcessor::setSettings(&settings);
    PhotoProcessor::processImage(photo(20, 20).get(), Value());
    settings.pad = true;
    PhotoProcessor::processImage(photo(20, 20).get(), Value());
    PhotoProcessor::processImage(nullptr, Value());
    // The processor was given a pointer to a local object, so it is reset before that object goes
    // out of scope.
    PhotoProcessor::setSettings(nullptr);
    // Phone gives view 1 and pad gives 0. The second 0 comes from the call without an image, which
    // resets the view although it produces no data.
    EXPECT_EQ(settings.views, (std::vector<int>{1, 0, 0}));
}

}  // namespace

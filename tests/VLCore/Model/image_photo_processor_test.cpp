/*
 * Checks that photo bytes or files come back as image data that is upright and at most 1600 on the
 * long side, and that input which does not decode gives nil. Test photos are red on the left and
 * blue on the right, so a turn shows in the pixels.
 */
#include "VLCore/Model/VLPhotoProcessor.h"

#include <gtest/gtest.h>

#include "platform/foundation/FileManager.h"
#include "platform/graphics/ExifMetadata.h"
#include "platform/graphics/Image.h"
#include "tests/support/TempContainer.h"

namespace {

using pf::Color;
using pf::Image;

std::shared_ptr<Image> halves(int w, int h) {
    return Image::imageWithPixels(w, h, pf::PixelFormat::RGB, [w](int x, int) {
        return x < w / 2 ? Color{255, 0, 0, 255} : Color{0, 0, 255, 255};
    });
}

TEST(VLPhotoProcessor, ReducesToSixteenHundredAndTurnsUpright) {
    struct Case {
        int w, h;
        pf::ImageOrientation orientation;
        pf::Size expected;
    } cases[] = {
        {3200, 2400, pf::ImageOrientation::Up, {1600, 1200}},
        {800, 600, pf::ImageOrientation::Up, {800, 600}},
        {2000, 1000, pf::ImageOrientation::Right, {800, 1600}},
    };
    for (const auto& c : cases) {
        // The pixels stay as drawn and only the orientation is attached. For Right, 2000 x 1000
        // stands upright as 1000 x 2000, and the factor 0.8 makes it 800 x 1600.
        auto photo = Image::imageWithImage(halves(c.w, c.h), 1, c.orientation);
        auto data = VLPhotoProcessor::entryImageDataForImageData(*photo->JPEGRepresentation(0.95));
        ASSERT_TRUE(data);
        // The turn is now in the pixels; a tag left behind would make viewers turn the picture
        // again.
        EXPECT_FALSE(pf::ExifMetadata::orientation(*data));
        auto out = Image::imageWithData(*data);
        ASSERT_TRUE(out);
        EXPECT_EQ(out->size(), c.expected);
        if (c.orientation == pf::ImageOrientation::Right) {
            EXPECT_GT(out->pixelAt(400, 100).red, 200);  // the stored left half is on top
            EXPECT_GT(out->pixelAt(400, 1500).blue, 200);
        }
    }
}

TEST(VLPhotoProcessor, FilesAndDataThatAreNotImagesGiveNil) {
    vltest::TempContainer container;
    auto jpeg = *halves(100, 50)->JPEGRepresentation(0.9);
    std::string good = container.writeFile("good.jpg", std::string(jpeg.begin(), jpeg.end()));
    std::string text = container.writeFile("notes.txt", "hello");
    auto data = VLPhotoProcessor::entryImageDataForImageFile(pf::URL::fileURL(good));
    ASSERT_TRUE(data);
    EXPECT_EQ(Image::imageWithData(*data)->size(), (pf::Size{100, 50}));
    EXPECT_FALSE(VLPhotoProcessor::entryImageDataForImageFile(pf::URL::fileURL(text)));
    EXPECT_FALSE(VLPhotoProcessor::entryImageDataForImageFile(
        pf::URL::fileURL(container.rootPath() + "/missing.jpg")));
    EXPECT_FALSE(VLPhotoProcessor::entryImageDataForImageData({}));
    // Half the bytes still start like a JPEG, but a partly decoded picture must not be accepted.
    pf::Value::Data cut(jpeg.begin(), jpeg.begin() + long(jpeg.size() / 2));
    EXPECT_FALSE(VLPhotoProcessor::entryImageDataForImageData(cut));
}

}  // namespace

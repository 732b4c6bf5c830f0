/*
 * Draws small synthetic pictures, encodes them as JPEG or PNG, decodes them again and compares
 * size, format, orientation and colours at chosen points. quadrants() supplies a picture whose
 * corners show where the stored pixels went, and expectNear() absorbs the loss of JPEG, while the
 * PNG test compares exact values. Broken input is cut or overwritten from good encodings or
 * spelled out as bytes, and must come back as a null image. Data stays in memory except in the
 * reduced-decode test, which reads files from a temporary container. Stored pixel width and height
 * are kept apart from size(), which follows orientation and scale.
 */
#include <gtest/gtest.h>

#include <cstdlib>

#include "platform/foundation/FileManager.h"
#include "platform/graphics/ExifMetadata.h"
#include "platform/graphics/Image.h"
#include "platform/graphics/ImageProperties.h"
#include "platform/graphics/ImageSource.h"
#include "platform/graphics/JPEGCodec.h"
#include "tests/support/TempContainer.h"

namespace {

using pf::Color;
using pf::Image;
using pf::ImageOrientation;
using pf::PixelFormat;

// Four flat quadrants: red, green, blue, white (top left, top right, bottom left, bottom right).
std::shared_ptr<Image> quadrants(int w, int h, PixelFormat format = PixelFormat::RGB) {
    // Integer halves set the borders: 64 x 48 splits at x = 32 and y = 24, and with an odd side
    // the extra column or row falls to the right or bottom half.
    return Image::imageWithPixels(w, h, format, [w, h](int x, int y) {
        bool right = x >= w / 2, bottom = y >= h / 2;
        if (!bottom) {
            return right ? Color{0, 255, 0, 255} : Color{255, 0, 0, 255};
        }
        return right ? Color{255, 255, 255, 255} : Color{0, 0, 255, 255};
    });
}

// Compares channel by channel with non-fatal checks, so one bad sample reports all its wrong
// channels. The tolerance is there for JPEG, which does not give back exact values.
void expectNear(Color actual, Color expected, int tolerance = 12) {
    EXPECT_NEAR(actual.red, expected.red, tolerance);
    EXPECT_NEAR(actual.green, expected.green, tolerance);
    EXPECT_NEAR(actual.blue, expected.blue, tolerance);
    EXPECT_NEAR(actual.alpha, expected.alpha, tolerance);
}

TEST(ImageCodec, JPEGRoundTripKeepsSizeAndColours) {
    auto image = quadrants(64, 48);
    ASSERT_TRUE(image);
    auto jpeg = image->JPEGRepresentation(0.95);
    ASSERT_TRUE(jpeg);
    EXPECT_TRUE(pf::JPEGCodec::isJPEG(*jpeg));
    auto decoded = Image::imageWithData(*jpeg);
    ASSERT_TRUE(decoded);
    EXPECT_EQ(decoded->size(), (pf::Size{64, 48}));
    EXPECT_EQ(decoded->pixelFormat(), PixelFormat::RGB);
    EXPECT_EQ(decoded->imageOrientation(), ImageOrientation::Up);
    // The samples lie well inside their quadrants, away from the borders at x = 32 and y = 24,
    // where lossy coding may mix neighbouring colours.
    expectNear(decoded->pixelAt(8, 8), {255, 0, 0, 255});
    expectNear(decoded->pixelAt(56, 8), {0, 255, 0, 255});
    expectNear(decoded->pixelAt(8, 40), {0, 0, 255, 255});
    expectNear(decoded->pixelAt(56, 40), {255, 255, 255, 255});
}

TEST(ImageCodec, LowerQualityMakesSmallerFiles) {
    // A busy pattern gives the encoder fine detail to discard at low quality. Multiplication binds
    // before ^, and the casts wrap modulo 256: x = 40, y = 0 gives 280, stored as red 24.
    auto image = Image::imageWithPixels(200, 200, PixelFormat::RGB, [](int x, int y) {
        return Color{uint8_t(x * 7 ^ y * 3), uint8_t(x + y), uint8_t(x * y), 255};
    });
    auto high = image->JPEGRepresentation(0.95);
    auto low = image->JPEGRepresentation(0.2);
    ASSERT_TRUE(high && low);
    EXPECT_LT(low->size(), high->size());
}

TEST(ImageCodec, PNGRoundTripIsExactWithAlpha) {
    // Alpha is 0 for x < 5 and 255 from there on. Premultiplying by 0 loses the colour, so the
    // transparent sample is checked for alpha alone; at 255 the colour is unchanged, and (7, 3)
    // must return exactly 7 * 20 = 140 and 3 * 20 = 60.
    auto image = Image::imageWithPixels(10, 10, PixelFormat::ARGBPremultiplied, [](int x, int y) {
        return Color{uint8_t(x * 20), uint8_t(y * 20), 100, uint8_t(x < 5 ? 0 : 255)};
    });
    auto png = image->PNGRepresentation();
    ASSERT_TRUE(png);
    auto decoded = Image::imageWithData(*png);
    ASSERT_TRUE(decoded);
    EXPECT_EQ(decoded->pixelFormat(), PixelFormat::ARGBPremultiplied);
    EXPECT_EQ(decoded->pixelAt(2, 3).alpha, 0);
    EXPECT_EQ(decoded->pixelAt(7, 3), (Color{140, 60, 100, 255}));
}

TEST(ImageCodec, DataThatDoesNotDecodeGivesNilAndAnError) {
    auto good = *quadrants(320, 240)->JPEGRepresentation(0.9);
    pf::Value::Data truncated(good.begin(), good.begin() + long(good.size() / 2));
    pf::Value::Data headerOnly(good.begin(), good.begin() + 200);
    pf::Value::Data damaged = good;
    // Overwrites every seventh byte of the middle third. The first and last thirds stay as
    // encoded, so the data still begins and ends like a whole JPEG.
    for (size_t i = good.size() / 3; i < good.size() * 2 / 3; i += 7) {
        damaged[i] = 0xFF;  // markers in the middle of the scan
    }
    std::string text = "this is not an image";
    pf::Value::Data notImage(text.begin(), text.end());
    // The eight signature bytes are complete, but just two of the four length bytes of the first
    // chunk follow, so the data is recognisable as PNG and still has no header.
    pf::Value::Data png = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n', 0, 0};
    struct Case {
        const char* name;
        pf::Value::Data data;
    } cases[] = {{"empty", {}},
                 {"text", notImage},
                 {"truncated", truncated},
                 {"header only", headerOnly},
                 {"damaged scan", damaged},
                 {"broken PNG", png}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // A new error for each case keeps a domain left by the previous one from satisfying the
        // check.
        pf::Error error;
        EXPECT_FALSE(Image::imageWithData(c.data, 1, &error));
        EXPECT_EQ(error.domain, pf::kImageErrorDomain);
    }
}

// Failed and good reads alternate on one thread, so decoder state left over from a failure would
// show up in the read after it. The good photo is 640 wide and the cut one 320, which lets the
// width check tell a fresh result from a stale one.
TEST(ImageCodec, APhotoCutShortDoesNotSpoilTheNextReadOnTheThread) {
    const auto good = *quadrants(320, 240)->JPEGRepresentation(0.9);
    const auto other = *quadrants(640, 480)->JPEGRepresentation(0.9);
    // Cut inside the tables, at the start of the scan and in the middle of it.
    for (long length : {160L, 200L, 300L, long(good.size() / 2)}) {
        SCOPED_TRACE(length);
        pf::Value::Data cut(good.begin(), good.begin() + length);
        EXPECT_FALSE(Image::imageWithData(cut));
        auto next = Image::imageWithData(other);
        ASSERT_TRUE(next);
        EXPECT_EQ(next->pixelWidth(), 640);
        EXPECT_FALSE(Image::imageWithData(cut));
        // The header is read right after a second failure, so this entry point is also tried on
        // whatever the failed decode left behind.
        EXPECT_TRUE(pf::JPEGCodec::readHeader(other));
    }
}

TEST(ImageCodec, HugeDeclaredSizesAreRefusedBeforeAllocating) {
    // A PNG header claiming 100000 x 100000 pixels.
    pf::Value::Data png = {0x89, 'P',  'N', 'G', '\r', '\n', 0x1A, '\n', 0,    0, 0,
                           13,   'I',  'H', 'D', 'R',  0,    1,    0x86, 0xA0, 0, 1,
                           0x86, 0xA0, 8,   6,   0,    0,    0,    0,    0,    0, 0};
    pf::Error error;
    // Each side is 0x000186A0 = 65536 + 34304 + 160 = 100000. At four bytes a pixel that would be
    // 40 GB, so the refusal has to come from the declared size, and it has its own code, apart
    // from that for corrupt data.
    EXPECT_FALSE(Image::imageWithData(png, 1, &error));
    EXPECT_EQ(error.code, pf::kImageErrorTooLarge);
}

TEST(ImageCodec, OrientationTravelsAsExifAndTurnsTheSize) {
    auto pixels = quadrants(40, 20);
    // Orientation changes how the picture is shown, not how it is stored: size() swaps to 20 x 40
    // while pixelWidth() stays 40, before encoding and after decoding alike.
    auto turned = Image::imageWithImage(pixels, 1, ImageOrientation::Right);
    EXPECT_EQ(turned->size(), (pf::Size{20, 40}));
    auto jpeg = turned->JPEGRepresentation(0.9);
    ASSERT_TRUE(jpeg);
    EXPECT_EQ(pf::ExifMetadata::orientation(*jpeg), 6);
    auto decoded = Image::imageWithData(*jpeg);
    ASSERT_TRUE(decoded);
    EXPECT_EQ(decoded->imageOrientation(), ImageOrientation::Right);
    EXPECT_EQ(decoded->size(), (pf::Size{20, 40}));
    EXPECT_EQ(decoded->pixelWidth(), 40);

    // The second argument is a scale that divides the size: 40 x 20 pixels at scale 2 measure 20 x
    // 10.
    auto scaled = Image::imageWithImage(pixels, 2, ImageOrientation::Up);
    EXPECT_EQ(scaled->size(), (pf::Size{20, 10}));
}

TEST(ImageCodec, ReducedDecodeStopsAtTheSmallestSizeTheDecoderReachesAboveTheMinimum) {
    vltest::TempContainer container;
    auto source = quadrants(1600, 1200);
    const std::string jpegPath = container->tmpPath() + "/photo.jpg";
    const std::string pngPath = container->tmpPath() + "/photo.png";
    // ASSERT_TRUE needs a function returning void, which this lambda is; a failure leaves the
    // lambda and not the test. The string_view borrows the bytes just for the call.
    auto write = [](const std::string& path, const pf::Value::Data& data) {
        ASSERT_TRUE(pf::FileManager::writeFile(
            path, std::string_view(reinterpret_cast<const char*>(data.data()), data.size())));
    };
    write(jpegPath,
          *Image::imageWithImage(source, 1, ImageOrientation::Right)->JPEGRepresentation(0.95));
    write(pngPath, *quadrants(400, 300)->PNGRepresentation());
    // The decoder reduces by n/8: 3/8 keeps 319 px on both sides, 2/8 would not.
    struct Case {
        // The shorter side decides. For 1000, 7/8 gives 1400 x 1050, while 6/8 would give 1200 x
        // 900 and fall below. A minimum of 0 asks for no reduction, and 2000 is more than the
        // photo has, so both keep the full size.
        int minimumSide;
        int width, height;
    } cases[] = {{0, 1600, 1200}, {319, 600, 450}, {1000, 1400, 1050}, {2000, 1600, 1200}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.minimumSide);
        auto reduced = Image::reducedImageWithContentsOfFile(jpegPath, c.minimumSide);
        ASSERT_TRUE(reduced);
        // Width, height and pixelAt() refer to pixels as stored, so the orientation Right neither
        // swaps the expected sides nor moves red from the top left quarter.
        EXPECT_EQ(reduced->pixelWidth(), c.width);
        EXPECT_EQ(reduced->pixelHeight(), c.height);
        EXPECT_EQ(reduced->imageOrientation(), ImageOrientation::Right);
        expectNear(reduced->pixelAt(c.width / 4, c.height / 4), Color{255, 0, 0, 255});
        expectNear(reduced->pixelAt(c.width * 3 / 4, c.height * 3 / 4), Color{255, 255, 255, 255});
    }
    // A PNG is not reduced: it keeps its 400 pixels although 100 would do.
    EXPECT_EQ(Image::reducedImageWithContentsOfFile(pngPath, 100)->pixelWidth(), 400);
    // A cut-off photo fails at any size.
    auto whole = *source->JPEGRepresentation(0.9);
    // Replaces the photo used above, so the reads of the whole file have to come first.
    write(jpegPath, pf::Value::Data(whole.begin(), whole.begin() + long(whole.size() / 2)));
    pf::Error error;
    EXPECT_FALSE(Image::reducedImageWithContentsOfFile(jpegPath, 319, &error));
    EXPECT_EQ(error.code, pf::kImageErrorCorrupt);
    EXPECT_FALSE(Image::reducedImageWithContentsOfFile(container->tmpPath() + "/none.jpg", 319));
}

TEST(ImageCodec, ExifOrientationNumbersMapBothWays) {
    // Getting each number back proves that the eight values map to eight different orientations;
    // two sharing one could not both return.
    for (int exif = 1; exif <= 8; ++exif) {
        EXPECT_EQ(pf::exifOrientation(pf::imageOrientationFromExif(exif)), exif);
    }
    EXPECT_EQ(pf::imageOrientationFromExif(6), ImageOrientation::Right);
    EXPECT_EQ(pf::imageOrientationFromExif(8), ImageOrientation::Left);
    // Numbers outside 1 to 8 count as upright, so a nonsensical tag does not make an image
    // unusable.
    EXPECT_EQ(pf::imageOrientationFromExif(0), ImageOrientation::Up);
    EXPECT_EQ(pf::imageOrientationFromExif(99), ImageOrientation::Up);
}

TEST(ImageSource, ThumbnailFitsTheLongerSideAndIsDrawnUpright) {
    auto sideways = Image::imageWithImage(quadrants(400, 200), 1, ImageOrientation::Right);
    auto source = pf::ImageSource::withData(*sideways->JPEGRepresentation(0.9));
    ASSERT_TRUE(source);
    EXPECT_EQ(source->type(), pf::ImageSource::Type::JPEG);
    // The properties describe the stored picture, 400 wide with orientation 6, not the upright
    // one.
    pf::Value properties(source->properties());
    EXPECT_EQ(properties[pf::kImagePropertyPixelWidth].integer(), 400);
    EXPECT_EQ(properties[pf::kImagePropertyOrientation].integer(), 6);

    // Upright, the picture is 200 x 400; fitting the longer side into 100 gives 50 x 100. The turn
    // is now in the pixels, so the orientation must be back to Up, or the thumbnail would be
    // turned twice.
    auto thumb = source->createThumbnail(0, 100, true);
    ASSERT_TRUE(thumb);
    EXPECT_EQ(thumb->imageOrientation(), ImageOrientation::Up);
    EXPECT_EQ(thumb->size(), (pf::Size{50, 100}));
    // Turned clockwise: the stored top left (red) is now top right, bottom left (blue) top left.
    expectNear(thumb->pixelAt(37, 10), {255, 0, 0, 255}, 30);
    expectNear(thumb->pixelAt(12, 10), {0, 0, 255, 255}, 30);

    auto small = source->createThumbnail(0, 1600, false);
    // With the last argument false the stored layout stays, hence 400 x 200 and not 200 x 400.
    EXPECT_EQ(small->size(), (pf::Size{400, 200}));  // never enlarged
    EXPECT_FALSE(pf::ImageSource::withData({1, 2, 3}));
}

}  // namespace

// Pictures of an album of real photographs on the phone and the tablet: halfway through a
// swipe with the dark gap between two photos, a page zoomed in by a double tap, and a photo
// smaller than the screen in the middle of it.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <memory>
#include <string>
#include <vector>

#include "PhotoFixtures.h"
#include "app/demo/DemoJournal.h"
#include "platform/foundation/FileManager.h"
#include "platform/graphics/BitmapContext.h"
#include "platform/graphics/Image.h"
#include "platform/ui/Device.h"
#include "platform/ui/Window.h"
#include "screens/browse/PVKit/PVPhotoAlbumScrollView.h"
#include "tests/support/ui/InterfaceTest.h"

namespace {

using pf::Rect;

// The first photographs of the wallpaper collection, decoded at a modest size.
std::vector<std::shared_ptr<const pf::ui::Image>> photographs(size_t count, int side) {
    std::vector<std::string> names =
        pf::FileManager::contentsOfDirectory(vldemo::kDefaultPhotoDirectory)
            .value_or(std::vector<std::string>{});
    std::sort(names.begin(), names.end());
    std::vector<std::shared_ptr<const pf::ui::Image>> out;
    for (const std::string& name : names) {
        if (out.size() == count)
            break;
        if (!name.ends_with(".jpg"))
            continue;
        auto bitmap = pf::Image::reducedImageWithContentsOfFile(
            std::string(vldemo::kDefaultPhotoDirectory) + "/" + name, side);
        if (bitmap)
            out.push_back(std::make_shared<pf::ui::Image>(bitmap));
    }
    return out;
}

// `image` drawn `width` points wide, its proportions kept.
std::shared_ptr<const pf::ui::Image> shrunk(const pf::ui::Image& image, int width) {
    int height = int(std::lround(width * image.size().height / image.size().width));
    auto context = pf::BitmapContext::create(width, height, pf::PixelFormat::RGB);
    context->drawImage(*image.bitmap(), {0, 0, double(width), double(height)});
    return std::make_shared<pf::ui::Image>(context->makeImage());
}

class Photos : public PVPhotoAlbumScrollViewDataSource {
  public:
    std::vector<std::shared_ptr<const pf::ui::Image>> images;
    int numberOfPagesInPagingScrollView(PVPagingScrollView&) override { return int(images.size()); }
    std::shared_ptr<pf::ui::View> pageViewForIndex(PVPagingScrollView& view, int index) override {
        return static_cast<PVPhotoAlbumScrollView&>(view).pageViewForIndex(index);
    }
    std::shared_ptr<const pf::ui::Image> photoAtIndex(PVPhotoAlbumScrollView&, int index,
                                                      int* photoSize, bool*,
                                                      pf::Size* dimensions) override {
        const auto& image = images[size_t(index)];
        *photoSize = kPVPhotoSizeOriginal;
        *dimensions = image->size();
        return image;
    }
};

class PVAlbumPictures : public vltest::ui::InterfaceTest {
  protected:
    void show(pf::ui::UserInterfaceIdiom idiom) {
        pf::ui::Device::setUserInterfaceIdiom(idiom);
        Rect screen = pf::ui::Device::screenBounds();
        window = std::make_shared<pf::ui::Window>(screen);
        album = std::make_shared<PVPhotoAlbumScrollView>(screen);
        album->setDataSource(&photos);
        window->addSubview(album);
        album->reloadData();
        window->update();
    }
    static bool dark(const pf::Color& c) {
        return c.alpha == 255 && c.red < 16 && c.green < 16 && c.blue < 16;
    }

    Photos photos;
    std::shared_ptr<pf::ui::Window> window;
    std::shared_ptr<PVPhotoAlbumScrollView> album;
};

TEST_F(PVAlbumPictures, PhoneAndTablet) {
    auto real = photographs(3, 600);
    ASSERT_EQ(real.size(), 3u) << "photographs in " << vldemo::kDefaultPhotoDirectory;
    // A photo smaller than either screen, with its real content.
    auto small = shrunk(*photographs(4, 200)[3], 200);
    ASSERT_LT(small->size().width, 320);
    photos.images = {real[0], real[1], real[2], small};

    for (auto idiom : {pf::ui::UserInterfaceIdiom::Phone, pf::ui::UserInterfaceIdiom::Pad}) {
        show(idiom);
        const std::string device = idiom == pf::ui::UserInterfaceIdiom::Pad ? "tablet" : "phone";
        SCOPED_TRACE(device);
        const double w = album->bounds().width, h = album->bounds().height;

        // Halfway from the first photo to the second: the 20-point gap in the middle.
        double pageWidth = album->pagingScrollView().bounds().width;
        album->pagingScrollView().setContentOffset({pageWidth / 2, 0});
        window->update();
        auto swipe = picture(*window, "album_" + device + "_mid_swipe");
        EXPECT_TRUE(dark(probe(*swipe, w / 2, h / 2)));
        EXPECT_TRUE(dark(probe(*swipe, w / 2 - 9, h / 2)));
        EXPECT_FALSE(dark(probe(*swipe, w / 2 - 40, h / 2)));
        EXPECT_FALSE(dark(probe(*swipe, w / 2 + 40, h / 2)));

        // The second photo zoomed in by a double tap on its middle.
        album->setCenterPageIndex(1);
        window->update();
        tap(*window, {w / 2, h / 2});
        tap(*window, {w / 2, h / 2});
        window->update();
        PVPhotoScrollView* page = album->photoPageWithIndex(1);
        ASSERT_TRUE(page);
        EXPECT_EQ(page->scrollView().zoomScale(), page->scrollView().maximumZoomScale);
        auto zoomed = picture(*window, "album_" + device + "_zoomed");
        // Filled edge to edge: no dark band above or below any more.
        EXPECT_FALSE(dark(probe(*zoomed, w / 2, 4)));
        EXPECT_FALSE(dark(probe(*zoomed, w / 2, h - 4)));
        advance(1);

        // The small photo, shown at its size in the middle of a dark page.
        album->setCenterPageIndex(3);
        window->update();
        auto centred = picture(*window, "album_" + device + "_small_photo");
        EXPECT_FALSE(dark(probe(*centred, w / 2, h / 2)));
        EXPECT_TRUE(dark(probe(*centred, w / 2, 4)));
        EXPECT_TRUE(dark(probe(*centred, 4, h / 2)));
        PVPhotoScrollView* smallPage = album->photoPageWithIndex(3);
        EXPECT_EQ(smallPage->imageView().frame().width, small->size().width);
        EXPECT_EQ(smallPage->imageView().frame().x, std::floor((w - small->size().width) / 2));
        advance(1);
    }
}

}  // namespace

// The image cache (lookups by absolute URL, the policies that skip it, undecodable bytes, the
// byte budget, decoded pictures within their own budget) and image views loading their pictures
// through it from a server on loopback.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <mutex>

#include "capture/http/NKImageCache.h"
#include "capture/http/UIImageViewNetworkKit.h"
#include "platform/foundation/DeviceInfo.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/graphics/ExifMetadata.h"
#include "platform/ui/Application.h"
#include "platform/ui/Device.h"
#include "tests/fakes/HttpFixture.h"
#include "tests/support/ui/InterfaceTest.h"

namespace {

using Policy = pf::URLRequest::CachePolicy;

pf::URLRequest requestFor(const std::string& url, Policy policy = Policy::UseProtocolCachePolicy) {
    pf::URLRequest request(*pf::URL::parse(url));
    request.setCachePolicy(policy);
    return request;
}

std::string jpegBytes(int size) {
    auto image = pf::Image::imageWithPixels(size, size, pf::PixelFormat::RGB, [](int x, int y) {
        return pf::Color{static_cast<uint8_t>(x), static_cast<uint8_t>(y), 7, 255};
    });
    pf::Value::Data data = *image->JPEGRepresentation(0.9);
    return std::string(data.begin(), data.end());
}

TEST(NKImageCacheTest, FindsWhatWasStoredUnlessThePolicyIgnoresIt) {
    NKImageCache cache;
    cache.cacheImageData(jpegBytes(24), requestFor("http://example.org/a.jpg"));
    auto image = cache.cachedImageForRequest(requestFor("http://example.org/a.jpg"));
    ASSERT_TRUE(image);
    EXPECT_EQ(image->pixelWidth(), 24);
    EXPECT_FALSE(cache.cachedImageForRequest(requestFor("http://example.org/b.jpg")));
    for (Policy ignoring :
         {Policy::ReloadIgnoringLocalCacheData, Policy::ReloadIgnoringLocalAndRemoteCacheData}) {
        EXPECT_FALSE(cache.cachedImageForRequest(requestFor("http://example.org/a.jpg", ignoring)));
    }
    EXPECT_TRUE(cache.cachedImageForRequest(
        requestFor("http://example.org/a.jpg", Policy::ReturnCacheDataElseLoad)));

    cache.cacheImageData("junk", requestFor("http://example.org/junk.jpg"));
    EXPECT_FALSE(cache.cachedImageForRequest(requestFor("http://example.org/junk.jpg")));
}

TEST(NKImageCacheTest, KeepsWithinItsBudgetDroppingTheLeastRecentlyUsed) {
    std::string bytes = jpegBytes(16);
    NKImageCache cache(bytes.size() * 2);
    cache.cacheImageData(bytes, requestFor("http://h/1"));
    cache.cacheImageData(bytes, requestFor("http://h/2"));
    EXPECT_TRUE(cache.cachedImageForRequest(requestFor("http://h/1")));  // 1 is now fresher
    cache.cacheImageData(bytes, requestFor("http://h/3"));
    EXPECT_TRUE(cache.cachedImageForRequest(requestFor("http://h/1")));
    EXPECT_FALSE(cache.cachedImageForRequest(requestFor("http://h/2")));
    EXPECT_TRUE(cache.cachedImageForRequest(requestFor("http://h/3")));
    EXPECT_EQ(cache.totalCost(), bytes.size() * 2);

    cache.cacheImageData(std::string(bytes.size() * 3, 'x'), requestFor("http://h/huge"));
    EXPECT_EQ(cache.totalCost(), bytes.size() * 2);
    cache.cacheImageData(bytes, requestFor("http://h/3"));  // replacing keeps one copy
    EXPECT_EQ(cache.totalCost(), bytes.size() * 2);
    cache.removeAllObjects();
    EXPECT_EQ(cache.totalCost(), 0u);
    EXPECT_FALSE(cache.cachedImageForRequest(requestFor("http://h/1")));
}

TEST(NKImageCacheTest, KeepsDecodedPicturesWithinAPixelBudget) {
    // A decoded 16 x 16 JPEG is drawn from its own pixels: 4 bytes each, no second copy.
    constexpr size_t kPicture = 16 * 16 * 4;
    NKImageCache cache(1u << 20, kPicture * 2);
    for (const char* url : {"http://h/1", "http://h/2", "http://h/3"}) {
        cache.cacheImageData(jpegBytes(16), requestFor(url));
    }
    auto one = cache.cachedInterfaceImageForRequest(requestFor("http://h/1"));
    auto two = cache.cachedInterfaceImageForRequest(requestFor("http://h/2"));
    ASSERT_TRUE(one && two);
    EXPECT_EQ(cache.decodedCost(), kPicture * 2);
    // Found again, the very picture comes back: nothing was decoded.
    EXPECT_EQ(cache.cachedInterfaceImageForRequest(requestFor("http://h/1")), one);  // 1 fresher
    EXPECT_EQ(cache.cachedImageForRequest(requestFor("http://h/1")), one->bitmap());
    auto three = cache.cachedInterfaceImageForRequest(requestFor("http://h/3"));
    ASSERT_TRUE(three);
    EXPECT_EQ(cache.decodedCost(), kPicture * 2);
    EXPECT_EQ(cache.cachedInterfaceImageForRequest(requestFor("http://h/1")), one);
    EXPECT_EQ(cache.cachedInterfaceImageForRequest(requestFor("http://h/3")), three);
    auto twoAgain = cache.cachedInterfaceImageForRequest(requestFor("http://h/2"));
    ASSERT_TRUE(twoAgain);  // its bytes were still there: decoded anew
    EXPECT_NE(twoAgain, two);
    for (Policy ignoring :
         {Policy::ReloadIgnoringLocalCacheData, Policy::ReloadIgnoringLocalAndRemoteCacheData}) {
        EXPECT_FALSE(cache.cachedInterfaceImageForRequest(requestFor("http://h/2", ignoring)));
    }

    // New bytes for a URL drop the picture decoded from the old ones.
    auto red = pf::Image::imageWithPixels(16, 16, pf::PixelFormat::RGB, [](int, int) {
        return pf::Color{250, 0, 0, 255};
    });
    pf::Value::Data redBytes = *red->JPEGRepresentation(0.95);
    cache.cacheImageData(std::string(redBytes.begin(), redBytes.end()), requestFor("http://h/2"));
    auto redAgain = cache.cachedInterfaceImageForRequest(requestFor("http://h/2"));
    ASSERT_TRUE(redAgain);
    EXPECT_TRUE(vltest::ui::colorNear(redAgain->bitmap()->pixelAt(8, 8), {250, 0, 0, 255}, 8));

    // A picture the network gave is kept as it is; one at another scale would not be found.
    auto given = std::make_shared<const pf::ui::Image>(red);
    cache.cacheImage(given, requestFor("http://h/4"));
    EXPECT_EQ(cache.cachedInterfaceImageForRequest(requestFor("http://h/4")), given);
    cache.cacheImage(std::make_shared<const pf::ui::Image>(pf::Image::imageWithImage(
                         red, pf::DeviceInfo::mainScreenScale() + 1, pf::ImageOrientation::Up)),
                     requestFor("http://h/5"));
    EXPECT_FALSE(cache.cachedInterfaceImageForRequest(requestFor("http://h/5")));

    cache.removeAllObjects();
    EXPECT_EQ(cache.decodedCost(), 0u);
    EXPECT_EQ(cache.totalCost(), 0u);
    EXPECT_FALSE(cache.cachedInterfaceImageForRequest(requestFor("http://h/4")));

    // A picture bigger than the whole budget is shown but not kept.
    NKImageCache small(1u << 20, kPicture / 2);
    small.cacheImageData(jpegBytes(16), requestFor("http://h/1"));
    auto first = small.cachedInterfaceImageForRequest(requestFor("http://h/1"));
    ASSERT_TRUE(first);
    EXPECT_EQ(small.decodedCost(), 0u);
    EXPECT_NE(small.cachedInterfaceImageForRequest(requestFor("http://h/1")), first);
}

using Kit = UIImageViewNetworkKit;
using pf::ui::ImageView;
using vltest::Answer;
using vltest::HttpFixture;
using vltest::ui::colorNear;

const pf::Color kRed{220, 30, 30, 255};
const pf::Color kBlue{30, 40, 210, 255};
const pf::Color kGreen{30, 200, 60, 255};
const pf::Color kGray{150, 150, 150, 255};

std::string solidJPEG(int width, int height, pf::Color color) {
    auto image = pf::Image::imageWithPixels(width, height, pf::PixelFormat::RGB,
                                            [&](int, int) { return color; });
    pf::Value::Data data = *image->JPEGRepresentation(0.95);
    return std::string(data.begin(), data.end());
}

Answer jpegAnswer(std::string body) {
    return Answer{.body = std::move(body), .contentType = "image/jpeg"};
}

pf::Color middleOf(const std::shared_ptr<const pf::ui::Image>& image) {
    const pf::Image& bitmap = *image->bitmap();
    return bitmap.pixelAt(bitmap.pixelWidth() / 2, bitmap.pixelHeight() / 2);
}

std::shared_ptr<const pf::ui::Image> grayPlaceholder() {
    auto bitmap =
        pf::Image::imageWithPixels(8, 8, pf::PixelFormat::RGB, [](int, int) { return kGray; });
    return std::make_shared<const pf::ui::Image>(std::move(bitmap));
}

struct Outcome {
    int successes = 0;
    int failures = 0;
    std::optional<pf::URLRequest> request;
    std::optional<pf::HTTPURLResponse> response;
    std::shared_ptr<const pf::ui::Image> image;
    std::optional<pf::Error> error;

    bool done() const { return successes + failures > 0; }
};

class ImageViewLoading : public vltest::ui::InterfaceTest {
  protected:
    ImageViewLoading() { Kit::af_sharedImageCache()->removeAllObjects(); }
    ~ImageViewLoading() override { Kit::af_sharedImageCache()->removeAllObjects(); }

    pf::URLRequest request(const std::string& path,
                           Policy policy = Policy::UseProtocolCachePolicy) const {
        return requestFor(fixture.url(path), policy);
    }

    static void load(ImageView& view, const pf::URLRequest& request, Outcome& outcome,
                     std::shared_ptr<const pf::ui::Image> placeholder = nullptr,
                     std::function<void()> then = nullptr) {
        Kit::setImageWithURLRequest(
            view, request, std::move(placeholder),
            [&outcome, then](const auto& sent, const auto& response, const auto& image) {
                ++outcome.successes;
                outcome.request = sent;
                outcome.response = response;
                outcome.image = image;
                if (then)
                    then();
            },
            [&outcome](const auto&, const auto& response, const pf::Error& error) {
                ++outcome.failures;
                outcome.response = response;
                outcome.error = error;
            });
    }

    // Until the operation's answer has reached the main queue and run there, had it gone on
    // to the blocks: finished, decoded on the parsing queue, main queue drained.
    void settle(const std::shared_ptr<NKImageRequestOperation>& operation) {
        operation->waitUntilFinished();
        NKImageRequestOperation::parsingQueue()->sync([] {});
        pump();
    }

    HttpFixture fixture;
};

TEST_F(ImageViewLoading, TheNewerRequestWinsOverALateAnswer) {
    fixture.answer(
        "/first.jpg",
        Answer{.body = solidJPEG(16, 16, kRed), .contentType = "image/jpeg", .hold = true});
    fixture.answer("/second.jpg", jpegAnswer(solidJPEG(16, 16, kBlue)));
    fixture.answer("/third.jpg", jpegAnswer(solidJPEG(16, 16, kGreen)));
    auto view = std::make_shared<ImageView>(pf::Rect{0, 0, 16, 16});

    Outcome first, second;
    load(*view, request("/first.jpg"), first);
    auto firstOperation = Kit::af_imageRequestOperation(*view);
    ASSERT_TRUE(firstOperation);
    ASSERT_TRUE(fixture.waitForRequests(1));
    load(*view, request("/second.jpg"), second);
    EXPECT_TRUE(firstOperation->isCancelled());
    ASSERT_TRUE(pumpUntilEvent([&] { return second.done(); }));
    ASSERT_EQ(second.successes, 1);
    EXPECT_TRUE(colorNear(middleOf(view->image()), kBlue));

    fixture.release("/first.jpg");
    settle(firstOperation);
    EXPECT_FALSE(first.done());
    EXPECT_TRUE(colorNear(middleOf(view->image()), kBlue));

    // An answer already on its way to the main queue when the next load starts is cut off too.
    Outcome third, fourth;
    load(*view, request("/third.jpg"), third);
    auto thirdOperation = Kit::af_imageRequestOperation(*view);
    thirdOperation->waitUntilFinished();
    NKImageRequestOperation::parsingQueue()->sync([] {});
    load(*view, request("/second.jpg"), fourth);  // cached: shown at once
    EXPECT_EQ(fourth.successes, 1);
    pump();
    EXPECT_FALSE(third.done());
    EXPECT_FALSE(thirdOperation->isCancelled());  // it had finished: only its delivery was cut
    EXPECT_TRUE(colorNear(middleOf(view->image()), kBlue));
}

TEST_F(ImageViewLoading, OnlyAPolicyThatIgnoresLocalDataSkipsTheCache) {
    fixture.answer("/photo.jpg", jpegAnswer(solidJPEG(16, 16, kRed)));
    Kit::af_sharedImageCache()->cacheImageData(solidJPEG(16, 16, kGreen), request("/photo.jpg"));
    auto view = std::make_shared<ImageView>(pf::Rect{0, 0, 16, 16});

    Outcome cached;
    load(*view, request("/photo.jpg"), cached, grayPlaceholder());
    EXPECT_EQ(cached.successes, 1);  // at once, without turning the loop
    EXPECT_FALSE(cached.request);
    EXPECT_FALSE(cached.response);
    ASSERT_TRUE(view->image());
    EXPECT_EQ(view->image(), cached.image);
    EXPECT_TRUE(colorNear(middleOf(view->image()), kGreen));
    EXPECT_FALSE(Kit::af_imageRequestOperation(*view));
    EXPECT_EQ(fixture.requestCount(), 0u);

    for (Policy ignoring :
         {Policy::ReloadIgnoringLocalCacheData, Policy::ReloadIgnoringLocalAndRemoteCacheData}) {
        Outcome reloaded;
        load(*view, request("/photo.jpg", ignoring), reloaded);
        EXPECT_TRUE(Kit::af_imageRequestOperation(*view));
        ASSERT_TRUE(pumpUntilEvent([&] { return reloaded.done(); }));
        ASSERT_EQ(reloaded.successes, 1);
        ASSERT_TRUE(reloaded.request && reloaded.response);
        EXPECT_EQ(reloaded.request->url(), request("/photo.jpg").url());
        EXPECT_EQ(reloaded.response->statusCode(), 200);
        EXPECT_TRUE(colorNear(middleOf(view->image()), kRed));
        EXPECT_FALSE(Kit::af_imageRequestOperation(*view));
    }
    EXPECT_EQ(fixture.requestCount(), 2u);
    // What the network gave replaced what the cache held.
    auto nowCached = Kit::af_sharedImageCache()->cachedImageForRequest(request("/photo.jpg"));
    ASSERT_TRUE(nowCached);
    EXPECT_TRUE(colorNear(nowCached->pixelAt(8, 8), kRed));
}

TEST_F(ImageViewLoading, ThePlaceholderShowsUntilAPictureComes) {
    fixture.answer(
        "/held.jpg",
        Answer{.body = solidJPEG(16, 16, kRed), .contentType = "image/jpeg", .hold = true});
    auto gray = grayPlaceholder();
    auto view = std::make_shared<ImageView>(pf::Rect{0, 0, 16, 16});

    Kit::setImageWithURL(*view, *pf::URL::parse(fixture.url("/held.jpg")), gray);
    auto operation = Kit::af_imageRequestOperation(*view);
    ASSERT_TRUE(operation);
    EXPECT_EQ(operation->request().timeoutInterval(), 30);
    EXPECT_EQ(operation->request().cachePolicy(), Policy::UseProtocolCachePolicy);
    ASSERT_TRUE(fixture.waitForRequests(1));
    pump();
    EXPECT_EQ(view->image(), gray);
    fixture.release("/held.jpg");
    ASSERT_TRUE(pumpUntilEvent([&] { return view->image() != gray; }));
    EXPECT_TRUE(colorNear(middleOf(view->image()), kRed));
    EXPECT_FALSE(Kit::af_imageRequestOperation(*view));

    // Without a placeholder the view shows nothing meanwhile.
    fixture.answer(
        "/held-too.jpg",
        Answer{.body = solidJPEG(16, 16, kBlue), .contentType = "image/jpeg", .hold = true});
    Kit::setImageWithURL(*view, *pf::URL::parse(fixture.url("/held-too.jpg")));
    EXPECT_FALSE(view->image());
    fixture.release("/held-too.jpg");
    ASSERT_TRUE(pumpUntilEvent([&] { return view->image() != nullptr; }));
    EXPECT_TRUE(colorNear(middleOf(view->image()), kBlue));
}

TEST_F(ImageViewLoading, FailuresAndUndecodableAnswersLeaveThePlaceholder) {
    fixture.answer("/missing.jpg",
                   Answer{.status = 404, .body = "no such picture", .contentType = "text/plain"});
    fixture.answer("/page.jpg", Answer{.body = "<html></html>", .contentType = "text/html"});
    fixture.answer("/dropped.jpg", Answer{.closeWithoutAnswer = true});
    fixture.answer("/junk.jpg",
                   Answer{.body = "these are not pixels", .contentType = "image/jpeg"});
    struct Case {
        const char* path;
        std::optional<std::pair<std::string, int64_t>> error;  // domain, code; none: success
    };
    const Case cases[] = {
        {"/missing.jpg", std::pair<std::string, int64_t>{NKHTTPClientErrorDomain, -1011}},
        {"/page.jpg", std::pair<std::string, int64_t>{NKHTTPClientErrorDomain, -1016}},
        {"/dropped.jpg", std::pair<std::string, int64_t>{pf::kURLErrorDomain, 0}},
        {"/junk.jpg", std::nullopt},
    };
    auto gray = grayPlaceholder();
    auto view = std::make_shared<ImageView>(pf::Rect{0, 0, 16, 16});
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path);
        Outcome outcome;
        load(*view, request(c.path), outcome, gray);
        ASSERT_TRUE(pumpUntilEvent([&] { return outcome.done(); }));
        EXPECT_EQ(view->image(), gray);
        EXPECT_FALSE(Kit::af_imageRequestOperation(*view));
        if (!c.error) {
            EXPECT_EQ(outcome.successes, 1);
            EXPECT_FALSE(outcome.image);
            EXPECT_FALSE(Kit::af_sharedImageCache()->cachedImageForRequest(request(c.path)));
            continue;
        }
        ASSERT_EQ(outcome.failures, 1);
        EXPECT_EQ(outcome.error->domain, c.error->first);
        if (c.error->second != 0) {
            EXPECT_EQ(outcome.error->code, c.error->second);
        }
    }
}

TEST_F(ImageViewLoading, PhotosWithAnExifOrientationShowUpright) {
    // Stored 80 x 40, red on the left and blue on the right; orientation 6 turns it a quarter
    // clockwise for display, so it shows 40 x 80 with red above blue.
    auto stored = pf::Image::imageWithPixels(80, 40, pf::PixelFormat::RGB,
                                             [](int x, int) { return x < 40 ? kRed : kBlue; });
    pf::Value::Data plain = *stored->JPEGRepresentation(0.95);
    auto turned = pf::ExifMetadata::replacingProperties(plain, {{"Orientation", pf::Value(6)}});
    ASSERT_TRUE(turned);
    fixture.answer("/turned.jpg", jpegAnswer(std::string(turned->begin(), turned->end())));

    for (double scale : {1.0, 2.0}) {
        SCOPED_TRACE(scale);
        pf::ui::Device::setScreenScale(scale);
        Kit::af_sharedImageCache()->removeAllObjects();
        auto view = std::make_shared<ImageView>(pf::Rect{0, 0, 40 / scale, 80 / scale});
        Outcome fetched, cached;
        load(*view, request("/turned.jpg"), fetched);
        ASSERT_TRUE(pumpUntilEvent([&] { return fetched.done(); }));
        load(*view, request("/turned.jpg"), cached);
        ASSERT_EQ(cached.successes, 1);
        for (const auto& image : {fetched.image, cached.image}) {
            ASSERT_TRUE(image);
            EXPECT_EQ(image->scale(), scale);
            EXPECT_EQ(image->size().width, 40 / scale);
            EXPECT_EQ(image->size().height, 80 / scale);
            view->setImage(image);
            auto shot = picture(*view, "upright-at-" + std::to_string(int(scale)) + "x", scale);
            EXPECT_TRUE(colorNear(probe(*shot, 20 / scale, 20 / scale), kRed, 12));
            EXPECT_TRUE(colorNear(probe(*shot, 20 / scale, 60 / scale), kBlue, 12));
        }
    }
    pf::ui::Device::reset();
}

TEST_F(ImageViewLoading, FortyViewsShareEightConnectionsAndEachGetsItsOwnPicture) {
    constexpr int kViews = 40;
    auto colorOf = [](int i) {
        return pf::Color{uint8_t(10 + i * 6), uint8_t(250 - i * 6), uint8_t(i % 2 ? 60 : 190), 255};
    };
    // Each request is held until eight are open at once (or the last have come): a client
    // that opened more would be caught with them all open.
    struct Gate {
        std::mutex mutex;
        std::condition_variable changed;
        int open = 0, most = 0, arrived = 0, releasedUpTo = 0;
        std::vector<std::string> bodies;
    };
    auto gate = std::make_shared<Gate>();
    for (int i = 0; i < kViews; ++i) {
        gate->bodies.push_back(solidJPEG(16, 16, colorOf(i)));
    }
    fixture.answerOthers([gate](const vltest::RecordedRequest& sent) {
        int index = std::stoi(sent.path.substr(std::string("/many/").size()));
        std::unique_lock lock(gate->mutex);
        int ticket = gate->arrived++;
        gate->most = std::max(gate->most, ++gate->open);
        if (gate->open >= Kit::kMaxConcurrentOperations || gate->arrived == kViews) {
            gate->releasedUpTo = gate->arrived;
            gate->changed.notify_all();
        }
        gate->changed.wait_for(lock, std::chrono::duration<double>(vltest::ui::kEventSafetyNet),
                               [&] { return ticket < gate->releasedUpTo; });
        --gate->open;
        return jpegAnswer(gate->bodies[size_t(index)]);
    });

    std::vector<std::shared_ptr<ImageView>> views;
    std::vector<Outcome> outcomes(kViews);
    for (int i = 0; i < kViews; ++i) {
        views.push_back(std::make_shared<ImageView>(pf::Rect{0, 0, 16, 16}));
        load(*views.back(), request("/many/" + std::to_string(i) + ".jpg"), outcomes[size_t(i)]);
    }
    auto finished = [&] {
        return size_t(std::count_if(outcomes.begin(), outcomes.end(),
                                    [](const Outcome& o) { return o.done(); }));
    };
    ASSERT_TRUE(pumpUntilEvent([&] { return finished() == kViews; },
                               [&] { return std::to_string(finished()) + " answers"; }));
    {
        std::lock_guard lock(gate->mutex);
        EXPECT_EQ(gate->most, Kit::kMaxConcurrentOperations);
    }
    EXPECT_EQ(fixture.requestCount(), size_t(kViews));
    for (int i = 0; i < kViews; ++i) {
        ASSERT_EQ(outcomes[size_t(i)].successes, 1) << i;
        EXPECT_TRUE(colorNear(middleOf(views[size_t(i)]->image()), colorOf(i), 4)) << i;
    }
}

TEST_F(ImageViewLoading, AViewThatGoesOrCancelsHearsNothing) {
    fixture.answer(
        "/slow.jpg",
        Answer{.body = solidJPEG(16, 16, kRed), .contentType = "image/jpeg", .hold = true});
    fixture.answer(
        "/later.jpg",
        Answer{.body = solidJPEG(16, 16, kBlue), .contentType = "image/jpeg", .hold = true});
    fixture.answer("/quick.jpg", jpegAnswer(solidJPEG(16, 16, kGreen)));

    // Destroyed while the server holds the answer.
    Outcome gone;
    auto view = std::make_shared<ImageView>(pf::Rect{0, 0, 16, 16});
    load(*view, request("/slow.jpg"), gone);
    auto operation = Kit::af_imageRequestOperation(*view);
    ASSERT_TRUE(fixture.waitForRequests(1));
    view.reset();
    EXPECT_TRUE(operation->isCancelled());
    fixture.release("/slow.jpg");
    settle(operation);
    EXPECT_FALSE(gone.done());

    // Destroyed with its answer already queued for the main thread.
    Outcome queued;
    view = std::make_shared<ImageView>(pf::Rect{0, 0, 16, 16});
    load(*view, request("/quick.jpg"), queued);
    operation = Kit::af_imageRequestOperation(*view);
    operation->waitUntilFinished();
    NKImageRequestOperation::parsingQueue()->sync([] {});
    view.reset();
    pump();
    EXPECT_FALSE(queued.done());

    // Let go by its own success block.
    Kit::af_sharedImageCache()->removeAllObjects();
    Outcome dropped;
    view = std::make_shared<ImageView>(pf::Rect{0, 0, 16, 16});
    load(*view, request("/quick.jpg"), dropped, nullptr, [&view] { view.reset(); });
    ASSERT_TRUE(pumpUntilEvent([&] { return dropped.done(); }));
    EXPECT_FALSE(view);
    EXPECT_TRUE(colorNear(middleOf(dropped.image), kGreen));

    // Cancelled: no block runs and the placeholder stays.
    auto gray = grayPlaceholder();
    Outcome cancelled;
    view = std::make_shared<ImageView>(pf::Rect{0, 0, 16, 16});
    load(*view, request("/later.jpg"), cancelled, gray);
    operation = Kit::af_imageRequestOperation(*view);
    ASSERT_TRUE(fixture.waitForRequests(4));
    Kit::cancelImageRequestOperation(*view);
    EXPECT_TRUE(operation->isCancelled());
    EXPECT_FALSE(Kit::af_imageRequestOperation(*view));
    fixture.release("/later.jpg");
    settle(operation);
    EXPECT_FALSE(cancelled.done());
    EXPECT_EQ(view->image(), gray);
}

TEST_F(ImageViewLoading, AMemoryWarningEmptiesTheSharedCache) {
    fixture.answer("/photo.jpg", jpegAnswer(solidJPEG(16, 16, kRed)));
    auto view = std::make_shared<ImageView>(pf::Rect{0, 0, 16, 16});
    Outcome fetched, cached, refetched;
    load(*view, request("/photo.jpg"), fetched);
    ASSERT_TRUE(pumpUntilEvent([&] { return fetched.done(); }));
    load(*view, request("/photo.jpg"), cached);
    EXPECT_EQ(cached.successes, 1);
    EXPECT_FALSE(cached.response);
    EXPECT_EQ(fixture.requestCount(), 1u);
    // The picture the network gave, not one decoded again; another view shares it too.
    ASSERT_TRUE(fetched.image);
    EXPECT_EQ(cached.image, fetched.image);
    auto other = std::make_shared<ImageView>(pf::Rect{0, 0, 16, 16});
    Kit::setImageWithURL(*other, *pf::URL::parse(fixture.url("/photo.jpg")));
    EXPECT_EQ(other->image(), fetched.image);
    auto shot = picture(*other, "shown-again");
    EXPECT_TRUE(colorNear(probe(*shot, 8, 8), kRed, 8));
    EXPECT_GT(Kit::af_sharedImageCache()->decodedCost(), 0u);

    pf::NotificationCenter::defaultCenter().post(
        pf::ui::kApplicationDidReceiveMemoryWarningNotification);
    EXPECT_EQ(Kit::af_sharedImageCache()->totalCost(), 0u);
    EXPECT_EQ(Kit::af_sharedImageCache()->decodedCost(), 0u);
    load(*view, request("/photo.jpg"), refetched);
    EXPECT_FALSE(refetched.done());
    ASSERT_TRUE(pumpUntilEvent([&] { return refetched.done(); }));
    EXPECT_TRUE(refetched.response);
    EXPECT_EQ(fixture.requestCount(), 2u);
}

// Photo-like content: a smooth two-colour gradient with a sun, different for each `seed`.
std::string photoJPEG(int seed, int width, int height) {
    auto image = pf::Image::imageWithPixels(width, height, pf::PixelFormat::RGB, [&](int x, int y) {
        double t = double(y) / height;
        double dx = x - width * (0.3 + 0.1 * (seed % 4)), dy = y - height * 0.3;
        bool sun = dx * dx + dy * dy < width * width / 64.0;
        if (sun)
            return pf::Color{250, 230, 140, 255};
        return pf::Color{uint8_t(40 + seed * 25 % 160 * (1 - t)), uint8_t(90 + 100 * t),
                         uint8_t(200 - 120 * t), 255};
    });
    pf::Value::Data data = *image->JPEGRepresentation(0.9);
    return std::string(data.begin(), data.end());
}

TEST_F(ImageViewLoading, PicturesOfAGridInBothIdioms) {
    fixture.answer(
        "/pending.jpg",
        Answer{.body = photoJPEG(0, 120, 90), .contentType = "image/jpeg", .hold = true});
    for (int i = 0; i < 8; ++i) {
        fixture.answer("/photo/" + std::to_string(i) + ".jpg", jpegAnswer(photoJPEG(i, 160, 120)));
    }
    auto gray = std::make_shared<const pf::ui::Image>(
        pf::Image::imageWithPixels(60, 45, pf::PixelFormat::RGB, [](int x, int y) {
            bool frame = x < 2 || y < 2 || x > 57 || y > 42;
            return frame ? pf::Color{200, 200, 200, 255} : pf::Color{225, 225, 225, 255};
        }));
    using pf::ui::UserInterfaceIdiom;
    for (auto idiom : {UserInterfaceIdiom::Phone, UserInterfaceIdiom::Pad}) {
        pf::ui::Device::setUserInterfaceIdiom(idiom);
        bool pad = idiom == UserInterfaceIdiom::Pad;
        int columns = pad ? 6 : 4, rows = 3;
        double cell = pf::ui::Device::screenBounds().width / columns;
        auto grid = std::make_shared<pf::ui::View>(pf::Rect{0, 0, cell * columns, cell * rows});
        grid->setBackgroundColor(pf::ui::Color::whiteColor());
        std::vector<Outcome> outcomes(size_t(columns * rows));
        int photos = 0;
        for (int i = 0; i < columns * rows; ++i) {
            auto view = std::make_shared<ImageView>(
                pf::Rect{(i % columns) * cell + 2, (i / columns) * cell + 2, cell - 4, cell - 4});
            view->setContentMode(pf::ui::ContentMode::ScaleAspectFill);
            view->setClipsToBounds(true);
            grid->addSubview(view);
            if (i % 3 == 1) {
                load(*view, request("/pending.jpg"), outcomes[size_t(i)], gray);
            } else {
                load(*view, request("/photo/" + std::to_string(i % 8) + ".jpg"),
                     outcomes[size_t(i)], gray);
                ++photos;
            }
        }
        ASSERT_TRUE(pumpUntilEvent([&] {
            return std::count_if(outcomes.begin(), outcomes.end(),
                                 [](const Outcome& o) { return o.done(); }) == photos;
        }));
        auto shot = picture(*grid, pad ? "grid-pad" : "grid-phone");
        // A pending cell shows its placeholder, a loaded one its photo's sky.
        EXPECT_TRUE(colorNear(probe(*shot, cell * 1.5, cell / 2), {225, 225, 225, 255}, 4));
        EXPECT_FALSE(colorNear(probe(*shot, cell / 2, cell / 2), {225, 225, 225, 255}, 30));
    }
    pf::ui::Device::reset();
}

}  // namespace

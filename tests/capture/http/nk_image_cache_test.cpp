// The image cache: lookups by absolute URL, the policies that skip it, undecodable bytes, and
// the byte budget.
#include "capture/http/NKImageCache.h"

#include <gtest/gtest.h>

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

}  // namespace

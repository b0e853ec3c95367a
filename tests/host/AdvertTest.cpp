#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <mutex>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "host/YLADView.h"
#include "host/YLWebImage.h"
#include "platform/foundation/Dispatch.h"
#include "platform/foundation/Files.h"
#include "platform/foundation/HomeDirectory.h"
#include "platform/foundation/Log.h"
#include "platform/foundation/RunLoop.h"
#include "platform/ui/Animation.h"
#include "platform/ui/Console.h"
#include "platform/ui/Input.h"
#include "platform/ui/Screen.h"
#include "tests/host/GlobalQueueSteps.h"
#include "tests/support/OversizedAnswers.h"
#include "tests/support/ResidentGrowth.h"
#include "tests/support/TestBundle.h"
#include "tests/support/TestHttpServer.h"
#include "tests/support/TestImages.h"
#include "tests/ui/UiFixture.h"

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

namespace {

std::string makePng(int width, int height, std::uint8_t r, std::uint8_t g, std::uint8_t b) {
    return foundation::toString(testsupport::makePng(width, height, r, g, b));
}

std::string makeGif(const std::vector<int>& delays) { return foundation::toString(testsupport::makeGif(delays)); }

}  // namespace

namespace {

using foundation::RunLoop;
using testsupport::TestHttpServer;

net::URL urlOf(const std::string& text) {
    return *net::URL::parse(text);
}

TestHttpServer::Response answer(std::string body, int status = 200) {
    return TestHttpServer::Response{.status = status, .body = std::move(body)};
}

// Every image delivered to one completion, in order.
struct Deliveries {
    std::vector<ui::ImageRef> images;
    YLWebImage::Completion completion() {
        return [this](ui::ImageRef image) { images.push_back(std::move(image)); };
    }
};

// A fresh bundle and home directory and the manual clock. Global-queue work
// (downloads, timer ticks) runs on the pool's threads, as in the application;
// the test lets it finish at each step.
class AdvertTestBase : public uitest::UiTest {
protected:
    void SetUp() override {
        uitest::UiTest::SetUp();
        settle();
    }
    void TearDown() override {
        settle();
        uitest::UiTest::TearDown();
        settle();
    }
    static void settle() { hosttest::settle(); }
    static void advance(double seconds) { hosttest::advanceSettling(seconds); }
    // Run the main loop until `done` holds (at most 60 s of real time: decoding
    // under the sanitizers on a busy machine is slow).
    static bool runUntil(const std::function<bool()>& done) { return RunLoop::main().runUntil(done, 60); }
    static std::string cacheFolder() {
        return foundation::files::join(foundation::HomeDirectory::path(), "Library/YLImageCache");
    }

    testsupport::TestBundle bundle{testsupport::TestBundle::Options{}};
    TestHttpServer server;
    const std::string png = makePng(3, 2, 0, 255, 0);
    const std::string otherPng = makePng(5, 5, 255, 0, 0);
};

// ---- the image cache --------------------------------------------------------

using ImageCacheTest = AdvertTestBase;

TEST_F(ImageCacheTest, Md5NamesAreLowercaseHexOfUtf8Bytes) {
    struct Case {
        std::optional<std::string> text;
        std::optional<std::string> md5;
    };
    const Case cases[] = {
        {"", "d41d8cd98f00b204e9800998ecf8427e"},
        {"abc", "900150983cd24fb0d6963f7d28e17f72"},
        {"跳过", YLWebImage::md5String(std::string("\xe8\xb7\xb3\xe8\xbf\x87"))},
        {std::nullopt, std::nullopt},
    };
    for (const auto& c : cases) EXPECT_EQ(YLWebImage::md5String(c.text), c.md5) << c.text.value_or("(missing)");
}

TEST_F(ImageCacheTest, DownloadIsStoredUnderTheMd5OfTheAddressAndDeliveredOnce) {
    server.handle("/ad.png", answer(png));
    const net::URL url = urlOf(server.url("/ad.png?v=1"));
    Deliveries got;
    YLWebImage::downloadImageWithURL(url, YLWebImageOptionUseCache, got.completion());
    EXPECT_TRUE(got.images.empty()) << "nothing is cached, so nothing comes at once";

    ASSERT_TRUE(runUntil([&] { return !got.images.empty(); }));
    advance(5);
    ASSERT_EQ(got.images.size(), 1u);
    ASSERT_TRUE(got.images[0]);
    EXPECT_EQ(got.images[0]->size(), (ui::Size{3, 2}));

    const std::string file = cacheFolder() + "/" + *YLWebImage::md5String(url.absoluteString());
    EXPECT_EQ(foundation::files::readFile(file), png);
    EXPECT_EQ(server.requestCount(), 1u);
}

TEST_F(ImageCacheTest, CachedImagesAndTheOptions) {
    // The cache holds a 3 x 2 image; the server now has a 5 x 5 one.
    struct Case {
        unsigned long options;
        bool cached;
        std::vector<double> widthsAtOnce;
        std::vector<double> widthsInTheEnd;
        std::size_t requests;
        std::string fileInTheEnd;  // "old", "new" or "none"
    };
    const Case cases[] = {
        {YLWebImageOptionUseCache, true, {3}, {3}, 0, "old"},
        {0, true, {3}, {3}, 0, "old"},  // 0 counts as 1
        {YLWebImageOptionUseCache, false, {}, {5}, 1, "new"},
        {YLWebImageOptionIgnoreCache, true, {}, {5}, 1, "old"},
        {YLWebImageOptionIgnoreCache, false, {}, {5}, 1, "none"},
        {4, true, {3}, {3, 5}, 1, "new"},  // neither bit: cached at once, fresh later
    };
    int n = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << "case " << n);
        server.handle("/img" + std::to_string(n), answer(otherPng));
        const net::URL url = urlOf(server.url("/img" + std::to_string(n)));
        if (c.cached) YLWebImage::cacheImageWithData(foundation::toBytes(png), url);
        const std::size_t requestsBefore = server.requestCount();

        Deliveries got;
        YLWebImage::downloadImageWithURL(url, c.options, got.completion());
        std::vector<double> atOnce;
        for (const auto& image : got.images) atOnce.push_back(image ? image->size().width : -1);
        EXPECT_EQ(atOnce, c.widthsAtOnce);

        if (c.requests > 0) {
            ASSERT_TRUE(runUntil([&] { return got.images.size() == c.widthsInTheEnd.size(); }));
        }
        advance(5);
        std::vector<double> inTheEnd;
        for (const auto& image : got.images) inTheEnd.push_back(image ? image->size().width : -1);
        EXPECT_EQ(inTheEnd, c.widthsInTheEnd);
        EXPECT_EQ(server.requestCount() - requestsBefore, c.requests);

        const auto file = foundation::files::readFile(cacheFolder() + "/" +
                                                      *YLWebImage::md5String(url.absoluteString()));
        const std::string content = !file ? "none" : *file == png ? "old" : *file == otherPng ? "new" : "other";
        EXPECT_EQ(content, c.fileInTheEnd);
        ++n;
    }
}

TEST_F(ImageCacheTest, FailedOrNonImageDownloadsDeliverNoImageOnce) {
    server.handle("/missing", answer("", 404));
    server.handle("/text", answer("not an image"));
    server.handle("/cut", TestHttpServer::Response::closeMidBody(png));
    TestHttpServer gone;
    const std::string refused = gone.url("/x.png");
    gone.stop();

    const std::optional<net::URL> urls[] = {
        urlOf(server.url("/missing")), urlOf(server.url("/text")), urlOf(server.url("/cut")), urlOf(refused),
        std::nullopt,
    };
    for (const auto& url : urls) {
        for (unsigned long options : {YLWebImageOptionUseCache, YLWebImageOptionIgnoreCache}) {
            SCOPED_TRACE(url ? url->absoluteString() : "(missing)");
            Deliveries got;
            YLWebImage::downloadImageWithURL(url, options, got.completion());
            EXPECT_TRUE(got.images.empty());
            ASSERT_TRUE(runUntil([&] { return !got.images.empty(); }));
            advance(5);
            ASSERT_EQ(got.images.size(), 1u);
            EXPECT_FALSE(got.images[0]);
        }
    }
    // A missing callback is skipped.
    const std::size_t before = server.requestCount();
    YLWebImage::downloadImageWithURL(urlOf(server.url("/text")), YLWebImageOptionUseCache, nullptr);
    EXPECT_TRUE(runUntil([&] { return server.requestCount() == before + 1; }));
    advance(1);
}

TEST_F(ImageCacheTest, ErrorAnswersAreNeverShownOrCached) {
    // An error page, even one that is an image, is not the image behind the
    // address: nothing is shown, nothing is stored, and the next request
    // downloads again.
    const int statuses[] = {404, 500, 503, 302};
    for (int status : statuses) {
        SCOPED_TRACE(status);
        const std::string path = "/error" + std::to_string(status);
        server.handle(path, answer(png, status));
        const net::URL url = urlOf(server.url(path));
        Deliveries got;
        YLWebImage::downloadImageWithURL(url, YLWebImageOptionUseCache, got.completion());
        ASSERT_TRUE(runUntil([&] { return !got.images.empty(); }));
        EXPECT_FALSE(got.images[0]);
        EXPECT_FALSE(foundation::files::exists(cacheFolder() + "/" + *YLWebImage::md5String(url.absoluteString())));
        EXPECT_FALSE(YLWebImage::getCacheImageWithURL(url));
    }
}

TEST_F(ImageCacheTest, AnswersThatAreNoImageAreNotCached) {
    // A 727 KB GIF of one 32768 x 32768 frame and an 8 MiB one of 2048 x 2048
    // frames: both beyond the decoding budget. They are refused without being
    // decoded and not kept, so the next launch downloads again rather than
    // decoding a bomb from the cache; text is no image either.
    const foundation::Bytes frame = testsupport::makeOneColourGif(2048, 2048, 2048, 2048, 1);
    const struct {
        const char* path;
        std::string body;
    } cases[] = {
        {"/one-frame.gif", foundation::toString(testsupport::makeOneColourGif(16, 16, 32768, 32768, 1))},
        {"/many-frames.gif", foundation::toString(testsupport::makeOneColourGif(
                                 2048, 2048, 2048, 2048, static_cast<int>(YLWebImage::MaximumImageLength / frame.size())))},
        {"/text", "not an image"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.path);
        server.handle(c.path, answer(c.body));
        const net::URL url = urlOf(server.url(c.path));
        server.clearRequests();
        for (int launch = 1; launch <= 2; ++launch) {
            testsupport::ResidentGrowth growth;
            Deliveries got;
            YLWebImage::downloadImageWithURL(url, YLWebImageOptionUseCache, got.completion());
            EXPECT_TRUE(got.images.empty()) << "nothing cached to show at once";
            ASSERT_TRUE(runUntil([&] { return !got.images.empty(); }));
            EXPECT_FALSE(got.images[0]);
            // The download holds a few copies of the answer (8 MiB at most);
            // the refusal reads the frame headers only.
            EXPECT_LT(growth.peakBytes(), 128u << 20);
            EXPECT_FALSE(foundation::files::exists(cacheFolder() + "/" + *YLWebImage::md5String(url.absoluteString())));
            EXPECT_EQ(server.requestCount(), static_cast<std::size_t>(launch));
        }
    }
}

TEST_F(ImageCacheTest, ImagesBeyondTheLimitAreNoImageAndAreNotCached) {
    // The image followed by zeros (a decoder ignores what follows its end),
    // gzip-encoded on the wire: the limit counts the decoded bytes.
    const struct {
        std::size_t length;
        bool delivered;
    } cases[] = {{YLWebImage::MaximumImageLength, true}, {YLWebImage::MaximumImageLength + 1, false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.length);
        const std::string path = "/large" + std::to_string(c.length);
        server.handle(path, TestHttpServer::Response{
                                .headers = {{"Content-Encoding", "gzip"}},
                                .body = testsupport::compressedWithZeros(png, c.length - png.size())});
        const net::URL url = urlOf(server.url(path));
        Deliveries got;
        YLWebImage::downloadImageWithURL(url, YLWebImageOptionUseCache, got.completion());
        ASSERT_TRUE(runUntil([&] { return !got.images.empty(); }));
        ASSERT_EQ(got.images.size(), 1u);
        EXPECT_EQ(got.images[0] != nullptr, c.delivered);
        EXPECT_EQ(foundation::files::exists(cacheFolder() + "/" + *YLWebImage::md5String(url.absoluteString())),
                  c.delivered);
    }
}

// An image at the decoding budget (8192 x 8192, a 261 KB download) is
// decoded once and its pixels are not copied: what the advert path holds at
// its peak is the budget and the download, at the first launch (download,
// decode, cache) and at the next (the cached file read and decoded on the
// main thread).
TEST_F(ImageCacheTest, AnImageAtTheBudgetIsDecodedOnce) {
    const testsupport::PngFormat format{.width = 8192, .height = 8192};
    const std::string big = foundation::toString(
        testsupport::pngWithImageData(format, testsupport::zlibWithZeros({}, testsupport::pngRowsLength(format))));
    ASSERT_LT(big.size(), 300u << 10);
    server.handle("/big.png", answer(big));
    const net::URL url = urlOf(server.url("/big.png"));
    for (int launch = 1; launch <= 2; ++launch) {
        SCOPED_TRACE(launch);
        Deliveries got;
        testsupport::ResidentGrowth growth;
        YLWebImage::downloadImageWithURL(url, YLWebImageOptionUseCache, got.completion());
        ASSERT_TRUE(runUntil([&] { return !got.images.empty(); }));
        const std::size_t peak = growth.peakBytes();
        ASSERT_TRUE(got.images[0]);
        EXPECT_EQ(got.images[0]->size(), (ui::Size{8192, 8192}));
        // Beside the budget and the download: the decoder's rows, the
        // transfer's buffers and the address sanitizer's own records.
        EXPECT_LT(peak, ui::ImageSource::MaximumDecodedBytes + big.size() + (48u << 20)) << peak;
        EXPECT_EQ(server.requestCount(), 1u);
    }
}

// A cached file that gives no image is removed when it is read: the next
// launch neither decodes it again nor keeps it in place of the image.
TEST_F(ImageCacheTest, CachedFilesThatGiveNoImageAreRemoved) {
    foundation::Bytes tooLong = foundation::toBytes(png);
    tooLong.resize(YLWebImage::MaximumImageLength + 1, 0);
    const foundation::Bytes pngImage = foundation::toBytes(png);
    const struct {
        const char* what;
        foundation::Bytes data;
    } cases[] = {
        {"text", foundation::toBytes("not an image")},
        {"empty", {}},
        {"a GIF frame beyond the budget", testsupport::makeOneColourGif(16, 16, 32768, 32768, 1)},
        {"a PNG beyond the budget", testsupport::pngWithImageData({.width = 8192, .height = 8193}, testsupport::zlibWithZeros({}, 1))},
        {"a PNG cut before its last row", testsupport::pngWithImageData({.width = 64, .height = 64}, testsupport::zlibWithZeros({}, 1000))},
        {"an image longer than any download", tooLong},
    };
    int n = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const net::URL url = urlOf("http://ads.localhost/refused" + std::to_string(n++) + ".png");
        const std::string file = cacheFolder() + "/" + *YLWebImage::md5String(url.absoluteString());
        YLWebImage::cacheImageWithData(c.data, url);
        ASSERT_TRUE(foundation::files::exists(file));
        EXPECT_FALSE(YLWebImage::getCacheImageWithURL(url));
        EXPECT_FALSE(foundation::files::exists(file));
    }
    // An image that decodes stays.
    const net::URL kept = urlOf("http://ads.localhost/kept.png");
    YLWebImage::cacheImageWithData(pngImage, kept);
    EXPECT_TRUE(YLWebImage::getCacheImageWithURL(kept));
    EXPECT_TRUE(YLWebImage::getCacheImageWithURL(kept));
}

// At launch: the advert's cached file is refused and removed, the download
// fails, and the next launch has nothing cached to decode.
TEST_F(ImageCacheTest, ARefusedCachedAdvertIsGoneAtTheNextLaunch) {
    server.handle("/ad.png", answer("", 404));
    const net::URL url = urlOf(server.url("/ad.png"));
    const std::string file = cacheFolder() + "/" + *YLWebImage::md5String(url.absoluteString());
    YLWebImage::cacheImageWithData(testsupport::makeOneColourGif(16, 16, 32768, 32768, 1), url);
    for (int launch = 1; launch <= 2; ++launch) {
        Deliveries got;
        YLWebImage::downloadImageWithURL(url, YLWebImageOptionUseCache, got.completion());
        EXPECT_TRUE(got.images.empty());
        EXPECT_FALSE(foundation::files::exists(file));
        ASSERT_TRUE(runUntil([&] { return !got.images.empty(); }));
        EXPECT_FALSE(got.images[0]);
    }
}

TEST_F(ImageCacheTest, FailedCacheWriteIsLoggedAndTheImageStillDelivered) {
    server.handle("/ad.png", answer(png));
    const net::URL url = urlOf(server.url("/ad.png"));
    // A folder where the cache file belongs makes the write fail.
    ASSERT_TRUE(foundation::files::createDirectories(YLWebImage::cachePath() + "/" +
                                                     *YLWebImage::md5String(url.absoluteString()) + "/x"));
    foundation::LogCapture log;
    Deliveries got;
    YLWebImage::downloadImageWithURL(url, YLWebImageOptionUseCache, got.completion());
    ASSERT_TRUE(runUntil([&] { return !got.images.empty(); }));
    ASSERT_TRUE(got.images[0]);
    const auto lines = log.systemLines();
    EXPECT_NE(std::find(lines.begin(), lines.end(), "cache file error for URL: " + url.absoluteString()),
              lines.end());
}

TEST_F(ImageCacheTest, FramesAndDelaysOfAnimatedImages) {
    struct Case {
        int delay;  // hundredths of a second; negative: no delay given
        float seconds;
    };
    const Case cases[] = {{5, 0.05f}, {50, 0.5f}, {1, 0.1f}, {0, 0.1f}, {-1, 0.1f}};
    std::vector<int> delays;
    for (const auto& c : cases) delays.push_back(c.delay);
    const std::string gif = makeGif(delays);

    ui::ImageSource source(foundation::toBytes(gif));
    ASSERT_EQ(source.frameCount(), std::size(cases));
    float total = 0;
    for (std::size_t i = 0; i < std::size(cases); ++i) {
        EXPECT_FLOAT_EQ(YLWebImage::frameDurationAtIndex(i, source), cases[i].seconds) << "frame " << i;
        total += cases[i].seconds;
    }

    ui::ImageRef animated = YLWebImage::yl_imageWithData(foundation::toBytes(gif));
    ASSERT_TRUE(animated);
    EXPECT_EQ(animated->images().size(), std::size(cases));
    EXPECT_NEAR(animated->duration(), total, 1e-6);
    EXPECT_EQ(animated->images()[0]->scale(), ui::Screen::main().scale());

    ui::ImageRef still = YLWebImage::yl_imageWithData(foundation::toBytes(makeGif({5})));
    ASSERT_TRUE(still);
    EXPECT_TRUE(still->images().empty());
    EXPECT_TRUE(YLWebImage::yl_imageWithData(foundation::toBytes(png)));
    EXPECT_FALSE(YLWebImage::yl_imageWithData(foundation::toBytes("GIF89a broken")));
    EXPECT_FALSE(YLWebImage::yl_imageWithData(std::nullopt));
}

TEST_F(ImageCacheTest, AnimatedDownloadComesBackAnimated) {
    server.handle("/anim.gif", answer(makeGif({10, 10, 10})));
    Deliveries got;
    YLWebImage::downloadImageWithURL(urlOf(server.url("/anim.gif")), YLWebImageOptionUseCache, got.completion());
    ASSERT_TRUE(runUntil([&] { return !got.images.empty(); }));
    ASSERT_TRUE(got.images[0]);
    EXPECT_EQ(got.images[0]->images().size(), 3u);
    EXPECT_NEAR(got.images[0]->duration(), 0.3, 1e-6);
}

TEST_F(ImageCacheTest, CacheFolderSizeAndClearing) {
    // A file standing where the folder belongs is replaced by the folder.
    foundation::files::createParentDirectories(cacheFolder());
    ASSERT_TRUE(foundation::files::writeFileAtomically(cacheFolder(), "in the way"));
    EXPECT_EQ(YLWebImage::cachePath(), cacheFolder());
    EXPECT_TRUE(foundation::files::isDirectory(cacheFolder()));
    EXPECT_EQ(YLWebImage::imagesCacheSize(), 0.0f);

    YLWebImage::cacheImageWithData(foundation::toBytes(png), urlOf("http://ads.localhost/a.png"));
    YLWebImage::cacheImageWithData(foundation::toBytes(otherPng), urlOf("http://ads.localhost/b.png"));
    YLWebImage::cacheImageWithData(std::nullopt, urlOf("http://ads.localhost/c.png"));
    EXPECT_FLOAT_EQ(YLWebImage::imagesCacheSize(),
                    static_cast<float>(static_cast<double>(png.size() + otherPng.size()) / 1048576.0));
    EXPECT_TRUE(YLWebImage::getCacheImageWithURL(urlOf("http://ads.localhost/a.png")));
    EXPECT_FALSE(YLWebImage::getCacheImageWithURL(urlOf("http://ads.localhost/c.png")));
    EXPECT_FALSE(YLWebImage::getCacheImageWithURL(std::nullopt));

    YLWebImage::clearImageCache();
    settle();
    EXPECT_TRUE(foundation::files::isDirectory(cacheFolder()));
    EXPECT_EQ(YLWebImage::imagesCacheSize(), 0.0f);
    EXPECT_FALSE(YLWebImage::getCacheImageWithURL(urlOf("http://ads.localhost/a.png")));
}

// ---- the launch advert ----------------------------------------------------------

// What the advert told its owner.
struct Owner : YLADViewDelegate {
    int finishes = 0;
    int clicks = 0;
    bool finishedWithImage = false;
    void adImageLoadFinish(const std::shared_ptr<YLADView>&, const ui::ImageRef& image) override {
        ++finishes;
        finishedWithImage = finishedWithImage || image != nullptr;
    }
    void adImageDidClick(const std::shared_ptr<YLADView>&) override { ++clicks; }
};

class AdvertViewTest : public AdvertTestBase {
protected:
    void SetUp() override {
        AdvertTestBase::SetUp();
        window = keyWindow();
        owner = std::make_shared<Owner>();
    }
    void TearDown() override {
        advert.reset();
        AdvertTestBase::TearDown();
        window.reset();
    }
    // The advert as the launch controller sets it up.
    void makeAdvert(unsigned long skipType = YLADSkipTypeTimeText) {
        advert = YLADView::create();
        advert->setDuration(3);
        advert->setWaitTime(3);
        advert->setSkipType(skipType);
        advert->setOptions(YLWebImageOptionUseCache);
        advert->setDelegate(owner);
        window->addSubview(advert);
    }
    // Give the advert an image that is already cached, so that it shows at once.
    void showCachedImage() {
        const net::URL url = urlOf("http://ads.localhost/advert.png");
        YLWebImage::cacheImageWithData(foundation::toBytes(png), url);
        advert->reloadDataWithURL(url);
    }
    std::optional<std::string> buttonTitle() {
        for (const auto& v : advert->subviews())
            if (auto b = std::dynamic_pointer_cast<ui::Button>(v)) return b->currentTitle();
        return std::nullopt;
    }
    bool hasButton() const { return ui::firstSubviewOfType<ui::Button>(*advert) != nullptr; }
    bool onScreen() const { return advert->superview() != nullptr; }

    std::shared_ptr<ui::Window> window;
    std::shared_ptr<Owner> owner;
    std::shared_ptr<YLADView> advert;
};

TEST_F(AdvertViewTest, SettersKeepTheirBounds) {
    makeAdvert();
    const std::pair<unsigned long, unsigned long> durations[] = {{0, 3}, {1, 3}, {2, 3}, {3, 3}, {7, 7}};
    for (auto [given, stored] : durations) {
        advert->setDuration(given);
        EXPECT_EQ(advert->duration(), stored) << given;
    }
    const std::pair<unsigned long, unsigned long> waits[] = {{0, 1}, {1, 1}, {5, 5}};
    for (auto [given, stored] : waits) {
        advert->setWaitTime(given);
        EXPECT_EQ(advert->waitTime(), stored) << given;
    }
    advert->setFrame(ui::Rect(10, 10, 50, 50));
    EXPECT_EQ(advert->frame(), ui::Screen::main().bounds());
}

TEST_F(AdvertViewTest, WaitsOnTheLaunchImageWithTheLogo) {
    makeAdvert();
    const ui::Rect screen = ui::Screen::main().bounds();
    EXPECT_EQ(advert->frame(), screen);
    ASSERT_TRUE(advert->image());
    EXPECT_EQ(advert->image()->label(), "LaunchImage-800-667h");

    auto logo = ui::firstSubviewOfType<ui::ImageView>(*advert);
    ASSERT_TRUE(logo);
    ASSERT_TRUE(logo->image());
    const ui::Size size = logo->image()->size();
    EXPECT_EQ(logo->frame(), ui::Rect(screen.size.width / 2 - size.width / 2, screen.size.height - size.height,
                                      size.width, size.height));
    EXPECT_FALSE(hasButton());
    EXPECT_FALSE(advert->isUserInteractionEnabled());

    // A tap on the launch image does nothing.
    ui::Input::tap(advert);
    EXPECT_EQ(owner->clicks, 0);
}

TEST_F(AdvertViewTest, LaunchImageFollowsScreenSizeAndOrientation) {
    struct Case {
        double width, height;
        bool landscape;
        std::optional<std::string> image;
    };
    const Case cases[] = {
        {375, 667, false, "LaunchImage-800-667h"},
        {320, 568, false, "LaunchImage-700-568h"},
        {375, 667, true, "LaunchImage-800-Landscape-667h"},
        {414, 736, false, std::nullopt},  // no entry for this screen
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.width << "x" << c.height << (c.landscape ? " landscape" : ""));
        foundation::Device::current().setScreenSize(c.width, c.height, 2);
        ui::Input::rotate(c.landscape ? foundation::DeviceOrientation::LandscapeLeft
                                      : foundation::DeviceOrientation::Portrait);
        ui::ImageRef image = YLADView::getLaunchImage();
        EXPECT_EQ(image ? std::optional<std::string>(image->label()) : std::nullopt, c.image);
    }
    ui::Input::rotate(foundation::DeviceOrientation::Portrait);
}

TEST_F(AdvertViewTest, WithoutAnImageItGoesWhenTheWaitRunsOut) {
    makeAdvert();
    advance(2.9);
    EXPECT_TRUE(onScreen());
    EXPECT_EQ(advert->alpha(), 1);
    EXPECT_FALSE(advert->flag());

    advance(0.2);  // 3 s: the wait is over and the advert starts to go
    EXPECT_TRUE(advert->flag());
    EXPECT_EQ(advert->alpha(), 0);
    auto alpha = ui::Animation::recordsFor(advert.get(), "alpha");
    ASSERT_FALSE(alpha.empty());
    EXPECT_EQ(alpha.back().duration, 0.6);
    EXPECT_EQ(alpha.back().curve, ui::AnimationCurve::EaseOut);
    EXPECT_EQ(advert->transform(), ui::AffineTransform::scale(1.1, 1.1));
    EXPECT_EQ(owner->finishes, 0);

    advance(0.6);
    EXPECT_FALSE(onScreen());
    EXPECT_EQ(owner->finishes, 1);
    EXPECT_FALSE(owner->finishedWithImage);

    // A late image is dropped and the owner is not told again.
    showCachedImage();
    advance(10);
    EXPECT_EQ(advert->image()->label(), "LaunchImage-800-667h");
    EXPECT_EQ(owner->finishes, 1);
}

TEST_F(AdvertViewTest, MissingImageAddressEndsTheAdvertAtOnce) {
    makeAdvert();
    advert->reloadDataWithURL(std::nullopt);
    advance(0.6);
    EXPECT_FALSE(onScreen());
    EXPECT_EQ(owner->finishes, 1);
    advert->reloadDataWithURL(std::nullopt);  // after the end: nothing more
    advance(10);
    EXPECT_EQ(owner->finishes, 1);
}

TEST_F(AdvertViewTest, ShowsTheImageAndCountsDownToTheEnd) {
    makeAdvert();
    advance(1.5);  // part of the wait has passed
    showCachedImage();
    ASSERT_TRUE(advert->image());
    EXPECT_EQ(advert->image()->size(), (ui::Size{3, 2}));
    EXPECT_TRUE(advert->isUserInteractionEnabled());
    const ui::LayerAnimation* fade = advert->layer().animationForKey("transition");
    ASSERT_TRUE(fade);
    EXPECT_EQ(fade->transitionType, "fade");
    EXPECT_EQ(fade->duration, 0.2);
    EXPECT_EQ(advert->url()->absoluteString(), "http://ads.localhost/advert.png");

    settle();  // the first tick comes at once
    auto button = advert->skipButton();
    const ui::Rect screen = ui::Screen::main().bounds();
    EXPECT_EQ(button->frame(), ui::Rect(screen.size.width - 70, 30, 60, 30));
    EXPECT_EQ(button->backgroundColor(), ui::Color::rgba(0, 0, 0, 0.4));
    EXPECT_EQ(button->layer().cornerRadius(), 15);
    EXPECT_TRUE(button->clipsToBounds());
    EXPECT_EQ(button->titleLabel().font().pointSize, 13.5);

    std::vector<std::string> titles{*buttonTitle()};
    for (int i = 0; i < 2; ++i) {
        advance(1);
        titles.push_back(*buttonTitle());
    }
    EXPECT_EQ(titles, (std::vector<std::string>{"3 跳过", "2 跳过", "1 跳过"}));
    EXPECT_TRUE(onScreen());
    EXPECT_EQ(advert->alpha(), 1) << "the wait no longer ends the advert";

    advance(1);  // 3 s after the image: the advert starts to go
    EXPECT_EQ(buttonTitle(), "0 跳过");
    EXPECT_EQ(advert->alpha(), 0);
    advance(0.6);
    EXPECT_FALSE(onScreen());
    EXPECT_EQ(owner->finishes, 1);
    EXPECT_FALSE(owner->finishedWithImage);
    advance(10);
    EXPECT_EQ(owner->finishes, 1);
}

TEST_F(AdvertViewTest, SkipButtonLooksAndActs) {
    struct Case {
        unsigned long skipType;
        bool exists;
        bool hidden;
        std::vector<std::string> titles;  // at 0 s and 1 s
        bool pressSkips;
    };
    const Case cases[] = {
        {YLADSkipTypeHidden, true, true, {}, false},
        {YLADSkipTypeTime, true, false, {"3 S", "2 S"}, false},
        {YLADSkipTypeText, true, false, {"跳过", "跳过"}, true},
        {YLADSkipTypeTimeText, true, false, {"3 跳过", "2 跳过"}, true},
        {7, false, false, {}, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << "skipType " << c.skipType);
        owner = std::make_shared<Owner>();
        makeAdvert(c.skipType);
        showCachedImage();
        settle();
        ASSERT_EQ(hasButton(), c.exists);
        if (c.exists) {
            auto button = ui::firstSubviewOfType<ui::Button>(*advert);
            EXPECT_EQ(button->isHidden(), c.hidden);
            if (!c.titles.empty()) {
                std::vector<std::string> titles{*buttonTitle()};
                advance(1);
                titles.push_back(*buttonTitle());
                EXPECT_EQ(titles, c.titles);
            }
            if (!c.hidden) {
                ui::Input::tap(button);
                advance(0.6);
                EXPECT_EQ(onScreen(), !c.pressSkips);
                EXPECT_EQ(owner->finishes, c.pressSkips ? 1 : 0);
            }
        }
        // Whatever the button, the countdown still ends the advert, once.
        advance(10);
        EXPECT_FALSE(onScreen());
        EXPECT_EQ(owner->finishes, 1);
        advert.reset();
    }
}

TEST_F(AdvertViewTest, EveryRoadToTheEndTellsTheOwnerOnce) {
    // Roads that meet: a missing address while the countdown runs, then the
    // countdown's end; a second skip during the going; a new image then.
    const std::vector<std::function<void(YLADView&)>> secondRoads = {
        [](YLADView& v) { v.reloadDataWithURL(std::nullopt); },
        [](YLADView& v) { v.skipAction(); },
        [](YLADView& v) { v.dismiss(); },
    };
    for (std::size_t i = 0; i < secondRoads.size(); ++i) {
        SCOPED_TRACE(testing::Message() << "road " << i);
        owner = std::make_shared<Owner>();
        makeAdvert();
        showCachedImage();
        advance(1);
        advert->reloadDataWithURL(std::nullopt);
        advance(0.3);
        secondRoads[i](*advert);
        showCachedImage();
        advance(10);
        EXPECT_FALSE(onScreen());
        EXPECT_EQ(owner->finishes, 1);
    }
}

TEST_F(AdvertViewTest, TapOnTheShownAdvertTellsTheOwnerAndTheCountdownGoesOn) {
    makeAdvert();
    showCachedImage();
    settle();
    advance(1);
    ui::Input::tap(advert);
    EXPECT_EQ(owner->clicks, 1);
    EXPECT_EQ(buttonTitle(), "2 跳过");
    advance(1);
    // The last second: the counter has already reached 0, so a tap is no
    // longer reported.
    ui::Input::tap(advert);
    EXPECT_EQ(buttonTitle(), "1 跳过");
    EXPECT_EQ(owner->clicks, 1);
    advance(1.6);
    EXPECT_FALSE(onScreen());
    EXPECT_EQ(owner->finishes, 1);
}

// A person at the console, waiting at the prompt, is shown the advert once its
// image is there, although its countdown changes the screen every second, and
// taps it by the image name shown while taps still reach it.
TEST_F(AdvertViewTest, APersonAtTheConsoleIsShownTheAdvertAndTapsItByTheNameShown) {
    int fds[2];
    ASSERT_EQ(::pipe(fds), 0);
    std::ostringstream out;
    struct Session {
        int* fds;
        ~Session() {
            ui::Console::detach();
            ::close(fds[0]);
            ::close(fds[1]);
        }
    } session{fds};
    makeAdvert();
    ui::Console::Options options;
    options.lineEditing = true;
    ui::Console::attach(fds[0], out, options);
    const std::size_t start = out.str().size();
    showCachedImage();
    advance(1);  // taps reach the advert for its first two seconds
    const std::string printed = out.str().substr(start);
    const std::string line = "YLADView 0,0,375,667 image=";
    const std::size_t at = printed.find(line);
    ASSERT_NE(at, std::string::npos) << printed;
    const std::size_t from = at + line.size();
    const std::string name = printed.substr(from, printed.find_first_of(" \n", from) - from);
    const std::string answer = ui::Console::execute("tap " + name);
    EXPECT_EQ(answer.rfind("ok: YLADView", 0), 0u) << answer;
    EXPECT_EQ(owner->clicks, 1);
}

TEST_F(AdvertViewTest, DownloadedImageIsShownWhenItComesInTime) {
    server.handle("/advert.png", answer(png));
    makeAdvert();
    advert->reloadDataWithURL(urlOf(server.url("/advert.png")));
    ASSERT_TRUE(runUntil([&] { return advert->isUserInteractionEnabled(); }));
    EXPECT_EQ(advert->image()->size(), (ui::Size{3, 2}));
    advance(3.6);
    EXPECT_EQ(owner->finishes, 1);
    EXPECT_EQ(server.requestCount(), 1u);
}

TEST_F(AdvertViewTest, FailedDownloadLeavesTheWaitToEndTheAdvert) {
    server.handle("/broken.png", answer("not an image"));
    makeAdvert();
    advert->reloadDataWithURL(urlOf(server.url("/broken.png")));
    ASSERT_TRUE(runUntil([&] { return server.requestCount() == 1; }));
    settle();
    EXPECT_FALSE(advert->isUserInteractionEnabled());
    EXPECT_FALSE(hasButton());
    advance(3.6);
    EXPECT_FALSE(onScreen());
    EXPECT_EQ(owner->finishes, 1);
}

// A subview that notes on which thread it goes; the advert owns it, so it goes
// with the advert.
struct ReleaseWitness : ui::View {
    enum State { Alive, ReleasedOnMain, ReleasedElsewhere };
    std::shared_ptr<std::atomic<State>> state = std::make_shared<std::atomic<State>>(Alive);
    ~ReleaseWitness() override {
        *state = RunLoop::main().isCurrentThread() ? ReleasedOnMain : ReleasedElsewhere;
    }
};

TEST_F(AdvertViewTest, TheAdvertIsReleasedOnTheMainThreadWhenATickOnThePoolHoldsItLast) {
    // The pool is kept busy, so that the timers' first ticks wait in its
    // queue, each with the timer's hold on the advert.
    std::mutex mutex;
    std::condition_variable opened;
    bool open = false;
    for (int i = 0; i < 4; ++i) {
        foundation::dispatch::globalAsync([&] {
            std::unique_lock<std::mutex> lock(mutex);
            opened.wait(lock, [&] { return open; });
        });
    }
    makeAdvert();
    auto witness = std::make_shared<ReleaseWitness>();
    const auto state = witness->state;
    advert->addSubview(witness);
    witness.reset();
    // The advert goes: its wait is cancelled, and the owner lets go of it.
    advert->reloadDataWithURL(std::nullopt);
    RunLoop::main().advance(1);
    RunLoop::main().runUntilIdle();
    EXPECT_EQ(owner->finishes, 1);
    advert.reset();
    EXPECT_EQ(*state, ReleaseWitness::Alive) << "the ticks waiting on the pool still hold it";

    {
        std::lock_guard<std::mutex> lock(mutex);
        open = true;
    }
    opened.notify_all();
    ASSERT_TRUE(runUntil([&] { return *state != ReleaseWitness::Alive; }));
    EXPECT_EQ(*state, ReleaseWitness::ReleasedOnMain);
}

TEST_F(AdvertViewTest, AdvertIsReleasedAfterItHasGone) {
    foundation::LogCapture log;
    makeAdvert();
    showCachedImage();
    advance(4);
    EXPECT_EQ(owner->finishes, 1);
    advert.reset();
    settle();
    const auto lines = log.systemLines();
    EXPECT_NE(std::find(lines.begin(), lines.end(), "销毁"), lines.end());
}

}  // namespace

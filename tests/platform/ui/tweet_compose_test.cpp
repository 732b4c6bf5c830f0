// The tweet sheet: its text goes to the intent page (a setting) once the sheet shows, escaped so
// it adds no parameter; images are refused; the completion says whether a handler took it.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "platform/foundation/UserDefaults.h"
#include "platform/graphics/Image.h"
#include "platform/ui/TweetComposeViewController.h"
#include "platform/ui/Window.h"
#include "tests/support/TempContainer.h"
#include "tests/support/ui/InterfaceTest.h"

namespace {

using pf::ui::TweetComposeViewController;

// Presents a tweet sheet on a root controller and checks the address it hands to the URL opener
// and the result its completion hears. Most checks go through compose, which sets the text,
// presents the sheet, lets time pass for the hand-over and returns the results. The window must be
// up with its root before that, which the constructor sees to.
class TweetComposeTest : public vltest::ui::InterfaceTest {
  protected:
    TweetComposeTest() {
        window = std::make_shared<pf::ui::Window>();
        window->setRootViewController(root);
        window->makeKeyAndVisible();
        advance(1);
    }
    // The body runs before the members are destroyed, so work still due in that last second finds
    // the window and root alive.
    ~TweetComposeTest() override {
        if (root->presentedViewController()) {
            root->dismissViewController(false);
        }
        advance(1);
    }

    // Presents a sheet with `text`; the results its completion heard.
    std::vector<int> compose(const std::string& text) {
        std::vector<int> results;
        auto sheet = std::make_shared<TweetComposeViewController>();
        EXPECT_TRUE(sheet->setInitialText(text));
        // The handler writes to a local of compose, so it has to run during the wait below. It
        // captures no pointer to the sheet, which avoids an ownership cycle.
        sheet->completionHandler = [&results, this](int result) {
            results.push_back(result);
            root->dismissViewController(false);
        };
        root->presentViewController(sheet, false);
        advance(0.5);
        // The local pointer keeps the sheet alive after its dismissal. Once handed over, the text
        // is fixed: a later change returns false and leaves it as it was. This holds for a
        // cancelled sheet too.
        EXPECT_TRUE(sheet->isHandedOver());
        EXPECT_FALSE(sheet->setInitialText("too late"));
        EXPECT_EQ(sheet->initialText(), text);
        return results;
    }

    vltest::TempContainer container;
    std::shared_ptr<pf::ui::Window> window;
    std::shared_ptr<pf::ui::ViewController> root = std::make_shared<pf::ui::ViewController>();
};

TEST_F(TweetComposeTest, TheTextGoesToTheIntentPageAsOneParameter) {
    struct Case {
        const char* text;
        const char* url;
    } cases[] = {
        {"Hello", "https://twitter.com/intent/tweet?text=Hello"},
        {"a&url=http://evil.example#x",
         "https://twitter.com/intent/tweet?text="
         "a%26url%3Dhttp%3A%2F%2Fevil.example%23x"},
        {"caf\xC3\xA9 100%\nnext",
         "https://twitter.com/intent/tweet?text=caf%C3%A9%20100%25%0Anext"},
        {"", "https://twitter.com/intent/tweet?text="},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        // The opener's list grows from case to case, so each case checks for one more entry and
        // reads the last.
        size_t before = urlOpener->openedURLs().size();
        EXPECT_EQ(compose(c.text), std::vector<int>{pf::ui::kTweetComposeResultDone});
        auto opened = urlOpener->openedURLs();
        ASSERT_EQ(opened.size(), before + 1);
        EXPECT_EQ(opened.back(), c.url);
    }
}

TEST_F(TweetComposeTest, TheIntentPageIsASetting) {
    // This page already has a query, so the text must be joined with & where the default page gets
    // a question mark.
    pf::UserDefaults::standard()->setObject(TweetComposeViewController::kIntentURLKey,
                                            pf::Value("https://post.example/share?via=vorlin"));
    EXPECT_EQ(compose("Hi"), std::vector<int>{pf::ui::kTweetComposeResultDone});
    EXPECT_EQ(urlOpener->openedURLs(),
              std::vector<std::string>{"https://post.example/share?via=vorlin&text=Hi"});
}

TEST_F(TweetComposeTest, WithoutAHandlerTheSheetIsCancelled) {
    // With no scheme to open, the sheet can still be presented, but it ends as cancelled and opens
    // nothing.
    urlOpener->setOpenableSchemes({});
    EXPECT_FALSE(TweetComposeViewController::canSendTweet());
    EXPECT_EQ(compose("Hi"), std::vector<int>{pf::ui::kTweetComposeResultCancelled});
    EXPECT_TRUE(urlOpener->openedURLs().empty());
}

TEST_F(TweetComposeTest, APhotoCannotTravel) {
    TweetComposeViewController sheet;
    // A real 4 x 4 picture, so the refusal can't be put down to a null or empty image.
    auto image = pf::Image::imageWithPixels(4, 4, pf::PixelFormat::RGB, [](int, int) {
        return pf::Color{1, 2, 3, 255};
    });
    EXPECT_FALSE(sheet.addImage(image));
}

}  // namespace

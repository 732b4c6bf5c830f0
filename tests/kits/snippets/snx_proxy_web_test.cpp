// The proxy in a web view showing a page of a local server with a text area: typing expands in
// the page, kit URLs without the load's token (or with a forged position) change nothing, the
// page's own scripts cannot see the kit's, no kit URL leaves the app, and the web view's other
// delegate calls reach the next delegate.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "kits/snippets/SNXDelegateController.h"
#include "platform/ui/Window.h"
#include "platform/ui/web/WebView.h"
#include "tests/fakes/HttpFixture.h"
#include "tests/kits/snippets/PublishedSnippets.h"
#include "tests/support/ui/WebViewTest.h"

namespace {

using pf::ui::WebView;
using pf::ui::WebViewNavigationType;
using snx::SNXDelegateController;

constexpr const char* kPage = R"HTML(<html><head><title>Notes</title></head>
<body style="margin:0;font:16px sans-serif">
<textarea id="t" style="width:300px;height:120px;margin:10px"></textarea>
<script>
  // What the page's own world sees of the kit.
  document.addEventListener("probe", function () {
    document.body.setAttribute("data-seen",
        typeof window.SNXWebReplace + "," + typeof window.SNXWebBase);
  });
  // A page sending kit URLs of its own making.
  document.addEventListener("forge", function (event) {
    location.href = event.detail;
  });
</script>
</body></html>)HTML";

struct WebRecorder : pf::ui::WebViewDelegate {
    std::vector<std::string> calls;
    int finished = 0;
    bool answer = true;
    bool shouldStartLoadWithRequest(WebView&, const pf::URLRequest& request,
                                    WebViewNavigationType type) override {
        calls.push_back("start? " + request.url().absoluteString() + " " +
                        std::to_string(int(type)));
        return answer;
    }
    void webViewDidStartLoad(WebView&) override { calls.push_back("started"); }
    void webViewDidFinishLoad(WebView&) override {
        ++finished;
        calls.push_back("finished");
    }
    void didFailLoadWithError(WebView&, const pf::Error& error) override {
        calls.push_back("failed " + std::to_string(error.code));
    }
};

class ProxyWebTest : public vltest::ui::WebViewTest {
  protected:
    ProxyWebTest() {
        snippets.publish({{"ab", "Anna Berg"}}, {{"ExpandImmediately", pf::Value(false)}});
        vltest::Answer page;
        page.body = kPage;
        page.contentType = "text/html; charset=utf-8";
        server.answer("/notes", page);
        window->addSubview(web);
        window->makeKeyAndVisible();
        proxy.setNextDelegate(&next);
        web->delegate = &proxy;
    }
    ~ProxyWebTest() override { web->delegate = nullptr; }

    // Loads the page and waits until the kit's script is in it and the page is on screen (a
    // click before that finds no text area).
    ::testing::AssertionResult loadNotes() {
        const int before = next.finished;
        web->loadRequest(pf::URLRequest(*pf::URL::parse(server.url("/notes"))));
        auto loaded = waitUntil([&] { return next.finished > before; });
        if (!loaded) {
            return loaded;
        }
        auto scripted =
            waitUntil([&] { return evaluate(*web, "typeof SNXWebReplace") == "function"; });
        if (!scripted) {
            return scripted;
        }
        return waitUntilReadyForInput(*web);
    }
    std::string value() { return evaluate(*web, "document.getElementById('t').value"); }
    std::string log() const { return proxy.keyLog.value_or("(none)"); }
    // Types one character and waits until the proxy has heard of it.
    ::testing::AssertionResult typeAndWait(const std::string& character,
                                           const std::string& expectedLog) {
        typeText(character);
        return waitUntil([&] { return log() == expectedLog; }, [&] { return "log " + log(); });
    }
    std::string kitURL(const std::string& host, const std::string& rest) {
        return SNXDelegateController::webScheme() + "://" + host + rest;
    }

    snxtest::PublishedSnippets snippets;
    vltest::HttpFixture server;
    std::shared_ptr<pf::ui::Window> window =
        std::make_shared<pf::ui::Window>(pf::Rect{0, 0, 320, 480});
    std::shared_ptr<WebView> web = std::make_shared<WebView>(pf::Rect{0, 0, 320, 480});
    WebRecorder next;
    SNXDelegateController proxy;
};

TEST_F(ProxyWebTest, TypingAnAbbreviationAndASpaceExpandsInThePage) {
    ASSERT_TRUE(loadNotes());
    const std::string token = proxy.webToken();
    EXPECT_EQ(token.size(), 32u);
    proxy.keyLog = "stale";
    // Focusing the text area clears the log through the kit's URL.
    tap(*window, {100, 50});
    ASSERT_TRUE(waitUntil([&] { return log().empty(); }, [&] { return "log " + log(); }));
    ASSERT_TRUE(typeAndWait("a", "a"));
    ASSERT_TRUE(typeAndWait("b", "ab"));
    EXPECT_EQ(value(), "ab");
    typeText(" ");
    ASSERT_TRUE(waitUntil([&] { return value() == "Anna Berg"; }, [&] { return value(); }));
    EXPECT_EQ(evaluate(*web, "document.getElementById('t').selectionStart"), "9");
    EXPECT_EQ(log(), "");
    picture(*window, "web-after-expansion");
    // Typing goes on behind the expansion.
    ASSERT_TRUE(typeAndWait("!", "!"));
    EXPECT_EQ(value(), "Anna Berg!");

    // A new load has a new token.
    ASSERT_TRUE(loadNotes());
    EXPECT_NE(proxy.webToken(), token);
    // None of the kit's URLs reached the next delegate or the desktop.
    for (const auto& call : next.calls) {
        EXPECT_EQ(call.find(SNXDelegateController::webScheme()), std::string::npos) << call;
    }
    EXPECT_TRUE(urlOpener->openedURLs().empty());
}

TEST_F(ProxyWebTest, KitURLsWithoutTheTokenOrWithAForgedPositionChangeNothing) {
    ASSERT_TRUE(loadNotes());
    const std::string token = proxy.webToken();
    tap(*window, {100, 50});
    ASSERT_TRUE(typeAndWait("a", "a"));
    ASSERT_TRUE(typeAndWait("b", "ab"));

    // Sent by the page's own script: no token, an old one, a made-up one.
    for (const std::string& forged :
         {kitURL("", "/z/122/1"), kitURL("0123456789abcdef0123456789abcdef", "/z/122/1"),
          kitURL(token + "x", "/%20/32/1")}) {
        evaluate(*web, "document.dispatchEvent(new CustomEvent('forge', {detail: '" + forged +
                           "'})); 'sent'");
    }
    // Asked directly, as the engine would ask.
    auto ask = [&](const std::string& url) {
        return proxy.shouldStartLoadWithRequest(*web, pf::URLRequest(*pf::URL::parse(url)),
                                                WebViewNavigationType::Other);
    };
    EXPECT_FALSE(ask(kitURL("", "/z/122/1")));
    EXPECT_FALSE(ask(kitURL("feedface", "/%20/32/1")));
    EXPECT_EQ(log(), "ab");
    // The current token, a space that would expand, and positions that are no numbers.
    for (const char* position :
         {"1);x=1;(", "0);document.title='owned';(0", "-1", "1e3", "99999999999", ""}) {
        SCOPED_TRACE(position);
        EXPECT_FALSE(ask(kitURL(token, "/%20/32/" + pf::percentEncode(position, ""))));
        EXPECT_EQ(log(), "ab");
    }
    // Scripts run in order: had one of those been evaluated, it would have run by now.
    EXPECT_EQ(evaluate(*web, "document.title + ',' + typeof x"), "Notes,undefined");
    EXPECT_EQ(value(), "ab");
    // A key typed now is the next in the log: nothing forged came in between.
    ASSERT_TRUE(typeAndWait("c", "abc"));
    EXPECT_TRUE(urlOpener->openedURLs().empty());
}

TEST_F(ProxyWebTest, ThePageCannotSeeTheKitsScript) {
    ASSERT_TRUE(loadNotes());
    EXPECT_EQ(evaluate(*web,
                       "document.dispatchEvent(new CustomEvent('probe'));"
                       "document.body.getAttribute('data-seen')"),
              "undefined,undefined");
    // The kit's world has it.
    EXPECT_EQ(evaluate(*web, "typeof SNXWebReplace + ',' + typeof SNXWebURLEncode"),
              "function,function");
}

TEST_F(ProxyWebTest, TheExpansionIsEscapedSoItStaysText) {
    snippets.publish({{"ab", "\"); document.title = 'owned'; (\" \xE2\x82\xAC %41"}},
                     {{"ExpandImmediately", pf::Value(false)}});
    ASSERT_TRUE(loadNotes());
    tap(*window, {100, 50});
    ASSERT_TRUE(typeAndWait("a", "a"));
    ASSERT_TRUE(typeAndWait("b", "ab"));
    typeText(" ");
    const std::string expected = "\"); document.title = 'owned'; (\" \xE2\x82\xAC %41";
    ASSERT_TRUE(waitUntil([&] { return value() == expected; }, [&] { return value(); }));
    EXPECT_EQ(evaluate(*web, "document.title"), "Notes");
}

TEST_F(ProxyWebTest, OtherNavigationsAndLoadReportsReachTheNextDelegate) {
    ASSERT_TRUE(loadNotes());
    next.calls.clear();
    auto request = pf::URLRequest(*pf::URL::parse("https://example.org/x"));
    next.answer = false;
    EXPECT_FALSE(
        proxy.shouldStartLoadWithRequest(*web, request, WebViewNavigationType::LinkClicked));
    proxy.webViewDidStartLoad(*web);
    proxy.didFailLoadWithError(*web, pf::Error("NSURLErrorDomain", -1009, "offline"));
    EXPECT_EQ(next.calls, (std::vector<std::string>{"start? https://example.org/x 0", "started",
                                                    "failed -1009"}));
    // Alone, the default answer.
    SNXDelegateController alone;
    EXPECT_TRUE(
        alone.shouldStartLoadWithRequest(*web, request, WebViewNavigationType::LinkClicked));
    EXPECT_FALSE(alone.shouldStartLoadWithRequest(
        *web, pf::URLRequest(*pf::URL::parse(kitURL("x", "/clear"))),
        WebViewNavigationType::Other));
}

}  // namespace

// A fixture for web-view tests: the interface fixture plus what the engine needs here (no
// sandbox when run as root) and waits that run Qt's loop until the engine has answered.
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "platform/ui/web/WebView.h"
#include "tests/support/ui/InterfaceTest.h"

namespace vltest::ui {

class WebViewTest : public InterfaceTest {
  protected:
    WebViewTest();
    // A starved engine may take long to answer the synchronous calls the views make. (Inline:
    // only the programs that use this fixture link the web view.)
    void SetUp() override { pf::ui::WebView::setSynchronousScriptLimit(kEventSafetyNet); }
    void TearDown() override { pf::ui::WebView::setSynchronousScriptLimit(10); }

    // Runs Qt's event loop, which also serves the main run loop, until `condition` holds. It
    // sleeps only until the next event; past the safety net it fails with what `seen`
    // describes.
    ::testing::AssertionResult waitUntil(const std::function<bool()>& condition,
                                         const std::function<std::string()>& seen = {});
    // Until the page can take a tap or a key, as a person taps only once the page is seen.
    ::testing::AssertionResult waitUntilReadyForInput(pf::ui::WebView& web) {
        return waitUntil([&] { return web.isReadyForInput(); },
                         [&] { return web.loadDiagnostics(); });
    }
    // The script's answer, waited for as an event (the view's own synchronous wait gives up
    // after a bound of time).
    std::string evaluate(pf::ui::WebView& web, const std::string& script) {
        auto answer = std::make_shared<std::optional<std::string>>();
        web.evaluateJavaScript(script, [answer](const std::string& result) { *answer = result; });
        EXPECT_TRUE(waitUntil([&] { return answer->has_value(); },
                              [&] { return "no answer to \"" + script + "\""; }));
        return answer->value_or("");
    }
};

}  // namespace vltest::ui

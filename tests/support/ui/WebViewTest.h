// A fixture for web-view tests: the interface fixture plus what the engine needs here (no
// sandbox when run as root) and waits that run Qt's loop until the engine has answered.
#pragma once

#include <functional>

#include "tests/support/ui/InterfaceTest.h"

namespace vltest::ui {

class WebViewTest : public InterfaceTest {
  protected:
    WebViewTest();

    // Runs Qt's event loop, which also serves the main run loop, until `condition` holds;
    // fails after `timeoutSeconds` of real time. It sleeps only until the next event.
    ::testing::AssertionResult waitUntil(const std::function<bool()>& condition,
                                         double timeoutSeconds = 180);
};

}  // namespace vltest::ui

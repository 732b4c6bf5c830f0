// A fixture for the kit's screens: the interface harness, a fresh container, an application
// window with its own controller, a clean kit window and recorded panel results.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "libBetaKit/BKFeedbackViewController.h"
#include "platform/ui/Window.h"
#include "tests/support/TempContainer.h"
#include "tests/support/ui/InterfaceTest.h"

namespace vltest {

class BetaScreensTest : public ui::InterfaceTest {
  protected:
    struct Answer {
        std::string questionId, answer, checkpointId;
    };

    BetaScreensTest();
    ~BetaScreensTest() override;

    // A point of `view` in the kit window's coordinates.
    static pf::Point inWindow(const pf::ui::View& view, pf::Point p);
    // A tap on the middle of `view`, which must be in the kit's window.
    void tapView(const pf::ui::View& view);
    // A tap on a bar item's button.
    void tapItem(pf::ui::BarButtonItem& item);
    static std::shared_ptr<BKFeedbackViewController> panel() {
        return BKFeedbackViewController::shownPanel();
    }
    // What the screen shows, the application's window under the kit's, written as
    // pictures/<program>/<name>.png at `scale`.
    std::shared_ptr<pf::Image> screenshot(const std::string& name, double scale = 1);
    // The newest alert's message, or "" when none is shown.
    static std::string alertMessage();

    TempContainer container;
    std::shared_ptr<pf::ui::Window> appWindow;
    std::shared_ptr<pf::ui::ViewController> appRoot;
    std::vector<Answer> answers;
    std::vector<std::string> feedback;
    std::vector<bool> upgrading;
    std::vector<std::string> logLines;
};

}  // namespace vltest

// The kit screens' fixture.
#include "tests/libBetaKit/BetaScreensTest.h"

#include <fstream>

#include "platform/ui/AlertView.h"
#include "platform/ui/BarButtonItem.h"
#include "platform/ui/ImageContext.h"

using pf::Rect;
using namespace pf::ui;

namespace vltest {

// The callbacks and the log hook capture `this` but are set on the controller class, not on one
// panel, so they outlive any single panel and the destructor has to replace them.
BetaScreensTest::BetaScreensTest() {
    appWindow = std::make_shared<Window>();
    appRoot = std::make_shared<ViewController>();
    appRoot->view().setBackgroundColor(Color::rgba(0.95, 0.93, 0.88));
    appWindow->setRootViewController(appRoot);
    appWindow->makeKeyAndVisible();
    BKFeedbackViewCallbacks callbacks;
    callbacks.respondToQuestion = [this](const std::string& id, const std::string& answer,
                                         const std::string& checkpoint) {
        answers.push_back({id, answer, checkpoint});
    };
    callbacks.respondToFeedback = [this](const std::string& text) { feedback.push_back(text); };
    callbacks.setUpgrading = [this](bool on) { upgrading.push_back(on); };
    BKFeedbackViewController::setCallbacks(callbacks);
    BKFeedbackViewController::setLogHook(
        [this](const std::string& line) { logLines.push_back(line); });
}

// Panels and alerts are closed while the callbacks are still set, so one that fires during closing
// records into members that still exist. Without the two resets at the end, the class would keep
// lambdas that point at a destroyed fixture.
BetaScreensTest::~BetaScreensTest() {
    BKFeedbackViewController::closeAllViews();
    for (auto& alert : AlertPresentation::shown())
        alert->dismissWithClickedButtonIndex(alert->cancelButtonIndex, false);
    advance(1);
    BKFeedbackViewController::setCallbacks({});
    BKFeedbackViewController::setLogHook({});
}

pf::Point BetaScreensTest::inWindow(const View& view, pf::Point p) {
    return view.convertPointToView(p, nullptr);
}

void BetaScreensTest::tapView(const View& view) {
    Window* window = view.window();
    // A failed ASSERT returns from this helper alone; the calling test goes on to its next line.
    ASSERT_NE(window, nullptr) << "the view is not on screen";
    window->update();
    tap(*window, inWindow(view, {view.bounds().width / 2, view.bounds().height / 2}));
}

void BetaScreensTest::tapItem(BarButtonItem& item) {
    auto view = item.itemView();
    ASSERT_NE(view, nullptr);
    tapView(*view);
}

std::shared_ptr<pf::Image> BetaScreensTest::screenshot(const std::string& name, double scale) {
    pump();
    Window* kitWindow = BKFeedbackViewController::kitWindow();
    // The picture takes the kit window's size when there is one, otherwise the application
    // window's.
    Rect frame = kitWindow ? kitWindow->frame() : appWindow->frame();
    ImageContext canvas({frame.width, frame.height}, true, scale);
    appWindow->layoutRootViewController();
    // Back to front: the kit window is drawn second and so covers the application's. It is null
    // while the kit shows nothing, hence the check in the loop.
    for (Window* window : {appWindow.get(), kitWindow}) {
        if (!window)
            continue;
        window->update();
        window->renderInContext(canvas.context());
    }
    auto image = canvas.image();
    auto png = image->PNGRepresentation();
    EXPECT_TRUE(png.has_value());
    if (png) {
        std::ofstream out(ui::picturesDirectory() + "/" + name + ".png", std::ios::binary);
        out.write(reinterpret_cast<const char*>(png->data()), std::streamsize(png->size()));
    }
    return image;
}

std::string BetaScreensTest::alertMessage() {
    auto shown = AlertPresentation::shown();
    if (shown.empty())
        return "";
    // A newest presentation that is not an AlertView also gives "", so an empty result does not
    // prove that the screen is free of alerts.
    auto* alert = dynamic_cast<AlertView*>(shown.back().get());
    return alert ? alert->message : "";
}

}  // namespace vltest

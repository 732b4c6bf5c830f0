// The kit screens' fixture.
#include "tests/libBetaKit/BetaScreensTest.h"

#include "platform/ui/AlertView.h"
#include "platform/ui/BarButtonItem.h"

using namespace pf::ui;

namespace vltest {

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
    ASSERT_NE(window, nullptr) << "the view is not on screen";
    window->update();
    tap(*window, inWindow(view, {view.bounds().width / 2, view.bounds().height / 2}));
}

void BetaScreensTest::tapItem(BarButtonItem& item) {
    auto view = item.itemView();
    ASSERT_NE(view, nullptr);
    tapView(*view);
}

std::string BetaScreensTest::alertMessage() {
    auto shown = AlertPresentation::shown();
    if (shown.empty())
        return "";
    auto* alert = dynamic_cast<AlertView*>(shown.back().get());
    return alert ? alert->message : "";
}

}  // namespace vltest

// The tweet sheet's screen and its hand-over to the web intent page.
#include "platform/ui/TweetComposeViewController.h"

#include "platform/dispatch/DispatchQueue.h"
#include "platform/foundation/URL.h"
#include "platform/foundation/UserDefaults.h"
#include "platform/ui/Application.h"
#include "platform/ui/PromptView.h"

namespace pf::ui {

namespace {

// Shows the text in a prompt and, on the sheet's first appearance, passes it to the application's
// URL opener inside the intent address. The text can change until that moment. The outcome follows
// in a later main-queue block, through the completion handler or, without one, by dismissing a
// presented sheet.
constexpr const char* kTitle = "Tweet";

}  // namespace

bool TweetComposeViewController::canSendTweet() {
    return Application::shared().canOpenURL(intentBaseURL());
}

std::string TweetComposeViewController::intentBaseURL() {
    std::optional<std::string> configured = UserDefaults::standard()->stringForKey(kIntentURLKey);
    // A setting stored as an empty string counts as unset.
    return configured && !configured->empty() ? *configured : kDefaultIntentURL;
}

TweetComposeViewController::TweetComposeViewController() {
    setTitle(kTitle);
}

bool TweetComposeViewController::setInitialText(std::string text) {
    if (handedOver_) {
        return false;
    }
    text_ = std::move(text);
    return true;
}

bool TweetComposeViewController::addImage(const std::shared_ptr<pf::Image>&) {
    return false;
}

std::string TweetComposeViewController::intentURL() const {
    std::string base = intentBaseURL();
    // Every reserved character is escaped, so the text can add no parameter of its own.
    const char* joiner = base.find('?') == std::string::npos ? "?" : "&";
    // The text "a&b" becomes "text=a%26b", joined with "&" when the base already has a query.
    return base + joiner + "text=" + percentEncode(text_, kURLUnreservedOnly);
}

void TweetComposeViewController::loadView() {
    auto item = std::make_shared<NavigationItem>(kTitle);
    auto root = std::make_shared<PromptView>(presentedFrame(), item,
                                             text_ + "\n\nThe tweet opens in your web browser.");
    setView(root);
}

void TweetComposeViewController::viewDidAppear(bool) {
    if (handedOver_) {
        return;
    }
    // Set before opening, so a second appearance does nothing and setInitialText refuses from here
    // on, even if the open fails.
    handedOver_ = true;
    bool opened = Application::shared().openURL(intentURL());
    std::weak_ptr<ViewController> weak = weak_from_this();
    DispatchQueue::main()->async([weak, opened] {
        auto self = weak.lock();
        if (!self) {
            return;
        }
        auto* sheet = static_cast<TweetComposeViewController*>(self.get());
        if (sheet->completionHandler) {
            // Called from a local after the member is cleared, so the handler may install another
            // one; self keeps the sheet alive meanwhile.
            CompletionHandler handler = std::move(sheet->completionHandler);
            sheet->completionHandler = nullptr;
            handler(opened ? kTweetComposeResultDone : kTweetComposeResultCancelled);
        } else if (sheet->presentingViewController()) {
            sheet->dismissViewController(true);
        }
    });
}

}  // namespace pf::ui

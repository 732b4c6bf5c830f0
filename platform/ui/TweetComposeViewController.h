// The tweet sheet on the desktop: the text goes to the microblogging service's web intent page
// (its address a setting) through the desktop's URL handler once the sheet is on screen, and
// the person finishes the post in the browser. A photo cannot travel with an intent address,
// so images are refused.
#pragma once

#include <functional>
#include <memory>
#include <string>

#include "platform/graphics/Image.h"
#include "platform/ui/ViewController.h"

namespace pf::ui {

// The sheet's results, numbered as the platform numbers them.
enum TweetComposeResult : int {
    kTweetComposeResultCancelled = 0,
    kTweetComposeResultDone = 1,
};

class TweetComposeViewController : public ViewController {
  public:
    static constexpr const char* kIntentURLKey = "VLTwitterIntentURL";
    static constexpr const char* kDefaultIntentURL = "https://twitter.com/intent/tweet";
    using CompletionHandler = std::function<void(int result)>;

    // Whether the desktop can open the intent page.
    static bool canSendTweet();
    // The intent page: the setting, else the default.
    static std::string intentBaseURL();

    TweetComposeViewController();

    // False (and nothing kept) once the sheet has been shown.
    bool setInitialText(std::string text);
    // Always false: the intent address carries text only.
    bool addImage(const std::shared_ptr<pf::Image>& image);
    const std::string& initialText() const { return text_; }
    // The intent address with the text as its "text" parameter.
    std::string intentURL() const;
    // Runs once, on the main queue, after the intent page was handed to the desktop: done when
    // a handler took it, cancelled when none did.
    CompletionHandler completionHandler;
    bool isHandedOver() const { return handedOver_; }

    void loadView() override;
    void viewDidAppear(bool animated) override;

  private:
    std::string text_;
    bool handedOver_ = false;
};

}  // namespace pf::ui

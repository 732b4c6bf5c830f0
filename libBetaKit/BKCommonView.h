// BKCommonView: the scrolling body of a question or feedback panel: the tiled background, the
// rounded card with the question and the submit button, and the factory that picks the body
// for a question type.
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/ui/Button.h"
#include "platform/ui/ScrollView.h"
#include "platform/ui/TextView.h"

// What a body asks of the panel that holds it.
class BKCommonViewDelegate {
  public:
    virtual ~BKCommonViewDelegate() = default;
    // The right button becomes a bordered, enabled button with `title` running `action`.
    virtual void changeDoneButton(std::function<void()> action, const std::string& title) = 0;
    // The right button goes back to the disabled, blank placeholder.
    virtual void restoreDoneButton() = 0;
};

// The notification a body's submit button posts; every panel answers it with its done action.
inline constexpr const char* kBKSubmitPressedNotification = "submitPressed";

class BKCommonView : public pf::ui::ScrollView {
  public:
    // The body for a question type, or null for an unknown type or a choice question without
    // answers. Makes sure the kit's artwork exists first.
    static std::shared_ptr<BKCommonView> showViewForQuestionType(
        const std::string& type, const pf::Rect& frame, const std::optional<std::string>& prompt,
        const std::vector<std::string>& possibleAnswers,
        const std::optional<std::string>& previousAnswer);
    static std::shared_ptr<BKCommonView> showViewForFeedback(const pf::Rect& frame);

    BKCommonView(const pf::Rect& frame, const std::optional<std::string>& prompt);

    // The answer as the panel submits it; none when nothing was given.
    virtual std::optional<std::string> getAnswer() const { return std::nullopt; }
    // The body's own done action (leaving the keyboard); nothing by default.
    virtual void done() {}
    // The card's submit button: posts the submit notification.
    void submit();

    std::vector<std::string> answers;
    std::optional<std::string> previousAnswer;
    pf::ui::Color contentBackgroundColor = pf::ui::Color::white(0.81);
    pf::ui::Color textColor = pf::ui::Color::white(70 / 255.0);
    std::shared_ptr<pf::ui::View> contentView;
    BKCommonViewDelegate* commonViewDelegate = nullptr;  // the panel, not owned
    // Where the answer area starts on the card.
    double labelHeight = 0;

    pf::ui::Button* submitButton() const { return submitButton_.get(); }
    pf::ui::TextView* promptView() const { return promptView_.get(); }

  protected:
    // Puts the submit button under the answer area at `y`, growing the card when needed.
    void addSubmitButton(double y);
    // A text view in the kit's answer look: black Helvetica 15 on white, rounded.
    static std::shared_ptr<pf::ui::TextView> makeAnswerTextView(const pf::Rect& frame);

  private:
    void addPrompt(const std::string& prompt);
    std::shared_ptr<pf::ui::Button> submitButton_;
    std::shared_ptr<pf::ui::TextView> promptView_;
};

// Lets a non-scrolling text view show its text without the view's own padding at the top
// and, with `left`, at the left, as the kit's static texts do.
void BKRemoveTextPadding(pf::ui::TextView& view, bool left = true);

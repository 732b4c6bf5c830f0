// BKCommonView: the body's card, prompt and submit button, and the body factory.
#include "libBetaKit/BKCommonView.h"

#include "libBetaKit/BKFeedbackView.h"
#include "libBetaKit/BKKitImages.h"
#include "libBetaKit/BKLabel.h"
#include "libBetaKit/BKLongAnswerView.h"
#include "libBetaKit/BKMultipleChoiceView.h"
#include "libBetaKit/BKYesNoView.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/ui/Label.h"

using pf::Rect;
using namespace pf::ui;

namespace {
// Lays out the scrolling body of a question or feedback panel and chooses the concrete body for a
// question type. The constructor makes the card and, when there is a prompt, places it and sets
// labelHeight, below which the answer area goes. addSubmitButton comes after that, since it needs
// the lower end of the answer area to settle the card's height and the scrolling size. A tap on
// the button runs submit(), which posts a notification. kUnbounded is the height limit for
// measuring a prompt that may wrap over many lines.
constexpr double kUnbounded = 1e7;
}

void BKRemoveTextPadding(TextView& view, bool left) {
    view.setContentInset({-TextView::kTextPadding, -TextView::kTextPadding, 0, 0});
    // Without `left` the horizontal offset stays 0 and only the top padding is scrolled away; the
    // insets are the same in both cases.
    view.setContentOffset({left ? TextView::kTextPadding : 0, TextView::kTextPadding});
}

std::shared_ptr<BKCommonView> BKCommonView::showViewForQuestionType(
    const std::string& type, const Rect& frame, const std::optional<std::string>& prompt,
    const std::vector<std::string>& possibleAnswers,
    const std::optional<std::string>& previousAnswer) {
    BKEnsureKitArtwork();
    if (type == "long_answer" || type == "feedback")
        return std::make_shared<BKLongAnswerView>(frame, prompt, previousAnswer);
    // Text questions have returned by now, so an empty answer list rules out only the choice
    // types.
    if (possibleAnswers.empty())
        return nullptr;
    if (type == "multiple_choice")
        return std::make_shared<BKMultipleChoiceView>(frame, prompt, possibleAnswers,
                                                      previousAnswer);
    if (type == "yes_no")
        return std::make_shared<BKYesNoView>(frame, prompt, possibleAnswers, previousAnswer);
    return nullptr;
}

std::shared_ptr<BKCommonView> BKCommonView::showViewForFeedback(const Rect& frame) {
    BKEnsureKitArtwork();
    return std::make_shared<BKFeedbackView>(frame);
}

BKCommonView::BKCommonView(const Rect& frame, const std::optional<std::string>& prompt)
    : ScrollView(frame) {
    setBackgroundColor(BKBodyBackground());
    // The card leaves 15 at each side and 25 above and below: a frame of 320 by 460 gives a card
    // of 290 by 410.
    contentView = std::make_shared<View>(Rect{15, 25, frame.width - 30, frame.height - 50});
    contentView->setBackgroundColor(contentBackgroundColor);
    contentView->setCornerRadius(15);
    addSubview(contentView);
    if (prompt)
        addPrompt(*prompt);
}

void BKCommonView::addPrompt(const std::string& prompt) {
    auto caption = std::make_shared<BKLabel>(Rect{25, 18, 50, 14});
    caption->setText("Question:");
    caption->setFont(Font::fontWithName("Helvetica", 11));
    caption->setTextColor(textColor);
    caption->setBackgroundColor(Color::clear());
    contentView->addSubview(caption);

    double cardWidth = contentView->frame().width;
    Font bold = Font::fontWithName("Helvetica-Bold", 17);
    // The prompt is measured 25 narrower than the view that shows it, 215 against 240 on a
    // 290-wide card, which leaves slack for line wrapping.
    double height = sizeWithFont(prompt, bold, {cardWidth - 75, kUnbounded}).height;
    promptView_ = std::make_shared<TextView>(Rect{25, 30, cardWidth - 50, height});
    promptView_->setFont(bold);
    promptView_->setText(prompt);
    promptView_->setTextColor(textColor);
    promptView_->setBackgroundColor(Color::clear());
    promptView_->setEditable(false);
    promptView_->setScrollEnabled(false);
    promptView_->setUserInteractionEnabled(false);
    BKRemoveTextPadding(*promptView_);
    contentView->addSubview(promptView_);
    // The answer area starts 15 below the prompt: a 40-high prompt gives 30 + 40 + 15 = 85.
    // Without a prompt labelHeight stays 0.
    labelHeight = promptView_->frame().y + promptView_->frame().height + 15;
}

std::shared_ptr<TextView> BKCommonView::makeAnswerTextView(const Rect& frame) {
    auto view = std::make_shared<TextView>(frame);
    view->setCornerRadius(15);
    view->setClipsToBounds(true);
    view->setFont(Font::fontWithName("Helvetica", 15));
    view->setTextColor(Color::black());
    view->setBackgroundColor(Color::whiteColor());
    return view;
}

void BKCommonView::addSubmitButton(double y) {
    Rect card = contentView->frame();
    // Half of the width of 122 is 61, which centres the button. Its y is settled below, once the
    // card's height is known.
    submitButton_ = std::make_shared<Button>(Rect{card.width / 2 - 61, 0, 122, 30});
    submitButton_->setImage(BKKitImage("button_submitanswer", "png"));
    submitButton_->addTarget(
        this, [this](Control&, unsigned) { submit(); }, kControlEventTouchUpInside);
    Rect button = submitButton_->frame();
    // The button takes 60 below y: 15 above it, 30 for itself and 15 under it. On a 410-high card,
    // y = 400 grows the card to 460, puts the button at 415 and makes the content 515 high; y =
    // 300 leaves the card alone and puts the button at 365. Either way it ends 15 above the card's
    // lower edge.
    if (y + 60 > card.height) {
        card.height = y + 60;
        contentView->setFrame(card);
        setContentSize({bounds().width, card.height + 55});
        button.y = y + 15;
    } else {
        setContentSize({bounds().width, bounds().height});
        button.y = card.height - 45;
    }
    submitButton_->setFrame(button);
    contentView->addSubview(submitButton_);
}

void BKCommonView::submit() {
    pf::NotificationCenter::defaultCenter().post(kBKSubmitPressedNotification);
}

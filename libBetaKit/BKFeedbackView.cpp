// BKFeedbackView: the feedback card and its text.
#include "libBetaKit/BKFeedbackView.h"

#include "platform/ui/Window.h"

using pf::Rect;
using namespace pf::ui;

BKFeedbackView::BKFeedbackView(const Rect& frame) : BKCommonView(frame, std::nullopt) {
    Rect card = contentView->frame();
    card.height = 160;
    contentView->setFrame(card);
    feedback_ = makeAnswerTextView({0, 0, card.width, 160});
    feedback_->setDelegate(this);
    contentView->addSubview(feedback_);
}

void BKFeedbackView::didMoveToWindow() {
    BKCommonView::didMoveToWindow();
    if (window() && !feedback_->isFirstResponder())
        feedback_->becomeFirstResponder();
}

std::optional<std::string> BKFeedbackView::getAnswer() const {
    std::string text = feedback_->text();
    if (text.empty())
        return std::nullopt;
    return text;
}

void BKFeedbackView::done() {
    // The keyboard goes first: the submission may close the panel that holds this view.
    if (feedback_->isFirstResponder())
        feedback_->resignFirstResponder();
    submit();
}

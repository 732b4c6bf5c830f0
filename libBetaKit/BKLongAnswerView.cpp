// BKLongAnswerView: the answer text view, keyboard room and the done action.
#include "libBetaKit/BKLongAnswerView.h"

using pf::Rect;
using namespace pf::ui;

// Lays out a text view with a submit button beneath it and handles the time while the tester
// types. Beginning to edit enlarges the scrollable content, scrolls the answer to the top and
// hands the panel's button a closure that calls done(). That call, or a touch outside the answer,
// restores everything from the size recorded at construction.
BKLongAnswerView::BKLongAnswerView(const Rect& frame, const std::optional<std::string>& prompt,
                                   const std::optional<std::string>& previousAnswer)
    : BKCommonView(frame, prompt) {
    this->previousAnswer = previousAnswer;
    double cardWidth = contentView->frame().width;
    answerView_ = makeAnswerTextView({20, labelHeight, cardWidth - 40, 160});
    answerView_->setDelegate(this);
    answerView_->setText(previousAnswer.value_or(""));
    contentView->addSubview(answerView_);
    addSubmitButton(labelHeight + 160);
    // Recorded after the submit button is added; editing and done() both rely on it.
    restingContentSize_ = contentSize();
}

std::optional<std::string> BKLongAnswerView::getAnswer() const {
    std::string text = answerView_->text();
    // An empty text counts as no answer, not as an empty one.
    if (text.empty())
        return std::nullopt;
    return text;
}

void BKLongAnswerView::textViewDidBeginEditing(TextView&) {
    pf::Size size = restingContentSize_;
    // Starts from the resting size, not the current one, so repeated edits never add the 216
    // points twice.
    setContentSize({size.width, size.height + kKeyboardRoom});
    // The answer sits inside the card, so its position must be converted to this view's
    // coordinates before scrolling.
    Rect answer = answerView_->convertRectToView(answerView_->bounds(), this);
    setContentOffset({0, answer.y}, true);
    if (commonViewDelegate)
        commonViewDelegate->changeDoneButton([this] { done(); }, "Done");
}

void BKLongAnswerView::done() {
    // Back to the size the body had before typing: a card grown for a long question keeps
    // its submit button within reach.
    setContentSize(restingContentSize_);
    setContentOffset({0, 0}, true);
    if (commonViewDelegate)
        commonViewDelegate->restoreDoneButton();
    if (answerView_->isFirstResponder())
        answerView_->resignFirstResponder();
}

void BKLongAnswerView::touchesEnded(const TouchSet& touches, const Event& event) {
    for (const auto& touch : touches) {
        pf::Point p = touch->locationInView(answerView_.get());
        Rect b = answerView_->bounds();
        // Right and bottom edges count as outside. The first outside touch ends typing, and the
        // base class does not see that event.
        if (p.x < b.x || p.y < b.y || p.x >= b.maxX() || p.y >= b.maxY()) {
            done();
            return;
        }
    }
    BKCommonView::touchesEnded(touches, event);
}

// BKLongAnswerView: a question answered in free text; while the tester types, the body makes
// room for the keyboard and the panel's right button leaves the text.
#pragma once

#include "libBetaKit/BKCommonView.h"

class BKLongAnswerView : public BKCommonView, public pf::ui::TextViewDelegate {
  public:
    // Room below the answer for the keyboard while typing.
    static constexpr double kKeyboardRoom = 216;

    BKLongAnswerView(const pf::Rect& frame, const std::optional<std::string>& prompt,
                     const std::optional<std::string>& previousAnswer);

    std::optional<std::string> getAnswer() const override;
    // Leaves the text: content and offset back, the panel's placeholder back, keyboard hidden.
    void done() override;
    pf::ui::TextView& answerView() const { return *answerView_; }

    void textViewDidBeginEditing(pf::ui::TextView&) override;
    void touchesEnded(const pf::ui::TouchSet& touches, const pf::ui::Event& event) override;

  private:
    std::shared_ptr<pf::ui::TextView> answerView_;
    pf::Size restingContentSize_;
};

// BKMultipleChoiceView: a question answered by picking one of the service's answers from a
// non-scrolling table of rows with check boxes.
#pragma once

#include "libBetaKit/BKCommonView.h"
#include "platform/ui/DelayedPerform.h"
#include "platform/ui/TableView.h"

class BKMultipleChoiceView : public BKCommonView,
                             public pf::ui::TableViewDataSource,
                             public pf::ui::TableViewDelegate {
  public:
    // Colours of the rows: even rows, odd rows and the chosen one.
    static inline const pf::ui::Color kEvenRowColor = pf::ui::Color::white(191 / 255.0);
    static inline const pf::ui::Color kOddRowColor =
        pf::ui::Color::rgba(211 / 255.0, 211 / 255.0, 212 / 255.0);
    static inline const pf::ui::Color kHighlightColor =
        pf::ui::Color::rgba(49 / 255.0, 96 / 255.0, 136 / 255.0);
    // Seconds after a choice until the body scrolls to its end (the submit button).
    static constexpr double kScrollDelay = 3;

    BKMultipleChoiceView(const pf::Rect& frame, const std::optional<std::string>& prompt,
                         const std::vector<std::string>& possibleAnswers,
                         const std::optional<std::string>& previousAnswer);
    ~BKMultipleChoiceView() override;

    std::optional<std::string> getAnswer() const override;
    pf::ui::TableView& tableView() const { return *tableView_; }
    const std::optional<pf::ui::IndexPath>& selectedInstance() const { return selectedInstance_; }
    // A row cell's check box and answer text.
    static pf::ui::ImageView* checkBoxOf(pf::ui::TableViewCell& cell);
    static pf::ui::TextView* answerTextOf(pf::ui::TableViewCell& cell);
    // The height of the row for `answer`.
    double rowHeightFor(const std::string& answer) const;

    size_t numberOfRowsInSection(pf::ui::TableView&, size_t) override { return answers.size(); }
    std::shared_ptr<pf::ui::TableViewCell> cellForRowAtIndexPath(pf::ui::TableView&,
                                                                 pf::ui::IndexPath) override;
    double heightForRowAtIndexPath(pf::ui::TableView&, pf::ui::IndexPath) override;
    void didSelectRowAtIndexPath(pf::ui::TableView&, pf::ui::IndexPath) override;
    void didDeselectRowAtIndexPath(pf::ui::TableView&, pf::ui::IndexPath) override;

  private:
    void paintRow(pf::ui::TableViewCell& cell, size_t row, bool chosen);
    std::shared_ptr<pf::ui::TableView> tableView_;
    std::optional<pf::ui::IndexPath> selectedInstance_;
    std::shared_ptr<pf::ui::Image> checkBoxSelected_, checkBoxUnselected_;
};

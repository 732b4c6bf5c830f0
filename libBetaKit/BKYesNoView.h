// BKYesNoView: a yes-or-no question; it looks and behaves as a choice between its answers.
#pragma once

#include "libBetaKit/BKMultipleChoiceView.h"

class BKYesNoView : public BKMultipleChoiceView {
  public:
    using BKMultipleChoiceView::BKMultipleChoiceView;
};

// The table scene the interface benchmarks scroll and paint: subtitle rows of a journal,
// each with the same thumbnail (none when unset); with `emoji`, titles and subtitles hold
// keycaps, a telephone, a skin tone and a flag sequence.
#pragma once

#include <cstddef>
#include <memory>
#include <string>

#include "platform/ui/Image.h"
#include "platform/ui/TableView.h"

namespace vlbench {

class EntryRows : public pf::ui::TableViewDataSource {
  public:
    explicit EntryRows(size_t rows) : rows_(rows) {}
    std::shared_ptr<const pf::ui::Image> thumbnail;
    bool emoji = false;
    size_t numberOfRowsInSection(pf::ui::TableView&, size_t) override { return rows_; }
    std::shared_ptr<pf::ui::TableViewCell> cellForRowAtIndexPath(pf::ui::TableView& table,
                                                                 pf::ui::IndexPath p) override {
        auto cell = table.dequeueReusableCellWithIdentifier("Entry");
        if (!cell)
            cell = std::make_shared<pf::ui::TableViewCell>(pf::ui::TableViewCellStyle::Subtitle,
                                                           "Entry");
        if (emoji) {
            static const char* const kTitles[] = {"\u260E\uFE0F Entry ", "1\uFE0F\u20E3 Entry ",
                                                  "\u261D\U0001F3FD Entry "};
            cell->textLabel().setText(kTitles[p.row % 3] + std::to_string(p.row));
            cell->detailTextLabel()->setText(
                "Walked along the harbour \U0001F3F3\uFE0F\u200D\U0001F308 before the ferries "
                "left #\uFE0F\u20E3 \u2764\uFE0F");
        } else {
            cell->textLabel().setText("Entry " + std::to_string(p.row));
            cell->detailTextLabel()->setText("Walked along the harbour before the ferries left");
        }
        if (thumbnail)
            cell->imageView().setImage(thumbnail);
        return cell;
    }

  private:
    size_t rows_;
};

}  // namespace vlbench

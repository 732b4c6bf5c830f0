// The table scene the interface benchmarks scroll and paint: subtitle rows of a journal,
// each with the same thumbnail (none when unset).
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
    size_t numberOfRowsInSection(pf::ui::TableView&, size_t) override { return rows_; }
    std::shared_ptr<pf::ui::TableViewCell> cellForRowAtIndexPath(pf::ui::TableView& table,
                                                                 pf::ui::IndexPath p) override {
        auto cell = table.dequeueReusableCellWithIdentifier("Entry");
        if (!cell)
            cell = std::make_shared<pf::ui::TableViewCell>(pf::ui::TableViewCellStyle::Subtitle,
                                                           "Entry");
        cell->textLabel().setText("Entry " + std::to_string(p.row));
        cell->detailTextLabel()->setText("Walked along the harbour before the ferries left");
        if (thumbnail)
            cell->imageView().setImage(thumbnail);
        return cell;
    }

  private:
    size_t rows_;
};

}  // namespace vlbench

/*
 * Supplies the calendar table's cells, reusing a queued cell and making a new one only when none
 * waits under the same identifier.
 */
#include "Cal/src/SimpleKalDataSource.h"

std::shared_ptr<pf::ui::TableViewCell> SimpleKalDataSource::cellForRowAtIndexPath(
    pf::ui::TableView& table, pf::ui::IndexPath) {
    auto cell = table.dequeueReusableCellWithIdentifier("MyCell");
    if (!cell) {
        cell =
            std::make_shared<pf::ui::TableViewCell>(pf::ui::TableViewCellStyle::Default, "MyCell");
        cell->selectionStyle = pf::ui::TableViewCellSelectionStyle::None;
    }
    cell->textLabel().setText("Filler text");
    return cell;
}

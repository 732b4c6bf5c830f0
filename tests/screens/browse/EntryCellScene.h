// What the entry row tests share: the demonstration journal in a temporary container, rows
// made for its entries, and a window holding a column of rows.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "VLCore/CoreData/VLEntry.h"
#include "VLCore/Model/VLIndexedEntryFile.h"
#include "platform/ui/Device.h"
#include "platform/ui/Window.h"
#include "screens/browse/EntryCellView.h"
#include "tests/support/TempContainer.h"
#include "tests/support/journal/DemoJournalFixture.h"
#include "tests/support/ui/InterfaceTest.h"

namespace entrycelltest {

inline std::string sourceDir() {
    const char* dir = std::getenv("VL_SOURCE_DIR");
    return dir ? dir : ".";
}

class EntryCellTest : public vltest::ui::InterfaceTest {
  protected:
    EntryCellTest() { ::setenv("VL_RESOURCE_DIR", (sourceDir() + "/resources").c_str(), 1); }
    ~EntryCellTest() override { pf::ui::Device::reset(); }

    static std::shared_ptr<EntryCellView> makeCell(double width) {
        auto cell = std::make_shared<EntryCellView>(pf::ui::TableViewCellStyle::Default, "Entry");
        cell->setFrame({0, 0, width, EntryCellView::kRowHeight});
        return cell;
    }

    // The row for `uuid`, filled and laid out.
    std::shared_ptr<VLEntry> row(const std::string& uuid) {
        return journal.index()->entryWithUuid(uuid);
    }
    std::shared_ptr<VLIndexedEntryFile> file(const std::string& uuid) {
        return journal.index()->fileForUuid(uuid);
    }

    vltest::TempContainer container;
    vltest::DemoJournalIndex journal{container};
};

}  // namespace entrycelltest

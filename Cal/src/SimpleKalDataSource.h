// A calendar data source with nothing in it: marks no day and lists nothing.
#pragma once

#include <memory>

#include "Cal/src/CalDataSource.h"

// Stands in where a calendar needs a source but has no events; the controller's whole exchange
// still runs, with empty answers.
class SimpleKalDataSource : public CalDataSource {
  public:
    static std::shared_ptr<SimpleKalDataSource> dataSource() {
        return std::make_shared<SimpleKalDataSource>();
    }

    // Answers before returning, as there is nothing to fetch, so the controller's loadedDataSource
    // runs inside its reloadData. A null delegate gets no answer.
    void presentingDatesFrom(pf::Date, pf::Date, CalDataSourceCallbacks* delegate) override {
        if (delegate)
            delegate->loadedDataSource(*this);
    }
    std::vector<pf::Date> markedDatesFrom(pf::Date, pf::Date) override { return {}; }
    void loadItemsFromDate(pf::Date, pf::Date) override {}
    void removeAllItems() override {}

    size_t numberOfRowsInSection(pf::ui::TableView&, size_t) override { return 0; }
    std::shared_ptr<pf::ui::TableViewCell> cellForRowAtIndexPath(pf::ui::TableView& table,
                                                                 pf::ui::IndexPath) override;
};

// The entry list's rows: one data source for the main table and the search results, the
// thumbnail rule, month headers, and the batch updates that follow the index.
#include "VLCore/CoreData/VLEntry.h"
#include "VLCore/Model/VLImageCache.h"
#include "VLCore/Model/VLJournalIndex.h"
#include "VLCore/Model/VLSearchOperation.h"
#include "VLCore/Model/VLStackController.h"
#include "app/shell/VorlinAppDelegate.h"
#include "platform/dispatch/DispatchQueue.h"
#include "platform/ui/Device.h"
#include "platform/ui/Font.h"
#include "platform/ui/Image.h"
#include "platform/ui/ImageView.h"
#include "platform/ui/Label.h"
#include "screens/browse/EntriesTableView.h"
#include "screens/browse/EntriesViewController.h"
#include "screens/browse/EntryCellView.h"

using pf::ui::IndexPath;
using pf::ui::TableView;

namespace {

// The type of the row's picture: wide when the row shows no text beside it.
std::string thumbnailType(const VLEntry& entry) {
    std::optional<std::string> text = entry.entryText();
    return text && !text->empty() ? "roundedThumb" : "wideRoundedThumb";
}

std::shared_ptr<VLJournalIndex> journalIndex() {
    VorlinAppDelegate* shell = VorlinAppDelegate::shared();
    return shell ? shell->journalIndex() : nullptr;
}

IndexPath tablePath(pf::IndexPath path) {
    return {path.section, path.row};
}

}  // namespace

size_t EntriesViewController::numberOfSectionsInTableView(TableView& table) {
    if (&table == entryTable_.get()) {
        return fetchedResultsController_ ? fetchedResultsController_->sections().size() : 0;
    }
    auto sections = completedSearch_ ? completedSearch_->sections() : nullptr;
    return sections ? sections->size() : 0;
}

size_t EntriesViewController::numberOfRowsInSection(TableView& table, size_t section) {
    if (&table == entryTable_.get()) {
        if (!fetchedResultsController_ || section >= fetchedResultsController_->sections().size()) {
            return 0;
        }
        return fetchedResultsController_->sections()[section].numberOfObjects();
    }
    auto sections = completedSearch_ ? completedSearch_->sections() : nullptr;
    return sections && section < sections->size() ? (*sections)[section].numberOfObjects() : 0;
}

std::shared_ptr<VLEntry> EntriesViewController::entryAtIndexPath(TableView& table, IndexPath path) {
    if (&table == entryTable_.get()) {
        if (!fetchedResultsController_) {
            return nullptr;
        }
        return std::dynamic_pointer_cast<VLEntry>(
            fetchedResultsController_->objectAtIndexPath({path.section, path.row}));
    }
    // A search row: its entry may have gone meanwhile, which leaves the row empty.
    std::shared_ptr<VLJournalIndex> index = journalIndex();
    if (!completedSearch_ || !index) {
        return nullptr;
    }
    pf::ObjectID id = completedSearch_->objectIDAtIndexPath({path.section, path.row});
    return std::dynamic_pointer_cast<VLEntry>(
        index->managedObjectContext()->existingObjectWithID(id));
}

std::shared_ptr<pf::ui::TableViewCell> EntriesViewController::cellForRowAtIndexPath(
    TableView& table, IndexPath path) {
    if (&table != entryTable_.get() && !entryAtIndexPath(table, path)) {
        // The result's entry went before its row was drawn: a blank row until the next search,
        // never a reused one whose swipe buttons would act on another entry.
        return std::make_shared<EntryCellView>(pf::ui::TableViewCellStyle::Default,
                                               kCellIdentifier);
    }
    std::shared_ptr<EntryCellView> cell = std::dynamic_pointer_cast<EntryCellView>(
        table.dequeueReusableCellWithIdentifier(kCellIdentifier));
    if (!cell) {
        cell =
            std::make_shared<EntryCellView>(pf::ui::TableViewCellStyle::Default, kCellIdentifier);
        cell->delegate = this;
    }
    configureCell(*cell, table, path);
    return cell;
}

void EntriesViewController::configureCell(EntryCellView& cell, TableView& table, IndexPath path) {
    std::shared_ptr<VLEntry> entry = entryAtIndexPath(table, path);
    imageAssociation_[&cell] = path;
    if (!entry) {
        return;
    }
    cell.setJournalEntry(*entry);
    if (&table != entryTable_.get()) {
        // A result shows the matching part of its text, the matched words in bold.
        std::vector<pf::Range> ranges;
        std::optional<std::string> snippet = snippetAtIndexPath(path, &ranges);
        if (snippet && !snippet->empty()) {
            cell.setEntryTextString(*snippet, false, ranges);
        }
    }
    const std::string type = thumbnailType(*entry);
    const std::string uuid = entry->uuid().value_or(std::string());
    if (!entry->photoModified() || uuid.empty()) {
        return;
    }
    std::shared_ptr<VLJournalIndex> index = journalIndex();
    std::shared_ptr<VLImageCache> cache = index ? index->imageCache() : nullptr;
    if (!cache) {
        return;
    }
    if (auto image = cache->memCachedImageForIdentifier(uuid, type)) {
        cell.setEntryPicture(std::make_shared<pf::ui::Image>(image), false);
        return;
    }
    loadThumbnail(std::static_pointer_cast<EntryCellView>(cell.shared_from_this()), path, uuid,
                  type, cache);
}

void EntriesViewController::loadThumbnail(const std::shared_ptr<EntryCellView>& cell,
                                          IndexPath path, const std::string& uuid,
                                          const std::string& type,
                                          const std::shared_ptr<VLImageCache>& cache) {
    if (!stackController_) {
        return;
    }
    std::weak_ptr<pf::ui::ViewController> weakList = weak_from_this();
    std::weak_ptr<EntryCellView> weakCell = cell;
    // Off the main thread only the cache is read; the row is touched back on the main queue.
    stackController_->addBlock([cache, weakList, weakCell, path, uuid, type] {
        std::shared_ptr<pf::Image> image = cache->imageForIdentifier(uuid, type);
        if (!image) {
            return;
        }
        pf::DispatchQueue::main()->async([weakList, weakCell, path, uuid, image] {
            auto list = std::static_pointer_cast<EntriesViewController>(weakList.lock());
            auto cell = weakCell.lock();
            if (!list || !cell) {
                return;
            }
            // Reused for another row, or the row now holds another entry: not this picture.
            auto found = list->imageAssociation_.find(cell.get());
            if (found == list->imageAssociation_.end() || found->second != path ||
                cell->uuid() != uuid) {
                return;
            }
            cell->setEntryPicture(std::make_shared<pf::ui::Image>(image), true);
        });
    });
}

std::shared_ptr<pf::ui::View> EntriesViewController::viewForHeaderInSection(TableView& table,
                                                                            size_t section) {
    std::string name;
    if (&table == entryTable_.get()) {
        if (fetchedResultsController_ && section < fetchedResultsController_->sections().size()) {
            name = fetchedResultsController_->sections()[section].name();
        }
    } else if (auto sections = completedSearch_ ? completedSearch_->sections() : nullptr) {
        if (section < sections->size()) {
            name = (*sections)[section].name();
        }
    }
    const double width = table.bounds().width;
    auto header = std::make_shared<pf::ui::View>(pf::Rect{0, 0, width, headerHeight_});
    header->setAutoresizingMask(pf::ui::kFlexibleWidth);
    header->setAutoresizesSubviews(true);
    if (!headerBackground_) {
        // One stretched image for every header, so that its drawing is prepared once.
        if (auto image = pf::ui::Image::imageNamed("list-month-bg.png")) {
            headerBackground_ = image->stretchableImage(2, 0);
        }
    }
    if (headerBackground_) {
        auto background = std::make_shared<pf::ui::ImageView>(headerBackground_);
        background->setFrame(header->bounds());
        background->setAutoresizingMask(pf::ui::kFlexibleWidth);
        header->addSubview(background);
    }
    auto label = std::make_shared<pf::ui::Label>(pf::Rect{10, 0, width - 20, headerHeight_});
    label->setAutoresizingMask(pf::ui::kFlexibleWidth);
    label->setFont(pf::ui::Font::fontWithName("HelveticaNeue-Bold", 16));
    label->setTextColor(pf::ui::Color::rgba(78 / 255.0, 170 / 255.0, 192 / 255.0));
    label->setShadowColor(pf::ui::Color::whiteColor());
    label->setShadowOffset({0, 0.5});
    label->setTextAlignment(pf::ui::TextAlignment::Center);
    label->setBackgroundColor(pf::ui::Color::clear());
    label->setText(name);
    header->addSubview(label);
    return header;
}

void EntriesViewController::controllerWillChangeContent(pf::FetchedResultsController&) {
    entryTable_->beginUpdates();
}

void EntriesViewController::controllerDidChangeSection(pf::FetchedResultsController&,
                                                       const pf::FetchedResultsSectionInfo&,
                                                       size_t sectionIndex,
                                                       pf::FetchedResultsChangeType type) {
    const auto animation = pf::ui::TableViewRowAnimation::Fade;
    if (type == pf::FetchedResultsChangeType::Insert) {
        entryTable_->insertSections({sectionIndex}, animation);
    } else if (type == pf::FetchedResultsChangeType::Delete) {
        entryTable_->deleteSections({sectionIndex}, animation);
    }
}

void EntriesViewController::controllerDidChangeObject(pf::FetchedResultsController&,
                                                      const std::shared_ptr<pf::ManagedObject>&,
                                                      std::optional<pf::IndexPath> indexPath,
                                                      pf::FetchedResultsChangeType type,
                                                      std::optional<pf::IndexPath> newIndexPath) {
    const auto animation = pf::ui::TableViewRowAnimation::Fade;
    switch (type) {
        case pf::FetchedResultsChangeType::Insert:
            if (newIndexPath) {
                entryTable_->insertRowsAtIndexPaths({tablePath(*newIndexPath)}, animation);
            }
            break;
        case pf::FetchedResultsChangeType::Delete:
            if (indexPath) {
                entryTable_->deleteRowsAtIndexPaths({tablePath(*indexPath)}, animation);
            }
            break;
        case pf::FetchedResultsChangeType::Move:
            if (indexPath && newIndexPath) {
                entryTable_->deleteRowsAtIndexPaths({tablePath(*indexPath)}, animation);
                entryTable_->insertRowsAtIndexPaths({tablePath(*newIndexPath)}, animation);
            }
            break;
        case pf::FetchedResultsChangeType::Update:
            // The row's place before the batch, which is where a reload in a batch points, so
            // an update after a deletion in the same batch is as valid as any other.
            if (indexPath) {
                entryTable_->reloadRowsAtIndexPaths({tablePath(*indexPath)}, animation);
            }
            break;
    }
}

void EntriesViewController::controllerDidChangeContent(pf::FetchedResultsController&) {
    entryTable_->endUpdates();
    keepPaneEntrySelected();
}

void EntriesViewController::keepPaneEntrySelected() {
    // A reloaded or moved row loses the table's selection while the pane still shows its
    // entry (the pane saves after it has announced the entry).
    // While the search is up the covered list is left alone; its end selects the row again.
    if (!paneEntry_ || !pf::ui::Device::isPad() || searchDisplay_->isActive()) {
        return;
    }
    std::optional<pf::IndexPath> found = fetchedResultsController_->indexPathForObject(*paneEntry_);
    if (found && entryTable_->indexPathForSelectedRow() != tablePath(*found)) {
        entryTable_->selectRowAtIndexPath(tablePath(*found), false,
                                          pf::ui::TableViewScrollPosition::None);
    }
}

// The sync screen's table: a section per service, its switch row, the folder and "Sync Now"
// rows while it runs, the "Sync Options" header and the progress footers.
#include <cstdio>

#include "VLCore/Sync/VLDropboxSync.h"
#include "VLCore/Sync/VLSync.h"
#include "app/shell/VorlinAppDelegate.h"
#include "platform/foundation/URL.h"
#include "platform/ui/Image.h"
#include "platform/ui/TableViewCell.h"
#include "screens/settings/SyncViewController.h"

using pf::ui::IndexPath;
using pf::ui::TableView;
using pf::ui::TableViewCell;
using pf::ui::TableViewCellStyle;

namespace {

// Fills the sync table from the state the shell reports at the moment of each callback, so a
// reload is enough to add or drop rows and refresh footers. Row 0 of a section holds the service's
// switch, and the rows below it exist only while that service is linked. acceptsTouches is the
// single rule for when "Sync Now" can be used, shared by its look, highlighting and selection. The
// identifiers keep switch, iCloud and Dropbox cells apart when cells are reused.
constexpr const char* kCellLink = "CellLink";
constexpr const char* kCellCloudOption = "CellCloudOption";
constexpr const char* kCellDropOption = "CellDropOption";

// Null without a shell or a current engine, so callers check it before use.
std::shared_ptr<VLSync> runningSync() {
    VorlinAppDelegate* shell = VorlinAppDelegate::shared();
    return shell ? shell->currentSync() : nullptr;
}

// The style counts only when a cell is created, so an identifier must go with one style
// throughout. A reused cell still carries its former content, which callers have to overwrite.
std::shared_ptr<TableViewCell> reusableCell(TableView& table, const char* identifier,
                                            TableViewCellStyle style) {
    std::shared_ptr<TableViewCell> cell = table.dequeueReusableCellWithIdentifier(identifier);
    if (!cell) {
        cell = std::make_shared<TableViewCell>(style, identifier);
    }
    return cell;
}

// Cells of the Default style, used for the switch rows, have no detail label, hence the null
// check.
void setDetail(TableViewCell& cell, const std::string& text) {
    if (pf::ui::Label* detail = cell.detailTextLabel()) {
        detail->setText(text);
    }
}

}  // namespace

// These counts must agree with the rows the configure methods fill: row 1 for iCloud, rows 1 and 2
// for Dropbox.
size_t SyncViewController::numberOfRowsInSection(TableView&, size_t section) {
    if (section == kiCloudSection) {
        return linkedToiCloud() ? 2 : 1;
    }
    return linkedToDropbox() ? 3 : 1;
}

std::string SyncViewController::titleForHeaderInSection(TableView&, size_t section) {
    return section == kDropboxSection && linkedToDropbox() ? "Sync Options" : "";
}

// The first case that applies wins: nothing if unlinked or without an engine, then file counts,
// then "Synchronizing...", then the last sync time. With 3 downloads and no uploads it reads
// "Downloading 3 files • Uploading 0 files", even while isSyncing is true.
std::string SyncViewController::titleForFooterInSection(TableView&, size_t section) {
    bool linked = section == kiCloudSection ? linkedToiCloud() : linkedToDropbox();
    std::shared_ptr<VLSync> sync = runningSync();
    if (!linked || !sync) {
        return "";
    }
    unsigned downloads = sync->downloadCount();
    unsigned uploads = sync->uploadCount();
    if (downloads != 0 || uploads != 0) {
        // Ample room: the fixed text takes 39 bytes in UTF-8, and two 32-bit counts of up to 10
        // digits and the terminator bring it to 60.
        char text[96];
        std::snprintf(text, sizeof text, "Downloading %u files \u2022 Uploading %u files",
                      downloads, uploads);
        return text;
    }
    if (sync->isSyncing()) {
        return "Synchronizing...";
    }
    // The last sync date below comes from the Dropbox engine, so an idle iCloud section shows no
    // footer.
    if (section == kiCloudSection) {
        return "";
    }
    VorlinAppDelegate* shell = VorlinAppDelegate::shared();
    std::shared_ptr<VLDropboxSync> dropbox = shell ? shell->dropboxSync() : nullptr;
    std::optional<pf::Date> last = dropbox ? dropbox->lastSyncDate() : std::nullopt;
    return "Last Sync: " + (last ? syncFormat.string(*last) : std::string("Never"));
}

std::shared_ptr<TableViewCell> SyncViewController::cellForRowAtIndexPath(TableView& table,
                                                                         IndexPath path) {
    if (path.row == 0) {
        auto cell = reusableCell(table, kCellLink, TableViewCellStyle::Default);
        bool iCloud = path.section == kiCloudSection;
        size_t item = iCloud ? 0 : 1;
        // linkItems is public and may be shorter than expected; a missing entry gives an empty
        // title.
        cell->textLabel().setText(item < linkItems.size() ? linkItems[item] : "");
        setDetail(*cell, "");
        cell->setAccessoryType(pf::ui::TableViewCellAccessoryType::None);
        cell->selectionStyle = pf::ui::TableViewCellSelectionStyle::None;
        // The switches belong to the screen and not to the cell, so their state and actions
        // survive reloads and cell reuse.
        cell->setAccessoryView(iCloud ? iCloudSwitch_ : dropboxSwitch_);
        cell->imageView().setImage(
            pf::ui::Image::imageNamed(iCloud ? "icon-icloud-small.png" : "icon-dropbox-small.png"));
        return cell;
    }
    if (path.section == kiCloudSection) {
        auto cell = reusableCell(table, kCellCloudOption, TableViewCellStyle::Value1);
        configureICloudOptionCell(*cell, path);
        return cell;
    }
    auto cell = reusableCell(table, kCellDropOption, TableViewCellStyle::Value1);
    configureDropBoxOptionCell(*cell, path);
    return cell;
}

void SyncViewController::configureICloudOptionCell(TableViewCell& cell, IndexPath path) {
    if (path.row != 1) {
        return;
    }
    std::shared_ptr<VLSync> sync = runningSync();
    cell.textLabel().setText("Folder");
    // Shows only the last part of the path, "Journal" for "/a/b/Journal", whereas the Dropbox row
    // shows its remote path whole.
    setDetail(cell, sync ? pf::URL::fileURL(sync->remotePath()).lastPathComponent() : "");
    cell.setAccessoryType(pf::ui::TableViewCellAccessoryType::None);
    cell.selectionStyle = pf::ui::TableViewCellSelectionStyle::None;
}

void SyncViewController::configureDropBoxOptionCell(TableViewCell& cell, IndexPath path) {
    std::shared_ptr<VLSync> sync = runningSync();
    cell.setAccessoryType(pf::ui::TableViewCellAccessoryType::None);
    if (path.row == 1) {
        std::string folder = sync ? sync->remotePath() : "";
        cell.textLabel().setText("Folder");
        // "None" covers both a missing engine and an engine with an empty path.
        setDetail(cell, folder.empty() ? "None" : folder);
        cell.selectionStyle = pf::ui::TableViewCellSelectionStyle::None;
        // Both Dropbox rows share one reuse identifier, so this cell may last have been a greyed
        // "Sync Now" that took no touches. Both settings must be put back.
        cell.setUserInteractionEnabled(true);
        cell.textLabel().setTextColor(pf::ui::Color::black());
    } else if (path.row == 2) {
        bool idle = acceptsTouches(path);
        cell.textLabel().setText("Sync Now");
        setDetail(cell, "");
        cell.selectionStyle = pf::ui::TableViewCellSelectionStyle::Blue;
        cell.setUserInteractionEnabled(idle);
        // The platform's disabled label grey.
        cell.textLabel().setTextColor(idle ? pf::ui::Color::black() : pf::ui::Color::white(0.56));
    }
}

// Only "Sync Now" is ever refused, and only while an engine is syncing; with no engine it still
// takes touches, and didSelectRowAtIndexPath then does nothing.
bool SyncViewController::acceptsTouches(IndexPath path) const {
    if (path.section != kDropboxSection || path.row != 2) {
        return true;
    }
    std::shared_ptr<VLSync> sync = runningSync();
    return !(sync && sync->isSyncing());
}

bool SyncViewController::shouldHighlightRowAtIndexPath(TableView&, IndexPath path) {
    return acceptsTouches(path);
}

std::optional<IndexPath> SyncViewController::willSelectRowAtIndexPath(TableView&, IndexPath path) {
    // Returning nullopt cancels the selection, so the tap does not get as far as
    // didSelectRowAtIndexPath.
    return acceptsTouches(path) ? std::optional<IndexPath>(path) : std::nullopt;
}

void SyncViewController::didSelectRowAtIndexPath(TableView& table, IndexPath path) {
    table.deselectRowAtIndexPath(path, true);
    if (path.section != kDropboxSection || path.row != 2) {
        return;
    }
    VorlinAppDelegate* shell = VorlinAppDelegate::shared();
    std::shared_ptr<VLDropboxSync> dropbox = shell ? shell->dropboxSync() : nullptr;
    // Asked again because a sync may have begun since the touch was accepted; this keeps a tap
    // from starting a second one.
    if (dropbox && !dropbox->isSyncing()) {
        dropbox->performSync();
    }
}

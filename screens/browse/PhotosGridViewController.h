// The journal's photos as a grid, newest first: a starred entry alone on a square tile, the
// others two to a row. A tile opens its entry (the reader on the phone, the detail pane on the
// tablet); the camera button starts a new photo entry. Photos not in memory load on the
// screen's own stack, off the main thread, and land only on the row they were loaded for.
#pragma once

#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

#include "app/shell/ShellScreens.h"
#include "platform/ui/TableView.h"
#include "platform/ui/ViewController.h"
#include "screens/browse/PhotoGridImageView.h"

class NavButton;
class PhotoGridCell;
class VLEntry;
class VLImageCache;
class VLStackController;

namespace pf {
class Image;
class NotificationObserver;
}  // namespace pf

class PhotosGridViewController : public pf::ui::ViewController,
                                 public ShellSelectedEntryFollower,
                                 public pf::ui::TableViewDataSource,
                                 public pf::ui::TableViewDelegate {
  public:
    static constexpr const char* kTitle = "Photos";
    static constexpr double kRowHeight = 160.5;
    static constexpr double kStarredRowHeight = 321.0;
    // How long the tablet waits before scrolling to the entry its pane shows.
    static constexpr double kFollowScrollDelay = 0.15;

    using Row = std::vector<std::shared_ptr<VLEntry>>;

    // The title set and the stack made; the view is built on first use.
    static std::shared_ptr<PhotosGridViewController> create();
    ~PhotosGridViewController() override;

    // Rebuilds the rows and the lookup from the journal index.
    void createPhotoEntriesArray();
    // The index changed: new rows, reloaded.
    void handleUpdate();
    // ShellSelectedEntryFollower: scrolls to the entry's row (at once on the phone; on the
    // tablet after a short pause that a newer request cancels).
    void updateToSelectedEntry(std::shared_ptr<VLEntry> entry) override;
    void setAndScrollToRow(pf::ui::IndexPath path);
    void handleBack();
    // The photo-source sheet from `sender`'s frame, for a new entry.
    void createNewEntry(pf::ui::View& sender);
    void hideNavigationBar();
    void showNavigationBar();

    const std::vector<Row>& photoEntries() const { return photoEntries_; }
    const std::map<std::string, size_t>& entriesRowLookup() const { return entriesRowLookup_; }
    pf::ui::TableView& tableGrid() {
        view();
        return *tableGrid_;
    }
    NavButton* backButton() const { return backButton_.get(); }
    NavButton* cameraButton() const { return cameraButton_.get(); }
    bool navigationBarHidden() const { return navigationBarHidden_; }
    bool isObserving() const { return contextObserver_ != nullptr; }
    double startContentOffset() const { return startContentOffset_; }
    // The runner of the photo loads (tests give one over a queue they hold).
    void setStackController(std::shared_ptr<VLStackController> stack);

    // View controller.
    void loadView() override;
    void viewDidLoad() override;
    void viewWillAppear(bool animated) override;
    void viewWillDisappear(bool animated) override;
    void viewDidDisappear(bool animated) override;
    bool shouldAutorotateToInterfaceOrientation(pf::ui::InterfaceOrientation o) override;
    unsigned supportedInterfaceOrientations() override;
    void willRotateToInterfaceOrientation(pf::ui::InterfaceOrientation o, double duration) override;
    // The photos' scaled copies go; the tiles draw the photos themselves until made again.
    void didReceiveMemoryWarning() override;

    // Table.
    size_t numberOfSectionsInTableView(pf::ui::TableView&) override { return 1; }
    size_t numberOfRowsInSection(pf::ui::TableView& table, size_t section) override;
    std::shared_ptr<pf::ui::TableViewCell> cellForRowAtIndexPath(pf::ui::TableView& table,
                                                                 pf::ui::IndexPath path) override;
    double heightForRowAtIndexPath(pf::ui::TableView& table, pf::ui::IndexPath path) override;
    void didSelectRowAtIndexPath(pf::ui::TableView& table, pf::ui::IndexPath path) override;
    bool scrollViewShouldScrollToTop(pf::ui::ScrollView&) override { return true; }
    void scrollViewWillBeginDragging(pf::ui::ScrollView& scrollView) override;

  private:
    PhotosGridViewController() = default;
    void fillCell(PhotoGridCell& cell, pf::ui::IndexPath path);
    void loadPictures(const std::shared_ptr<PhotoGridCell>& cell, pf::ui::IndexPath path,
                      const Row& row, const std::string& firstType,
                      const std::shared_ptr<VLImageCache>& cache);
    // Runs `work` on the stack. The stack hands its blocks on to a queue that may run them in
    // the order given; the blocks here are a few runners that each take the newest work
    // waiting, so that after a fast scroll the rows in view load before the many scrolled past.
    void addPhotoWork(std::function<void()> work);
    void startPhotoRunners();
    // The photo work not started yet goes: it was only for this screen.
    void dropPhotoWork();
    // The size of the row's tiles on the grid as it is now.
    pf::Size tileSizeForRow(const Row& row) const;
    // Copies scaled for the tiles of `cell` that draw their photos scaled, from those kept
    // or made on the stack.
    void scaleTiles(PhotoGridCell& cell);
    // The photo as an interface image, ready to draw when kept so.
    std::shared_ptr<const pf::ui::Image> shownPhoto(const std::shared_ptr<pf::Image>& photo) const;
    // The copy of `photo` kept for a tile of `tile` points at `scale`, if any.
    std::shared_ptr<const pf::ui::Image> keptScaledCopy(
        const std::shared_ptr<const pf::Image>& photo, pf::Size tile, double scale) const;
    void keepPhoto(const std::shared_ptr<const pf::Image>& photo, const std::string& uuid,
                   const std::string& type, pf::Size tile, double scale,
                   const PhotoGridTilePhoto& ready);
    // Drops what is kept of photos the image cache no longer holds for their entry.
    void sweepKeptPhotos();
    void openEntry(const std::shared_ptr<VLEntry>& entry);
    void startObserving();
    void stopObserving();
    void dismissPhotoSheet();

    std::vector<Row> photoEntries_;
    std::map<std::string, size_t> entriesRowLookup_;
    std::shared_ptr<pf::ui::TableView> tableGrid_;
    std::shared_ptr<NavButton> backButton_, cameraButton_;
    double startContentOffset_ = 0, lastContentOffset_ = 0;
    bool navigationBarHidden_ = false;
    std::shared_ptr<VLStackController> stackController_;
    std::shared_ptr<pf::NotificationObserver> contextObserver_, displayObserver_;
    // What the tiles drew of each photo, by the photo (main thread): the copy scaled for its
    // tile, or, for a photo drawn as it is, the photo ready to draw.
    struct KeptPhoto {
        std::weak_ptr<const pf::Image> photo;
        std::string uuid, type;
        pf::Size tile;
        double scale = 0;
        std::shared_ptr<const pf::ui::Image> shown, scaled;
    };
    std::unordered_map<const pf::Image*, KeptPhoto> keptPhotos_;
    size_t keptSinceSweep_ = 0;
    struct PhotoWork;
    std::shared_ptr<PhotoWork> photoWork_;
    size_t copiesKeptSinceSweep_ = 0;
};

// Binds the shell's photo grid factory to this screen.
void bindPhotosGrid(ShellScreens::Bindings& bindings);

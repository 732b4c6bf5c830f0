// The home screen, root of the browsing navigation: a header with the journal's headline
// numbers and two tap zones (left a new photo entry, right a new text entry), the seven-row
// menu, the sync bar that slides in while a sync moves entries, and a logo below the menu.
// Every number comes from the journal index at each reload; reloads after saves are throttled
// to one per 3 s.
#pragma once

#include <array>
#include <memory>
#include <string>
#include <vector>

#include "app/shell/ShellScreens.h"
#include "platform/ui/TableView.h"
#include "platform/ui/ViewController.h"
#include "screens/browse/TouchView.h"

class VLBlockThrottle;
class WritingGraph;

namespace pf {
class NotificationObserver;
}
namespace pf::ui {
class Button;
class ImageView;
class Label;
}  // namespace pf::ui

class VLHomeScreenViewController : public pf::ui::ViewController,
                                   public ShellHomeScreen,
                                   public pf::ui::TableViewDataSource,
                                   public pf::ui::TableViewDelegate,
                                   public TouchDelegate {
  public:
    enum Row : size_t { Timeline, Photos, Tags, Calendar, Starred, Years, Settings, RowCount };
    static constexpr const char* kCellIdentifier = "MainMenuCell";
    static constexpr double kRowHeight = 48;
    static constexpr double kReloadInterval = 3.0;
    static constexpr double kBarSlideDuration = 0.25;
    static constexpr double kHeaderHeight = 124;
    static constexpr double kLoadingBarHeight = 30;
    // The row titles, in row order.
    static const std::array<const char*, RowCount> kTitles;

    static std::shared_ptr<VLHomeScreenViewController> init();
    ~VLHomeScreenViewController() override;

    // Reads every count now.
    void doReloadData();
    // A reload through the throttle.
    void reloadData();
    void enableEvents();
    void disableEvents();
    void updateLoadingBar();
    // ShellHomeScreen: opens the start screen chosen in the settings.
    void setStartupScreen() override;
    // The header's new entry: drawn under the overlay first. One call, one entry.
    void addEntry();
    void settings();
    void forcePortraitOrientation();
    void resetIconsView();
    void handleTouch(pf::Point point);
    void positionBtns(pf::ui::ScrollView& scrollView);
    void positionLogo(pf::ui::ScrollView& scrollView);
    // Whether a touch at x of a touch view `width` wide falls in the left (photo) zone.
    static bool isLeftZone(double x, double width);

    // The outlets.
    pf::ui::Label& entriesCount() const { return *entriesCount_; }
    pf::ui::Label& daysCount() const { return *daysCount_; }
    pf::ui::Label& thisWeekCount() const { return *thisWeekCount_; }
    pf::ui::Label& todayCount() const { return *todayCount_; }
    pf::ui::TableView& tableView() const { return *tableView_; }
    pf::ui::View& headerView() const { return *headerView_; }
    pf::ui::Button& addButton() const { return *addButton_; }
    pf::ui::Button& settingsButton() const { return *settingsButton_; }
    pf::ui::ImageView& addIcon() const { return *addIcon_; }
    pf::ui::ImageView& cameraIcon() const { return *cameraIcon_; }
    pf::ui::ImageView& lineDivider() const { return *lineDivider_; }
    TouchView& touchView() const { return *touchView_; }
    pf::ui::View& loadingBarView() const { return *loadingBarView_; }
    pf::ui::ImageView& loadingBarBg() const { return *loadingBarBg_; }
    pf::ui::View& uploadingView() const { return *uploadingView_; }
    pf::ui::View& downloadingView() const { return *downloadingView_; }
    pf::ui::Label& uploadingLabel() const { return *uploadingLabel_; }
    pf::ui::Label& downloadingLabel() const { return *downloadingLabel_; }
    pf::ui::Label& upTitleLabel() const { return *upTitleLabel_; }
    pf::ui::Label& downTitleLabel() const { return *downTitleLabel_; }
    pf::ui::ImageView& uploadingArrowView() const { return *uploadingArrowView_; }
    pf::ui::ImageView& downloadingArrowView() const { return *downloadingArrowView_; }
    WritingGraph& graph() const { return *graph_; }
    pf::ui::View& logoView() const { return *logoView_; }
    const std::vector<std::string>& menuItems() const { return menuItems_; }
    int allCount() const { return allCount_; }
    int starCount() const { return starCount_; }
    int photoCount() const { return photoCount_; }
    int tagsCount() const { return tagsCount_; }
    double logoStartY() const { return logoStartY_; }
    double logoHeight() const { return logoHeight_; }
    bool transitioning() const { return transitioning_; }
    // How many times doReloadData ran.
    size_t reloadCount() const { return reloadCount_; }
    VLBlockThrottle& blockThrottle() const { return *blockThrottle_; }

    void loadView() override;
    void viewDidLoad() override;
    void viewWillAppear(bool animated) override;
    void viewDidAppear(bool animated) override;
    void viewDidDisappear(bool animated) override;
    void willAnimateRotationToInterfaceOrientation(pf::ui::InterfaceOrientation orientation,
                                                   double duration) override;
    unsigned supportedInterfaceOrientations() override;
    bool shouldAutorotateToInterfaceOrientation(pf::ui::InterfaceOrientation o) override;

    size_t numberOfSectionsInTableView(pf::ui::TableView&) override { return 1; }
    size_t numberOfRowsInSection(pf::ui::TableView&, size_t) override { return menuItems_.size(); }
    std::shared_ptr<pf::ui::TableViewCell> cellForRowAtIndexPath(pf::ui::TableView& table,
                                                                 pf::ui::IndexPath path) override;
    double heightForRowAtIndexPath(pf::ui::TableView&, pf::ui::IndexPath) override {
        return kRowHeight;
    }
    void didSelectRowAtIndexPath(pf::ui::TableView& table, pf::ui::IndexPath path) override;
    void scrollViewDidScroll(pf::ui::ScrollView& scrollView) override;

    void startTapOnView(pf::Point point) override;
    void cancelTapOnView(pf::Point point) override;
    void singleTapOnView(pf::Point point) override;
    void doubleTapOnView(pf::Point point) override;
    void endTapOnView(pf::Point point) override;

  private:
    VLHomeScreenViewController() = default;
    void buildHeader(double width);
    void buildLoadingBar(double width);
    void buildCountsStrip(double width);
    void pushScreen(const std::shared_ptr<pf::ui::ViewController>& screen, bool animated);
    void pushCalendar(bool animated);
    // True when a touch sequence already started its entry or photo sheet.
    bool touchActed_ = false;

    std::shared_ptr<pf::ui::Label> entriesCount_, daysCount_, thisWeekCount_, todayCount_;
    std::shared_ptr<pf::ui::TableView> tableView_;
    std::shared_ptr<pf::ui::View> headerView_;
    std::shared_ptr<pf::ui::Button> addButton_, settingsButton_;
    std::shared_ptr<pf::ui::ImageView> addIcon_, cameraIcon_, lineDivider_;
    std::shared_ptr<TouchView> touchView_;
    std::shared_ptr<pf::ui::View> loadingBarView_;
    std::shared_ptr<pf::ui::ImageView> loadingBarBg_;
    std::shared_ptr<pf::ui::View> uploadingView_, downloadingView_;
    std::shared_ptr<pf::ui::Label> uploadingLabel_, downloadingLabel_, upTitleLabel_,
        downTitleLabel_;
    std::shared_ptr<pf::ui::ImageView> uploadingArrowView_, downloadingArrowView_;
    std::shared_ptr<WritingGraph> graph_;
    std::shared_ptr<pf::ui::View> logoView_;
    std::vector<std::string> menuItems_;
    int allCount_ = 0, starCount_ = 0, photoCount_ = 0, tagsCount_ = 0;
    double logoStartY_ = 0, logoHeight_ = 20;
    std::unique_ptr<VLBlockThrottle> blockThrottle_;
    bool transitioning_ = false;
    size_t reloadCount_ = 0;
    std::shared_ptr<pf::NotificationObserver> syncObserver_, saveObserver_;
};

// Binds the home screen to the shell's factory.
void bindHomeScreen(ShellScreens::Bindings& bindings);

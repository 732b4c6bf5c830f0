// EntryDisplayMetadata: the rows of the reader's metadata strip below the first row: the place
// with its small map and the weather, and the tag row. It is the strip's delegate, the map's
// delegate and the tag chips' host; the reading view owns one and forwards to it.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/foundation/Value.h"
#include "platform/map/MapView.h"
#include "platform/ui/Button.h"
#include "platform/ui/ImageView.h"
#include "platform/ui/Label.h"
#include "screens/entry/EntryDisplayMetadataView.h"
#include "screens/entry/ReadTagListDelegate.h"

class EntryDisplayController;
class ReadTagListView;
class VLTag;

// What the strip needs of the tag row's chip view: the reader's ReadTagListView by default.
class EntryMetadataTagRow {
  public:
    virtual ~EntryMetadataTagRow() = default;
    virtual std::shared_ptr<pf::ui::View> view() = 0;
    virtual void updateDisplayedTags(const std::vector<std::shared_ptr<VLTag>>& tags) = 0;
    virtual double totalViewHeight() = 0;
    virtual void setShowAllTags(bool showAll) = 0;
};

class EntryDisplayMetadata : public EntryMetadataViewDelegate,
                             public pf::MapViewDelegate,
                             public ReadTagListDelegate {
  public:
    static constexpr double kRowHeight = 30;
    static constexpr double kMapRowHeight = 114;
    static constexpr double kBottomMargin = 6;
    static constexpr double kAnimationDuration = 0.2;
    static constexpr double kAutomaticMapDelay = 0.2;
    static constexpr size_t kShortTextLength = 100;  // UTF-16 units
    static constexpr double kSpanLatitude = 0.002389;
    static constexpr double kSpanLongitude = 0.005681;

    EntryDisplayMetadata(EntryDisplayController& controller, EntryDisplayMetadataView& strip);
    ~EntryDisplayMetadata() override;

    // Replaces the tag row's chip view; null goes back to the reader's chip list.
    void setTagRow(std::shared_ptr<EntryMetadataTagRow> row);
    // The chip list of the default tag row.
    ReadTagListView* tagListView() const { return tagListView_.get(); }

    void updateMetadata();
    void updateLocationInfo(const std::string& place, const pf::Value& weather);
    void setLocationMapVisible(bool visible, bool animated);
    void showAllTags(bool showAll, bool animated);
    double getMetadataVisibleHeight();
    void metadataViewHeightChanged(bool opening, bool animated);
    void positionMapAtLocation(const pf::Value& location);
    void mapButtonPressed();
    void showFullMapView();
    void showLocationMapWithDelay();

    // EntryMetadataViewDelegate
    bool isLocationDisplayed() override;
    double getLocationHeight() override;
    bool isTagDisplayed() override;
    double getTagHeight() override;
    void viewTapped(pf::Point point, const pf::ui::Event& event) override;

    // pf::MapViewDelegate
    std::shared_ptr<pf::AnnotationView> viewForAnnotation(
        pf::MapView& map, const std::shared_ptr<pf::MapAnnotation>& annotation) override;

    // The chip list's actions (ReadTagListDelegate).
    void deleteTag(const std::string& name) override;
    void showAllWithTag(const std::string& name) override;
    void toggleTagsList(bool showAll) override;
    void toggleTagsList() { toggleTagsList(!showAllTags_); }

    // ---- state and views, for the reading view and tests ----
    bool showMap() const { return showMap_; }
    bool hasWeather() const { return hasWeather_; }
    bool hasCoordinates() const { return hasCoordinates_; }
    double locationX() const { return locationX_; }
    bool tagsShowAll() const { return showAllTags_; }
    pf::ui::View& locationsView() { return *locationsView_; }
    pf::ui::Label& locationLabel() { return *locationLabel_; }
    pf::MapView& mapView() { return *mapView_; }
    pf::ui::Button& mapBtn() { return *mapBtn_; }
    pf::ui::ImageView& weatherIcon() { return *weatherIcon_; }
    pf::ui::Label& tempLabel() { return *tempLabel_; }
    pf::ui::ImageView& weatherImage() { return *weatherImage_; }
    pf::ui::Label& tempLabel2() { return *tempLabel2_; }
    pf::ui::Label& weatherMetaLabel() { return *weatherMetaLabel_; }
    pf::ui::ImageView& noImage() { return *noImage_; }
    pf::ui::View& tagsView() { return *tagsView_; }

  private:
    void buildViews();
    void layoutLocationRow();
    double inset() const;
    double tagRowY() const;

    EntryDisplayController& controller_;
    EntryDisplayMetadataView& strip_;
    bool built_ = false;
    bool showMap_ = false;
    bool hasWeather_ = false;
    bool hasCoordinates_ = false;
    bool showAllTags_ = false;
    double locationX_ = 17;

    std::shared_ptr<pf::ui::View> locationsView_;
    std::shared_ptr<pf::ui::Label> locationLabel_;
    std::shared_ptr<pf::MapView> mapView_;
    std::shared_ptr<pf::ui::Button> mapBtn_;
    std::shared_ptr<pf::ui::ImageView> weatherIcon_;
    std::shared_ptr<pf::ui::Label> tempLabel_;
    std::shared_ptr<pf::ui::ImageView> weatherImage_;
    std::shared_ptr<pf::ui::Label> tempLabel2_;
    std::shared_ptr<pf::ui::Label> weatherMetaLabel_;
    std::shared_ptr<pf::ui::ImageView> noImage_;
    std::shared_ptr<pf::ui::View> tagsView_;
    std::shared_ptr<EntryMetadataTagRow> tagRow_;
    std::shared_ptr<ReadTagListView> tagListView_;
    std::vector<std::string> tagNames_;
    // Dies with this object: the delayed map opening checks it.
    std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

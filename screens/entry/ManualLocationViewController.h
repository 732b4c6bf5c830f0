// The manual location picker: an address typed in the search bar is geocoded 0.25 s after the
// last keystroke and its places listed; a long press on the map looks up the address there.
// A chosen place gets a pin and an overlay with "Use This Location" and "Select Nearby Place".
// It answers by posting, with notificationSender() as object, "manual location picked" (the
// location dictionary, or no user info on "Cancel") or "manual location picked, select nearby"
// (the location dictionary). It answers once, shows only the answer to the text it sent last,
// and leaves dismissal to its host.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/dispatch/Clock.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/foundation/Value.h"
#include "platform/location/Placemark.h"
#include "platform/map/MapView.h"
#include "platform/ui/GestureRecognizers.h"
#include "platform/ui/Label.h"
#include "platform/ui/SearchDisplayController.h"
#include "platform/ui/ViewController.h"

class NavButton;

class ManualLocationViewController : public pf::ui::ViewController,
                                     public pf::MapViewDelegate,
                                     public pf::ui::SearchDisplayDelegate,
                                     public pf::ui::TableViewDataSource,
                                     public pf::ui::TableViewDelegate {
  public:
    static constexpr const char* kPickedNotification = "manual location picked";
    static constexpr const char* kPickedSelectNearbyNotification =
        "manual location picked, select nearby";
    static constexpr const char* kHintText =
        "Press and hold to select an exact address.\n\n Search for any location in the world.";
    static constexpr const char* kHintShownValue = "done";
    // Quiet time after the last keystroke before the text is geocoded, in seconds.
    static constexpr double kSearchDelay = 0.25;
    // The smallest square the map zooms to around a pin, in map points.
    static constexpr double kMinimumZoomSize = 1000;
    static constexpr double kOverlayHeight = 110;

    // `location` is the starting location dictionary, or nullopt for none.
    static std::shared_ptr<ManualLocationViewController> initWithLocation(
        std::optional<pf::Value> location);
    ~ManualLocationViewController() override;

    // The object of the notifications, for observers to filter on.
    const void* notificationSender() const { return this; }

    void useThisLocationButton();
    void selectNearbyButton();
    void doneButtonPressed();
    void didLongPressGesture(pf::ui::GestureRecognizer& recognizer);
    void addPinAnnotationAtLocation(const pf::Value& location) {
        addPinAnnotationAtLocation(location, kMinimumZoomSize);
    }
    void addPinAnnotationAtLocation(const pf::Value& location, double radius);
    void zoomMapToLat(double latitude, double longitude, double radius);
    void geocodeFromTimer(const std::string& text);
    void processAddressLookup(const pf::Notification& notification);
    void processReverseGeoLookup(const pf::Notification& notification);

    const std::optional<pf::Value>& theLoc() const { return theLoc_; }
    const std::vector<pf::Placemark>& places() const { return places_; }
    bool hasSearchTimer() const { return searchTimer_ != nullptr; }
    pf::MapView& mapView();
    pf::ui::View& locationView();
    pf::ui::Label& locationLabel();
    pf::ui::SearchDisplayController& searchDisplay();
    pf::ui::LongPressGestureRecognizer& gestureRecognizer();
    NavButton* cancelButton() const { return cancelButton_.get(); }
    NavButton* useButton() const { return useButton_.get(); }
    NavButton* nearbyButton() const { return nearbyButton_.get(); }

    void loadView() override;
    void viewDidLoad() override;
    void viewWillAppear(bool animated) override;
    bool shouldAutorotateToInterfaceOrientation(pf::ui::InterfaceOrientation o) override;

    // Map.
    std::shared_ptr<pf::AnnotationView> viewForAnnotation(
        pf::MapView& map, const std::shared_ptr<pf::MapAnnotation>& annotation) override;
    // Search display.
    bool shouldReloadTableForSearchString(pf::ui::SearchDisplayController&,
                                          const std::string& text) override;
    void willShowSearchResultsTableView(pf::ui::SearchDisplayController&,
                                        pf::ui::TableView& table) override;
    // Results table.
    size_t numberOfRowsInSection(pf::ui::TableView&, size_t) override { return places_.size(); }
    std::shared_ptr<pf::ui::TableViewCell> cellForRowAtIndexPath(pf::ui::TableView& table,
                                                                 pf::ui::IndexPath path) override;
    void didSelectRowAtIndexPath(pf::ui::TableView& table, pf::ui::IndexPath path) override;

  private:
    ManualLocationViewController() = default;
    void buildOverlay(pf::ui::View& root);
    void observeGeocoding();
    void showHintOnce();
    // The alert for a lookup that cannot be asked: no geocoding service is set up.
    void showGeocodingNotSetUp();
    void post(const char* name, pf::Value userInfo);

    std::optional<pf::Value> theLoc_;
    std::vector<pf::Placemark> places_;
    pf::Clock::TimerRef searchTimer_;
    // The text of the address lookup sent last; answers for any other are dropped.
    std::optional<std::string> sentText_;
    bool reverseRequested_ = false;
    // Said once for the search, which asks again at every pause in typing.
    bool searchSaidNotSetUp_ = false;
    bool answered_ = false;
    std::shared_ptr<pf::MapView> mapView_;
    std::shared_ptr<pf::ui::View> locationView_;
    std::shared_ptr<pf::ui::Label> locationLabel_;
    std::shared_ptr<pf::ui::SearchBar> searchBar_;
    std::unique_ptr<pf::ui::SearchDisplayController> searchDisplay_;
    std::shared_ptr<pf::ui::LongPressGestureRecognizer> gestureRecognizer_;
    std::shared_ptr<NavButton> cancelButton_, useButton_, nearbyButton_;
    std::shared_ptr<pf::NotificationObserver> addressObserver_, reverseObserver_;
};

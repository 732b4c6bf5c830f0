// The venue picker: Foursquare venues near a coordinate, searchable by text and reloadable.
// It answers by posting "foursquare location picked" with notificationSender() as object: the
// chosen venue dictionary as user info, or none when the user cancels. It answers once, and
// only the answer to the latest request fills its list. The host observes it, dismisses it and
// treats a missing user info as no choice.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>

#include "platform/foundation/Value.h"
#include "platform/ui/SearchBar.h"
#include "platform/ui/TableView.h"
#include "platform/ui/ViewController.h"

class NavButton;

class FourSquareViewController : public pf::ui::ViewController,
                                 public pf::ui::TableViewDataSource,
                                 public pf::ui::TableViewDelegate,
                                 public pf::ui::SearchBarDelegate {
  public:
    static constexpr const char* kPickedNotification = "foursquare location picked";
    static constexpr const char* kLoadingText = "Loading locations...";
    static constexpr const char* kFailedText = "Unable to load locations";
    static constexpr const char* kEmptyText = "No matching nearby locations";

    // Stores the search centre and sends the nearby request at once, before the view exists.
    static std::shared_ptr<FourSquareViewController> initWithLatitude(double latitude,
                                                                      double longitude);
    ~FourSquareViewController() override;

    // The object of the notification, for observers to filter on.
    const void* notificationSender() const { return this; }

    void loadLocationData();
    void resetButtonPressed();
    void doneButtonPressed();

    double latitude() const { return latitude_; }
    double longitude() const { return longitude_; }
    // nullopt before the first answer and after a failed one.
    const std::optional<pf::Value::Array>& locations() const { return locations_; }
    bool isLoadingLocations() const { return isLoadingLocations_; }
    pf::ui::SearchBar& searchBar();
    pf::ui::TableView& locationTableView();
    NavButton* cancelButton() const { return cancelButton_.get(); }
    NavButton* reloadButton() const { return reloadButton_.get(); }

    void loadView() override;
    void viewDidLoad() override;
    void viewWillAppear(bool animated) override;
    bool shouldAutorotateToInterfaceOrientation(pf::ui::InterfaceOrientation o) override;

    size_t numberOfRowsInSection(pf::ui::TableView& table, size_t section) override;
    std::shared_ptr<pf::ui::TableViewCell> cellForRowAtIndexPath(pf::ui::TableView& table,
                                                                 pf::ui::IndexPath path) override;
    double heightForHeaderInSection(pf::ui::TableView&, size_t) override { return 30; }
    std::shared_ptr<pf::ui::View> viewForHeaderInSection(pf::ui::TableView& table,
                                                         size_t section) override;
    void didSelectRowAtIndexPath(pf::ui::TableView& table, pf::ui::IndexPath path) override;

    void searchBarTextDidBeginEditing(pf::ui::SearchBar& bar) override;
    void searchBarSearchButtonClicked(pf::ui::SearchBar& bar) override;
    void searchBarCancelButtonClicked(pf::ui::SearchBar& bar) override;

  private:
    FourSquareViewController() = default;
    // Sends a nearby (no query) or text search; only the latest one's answer is kept.
    void requestVenues(const std::optional<std::string>& query);
    void venuesArrived(std::uint64_t request, const std::optional<pf::Value>& venues);
    void post(pf::Value userInfo);

    double latitude_ = 0, longitude_ = 0;
    std::optional<pf::Value::Array> locations_;
    bool isLoadingLocations_ = false;
    std::uint64_t latestRequest_ = 0;
    bool answered_ = false;
    std::shared_ptr<pf::ui::SearchBar> searchBar_;
    std::shared_ptr<pf::ui::TableView> locationTableView_;
    std::shared_ptr<NavButton> cancelButton_, reloadButton_;
};

// The venue picker: its requests, the rows of each state and its answers.
#include "screens/entry/FourSquareViewController.h"

#include "app/shell/SoundsManager.h"
#include "capture/FourSquareManager.h"
#include "platform/dispatch/DispatchQueue.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/ui/Device.h"
#include "platform/ui/Font.h"
#include "platform/ui/Image.h"
#include "platform/ui/ImageView.h"
#include "platform/ui/Label.h"
#include "platform/ui/TableViewCell.h"
#include "widgets/NavButton.h"
#include "widgets/VLNavigationController.h"

using pf::ui::IndexPath;
using pf::ui::TableView;
using pf::ui::TableViewCellSelectionStyle;

namespace {

constexpr const char* kCellIdentifier = "Cell";

std::shared_ptr<pf::ui::ImageView> imageViewNamed(const char* name) {
    return std::make_shared<pf::ui::ImageView>(pf::ui::Image::imageNamed(name));
}

// A venue without a text address gives an empty string, which leaves the row's second line blank.
std::string venueAddress(const pf::Value& venue) {
    const std::string* address = venue["location"]["address"].string();
    return address ? *address : "";
}

}  // namespace

std::shared_ptr<FourSquareViewController> FourSquareViewController::initWithLatitude(
    double latitude, double longitude) {
    // The constructor is private, so make_shared cannot reach it. The picker must be owned by a
    // shared pointer before the request starts, since requestVenues takes weak_from_this and an
    // unowned picker would get an empty pointer and lose the answer.
    std::shared_ptr<FourSquareViewController> picker(new FourSquareViewController());
    picker->latitude_ = latitude;
    picker->longitude_ = longitude;
    // Comes after the coordinates, which the request reads at once.
    picker->loadLocationData();
    return picker;
}

// The table and the search bar were given a plain `this` and may be kept alive by others, so they
// are detached here. Both are null when the view was never loaded.
FourSquareViewController::~FourSquareViewController() {
    if (locationTableView_) {
        locationTableView_->setDataSource(nullptr);
        locationTableView_->setDelegate(nullptr);
    }
    if (searchBar_) {
        searchBar_->setDelegate(nullptr);
    }
}

pf::ui::SearchBar& FourSquareViewController::searchBar() {
    // Asks for the view first, because searchBar_ is only created in loadView.
    view();
    return *searchBar_;
}

pf::ui::TableView& FourSquareViewController::locationTableView() {
    view();
    return *locationTableView_;
}

// Puts the search bar at the top and gives the table the remaining height. When the view grows,
// the bar keeps its height and the table takes up the difference.
void FourSquareViewController::loadView() {
    pf::Rect frame = presentedFrame();
    auto root = std::make_shared<pf::ui::View>(pf::Rect{0, 0, frame.width, frame.height});
    root->setAutoresizingMask(pf::ui::kFlexibleWidth | pf::ui::kFlexibleHeight);
    root->setBackgroundColor(pf::ui::Color::white(1));
    double width = root->bounds().width;
    searchBar_ =
        std::make_shared<pf::ui::SearchBar>(pf::Rect{0, 0, width, pf::ui::SearchBar::kHeight});
    searchBar_->setAutoresizingMask(pf::ui::kFlexibleWidth | pf::ui::kFlexibleBottomMargin);
    searchBar_->setPlaceholder("Search");
    searchBar_->setDelegate(this);
    locationTableView_ =
        std::make_shared<TableView>(pf::Rect{0, pf::ui::SearchBar::kHeight, width,
                                             root->bounds().height - pf::ui::SearchBar::kHeight},
                                    pf::ui::TableViewStyle::Plain);
    locationTableView_->setAutoresizingMask(pf::ui::kFlexibleWidth | pf::ui::kFlexibleHeight);
    locationTableView_->setDataSource(this);
    locationTableView_->setDelegate(this);
    root->addSubview(locationTableView_);
    root->addSubview(searchBar_);
    setView(root);
}

void FourSquareViewController::viewDidLoad() {
    cancelButton_ = NavButton::createNavButtonForLeftNavItem(navigationItem());
    cancelButton_->setTitle("Cancel");
    cancelButton_->setIsLight(true);
    cancelButton_->setBtnTarget(this);
    // The picker owns the button, so the action captures a plain `this`; a shared pointer would
    // make the two keep each other alive.
    cancelButton_->setBtnAction([this] { doneButtonPressed(); }, &cancelButton_);
    reloadButton_ = NavButton::createNavButtonForRightNavItem(navigationItem());
    reloadButton_->setImage(pf::ui::Image::imageNamed("nav-bar-icon-location-refresh.png"));
    reloadButton_->setIsLight(true);
    reloadButton_->setBtnTarget(this);
    reloadButton_->setBtnAction([this] { resetButtonPressed(); }, &reloadButton_);
}

void FourSquareViewController::viewWillAppear(bool /*animated*/) {
    // Inside any other kind of navigation controller the bar is left as it is.
    if (auto* navigation = dynamic_cast<VLNavigationController*>(navigationController())) {
        navigation->vlNavigationBar().setUseLightTexture(true);
    }
}

bool FourSquareViewController::shouldAutorotateToInterfaceOrientation(
    pf::ui::InterfaceOrientation o) {
    return pf::ui::Device::isPad() || o == pf::ui::InterfaceOrientation::Portrait;
}

void FourSquareViewController::loadLocationData() {
    requestVenues(std::nullopt);
}

// Gives each request a number and hands it to the callback, so that venuesArrived can tell the
// latest answer from older ones. The callback holds the picker weakly: a slow lookup does not keep
// a closed picker alive.
void FourSquareViewController::requestVenues(const std::optional<std::string>& query) {
    // Set before the lookup is called, so that an answer delivered during the call can still clear
    // it.
    isLoadingLocations_ = true;
    std::uint64_t request = ++latestRequest_;
    std::weak_ptr<pf::ui::ViewController> weak = weak_from_this();
    FourSquareManager::listLocalVenuesOfLat(
        latitude_, longitude_, query, [weak, request](const std::optional<pf::Value>& venues) {
            if (auto alive = weak.lock()) {
                static_cast<FourSquareViewController&>(*alive).venuesArrived(request, venues);
            }
        });
}

void FourSquareViewController::venuesArrived(std::uint64_t request,
                                             const std::optional<pf::Value>& venues) {
    // An older request's answer would overwrite what the user asked for last.
    if (request != latestRequest_) {
        // If request 2 is sent while 1 is under way, answer 1 ends here and the loading flag stays
        // set until answer 2 arrives.
        return;
    }
    const pf::Value::Array* list = venues ? venues->array() : nullptr;
    // No value, or a value that is not an array, is stored as nullopt and shown as a failure; an
    // empty array is a successful search without matches. The rows depend on this difference.
    locations_ = list ? std::optional(*list) : std::nullopt;
    isLoadingLocations_ = false;
    // The first request starts before the view exists, so its answer may find no table. The venues
    // are kept, and the table reads them once it is made.
    if (locationTableView_) {
        locationTableView_->reloadData();
    }
}

// Starts over with the nearby venues, whatever the search bar says. Unlike a search, it drops the
// old rows at once.
void FourSquareViewController::resetButtonPressed() {
    locations_.reset();
    loadLocationData();
    if (locationTableView_) {
        // Must follow loadLocationData: with the list cleared and the loading flag not yet set,
        // row 0 would show the failure text.
        locationTableView_->reloadData();
    }
}

void FourSquareViewController::doneButtonPressed() {
    SoundsManager::playDoneView();
    // An empty user info tells the host that nothing was chosen.
    post({});
}

// Both ways out, cancelling and choosing a venue, end here, and only the first one posts.
void FourSquareViewController::post(pf::Value userInfo) {
    if (answered_) {
        return;
    }
    // Set before posting, so that an observer that causes another answer from inside its handler
    // does not get a second notification.
    answered_ = true;
    // The host may drop this picker while it handles the notification, from inside a table or
    // button callback: the picker and its views live on until the main queue's next pass.
    pf::DispatchQueue::main()->async([keep = shared_from_this()] {});
    pf::NotificationCenter::defaultCenter().post(kPickedNotification, notificationSender(),
                                                 std::move(userInfo));
}

void FourSquareViewController::searchBarTextDidBeginEditing(pf::ui::SearchBar& bar) {
    bar.setShowsCancelButton(true, true);
}

void FourSquareViewController::searchBarSearchButtonClicked(pf::ui::SearchBar& bar) {
    // The old rows stay until the answer arrives.
    requestVenues(bar.text());
    bar.resignFirstResponder();
    bar.setShowsCancelButton(false, true);
}

void FourSquareViewController::searchBarCancelButtonClicked(pf::ui::SearchBar& bar) {
    // Sending a request without a query also outdates any search still under way, so its late
    // answer cannot replace the nearby venues.
    loadLocationData();
    bar.setText("");
    bar.resignFirstResponder();
}

size_t FourSquareViewController::numberOfRowsInSection(TableView&, size_t) {
    // Without venues there are two rows, the status and the attribution. Otherwise the attribution
    // follows the venues, so 3 venues make 4 rows.
    return !locations_ || locations_->empty() ? 2 : locations_->size() + 1;
}

std::shared_ptr<pf::ui::TableViewCell> FourSquareViewController::cellForRowAtIndexPath(
    TableView& table, IndexPath path) {
    auto cell = table.dequeueReusableCellWithIdentifier(kCellIdentifier);
    // Only a new cell gets its backgrounds and colours, which are the same for all rows. The
    // highlighted text colour is set to the normal one so that selecting a row does not change its
    // text.
    if (!cell) {
        cell = std::make_shared<pf::ui::TableViewCell>(pf::ui::TableViewCellStyle::Subtitle,
                                                       kCellIdentifier);
        cell->setBackgroundView(imageViewNamed("list-cell-short-standard.png"));
        cell->setSelectedBackgroundView(imageViewNamed("list-cell-short-selected.png"));
        cell->textLabel().setHighlightedTextColor(cell->textLabel().textColor());
        cell->detailTextLabel()->setHighlightedTextColor(cell->detailTextLabel()->textColor());
    }
    pf::ui::Label& text = cell->textLabel();
    pf::ui::Label& detail = *cell->detailTextLabel();
    // A reused cell still carries the content of its former row, so everything that differs
    // between rows is reset before the new row is filled in.
    cell->setAccessoryType(pf::ui::TableViewCellAccessoryType::None);
    cell->imageView().setImage(nullptr);
    text.setText("");
    detail.setText("");
    text.setBackgroundColor(pf::ui::Color::clear());
    detail.setBackgroundColor(pf::ui::Color::clear());
    cell->selectionStyle = TableViewCellSelectionStyle::Gray;

    size_t row = path.row;
    size_t venues = locations_ ? locations_->size() : 0;
    // Loading is tested before failure because locations_ is empty of a value in both cases:
    // during the first request, and after a failed one.
    if (isLoadingLocations_ && row == 0) {
        text.setText(kLoadingText);
        cell->selectionStyle = TableViewCellSelectionStyle::None;
    } else if (!locations_ && row == 0) {
        text.setText(kFailedText);
        cell->selectionStyle = TableViewCellSelectionStyle::None;
    } else if (locations_ && locations_->empty() && row == 0) {
        text.setText(kEmptyText);
        cell->selectionStyle = TableViewCellSelectionStyle::None;
    } else if (row < venues) {
        // Reaching this branch means that locations_ has a value, since the count is 0 without
        // one.
        const pf::Value& venue = (*locations_)[row];
        const std::string* name = venue["name"].string();
        text.setText(name ? *name : "");
        detail.setText(venueAddress(venue));
    } else {
        // The last row: row 1 below a status text, or the row after the last venue.
        cell->imageView().setImage(pf::ui::Image::imageNamed("location-poweredbyfoursquare.png"));
        cell->selectionStyle = TableViewCellSelectionStyle::None;
    }
    return cell;
}

std::shared_ptr<pf::ui::View> FourSquareViewController::viewForHeaderInSection(TableView& table,
                                                                               size_t) {
    double width = table.bounds().width;
    // The height must match heightForHeaderInSection, which returns 30 as well. The label's 28
    // points from y = 1 leave one point above and below.
    auto header = std::make_shared<pf::ui::View>(pf::Rect{0, 0, width, 30});
    header->setBackgroundColor(pf::ui::Color::rgba(73 / 255.0, 80 / 255.0, 89 / 255.0));
    // Tall enough for the descenders of a 16-point caption, centred in the header.
    auto label = std::make_shared<pf::ui::Label>(pf::Rect{10, 1, width - 10, 28});
    label->setBackgroundColor(pf::ui::Color::clear());
    label->setTextColor(pf::ui::Color::white(1));
    label->setFont(pf::ui::Font::boldSystemFontOfSize(16));
    label->setText("Nearby");
    header->addSubview(label);
    return header;
}

void FourSquareViewController::didSelectRowAtIndexPath(TableView& table, IndexPath path) {
    // Done for every row, so that the highlight does not remain on a row when the picker stays
    // open.
    table.deselectRowAtIndexPath(path, true);
    // The status and attribution rows are no choice.
    if (!locations_ || path.row >= locations_->size()) {
        return;
    }
    // The host receives the venue's whole dictionary, not just the name and address shown in the
    // row.
    post((*locations_)[path.row]);
}

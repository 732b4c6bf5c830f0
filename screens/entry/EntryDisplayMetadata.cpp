// The metadata strip's rows: place, map and weather, and the tag row.
#include "screens/entry/EntryDisplayMetadata.h"

#include <algorithm>
#include <cmath>

#include "VLCore/CoreData/VLEntry.h"
#include "VLCore/CoreData/VLTag.h"
#include "VLCore/Model/VLIndexedEntryFile.h"
#include "VLCore/Model/VLJournalIndex.h"
#include "app/shell/VorlinAppDelegate.h"
#include "capture/EntryLocation.h"
#include "capture/LocationManager.h"
#include "capture/WeatherManager.h"
#include "platform/dispatch/DispatchQueue.h"
#include "platform/foundation/UTF16.h"
#include "platform/ui/Animation.h"
#include "platform/ui/Device.h"
#include "platform/ui/Font.h"
#include "screens/entry/EntryDisplayController.h"
#include "screens/entry/ReadTagListView.h"

using pf::Rect;
using pf::ui::Color;

namespace {

constexpr double kWeatherColumn = 59;  // the map's x and the label's with weather
constexpr double kNoWeatherX = 17;
// The chips start where the date and place texts do, clear of the screen's edge.
constexpr double kTagRowX = 16;
// The open row is 114 high, so the map gets 114 - 30 - 4 = 80 points, from y 30 to y 110. Its top
// equals the height of a closed row, which is what lets clipping hide the map.
constexpr double kMapTop = 30;
constexpr double kMapBottomMargin = 4;

// The frame starts empty: layoutLocationRow places these labels, except the weather description,
// whose frame updateLocationInfo works out from its text.
std::shared_ptr<pf::ui::Label> metadataLabel(double size, bool bold, Color color) {
    auto label = std::make_shared<pf::ui::Label>(Rect{});
    label->setFont(bold ? pf::ui::Font::boldSystemFontOfSize(size)
                        : pf::ui::Font::systemFontOfSize(size));
    label->setTextColor(color);
    label->setBackgroundColor(Color::clear());
    label->setOpaque(false);
    return label;
}

// A value under the key that is not a string reads as "", so callers can join or test the result
// without checking first.
std::string dictionaryText(const pf::Value& dictionary, const char* key) {
    const std::string* value = dictionary[key].string();
    return value ? *value : "";
}

// The reader's chip list as the tag row.
class ReadTagRow : public EntryMetadataTagRow {
  public:
    // Shares the list with tagListView_, so the list outlives this wrapper when another tag row
    // takes its place.
    explicit ReadTagRow(std::shared_ptr<ReadTagListView> list) : list_(std::move(list)) {}
    std::shared_ptr<pf::ui::View> view() override { return list_; }
    void updateDisplayedTags(const std::vector<std::shared_ptr<VLTag>>& tags) override {
        list_->updateDisplayedTags(tags);
    }
    double totalViewHeight() override { return list_->totalViewHeight(); }
    void setShowAllTags(bool showAll) override { list_->setShowAllTags(showAll); }

  private:
    std::shared_ptr<ReadTagListView> list_;
};

}  // namespace

// Both references are kept, so the controller and the strip must outlive this object. No views are
// made here: the methods that lay out or fill the rows call buildViews first when built_ is still
// false.
EntryDisplayMetadata::EntryDisplayMetadata(EntryDisplayController& controller,
                                           EntryDisplayMetadataView& strip)
    : controller_(controller), strip_(strip) {
    strip_.delegate = this;
}

// The map is shared with the view tree and may outlive this object, so its pointer back here is
// cleared. It is null if the views were never built.
EntryDisplayMetadata::~EntryDisplayMetadata() {
    if (mapView_)
        mapView_->delegate = nullptr;
}

// Side margin of the rows: with kTagRowX the chips start at 31 + 16 = 47 on the tablet and at 16
// elsewhere.
double EntryDisplayMetadata::inset() const {
    return pf::ui::Device::isPad() ? 31 : 0;
}

void EntryDisplayMetadata::buildViews() {
    const double width = strip_.bounds().width;
    locationsView_ = std::make_shared<pf::ui::View>(Rect{0, kRowHeight, width, kRowHeight});
    locationsView_->setBackgroundColor(Color::clear());
    locationsView_->setOpaque(false);
    // Clipping is what closes the map. A closed row is 30 high, while the map starts at y 30 and
    // the large weather views at y 32, 63 and 81, so they fall outside until the row grows to 114.
    locationsView_->setClipsToBounds(true);
    locationsView_->setAutoresizingMask(pf::ui::kFlexibleWidth);

    locationLabel_ = metadataLabel(11, true, Color::white(0.45));
    locationLabel_->setLineBreakMode(pf::ui::LineBreakMode::TailTruncation);
    noImage_ = std::make_shared<pf::ui::ImageView>(Rect{});
    weatherIcon_ = std::make_shared<pf::ui::ImageView>(Rect{});
    weatherIcon_->setContentMode(pf::ui::ContentMode::ScaleAspectFit);
    tempLabel_ = metadataLabel(11, false, Color::white(0.45));
    weatherImage_ = std::make_shared<pf::ui::ImageView>(Rect{});
    weatherImage_->setContentMode(pf::ui::ContentMode::ScaleAspectFit);
    tempLabel2_ = metadataLabel(13, true, Color::white(0.4));
    tempLabel2_->setTextAlignment(pf::ui::TextAlignment::Center);
    weatherMetaLabel_ = metadataLabel(9, true, Color::white(0.55));
    weatherMetaLabel_->setTextAlignment(pf::ui::TextAlignment::Center);
    // Wrapped at words; the frame and line count keep it to two lines.
    weatherMetaLabel_->setLineBreakMode(pf::ui::LineBreakMode::WordWrap);

    mapView_ = std::make_shared<pf::MapView>(
        Rect{0, kMapTop, width, kMapRowHeight - kMapTop - kMapBottomMargin});
    mapView_->delegate = this;
    // Rounded, clipped, and still: the strip's map only shows where the entry was.
    mapView_->setCornerRadius(3);
    mapView_->setClipsToBounds(true);
    mapView_->setScrollEnabled(false);
    mapView_->setZoomEnabled(false);
    mapBtn_ = std::make_shared<pf::ui::Button>(Rect{});
    mapBtn_->addTarget(
        this, [this](pf::ui::Control&, unsigned) { mapButtonPressed(); },
        pf::ui::kControlEventTouchUpInside);

    // The order is the stacking order. mapBtn_ comes last because it has the same frame as the map
    // and must lie over it to get the touch that opens the full map.
    for (auto view : std::vector<std::shared_ptr<pf::ui::View>>{
             noImage_, weatherIcon_, tempLabel_, locationLabel_, weatherImage_, tempLabel2_,
             weatherMetaLabel_, mapView_, mapBtn_})
        locationsView_->addSubview(view);
    strip_.addSubview(locationsView_);

    tagsView_ = std::make_shared<pf::ui::View>(Rect{0, 2 * kRowHeight, width, kRowHeight});
    tagsView_->setBackgroundColor(Color::clear());
    tagsView_->setOpaque(false);
    tagsView_->setClipsToBounds(true);
    tagsView_->setAutoresizingMask(pf::ui::kFlexibleWidth);
    strip_.addSubview(tagsView_);
    // Set before setTagRow is called below, since setTagRow calls buildViews while this is false
    // and the two would call each other without end.
    built_ = true;
    // The list must exist before setTagRow(nullptr), which wraps it as the default row.
    tagListView_ = std::make_shared<ReadTagListView>(
        Rect{inset() + kTagRowX, 0, width - 2 * (inset() + kTagRowX), kRowHeight});
    tagListView_->setBackgroundColor(Color::clear());
    setTagRow(nullptr);
}

// Swaps the chip view inside tagsView_ and leaves that container's place and height alone. The new
// row is given neither the tags nor the show-all state here; updateMetadata passes the tags and
// showAllTags the state.
void EntryDisplayMetadata::setTagRow(std::shared_ptr<EntryMetadataTagRow> row) {
    if (!built_)
        buildViews();
    if (tagRow_)
        tagRow_->view()->removeFromSuperview();
    // Null builds a new wrapper around the same tagListView_, so the list keeps its delegate
    // across a swap.
    tagRow_ = row ? std::move(row) : std::make_shared<ReadTagRow>(tagListView_);
    if (tagRow_) {
        auto view = tagRow_->view();
        const double x = inset() + kTagRowX;
        view->setFrame({x, 0, tagsView_->bounds().width - 2 * x, tagsView_->bounds().height});
        view->setAutoresizingMask(pf::ui::kFlexibleWidth);
        tagsView_->addSubview(view);
    }
}

// ---- building the strip ----

void EntryDisplayMetadata::updateMetadata() {
    // Refills the strip from the controller's current entry. The steps depend on each other: the
    // place decides whether the location row is hidden, that decides where the tag row sits, and
    // the coordinates decide whether the map may stay open. The closing setLocationMapVisible then
    // settles the final positions and the strip's height.
    if (!built_)
        buildViews();
    const std::shared_ptr<VLEntry>& entry = controller_.getJournalEntry();
    pf::Value location = entry ? entry->location() : pf::Value();
    pf::Value weather = entry ? entry->weather() : pf::Value();
    std::string place =
        location.dictionary() ? pf::UTF16::uppercase(LocationManager::placeName(location)) : "";
    updateLocationInfo(place, weather);
    // The weather views are children of this row, so an entry with weather but no place shows
    // neither.
    locationsView_->setHidden(place.empty());

    // The controller hosts the chip list unless someone else does.
    if (tagListView_ && !tagListView_->delegate())
        tagListView_->setDelegate(this);
    std::vector<std::shared_ptr<VLTag>> entryTags;
    tagNames_.clear();
    if (entry) {
        entryTags = entry->orderedTags();
        // The chip row gets the full list, but tagNames_ takes just the tags that have a name.
        // isTagDisplayed goes by tagNames_, so an entry whose tags are all nameless hides the row.
        for (const auto& tag : entryTags) {
            if (tag && tag->name())
                tagNames_.push_back(*tag->name());
        }
    }
    if (tagRow_)
        tagRow_->updateDisplayedTags(entryTags);
    tagsView_->setHidden(!isTagDisplayed());
    // The height has to be read after updateDisplayedTags, because with all tags shown it comes
    // from the chip row itself. The y may still reflect the previous entry's map;
    // setLocationMapVisible below sets it again but keeps this height.
    Rect tags = tagsView_->frame();
    tags.y = tagRowY();
    tags.height = getTagHeight();
    tagsView_->setFrame(tags);

    // A place without both coordinates shows its row but never a map: no centring on 0, 0.
    hasCoordinates_ = false;
    if (!place.empty() && location.dictionary()) {
        std::optional<double> latitude = location["Latitude"].number();
        std::optional<double> longitude = location["Longitude"].number();
        hasCoordinates_ = latitude && longitude && pf::isValidCoordinate({*latitude, *longitude});
        if (hasCoordinates_)
            positionMapAtLocation(location);
        else
            mapView_->removeAllAnnotations();
    }
    // Passing the old showMap_ carries an open map over to the next entry if that one has
    // coordinates. An entry without them closes it, and it then stays closed for later entries
    // until a tap or the delayed opening.
    setLocationMapVisible(!place.empty() && showMap_, false);
}

void EntryDisplayMetadata::updateLocationInfo(const std::string& place, const pf::Value& weather) {
    if (!built_)
        buildViews();
    locationLabel_->setText(place);
    hasWeather_ = false;
    std::string temperature;
    std::optional<std::string> iconName;
    std::string description;
    if (weather.dictionary()) {
        // "Celsius" or "Fahrenheit" as the setting says; only a string counts.
        if (std::optional<std::string> degrees = WeatherManager::getTemperatureString(weather)) {
            temperature = *degrees;
            if (const std::string* icon = weather["IconName"].string())
                iconName = *icon;
        }
        // Weather needs both a temperature string and an icon name. The icon is looked up inside
        // the temperature check, so if either is missing the row falls back to the plain location
        // picture.
        hasWeather_ = iconName.has_value();
        description = pf::UTF16::uppercase(dictionaryText(weather, "Description"));
    }
    // The description keeps its width and takes at most two lines ("Rain" sets the line).
    const pf::ui::Font& font = weatherMetaLabel_->font();
    const double lineHeight = pf::ui::sizeWithFont("Rain", font).height;
    const double needed =
        pf::ui::sizeWithFont(description, font, {kWeatherColumn - 6, 10 * lineHeight}).height;
    const int lines = std::clamp(int(std::lround(needed / lineHeight)), 1, 2);
    // The label lays its lines out with their leading, a little taller than the bare lines.
    weatherMetaLabel_->setFrame(
        {inset() + 3, 81, kWeatherColumn - 6, std::ceil(pf::ui::heightOfLines(font, lines))});
    weatherMetaLabel_->setNumberOfLines(lines);

    if (hasWeather_) {
        weatherMetaLabel_->setText(description);
        tempLabel_->setText(temperature);
        tempLabel2_->setText(temperature);
        std::shared_ptr<const pf::ui::Image> icon;
        if (std::optional<std::string> image = WeatherManager::mapIconName(*iconName))
            icon = pf::ui::Image::imageNamed("gray_" + *image);  // the grey set, as the rows use
        // If the icon name has no mapping, icon is null and is still set, so the picture of the
        // entry shown before does not remain. The temperature and description show all the same.
        weatherIcon_->setImage(icon);
        weatherImage_->setImage(icon);
        noImage_->setHidden(true);
    } else {
        // A temperature that is no string counts as no weather at all.
        noImage_->setImage(pf::ui::Image::imageNamed("location-label.png"));
        noImage_->setHidden(false);
        tempLabel_->setText("");
        tempLabel2_->setText("");
        weatherMetaLabel_->setText("");
    }
    for (pf::ui::View* v : std::initializer_list<pf::ui::View*>{
             weatherIcon_.get(), tempLabel_.get(), weatherImage_.get(), tempLabel2_.get(),
             weatherMetaLabel_.get()})
        v->setHidden(!hasWeather_);
    // Without weather the location picture spans x 3 to 15, so the place text starts at 17. With
    // weather it starts after the 59-point column. This must be set before layoutLocationRow,
    // which reads it.
    locationX_ = hasWeather_ ? kWeatherColumn : kNoWeatherX;
    layoutLocationRow();
}

// Sets frames from the strip's width, hasWeather_, showMap_ and locationX_, so it has to run again
// after any of them changes. On a 320-point phone strip with weather, the map starts at 59 and is
// 261 wide; without weather it starts at 0 and takes the full 320.
void EntryDisplayMetadata::layoutLocationRow() {
    const double width = strip_.bounds().width;
    const double in = inset();
    const double mapX = hasWeather_ ? kWeatherColumn : 0;
    Rect map{in + mapX, kMapTop, width - 2 * in - mapX, kMapRowHeight - kMapTop - kMapBottomMargin};
    mapView_->setFrame(map);
    mapBtn_->setFrame(map);
    const double labelX = (showMap_ && hasWeather_) ? mapX : locationX_;
    locationLabel_->setFrame({in + labelX, 8, width - 2 * in - labelX - 8, 15});
    noImage_->setFrame({in + 3, 8, 12, 14});
    // Closed row: the icon covers x 4 to 28 and the temperature 29 to 58, just short of the place
    // text at 59.
    weatherIcon_->setFrame({in + 4, 3, 24, 24});
    tempLabel_->setFrame({in + 29, 8, kWeatherColumn - 30, 15});
    // Open row: the large icon is centred in the 59-point column and ends at y 63, where the
    // temperature begins. That ends at 80, and the description follows at 81.
    weatherImage_->setFrame({in + 14, 32, 31, 31});
    tempLabel2_->setFrame({in, 63, kWeatherColumn, 17});
}

// ---- heights ----

bool EntryDisplayMetadata::isLocationDisplayed() {
    // The hidden flag of the row is the one record of whether a place shows; updateMetadata sets
    // it.
    return built_ && !locationsView_->isHidden();
}

// The height the row has when it shows. It does not check whether the row is hidden, so callers
// ask isLocationDisplayed first.
double EntryDisplayMetadata::getLocationHeight() {
    return showMap_ ? kMapRowHeight : kRowHeight;
}

bool EntryDisplayMetadata::isTagDisplayed() {
    return tagRow_ && !tagNames_.empty();
}

double EntryDisplayMetadata::getTagHeight() {
    return showAllTags_ && tagRow_ ? tagRow_->totalViewHeight() : kRowHeight;
}

// Below the first row: 30 when no place shows, 60 under a closed location row, 30 + 114 = 144
// under an open map.
double EntryDisplayMetadata::tagRowY() const {
    if (!built_ || locationsView_->isHidden())
        return kRowHeight;
    return showMap_ ? kRowHeight + kMapRowHeight : 2 * kRowHeight;
}

// The first row and margin give 36. A closed location row makes it 66, an open map 150, and a
// single row of tags adds another 30, so 180 with both map and tags.
double EntryDisplayMetadata::getMetadataVisibleHeight() {
    double height = kRowHeight + kBottomMargin;
    if (isLocationDisplayed())
        height += getLocationHeight();
    if (isTagDisplayed())
        height += getTagHeight();
    return height;
}

// ---- opening and closing ----

void EntryDisplayMetadata::setLocationMapVisible(bool visible, bool animated) {
    if (!built_)
        buildViews();
    // Only a place with coordinates has a map to open.
    showMap_ = visible && hasCoordinates_;
    // Everything from here reads the new showMap_: the row's height, the tag row's y and the
    // layout. It must therefore be settled first.
    const double width = strip_.bounds().width;
    Rect row{0, kRowHeight, width, getLocationHeight()};
    Rect tags = tagsView_->frame();
    tags.y = tagRowY();
    // The block captures row and tags by reference, so it has to run before this method returns.
    pf::ui::Animation::animate(
        animated ? kAnimationDuration : 0, 0,
        pf::ui::kAnimationOptionCurveEaseOut | pf::ui::kAnimationOptionBeginFromCurrentState, [&] {
            // The small and large weather views show the same data and trade places by fading.
            // Alpha is used because the hidden flag already says whether there is weather.
            weatherIcon_->setAlpha(showMap_ ? 0 : 1);
            tempLabel_->setAlpha(showMap_ ? 0 : 1);
            weatherImage_->setAlpha(showMap_ ? 1 : 0);
            tempLabel2_->setAlpha(showMap_ ? 1 : 0);
            weatherMetaLabel_->setAlpha(showMap_ ? 1 : 0);
            locationsView_->setFrame(row);
            tagsView_->setFrame(tags);
            layoutLocationRow();
        });
    // Passes showMap_ and not the request, so asking to open a map without coordinates is not
    // treated as an opening and does not scroll.
    metadataViewHeightChanged(showMap_, animated);
}

void EntryDisplayMetadata::showAllTags(bool showAll, bool animated) {
    if (!built_)
        buildViews();
    showAllTags_ = showAll;
    // The row must know the new state before getTagHeight asks it for its total height.
    if (tagRow_)
        tagRow_->setShowAllTags(showAll);
    Rect tags = tagsView_->frame();
    tags.height = getTagHeight();
    pf::ui::Animation::animate(animated ? kAnimationDuration : 0, 0,
                               pf::ui::kAnimationOptionCurveEaseOut,
                               [&] { tagsView_->setFrame(tags); });
    // When no tags are displayed their height is not counted, so the strip's height is unchanged
    // and this call does nothing.
    metadataViewHeightChanged(showAll, animated);
}

// Sets the state the chip list asks for; the overload without an argument flips the current one.
void EntryDisplayMetadata::toggleTagsList(bool showAll) {
    showAllTags(showAll, true);
}

// Brings the strip's height in line with its rows. An unchanged height returns early, without
// notifying the controller or scrolling. Opening a map grows the strip from 66 to 150, for
// instance.
void EntryDisplayMetadata::metadataViewHeightChanged(bool opening, bool animated) {
    const double visible = getMetadataVisibleHeight();
    Rect strip = strip_.frame();
    const double difference = visible - strip.height;
    if (difference == 0)
        return;
    strip.height = visible;
    // The strip gets its new height before the controller is told, so that whatever the controller
    // places by it uses the new value.
    strip_.setFrame(strip);
    strip_.setNeedsDisplay();
    pf::ui::Animation::animate(
        animated ? kAnimationDuration : 0, 0, pf::ui::kAnimationOptionCurveEaseOut, [&] {
            controller_.metadataHeightChanged();
            if (!opening)
                return;
            pf::ui::ScrollView& scroll = controller_.readScrollView();
            // Read after metadataHeightChanged, so a move of the strip made there counts. If the
            // strip's bottom is at 450 while 400 points show from offset 0, the offset becomes 50,
            // just enough to reveal it. Closing leaves the offset alone.
            const double stripBottom = strip_.frame().maxY();
            const double visibleBottom = scroll.contentOffset().y + scroll.bounds().height;
            if (stripBottom > visibleBottom)
                scroll.setContentOffset(
                    {scroll.contentOffset().x, stripBottom - scroll.bounds().height});
        });
}

// ---- the map ----

void EntryDisplayMetadata::positionMapAtLocation(const pf::Value& location) {
    // Old pins go before the check, so a location without valid coordinates does not keep the
    // previous entry's pin.
    mapView_->removeAllAnnotations();
    std::optional<double> latitude = location["Latitude"].number();
    std::optional<double> longitude = location["Longitude"].number();
    if (!latitude || !longitude || !pf::isValidCoordinate({*latitude, *longitude}))
        return;
    pf::Coordinate coordinate{*latitude, *longitude};
    mapView_->setRegion({coordinate, {kSpanLatitude, kSpanLongitude}}, true);
    // A named place becomes the pin's name with the area as its address. Without a name the area,
    // such as "Springfield, Illinois", moves up to be the name and the address is left empty.
    std::string placeName = dictionaryText(location, "Place Name");
    std::string area = dictionaryText(location, "Locality") + ", " +
                       dictionaryText(location, "Administrative Area");
    std::string name = placeName.empty() ? area : placeName;
    std::string address = placeName.empty() ? "" : area;
    mapView_->addAnnotation(std::make_shared<EntryLocation>(name, address, coordinate));
}

std::shared_ptr<pf::AnnotationView> EntryDisplayMetadata::viewForAnnotation(
    pf::MapView&, const std::shared_ptr<pf::MapAnnotation>& annotation) {
    if (!std::dynamic_pointer_cast<EntryLocation>(annotation))
        return nullptr;
    // A plain pin: not reused, not draggable, no callout, no touches.
    auto pin = std::make_shared<pf::PinAnnotationView>(annotation, "");
    pin->draggable = false;
    pin->canShowCallout = false;
    pin->setUserInteractionEnabled(false);
    return pin;
}

void EntryDisplayMetadata::mapButtonPressed() {
    showFullMapView();
}

void EntryDisplayMetadata::showFullMapView() {
    // The full map is opened by the reading view's delegate; without one the press does nothing.
    if (auto* d = controller_.delegate.get())
        d->showFullMapView(controller_.getJournalEntry());
}

void EntryDisplayMetadata::showLocationMapWithDelay() {
    const std::shared_ptr<VLEntry>& entry = controller_.getJournalEntry();
    // The map opens by itself just for short entries without a picture: 99 UTF-16 units qualify,
    // 100 do not. A uuid is required because the delayed check recognises the entry by it.
    if (!entry || !entry->uuid() || controller_.hasPicture())
        return;
    if (pf::UTF16::length(entry->entryText().value_or("")) >= kShortTextLength)
        return;
    std::string uuid = *entry->uuid();
    // The block holds a plain this, so it must test alive before touching any member. The reader
    // may have been closed during the delay.
    std::weak_ptr<bool> alive = alive_;
    pf::DispatchQueue::main()->after(kAutomaticMapDelay, [this, alive, uuid] {
        if (alive.expired())
            return;
        // The entry is fetched again since the reader may have moved on within the delay.
        // Comparing uuids keeps the map from opening on a different entry, and the other tests
        // cover a place that was removed meanwhile.
        const std::shared_ptr<VLEntry>& shown = controller_.getJournalEntry();
        if (!shown || shown->uuid() != uuid || !isLocationDisplayed() || !hasCoordinates_)
            return;
        setLocationMapVisible(true, true);
    });
}

// ---- taps ----

void EntryDisplayMetadata::viewTapped(pf::Point point, const pf::ui::Event&) {
    // A hidden row keeps its frame, so without this test a tap where it used to be would still
    // toggle the map.
    if (!isLocationDisplayed())
        return;
    Rect row = locationsView_->frame();
    // The lower edge is excluded: with a closed row y 30 to just under 60 counts, and 60 belongs
    // to the tag row. For a place without coordinates setLocationMapVisible keeps the map closed.
    if (point.y >= row.y && point.y < row.maxY() && point.x >= row.x && point.x < row.maxX())
        setLocationMapVisible(!showMap_, true);
}

// ---- tag actions ----

void EntryDisplayMetadata::showAllWithTag(const std::string& name) {
    if (auto* app = VorlinAppDelegate::shared())
        app->showEntriesWithTagName(name, true, pf::ui::Device::isPad());
}

void EntryDisplayMetadata::deleteTag(const std::string& name) {
    const std::shared_ptr<VLEntry>& entry = controller_.getJournalEntry();
    auto* app = VorlinAppDelegate::shared();
    if (name.empty() || !entry || !app || !app->journalIndex())
        return;
    // Only this name goes, from the tags on disk now. Written even when the name was not
    // there, as the reading view always does.
    controller_.writeChange([&name](VLJournalEntryFile& current) {
        // An entry that has no tag list keeps none, rather than gaining an empty one. Matching is
        // exact and removes duplicates too: a, b, a without a leaves b.
        if (current.tags()) {
            std::vector<std::string> tags = *current.tags();
            std::erase(tags, name);
            current.setTags(std::move(tags));
        }
    });
}

/*
 * Builds the entry row and fills it from a VLEntry. The constructor lays a front panel with the
 * texts and the picture over an action panel with five buttons, then attaches the pan that moves
 * the front one. setJournalEntry turns an entry into display strings and passes them to setters
 * that compare them with what is shown, write the differences and ask for a layout when something
 * changed. The buttons act through the app delegate on uuid_, the entry shown at that moment;
 * deleting first goes through a confirmation sheet, for which the uuid is noted separately.
 */
#include "screens/browse/EntryCellView.h"

#include "VLCore/CoreData/VLEntry.h"
#include "app/shell/VorlinAppDelegate.h"
#include "capture/LocationManager.h"
#include "capture/WeatherManager.h"
#include "platform/foundation/DateFormatter.h"
#include "platform/foundation/UTF16.h"
#include "platform/ui/Animation.h"
#include "screens/browse/EntryCellPanRecognizer.h"
#include "screens/browse/EntryCellStyle.h"

using pf::ui::Button;
using pf::ui::Image;
using pf::ui::ImageView;
using pf::ui::Label;

namespace {

// One line without a background, so the panel's artwork shows behind the text.
std::shared_ptr<Label> makeLabel(const pf::ui::Font& font, const pf::ui::Color& color,
                                 pf::ui::TextAlignment alignment = pf::ui::TextAlignment::Left) {
    auto label = std::make_shared<Label>();
    label->setFont(font);
    label->setTextColor(color);
    label->setTextAlignment(alignment);
    label->setNumberOfLines(1);
    label->setBackgroundColor(std::nullopt);
    label->setOpaque(false);
    return label;
}

// Made once for every cell: formatters are costly to make and the rows share them.
struct CellFormatters {
    pf::DateFormatter weekday{"EEEE"};
    // Two digits: the fifth shows as 05.
    pf::DateFormatter day{"dd"};
    pf::DateFormatter time{pf::DateFormatter::Style::None, pf::DateFormatter::Style::Short};
};

// Built on the first call and kept for the life of the program.
CellFormatters& formatters() {
    static CellFormatters shared;
    return shared;
}

}  // namespace

EntryCellView::EntryCellView(pf::ui::TableViewCellStyle style, std::string reuseIdentifier)
    : TableViewCell(style, std::move(reuseIdentifier)) {
    selectionStyle = pf::ui::TableViewCellSelectionStyle::None;
    // The panels come first: the two steps after this one add their views to them.
    buildPanels();
    buildFrontPanel();
    buildButtons();
    panGesture_ = std::make_shared<EntryCellPanRecognizer>(*this);
    // The row owns the recogniser, so capturing this without counting it makes no ownership cycle.
    panGesture_->addTarget(this, [this](pf::ui::GestureRecognizer& r) { handlePan(r); });
    addGestureRecognizer(panGesture_);
}

EntryCellView::~EntryCellView() = default;

void EntryCellView::buildPanels() {
    // A provisional width; layoutSubviews sets the real one.
    pf::Rect bounds{0, 0, 320, kRowHeight};
    panel2_ = std::make_shared<pf::ui::View>(bounds);
    panel1_ = std::make_shared<pf::ui::View>(bounds);
    panel2bg_ = std::make_shared<ImageView>(Image::imageNamed(entrycell::kSwipedBackground));
    panel1bg_ = std::make_shared<ImageView>(Image::imageNamed(entrycell::kStandardBackground));
    panel1bg_->setContentMode(pf::ui::ContentMode::Center);
    panel1bg_->setClipsToBounds(true);
    panel2bg_->setClipsToBounds(true);
    panel1_->setClipsToBounds(true);
    panel2_->addSubview(panel2bg_);
    panel1_->addSubview(panel1bg_);
    // Added first, so the front panel lies over it and hides the buttons until it slides away.
    contentView().addSubview(panel2_);
    contentView().addSubview(panel1_);
}

void EntryCellView::buildFrontPanel() {
    using entrycell::boldFont;
    using entrycell::regularFont;
    const auto gray = entrycell::textGray();
    day_ = makeLabel(regularFont(8.5), gray, pf::ui::TextAlignment::Right);
    date_ = makeLabel(boldFont(39), gray, pf::ui::TextAlignment::Right);
    time_ = makeLabel(regularFont(8.5), gray, pf::ui::TextAlignment::Right);
    pic_ = std::make_shared<ImageView>();
    pic_->setContentMode(pf::ui::ContentMode::ScaleAspectFill);
    pic_->setClipsToBounds(true);
    boldText_ = makeLabel(boldFont(13), gray);
    entryText_ = std::make_shared<TLAttributedLabel>();
    entryText_->setFont(regularFont(13));
    entryText_->setTextColor(gray);
    entryText_->setNumberOfLines(4);
    entryText_->verticalAlignment = TLAttributedLabel::kVerticalAlignmentTop;
    entryText_->setBackgroundColor(std::nullopt);
    entryText_->setOpaque(false);
    locationText_ = makeLabel(boldFont(9), entrycell::accentBlue());
    weatherText_ = makeLabel(boldFont(9), entrycell::accentBlue());
    locIcon_ = std::make_shared<ImageView>(Image::imageNamed(entrycell::kLocationIcon));
    weatherIcon_ = std::make_shared<ImageView>();
    weatherIcon_->setContentMode(pf::ui::ContentMode::Center);
    tagsWrapper_ = std::make_shared<pf::ui::View>();
    tagsWrapper_->setBackgroundColor(std::nullopt);
    tagsWrapper_->setOpaque(false);
    for (const std::shared_ptr<pf::ui::View>& view :
         std::initializer_list<std::shared_ptr<pf::ui::View>>{
             day_, date_, time_, pic_, boldText_, entryText_, locationText_, weatherText_, locIcon_,
             weatherIcon_, tagsWrapper_}) {
        // Later views lie above earlier ones: the picture comes before the place label, which is
        // drawn over the photo in a row without words.
        panel1_->addSubview(view);
    }
}

void EntryCellView::buildButtons() {
    struct SwipeButton {
        std::shared_ptr<Button>* button;
        const char* image;
        // Null for the delete button, whose handler needs the button itself so that the
        // confirmation can be shown from it.
        void (EntryCellView::*action)();
    };
    const SwipeButton swipeButtons[] = {
        {&starBtn_, "swipe-button-star.png", &EntryCellView::toggleStar},
        {&tagsBtn_, "swipe-button-tags.png", &EntryCellView::updateTags},
        {&editBtn_, "swipe-button-edit.png", &EntryCellView::editEntry},
        {&deleteBtn_, "swipe-button-trash.png", nullptr},
        {&sendBtn_, "swipe-button-send.png", &EntryCellView::sendEntry},
    };
    for (const SwipeButton& shown : swipeButtons) {
        auto button = std::make_shared<Button>();
        button->setImage(Image::imageNamed(shown.image));
        button->setAdjustsImageWhenHighlighted(true);
        auto action = shown.action;
        button->addTarget(
            this,
            [this, action](pf::ui::Control& sender, unsigned) {
                // An action may end with the cell's last owner letting it go.
                auto keep = shared_from_this();
                if (action) {
                    (this->*action)();
                } else {
                    deleteEntry(static_cast<Button&>(sender));
                }
            },
            pf::ui::kControlEventTouchUpInside);
        panel2_->addSubview(button);
        *shown.button = std::move(button);
    }
    tagsBtn_->titleLabel().setFont(entrycell::boldFont(10));
    tagsBtn_->setTitleColor(entrycell::buttonTitleGray());
}

// Requests are counted here, so a setter that called setNeedsLayout directly would be missing from
// layoutRequests_.
void EntryCellView::markForLayout() {
    ++layoutRequests_;
    setNeedsLayout();
}

// Returns whether the text differed, so callers can ask for a layout only on a real change;
// displayWrites_ counts the writes.
bool EntryCellView::setLabelText(Label& label, const std::string& text) {
    if (label.text() == text) {
        return false;
    }
    label.setText(text);
    ++displayWrites_;
    return true;
}

void EntryCellView::setJournalEntry(const VLEntry& entry) {
    CellFormatters& f = formatters();
    // An entry without a uuid gets the empty string, which the action methods take as nothing to
    // act on.
    std::string uuid = entry.uuid().value_or(std::string());
    if (uuid != uuid_) {
        // The actions revealed were for the entry shown before (its row went, or the cell was
        // reused): they never stay open over another.
        closeAtOnce();
    }
    uuid_ = std::move(uuid);
    pf::Date created = entry.creationDate().value_or(pf::Date());
    std::string dayString = pf::UTF16::uppercase(f.weekday.string(created));
    std::string dateString = f.day.string(created);
    std::string timeString = pf::UTF16::uppercase(f.time.string(created));
    bool starred = entry.starred().value_or(false);
    pf::Value location = entry.location();
    std::string place = location.dictionary() ? LocationManager::placeName(location) : "";
    // Cut before anything else, so the title split and the layout's measuring work on a short text
    // however long the entry is.
    std::string text = leadingText(entry.entryText().value_or(std::string()));
    bool hasPhoto = entry.photoModified().has_value();

    std::string weather;
    std::string icon;
    pf::Value weatherValues = entry.weather();
    if (weatherValues.dictionary()) {
        // Both wordings are kept because layoutMeta chooses again by orientation. Without weather
        // they still hold an earlier entry's values, but the empty shownWeather_ keeps layoutMeta
        // from reading them.
        tempString_ = WeatherManager::getTemperatureString(weatherValues).value_or("");
        weatherString_ = WeatherManager::getWeatherString(weatherValues).value_or("");
        weather = (!text.empty() && hasPhoto) ? tempString_ : weatherString_;
        if (const std::string* name = weatherValues[WeatherManager::kIconNameKey].string()) {
            icon = *name;
        }
    }
    setEntryValuesForText(text, dayString, dateString, timeString, starred, place, weather, icon,
                          entry.orderedTags());
    std::shared_ptr<const Image> placeholder;
    if (hasPhoto) {
        placeholder =
            Image::imageNamed(text.empty() ? entrycell::kWidePlaceholder : entrycell::kPlaceholder);
    }
    // A null placeholder clears the picture that an earlier entry left in a reused row.
    setEntryPicture(placeholder, false);
}

void EntryCellView::setEntryValuesForText(
    const std::string& text, const std::string& dayString, const std::string& dateString,
    const std::string& timeString, bool isStarred, const std::optional<std::string>& entryLocation,
    const std::string& entryWeather, const std::string& entryWeatherIcon, const Tags& entryTags) {
    setEntryTextString(text, true);
    bool changed = false;
    // With |= the call on the right runs even when changed is already true; with || the later
    // labels would be skipped.
    changed |= setLabelText(*locationText_, entryLocation.value_or(std::string()));
    // The icon follows its own name too: two entries may share a weather text but not a sky.
    if (entryWeather != shownWeather_ || entryWeatherIcon != shownWeatherIcon_) {
        // Kept apart from the label, because layoutMeta may put a shorter wording into
        // weatherText_, and comparing with that would report a change where there is none.
        shownWeather_ = entryWeather;
        shownWeatherIcon_ = entryWeatherIcon;
        setLabelText(*weatherText_, entryWeather);
        // An icon name with no mapping clears the symbol instead of leaving the last one.
        std::optional<std::string> mapped = WeatherManager::mapIconName(entryWeatherIcon);
        weatherIcon_->setImage(mapped ? Image::imageNamed("gray_" + *mapped) : nullptr);
        changed = true;
    }
    changed |= setLabelText(*day_, dayString);
    changed |= setLabelText(*date_, dateString);
    changed |= setLabelText(*time_, timeString);
    if (isStarred != starred_) {
        starred_ = isStarred;
        updateStarredImage();
        changed = true;
    }
    if (entryTags != tagsList_) {
        tagsList_ = entryTags;
        changed = true;
    }
    if (changed) {
        markForLayout();
    }
}

void EntryCellView::updateStarredImage() {
    date_->setTextColor(starred_ ? entrycell::accentBlue() : entrycell::textGray());
}

// Splits off a title if asked, then writes only what differs. highlightRanges are applied to the
// body, so when a title is split off they count from the start of what remains, not from the start
// of text.
void EntryCellView::setEntryTextString(const std::string& text, bool autoBoldTitle,
                                       const std::vector<pf::Range>& highlightRanges) {
    std::string boldLine;
    std::string body = text;
    bool bolded = false;
    if (autoBoldTitle) {
        BoldSplit split = boldTitleIfPresent(text);
        bolded = split.bold.has_value();
        boldLine = split.bold.value_or(std::string());
        body = std::move(split.normal);
    }
    bool changed = bolded != bolded_;
    bolded_ = bolded;
    changed |= setLabelText(*boldText_, boldLine);
    // The last test covers a first call with an empty body: it equals the empty shownText_, yet
    // the label has no attributed text so far.
    if (body != shownText_ || highlightRanges != shownRanges_ || !entryText_->attributedText()) {
        shownText_ = body;
        shownRanges_ = highlightRanges;
        if (highlightRanges.empty()) {
            entryText_->setText(body);
        } else {
            entryText_->setText(body, [&](pf::ui::AttributedString attributed) {
                addHighlights(attributed, highlightRanges);
                return attributed;
            });
        }
        ++displayWrites_;
        changed = true;
    }
    if (changed) {
        markForLayout();
    }
}

// Compares the image objects, not their pixels, and does nothing for the same one. A change needs
// a layout because the text column starts further right and gets narrower beside a picture.
void EntryCellView::setEntryPicture(std::shared_ptr<const Image> image, bool animated) {
    if (image == pic_->image()) {
        return;
    }
    if (!image) {
        pic_->setImage(nullptr);
    } else if (animated) {
        // Transparent before the image goes in, so the fade starts from nothing.
        pic_->setAlpha(0);
        pic_->setImage(std::move(image));
        pf::ui::Animation::beginAnimations("fade in");
        pf::ui::Animation::setAnimationDuration(0.2);
        pic_->setAlpha(1);
        pf::ui::Animation::commitAnimations();
    } else {
        pic_->setAlpha(1);
        pic_->setImage(std::move(image));
    }
    markForLayout();
}

// 99 gives 99 and 100 gives 99+, so the title stays within three characters.
std::string EntryCellView::tagsButtonTitle(size_t count) {
    return count > 99 ? "99+" : std::to_string(count);
}

// Called from layoutSubviews, so a change of tags reaches the button with the next layout.
void EntryCellView::updateTagsBtn() {
    bool hasTags = !tagsList_.empty();
    tagsBtn_->setTitle(hasTags ? tagsButtonTitle(tagsList_.size()) : std::string());
    tagsBtn_->setImageEdgeInsets({0, hasTags ? -2.0 : 0.0, 0, 0});
    tagsBtn_->setTitleEdgeInsets({0, 0, 0, hasTags ? -2.0 : 0.0});
}

// The platform's own look never applies (the cell's selection style is none); its state is
// kept, as a touch's end clears the highlight after the tap has selected the row.
void EntryCellView::setHighlighted(bool highlighted, bool animated) {
    // The base class records the state first, since the background is chosen from isSelected and
    // isHighlighted.
    TableViewCell::setHighlighted(highlighted, animated);
    showSelectionBackground();
}

void EntryCellView::setSelected(bool selected, bool animated) {
    TableViewCell::setSelected(selected, animated);
    showSelectionBackground();
}

// Either state gives the selected artwork, so the end of a touch on a selected row leaves it in
// place.
void EntryCellView::showSelectionBackground() {
    panel1bg_->setImage(Image::imageNamed(isSelected() || isHighlighted()
                                              ? entrycell::kSelectedBackground
                                              : entrycell::kStandardBackground));
}

// ---- actions ----

void EntryCellView::toggleStar() {
    if (!uuid_.empty()) {
        if (auto* shell = VorlinAppDelegate::shared()) {
            shell->starEntryForUUID(uuid_);
        }
    }
    // Closes the row even when there was no entry to star; the other actions here do not close it
    // themselves.
    setRevealing(false);
}

// Does nothing without an app delegate or a uuid, and the same holds for the two actions below.
void EntryCellView::updateTags() {
    if (auto* shell = VorlinAppDelegate::shared(); shell && !uuid_.empty()) {
        shell->modifyTagsForUUID(uuid_);
    }
}

void EntryCellView::editEntry() {
    if (auto* shell = VorlinAppDelegate::shared(); shell && !uuid_.empty()) {
        shell->editEntryForUUID(uuid_);
    }
}

void EntryCellView::sendEntry() {
    if (auto* shell = VorlinAppDelegate::shared(); shell && !uuid_.empty()) {
        shell->sendEntryForUUID(uuid_);
    }
}

void EntryCellView::deleteEntry(Button& button) {
    if (uuid_.empty()) {
        return;
    }
    // Noted before the list is asked, so the answer applies to this entry even if the row is
    // reused meanwhile.
    deleteConfirmationUUID_ = uuid_;
    if (EntryCellDelegate* list = delegate) {
        list->showDeleteConfirmationForCell(*this, button);
    }
}

std::shared_ptr<pf::ui::ActionSheet> EntryCellView::deleteConfirmationSheet() {
    // Noted here too, so a sheet made without going through deleteEntry is tied to its entry as
    // well. The row itself is the sheet's delegate and hears the answer.
    deleteConfirmationUUID_ = uuid_;
    return std::make_shared<pf::ui::ActionSheet>("", this, "Cancel", kDeleteEntryTitle);
}

void EntryCellView::didDismissWithButtonIndex(pf::ui::ActionSheet& sheet, long index) {
    // The entry the sheet was opened for: the row may show another one by now.
    std::string uuid = std::move(deleteConfirmationUUID_);
    // A moved-from string has no defined content, and one answer must not serve a second sheet.
    deleteConfirmationUUID_.clear();
    // A cancel, a different title or no noted uuid ends here with nothing deleted.
    if (index != 0 || sheet.buttonTitleAtIndex(0) != kDeleteEntryTitle || uuid.empty()) {
        return;
    }
    if (auto* shell = VorlinAppDelegate::shared()) {
        // The deletion may take the row out of its list, so it is held until the call returns.
        auto keep = shared_from_this();
        shell->deleteEntryForUUID(uuid);
    }
}

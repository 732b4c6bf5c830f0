// Search bar: the field's calls turned into the bar's, the Cancel button, layout and drawing.
#include "platform/ui/SearchBar.h"

#include "platform/ui/Appearance.h"
#include "platform/ui/GraphicsContext.h"
#include "platform/ui/ImageContext.h"
#include "platform/ui/SearchDisplayController.h"

namespace pf::ui {

namespace {
// Builds a bar from a text field, an icon, a bottom line and a Cancel button, and passes what
// happens in them to two listeners: the attached search display controller (display_) and the
// bar's own delegate. Field calls arrive through FieldDelegate, typing and Cancel through control
// targets. The controller hears of editing and typing before the delegate, but of Cancel after it.
// Either listener may be absent. Layout gives the field the width that Cancel leaves free, and
// drawing fills the ground behind them.
constexpr double kMargin = 6;
constexpr double kCancelWidth = 60;
constexpr double kIconSize = 20;

// The field's own magnifying glass, until a bar is given artwork of its own.
std::shared_ptr<const Image> defaultGlass() {
    // Drawn on the first call and then shared by later bars. At 14 points it sits centred in the
    // 20-point icon view, with 3 points free on each side.
    static std::shared_ptr<const Image> glass = [] {
        ImageContext image({14, 14}, false, 2);
        GraphicsContext& c = image.context();
        c.setStrokeColor(Color::white(0.5));
        c.setLineWidth(1.8);
        c.strokeEllipseInRect({1.5, 1.5, 8.6, 8.6});
        c.setLineWidth(2);
        c.setLineCap(LineCap::Round);
        // The handle starts about 4.5 points from the ring's centre at (5.8, 5.8), inside the
        // stroke that runs along its 4.3 radius, so ring and handle meet without a gap.
        c.beginPath();
        c.moveTo(9, 9);
        c.addLineTo(12.8, 12.8);
        c.strokePath();
        return std::make_shared<const Image>(image.image());
    }();
    return glass;
}
}  // namespace

// Holds a plain reference to the bar that owns it. With no delegate on the bar, the yes-or-no
// questions are answered yes.
class SearchBar::FieldDelegate : public TextFieldDelegate {
  public:
    explicit FieldDelegate(SearchBar& bar) : bar_(bar) {}
    bool textFieldShouldBeginEditing(TextField&) override {
        return !bar_.delegate_ || bar_.delegate_->searchBarShouldBeginEditing(bar_);
    }
    void textFieldDidBeginEditing(TextField&) override {
        // Goes first so that the search is already active, with Cancel shown, when the delegate
        // hears that editing began.
        if (bar_.display_)
            bar_.display_->barDidBeginEditing();
        if (bar_.delegate_)
            bar_.delegate_->searchBarTextDidBeginEditing(bar_);
    }
    bool textFieldShouldEndEditing(TextField&) override {
        return !bar_.delegate_ || bar_.delegate_->searchBarShouldEndEditing(bar_);
    }
    void textFieldDidEndEditing(TextField&) override {
        if (bar_.delegate_)
            bar_.delegate_->searchBarTextDidEndEditing(bar_);
    }
    bool shouldChangeCharactersInRange(TextField&, Range range, const std::string& s) override {
        return !bar_.delegate_ || bar_.delegate_->shouldChangeTextInRange(bar_, range, s);
    }
    bool textFieldShouldReturn(TextField&) override {
        bar_.searchButtonClicked();
        return false;
    }

  private:
    SearchBar& bar_;
};

// Takes origin and width from the frame, but the height is always kHeight; a width of zero or less
// becomes 320. Cancel is made here with its target yet not added as a subview, which is left to
// setShowsCancelButton.
SearchBar::SearchBar(const Rect& frame)
    : View({frame.x, frame.y, frame.width > 0 ? frame.width : 320, kHeight}),
      fieldDelegate_(std::make_unique<FieldDelegate>(*this)) {
    setAutoresizingMask(kFlexibleWidth);
    field_ = std::make_shared<TextField>();
    field_->setBorderStyle(TextBorderStyle::RoundedRect);
    field_->setFont(Font::systemFontOfSize(14));
    field_->setPlaceholder("Search");
    field_->clearButtonMode = TextFieldViewMode::WhileEditing;
    field_->setDelegate(fieldDelegate_.get());
    field_->addTarget(
        this, [this](Control&, unsigned) { textChanged(); }, kControlEventEditingChanged);
    addSubview(field_);
    icon_ = std::make_shared<ImageView>(Rect{0, 0, kIconSize, kIconSize});
    icon_->setImage(defaultGlass());
    icon_->setContentMode(ContentMode::Center);
    field_->setLeftView(icon_);
    hairline_ = std::make_shared<View>(Rect{});
    hairline_->setBackgroundColor(Color::white(0, 0.3));
    addSubview(hairline_);
    cancel_ = std::make_shared<Button>(Rect{}, ButtonType::RoundedRect);
    cancel_->setTitle("Cancel");
    cancel_->addTarget(
        this, [this](Control&, unsigned) { cancelButtonClicked(); }, kControlEventTouchUpInside);
}

// Others may still hold the field or the button through shared pointers, so their links back are
// cut before the bar and its FieldDelegate go away.
SearchBar::~SearchBar() {
    field_->setDelegate(nullptr);
    field_->removeTarget(this);
    cancel_->removeTarget(this);
}

void SearchBar::setText(const std::string& text) {
    field_->setText(text);
    textChanged();
}

void SearchBar::textChanged() {
    // A copy, so both listeners get the same string even if the first one changes the field.
    std::string text = field_->text();
    if (display_)
        display_->barTextDidChange(text);
    if (delegate_)
        delegate_->searchBarTextDidChange(*this, text);
}

void SearchBar::setShowsCancelButton(bool shows, bool) {
    if (shows == showsCancel_)
        return;
    showsCancel_ = shows;
    if (shows)
        addSubview(cancel_);
    else
        cancel_->removeFromSuperview();
    setNeedsLayout();
}

void SearchBar::setBackgroundImage(std::shared_ptr<const Image> image) {
    background_ = std::move(image);
    setNeedsDisplay();
}

void SearchBar::setImageForSearchIcon(std::shared_ptr<const Image> image) {
    icon_->setImage(std::move(image));
}

void SearchBar::setSearchFieldBackgroundImage(std::shared_ptr<const Image> image) {
    field_->setBackground(std::move(image));
}

void SearchBar::setSearchFieldBackgroundPositionAdjustment(SearchBarOffset offset) {
    fieldAdjustment_ = offset;
    setNeedsLayout();
}

// The delegate goes first because barCancelled ends an active search and empties the field; during
// its call the delegate can still read what was typed.
void SearchBar::cancelButtonClicked() {
    if (delegate_)
        delegate_->searchBarCancelButtonClicked(*this);
    if (display_)
        display_->barCancelled();
}

void SearchBar::searchButtonClicked() {
    if (delegate_)
        delegate_->searchBarSearchButtonClicked(*this);
}

// Works from the right edge inwards. In a bar 320 wide, right starts at 314; a shown Cancel takes
// 254 to 314 and moves right to 248, leaving the field 242 points from x = 6, against 308 without
// Cancel. The adjustment shifts the field but does not change its size.
void SearchBar::layoutSubviews() {
    const Rect& b = bounds();
    double right = b.maxX() - kMargin;
    if (showsCancel_) {
        cancel_->setFrame({right - kCancelWidth, b.y + 7, kCancelWidth, 30});
        right -= kCancelWidth + kMargin;
    }
    field_->setFrame({b.x + kMargin + fieldAdjustment_.horizontal,
                      b.y + 8 + fieldAdjustment_.vertical, right - b.x - kMargin, 28});
    hairline_->setFrame({b.x, b.maxY() - 1, b.width, 1});
    // The style table's tint for buttons in search bars, as it stands at each layout.
    cancel_->setTintColor(Appearance::buttonTintColor(kAppearanceContainer));
}

void SearchBar::drawRect(const Rect&) {
    GraphicsContext* c = currentContext();
    if (!c)
        return;
    const Rect& b = bounds();
    // The lighter top colour is capped at 1 per channel: a red of 0.95 gives 1, not 1.05.
    Color top =
        Color::rgba(std::min(1.0, tintColor.red + 0.1), std::min(1.0, tintColor.green + 0.1),
                    std::min(1.0, tintColor.blue + 0.08));
    c->clipToRect(b);
    if (background_) {
        background_->drawInRect(*c, b);
        return;
    }
    c->drawLinearGradient({{top, tintColor}, {0, 1}}, {0, b.y}, {0, b.maxY()}, 0);
}

}  // namespace pf::ui

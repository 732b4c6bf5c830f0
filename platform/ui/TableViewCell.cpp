// Table cells: construction by style, layout, selection looks and editing controls.
#include "platform/ui/TableViewCell.h"

#include <algorithm>

#include "platform/ui/GraphicsContext.h"
#include "platform/ui/TableViewCellParts.h"

namespace pf::ui {

namespace {
// Lays out and paints a table row from a few pieces of state: style, accessory, group position,
// selection and editing. Setters store the state and ask for layout or redraw. The layout pass
// then works inward from both edges: the editing control takes the left, the delete button or
// accessory the right, and the content view what remains. Selection passes through one test that
// drives the labels, the selected background and the drawing alike. Layout and drawing share one
// rectangle, so a grouped row's views line up with its painted shape.
constexpr double kMargin = 10;
constexpr double kGroupInset = 9;
constexpr double kEditIndent = 32;
const Color kDetailBlue = Color::rgba(56 / 255.0, 84 / 255.0, 135 / 255.0);
const Color kDetailGrey = Color::white(0.5);
const Color kSelectedTop = Color::rgba(5 / 255.0, 140 / 255.0, 245 / 255.0);
const Color kSelectedBottom = Color::rgba(1 / 255.0, 93 / 255.0, 230 / 255.0);
const Color kSelectedGreyTop = Color::white(0.85);
const Color kSelectedGreyBottom = Color::white(0.7);

// The highlighted colour is set here, so lighting a row needs only a flag on the label. The clear
// background lets the selection gradient show behind the text.
std::shared_ptr<Label> makeLabel(const Font& font, const Color& color) {
    auto label = std::make_shared<Label>();
    label->setFont(font);
    label->setTextColor(color);
    label->setHighlightedTextColor(Color::whiteColor());
    label->setBackgroundColor(Color::clear());
    return label;
}
}  // namespace

// Each style makes a title label, so textLabel_ is used without a null check. The detail label
// stays null for Default and is tested before use.
TableViewCell::TableViewCell(TableViewCellStyle style, std::string reuseIdentifier)
    : View(Rect{0, 0, 320, 44}), style_(style), reuseIdentifier_(std::move(reuseIdentifier)) {
    setBackgroundColor(Color::whiteColor());
    contentView_ = std::make_shared<View>(bounds());
    // The content view lies over what the cell paints in drawRect, so it must not be opaque.
    contentView_->setOpaque(false);
    addSubview(contentView_);
    imageView_ = std::make_shared<ImageView>();
    contentView_->addSubview(imageView_);
    switch (style) {
        case TableViewCellStyle::Default:
            textLabel_ = makeLabel(Font::boldSystemFontOfSize(20), Color::black());
            break;
        case TableViewCellStyle::Subtitle:
            textLabel_ = makeLabel(Font::boldSystemFontOfSize(18), Color::black());
            detailTextLabel_ = makeLabel(Font::systemFontOfSize(14), kDetailGrey);
            break;
        case TableViewCellStyle::Value1:
            textLabel_ = makeLabel(Font::boldSystemFontOfSize(17), Color::black());
            detailTextLabel_ = makeLabel(Font::systemFontOfSize(17), kDetailBlue);
            detailTextLabel_->setTextAlignment(TextAlignment::Right);
            break;
        case TableViewCellStyle::Value2:
            textLabel_ = makeLabel(Font::boldSystemFontOfSize(12), kDetailBlue);
            textLabel_->setTextAlignment(TextAlignment::Right);
            detailTextLabel_ = makeLabel(Font::boldSystemFontOfSize(15), Color::black());
            break;
    }
    contentView_->addSubview(textLabel_);
    if (detailTextLabel_)
        contentView_->addSubview(detailTextLabel_);
}

TableViewCell::~TableViewCell() = default;

// A new standard accessory is built even while a custom view is set. It is then held back, and
// setAccessoryView(nullptr) brings it into the cell.
void TableViewCell::setAccessoryType(TableViewCellAccessoryType type) {
    accessoryType_ = type;
    if (standardAccessory_)
        standardAccessory_->removeFromSuperview();
    standardAccessory_ = makeStandardAccessory(type);
    if (standardAccessory_ && !accessoryView_)
        addSubview(standardAccessory_);
    setNeedsLayout();
}

void TableViewCell::setAccessoryView(std::shared_ptr<View> view) {
    // A reused cell's old accessory may sit in another cell by now: it is not this one's to take.
    if (accessoryView_ && accessoryView_->superview() == this)
        accessoryView_->removeFromSuperview();
    accessoryView_ = std::move(view);
    if (standardAccessory_)
        standardAccessory_->removeFromSuperview();
    if (accessoryView_)
        addSubview(accessoryView_);
    else if (standardAccessory_)
        addSubview(standardAccessory_);
    setNeedsLayout();
}

// Index 0 puts the view beneath the other subviews, the selected background included. While one is
// set, drawRect leaves out the white group shape.
void TableViewCell::setBackgroundView(std::shared_ptr<View> view) {
    if (backgroundView_)
        backgroundView_->removeFromSuperview();
    backgroundView_ = std::move(view);
    if (backgroundView_)
        insertSubview(backgroundView_, 0);
    setNeedsLayout();
}

void TableViewCell::setSelectedBackgroundView(std::shared_ptr<View> view) {
    if (selectedBackgroundView_)
        selectedBackgroundView_->removeFromSuperview();
    selectedBackgroundView_ = std::move(view);
    if (selectedBackgroundView_) {
        // Just below the content view means above any background view, whichever of the two was
        // set first.
        insertSubviewBelow(selectedBackgroundView_, contentView_.get());
        // The view may arrive while the row is already selected, so its visibility is taken from
        // the current state.
        selectedBackgroundView_->setHidden(!showsSelection());
    }
    setNeedsLayout();
}

// Either flag is enough: a selected row stays lit when its highlight ends. Selection style None
// suppresses both.
bool TableViewCell::showsSelection() const {
    return (selected_ || highlighted_) && selectionStyle != TableViewCellSelectionStyle::None;
}

// Labels and image switch only for the Blue style; with Gray the text keeps its normal colours
// over the pale gradient.
void TableViewCell::applyHighlightToLabels() {
    bool on = showsSelection() && selectionStyle == TableViewCellSelectionStyle::Blue;
    textLabel_->setHighlighted(on);
    if (detailTextLabel_)
        detailTextLabel_->setHighlighted(on);
    imageView_->setHighlighted(on);
    // The standard accessory works out its colour from the cell when it draws, so it needs a
    // redraw, not a flag.
    if (standardAccessory_)
        standardAccessory_->setNeedsDisplay();
    if (selectedBackgroundView_)
        selectedBackgroundView_->setHidden(!showsSelection());
    setNeedsDisplay();
}

void TableViewCell::setSelected(bool selected, bool) {
    selected_ = selected;
    applyHighlightToLabels();
}

void TableViewCell::setHighlighted(bool highlighted, bool) {
    highlighted_ = highlighted;
    applyHighlightToLabels();
}

// Goes through the virtual setters, so a subclass that overrides them drops its own selected look
// too. Text, image and editing state are left as they are.
void TableViewCell::prepareForReuse() {
    setHighlighted(false, false);
    setSelected(false, false);
    showDeleteConfirmation(false);
}

void TableViewCell::setEditing(bool editing, bool) {
    // Without this return, a repeated call would add a second editing control and lose hold of the
    // first.
    if (editing_ == editing)
        return;
    editing_ = editing;
    if (editing) {
        editControl_ = makeEditControl();
        addSubview(editControl_);
    } else {
        if (editControl_)
            editControl_->removeFromSuperview();
        // Cleared before the delete button goes, because hiding that button lays the cell out at
        // once and the layout tests editControl_.
        editControl_.reset();
        showDeleteConfirmation(false);
    }
    setNeedsLayout();
}

void TableViewCell::showDeleteConfirmation(bool show, const std::string& title) {
    // This also guarantees that deleteButton_ is set in the hiding branch below. A new title
    // passed while the button is showing has no effect.
    if (show == showingDeleteConfirmation())
        return;
    if (show) {
        deleteButton_ = makeDeleteButton(title);
        addSubview(deleteButton_);
    } else {
        deleteButton_->removeFromSuperview();
        deleteButton_.reset();
    }
    layoutSubviews();  // the button's place is known at once
}

Rect TableViewCell::deleteConfirmationFrame() const {
    return deleteButton_ ? deleteButton_->frame() : Rect{};
}

void TableViewCell::setGroupPosition(TableViewCellGroupPosition position) {
    groupPosition_ = position;
    // A grouped row gets no background colour, since a filled rectangle would show outside the
    // rounded corners that drawRect paints.
    setBackgroundColor(position == TableViewCellGroupPosition::None
                           ? std::optional<Color>(Color::whiteColor())
                           : std::nullopt);
    setNeedsLayout();
    setNeedsDisplay();
}

void TableViewCell::setSeparatorColor(std::optional<Color> color) {
    separatorColor_ = std::move(color);
    setNeedsDisplay();
}

// Grouped rows are inset at the sides only, so neighbours still touch: a 320-wide cell gives x 9
// and width 302.
Rect TableViewCell::groupRect() const {
    const Rect& b = bounds();
    if (groupPosition_ == TableViewCellGroupPosition::None)
        return b;
    return {b.x + kGroupInset, b.y, b.width - 2 * kGroupInset, b.height};
}

// In a plain 320 by 44 cell, a 10 by 14 chevron goes to x 300, y 15, and the content spans 0 to
// 300. Editing moves the content's left edge to 32, leaving a width of 268.
void TableViewCell::layoutSubviews() {
    Rect area = groupRect();
    if (backgroundView_)
        backgroundView_->setFrame(area);
    if (selectedBackgroundView_)
        selectedBackgroundView_->setFrame(area);
    double left = area.x, right = area.maxX();
    if (editControl_) {
        editControl_->setFrame({left, area.y + (area.height - 32) / 2, 32, 32});
        left += kEditIndent;
    }
    // The delete button has the right edge before any accessory. Its size was fixed when it was
    // made; only its origin is set here.
    if (deleteButton_) {
        Rect f = deleteButton_->frame();
        deleteButton_->setFrame(
            {right - kMargin - f.width, area.y + (area.height - f.height) / 2, f.width, f.height});
        right -= f.width + kMargin;
    } else if (View* accessory = accessoryView_ ? accessoryView_.get() : standardAccessory_.get()) {
        Rect f = accessory->frame();
        // Rounding down keeps the accessory on whole points: 31 high in a 44-high row gives y 6,
        // not 6.5.
        accessory->setFrame({right - kMargin - f.width,
                             area.y + std::floor((area.height - f.height) / 2), f.width, f.height});
        right -= f.width + kMargin;
    }
    contentView_->setFrame({left, area.y, right - left, area.height});
    // Must follow setFrame, as the labels are placed within the content view's new bounds.
    layoutLabels(contentView_->bounds());
}

// Places the image first, then gives the labels the rest. With a content width of 300, a 30-wide
// image moves x from 10 to 50 and leaves 240 for text.
void TableViewCell::layoutLabels(const Rect& content) {
    double x = kMargin;
    if (auto& image = imageView_->image()) {
        Size s = image->size();
        imageView_->setFrame({x, std::floor((content.height - s.height) / 2), s.width, s.height});
        x += s.width + kMargin;
    } else {
        imageView_->setFrame({});
    }
    // A wide image in a narrow cell would make this negative, so it stops at zero.
    double width = std::max(0.0, content.width - x - kMargin);
    double h = content.height;
    auto line = [](const Label& l) { return std::ceil(l.font().lineHeight()); };
    switch (style_) {
        case TableViewCellStyle::Default:
            textLabel_->setFrame({x, 0, width, h});
            break;
        case TableViewCellStyle::Subtitle: {
            // An empty detail counts as no height, which centres the title alone. With line
            // heights of 22 and 18 in a 44-high row, the title starts at 2 and the detail at 24.
            double t = line(*textLabel_),
                   d = detailTextLabel_->text().empty() ? 0 : line(*detailTextLabel_);
            double top = std::floor((h - t - d) / 2);
            textLabel_->setFrame({x, top, width, t});
            detailTextLabel_->setFrame({x, top + t, width, d});
            break;
        }
        case TableViewCellStyle::Value1: {
            // The detail takes its natural width first and the title gets what is left. Of 280, a
            // 100-wide detail starts at x + 180 and the title is 170 wide.
            double dw = std::min(
                width, sizeWithFont(detailTextLabel_->text(), detailTextLabel_->font()).width);
            detailTextLabel_->setFrame({x + width - dw, 0, dw, h});
            textLabel_->setFrame({x, 0, std::max(0.0, width - dw - kMargin), h});
            break;
        }
        case TableViewCellStyle::Value2: {
            // A fixed, right-aligned title column makes titles and details meet at the same place
            // in rows whose text starts at the same x. The detail begins 73 after x.
            constexpr double kTitleColumn = 67;
            textLabel_->setFrame({x, 0, kTitleColumn, h});
            detailTextLabel_->setFrame(
                {x + kTitleColumn + 6, 0, std::max(0.0, width - kTitleColumn - 6), h});
            break;
        }
    }
}

// Paints from back to front: group shape, selection gradient, separator. The whole row is painted
// whatever rectangle is passed in.
void TableViewCell::drawRect(const Rect&) {
    GraphicsContext* c = currentContext();
    if (!c)
        return;
    Rect area = groupRect();
    bool grouped = groupPosition_ != TableViewCellGroupPosition::None;
    if (grouped && !backgroundView_)
        drawGroupShape(*c, area, groupPosition_, Color::whiteColor());
    if (showsSelection() && !selectedBackgroundView_) {
        bool blue = selectionStyle == TableViewCellSelectionStyle::Blue;
        Gradient g{
            {blue ? kSelectedTop : kSelectedGreyTop, blue ? kSelectedBottom : kSelectedGreyBottom},
            {0, 1}};
        // The saved state confines the clip to the gradient, so it does not cut into the separator
        // drawn afterwards.
        c->saveGState();
        if (grouped)
            clipToGroupShape(*c, area, groupPosition_);
        else
            c->clipToRect(area);
        c->drawLinearGradient(g, {0, area.y}, {0, area.maxY()}, 0);
        c->restoreGState();
    }
    // The last row of a group ends in the group's own border, so it has no separator.
    bool lastInGroup = groupPosition_ == TableViewCellGroupPosition::Single ||
                       groupPosition_ == TableViewCellGroupPosition::Bottom;
    if (separatorColor_ && !lastInGroup) {
        c->setFillColor(*separatorColor_);
        // One point high along the bottom edge. In a group it is a point shorter at each side to
        // spare the border: an area from 9, 302 wide, gives a line from 10, 300 wide.
        c->fillRect(
            {area.x + (grouped ? 1 : 0), area.maxY() - 1, area.width - (grouped ? 2 : 0), 1});
    }
}

}  // namespace pf::ui

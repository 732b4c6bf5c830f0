// Bar items and the bordered button a bar shows for an item without a custom view.
#include "platform/ui/BarButtonItem.h"

#include "platform/ui/Appearance.h"
#include "platform/ui/Button.h"
#include "platform/ui/GraphicsContext.h"
#include "platform/ui/Toolbar.h"

namespace pf::ui {

namespace {

// A bar button: the appearance table's background when it has one, else a glossy bordered
// capsule (none for plain items).
class BarItemButton : public Button {
  public:
    // The style and icon flag are fixed here; changing the item's style later doesn't reach a
    // button that already exists.
    BarItemButton(BarButtonItemStyle style, bool systemIcon)
        : style_(style), systemIcon_(systemIcon) {
        titleLabel().setFont(Font::boldSystemFontOfSize(12));
        titleLabel().setShadowColor(Color::white(0, 0.5));
        titleLabel().setShadowOffset({0, -1});
        setContentEdgeInsets({0, 10, 0, 10});
    }
    void drawRect(const Rect& rect) override {
        // A system icon stands bare on a toolbar and gets its box on a navigation bar.
        bool bare = systemIcon_ && dynamic_cast<Toolbar*>(superview());
        // In these cases the base class does all the drawing and no capsule is added.
        if (style_ == BarButtonItemStyle::Plain || currentBackgroundImage() || bare)
            return Button::drawRect(rect);
        GraphicsContext* c = currentContext();
        // Centres a box 30 high less the half-unit insets: a height of 44 gives an inset of 7.5
        // and a box 29 high. The halves let the 1-wide stroke, which straddles its path, fill
        // whole units.
        Rect box = bounds().insetBy(0.5, (bounds().height - 30) / 2 + 0.5);
        BezierPath shape = BezierPath::roundedRect(box, 5);
        Color top = style_ == BarButtonItemStyle::Done ? Color::rgba(0.32, 0.55, 0.93)
                                                       : Color::white(1, 0.22);
        Color bottom = style_ == BarButtonItemStyle::Done ? Color::rgba(0.13, 0.36, 0.80)
                                                          : Color::white(1, 0.06);
        // The clip holds the gradient and the highlight inside the rounded shape.
        c->saveGState();
        c->addPath(shape);
        c->clip();
        c->drawLinearGradient({{top, bottom}, {0, 1}}, {0, box.y}, {0, box.maxY()}, 0);
        if (isHighlighted()) {
            c->setFillColor(Color::white(0, 0.25));
            c->fillRect(box);
        }
        // Restored before stroking, because the clip would cut off the outer half of the border.
        c->restoreGState();
        c->setStrokeColor(Color::white(0, 0.55));
        c->setLineWidth(1);
        c->addPath(shape);
        c->strokePath();
    }

  private:
    BarButtonItemStyle style_;
    bool systemIcon_;
};

}  // namespace

std::shared_ptr<BarButtonItem> BarButtonItem::withCustomView(std::shared_ptr<View> view) {
    auto item = std::make_shared<BarButtonItem>();
    item->customView_ = std::move(view);
    return item;
}

std::shared_ptr<BarButtonItem> BarButtonItem::withTitle(const std::string& title,
                                                        BarButtonItemStyle style, Action action) {
    auto item = std::make_shared<BarButtonItem>();
    item->title_ = title;
    item->style = style;
    item->action_ = std::move(action);
    return item;
}

std::shared_ptr<BarButtonItem> BarButtonItem::withImage(std::shared_ptr<const Image> image,
                                                        BarButtonItemStyle style, Action action) {
    auto item = std::make_shared<BarButtonItem>();
    item->image_ = std::move(image);
    item->style = style;
    item->action_ = std::move(action);
    return item;
}

// Fills in both title and image from the system item; for a space both stay empty. The item
// remembers `system`, which is how isSpace recognises spaces later.
std::shared_ptr<BarButtonItem> BarButtonItem::withSystemItem(BarButtonSystemItem system,
                                                             Action action) {
    auto item = std::make_shared<BarButtonItem>();
    item->systemItem_ = system;
    item->title_ = systemTitle(system);
    if (std::string art = systemImageName(system); !art.empty())
        item->image_ = Image::imageNamed(art);
    // Done and Save get the emphasised style; the rest, spaces included, are Bordered.
    item->style = system == BarButtonSystemItem::Done || system == BarButtonSystemItem::Save
                      ? BarButtonItemStyle::Done
                      : BarButtonItemStyle::Bordered;
    item->action_ = std::move(action);
    return item;
}

std::shared_ptr<BarButtonItem> BarButtonItem::flexibleSpace() {
    return withSystemItem(BarButtonSystemItem::FlexibleSpace);
}

std::shared_ptr<BarButtonItem> BarButtonItem::fixedSpace(double width) {
    auto item = withSystemItem(BarButtonSystemItem::FixedSpace);
    item->width = width;
    return item;
}

std::string BarButtonItem::systemTitle(BarButtonSystemItem item) {
    switch (item) {
        case BarButtonSystemItem::Done:
            return "Done";
        case BarButtonSystemItem::Cancel:
            return "Cancel";
        case BarButtonSystemItem::Edit:
            return "Edit";
        case BarButtonSystemItem::Save:
            return "Save";
        // Icon items and spaces have no caption.
        default:
            return "";
    }
}

std::string BarButtonItem::systemImageName(BarButtonSystemItem item) {
    switch (item) {
        case BarButtonSystemItem::Add:
            return "bar-item-add.png";
        case BarButtonSystemItem::Compose:
            return "bar-item-compose.png";
        case BarButtonSystemItem::Reply:
            return "bar-item-reply.png";
        case BarButtonSystemItem::Action:
            return "bar-item-action.png";
        case BarButtonSystemItem::Organize:
            return "bar-item-organize.png";
        case BarButtonSystemItem::Bookmarks:
            return "bar-item-bookmarks.png";
        case BarButtonSystemItem::Search:
            return "bar-item-search.png";
        case BarButtonSystemItem::Refresh:
            return "bar-item-refresh.png";
        case BarButtonSystemItem::Stop:
            return "bar-item-stop.png";
        case BarButtonSystemItem::Camera:
            return "bar-item-camera.png";
        case BarButtonSystemItem::Trash:
            return "bar-item-trash.png";
        case BarButtonSystemItem::Play:
            return "bar-item-play.png";
        case BarButtonSystemItem::Pause:
            return "bar-item-pause.png";
        case BarButtonSystemItem::Rewind:
            return "bar-item-rewind.png";
        case BarButtonSystemItem::FastForward:
            return "bar-item-fast-forward.png";
        default:
            return "";
    }
}

// An item not made from a system item holds no value here, so both comparisons are false.
bool BarButtonItem::isSpace() const {
    return systemItem_ == BarButtonSystemItem::FlexibleSpace ||
           systemItem_ == BarButtonSystemItem::FixedSpace;
}

// Before the button exists the title is only stored; itemView applies it when it makes the button.
void BarButtonItem::setTitle(const std::string& title) {
    title_ = title;
    refreshButton();
}

void BarButtonItem::setEnabled(bool enabled) {
    enabled_ = enabled;
    // Only a custom view that is itself a control can be switched; other views stay as they are,
    // though activate still respects the flag.
    if (auto* control = dynamic_cast<Control*>(customView_.get()))
        control->setEnabled(enabled);
    refreshButton();
}

void BarButtonItem::activate() {
    if (enabled_ && action_)
        action_(*this);
}

std::shared_ptr<View> BarButtonItem::itemView() {
    // A custom view wins over title, image and system item, and no button is ever made while it is
    // set.
    if (customView_)
        return customView_;
    if (isSpace())
        return nullptr;
    if (!button_) {
        // The icon flag needs both a system item and loaded artwork, so items from withImage, or
        // whose artwork wasn't found, don't count as system icons.
        button_ = std::make_shared<BarItemButton>(style, systemItem_ && image_);
        // The item owns the button and the button keeps this closure, so a strong pointer would
        // form a cycle and neither would be freed. The item must be held by a shared_ptr, or the
        // weak pointer is empty and taps do nothing.
        std::weak_ptr<BarButtonItem> weak = weak_from_this();
        button_->addTarget(
            this,
            [weak](Control&, unsigned) {
                if (auto item = weak.lock())
                    item->activate();
            },
            kControlEventTouchUpInside);
        // The new button is still blank; this gives it title, image, state and size.
        refreshButton();
    }
    return button_;
}

// Copies the item's state into the button and sizes it again. Writing the public `width` field
// doesn't call this, so a new width shows only after the next refresh, such as one from setTitle
// or setEnabled.
void BarButtonItem::refreshButton() {
    if (!button_)
        return;
    button_->setTitle(title_);
    button_->setImage(image_);
    button_->setEnabled(enabled_);
    button_->setBackgroundImage(
        Appearance::barButtonBackgroundImage(kControlStateNormal, BarMetrics::Default));
    Size fit = button_->sizeThatFits({1000, 30});
    // A set width is taken as it is, even below 30; otherwise the content decides, with 30 as the
    // minimum. Content 18 wide gives 30, and 64 gives 64.
    double w = width > 0 ? width : std::max(fit.width, 30.0);
    // Keeps the origin, so a refresh doesn't move a button that has been placed, but the new width
    // may overlap its neighbours until they are laid out again.
    button_->setFrame({button_->frame().x, button_->frame().y, w, 30});
}

// The value is stored before changed() runs, so a listener that reads the item back sees the new
// title. It is told even when the title is the same.
void NavigationItem::setTitle(const std::string& title) {
    title_ = title;
    changed();
}

// A null item clears this side; the listener is still told.
void NavigationItem::setLeftBarButtonItem(std::shared_ptr<BarButtonItem> item, bool) {
    left_ = std::move(item);
    changed();
}

void NavigationItem::setRightBarButtonItem(std::shared_ptr<BarButtonItem> item, bool) {
    right_ = std::move(item);
    changed();
}

}  // namespace pf::ui

// Bar items: a button of a navigation bar or toolbar (a custom view, an image, a title or a
// system item), fixed and flexible spaces, and a navigation bar's item (title and buttons).
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "platform/ui/Image.h"
#include "platform/ui/View.h"

namespace pf::ui {

class Button;

enum class BarButtonSystemItem {
    Done = 0,
    Cancel = 1,
    Edit = 2,
    Save = 3,
    Add = 4,
    FlexibleSpace = 5,
    FixedSpace = 6,
    Compose = 7,
    Reply = 8,
    Action = 9,
    Organize = 10,
    Bookmarks = 11,
    Search = 12,
    Refresh = 13,
    Stop = 14,
    Camera = 15,
    Trash = 16,
    Play = 17,
    Pause = 18,
    Rewind = 19,
    FastForward = 20,
};
enum class BarButtonItemStyle { Plain = 0, Bordered = 1, Done = 2 };

class BarButtonItem : public std::enable_shared_from_this<BarButtonItem> {
  public:
    using Action = std::function<void(BarButtonItem& sender)>;

    static std::shared_ptr<BarButtonItem> withCustomView(std::shared_ptr<View> view);
    static std::shared_ptr<BarButtonItem> withTitle(const std::string& title,
                                                    BarButtonItemStyle style, Action action = {});
    static std::shared_ptr<BarButtonItem> withImage(std::shared_ptr<const Image> image,
                                                    BarButtonItemStyle style, Action action = {});
    static std::shared_ptr<BarButtonItem> withSystemItem(BarButtonSystemItem item,
                                                         Action action = {});
    static std::shared_ptr<BarButtonItem> flexibleSpace();
    static std::shared_ptr<BarButtonItem> fixedSpace(double width);

    const std::shared_ptr<View>& customView() const { return customView_; }
    const std::string& title() const { return title_; }
    void setTitle(const std::string& title);
    const std::shared_ptr<const Image>& image() const { return image_; }
    std::optional<BarButtonSystemItem> systemItem() const { return systemItem_; }
    BarButtonItemStyle style = BarButtonItemStyle::Bordered;
    bool isSpace() const;
    bool isFlexibleSpace() const { return systemItem_ == BarButtonSystemItem::FlexibleSpace; }
    // A fixed space's width; 0 for others sizes them to their content.
    double width = 0;
    long tag = 0;
    bool isEnabled() const { return enabled_; }
    void setEnabled(bool enabled);
    void setAction(Action action) { action_ = std::move(action); }
    // What a tap does: the action, when the item is enabled.
    void activate();

    // The view a bar shows for the item: the custom view, or a button made on first use;
    // null for spaces.
    std::shared_ptr<View> itemView();
    // The caption of a system item ("Done", "Cancel", ...), "" for icon items.
    static std::string systemTitle(BarButtonSystemItem item);
    // The artwork of an icon item, "" for text items and spaces.
    static std::string systemImageName(BarButtonSystemItem item);

  private:
    void refreshButton();
    std::shared_ptr<View> customView_;
    std::shared_ptr<Button> button_;
    std::string title_;
    std::shared_ptr<const Image> image_;
    std::optional<BarButtonSystemItem> systemItem_;
    bool enabled_ = true;
    Action action_;
};

class NavigationItem {
  public:
    explicit NavigationItem(std::string title = "") : title_(std::move(title)) {}

    const std::string& title() const { return title_; }
    void setTitle(const std::string& title);
    // Shown instead of the title when set.
    std::shared_ptr<View> titleView;
    // The back button's caption on the item above this one; the title when empty.
    std::string backBarButtonTitle;
    bool hidesBackButton = false;
    const std::shared_ptr<BarButtonItem>& leftBarButtonItem() const { return left_; }
    const std::shared_ptr<BarButtonItem>& rightBarButtonItem() const { return right_; }
    void setLeftBarButtonItem(std::shared_ptr<BarButtonItem> item, bool animated = false);
    void setRightBarButtonItem(std::shared_ptr<BarButtonItem> item, bool animated = false);
    // Told when anything shown changes (the bar that shows the item).
    std::function<void()> onChange;

  private:
    void changed() {
        if (onChange)
            onChange();
    }
    std::string title_;
    std::shared_ptr<BarButtonItem> left_, right_;
};

}  // namespace pf::ui

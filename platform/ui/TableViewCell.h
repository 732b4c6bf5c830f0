// Table cells: a content view with a title, a detail text and an image laid out by style, an
// accessory, background and selected-background views, and the highlight, selection and editing
// looks. Cells are reused by identifier; subclasses override the hooks.
#pragma once

#include <memory>
#include <string>

#include "platform/ui/ImageView.h"
#include "platform/ui/Label.h"

namespace pf::ui {

enum class TableViewCellStyle { Default = 0, Value1 = 1, Value2 = 2, Subtitle = 3 };
enum class TableViewCellAccessoryType {
    None = 0,
    DisclosureIndicator = 1,
    DetailDisclosureButton = 2,
    Checkmark = 3
};
enum class TableViewCellSelectionStyle { None = 0, Blue = 1, Gray = 2 };
enum class TableViewCellEditingStyle { None = 0, Delete = 1, Insert = 2 };
// Where a cell of a grouped table sits in its group; the cell draws its part of the group.
enum class TableViewCellGroupPosition { None, Single, Top, Middle, Bottom };

class TableViewCell : public View {
  public:
    TableViewCell(TableViewCellStyle style, std::string reuseIdentifier);
    ~TableViewCell() override;

    TableViewCellStyle style() const { return style_; }
    const std::string& reuseIdentifier() const { return reuseIdentifier_; }
    View& contentView() const { return *contentView_; }
    Label& textLabel() const { return *textLabel_; }
    // Null for the default style.
    Label* detailTextLabel() const { return detailTextLabel_.get(); }
    ImageView& imageView() const { return *imageView_; }

    TableViewCellAccessoryType accessoryType() const { return accessoryType_; }
    void setAccessoryType(TableViewCellAccessoryType type);
    const std::shared_ptr<View>& accessoryView() const { return accessoryView_; }
    void setAccessoryView(std::shared_ptr<View> view);
    const std::shared_ptr<View>& backgroundView() const { return backgroundView_; }
    void setBackgroundView(std::shared_ptr<View> view);
    const std::shared_ptr<View>& selectedBackgroundView() const { return selectedBackgroundView_; }
    void setSelectedBackgroundView(std::shared_ptr<View> view);
    TableViewCellSelectionStyle selectionStyle = TableViewCellSelectionStyle::Blue;

    bool isSelected() const { return selected_; }
    bool isHighlighted() const { return highlighted_; }
    // Hooks: subclasses call these first, then change their own look.
    virtual void setSelected(bool selected, bool animated);
    virtual void setHighlighted(bool highlighted, bool animated);
    void setSelected(bool selected) { setSelected(selected, false); }
    void setHighlighted(bool highlighted) { setHighlighted(highlighted, false); }
    // Called when the table hands the cell out again; the default clears the selection looks.
    virtual void prepareForReuse();

    bool isEditing() const { return editing_; }
    virtual void setEditing(bool editing, bool animated);
    bool showingDeleteConfirmation() const { return deleteButton_ != nullptr; }
    void showDeleteConfirmation(bool show, const std::string& title = "Delete");
    // The delete button's frame in the cell's coordinates; empty when not shown.
    Rect deleteConfirmationFrame() const;

    // Set by the table.
    void setGroupPosition(TableViewCellGroupPosition position);
    TableViewCellGroupPosition groupPosition() const { return groupPosition_; }
    void setSeparatorColor(std::optional<Color> color);

    void layoutSubviews() override;
    void drawRect(const Rect& rect) override;

  private:
    bool showsSelection() const;
    void applyHighlightToLabels();
    void layoutLabels(const Rect& content);
    Rect groupRect() const;

    TableViewCellStyle style_;
    std::string reuseIdentifier_;
    std::shared_ptr<View> contentView_;
    std::shared_ptr<Label> textLabel_, detailTextLabel_;
    std::shared_ptr<ImageView> imageView_;
    TableViewCellAccessoryType accessoryType_ = TableViewCellAccessoryType::None;
    std::shared_ptr<View> accessoryView_, standardAccessory_;
    std::shared_ptr<View> backgroundView_, selectedBackgroundView_;
    std::shared_ptr<View> deleteButton_, editControl_;
    bool selected_ = false, highlighted_ = false, editing_ = false;
    TableViewCellGroupPosition groupPosition_ = TableViewCellGroupPosition::None;
    std::optional<Color> separatorColor_;
};

}  // namespace pf::ui

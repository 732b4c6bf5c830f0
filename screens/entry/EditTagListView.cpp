/*
 * Shows an entry's tags as chips that wrap over lines, followed by a text field and a plus button.
 * renderTags rebuilds the chips from tagsArray_ at every layout and works out the height the view
 * needs. Typed text and menu choices are only passed to the delegate: the view does not change
 * tagsArray_ itself, and new tags show once updateDisplayedTags is called. Without a delegate,
 * input has no effect.
 */
#include "screens/entry/EditTagListView.h"

#include <algorithm>
#include <optional>

#include "platform/foundation/UTF16.h"
#include "platform/ui/Font.h"
#include "platform/ui/Image.h"
#include "screens/entry/TagChipButton.h"

using pf::Rect;
using pf::ui::Button;

EditTagListView::EditTagListView(const Rect& frame) : View(frame) {
    tagIcon_ = std::make_shared<pf::ui::ImageView>(pf::ui::Image::imageNamed("edit-tags.png"));
    tagIcon_->setFrame({7, 11, 19, 19});
    addSubview(tagIcon_);

    tagInputContainer_ = std::make_shared<pf::ui::ScrollView>(Rect{});
    tagInputContainer_->scrollsToTop = false;
    addSubview(tagInputContainer_);
    tagInputView_ = std::make_shared<pf::ui::TextField>(Rect{});
    tagInputView_->setFont(pf::ui::Font::fontWithName("HelveticaNeue", 16));
    tagInputView_->setTextColor(pf::ui::Color::rgba(63 / 255.0, 63 / 255.0, 63 / 255.0));
    tagInputView_->setAutoresizingMask(pf::ui::kFlexibleWidth | pf::ui::kFlexibleHeight);
    tagInputView_->setDelegate(this);
    tagInputContainer_->setAutoresizesSubviews(true);
    tagInputContainer_->addSubview(tagInputView_);

    plusBtn_ = std::make_shared<Button>(Rect{0, 0, 40, 40}, pf::ui::ButtonType::Custom);
    plusBtn_->setImage(pf::ui::Image::imageNamed("edit-tags-newtag.png"));
    // Acts on touch down, before the finger lifts, unlike the chips, which wait for touch up
    // inside.
    plusBtn_->addTarget(
        this, [this](pf::ui::Control&, unsigned) { showTagSelectionView(); },
        pf::ui::kControlEventTouchDown);
    addSubview(plusBtn_);
    // Has to come last, because it reads the frames of the icon and the button and gives the field
    // its first real frame.
    renderTags();
}

EditTagListView::~EditTagListView() {
    // The field is held by shared pointers and could outlive this view, so it must not keep it as
    // its delegate.
    tagInputView_->setDelegate(nullptr);
}

void EditTagListView::updateDisplayedTags(std::vector<std::string> tags) {
    tagsArray_ = std::move(tags);
    renderTags();
}

std::vector<Button*> EditTagListView::chips() const {
    std::vector<Button*> found;
    for (const auto& view : subviews()) {
        // The tag alone marks a chip. The cast is unchecked, so no subview that isn't a Button may
        // carry kChipTag.
        if (view->tag() == kChipTag) {
            found.push_back(static_cast<Button*>(view.get()));
        }
    }
    return found;
}

void EditTagListView::layoutSubviews() {
    renderTags();
}

void EditTagListView::renderTags() {
    // 1. Only the chips go; the icon, the field and the button stay. A chip whose menu is
    // open stays selected across a new layout, so that the menu's choice still finds it.
    std::vector<std::shared_ptr<View>> old;
    std::optional<size_t> selected;
    std::string selectedTitle;
    for (const auto& view : subviews()) {
        if (view->tag() == kChipTag) {
            if (auto* chip = static_cast<Button*>(view.get()); chip->isSelected()) {
                selected = old.size();
                selectedTitle = chip->currentTitle();
            }
            old.push_back(view);
        }
    }
    // Removed in a second pass, because taking a view out while walking through subviews() would
    // change the list being walked.
    for (const auto& view : old) {
        view->removeFromSuperview();
    }

    const double width = bounds().width;
    const double plusWidth = plusBtn_->frame().width;
    // Counts 32 for the first line plus a step for each further one; with the 5 added at the end,
    // an empty list needs 37.
    double height = 0;
    Rect field;
    if (!tagsArray_.empty()) {
        // 2. Chips, wrapping like words.
        tagIcon_->setHidden(true);
        const pf::ui::Font font = pf::ui::Font::fontWithName("HelveticaNeue", 12);
        Rect last;
        for (size_t i = 0; i < tagsArray_.size(); ++i) {
            const std::string& name = tagsArray_[i];
            double chipWidth =
                pf::ui::sizeWithFont(name, font, {width, 1500}, pf::ui::LineBreakMode::WordWrap)
                    .width +
                kChipPadding;
            Rect frame{0, 8, chipWidth, kChipHeight};
            if (i == 0) {
                height = 32;
            } else {
                frame.x = last.x + last.width + kChipGap;
                frame.y = last.y;
                // With the last chip at x 200 and 60 wide in a width of 300, a chip of 50 would
                // end beyond 310, so it starts the next line. The first chip is never moved.
                if (frame.x + frame.width > width) {
                    frame.x = 0;
                    frame.y = last.y + kLineStep;
                    height += kLineStep;
                }
            }
            auto chip = std::make_shared<TagChipButton>(frame, name, TagChipButton::editStyle());
            chip->setTag(kChipTag);
            // The chip owns this action, so a strong pointer to itself would keep it alive for
            // good.
            std::weak_ptr<Button> weakChip = chip;
            chip->addTarget(
                this,
                [this, weakChip](pf::ui::Control&, unsigned) {
                    if (auto held = weakChip.lock()) {
                        loadTagMenu(*held);
                    }
                },
                pf::ui::kControlEventTouchUpInside);
            // Position and name must both match: if the tags have changed and another name stands
            // at that index, no chip is selected.
            chip->setSelected(selected == i && name == selectedTitle);
            addSubview(chip);
            last = frame;
        }
        // 3. The field after the chips, or on a line of its own when too little room is left.
        double x = last.x + last.width + kFieldGap;
        // What is left between the last chip and the button, with a gap on each side of the field.
        // At width 320 with the 40 wide button and x 200, that is 80 less one kFieldGap.
        double room = width - x - kFieldGap - plusWidth;
        if (room < kMinimumFieldRoom) {
            field = {0, last.y + kLineStep, width - kFieldGap - plusWidth, kFieldHeight};
            height += kFieldDropStep;
        } else {
            field = {x, last.y + 1, room, kFieldHeight};
        }
    } else {
        // 4. The icon, and the field beside it.
        tagIcon_->setHidden(false);
        double x = tagIcon_->frame().x + tagIcon_->frame().width + kFieldGap;
        field = {x, 9, width - x - kFieldGap - plusWidth, kFieldHeight};
        height = 32;
    }
    tagInputContainer_->setFrame(field);
    // Follows the container's frame, since the field fills the container's bounds.
    tagInputView_->setFrame(tagInputContainer_->bounds());
    // 5.
    Rect plus = plusBtn_->frame();
    // Keeps the button on the field's line: a field at y 9 puts it at y 0. At width 320 a button
    // of 40 starts at x 283 and so reaches 3 past the right edge.
    plusBtn_->setFrame({width - plusWidth + 3, field.y - 9, plus.width, plus.height});
    // 6.
    totalViewHeight_ = height + 5;
}

void EditTagListView::addFocusToInputField() {
    tagInputView_->becomeFirstResponder();
}

void EditTagListView::removeFocusOnInputField() {
    tagInputView_->resignFirstResponder();
}

bool EditTagListView::hasFocusOnInputField() const {
    return tagInputView_->isFirstResponder();
}

// Uses the same trimming as submitTag, so spaces alone don't count as text waiting to be added.
bool EditTagListView::hasUncommittedTagText() const {
    return !pf::UTF16::trimWhitespaceAndNewlines(tagInputView_->text()).empty();
}

void EditTagListView::submitTag(const std::string& name) {
    TagListDelegate* host = delegate_;
    if (!host) {
        return;
    }
    // Cleared before the host is called, so that if editing ends as a result,
    // textFieldDidEndEditing finds no text and does not submit the tag twice.
    tagInputView_->setText(std::string());
    if (pf::UTF16::trimWhitespaceAndNewlines(name).empty()) {
        // Spaces alone name no tag, and adding none is nothing the person did to the entry.
        host->showFilterForTag(std::string());
        return;
    }
    // createTag may lead to the host being destroyed. The token tells whether it still exists
    // before it is called again, and no member of this view is touched after that call.
    auto token = host->livenessToken();
    host->createTag(name);
    if (!token.expired()) {
        host->showFilterForTag(std::string());
    }
}

void EditTagListView::showTagSelectionView() {
    if (TagListDelegate* host = delegate_) {
        host->showTagSelectionView();
    }
}

void EditTagListView::loadTagMenu(Button& chip) {
    Rect frame = chip.frame();
    // Points at the middle of the chip, 4 above its bottom edge: a chip at x 10, y 8, 60 wide and
    // 24 high gives (40, 28).
    showChipMenu(*this, chip, {frame.x + frame.width / 2, frame.y + frame.height - 4});
}

Button* EditTagListView::selectedChip() const {
    for (Button* chip : chips()) {
        if (chip->isSelected()) {
            return chip;
        }
    }
    return nullptr;
}

// Text still in the field when it loses focus is submitted as if Return had been pressed.
void EditTagListView::textFieldDidEndEditing(pf::ui::TextField& field) {
    std::string text = field.text();
    if (!text.empty()) {
        submitTag(text);
    }
}

bool EditTagListView::shouldChangeCharactersInRange(pf::ui::TextField& field, pf::Range range,
                                                    const std::string& replacement) {
    // The field still holds the old text here, so the edit is tried on a copy and the host filters
    // by the result: "ca" with "t" inserted at 2 gives "cat".
    std::string text = field.text();
    // The range counts UTF-16 units and the string holds bytes, so it must be converted; if that
    // fails, the host gets the text unchanged.
    if (auto bytes = pf::UTF16::byteRange(text, range)) {
        text.replace(bytes->location, bytes->length, replacement);
    }
    if (TagListDelegate* host = delegate_) {
        host->showFilterForTag(text);
    }
    return true;
}

bool EditTagListView::textFieldShouldReturn(pf::ui::TextField& field) {
    std::string text = field.text();
    if (!text.empty()) {
        submitTag(text);
    }
    // Focus is not given up here, so a further tag can be typed straight away.
    return false;
}

void EditTagListView::chipMenuChose(const std::string& tag, long index) {
    if (TagListDelegate* host = delegate_) {
        // Every index but 0 deletes the tag, so a further menu item would need a case of its own
        // here.
        if (index == 0) {
            host->showAllWithTag(tag);
        } else {
            host->deleteTag(tag);
        }
    }
}

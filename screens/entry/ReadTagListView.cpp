/*
 * Lays an entry's tags out as wrapping rows of chips, rebuilt from scratch when the tags are set
 * or the view is laid out. renderTags places the chips and marks each one's view tag as first or
 * later row; updateTagsState reads those marks to hide the later rows. Taps on the more-tags
 * button and menu choices go to the delegate, and the view changes neither its tags nor its state
 * until the host calls back.
 */
#include "screens/entry/ReadTagListView.h"

#include <algorithm>
#include <optional>

#include "VLCore/CoreData/VLTag.h"
#include "platform/ui/Font.h"
#include "platform/ui/Image.h"
#include "screens/entry/TagChipButton.h"

using pf::Rect;
using pf::ui::Button;

ReadTagListView::ReadTagListView(const Rect& frame) : View(frame) {}

ReadTagListView::~ReadTagListView() = default;

// A null tag is kept and gets a chip with an empty title.
void ReadTagListView::updateDisplayedTags(Tags tags) {
    tagsList_ = std::move(tags);
    renderTags();
}

// Changes visibility only: nothing is laid out again and totalViewHeight() stays the same.
void ReadTagListView::setShowAllTags(bool showAll) {
    showAllTags_ = showAll;
    updateTagsState();
}

// Recognises chips by their view tag, which also makes the cast valid. They come in tag order
// because renderTags adds them in that order.
std::vector<Button*> ReadTagListView::chips() const {
    std::vector<Button*> found;
    for (const auto& view : subviews()) {
        if (view->tag() == kFirstRowTag || view->tag() == kLaterRowTag) {
            found.push_back(static_cast<Button*>(view.get()));
        }
    }
    return found;
}

// A new width changes where the rows break, so everything is placed again.
void ReadTagListView::layoutSubviews() {
    renderTags();
}

void ReadTagListView::renderTags() {
    // 1. Everything goes; a chip whose menu is open is selected again when its tag is still
    // in the same place, so that the menu's choice still finds it.
    std::optional<size_t> selected;
    std::string selectedTitle;
    std::vector<Button*> before = chips();
    for (size_t i = 0; i < before.size(); ++i) {
        if (before[i]->isSelected()) {
            selected = i;
            selectedTitle = before[i]->currentTitle();
        }
    }
    // Walks a copy, since each removal changes the list of subviews.
    std::vector<std::shared_ptr<View>> old = subviews();
    for (const auto& view : old) {
        view->removeFromSuperview();
    }
    moreButton_.reset();

    // 2.
    const double width = bounds().width;
    // Room for the more-tags button is held back until the first wrap; later rows use the full
    // width. At width 320, usable is 282.5: of three 100-wide chips the third would end at 309, so
    // it moves to x 0, y 30, and the height becomes 59.
    double usable = width - (kMoreWidth + kChipGap);
    const pf::ui::Font font = pf::ui::Font::fontWithName("HelveticaNeue", 10);
    double height = 0;
    Rect last;
    for (size_t i = 0; i < tagsList_.size(); ++i) {
        // 3.
        std::string name = tagsList_[i] ? tagsList_[i]->name().value_or(std::string()) : "";
        double chipWidth =
            pf::ui::sizeWithFont(name, font, {usable, 1500}, pf::ui::LineBreakMode::TailTruncation)
                .width +
            kChipPadding;
        Rect frame{0, 1, chipWidth, kChipHeight};
        if (i == 0) {
            height = kRowHeight;
        } else {
            frame.x = last.x + last.width + kChipGap;
            frame.y = last.y;
        }
        if (frame.x + frame.width > usable) {
            if (!moreButton_) {
                moreButton_ = std::make_shared<Button>(
                    Rect{width - kMoreWidth, frame.y, kMoreWidth, kChipHeight},
                    pf::ui::ButtonType::Custom);
                moreButton_->setBackgroundImage(pf::ui::Image::imageNamed("read-tags-more.png"));
                moreButton_->addTarget(
                    this, [this](pf::ui::Control&, unsigned) { toggleAllTags(); },
                    pf::ui::kControlEventTouchDown);
                addSubview(moreButton_);
                usable = width;
            }
            frame.x = 0;
            frame.y += kChipHeight;
            height += kChipHeight;
        }
        auto chip = std::make_shared<TagChipButton>(frame, name, TagChipButton::readStyle());
        // The exact comparison works because first-row chips copy y unchanged from the chip
        // before.
        chip->setTag(frame.y == 1 ? kFirstRowTag : kLaterRowTag);
        chip->setSelected(selected == i && name == selectedTitle);
        // The handler is stored in the chip itself, so a strong reference would keep the chip
        // alive forever.
        std::weak_ptr<Button> weakChip = chip;
        chip->addTarget(
            this,
            [this, weakChip](pf::ui::Control&, unsigned) {
                if (auto held = weakChip.lock()) {
                    loadTagMenu(*held);
                }
            },
            pf::ui::kControlEventTouchUpInside);
        addSubview(chip);
        last = frame;
    }
    // 4.
    totalViewHeight_ = std::max(kRowHeight, height);
    updateTagsState();
}

void ReadTagListView::updateTagsState() {
    for (const auto& view : subviews()) {
        if (view->tag() == kLaterRowTag) {
            view->setHidden(!showAllTags_);
        }
    }
}

void ReadTagListView::toggleAllTags() {
    if (ReadTagListDelegate* host = delegate_) {
        host->toggleTagsList(!showAllTags_);
    }
}

// The menu points 4 above the chip's top centre: a 100-wide chip at x 104.5, y 1 gives (154.5,
// -3).
void ReadTagListView::loadTagMenu(Button& chip) {
    Rect frame = chip.frame();
    showChipMenu(*this, chip, {frame.x + frame.width / 2, frame.y - 4});
}

Button* ReadTagListView::selectedChip() const {
    for (const auto& view : subviews()) {
        if (auto* control = dynamic_cast<Button*>(view.get()); control && control->isSelected()) {
            return control;
        }
    }
    return nullptr;
}

// Every index but 0 deletes the tag, so an item added to the menu needs its own case here.
void ReadTagListView::chipMenuChose(const std::string& tag, long index) {
    if (ReadTagListDelegate* host = delegate_) {
        if (index == 0) {
            host->showAllWithTag(tag);
        } else {
            host->deleteTag(tag);
        }
    }
}

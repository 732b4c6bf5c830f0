// The editor's tag strip: the chips above the first line of text, revealed by pulling the text
// down or by the tags button; the editor as the strip's delegate (adding and removing tags,
// the tag selection sheet, a tag's entries); the tags button; pulling and flicking.
#include <algorithm>

#include "VLCore/Model/VLJournalEntryFile.h"
#include "app/shell/SoundsManager.h"
#include "app/shell/VorlinAppDelegate.h"
#include "platform/foundation/UTF16.h"
#include "platform/ui/Animation.h"
#include "platform/ui/Device.h"
#include "platform/ui/NavigationController.h"
#include "platform/ui/SplitViewController.h"
#include "screens/entry/CaseInsensitiveStrings.h"
#include "screens/entry/EntryEditController.h"
#include "screens/entry/EntryEditTagCompletion.h"
#include "screens/entry/TagSelectionViewController.h"
#include "widgets/VLNavigationController.h"

using pf::Rect;

namespace {

constexpr double kStripAnimationSeconds = 0.25;
// A flick faster than this (points per millisecond, upwards) closes the strip.
constexpr double kStripCloseFlickVelocity = 1;

std::vector<std::string> stripTagsOf(const VLJournalEntryFile* file) {
    if (!file || !file->tags()) {
        return {};
    }
    return *file->tags();
}

}  // namespace

void EntryEditController::buildTagStrip() {
    if (!tagsView) {
        // In line with the text, not against the window's edge.
        const double margin = pf::ui::TextView::kTextPadding;
        tagsView = std::make_shared<EditTagListView>(
            Rect{margin, 0, entryField->bounds().width - 2 * margin, 37});
        tagsView->setAutoresizingMask(pf::ui::kFlexibleWidth);
    }
    tagsView->setHidden(true);
    tagsView->setDelegate(this);
    if (tagsView->superview() != entryField.get()) {
        // Above the text, revealed by pulling it down.
        Rect frame = tagsView->frame();
        frame.y = -frame.height;
        tagsView->setFrame(frame);
        entryField->addSubview(tagsView);
    }
    // The text can be pulled down however short it is.
    entryField->alwaysBounceVertical = true;
    completion_ = std::make_shared<EntryEditTagCompletion>(*this);
    autoCompleteTable->rowHeight = EntryEditTagCompletion::kRowHeight;
    autoCompleteTable->setDataSource(completion_.get());
    autoCompleteTable->setDelegate(completion_.get());
}

// ---- the strip's delegate ----

void EntryEditController::createTag(const std::string& name) {
    const std::string trimmed = pf::UTF16::trimWhitespaceAndNewlines(name);
    if (!trimmed.empty()) {
        noteUserAction();  // white space alone is no tag the person gave
    }
    if (!trimmed.empty() && entryFile_) {
        std::vector<std::string> tags = stripTagsOf(entryFile_.get());
        if (!indexOfCaseInsensitiveString(tags, trimmed)) {
            tags.push_back(trimmed);
            entryFile_->setTags(tags);
            tagsView->updateDisplayedTags(tags);
        }
    }
    updateTagsBtn();
    adjustViewInsets();
}

void EntryEditController::deleteTag(const std::string& name) {
    noteUserAction();
    if (!name.empty() && entryFile_) {
        std::vector<std::string> tags = stripTagsOf(entryFile_.get());
        if (std::find(tags.begin(), tags.end(), name) != tags.end()) {
            std::erase(tags, name);
            // An entry without tags has none at all, not an empty list.
            entryFile_->setTags(tags.empty() ? std::nullopt : std::optional(tags));
            tagsView->updateDisplayedTags(tags);
        }
    }
    updateTagsBtn();
    adjustViewInsets();
}

void EntryEditController::showFilterForTag(const std::string& text) {
    const Rect strip = tagsView->frame();
    updateAutoCompleteResultsForTagText(text, false,
                                        {strip.x, strip.y + strip.height - 34, strip.width, 34});
}

void EntryEditController::presentTagSelection() {
    auto* app = VorlinAppDelegate::shared();
    pf::ui::ViewController* presenter = nullptr;
    if (app) {
        presenter = pf::ui::Device::isPad()
                        ? static_cast<pf::ui::ViewController*>(app->splitViewController().get())
                        : app->navigationController().get();
    }
    if (!presenter || !entryFile_) {
        return;
    }
    SoundsManager::playEditLocationDate();
    auto selection = TagSelectionViewController::initWithEntryFile(entryFile_);
    tagSelectionInProgress_ = true;
    std::weak_ptr<pf::ui::ViewController> weak = weak_from_this();
    selection->viewDidDisappearHandler = [weak, this](bool) {
        if (!weak.lock()) {
            return;
        }
        tagSelectionInProgress_ = false;
        // The sheet wrote its ticks onto the entry on disk: the editor takes them in.
        takeOutsideChange();
        tagsView->updateDisplayedTags(stripTagsOf(entryFile_.get()));
        updateTagsBtn();
        adjustViewInsets();
        tagsView->addFocusToInputField();
    };
    auto navigation = VLNavigationController::initWithRootViewController(selection);
    navigation->modalPresentationStyle = pf::ui::ModalPresentationStyle::FormSheet;
    navigation->modalTransitionStyle = pf::ui::ModalTransitionStyle::CoverVertical;
    presenter->presentViewController(navigation, true);
}

// ---- the tags button ----

void EntryEditController::updateTagsBtn() {
    if (!editTagsBtn) {
        return;
    }
    editTagsBtn->setSelected(tagsViewVisible_);
    const size_t count = entryFile_ ? stripTagsOf(entryFile_.get()).size() : 0;
    pf::ui::EdgeInsets image, title;
    if (count > 0) {
        editTagsBtn->setTitle(count > 99 ? "99+" : std::to_string(count));
        editTagsBtn->setImage(pf::ui::Image::imageNamed("tags-icon-blue.png"));
        image.left = -5;
        title.right = -5;
    } else {
        editTagsBtn->setTitle("");
        editTagsBtn->setImage(
            pf::ui::Image::imageNamed(tagsViewVisible_ ? "tags-icon-dark.png" : "tags-icon.png"));
    }
    editTagsBtn->setImageEdgeInsets(image);
    editTagsBtn->setTitleEdgeInsets(title);
}

void EntryEditController::scrollToTagsView() {
    if (!tagsView || !entryField) {
        return;
    }
    if (tagsView->hasFocusOnInputField()) {
        closeTagStrip(true, true);
        entryField->scrollRangeToVisible(entryField->selectedRange());
        return;
    }
    tagsView->addFocusToInputField();
    const double above = -tagsView->frame().y;
    const double y = -std::min(entryField->frame().height, above);
    pf::ui::Animation::animate(kStripAnimationSeconds, [&] {
        entryField->setContentOffset({entryField->contentOffset().x, y});
        setTagsViewVisible(true);
    });
}

// ---- visibility and insets ----

void EntryEditController::setTagsViewVisible(bool visible) {
    tagsViewVisible_ = visible;
    updateInsetsForTagView();
    if (visible) {
        tagsView->addFocusToInputField();
    } else {
        unpinAutoCompleteTable();
        entryField->becomeFirstResponder();
    }
    updateTagsBtn();
}

void EntryEditController::closeTagStrip(bool animated, bool focusText) {
    auto close = [&] {
        if (focusText) {
            setTagsViewVisible(false);
        } else {
            // The text view is becoming first responder already.
            tagsViewVisible_ = false;
            updateInsetsForTagView();
            unpinAutoCompleteTable();
            updateTagsBtn();
        }
        // What showed the strip goes back under the top inset with it.
        const double top = -getTextTopPadding();
        if (entryField->contentOffset().y < top) {
            entryField->setContentOffset({entryField->contentOffset().x, top});
        }
    };
    pf::ui::Animation::animate(animated ? kStripAnimationSeconds : 0, close);
}

void EntryEditController::closeTagStripForFinalSave() {
    if (!tagsView) {
        return;
    }
    if (tagsView->hasFocusOnInputField()) {
        tagsView->removeFocusOnInputField();  // text left in the field becomes a tag
    }
    if (tagsViewVisible_) {
        closeTagStrip(false, true);
    }
}

void EntryEditController::commitTypedTag() {
    // Also white space alone: it goes from the field, and adds nothing.
    if (tagsView && !tagsView->tagInputView().text().empty()) {
        tagsView->submitTag(tagsView->tagInputView().text());
    }
}

void EntryEditController::updateInsetsForTagView() {
    if (!entryField) {
        return;
    }
    const Metrics m = metrics();
    pf::ui::EdgeInsets insets = entryField->contentInset();
    insets.top = m.topInset + (tagsViewVisible_ && tagsView ? tagsView->frame().height : 0);
    insets.bottom = isFullscreen_ ? m.bottomInsetFullScreen : m.bottomInset;
    entryField->setContentInset(insets);
}

void EntryEditController::placeTableUnderStrip() {
    const Rect bounds = view().bounds();
    const double keyboardTop = currentKeyboardTop();
    const double bottom = keyboardTop > 0 ? keyboardTop : bounds.height;
    const Rect strip = tagsView->convertRectToView(tagsView->bounds(), &view());
    const double y = strip.y + strip.height;
    // Across the editor's own width: the table is the root view's subview.
    autoCompleteTable->setFrame({bounds.x, y, bounds.width, std::max(0.0, bottom - y)});
}

void EntryEditController::adjustViewInsets() {
    if (!entryField) {
        return;
    }
    if (tagsView && tagsView->superview()) {
        const double height = tagsView->totalViewHeight();
        Rect frame = tagsView->frame();
        frame.y = -(getTextTopPadding() + height);
        frame.height = height;
        tagsView->setFrame(frame);
        tagsView->setHidden(false);
    }
    // A table hanging under the caret stays there; otherwise it waits under the strip.
    if (pinnedRect_ != Rect{}) {
        positionAutoCompleteTable();
    } else if (tagsView) {
        placeTableUnderStrip();
    }
    updateInsetsForTagView();
    const double top = -entryField->contentInset().top;
    if (tagsViewVisible_ && entryField->contentOffset().y > top) {
        entryField->setContentOffset({0, top});
    }
}

// ---- pulling the text ----

void EntryEditController::textViewScrolled() {
    if (isDragging_ && !tagsViewVisible_ && entryField->contentOffset().y < -getTextTopPadding()) {
        const pf::Point offset = entryField->contentOffset();
        setTagsViewVisible(true);
        entryField->setContentOffset(offset);
    }
    if (!autoCompleteTable->isHidden()) {
        positionAutoCompleteTable();
    }
}

void EntryEditController::scrollViewWillBeginDragging(pf::ui::ScrollView& scroll) {
    if (&scroll == entryField.get()) {
        isDragging_ = true;
    }
}

void EntryEditController::scrollViewWillEndDragging(pf::ui::ScrollView& scroll, pf::Point velocity,
                                                    pf::Point* target) {
    if (&scroll != entryField.get() || velocity.y <= kStripCloseFlickVelocity ||
        !tagsViewVisible_ || !autoCompleteTable->isHidden()) {
        return;
    }
    const pf::Point rest{0, -getTextTopPadding()};
    pf::ui::Animation::animate(kStripAnimationSeconds, [&] {
        setTagsViewVisible(false);
        entryField->setContentOffset(rest);
    });
    if (target) {
        *target = rest;
    }
}

void EntryEditController::scrollViewDidEndDragging(pf::ui::ScrollView& scroll, bool decelerate) {
    if (&scroll != entryField.get()) {
        return;
    }
    isDragging_ = false;
    if (!decelerate) {
        scrollViewDidEndDecelerating(scroll);
    }
}

void EntryEditController::scrollViewDidEndDecelerating(pf::ui::ScrollView& scroll) {
    if (&scroll != entryField.get()) {
        return;
    }
    // The strip scrolled out of sight closes.
    if (tagsViewVisible_ && autoCompleteTable->isHidden() &&
        entryField->contentOffset().y >= -getTextTopPadding()) {
        setTagsViewVisible(false);
    }
}

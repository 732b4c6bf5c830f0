// The expansion proxy of a text control. Installed as a text view's delegate, it passes every
// text-view and scroll-view call on to the next delegate (SNXDelegateControllerForwarding.cpp),
// so that the host hears them as if it were the delegate itself. This part also holds what
// expanding a snippet needs: the chain of snippets being formatted, and the macro engine that
// turns a snippet's text into its expansion (dates with shifts and patterns, the clipboard,
// other snippets, the case of what was typed, the cursor marker). Main thread only.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "kits/snippets/SNXSnippet.h"
#include "platform/foundation/Date.h"
#include "platform/foundation/Range.h"
#include "platform/foundation/Value.h"
#include "platform/ui/TextView.h"
#include "platform/ui/WeakDelegate.h"

namespace snx {

class SNXDelegateController : public pf::ui::TextViewDelegate {
  public:
    // What the typed abbreviation does to the expansion's case.
    enum CaseConversion { kCaseNone = 0, kCaseUpper = 1, kCaseFirstUpper = 2, kCaseFirstLower = 3 };

    SNXDelegateController();
    ~SNXDelegateController() override;
    SNXDelegateController(const SNXDelegateController&) = delete;
    SNXDelegateController& operator=(const SNXDelegateController&) = delete;

    // The delegate every call is passed on to; not owned, and null once it has gone.
    void setNextDelegate(pf::ui::TextViewDelegate* next) { nextDelegate_ = next; }
    pf::ui::TextViewDelegate* nextDelegate() const { return nextDelegate_.get(); }

    // pf::ui::TextViewDelegate, each passed on unchanged. Without a next delegate the answers
    // are the platform's defaults.
    bool textViewShouldBeginEditing(pf::ui::TextView& view) override;
    bool textViewShouldEndEditing(pf::ui::TextView& view) override;
    void textViewDidBeginEditing(pf::ui::TextView& view) override;
    void textViewDidEndEditing(pf::ui::TextView& view) override;
    bool shouldChangeTextInRange(pf::ui::TextView& view, pf::Range range,
                                 const std::string& replacement) override;
    void textViewDidChange(pf::ui::TextView& view) override;
    void textViewDidChangeSelection(pf::ui::TextView& view) override;

    // pf::ui::ScrollViewDelegate, each passed on unchanged.
    void scrollViewDidScroll(pf::ui::ScrollView& view) override;
    void scrollViewWillBeginDragging(pf::ui::ScrollView& view) override;
    void scrollViewWillEndDragging(pf::ui::ScrollView& view, pf::Point velocity,
                                   pf::Point* targetContentOffset) override;
    void scrollViewDidEndDragging(pf::ui::ScrollView& view, bool decelerate) override;
    void scrollViewWillBeginDecelerating(pf::ui::ScrollView& view) override;
    void scrollViewDidEndDecelerating(pf::ui::ScrollView& view) override;
    void scrollViewDidEndScrollingAnimation(pf::ui::ScrollView& view) override;
    bool scrollViewShouldScrollToTop(pf::ui::ScrollView& view) override;
    void scrollViewDidScrollToTop(pf::ui::ScrollView& view) override;
    pf::ui::View* viewForZoomingInScrollView(pf::ui::ScrollView& view) override;
    void scrollViewWillBeginZooming(pf::ui::ScrollView& view, pf::ui::View* zoomed) override;
    void scrollViewDidZoom(pf::ui::ScrollView& view) override;
    void scrollViewDidEndZooming(pf::ui::ScrollView& view, pf::ui::View* zoomed,
                                 double scale) override;

    // The host's return to the foreground: the store's settings are read and loaded again
    // unless the settings-updated date says they are current.
    void willEnterForeground();

    // Snippets being formatted, outermost first; guards nested snippets against loops.
    const std::vector<SNXSnippet::Ptr>& linkChain() const { return linkChain_; }
    void clearLinkChain() { linkChain_.clear(); }

    // Formats one snippet's text in place. `cursorPosition`, when given, receives the index
    // (UTF-16 units) where the first "%|" stood, or Range::kNotFound. A snippet already in the
    // chain formats to "".
    void formatPlainText(std::string& plainText, std::optional<pf::Value::Data>* formattedText,
                         size_t* cursorPosition, const SNXSnippet::Ptr& snippet,
                         const std::string& abbreviation, int32_t abbreviationMode);

    // The scan: replaces the macros of `text` for `date`, then converts the case. `locale` is
    // the user-defaults dictionary the callers pass; the scan does not read it.
    void teReplace(std::u16string& text, pf::Date date, const pf::Value& locale,
                   int caseConversionMode);
    void teReplace(std::string& text, pf::Date date, const pf::Value& locale,
                   int caseConversionMode);

    // Replaces every `code` in `text` by `date` formatted with `pattern`; false when the text
    // holds no code or the pattern cannot be formatted.
    static bool replaceOldDateFormat(std::u16string_view code, const std::string& pattern,
                                     std::u16string& text, pf::Date date);

    // The case conversion for typed abbreviation `abbreviation` of a snippet text `text`.
    static int caseConversionFor(const std::string& text, const std::string& abbreviation,
                                 int32_t abbreviationMode);

    // The key-log state the proxy keeps between changes.
    std::optional<std::string> keyLog;
    pf::Range lastRange{pf::Range::kNotFound, 0};
    bool provideUndoSupport = true;

    // Nested snippets one outermost expansion may still take in.
    static constexpr int kNestedBudget = 256;

  private:
    std::u16string expandNested(const std::u16string& abbreviation, bool* found);

    pf::ui::WeakDelegate<pf::ui::TextViewDelegate> nextDelegate_;
    std::vector<SNXSnippet::Ptr> linkChain_;
    int nestedBudget_ = kNestedBudget;
};

}  // namespace snx

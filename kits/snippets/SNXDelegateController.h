// The expansion proxy of a text control. Installed as the delegate of a text view, text field,
// search bar or web view, it watches what is typed, keeps a log of the characters typed since
// the last interruption and, when the log ends in a snippet's abbreviation, replaces the
// abbreviation by the expanded snippet under one undo step. Every call it does not consume
// reaches the next delegate unchanged (SNXDelegateControllerForwarding.cpp). The control kinds
// live in files of their own: SNXDelegateControllerTextView.cpp, ...TextField.cpp,
// ...SearchBar.cpp and ...Web.cpp. This part also holds the macro engine that turns a
// snippet's text into its expansion. Main thread only.
#pragma once

#include <cstddef>
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "kits/snippets/SNXSnippet.h"
#include "platform/foundation/Date.h"
#include "platform/foundation/Range.h"
#include "platform/foundation/Value.h"
#include "platform/ui/SearchBar.h"
#include "platform/ui/TextField.h"
#include "platform/ui/TextView.h"
#include "platform/ui/WeakDelegate.h"
#include "platform/ui/web/WebView.h"

namespace snx {

class SNXDelegateController : public pf::ui::TextViewDelegate,
                              public pf::ui::TextFieldDelegate,
                              public pf::ui::SearchBarDelegate,
                              public pf::ui::WebViewDelegate {
  public:
    // What the typed abbreviation does to the expansion's case.
    enum CaseConversion { kCaseNone = 0, kCaseUpper = 1, kCaseFirstUpper = 2, kCaseFirstLower = 3 };

    // Inserted text this long (UTF-16 units) is a paste or dictation: never logged.
    static constexpr size_t kBypassLength = 20;

    SNXDelegateController();
    ~SNXDelegateController() override;
    SNXDelegateController(const SNXDelegateController&) = delete;
    SNXDelegateController& operator=(const SNXDelegateController&) = delete;

    // The delegate every call is passed on to; not owned, and null once it has gone. It
    // answers for each delegate interface it implements; for the others the platform's
    // defaults answer.
    template <class Delegate>
    void setNextDelegate(Delegate* next) {
        next_.identity = next;
        next_.scrollView = dynamic_cast<pf::ui::ScrollViewDelegate*>(next);
        next_.textView = dynamic_cast<pf::ui::TextViewDelegate*>(next);
        next_.textField = dynamic_cast<pf::ui::TextFieldDelegate*>(next);
        next_.searchBar = dynamic_cast<pf::ui::SearchBarDelegate*>(next);
        next_.webView = dynamic_cast<pf::ui::WebViewDelegate*>(next);
        next_.token = next ? static_cast<const pf::ui::DelegateLiveness&>(*next).livenessToken()
                           : std::weak_ptr<const void>();
    }
    void setNextDelegate(std::nullptr_t) { next_ = {}; }
    pf::ui::DelegateLiveness* nextDelegate() const { return next_.live(next_.identity); }
    pf::ui::ScrollViewDelegate* nextScrollViewDelegate() const {
        return next_.live(next_.scrollView);
    }
    pf::ui::TextViewDelegate* nextTextViewDelegate() const { return next_.live(next_.textView); }
    pf::ui::TextFieldDelegate* nextTextFieldDelegate() const { return next_.live(next_.textField); }
    pf::ui::SearchBarDelegate* nextSearchBarDelegate() const { return next_.live(next_.searchBar); }
    pf::ui::WebViewDelegate* nextWebViewDelegate() const { return next_.live(next_.webView); }

    // The class-wide switch: off, abbreviations are still found but never expanded.
    static void setExpansionEnabled(bool enabled);
    static bool expansionEnabled();
    // Whether the snippet application is there to open ("snippad://").
    static bool isSnipPadInstalled();
    // Whether the snippet application published its settings (a non-empty text).
    static bool snippetsAreShared();

    // The store's settings, as the proxy reads them.
    pf::Value settings();
    std::optional<pf::Value> valueForSetting(const std::string& key);
    bool boolForSetting(const std::string& key);

    // Run at every begin-editing and page load: the case switch, an empty key log, the first
    // settings load of this proxy.
    void initController();
    void clearKeyLog();
    void resetKeyLog();

    // Looks the whole key log up; on a hit gives the snippet and answers its expansion (empty
    // when expansion is off or the snippet has no text). `cursorPosition` receives the
    // cursor's distance (UTF-16 units) from the end of the expansion, or Range::kNotFound.
    std::optional<std::string> handleAbbreviation(const std::string& keyLog,
                                                  SNXSnippet::Ptr* snippet, size_t* cursorPosition);
    // The expansion of `snippet` for the typed `abbreviation`, or nullopt for an empty text.
    std::optional<std::string> pasteSnippet(const SNXSnippet::Ptr& snippet,
                                            const std::string& abbreviation,
                                            int32_t abbreviationMode, int replacementMode,
                                            size_t* cursorPosition);
    // Notes the expansion in the host's usage records, when it supplied them.
    void updateStats(const SNXSnippet::Ptr& snippet);

    // The host's return to the foreground: the store's settings are read and loaded again
    // unless the settings-updated date says they are current.
    void willEnterForeground();

    // The replacement setters (one undo step named "SnipPad" each; undoing registers the
    // redo). Ranges in UTF-16 units of `text`.
    void setTextView(pf::ui::TextView& view, std::u16string text, pf::Range oldRange,
                     const std::u16string& oldText, pf::Range newRange,
                     const std::u16string& newText);
    void setTextField(pf::ui::TextField& field, std::u16string text, pf::Range oldRange,
                      const std::u16string& oldText, pf::Range newRange,
                      const std::u16string& newText);
    void setSearchBar(pf::ui::SearchBar& bar, std::u16string text, pf::Range oldRange,
                      const std::u16string& oldText, pf::Range newRange,
                      const std::u16string& newText);

    // pf::ui::TextViewDelegate.
    bool textViewShouldBeginEditing(pf::ui::TextView& view) override;
    bool textViewShouldEndEditing(pf::ui::TextView& view) override;
    void textViewDidBeginEditing(pf::ui::TextView& view) override;
    void textViewDidEndEditing(pf::ui::TextView& view) override;
    bool shouldChangeTextInRange(pf::ui::TextView& view, pf::Range range,
                                 const std::string& replacement) override;
    void textViewDidChange(pf::ui::TextView& view) override;
    void textViewDidChangeSelection(pf::ui::TextView& view) override;

    // pf::ui::ScrollViewDelegate.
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

    // pf::ui::TextFieldDelegate.
    bool textFieldShouldBeginEditing(pf::ui::TextField& field) override;
    void textFieldDidBeginEditing(pf::ui::TextField& field) override;
    bool textFieldShouldEndEditing(pf::ui::TextField& field) override;
    void textFieldDidEndEditing(pf::ui::TextField& field) override;
    bool shouldChangeCharactersInRange(pf::ui::TextField& field, pf::Range range,
                                       const std::string& replacement) override;
    bool textFieldShouldClear(pf::ui::TextField& field) override;
    bool textFieldShouldReturn(pf::ui::TextField& field) override;

    // pf::ui::SearchBarDelegate.
    bool searchBarShouldBeginEditing(pf::ui::SearchBar& bar) override;
    void searchBarTextDidBeginEditing(pf::ui::SearchBar& bar) override;
    bool searchBarShouldEndEditing(pf::ui::SearchBar& bar) override;
    void searchBarTextDidEndEditing(pf::ui::SearchBar& bar) override;
    void searchBarTextDidChange(pf::ui::SearchBar& bar, const std::string& text) override;
    bool shouldChangeTextInRange(pf::ui::SearchBar& bar, pf::Range range,
                                 const std::string& replacement) override;
    void searchBarSearchButtonClicked(pf::ui::SearchBar& bar) override;
    void searchBarCancelButtonClicked(pf::ui::SearchBar& bar) override;

    // pf::ui::WebViewDelegate.
    bool shouldStartLoadWithRequest(pf::ui::WebView& view, const pf::URLRequest& request,
                                    pf::ui::WebViewNavigationType type) override;
    void webViewDidStartLoad(pf::ui::WebView& view) override;
    void webViewDidFinishLoad(pf::ui::WebView& view) override;
    void didFailLoadWithError(pf::ui::WebView& view, const pf::Error& error) override;

    // The web pages' kit URL scheme, "x-<prefix>.snippad", and the current load's token (the
    // host of every kit URL the page may send; empty before the first load).
    static std::string webScheme();
    const std::string& webToken() const { return webToken_; }
    // The script evaluated in each loaded page, for the kit URLs of `token`.
    static std::string webScript(const std::string& token);

    // Snippets being formatted, outermost first; guards nested snippets against loops. None
    // until the first begin-editing.
    const std::vector<SNXSnippet::Ptr>& linkChain() const { return linkChain_; }
    bool hasLinkChain() const { return hasLinkChain_; }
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

    // The key-log state the proxy keeps between changes: the characters typed since the last
    // reset (none before the first), and the last change seen (location Range::kNotFound
    // when none was seen since the last reset).
    std::optional<std::string> keyLog;
    pf::Range lastRange{pf::Range::kNotFound, 0};
    // When set, expansions are registered with the control's undo manager.
    bool provideUndoSupport = true;
    // Snippet identifier to the last expansion's date, and to the number of expansions;
    // kept only when the host supplies them.
    std::optional<std::map<std::string, pf::Date>> lastUsed;
    std::optional<std::map<std::string, int64_t>> useCount;

    // Nested snippets one outermost expansion may still take in.
    static constexpr int kNestedBudget = 256;

  private:
    struct Next {
        pf::ui::DelegateLiveness* identity = nullptr;
        pf::ui::ScrollViewDelegate* scrollView = nullptr;
        pf::ui::TextViewDelegate* textView = nullptr;
        pf::ui::TextFieldDelegate* textField = nullptr;
        pf::ui::SearchBarDelegate* searchBar = nullptr;
        pf::ui::WebViewDelegate* webView = nullptr;
        std::weak_ptr<const void> token;
        template <class T>
        T* live(T* p) const {
            return token.expired() ? nullptr : p;
        }
    };
    // The control a typed change is made in, as the shared steps of fields, search bars and
    // text views see it.
    struct Change;
    // Steps shared by the three text controls: nullopt lets the change through to the next
    // delegate, else the call is consumed with that answer.
    std::optional<bool> expandTyped(Change& change);
    // Fields and search bars: a typed change, and the replacement setter with its undo step.
    template <class Control>
    bool shouldChangeLine(Control& control, pf::Range range, const std::string& replacement);
    template <class Control>
    void setLine(Control& control, std::u16string text, pf::Range oldRange,
                 const std::u16string& oldText, pf::Range newRange, const std::u16string& newText);
    std::optional<bool> lookUpTyped(Change& change);
    // The last character goes (both halves of a surrogate pair).
    static void dropLastCharacter(std::string& log);
    std::u16string typedAbbreviation(const std::string& keyLog, const SNXSnippet::Ptr& s) const;
    void playSoundIfWanted();
    std::u16string expandNested(const std::u16string& abbreviation, bool* found);

    Next next_;
    std::vector<SNXSnippet::Ptr> linkChain_;
    bool hasLinkChain_ = false;
    int nestedBudget_ = kNestedBudget;
    // Where a text view's caret lands after the change last let through: that one selection
    // report keeps the key log.
    size_t expectedCaret_ = pf::Range::kNotFound;
    std::string webToken_;
};

}  // namespace snx

// The expansion proxy of a text control. This part holds what expanding a snippet needs: the
// chain of snippets being formatted, and the macro engine that turns a snippet's text into
// its expansion (dates with shifts and patterns, the clipboard, other snippets, the case of
// what was typed, the cursor marker). Main thread only.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "kits/snippets/SNXSnippet.h"
#include "platform/foundation/Date.h"
#include "platform/foundation/Range.h"
#include "platform/foundation/Value.h"

namespace snx {

class SNXDelegateController {
  public:
    // What the typed abbreviation does to the expansion's case.
    enum CaseConversion { kCaseNone = 0, kCaseUpper = 1, kCaseFirstUpper = 2, kCaseFirstLower = 3 };

    SNXDelegateController();
    ~SNXDelegateController();
    SNXDelegateController(const SNXDelegateController&) = delete;
    SNXDelegateController& operator=(const SNXDelegateController&) = delete;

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

    std::vector<SNXSnippet::Ptr> linkChain_;
    int nestedBudget_ = kNestedBudget;
};

}  // namespace snx

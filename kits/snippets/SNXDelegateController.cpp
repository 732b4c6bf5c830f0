#include "kits/snippets/SNXDelegateController.h"

#include "kits/snippets/SNXText.h"

namespace snx {

namespace {

// Nesting deeper than this, or more nested snippets than the budget in one expansion, leaves
// the placeholder as typed: a chain of distinct snippets must neither exhaust the stack nor
// double its text at every level.
constexpr size_t kMaxNesting = 32;

}  // namespace

int SNXDelegateController::caseConversionFor(const std::string& plainText,
                                             const std::string& abbreviation,
                                             int32_t abbreviationMode) {
    if (abbreviationMode != 2 || abbreviation.empty()) {
        return kCaseNone;
    }
    std::u16string textUnits = text::u16(plainText);
    if (textUnits != text::lowercase(textUnits)) {
        return kCaseNone;
    }
    std::u16string typed = text::u16(abbreviation);
    if (typed == text::uppercase(typed) && typed.size() > 1) {
        return kCaseUpper;
    }
    size_t firstLength = 1;
    text::codePointAt(typed, 0, &firstLength);
    std::u16string first = typed.substr(0, firstLength);
    // A digit or a punctuation mark counts as upper case here.
    return first == text::uppercase(first) ? kCaseFirstUpper : kCaseFirstLower;
}

void SNXDelegateController::formatPlainText(std::string& plainText,
                                            std::optional<pf::Value::Data>* formattedText,
                                            size_t* cursorPosition, const SNXSnippet::Ptr& snippet,
                                            const std::string& abbreviation,
                                            int32_t abbreviationMode) {
    bool inChain = false;
    for (const auto& link : linkChain_) {
        inChain = inChain || link.get() == snippet.get();
    }
    if (inChain || linkChain_.size() >= kMaxNesting) {
        // A snippet that includes itself, directly or through others, adds nothing inside.
        plainText.clear();
        if (formattedText) {
            formattedText->reset();
        }
        if (cursorPosition) {
            *cursorPosition = pf::Range::kNotFound;
        }
        return;
    }
    if (linkChain_.empty()) {
        nestedBudget_ = kNestedBudget;
    }
    linkChain_.push_back(snippet);
    int mode = caseConversionFor(plainText, abbreviation, abbreviationMode);
    // Each frame takes the clock, zone and locale afresh.
    std::u16string units = text::u16(plainText);
    teReplace(units, pf::Date::now(), pf::Value(), mode);
    size_t marker = units.find(u"%|");
    if (marker != std::u16string::npos) {
        units.erase(marker, 2);
    }
    if (cursorPosition) {
        *cursorPosition = marker == std::u16string::npos ? pf::Range::kNotFound : marker;
    }
    plainText = text::u8(units);
    linkChain_.pop_back();
}

}  // namespace snx

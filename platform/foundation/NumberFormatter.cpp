/*
 * Formats and parses decimal numbers for a locale through an ICU formatter. The object holds plain
 * settings, and the ICU handle is opened from them on first use and then kept. Every setter drops
 * the handle, so the next string() or number() call opens one with the new settings. When ICU
 * cannot open a formatter, formatting gives an empty string and parsing gives nullopt.
 */
#include "platform/foundation/NumberFormatter.h"

#include <unicode/unum.h>

#include "platform/foundation/ICUString.h"

namespace pf {
namespace {

void closeFormatter(void* f) {
    if (f) {
        unum_close(static_cast<UNumberFormat*>(f));
    }
}

}  // namespace

NumberFormatter::NumberFormatter() : NumberFormatter(Locale::current()) {}

NumberFormatter::NumberFormatter(Locale locale)
    : locale_(std::move(locale)), formatter_(nullptr, closeFormatter) {}

// The handle is not copied: two owners would close it twice. The copy opens its own when first
// used.
NumberFormatter::NumberFormatter(const NumberFormatter& other)
    : locale_(other.locale_),
      minimumFractionDigits_(other.minimumFractionDigits_),
      maximumFractionDigits_(other.maximumFractionDigits_),
      grouping_(other.grouping_),
      formatter_(nullptr, closeFormatter) {}

NumberFormatter& NumberFormatter::operator=(const NumberFormatter& other) {
    locale_ = other.locale_;
    minimumFractionDigits_ = other.minimumFractionDigits_;
    maximumFractionDigits_ = other.maximumFractionDigits_;
    grouping_ = other.grouping_;
    // The old handle was opened for the previous locale and settings, so it has to go.
    formatter_.reset();
    return *this;
}

NumberFormatter::~NumberFormatter() = default;

void NumberFormatter::setMinimumFractionDigits(int digits) {
    minimumFractionDigits_ = digits;
    formatter_.reset();
}

void NumberFormatter::setMaximumFractionDigits(int digits) {
    maximumFractionDigits_ = digits;
    formatter_.reset();
}

void NumberFormatter::setUsesGroupingSeparator(bool grouping) {
    grouping_ = grouping;
    formatter_.reset();
}

void* NumberFormatter::formatter() const {
    if (formatter_) {
        return formatter_.get();
    }
    UErrorCode status = U_ZERO_ERROR;
    UNumberFormat* f =
        unum_open(UNUM_DECIMAL, nullptr, 0, locale_.identifier().c_str(), nullptr, &status);
    // A failure is not remembered, so the next call tries to open the formatter again.
    if (U_FAILURE(status)) {
        return nullptr;
    }
    unum_setAttribute(f, UNUM_MIN_FRACTION_DIGITS, minimumFractionDigits_);
    unum_setAttribute(f, UNUM_MAX_FRACTION_DIGITS, maximumFractionDigits_);
    unum_setAttribute(f, UNUM_GROUPING_USED, grouping_);
    // Ties go to the even digit: with at most two fraction digits, 0.125 becomes 0.12 and 0.375
    // becomes 0.38.
    unum_setAttribute(f, UNUM_ROUNDING_MODE, UNUM_ROUND_HALFEVEN);
    formatter_.reset(f);
    return f;
}

std::string NumberFormatter::string(double value) const {
    auto* f = static_cast<UNumberFormat*>(formatter());
    if (!f) {
        return {};
    }
    return icu::readUChars([&](UChar* buffer, int32_t capacity, UErrorCode* status) {
        return unum_formatDouble(f, value, buffer, capacity, nullptr, status);
    });
}

// Kept apart from the double overload because a double cannot hold every 64-bit integer:
// 9007199254740993 would turn into 9007199254740992.
std::string NumberFormatter::string(int64_t value) const {
    auto* f = static_cast<UNumberFormat*>(formatter());
    if (!f) {
        return {};
    }
    return icu::readUChars([&](UChar* buffer, int32_t capacity, UErrorCode* status) {
        return unum_formatInt64(f, value, buffer, capacity, nullptr, status);
    });
}

std::optional<double> NumberFormatter::number(std::string_view text) const {
    auto* f = static_cast<UNumberFormat*>(formatter());
    if (!f || text.empty()) {
        return std::nullopt;
    }
    std::u16string chars = icu::toUChars(text);
    int32_t position = 0;
    UErrorCode status = U_ZERO_ERROR;
    double value = unum_parseDouble(f, icu::uchars(chars), icu::length(chars), &position, &status);
    // ICU stops at the first character it cannot use and still reports success, so the whole text
    // must have been consumed: "12abc" stops at position 2 of 5 and is rejected. Both numbers
    // count UTF-16 units, not the bytes of `text`.
    if (U_FAILURE(status) || position != icu::length(chars)) {
        return std::nullopt;
    }
    return value;
}

}  // namespace pf

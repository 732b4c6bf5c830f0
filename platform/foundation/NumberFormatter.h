// pf::NumberFormatter: decimal numbers as text in a locale (grouping, fraction digits),
// through ICU. One formatter per thread.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "platform/foundation/Locale.h"

namespace pf {

class NumberFormatter {
  public:
    // Decimal style in the current locale: grouping on, 0 to 3 fraction digits.
    NumberFormatter();
    explicit NumberFormatter(Locale locale);
    NumberFormatter(const NumberFormatter& other);
    NumberFormatter& operator=(const NumberFormatter& other);
    ~NumberFormatter();

    void setMinimumFractionDigits(int digits);
    void setMaximumFractionDigits(int digits);
    void setUsesGroupingSeparator(bool grouping);
    const Locale& locale() const { return locale_; }

    std::string string(double value) const;
    std::string string(int64_t value) const;
    // The whole text must be a number in the locale's form; nullopt otherwise.
    std::optional<double> number(std::string_view text) const;

  private:
    void* formatter() const;

    Locale locale_;
    int minimumFractionDigits_ = 0;
    int maximumFractionDigits_ = 3;
    bool grouping_ = true;
    mutable std::unique_ptr<void, void (*)(void*)> formatter_;
};

}  // namespace pf

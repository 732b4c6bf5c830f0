// VLByteCountFormatter: a byte count as display text ("1.5 KB"), with the number in the
// current locale's decimal style.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "platform/foundation/Value.h"

class VLByteCountFormatter {
  public:
    // The platform's count styles: file 0, memory 1, decimal 2, binary 3.
    enum CountStyle : int { kFile = 0, kMemory = 1, kDecimal = 2, kBinary = 3 };

    static std::string stringFromByteCount(int64_t byteCount, int countStyle);

    int countStyle() const { return countStyle_; }
    void setCountStyle(int style) { countStyle_ = style; }
    // Units of 1000 for count styles 2 and 3, else 1024.
    bool useDecimalStyle() const { return countStyle_ == kDecimal || countStyle_ == kBinary; }

    std::string stringFromByteCount(int64_t byteCount) const;
    // Numbers only (integers and reals); nullopt for any other value.
    std::optional<std::string> stringForObjectValue(const pf::Value& value) const;

  private:
    std::string format(double value) const;

    int countStyle_ = kFile;
};

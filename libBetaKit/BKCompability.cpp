// Numeric version comparison for the kit's screens.
#include "libBetaKit/BKCompability.h"

#include <cctype>
#include <string>

#include "platform/foundation/DeviceInfo.h"

namespace {

// The next number of a version text, skipping what is not a digit; false at the end.
bool nextNumber(std::string_view& text, unsigned long long& number) {
    size_t start = 0;
    while (start < text.size() && !std::isdigit(static_cast<unsigned char>(text[start]))) {
        ++start;
    }
    if (start == text.size()) {
        return false;
    }
    size_t end = start;
    number = 0;
    while (end < text.size() && std::isdigit(static_cast<unsigned char>(text[end]))) {
        number = number * 10 + static_cast<unsigned long long>(text[end] - '0');
        ++end;
    }
    text.remove_prefix(end);
    return true;
}

}  // namespace

int BKCompability::compareVersions(std::string_view a, std::string_view b) {
    while (true) {
        unsigned long long x = 0;
        unsigned long long y = 0;
        bool hasX = nextNumber(a, x);
        bool hasY = nextNumber(b, y);
        if (!hasX && !hasY) {
            return 0;
        }
        if (x != y) {
            return x < y ? -1 : 1;
        }
    }
}

bool BKCompability::systemVersionAtLeast(std::string_view wanted) {
    return compareVersions(pf::DeviceInfo::systemVersion(), wanted) >= 0;
}

bool BKCompability::isIdiomIPad() {
    return false;
}

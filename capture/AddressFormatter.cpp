// AddressFormatter: joining the address parts.
#include "capture/AddressFormatter.h"

namespace {

// The part with surrounding blanks trimmed and each line break as ", ".
std::string part(const pf::Value& address, const char* key) {
    const std::string* text = address[key].string();
    if (text == nullptr) {
        return "";
    }
    std::string result;
    std::string line;
    // Ends the current line: trims it, drops it if blank, and joins it to the result. "1 Elm
    // St\r\n \nFlat 2" becomes "1 Elm St, Flat 2".
    auto flush = [&] {
        size_t first = line.find_first_not_of(" \t\r");
        if (first != std::string::npos) {
            size_t last = line.find_last_not_of(" \t\r");
            result += (result.empty() ? "" : ", ") + line.substr(first, last - first + 1);
        }
        line.clear();
    };
    for (char c : *text) {
        if (c == '\n') {
            flush();
        } else {
            line += c;
        }
    }
    // The last line has no break after it, so it is added here.
    flush();
    return result;
}

}  // namespace

std::string AddressFormatter::oneLineWithoutCountry(const pf::Value& addressDictionary) {
    if (addressDictionary.dictionary() == nullptr) {
        return "";
    }
    std::string area = part(addressDictionary, "State");
    std::string zip = part(addressDictionary, "ZIP");
    // Area and postal code are joined by a space, not a comma: "CA" and "94107" give "CA 94107",
    // and if one is empty the other stands alone.
    std::string areaLine = area.empty() ? zip : (zip.empty() ? area : area + " " + zip);
    std::string line;
    for (const std::string& piece :
         {part(addressDictionary, "Street"), part(addressDictionary, "City"), areaLine}) {
        // Skipping empty pieces avoids stray separators; with no street the line starts at the
        // city.
        if (!piece.empty()) {
            line += (line.empty() ? "" : ", ") + piece;
        }
    }
    return line;
}

/*
 * Rewrites the markers of imported snippet text into the percent macros used here, by plain text
 * substitution with no state kept between calls. Abbreviation codes and clipping symbols are
 * straight table-like replacements. Entry text takes more: date and time styles become patterns,
 * leftover arrows become date macros, and the date shifts are cut out of the text and gathered
 * into one token placed where the first of them stood. Text without markers comes back unchanged.
 */
#include "kits/snippets/SNXImportText.h"

#include <cstdint>
#include <limits>
#include <vector>

#include "platform/foundation/DateFormatter.h"

namespace snx::import {

// Matches are taken left to right and the inserted text is not searched again, so a `to` that
// contains `from` cannot loop. Replacing "aa" by "b" in "aaa" gives "ba".
void replaceAll(std::string& text, std::string_view from, std::string_view to) {
    if (from.empty()) {
        return;
    }
    std::string out;
    size_t start = 0;
    for (size_t at = text.find(from); at != std::string::npos; at = text.find(from, start)) {
        out.append(text, start, at - start);
        out.append(to);
        start = at + from.size();
    }
    // A match moves start past a non-empty `from`, so zero here means nothing was found and the
    // text can stay.
    if (start == 0) {
        return;
    }
    out.append(text, start, std::string::npos);
    text = std::move(out);
}

std::string convertAbbreviationsText(std::string text) {
    replaceAll(text, "http://www.typinator.example/product.html", "https://snippad.example/");
    replaceAll(text, "https://www.typinator.example/product.html", "https://snippad.example/");
    static const std::pair<const char*, const char*> kCodes[] = {
        {"{YYYY}", "%Y"}, {"{YY}", "%y"},  {"{NN}", "%B"}, {"{N}", "%b"},  {"{MM}", "%m"},
        {"{M}", "%1m"},   {"{WW}", "%A"},  {"{W}", "%a"},  {"{DD}", "%d"}, {"{D}", "%1d"},
        {"{h24}", "%H"},  {"{h12}", "%I"}, {"{m}", "%M"},  {"{s}", "%S"},  {"{a}", "%p"},
    };
    // The order of the table is free: the braces keep "{M}" from matching inside "{MM}", and the
    // macros put in hold no braces. Case matters, as "{MM}" becomes "%m" but "{m}" becomes "%M".
    for (const auto& [code, macro] : kCodes) {
        replaceAll(text, code, macro);
    }
    return text;
}

namespace {

constexpr std::string_view kRightArrow = "\xE2\x86\x92";  // →
constexpr std::string_view kLeftArrow = "\xE2\x86\x90";   // ←
constexpr std::string_view kShiftOpen = "\xE2\x87\xA5";   // ⇥
constexpr std::string_view kShiftClose = "\xE2\x87\xA4";  // ⇤

pf::DateFormatter::Style styleFor(int n) {
    switch (n) {
        case 1:
            return pf::DateFormatter::Style::Short;
        case 2:
            return pf::DateFormatter::Style::Medium;
        case 3:
            return pf::DateFormatter::Style::Long;
        default:
            return pf::DateFormatter::Style::Full;
    }
}

// The items of one run ("-1d2h"), each as "<sign><count><unit>%".
void convertShiftItems(std::string_view run, std::string& token) {
    // A minus counts for its own item only, so "-1d2h" appends "-1D%+2h%". The token is added to,
    // not reset, which lets several runs share it.
    size_t i = 0;
    while (i < run.size()) {
        size_t start = i;
        bool negative = run[i] == '-';
        if (negative) {
            ++i;
        }
        uint64_t count = 0;
        bool overflow = false;
        size_t digits = i;
        while (i < run.size() && run[i] >= '0' && run[i] <= '9') {
            // At or below this limit, ten times the count plus a digit of 9 still fits in 64 bits.
            if (count > (std::numeric_limits<uint64_t>::max() - 9) / 10) {
                overflow = true;
            } else {
                count = count * 10 + static_cast<uint64_t>(run[i] - '0');
            }
            ++i;
        }
        const char* unit = nullptr;
        uint64_t factor = 1;
        // An item needs at least one digit and a unit letter after it; a bare "d" or a trailing
        // "5" leaves unit null.
        if (i > digits && i < run.size()) {
            switch (run[i]) {
                case 'M':
                    unit = "M";
                    break;
                case 'b':
                case 'd':
                    unit = "D";
                    break;
                case 'h':
                    unit = "h";
                    break;
                case 'm':
                    unit = "m";
                    break;
                case 's':
                    unit = "s";
                    break;
                // The engine knows no weeks: a week is seven days.
                case 'w':
                    unit = "D";
                    factor = 7;
                    break;
                case 'y':
                    unit = "Y";
                    break;
                default:
                    break;
            }
        }
        // Dividing the maximum by the factor tests the product before it is formed; "2w" passes
        // and is written as "+14D%".
        if (!unit || overflow || count > std::numeric_limits<uint64_t>::max() / factor) {
            i = start + 1;  // not an item: skip a character and look again
            continue;
        }
        ++i;
        token += negative ? "-" : "+";
        token += std::to_string(count * factor);
        token += unit;
        token += "%";
    }
}

}  // namespace

std::string convertEntriesText(std::string text) {
    // The styled markers must go first, because they are matched with their arrows, which the
    // general arrow replacement below would take away.
    for (int n = 1; n <= 4; ++n) {
        std::string datePattern =
            pf::DateFormatter(styleFor(n), pf::DateFormatter::Style::None).dateFormat();
        std::string timePattern =
            pf::DateFormatter(pf::DateFormatter::Style::None, styleFor(n)).dateFormat();
        std::string number = std::to_string(n);
        replaceAll(
            text,
            std::string(kRightArrow) + "{dateStyle=" + number + ";}" + std::string(kLeftArrow),
            "%date:" + datePattern + "%");
        replaceAll(
            text,
            std::string(kRightArrow) + "{timeStyle=" + number + ";}" + std::string(kLeftArrow),
            "%date:" + timePattern + "%");
    }
    replaceAll(text, kRightArrow, "%date:");
    replaceAll(text, kLeftArrow, "%");

    std::string token;
    std::string out;
    // This is an offset into out, not text. Later appends leave it valid, since nothing before it
    // changes.
    size_t firstRun = std::string::npos;
    size_t at = 0;
    while (true) {
        size_t open = text.find(kShiftOpen, at);
        size_t close =
            open == std::string::npos ? open : text.find(kShiftClose, open + kShiftOpen.size());
        // An opening mark without a closing one ends the search, and the rest of the text is kept,
        // mark included.
        if (close == std::string::npos) {
            out.append(text, at, std::string::npos);
            break;
        }
        out.append(text, at, open - at);
        if (firstRun == std::string::npos) {
            firstRun = out.size();
        }
        size_t inner = open + kShiftOpen.size();
        convertShiftItems(std::string_view(text).substr(inner, close - inner), token);
        at = close + kShiftClose.size();
    }
    if (firstRun == std::string::npos) {
        return text;
    }
    // With "A" and "B" for the shift marks, "xA1dByA-2hBz" leaves "xyz" in out and 1 in firstRun,
    // and the result is "x%@+1D%-2h%yz".
    out.insert(firstRun, "%@" + token);
    return out;
}

// The three passes do not affect each other, as no replacement holds a symbol that a later pass
// looks for.
std::string convertClippingText(std::string text) {
    replaceAll(text, "\xE2\x8C\x98", "%clipboard");  // ⌘
    replaceAll(text, "\xE2\x96\xB6", "\t");          // ▶
    replaceAll(text, "\xE2\x8F\x8E", "\r");          // ⏎
    return text;
}

}  // namespace snx::import

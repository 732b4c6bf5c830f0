/*
 * Assembles the HTML and CSS of an entry's page and computes how far its text is offset from the
 * photo. Metrics flow through fillPlaceholders into styleBlock, whose result is meant for the head
 * that pageHTML writes; styleBlockFromSettings feeds the same path from files and the chosen
 * style. The functions keep no state between calls, but the resource directory and the setting are
 * read anew each time.
 */
#include "screens/entry/EntryPage.h"

#include <cstdio>
#include <fstream>
#include <sstream>

#include "app/settings/SettingsManager.h"
#include "platform/foundation/UTF16.h"

namespace EntryPage {

namespace {

// The empty precision after the dot means zero decimals, so 162.4 is written as "162".
std::string number(double value) {
    char buffer[64];
    std::snprintf(buffer, sizeof buffer, "%0.f", value);
    return buffer;
}

// Continues after the inserted text, so a replacement that contains `from` is not replaced again.
// `from` must not be empty, or the loop would not end.
void replaceAll(std::string& text, const std::string& from, const std::string& to) {
    for (size_t at = text.find(from); at != std::string::npos; at = text.find(from, at)) {
        text.replace(at, from.size(), to);
        at += to.size();
    }
}

std::string resourceDirectory() {
    const char* configured = std::getenv("VL_RESOURCE_DIR");
    // A non-empty environment variable wins over the path built into the program; an empty one
    // counts as unset.
    return configured && *configured ? configured : VL_ENTRY_RESOURCE_DIR;
}

// A JavaScript string literal: JSON's escapes, plus the two line separators and "</" so that
// the text can sit anywhere a literal can.
std::string stringLiteral(const std::string& text) {
    std::string out = "\"";
    // Unsigned, so that UTF-8 bytes from 0x80 up do not turn negative and fall under the control
    // character test below; they are copied unchanged.
    for (unsigned char c : text) {
        switch (c) {
            case '"':
                out += "\\\"";
                break;
            case '\\':
                out += "\\\\";
                break;
            case '\n':
                out += "\\n";
                break;
            case '\r':
                out += "\\r";
                break;
            case '\t':
                out += "\\t";
                break;
            case '<':
                out += "\\u003c";
                break;
            case '>':
                out += "\\u003e";
                break;
            case '\'':
                out += "\\u0027";
                break;
            default:
                if (c < 0x20) {
                    char buffer[8];
                    std::snprintf(buffer, sizeof buffer, "\\u%04x", c);
                    out += buffer;
                } else {
                    out += char(c);
                }
        }
    }
    // The switch sees one byte at a time, so these three-byte sequences can only be replaced once
    // the whole text is copied.
    replaceAll(out, "\xE2\x80\xA8", "\\u2028");
    replaceAll(out, "\xE2\x80\xA9", "\\u2029");
    return out + "\"";
}

}  // namespace

std::string pageHTML(const std::string& styleBlock, const std::string& body) {
    return "<!DOCTYPE html PUBLIC \"-//W3C//DTD HTML 4.01//EN\"><html><head>" + styleBlock +
           "</head><body id='body'>" + body + "</body></html>";
}

std::string fillPlaceholders(std::string sheet, const Metrics& m) {
    const double hpadding = m.pad ? 47 : 16;
    // The larger vertical padding applies only to a pad page without a photo.
    const double vpadding = m.pad && !m.hasPhoto ? 21 : 6;
    // Padding is taken off both sides: a phone page 320 wide leaves 320 - 2 * 16 = 288, and the
    // 16:9 video height below becomes 162.
    const double screenWidth = m.webWidth - 2 * hpadding;
    replaceAll(sheet, "<fontsize>", number(m.fontSize));
    replaceAll(sheet, "<hpadding>", number(hpadding));
    replaceAll(sheet, "<vpadding>", number(vpadding));
    replaceAll(sheet, "<screenwidth>", number(screenWidth));
    replaceAll(sheet, "<videoheight>", number(screenWidth / 1.7777777777777777));
    return sheet;
}

std::string styleBlock(const std::string& mainSheet, const std::optional<std::string>& selected,
                       const Metrics& metrics) {
    // The selected sheet comes second so that its rules win over equally specific ones of the main
    // sheet. Only the main sheet has its placeholders filled.
    return "<style type=\"text/css\" media=\"screen\">" + fillPlaceholders(mainSheet, metrics) +
           "</style><style type=\"text/css\" media=\"screen\">" + selected.value_or("") +
           "</style>";
}

std::optional<std::string> readStyleSheet(const std::string& name) {
    // A name with a slash or a leading dot is refused, which keeps the path inside the styles
    // directory.
    if (name.empty() || name.find('/') != std::string::npos || name[0] == '.') {
        return std::nullopt;
    }
    std::ifstream in(resourceDirectory() + "/styles/" + name + ".css", std::ios::binary);
    if (!in) {
        return std::nullopt;
    }
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

std::string styleBlockFromSettings(const Metrics& metrics) {
    std::string selected = SettingsManager::styleSheetName().value_or("Vorlin-Helvetica");
    return styleBlock(readStyleSheet("Vorlin").value_or(""), readStyleSheet(selected), metrics);
}

bool isShortText(const std::optional<std::string>& text) {
    // A missing text has length 0 and is therefore short.
    return pf::UTF16::length(text.value_or("")) < 100;
}

// Not every flag matters in every case: a phone in landscape ignores shortText, and a pad ignores
// fullScreen.
double tableMetaOffset(bool pad, bool landscape, bool shortText, bool fullScreen) {
    if (!pad) {
        if (landscape) {
            return fullScreen ? -250 : -178;
        }
        if (shortText) {
            return fullScreen ? -410 : -260;
        }
        return fullScreen ? -390 : -216;
    }
    if (landscape) {
        return shortText ? -500 : -400;
    }
    return shortText ? -800 : -600;
}

double metaOffsetForPhoto(double tableOffset, double pictureHeight) {
    // With a table offset of -260, a picture 200 high gives 1 - 200 = -199, while one 300 high
    // keeps -260.
    return pictureHeight < -tableOffset ? 1 - pictureHeight : tableOffset;
}

std::string anchorRectScript(const std::string& fragment) {
    // When no element has this id the script returns an empty string instead of a rectangle.
    return "(function(){var e=document.getElementById(" + stringLiteral(fragment) +
           ");if(!e)return '';var r=e.getBoundingClientRect();"
           "return '{{'+(r.left+scrollX)+','+(r.top+scrollY)+'},{'+r.width+','+r.height+'}}';})();";
}

}  // namespace EntryPage

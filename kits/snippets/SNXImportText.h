// Text conversions of the snippet importers: the codes other abbreviation tools write, turned
// into the macro engine's.
#pragma once

#include <string>
#include <string_view>

namespace snx::import {

// The braced codes of the "Abbreviations" format ("{YYYY}" -> "%Y", ...), and its product page
// addresses turned into ours.
std::string convertAbbreviationsText(std::string text);
// The "entries" format: "→{dateStyle=N;}←" and "→{timeStyle=N;}←" become the pattern of that
// style in the current locale, other "→…←" date patterns "%date:…%", and the date arithmetic
// between "⇥" and "⇤" one shift token where the first run began (weeks as days).
std::string convertEntriesText(std::string text);
// "⌘" -> "%clipboard", "▶" -> tab, "⏎" -> carriage return.
std::string convertClippingText(std::string text);

// Every occurrence of `from` replaced by `to`.
void replaceAll(std::string& text, std::string_view from, std::string_view to);

}  // namespace snx::import

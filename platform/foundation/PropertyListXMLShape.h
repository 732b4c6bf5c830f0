// The nesting of an XML property list, measured before the library parses it. The library
// recurses once per nesting level while it builds the tree and again while it frees it, so a
// hostile file (hundreds of thousands of open arrays) would overflow the stack.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace pf::PropertyList {

// nullopt when the library cannot nest deeper than `maxDepth` containers reading `xml`;
// otherwise what is wrong with it. Errs on the side of refusing: an opening array or dict tag
// counts wherever it appears, even inside a comment, while a closing tag counts only where the
// library reads it as one (not inside a comment, CDATA section, processing instruction,
// document type or quoted attribute value), and the count never goes below zero.
std::optional<std::string> xmlShapeProblem(std::string_view xml, int maxDepth);

}  // namespace pf::PropertyList

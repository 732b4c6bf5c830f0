// The shape of a binary property list's object graph, measured before the library parses it.
// The library recurses once per nesting level and copies every shared reference, so a hostile
// file could overflow the stack or take time far beyond its size.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace pf::PropertyList {

// nullopt when the list nests at most `maxDepth` containers deep, has no reference cycle and
// expands to at most as many values as it has bytes; otherwise what is wrong with it.
std::optional<std::string> binaryShapeProblem(std::string_view bytes, int maxDepth);

}  // namespace pf::PropertyList

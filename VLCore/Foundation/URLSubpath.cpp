/*
 * Compares whole components, so /a/bc is not below /a/b; the size check keeps std::equal within
 * the longer list.
 */
#include "VLCore/Foundation/URLSubpath.h"

#include <algorithm>

bool isSubpathOfURL(const pf::URL& self, const pf::URL* url) {
    if (!url) {
        return false;
    }
    std::vector<std::string> mine = self.pathComponents();
    std::vector<std::string> theirs = url->pathComponents();
    return mine.size() >= theirs.size() && std::equal(theirs.begin(), theirs.end(), mine.begin());
}

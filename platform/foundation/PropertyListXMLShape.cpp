// One pass over the markup with the library's own reading of where comments, CDATA sections,
// processing instructions, the document type and tags end (a tag ends at the first '>' outside
// double quotes).
#include "platform/foundation/PropertyListXMLShape.h"

#include <algorithm>

namespace pf::PropertyList {
namespace {

constexpr size_t npos = std::string_view::npos;

bool isBlank(char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\r';
}

// Any name that begins like a container counts: a misspelt one only makes a broken file
// refused a little earlier.
bool opensContainer(std::string_view xml, size_t name) {
    std::string_view rest = xml.substr(std::min(name, xml.size()));
    return rest.starts_with("array") || rest.starts_with("dict");
}

// A closing tag counts only when its name is exactly a container's.
bool closesContainer(std::string_view xml, size_t name) {
    for (std::string_view container : {"array", "dict"}) {
        if (xml.substr(name, container.size()) == container) {
            size_t after = name + container.size();
            return after < xml.size() && (xml[after] == '>' || isBlank(xml[after]));
        }
    }
    return false;
}

// Index of the last character of `terminator` found at or after `from`; npos when missing.
size_t lastOf(std::string_view xml, size_t from, std::string_view terminator) {
    size_t at = xml.find(terminator, std::min(from, xml.size()));
    return at == npos ? npos : at + terminator.size() - 1;
}

// The '>' closing the tag that starts at `lt`.
size_t tagEnd(std::string_view xml, size_t lt) {
    bool quoted = false;
    for (size_t i = lt + 1; i < xml.size(); ++i) {
        if (xml[i] == '"') {
            quoted = !quoted;
        } else if (xml[i] == '>' && !quoted) {
            return i;
        }
    }
    return npos;
}

// The '>' closing a document type, past its quoted texts and its bracketed internal subset.
size_t declarationEnd(std::string_view xml, size_t lt) {
    bool quoted = false;
    int brackets = 0;
    for (size_t i = lt + 2; i < xml.size(); ++i) {
        const char c = xml[i];
        if (c == '"') {
            quoted = !quoted;
        } else if (quoted) {
            continue;
        } else if (c == '[') {
            ++brackets;
        } else if (c == ']' && brackets > 0) {
            --brackets;
        } else if (c == '>' && brackets == 0) {
            return i;
        }
    }
    return npos;
}

class NestingScan {
  public:
    NestingScan(std::string_view xml, int maxDepth) : xml_(xml), maxDepth_(maxDepth) {}

    bool withinLimit() {
        for (size_t lt = xml_.find('<'); lt != npos; lt = xml_.find('<', lt + 1)) {
            std::string_view rest = xml_.substr(lt);
            bool opening = false;
            bool closing = false;
            size_t end;
            if (rest.starts_with("<!--")) {
                end = lastOf(xml_, lt + 4, "-->");
            } else if (rest.starts_with("<![CDATA[")) {
                end = lastOf(xml_, lt + 9, "]]>");
            } else if (rest.starts_with("<?")) {
                end = lastOf(xml_, lt + 2, "?>");
            } else if (rest.starts_with("<!")) {
                end = declarationEnd(xml_, lt);
            } else if (rest.starts_with("</")) {
                end = tagEnd(xml_, lt);
                closing = closesContainer(xml_, lt + 2);
            } else {
                end = tagEnd(xml_, lt);
                opening = opensContainer(xml_, lt + 1);
            }
            // Opening tags hidden inside (a comment, a quoted value) count too, in case the
            // library reads that stretch otherwise; closing tags there never do.
            if (!countOpenings(lt + 1, end == npos ? xml_.size() : end)) {
                return false;
            }
            if (end == npos) {
                return true;  // unterminated: the library stops here
            }
            if (closing) {
                depth_ = std::max(depth_ - 1, 0);
            } else if (opening && xml_[end - 1] != '/' && ++depth_ > maxDepth_) {
                return false;
            }
            lt = end;
        }
        return true;
    }

  private:
    bool countOpenings(size_t from, size_t to) {
        for (size_t at = xml_.find('<', from); at < to; at = xml_.find('<', at + 1)) {
            if (opensContainer(xml_, at + 1) && ++depth_ > maxDepth_) {
                return false;
            }
        }
        return true;
    }

    std::string_view xml_;
    const int maxDepth_;
    int depth_ = 0;
};

}  // namespace

std::optional<std::string> xmlShapeProblem(std::string_view xml, int maxDepth) {
    if (!NestingScan(xml, maxDepth).withinLimit()) {
        return "Too deeply nested";
    }
    return std::nullopt;
}

}  // namespace pf::PropertyList

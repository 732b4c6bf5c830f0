// First-pass definitions: link references and footnotes.
#include <cstring>
#include <new>

#include "markdown/src/parser.h"

namespace {

bool is_line_end(uint8_t c) {
    return c == '\n' || c == '\r';
}

// Position after the line end at `i` ("\r\n" counts as one), or `i` at the end.
size_t after_line_end(const uint8_t* data, size_t i, size_t end) {
    if (i >= end) {
        return end;
    }
    if (data[i] == '\r' && i + 1 < end && data[i + 1] == '\n') {
        return i + 2;
    }
    return i + 1;
}

// "[id]:" or, with `caret`, "[^id]:" after 0 to 3 spaces; on success `id` and the position
// after the colon.
bool definition_head(const uint8_t* data, size_t beg, size_t end, bool caret, size_t* id_beg,
                     size_t* id_end, size_t* after) {
    if (beg + 3 >= end) {
        return false;
    }
    size_t i = beg;
    while (i < beg + 3 && data[i] == ' ') {
        i++;
    }
    if (data[i] != '[') {
        return false;
    }
    i++;
    if (caret) {
        if (i >= end || data[i] != '^') {
            return false;
        }
        i++;
    }
    *id_beg = i;
    while (i < end && !is_line_end(data[i]) && data[i] != ']') {
        i++;
    }
    if (i >= end || data[i] != ']') {
        return false;
    }
    *id_end = i;
    i++;
    if (i >= end || data[i] != ':') {
        return false;
    }
    *after = i + 1;
    return true;
}

size_t skip_spaces(const uint8_t* data, size_t i, size_t end) {
    while (i < end && data[i] == ' ') {
        i++;
    }
    return i;
}

bool is_title_opener(uint8_t c) {
    return c == '"' || c == '\'' || c == '(';
}

// A title opened at `open` runs to its line end; it ends before a closing quote or
// parenthesis that stands last on the line (trailing spaces aside).
bool parse_title(const uint8_t* data, size_t open, size_t end, size_t* title_beg, size_t* title_end,
                 size_t* line_end) {
    size_t beg = open + 1;
    size_t i = beg;
    while (i < end && !is_line_end(data[i])) {
        i++;
    }
    *line_end = i;
    size_t e = i;
    while (e > beg && data[e - 1] == ' ') {
        e--;
    }
    if (e > beg && (data[e - 1] == '"' || data[e - 1] == '\'' || data[e - 1] == ')')) {
        *title_beg = beg;
        *title_end = e - 1;
        return true;
    }
    return false;
}

buf* copy_of(const uint8_t* data, size_t size) {
    buf* b = bufnew(64);
    if (b) {
        bufput(b, data, size);
    }
    return b;
}

// Keeps a copy of a reference definition under `id`, replacing an earlier one; false when
// memory ran out. An empty title counts as none.
bool store_reference(sd_markdown* md, uint32_t id, const uint8_t* link_data, size_t link_size,
                     const uint8_t* title_data, size_t title_size) {
    buf* link = copy_of(link_data, link_size);
    if (!link) {
        return false;
    }
    buf* title = nullptr;
    if (title_size > 0) {
        title = copy_of(title_data, title_size);
        if (!title) {
            bufrelease(link);
            return false;
        }
    }
    try {
        auto [it, inserted] = md->refs.try_emplace(id, link_ref{link, title});
        if (!inserted) {
            bufrelease(it->second.link);
            bufrelease(it->second.title);
            it->second = link_ref{link, title};
        }
    } catch (const std::bad_alloc&) {
        bufrelease(link);
        bufrelease(title);
        return false;
    }
    return true;
}

// Copies a footnote's lines from `i` into `contents`, like a list item's: the definition ends
// at an unindented line after an empty one. Returns where the first pass continues, after the
// last line copied.
size_t copy_footnote_lines(const uint8_t* data, size_t i, size_t end, buf* contents) {
    bool after_empty = false;
    size_t last = i;
    while (i < end) {
        size_t line = i;
        size_t eol = i;
        while (eol < end && !is_line_end(data[eol])) {
            eol++;
        }
        size_t next = after_line_end(data, eol, end);
        size_t blank = skip_spaces(data, line, eol);
        if (blank == eol) {
            after_empty = true;
            i = next;
            continue;
        }
        size_t indent = 0;
        while (indent < 4 && data[line + indent] == ' ') {
            indent++;
        }
        if (after_empty && indent == 0) {
            break;
        }
        if (after_empty) {
            bufputc(contents, '\n');
        }
        after_empty = false;
        expand_tabs(contents, data + line + indent, eol - line - indent);
        bufputc(contents, '\n');
        i = next;
        last = next;
    }
    return last;
}

// Keeps the text from `text_beg` to the end of the footnote text as the footnote `id` unless an
// earlier definition has it (the first one wins, and the text is dropped); false when memory
// ran out.
bool store_footnote(sd_markdown* md, uint32_t id, size_t text_beg) {
    buf* text = md->footnote_text;
    try {
        if (md->footnotes_by_id.count(id)) {
            text->size = text_beg;
        } else {
            md->footnotes_found.push_back(footnote_ref{false, 0, text_beg, text->size - text_beg});
            md->footnotes_by_id.emplace(id, md->footnotes_found.size() - 1);
        }
    } catch (const std::bad_alloc&) {
        if (!md->footnotes_found.empty() && md->footnotes_found.back().text_beg == text_beg) {
            md->footnotes_found.pop_back();
        }
        text->size = text_beg;
        return false;
    }
    return true;
}

}  // namespace

uint32_t ref_hash(const uint8_t* data, size_t size) {
    uint32_t hash = 0;
    for (size_t i = 0; i < size; ++i) {
        uint8_t c = data[i];
        hash = hash * 65599 + ((c >= 'A' && c <= 'Z') ? c + ('a' - 'A') : c);
    }
    return hash;
}

void expand_tabs(buf* ob, const uint8_t* line, size_t size) {
    if (!std::memchr(line, '\t', size)) {
        bufput(ob, line, size);
        return;
    }
    size_t i = 0;
    size_t column = 0;
    while (i < size) {
        size_t org = i;
        while (i < size && line[i] != '\t') {
            i++;
            column++;
        }
        if (i > org) {
            bufput(ob, line + org, i - org);
        }
        if (i >= size) {
            break;
        }
        do {
            bufputc(ob, ' ');
            column++;
        } while (column % 4);
        i++;
    }
}

size_t parse_reference_definition(sd_markdown* md, const uint8_t* data, size_t beg, size_t end) {
    size_t id_beg, id_end, i;
    if (!definition_head(data, beg, end, false, &id_beg, &id_end, &i)) {
        return 0;
    }
    i = skip_spaces(data, i, end);
    if (i < end && is_line_end(data[i])) {
        i = after_line_end(data, i, end);
    }
    i = skip_spaces(data, i, end);
    if (i >= end) {
        return 0;
    }
    if (data[i] == '<') {
        i++;
    }
    size_t link_beg = i;
    while (i < end && data[i] != ' ' && !is_line_end(data[i])) {
        i++;
    }
    size_t link_end = i;
    if (link_end > link_beg && data[link_end - 1] == '>') {
        link_end--;
    }
    if (link_end == link_beg) {
        return 0;
    }
    i = skip_spaces(data, i, end);

    size_t title_beg = 0, title_end = 0, line_end;
    bool has_title = false;
    size_t next;
    if (i >= end || is_line_end(data[i])) {
        next = after_line_end(data, i, end);
        // The title may stand on the next line.
        size_t j = skip_spaces(data, next, end);
        size_t title_line_end;
        if (j < end && is_title_opener(data[j]) &&
            parse_title(data, j, end, &title_beg, &title_end, &title_line_end)) {
            has_title = true;
            next = after_line_end(data, title_line_end, end);
        }
    } else if (is_title_opener(data[i])) {
        // A title without its closing quote is no title, but the definition stands.
        has_title = parse_title(data, i, end, &title_beg, &title_end, &line_end);
        next = after_line_end(data, line_end, end);
    } else {
        return 0;  // something else follows the link
    }

    uint32_t id = ref_hash(data + id_beg, id_end - id_beg);
    bool stored = store_reference(md, id, data + link_beg, link_end - link_beg, data + title_beg,
                                  has_title && title_end > title_beg ? title_end - title_beg : 0);
    return stored ? next : 0;
}

size_t parse_footnote_definition(sd_markdown* md, const uint8_t* data, size_t beg, size_t end) {
    size_t id_beg, id_end, i;
    if (!definition_head(data, beg, end, true, &id_beg, &id_end, &i)) {
        return 0;
    }
    i = skip_spaces(data, i, end);
    if (i < end && is_line_end(data[i])) {
        i = after_line_end(data, i, end);
    }
    i = skip_spaces(data, i, end);
    if (i >= end || is_line_end(data[i])) {
        return 0;  // nothing after the colon
    }

    if (!md->footnote_text && !(md->footnote_text = bufnew(64))) {
        return 0;
    }
    const size_t text_beg = md->footnote_text->size;
    size_t last = copy_footnote_lines(data, i, end, md->footnote_text);
    uint32_t id = ref_hash(data + id_beg, id_end - id_beg);
    return store_footnote(md, id, text_beg) ? last : 0;
}

void free_definitions(sd_markdown* md) {
    for (auto& [id, ref] : md->refs) {
        bufrelease(ref.link);
        bufrelease(ref.title);
    }
    md->refs.clear();
    if (md->footnote_text) {
        md->footnote_text->size = 0;
    }
    md->footnotes_found.clear();
    md->footnotes_by_id.clear();
    md->footnotes_used.clear();
}

// Block parsing: splits a span of prepared text (every line ending in "\n", tabs expanded)
// into headers, HTML blocks, rules, code, tables, quotes, lists and paragraphs.
#include <algorithm>
#include <cstring>
#include <string_view>

#include "markdown/src/chars.h"
#include "markdown/src/parser.h"

namespace {

constexpr size_t npos = static_cast<size_t>(-1);

// The 24 tag names that open a raw HTML block.
constexpr std::string_view block_tags[] = {
    "p",          "dl",       "div",   "math",     "table", "ul",  "del", "form",
    "blockquote", "figure",   "ol",    "fieldset", "h1",    "h6",  "pre", "script",
    "h5",         "noscript", "style", "iframe",   "h4",    "ins", "h3",  "h2",
};
constexpr size_t block_tag_count = sizeof(block_tags) / sizeof(block_tags[0]);

// Whether `data` begins with the lower-case ASCII `name` in any letter case. Every line that
// begins with "<" asks this of the block tags, so no call into the C library per name.
bool is_name_nocase(const uint8_t* data, std::string_view name) {
    for (size_t i = 0; i < name.size(); ++i) {
        if (md_tolower(data[i]) != static_cast<uint8_t>(name[i])) {
            return false;
        }
    }
    return true;
}

// A search for the next position where something occurs, remembered so that searches from
// later positions inside the part already scanned are answered at once. Only for searches
// whose matches do not depend on where the scan started.
struct search_memo {
    size_t from = npos;
    size_t result = npos;

    template <class Scan>
    size_t find(bool linear, size_t start, Scan scan) {
        if (linear && from != npos && from <= start && (result == npos || start <= result)) {
            return result;
        }
        size_t found = scan(start);
        if (linear) {
            from = start;
            result = found;
        }
        return found;
    }
};

// One span being parsed as blocks.
struct block_ctx {
    sd_markdown* md;
    uint8_t* base;
    size_t size;
    search_memo closers[block_tag_count][2];  // line-start closers, closers anywhere
    search_memo comment_end;
    search_memo tag_end;
};

// --- line tests ----------------------------------------------------------------------------

// The length of an empty line (spaces only) with its newline, or 0.
size_t is_empty(const uint8_t* data, size_t size) {
    size_t i = 0;
    while (i < size && data[i] != '\n') {
        if (data[i] != ' ') {
            return 0;
        }
        i++;
    }
    return i < size ? i + 1 : i;
}

bool is_hrule(const uint8_t* data, size_t size) {
    if (size < 3) {
        return false;
    }
    size_t i = 0;
    while (i < 3 && data[i] == ' ') {
        i++;
    }
    if (i + 2 >= size || (data[i] != '*' && data[i] != '-' && data[i] != '_')) {
        return false;
    }
    uint8_t c = data[i];
    size_t n = 0;
    while (i < size && data[i] != '\n') {
        if (data[i] == c) {
            n++;
        } else if (data[i] != ' ') {
            return false;
        }
        i++;
    }
    return n >= 3;
}

bool is_atxheader(const sd_markdown* md, const uint8_t* data, size_t size) {
    if (size == 0 || data[0] != '#') {
        return false;
    }
    if (md->ext_flags & MD_EXT_SPACE_HEADERS) {
        size_t level = 0;
        while (level < size && level < 6 && data[level] == '#') {
            level++;
        }
        if (level < size && data[level] != ' ') {
            return false;
        }
    }
    return true;
}

// A setext underline: 1 for "=", 2 for "-", else 0.
int is_headerline(const uint8_t* data, size_t size) {
    if (size == 0 || (data[0] != '=' && data[0] != '-')) {
        return 0;
    }
    uint8_t c = data[0];
    size_t i = 1;
    while (i < size && data[i] == c) {
        i++;
    }
    while (i < size && data[i] == ' ') {
        i++;
    }
    if (i < size && data[i] != '\n') {
        return 0;
    }
    return c == '=' ? 1 : 2;
}

bool is_next_headerline(const uint8_t* data, size_t size) {
    size_t i = 0;
    while (i < size && data[i] != '\n') {
        i++;
    }
    if (++i >= size) {
        return false;
    }
    return is_headerline(data + i, size - i) != 0;
}

// Prefix lengths of quote, indented code, and list item lines; 0 when the line has none.
size_t prefix_quote(const uint8_t* data, size_t size) {
    size_t i = 0;
    while (i < 3 && i < size && data[i] == ' ') {
        i++;
    }
    if (i < size && data[i] == '>') {
        if (i + 1 < size && data[i + 1] == ' ') {
            return i + 2;
        }
        return i + 1;
    }
    return 0;
}

size_t prefix_code(const uint8_t* data, size_t size) {
    return size > 3 && data[0] == ' ' && data[1] == ' ' && data[2] == ' ' && data[3] == ' ' ? 4 : 0;
}

size_t prefix_uli(const uint8_t* data, size_t size) {
    size_t i = 0;
    while (i < 3 && i < size && data[i] == ' ') {
        i++;
    }
    if (i + 1 >= size || (data[i] != '*' && data[i] != '+' && data[i] != '-') ||
        data[i + 1] != ' ') {
        return 0;
    }
    if (is_next_headerline(data + i, size - i)) {
        return 0;
    }
    return i + 2;
}

size_t prefix_oli(const uint8_t* data, size_t size) {
    size_t i = 0;
    while (i < 3 && i < size && data[i] == ' ') {
        i++;
    }
    if (i >= size || !md_isdigit(data[i])) {
        return 0;
    }
    while (i < size && md_isdigit(data[i])) {
        i++;
    }
    if (i + 1 >= size || data[i] != '.' || data[i + 1] != ' ') {
        return 0;
    }
    if (is_next_headerline(data + i, size - i)) {
        return 0;
    }
    return i + 2;
}

// A fence line ("```" or "~~~", three or more, optional language); its length with the
// newline, or 0. The language goes to `lang` when asked for.
size_t is_codefence(const uint8_t* data, size_t size, buf* lang) {
    if (size < 3) {
        return 0;
    }
    size_t i = 0;
    while (i < 3 && data[i] == ' ') {
        i++;
    }
    if (i + 2 >= size || (data[i] != '~' && data[i] != '`')) {
        return 0;
    }
    uint8_t c = data[i];
    size_t n = 0;
    while (i < size && data[i] == c) {
        n++;
        i++;
    }
    if (n < 3) {
        return 0;
    }
    while (i < size && data[i] == ' ') {
        i++;
    }
    size_t lang_start = i;
    size_t lang_size = 0;
    if (i < size && data[i] == '{') {
        i++;
        lang_start = i;
        while (i < size && data[i] != '}' && data[i] != '\n') {
            i++;
        }
        if (i == size || data[i] != '}') {
            return 0;
        }
        lang_size = i - lang_start;
        while (lang_size && md_isspace(data[lang_start])) {
            lang_start++;
            lang_size--;
        }
        while (lang_size && md_isspace(data[lang_start + lang_size - 1])) {
            lang_size--;
        }
        i++;
    } else {
        while (i < size && !md_isspace(data[i])) {
            i++;
        }
        lang_size = i - lang_start;
    }
    if (lang) {
        *lang = bufview(data + lang_start, lang_size);
    }
    while (i < size && data[i] != '\n') {
        if (data[i] != ' ') {
            return 0;
        }
        i++;
    }
    return i < size ? i + 1 : i;
}

size_t line_end(const uint8_t* data, size_t beg, size_t size) {
    size_t end = beg + 1;
    while (end < size && data[end - 1] != '\n') {
        end++;
    }
    return end < size ? end : size;
}

void parse_block_span(buf* ob, sd_markdown* md, uint8_t* data, size_t size);

// --- headers and rules -----------------------------------------------------------------

size_t parse_atxheader(buf* ob, sd_markdown* md, uint8_t* data, size_t size) {
    size_t level = 0;
    while (level < size && level < 6 && data[level] == '#') {
        level++;
    }
    size_t i = level;
    while (i < size && data[i] == ' ') {
        i++;
    }
    size_t end = i;
    while (end < size && data[end] != '\n') {
        end++;
    }
    size_t skip = end < size ? end + 1 : end;
    while (end > i && data[end - 1] == '#') {
        end--;
    }
    while (end > i && data[end - 1] == ' ') {
        end--;
    }
    if (end > i) {
        work_buf work(md, BUFFER_SPAN);
        if (work) {
            parse_inline(work, md, data + i, end - i);
            if (md->cb.header) {
                md->cb.header(ob, work, static_cast<int>(level), md->opaque);
            }
        }
    }
    return skip;
}

// --- raw HTML blocks -------------------------------------------------------------------

int find_block_tag(const uint8_t* name, size_t size) {
    if (size < 1 || size > 10) {
        return -1;
    }
    for (size_t t = 0; t < block_tag_count; ++t) {
        if (block_tags[t].size() == size && is_name_nocase(name, block_tags[t])) {
            return static_cast<int>(t);
        }
    }
    return -1;
}

// Spaces then a newline (or the end) from `i`: the position after the newline plus one
// following line of spaces only; npos when something else follows.
size_t blank_rest(const uint8_t* data, size_t i, size_t size) {
    while (i < size && data[i] == ' ') {
        i++;
    }
    if (i < size && data[i] != '\n') {
        return npos;
    }
    if (i < size) {
        i++;
    }
    size_t j = i;
    while (j < size && data[j] == ' ') {
        j++;
    }
    if (j < size && data[j] == '\n') {
        i = j + 1;
    }
    return i;
}

// The end of the block when a closing tag "</tag>" followed only by spaces to its line end
// starts at `q`, else npos.
size_t closer_at(const uint8_t* data, size_t q, size_t size, std::string_view tag) {
    size_t n = tag.size();
    if (q + n + 3 > size || data[q] != '<' || data[q + 1] != '/' ||
        !is_name_nocase(data + q + 2, tag) || data[q + 2 + n] != '>') {
        return npos;
    }
    return blank_rest(data, q + n + 3, size);
}

size_t next_closer(const uint8_t* data, size_t from, size_t size, std::string_view tag,
                   bool line_start) {
    for (size_t q = from; q < size;) {
        const void* lt = std::memchr(data + q, '<', size - q);
        if (!lt) {
            return npos;
        }
        q = static_cast<const uint8_t*>(lt) - data;
        if ((!line_start || (q > 0 && data[q - 1] == '\n')) &&
            closer_at(data, q, size, tag) != npos) {
            return q;
        }
        q++;
    }
    return npos;
}

// The block of tag `t` that opens at `beg`: its end, or 0 when no closing tag ends it.
size_t html_block_end(block_ctx& ctx, size_t beg, int t) {
    const uint8_t* data = ctx.base;
    size_t size = ctx.size;
    std::string_view tag = block_tags[t];
    bool linear = ctx.md->linear_scans;
    // First a closing tag on the opening line, then one that begins a later line.
    size_t eol = beg;
    while (eol < size && data[eol] != '\n') {
        eol++;
    }
    for (size_t q = beg + 1; q < eol; ++q) {
        if (data[q] == '<') {
            size_t end = closer_at(data, q, size, tag);
            if (end != npos) {
                return end;
            }
        }
    }
    size_t q = ctx.closers[t][0].find(
        linear, eol, [&](size_t from) { return next_closer(data, from, size, tag, true); });
    if (q == npos && tag != "ins" && tag != "del") {
        q = ctx.closers[t][1].find(linear, beg + 1, [&](size_t from) {
            return next_closer(data, from, size, tag, false);
        });
    }
    return q == npos ? 0 : closer_at(data, q, size, tag);
}

// A raw HTML block at `beg` (of the context span): its length, or 0. Renders it when asked.
size_t parse_htmlblock(block_ctx& ctx, buf* ob, size_t beg, bool render) {
    const uint8_t* data = ctx.base;
    size_t size = ctx.size;
    sd_markdown* md = ctx.md;
    bool linear = md->linear_scans;
    if (size - beg < 2 || data[beg] != '<') {
        return 0;
    }
    // The tag name runs to a space or ">"; no block tag is longer than 10 bytes, so the scan
    // stops after 11.
    size_t i = beg + 1;
    while (i < size && i <= beg + 11 && data[i] != '>' && data[i] != ' ') {
        i++;
    }
    int t = i < size ? find_block_tag(data + beg + 1, i - beg - 1) : -1;
    size_t end = 0;
    if (t >= 0) {
        end = html_block_end(ctx, beg, t);
    } else if (size - beg > 5 && data[beg + 1] == '!' && data[beg + 2] == '-' &&
               data[beg + 3] == '-') {
        // A comment, closed by "-->" with nothing but spaces after it on its line.
        size_t close = ctx.comment_end.find(linear, beg + 4, [&](size_t from) {
            for (size_t q = from; q + 2 < size; ++q) {
                if (data[q] == '-' && data[q + 1] == '-' && data[q + 2] == '>') {
                    return q;
                }
            }
            return npos;
        });
        size_t after = close == npos ? npos : blank_rest(data, close + 3, size);
        end = after == npos ? 0 : after;
    } else if (size - beg > 4 && (data[beg + 1] | 0x20) == 'h' && (data[beg + 2] | 0x20) == 'r') {
        // "<hr", the one self-closing block tag, up to its ">".
        size_t gt = ctx.tag_end.find(linear, beg + 3, [&](size_t from) {
            const void* p = std::memchr(data + from, '>', size - from);
            return p ? static_cast<size_t>(static_cast<const uint8_t*>(p) - data) : npos;
        });
        size_t after = gt == npos || gt + 1 >= size ? npos : blank_rest(data, gt + 1, size);
        end = after == npos ? 0 : after;
    }
    if (end <= beg) {
        return 0;
    }
    if (render && md->cb.blockhtml) {
        buf block = bufview(data + beg, end - beg);
        md->cb.blockhtml(ob, &block, md->opaque);
    }
    return end - beg;
}

// --- code ------------------------------------------------------------------------------

size_t parse_fencedcode(buf* ob, sd_markdown* md, uint8_t* data, size_t size) {
    buf lang;
    size_t beg = is_codefence(data, size, &lang);
    if (beg == 0) {
        return 0;
    }
    work_buf work(md, BUFFER_BLOCK);
    if (!work) {
        return 0;
    }
    while (beg < size) {
        buf trail;
        size_t fence = is_codefence(data + beg, size - beg, &trail);
        if (fence && trail.size == 0) {
            beg += fence;
            break;
        }
        size_t end = line_end(data, beg, size);
        if (is_empty(data + beg, end - beg)) {
            bufputc(work, '\n');
        } else {
            bufput(work, data + beg, end - beg);
        }
        beg = end;
    }
    if (work->size && work->data[work->size - 1] != '\n') {
        bufputc(work, '\n');
    }
    if (md->cb.blockcode) {
        md->cb.blockcode(ob, work, lang.size ? &lang : nullptr, md->opaque);
    }
    return beg;
}

size_t parse_blockcode(buf* ob, sd_markdown* md, uint8_t* data, size_t size) {
    work_buf work(md, BUFFER_BLOCK);
    if (!work) {
        return size;
    }
    size_t beg = 0;
    while (beg < size) {
        size_t end = line_end(data, beg, size);
        size_t pre = prefix_code(data + beg, end - beg);
        if (pre) {
            beg += pre;
        } else if (!is_empty(data + beg, end - beg)) {
            break;  // an unindented line ends the block
        }
        if (beg < end) {
            if (is_empty(data + beg, end - beg)) {
                bufputc(work, '\n');
            } else {
                bufput(work, data + beg, end - beg);
            }
        }
        beg = end;
    }
    while (work->size && work->data[work->size - 1] == '\n') {
        work->size--;
    }
    bufputc(work, '\n');
    if (md->cb.blockcode) {
        md->cb.blockcode(ob, work, nullptr, md->opaque);
    }
    return beg;
}

// --- quotes --------------------------------------------------------------------------------

size_t parse_blockquote(buf* ob, sd_markdown* md, uint8_t* data, size_t size) {
    work_buf out(md, BUFFER_BLOCK);
    size_t beg = 0;
    size_t end = 0;
    uint8_t* work_data = nullptr;
    size_t work_size = 0;
    while (beg < size) {
        end = line_end(data, beg, size);
        size_t pre = prefix_quote(data + beg, end - beg);
        if (pre) {
            beg += pre;
        } else if (is_empty(data + beg, end - beg) &&
                   (end >= size ||
                    (!prefix_quote(data + end, size - end) && !is_empty(data + end, size - end)))) {
            break;  // an empty line before an unquoted one ends the quote
        }
        if (beg < end) {
            // Gathered in place: the quote's lines move together without their prefixes.
            if (!work_data) {
                work_data = data + beg;
            } else if (data + beg != work_data + work_size) {
                std::memmove(work_data + work_size, data + beg, end - beg);
            }
            work_size += end - beg;
        }
        beg = end;
    }
    if (out) {
        parse_block_span(out, md, work_data, work_size);
        if (md->cb.blockquote) {
            md->cb.blockquote(ob, out, md->opaque);
        }
    }
    return end;
}

// --- tables --------------------------------------------------------------------------------

void parse_table_row(buf* ob, sd_markdown* md, const uint8_t* data, size_t size, size_t columns,
                     const int* col_flags, int header_flag) {
    if (!md->cb.table_cell || !md->cb.table_row) {
        return;
    }
    work_buf row(md, BUFFER_SPAN);
    if (!row) {
        return;
    }
    size_t i = 0;
    if (i < size && data[i] == '|') {
        i++;
    }
    size_t col = 0;
    for (; col < columns && i < size; ++col) {
        work_buf cell(md, BUFFER_SPAN);
        if (!cell) {
            return;
        }
        while (i < size && md_isspace(data[i])) {
            i++;
        }
        size_t cell_start = i;
        while (i < size && data[i] != '|') {
            i++;
        }
        size_t cell_end = i;
        while (cell_end > cell_start && md_isspace(data[cell_end - 1])) {
            cell_end--;
        }
        parse_inline(cell, md, data + cell_start, cell_end - cell_start);
        md->cb.table_cell(row, cell, col_flags[col] | header_flag, md->opaque);
        i++;
    }
    for (; col < columns; ++col) {
        buf empty = bufview(nullptr, 0);
        md->cb.table_cell(row, &empty, col_flags[col] | header_flag, md->opaque);
    }
    md->cb.table_row(ob, row, md->opaque);
}

// The number of columns of the header line, or 0 when it is none; `line_end` gets the
// position of its newline, `header_end` the end of its text without trailing spaces.
size_t header_columns(const uint8_t* data, size_t size, size_t* line_end, size_t* header_end) {
    // Every block start is asked whether it opens a table: most lines hold no pipe at all.
    const void* newline = std::memchr(data, '\n', size);
    if (!newline) {
        return 0;
    }
    size_t i = static_cast<size_t>(static_cast<const uint8_t*>(newline) - data);
    long pipes = std::count(data, data + i, static_cast<uint8_t>('|'));
    if (pipes == 0) {
        return 0;
    }
    size_t text_end = i;
    while (text_end > 0 && md_isspace(data[text_end - 1])) {
        text_end--;
    }
    if (data[0] == '|') {
        pipes--;
    }
    if (text_end && data[text_end - 1] == '|') {
        pipes--;
    }
    if (pipes < 0) {
        return 0;
    }
    *line_end = i;
    *header_end = text_end;
    return static_cast<size_t>(pipes) + 1;
}

// The underline in [i, under_end): each column's alignment into `col_flags`; false when it
// does not underline every column.
bool parse_table_underline(const uint8_t* data, size_t i, size_t under_end,
                           std::vector<int>* col_flags) {
    size_t columns = col_flags->size();
    size_t col = 0;
    for (; col < columns && i < under_end; ++col) {
        size_t dashes = 0;
        while (i < under_end && data[i] == ' ') {
            i++;
        }
        if (i < under_end && data[i] == ':') {
            i++;
            (*col_flags)[col] |= MD_TABLE_ALIGN_LEFT;
            dashes++;
        }
        while (i < under_end && data[i] == '-') {
            i++;
            dashes++;
        }
        if (i < under_end && data[i] == ':') {
            i++;
            (*col_flags)[col] |= MD_TABLE_ALIGN_RIGHT;
            dashes++;
        }
        while (i < under_end && data[i] == ' ') {
            i++;
        }
        if (i < under_end && data[i] != '|') {
            break;
        }
        if (dashes < 3) {
            break;
        }
        i++;
    }
    return col == columns;
}

// The header row and its underline: the position after the underline, or 0.
size_t parse_table_header(buf* ob, sd_markdown* md, const uint8_t* data, size_t size,
                          std::vector<int>* col_flags) {
    size_t i = 0;
    size_t header_end = 0;
    size_t columns = header_columns(data, size, &i, &header_end);
    if (columns == 0) {
        return 0;
    }
    col_flags->assign(columns, 0);
    i++;
    if (i < size && data[i] == '|') {
        i++;
    }
    size_t under_end = i;
    while (under_end < size && data[under_end] != '\n') {
        under_end++;
    }
    if (!parse_table_underline(data, i, under_end, col_flags)) {
        return 0;
    }
    parse_table_row(ob, md, data, header_end, columns, col_flags->data(), MD_TABLE_HEADER);
    return under_end < size ? under_end + 1 : under_end;
}

size_t parse_table(buf* ob, sd_markdown* md, const uint8_t* data, size_t size) {
    size_t line_end = 0;
    size_t header_end = 0;
    if (header_columns(data, size, &line_end, &header_end) == 0) {
        return 0;  // the usual answer, found before any work buffer is taken
    }
    work_buf header(md, BUFFER_SPAN);
    work_buf body(md, BUFFER_BLOCK);
    if (!header || !body) {
        return 0;
    }
    std::vector<int> col_flags;
    size_t i = parse_table_header(header, md, data, size, &col_flags);
    if (i == 0) {
        return 0;
    }
    while (i < size) {
        size_t row_start = i;
        size_t pipes = 0;
        while (i < size && data[i] != '\n') {
            if (data[i++] == '|') {
                pipes++;
            }
        }
        if (pipes == 0 || i == size) {
            i = row_start;
            break;
        }
        parse_table_row(body, md, data + row_start, i - row_start, col_flags.size(),
                        col_flags.data(), 0);
        i++;
    }
    if (md->cb.table) {
        md->cb.table(ob, header, body, md->opaque);
    }
    return i;
}

// --- lists ---------------------------------------------------------------------------------

// What the lines of one list item showed.
struct item_lines {
    size_t end;             // where the item ends
    size_t sublist;         // where a nested list starts in the item's text, or 0
    bool has_inside_empty;  // an empty line inside the item
};

// Copies the item's lines after its first one (from `beg`) into `work`, without their
// indentation; `orgpre` is the indentation of the item's own marker.
item_lines gather_item_lines(sd_markdown* md, const uint8_t* data, size_t beg, size_t size,
                             size_t orgpre, buf* work, int* flags) {
    item_lines item{beg, 0, false};
    bool in_empty = false;
    bool in_fence = false;
    while (beg < size) {
        size_t end = line_end(data, beg, size);
        if (is_empty(data + beg, end - beg)) {
            in_empty = true;
            beg = end;
            continue;
        }
        size_t pre = 0;
        while (pre < 4 && beg + pre < end && data[beg + pre] == ' ') {
            pre++;
        }
        const uint8_t* line = data + beg + pre;
        size_t line_size = end - beg - pre;
        if ((md->ext_flags & MD_EXT_FENCED_CODE) && is_codefence(line, line_size, nullptr)) {
            in_fence = !in_fence;
        }
        size_t next_uli = in_fence ? 0 : prefix_uli(line, line_size);
        size_t next_oli = in_fence ? 0 : prefix_oli(line, line_size);
        // After an empty line, an item of the other kind of list ends this list.
        if (in_empty && (((*flags & MD_LIST_ORDERED) && next_uli) ||
                         (!(*flags & MD_LIST_ORDERED) && next_oli))) {
            *flags |= MD_LI_END;
            break;
        }
        if ((next_uli && !is_hrule(line, line_size)) || next_oli) {
            if (in_empty) {
                item.has_inside_empty = true;
            }
            if (pre == orgpre) {
                break;  // the next item of this list
            }
            if (!item.sublist) {
                item.sublist = work->size;
            }
        } else if (in_empty && pre == 0) {
            *flags |= MD_LI_END;
            break;
        } else if (in_empty) {
            bufputc(work, '\n');
            item.has_inside_empty = true;
        }
        in_empty = false;
        bufput(work, line, line_size);
        beg = end;
    }
    item.end = beg;
    return item;
}

// The item's text as blocks (or inline when it holds no block), a nested list as blocks.
void render_item_text(buf* inter, sd_markdown* md, buf* work, size_t sublist, int flags) {
    bool split = sublist && sublist < work->size;
    if (flags & MD_LI_BLOCK) {
        if (split) {
            parse_block_span(inter, md, work->data, sublist);
            parse_block_span(inter, md, work->data + sublist, work->size - sublist);
        } else {
            parse_block_span(inter, md, work->data, work->size);
        }
    } else if (split) {
        parse_inline(inter, md, work->data, sublist);
        parse_block_span(inter, md, work->data + sublist, work->size - sublist);
    } else {
        parse_inline(inter, md, work->data, work->size);
    }
}

size_t parse_listitem(buf* ob, sd_markdown* md, uint8_t* data, size_t size, int* flags) {
    size_t orgpre = 0;
    while (orgpre < 3 && orgpre < size && data[orgpre] == ' ') {
        orgpre++;
    }
    size_t beg = prefix_uli(data, size);
    if (!beg) {
        beg = prefix_oli(data, size);
    }
    if (!beg) {
        return 0;
    }
    size_t end = line_end(data, beg - 1, size);

    work_buf work(md, BUFFER_SPAN);
    work_buf inter(md, BUFFER_SPAN);
    if (!work || !inter) {
        return 0;
    }
    bufput(work, data + beg, end - beg);
    item_lines item = gather_item_lines(md, data, end, size, orgpre, work, flags);
    if (item.has_inside_empty) {
        *flags |= MD_LI_BLOCK;
    }
    render_item_text(inter, md, work, item.sublist, *flags);
    if (md->cb.listitem) {
        md->cb.listitem(ob, inter, *flags, md->opaque);
    }
    return item.end;
}

size_t parse_list(buf* ob, sd_markdown* md, uint8_t* data, size_t size, int flags) {
    work_buf work(md, BUFFER_BLOCK);
    if (!work) {
        return size;
    }
    size_t i = 0;
    while (i < size) {
        size_t j = parse_listitem(work, md, data + i, size - i, &flags);
        i += j;
        if (!j || (flags & MD_LI_END)) {
            break;
        }
    }
    if (md->cb.list) {
        md->cb.list(ob, work, flags, md->opaque);
    }
    return i;
}

// --- paragraphs ------------------------------------------------------------------------

void render_paragraph(buf* ob, sd_markdown* md, const uint8_t* data, size_t size) {
    work_buf tmp(md, BUFFER_BLOCK);
    if (!tmp) {
        return;
    }
    parse_inline(tmp, md, data, size);
    if (md->cb.paragraph) {
        md->cb.paragraph(ob, tmp, md->opaque);
    }
}

// Whether the line at `i` (not the paragraph's first) ends the paragraph before it.
bool interrupts_paragraph(block_ctx& ctx, size_t beg, size_t i) {
    sd_markdown* md = ctx.md;
    const uint8_t* data = ctx.base + beg;
    size_t size = ctx.size - beg;
    if (is_atxheader(md, data + i, size - i) || is_hrule(data + i, size - i) ||
        prefix_quote(data + i, size - i)) {
        return true;
    }
    if (!(md->ext_flags & MD_EXT_LAX_SPACING) || md_isalnum(data[i])) {
        return false;
    }
    return prefix_oli(data + i, size - i) || prefix_uli(data + i, size - i) ||
           (data[i] == '<' && md->cb.blockhtml && parse_htmlblock(ctx, nullptr, beg + i, false)) ||
           ((md->ext_flags & MD_EXT_FENCED_CODE) && is_codefence(data + i, size - i, nullptr));
}

// Renders the lines [0, work_size) of `data` that end in a setext underline: the last line
// is the header, any lines before it a paragraph of their own.
void render_setext(buf* ob, sd_markdown* md, const uint8_t* data, size_t work_size, int level) {
    size_t header_start = work_size;
    while (header_start > 0 && data[header_start - 1] != '\n') {
        header_start--;
    }
    size_t para_size = header_start;
    while (para_size && data[para_size - 1] == '\n') {
        para_size--;
    }
    if (para_size) {
        render_paragraph(ob, md, data, para_size);
    }
    work_buf header(md, BUFFER_SPAN);
    if (header) {
        parse_inline(header, md, data + header_start, work_size - header_start);
        if (md->cb.header) {
            md->cb.header(ob, header, level, md->opaque);
        }
    }
}

size_t parse_paragraph(block_ctx& ctx, buf* ob, size_t beg) {
    sd_markdown* md = ctx.md;
    uint8_t* data = ctx.base + beg;
    size_t size = ctx.size - beg;
    size_t i = 0;
    size_t end = 0;
    int level = 0;
    while (i < size) {
        end = line_end(data, i, size);
        if (is_empty(data + i, size - i)) {
            break;
        }
        // The first line was already tested for everything that could start a block here.
        if (i > 0) {
            if ((level = is_headerline(data + i, size - i)) != 0) {
                break;
            }
            if (interrupts_paragraph(ctx, beg, i)) {
                end = i;
                break;
            }
        }
        i = end;
    }
    size_t work_size = i;
    while (work_size && data[work_size - 1] == '\n') {
        work_size--;
    }
    if (level) {
        render_setext(ob, md, data, work_size, level);
    } else {
        render_paragraph(ob, md, data, work_size);
    }
    return end;
}

void parse_block_span(buf* ob, sd_markdown* md, uint8_t* data, size_t size) {
    if (nesting_depth(md) > md->max_nesting || size == 0 || !data) {
        return;
    }
    block_ctx ctx{md, data, size, {}, {}, {}};
    size_t beg = 0;
    while (beg < size) {
        uint8_t* txt = data + beg;
        size_t end = size - beg;
        size_t i;
        if (is_atxheader(md, txt, end)) {
            beg += parse_atxheader(ob, md, txt, end);
        } else if (txt[0] == '<' && md->cb.blockhtml &&
                   (i = parse_htmlblock(ctx, ob, beg, true)) != 0) {
            beg += i;
        } else if ((i = is_empty(txt, end)) != 0) {
            beg += i;
        } else if (is_hrule(txt, end)) {
            if (md->cb.hrule) {
                md->cb.hrule(ob, md->opaque);
            }
            beg = line_end(data, beg, size);
        } else if ((md->ext_flags & MD_EXT_FENCED_CODE) &&
                   (i = parse_fencedcode(ob, md, txt, end)) != 0) {
            beg += i;
        } else if ((md->ext_flags & MD_EXT_TABLES) && (i = parse_table(ob, md, txt, end)) != 0) {
            beg += i;
        } else if (prefix_quote(txt, end)) {
            beg += parse_blockquote(ob, md, txt, end);
        } else if (prefix_code(txt, end)) {
            beg += parse_blockcode(ob, md, txt, end);
        } else if (prefix_uli(txt, end)) {
            beg += parse_list(ob, md, txt, end, 0);
        } else if (prefix_oli(txt, end)) {
            beg += parse_list(ob, md, txt, end, MD_LIST_ORDERED);
        } else {
            beg += parse_paragraph(ctx, ob, beg);
        }
    }
}

}  // namespace

void parse_block(buf* ob, sd_markdown* md, uint8_t* data, size_t size) {
    parse_block_span(ob, md, data, size);
}

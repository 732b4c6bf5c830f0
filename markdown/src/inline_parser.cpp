#include "markdown/src/inline_parser.h"

#include <cstring>
#include <memory>
#include <vector>

#include "markdown/src/autolink.h"
#include "markdown/src/chars.h"
#include "markdown/src/inline_index.h"
#include "markdown/src/parser.h"

// One span being parsed inline.
struct inline_frame {
    inline_frame(const uint8_t* span, size_t length) : data(span), size(length) {}

    const uint8_t* data;
    size_t size;
    // Bytes from here to the current position were written to the output as they stand, so
    // autolinks may take them back.
    size_t verbatim = 0;
    // Closer found for emphasis scans, per marker and kind, by scan start: 0 not known yet,
    // 1 none, else the closer's offset + 2. Lent by the parser's pool when the span starts;
    // each list is cleared and sized to the span on first use (bit set in `memos_ready`).
    emphasis_memos* memos = nullptr;
    uint16_t memos_ready = 0;
};

namespace {

enum action : uint8_t {
    ACTION_NONE,
    ACTION_EMPHASIS,
    ACTION_CODESPAN,
    ACTION_LINEBREAK,
    ACTION_LINK,
    ACTION_LANGLE,
    ACTION_ESCAPE,
    ACTION_ENTITY,
    ACTION_AUTOLINK_URL,
    ACTION_AUTOLINK_EMAIL,
    ACTION_AUTOLINK_WWW,
    ACTION_SUPERSCRIPT,
};

void normal_text(buf* ob, sd_markdown* md, const uint8_t* data, size_t size) {
    if (size == 0) {
        return;
    }
    if (md->cb.normal_text) {
        buf text = bufview(data, size);
        md->cb.normal_text(ob, &text, md->opaque);
    } else {
        bufput(ob, data, size);
    }
}

void unescape_text(buf* ob, const uint8_t* src, size_t size) {
    size_t i = 0;
    while (i < size) {
        size_t org = i;
        while (i < size && src[i] != '\\') {
            i++;
        }
        if (i > org) {
            bufput(ob, src + org, i - org);
        }
        if (i + 1 >= size) {
            break;
        }
        bufputc(ob, src[i + 1]);
        i += 2;
    }
}

// --- emphasis ---------------------------------------------------------------------------

// The first possible closer for marker `c` from `t` on: code spans and link-like brackets
// ("[text](target)", "[text][id]") are skipped, escaped markers too.
const uint8_t* next_emphasis_candidate(sd_markdown* md, const uint8_t* t, const uint8_t* end,
                                       uint8_t c) {
    inline_index* index = md->index;
    const uint8_t* p = t;
    while (p < end) {
        while (p < end && *p != c && *p != '`' && *p != '[') {
            p++;
        }
        if (p >= end) {
            return nullptr;
        }
        if (p[-1] == '\\') {
            p++;
            continue;
        }
        if (*p == c) {
            return p;
        }
        if (*p == '`') {
            size_t n = index->backtick_run(p, end);
            const uint8_t* closer = index->backtick_closer(p + n, n, end);
            p = closer ? closer + n : p + n;
            continue;
        }
        const uint8_t* bracket = index->find_byte(']', p + 1, end);
        if (bracket) {
            const uint8_t* k = bracket + 1;
            while (k < end && md_isblank(*k)) {
                k++;
            }
            if (k < end && (*k == '(' || *k == '[')) {
                const uint8_t* close = index->find_byte(*k == '(' ? ')' : ']', k + 1, end);
                if (close) {
                    p = close + 1;
                    continue;
                }
            }
        }
        p++;
    }
    return nullptr;
}

enum closer_kind { SINGLE = 1, DOUBLE = 2, TRIPLE = 3 };

bool accepts(sd_markdown* md, const uint8_t* q, const uint8_t* end, uint8_t c, closer_kind kind) {
    if (md_isblank(q[-1])) {
        return false;
    }
    switch (kind) {
        case SINGLE:
            return !((md->ext_flags & MD_EXT_NO_INTRA_EMPHASIS) && q + 1 < end && md_isalnum(q[1]));
        case DOUBLE:
            return q + 1 < end && q[1] == c;
        case TRIPLE:
            return true;
    }
    return false;
}

// The first closer of `kind` for a scan from `t`: candidates are tried in order until one is
// accepted. A rejected candidate's chain is the same whichever opener reached it, so every
// scan start on the way remembers the answer and later openers stop there.
const uint8_t* find_closer(sd_markdown* md, const uint8_t* t, const uint8_t* end, uint8_t c,
                           closer_kind kind) {
    if (!md->linear_scans) {
        while (t < end) {
            const uint8_t* q = next_emphasis_candidate(md, t, end, c);
            if (!q) {
                return nullptr;
            }
            if (accepts(md, q, end, c, kind)) {
                return q;
            }
            t = q + 1;
        }
        return nullptr;
    }
    inline_frame* frame = md->frame;
    const size_t which = (c == '*' ? 0 : c == '_' ? 3 : 6) + kind - 1;
    std::vector<uint32_t>& memo = frame->memos->closers[which];
    if (!(frame->memos_ready & (1u << which))) {
        memo.assign(frame->size, 0);
        frame->memos_ready |= static_cast<uint16_t>(1u << which);
    }
    std::vector<uint32_t>& path = md->closer_path;
    path.clear();
    uint32_t result = 1;
    while (t < end) {
        uint32_t start = static_cast<uint32_t>(t - frame->data);
        if (memo[start] != 0) {
            result = memo[start];
            break;
        }
        path.push_back(start);
        const uint8_t* q = next_emphasis_candidate(md, t, end, c);
        if (!q) {
            break;
        }
        if (accepts(md, q, end, c, kind)) {
            result = static_cast<uint32_t>(q - frame->data) + 2;
            break;
        }
        t = q + 1;
    }
    for (uint32_t start : path) {
        memo[start] = result;
    }
    return result == 1 ? nullptr : frame->data + (result - 2);
}

using span_renderer = int (*)(buf*, const buf*, void*);

size_t render_span(buf* ob, sd_markdown* md, span_renderer render, const uint8_t* data,
                   size_t size) {
    work_buf work(md, BUFFER_SPAN);
    if (!work) {
        return 0;
    }
    parse_inline(work, md, data, size);
    return render(ob, work, md->opaque);
}

// `scan_from`, when given, is where the search for the closer starts.
size_t parse_emph1(buf* ob, sd_markdown* md, const uint8_t* data, size_t size, uint8_t c,
                   const uint8_t* scan_from = nullptr) {
    if (!md->cb.emphasis) {
        return 0;
    }
    if (!scan_from) {
        scan_from = data + 1;
    }
    const uint8_t* q = find_closer(md, scan_from, data + size, c, SINGLE);
    if (!q) {
        return 0;
    }
    size_t i = q - data;
    return render_span(ob, md, md->cb.emphasis, data, i) ? i + 1 : 0;
}

size_t parse_emph2(buf* ob, sd_markdown* md, const uint8_t* data, size_t size, uint8_t c) {
    span_renderer render = c == '~' ? md->cb.strikethrough : md->cb.double_emphasis;
    if (!render) {
        return 0;
    }
    const uint8_t* q = find_closer(md, data + 1, data + size, c, DOUBLE);
    if (!q) {
        return 0;
    }
    size_t i = q - data;
    return render_span(ob, md, render, data, i) ? i + 2 : 0;
}

size_t parse_emph3(buf* ob, sd_markdown* md, const uint8_t* data, size_t size, uint8_t c) {
    const uint8_t* q = find_closer(md, data + 1, data + size, c, TRIPLE);
    if (!q) {
        return 0;
    }
    size_t i = q - data;
    if (i + 2 < size && data[i + 1] == c && data[i + 2] == c && md->cb.triple_emphasis) {
        return render_span(ob, md, md->cb.triple_emphasis, data, i) ? i + 3 : 0;
    }
    if (i + 1 < size && data[i + 1] == c) {
        // A double closer: single emphasis around a double one, from two markers back. Its
        // own closer lies beyond the double one, which would otherwise end it too early.
        size_t len = parse_emph1(ob, md, data - 2, size + 2, c, q + 2);
        return len ? len - 2 : 0;
    }
    // A single closer: double emphasis around a single one, from one marker back.
    size_t len = parse_emph2(ob, md, data - 1, size + 1, c);
    return len ? len - 1 : 0;
}

size_t char_emphasis(buf* ob, sd_markdown* md, const uint8_t* data, size_t offset, size_t size) {
    uint8_t c = data[0];
    if ((md->ext_flags & MD_EXT_NO_INTRA_EMPHASIS) && offset > 0 && !md_isblank(data[-1]) &&
        data[-1] != '>') {
        return 0;
    }
    size_t ret;
    if (size > 2 && data[1] != c) {
        if (c == '~' || md_isblank(data[1]) ||
            (ret = parse_emph1(ob, md, data + 1, size - 1, c)) == 0) {
            return 0;
        }
        return ret + 1;
    }
    if (size > 3 && data[1] == c && data[2] != c) {
        if (md_isblank(data[2]) || (ret = parse_emph2(ob, md, data + 2, size - 2, c)) == 0) {
            return 0;
        }
        return ret + 2;
    }
    if (size > 4 && data[1] == c && data[2] == c && data[3] != c) {
        if (c == '~' || md_isblank(data[3]) ||
            (ret = parse_emph3(ob, md, data + 3, size - 3, c)) == 0) {
            return 0;
        }
        return ret + 3;
    }
    return 0;
}

// --- code spans, line breaks, escapes, entities -------------------------------------------

size_t char_codespan(buf* ob, sd_markdown* md, const uint8_t* data, size_t, size_t size) {
    const uint8_t* end = data + size;
    size_t nb = md->index->backtick_run(data, end);
    const uint8_t* closer = md->index->backtick_closer(data + nb, nb, end);
    if (!closer) {
        return 0;
    }
    size_t close = closer - data;
    size_t f_begin = nb;
    while (f_begin < close && data[f_begin] == ' ') {
        f_begin++;
    }
    size_t f_end = close;
    while (f_end > nb && data[f_end - 1] == ' ') {
        f_end--;
    }
    int rendered;
    if (f_begin < f_end) {
        buf code = bufview(data + f_begin, f_end - f_begin);
        rendered = md->cb.codespan(ob, &code, md->opaque);
    } else {
        rendered = md->cb.codespan(ob, nullptr, md->opaque);
    }
    return rendered ? close + nb : 0;
}

size_t char_linebreak(buf* ob, sd_markdown* md, const uint8_t* data, size_t offset, size_t) {
    if (offset < 2 || data[-1] != ' ' || data[-2] != ' ') {
        return 0;
    }
    // The trailing spaces were written as text; the break replaces them.
    size_t kept = ob->size;
    while (ob->size && ob->data[ob->size - 1] == ' ') {
        ob->size--;
    }
    if (md->cb.linebreak(ob, md->opaque)) {
        return 1;
    }
    ob->size = kept;
    return 0;
}

size_t char_escape(buf* ob, sd_markdown* md, const uint8_t* data, size_t, size_t size) {
    static const char escapable[] = "\\`*_{}[]()#+-.!:|&<>^~";
    if (size < 2) {
        bufputc(ob, data[0]);
        return 1;
    }
    if (!std::memchr(escapable, data[1], sizeof(escapable) - 1)) {
        return 0;
    }
    normal_text(ob, md, data + 1, 1);
    return 2;
}

size_t char_entity(buf* ob, sd_markdown* md, const uint8_t* data, size_t, size_t size) {
    size_t end = 1;
    if (end < size && data[end] == '#') {
        end++;
    }
    while (end < size && md_isalnum(data[end])) {
        end++;
    }
    if (end >= size || data[end] != ';') {
        return 0;  // a lone ampersand
    }
    end++;
    if (md->cb.entity) {
        buf entity = bufview(data, end);
        md->cb.entity(ob, &entity, md->opaque);
    } else {
        bufput(ob, data, end);
    }
    return end;
}

// --- links, images, footnote references ----------------------------------------------------

footnote_ref* find_footnote(sd_markdown* md, uint32_t id) {
    auto found = md->footnotes_by_id.find(id);
    return found == md->footnotes_by_id.end() ? nullptr : &md->footnotes_found[found->second];
}

const link_ref* find_ref(sd_markdown* md, uint32_t id) {
    auto found = md->refs.find(id);
    return found == md->refs.end() ? nullptr : &found->second;
}

size_t footnote_reference(buf* ob, sd_markdown* md, const uint8_t* data, size_t txt_e) {
    if (txt_e < 3) {
        return 0;  // "[^]" names nothing
    }
    footnote_ref* footnote = md->footnotes_by_id.empty()
                                 ? nullptr
                                 : find_footnote(md, md->index->hash(data + 2, data + txt_e));
    if (!footnote) {
        // No such footnote: the reference stays as literal text, caret included.
        normal_text(ob, md, data, txt_e + 1);
        return txt_e + 1;
    }
    if (!footnote->is_used) {
        md->footnotes_used.push_back(footnote);
        footnote->is_used = true;
        footnote->num = static_cast<unsigned int>(md->footnotes_used.size());
    }
    if (md->cb.footnote_ref && md->cb.footnote_ref(ob, footnote->num, md->opaque)) {
        return txt_e + 1;
    }
    return 0;
}

// Where a link points, read after its text.
struct link_target {
    const uint8_t* link = nullptr;
    size_t link_size = 0;
    const buf* title = nullptr;
    buf title_view;
    size_t end = 0;  // where the link ends
};

// The inline form "(target "title")" from `i` (just after the parenthesis); false when it does
// not close.
bool inline_target(sd_markdown* md, const uint8_t* data, size_t i, size_t size,
                   link_target* target) {
    inline_index* index = md->index;
    const uint8_t* end = data + size;
    while (i < size && md_isblank(data[i])) {
        i++;
    }
    size_t link_b = i;
    const uint8_t* stop = index->find_link_stop(data + i, end);
    if (!stop) {
        return false;
    }
    i = stop - data;
    size_t link_e = i;
    if (data[i] == '\'' || data[i] == '"') {
        uint8_t qtype = data[i];
        size_t title_b = i + 1;
        const uint8_t* quote = index->find_unescaped(qtype, data + title_b, end);
        const uint8_t* paren = quote ? index->find_unescaped(')', quote + 1, end) : nullptr;
        if (!paren) {
            return false;
        }
        i = paren - data;
        size_t title_e = i - 1;
        while (title_e > title_b && md_isblank(data[title_e])) {
            title_e--;
        }
        if (data[title_e] == qtype) {
            if (title_e > title_b) {
                target->title_view = bufview(data + title_b, title_e - title_b);
                target->title = &target->title_view;
            }
        } else {
            link_e = i;  // no closing quote: the quote belongs to the target
        }
    }
    while (link_e > link_b && md_isblank(data[link_e - 1])) {
        link_e--;
    }
    if (link_e > link_b && data[link_b] == '<') {
        link_b++;
    }
    if (link_e > link_b && data[link_e - 1] == '>') {
        link_e--;
    }
    target->link = data + link_b;
    target->link_size = link_e - link_b;
    target->end = i + 1;
    return true;
}

// The reference forms: "[text][id]", "[text][]" with the text as id (when `i` holds '['), or
// the shortcut "[id]" of which only the brackets are consumed. False when no definition fits.
bool reference_target(sd_markdown* md, const uint8_t* data, size_t i, size_t size, size_t txt_e,
                      link_target* target) {
    inline_index* index = md->index;
    if (md->refs.empty()) {
        return false;
    }
    uint32_t id;
    if (i < size && data[i] == '[') {
        size_t link_b = i + 1;
        const uint8_t* close = index->find_byte(']', data + link_b, data + size);
        if (!close) {
            return false;
        }
        size_t link_e = close - data;
        id = link_b == link_e ? index->hash_joined(data + 1, data + txt_e)
                              : index->hash(data + link_b, data + link_e);
        target->end = link_e + 1;
    } else {
        id = index->hash(data + 1, data + txt_e);
        target->end = txt_e + 1;
    }
    const link_ref* ref = find_ref(md, id);
    if (!ref) {
        return false;
    }
    target->link = ref->link ? ref->link->data : nullptr;
    target->link_size = ref->link ? ref->link->size : 0;
    target->title = ref->title;
    return true;
}

// Renders the link or image with text [1, txt_e) of `data`; the length consumed, or 0.
size_t render_link(buf* ob, sd_markdown* md, const uint8_t* data, size_t txt_e, bool is_img,
                   const link_target& where) {
    work_buf content(md, BUFFER_SPAN);
    work_buf target(md, BUFFER_SPAN);
    if (!content || !target) {
        return 0;
    }
    const buf* content_arg = nullptr;
    if (txt_e > 1) {
        if (is_img) {
            bufput(content, data + 1, txt_e - 1);
        } else {
            // No autolinks inside a link's own text.
            bool was_in_link = md->in_link_body;
            md->in_link_body = true;
            parse_inline(content, md, data + 1, txt_e - 1);
            md->in_link_body = was_in_link;
        }
        content_arg = content;
    }
    const buf* target_arg = nullptr;
    if (where.link && where.link_size) {
        unescape_text(target, where.link, where.link_size);
        target_arg = target;
    }
    int rendered;
    if (is_img) {
        bool bang = ob->size && ob->data[ob->size - 1] == '!';
        if (bang) {
            ob->size--;
        }
        rendered = md->cb.image(ob, target_arg, where.title, content_arg, md->opaque);
        if (!rendered && bang) {
            bufputc(ob, '!');  // not an image after all: the "!" stays text
        }
    } else {
        rendered = md->cb.link(ob, target_arg, where.title, content_arg, md->opaque);
    }
    return rendered ? where.end : 0;
}

size_t char_link(buf* ob, sd_markdown* md, const uint8_t* data, size_t offset, size_t size) {
    bool is_img = offset && data[-1] == '!' && md->cb.image;
    const uint8_t* bracket = md->index->matching_bracket(data, data + size);
    if (!bracket) {
        return 0;
    }
    size_t txt_e = bracket - data;
    if ((md->ext_flags & MD_EXT_FOOTNOTES) && data[1] == '^') {
        return footnote_reference(ob, md, data, txt_e);
    }
    if (!is_img && !md->cb.link) {
        return 0;
    }
    size_t i = txt_e + 1;
    while (i < size && md_isblank(data[i])) {
        i++;
    }
    link_target where;
    bool found = i < size && data[i] == '(' ? inline_target(md, data, i + 1, size, &where)
                                            : reference_target(md, data, i, size, txt_e, &where);
    return found ? render_link(ob, md, data, txt_e, is_img, where) : 0;
}

// --- angle brackets ------------------------------------------------------------------------

// "@name.tld>" after the local part of "<local@name.tld>": the length through ">", or 0.
size_t mail_autolink_length(const uint8_t* data, size_t size) {
    size_t at_signs = 0;
    for (size_t i = 0; i < size; ++i) {
        uint8_t c = data[i];
        if (md_isalnum(c)) {
            continue;
        }
        switch (c) {
            case '@':
                at_signs++;
                break;
            case '-':
            case '.':
            case '_':
                break;
            case '>':
                return at_signs == 1 ? i + 1 : 0;
            default:
                return 0;
        }
    }
    return 0;
}

size_t tag_length(sd_markdown* md, const uint8_t* data, size_t size, md_autolink* kind) {
    *kind = MD_AUTOLINK_NONE;
    if (size < 3 || data[0] != '<') {
        return 0;
    }
    bool closing = data[1] == '/';
    size_t i = closing ? 2 : 1;
    if (!md_isalnum(data[i])) {
        return 0;
    }
    while (i < size &&
           (md_isalnum(data[i]) || data[i] == '.' || data[i] == '+' || data[i] == '-')) {
        i++;
    }
    if (!closing && i > 1 && i < size && data[i] == '@') {
        if (size_t j = mail_autolink_length(data + i, size - i)) {
            *kind = MD_AUTOLINK_EMAIL;
            return i + j;
        }
    }
    const uint8_t* end = data + size;
    if (!closing && i > 2 && i < size && data[i] == ':') {
        i++;
        const uint8_t* stop = md->index->find_angle_stop(data + i, end);
        if (!stop) {
            return 0;
        }
        size_t j = i;
        i = stop - data;
        if (i > j && data[i] == '>') {
            *kind = MD_AUTOLINK_NORMAL;
            return i + 1;
        }
        // A quote, space or newline: not a URL, perhaps still a tag.
    }
    const uint8_t* gt = md->index->find_byte('>', data + i, end);
    return gt ? static_cast<size_t>(gt - data) + 1 : 0;
}

size_t char_langle_tag(buf* ob, sd_markdown* md, const uint8_t* data, size_t, size_t size) {
    md_autolink kind;
    size_t end = tag_length(md, data, size, &kind);
    if (end <= 2) {
        return 0;
    }
    int rendered = 0;
    if (md->cb.autolink && kind != MD_AUTOLINK_NONE) {
        work_buf link(md, BUFFER_SPAN);
        if (!link) {
            return 0;
        }
        unescape_text(link, data + 1, end - 2);
        rendered = md->cb.autolink(ob, link, kind, md->opaque);
    } else if (md->cb.raw_html_tag) {
        buf tag = bufview(data, end);
        rendered = md->cb.raw_html_tag(ob, &tag, md->opaque);
    }
    return rendered ? end : 0;
}

// --- bare autolinks ------------------------------------------------------------------------

// How far an autolink may reach back: within the span, and only over bytes that went to the
// output as they stand (never into the markup of an earlier construct).
size_t max_rewind(sd_markdown* md, const uint8_t* data, size_t offset) {
    size_t verbatim = static_cast<size_t>(data - md->frame->data) - md->frame->verbatim;
    return verbatim < offset ? verbatim : offset;
}

size_t emit_autolink(buf* ob, sd_markdown* md, const buf* link, size_t rewind, md_autolink kind,
                     size_t length) {
    if (rewind > ob->size) {
        return 0;
    }
    ob->size -= rewind;
    if (md->cb.autolink(ob, link, kind, md->opaque)) {
        return length;
    }
    bufput(ob, link->data, rewind);  // the bytes taken back, as they were
    return 0;
}

// Bare URLs and e-mail addresses: the scanner finds the link, which may reach back
// over plain text already emitted.
template <typename Scanner>
size_t char_autolink_bare(buf* ob, sd_markdown* md, const uint8_t* data, size_t offset, size_t size,
                          Scanner scan, md_autolink kind) {
    if (!md->cb.autolink || md->in_link_body) {
        return 0;
    }
    work_buf link(md, BUFFER_SPAN);
    if (!link) {
        return 0;
    }
    size_t rewind = 0;
    size_t length = scan(&rewind, link, data, max_rewind(md, data, offset), size);
    return length ? emit_autolink(ob, md, link, rewind, kind, length) : 0;
}

size_t char_autolink_url(buf* ob, sd_markdown* md, const uint8_t* data, size_t offset,
                         size_t size) {
    return char_autolink_bare(ob, md, data, offset, size, autolink_url, MD_AUTOLINK_NORMAL);
}

size_t char_autolink_email(buf* ob, sd_markdown* md, const uint8_t* data, size_t offset,
                           size_t size) {
    return char_autolink_bare(ob, md, data, offset, size, autolink_email, MD_AUTOLINK_EMAIL);
}

size_t char_autolink_www(buf* ob, sd_markdown* md, const uint8_t* data, size_t offset,
                         size_t size) {
    if (!md->cb.link || md->in_link_body) {
        return 0;
    }
    // The finder appends the link as it stands in the text, so it goes straight after the
    // scheme of the target, and the text itself is the link.
    work_buf target(md, BUFFER_SPAN);
    if (!target) {
        return 0;
    }
    bufputs(target, "http://");
    size_t rewind = 0;
    size_t length = autolink_www(&rewind, target, data, offset, size);
    if (!length) {
        return 0;
    }
    buf link = bufview(data, length);
    work_buf text(md, BUFFER_SPAN);
    if (!text) {
        return 0;
    }
    const buf* shown = &link;
    if (md->cb.normal_text) {
        md->cb.normal_text(text, &link, md->opaque);
        shown = text;
    }
    return md->cb.link(ob, target, nullptr, shown, md->opaque) ? length : 0;
}

// --- superscript ---------------------------------------------------------------------------

size_t char_superscript(buf* ob, sd_markdown* md, const uint8_t* data, size_t, size_t size) {
    if (!md->cb.superscript || size < 2) {
        return 0;
    }
    const uint8_t* end = data + size;
    size_t sup_start, sup_end;
    if (data[1] == '(') {
        sup_start = 2;
        const uint8_t* close = md->index->find_sup_close(data + 2, end);
        if (!close) {
            return 0;
        }
        sup_end = close - data;
    } else {
        sup_start = 1;
        const uint8_t* blank = md->index->find_blank(data + 1, end);
        sup_end = blank ? static_cast<size_t>(blank - data) : size;
    }
    if (sup_end == sup_start) {
        return sup_start == 2 ? 3 : 0;
    }
    if (!render_span(ob, md, md->cb.superscript, data + sup_start, sup_end - sup_start)) {
        return 0;
    }
    return sup_start == 2 ? sup_end + 1 : sup_end;
}

using char_handler = size_t (*)(buf*, sd_markdown*, const uint8_t*, size_t, size_t);

constexpr char_handler handlers[] = {
    nullptr,           char_emphasis,       char_codespan,     char_linebreak,
    char_link,         char_langle_tag,     char_escape,       char_entity,
    char_autolink_url, char_autolink_email, char_autolink_www, char_superscript,
};

// Makes a span the current one while it is parsed, and puts the previous one back afterwards
// (also when an allocation throws). An outermost span starts the lookup tables afresh. The
// span borrows the memos of its nesting level from the pool.
class frame_scope {
  public:
    frame_scope(sd_markdown* md, inline_frame* frame, const uint8_t* data, size_t size)
        : md_(md), saved_frame_(md->frame) {
        if (!saved_frame_) {
            md->index->reset(data, size, md->linear_scans);
        }
        if (md->memos_in_use == md->memo_pool.size()) {
            md->memo_pool.push_back(std::make_unique<emphasis_memos>());
        }
        frame->memos = md->memo_pool[md->memos_in_use++].get();
// The frame outlives its registration: the destructor takes it back out before the frame's
// scope ends, which GCC's dangling-pointer analysis cannot see.
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wdangling-pointer"
#endif
        md->frame = frame;
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic pop
#endif
    }
    ~frame_scope() {
        md_->frame = saved_frame_;
        md_->memos_in_use--;
    }
    frame_scope(const frame_scope&) = delete;
    frame_scope& operator=(const frame_scope&) = delete;

  private:
    sd_markdown* md_;
    inline_frame* saved_frame_;
};

// Whether the handler of `action` at `at` would decline without looking further: such a byte
// stays inside the run of plain text instead of splitting it. The text callback writes a run
// the same whether it comes in one piece or two, and a "w" or ":" in the middle of a word or a
// newline in a paragraph is by far the most common active byte of ordinary text.
bool declines_at_once(const sd_markdown* md, uint8_t action, const uint8_t* data, size_t at,
                      size_t size) {
    const uint8_t* p = data + at;
    switch (action) {
        case ACTION_AUTOLINK_WWW:
            return !md->cb.link || md->in_link_body ||
                   (at > 0 && !md_ispunct(p[-1]) && !md_isspace(p[-1])) || size - at < 4 ||
                   std::memcmp(p, "www.", 4) != 0;
        case ACTION_AUTOLINK_URL:
            return !md->cb.autolink || md->in_link_body || size - at < 4 || p[1] != '/' ||
                   p[2] != '/';
        case ACTION_LINEBREAK:
            return at < 2 || p[-1] != ' ' || p[-2] != ' ';
        case ACTION_LANGLE:
            return size - at < 3 || !md_isalnum(p[p[1] == '/' ? 2 : 1]);
        default:
            return false;
    }
}

}  // namespace

void fill_active_chars(uint8_t* table, const sd_callbacks& cb, unsigned int extensions) {
    std::memset(table, 0, 256);
    auto active_char = [table](uint8_t c) -> uint8_t& { return table[c]; };
    if (cb.emphasis || cb.double_emphasis || cb.triple_emphasis) {
        active_char('*') = ACTION_EMPHASIS;
        active_char('_') = ACTION_EMPHASIS;
        if (extensions & MD_EXT_STRIKETHROUGH) {
            active_char('~') = ACTION_EMPHASIS;
        }
    }
    if (cb.codespan) {
        active_char('`') = ACTION_CODESPAN;
    }
    if (cb.linebreak) {
        active_char('\n') = ACTION_LINEBREAK;
    }
    if (cb.image || cb.link) {
        active_char('[') = ACTION_LINK;
    }
    active_char('<') = ACTION_LANGLE;
    active_char('\\') = ACTION_ESCAPE;
    active_char('&') = ACTION_ENTITY;
    if (extensions & MD_EXT_AUTOLINK) {
        active_char(':') = ACTION_AUTOLINK_URL;
        active_char('@') = ACTION_AUTOLINK_EMAIL;
        active_char('w') = ACTION_AUTOLINK_WWW;
    }
    if (extensions & MD_EXT_SUPERSCRIPT) {
        active_char('^') = ACTION_SUPERSCRIPT;
    }
}

void parse_inline(buf* ob, sd_markdown* md, const uint8_t* data, size_t size) {
    if (nesting_depth(md) > md->max_nesting || size == 0) {
        return;
    }
    inline_frame frame(data, size);
    frame_scope scope(md, &frame, data, size);
    size_t i = 0;
    size_t end = 0;
    while (i < size) {
        uint8_t action = ACTION_NONE;
        while (end < size && ((action = md->active_char[data[end]]) == ACTION_NONE ||
                              declines_at_once(md, action, data, end, size))) {
            end++;
        }
        normal_text(ob, md, data + i, end - i);
        if (end >= size) {
            break;
        }
        i = end;
        size_t consumed = handlers[action](ob, md, data + i, i, size - i);
        if (!consumed) {
            end = i + 1;  // the active byte starts the next run of text
        } else {
            i += consumed;
            end = i;
            // An escape writes the byte it escapes, which therefore stands in the output.
            frame.verbatim = action == ACTION_ESCAPE ? i - 1 : i;
        }
    }
}

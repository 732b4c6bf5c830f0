// The parser's life cycle and one render: first pass, blocks, footnotes.
#include "markdown/src/markdown.h"

#include <cstring>
#include <new>

#include "markdown/src/inline_index.h"
#include "markdown/src/inline_parser.h"
#include "markdown/src/parser.h"
#include "markdown/src/require.h"

// Runs a Markdown render from start to finish and owns the memory it reuses. The first pass copies
// the document into a private text and collects definitions, block parsing then writes the output
// through the callbacks, and referenced footnotes follow last. Scratch buffers come from two
// stack-like pools: a pool's size counts the buffers in use, and released ones stay in the slots
// above it for the next request. Those counts also serve as the nesting depth, so each buffer
// taken must be given back in reverse order.
buf* newbuf(sd_markdown* md, int type) {
    // Indexed by pool type, so the order must match BUFFER_BLOCK = 0 and BUFFER_SPAN = 1.
    static const size_t units[2] = {256, 64};
    stack* pool = &md->work_bufs[type];
    if (pool->size < pool->asize && pool->item[pool->size]) {
        buf* work = static_cast<buf*>(pool->item[pool->size++]);
        work->size = 0;
        return work;
    }
    buf* work = bufnew(units[type]);
    if (!work) {
        return nullptr;
    }
    // Until the push succeeds no pool owns the buffer, so a failure has to release it here.
    if (stack_push(pool, work) < 0) {
        bufrelease(work);
        return nullptr;
    }
    return work;
}

// Only the count drops; the buffer keeps its slot and memory, and newbuf resets its size when
// handing it out again.
void popbuf(sd_markdown* md, int type) {
    MD_ASSERT(md->work_bufs[type].size > 0);
    md->work_bufs[type].size--;
}

size_t nesting_depth(const sd_markdown* md) {
    return md->work_bufs[BUFFER_BLOCK].size + md->work_bufs[BUFFER_SPAN].size;
}

sd_markdown* sd_markdown_new(unsigned int extensions, size_t max_nesting,
                             const sd_callbacks* callbacks, void* opaque) {
    MD_REQUIRE(max_nesting > 0 && callbacks);
    // The braces zero the plain fields, which lets sd_markdown_free take a half-built parser on
    // the failure paths below.
    sd_markdown* md = new (std::nothrow) sd_markdown{};
    if (!md) {
        return nullptr;
    }
    md->cb = *callbacks;
    if (stack_init(&md->work_bufs[BUFFER_BLOCK], 4) < 0 ||
        stack_init(&md->work_bufs[BUFFER_SPAN], 8) < 0) {
        sd_markdown_free(md);
        return nullptr;
    }
    fill_active_chars(md->active_char, md->cb, extensions);
    md->ext_flags = extensions;
    md->opaque = opaque;
    md->max_nesting = max_nesting;
    md->in_link_body = false;
    md->frame = nullptr;
    md->linear_scans = true;
    md->memos_in_use = 0;
    md->first_pass_text = nullptr;
    md->footnote_text = nullptr;
    md->index = new (std::nothrow) inline_index();
    if (!md->index) {
        sd_markdown_free(md);
        return nullptr;
    }
    return md;
}

void sd_markdown_free(sd_markdown* md) {
    if (!md) {
        return;
    }
    for (stack& pool : md->work_bufs) {
        // Runs to asize rather than size, because idle buffers sit above the in-use count.
        for (size_t i = 0; i < pool.asize; ++i) {
            bufrelease(static_cast<buf*>(pool.item[i]));
        }
        stack_free(&pool);
    }
    // Must come before footnote_text is released, since it resets that buffer's size.
    free_definitions(md);
    bufrelease(md->first_pass_text);
    bufrelease(md->footnote_text);
    delete md->index;
    delete md;
}

namespace {

// 8 MiB, or 8388608 bytes; a buffer of exactly this size is still kept.
constexpr size_t kLongestKeptText = 8 << 20;

// The first '\n' or '\r' at or after `beg`, or `end`.
size_t line_break_at(const uint8_t* document, size_t beg, size_t end) {
    const void* nl = std::memchr(document + beg, '\n', end - beg);
    size_t eol = nl ? static_cast<size_t>(static_cast<const uint8_t*>(nl) - document) : end;
    // Searching only up to the newline found makes whichever line end comes first win.
    const void* cr = std::memchr(document + beg, '\r', eol - beg);
    return cr ? static_cast<size_t>(static_cast<const uint8_t*>(cr) - document) : eol;
}

// First pass: collects the definitions and copies everything else with tabs expanded and
// every line end ("\n", "\r\n", lone "\r") written as one "\n".
void first_pass(sd_markdown* md, buf* text, const uint8_t* document, size_t beg, size_t end) {
    bool footnotes = md->ext_flags & MD_EXT_FOOTNOTES;
    while (beg < end) {
        size_t next;
        // Footnotes are tried first because "[^id]:" would also pass as a reference definition
        // whose id is "^id".
        if (footnotes && (next = parse_footnote_definition(md, document, beg, end)) != 0) {
            beg = next;
            continue;
        }
        if ((next = parse_reference_definition(md, document, beg, end)) != 0) {
            beg = next;
            continue;
        }
        size_t eol = line_break_at(document, beg, end);
        if (eol > beg) {
            expand_tabs(text, document + beg, eol - beg);
        }
        while (eol < end && (document[eol] == '\n' || document[eol] == '\r')) {
            // A '\r' directly before '\n' writes nothing, so "a\r\n\r\nb" becomes "a\n\nb" and the
            // blank line survives. A '\r' as the very last byte writes nothing either; the render
            // adds the final newline.
            if (document[eol] == '\n' || (eol + 1 < end && document[eol + 1] != '\n')) {
                bufputc(text, '\n');
            }
            eol++;
        }
        beg = eol;
    }
}

void render_footnotes(buf* ob, sd_markdown* md) {
    work_buf defs(md, BUFFER_BLOCK);
    if (!defs) {
        return;
    }
    // Footnotes referenced from inside a definition join the list while it is rendered.
    for (size_t k = 0; k < md->footnotes_used.size(); ++k) {
        // These pointers lead into footnotes_found, which stays valid here because it grows during
        // the first pass only.
        footnote_ref* footnote = md->footnotes_used[k];
        work_buf content(md, BUFFER_SPAN);
        if (!content) {
            continue;
        }
        parse_block(content, md, md->footnote_text->data + footnote->text_beg, footnote->text_size);
        if (md->cb.footnote_def) {
            md->cb.footnote_def(defs, content, footnote->num, md->opaque);
        }
    }
    if (md->cb.footnotes) {
        md->cb.footnotes(ob, defs, md->opaque);
    }
}

}  // namespace

void sd_markdown_render(buf* ob, const uint8_t* document, size_t doc_size, sd_markdown* md) {
    MD_REQUIRE(ob && md);
    // A null document renders as an empty one, so the header and footer callbacks still run.
    if (!document) {
        doc_size = 0;
    }
    if (!md->first_pass_text) {
        md->first_pass_text = bufnew(64);
        if (!md->first_pass_text) {
            return;
        }
    }
    buf* text = md->first_pass_text;
    text->size = 0;
    free_definitions(md);
    try {
        bufgrow(text, doc_size);
        size_t beg = 0;
        if (doc_size >= 3 && std::memcmp(document, "\xEF\xBB\xBF", 3) == 0) {
            beg = 3;
        }
        first_pass(md, text, document, beg, doc_size);

        // Reserves room for one and a half times the text: 1000 bytes of text ask for 1500 beyond
        // what ob already holds.
        bufgrow(ob, ob->size + text->size + text->size / 2);
        if (md->cb.doc_header) {
            md->cb.doc_header(ob, md->opaque);
        }
        if (text->size) {
            if (text->data[text->size - 1] != '\n' && text->data[text->size - 1] != '\r') {
                bufputc(text, '\n');
            }
            parse_block(ob, md, text->data, text->size);
        }
        // Checked only after the body is parsed, as footnotes enter this list on first use.
        if ((md->ext_flags & MD_EXT_FOOTNOTES) && !md->footnotes_used.empty()) {
            render_footnotes(ob, md);
        }
        if (md->cb.doc_footer) {
            md->cb.doc_footer(ob, md->opaque);
        }
    } catch (const std::bad_alloc&) {
        // Out of memory in the lookup tables: the output stays as far as it got.
        md->frame = nullptr;
        // Unwinding returns the buffers held by work_buf, but these fields have no such guard and
        // would carry stale state into the next render.
        md->in_link_body = false;
        md->memos_in_use = 0;
    }
    // An unusually long document does not keep its memory once rendered.
    if (text->asize > kLongestKeptText) {
        bufrelease(text);
        md->first_pass_text = nullptr;
    }
    if (md->footnote_text && md->footnote_text->asize > kLongestKeptText) {
        bufrelease(md->footnote_text);
        md->footnote_text = nullptr;
    }
    for (auto& memos : md->memo_pool) {
        for (std::vector<uint32_t>& closers : memos->closers) {
            // Entries take 4 bytes, so a vector may keep room for up to 2097152 of them. Swapping
            // with an empty vector frees the memory, whereas clear() would leave the capacity.
            if (closers.capacity() * sizeof(uint32_t) > kLongestKeptText) {
                std::vector<uint32_t>().swap(closers);
            }
        }
    }
    free_definitions(md);
    // A buffer still held here would count towards the nesting depth of every later render.
    MD_ASSERT(md->work_bufs[BUFFER_SPAN].size == 0);
    MD_ASSERT(md->work_bufs[BUFFER_BLOCK].size == 0);
}

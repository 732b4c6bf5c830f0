// The parser's own state and the entry points its parts share (not for callers of the
// engine; tests include it to look at the work-buffer pools).
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <unordered_map>
#include <vector>

#include "markdown/src/buffer.h"
#include "markdown/src/markdown.h"
#include "markdown/src/stack.h"

// Work-buffer pools.
enum { BUFFER_BLOCK = 0, BUFFER_SPAN = 1 };

struct link_ref {
    buf* link;
    buf* title;  // nullptr when the definition has none
};

struct footnote_ref {
    bool is_used;
    unsigned int num;  // 1-based, in the order of first use
    // The definition's text: a slice of the parser's footnote_text.
    size_t text_beg;
    size_t text_size;
};

class inline_index;
struct inline_frame;

// Closers found by emphasis scans, per marker and kind, by scan start (see find_closer).
struct emphasis_memos {
    std::vector<uint32_t> closers[9];
};

struct sd_markdown {
    sd_callbacks cb;
    void* opaque;

    // Reference and footnote definitions of the current render, keyed by the id's hash.
    // A later reference definition replaces an earlier one; the first footnote wins.
    std::unordered_map<uint32_t, link_ref> refs;
    // Footnotes by index into footnotes_found, which grows during the first pass only.
    std::unordered_map<uint32_t, size_t> footnotes_by_id;
    std::vector<footnote_ref> footnotes_found;  // document order
    std::vector<footnote_ref*> footnotes_used;  // order of first use

    uint8_t active_char[256];
    stack work_bufs[2];
    unsigned int ext_flags;
    size_t max_nesting;
    bool in_link_body;

    // Lookup tables of the outermost span being parsed inline (owned, reused across spans),
    // and the current span while inline parsing runs.
    inline_index* index;
    inline_frame* frame;
    // Scan starts of the emphasis closer search under way (reused across searches).
    std::vector<uint32_t> closer_path;
    // Emphasis closer memos, one set per nesting level of spans, kept across spans and renders
    // like the work buffers: fresh memory for every span cost more in page faults than the
    // searches it serves.
    std::vector<std::unique_ptr<emphasis_memos>> memo_pool;
    size_t memos_in_use;
    // The first pass's copy of the document, kept across renders for the same reason.
    buf* first_pass_text;
    // The texts of all footnote definitions one after another, kept the same way: a document
    // of many short footnotes costs no allocation per footnote.
    buf* footnote_text;

    // Delimiter searches use lookup tables and memos (near-linear time); false runs the plain
    // scans instead, which give the same output. Tests compare the two.
    bool linear_scans;
};

// Id hash of references and footnotes: hash * 65599 + lower-cased byte, in 32 bits.
uint32_t ref_hash(const uint8_t* data, size_t size);

// Work buffers: taken from the pool (reused across renders) and given back in reverse order.
buf* newbuf(sd_markdown* md, int type);
void popbuf(sd_markdown* md, int type);
size_t nesting_depth(const sd_markdown* md);

// A work buffer held for one scope; empty (false) when memory ran out.
class work_buf {
  public:
    work_buf(sd_markdown* md, int type) : md_(md), type_(type), buf_(newbuf(md, type)) {}
    ~work_buf() {
        if (buf_) {
            popbuf(md_, type_);
        }
    }
    work_buf(const work_buf&) = delete;
    work_buf& operator=(const work_buf&) = delete;

    explicit operator bool() const { return buf_ != nullptr; }
    buf* get() const { return buf_; }
    operator buf*() const { return buf_; }
    buf* operator->() const { return buf_; }

  private:
    sd_markdown* md_;
    int type_;
    buf* buf_;
};

// First pass: definitions starting at `beg`. They return the position where the first pass
// continues, or 0 when no definition starts there.
size_t parse_reference_definition(sd_markdown* md, const uint8_t* data, size_t beg, size_t end);
size_t parse_footnote_definition(sd_markdown* md, const uint8_t* data, size_t beg, size_t end);
void free_definitions(sd_markdown* md);

// Copies a line with each tab expanded to the next multiple of 4 columns.
void expand_tabs(buf* ob, const uint8_t* line, size_t size);

// Second pass. Block parsing may rewrite `data` in place (block quotes).
void parse_block(buf* ob, sd_markdown* md, uint8_t* data, size_t size);
void parse_inline(buf* ob, sd_markdown* md, const uint8_t* data, size_t size);

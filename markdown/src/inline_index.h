// Lookup tables over the span that inline parsing starts from. Delimiter searches (closing
// brackets, quotes, parentheses, backtick runs, reference ids) are answered from tables built
// once on first use, instead of rescanning the rest of the span for every opener: runs of
// unclosed openers then cost linear time, not quadratic. Nested spans (emphasis content, link
// text) lie inside the outermost one and share its tables; every query takes the end of the
// span it asks for. With `linear` false the same answers come from plain scans.
//
// Escape-aware searches treat a byte as escaped when an odd run of backslashes precedes it.
// They give a scan's answer as long as the scan does not start inside a run of backslashes,
// which holds for every caller (they start after a bracket, parenthesis, quote or colon).
#pragma once

#include <cstddef>
#include <cstdint>
#include <utility>
#include <vector>

class inline_index {
  public:
    inline_index() = default;

    // Starts over on a new outermost span. Tables are rebuilt on demand; the memory of the
    // previous ones is kept for reuse, like the parser's work buffers.
    void reset(const uint8_t* base, size_t size, bool linear);

    // First `byte` in [from, end) for ']', ')' and '>'; nullptr when there is none.
    const uint8_t* find_byte(uint8_t byte, const uint8_t* from, const uint8_t* end);
    // First unescaped '"', '\'' or ')' in [from, end).
    const uint8_t* find_unescaped(uint8_t byte, const uint8_t* from, const uint8_t* end);
    // Where an inline link target stops: an unescaped ')' or an unescaped quote after a blank.
    const uint8_t* find_link_stop(const uint8_t* from, const uint8_t* end);
    // Where an angle-bracket URL stops: an unescaped '>', quote, space or newline.
    const uint8_t* find_angle_stop(const uint8_t* from, const uint8_t* end);
    // First space or newline.
    const uint8_t* find_blank(const uint8_t* from, const uint8_t* end);
    // First ')' not directly after a backslash.
    const uint8_t* find_sup_close(const uint8_t* from, const uint8_t* end);

    // The ']' that closes the '[' at `open` (nested pairs counted, brackets directly after a
    // backslash not), or nullptr when none does before `end`.
    const uint8_t* matching_bracket(const uint8_t* open, const uint8_t* end);

    // Number of backticks in the run starting at `from` (cut at `end`).
    size_t backtick_run(const uint8_t* from, const uint8_t* end);
    // Start of the first `n` consecutive backticks in [from, end); `from` must not hold a
    // backtick (callers start right after a whole run).
    const uint8_t* backtick_closer(const uint8_t* from, size_t n, const uint8_t* end);

    // Reference id hashes of [from, to): as written, and with each newline read as a space
    // (dropped after a space), as ids made from link text are.
    uint32_t hash(const uint8_t* from, const uint8_t* to);
    uint32_t hash_joined(const uint8_t* from, const uint8_t* to);

  private:
    enum table {
        NEXT_RBRACKET,
        NEXT_RPAREN,
        NEXT_GT,
        NEXT_DQUOTE,
        NEXT_SQUOTE,
        NEXT_RPAREN_UNESCAPED,
        NEXT_LINK_STOP,
        NEXT_ANGLE_STOP,
        NEXT_BLANK,
        NEXT_SUP_CLOSE,
        TABLE_COUNT
    };
    const uint8_t* next(table t, const uint8_t* from, const uint8_t* end);
    const uint8_t* scan(table t, const uint8_t* from, const uint8_t* end) const;
    bool candidate(table t, size_t p, bool escaped) const;
    void build_brackets();
    void build_runs();
    void build_hashes();
    void build_joined_hashes();
    // hash_base to every power up to size_: a hash of a stretch is then two loads and a sum.
    void build_powers();
    uint32_t power_of(size_t n) const;
    size_t offset(const uint8_t* p) const { return static_cast<size_t>(p - base_); }

    // Tables take memory in proportion to what they list, not to the span: sorted positions
    // of the candidates for each search.
    const uint8_t* base_ = nullptr;
    size_t size_ = 0;
    bool linear_ = true;
    // Bytes that backtick_run and backtick_closer look at directly before using the run table.
    static constexpr ptrdiff_t kDirectScan = 64;
    std::vector<uint32_t> candidates_[TABLE_COUNT];
    bool built_[TABLE_COUNT] = {};
    size_t hints_[TABLE_COUNT] = {};  // where each table's last search ended
    // Every '[' with the position of its matching ']' (UINT32_MAX when none), in order; the
    // index after the last answer; the openers still waiting while the table is built.
    std::vector<std::pair<uint32_t, uint32_t>> openers_;
    size_t next_opener_ = 0;
    std::vector<std::pair<uint32_t, int32_t>> bracket_stack_;
    bool brackets_built_ = false;
    // Maximal backtick runs (start, length) and a max-length segment tree over them.
    std::vector<std::pair<uint32_t, uint32_t>> runs_;
    std::vector<uint32_t> run_tree_;
    size_t run_leaves_ = 0;
    bool runs_built_ = false;
    // Prefix hashes: as written, joined (newlines as spaces) with the joined lengths.
    std::vector<uint32_t> prefix_, powers_, joined_, joined_length_;
};

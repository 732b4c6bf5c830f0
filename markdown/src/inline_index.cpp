#include "markdown/src/inline_index.h"

#include <algorithm>
#include <cstring>

#include "markdown/src/chars.h"
#include "markdown/src/parser.h"

namespace {

constexpr uint32_t hash_base = 65599;

// hash_base to the power n, in 32-bit arithmetic.
uint32_t power(size_t n) {
    uint32_t result = 1;
    uint32_t base = hash_base;
    while (n) {
        if (n & 1) {
            result *= base;
        }
        base *= base;
        n >>= 1;
    }
    return result;
}

uint32_t lower(uint8_t c) {
    return (c >= 'A' && c <= 'Z') ? c + ('a' - 'A') : c;
}

}  // namespace

void inline_index::reset(const uint8_t* base, size_t size, bool linear) {
    base_ = base;
    size_ = size;
    linear_ = linear;
    for (size_t t = 0; t < TABLE_COUNT; ++t) {
        candidates_[t].clear();
        built_[t] = false;
        hints_[t] = 0;
    }
    openers_.clear();
    next_opener_ = 0;
    brackets_built_ = false;
    runs_.clear();
    run_tree_.clear();
    run_leaves_ = 0;
    runs_built_ = false;
    prefix_.clear();
    powers_.clear();
    joined_.clear();
    joined_length_.clear();
}

bool inline_index::candidate(table t, size_t p, bool escaped) const {
    uint8_t c = base_[p];
    switch (t) {
        case NEXT_RBRACKET:
            return c == ']';
        case NEXT_RPAREN:
            return c == ')';
        case NEXT_GT:
            return c == '>';
        case NEXT_DQUOTE:
            return c == '"' && !escaped;
        case NEXT_SQUOTE:
            return c == '\'' && !escaped;
        case NEXT_RPAREN_UNESCAPED:
            return c == ')' && !escaped;
        case NEXT_LINK_STOP:
            return !escaped &&
                   (c == ')' || ((c == '"' || c == '\'') && p > 0 && md_isblank(base_[p - 1])));
        case NEXT_ANGLE_STOP:
            return !escaped && (c == '>' || c == '\'' || c == '"' || c == ' ' || c == '\n');
        case NEXT_BLANK:
            return c == ' ' || c == '\n';
        case NEXT_SUP_CLOSE:
            return c == ')' && !(p > 0 && base_[p - 1] == '\\');
        case TABLE_COUNT:
            break;
    }
    return false;
}

namespace {

// The first byte in [p, end) where `stop` holds, skipping each backslash and the byte after it.
template <typename Stop>
const uint8_t* first_unescaped(const uint8_t* p, const uint8_t* end, Stop stop) {
    while (p < end) {
        if (*p == '\\') {
            p += 2;
        } else if (stop(p)) {
            return p;
        } else {
            p++;
        }
    }
    return nullptr;
}

}  // namespace

// The plain scans that the tables stand for.
const uint8_t* inline_index::scan(table t, const uint8_t* from, const uint8_t* end) const {
    const uint8_t* p = from;
    switch (t) {
        case NEXT_RBRACKET:
        case NEXT_RPAREN:
        case NEXT_GT: {
            uint8_t byte = t == NEXT_RBRACKET ? ']' : t == NEXT_RPAREN ? ')' : '>';
            return from < end ? static_cast<const uint8_t*>(std::memchr(from, byte, end - from))
                              : nullptr;
        }
        case NEXT_DQUOTE:
        case NEXT_SQUOTE:
        case NEXT_RPAREN_UNESCAPED: {
            uint8_t byte = t == NEXT_DQUOTE ? '"' : t == NEXT_SQUOTE ? '\'' : ')';
            return first_unescaped(p, end, [byte](const uint8_t* q) { return *q == byte; });
        }
        case NEXT_LINK_STOP:
            return first_unescaped(p, end, [](const uint8_t* q) {
                return *q == ')' || ((*q == '"' || *q == '\'') && md_isblank(q[-1]));
            });
        case NEXT_ANGLE_STOP:
            return first_unescaped(p, end, [](const uint8_t* q) {
                return *q == '>' || *q == '\'' || *q == '"' || *q == ' ' || *q == '\n';
            });
        case NEXT_BLANK:
            while (p < end && *p != ' ' && *p != '\n') {
                p++;
            }
            return p < end ? p : nullptr;
        case NEXT_SUP_CLOSE:
            while (p < end && !(*p == ')' && p[-1] != '\\')) {
                p++;
            }
            return p < end ? p : nullptr;
        case TABLE_COUNT:
            break;
    }
    return nullptr;
}

const uint8_t* inline_index::next(table t, const uint8_t* from, const uint8_t* end) {
    if (from >= end) {
        return nullptr;
    }
    if (!linear_) {
        return scan(t, from, end);
    }
    std::vector<uint32_t>& list = candidates_[t];
    if (!built_[t] && (t == NEXT_RBRACKET || t == NEXT_RPAREN || t == NEXT_GT)) {
        // One byte, escapes or not: a plain loop without the per-byte test of the general case.
        built_[t] = true;
        const uint8_t byte = t == NEXT_RBRACKET ? ']' : t == NEXT_RPAREN ? ')' : '>';
        for (size_t p = 0; p < size_; ++p) {
            if (base_[p] == byte) {
                list.push_back(static_cast<uint32_t>(p));
            }
        }
    }
    if (!built_[t]) {
        built_[t] = true;
        size_t backslashes = 0;
        for (size_t p = 0; p < size_; ++p) {
            if (candidate(t, p, backslashes & 1)) {
                list.push_back(static_cast<uint32_t>(p));
            }
            backslashes = base_[p] == '\\' ? backslashes + 1 : 0;
        }
    }
    // Searches mostly move through the span a step at a time, forward or (openers nested in
    // each other) backward: look next to the last answer first.
    const uint32_t k = static_cast<uint32_t>(offset(from));
    size_t& hint = hints_[t];
    auto it = list.end();
    if (hint <= list.size() && (hint == 0 || list[hint - 1] < k)) {
        auto near_end = list.begin() + static_cast<std::ptrdiff_t>(std::min(list.size(), hint + 8));
        it = std::lower_bound(list.begin() + static_cast<std::ptrdiff_t>(hint), near_end, k);
        if (it == near_end) {
            it = std::lower_bound(near_end, list.end(), k);
        }
    } else if (hint <= list.size()) {
        // list[hint - 1] >= k: the answer lies at or before hint - 1.
        auto near_start = list.begin() + static_cast<std::ptrdiff_t>(hint > 8 ? hint - 8 : 0);
        auto near_end = list.begin() + static_cast<std::ptrdiff_t>(hint);
        if (near_start == list.begin() || *(near_start - 1) < k) {
            it = std::lower_bound(near_start, near_end, k);
        } else {
            it = std::lower_bound(list.begin(), near_start, k);
        }
    } else {
        it = std::lower_bound(list.begin(), list.end(), k);
    }
    hint = static_cast<size_t>(it - list.begin());
    if (it == list.end() || base_ + *it >= end) {
        return nullptr;
    }
    return base_ + *it;
}

const uint8_t* inline_index::find_byte(uint8_t byte, const uint8_t* from, const uint8_t* end) {
    return next(byte == ']' ? NEXT_RBRACKET : byte == ')' ? NEXT_RPAREN : NEXT_GT, from, end);
}

const uint8_t* inline_index::find_unescaped(uint8_t byte, const uint8_t* from, const uint8_t* end) {
    return next(byte == '"'    ? NEXT_DQUOTE
                : byte == '\'' ? NEXT_SQUOTE
                               : NEXT_RPAREN_UNESCAPED,
                from, end);
}

const uint8_t* inline_index::find_link_stop(const uint8_t* from, const uint8_t* end) {
    return next(NEXT_LINK_STOP, from, end);
}

const uint8_t* inline_index::find_angle_stop(const uint8_t* from, const uint8_t* end) {
    return next(NEXT_ANGLE_STOP, from, end);
}

const uint8_t* inline_index::find_blank(const uint8_t* from, const uint8_t* end) {
    return next(NEXT_BLANK, from, end);
}

const uint8_t* inline_index::find_sup_close(const uint8_t* from, const uint8_t* end) {
    return next(NEXT_SUP_CLOSE, from, end);
}

// Every '[' paired with its match in one pass. An opener waits for the first later ']' that
// takes the depth one below the depth just after it; the waiting openers form a stack whose
// targets never fall towards the top, so each drop pairs off the top entries that wait for
// it.
void inline_index::build_brackets() {
    brackets_built_ = true;
    std::vector<std::pair<uint32_t, int32_t>>& waiting = bracket_stack_;  // (opener, target)
    waiting.clear();
    int32_t depth = 0;
    for (size_t p = 0; p < size_; ++p) {
        uint8_t c = base_[p];
        if (c != '[' && c != ']') {
            continue;
        }
        bool counted = !(p > 0 && base_[p - 1] == '\\');
        if (c == '[') {
            if (counted) {
                depth++;
            }
            waiting.emplace_back(static_cast<uint32_t>(openers_.size()), depth - 1);
            openers_.emplace_back(static_cast<uint32_t>(p), UINT32_MAX);
        } else if (counted) {
            depth--;
            while (!waiting.empty() && waiting.back().second == depth) {
                openers_[waiting.back().first].second = static_cast<uint32_t>(p);
                waiting.pop_back();
            }
        }
    }
}

const uint8_t* inline_index::matching_bracket(const uint8_t* open, const uint8_t* end) {
    if (!linear_) {
        int level = 1;
        for (const uint8_t* p = open + 1; p < end; ++p) {
            if (p[-1] == '\\') {
                continue;
            }
            if (*p == '[') {
                level++;
            } else if (*p == ']' && --level <= 0) {
                return p;
            }
        }
        return nullptr;
    }
    if (!brackets_built_) {
        build_brackets();
    }
    // Openers are asked for mostly in order: try the one after the last answer first.
    uint32_t k = static_cast<uint32_t>(offset(open));
    size_t at = next_opener_;
    if (at >= openers_.size() || openers_[at].first != k) {
        at = std::lower_bound(openers_.begin(), openers_.end(), std::make_pair(k, 0u)) -
             openers_.begin();
        if (at == openers_.size() || openers_[at].first != k) {
            return nullptr;
        }
    }
    next_opener_ = at + 1;
    uint32_t match = openers_[at].second;
    if (match == UINT32_MAX || base_ + match >= end) {
        return nullptr;
    }
    return base_ + match;
}

void inline_index::build_runs() {
    runs_built_ = true;
    for (size_t p = 0; p < size_;) {
        if (base_[p] != '`') {
            p++;
            continue;
        }
        size_t start = p;
        while (p < size_ && base_[p] == '`') {
            p++;
        }
        runs_.emplace_back(static_cast<uint32_t>(start), static_cast<uint32_t>(p - start));
    }
    run_leaves_ = 1;
    while (run_leaves_ < runs_.size()) {
        run_leaves_ *= 2;
    }
    run_tree_.assign(2 * run_leaves_, 0);
    for (size_t i = 0; i < runs_.size(); ++i) {
        run_tree_[run_leaves_ + i] = runs_[i].second;
    }
    for (size_t i = run_leaves_; i-- > 1;) {
        run_tree_[i] = std::max(run_tree_[2 * i], run_tree_[2 * i + 1]);
    }
}

size_t inline_index::backtick_run(const uint8_t* from, const uint8_t* end) {
    if (!linear_) {
        const uint8_t* p = from;
        while (p < end && *p == '`') {
            p++;
        }
        return static_cast<size_t>(p - from);
    }
    if (from >= end || *from != '`') {
        return 0;
    }
    // Most runs are short: counting them directly from their start is cheaper than a search of
    // the table. Only a run reaching the cap could be long enough for the table to matter, and
    // asking again from inside a run goes straight to the table.
    if (from == base_ || from[-1] != '`') {
        const uint8_t* cap = end - from > kDirectScan ? from + kDirectScan : end;
        const uint8_t* p = from;
        while (p < cap && *p == '`') {
            p++;
        }
        if (p < cap || cap == end) {
            return static_cast<size_t>(p - from);
        }
    }
    if (!runs_built_) {
        build_runs();
    }
    uint32_t k = static_cast<uint32_t>(offset(from));
    // The run that holds `from`: the last one starting at or before it.
    auto it = std::upper_bound(runs_.begin(), runs_.end(), std::make_pair(k, UINT32_MAX));
    --it;
    size_t run_end = it->first + it->second;
    size_t limit = offset(end);
    return std::min(run_end, limit) - k;
}

const uint8_t* inline_index::backtick_closer(const uint8_t* from, size_t n, const uint8_t* end) {
    if (n == 0) {
        return nullptr;
    }
    if (!linear_) {
        size_t count = 0;
        for (const uint8_t* p = from; p < end; ++p) {
            count = *p == '`' ? count + 1 : 0;
            if (count == n) {
                return p + 1 - n;
            }
        }
        return nullptr;
    }
    // A short closer close by is found directly, as the table would find it: among the runs
    // that start at or after `from`, the first with at least n backticks.
    if (n < static_cast<size_t>(kDirectScan)) {
        const uint8_t* cap = end - from > kDirectScan ? from + kDirectScan : end;
        const uint8_t* p = from;
        if (p > base_ && p[-1] == '`') {
            while (p < cap && *p == '`') {
                p++;  // the rest of a run that started before `from` is not a run of its own
            }
        }
        size_t count = 0;
        for (; p < cap; ++p) {
            count = *p == '`' ? count + 1 : 0;
            if (count == n) {
                return p + 1 - n;
            }
        }
        if (cap == end) {
            return nullptr;
        }
    }
    if (!runs_built_) {
        build_runs();
    }
    uint32_t k = static_cast<uint32_t>(offset(from));
    size_t first =
        std::lower_bound(runs_.begin(), runs_.end(), std::make_pair(k, 0u)) - runs_.begin();
    if (first >= runs_.size()) {
        return nullptr;
    }
    // Leftmost run at index >= first whose length is at least n: walk up from the leaf, then
    // down the first subtree that qualifies.
    size_t node = run_leaves_ + first;
    if (run_tree_[node] < n) {
        while (true) {
            while (node > 1 && (node & 1)) {
                node /= 2;
            }
            if (node == 1) {
                return nullptr;
            }
            node++;  // the right sibling covers the runs just after
            if (run_tree_[node] >= n) {
                break;
            }
        }
        while (node < run_leaves_) {
            node = run_tree_[2 * node] >= n ? 2 * node : 2 * node + 1;
        }
    }
    size_t start = runs_[node - run_leaves_].first;
    if (base_ + start + n > end) {
        return nullptr;
    }
    return base_ + start;
}

void inline_index::build_hashes() {
    build_powers();
    prefix_.resize(size_ + 1);
    prefix_[0] = 0;
    for (size_t p = 0; p < size_; ++p) {
        prefix_[p + 1] = prefix_[p] * hash_base + lower(base_[p]);
    }
}

void inline_index::build_powers() {
    if (!powers_.empty()) {
        return;
    }
    powers_.resize(size_ + 1);
    powers_[0] = 1;
    for (size_t n = 0; n < size_; ++n) {
        powers_[n + 1] = powers_[n] * hash_base;
    }
}

uint32_t inline_index::power_of(size_t n) const {
    return n < powers_.size() ? powers_[n] : power(n);
}

void inline_index::build_joined_hashes() {
    build_powers();
    joined_.resize(size_ + 1);
    joined_length_.resize(size_ + 1);
    joined_[0] = 0;
    joined_length_[0] = 0;
    for (size_t p = 0; p < size_; ++p) {
        uint8_t c = base_[p];
        if (c == '\n' && p > 0 && base_[p - 1] == ' ') {
            joined_[p + 1] = joined_[p];
            joined_length_[p + 1] = joined_length_[p];
            continue;
        }
        joined_[p + 1] = joined_[p] * hash_base + (c == '\n' ? ' ' : lower(c));
        joined_length_[p + 1] = joined_length_[p] + 1;
    }
}

uint32_t inline_index::hash(const uint8_t* from, const uint8_t* to) {
    if (!linear_) {
        return ref_hash(from, static_cast<size_t>(to - from));
    }
    if (prefix_.empty()) {
        build_hashes();
    }
    size_t a = offset(from), b = offset(to);
    return prefix_[b] - prefix_[a] * power_of(b - a);
}

uint32_t inline_index::hash_joined(const uint8_t* from, const uint8_t* to) {
    if (!linear_) {
        std::vector<uint8_t> id;
        for (const uint8_t* p = from; p < to; ++p) {
            if (*p != '\n') {
                id.push_back(*p);
            } else if (p[-1] != ' ') {
                id.push_back(' ');
            }
        }
        return ref_hash(id.data(), id.size());
    }
    if (joined_.empty()) {
        build_joined_hashes();
    }
    size_t a = offset(from), b = offset(to);
    return joined_[b] - joined_[a] * power_of(joined_length_[b] - joined_length_[a]);
}

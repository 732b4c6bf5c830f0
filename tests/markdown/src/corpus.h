// Documents for the Markdown engine's tests and benchmark: ordinary journal Markdown, and the
// pathological inputs that make naive delimiter searches quadratic.
#pragma once

#include <cstddef>
#include <string>
#include <utility>
#include <vector>

namespace mdtest {

// `pattern` repeated up to exactly `size` bytes.
inline std::string repeat_to(const std::string& pattern, size_t size) {
    // The loop can overshoot by up to one pattern less a byte, so this reserve avoids a
    // reallocation. The pattern must not be empty when size is above 0, or the loop would never
    // end.
    std::string text;
    text.reserve(size + pattern.size());
    while (text.size() < size) {
        text += pattern;
    }
    // Cuts the overshoot even in mid-pattern: "*a " at 4 bytes gives "*a *".
    text.resize(size);
    return text;
}

// Named pathological documents of about `size` bytes each.
inline std::vector<std::pair<std::string, std::string>> pathological_corpus(size_t size) {
    std::vector<std::pair<std::string, std::string>> corpus;
    auto add = [&](const std::string& name, std::string text) {
        corpus.emplace_back(name, std::move(text));
    };
    // Each star follows a space and touches a letter, so it reads as an opener with no closer. At
    // 3,000 bytes that is 1,000 openers, each of which could send a naive search to the end of the
    // text.
    add("unclosed emphasis", repeat_to("*a ", size));
    add("unclosed strong", repeat_to("**a ", size));
    add("unclosed underscores", repeat_to("_a ", size));
    add("unclosed strikethrough", repeat_to("~~a ", size));
    add("emphasis around code", repeat_to("*a `b` ", size));
    add("open brackets", std::string(size, '['));
    add("nested brackets", std::string(size / 2, '[') + std::string(size / 2, ']'));
    add("unclosed link targets", repeat_to("[a](b ", size));
    // The C++ escape yields a backslash before the parenthesis, so the only closing parenthesis is
    // an escaped one.
    add("escaped link targets", repeat_to("[a](\\) ", size));
    add("unclosed reference ids", repeat_to("[a][b ", size));
    {
        std::string nested;
        // A level costs four bytes, one "[" and one "][]", so a fifth of the size stays below the
        // target: 3,000 gives 600 levels and 2,410 bytes with the definition. Two levels read
        // "[[x][]][]".
        size_t levels = size / 5;
        nested.append(levels, '[');
        nested += "x";
        for (size_t i = 0; i < levels; ++i) {
            nested += "][]";
        }
        add("nested collapsed references", "[x]: /x\n\n" + nested);
    }
    add("unclosed div lines", repeat_to("<div>\n", size));
    add("div lines in text", repeat_to("text\n<div>\n", size));
    add("unclosed comments", repeat_to("<!-- a\n", size));
    add("unclosed hr tags", repeat_to("<hr\n", size));
    add("unclosed tags", repeat_to("<a", size));
    add("unclosed angle URLs", repeat_to("<ab:x", size));
    {
        std::string runs;
        // The run length climbs from 1 to 400 and then returns to 1, so neighbouring runs never
        // match in length. At 3,000 bytes there are 75 runs, all of different lengths; at 100,000
        // the cycle has restarted and some lengths recur.
        for (size_t k = 1; runs.size() < size; k = k % 400 + 1) {
            runs += std::string(k, '`') + " x ";
        }
        runs.resize(size);
        add("backtick runs", runs);
        std::string desc;
        // The same cycle downwards, so within one pass each run is followed only by shorter ones.
        for (size_t k = 400; desc.size() < size; k = k > 1 ? k - 1 : 400) {
            desc += std::string(k, '`') + " x ";
        }
        desc.resize(size);
        add("descending backtick runs", desc);
        add("one long backtick run", "x " + std::string(size / 2, '`') + repeat_to(" y", size / 2));
    }
    {
        std::string quotes;
        // Whole lines of 2,003 bytes are added and not trimmed, so a size of 3,000 yields 4,006
        // bytes.
        while (quotes.size() < size) {
            quotes += std::string(2000, '>') + " x\n";
        }
        add("deeply nested quotes", quotes);
        std::string lists;
        for (size_t i = 0; lists.size() < size; ++i) {
            // Indentation deepens by two spaces a line up to 598, then drops back to column 0.
            lists += std::string(2 * (i % 300), ' ') + "- item\n";
        }
        add("deeply nested lists", lists);
        // The inner call puts 500 markers on one line before the "x", so a single line opens many
        // nested lists.
        add("list markers", repeat_to(repeat_to("- ", 1000) + "x\n", size));
    }
    {
        std::string refs;
        // Definitions fill the first half and uses the second. A use is shorter than a definition,
        // so at 100,000 bytes about 1,580 ids are defined and later uses name undefined ones,
        // which tests failed lookups as well.
        for (size_t i = 0; refs.size() < size / 2; ++i) {
            refs += "[r" + std::to_string(i) + "]: http://example.com/" + std::to_string(i) + "\n";
        }
        for (size_t i = 0; refs.size() < size; ++i) {
            refs += "[r" + std::to_string(i % 5000) + "] [t][r" + std::to_string(i % 7000) + "] ";
        }
        add("reference definitions", refs);
        std::string notes;
        for (size_t i = 0; notes.size() < size / 2; ++i) {
            notes += "x[^n" + std::to_string(i) + "] ";
        }
        notes += "\n\n";
        for (size_t i = 0; notes.size() < size; ++i) {
            // The blank line keeps the notes apart, since a definition line directly after another
            // belongs to that one. A definition is longer than a reference, so the last references
            // have no note.
            notes += "[^n" + std::to_string(i) + "]: note\n\n";
        }
        add("footnote definitions", notes);
    }
    add("superscripts", repeat_to("^a", size));
    add("unclosed superscript parentheses", repeat_to("^(a ", size));
    add("at signs", repeat_to("a@b", size));
    add("www names", repeat_to("www.<", size));
    add("mixed openers", repeat_to("*[`<_~^a ", size));
    return corpus;
}

// Ordinary journal Markdown of about `size` bytes: paragraphs, lists, emphasis, links, code,
// quotes and tables.
inline std::string journal_document(size_t size) {
    static const char* const entries[] = {
        "# Saturday at the lake\n\n"
        "We left early and reached the *north shore* before nine. The water was **still**, "
        "and Anna said it's the calmest she's seen it -- \"like glass\". We walked the loop "
        "trail (about 6 km) and stopped at the old boathouse for coffee.\n\n"
        "- thermos of coffee\n- two sandwiches\n- the *new* camera\n\n"
        "> The best days are the ones you don't plan.\n\n",

        "## Notes from the workshop\n\n"
        "1. Start with the question, not the tool.\n"
        "2. Keep the `README` short; link to [the wiki](https://wiki.example.org/start) "
        "for the rest.\n3. Measure before you optimise.\n\n"
        "Run it with `make bench` and compare:\n\n"
        "```\n$ make bench\nrender   41.2 MB/s\n```\n\n",

        "| Day | Steps | Mood |\n|:----|------:|:----:|\n| Mon | 8,214 | good |\n"
        "| Tue | 11,020 | tired |\n| Wed | 6,480 | fine |\n\n"
        "Weekly total was fine; see www.example.com/health for the chart, or mail "
        "me@example.com.\n\n",

        "Dinner with Sam and Priya. Sam's new job starts Monday; Priya's moving to Lisbon in "
        "March[^1]. We talked about the trip -- maybe 1/2 of August?\n\n"
        "[^1]: She found a flat near the river, finally.\n\n"
        "Reading: _The Overstory_, chapter 12. A line I liked:\n\n"
        "    \"What you make from a tree should be at least as miraculous as what you cut "
        "down.\"\n\n---\n\n",
    };
    std::string text;
    for (size_t i = 0; text.size() < size; ++i) {
        // Entries are added whole, so no construct is cut and the result may run past size by part
        // of an entry. From the fifth entry on, the footnote id repeats, and its first definition
        // is the one used.
        text += entries[i % (sizeof(entries) / sizeof(entries[0]))];
    }
    return text;
}

}  // namespace mdtest

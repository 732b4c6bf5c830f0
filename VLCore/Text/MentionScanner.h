// Finds the matches of the mention expression (TweetTextPatterns::mentionOrList) by hand: an at
// sign at the start of the text, after "RT" or "RT:", or after a character that may not stand
// before one; one to twenty screen-name characters; perhaps "/" and a list name. It tries the
// starts that a search near at signs tries, in the same order, so it finds exactly the matches
// the expression finds there, at a few set lookups per at sign instead of a run of the
// expression engine. Characters are read case-blind, as the expression reads them.
#pragma once

#include <cstdint>

#include <unicode/umachine.h>

#include "VLCore/Text/CodePointAt.h"

class MentionScanner {
  public:
    struct Match {
        int32_t at;       // the at sign
        int32_t nameEnd;  // the end of the screen name
        int32_t listEnd;  // the end of the list name, or -1 without one
        int32_t end() const { return listEnd >= 0 ? listEnd : nameEnd; }
    };

    // The units must outlive the scanner.
    MentionScanner(const char16_t* units, int32_t length) : units_(units), length_(length) {}

    // The first match that starts at or after `position`; false when there is none.
    bool find(int32_t position, Match& match) const;

    // Whether a match ending at `end` runs into a further at sign, a Latin accent or "://" (the
    // mention-end expression), which makes it no mention.
    bool runsOn(int32_t end) const;

  private:
    // The mention whose at sign stands at `at`, if any.
    bool mentionAt(int32_t at, Match& match) const;
    bool matchAt(int32_t start, Match& match) const;
    UChar32 codePointAt(int32_t i, int32_t& width) const {
        return ::codePointAt(units_, length_, i, width);
    }
    bool isLetterR(int32_t i) const;
    bool isLetterT(int32_t i) const;

    const char16_t* units_;
    int32_t length_;
};

// Finds the matches of the hashtag expression (TweetTextPatterns::hashtag) by hand: a hash sign
// at the start of the text or after a character that is neither "&" nor a hashtag character,
// then the longest run of hashtag characters, holding one that is not an ASCII digit. It tries
// the starts that a search near hash signs tries, in the same order, so it finds exactly the
// matches the expression finds there; a hash sign costs a few table lookups instead of a run of
// the expression engine. Characters are read case-blind, as the expression reads them.
#pragma once

#include <cstdint>

#include <unicode/umachine.h>

#include "VLCore/Text/CodePointAt.h"

#include "VLCore/Text/TweetTextEntity.h"

class HashtagScanner {
  public:
    // The units must outlive the scanner.
    HashtagScanner(const char16_t* units, int32_t length) : units_(units), length_(length) {}

    // The first match that starts at or after `position`: `tag` runs from its hash sign to its
    // end, which is also where the match ends. False when there is none.
    bool find(int32_t position, TweetTextEntity::Range& tag) const;

    // Whether `c` may stand in a hashtag.
    static bool isHashtagCharacter(UChar32 c);

  private:
    // The end of the tag whose hash sign is at `sign`, or -1.
    int32_t tagEnd(int32_t sign) const;
    // The match that begins at `start`, if any: its tag's sign and end.
    bool matchAt(int32_t start, int32_t& sign, int32_t& end) const;
    // The code point at `i` and the units it takes (an unpaired surrogate is one point).
    UChar32 codePointAt(int32_t i, int32_t& width) const {
        return ::codePointAt(units_, length_, i, width);
    }

    const char16_t* units_;
    int32_t length_;
};

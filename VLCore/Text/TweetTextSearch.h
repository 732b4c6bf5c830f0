#pragma once

#include <cstdint>
#include <memory>

#include <unicode/regex.h>
#include <unicode/unistr.h>

#include "VLCore/Text/TweetTextEntity.h"

// One expression searched over one text, always within a region of it. Bounds are opaque
// unless asked otherwise: the expression sees nothing outside the region. With anchoring bounds,
// ^ \A $ \z match at the region's ends; without, only at the text's ends.
//
// A search made with a step budget gives up once it has spent about kStepsPerUnit steps of the
// match engine per UTF-16 unit of its region (at least one unit of ICU's time limit), and then
// counts as no match: an expression that may backtrack over a long stretch of text stays linear.
// A search that overflows the engine's backtracking stack (ICU's default limit of 8 MB) also
// counts as no match.
class TweetTextSearch {
  public:
    enum class Budget { Unlimited, PerUnitOfRegion };

    // Steps a budgeted search may spend per unit of its region. The linear scans of long runs,
    // paths and domains take about two.
    static constexpr int32_t kStepsPerUnit = 25;

    // The text must outlive the search.
    TweetTextSearch(const icu::RegexPattern& pattern, const icu::UnicodeString& text,
                    Budget budget = Budget::Unlimited);

    bool find(int32_t start, int32_t end, bool anchoringBounds, bool transparentBounds = false);
    // A match that begins exactly at start.
    bool lookingAt(int32_t start, int32_t end, bool anchoringBounds);

    // Whether the last search stopped at a limit rather than running to its end.
    bool hitLimit() const { return hitLimit_; }

    bool hasGroup(int group) const { return start(group) >= 0; }
    int32_t start(int group = 0) const;
    int32_t end(int group = 0) const;
    TweetTextEntity::Range range(int group = 0) const;

  private:
    bool setRegion(int32_t start, int32_t end, bool anchoringBounds, bool transparentBounds);
    bool finish(UBool found, UErrorCode status);

    std::unique_ptr<icu::RegexMatcher> matcher_;
    Budget budget_;
    bool hitLimit_ = false;
};

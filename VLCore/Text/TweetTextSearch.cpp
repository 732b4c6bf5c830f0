/*
 * Runs one compiled expression over one text and reports where it and its groups matched. find and
 * lookingAt both go through setRegion, which sets the budget, region and bounds, then through
 * finish, which turns ICU's status into a plain yes or no. The one matcher holds the last match,
 * so read start, end and range after a search that returned true and before the next one.
 */
#include "VLCore/Text/TweetTextSearch.h"

#include <algorithm>
#include <climits>
#include <cstdio>
#include <cstdlib>

namespace {
// ICU counts its time limit in units of about this many steps of its match engine.
constexpr int32_t kStepsPerTimeUnit = 10000;
}  // namespace

TweetTextSearch::TweetTextSearch(const icu::RegexPattern& pattern, const icu::UnicodeString& text,
                                 Budget budget)
    : budget_(budget) {
    UErrorCode status = U_ZERO_ERROR;
    matcher_.reset(pattern.matcher(text, status));
    if (U_FAILURE(status)) {
        // Only memory exhaustion gets here; there is no sensible way to go on.
        std::fprintf(stderr, "TweetText: cannot make a matcher (%s)\n", u_errorName(status));
        std::abort();
    }
}

bool TweetTextSearch::setRegion(int32_t start, int32_t end, bool anchoringBounds,
                                bool transparentBounds) {
    // Cleared before the range check, so a refused region does not report the limit of an earlier
    // search.
    hitLimit_ = false;
    if (start < 0 || start > end) {
        return false;
    }
    UErrorCode status = U_ZERO_ERROR;
    if (budget_ == Budget::PerUnitOfRegion) {
        // Widened to 64 bits because the product can pass INT32_MAX. A region of 4000 units gives
        // 100000 steps and a limit of 11; one of 100 units gives 2500 steps and a limit of 1. The
        // added 1 matters: ICU reads a limit of 0 as no limit.
        const int64_t steps = static_cast<int64_t>(end - start) * kStepsPerUnit;
        matcher_->setTimeLimit(
            static_cast<int32_t>(std::min<int64_t>(INT32_MAX, 1 + steps / kStepsPerTimeUnit)),
            status);
    }
    matcher_->region(start, end, status);
    matcher_->useAnchoringBounds(anchoringBounds);
    matcher_->useTransparentBounds(transparentBounds);
    return U_SUCCESS(status);
}

bool TweetTextSearch::finish(UBool found, UErrorCode status) {
    // Both codes are failures, so the search still returns false; the flag tells giving up from
    // finding nothing.
    if (status == U_REGEX_TIME_OUT || status == U_REGEX_STACK_OVERFLOW) {
        hitLimit_ = true;
    }
    return U_SUCCESS(status) && found;
}

bool TweetTextSearch::find(int32_t start, int32_t end, bool anchoringBounds,
                           bool transparentBounds) {
    if (!setRegion(start, end, anchoringBounds, transparentBounds)) {
        return false;
    }
    UErrorCode status = U_ZERO_ERROR;
    UBool found = matcher_->find(status);
    return finish(found, status);
}

bool TweetTextSearch::lookingAt(int32_t start, int32_t end, bool anchoringBounds) {
    if (!setRegion(start, end, anchoringBounds, false)) {
        return false;
    }
    UErrorCode status = U_ZERO_ERROR;
    UBool found = matcher_->lookingAt(status);
    return finish(found, status);
}

int32_t TweetTextSearch::start(int group) const {
    UErrorCode status = U_ZERO_ERROR;
    int32_t value = matcher_->start(group, status);
    return U_SUCCESS(status) ? value : -1;
}

int32_t TweetTextSearch::end(int group) const {
    UErrorCode status = U_ZERO_ERROR;
    int32_t value = matcher_->end(group, status);
    return U_SUCCESS(status) ? value : -1;
}

TweetTextEntity::Range TweetTextSearch::range(int group) const {
    int32_t from = start(group);
    int32_t to = end(group);
    // A group that took no part has start -1, which must not be cast to an unsigned size. A group
    // from 5 to 9 gives {5, 4}.
    if (from < 0 || to < from) {
        return {};
    }
    return {static_cast<std::size_t>(from), static_cast<std::size_t>(to - from)};
}

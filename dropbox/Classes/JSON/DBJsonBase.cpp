// The JSON error trace and nesting limit.
#include "dropbox/Classes/JSON/DBJsonBase.h"

// Records each error with a shared pointer to the one before, so the newest entry leads back to
// the oldest, and counts nesting against a capped limit.
void DBJsonBase::addErrorWithCode(int64_t code, std::string description) {
    std::shared_ptr<const pf::Error> previous = errorTrace_.empty() ? nullptr : errorTrace_.back();
    errorTrace_.push_back(std::make_shared<const pf::Error>(
        DBJsonErrorDomain, code, std::move(description), std::string(), std::move(previous)));
}

bool DBJsonBase::enterNesting() {
    ++depth_;
    // A limit of 0 or 2000 gives 1024; 512 stays 512.
    unsigned limit =
        maxDepth_ == 0 || maxDepth_ > kDBJsonDepthCeiling ? kDBJsonDepthCeiling : maxDepth_;
    // Depth was raised before this test, so a limit of 2 admits two levels and refuses the third.
    if (depth_ > limit) {
        addErrorWithCode(DBJsonErrorDepth, "Nested too deep");
        return false;
    }
    return true;
}

std::string DBJsonErrorTraceDescription(const DBJsonBase::ErrorTrace& trace) {
    std::string text = "(";
    for (size_t i = 0; i < trace.size(); ++i) {
        text += i ? ", \"" : "\"";
        text += trace[i]->localizedDescription;
        text += "\"";
    }
    return text + ")";
}

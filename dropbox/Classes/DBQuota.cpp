// DBQuota from JSON and to and from its archive.
#include "dropbox/Classes/DBQuota.h"

#include <limits>

namespace {

// Looks up one count in the service's answer; initWithDictionary calls it once for each of the
// three.
int64_t member(const DBJsonValue& dictionary, std::string_view key) {
    const DBJsonValue* value = dictionary.find(key);
    return value ? value->int64Value() : 0;
}

// The archive's form of the lookup: a missing key, or a value that integer() cannot give, reads 0.
int64_t archived(const pf::Value::Dictionary& coder, std::string_view key) {
    auto it = coder.find(key);
    return it == coder.end() ? 0 : it->second.integer().value_or(0);
}

}  // namespace

DBQuota DBQuota::initWithDictionary(const DBJsonValue& dictionary) {
    return DBQuota(member(dictionary, "normal"), member(dictionary, "shared"),
                   member(dictionary, "quota"));
}

DBQuota DBQuota::initWithCoder(const pf::Value::Dictionary& coder) {
    return DBQuota(archived(coder, "normalConsumedBytes"), archived(coder, "sharedConsumedBytes"),
                   archived(coder, "totalBytes"));
}

void DBQuota::encodeWithCoder(pf::Value::Dictionary& coder) const {
    // These keys must match the ones initWithCoder reads, and they differ from the service's JSON
    // names. Renaming one makes that count read 0 from archives already written.
    coder["normalConsumedBytes"] = normalConsumedBytes_;
    coder["sharedConsumedBytes"] = sharedConsumedBytes_;
    coder["totalBytes"] = totalBytes_;
}

int64_t DBQuota::totalConsumedBytes() const {
    int64_t sum;
    // Two numbers overflow only when their signs agree, so the sign of either tells which limit
    // was passed: INT64_MAX + 1 gives the maximum, INT64_MIN + -1 the minimum.
    if (__builtin_add_overflow(normalConsumedBytes_, sharedConsumedBytes_, &sum)) {
        return normalConsumedBytes_ < 0 ? std::numeric_limits<int64_t>::min()
                                        : std::numeric_limits<int64_t>::max();
    }
    return sum;
}

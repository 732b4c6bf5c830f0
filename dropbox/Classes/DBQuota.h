// DBQuota: the account's storage use and allowance, in bytes.
#pragma once

#include <cstdint>

#include "dropbox/Classes/JSON/DBJsonValue.h"
#include "platform/foundation/Value.h"

class DBQuota {
  public:
    DBQuota() = default;
    DBQuota(int64_t normal, int64_t shared, int64_t total)
        : normalConsumedBytes_(normal), sharedConsumedBytes_(shared), totalBytes_(total) {}

    // From {"normal", "shared", "quota"}; absent or non-numeric members read 0.
    static DBQuota initWithDictionary(const DBJsonValue& dictionary);
    static DBQuota initWithCoder(const pf::Value::Dictionary& coder);
    void encodeWithCoder(pf::Value::Dictionary& coder) const;

    int64_t normalConsumedBytes() const { return normalConsumedBytes_; }
    int64_t sharedConsumedBytes() const { return sharedConsumedBytes_; }
    int64_t totalBytes() const { return totalBytes_; }
    // normal + shared, held at the 64-bit limits rather than wrapping.
    int64_t totalConsumedBytes() const;

    friend bool operator==(const DBQuota& a, const DBQuota& b) = default;

  private:
    int64_t normalConsumedBytes_ = 0;
    int64_t sharedConsumedBytes_ = 0;
    int64_t totalBytes_ = 0;
};

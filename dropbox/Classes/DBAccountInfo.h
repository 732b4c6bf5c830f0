// DBAccountInfo: the linked user's account (name, country, user id, quota), keeping the JSON
// it was made from so that an archive carries every field the service sent.
#pragma once

#include <memory>
#include <optional>
#include <string>

#include "dropbox/Classes/DBQuota.h"
#include "dropbox/Classes/JSON/DBJsonValue.h"
#include "platform/foundation/Value.h"

class DBAccountInfo {
  public:
    // From a JSON object; nullptr for any other value.
    static std::shared_ptr<const DBAccountInfo> initWithDictionary(const DBJsonValue& dictionary);
    // Reads archives with "original" and the older form with one key per property.
    static std::shared_ptr<const DBAccountInfo> initWithCoder(const pf::Value::Dictionary& coder);
    void encodeWithCoder(pf::Value::Dictionary& coder) const;

    const std::optional<std::string>& country() const { return country_; }
    const std::optional<std::string>& displayName() const { return displayName_; }
    const std::optional<DBQuota>& quota() const { return quota_; }
    // The numeric user id as decimal text.
    const std::optional<std::string>& userId() const { return userId_; }
    const std::optional<std::string>& referralLink() const { return referralLink_; }
    // The JSON object this record was made from.
    const DBJsonValue& original() const { return original_; }

  private:
    DBAccountInfo() = default;

    std::optional<std::string> country_;
    std::optional<std::string> displayName_;
    std::optional<DBQuota> quota_;
    std::optional<std::string> userId_;
    std::optional<std::string> referralLink_;
    DBJsonValue original_;
};

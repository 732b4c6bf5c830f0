// DBAccountInfo from JSON and to and from its archive, old form included.
#include "dropbox/Classes/DBAccountInfo.h"

#include <charconv>

#include "dropbox/Classes/JSON/DBJsonPropertyList.h"

namespace {

// A missing key and a value of another type both give nullopt, so one odd field does not spoil the
// rest.
std::optional<std::string> jsonString(const DBJsonValue& dictionary, std::string_view key) {
    const DBJsonValue* value = dictionary.find(key);
    const std::string* string = value ? value->string() : nullptr;
    return string ? std::optional<std::string>(*string) : std::nullopt;
}

// Accepts the id as number or text, 12345 and "12345" giving the same string; another type gives
// nullopt.
std::optional<std::string> userIdText(const DBJsonValue* uid) {
    if (!uid) {
        return std::nullopt;
    }
    if (uid->number()) {
        return std::to_string(uid->int64Value());
    }
    return uid->string() ? std::optional<std::string>(*uid->string()) : std::nullopt;
}

// The JSON an archive from before "original" existed stands for.
DBJsonValue dictionaryFromOldArchive(const pf::Value::Dictionary& coder) {
    // Rebuilds the JSON key names from the archive's own, so that initWithDictionary can read both
    // forms. Entries that are missing or of the wrong type are left out.
    DBJsonObject dictionary;
    auto copyString = [&](const char* from, const char* to) {
        auto it = coder.find(from);
        if (it != coder.end() && it->second.string()) {
            dictionary.set(to, *it->second.string());
        }
    };
    copyString("country", "country");
    copyString("displayName", "display_name");
    copyString("referralLink", "referral_link");
    copyString("email", "email");
    if (auto it = coder.find("quota"); it != coder.end() && it->second.dictionary()) {
        // The quota was archived as a nested dictionary; it is decoded and written back as three
        // byte counts under "quota_info".
        DBQuota quota = DBQuota::initWithCoder(*it->second.dictionary());
        DBJsonObject info;
        info.set("normal", DBJsonNumber::fromInteger(quota.normalConsumedBytes()));
        info.set("shared", DBJsonNumber::fromInteger(quota.sharedConsumedBytes()));
        info.set("quota", DBJsonNumber::fromInteger(quota.totalBytes()));
        dictionary.set("quota_info", std::move(info));
    }
    if (auto it = coder.find("userId"); it != coder.end() && it->second.string()) {
        const std::string& text = *it->second.string();
        int64_t uid = 0;
        // "12345" is read to its end and becomes a number; "12a" stops early, and an empty or too
        // large text sets an error, so these stay text.
        auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), uid);
        // An id that is not a number is kept as it was rather than read as 0.
        bool numeric = ec == std::errc() && end == text.data() + text.size();
        dictionary.set("uid",
                       numeric ? DBJsonValue(DBJsonNumber::fromInteger(uid)) : DBJsonValue(text));
    }
    return dictionary;
}

}  // namespace

std::shared_ptr<const DBAccountInfo> DBAccountInfo::initWithDictionary(
    const DBJsonValue& dictionary) {
    if (!dictionary.object()) {
        return nullptr;
    }
    std::shared_ptr<DBAccountInfo> info(new DBAccountInfo());
    info->country_ = jsonString(dictionary, "country");
    info->displayName_ = jsonString(dictionary, "display_name");
    info->referralLink_ = jsonString(dictionary, "referral_link");
    info->userId_ = userIdText(dictionary.find("uid"));
    if (const DBJsonValue* quota = dictionary.find("quota_info"); quota && quota->object()) {
        info->quota_ = DBQuota::initWithDictionary(*quota);
    }
    // Kept whole, keys not read here included, because encodeWithCoder writes this rather than the
    // separate fields.
    info->original_ = dictionary;
    return info;
}

std::shared_ptr<const DBAccountInfo> DBAccountInfo::initWithCoder(
    const pf::Value::Dictionary& coder) {
    // The newer form wins when present. An archive with neither form still gives an object with
    // its fields unset, not nullptr.
    if (auto it = coder.find("original"); it != coder.end() && it->second.dictionary()) {
        return initWithDictionary(DBJsonFromPropertyList(it->second));
    }
    return initWithDictionary(dictionaryFromOldArchive(coder));
}

// Writes only the newer form, so an old archive that is read and saved again changes over to it.
void DBAccountInfo::encodeWithCoder(pf::Value::Dictionary& coder) const {
    coder["original"] = DBJsonToPropertyList(original_);
}

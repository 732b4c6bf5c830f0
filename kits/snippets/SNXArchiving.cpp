// Keyed archiving of snippets and groups: the stored keys, as their property lists hold them.
#include "kits/snippets/SNXSnippet.h"
#include "kits/snippets/SNXSnippetGroup.h"

namespace snx {

namespace {

// Collects the stored keys into the dictionary that fromPlist expects. A key missing from the
// archive stays missing here instead of becoming a null entry.
pf::Value decodeStored(pf::KeyedUnarchiver& coder, const std::vector<std::string>& keys) {
    pf::Value plist(pf::Value::Dictionary{});
    for (const std::string& key : keys) {
        if (std::optional<pf::Value> value = coder.decodeValue(key)) {
            plist.set(key, std::move(*value));
        }
    }
    return plist;
}

}  // namespace

// Null values are not written, so decodeStored later finds no entry for them.
void SNXSnippet::encodeWithCoder(pf::KeyedArchiver& coder) const {
    for (const std::string& key : keysToStore()) {
        pf::Value value = valueForKey(key);
        if (!value.isNull()) {
            coder.encodeObject(value, key);
        }
    }
}

SNXSnippet::Ptr SNXSnippet::initWithCoder(pf::KeyedUnarchiver& coder) {
    return fromPlist(decodeStored(coder, keysToStore()));
}

// Copies every stored key, null values included, so what is unset in `other` overwrites what was
// set here. The two abbreviation keys go through their own setters, not setValueForKey.
void SNXSnippet::replaceWith(const SNXSnippet& other) {
    for (const std::string& key : keysToStore()) {
        if (key == "abbreviation") {
            setAbbreviation(other.abbreviation());
        } else if (key == "abbreviationMode") {
            setAbbreviationMode(other.storedAbbreviationMode());
        } else {
            setValueForKey(key, other.valueForKey(key));
        }
    }
}

void SNXSnippetGroup::encodeWithCoder(pf::KeyedArchiver& coder) const {
    // Built once and kept for the whole loop, because find returns pointers into it.
    const pf::Value stored = plist();
    for (const std::string& key : keysToStore()) {
        if (const pf::Value* value = stored.find(key)) {
            coder.encodeObject(*value, key);
        }
    }
}

SNXSnippetGroup::Ptr SNXSnippetGroup::initWithCoder(pf::KeyedUnarchiver& coder) {
    return fromPlist(decodeStored(coder, keysToStore()));
}

}  // namespace snx

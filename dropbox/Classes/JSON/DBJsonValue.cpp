// DBJsonValue readings and DBJsonObject member handling.
#include "dropbox/Classes/JSON/DBJsonValue.h"

#include <algorithm>
#include <cmath>
#include <numeric>
#include <utility>

namespace {

// Objects up to this size look for repeated keys pairwise; larger ones sort, so that a
// hostile object with many keys stays O(n log n).
constexpr size_t kPairwiseLimit = 16;

// Keeps the first position of each key, holding that key's last value.
void dropRepeatedKeys(std::vector<DBJsonMember>& members) {
    const size_t n = members.size();
    std::vector<bool> drop(n, false);
    bool any = false;
    if (n <= kPairwiseLimit) {
        for (size_t i = 0; i < n; ++i) {
            for (size_t j = i + 1; j < n && !drop[i]; ++j) {
                if (!drop[j] && members[i].key == members[j].key) {
                    members[i].value = std::move(members[j].value);
                    drop[j] = any = true;
                }
            }
        }
    } else {
        std::vector<size_t> order(n);
        std::iota(order.begin(), order.end(), 0);
        std::stable_sort(order.begin(), order.end(),
                         [&](size_t a, size_t b) { return members[a].key < members[b].key; });
        for (size_t k = 0; k < n;) {
            size_t end = k + 1;
            while (end < n && members[order[end]].key == members[order[k]].key) {
                ++end;
            }
            if (end - k > 1) {
                members[order[k]].value = std::move(members[order[end - 1]].value);
                for (size_t m = k + 1; m < end; ++m) {
                    drop[order[m]] = any = true;
                }
            }
            k = end;
        }
    }
    if (!any) {
        return;
    }
    size_t out = 0;
    for (size_t i = 0; i < n; ++i) {
        if (!drop[i]) {
            if (out != i) {
                members[out] = std::move(members[i]);
            }
            ++out;
        }
    }
    members.resize(out);
}

}  // namespace

DBJsonObject::DBJsonObject(std::vector<DBJsonMember> members) : members_(std::move(members)) {
    dropRepeatedKeys(members_);
}

const DBJsonValue* DBJsonObject::find(std::string_view key) const {
    for (const DBJsonMember& member : members_) {
        if (member.key == key) {
            return &member.value;
        }
    }
    return nullptr;
}

DBJsonValue* DBJsonObject::find(std::string_view key) {
    return const_cast<DBJsonValue*>(std::as_const(*this).find(key));
}

void DBJsonObject::set(std::string key, DBJsonValue value) {
    for (DBJsonMember& member : members_) {
        if (member.key == key) {
            member.value = std::move(value);
            return;
        }
    }
    members_.push_back({std::move(key), std::move(value)});
}

bool operator==(const DBJsonObject& a, const DBJsonObject& b) {
    if (a.size() != b.size()) {
        return false;
    }
    return std::all_of(a.members_.begin(), a.members_.end(), [&](const DBJsonMember& member) {
        const DBJsonValue* other = b.find(member.key);
        return other && *other == member.value;
    });
}

DBJsonValue::DBJsonValue(double d) {
    if (std::isfinite(d)) {
        storage_ = DBJsonNumber::fromDouble(d);
    }
}

std::optional<bool> DBJsonValue::boolean() const {
    if (const bool* b = std::get_if<bool>(&storage_)) {
        return *b;
    }
    return std::nullopt;
}

const DBJsonValue* DBJsonValue::find(std::string_view key) const {
    const DBJsonObject* o = object();
    return o ? o->find(key) : nullptr;
}

DBJsonValue* DBJsonValue::find(std::string_view key) {
    DBJsonObject* o = object();
    return o ? o->find(key) : nullptr;
}

bool DBJsonValue::boolValue() const {
    if (auto b = boolean()) {
        return *b;
    }
    const DBJsonNumber* n = number();
    return n && n->doubleValue() != 0;
}

int64_t DBJsonValue::int64Value() const {
    if (auto b = boolean()) {
        return *b ? 1 : 0;
    }
    const DBJsonNumber* n = number();
    return n ? n->int64Value() : 0;
}

double DBJsonValue::doubleValue() const {
    if (auto b = boolean()) {
        return *b ? 1 : 0;
    }
    const DBJsonNumber* n = number();
    return n ? n->doubleValue() : 0;
}

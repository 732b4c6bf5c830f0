#include "VLCore/CoreData/VLEntry.h"

#include <algorithm>
#include <iterator>
#include <map>
#include <mutex>

#include "VLCore/CoreData/VLTag.h"
#include "platform/foundation/Calendar.h"
#include "platform/foundation/DateFormatter.h"
#include "platform/foundation/UTF16.h"
#include "platform/foundation/UUID.h"

namespace {

// The entry identifier rule of the entry files (32 upper-case hex digits); the helper that
// names it lives in the model library, which builds on this one.
std::string newEntryIdentifier() {
    std::string uuid = pf::makeUUIDString();
    uuid.erase(std::remove(uuid.begin(), uuid.end(), '-'), uuid.end());
    return uuid;
}

}  // namespace

void VLEntry::awakeFromInsert() {
    _VLEntry::awakeFromInsert();
    pf::Date now = pf::Date::now();
    setPrimitiveValue(pf::Value(newEntryIdentifier()), VLEntryAttributes::uuid);
    setPrimitiveIsEntryDeletedValue(false);
    setPrimitiveValue(pf::Value(now), VLEntryAttributes::creationDate);
    setPrimitiveStarredValue(false);
    setPrimitiveValue(pf::Value(""), VLEntryAttributes::entryText);
    setPrimitiveCreationYearValue(static_cast<int16_t>(pf::Calendar::current().year(now)));
}

void VLEntry::didChangeValueForKey(std::string_view key) {
    if (key != VLEntryAttributes::creationDate) {
        return;
    }
    std::optional<pf::Date> date = creationDate();
    setValue(date ? pf::Value(pf::Calendar::current().year(*date)) : pf::Value(),
             VLEntryAttributes::creationYear);
}

pf::Value VLEntry::valueForKey(std::string_view key) const {
    if (key == VLEntryAttributes::monthSection) {
        std::optional<std::string> section = monthSection();
        return section ? pf::Value(*section) : pf::Value();
    }
    return _VLEntry::valueForKey(key);
}

std::optional<std::string> VLEntry::monthSection() const {
    return monthSectionForDate(creationDate());
}

std::optional<std::string> VLEntry::monthSectionForDate(const std::optional<pf::Date>& date) {
    return std::move(monthSectionsForDates({date}).front());
}

std::vector<std::optional<std::string>> VLEntry::monthSectionsForDates(
    const std::vector<std::optional<pf::Date>>& dates) {
    // Names are kept per month for the current locale and time zone (a list asks for one per
    // row); they follow later changes of either.
    struct Month {
        double last;  // the month's span is [key, last], in seconds since 1970
        std::string name;
    };
    static std::mutex mutex;
    static std::optional<pf::DateFormatter> formatter;
    static std::map<double, Month> months;
    std::vector<std::optional<std::string>> names;
    names.reserve(dates.size());
    pf::Locale locale = pf::Locale::current();
    pf::TimeZone zone = pf::TimeZone::current();
    std::lock_guard lock(mutex);
    if (!formatter) {
        formatter.emplace("MMMM yyyy");
    }
    if (!(formatter->locale() == locale)) {
        formatter->setLocale(locale);
        months.clear();
    }
    if (!(formatter->timeZone() == zone)) {
        formatter->setTimeZone(zone);
        months.clear();
    }
    const Month* previous = nullptr;  // sorted rows mostly fall in the previous row's month
    double previousStart = 0;
    for (const std::optional<pf::Date>& date : dates) {
        if (!date) {
            names.emplace_back();
            continue;
        }
        double t = date->unixTime();
        if (previous && previousStart <= t && t <= previous->last) {
            names.emplace_back(previous->name);
            continue;
        }
        auto found = months.upper_bound(t);
        if (found != months.begin() && t <= std::prev(found)->second.last) {
            previous = &std::prev(found)->second;
            previousStart = std::prev(found)->first;
            names.emplace_back(previous->name);
            continue;
        }
        std::string name = formatter->string(*date);
        // The span of the month in the zone's calendar. The locale's own calendar may split it
        // differently, so it is kept only when both of its ends carry the same name: names
        // follow time in order, so then every moment between carries it too.
        pf::Calendar calendar(zone, locale);
        pf::Date start = calendar.startOfMonth(*date);
        pf::Date last(calendar.addingMonths(1, start).timeIntervalSinceReferenceDate() - 0.001);
        if (start.unixTime() <= t && t <= last.unixTime() && formatter->string(start) == name &&
            formatter->string(last) == name) {
            previous = &(months[start.unixTime()] = Month{last.unixTime(), name});
            previousStart = start.unixTime();
        }
        names.emplace_back(std::move(name));
    }
    return names;
}

std::string VLEntry::collapsedEntryText() const {
    std::string text = entryText().value_or("");
    std::string collapsed;
    pf::UTF16::enumerateParagraphs(text, [&](pf::Range range, pf::Range) {
        if (range.length > 0) {
            collapsed.append(text, range.location, range.length);
            collapsed.push_back('\n');
        }
        return true;
    });
    return pf::UTF16::trimWhitespaceAndNewlines(collapsed);
}

std::vector<std::shared_ptr<VLTag>> VLEntry::orderedTags() const {
    struct Keyed {
        int64_t count;
        std::optional<std::string> name;
        std::shared_ptr<VLTag> tag;
    };
    std::vector<Keyed> keyed;
    for (auto& tag : tags()) {
        keyed.push_back({tag->normalizedEntryCountValue(), tag->name(), std::move(tag)});
    }
    std::stable_sort(keyed.begin(), keyed.end(), [](const Keyed& a, const Keyed& b) {
        if (a.count != b.count) {
            return a.count > b.count;
        }
        return a.name < b.name;  // a tag without a name sorts first, as nil does
    });
    std::vector<std::shared_ptr<VLTag>> out;
    for (auto& k : keyed) {
        out.push_back(std::move(k.tag));
    }
    return out;
}

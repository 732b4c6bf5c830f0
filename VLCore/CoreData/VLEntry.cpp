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

namespace {

// Month names kept per month for the current locale and time zone (a list asks for one per
// row); they follow later changes of either.
class MonthNames {
  public:
    void follow(const pf::Locale& locale, const pf::TimeZone& zone) {
        if (!formatter_) {
            formatter_.emplace("MMMM yyyy");
        }
        if (!(formatter_->locale() == locale)) {
            formatter_->setLocale(locale);
            months_.clear();
        }
        if (!(formatter_->timeZone() == zone)) {
            formatter_->setTimeZone(zone);
            months_.clear();
        }
        previous_ = nullptr;
    }

    std::string nameOf(pf::Date date, const pf::Locale& locale, const pf::TimeZone& zone) {
        double t = date.unixTime();
        // Sorted rows mostly fall in the previous row's month.
        if (previous_ && previousStart_ <= t && t <= previous_->last) {
            return previous_->name;
        }
        auto found = months_.upper_bound(t);
        if (found != months_.begin() && t <= std::prev(found)->second.last) {
            remember(std::prev(found)->first, std::prev(found)->second);
            return previous_->name;
        }
        std::string name = formatter_->string(date);
        // The span of the month in the zone's calendar. The locale's own calendar may split it
        // differently, so it is kept only when both of its ends carry the same name: names
        // follow time in order, so then every moment between carries it too.
        pf::Calendar calendar(zone, locale);
        pf::Date start = calendar.startOfMonth(date);
        pf::Date last(calendar.addingMonths(1, start).timeIntervalSinceReferenceDate() - 0.001);
        if (start.unixTime() <= t && t <= last.unixTime() && formatter_->string(start) == name &&
            formatter_->string(last) == name) {
            remember(start.unixTime(), months_[start.unixTime()] = Month{last.unixTime(), name});
        }
        return name;
    }

  private:
    struct Month {
        double last;  // the month's span is [key, last], in seconds since 1970
        std::string name;
    };
    void remember(double start, const Month& month) {
        previous_ = &month;
        previousStart_ = start;
    }

    std::optional<pf::DateFormatter> formatter_;
    std::map<double, Month> months_;
    const Month* previous_ = nullptr;
    double previousStart_ = 0;
};

}  // namespace

std::vector<std::optional<std::string>> VLEntry::monthSectionsForDates(
    const std::vector<std::optional<pf::Date>>& dates) {
    static std::mutex mutex;
    static MonthNames months;
    std::vector<std::optional<std::string>> names;
    names.reserve(dates.size());
    pf::Locale locale = pf::Locale::current();
    pf::TimeZone zone = pf::TimeZone::current();
    std::lock_guard lock(mutex);
    months.follow(locale, zone);
    for (const std::optional<pf::Date>& date : dates) {
        if (date) {
            names.emplace_back(months.nameOf(*date, locale, zone));
        } else {
            names.emplace_back();
        }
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

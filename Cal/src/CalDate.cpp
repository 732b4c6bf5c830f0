/*
 * Converts between instants and packed calendar days, and holds the current day in one cache for
 * the whole process. The first use of the cache fills it and registers an observer that refreshes
 * it. After that, today() and cacheTodaysDate() reach the cached day under its mutex.
 */
#include "Cal/src/CalDate.h"

#include <memory>
#include <mutex>

#include "platform/foundation/Calendar.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/ui/Application.h"

namespace {

struct TodayCache {
    std::mutex mutex;
    CalDate today;
    std::shared_ptr<pf::NotificationObserver> observer;
};

TodayCache& todayCache() {
    // Made once and never deleted, so a late notification still finds it. The initialiser writes
    // `today` directly: calling cacheTodaysDate() here would enter this static again while it is
    // being made.
    static TodayCache* cache = [] {
        auto* made = new TodayCache;
        made->today = CalDate::dateFromNSDate(pf::Date::now());
        made->observer = pf::NotificationCenter::defaultCenter().addObserver(
            pf::ui::kApplicationSignificantTimeChangeNotification,
            [](const pf::Notification&) { CalDate::cacheTodaysDate(); });
        return made;
    }();
    return *cache;
}

}  // namespace

// The masks match the field widths, so values too large wrap silently: day 32 becomes 0.
CalDate::CalDate(unsigned day, unsigned month, unsigned year)
    : month_(month & 0xF), day_(day & 0x1F), year_(year & 0x7FFF) {}

CalDate CalDate::dateFromNSDate(pf::Date date) {
    pf::DateComponents c = pf::Calendar::current().components(date);
    return CalDate(unsigned(c.day), unsigned(c.month), unsigned(c.year));
}

pf::Date CalDate::NSDate() const {
    return pf::Calendar::current().date({int(year_), int(month_), int(day_)});
}

void CalDate::cacheTodaysDate() {
    TodayCache& cache = todayCache();
    CalDate now = dateFromNSDate(pf::Date::now());
    std::lock_guard lock(cache.mutex);
    cache.today = now;
}

CalDate CalDate::today() {
    TodayCache& cache = todayCache();
    std::lock_guard lock(cache.mutex);
    return cache.today;
}

bool CalDate::isToday() const {
    return *this == today();
}

int CalDate::compare(const CalDate& other) const {
    // Month and day take two decimal digits each, so number order is date order: 9 March 2024
    // gives 20240309.
    unsigned a = year_ * 10000 + month_ * 100 + day_;
    unsigned b = other.year_ * 10000 + other.month_ * 100 + other.day_;
    return a < b ? -1 : a > b ? 1 : 0;
}

std::string CalDate::description() const {
    return std::to_string(month_) + "/" + std::to_string(day_) + "/" + std::to_string(year_);
}

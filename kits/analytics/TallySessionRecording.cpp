// The analytics session's recording rules: events, timed events, errors, ad impressions,
// position, user facts and page views.
#include <algorithm>
#include <charconv>
#include <cmath>

#include "kits/analytics/TallyAutoIncrement.h"
#include "kits/analytics/TallySession.h"
#include "kits/analytics/TallyUtil.h"
#include "platform/dispatch/Clock.h"
#include "platform/foundation/DateFormatter.h"
#include "platform/foundation/Locale.h"

namespace {

// Changes a session's state as things are recorded, under mutex_ and within fixed limits. When a
// limit turns something away, a trace can remain: a refused event clears eventLogComplete, and a
// refused error still raises totalErrorCount. Errors, accepted ad impressions and new locations
// are also saved to disk once the lock has been released, while the other methods here change
// memory only. Page views are spaced out by a time shared between sessions, which has a mutex of
// its own.
std::string describe(const TallyEvent::Parameters& parameters) {
    return parameters ? pf::Value(*parameters).debugDescription() : "(null)";
}

// The class-level time of the last counted page view, shared by all sessions.
struct PageViews {
    std::mutex mutex;
    std::optional<double> last;
};

PageViews& pageViews() {
    static PageViews p;
    return p;
}

}  // namespace

void TallySession::recordEvent(const std::string& name, const TallyEvent::Parameters& parameters,
                               bool timed) {
    // The text is built before the lock is taken, so formatting large parameters doesn't hold up
    // other users of the session.
    std::string shown = describe(parameters);
    TallyUtil::log("TallyAnalytics: Recording event eventName[%s] with parameters[%s]",
                   name.c_str(), shown.c_str());
    std::lock_guard lock(mutex_);
    TallySessionState& s = state_;
    // An event without a name or with too many parameters is refused as a whole: its count isn't
    // raised either, and the log is marked incomplete.
    if (name.empty() || (parameters && parameters->size() > kMaxEventParameters)) {
        s.eventLogComplete = false;
        TallyUtil::log("TallyAnalytics: Event eventName[%s] with parameters[%s] not recorded",
                       name.c_str(), shown.c_str());
    } else {
        // A full table refuses new names only; names already in it go on counting. Without this
        // test the operator[] below would add an entry past the limit.
        bool counted = s.eventCounts.contains(name) || s.eventCounts.size() < kMaxEventNames;
        if (counted) {
            // A new name starts from zero, so its first event gives a count of 1.
            int32_t count = ++s.eventCounts[name];
            TallyUtil::log("TallyAnalytics: Event count for eventName[%s] updated to count[%d]",
                           name.c_str(), count);
        }
        // Logging is stricter than counting. An event can raise its count and still be left out
        // here, because the log is full or logging is switched off, and eventLogComplete then
        // tells a reader of the record that the counts cover more than the log.
        if (counted && s.eventLog.size() < kMaxEventLog && s.eventLoggingEnabled) {
            s.eventLog.emplace_back(name, timed, parameters);
            TallyUtil::log("TallyAnalytics: Event log for eventName[%s] updated", name.c_str());
        } else {
            s.eventLogComplete = false;
        }
    }
    TallyUtil::log("TallyAnalytics: Recording event eventName[%s] with parameters[%s] complete",
                   name.c_str(), shown.c_str());
}

void TallySession::endTimedEvent(const std::string& name,
                                 const TallyEvent::Parameters& parameters) {
    // The time is taken before waiting for the lock, so the wait doesn't lengthen the event.
    pf::Date now = pf::Date::now();
    std::lock_guard lock(mutex_);
    // The loop doesn't stop at the first match: all open events with this name end at the same
    // time. Without a match nothing changes.
    for (TallyEvent& event : state_.eventLog) {
        if (event.isUnterminated() && event.name() == name) {
            event.setEnded(now);
            // Parameters given at the end replace those from the start; without any, the first
            // ones stay.
            if (parameters) {
                event.setParameters(parameters);
            }
            TallyUtil::log("TallyAnalytics: event named[%s] ended at %s", name.c_str(),
                           now.iso8601(true).c_str());
        }
    }
}

void TallySession::endTimedEvents() {
    std::lock_guard lock(mutex_);
    endTimedEventsLocked();
}

// The caller must hold mutex_, since state_ is read and changed here without locking.
// state_.endTime should be settled beforehand, as an unset one is passed on to the events as it
// is.
void TallySession::endTimedEventsLocked() {
    std::string end = state_.endTime ? state_.endTime->iso8601(true) : "(null)";
    TallyUtil::log("TallyAnalytics: ending all unterminated timed events with _endTime[%s]...",
                   end.c_str());
    for (TallyEvent& event : state_.eventLog) {
        // Events that an earlier call ended automatically are taken again, so a second call with a
        // later end time moves their end along with the session's.
        if (event.isUnterminated() || event.automaticallyEnded()) {
            event.setEnded(state_.endTime);
            event.setAutomaticallyEnded(true);
            TallyUtil::log("TallyAnalytics: forcefully terminated event named[%s]",
                           event.name().c_str());
        }
    }
    TallyUtil::log("TallyAnalytics: ...finished ending un-ended timed events.");
}

void TallySession::recordError(const std::string& identifier, const std::string& message,
                               const std::exception* exception) {
    // All three overloads meet in the one that takes text, so the limit, the numbering and the
    // save are in one place. A null pointer is recorded as "nil".
    std::string text =
        exception ? TallyUtil::exceptionName(*exception) + ": " + exception->what() : "nil";
    recordError(identifier, message, text);
}

void TallySession::recordError(const std::string& identifier, const std::string& message,
                               const pf::Error* error) {
    std::string text =
        error ? error->localizedDescription + ": " + error->failureReason : std::string("nil");
    recordError(identifier, message, text);
}

void TallySession::recordError(const std::string& identifier, const std::string& message,
                               const std::string& exceptionText) {
    {
        std::lock_guard lock(mutex_);
        // The total goes up before the limit is tested, so it also counts errors that are not
        // kept. With two errors more than kMaxErrors, the list holds kMaxErrors entries and the
        // total is two higher.
        ++state_.totalErrorCount;
        if (state_.errors.size() < kMaxErrors) {
            // A number is drawn only for an error that is kept, so refused ones use none up.
            int32_t number =
                TallyAutoIncrement::instance().nextCountFor(TallyAutoIncrement::kErrorCounter);
            state_.errors.push_back({number, pf::Date::now(), identifier, message, exceptionText});
            TallyUtil::log("TallyAnalytics: Error id[%d] updated", number);
        } else {
            TallyUtil::log("TallyAnalytics: Error id[%s] not recorded", identifier.c_str());
        }
    }
    // The inner block has ended, so the save runs without mutex_ held.
    saveToDisk();
}

void TallySession::recordAdImpression(const pf::Value::Data& impression) {
    recordImpression(state_.adLog, impression,
                     "TallyAnalytics: Leaving recordAdImpression. Recording ad impression "
                     "complete.");
}

void TallySession::recordAppSpotAdImpression(const pf::Value::Data& impression) {
    recordImpression(state_.appSpotAdLog, impression,
                     "TallyAnalytics: Leaving recordAppSpotAdImpression. Recording ad impression "
                     "complete.");
}

// The log passed in must be one of the lists in state_, because mutex_ is the lock that guards it
// here. The callers hand over only a reference; its contents are first touched under the lock.
void TallySession::recordImpression(std::vector<pf::Value::Data>& log,
                                    const pf::Value::Data& impression, const char* leaving) {
    bool recorded = false;
    {
        std::lock_guard lock(mutex_);
        if (log.size() < kMaxAdImpressions) {
            // Impressions are compared by their bytes. One that is already present keeps its place
            // and the log doesn't grow, but it counts as recorded and so leads to a save.
            auto same = std::find(log.begin(), log.end(), impression);
            TallyUtil::log(same != log.end() ? "TallyAnalytics: Replacing ad impression [%p]"
                                             : "TallyAnalytics: Recording ad impression [%p]",
                           static_cast<const void*>(&impression));
            if (same != log.end()) {
                *same = impression;
            } else {
                log.push_back(impression);
            }
            recorded = true;
        } else {
            TallyUtil::log(
                "TallyAnalytics: Impression not recorded because max impression is reached");
        }
    }
    if (recorded) {
        saveToDisk();
    }
    TallyUtil::log("%s", leaving);
}

void TallySession::setLatitude(double latitude, double longitude, float horizontalAccuracy,
                               float verticalAccuracy) {
    // Precision is reduced before anything is stored or logged, so the exact position reaches
    // neither the state nor the log.
    double lat = reduceLocationPrecision(latitude);
    double lon = reduceLocationPrecision(longitude);
    // The magnitudes are averaged, so a negative accuracy can't cancel a positive one: -10 and 20
    // give 15, not 5.
    double mean = (std::fabs(double{horizontalAccuracy}) + std::fabs(double{verticalAccuracy})) / 2;
    auto accuracy = static_cast<float>(reduceLocationPrecision(mean));
    {
        std::lock_guard lock(mutex_);
        state_.latitude = lat;
        state_.longitude = lon;
        state_.accuracy = accuracy;
    }
    TallyUtil::log("TallyAnalytics: New location set with lat[%f] long[%f] accuracy[%f]", lat, lon,
                   double{accuracy});
    saveToDisk();
}

void TallySession::setUserID(std::string userID) {
    TallyUtil::log("TallyAnalytics: Set userID[%s]", userID.c_str());
    std::lock_guard lock(mutex_);
    state_.userID = std::move(userID);
}

std::string TallySession::userID() const {
    std::lock_guard lock(mutex_);
    // An unset user ID and an empty one look the same to the caller.
    return state_.userID.value_or("");
}

void TallySession::setGender(const std::string& gender) {
    // The match is exact: "m" gives 1, "f" gives 0, and anything else, "M" included, gives -1.
    int32_t value = gender == "m" ? 1 : gender == "f" ? 0 : -1;
    {
        std::lock_guard lock(mutex_);
        state_.gender = value;
    }
    TallyUtil::log("given gender [%s], _gender = [%d]", gender.c_str(), value);
}

void TallySession::setAge(int age) {
    // A value outside 1 to 150 is ignored, and an age set earlier stays.
    if (age < 1 || age > 150) {
        return;
    }
    // The device's zone and calendar; digits the same in every locale.
    pf::DateFormatter year("yyyy");
    year.setLocale(pf::Locale("en_US_POSIX"));
    std::string now = year.string(pf::Date::now());
    int current = 0;
    // The whole text must be a number; otherwise there is no birth date and the stored age is left
    // alone.
    auto parsed = std::from_chars(now.data(), now.data() + now.size(), current);
    std::optional<pf::Date> birth =
        parsed.ec == std::errc() && parsed.ptr == now.data() + now.size()
            ? year.date(std::to_string(current - age))
            : std::nullopt;
    if (!birth) {
        return;
    }
    {
        std::lock_guard lock(mutex_);
        state_.age = birth;
    }
    TallyUtil::log("TallyAnalytics: set age to [%s]", birth->iso8601(true).c_str());
}

void TallySession::maybeIncrementPageView() {
    double now = pf::Clock::now();
    std::lock_guard views(pageViews().mutex);
    // A clock set back makes the last view lie ahead; that one no longer holds later views back.
    double since = pageViews().last ? now - *pageViews().last : kPageViewInterval + 1;
    // The interval includes its end: a view exactly kPageViewInterval after the last one is still
    // held back.
    if (since >= 0 && since <= kPageViewInterval) {
        return;
    }
    // The time moves only when a view is counted. For an interval of 10, calls at 0, 6 and 12
    // count the first and the third; moving it on every call would let steady calls hold back all
    // later views.
    pageViews().last = now;
    // The shared page view mutex is taken before mutex_. Code that needs both must keep this
    // order, or two threads could block each other.
    std::lock_guard lock(mutex_);
    ++state_.pageViewCount;
}

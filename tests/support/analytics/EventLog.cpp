// Starts the kit against the fake collector and reads the current session back.
#include "tests/support/analytics/EventLog.h"

#include "kits/analytics/TallyAnalytics.h"
#include "kits/analytics/TallySession.h"
#include "platform/foundation/DeviceInfo.h"
#include "platform/foundation/UserDefaults.h"

namespace vltest {

namespace {
// Runs the analytics kit inside one test against a local collector, and puts the shared state back
// afterwards. The constructor resets the kit, then sets the system version, certificate file and
// collection host, and starts a session last, so these are in place for it.
constexpr const char* kTestKey = "EVENTLOG0123456789AB";
}

EventLog::EventLog(const TempContainer&) : saved_(pf::URLConnection::settings()) {
    TallyAnalytics::reset();
    pf::DeviceInfo::setSystemVersion("6.1.0");
    pf::URLConnection::Settings settings = saved_;
    settings.extraCertificateAuthorityFile = collector_.caFile();
    pf::URLConnection::setSettings(settings);
    pf::UserDefaults::standard()->setObject(TallyAnalytics::kCollectionHostKey,
                                            pf::Value(collector_.host()));
    TallyAnalytics::startSession(kTestKey);
}

// The kit is reset before the settings go back; collector_ is still alive here, as members are
// destroyed after this body.
EventLog::~EventLog() {
    TallyAnalytics::reset();
    pf::URLConnection::setSettings(saved_);
    pf::DeviceInfo::setSystemVersion(std::nullopt);
}

std::vector<std::string> EventLog::names() const {
    std::vector<std::string> out;
    // Without a current session the list is empty.
    if (std::shared_ptr<TallySession> session = TallySession::currentSession()) {
        for (const TallyEvent& event : session->snapshot().eventLog) {
            out.push_back(event.name());
        }
    }
    return out;
}

}  // namespace vltest

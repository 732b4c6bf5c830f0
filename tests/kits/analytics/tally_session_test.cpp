// Analytics sessions on the manual clock: recording limits, lifecycle, archive and creation.
#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <thread>

#include "kits/analytics/TallyAutoIncrement.h"
#include "kits/analytics/TallySession.h"
#include "platform/dispatch/Clock.h"
#include "platform/foundation/PropertyList.h"
#include "platform/foundation/TimeZone.h"

namespace {

// Stand-ins for the kit's files and upload: they keep what they are given and count calls.
struct MemoryFiles : TallySessionFiles {
    // Taken by every override below, so calls from different threads cannot interleave inside the
    // stored values.
    std::mutex mutex;
    // Empty stands for no archive on disk. Tests also set it directly, to plant a leftover from an
    // earlier run.
    std::optional<pf::Value::Data> current;
    std::vector<std::shared_ptr<TallySession>> saved;
    // Counts up for the life of the fixture, so a test notes the value first and compares the
    // difference.
    int writes = 0;
    int removals = 0;

    std::optional<pf::Value::Data> readCurrentSession() override {
        std::lock_guard lock(mutex);
        return current;
    }
    // Reports success on each call, so the sessions under test do not meet a failed write here.
    bool writeCurrentSession(const pf::Value::Data& archive) override {
        std::lock_guard lock(mutex);
        current = archive;
        ++writes;
        return true;
    }
    // Counts the call even when nothing was stored, which lets a test see that a removal was asked
    // for.
    void removeCurrentSession() override {
        std::lock_guard lock(mutex);
        current.reset();
        ++removals;
    }
    // Keeps the shared pointer itself rather than an archive, so a test can compare identity and
    // read the saved session's state.
    void addToSavedSessions(const std::shared_ptr<TallySession>& session) override {
        std::lock_guard lock(mutex);
        saved.push_back(session);
    }
};

// Nothing is sent; a test reads the counters to learn whether the end of a session asked for an
// upload.
struct MemoryUpload : TallySessionUpload {
    int tables = 0;
    int sends = 0;
    void generateChecksumTable() override { ++tables; }
    void sendSessionsToServerForEndOfSession() override { ++sends; }
};

// Runs sessions against the in-memory services above. The services, the current session and the
// number counters are static state shared by the whole process, so SetUp puts them into a known
// state before each test and TearDown detaches the services and the current session again. The
// members are built before SetUp runs, so the pointers handed over there are already valid.
class TallySessionTest : public ::testing::Test {
  protected:
    void SetUp() override {
        // Error numbers come from a shared counter. After a reset the tenth error has number 10,
        // which the limits test relies on.
        TallyAutoIncrement::instance().resetAll();
        TallySession::setServices(files, upload);
        TallySession::setCurrentSession(nullptr);
    }
    void TearDown() override {
        TallySession::setServices(nullptr, nullptr);
        TallySession::setCurrentSession(nullptr);
    }
    // Plain create is enough for most tests; those about the current session or a leftover archive
    // call createActiveTallySession instead.
    std::shared_ptr<TallySession> fresh() { return TallySession::create("KEY", "1.0"); }

    pf::ScopedManualClock clock{380000000.0};  // 2013-01-16
    std::shared_ptr<MemoryFiles> files = std::make_shared<MemoryFiles>();
    std::shared_ptr<MemoryUpload> upload = std::make_shared<MemoryUpload>();
};

// The keys p0, p1 and so on are distinct, so the dictionary holds exactly count entries and can
// sit right at or just past the limit.
pf::Value::Dictionary parameters(int count) {
    pf::Value::Dictionary p;
    for (int i = 0; i < count; ++i) {
        p["p" + std::to_string(i)] = i;
    }
    return p;
}

TEST_F(TallySessionTest, RecordingLimits) {
    // act drives a live session and check reads the snapshot taken afterwards, so a case asserts
    // on one consistent state.
    struct Case {
        const char* what;
        std::function<void(TallySession&)> act;
        std::function<void(const TallySessionState&)> check;
    };
    const std::vector<Case> cases = {
        {"ten parameters are recorded", [](TallySession& s) { s.recordEvent("e", parameters(10)); },
         [](const TallySessionState& st) {
             EXPECT_EQ(st.eventLog.size(), 1u);
             EXPECT_TRUE(st.eventLogComplete);
         }},
        {"eleven parameters are refused whole",
         [](TallySession& s) { s.recordEvent("e", parameters(11)); },
         [](const TallySessionState& st) {
             // The refusal comes before any counting: neither the log nor the counts know the
             // event. The cleared eventLogComplete flag is what tells that something was left out.
             EXPECT_TRUE(st.eventLog.empty());
             EXPECT_TRUE(st.eventCounts.empty());
             EXPECT_FALSE(st.eventLogComplete);
         }},
        {"an empty name is refused", [](TallySession& s) { s.recordEvent(""); },
         [](const TallySessionState& st) { EXPECT_FALSE(st.eventLogComplete); }},
        {"the 101st name is refused, counted names go on counting",
         [](TallySession& s) {
             // i runs from 0 to 100, which makes 101 names, and name100 is the one too many. The
             // limit applies to new names, so name0 is accepted again afterwards.
             for (int i = 0; i < 101; ++i) {
                 s.recordEvent("name" + std::to_string(i));
             }
             s.recordEvent("name0");
         },
         [](const TallySessionState& st) {
             EXPECT_EQ(st.eventCounts.size(), 100u);
             EXPECT_FALSE(st.eventCounts.contains("name100"));
             EXPECT_EQ(st.eventCounts.at("name0"), 2);
             // 100 accepted names plus the second name0 make 101 entries; the refused name100
             // added none.
             EXPECT_EQ(st.eventLog.size(), 101u);
             EXPECT_FALSE(st.eventLogComplete);
         }},
        {"the 1001st event is counted, not logged",
         [](TallySession& s) {
             // One name is used throughout, so the limit of 100 names stays out of the way and the
             // limit of 1000 log entries is what the last event meets.
             for (int i = 0; i < 1001; ++i) {
                 s.recordEvent("tap");
             }
         },
         [](const TallySessionState& st) {
             EXPECT_EQ(st.eventCounts.at("tap"), 1001);
             EXPECT_EQ(st.eventLog.size(), 1000u);
             EXPECT_FALSE(st.eventLogComplete);
         }},
        {"the 11th error is counted only",
         [](TallySession& s) {
             for (int i = 0; i < 11; ++i) {
                 s.recordError("id" + std::to_string(i), "m", std::string("x"));
             }
         },
         [](const TallySessionState& st) {
             EXPECT_EQ(st.totalErrorCount, 11);
             ASSERT_EQ(st.errors.size(), 10u);
             // Numbers start at 1 and the identifiers at id0, so the tenth and last kept error is
             // number 10 with id9. The eleventh raises the total and leaves no entry.
             EXPECT_EQ(st.errors[9].number, 10);
             EXPECT_EQ(st.errors[9].identifier, "id9");
         }},
        {"with event logging off events are counted only",
         [](TallySession& s) {
             // Counting does not depend on this switch. The log counts as incomplete afterwards
             // because an event took place that it does not hold.
             s.setEventLoggingEnabled(false);
             s.recordEvent("e");
         },
         [](const TallySessionState& st) {
             EXPECT_EQ(st.eventCounts.at("e"), 1);
             EXPECT_TRUE(st.eventLog.empty());
             EXPECT_FALSE(st.eventLogComplete);
         }},
        {"setAge 0 and 151 change nothing; M is no gender",
         [](TallySession& s) {
             s.setAge(0);
             s.setAge(151);
             s.setGender("M");
         },
         [](const TallySessionState& st) {
             // 0 and 151 lie just outside the accepted ages, so the age stays unset. A gender of
             // -1 means none was given, as 0 is a real value, the one stored for "f".
             EXPECT_FALSE(st.age);
             EXPECT_EQ(st.gender, -1);
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // The reset in SetUp covers the whole test, not each case, so the counters and the session
        // are both renewed here; otherwise one case's errors would shift the numbers in the next.
        TallyAutoIncrement::instance().resetAll();
        std::shared_ptr<TallySession> session = fresh();
        c.act(*session);
        c.check(session->snapshot());
    }
}

TEST_F(TallySessionTest, ErrorsCarryTheirTextsAndWriteTheSession) {
    auto session = fresh();
    // Creating the session may already have written, so the check below counts from here.
    int writes = files->writes;
    std::runtime_error boom("boom");
    pf::Error error("D", 3, "Could not", "because");
    session->recordError("a", "m1", &boom);
    // A bare nullptr would not say which pointer overload is meant; the cast picks the pf::Error
    // one, and a null error is recorded as the text "nil".
    session->recordError("b", "m2", static_cast<const pf::Error*>(nullptr));
    session->recordError("c", "m3", &error);
    auto errors = session->snapshot().errors;
    ASSERT_EQ(errors.size(), 3u);
    EXPECT_EQ(errors[0].exception, "std::runtime_error: boom");
    EXPECT_EQ(errors[1].exception, "nil");
    // An exception is written as its type name and message, an error as its description and
    // reason, both joined by a colon and a blank.
    EXPECT_EQ(errors[2].exception, "Could not: because");
    // Each recordError writes the current session at once, so three errors make three writes
    // without a call to saveToDisk.
    EXPECT_EQ(files->writes, writes + 3);
}

TEST_F(TallySessionTest, LengthPagesAgeAndPosition) {
    auto session = fresh();
    // -1 stands for a session that has no end time yet; a real length is in milliseconds, so 2.5 s
    // gives 2500 below.
    EXPECT_EQ(session->sessionLength(), -1);
    clock->advance(2.5);
    session->endSessionAndSend(false, false);
    EXPECT_EQ(session->sessionLength(), 2500);

    clock->advance(10);
    // Three calls 0.2 s apart give two page views, so a call that follows too closely is not
    // counted.
    session->maybeIncrementPageView();
    clock->advance(0.2);
    session->maybeIncrementPageView();
    clock->advance(0.2);
    session->maybeIncrementPageView();
    EXPECT_EQ(session->pageViewCount(), 2);

    // Coordinates are cut to three decimals toward zero: -12.34567 becomes -12.345, where rounding
    // down would give -12.346. The accuracy is the mean of the two magnitudes, (3.5 + 4.25) / 2 =
    // 3.875; with the sign kept it would be negative.
    session->setLatitude(12.34567, -12.34567, 3.5f, -4.25f);
    TallySessionState s = session->snapshot();
    EXPECT_EQ(s.latitude, 12.345);
    EXPECT_EQ(s.longitude, -12.345);
    EXPECT_EQ(s.accuracy, 3.875f);
    session->setLatitude(0, 0, 1.0f, 0.0005f);
    EXPECT_EQ(session->snapshot().accuracy, 0.5f);  // 0.50025 truncated

    // An age is stored as a birth date at local midnight, so the zone has to be fixed for the
    // expected offset to hold. The previous zone is put back right after setAge, since it is
    // shared by the process.
    auto previous = pf::TimeZone::setCurrent(pf::TimeZone::named("Europe/Berlin"));
    session->setAge(30);
    pf::TimeZone::setCurrent(previous);
    // The clock stands in January 2013, and 30 years back gives 1983; the date is always set to 1
    // January of that year.
    EXPECT_EQ(session->snapshot().age, pf::Date::parseISO8601("1983-01-01T00:00:00+01:00"));
}

TEST_F(TallySessionTest, TimedEventsEndTogetherAndFollowTheLastPause) {
    auto session = fresh();
    session->recordEvent("load", pf::Value::Dictionary{{"a", 1}}, true);
    session->recordEvent("load", std::nullopt, true);
    session->recordEvent("open", std::nullopt, true);
    clock->advance(1);
    // Ends both open "load" events, not just the latest. The parameters given here replace those
    // from the start: {"a": 1} is gone from the first event, and the second, which had none, gets
    // them too.
    session->endTimedEvent("load", pf::Value::Dictionary{{"done", "yes"}});
    auto log = session->snapshot().eventLog;
    for (int i : {0, 1}) {
        EXPECT_EQ(log[i].duration(), 1000);
        EXPECT_EQ(log[i].parameters(), (pf::Value::Dictionary{{"done", "yes"}}));
        EXPECT_FALSE(log[i].automaticallyEnded());
    }
    // Ending by name leaves a timed event of another name running.
    EXPECT_TRUE(log[2].isUnterminated());

    clock->advance(1);
    session->pauseSession();
    // Ending the session also closes timed events that are still open and marks them as
    // automatically ended.
    session->endSessionAndSend(false, false);
    pf::Date firstPause = *session->endTime();
    clock->advance(5);
    session->resumeSession();
    clock->advance(2);
    session->pauseSession();
    session->endSessionAndSend(false, false);
    pf::Date secondPause = *session->endTime();
    EXPECT_NE(firstPause, secondPause);
    log = session->snapshot().eventLog;
    // "open" was closed automatically at the first pause, yet it carries the time of the second
    // one: an automatic end is provisional and moves along with the end of the session.
    EXPECT_EQ(log[2].ended(), secondPause);
    EXPECT_TRUE(log[2].automaticallyEnded());
    EXPECT_EQ(log[0].ended(), log[1].ended());  // ended by the application: untouched
    // The session paused at second 2 and resumed at second 7, which gives 5000 ms. The second
    // pause has no resume and adds nothing.
    EXPECT_EQ(session->snapshot().totalPauseIntervalMillis, 5000);
}

TEST_F(TallySessionTest, EndSendsAndSaves) {
    auto session = TallySession::createActiveTallySession("KEY");
    EXPECT_EQ(TallySession::currentSession(), session);
    // One call does four things checked below: it asks for an upload, hands the session over to
    // the saved list, removes the current archive and clears the current session.
    session->endSession();
    EXPECT_EQ(upload->sends, 1);
    EXPECT_EQ(files->saved.back(), session);
    EXPECT_FALSE(files->current);
    EXPECT_FALSE(TallySession::currentSession());

    auto quiet = TallySession::createActiveTallySession("KEY");
    // With reports on close switched off, the end of this session must leave the counter at the 1
    // from the first session.
    quiet->setSessionReportsOnCloseEnabled(false);
    quiet->endSession();
    EXPECT_EQ(upload->sends, 1);
}

// Fills the session through its public methods, sends it through an archive and back, and compares
// snapshots. A field added to the state needs a value other than its default here, or a missing
// key in the archive would go unnoticed.
TEST_F(TallySessionTest, ArchiveRoundTripsEveryField) {
    auto session = fresh();
    session->recordEvent("e", pf::Value::Dictionary{{"k", "v"}}, true);
    session->recordError("id", "msg", std::string("text"));
    session->recordAdImpression({1, 2, 3});
    session->setLatitude(1.5, 2.5, 3, 4);
    session->setUserID("user");
    session->setGender("f");
    session->setAge(20);
    session->maybeIncrementPageView();
    clock->advance(3);
    session->pauseSession();
    session->endSessionAndSend(false, false);
    session->setCrashed(true);

    // A failed decode yields a null pointer, so back has to be checked before its snapshot is
    // taken.
    auto back = pf::KeyedUnarchiver::unarchiveObject<TallySession>(
        *pf::KeyedArchiver::archivedData(*session));
    ASSERT_TRUE(back);
    TallySessionState a = session->snapshot();
    TallySessionState b = back->snapshot();
    EXPECT_EQ(b.serializationVersion, 1);
    EXPECT_EQ(b.startTime, a.startTime);
    EXPECT_EQ(b.endTime, a.endTime);
    EXPECT_EQ(b.pauseTime, a.pauseTime);
    EXPECT_EQ(b.eventCounts, a.eventCounts);
    ASSERT_EQ(b.eventLog.size(), 1u);
    EXPECT_EQ(b.eventLog[0].ended(), a.eventLog[0].ended());
    EXPECT_EQ(b.eventLog[0].parameters(), a.eventLog[0].parameters());
    EXPECT_EQ(b.errors, a.errors);
    EXPECT_EQ(b.adLog, a.adLog);
    EXPECT_EQ(b.latitude, 1.5);
    EXPECT_EQ(b.accuracy, 3.5f);
    EXPECT_TRUE(b.crashed);
    EXPECT_EQ(b.userID, "user");
    // "f" is stored as 0, which differs from the unset value -1, so this shows that the gender
    // really came through.
    EXPECT_EQ(b.gender, 0);
    EXPECT_EQ(b.age, a.age);
    EXPECT_EQ(b.pageViewCount, a.pageViewCount);
    EXPECT_EQ(b.locale, a.locale);
    EXPECT_EQ(b.timeZone, a.timeZone);
    EXPECT_EQ(b.apiKey, "KEY");
    EXPECT_EQ(b.appVersion, "1.0");
    // The switches do not survive the archive: the original had logging on, as its logged event
    // shows, and the decoded session has it off.
    EXPECT_FALSE(b.eventLoggingEnabled);
    EXPECT_FALSE(b.sessionReportsOnCloseEnabled);
    EXPECT_FALSE(b.sessionReportsOnPauseEnabled);
}

TEST_F(TallySessionTest, ArchiveVersions) {
    auto session = fresh();
    // Opens the archive as a plain property list, so that single keys can be changed before it is
    // decoded again.
    pf::Value archive = *pf::PropertyList::read(*pf::KeyedArchiver::archivedData(*session));
    pf::Value::Array& objects = *archive.find("$objects")->array();
    // In a keyed archive $top.root holds an index into $objects. root must be a reference: the
    // edits below have to land inside archive, which decode writes out again on each call.
    pf::Value& root = objects[archive["$top"]["root"].uid()->index];
    auto decode = [&] {
        return pf::KeyedUnarchiver::unarchiveObject<TallySession>(
            *pf::PropertyList::writeBinary(archive));
    };
    // An archive from a newer version is refused whole, while one without any version key is still
    // accepted.
    root.set("serializationVersion", 2);
    EXPECT_FALSE(decode());
    root.erase("serializationVersion");
    EXPECT_TRUE(decode());

    pf::Value::Data bytes = *pf::KeyedArchiver::archivedData(*session);
    // A truncated archive has to give no session at all rather than one that is partly filled.
    bytes.resize(bytes.size() - 10);
    EXPECT_FALSE(pf::KeyedUnarchiver::unarchiveObject<TallySession>(bytes));
}

TEST_F(TallySessionTest, LeftoverSessionBecomesSavedAndCrashed) {
    auto former = fresh();
    former->recordEvent("before");
    // Written but not ended, this is the state that a process leaves behind when it dies in
    // mid-session.
    former->saveToDisk();
    ASSERT_TRUE(files->current);
    // A copy is needed, because starting the next session overwrites the current archive.
    pf::Value::Data leftover = *files->current;

    // Gives the new session a different start time; without it the start time check at the end
    // could not tell the two sessions apart.
    clock->advance(60);
    auto session = TallySession::createActiveTallySession("KEY");
    ASSERT_EQ(files->saved.size(), 1u);
    // The leftover is marked as crashed because it was found without a regular end; what it had
    // recorded is kept.
    EXPECT_TRUE(files->saved[0]->crashed());
    EXPECT_EQ(files->saved[0]->snapshot().eventCounts.at("before"), 1);
    ASSERT_TRUE(files->current);
    EXPECT_NE(*files->current, leftover);
    auto written = pf::KeyedUnarchiver::unarchiveObject<TallySession>(*files->current);
    ASSERT_TRUE(written);
    EXPECT_EQ(written->startTime(), session->startTime());

    // A damaged leftover is dropped.
    files->current = pf::Value::Data{'b', 'p', 'l', 'i', 's', 't'};
    // Noted first, because the steps above may have removed the archive too. The damaged one must
    // add exactly one removal and no saved session.
    int removals = files->removals;
    TallySession::createActiveTallySession("KEY");
    EXPECT_EQ(files->saved.size(), 1u);
    EXPECT_EQ(files->removals, removals + 1);
}

// One thread takes snapshots and encodes them while the main thread keeps recording and ending
// events. The events in a snapshot must stay readable while the live ones change. Apart from the
// final log size nothing is asserted, so a race shows as a crash or in a run under a thread
// checker.
TEST_F(TallySessionTest, RecordsAreBuiltWhileTheMainThreadLogs) {
    auto session = fresh();
    std::atomic<bool> done{false};
    std::thread reader([&] {
        while (!done) {
            TallySessionState s = session->snapshot();
            for (const TallyEvent& event : s.eventLog) {
                event.dataRelativeToSessionStart(s.startTime);
            }
            pf::KeyedArchiver::archivedData(*session);
        }
    });
    for (int i = 0; i < 100000; ++i) {
        // 50 names stay below the limit of 100, so no event is refused. The log is full after the
        // first 1000 calls, and the rest raise counts while the reader goes on.
        session->recordEvent("event" + std::to_string(i % 50), std::nullopt, i % 3 == 0);
        if (i % 1000 == 0) {
            // Changes entries that are already in the log, so the reader competes with edits as
            // well as with additions.
            session->endTimedEvent("event0");
        }
    }
    // Must come before the join, as the reader loops until it sees this flag.
    done = true;
    reader.join();
    EXPECT_EQ(session->snapshot().eventLog.size(), 1000u);
}

}  // namespace

namespace {

TEST(TallySessionArchive, ReadsAnArchiveOfAnotherWriter) {
    // Falls back to the working directory when the variable is not set, so the test then has to be
    // started from the source root.
    std::string path = std::string(getenv("VL_SOURCE_DIR") ? getenv("VL_SOURCE_DIR") : ".") +
                       "/tests/fuzz/corpus/keyed_unarchiver_fuzz/session_full";
    auto session = pf::KeyedUnarchiver::unarchiveObjectWithFile<TallySession>(path);
    ASSERT_TRUE(session);
    // The values below are those stored in the file, which sits in a fuzzing corpus; replacing
    // that file means changing them too.
    TallySessionState s = session->snapshot();
    EXPECT_EQ(s.startTime, pf::Date(380000000.0));
    // The stored end lies 100 s after the start, and the length is in milliseconds.
    EXPECT_EQ(session->sessionLength(), 100000);
    EXPECT_EQ(s.eventCounts.at("open"), 1);
    ASSERT_EQ(s.eventLog.size(), 1u);
    EXPECT_TRUE(s.eventLog[0].isUnterminated());
    ASSERT_EQ(s.errors.size(), 1u);
    EXPECT_EQ(s.errors[0].identifier, "E1");
    EXPECT_EQ(s.timeZone, "Europe/Berlin");
    EXPECT_EQ(s.latitude, 12.345);
}

}  // namespace

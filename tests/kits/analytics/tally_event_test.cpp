// Event records: numbering, durations, the protocol form and the archive.
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>

#include "kits/analytics/TallyAutoIncrement.h"
#include "kits/analytics/TallyEvent.h"
#include "platform/dispatch/Clock.h"
#include "platform/foundation/PropertyList.h"

namespace {

using Buffer = TallyProtocolData::Buffer;

// Reads the record back field by field, as the collection service does.
struct RecordReader {
    // The reader only borrows the buffer, which must outlive it. The position isn't reset when the
    // buffer gets new content, so each record needs a new reader.
    const Buffer& data;
    size_t at = 0;

    // Numbers are stored with the highest byte first: the bytes 01 02 read as (1 << 8) | 2 = 258.
    // Each call moves the position on by the width, so fields have to be read in the order they
    // were written.
    uint64_t number(size_t width) {
        uint64_t v = 0;
        for (size_t i = 0; i < width; ++i) {
            v = (v << 8) | data.at(at++);
        }
        return v;
    }
    // A string is a two-byte length followed by that many bytes, with no terminator.
    std::string string() {
        size_t length = number(2);
        std::string s(data.begin() + at, data.begin() + at + length);
        at += length;
        return s;
    }
    // The eight bytes are gathered unsigned and then converted, so a negative value comes back
    // with its sign.
    int64_t signed64() { return static_cast<int64_t>(number(8)); }
    bool atEnd() const { return at == data.size(); }
};

class TallyEventTest : public ::testing::Test {
  protected:
    // The counter is shared by the whole process. Resetting it makes the first event of each test
    // number 1, whichever tests ran before.
    void SetUp() override { TallyAutoIncrement::instance().resetAll(); }
    // Time moves only when a test advances this clock, so offsets and durations can be compared
    // exactly. The unit is seconds, while the record holds milliseconds.
    pf::ScopedManualClock clock{400000000.0};
};

TEST_F(TallyEventTest, RecordCarriesEveryFieldInOrder) {
    pf::Date sessionStart = pf::Date::now();
    clock->advance(1.5);
    // An event starts when it is constructed. This one comes 1.5 s after the session start and
    // ends 2.25 s later, which gives the 1500 and 2250 read at the end of the record.
    TallyEvent event("Saved", true, pf::Value::Dictionary{{"count", 14}, {"kind", "photo"}});
    clock->advance(2.25);
    event.setEnded(pf::Date::now());

    Buffer data = event.dataRelativeToSessionStart(sessionStart);
    RecordReader r{data};
    // The record holds a two-byte number, the name, a two-byte parameter count, a key and a value
    // string for each parameter, then the start offset and the duration in eight bytes each.
    EXPECT_EQ(r.number(2), 1u);
    EXPECT_EQ(r.string(), "Saved");
    EXPECT_EQ(r.number(2), 2u);
    EXPECT_EQ(r.string(), "count");
    EXPECT_EQ(r.string(), "14");
    EXPECT_EQ(r.string(), "kind");
    EXPECT_EQ(r.string(), "photo");
    EXPECT_EQ(r.signed64(), 1500);
    EXPECT_EQ(r.signed64(), 2250);
    // Reaching the end exactly shows that no surplus bytes follow the duration.
    EXPECT_TRUE(r.atEnd());
}

TEST_F(TallyEventTest, EdgeCasesOfTheRecord) {
    pf::Date sessionStart = pf::Date::now();

    // A name is cut to 255 characters, although its two-byte length could describe a longer one.
    TallyEvent longName(std::string(300, 'n'));
    Buffer data = longName.dataRelativeToSessionStart(sessionStart);
    RecordReader r{data};
    r.number(2);
    EXPECT_EQ(r.string(), std::string(255, 'n'));

    TallyEvent noParameters("Plain");
    data = noParameters.dataRelativeToSessionStart(sessionStart);
    RecordReader plain{data};
    plain.number(2);
    plain.string();
    // Missing parameters are written as a count of 0. The field can't be left out, since a reader
    // finds the offset and duration only by passing it.
    EXPECT_EQ(plain.number(2), 0u);
    EXPECT_EQ(plain.signed64(), 0);
    EXPECT_EQ(plain.signed64(), 0);
    EXPECT_TRUE(plain.atEnd());

    TallyEvent high("High");
    // The event keeps its full number, but the record has two bytes for it, so only the low 16
    // bits travel: 65536 becomes 0 and 65537 becomes 1.
    high.setEventLogId(65536);
    data = high.dataRelativeToSessionStart(sessionStart);
    EXPECT_EQ(RecordReader{data}.number(2), 0u);
    high.setEventLogId(65537);
    data = high.dataRelativeToSessionStart(sessionStart);
    EXPECT_EQ(RecordReader{data}.number(2), 1u);

    // Without a session start the offset is 0.
    data = noParameters.dataRelativeToSessionStart(std::nullopt);
    // The parts are 2 bytes of number, 2 + 5 for "Plain", 2 for the parameter count and 8 + 8 for
    // offset and duration, 27 in all. The offset field is present even without a session start.
    EXPECT_EQ(data.size(), 2u + 7u + 2u + 16u);
}

TEST_F(TallyEventTest, ParameterValuesTravelAsText) {
    struct Case {
        pf::Value value;
        const char* text;
    };
    // Booleans must come out as 1 and 0 and not as words, 0.1 without the extra digits of its
    // binary form, and a large number with an exponent.
    const Case cases[] = {
        {pf::Value(14), "14"},     {pf::Value(-3), "-3"},      {pf::Value(0.1), "0.1"},
        {pf::Value(2.5), "2.5"},   {pf::Value(true), "1"},     {pf::Value(false), "0"},
        {pf::Value("x y"), "x y"}, {pf::Value(1e21), "1e+21"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(TallyEvent::parameterText(c.value), c.text) << c.value;
    }
}

TEST_F(TallyEventTest, NumbersRestartAfterAReset) {
    // The constructor draws the number. The temporary "a" is already destroyed when "b" is made,
    // yet "b" gets 2, so numbers aren't given back.
    EXPECT_EQ(TallyEvent("a").eventLogId(), 1);
    EXPECT_EQ(TallyEvent("b").eventLogId(), 2);
    TallyAutoIncrement::instance().resetAll();
    EXPECT_EQ(TallyEvent("c").eventLogId(), 1);
}

TEST_F(TallyEventTest, DurationAndTermination) {
    // The event is ended 3 s after its start but isn't timed, so its duration stays 0. The dates
    // alone don't make a duration.
    TallyEvent untimed("u");
    clock->advance(3);
    untimed.setEnded(pf::Date::now());
    EXPECT_EQ(untimed.duration(), 0);
    EXPECT_FALSE(untimed.isUnterminated());

    // A timed event without an end is unterminated and reports a duration of 0. Only setting the
    // end turns the 3 s into 3000 ms.
    TallyEvent running("r", true);
    clock->advance(3);
    EXPECT_TRUE(running.isUnterminated());
    EXPECT_EQ(running.duration(), 0);
    running.setEnded(pf::Date::now());
    EXPECT_FALSE(running.isUnterminated());
    EXPECT_EQ(running.duration(), 3000);
}

TEST_F(TallyEventTest, OffsetsPastThirtyTwoBitsKeepTheirSign) {
    pf::Date sessionStart = pf::Date::now();
    clock->advance(30.0 * 24 * 3600);  // 2,592,000,000 ms
    TallyEvent late("late");
    // 2,592,000,000 is above the 32-bit maximum of 2,147,483,647. The offset stops at that limit,
    // where plain truncation would turn it negative.
    EXPECT_EQ(late.startOffsetFromSessionStart(sessionStart), INT32_MAX);
    // Moving the session start 60 days forward puts the event 30 days before it. The offset of
    // -2,592,000,000 ms stops at the lower limit.
    EXPECT_EQ(late.startOffsetFromSessionStart(sessionStart.addingTimeInterval(60.0 * 24 * 3600)),
              INT32_MIN);
}

TEST_F(TallyEventTest, EveryFieldSurvivesTheArchive) {
    TallyEvent event("Opened", true, pf::Value::Dictionary{{"n", 3}, {"s", "x"}, {"r", 0.5}});
    clock->advance(0.125);
    event.setEnded(pf::Date::now());
    event.setAutomaticallyEnded(true);
    // This number doesn't fit in 16 bits, so it shows that the archive keeps the full number,
    // unlike the record.
    event.setEventLogId(70000);

    std::optional<pf::Value::Data> data = pf::KeyedArchiver::archivedData(event);
    ASSERT_TRUE(data);
    pf::Error error;
    auto back = pf::KeyedUnarchiver::unarchiveObject<TallyEvent>(*data, &error);
    ASSERT_TRUE(back) << error.debugDescription();
    EXPECT_EQ(back->name(), event.name());
    EXPECT_EQ(back->started(), event.started());
    EXPECT_EQ(back->ended(), event.ended());
    EXPECT_EQ(back->timed(), true);
    EXPECT_EQ(back->automaticallyEnded(), true);
    EXPECT_EQ(back->parameters(), event.parameters());
    EXPECT_EQ(back->eventLogId(), 70000);

    // A running event without parameters keeps its absent fields absent.
    TallyEvent bare("Bare");
    auto bareBack =
        pf::KeyedUnarchiver::unarchiveObject<TallyEvent>(*pf::KeyedArchiver::archivedData(bare));
    ASSERT_TRUE(bareBack);
    EXPECT_FALSE(bareBack->ended());
    EXPECT_FALSE(bareBack->parameters());
    EXPECT_FALSE(bareBack->timed());
}

// The archive's property list, to damage by hand.
pf::Value archiveOf(const TallyEvent& event) {
    return *pf::PropertyList::read(*pf::KeyedArchiver::archivedData(event));
}

std::shared_ptr<TallyEvent> decode(const pf::Value& archive, pf::Error* error = nullptr) {
    // The changed tree is written out as a well-formed property list again, so a refusal comes
    // from the objects in it and not from broken bytes.
    return pf::KeyedUnarchiver::unarchiveObject<TallyEvent>(*pf::PropertyList::writeBinary(archive),
                                                            error);
}

// A keyed archive keeps its objects in one flat array and links them by index; "$top" names the
// index of the root. The result refers into the archive passed in, so a change made through it
// damages that archive directly.
pf::Value& rootObject(pf::Value& archive) {
    uint64_t root = archive["$top"]["root"].uid()->index;
    return (*archive.find("$objects")->array())[root];
}

TEST_F(TallyEventTest, DamagedArchivesGiveNoEvent) {
    TallyEvent event("E", true, pf::Value::Dictionary{{"k", "v"}});
    pf::Value::Data good = *pf::KeyedArchiver::archivedData(event);

    // The cuts leave nothing, only the eight-byte signature, half the data, and all but the last
    // byte. A binary property list ends with a trailer that locates its objects, so even one
    // missing byte spoils it.
    for (size_t cut : {size_t{0}, size_t{8}, good.size() / 2, good.size() - 1}) {
        pf::Error error;
        EXPECT_FALSE(pf::KeyedUnarchiver::unarchiveObject<TallyEvent>(
            pf::Value::Data(good.begin(), good.begin() + static_cast<ptrdiff_t>(cut)), &error))
            << cut;
        EXPECT_EQ(error.domain, pf::kCocoaErrorDomain);
    }

    // A name of another type leaves the event without a name.
    pf::Value wrongName = archiveOf(event);
    // The name now points to the date object of "started". The link itself is valid and only the
    // type is wrong. Without a name the whole event is refused.
    rootObject(wrongName).set("name",
                              pf::Value::Uid{rootObject(wrongName)["started"].uid()->index});
    EXPECT_FALSE(decode(wrongName));

    // An archive whose root is another class.
    pf::Value foreign = archiveOf(event);
    // The class description is an object of its own, reached through the root's "$class" link, so
    // it is renamed there and not in the root.
    uint64_t classIndex = rootObject(foreign)["$class"].uid()->index;
    (*foreign.find("$objects")->array())[classIndex].set("$classname", "SomethingElse");
    pf::Error error;
    EXPECT_FALSE(decode(foreign, &error));
    EXPECT_EQ(error.code, pf::kCoderReadCorruptError);

    // Parameters whose dictionary holds itself.
    pf::Value cycle = archiveOf(event);
    uint64_t parameters = rootObject(cycle)["parameters"].uid()->index;
    pf::Value& dictionary = (*cycle.find("$objects")->array())[parameters];
    // The link to "v" is replaced by the index of the dictionary that holds it. Decoding has to
    // notice the loop, since following it would never end.
    dictionary.find("NS.objects")->array()->at(0) = pf::Value::Uid{parameters};
    EXPECT_FALSE(decode(cycle));
}

TEST_F(TallyEventTest, FieldsOfTheWrongTypeReadAsAbsent) {
    TallyEvent event("E", true);
    clock->advance(1);
    event.setEnded(pf::Date::now());
    pf::Value archive = archiveOf(event);
    pf::Value& root = rootObject(archive);
    // This copies the link and not the text, so "ended" and "name" point to the same string
    // object.
    root.set("ended", root["name"]);  // a string where a date belongs
    root.set("timed", 7);             // a number where a boolean belongs
    root.set("parameters", root["name"]);
    auto back = decode(archive);
    // Unlike the name, these fields are optional: one of the wrong type is dropped and the rest of
    // the event is kept. The number 7 isn't taken as true either.
    ASSERT_TRUE(back);
    EXPECT_FALSE(back->ended());
    EXPECT_FALSE(back->timed());
    EXPECT_FALSE(back->parameters());
    EXPECT_EQ(back->name(), "E");
}

}  // namespace

namespace {

// Archives written by another program (the fuzz seeds, made with a property-list library).
pf::Value::Data seed(const std::string& name) {
    std::string path = std::string(getenv("VL_SOURCE_DIR") ? getenv("VL_SOURCE_DIR") : ".") +
                       "/tests/fuzz/corpus/keyed_unarchiver_fuzz/" + name;
    // Binary mode keeps the bytes unchanged. A file that can't be opened gives empty data, which
    // unarchives to nothing.
    std::ifstream in(path, std::ios::binary);
    return pf::Value::Data((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

TEST(TallyEventArchive, ReadsArchivesOfOtherWriters) {
    auto event = pf::KeyedUnarchiver::unarchiveObject<TallyEvent>(seed("event_full"));
    ASSERT_TRUE(event);
    EXPECT_EQ(event->name(), "Opened entry");
    EXPECT_EQ(event->started(), pf::Date(400000000.5));
    EXPECT_EQ(event->ended(), pf::Date(400000012.25));
    // The dates are 12.25 - 0.5 = 11.75 s apart, so 11750 ms.
    EXPECT_EQ(event->duration(), 11750);
    EXPECT_EQ(event->eventLogId(), 3);
    EXPECT_EQ(event->parameters(),
              (pf::Value::Dictionary{{"count", 14}, {"kind", "photo"}, {"ratio", 0.5}}));
    auto minimal = pf::KeyedUnarchiver::unarchiveObject<TallyEvent>(seed("event_minimal"));
    ASSERT_TRUE(minimal);
    EXPECT_EQ(minimal->eventLogId(), 65536);
    EXPECT_FALSE(minimal->parameters());

    // The last seed is a readable archive, the one the image cache test restores from. It is
    // refused here because its root is of another class.
    for (const char* damaged : {"event_truncated", "event_cycle", "event_name_number",
                                "foreign_archiver", "image_cache"}) {
        EXPECT_FALSE(pf::KeyedUnarchiver::unarchiveObject<TallyEvent>(seed(damaged))) << damaged;
    }
}

}  // namespace

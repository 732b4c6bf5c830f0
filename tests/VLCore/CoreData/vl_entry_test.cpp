/*
 * Tests the entry and tag classes on objects that are inserted but never saved, so everything
 * happens in a single context. The focus is on values derived from others: the year and month
 * section from the creation date, the collapsed text, the order of tags, and the scalar accessors.
 * Many results depend on the current locale, time zone or clock, which a test replaces with scoped
 * objects. These must exist before the dates are built, since the helper reads the calendar in
 * force when it is called.
 */
#include "VLCore/CoreData/VLEntry.h"

#include <gtest/gtest.h>

#include "VLCore/CoreData/Migration_v1tov2.h"
#include "VLCore/CoreData/VLTag.h"
#include "platform/coredata/ManagedObjectContext.h"
#include "platform/dispatch/Clock.h"
#include "platform/foundation/Calendar.h"
#include "platform/foundation/DateFormatter.h"
#include "tests/VLCore/CoreData/JournalFixture.h"

namespace {

// Gives each test an empty store and one context on it, which serves as the required context for
// every insert.
class Entries : public vltest::JournalFixture {
  protected:
    void SetUp() override {
        store_ = openStore();
        context_ = pf::ManagedObjectContext::make(pf::ConcurrencyType::Confinement, store_);
    }

    pf::Date local(int year, int month, int day, int hour, int minute, int second) {
        return pf::Calendar::current().date({year, month, day, hour, minute, second});
    }

    std::shared_ptr<pf::PersistentStoreCoordinator> store_;
    std::shared_ptr<pf::ManagedObjectContext> context_;
};

// Follows a fresh entry through all its defaults. The clock is stopped at 21:00 on 31 December
// 2013 in Los Angeles, eight hours behind UTC, so a year taken in UTC would be 2014 and fail.
TEST_F(Entries, ANewRowGetsItsDefaults) {
    pf::ScopedCalendarSettings settings("en_US", "America/Los_Angeles");
    // 2014-01-01 05:00 UTC is still 2013 in Los Angeles.
    pf::ScopedManualClock clock(
        pf::Date::fromUnixTime(1388552400).timeIntervalSinceReferenceDate());
    auto entry = VLEntry::insertInManagedObjectContext(context_);
    ASSERT_TRUE(entry);
    std::string uuid = entry->uuid().value_or("");
    EXPECT_EQ(uuid.size(), 32u);
    // The identifier has 32 characters, all digits or capital A to F, so it contains no hyphens.
    EXPECT_EQ(uuid.find_first_not_of("0123456789ABCDEF"), std::string::npos) << uuid;
    EXPECT_NE(VLEntry::insertInManagedObjectContext(context_)->uuid(), entry->uuid());
    EXPECT_EQ(entry->isEntryDeleted(), false);
    EXPECT_EQ(entry->starred(), false);
    EXPECT_EQ(entry->entryText(), "");
    // Exact equality is possible only because the clock stands still between the insert and this
    // call.
    EXPECT_EQ(entry->creationDate(), pf::Date::now());
    EXPECT_EQ(entry->creationYearValue(), 2013);
    EXPECT_TRUE(entry->location().isNull());
    EXPECT_TRUE(entry->tags().empty());
    EXPECT_EQ(VLEntry::entityName(), std::string("JournalEntry"));
    EXPECT_EQ(VLEntry::entityInManagedObjectContext(context_)->name(), "JournalEntry");
    EXPECT_EQ(VLTag::entityInManagedObjectContext(context_)->name(), "Tag");
}

TEST_F(Entries, CreationYearFollowsTheCreationDateAcrossANewYear) {
    pf::ScopedCalendarSettings settings("en_US", "Europe/Berlin");
    auto entry = VLEntry::insertInManagedObjectContext(context_);
    entry->setCreationDate(local(2012, 12, 31, 23, 59, 59));
    EXPECT_EQ(entry->creationYearValue(), 2012);
    entry->setCreationDate(local(2013, 1, 1, 0, 0, 0));
    EXPECT_EQ(entry->creationYearValue(), 2013);
    // Set by key, as generic code does, it follows too.
    entry->setValue(pf::Value(local(2011, 6, 1, 12, 0, 0)), VLEntryAttributes::creationDate);
    EXPECT_EQ(entry->creationYear(), 2011);
    EXPECT_EQ(entry->valueForKey("creationYear"), pf::Value(2011));
    // Removing the date also removes the year; the old 2011 must not stay behind.
    entry->setCreationDate(std::nullopt);
    EXPECT_FALSE(entry->creationYear());
    // The primitive setter is for defaults and bypasses the rule.
    entry->setPrimitiveValue(pf::Value(local(2010, 1, 1, 0, 0, 0)),
                             VLEntryAttributes::creationDate);
    // The date is now in 2010, but the year is still empty from the step before, because the
    // primitive setter changed the date alone.
    EXPECT_FALSE(entry->creationYear());
}

// Each block holds its own settings, which end with the block. The German one does not touch the
// date, so the name has to change with the locale alone and a name kept for English must not be
// reused.
TEST_F(Entries, MonthSectionReadsInTheCurrentLocale) {
    auto entry = VLEntry::insertInManagedObjectContext(context_);
    {
        pf::ScopedCalendarSettings settings("en_US", "UTC");
        entry->setCreationDate(local(2013, 3, 15, 10, 0, 0));
        EXPECT_EQ(entry->monthSection(), "March 2013");
        EXPECT_EQ(entry->valueForKey("monthSection"), pf::Value("March 2013"));
    }
    {
        pf::ScopedCalendarSettings settings("de_DE", "UTC");
        EXPECT_EQ(entry->monthSection(), "März 2013");
    }
    {
        // The section is the month where the user lives.
        pf::ScopedCalendarSettings settings("en_US", "Asia/Tokyo");
        // 20:00 UTC on 31 March is 05:00 on 1 April in Tokyo. The date is built with an explicit
        // UTC calendar because local() would read the parts as Tokyo time.
        entry->setCreationDate(
            pf::Calendar(pf::TimeZone::utc(), pf::Locale("en_US")).date({2013, 3, 31, 20, 0, 0}));
        EXPECT_EQ(entry->monthSection(), "April 2013");
    }
    entry->setCreationDate(std::nullopt);
    EXPECT_FALSE(entry->monthSection());
    EXPECT_TRUE(entry->valueForKey("monthSection").isNull());
}

// Names are kept per month: each moment near a month's edges, asked twice (the second time
// from what is kept), reads as a fresh formatter reads it, in calendars whose months do and do
// not line up with the zone's.
TEST_F(Entries, MonthSectionAgreesWithAFormatterAtMonthEdges) {
    const std::pair<const char*, const char*> settings[] = {
        {"en_US", "UTC"},
        {"en_US", "America/New_York"},
        {"de_DE", "Asia/Tokyo"},
        {"ar_SA", "Asia/Riyadh"},
        {"th_TH", "Asia/Bangkok"},
        {"en_US", "Asia/Tokyo"},
        {"en_US", "Australia/Lord_Howe"},
    };
    auto entry = VLEntry::insertInManagedObjectContext(context_);
    for (const auto& [locale, zone] : settings) {
        pf::ScopedCalendarSettings scoped(locale, zone);
        // Made inside the loop, after the settings, so that it formats in the locale and zone
        // being tested.
        pf::DateFormatter formatter("MMMM yyyy");
        std::vector<pf::Date> moments;
        for (int month = 1; month <= 12; ++month) {
            pf::Date start = local(2019, month, 1, 0, 0, 0);
            // Six moments for each month: one second and half a millisecond on both sides of its
            // start, the start itself, and a point fourteen days in. The small steps catch a kept
            // range that is rounded to whole seconds. The last one reaches inside the month, where
            // other calendars may have their own boundaries.
            for (double offset : {-1.0, -0.0005, 0.0, 0.0005, 1.0, 86400.0 * 14}) {
                moments.emplace_back(start.timeIntervalSinceReferenceDate() + offset);
            }
        }
        // The second pass repeats all 72 moments after the first has been through the whole year,
        // so a name kept for the wrong range would show here.
        for (int pass = 0; pass < 2; ++pass) {
            for (pf::Date moment : moments) {
                entry->setCreationDate(moment);
                EXPECT_EQ(entry->monthSection(), formatter.string(moment))
                    << locale << " " << zone << " " << moment.unixTime();
            }
        }
    }
}

TEST_F(Entries, CollapsedTextDropsEmptyParagraphs) {
    struct Case {
        const char* text;
        const char* collapsed;
    };
    // Runs of line breaks become one, whether written as \n, \r\n or U+2029. White space is
    // trimmed at the two ends of the whole text only: "  indented" loses its indent, while "
    // kept" in the next paragraph keeps it.
    const Case cases[] = {
        {"", ""},
        {"One line", "One line"},
        {"\n\nTitle\n\n\nBody\r\n\r\nEnd\n\n", "Title\nBody\nEnd"},
        {"  indented\n\n  kept  \n", "indented\n  kept"},
        {"a\u2029\u2029b", "a\nb"},
    };
    auto entry = VLEntry::insertInManagedObjectContext(context_);
    for (const Case& c : cases) {
        entry->setEntryText(std::string(c.text));
        EXPECT_EQ(entry->collapsedEntryText(), c.collapsed) << c.text;
    }
    // Missing text gives an empty string, so callers need not handle an absent result.
    entry->setEntryText(std::nullopt);
    EXPECT_EQ(entry->collapsedEntryText(), "");
}

// Z leads with count 5, A, a and b tie at 2, and c comes last with 1. Within the tie a capital
// goes before its small letter, although "A" was added last.
TEST_F(Entries, OrderedTagsGoByCountThenName) {
    auto entry = VLEntry::insertInManagedObjectContext(context_);
    entry->setTags({makeTag(context_, "b", true, 2), makeTag(context_, "a", true, 2),
                    makeTag(context_, "Z", true, 5), makeTag(context_, "c", true, 1),
                    makeTag(context_, "A", true, 2)});
    std::vector<std::string> names;
    for (const auto& tag : entry->orderedTags()) {
        names.push_back(tag->name().value_or("?"));
    }
    EXPECT_EQ(names, (std::vector<std::string>{"Z", "A", "a", "b", "c"}));
    // Both sides of the relationship follow.
    auto tags = entry->tags();
    EXPECT_EQ(tags.size(), 5u);
    EXPECT_EQ(tags[0]->entries(), std::vector<std::shared_ptr<VLEntry>>{entry});
    // The set is a live view, not a copy. Erasing from it also removes the entry from the tag's
    // side, and adding the entry through the tag makes the tag appear in the set again.
    auto set = entry->tagsSet();
    set.erase(tags[0]);
    EXPECT_EQ(set.size(), 4u);
    EXPECT_FALSE(set.contains(tags[0]));
    EXPECT_TRUE(tags[0]->entries().empty());
    tags[0]->addEntriesObject(entry);
    EXPECT_TRUE(set.contains(tags[0]));
}

TEST_F(Entries, ScalarAccessorsFollowTheirAttributes) {
    auto tag = VLTag::insertInManagedObjectContext(context_);
    // A value above 32 bits shows that the count is not narrowed on the way in or out.
    tag->setNormalizedEntryCountValue(int64_t{1} << 40);
    EXPECT_EQ(tag->normalizedEntryCount(), int64_t{1} << 40);
    tag->setPrimitiveIsCanonicalValue(true);
    EXPECT_TRUE(tag->isCanonicalValue());
    // The scalar form of an attribute names the attribute it reads, so observers of "starredValue"
    // hear of changes to "starred". A plain attribute such as uuid depends on nothing else.
    EXPECT_EQ(VLEntry::keyPathsForValuesAffectingValueForKey("starredValue"),
              std::vector<std::string>{"starred"});
    EXPECT_EQ(VLTag::keyPathsForValuesAffectingValueForKey("normalizedEntryCountValue"),
              std::vector<std::string>{"normalizedEntryCount"});
    EXPECT_TRUE(VLEntry::keyPathsForValuesAffectingValueForKey("uuid").empty());
    // Input that is not a date gives a null year instead of an error, so one odd row does not stop
    // a migration.
    EXPECT_EQ(Migration_v1tov2().creationYearForCreationDate(pf::Value("x")), pf::Value());
}

// EXPECT_DEATH runs the call in a child process and matches the pattern against its error output,
// so the abort does not end the test run.
TEST(EntriesDeathTest, InsertingNeedsAContext) {
    EXPECT_DEATH(VLEntry::insertInManagedObjectContext(nullptr),
                 "Invalid parameter not satisfying: moc_");
    EXPECT_DEATH(VLTag::insertInManagedObjectContext(nullptr),
                 "Invalid parameter not satisfying: moc_");
}

}  // namespace

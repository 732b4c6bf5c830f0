// The tags screen over a real index: ICU's sections, the order by use, the canonical name
// pushed, the sort switch, following the index only while visible, the one-time hint, and
// the flow from a converted hashtag to its entry list; with pictures in both idioms.
#include <unicode/alphaindex.h>
#include <unicode/locid.h>

#include "app/settings/SettingsManager.h"
#include "platform/foundation/Locale.h"
#include "platform/foundation/UserDefaults.h"
#include "platform/ui/IndexedCollation.h"
#include "tests/screens/entry/TagsScene.h"

namespace {

using tagstest::TagsTest;

// The section title ICU's alphabetic index gives a name in the current locale: its own label
// for a letter bucket, "#" for what falls outside the letters.
std::string icuSectionTitle(const std::string& name) {
    // ICU calls take this status in and out and do nothing once it holds a failure. A failure
    // therefore ends the loop below and leads to "?".
    UErrorCode status = U_ZERO_ERROR;
    icu::AlphabeticIndex index(icu::Locale(pf::Locale::current().identifier().c_str()), status);
    EXPECT_TRUE(U_SUCCESS(status));
    int32_t bucket = index.getBucketIndex(icu::UnicodeString::fromUTF8(name), status);
    // The bucket iterator has to be reset before the first nextBucket. The call without arguments
    // inside the loop gives the iterator's present bucket, unlike the lookup by name above.
    index.resetBucketIterator(status);
    while (index.nextBucket(status)) {
        if (index.getBucketIndex() == bucket) {
            // Every label type other than normal, such as the buckets before, between and after
            // the letters, is shown under "#".
            if (index.getBucketLabelType() != U_ALPHAINDEX_NORMAL) {
                return "#";
            }
            std::string label;
            index.getBucketLabel().toUTF8String(label);
            return label;
        }
    }
    // Meant to match no section title, so a name without a bucket makes the comparison fail
    // visibly.
    return "?";
}

TEST_F(TagsTest, AlphabeticalSectionsAreICUs) {
    // The names cover an accented letter, both cases of one letter, digits and a script other than
    // Latin.
    const std::vector<std::string> names{"Été", "zoo", "Zebra", "42", "日本"};
    for (size_t i = 0; i < names.size(); ++i) {
        addEntry("entry", std::vector<std::string>{names[i]}, int(i));
    }
    // Set before the screen is pushed, because the screen has to come up in this order without a
    // tap.
    SettingsManager::setShouldSortTagsAlpha(true);
    auto tags = pushTagsScreen();
    ASSERT_TRUE(tags->sortAlpha());
    EXPECT_TRUE(tags->tagSortView().alphaButton().isSelected());
    EXPECT_FALSE(tags->tagSortView().freqButton().isSelected());
    const auto& titles = pf::ui::IndexedCollation::currentCollation().sectionTitles();
    pf::ui::TableView& table = tags->tagsTableView();
    // The table has a section for every title, even the empty ones, so the index strip's positions
    // and the section numbers stay the same.
    ASSERT_EQ(table.numberOfSections(), titles.size());
    EXPECT_EQ(tags->sectionIndexTitlesForTableView(table), titles);
    for (const std::string& name : names) {
        // Looks through all sections for the name. The section number found is also the index into
        // the titles, which is what the comparison with ICU uses.
        std::optional<size_t> found;
        for (size_t s = 0; s < tags->sectionItems().size(); ++s) {
            for (const auto& tag : tags->sectionItems()[s]) {
                if (tag->name() == name) {
                    found = s;
                }
            }
        }
        ASSERT_TRUE(found) << name;
        EXPECT_EQ(titles[*found], icuSectionTitle(name)) << name;
    }
    // Headers only over sections with rows; every section is there.
    for (size_t s = 0; s < titles.size(); ++s) {
        bool rows = !tags->sectionItems()[s].empty();
        EXPECT_EQ(tags->heightForHeaderInSection(table, s), rows ? 22 : 0) << titles[s];
        EXPECT_EQ(tags->viewForHeaderInSection(table, s) != nullptr, rows) << titles[s];
    }
    // Inside a section the collation's order: "Zebra" before "zoo".
    size_t z = table.numberOfSections();
    for (size_t s = 0; s < titles.size(); ++s) {
        if (titles[s] == icuSectionTitle("zoo")) {
            z = s;
        }
    }
    ASSERT_LT(z, titles.size());
    ASSERT_EQ(tags->sectionItems()[z].size(), 2u);
    // A plain byte comparison would give this order as well, since capitals come first there. By
    // the alphabet "Zebra" precedes "zoo" because e comes before o.
    EXPECT_EQ(tags->sectionItems()[z][0]->name(), "Zebra");
    EXPECT_EQ(tags->sectionItems()[z][1]->name(), "zoo");
    picture(*window, "tags-alphabetical-phone");
}

TEST_F(TagsTest, MostUsedOrdersByCountThenName) {
    addEntry("one", std::vector<std::string>{"beta", "Gamma", "alpha"}, 0);
    addEntry("two", std::vector<std::string>{"Gamma", "alpha"}, 1);
    addEntry("three", std::vector<std::string>{"Gamma", "delta"}, 2);
    addEntry("four", std::vector<std::string>{"Delta"}, 3);
    SettingsManager::setHaveShownTagInstructions(true);
    auto tags = pushTagsScreen();
    // Which spelling of "delta" is canonical is the index's choice.
    auto delta = journal.index()->canonicalTagWithName("delta");
    ASSERT_TRUE(delta);
    const std::string deltaName = delta->name().value_or("");
    ASSERT_FALSE(tags->sortAlpha());
    EXPECT_FALSE(tags->isLoaded() &&
                 tags->sectionIndexTitlesForTableView(tags->tagsTableView()).size() != 0);
    // "alpha" and the delta tag both have 2, and the name decides between them. "Gamma" leads by
    // count, although it would be last by name.
    EXPECT_EQ(rows(tags->tagsTableView()),
              (std::vector<std::string>{"Gamma 3", "alpha 2", deltaName + " 2", "beta 1"}));
    EXPECT_EQ(tags->heightForHeaderInSection(tags->tagsTableView(), 0), 0);
    picture(*window, "tags-most-used-phone");
    // The switch: stored and reloaded once; the chosen button again does neither.
    size_t loads = tags->loadCount();
    EXPECT_FALSE(pf::UserDefaults::standard()->contains("VLTagsShouldSortTagsAlpha"));
    // The order by use is already active, so the tap must neither reload nor write the key that
    // nobody has set so far.
    tapView(tags->tagSortView().freqButton());
    EXPECT_EQ(tags->loadCount(), loads);
    EXPECT_FALSE(pf::UserDefaults::standard()->contains("VLTagsShouldSortTagsAlpha"));
    tapView(tags->tagSortView().alphaButton());
    EXPECT_EQ(tags->loadCount(), loads + 1);
    EXPECT_TRUE(SettingsManager::shouldSortTagsAlpha());
    EXPECT_TRUE(tags->sortAlpha());
    tapView(tags->tagSortView().alphaButton());
    EXPECT_EQ(tags->loadCount(), loads + 1);
    tapView(tags->tagSortView().freqButton());
    EXPECT_EQ(tags->loadCount(), loads + 2);
    EXPECT_FALSE(SettingsManager::shouldSortTagsAlpha());
}

TEST_F(TagsTest, ShowTagNamedPushesTheCanonicalName) {
    addEntry("a", std::vector<std::string>{"Trip"}, 0);
    addEntry("b", std::vector<std::string>{"Trip"}, 1);
    // Two other spellings of a known tag, and a name the index does not know, which is passed on
    // as given.
    struct Case {
        const char* given;
        const char* pushed;
    } cases[] = {{"trip", "Trip"}, {"TRIP", "Trip"}, {"Nowhere", "Nowhere"}};
    for (const Case& c : cases) {
        // The lists collected by the previous case are dropped, so the single one expected below
        // belongs to this case.
        lists.clear();
        shell.showEntriesWithTagName(c.given, false, true);
        settle();
        const auto& stack = navigation->viewControllers();
        // The depth stays at three in every case: the root, a tags screen and the entry list.
        // Calls made one after the other do not pile up screens.
        ASSERT_EQ(stack.size(), 3u) << c.given;
        EXPECT_EQ(stack[0], root);
        EXPECT_TRUE(dynamic_cast<TagsEntriesViewController*>(stack[1].get()));
        ASSERT_EQ(lists.size(), 1u);
        EXPECT_EQ(stack[2], lists[0]);
        EXPECT_EQ(lists[0]->tagName, c.pushed) << c.given;
    }
}

TEST_F(TagsTest, FollowsTheIndexOnlyWhileVisible) {
    addEntry("a", std::vector<std::string>{"Trip"}, 0);
    auto tags = pushTagsScreen();
    size_t loads = tags->loadCount();
    // Any change of the index while visible reloads.
    addEntry("b", std::vector<std::string>{"Work"}, 1);
    // Only "more than before" is asked for, because one saved entry may make the index report more
    // than one change.
    EXPECT_GT(tags->loadCount(), loads);
    EXPECT_EQ(rows(tags->tagsTableView()), (std::vector<std::string>{"Trip 1", "Work 1"}));
    // Gone from the screen: no reload.
    navigation->pushViewController(std::make_shared<pf::ui::ViewController>(), false);
    settle();
    // The baseline is taken once the push has settled, so that loads made while leaving the screen
    // are not counted.
    loads = tags->loadCount();
    addEntry("c", std::vector<std::string>{"Work"}, 2);
    // An entry without tags changes the index too, and it must not cause a reload either.
    addEntry("d", std::nullopt, 3);
    EXPECT_EQ(tags->loadCount(), loads);
    // Back again: loaded once on appearing, and following again.
    navigation->popViewController(false);
    settle();
    // Exactly one load, although two entries came in meanwhile: the missed changes are not
    // replayed one by one.
    EXPECT_EQ(tags->loadCount(), loads + 1);
    EXPECT_EQ(rows(tags->tagsTableView()), (std::vector<std::string>{"Work 2", "Trip 1"}));
    // Let go of the screen: changes reach nothing.
    std::weak_ptr<TagsEntriesViewController> weak = tags;
    tags.reset();
    navigation->popViewController(false);
    settle();
    EXPECT_TRUE(weak.expired());
    // Changes the index after the screen is gone. A callback still registered for it would run
    // here on a destroyed object.
    addEntry("e", std::vector<std::string>{"Trip"}, 4);
}

TEST_F(TagsTest, HintOncePerInstallation) {
    EXPECT_FALSE(SettingsManager::haveShownTagInstructions());
    auto tags = pushTagsScreen();
    auto shown = pf::ui::AlertPresentation::shown();
    ASSERT_EQ(shown.size(), 1u);
    auto* alert = dynamic_cast<pf::ui::AlertView*>(shown[0].get());
    ASSERT_TRUE(alert);
    EXPECT_EQ(alert->title, "");
    EXPECT_EQ(alert->message, "New tags can be added while editing an entry.");
    picture(*window, "tags-hint-phone");
    // The alert has to be answered, or it would still be showing when the end of the test expects
    // none.
    EXPECT_TRUE(pf::ui::AlertPresentation::answer("OK"));
    settle();
    navigation->popViewController(false);
    settle();
    // Written to the store: a new process reads it.
    ASSERT_TRUE(pf::UserDefaults::standard()->synchronize());
    // Opened a second time from the same path, so the value is read from the stored file and not
    // from the memory of the shared instance.
    auto reopened = pf::UserDefaults::open(pf::UserDefaults::standard()->path());
    EXPECT_TRUE(reopened->boolForKey("VLTagsHaveShownTagInstructions"));
    // A new screen object, so the hint stays away because of the stored setting and not because of
    // anything the first screen remembers.
    pushTagsScreen();
    EXPECT_TRUE(pf::ui::AlertPresentation::shown().empty());
}

TEST_F(TagsTest, ConvertedHashtagToItsEntryList) {
    auto file = VLJournalEntryFile::emptyJournalEntry();
    file->setString("A day out #Trip");
    // The result holds the tag names found in the text, without the hash sign, as the row "Trip 1"
    // below confirms. Being a set, it holds each name once.
    std::set<std::string> converted = journal.index()->convertHashtagsInText(file->string(), {});
    file->setTags(std::vector<std::string>(converted.begin(), converted.end()));
    ASSERT_TRUE(journal.index()->saveEntryFile(*file));
    // The screen is pushed only after the index has taken in the entry, so its first load already
    // has the tag.
    journal.waitForIndexing();
    SettingsManager::setHaveShownTagInstructions(true);
    auto tags = pushTagsScreen();
    EXPECT_EQ(rows(tags->tagsTableView()), std::vector<std::string>{"Trip 1"});
    // The order by use has a single section, so the only tag is at section 0, row 0.
    tapRow(tags->tagsTableView(), {0, 0});
    ASSERT_EQ(lists.size(), 1u);
    EXPECT_EQ(lists[0]->tagName, "Trip");
    EXPECT_EQ(navigation->viewControllers().back(), lists[0]);
}

class TagsTabletTest : public TagsTest {
  protected:
    // The same scene as on the phone, but built for the tablet.
    TagsTabletTest() : TagsTest(true) {}
};

TEST_F(TagsTabletTest, PicturesInBothModes) {
    const std::vector<std::string> names{"Été", "zoo", "Zebra", "42", "日本", "Garden", "Books"};
    for (size_t i = 0; i < names.size(); ++i) {
        // Entry i carries the first i + 1 names, so the first name is in all 7 entries, the second
        // in 6 and the last in 1. No two counts are equal, and the picture by use follows the
        // order of the names here.
        addEntry("entry", std::vector<std::string>(names.begin(), names.begin() + i + 1), int(i));
    }
    SettingsManager::setHaveShownTagInstructions(true);
    auto tags = pushTagsScreen();
    picture(*window, "tags-most-used-tablet");
    // Switches the screen that is already showing, so both pictures come from one screen and the
    // same data.
    tapView(tags->tagSortView().alphaButton());
    EXPECT_TRUE(tags->sortAlpha());
    picture(*window, "tags-alphabetical-tablet");
}

}  // namespace

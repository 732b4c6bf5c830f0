// The snippet importers: which reader a file goes to, each file form, the add operations, and
// files that are damaged or hostile.
#include <gtest/gtest.h>

#include "kits/snippets/SNXDelegateController.h"
#include "platform/foundation/Log.h"
#include "platform/foundation/PropertyList.h"
#include "platform/foundation/URL.h"
#include "tests/kits/snippets/SettingsGenerator.h"

namespace {

// The tests write a file or build a dictionary, hand it to the fresh store of the fixture, and
// compare the resulting group in the short form that pairs() gives.
class SnippetImporters : public snxtest::SettingsFixture {
  protected:
    // Returns the full path. The name matters to the importers: its ending chooses the reader and
    // its stem becomes the group's name.
    std::string file(const std::string& name, const std::string& contents) {
        return container.writeFile("import/" + name, contents);
    }
    // The contents are XML whatever the name says, so a test can vary the ending alone.
    std::string plistFile(const std::string& name, const pf::Value& value) {
        return file(name, *pf::PropertyList::writeXML(value));
    }
    // "abbreviation=text" of each member, in order.
    static std::vector<std::string> pairs(const snx::SNXSnippetGroup::Ptr& group) {
        // A snippet without text shows as "(none)", which keeps it apart from one whose text is
        // empty.
        std::vector<std::string> out;
        for (const auto& s : group->snippets()) {
            out.push_back(s->abbreviation() + "=" + s->plainText().value_or("(none)"));
        }
        return out;
    }
    using Strings = std::vector<std::string>;
};

// Each case goes through the text reader alone, so the file's ending plays no part. A record needs
// at least two fields; the third, if there is one, is the label.
TEST_F(SnippetImporters, TextFilesRecordsAndFields) {
    struct Case {
        const char* name;
        std::string text;
        std::vector<std::string> expected;
    };
    // The UTF-8 bytes of the line separator U+2028 and the paragraph separator U+2029.
    const std::string ls = "\xE2\x80\xA8";
    const std::string ps = "\xE2\x80\xA9";
    // One kind of record separator is used for the whole file, the first present of U+2028,
    // U+2029, CR and LF. With CR LF the split at CR leaves "\ntwo" as an abbreviation, which is
    // trimmed to "two", and a last "\n" with too few fields. The field separator is chosen for
    // each record: in the U+2028 case "a,1" splits at its comma, but "b\t2\nc,3" at its tab, so
    // the comma stays in the text.
    const Case cases[] = {
        {"tab and label", "btw\tby the way\tLabel", {"btw=by the way"}},
        {"commas", "a,b,c", {"a=b"}},
        {"a short line is skipped", "x\nomw,on my way\n\n", {"omw=on my way"}},
        {"tab wins over comma", "k\tone, two", {"k=one, two"}},
        {"CR LF splits at CR", "one\tfirst\r\ntwo\tsecond\r\n", {"one=first", "two=second"}},
        {"LF stays in a later field", "one\tfirst\r\t\nx", {"one=first", "=\nx"}},
        {"U+2028 before all", "a,1" + ls + "b\t2\nc,3", {"a=1", "b=2\nc,3"}},
        {"U+2029 before CR", "a,1" + ps + "b\t2\rc,3", {"a=1", "b=2\rc,3"}},
        {"nothing", "", {}},
    };
    for (const Case& c : cases) {
        auto group = store->appendSnippetsFromTextFile(file("Words.txt", c.text), 1, true);
        ASSERT_TRUE(group) << c.name;
        EXPECT_EQ(pairs(group), c.expected) << c.name;
        EXPECT_EQ(group->name, "Words");
        // Text files carry no mode of their own, so each snippet takes the one passed in.
        for (const auto& s : group->snippets()) {
            EXPECT_EQ(s->storedAbbreviationMode(), 1) << c.name;
        }
    }
    // The third field is not part of the text, which is why "a,b,c" reads as a=b in the table
    // above.
    auto labelled =
        store->appendSnippetsFromTextFile(file("L.csv", "btw\tby the way\tLabel\na,b,c"), 0, true);
    EXPECT_EQ(labelled->snippets()[0]->label(), "Label");
    EXPECT_EQ(labelled->snippets()[1]->label(), "c");
    // Members went in through the observed collection: the caches know them.
    EXPECT_EQ(labelled->sensitiveAbbrevs().count("btw"), 1u);
    // A file that cannot be read is an empty group.
    EXPECT_TRUE(store->appendSnippetsFromTextFile("/no/such.txt", 0, true)->snippets().empty());
}

// Covers three dictionary forms: a group export, a legacy list and plain pairs. The arguments
// after the dictionary are the default mode, whether the group is writable, and a name to fall
// back on.
TEST_F(SnippetImporters, GroupExportsAndLegacyLists) {
    // The snippet stores mode 1 while the call below passes 0, so the check on the mode shows that
    // the stored one wins.
    pf::Value exported(pf::Value::Dictionary{
        {"groupInfo", pf::Value::Dictionary{{"groupName", "Exported"}, {"expandAfterMode", 2}}},
        {"snippetsTE2",
         pf::Value::Array{snxtest::snippetPlist({"OLD-ID", "sig", "Regards", 1, ""})}},
    });
    auto group = store->appendSnippetsFromDictionary(exported, 0, false, "file name");
    ASSERT_TRUE(group);
    EXPECT_EQ(group->name, "Exported");
    EXPECT_EQ(group->expandAfterMode, 2u);
    EXPECT_FALSE(group->writable);
    ASSERT_EQ(pairs(group), Strings{"sig=Regards"});
    // An import gives the snippet a new identifier, so the same file can be imported twice without
    // two snippets sharing one.
    EXPECT_NE(group->snippets()[0]->uuidString(), "OLD-ID");
    EXPECT_EQ(group->snippets()[0]->storedAbbreviationMode(), 1);
    // Without "groupInfo" the name passed in is used.
    exported.erase("groupInfo");
    auto unnamed = store->appendSnippetsFromDictionary(exported, 0, true, "file name");
    EXPECT_EQ(unnamed->name, "file name");
    EXPECT_TRUE(unnamed->writable);

    // Only the second snippet has a mode. The first therefore gets the 1 passed in, and this one
    // keeps its 2.
    pf::Value withMode = snxtest::legacySnippet("b", "two", "LEGACY-2");
    withMode.set("Mode", 2);
    pf::Value legacy(pf::Value::Dictionary{
        {"Snippets", pf::Value::Array{snxtest::legacySnippet("a", "one", "LEGACY-1"), withMode}}});
    auto fromLegacy = store->appendSnippetsFromDictionary(legacy, 1, false, "Legacy");
    ASSERT_EQ(pairs(fromLegacy), (Strings{"a=one", "b=two"}));
    EXPECT_NE(fromLegacy->snippets()[0]->uuidString(), "LEGACY-1");  // imports take new ones
    EXPECT_EQ(fromLegacy->snippets()[0]->storedAbbreviationMode(), 1);
    EXPECT_EQ(fromLegacy->snippets()[1]->storedAbbreviationMode(), 2);
    EXPECT_FALSE(fromLegacy->writable);

    // Here abbreviations are the keys and texts the values. The spaces around "teh" are trimmed,
    // and "n" is skipped because its value is a number.
    pf::Value pairsForm(pf::Value::Dictionary{
        {"typos", pf::Value::Dictionary{{" teh ", "the"}, {"adn", "and"}, {"n", 5}}}});
    EXPECT_EQ(pairs(store->appendSnippetsFromDictionary(pairsForm, 0, false, "T")),
              (Strings{"teh=the", "adn=and"}));
    // This form gives a writable group even though false was passed.
    EXPECT_TRUE(store->appendSnippetsFromDictionary(pairsForm, 0, false, "T")->writable);
    // No known key and no dictionary among the values: there is no group at all, not an empty one.
    EXPECT_FALSE(store->appendSnippetsFromDictionary(pf::Value(pf::Value::Dictionary{{"other", 1}}),
                                                     0, false, "T"));
}

// Checks how the "Abbreviations" form maps its case words to modes and its codes in braces to date
// codes, and that one bad entry rejects the whole import.
TEST_F(SnippetImporters, AbbreviationsFormCasesCodesAndPictures) {
    // Passing nullptr leaves "Case" out, which differs from giving it an unknown word.
    auto entry = [](const char* abbreviation, const char* expansion, const char* caseMode) {
        pf::Value e(
            pf::Value::Dictionary{{"Abbreviation", abbreviation}, {"Expansion", expansion}});
        if (caseMode) {
            e.set("Case", caseMode);
        }
        return e;
    };
    // "match", "ignore" and "apply" become modes 0, 1 and 2. An unknown or absent word gives 1,
    // which is also the mode passed in. The last entry holds the codes for year, month, weekday,
    // day and time; the single-letter {M} and {D} become "%1m" and "%1d", and the address is
    // replaced too.
    pf::Value::Array entries{
        entry(" m ", "x", "match"),
        entry("i", "x", "ignore"),
        entry("a", "x", "apply"),
        entry("o", "x", "other"),
        entry("n", "x", nullptr),
        entry("codes",
              "{YYYY}{YY}|{NN}{N}|{MM}{M}|{WW}{W}|{DD}{D}|{h24}{h12}|{m}{s}{a} "
              "http://www.typinator.example/product.html",
              nullptr),
    };
    auto group = store->appendSnippetsFromDictionary(
        pf::Value(pf::Value::Dictionary{{"Abbreviations", entries}}), 1, false, "Typed");
    ASSERT_TRUE(group);
    EXPECT_TRUE(group->writable);  // this form stays writable
    std::vector<int> modes;
    for (const auto& s : group->snippets()) {
        modes.push_back(s->storedAbbreviationMode());
    }
    EXPECT_EQ(modes, (std::vector<int>{0, 1, 2, 1, 1, 1}));
    EXPECT_EQ(group->snippets()[0]->abbreviation(), "m");
    EXPECT_EQ(group->snippets()[5]->plainText(),
              "%Y%y|%B%b|%m%1m|%A%a|%d%1d|%H%I|%M%S%p https://snippad.example/");

    // "%1d" stays as typed when expanded.
    std::string text = "day %1d";
    // teReplace changes the text in place, so comparing it with the input shows that the code was
    // left alone.
    snx::SNXDelegateController proxy;
    proxy.teReplace(text, pf::Date(387033600.0), pf::Value(), 0);
    EXPECT_EQ(text, "day %1d");

    // A picture, or an entry without its text, fails the whole import.
    for (pf::Value bad :
         {entry("p", "x", nullptr), pf::Value(pf::Value::Dictionary{{"Abbreviation", "e"}})}) {
        // Only the first bad entry has an expansion, and it gets a picture. The second stays as it
        // is, since its missing text is the error.
        if (bad.find("Expansion")) {
            bad.set("Picture", pf::Value::Data{1, 2});
        }
        // The six good entries come first, so a null result shows that they are not kept either.
        pf::Value::Array withBad = entries;
        withBad.push_back(bad);
        // A new capture for each round, so that the message of the first round cannot satisfy the
        // second.
        pf::LogCapture log;
        EXPECT_FALSE(store->appendSnippetsFromDictionary(
            pf::Value(pf::Value::Dictionary{{"Abbreviations", withBad}}), 0, false, "T"));
        EXPECT_TRUE(log.contains("1 error(s) while importing Typinator data"));
    }
}

// Checks the markers of the "entries" form: a date format between arrows, and a date shift between
// tab arrows.
TEST_F(SnippetImporters, EntriesFormDatesAndShifts) {
    // UTF-8 for the right and left arrows around a format, and for the two tab arrows around a
    // shift.
    const std::string arrowR = "\xE2\x86\x92", arrowL = "\xE2\x86\x90";
    const std::string open = "\xE2\x87\xA5", close = "\xE2\x87\xA4";
    // Some literals in the table are split before a letter such as "a", because a hex escape would
    // otherwise take that letter as one more digit.
    struct Entry {
        std::string expansion;
        std::string expected;
    };
    // en_US, as the fixture sets.
    const Entry entries[] = {
        {arrowR + "{dateStyle=1;}" + arrowL, "%date:M/d/yy%"},
        {arrowR + "{dateStyle=2;}" + arrowL, "%date:MMM d, y%"},
        {arrowR + "{dateStyle=3;}" + arrowL, "%date:MMMM d, y%"},
        {arrowR + "{dateStyle=4;}" + arrowL, "%date:EEEE, MMMM d, y%"},
        {arrowR + "{timeStyle=1;}" + arrowL,
         "%date:h:mm\xE2\x80\xAF"
         "a%"},
        {arrowR + "{timeStyle=2;}" + arrowL,
         "%date:h:mm:ss\xE2\x80\xAF"
         "a%"},
        {"on " + arrowR + "yyyy" + arrowL + "!", "on %date:yyyy%!"},
        {"due " + open + "-1d2h" + close + arrowR + "EEE" + arrowL, "due %@-1D%+2h%%date:EEE%"},
        {open + "2w" + close + "x" + open + "1y3M" + close, "%@+14D%+1Y%+3M%x"},
        {open + "10b5m7s" + close, "%@+10D%+5m%+7s%"},
        {"open " + open + "1d without end", "open " + open + "1d without end"},
        {open + "z1q-3d" + close, "%@-3D%"},
    };
    // In the shifts above, each number has its own sign: "-1d2h" goes back a day but on two hours.
    // Weeks become days, so "2w" is +14D. Two shifts in one text merge at the place of the first,
    // an unknown unit is dropped with its number, and a shift without its end mark stays as typed.
    pf::Value::Array list;
    for (const Entry& e : entries) {
        list.push_back(pf::Value::Dictionary{{"abbreviation", "e"}, {"expansion", e.expansion}});
    }
    // The short key names are read as well.
    list.push_back(pf::Value::Dictionary{{"abbr", "short"}, {"exp", "keys"}});
    // An entry without text is skipped here and the rest are kept, unlike in the "Abbreviations"
    // form. Hence the count below is the table plus one.
    list.push_back(pf::Value::Dictionary{{"abbr", "half"}});
    auto group = store->appendSnippetsFromDictionary(
        pf::Value(pf::Value::Dictionary{{"entries", list}}), 2, false, "Entries");
    ASSERT_TRUE(group);
    EXPECT_FALSE(group->writable);
    ASSERT_EQ(group->snippets().size(), std::size(entries) + 1);
    for (size_t i = 0; i < std::size(entries); ++i) {
        EXPECT_EQ(group->snippets()[i]->plainText(), entries[i].expected) << i;
        EXPECT_EQ(group->snippets()[i]->storedAbbreviationMode(), 2);
    }
    EXPECT_EQ(group->snippets().back()->abbreviation(), "short");

    // The week shift the engine applies: two weeks on from Sunday 7 April 2013.
    std::string text = *group->snippets()[8]->plainText();
    // Keeps the text up to the second shift, "%@+14D", by searching for the next percent sign from
    // index 2, and adds a format that makes the date visible. 7 April plus 14 days is the 21st.
    text = text.substr(0, text.find('%', 2)) + "%Y-%m-%d";
    snx::SNXDelegateController proxy;
    proxy.teReplace(text, pf::Date(387033600.0), pf::Value(), 0);
    EXPECT_EQ(text, "2013-04-21");
}

// Checks the clippings reader, which replaces key symbols in the text: the command sign becomes
// the clipboard code, the triangle a tab and the return sign a CR. An entry without text is left
// out.
TEST_F(SnippetImporters, TypeIt4MeClippings) {
    pf::Value clippings(pf::Value::Dictionary{
        {"Clippings", pf::Value::Array{
                          pf::Value::Dictionary{{"Abbreviation", " cb "},
                                                {"Plain Text",
                                                 "Paste: \xE2\x8C\x98\xE2\x96\xB6"
                                                 "end\xE2\x8F\x8E"}},
                          pf::Value::Dictionary{{"Abbreviation", "none"}},
                      }}});
    auto group = store->appendSnippetsFromFile(plistFile("Mine.typeit4me", clippings), 1, true);
    ASSERT_TRUE(group);
    EXPECT_EQ(group->name, "Mine");
    // The abbreviation is trimmed, and the file's stem has become the group's name.
    EXPECT_EQ(pairs(group), Strings{"cb=Paste: %clipboard\tend\r"});
    // Another extension: an empty group named after the file.
    auto other = store->appendSnippetsFromFile(plistFile("Other.clips", clippings), 1, true);
    ASSERT_TRUE(other);
    EXPECT_EQ(other->name, "Other");
    EXPECT_TRUE(other->snippets().empty());
}

// Both kinds of file define "k", but with different texts, so the result tells which reader ran.
TEST_F(SnippetImporters, ReaderChoiceByName) {
    pf::Value custom(pf::Value::Dictionary{{"custom", pf::Value::Dictionary{{"k", "v"}}}});
    std::string asText = "k,text reader";
    struct Case {
        const char* name;
        bool dictionary;  // else text (or the clippings reader, which reads nothing here)
        // Null means that an empty group is expected, not a missing one.
        const char* expected;
    };
    // The choice goes by the end of the name, not by a true extension: "endsinxml" has no dot and
    // still counts as xml. It is also case-sensitive, so "a.TXT" finds no text reader.
    const Case cases[] = {
        {"a.txt", false, "k=text reader"},
        {"a.text", false, "k=text reader"},
        {"a.csv", false, "k=text reader"},
        {"a.tsv", false, "k=text reader"},
        {"a.rtf", false, "k=text reader"},
        {"a.snippad", true, "k=v"},
        {"a.plist", true, "k=v"},
        {"a.textexpbackup", true, "k=v"},
        {"a.textpander", true, "k=v"},
        {"a.nlang", true, "k=v"},
        {"a.xml", true, "k=v"},
        {"endsinxml", true, "k=v"},
        {"a.TXT", false, nullptr},
        {"a.json", true, nullptr},
    };
    for (const Case& c : cases) {
        std::string path = c.dictionary ? plistFile(c.name, custom) : file(c.name, asText);
        auto group = store->appendSnippetsFromFile(path, 0, true);
        ASSERT_TRUE(group) << c.name;
        EXPECT_EQ(pairs(group), c.expected ? Strings{c.expected} : Strings{}) << c.name;
    }
    // A dictionary file that holds none is logged and gives nothing.
    pf::LogCapture log;
    // The ending chooses the dictionary reader, but the root is an array. That gives null, while
    // an unknown ending gives an empty group.
    std::string path = file("broken.snippad", "<plist><array/></plist>");
    EXPECT_FALSE(store->appendSnippetsFromFile(path, 0, true));
    EXPECT_TRUE(log.contains("<" + path + "> is not a valid settings dictionary"));
}

// Follows one store through each way of adding a group. The counts build on each other, so a step
// added or removed here shifts the later ones.
TEST_F(SnippetImporters, AddOperations) {
    // publish() only writes the settings, so the load that follows is needed before the store has
    // a group.
    publish(snxtest::settingsWith({{"G1", "Mine", {"S1"}}}, {{"S1", "hi", "hello", 0, ""}}));
    ASSERT_TRUE(store->load());
    auto original = store->snippetGroups()[0];
    // The published frequency is 0; with 7 the check below can tell that the value came from the
    // replaced group.
    original->updateFrequency = 7;
    std::string words = file("Words.txt", "omw,on my way");

    // In place of a group: its identifier and frequency, at its index.
    auto replaced = store->addGroupFromFile(words, false, original, std::string("Renamed"));
    ASSERT_TRUE(replaced);
    ASSERT_EQ(store->snippetGroups().size(), 1u);
    EXPECT_EQ(store->snippetGroups()[0], replaced);
    EXPECT_EQ(replaced->uuidString, "G1");
    EXPECT_EQ(replaced->updateFrequency, 7u);
    EXPECT_FALSE(replaced->writable);
    EXPECT_EQ(replaced->source, pf::URL::fileURL(words).absoluteString());
    // The manual clock stands still, so the update time can be compared exactly.
    EXPECT_EQ(replaced->lastUpdate, pf::Date(387033600.0));
    EXPECT_EQ(replaced->name, "Renamed");
    // The new group is found through the lookup as well, not just in the list.
    EXPECT_EQ(lookup("x omw"), "omw");

    // A writable group records no source. With no group to replace, it is added to the list.
    auto local = store->addGroupFromFile(words, true);
    EXPECT_TRUE(local->writable);
    EXPECT_TRUE(local->source.empty());
    EXPECT_EQ(store->snippetGroups().size(), 2u);

    // The source is the address given, not the path of the local file that was read.
    auto downloaded = store->addGroupFromDownload("https://example.org/g.txt", words);
    ASSERT_TRUE(downloaded);
    EXPECT_EQ(downloaded->source, "https://example.org/g.txt");
    EXPECT_FALSE(downloaded->writable);
    {
        pf::LogCapture log;
        EXPECT_FALSE(
            store->addGroupFromDownload("https://example.org/bad", file("bad.plist", "garbage")));
        EXPECT_TRUE(
            log.contains("Failed to parse group downloaded from: https://example.org/bad as: "
                         "bad.plist"));
    }
    // Still three: the failed download added nothing.
    EXPECT_EQ(store->snippetGroups().size(), 3u);

    std::string data = *pf::PropertyList::writeXML(
        pf::Value(pf::Value::Dictionary{{"custom", pf::Value::Dictionary{{"k", "v"}}}}));
    auto fromData = store->addGroupFromData(pf::Value::Data(data.begin(), data.end()), "Data");
    ASSERT_TRUE(fromData);
    EXPECT_EQ(fromData->name, "Data");
    EXPECT_FALSE(store->addGroupFromData({'x'}, "None"));
    // The transaction is closed even though the last call failed.
    EXPECT_FALSE(store->isWithinTransaction());
    EXPECT_EQ(store->snippetGroups().size(), 4u);

    // A group list with its snippets: prepared as loading prepares them, in list order.
    pf::Value plist = snxtest::groupPlist({"GP", "Plist", {"P2", "PX", "P1", "P2"}, 0});
    // The list names P2, PX, P1 and P2. PX has no snippet and the second P2 is a repeat, so the
    // group holds p2 and then p1, in the list's order rather than the order given here.
    plist.set("snippetPlists", pf::Value::Array{snxtest::snippetPlist({"P1", "p1", "one%<", 0, ""}),
                                                snxtest::snippetPlist({"P2", "p2", "two", 0, ""})});
    // The group comes out writable all the same, as checked below.
    plist.set("writable", false);
    auto fromPlist = store->addGroupFromPlist(plist);
    EXPECT_TRUE(fromPlist->writable);
    EXPECT_EQ(pairs(fromPlist), (Strings{"p2=two", "p1=one%<"}));
    // Preparing the snippet collects its caret marker: "%<" in the text gives "<".
    EXPECT_EQ(fromPlist->snippets()[1]->cursor, std::vector<std::string>{"<"});

    // One readable file is enough for success; when none can be read the result is false.
    EXPECT_TRUE(store->importSnippetsFromFiles({words, file("none.snippad", "x")}, 0));
    EXPECT_FALSE(store->importSnippetsFromFiles({file("none2.snippad", "x")}, 0));
    EXPECT_EQ(store->snippetGroups().size(), 6u);
    // In the order of the groups: replaced, local, downloaded, from data, from the list with its
    // two snippets, and imported, seven in all.
    EXPECT_EQ(store->totalNumberOfSnippets(), 1u + 1 + 1 + 1 + 2 + 1);
}

// Damaged and hostile files give nil or fewer snippets, never a crash or a hang.
TEST_F(SnippetImporters, DamagedAndHostileFiles) {
    std::string xml = *pf::PropertyList::writeXML(
        pf::Value(pf::Value::Dictionary{{"custom", pf::Value::Dictionary{{"k", "v"}}}}));
    // 100000 arrays opened and never closed, deep enough to exhaust the stack of a reader that
    // recurses without a limit.
    std::string deep;
    for (int i = 0; i < 100000; ++i) {
        deep += "<array>";
    }
    // The two huge files are 50 MiB each; size_t{50} makes the shift happen in size_t.
    const std::pair<const char*, std::string> files[] = {
        {"truncated.snippad", xml.substr(0, xml.size() / 2)},
        {"garbage.plist", "\x00\xFF garbage \x01"},
        {"deep.plist", "<plist>" + deep},
        {"huge.snippad", std::string(size_t{50} << 20, ' ')},
        {"huge.txt", std::string(size_t{50} << 20, ',')},
        {"bin.typeit4me", "bplist00\xFF\xFF"},
    };
    for (const auto& [name, contents] : files) {
        // The readers fail in different ways, the dictionary ones with null and the text one with
        // an empty group, so both are accepted.
        auto group = store->appendSnippetsFromFile(file(name, contents), 0, true);
        EXPECT_TRUE(!group || group->snippets().empty()) << name;
    }
    // The store's limit applies to every reader.
    store->setMaxSettingsBytes(4);
    // "a,b" is three bytes and within the limit of four; "ab,cd" is five and gives no snippets.
    EXPECT_EQ(store->appendSnippetsFromFile(file("small.txt", "a,b"), 0, true)->snippets().size(),
              1u);
    EXPECT_TRUE(
        store->appendSnippetsFromFile(file("big.txt", "ab,cd"), 0, true)->snippets().empty());
    EXPECT_FALSE(store->appendSnippetsFromDictionaryData({'<', 'p', 'l', 'i', 's'}, 0, true, "x"));
}

}  // namespace

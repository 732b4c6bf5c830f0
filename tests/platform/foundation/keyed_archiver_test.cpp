// Keyed archives: the layout, round trips of every kind of field, and damaged archives.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "platform/foundation/KeyedArchiver.h"
#include "platform/foundation/KeyedUnarchiver.h"
#include "platform/foundation/PropertyList.h"
#include "tests/support/TempContainer.h"

namespace {

using pf::KeyedArchiver;
using pf::KeyedUnarchiver;
using pf::Value;

// The smallest object that can be archived, used inside Record to test nested objects, arrays of
// objects and shared class descriptions.
struct Leaf : pf::Coding {
    static constexpr std::string_view kArchiveClassName = "Leaf";
    Leaf() = default;
    explicit Leaf(std::string label) : label(std::move(label)) {}
    std::string label;
    std::string_view archiveClassName() const override { return kArchiveClassName; }
    void encodeWithCoder(KeyedArchiver& coder) const override {
        coder.encodeObject(Value(label), "label");
    }
    static std::shared_ptr<Leaf> initWithCoder(KeyedUnarchiver& coder) {
        auto leaf = std::make_shared<Leaf>();
        // A label that is absent or is not a string becomes empty text, so the leaf itself still
        // decodes.
        leaf->label = coder.decodeString("label").value_or("");
        return leaf;
    }
};

// Holds one field of every kind.
struct Record : pf::Coding {
    // Stored as $classname in the archive. Decoding a root as Record fails when the stored name
    // differs, as the "Intruder" case below shows.
    static constexpr std::string_view kArchiveClassName = "Record";
    bool flag = false;
    int32_t small = 0;
    int64_t wide = 0;
    float single = 0;
    double real = 0;
    Value value;
    std::vector<Leaf> leaves;
    KeyedArchiver::Pairs pairs;
    std::optional<Leaf> child;

    std::string_view archiveClassName() const override { return kArchiveClassName; }
    void encodeWithCoder(KeyedArchiver& coder) const override {
        coder.encodeBool(flag, "flag");
        coder.encodeInt32(small, "small");
        coder.encodeInt64(wide, "wide");
        coder.encodeFloat(single, "single");
        coder.encodeDouble(real, "real");
        coder.encodeObject(value, "value");
        // The pointers refer to elements of leaves, which stays unchanged during this const call,
        // so they remain valid until encodeObjects returns.
        std::vector<const pf::Coding*> list;
        for (const Leaf& leaf : leaves) {
            list.push_back(&leaf);
        }
        coder.encodeObjects(list, "leaves");
        coder.encodePairs(pairs, "pairs");
        // An empty optional is passed as a null pointer, which the archive stores as a reference
        // to entry 0.
        coder.encodeObject(child ? &*child : nullptr, "child");
    }
    // Fields are looked up by key. One that is absent or has another type falls back to its
    // default, so a partly filled archive still yields a Record; structural damage is reported by
    // the unarchiver and not here.
    static std::shared_ptr<Record> initWithCoder(KeyedUnarchiver& coder) {
        auto r = std::make_shared<Record>();
        r->flag = coder.decodeBool("flag");
        r->small = coder.decodeInt32("small");
        r->wide = coder.decodeInt64("wide");
        r->single = coder.decodeFloat("single");
        r->real = coder.decodeDouble("real");
        r->value = coder.decodeValue("value").value_or(Value());
        // value_or returns the vector by value, so the loop keeps it alive even though the
        // optional it came from is already gone.
        for (const auto& leaf :
             coder.decodeObjects<Leaf>("leaves").value_or(std::vector<std::shared_ptr<Leaf>>{})) {
            r->leaves.push_back(*leaf);
        }
        r->pairs = coder.decodePairs("pairs").value_or(KeyedArchiver::Pairs{});
        if (auto child = coder.decodeObject<Leaf>("child")) {
            r->child = *child;
        }
        return r;
    }
};

// The values are picked to expose loss: 2^50 does not fit in 32 bits, 0.25 is exact as a float,
// and -1/3 needs the full precision of a double. The nested containers mix text, numbers, a
// boolean, data and a date.
Record sample() {
    Record r;
    r.flag = true;
    r.small = -42;
    r.wide = int64_t{1} << 50;
    r.single = 0.25f;
    r.real = -1.0 / 3.0;
    r.value = Value::Dictionary{
        {"text", "Grüße"},
        {"list", Value::Array{1, 2.5, false, Value::Data{0, 1, 255}, pf::Date(12345.678)}},
        {"nested", Value::Dictionary{{"deeper", Value::Array{Value::Array{"x"}}}}},
    };
    r.leaves = {Leaf("one"), Leaf("two")};
    r.pairs = {{7, "seven"}, {3, "three"}};
    r.child = Leaf("kid");
    return r;
}

// Gives the archive as an editable tree, so tests can inspect single entries or damage them before
// calling decode.
Value plistOf(const pf::Coding& object) {
    return *pf::PropertyList::read(*KeyedArchiver::archivedData(object));
}

// Serializes the possibly altered tree again and sends it through the normal unarchiver, so the
// damage is met exactly as it would be in stored bytes.
std::shared_ptr<Record> decode(const Value& archive, pf::Error* error = nullptr) {
    return KeyedUnarchiver::unarchiveObject<Record>(*pf::PropertyList::writeBinary(archive), error);
}

// Refers into the given archive, so edits land there. Fetch entries again after appending to the
// table, because growing it can move them.
Value::Array& objects(Value& archive) {
    return *archive.find("$objects")->array();
}

// Follows $top.root, which holds an index into $objects and not the object itself.
Value& root(Value& archive) {
    return objects(archive)[archive["$top"]["root"].uid()->index];
}

TEST(KeyedArchiver, EveryKindOfFieldRoundTrips) {
    Record r = sample();
    pf::Error error;
    auto back = KeyedUnarchiver::unarchiveObject<Record>(*KeyedArchiver::archivedData(r), &error);
    ASSERT_TRUE(back) << error.debugDescription();
    EXPECT_TRUE(back->flag);
    EXPECT_EQ(back->small, -42);
    EXPECT_EQ(back->wide, int64_t{1} << 50);
    EXPECT_EQ(back->single, 0.25f);
    EXPECT_EQ(back->real, -1.0 / 3.0);
    EXPECT_EQ(back->value, r.value);
    ASSERT_EQ(back->leaves.size(), 2u);
    EXPECT_EQ(back->leaves[1].label, "two");
    EXPECT_EQ(back->pairs, r.pairs);
    ASSERT_TRUE(back->child);
    EXPECT_EQ(back->child->label, "kid");
}

TEST(KeyedArchiver, WritesThePlatformLayout) {
    Value archive = plistOf(sample());
    EXPECT_EQ(archive["$archiver"], Value("NSKeyedArchiver"));
    EXPECT_EQ(archive["$version"], Value(100000));
    // Entry 0 is reserved for this marker, which is what lets a reference with index 0 mean nil.
    EXPECT_EQ(objects(archive)[0], Value("$null"));
    Value& record = root(archive);
    // The class is a reference too, leading to a separate description in the same table.
    uint64_t classIndex = record["$class"].uid()->index;
    EXPECT_EQ(objects(archive)[classIndex]["$classname"], Value("Record"));
    EXPECT_EQ(objects(archive)[classIndex]["$classes"], (Value::Array{"Record", "NSObject"}));
    EXPECT_EQ(record["flag"], Value(true));
    EXPECT_EQ(record["small"], Value(-42));
    // Flags and numbers sit inline in the record, while object values are stored as references
    // into the table.
    EXPECT_TRUE(record["value"].uid());

    // Each class is described once, however many objects share it.
    int leafClasses = 0;
    // The sample has three leaves, two in the list and one as the child, so one description per
    // object would count 3. The lookup also runs on entries that are not dictionaries, such as
    // "$null", which simply do not match.
    for (const Value& object : objects(archive)) {
        leafClasses += object["$classname"] == Value("Leaf");
    }
    EXPECT_EQ(leafClasses, 1);

    Record empty;
    Value emptyArchive = plistOf(empty);
    EXPECT_EQ(root(emptyArchive)["child"], Value(Value::Uid{0}));  // nil is the $null entry
}

TEST(KeyedArchiver, FilesRoundTripAndMissingFilesFail) {
    vltest::TempContainer container;
    std::string path = container.rootPath() + "/record.archive";
    ASSERT_TRUE(KeyedArchiver::archiveRootObject(sample(), path));
    EXPECT_TRUE(KeyedUnarchiver::unarchiveObjectWithFile<Record>(path));
    pf::Error error;
    EXPECT_FALSE(KeyedUnarchiver::unarchiveObjectWithFile<Record>(path + ".missing", &error));
    EXPECT_FALSE(error.domain.empty());
}

TEST(KeyedArchiver, FieldsOfAnotherTypeReadAsAbsent) {
    Value archive = plistOf(sample());
    Value& record = root(archive);
    // Copied before the edits below, because this reference is reused for another field.
    Value text = record["value"];
    record.set("flag", 1);                  // a number, not a boolean
    record.set("small", int64_t{1} << 40);  // past 32 bits
    record.set("wide", "many");             // text inline
    record.set("real", Value::Array{});     // no number
    // Must come before "leaves" is overwritten on the next line, since it borrows the array
    // reference still stored there.
    record.set("child", record["leaves"]);  // an array where a Leaf belongs
    record.set("leaves", text);             // a dictionary where an array belongs
    record.set("pairs", Value::Uid{0});     // nil
    auto back = decode(archive);
    ASSERT_TRUE(back);
    EXPECT_FALSE(back->flag);
    EXPECT_EQ(back->small, 0);
    EXPECT_EQ(back->wide, 0);
    EXPECT_EQ(back->real, 0);
    EXPECT_FALSE(back->child);
    EXPECT_TRUE(back->leaves.empty());
    EXPECT_TRUE(back->pairs.empty());
    // The untouched field still decodes in full, so one field of the wrong type does not spoil its
    // neighbours.
    EXPECT_EQ(back->value, sample().value);
}

// Unlike a field of the wrong type, which reads as absent, a broken header, table or reference
// makes the whole decode fail with the corrupt-archive code.
TEST(KeyedArchiver, DamagedOrForeignArchivesGiveNothing) {
    const Value good = plistOf(sample());
    struct Case {
        const char* what;
        std::function<void(Value&)> damage;
    };
    const std::vector<Case> cases = {
        {"another archiver", [](Value& a) { a.set("$archiver", "SomeoneElse"); }},
        {"another version", [](Value& a) { a.set("$version", 3); }},
        {"no top", [](Value& a) { a.erase("$top"); }},
        {"root past the table",
         [](Value& a) {
             a.set("$top", Value::Dictionary{{"root", Value::Uid{9999}}});
         }},
        {"objects not an array", [](Value& a) { a.set("$objects", "x"); }},
        {"root of another class",
         [](Value& a) {
             // Only the name in the root's class description changes; the record and its fields
             // stay intact.
             uint64_t c = root(a)["$class"].uid()->index;
             objects(a)[c].set("$classname", "Intruder");
         }},
        {"a reference past the table", [](Value& a) { root(a).set("value", Value::Uid{123456}); }},
        {"an array of non-references",
         [](Value& a) {
             uint64_t leaves = root(a)["leaves"].uid()->index;
             // The entries of NS.objects have to be references, so plain numbers there count as
             // damage.
             objects(a)[leaves].set("NS.objects", Value::Array{1, 2});
         }},
        {"a dictionary that holds itself",
         [](Value& a) {
             // This is the dictionary's own index. Putting it in place of the first value makes
             // the dictionary contain itself, which would recurse without end if followed blindly.
             uint64_t v = root(a)["value"].uid()->index;
             objects(a)[v].find("NS.objects")->array()->at(0) = Value::Uid{v};
         }},
    };
    for (const Case& c : cases) {
        // Each case damages a fresh copy, so the damages do not add up.
        Value archive = good;
        c.damage(archive);
        pf::Error error;
        EXPECT_FALSE(decode(archive, &error)) << c.what;
        EXPECT_EQ(error.code, pf::kCoderReadCorruptError) << c.what;
    }

    Value::Data bytes = *KeyedArchiver::archivedData(sample());
    // Tries prefixes of 0, 7, 14 and so on bytes, all shorter than the full archive. The empty
    // input is included.
    for (size_t cut = 0; cut < bytes.size(); cut += 7) {
        EXPECT_FALSE(KeyedUnarchiver::unarchiveObject<Record>(
            Value::Data(bytes.begin(), bytes.begin() + static_cast<ptrdiff_t>(cut))))
            << cut;
    }
}

// An archive whose "value" is a chain of `depth` arrays, each holding the next `width` times.
Value nestedArchive(int depth, int width) {
    Record r;
    Value archive = plistOf(r);
    uint64_t arrayClass = 0;
    Value::Array& table = objects(archive);
    // New entries are appended and never inserted, because references are indexes and a shift
    // would break the existing ones.
    table.push_back(Value::Dictionary{{"$classname", "NSArray"},
                                      {"$classes", Value::Array{"NSArray", "NSObject"}}});
    arrayClass = table.size() - 1;
    uint64_t next = 0;  // nil at the bottom
    for (int level = 0; level < depth; ++level) {
        // Built from the innermost level outwards. A level adds one table entry whatever the
        // width, so depth 3 and width 2 add three arrays but expand to 2^3 = 8 values at the
        // bottom.
        Value::Array refs(static_cast<size_t>(width), Value(Value::Uid{next}));
        table.push_back(
            Value::Dictionary{{"$class", Value::Uid{arrayClass}}, {"NS.objects", refs}});
        // The array just added becomes the target of the next level out.
        next = table.size() - 1;
    }
    root(archive).set("value", Value::Uid{next});
    return archive;
}

TEST(KeyedArchiver, NestingAndExpansionAreBounded) {
    // Accepted at four levels under the limit and refused at one over it, so the exact level at
    // which decoding stops is not pinned down here.
    auto shallow = decode(nestedArchive(KeyedUnarchiver::kMaxDepth - 4, 1));
    ASSERT_TRUE(shallow);
    EXPECT_TRUE(shallow->value.array());
    EXPECT_FALSE(decode(nestedArchive(KeyedUnarchiver::kMaxDepth + 1, 1)));
    // Forty levels that each hold the next twice would expand to 2^40 values.
    EXPECT_FALSE(decode(nestedArchive(40, 2)));

    // One large data object referenced a thousand times would expand to 100 MB.
    Value archive = plistOf(Record());
    objects(archive).push_back(Value::Data(100000, 7));
    // Computed after the append, so size minus one is the index of the data object.
    Value::Uid big{objects(archive).size() - 1};
    Value::Array refs(1000, Value(big));
    objects(archive).push_back(Value::Dictionary{
        {"$classname", "NSArray"}, {"$classes", Value::Array{"NSArray", "NSObject"}}});
    uint64_t arrayClass = objects(archive).size() - 1;
    objects(archive).push_back(
        Value::Dictionary{{"$class", Value::Uid{arrayClass}}, {"NS.objects", refs}});
    root(archive).set("value", Value::Uid{objects(archive).size() - 1});
    EXPECT_FALSE(decode(archive));
    refs.resize(3);  // a few references to it are fine
    // The array is still the last entry, as nothing was appended after it. With 3 references the
    // expansion is about 300 KB, so the refusal above came from the total size and not from
    // sharing as such.
    objects(archive).back().set("NS.objects", refs);
    EXPECT_TRUE(decode(archive));
}

// The root-value form: a date archives in the platform's layout and reads back; everything
// the object form refuses is refused here too.
TEST(KeyedArchiver, RootValuesRoundTripWithTheSameChecks) {
    pf::Date when(409000000.5);
    auto bytes = KeyedArchiver::archivedDataWithRootValue(Value(when));
    ASSERT_TRUE(bytes);
    Value archive = *pf::PropertyList::read(*bytes);
    EXPECT_EQ(*archive["$archiver"].string(), "NSKeyedArchiver");
    // In this form $top.root leads straight to the value, here the date object with its seconds in
    // NS.time.
    const Value& top = root(archive);
    EXPECT_EQ(top["NS.time"].number(), 409000000.5);
    EXPECT_EQ(*objects(archive)[top["$class"].uid()->index]["$classname"].string(), "NSDate");
    auto back = KeyedUnarchiver::unarchiveValue(*bytes);
    ASSERT_TRUE(back && back->date());
    EXPECT_EQ(back->date()->timeIntervalSinceReferenceDate(), 409000000.5);

    Value nested(Value::Dictionary{{"list", Value::Array{"a", int64_t{2}, Value(when)}}});
    EXPECT_EQ(KeyedUnarchiver::unarchiveValue(*KeyedArchiver::archivedDataWithRootValue(nested)),
              nested);
    // A nil value has no root-value archive, so nothing is returned instead of an archive of nil.
    EXPECT_FALSE(KeyedArchiver::archivedDataWithRootValue(Value()));

    // Requires both an empty result and the exact error domain and code, so failing for some other
    // reason does not pass.
    auto refused = [](Value a) {
        pf::Error error;
        bool none = !KeyedUnarchiver::unarchiveValue(*pf::PropertyList::writeBinary(a), &error);
        return none && error.is(pf::kCocoaErrorDomain, pf::kCoderReadCorruptError);
    };
    // An array holding itself.
    Value cyclic = *pf::PropertyList::read(
        *KeyedArchiver::archivedDataWithRootValue(Value(Value::Array{"x"})));
    // Puts the root's own reference in place of "x", so the array's only element is the array
    // itself.
    root(cyclic).find("NS.objects")->array()->at(0) = *cyclic["$top"]["root"].uid();
    EXPECT_TRUE(refused(cyclic));
    // Nesting past the bound, and shared references expanding past the allowance.
    for (auto [depth, width] : {std::pair{KeyedUnarchiver::kMaxDepth + 1, 1}, {40, 2}}) {
        Value deep = nestedArchive(depth, width);
        // nestedArchive hangs the chain under a Record. Pointing the root at the chain itself
        // makes sure the refusal comes from its depth or expansion and not from the Record class.
        deep.find("$top")->set("root", root(deep)["value"]);
        EXPECT_TRUE(refused(deep)) << depth;
    }
    // A nil root, an object of a class of ours, and a root past the table.
    Value nil = archive;
    nil.find("$top")->set("root", Value::Uid{0});
    EXPECT_TRUE(refused(nil));
    // The archive is well formed, but the value form does not accept an object of a custom class.
    EXPECT_TRUE(refused(plistOf(Leaf("x"))));
    // Called directly because refused() serializes a tree, and two stray bytes are not one.
    EXPECT_FALSE(KeyedUnarchiver::unarchiveValue(Value::Data{'b', 'p'}));
}

}  // namespace

/*
 * Checks predicates from format string to result. Two tables feed Predicate::parse with formats
 * and arguments: one compares the text that format() gives back, the other expects a null result
 * together with a formatting error. A third table parses and then runs evaluate() against a sample
 * value, which covers wildcards, case and accent folding, nil, numbers, dates and ordering. The
 * last tests join predicates through the factory functions instead of the parser, and run a
 * pattern with many stars over a long text.
 */
#include "platform/coredata/Predicate.h"

#include <gtest/gtest.h>

#include "platform/coredata/CoreDataErrors.h"

namespace pf {
namespace {

// A row for both parse tests. The arguments fill the %@ and %K placeholders from left to right, so
// their number and order have to follow the format. The rejection test leaves expected empty and
// does not read it.
struct ParseCase {
    const char* format;
    std::vector<Value> arguments;
    const char* expected;  // format() of the result
};

TEST(PredicateParse, ReadsTheGrammar) {
    // The expected text is a normal form, not an echo of the input: = becomes ==, <> becomes !=,
    // => becomes >=, keywords turn upper case, and the operands of AND and OR gain parentheses.
    // Precedence shows in the same way: in "a == 1 OR b == 2 AND c == 3" the AND binds tighter, so
    // the last two comparisons end up grouped inside the OR.
    const ParseCase cases[] = {
        {"starred == YES", {}, "starred == YES"},
        {"isCanonical = YES", {}, "isCanonical == YES"},
        {"creationYear == %@", {Value(2013)}, "creationYear == 2013"},
        {"photoModified != nil", {}, "photoModified != nil"},
        {"isEntryDeleted == NO AND starred == YES",
         {},
         "(isEntryDeleted == NO) AND (starred == YES)"},
        {"isEntryDeleted == YES && modified >= %@",
         {Value(Date(0))},
         "(isEntryDeleted == YES) AND (modified >= CAST(\"2001-01-01T00:00:00.000Z\", "
         "\"NSDate\"))"},
        {"(a == 1) AND (b >= 2) AND (c < 3)", {}, "(a == 1) AND (b >= 2) AND (c < 3)"},
        {"a == 1 OR b == 2 AND c == 3", {}, "(a == 1) OR ((b == 2) AND (c == 3))"},
        {"a == 1 || b == 2", {}, "(a == 1) OR (b == 2)"},
        {"NOT (uuid IN %@)", {Value(Value::Array{Value("x")})}, "NOT (uuid IN {\"x\"})"},
        {"ANY tags.normalizedName == %@",
         {Value("travel")},
         "ANY tags.normalizedName == \"travel\""},
        {"normalizedName BEGINSWITH %@", {Value("tr")}, "normalizedName BEGINSWITH \"tr\""},
        {"SELF like %@ OR SELF like %@",
         {Value("a*"), Value("b*")},
         "(SELF LIKE \"a*\") OR (SELF LIKE \"b*\")"},
        {"SELF like[c] %@", {Value("*.JPG")}, "SELF LIKE[c] \"*.JPG\""},
        {"not SELF contains[c] 'conflicted'", {}, "NOT (SELF CONTAINS[c] \"conflicted\")"},
        {"name ==[cd] \"caf\\\"e\"", {}, "name ==[cd] \"caf\\\"e\""},
        {"%K like %@", {Value("path"), Value("*x")}, "path LIKE \"*x\""},
        {"a <> 1 AND b <= 2 AND c => 3 AND d =< 4 AND e > 5",
         {},
         "(a != 1) AND (b <= 2) AND (c >= 3) AND (d <= 4) AND (e > 5)"},
        {"x == -2.5", {}, "x == -2.5"},
        {"!(a == nil)", {}, "NOT (a == nil)"},
        {"TRUEPREDICATE", {}, "TRUEPREDICATE"},
    };
    for (const ParseCase& c : cases) {
        Error error;
        PredicatePtr p = Predicate::parse(c.format, c.arguments, &error);
        // The result is dereferenced next, so a null one has to stop here. This ends the whole
        // test, and rows after the failing one do not run.
        ASSERT_TRUE(p) << c.format << ": " << error.debugDescription();
        EXPECT_EQ(p->format(), c.expected) << c.format;
    }
}

TEST(PredicateParse, RejectsMalformedStrings) {
    const ParseCase cases[] = {
        {"", {}, ""},
        {"starred ==", {}, ""},
        {"starred YES", {}, ""},
        {"(a == 1", {}, ""},
        {"a == 1)", {}, ""},
        {"a == %@", {}, ""},          // missing argument
        {"a == 1", {Value(1)}, ""},   // argument left over
        {"%K == 1", {Value(3)}, ""},  // key path argument is not a string
        {"a == 'open", {}, ""},
        {"a ==[x] 'b'", {}, ""},
        {"ALL tags.name == 'x'", {}, ""},
        {"a == %d", {Value(1)}, ""},
        {"a == 1 AND", {}, ""},
        {"a # 1", {}, ""},
    };
    for (const ParseCase& c : cases) {
        // A fresh Error for each row keeps the code left by an earlier failure from satisfying the
        // check below.
        Error error;
        EXPECT_FALSE(Predicate::parse(c.format, c.arguments, &error)) << c.format;
        // Syntax mistakes, unsupported keywords and argument mismatches share one domain and code,
        // so a caller can't tell them apart by code.
        EXPECT_TRUE(error.is(kCocoaErrorDomain, kFormattingError)) << c.format;
    }
}

// SELF in the format stands for the whole self value, while a bare name such as year is looked up
// in it as a dictionary key.
struct EvalCase {
    const char* format;
    std::vector<Value> arguments;
    Value self;
    bool expected;
};

TEST(PredicateEvaluate, ComparesValues) {
    // "empty" is present but holds null, and "missing" is deliberately absent. The rows below
    // expect both to equal nil.
    Value::Dictionary entry{{"year", Value(2013)}, {"name", Value("Travel")}, {"empty", Value()}};
    // LIKE has to cover the whole string, so "*.vlentry" does not match a path ending in
    // ".vlentry.tmp". Comparison is exact unless [c] or [d] is given. Folding may change the
    // length: under [c] the seven letters of STRASSE equal the six of straße, so comparing
    // character by character would not be enough.
    const EvalCase cases[] = {
        // The path filters of the package watcher and the sync engine.
        {"SELF like %@ OR SELF like %@",
         {Value("/j/entries/*.vlentry"), Value("/j/photos/*.jpg")},
         Value("/j/entries/ABC.vlentry"),
         true},
        {"SELF like %@ OR SELF like %@",
         {Value("/j/entries/*.vlentry"), Value("/j/photos/*.jpg")},
         Value("/j/entries/ABC.vlentry.tmp"),
         false},
        {"SELF like %@", {Value("/j/photos/*.jpg")}, Value("/j/photos/A.JPG"), false},
        {"SELF like[c] %@",
         {Value("*/journal/entries/*.vlentry")},
         Value("/JOURNAL/Entries/ABC.VLENTRY"),
         true},
        {"SELF like %@", {Value("a?c")}, Value("abc"), true},
        {"SELF like %@", {Value("a?c")}, Value("ac"), false},
        {"SELF like %@", {Value("a?c")}, Value("aéc"), true},  // ? is one character, not one byte
        {"SELF like %@", {Value("*")}, Value(""), true},
        {"not SELF contains[c] 'conflicted'", {}, Value("/j/x (Conflicted copy).vlentry"), false},
        {"not SELF contains[c] 'conflicted'", {}, Value("/j/x.vlentry"), true},
        {"SELF BEGINSWITH 'tr'", {}, Value("travel"), true},
        {"SELF BEGINSWITH 'tr'", {}, Value("Travel"), false},
        {"SELF BEGINSWITH[c] 'TR'", {}, Value("travel"), true},
        {"SELF ENDSWITH 'el'", {}, Value("travel"), true},
        {"SELF ==[d] 'cafe'", {}, Value("café"), true},
        {"SELF ==[c] 'STRASSE'", {}, Value("straße"), true},
        {"SELF == 'cafe'", {}, Value("café"), false},
        {"SELF IN %@", {Value(Value::Array{Value("a"), Value("b")})}, Value("b"), true},
        {"SELF IN %@", {Value(Value::Array{Value("a"), Value("b")})}, Value("c"), false},
        {"SELF IN[c] %@", {Value(Value::Array{Value("A")})}, Value("a"), true},
        {"NOT (SELF IN %@)",
         {Value(Value::Array{Value("a")})},
         Value(),
         true},  // nil is in nothing
        {"year == 2013", {}, Value(entry), true},
        {"year == 2013.0", {}, Value(entry), true},
        {"year >= 2014", {}, Value(entry), false},
        {"year < 2014 AND name == 'Travel'", {}, Value(entry), true},
        {"empty == nil", {}, Value(entry), true},
        {"missing == nil", {}, Value(entry), true},
        {"empty != 'x'", {}, Value(entry), true},  // nil differs from every value
        {"empty < 5", {}, Value(entry), false},    // and orders with nothing
        {"empty >= 5", {}, Value(entry), false},
        {"name < 5", {}, Value(entry), false},  // strings and numbers never order
        {"SELF == YES", {}, Value(1), true},    // booleans compare as numbers
        {"SELF > %@", {Value(Date(10))}, Value(Date(10.5)), true},
        {"SELF == %@", {Value(Date(10))}, Value(10), false},  // a date is not a number
        {"SELF < 'b'", {}, Value("a"), true},
        {"SELF < 'B'", {}, Value("a"), false},  // code point order
    };
    for (const EvalCase& c : cases) {
        Error error;
        PredicatePtr p = Predicate::parse(c.format, c.arguments, &error);
        ASSERT_TRUE(p) << c.format << ": " << error.debugDescription();
        EXPECT_EQ(p->evaluate(c.self), c.expected) << c.format << " with " << c.self;
    }
}

TEST(PredicateEvaluate, ComposesWithoutParsing) {
    PredicatePtr year = Predicate::comparison(
        Expression::keyPath("year"), ComparisonOperator::Equal, Expression::constant(Value(2013)));
    PredicatePtr name = Predicate::parse("name BEGINSWITH 'T'");
    Value entry(Value::Dictionary{{"year", Value(2013)}, {"name", Value("Travel")}});
    // A null member is skipped rather than treated as false, so callers can pass an optional
    // condition straight in. Both remaining members hold for this entry.
    EXPECT_TRUE(Predicate::andPredicate({year, nullptr, name})->evaluate(entry));
    EXPECT_FALSE(Predicate::notPredicate(year)->evaluate(entry));
    // With no members, AND is true and OR is false, the neutral value of each operator.
    EXPECT_TRUE(Predicate::andPredicate({})->evaluate(entry));
    EXPECT_FALSE(Predicate::orPredicate({})->evaluate(entry));
    // A single member comes back as the same pointer, without an AND wrapped around it.
    EXPECT_EQ(Predicate::andPredicate({year}), year);
}

TEST(PredicateEvaluate, LikeStaysLinearOnLongInput) {
    // Many stars against a long text that almost matches: no exponential backtracking.
    std::string text(20000, 'a');
    // Eight a's find a place in the text at once and only the final b fails, so a matcher that
    // retried each earlier star would face a huge number of placements. There is no time limit
    // here: a slow matcher shows up as a test that hardly ends.
    PredicatePtr p = Predicate::parse("SELF like %@", {Value("*a*a*a*a*a*a*a*a*b")});
    EXPECT_FALSE(p->evaluate(Value(text)));
    // One added b makes the same pattern match, which shows that the false above came from the
    // missing letter alone.
    EXPECT_TRUE(p->evaluate(Value(text + "b")));
}

}  // namespace
}  // namespace pf

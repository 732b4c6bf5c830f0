// pf::Predicate: a condition parsed from a format string such as
// "isEntryDeleted == NO AND creationYear == %@". It evaluates in memory (against a value or
// an object) and the store compiles it to SQL, with the same answer either way.
#pragma once

#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "platform/coredata/Comparison.h"
#include "platform/foundation/Error.h"
#include "platform/foundation/Value.h"

namespace pf {

class ManagedObject;
class Predicate;
using PredicatePtr = std::shared_ptr<const Predicate>;

// One side of a comparison: a constant, a key path ("tags.normalizedName") or SELF.
struct Expression {
    enum class Kind { Constant, KeyPath, Self };

    static Expression constant(Value value) { return {Kind::Constant, std::move(value), {}}; }
    static Expression keyPath(std::string_view dotted);
    static Expression self() { return {Kind::Self, {}, {}}; }

    Kind kind = Kind::Constant;
    Value value;
    std::vector<std::string> path;

    std::string format() const;
};

class Predicate {
  public:
    enum class Kind { True, False, Comparison, And, Or, Not };

    // Parses `format`. Grammar: comparisons joined by AND / && , OR / || , NOT / ! and
    // parentheses; a comparison is [ANY | SOME] <expression> <operator>[c|d|cd] <expression>
    // with the operators == = != <> < <= > >= IN BEGINSWITH ENDSWITH CONTAINS LIKE;
    // expressions are key paths, SELF, 'strings', "strings", numbers, nil, YES / NO,
    // %@ (the next argument as a value) and %K (the next argument, a string, as a key path).
    // Keywords ignore case. A malformed string fails with kFormattingError.
    static PredicatePtr parse(std::string_view format, std::vector<Value> arguments = {},
                              Error* error = nullptr);

    static PredicatePtr comparison(Expression lhs, ComparisonOperator op, Expression rhs,
                                   unsigned options = 0, bool any = false);
    // AND / OR of the given predicates (null entries skipped); a single one is returned as is.
    static PredicatePtr andPredicate(const std::vector<PredicatePtr>& predicates);
    static PredicatePtr orPredicate(const std::vector<PredicatePtr>& predicates);
    static PredicatePtr notPredicate(PredicatePtr predicate);
    static PredicatePtr constant(bool value);

    Kind kind() const { return kind_; }
    // Comparison parts.
    const Expression& lhs() const { return lhs_; }
    const Expression& rhs() const { return rhs_; }
    ComparisonOperator op() const { return op_; }
    unsigned options() const { return options_; }
    bool isAny() const { return any_; }
    // AND / OR / NOT operands.
    const std::vector<PredicatePtr>& subpredicates() const { return subpredicates_; }

    // SELF is `value`; a key path reads nested dictionary keys of it.
    bool evaluate(const Value& value) const;
    // Key paths read the object's attributes; a path through a to-many relationship
    // matches when any object reached matches (ANY is implied).
    bool evaluate(const ManagedObject& object) const;

    // The predicate written back as a format string with the values in place.
    std::string format() const;

    // Internal: use the factory functions above.
    explicit Predicate(Kind kind) : kind_(kind) {}

  private:
    static PredicatePtr makeCompound(Kind kind, const std::vector<PredicatePtr>& predicates);
    template <class Resolve>
    bool evaluateWith(const Resolve& resolve) const;

    Kind kind_;
    Expression lhs_, rhs_;
    ComparisonOperator op_ = ComparisonOperator::Equal;
    unsigned options_ = 0;
    bool any_ = false;
    std::vector<PredicatePtr> subpredicates_;
};

}  // namespace pf

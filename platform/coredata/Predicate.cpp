/*
 * Builds predicate trees, evaluates them in memory and writes them back as text. The factory
 * functions fill in a node completely before handing it out as a pointer to const, so subtrees can
 * be shared between larger predicates. Evaluation has one engine, evaluateWith, which walks the
 * tree and asks a callable to turn an expression into values; the two evaluate overloads differ in
 * that callable, one reading a Value and the other a ManagedObject. Each resulting pair of values
 * goes to detail::evaluateComparison for the verdict. Formatting is a separate recursive walk over
 * the same tree.
 */
#include "platform/coredata/Predicate.h"

#include <cmath>
#include <cstdio>

#include "platform/coredata/ManagedObject.h"

namespace pf {

namespace {

const char* operatorText(ComparisonOperator op) {
    switch (op) {
        case ComparisonOperator::Equal:
            return "==";
        case ComparisonOperator::NotEqual:
            return "!=";
        case ComparisonOperator::Less:
            return "<";
        case ComparisonOperator::LessOrEqual:
            return "<=";
        case ComparisonOperator::Greater:
            return ">";
        case ComparisonOperator::GreaterOrEqual:
            return ">=";
        case ComparisonOperator::In:
            return "IN";
        case ComparisonOperator::BeginsWith:
            return "BEGINSWITH";
        case ComparisonOperator::EndsWith:
            return "ENDSWITH";
        case ComparisonOperator::Contains:
            return "CONTAINS";
        case ComparisonOperator::Like:
            return "LIKE";
    }
    return "?";
}

// Escapes the two characters that would end or distort a double-quoted literal, so the parser's
// lexString reads the same text back. Other characters, line breaks included, are copied as they
// are, which lexString accepts.
std::string quote(const std::string& s) {
    std::string out = "\"";
    for (char c : s) {
        if (c == '"' || c == '\\') {
            out += '\\';
        }
        out += c;
    }
    return out + "\"";
}

std::string formatValue(const Value& v) {
    switch (v.type()) {
        case Value::Type::Null:
            return "nil";
        case Value::Type::Bool:
            return *v.boolean() ? "YES" : "NO";
        case Value::Type::Integer:
            return std::to_string(*v.integer());
        case Value::Type::Real: {
            char buf[40];
            // Seventeen significant digits are enough to read the same double back, so 0.1 is
            // written as 0.10000000000000001. The longest output, with sign and exponent, fits
            // well within the buffer.
            std::snprintf(buf, sizeof buf, "%.17g", *v.real());
            return buf;
        }
        case Value::Type::String:
            return quote(*v.string());
        case Value::Type::Date:
            return "CAST(" + quote(v.date()->iso8601(true)) + ", \"NSDate\")";
        case Value::Type::Array: {
            std::string out = "{";
            for (size_t i = 0; i < v.array()->size(); ++i) {
                // Items recurse through formatValue, so a nested array gets its own braces: {1,
                // {2, 3}}.
                out += (i ? ", " : "") + formatValue((*v.array())[i]);
            }
            return out + "}";
        }
        default:
            return v.debugDescription();
    }
}

// The values an expression stands for; `many` when it crossed a collection.
struct Resolved {
    std::vector<Value> values;
    bool many = false;
};

// Collects into `out` what path[i..] reaches from `v`. An array does not consume a path step: the
// same step is applied to each item, so "tags.name" on {tags: [{name: "a"}, {name: "b"}]} gives
// "a" and "b". Because the end of the path is tested first, an array standing there is kept as one
// value, not spread.
void resolveInValue(const Value& v, const std::vector<std::string>& path, size_t i, Resolved& out) {
    if (i == path.size()) {
        out.values.push_back(v);
        return;
    }
    if (const Value::Array* items = v.array()) {
        // Set before the loop so that an empty array also counts as a collection; the comparison
        // then finds no values and is false, where a single missing value would compare as nil.
        out.many = true;
        for (const Value& item : *items) {
            resolveInValue(item, path, i, out);
        }
        return;
    }
    resolveInValue(v[path[i]], path, i + 1, out);
}

}  // namespace

Expression Expression::keyPath(std::string_view dotted) {
    Expression e{Kind::KeyPath, {}, {}};
    size_t start = 0;
    while (true) {
        size_t dot = dotted.find('.', start);
        // For "tags.name" the first dot is at 4, so substr(0, 4) gives "tags" and the next round
        // starts at 5 and takes the rest. Text without a dot, even empty text, still gives one
        // component, so the path is never empty.
        e.path.emplace_back(
            dotted.substr(start, dot == std::string_view::npos ? dot : dot - start));
        if (dot == std::string_view::npos) {
            break;
        }
        start = dot + 1;
    }
    return e;
}

std::string Expression::format() const {
    switch (kind) {
        case Kind::Constant:
            return formatValue(value);
        case Kind::Self:
            return "SELF";
        case Kind::KeyPath: {
            std::string out;
            for (size_t i = 0; i < path.size(); ++i) {
                out += (i ? "." : "") + path[i];
            }
            return out;
        }
    }
    return {};
}

PredicatePtr Predicate::comparison(Expression lhs, ComparisonOperator op, Expression rhs,
                                   unsigned options, bool any) {
    auto p = std::make_shared<Predicate>(Kind::Comparison);
    p->lhs_ = std::move(lhs);
    p->rhs_ = std::move(rhs);
    p->op_ = op;
    p->options_ = options;
    p->any_ = any;
    return p;
}

// Drops null entries and avoids needless nodes, so an And or Or node made here has at least two
// operands.
PredicatePtr Predicate::makeCompound(Kind kind, const std::vector<PredicatePtr>& predicates) {
    std::vector<PredicatePtr> parts;
    for (const auto& p : predicates) {
        if (p) {
            parts.push_back(p);
        }
    }
    if (parts.empty()) {
        // With nothing to test, AND is true and OR is false, the neutral value of each, so joining
        // the result to further conditions of the same kind changes nothing.
        return constant(kind == Kind::And);
    }
    if (parts.size() == 1) {
        return parts.front();
    }
    auto p = std::make_shared<Predicate>(kind);
    p->subpredicates_ = std::move(parts);
    return p;
}

PredicatePtr Predicate::andPredicate(const std::vector<PredicatePtr>& predicates) {
    return makeCompound(Kind::And, predicates);
}

PredicatePtr Predicate::orPredicate(const std::vector<PredicatePtr>& predicates) {
    return makeCompound(Kind::Or, predicates);
}

PredicatePtr Predicate::notPredicate(PredicatePtr predicate) {
    PF_ASSERT_PARAM(predicate != nullptr);
    auto p = std::make_shared<Predicate>(Kind::Not);
    p->subpredicates_.push_back(std::move(predicate));
    return p;
}

PredicatePtr Predicate::constant(bool value) {
    return std::make_shared<Predicate>(value ? Kind::True : Kind::False);
}

// Evaluates the tree, stopping at the first operand that settles an AND or OR. `resolve` maps an
// Expression to a Resolved and is called for both sides of every comparison reached.
template <class Resolve>
bool Predicate::evaluateWith(const Resolve& resolve) const {
    switch (kind_) {
        case Kind::True:
            return true;
        case Kind::False:
            return false;
        case Kind::Not:
            return !subpredicates_.front()->evaluateWith(resolve);
        case Kind::And:
            for (const auto& p : subpredicates_) {
                if (!p->evaluateWith(resolve)) {
                    return false;
                }
            }
            return true;
        case Kind::Or:
            for (const auto& p : subpredicates_) {
                if (p->evaluateWith(resolve)) {
                    return true;
                }
            }
            return false;
        case Kind::Comparison:
            break;
    }
    Resolved left = resolve(lhs_);
    Resolved right = resolve(rhs_);
    Value rhsValue;
    // A collection on the right is compared as one array value, which is what IN needs. No value
    // at all leaves rhsValue as nil.
    if (right.many) {
        rhsValue = Value(Value::Array(std::move(right.values)));
    } else if (!right.values.empty()) {
        rhsValue = std::move(right.values.front());
    }
    // One matching value is enough, also for !=: the values "a" and "b" compared != "a" give true
    // because "b" differs, while NOT (... == "a") gives false. No values give false.
    if (left.many || any_) {
        for (const Value& v : left.values) {
            if (detail::evaluateComparison(op_, options_, v, rhsValue)) {
                return true;
            }
        }
        return false;
    }
    return detail::evaluateComparison(
        op_, options_, left.values.empty() ? Value() : left.values.front(), rhsValue);
}

bool Predicate::evaluate(const Value& value) const {
    return evaluateWith([&](const Expression& e) {
        Resolved r;
        switch (e.kind) {
            case Expression::Kind::Constant:
                r.values.push_back(e.value);
                break;
            case Expression::Kind::Self:
                r.values.push_back(value);
                break;
            case Expression::Kind::KeyPath:
                resolveInValue(value, e.path, 0, r);
                break;
        }
        return r;
    });
}

bool Predicate::evaluate(const ManagedObject& object) const {
    return evaluateWith([&](const Expression& e) {
        Resolved r;
        switch (e.kind) {
            case Expression::Kind::Constant:
                r.values.push_back(e.value);
                break;
            case Expression::Kind::Self:
                // An object is not a value: SELF compares as nil.
                r.values.emplace_back();
                break;
            case Expression::Kind::KeyPath:
                // The return value tells evaluateWith whether to apply the any-match rule; the
                // values themselves are appended to r.values.
                r.many = object.valuesForKeyPath(e.path, r.values);
                break;
        }
        return r;
    });
}

std::string Predicate::format() const {
    switch (kind_) {
        case Kind::True:
            return "TRUEPREDICATE";
        case Kind::False:
            return "FALSEPREDICATE";
        case Kind::Not:
            return "NOT (" + subpredicates_.front()->format() + ")";
        case Kind::And:
        case Kind::Or: {
            std::string out;
            for (size_t i = 0; i < subpredicates_.size(); ++i) {
                if (i) {
                    out += kind_ == Kind::And ? " AND " : " OR ";
                }
                // Each operand is put in parentheses, so the text parses back to the same nesting
                // without regard to precedence: (a == 1) AND ((b == 2) OR (c == 3)).
                out += "(" + subpredicates_[i]->format() + ")";
            }
            return out;
        }
        case Kind::Comparison:
            break;
    }
    std::string flags;
    // Modifiers follow the operator without a space, as in BEGINSWITH[cd]; with no option set
    // there are no brackets, since the parser rejects an empty pair.
    if (options_) {
        flags = "[";
        flags += (options_ & kCaseInsensitive) ? "c" : "";
        flags += (options_ & kDiacriticInsensitive) ? "d" : "";
        flags += "]";
    }
    return std::string(any_ ? "ANY " : "") + lhs_.format() + " " + operatorText(op_) + flags + " " +
           rhs_.format();
}

}  // namespace pf

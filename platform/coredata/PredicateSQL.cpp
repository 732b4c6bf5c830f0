// Predicates compiled to SQL conditions over the store's tables.
#include "platform/coredata/internal/PredicateSQL.h"

#include <algorithm>
#include <cstdio>

#include "platform/coredata/CoreDataErrors.h"
#include "platform/coredata/internal/SQLiteStatement.h"
#include "platform/coredata/internal/StoreSchema.h"

namespace pf::detail {

namespace {

// Reports a request that cannot be compiled and hands back setError's result, which the callers
// return as their own failure.
bool invalid(Error* error, const std::string& reason) {
    return setError(error, coreDataError(kCoreDataError, "Invalid fetch request", reason));
}

std::string pathText(const std::vector<std::string>& path) {
    std::string out;
    for (size_t i = 0; i < path.size(); ++i) {
        out += (i ? "." : "") + path[i];
    }
    return out;
}

bool isStringOperator(ComparisonOperator op) {
    return op == ComparisonOperator::BeginsWith || op == ComparisonOperator::EndsWith ||
           op == ComparisonOperator::Contains || op == ComparisonOperator::Like;
}

// Whether `v` may stand beside attribute `a` in a comparison.
bool fits(const AttributeDescription& a, const Value& v) {
    // Nil may stand beside an attribute of every type, so this test comes before the switch; a
    // transformable attribute accepts nothing else.
    if (v.isNull()) {
        return true;
    }
    switch (a.type) {
        case AttributeType::String:
            return v.string() != nullptr;
        case AttributeType::Date:
            return v.date().has_value();
        case AttributeType::Transformable:
            return false;
        default:
            // The remaining types take numbers and booleans interchangeably, so both flag == 1 and
            // count == YES pass.
            return v.isNumber() || v.boolean().has_value();
    }
}

void appendJSONString(std::string& out, const std::string& s) {
    out += '"';
    for (unsigned char c : s) {
        if (c == '"' || c == '\\') {
            out += '\\';
            out += static_cast<char>(c);
        } else if (c < 0x20) {
            char buf[8];
            std::snprintf(buf, sizeof buf, "\\u%04x", c);
            out += buf;
        } else {
            out += static_cast<char>(c);
        }
    }
    out += '"';
}

// A JSON array of the items when every item is a string, integer, boolean or nil (all of
// which JSON carries exactly); nullopt otherwise.
std::optional<std::string> jsonArray(const Value::Array& items) {
    std::string out = "[";
    for (size_t i = 0; i < items.size(); ++i) {
        const Value& v = items[i];
        if (i) {
            out += ',';
        }
        if (const std::string* s = v.string()) {
            appendJSONString(out, *s);
        } else if (auto n = v.integer()) {
            out += std::to_string(*n);
        } else if (auto b = v.boolean()) {
            out += *b ? "true" : "false";
        } else if (v.isNull()) {
            out += "null";
        } else {
            // One unsuitable item rejects the whole list, and the text built so far is dropped;
            // callers then bind the items one by one.
            return std::nullopt;
        }
    }
    return out + "]";
}

// The strings of `items` (nulls left out) as the list pf_in_strings reads: each one's byte
// count (4 bytes, native order), then its bytes.
Value::Data encodeStringList(const Value::Array& items) {
    // The first pass only sums sizes so the buffer is allocated once. "abc" takes 7 bytes: 4 for
    // the count and 3 for the text.
    size_t size = 0;
    for (const Value& v : items) {
        if (const std::string* s = v.string()) {
            size += sizeof(uint32_t) + s->size();
        }
    }
    Value::Data out;
    out.reserve(size);
    for (const Value& v : items) {
        if (const std::string* s = v.string()) {
            auto n = static_cast<uint32_t>(s->size());
            const auto* size = reinterpret_cast<const uint8_t*>(&n);
            out.insert(out.end(), size, size + sizeof n);
            out.insert(out.end(), s->begin(), s->end());
        }
    }
    return out;
}

// Walks a predicate tree and appends one SQL condition to out_. Text and bindings grow in step
// from left to right, and that order is what ties each "?" to its value, so a binding has to be
// pushed in the same order as its placeholder is written. The table of the fetched entity goes by
// the alias t0. After a failure out_ holds half a condition and must not be run.
class Compiler {
  public:
    Compiler(const EntityDescription& entity, SQLFragment& out, Error* error,
             const std::function<size_t()>& tableRows)
        : entity_(entity), out_(out), error_(error), tableRows_(tableRows) {}

    bool node(const Predicate& p) {
        switch (p.kind()) {
            case Predicate::Kind::True:
                out_.sql += "1";
                return true;
            case Predicate::Kind::False:
                out_.sql += "0";
                return true;
            case Predicate::Kind::Not:
                out_.sql += "NOT (";
                if (!node(*p.subpredicates().front())) {
                    return false;
                }
                out_.sql += ")";
                return true;
            case Predicate::Kind::And:
            case Predicate::Kind::Or: {
                const auto& parts = p.subpredicates();
                for (size_t i = 0; i < parts.size(); ++i) {
                    if (i) {
                        out_.sql += p.kind() == Predicate::Kind::And ? " AND " : " OR ";
                    }
                    // Each operand is wrapped so that SQL's precedence of AND over OR cannot
                    // regroup the tree.
                    out_.sql += "(";
                    if (!node(*parts[i])) {
                        return false;
                    }
                    out_.sql += ")";
                }
                return true;
            }
            case Predicate::Kind::Comparison:
                return comparison(p);
        }
        return false;
    }

  private:
    // Compiles one comparison in steps: put the key path on the left, resolve it to an attribute,
    // check the types, then write the condition. Everything that can fail happens before text is
    // written for this comparison. isAny() is not consulted, because a path through relationships
    // becomes an EXISTS, which already means that at least one reached row matches.
    bool comparison(const Predicate& p) {
        const Expression* key = &p.lhs();
        const Expression* constant = &p.rhs();
        ComparisonOperator op = p.op();
        if (!orient(p, key, constant, op)) {
            return false;
        }
        std::vector<const RelationshipDescription*> hops;
        const AttributeDescription* attr = resolvePath(key->path, hops);
        if (!attr || !checkOperands(p, *attr, op, constant->value)) {
            return false;
        }
        std::string alias = hops.empty() ? "t0" : openJoins(hops);
        if (hops.empty()) {
            // Notes which columns of the entity's own table the condition reads; attributes
            // reached through a relationship live in another table and are not recorded.
            out_.ownColumns.push_back(attr->index);
        }
        condition(alias + "." + quoteIdentifier(attr->name), op, p.options(), constant->value,
                  hops.empty());
        // Closes the parenthesis that openJoins left open after its EXISTS.
        if (!hops.empty()) {
            out_.sql += ")";
        }
        return true;
    }

    // Puts the key path on the left: "%@ == key" reads as "key == %@", and the order operators
    // turn around.
    bool orient(const Predicate& p, const Expression*& key, const Expression*& constant,
                ComparisonOperator& op) {
        if (key->kind == Expression::Kind::Constant &&
            constant->kind == Expression::Kind::KeyPath) {
            // Swaps the local pointers only, so the predicate itself is unchanged and messages
            // still show it as written. With the sides exchanged, 5 < count has to become count >
            // 5.
            std::swap(key, constant);
            switch (op) {
                case ComparisonOperator::Less:
                    op = ComparisonOperator::Greater;
                    break;
                case ComparisonOperator::LessOrEqual:
                    op = ComparisonOperator::GreaterOrEqual;
                    break;
                case ComparisonOperator::Greater:
                    op = ComparisonOperator::Less;
                    break;
                case ComparisonOperator::GreaterOrEqual:
                    op = ComparisonOperator::LessOrEqual;
                    break;
                case ComparisonOperator::Equal:
                case ComparisonOperator::NotEqual:
                    break;
                // IN and the string operators have no mirrored form, so they are refused with the
                // constant on the left.
                default:
                    return invalid(error_, "Unsupported comparison \"" + p.format() + "\"");
            }
        }
        // Also turns away two key paths, two constants and SELF, none of which has a column on one
        // side and a bindable value on the other.
        if (key->kind != Expression::Kind::KeyPath ||
            constant->kind != Expression::Kind::Constant) {
            return invalid(error_,
                           "A fetch compares a key path with a value: \"" + p.format() + "\"");
        }
        return true;
    }

    // Walks the relationships of the path down to its attribute; nullptr (with the error) when
    // a step does not exist.
    const AttributeDescription* resolvePath(const std::vector<std::string>& path,
                                            std::vector<const RelationshipDescription*>& hops) {
        const EntityDescription* current = &entity_;
        // All components but the last have to be relationships. For "tags.normalizedName" the loop
        // takes the hop tags and moves to its destination entity, where normalizedName is looked
        // up. A plain attribute leaves `hops` empty. The path needs at least one component, which
        // Expression::keyPath guarantees.
        for (size_t i = 0; i + 1 < path.size(); ++i) {
            const RelationshipDescription* r = current->relationship(path[i]);
            if (!r) {
                invalid(error_, "No relationship \"" + path[i] + "\" on " + current->name() +
                                    " in \"" + pathText(path) + "\"");
                return nullptr;
            }
            hops.push_back(r);
            current = r->destination;
        }
        const AttributeDescription* attr = current->attribute(path.back());
        if (!attr) {
            invalid(error_, "No attribute \"" + path.back() + "\" on " + current->name());
        }
        return attr;
    }

    // Whether the operator and the value suit the attribute's type.
    bool checkOperands(const Predicate& p, const AttributeDescription& attr, ComparisonOperator op,
                       const Value& value) {
        if (p.options() && attr.type != AttributeType::String) {
            return invalid(error_,
                           "Modifiers apply to string attributes only: \"" + p.format() + "\"");
        }
        if (attr.type == AttributeType::Transformable &&
            !((op == ComparisonOperator::Equal || op == ComparisonOperator::NotEqual) &&
              value.isNull())) {
            return invalid(
                error_, "A transformable attribute compares with nil only: \"" + p.format() + "\"");
        }
        // A nil right side is allowed for string operators; condition passes it on to pf_compare.
        if (isStringOperator(op)) {
            if (attr.type != AttributeType::String || !(value.isNull() || value.string())) {
                return invalid(error_, "String operator on a non-string: \"" + p.format() + "\"");
            }
            return true;
        }
        if (op == ComparisonOperator::In) {
            if (!value.isNull() && !value.array()) {
                return invalid(error_, "IN needs an array: \"" + p.format() + "\"");
            }
            // Stands in for the list when the right side of IN is nil. It is a named local because
            // `items` may refer to it until the check below is done.
            const Value::Array empty;
            const Value::Array& items = value.array() ? *value.array() : empty;
            // Each item has to fit the attribute, so a single number in a list for a string
            // attribute refuses the whole predicate. An empty list passes, and inCondition
            // compiles it to 0.
            if (std::all_of(items.begin(), items.end(),
                            [&](const Value& item) { return fits(attr, item); })) {
                return true;
            }
        } else if (fits(attr, value)) {
            return true;
        }
        return invalid(error_, "Value of the wrong type in \"" + p.format() + "\"");
    }

    // Opens "EXISTS (SELECT 1 FROM <joins> WHERE <link to t0> AND " and returns the alias of
    // the last table joined.
    std::string openJoins(const std::vector<const RelationshipDescription*>& hops) {
        std::string from, where;
        // Each hop adds a join table jN and a destination table tN. One hop gives FROM join j1
        // JOIN dest t1 ON t1.pf_pk = j1.theirs WHERE j1.mine = t0.pf_pk; a second hop adds JOIN
        // join j2 ON j2.mine = t1.pf_pk and then its destination t2.
        std::string previous = "t0";
        for (const RelationshipDescription* r : hops) {
            // The counter runs on across the whole predicate, so a second relationship comparison
            // gets j2 and t2 instead of reusing the names of the first.
            int n = ++aliasCounter_;
            std::string j = "j" + std::to_string(n);
            std::string t = "t" + std::to_string(n);
            const std::string mine = ownColumn(*r);
            const std::string theirs = otherColumn(*r);
            from += (from.empty() ? "" : " JOIN ") + quoteIdentifier(r->joinTable) + " " + j +
                    (from.empty() ? "" : " ON " + j + "." + mine + " = " + previous + ".pf_pk");
            // Only the first hop is tied to t0, and in the WHERE clause, since t0 belongs to the
            // enclosing query. Later hops are linked in their ON clauses.
            if (where.empty()) {
                where = j + "." + mine + " = " + previous + ".pf_pk";
            }
            from += " JOIN " + quoteIdentifier(r->destination->name()) + " " + t + " ON " + t +
                    ".pf_pk = " + j + "." + theirs;
            previous = t;
        }
        out_.sql += "EXISTS (SELECT 1 FROM " + from + " WHERE " + where + " AND ";
        return previous;
    }

    // Hands the comparison to the SQL function pf_compare for cases that plain operators do not
    // cover. The operator and the options travel as numbers in the SQL text, so the function has
    // to use the same numbering as ComparisonOperator and the option flags.
    void bindCompare(ComparisonOperator op, unsigned options, const std::string& column,
                     const Value& value, bool negate = false) {
        out_.sql += std::string(negate ? "NOT " : "") + "pf_compare(" +
                    std::to_string(static_cast<int>(op)) + ", " + std::to_string(options) + ", " +
                    column + ", ?)";
        out_.bindings.push_back(value);
    }

    // Writes one placeholder per item, "?, ?, ?" for three, and binds them in list order. The
    // caller supplies the parentheses around them.
    void bindEach(const Value::Array& items) {
        for (size_t i = 0; i < items.size(); ++i) {
            out_.sql += i ? ", ?" : "?";
            out_.bindings.push_back(items[i]);
        }
    }

    // A condition that is always 0 or 1, never NULL, so NOT and OR keep two-valued logic.
    void condition(const std::string& column, ComparisonOperator op, unsigned options,
                   const Value& value, bool onOwnTable) {
        switch (op) {
            case ComparisonOperator::Equal:
            case ComparisonOperator::NotEqual:
                if (options) {
                    // != with modifiers is compiled as the negation of ==, so the two are exact
                    // opposites for every row, null columns included.
                    bindCompare(ComparisonOperator::Equal, options, column, value,
                                op == ComparisonOperator::NotEqual);
                } else {
                    // IS and IS NOT compare nulls as ordinary values. With "=", a comparison with
                    // nil would give NULL for every row, so key == nil would find nothing, and key
                    // != "x" would miss the rows where key is null.
                    out_.sql += column + (op == ComparisonOperator::Equal ? " IS ?" : " IS NOT ?");
                    out_.bindings.push_back(value);
                }
                return;
            case ComparisonOperator::Less:
            case ComparisonOperator::LessOrEqual:
            case ComparisonOperator::Greater:
            case ComparisonOperator::GreaterOrEqual:
                orderCondition(column, op, options, value);
                return;
            case ComparisonOperator::In:
                inCondition(column, options, value.array(), onOwnTable);
                return;
            default:
                bindCompare(op, options, column, value);
                return;
        }
    }

    void orderCondition(const std::string& column, ComparisonOperator op, unsigned options,
                        const Value& value) {
        // A column ordered against NULL would give NULL in SQL, so a nil operand goes to
        // pf_compare, as do modifiers.
        if (options || value.isNull()) {
            bindCompare(op, options, column, value);
            return;
        }
        // For a null column the condition reads 0 AND NULL, which is 0, so wrapping it in NOT
        // gives 1 and not NULL. The column appears twice in the text but there is a single
        // placeholder.
        const char* sym = op == ComparisonOperator::Less          ? " < "
                          : op == ComparisonOperator::LessOrEqual ? " <= "
                          : op == ComparisonOperator::Greater     ? " > "
                                                                  : " >= ";
        // Spelled so the planner can still use an index on the column.
        out_.sql += "(" + column + " IS NOT NULL AND " + column + sym + "?)";
        out_.bindings.push_back(value);
    }

    void inCondition(const std::string& column, unsigned options, const Value::Array* items,
                     bool onOwnTable) {
        // Nothing is in an empty or nil list. A check-only run also stops here, as checkOperands
        // has already looked at the items; it saves encoding a long list and asking for the row
        // count.
        if (!items || items->empty() || out_.checkOnly) {
            out_.sql += "0";
            return;
        }
        if (options) {
            // Only strings take modifiers, and strings always have a JSON form.
            std::optional<std::string> json = jsonArray(*items);
            // With modifiers each list item is tried through pf_compare in a subquery. The 0 takes
            // the operator's place in the call, in the position where bindCompare writes the
            // operator's number.
            out_.sql += "(" + column + " IS NOT NULL AND EXISTS (SELECT 1 FROM ";
            if (json) {
                out_.sql += "json_each(?) WHERE pf_compare(0, " + std::to_string(options) + ", " +
                            column + ", value)))";
                out_.bindings.push_back(Value(*json));
            } else {
                out_.sql += "(SELECT NULL AS value) WHERE 0))";
            }
            return;
        }
        // A null in the list matters because SQL gives NULL, not 0, when nothing else matches: 5
        // IN (1, NULL) is NULL, and so is its negation. Such lists have to take the coalesce form.
        bool hasNull =
            std::any_of(items->begin(), items->end(), [](const Value& v) { return v.isNull(); });
        // A list covering half the table or more is cheaper to test row by row (in the order an
        // index on the sort key gives) than to look up and sort; the coalesce form keeps the
        // planner off the column's index.
        bool coversTable = onOwnTable && items->size() >= kLongList && tableRows_ &&
                           items->size() * 2 >= tableRows_();
        // 100 items against 200 rows count as covering the table, since 100 * 2 >= 200; against
        // 201 rows they do not. The row count is asked for last, and just for a long list on the
        // entity's own table, so short lists never pay for it.
        if (!hasNull && !coversTable) {
            indexedInCondition(column, *items);
        } else {
            rowByRowInCondition(column, *items, coversTable);
        }
    }

    // Without a null in the list IN is never NULL for a non-null column, and this form lets the
    // planner use an index on the column.
    void indexedInCondition(const std::string& column, const Value::Array& items) {
        // The null test turns a null column into 0, as in orderCondition.
        out_.sql += "(" + column + " IS NOT NULL AND " + column + " IN (";
        // The whole list travels as one bound JSON text, so neither the SQL nor the number of
        // parameters grows with the list. Lists that JSON cannot carry exactly, such as dates or
        // reals, fall through to one placeholder per item.
        if (std::optional<std::string> json = jsonArray(items)) {
            out_.sql += "SELECT value FROM json_each(?)))";
            out_.bindings.push_back(Value(*json));
            return;
        }
        bindEach(items);
        out_.sql += "))";
    }

    void rowByRowInCondition(const std::string& column, const Value::Array& items,
                             bool coversTable) {
        // Kept once set: a later short list in the same predicate must not clear what an earlier
        // long one recorded.
        out_.testsEveryRow = out_.testsEveryRow || coversTable;
        // Both conditions are needed: the encoded list holds strings only, and a list that is here
        // merely for its null, without covering the table, uses the JSON form below.
        if (coversTable && std::all_of(items.begin(), items.end(),
                                       [](const Value& v) { return v.isNull() || v.string(); })) {
            // Tested against a hash set built once per statement.
            out_.sql += "pf_in_strings(" + column + ", ?)";
            out_.bindings.push_back(Value(encodeStringList(items)));
            return;
        }
        // coalesce maps the NULL of an undecided IN to 0. For the list [1, null], a column of 1
        // gives 1, while 5 and a null column both give NULL and end as 0.
        if (std::optional<std::string> json = jsonArray(items)) {
            out_.sql += "coalesce(" + column + " IN (SELECT value FROM json_each(?)), 0)";
            out_.bindings.push_back(Value(*json));
            return;
        }
        out_.sql += "coalesce(" + column + " IN (";
        bindEach(items);
        out_.sql += "), 0)";
    }

    // Lists shorter than this use the index form whatever the size of the table, unless they
    // contain a null.
    static constexpr size_t kLongList = 64;

    const EntityDescription& entity_;
    SQLFragment& out_;
    Error* error_;
    // May hold no callable, as when a request is only validated; inCondition tests it before
    // calling and then treats no list as covering the table.
    const std::function<size_t()>& tableRows_;
    int aliasCounter_ = 0;
};

}  // namespace

// Appends the condition to out.sql without a WHERE, leaving the caller to place it where the
// entity's table is known as t0. When it returns false, out may hold partial text and bindings.
bool compilePredicate(const Predicate& predicate, const EntityDescription& entity, SQLFragment& out,
                      Error* error, const std::function<size_t()>& tableRows) {
    return Compiler(entity, out, error, tableRows).node(predicate);
}

// Replaces `out` with a complete ORDER BY clause. Sorting works on the entity's own attributes;
// the key is looked up whole and is not followed through relationships.
bool compileSort(const std::vector<SortDescriptor>& sort, const EntityDescription& entity,
                 std::string& out, Error* error) {
    out = " ORDER BY ";
    for (const SortDescriptor& d : sort) {
        const AttributeDescription* a = entity.attribute(d.key);
        if (!a || a->type == AttributeType::Transformable) {
            return invalid(error, "Cannot sort " + entity.name() + " by \"" + d.key + "\"");
        }
        out += "t0." + quoteIdentifier(a->name) + (d.ascending ? " ASC, " : " DESC, ");
    }
    // The primary key comes last to break ties, so rows with equal sort values keep a fixed order
    // between runs. It also completes the clause after the trailing comma, and an empty descriptor
    // list still gives the valid " ORDER BY t0.pf_pk".
    out += "t0.pf_pk";
    return true;
}

// Checks a request by running the same compile steps as a real fetch and throwing the text away,
// so validation and compilation cannot disagree about what is supported. A request without a
// predicate or without a property to fetch is valid.
bool validateFetchRequest(const FetchRequest& request, const EntityDescription& entity,
                          Error* error) {
    SQLFragment scratch;
    // Makes inCondition write 0 in place of a list; the paths, operators and value types are still
    // checked in full.
    scratch.checkOnly = true;
    if (request.predicate && !compilePredicate(*request.predicate, entity, scratch, error)) {
        return false;
    }
    std::string order;
    if (!compileSort(request.sortDescriptors, entity, order, error)) {
        return false;
    }
    if (!request.propertyToFetch.empty()) {
        if (!entity.attribute(request.propertyToFetch)) {
            return invalid(error,
                           "No attribute \"" + request.propertyToFetch + "\" on " + entity.name());
        }
        if (request.returnsDistinctResults) {
            for (const SortDescriptor& d : request.sortDescriptors) {
                // Distinct values merge rows, and merged rows may differ in other attributes: if
                // two rows share the value "a" but have the years 2019 and 2021, there is no
                // single year to sort "a" by.
                if (d.key != request.propertyToFetch) {
                    return invalid(error, "Distinct values sort by the fetched attribute only");
                }
            }
        }
    }
    return true;
}

}  // namespace pf::detail

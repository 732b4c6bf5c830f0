#include "platform/coredata/PredicateSQL.h"

#include <algorithm>
#include <cstdio>

#include "platform/coredata/CoreDataErrors.h"
#include "platform/coredata/SQLiteStatement.h"

namespace pf::detail {

namespace {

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
            return std::nullopt;
        }
    }
    return out + "]";
}

// The strings of `items` (nulls left out) as the list pf_in_strings reads: each one's byte
// count (4 bytes, native order), then its bytes.
Value::Data encodeStringList(const Value::Array& items) {
    Value::Data out;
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
    bool comparison(const Predicate& p) {
        const Expression* key = &p.lhs();
        const Expression* constant = &p.rhs();
        ComparisonOperator op = p.op();
        if (key->kind == Expression::Kind::Constant &&
            constant->kind == Expression::Kind::KeyPath) {
            // "%@ == key" reads as "key == %@"; the order operators turn around.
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
                default:
                    return invalid(error_, "Unsupported comparison \"" + p.format() + "\"");
            }
        }
        if (key->kind != Expression::Kind::KeyPath ||
            constant->kind != Expression::Kind::Constant) {
            return invalid(error_,
                           "A fetch compares a key path with a value: \"" + p.format() + "\"");
        }
        // Walk the relationships of the path down to its attribute.
        const EntityDescription* current = &entity_;
        std::vector<const RelationshipDescription*> hops;
        const std::vector<std::string>& path = key->path;
        for (size_t i = 0; i + 1 < path.size(); ++i) {
            const RelationshipDescription* r = current->relationship(path[i]);
            if (!r) {
                return invalid(error_, "No relationship \"" + path[i] + "\" on " + current->name() +
                                           " in \"" + pathText(path) + "\"");
            }
            hops.push_back(r);
            current = r->destination;
        }
        const AttributeDescription* attr = current->attribute(path.back());
        if (!attr) {
            return invalid(error_, "No attribute \"" + path.back() + "\" on " + current->name());
        }
        const Value& value = constant->value;
        unsigned options = p.options();
        if (options && attr->type != AttributeType::String) {
            return invalid(error_,
                           "Modifiers apply to string attributes only: \"" + p.format() + "\"");
        }
        if (attr->type == AttributeType::Transformable &&
            !((op == ComparisonOperator::Equal || op == ComparisonOperator::NotEqual) &&
              value.isNull())) {
            return invalid(
                error_, "A transformable attribute compares with nil only: \"" + p.format() + "\"");
        }
        if (isStringOperator(op)) {
            if (attr->type != AttributeType::String || !(value.isNull() || value.string())) {
                return invalid(error_, "String operator on a non-string: \"" + p.format() + "\"");
            }
        } else if (op == ComparisonOperator::In) {
            if (!value.isNull() && !value.array()) {
                return invalid(error_, "IN needs an array: \"" + p.format() + "\"");
            }
            if (const Value::Array* items = value.array()) {
                for (const Value& item : *items) {
                    if (!fits(*attr, item)) {
                        return invalid(error_, "Value of the wrong type in \"" + p.format() + "\"");
                    }
                }
            }
        } else if (!fits(*attr, value)) {
            return invalid(error_, "Value of the wrong type in \"" + p.format() + "\"");
        }

        std::string alias = "t0";
        if (!hops.empty()) {
            std::string from, where;
            std::string previous = "t0";
            for (const RelationshipDescription* r : hops) {
                int n = ++aliasCounter_;
                std::string j = "j" + std::to_string(n);
                std::string t = "t" + std::to_string(n);
                const char* mine = r->firstColumn ? "a" : "b";
                const char* theirs = r->firstColumn ? "b" : "a";
                from += (from.empty() ? "" : " JOIN ") + quoteIdentifier(r->joinTable) + " " + j +
                        (from.empty() ? "" : " ON " + j + "." + mine + " = " + previous + ".pf_pk");
                if (where.empty()) {
                    where = j + "." + mine + " = " + previous + ".pf_pk";
                }
                from += " JOIN " + quoteIdentifier(r->destination->name()) + " " + t + " ON " + t +
                        ".pf_pk = " + j + "." + theirs;
                previous = t;
            }
            alias = previous;
            out_.sql += "EXISTS (SELECT 1 FROM " + from + " WHERE " + where + " AND ";
        }
        if (hops.empty()) {
            out_.ownColumns.push_back(attr->index);
        }
        condition(alias + "." + quoteIdentifier(attr->name), op, options, value, hops.empty());
        if (!hops.empty()) {
            out_.sql += ")";
        }
        return true;
    }

    void bindCompare(ComparisonOperator op, unsigned options, const std::string& column,
                     const Value& value, bool negate = false) {
        out_.sql += std::string(negate ? "NOT " : "") + "pf_compare(" +
                    std::to_string(static_cast<int>(op)) + ", " + std::to_string(options) + ", " +
                    column + ", ?)";
        out_.bindings.push_back(value);
    }

    // A condition that is always 0 or 1, never NULL, so NOT and OR keep two-valued logic.
    void condition(const std::string& column, ComparisonOperator op, unsigned options,
                   const Value& value, bool onOwnTable) {
        switch (op) {
            case ComparisonOperator::Equal:
            case ComparisonOperator::NotEqual:
                if (options) {
                    bindCompare(ComparisonOperator::Equal, options, column, value,
                                op == ComparisonOperator::NotEqual);
                } else {
                    out_.sql += column + (op == ComparisonOperator::Equal ? " IS ?" : " IS NOT ?");
                    out_.bindings.push_back(value);
                }
                return;
            case ComparisonOperator::Less:
            case ComparisonOperator::LessOrEqual:
            case ComparisonOperator::Greater:
            case ComparisonOperator::GreaterOrEqual: {
                if (options || value.isNull()) {
                    bindCompare(op, options, column, value);
                    return;
                }
                const char* sym = op == ComparisonOperator::Less          ? " < "
                                  : op == ComparisonOperator::LessOrEqual ? " <= "
                                  : op == ComparisonOperator::Greater     ? " > "
                                                                          : " >= ";
                // Spelled so the planner can still use an index on the column.
                out_.sql += "(" + column + " IS NOT NULL AND " + column + sym + "?)";
                out_.bindings.push_back(value);
                return;
            }
            case ComparisonOperator::In: {
                const Value::Array* items = value.array();
                if (!items || items->empty() || out_.checkOnly) {
                    out_.sql += "0";
                    return;
                }
                // Built only where a form below binds it: long lists cost to encode.
                std::optional<std::string> json;
                auto encodeJSON = [&] {
                    json = jsonArray(*items);
                    return json.has_value();
                };
                if (options) {
                    out_.sql += "(" + column + " IS NOT NULL AND EXISTS (SELECT 1 FROM ";
                    if (encodeJSON()) {
                        out_.sql += "json_each(?) WHERE pf_compare(0, " + std::to_string(options) +
                                    ", " + column + ", value)))";
                        out_.bindings.push_back(Value(*json));
                    } else {
                        // Only strings take modifiers, and strings always have a JSON form.
                        out_.sql += "(SELECT NULL AS value) WHERE 0))";
                    }
                    return;
                }
                bool hasNull = std::any_of(items->begin(), items->end(),
                                           [](const Value& v) { return v.isNull(); });
                // A list covering half the table or more is cheaper to test row by row (in
                // the order an index on the sort key gives) than to look up and sort; the
                // coalesce form keeps the planner off the column's index.
                bool coversTable = onOwnTable && items->size() >= kLongList && tableRows_ &&
                                   items->size() * 2 >= tableRows_();
                if (!hasNull && !coversTable) {
                    // Without a null in the list IN is never NULL for a non-null column, and
                    // this form lets the planner use an index on the column.
                    out_.sql += "(" + column + " IS NOT NULL AND " + column + " IN (";
                    if (encodeJSON()) {
                        out_.sql += "SELECT value FROM json_each(?)))";
                        out_.bindings.push_back(Value(*json));
                        return;
                    }
                    for (size_t i = 0; i < items->size(); ++i) {
                        out_.sql += i ? ", ?" : "?";
                        out_.bindings.push_back((*items)[i]);
                    }
                    out_.sql += "))";
                    return;
                }
                out_.testsEveryRow = out_.testsEveryRow || coversTable;
                if (coversTable && std::all_of(items->begin(), items->end(), [](const Value& v) {
                        return v.isNull() || v.string();
                    })) {
                    // Tested against a hash set built once per statement.
                    out_.sql += "pf_in_strings(" + column + ", ?)";
                    out_.bindings.push_back(Value(encodeStringList(*items)));
                    return;
                }
                if (encodeJSON()) {
                    out_.sql += "coalesce(" + column + " IN (SELECT value FROM json_each(?)), 0)";
                    out_.bindings.push_back(Value(*json));
                    return;
                }
                out_.sql += "coalesce(" + column + " IN (";
                for (size_t i = 0; i < items->size(); ++i) {
                    out_.sql += i ? ", ?" : "?";
                    out_.bindings.push_back((*items)[i]);
                }
                out_.sql += "), 0)";
                return;
            }
            default:
                bindCompare(op, options, column, value);
                return;
        }
    }

    static constexpr size_t kLongList = 64;

    const EntityDescription& entity_;
    SQLFragment& out_;
    Error* error_;
    const std::function<size_t()>& tableRows_;
    int aliasCounter_ = 0;
};

}  // namespace

bool compilePredicate(const Predicate& predicate, const EntityDescription& entity, SQLFragment& out,
                      Error* error, const std::function<size_t()>& tableRows) {
    return Compiler(entity, out, error, tableRows).node(predicate);
}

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
    out += "t0.pf_pk";
    return true;
}

bool validateFetchRequest(const FetchRequest& request, const EntityDescription& entity,
                          Error* error) {
    SQLFragment scratch;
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
                if (d.key != request.propertyToFetch) {
                    return invalid(error, "Distinct values sort by the fetched attribute only");
                }
            }
        }
    }
    return true;
}

}  // namespace pf::detail

/*
 * Builds an object model in two stages. The Builder calls only record names and settings, and
 * build() then checks them and turns them into linked entity descriptions. Each entity is created
 * with its properties numbered before its constraints are translated to attribute indices, and
 * relationships are resolved last, when every entity can be looked up. The first invalid
 * declaration stops the build, and no partial model is returned.
 */
#include "platform/coredata/ManagedObjectModel.h"

#include <algorithm>
#include <set>

#include "platform/coredata/CoreDataErrors.h"
#include "platform/coredata/ManagedObject.h"

namespace pf {

// Goes through the name-to-position map that indexProperties fills, so it finds nothing before
// that step has run. The result points into attributes_ and is valid only while that vector is
// left unchanged.
const AttributeDescription* EntityDescription::attribute(std::string_view name) const {
    auto it = attributeIndex_.find(std::string(name));
    return it == attributeIndex_.end() ? nullptr : &attributes_[it->second];
}

const RelationshipDescription* EntityDescription::relationship(std::string_view name) const {
    auto it = relationshipIndex_.find(std::string(name));
    return it == relationshipIndex_.end() ? nullptr : &relationships_[it->second];
}

// An entity declared without a factory gets plain ManagedObject instances.
std::shared_ptr<ManagedObject> EntityDescription::makeObject() const {
    if (factory_) {
        return factory_();
    }
    return std::make_shared<ManagedObject>();
}

// A linear scan with an exact, case-sensitive comparison. resolveRelationships relies on nullptr
// for an unknown destination.
const EntityDescription* ManagedObjectModel::entity(std::string_view name) const {
    for (const auto& e : entities_) {
        if (e->name() == name) {
            return e.get();
        }
    }
    return nullptr;
}

ManagedObjectModel::Builder::Builder(std::string name, int version)
    : name_(std::move(name)), version_(version) {}

ManagedObjectModel::Builder& ManagedObjectModel::Builder::entity(std::string name,
                                                                 EntityDescription::Factory f) {
    // The new entry becomes entities_.back(), which the later attribute, toMany, unique and
    // orderedIndex calls extend. Its four lists start empty, and a repeated name is not noticed
    // until build().
    entities_.push_back(EntityDeclaration{std::move(name), std::move(f), {}, {}, {}, {}});
    return *this;
}

ManagedObjectModel::Builder& ManagedObjectModel::Builder::attribute(std::string name,
                                                                    AttributeType type,
                                                                    Value defaultValue,
                                                                    bool indexed) {
    // There must be an open entity, since back() on an empty vector is undefined.
    PF_ASSERT_PARAM(!entities_.empty());
    AttributeDescription a;
    a.name = std::move(name);
    a.type = type;
    a.defaultValue = std::move(defaultValue);
    a.indexed = indexed;
    // The attribute's index keeps its default 0 here; indexProperties sets the real position.
    entities_.back().attributes.push_back(std::move(a));
    return *this;
}

ManagedObjectModel::Builder& ManagedObjectModel::Builder::toMany(std::string name,
                                                                 std::string destination,
                                                                 std::string inverse) {
    PF_ASSERT_PARAM(!entities_.empty());
    // Only names are stored, so a relationship may mention an entity that is declared later in the
    // chain. The pointers and the join table stay unset until resolveRelationships.
    RelationshipDescription r;
    r.name = std::move(name);
    r.destinationName = std::move(destination);
    r.inverseName = std::move(inverse);
    entities_.back().relationships.push_back(std::move(r));
    return *this;
}

ManagedObjectModel::Builder& ManagedObjectModel::Builder::unique(
    std::vector<std::string> attributeNames) {
    PF_ASSERT_PARAM(!entities_.empty());
    // The names are looked up during build(), after all attributes are numbered, so a constraint
    // may come before the attributes it names.
    entities_.back().unique.push_back(std::move(attributeNames));
    return *this;
}

ManagedObjectModel::Builder& ManagedObjectModel::Builder::orderedIndex(
    std::vector<std::pair<std::string, bool>> elements) {
    PF_ASSERT_PARAM(!entities_.empty());
    entities_.back().ordered.push_back(std::move(elements));
    return *this;
}

namespace {

// Names become SQL identifiers (always quoted) and must stay clear of the store's own.
bool validName(const std::string& name) {
    if (name.empty() || name.size() > 128) {
        return false;
    }
    // Explicit ASCII ranges keep the check independent of the locale and reject every byte of a
    // multibyte character.
    auto alpha = [](char c) {
        return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_';
    };
    // A digit may follow but not lead: "a2" is accepted, "2a" is not.
    if (!alpha(name[0])) {
        return false;
    }
    for (char c : name) {
        if (!alpha(c) && !(c >= '0' && c <= '9')) {
            return false;
        }
    }
    // The reserved prefixes are compared in lower case, so "PF_Note" is refused just like
    // "pf_note", while "pfNote" passes because the underscore is part of the prefix.
    std::string lower = name;
    std::transform(lower.begin(), lower.end(), lower.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return lower.rfind("pf_", 0) != 0 && lower.rfind("sqlite_", 0) != 0;
}

bool fail(Error* error, const std::string& what) {
    // Passing on the result of setError lets the bool steps report and leave in one statement.
    // build() ignores the result and returns nullptr itself.
    return setError(error, coreDataError(kCoreDataError, "Invalid object model", what));
}

// Values of the wrong type for their attribute cannot be stored faithfully.
bool defaultFits(const AttributeDescription& a) {
    const Value& v = a.defaultValue;
    // Null stands for "no default" and fits every type.
    if (v.isNull()) {
        return true;
    }
    switch (a.type) {
        case AttributeType::Integer16:
        case AttributeType::Integer32:
        case AttributeType::Integer64:
        case AttributeType::Double:
        case AttributeType::Boolean:
            // Numbers and booleans are interchangeable here: a Boolean attribute may default to a
            // number and a Double attribute to a boolean.
            return v.isNumber() || v.boolean().has_value();
        case AttributeType::String:
            return v.string() != nullptr;
        case AttributeType::Date:
            return v.date().has_value();
        case AttributeType::Transformable:
            return true;
    }
    return false;
}

}  // namespace

std::shared_ptr<const ManagedObjectModel> ManagedObjectModel::Builder::build(Error* error) const {
    // The constructor is private, which rules out make_shared; the nested Builder has access and
    // calls new directly. The model is mutable while it is filled and becomes const to callers on
    // return.
    std::shared_ptr<ManagedObjectModel> model(new ManagedObjectModel());
    model->name_ = name_;
    model->version_ = version_;
    if (name_.empty() || version_ < 1) {
        fail(error, "A model needs a name and a version of at least 1");
        return nullptr;
    }
    std::set<std::string> entityNames;
    // Declarations are copied, not moved, so the builder is unchanged and can build again, giving
    // a separate model each time.
    for (const EntityDeclaration& plan : entities_) {
        if (!validName(plan.name) || !entityNames.insert(plan.name).second) {
            fail(error, "Invalid or repeated entity name \"" + plan.name + "\"");
            return nullptr;
        }
        std::unique_ptr<EntityDescription> entity = makeEntity(plan, *model, error);
        if (!entity) {
            return nullptr;
        }
        // Entities are held by unique_ptr, so their addresses survive growth of this vector. The
        // entity pointers stored in relationships depend on that.
        model->entities_.push_back(std::move(entity));
    }
    if (!resolveRelationships(*model, error)) {
        return nullptr;
    }
    return model;
}

std::unique_ptr<EntityDescription> ManagedObjectModel::Builder::makeEntity(
    const EntityDeclaration& plan, ManagedObjectModel& model, Error* error) {
    auto entity = std::make_unique<EntityDescription>();
    entity->name_ = plan.name;
    // A plain back pointer: the entity is owned by the model and must not be used after it is
    // gone.
    entity->model_ = &model;
    // The size before the push in build() is the position this entity will take: the first gets 0,
    // the second 1.
    entity->index_ = model.entities_.size();
    entity->factory_ = plan.factory;
    entity->attributes_ = plan.attributes;
    entity->relationships_ = plan.relationships;
    // The order matters: addConstraints finds attributes through the map that indexProperties
    // fills, and would reject every name if it ran first.
    if (!indexProperties(*entity, error) || !addConstraints(*entity, plan, error)) {
        return nullptr;
    }
    return entity;
}

bool ManagedObjectModel::Builder::indexProperties(EntityDescription& entity, Error* error) {
    // One set serves both loops, so an attribute and a relationship of the same entity cannot
    // share a name.
    std::set<std::string> propertyNames;
    for (size_t i = 0; i < entity.attributes_.size(); ++i) {
        AttributeDescription& a = entity.attributes_[i];
        if (!validName(a.name) || !propertyNames.insert(a.name).second) {
            return fail(error,
                        "Invalid or repeated property \"" + a.name + "\" of " + entity.name_);
        }
        if (!defaultFits(a)) {
            return fail(error,
                        "Default value of " + entity.name_ + "." + a.name + " has the wrong type");
        }
        a.index = i;
        entity.attributeIndex_[a.name] = i;
    }
    for (size_t i = 0; i < entity.relationships_.size(); ++i) {
        RelationshipDescription& r = entity.relationships_[i];
        if (!validName(r.name) || !propertyNames.insert(r.name).second) {
            return fail(error,
                        "Invalid or repeated property \"" + r.name + "\" of " + entity.name_);
        }
        r.index = i;
        // Takes the address of the heap object, which stays put when its unique_ptr is moved into
        // the model.
        r.entity = &entity;
        entity.relationshipIndex_[r.name] = i;
    }
    return true;
}

bool ManagedObjectModel::Builder::addConstraints(EntityDescription& entity,
                                                 const EntityDeclaration& plan, Error* error) {
    for (const auto& names : plan.unique) {
        // Indices keep the order in which the names were given. With "account" at position 0 and
        // "path" at 1, the constraint {"path", "account"} becomes {1, 0}.
        std::vector<size_t> indices;
        for (const std::string& n : names) {
            const AttributeDescription* a = entity.attribute(n);
            if (!a || a->type == AttributeType::Transformable) {
                return fail(error,
                            "Uniqueness constraint on unknown or transformable attribute \"" + n +
                                "\" of " + plan.name);
            }
            indices.push_back(a->index);
        }
        if (indices.empty()) {
            return fail(error, "Empty uniqueness constraint on " + plan.name);
        }
        entity.unique_.push_back(std::move(indices));
    }
    for (const auto& elements : plan.ordered) {
        // Each direction travels with its attribute: with "title" at 0 and "date" at 2, {("date",
        // false), ("title", true)} becomes {(2, false), (0, true)}.
        std::vector<std::pair<size_t, bool>> indices;
        for (const auto& [n, ascending] : elements) {
            const AttributeDescription* a = entity.attribute(n);
            if (!a || a->type == AttributeType::Transformable) {
                return fail(error, "Ordered index on unknown or transformable attribute \"" + n +
                                       "\" of " + plan.name);
            }
            indices.emplace_back(a->index, ascending);
        }
        if (indices.empty()) {
            return fail(error, "Empty ordered index on " + plan.name);
        }
        entity.ordered_.push_back(std::move(indices));
    }
    return true;
}

// Destinations and inverses, once every entity exists.
bool ManagedObjectModel::Builder::resolveRelationships(ManagedObjectModel& model, Error* error) {
    for (auto& entity : model.entities_) {
        for (RelationshipDescription& r : entity->relationships_) {
            const EntityDescription* dest = model.entity(r.destinationName);
            const RelationshipDescription* inverse =
                dest ? dest->relationship(r.inverseName) : nullptr;
            // The pair must agree from both ends: Note.tags to Tag with inverse "notes" needs
            // Tag.notes to Note with inverse "tags". A relationship may not be its own inverse,
            // but two different relationships of one entity may pair up. An unknown destination
            // leaves inverse null and fails here too.
            if (!inverse || inverse->destinationName != entity->name() ||
                inverse->inverseName != r.name || inverse == &r) {
                return fail(error, "Relationship " + entity->name() + "." + r.name +
                                       " needs a distinct to-many inverse that points back");
            }
            // These pointers lead into the relationship vectors of finished entities, so no
            // relationship may be added or moved from here on.
            r.destination = dest;
            r.inverse = inverse;
            // Names cannot hold a dot, so these never collide between relationships.
            std::string mine = entity->name() + "." + r.name;
            std::string theirs = dest->name() + "." + inverse->name;
            // Both sides compare the same two strings and so agree on the table without
            // coordination. "Note.tags" sorts before "Tag.notes", so both sides get
            // "pf_join_Note.tags" and only Note.tags has firstColumn set. validName bars the "pf_"
            // prefix, so no entity can have such a name.
            r.firstColumn = mine < theirs;
            r.joinTable = "pf_join_" + (r.firstColumn ? mine : theirs);
        }
    }
    return true;
}

}  // namespace pf

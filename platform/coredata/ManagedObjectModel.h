// The object model of a store: entities with typed attributes, to-many relationships with
// inverses and uniqueness constraints, declared in code through ManagedObjectModel::Builder.
#pragma once

#include <cstddef>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "platform/foundation/Error.h"
#include "platform/foundation/Value.h"

namespace pf {

class ManagedObject;
class ManagedObjectModel;
class EntityDescription;

enum class AttributeType {
    Integer16,
    Integer32,
    Integer64,
    Double,
    Boolean,
    String,
    Date,
    Transformable
};

struct AttributeDescription {
    std::string name;
    AttributeType type = AttributeType::String;
    Value defaultValue;  // given to new objects; null for none
    bool indexed = false;
    size_t index = 0;  // position among the entity's attributes

    bool isNumeric() const {
        return type != AttributeType::String && type != AttributeType::Date &&
               type != AttributeType::Transformable;
    }
};

// A to-many relationship. Both sides of a pair are to-many and share one join table.
struct RelationshipDescription {
    std::string name;
    std::string destinationName;
    std::string inverseName;
    size_t index = 0;
    const EntityDescription* entity = nullptr;
    const EntityDescription* destination = nullptr;
    const RelationshipDescription* inverse = nullptr;
    std::string joinTable;
    bool firstColumn = false;  // this side's objects are the join table's first column
};

class EntityDescription {
  public:
    using Factory = std::function<std::shared_ptr<ManagedObject>()>;

    const std::string& name() const { return name_; }
    const ManagedObjectModel& model() const { return *model_; }
    size_t index() const { return index_; }
    const std::vector<AttributeDescription>& attributes() const { return attributes_; }
    const std::vector<RelationshipDescription>& relationships() const { return relationships_; }
    const AttributeDescription* attribute(std::string_view name) const;
    const RelationshipDescription* relationship(std::string_view name) const;
    // Each constraint is a list of attribute indices whose values together are unique.
    const std::vector<std::vector<size_t>>& uniquenessConstraints() const { return unique_; }
    // Ordered indexes: each lists attribute indices with their direction (true: ascending).
    const std::vector<std::vector<std::pair<size_t, bool>>>& orderedIndexes() const {
        return ordered_;
    }

    // A new, unregistered object of the entity's class.
    std::shared_ptr<ManagedObject> makeObject() const;

  private:
    friend class ManagedObjectModel;
    std::string name_;
    const ManagedObjectModel* model_ = nullptr;
    size_t index_ = 0;
    Factory factory_;
    std::vector<AttributeDescription> attributes_;
    std::vector<RelationshipDescription> relationships_;
    std::vector<std::vector<size_t>> unique_;
    std::vector<std::vector<std::pair<size_t, bool>>> ordered_;
    std::unordered_map<std::string, size_t> attributeIndex_;
    std::unordered_map<std::string, size_t> relationshipIndex_;
};

class ManagedObjectModel {
  public:
    class Builder;

    const std::string& name() const { return name_; }
    int version() const { return version_; }
    const std::vector<std::unique_ptr<EntityDescription>>& entities() const { return entities_; }
    const EntityDescription* entity(std::string_view name) const;

  private:
    ManagedObjectModel() = default;
    std::string name_;
    int version_ = 1;
    std::vector<std::unique_ptr<EntityDescription>> entities_;
};

// Declares a model: entity(...) opens an entity, the calls after it add to that entity.
//   ManagedObjectModel::Builder("DropboxState", 1)
//       .entity("LocalDelete").attribute("localPath", AttributeType::String)
//       .build(&error);
class ManagedObjectModel::Builder {
  public:
    Builder(std::string name, int version);

    Builder& entity(std::string name, EntityDescription::Factory factory = {});
    Builder& attribute(std::string name, AttributeType type, Value defaultValue = {},
                       bool indexed = false);
    Builder& toMany(std::string name, std::string destination, std::string inverse);
    // At most one object per combination of values of these attributes; an insert that
    // repeats a combination updates the object that holds it.
    Builder& unique(std::vector<std::string> attributeNames);
    // An index holding these attributes in this order (name, ascending): a fetch sorted
    // exactly so that reads only these attributes walks it instead of sorting.
    Builder& orderedIndex(std::vector<std::pair<std::string, bool>> elements);

    // The model, or nullptr with kCoreDataError when a name is invalid, repeated or
    // unresolved, or an inverse does not point back.
    std::shared_ptr<const ManagedObjectModel> build(Error* error = nullptr) const;

  private:
    struct EntityDeclaration {
        std::string name;
        EntityDescription::Factory factory;
        std::vector<AttributeDescription> attributes;
        std::vector<RelationshipDescription> relationships;
        std::vector<std::vector<std::string>> unique;
        std::vector<std::vector<std::pair<std::string, bool>>> ordered;
    };
    std::string name_;
    int version_;
    std::vector<EntityDeclaration> entities_;

    static std::unique_ptr<EntityDescription> makeEntity(const EntityDeclaration& plan,
                                                         ManagedObjectModel& model, Error* error);
    static bool indexProperties(EntityDescription& entity, Error* error);
    static bool addConstraints(EntityDescription& entity, const EntityDeclaration& plan,
                               Error* error);
    static bool resolveRelationships(ManagedObjectModel& model, Error* error);
};

}  // namespace pf

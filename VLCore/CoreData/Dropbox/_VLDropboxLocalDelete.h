// Machine-style base of VLDropboxLocalDelete: the "LocalDelete" entity's names and typed
// accessors over the object store.
#pragma once

#include <memory>
#include <optional>
#include <string>

#include "platform/coredata/ManagedObject.h"
#include "platform/coredata/ManagedObjectContext.h"
#include "platform/foundation/Date.h"

class VLDropboxLocalDelete;

struct VLDropboxLocalDeleteAttributes {
    static constexpr const char* localDeleted = "localDeleted";
    static constexpr const char* localPath = "localPath";
};

class _VLDropboxLocalDelete : public pf::ManagedObject {
  public:
    // Inserts a new "LocalDelete" into the context (which must be given).
    static std::shared_ptr<VLDropboxLocalDelete> insertInManagedObjectContext(
        const std::shared_ptr<pf::ManagedObjectContext>& moc_);
    static const char* entityName() { return "LocalDelete"; }
    static const pf::EntityDescription* entityInManagedObjectContext(
        const std::shared_ptr<pf::ManagedObjectContext>& moc_);

    std::optional<pf::Date> localDeleted() const;
    void setLocalDeleted(std::optional<pf::Date> value);

    std::optional<std::string> localPath() const;
    void setLocalPath(std::optional<std::string> value);
};

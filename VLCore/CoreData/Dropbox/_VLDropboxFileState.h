// Machine-style base of VLDropboxFileState: the "FileState" entity's names and typed
// accessors over the object store. Behaviour belongs in VLDropboxFileState.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/coredata/ManagedObject.h"
#include "platform/coredata/ManagedObjectContext.h"
#include "platform/foundation/Date.h"

class VLDropboxFileState;

struct VLDropboxFileStateAttributes {
    static constexpr const char* localModified = "localModified";
    static constexpr const char* remoteBytes = "remoteBytes";
    static constexpr const char* remoteIsDeleted = "remoteIsDeleted";
    static constexpr const char* remoteModified = "remoteModified";
    static constexpr const char* remotePath = "remotePath";
    static constexpr const char* remoteRev = "remoteRev";
    // The remote path in lower case, kept by the setters: the indexed key of the
    // case-insensitive lookup.
    static constexpr const char* remotePathKey = "remotePathKey";
};

class _VLDropboxFileState : public pf::ManagedObject {
  public:
    // Inserts a new "FileState" into the context (which must be given).
    static std::shared_ptr<VLDropboxFileState> insertInManagedObjectContext(
        const std::shared_ptr<pf::ManagedObjectContext>& moc_);
    static const char* entityName() { return "FileState"; }
    static const pf::EntityDescription* entityInManagedObjectContext(
        const std::shared_ptr<pf::ManagedObjectContext>& moc_);
    static std::vector<std::string> keyPathsForValuesAffectingValueForKey(std::string_view key);
    // The lookup key of a remote path: its Unicode lower case.
    static std::string remotePathKeyFor(std::string_view remotePath);

    std::optional<pf::Date> localModified() const;
    void setLocalModified(std::optional<pf::Date> value);

    std::optional<int64_t> remoteBytes() const;
    void setRemoteBytes(std::optional<int64_t> value);
    int64_t remoteBytesValue() const;
    void setRemoteBytesValue(int64_t value);
    int64_t primitiveRemoteBytesValue() const;
    void setPrimitiveRemoteBytesValue(int64_t value);

    std::optional<bool> remoteIsDeleted() const;
    void setRemoteIsDeleted(std::optional<bool> value);
    bool remoteIsDeletedValue() const;
    void setRemoteIsDeletedValue(bool value);
    bool primitiveRemoteIsDeletedValue() const;
    void setPrimitiveRemoteIsDeletedValue(bool value);

    std::optional<pf::Date> remoteModified() const;
    void setRemoteModified(std::optional<pf::Date> value);

    std::optional<std::string> remotePath() const;
    void setRemotePath(std::optional<std::string> value);

    std::optional<std::string> remoteRev() const;
    void setRemoteRev(std::optional<std::string> value);

  protected:
    void didChangeValueForKey(std::string_view key) override;
};

// The "DropboxState" model in code and the opening of its store.
#include "VLCore/CoreData/Dropbox/VLDropboxStateModel.h"

#include "VLCore/CoreData/Dropbox/VLDropboxFileState.h"
#include "VLCore/CoreData/Dropbox/VLDropboxLocalDelete.h"

using pf::AttributeType;

// Registers each entity with its name, a factory for its record class, its attributes and its
// unique key. An attribute added to a record class has to be added here too, or the model does not
// know it.
std::shared_ptr<const pf::ManagedObjectModel> VLDropboxStateModel() {
    using F = VLDropboxFileStateAttributes;
    using L = VLDropboxLocalDeleteAttributes;
    pf::ManagedObjectModel::Builder b(kVLDropboxStateModelName, kVLDropboxStateModelVersion);
    b.entity(VLDropboxFileState::entityName(),
             [] { return std::make_shared<VLDropboxFileState>(); })
        .attribute(F::localModified, AttributeType::Date)
        .attribute(F::remoteBytes, AttributeType::Integer64)
        .attribute(F::remoteIsDeleted, AttributeType::Boolean)
        .attribute(F::remoteModified, AttributeType::Date)
        .attribute(F::remotePath, AttributeType::String)
        .attribute(F::remotePathKey, AttributeType::String, {}, true)
        .attribute(F::remoteRev, AttributeType::String)
        // Dropbox paths ignore case: one record per file, whatever case the server sends.
        .unique({F::remotePathKey});
    // Here the path itself is the unique key, as written; unlike FileState there is no lowercased
    // copy beside it.
    b.entity(VLDropboxLocalDelete::entityName(),
             [] { return std::make_shared<VLDropboxLocalDelete>(); })
        .attribute(L::localDeleted, AttributeType::Date)
        .attribute(L::localPath, AttributeType::String, {}, true)
        .unique({L::localPath});
    // A model that does not build is a mistake in this function, so it is asserted and not
    // reported to the caller.
    pf::Error error;
    auto model = b.build(&error);
    PF_ASSERT_PARAM(model != nullptr);
    return model;
}

std::shared_ptr<pf::PersistentStoreCoordinator> VLDropboxStateStore::prepareStoreAtURL(
    const std::string& path, pf::Error* error) {
    // Built on the first call and shared by later ones; only the opening can report through error.
    static const auto model = VLDropboxStateModel();
    return pf::PersistentStoreCoordinator::open(model, path, {}, error);
}

// Typed accessors of the "LocalDelete" entity.
#include "VLCore/CoreData/Dropbox/_VLDropboxLocalDelete.h"

#include "VLCore/CoreData/Dropbox/VLDropboxLocalDelete.h"
#include "VLCore/CoreData/ManagedValues.h"

using namespace vlcoredata;
using LocalDeleteA = VLDropboxLocalDeleteAttributes;

std::shared_ptr<VLDropboxLocalDelete> _VLDropboxLocalDelete::insertInManagedObjectContext(
    const std::shared_ptr<pf::ManagedObjectContext>& moc_) {
    // The context is dereferenced on the next line, so a null one has to be stopped here.
    PF_ASSERT_PARAM(moc_);
    return moc_->insertNewObject<VLDropboxLocalDelete>(entityName());
}

// The description is reached through the context's coordinator and that coordinator's model, so it
// belongs to the model this context works with. The context needs a coordinator already, since the
// result of that call is dereferenced without a test.
const pf::EntityDescription* _VLDropboxLocalDelete::entityInManagedObjectContext(
    const std::shared_ptr<pf::ManagedObjectContext>& moc_) {
    PF_ASSERT_PARAM(moc_);
    return moc_->persistentStoreCoordinator()->model()->entity(entityName());
}

// A null attribute comes back as nullopt, so callers must be ready for a row without a date.
std::optional<pf::Date> _VLDropboxLocalDelete::localDeleted() const {
    return dateOf(valueForKey(LocalDeleteA::localDeleted));
}
void _VLDropboxLocalDelete::setLocalDeleted(std::optional<pf::Date> value) {
    // nullopt is boxed to an empty value and still written, so passing it clears the attribute
    // instead of leaving the old date.
    setValue(box(value), LocalDeleteA::localDeleted);
}

std::optional<std::string> _VLDropboxLocalDelete::localPath() const {
    return stringOf(valueForKey(LocalDeleteA::localPath));
}
void _VLDropboxLocalDelete::setLocalPath(std::optional<std::string> value) {
    // An empty string is boxed as a string and stays distinct from nullopt, which is written as an
    // empty value.
    setValue(box(value), LocalDeleteA::localPath);
}

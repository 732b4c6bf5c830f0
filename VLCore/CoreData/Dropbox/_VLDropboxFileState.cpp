// Typed accessors of the "FileState" entity.
#include "VLCore/CoreData/Dropbox/_VLDropboxFileState.h"

#include "VLCore/CoreData/Dropbox/VLDropboxFileState.h"
#include "VLCore/CoreData/ManagedValues.h"
#include "platform/foundation/UTF16.h"

using namespace vlcoredata;
using A = VLDropboxFileStateAttributes;

// A new record gets its remotePathKey when its path is set, through didChangeValueForKey.
std::shared_ptr<VLDropboxFileState> _VLDropboxFileState::insertInManagedObjectContext(
    const std::shared_ptr<pf::ManagedObjectContext>& moc_) {
    PF_ASSERT_PARAM(moc_);
    return moc_->insertNewObject<VLDropboxFileState>(entityName());
}

// Asks the model of the context's own coordinator, so the context must already have one.
const pf::EntityDescription* _VLDropboxFileState::entityInManagedObjectContext(
    const std::shared_ptr<pf::ManagedObjectContext>& moc_) {
    PF_ASSERT_PARAM(moc_);
    return moc_->persistentStoreCoordinator()->model()->entity(entityName());
}

// Lets observers of the plain values hear of changes to the optional attributes beneath them: a
// change of remoteBytes counts as one of remoteBytesValue. Other keys depend on nothing.
std::vector<std::string> _VLDropboxFileState::keyPathsForValuesAffectingValueForKey(
    std::string_view key) {
    if (key == "remoteBytesValue") {
        return {A::remoteBytes};
    }
    if (key == "remoteIsDeletedValue") {
        return {A::remoteIsDeleted};
    }
    return {};
}

// Gives the form in which paths are compared: "/Notes/Day.TXT" and "/notes/day.txt" both yield
// "/notes/day.txt". A search by remotePathKey has to lower its path the same way to match.
std::string _VLDropboxFileState::remotePathKeyFor(std::string_view remotePath) {
    return pf::UTF16::lowercase(remotePath);
}

// Keeps the unique key in step with the path; an absent path clears it. The primitive setter
// stores the key without announcing a further change from within this one.
void _VLDropboxFileState::didChangeValueForKey(std::string_view key) {
    if (key == A::remotePath) {
        auto path = remotePath();
        setPrimitiveValue(path ? pf::Value(remotePathKeyFor(*path)) : pf::Value(),
                          A::remotePathKey);
    }
}

std::optional<pf::Date> _VLDropboxFileState::localModified() const {
    return dateOf(valueForKey(A::localModified));
}
void _VLDropboxFileState::setLocalModified(std::optional<pf::Date> value) {
    setValue(box(value), A::localModified);
}

std::optional<int64_t> _VLDropboxFileState::remoteBytes() const {
    return integerOf(valueForKey(A::remoteBytes));
}
void _VLDropboxFileState::setRemoteBytes(std::optional<int64_t> value) {
    setValue(box(value), A::remoteBytes);
}
// A missing size reads as 0; a caller that must tell unknown from empty needs remoteBytes().
int64_t _VLDropboxFileState::remoteBytesValue() const {
    return remoteBytes().value_or(0);
}
void _VLDropboxFileState::setRemoteBytesValue(int64_t value) {
    setRemoteBytes(value);
}
// The primitive pair works on the stored value directly, past the change notices that the ordinary
// accessors give.
int64_t _VLDropboxFileState::primitiveRemoteBytesValue() const {
    return integerOf(primitiveValueForKey(A::remoteBytes)).value_or(0);
}
void _VLDropboxFileState::setPrimitiveRemoteBytesValue(int64_t value) {
    setPrimitiveValue(pf::Value(value), A::remoteBytes);
}

std::optional<bool> _VLDropboxFileState::remoteIsDeleted() const {
    return boolOf(valueForKey(A::remoteIsDeleted));
}
void _VLDropboxFileState::setRemoteIsDeleted(std::optional<bool> value) {
    setValue(box(value), A::remoteIsDeleted);
}
// A missing flag counts as not deleted; remoteIsDeleted() keeps the two cases apart.
bool _VLDropboxFileState::remoteIsDeletedValue() const {
    return remoteIsDeleted().value_or(false);
}
void _VLDropboxFileState::setRemoteIsDeletedValue(bool value) {
    setRemoteIsDeleted(value);
}
bool _VLDropboxFileState::primitiveRemoteIsDeletedValue() const {
    return boolOf(primitiveValueForKey(A::remoteIsDeleted)).value_or(false);
}
void _VLDropboxFileState::setPrimitiveRemoteIsDeletedValue(bool value) {
    setPrimitiveValue(pf::Value(value), A::remoteIsDeleted);
}

std::optional<pf::Date> _VLDropboxFileState::remoteModified() const {
    return dateOf(valueForKey(A::remoteModified));
}
void _VLDropboxFileState::setRemoteModified(std::optional<pf::Date> value) {
    setValue(box(value), A::remoteModified);
}

std::optional<std::string> _VLDropboxFileState::remotePath() const {
    return stringOf(valueForKey(A::remotePath));
}
// Goes through setValue, not the primitive setter, because the change notice is what refreshes
// remotePathKey.
void _VLDropboxFileState::setRemotePath(std::optional<std::string> value) {
    setValue(box(value), A::remotePath);
}

std::optional<std::string> _VLDropboxFileState::remoteRev() const {
    return stringOf(valueForKey(A::remoteRev));
}
void _VLDropboxFileState::setRemoteRev(std::optional<std::string> value) {
    setValue(box(value), A::remoteRev);
}

// The registrations from the settings.
#include "VLCore/Sync/DropboxRegistration.h"

#include "dropbox/Classes/DBSession.h"
#include "platform/foundation/UserDefaults.h"

namespace {

// A stored empty string counts as unset, so clearing a setting to "" brings the built-in default
// back instead of yielding an empty key.
std::string setting(const char* key, const char* fallback) {
    auto value = pf::UserDefaults::standard()->stringForKey(key);
    return value && !value->empty() ? *value : std::string(fallback);
}

}  // namespace

// Settings are read on each call; a registration already returned holds its own copies and does
// not follow a later change.
DropboxRegistration DropboxRegistration::legacy() {
    return {setting("DropboxLegacyAppKey", "t6n1rx9vq3ke7wd"),
            setting("DropboxLegacyAppSecret", "f2j8zc5mh0ua4yg"), kDBRootDropbox};
}

DropboxRegistration DropboxRegistration::appFolder() {
    return {setting("DropboxAppKey", "k8v2mq7xr4bz1sn"),
            setting("DropboxAppSecret", "p3w9tj6yc2hd8fl"), kDBRootAppFolder};
}

std::shared_ptr<DBSession> DropboxRegistration::makeSession() const {
    return std::make_shared<DBSession>(appKey, appSecret, root);
}

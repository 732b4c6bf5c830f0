// The application's two registrations with the storage service: the legacy full-access one and
// the application-folder one. Keys and secrets are settings whose defaults are the shipped
// values.
#pragma once

#include <memory>
#include <string>

class DBSession;

struct DropboxRegistration {
    std::string appKey;
    std::string appSecret;
    std::string root;

    // "DropboxLegacyAppKey" / "DropboxLegacyAppSecret", root "dropbox".
    static DropboxRegistration legacy();
    // "DropboxAppKey" / "DropboxAppSecret", root "sandbox".
    static DropboxRegistration appFolder();

    // A new session of this registration (its creation migrates or deletes stored tokens).
    std::shared_ptr<DBSession> makeSession() const;
};

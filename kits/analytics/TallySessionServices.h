// What a session needs of the kit's files and of its upload: the current-session file, the
// saved sessions, the checksum table and the send at the end of a session.
#pragma once

#include <memory>
#include <optional>

#include "platform/foundation/Value.h"

class TallySession;

class TallySessionFiles {
  public:
    virtual ~TallySessionFiles() = default;
    // The archive left in the current-session file, if any.
    virtual std::optional<pf::Value::Data> readCurrentSession() = 0;
    // Replaces the current-session file (and keeps it out of backups).
    virtual bool writeCurrentSession(const pf::Value::Data& archive) = 0;
    virtual void removeCurrentSession() = 0;
    virtual void addToSavedSessions(const std::shared_ptr<TallySession>& session) = 0;
};

class TallySessionUpload {
  public:
    virtual ~TallySessionUpload() = default;
    virtual void generateChecksumTable() = 0;
    // Sends the saved sessions and the current one, on the calling thread.
    virtual void sendSessionsToServerForEndOfSession() = 0;
};

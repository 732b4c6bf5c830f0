// DBKeychain: the one keychain item holding every linked user's storage-service tokens.
#pragma once

#include <optional>
#include <string>

#include "platform/foundation/Value.h"

class DBKeychain {
  public:
    DBKeychain() = delete;

    // The stored credential dictionary, or nullopt (missing or unreadable item).
    static std::optional<pf::Value::Dictionary> credentials();
    static void setCredentials(const pf::Value::Dictionary& dictionary);
    static void deleteCredentials();

    // The system version whose major number decides the item's accessibility ("5.1" unless
    // set).
    static void setSystemVersion(std::string version);
    static std::string systemVersion();
};

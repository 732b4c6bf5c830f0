// PasscodeHash: the passcode as a salted slow hash (PBKDF2-HMAC-SHA256, random salt, stored
// iteration count) in the keychain stand-in; checked in constant time.
#pragma once

#include <string>

class PasscodeHash {
  public:
    // Iterations for new hashes; stored ones keep their own count.
    static constexpr unsigned kIterations = 100000;

    // Unknown: an item is there but is not a hash this version can check against.
    // KeychainUnreadable: the keychain cannot tell (a damaged file, a read error).
    enum class State { None, Stored, Unknown, KeychainUnreadable };
    static State state();
    // Hashes `passcode` with a fresh salt and replaces the stored hash.
    static bool store(const std::string& passcode);
    static bool remove();
    // False when none is stored or the stored item is not a hash we know.
    static bool matches(const std::string& passcode);
};

// The stored passcode hash: a small property list in the keychain stand-in.
#include "app/settings/PasscodeHash.h"

#include <optional>

#include "app/settings/KeychainSetting.h"
#include "platform/foundation/PropertyList.h"
#include "platform/security/PBKDF2.h"
#include "platform/security/Random.h"

namespace {

// Keeps one passcode as a salted PBKDF2 hash and checks attempts against it. Storing draws a new
// salt, derives the hash and writes both, with the algorithm name and iteration count, as one
// property list. Checking reads that record back through readRecord and repeats the derivation
// with the stored parameters. Both directions reach the same keychain item through item(), so the
// field names written must stay those that readRecord looks for.
constexpr const char* kAlgorithm = "PBKDF2-HMAC-SHA256";
constexpr size_t kSaltLength = 16;
constexpr size_t kHashLength = 32;

KeychainSetting item() {
    return KeychainSetting("lockPasscode");
}

// The stored hash's fields, or nothing when the record is not one this version can check.
struct Record {
    unsigned iterations;
    pf::Value::Data salt, hash;
};

std::optional<Record> readRecord(const pf::Value::Data& bytes) {
    std::optional<pf::Value> record = pf::PropertyList::read(bytes);
    if (!record) {
        return std::nullopt;
    }
    const pf::Value& r = *record;
    std::optional<int64_t> iterations = r["iterations"].integer();
    const pf::Value::Data* salt = r["salt"].data();
    const pf::Value::Data* hash = r["hash"].data();
    // The upper limit keeps the count within unsigned, so the cast below loses nothing: 100000
    // passes, while 0 and 100000001 are refused. An empty hash is refused because a derivation of
    // length zero could equal it for any passcode.
    if (!r["algorithm"].string() || *r["algorithm"].string() != kAlgorithm || !iterations ||
        *iterations <= 0 || *iterations > 100000000 || !salt || !hash || hash->empty()) {
        return std::nullopt;
    }
    return Record{static_cast<unsigned>(*iterations), *salt, *hash};
}

}  // namespace

PasscodeHash::State PasscodeHash::state() {
    pf::Value::Data bytes;
    switch (item().lookup(&bytes)) {
        case KeychainSetting::Lookup::Missing:
            return State::None;
        case KeychainSetting::Lookup::Unreadable:
            return State::KeychainUnreadable;
        case KeychainSetting::Lookup::Found:
            break;
    }
    // Stored means only that the fields can be used; no passcode is tried here.
    return readRecord(bytes) ? State::Stored : State::Unknown;
}

// A failure in any step before setData leaves the earlier item as it was.
bool PasscodeHash::store(const std::string& passcode) {
    std::optional<pf::Bytes> salt = pf::randomBytes(kSaltLength);
    if (!salt) {
        return false;
    }
    std::optional<pf::Bytes> hash =
        pf::PBKDF2HMACSHA256(pf::bytesOf(passcode), *salt, kIterations, kHashLength);
    if (!hash) {
        return false;
    }
    pf::Value::Dictionary record{{"algorithm", pf::Value(kAlgorithm)},
                                 {"iterations", pf::Value(static_cast<int64_t>(kIterations))},
                                 {"salt", pf::Value(pf::Value::Data(salt->begin(), salt->end()))},
                                 {"hash", pf::Value(pf::Value::Data(hash->begin(), hash->end()))}};
    std::optional<pf::Value::Data> bytes = pf::PropertyList::writeBinary(pf::Value(record));
    return bytes && item().setData(*bytes);
}

bool PasscodeHash::remove() {
    return item().remove();
}

bool PasscodeHash::matches(const std::string& passcode) {
    std::optional<pf::Value::Data> bytes = item().data();
    std::optional<Record> record = bytes ? readRecord(*bytes) : std::nullopt;
    if (!record) {
        return false;
    }
    // Count and length come from the record, not from the constants above, so hashes made before a
    // change of kIterations or kHashLength can still be checked.
    std::optional<pf::Bytes> derived = pf::PBKDF2HMACSHA256(
        pf::bytesOf(passcode), record->salt, record->iterations, record->hash.size());
    return derived && pf::constantTimeEquals(*derived, record->hash);
}

// DBMetadata from JSON and to and from its archive.
#include "dropbox/Classes/DBMetadata.h"

#include "dropbox/Classes/DBMetadataDate.h"

namespace {

// A missing key and a value of another type both give nullopt, so one odd field does not reject
// the whole record.
std::optional<std::string> metadataString(const DBJsonValue& dictionary, std::string_view key) {
    const DBJsonValue* value = dictionary.find(key);
    const std::string* string = value ? value->string() : nullptr;
    return string ? std::optional<std::string>(*string) : std::nullopt;
}

std::optional<pf::Date> jsonDate(const DBJsonValue& dictionary, std::string_view key) {
    std::optional<std::string> text = metadataString(dictionary, key);
    return text ? DBMetadataParseDate(*text) : std::nullopt;
}

// A missing key reads as false here and as 0 in jsonInt64, so the record cannot tell an absent
// flag or number from a real false or 0.
bool jsonBool(const DBJsonValue& dictionary, std::string_view key) {
    const DBJsonValue* value = dictionary.find(key);
    return value && value->boolValue();
}

int64_t jsonInt64(const DBJsonValue& dictionary, std::string_view key) {
    const DBJsonValue* value = dictionary.find(key);
    return value ? value->int64Value() : 0;
}

std::optional<std::string> archivedString(const pf::Value::Dictionary& coder,
                                          std::string_view key) {
    auto it = coder.find(key);
    const std::string* string = it == coder.end() ? nullptr : it->second.string();
    return string ? std::optional<std::string>(*string) : std::nullopt;
}

// Shared reader for flags and numbers: read is the pf::Value accessor to apply, such as
// &pf::Value::integer. A missing key and a value the accessor cannot read both give absent.
template <typename T>
T archived(const pf::Value::Dictionary& coder, std::string_view key,
           std::optional<T> (pf::Value::*read)() const, T absent) {
    auto it = coder.find(key);
    return it == coder.end() ? absent : (it->second.*read)().value_or(absent);
}

// An unset string writes no key at all, so archivedString gives nullopt again and unset stays
// distinct from empty.
void encodeString(pf::Value::Dictionary& coder, const char* key,
                  const std::optional<std::string>& value) {
    if (value) {
        coder[key] = *value;
    }
}

}  // namespace

pf::DateFormatter& DBMetadata::dateFormatter() {
    // One formatter per thread, built on its first call, so no lock is needed. The reference must
    // not be handed to another thread, and a change to its settings would affect later calls on
    // the same thread.
    thread_local pf::DateFormatter formatter = [] {
        pf::DateFormatter f("EEE, dd MMM yyyy HH:mm:ss Z");
        // The fixed locale makes English day and month names, as in "Sat, 21 Aug 2010 22:31:20
        // +0000", parse the same whatever the user's language.
        f.setLocale(pf::Locale("en_US_POSIX"));
        return f;
    }();
    return formatter;
}

// Only a value that is not an object fails. Within an object, missing or mistyped fields fall back
// to unset, false or 0.
std::shared_ptr<const DBMetadata> DBMetadata::initWithDictionary(const DBJsonValue& dictionary) {
    if (!dictionary.object()) {
        return nullptr;
    }
    std::shared_ptr<DBMetadata> m(new DBMetadata());
    m->thumbnailExists_ = jsonBool(dictionary, "thumb_exists");
    m->totalBytes_ = jsonInt64(dictionary, "bytes");
    m->lastModifiedDate_ = jsonDate(dictionary, "modified");
    m->clientMtime_ = jsonDate(dictionary, "client_mtime");
    m->path_ = metadataString(dictionary, "path");
    m->isDirectory_ = jsonBool(dictionary, "is_dir");
    if (const DBJsonValue* contents = dictionary.find("contents"); contents && contents->array()) {
        // Created even for an empty array, so a folder listed as empty differs from one whose
        // contents were not sent, where contents_ stays unset.
        m->contents_.emplace();
        for (const DBJsonValue& child : *contents->array()) {
            // Elements that are not objects describe nothing; they are left out.
            if (auto record = initWithDictionary(child)) {
                m->contents_->push_back(std::move(record));
            }
        }
    }
    m->hash_ = metadataString(dictionary, "hash");
    m->humanReadableSize_ = metadataString(dictionary, "size");
    m->root_ = metadataString(dictionary, "root");
    m->icon_ = metadataString(dictionary, "icon");
    m->rev_ = metadataString(dictionary, "rev");
    m->revision_ = jsonInt64(dictionary, "revision");
    m->isDeleted_ = jsonBool(dictionary, "is_deleted");
    // The file name is not a JSON field; it is computed from path_, so this must follow the
    // assignment of path_.
    m->deriveFilename();
    return m;
}

// Uses the archive's own key names, which differ from the JSON ones: "totalBytes" here, "bytes"
// there. Any dictionary gives a record, even an empty one, so the result is never nullptr. The
// keys must stay in step with encodeWithCoder, or existing archives lose those fields.
std::shared_ptr<const DBMetadata> DBMetadata::initWithCoder(const pf::Value::Dictionary& coder) {
    std::shared_ptr<DBMetadata> m(new DBMetadata());
    m->thumbnailExists_ = archived(coder, "thumbnailExists", &pf::Value::boolean, false);
    m->totalBytes_ = archived(coder, "totalBytes", &pf::Value::integer, int64_t{0});
    if (auto it = coder.find("lastModifiedDate"); it != coder.end()) {
        m->lastModifiedDate_ = it->second.date();
    }
    if (auto it = coder.find("clientMtime"); it != coder.end()) {
        m->clientMtime_ = it->second.date();
    }
    m->path_ = archivedString(coder, "path");
    m->isDirectory_ = archived(coder, "isDirectory", &pf::Value::boolean, false);
    if (auto it = coder.find("contents"); it != coder.end() && it->second.array()) {
        m->contents_.emplace();
        for (const pf::Value& child : *it->second.array()) {
            if (child.dictionary()) {
                // Children are read recursively; the push needs no null test because this method
                // always returns a record.
                m->contents_->push_back(initWithCoder(*child.dictionary()));
            }
        }
    }
    m->hash_ = archivedString(coder, "hash");
    m->humanReadableSize_ = archivedString(coder, "humanReadableSize");
    m->root_ = archivedString(coder, "root");
    m->icon_ = archivedString(coder, "icon");
    m->rev_ = archivedString(coder, "rev");
    m->revision_ = archived(coder, "revision", &pf::Value::integer, int64_t{0});
    m->isDeleted_ = archived(coder, "isDeleted", &pf::Value::boolean, false);
    m->deriveFilename();
    return m;
}

// Flags and numbers are always written, while unset optionals are skipped. The file name is not
// stored, since initWithCoder derives it again from the path.
void DBMetadata::encodeWithCoder(pf::Value::Dictionary& coder) const {
    coder["thumbnailExists"] = thumbnailExists_;
    coder["totalBytes"] = totalBytes_;
    if (lastModifiedDate_) {
        coder["lastModifiedDate"] = *lastModifiedDate_;
    }
    if (clientMtime_) {
        coder["clientMtime"] = *clientMtime_;
    }
    encodeString(coder, "path", path_);
    coder["isDirectory"] = isDirectory_;
    // An empty list is written as an empty array, which keeps known-empty apart from unknown after
    // a round trip.
    if (contents_) {
        pf::Value::Array children;
        for (const auto& child : *contents_) {
            pf::Value::Dictionary archive;
            // Relies on contents_ holding no null records; both initializers keep to that.
            child->encodeWithCoder(archive);
            children.emplace_back(std::move(archive));
        }
        coder["contents"] = std::move(children);
    }
    encodeString(coder, "hash", hash_);
    encodeString(coder, "humanReadableSize", humanReadableSize_);
    encodeString(coder, "root", root_);
    encodeString(coder, "icon", icon_);
    encodeString(coder, "rev", rev_);
    coder["revision"] = revision_;
    coder["isDeleted"] = isDeleted_;
}

// Takes the last path component: "/Photos/a.jpg" gives "a.jpg" and "/Photos/" gives "Photos". The
// root "/" stays "/", and a missing path gives an empty name.
void DBMetadata::deriveFilename() {
    std::string_view p = path_ ? std::string_view(*path_) : std::string_view();
    // Stops at one character so that the root path is not stripped to nothing.
    while (p.size() > 1 && p.back() == '/') {
        p.remove_suffix(1);
    }
    // The size test keeps "/" whole; otherwise its only slash would be found and the name would be
    // empty.
    size_t slash = p.size() > 1 ? p.rfind('/') : std::string_view::npos;
    filename_ = std::string(slash == std::string_view::npos ? p : p.substr(slash + 1));
}

// Compares rev_ alone, so records with equal revisions match even if other fields differ. A record
// without a revision equals only itself, and nullptr gives false.
bool DBMetadata::isEqual(const DBMetadata* other) const {
    if (other == this) {
        return true;
    }
    return other && rev_ && other->rev_ && *rev_ == *other->rev_;
}

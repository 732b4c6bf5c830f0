/*
 * Packs identifiers into one byte string and finds them by binary search over a parallel list of
 * docids. Loading empties everything first and sets the version last, so a failed load matches no
 * version. Each kept row adds one docid and one end offset, which keeps the two lists in step.
 */
#include "VLCore/Model/VLSearchIdentifierCache.h"

#include <algorithm>
#include <limits>

std::optional<std::uint32_t> VLSearchIdentifierCache::dataVersion(sqlite3* db) {
    unsigned int version = 0;
    if (!db || sqlite3_file_control(db, "main", SQLITE_FCNTL_DATA_VERSION, &version) != SQLITE_OK) {
        return std::nullopt;
    }
    return version;
}

void VLSearchIdentifierCache::clear() {
    version_.reset();
    docids_.clear();
    ends_.clear();
    bytes_.clear();
}

bool VLSearchIdentifierCache::load(sqlite3_stmt* allRows, std::uint32_t version) {
    clear();
    int result;
    while ((result = sqlite3_step(allRows)) == SQLITE_ROW) {
        if (sqlite3_column_type(allRows, 1) == SQLITE_NULL) {
            continue;  // a row without an identifier gives none, as a read from the file
        }
        const auto* text = reinterpret_cast<const char*>(sqlite3_column_text(allRows, 1));
        std::int64_t docid = sqlite3_column_int64(allRows, 0);
        if (!docids_.empty() && docid <= docids_.back()) {
            clear();  // not in the order the lookups below rely on
            return false;
        }
        bytes_.append(text, static_cast<std::size_t>(sqlite3_column_bytes(allRows, 1)));
        // End offsets are stored in 32 bits; a larger total would wrap and cut wrong slices.
        if (bytes_.size() > std::numeric_limits<std::uint32_t>::max()) {
            clear();
            return false;
        }
        docids_.push_back(docid);
        ends_.push_back(static_cast<std::uint32_t>(bytes_.size()));
    }
    sqlite3_reset(allRows);
    // Any other result means a partial read, whose missing identifiers would look like docids
    // without one.
    if (result != SQLITE_DONE) {
        clear();
        return false;
    }
    version_ = version;
    return true;
}

void VLSearchIdentifierCache::appendIdentifiers(const std::vector<std::int64_t>& docids,
                                                std::vector<std::string>& identifiers) const {
    identifiers.reserve(identifiers.size() + docids.size());
    auto next = docids_.begin();
    for (std::int64_t docid : docids) {
        // Both lists ascend, so each search resumes where the last one stopped.
        next = std::lower_bound(next, docids_.end(), docid);
        if (next == docids_.end()) {
            return;
        }
        if (*next != docid) {
            continue;
        }
        const auto i = static_cast<std::size_t>(next - docids_.begin());
        // With "ab" and "cde" stored, ends_ is {2, 5}: i = 1 begins at 2 and takes 3 bytes.
        const std::uint32_t begin = i == 0 ? 0 : ends_[i - 1];
        identifiers.emplace_back(bytes_, begin, ends_[i] - begin);
        ++next;
    }
}

// VLSearchIdentifierCache: every (docid, identifier) pair of a full-text index file, as one
// connection read them, with the file's data version at that read. A search then finds its
// hits' identifiers in memory instead of reading them from the file each keystroke.
#pragma once

#include <sqlite3.h>

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

class VLSearchIdentifierCache {
  public:
    // The version of the main database's data that `db`'s open read transaction sees; it moves
    // on every commit, the connection's own and others'. nullopt when SQLite cannot tell.
    static std::optional<std::uint32_t> dataVersion(sqlite3* db);

    // Whether the pairs are those of the file at `version`.
    bool holds(std::uint32_t version) const { return version_ && *version_ == version; }

    // Reads every pair that `allRows` (docid, identifier; ascending docids) steps through, as
    // of `version`. False (and empty) when the read fails.
    bool load(sqlite3_stmt* allRows, std::uint32_t version);

    // Appends the identifiers of `docids` (ascending, distinct) in that order; docids without
    // an identifier are left out.
    void appendIdentifiers(const std::vector<std::int64_t>& docids,
                           std::vector<std::string>& identifiers) const;

  private:
    void clear();

    std::optional<std::uint32_t> version_;
    std::vector<std::int64_t> docids_;  // ascending
    std::vector<std::uint32_t> ends_;   // end of each identifier in bytes_
    std::string bytes_;                 // the identifiers, back to back
};

// VLSearchIndex: the journal's full-text index, one FTS4 row per entry (identifier, Markdown
// text, modification date) in "indexes/fts.db". Not thread-safe: share one through
// VLSearchIndexQueue; a search opens an index of its own.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/foundation/Date.h"
#include "platform/foundation/Error.h"
#include "platform/foundation/Range.h"
#include "platform/foundation/URL.h"
#include "sqldb/src/SQLDatabase.h"

class VLSearchIndex {
  public:
    // The table options: the unicode61 tokenizer and prefix indexes of 2 and 4 characters.
    static std::string paramString();
    // "indexes/fts.db" under the current container's application-support folder.
    static pf::URL defaultIndexFileURL();

    // Opens `db` and creates the table (after dropping it when asked). The connection stays
    // open. The file is put in write-ahead-log mode so that searches never wait for writers.
    static bool prepareDatabase(SQLDatabase& db, bool dropExisting, pf::Error* error);
    // The same on a connection of its own to the file, which is made (with its folder) when
    // missing.
    static bool prepareIndexAtFileURL(const pf::URL& indexFileURL, bool dropExisting,
                                      pf::Error* error);

    // Makes every word outside double quotes a prefix query: dog "big cat" fi ->
    // dog* "big cat" fi*.
    static std::string stringByAppendingPrefixCharToTokensInSearchString(
        std::string_view searchString);
    // Makes only the word that ends at `currentPos` (UTF-16 units, clamped to the end) a prefix
    // query; anything else comes back unchanged.
    static std::string stringByAppendingPrefixCharToCurrentTokenInSearchString(
        std::string_view searchString, std::size_t currentPos);

    // An index on a file of its own (a file URL); opened by openAndReturnError.
    explicit VLSearchIndex(const pf::URL& indexFileURL);
    // An index on a connection someone else owns and keeps open (a queue's).
    explicit VLSearchIndex(std::shared_ptr<SQLDatabase> db);
    static std::shared_ptr<VLSearchIndex> initWithIndexFileURL(const pf::URL& indexFileURL);
    static std::shared_ptr<VLSearchIndex> initWithDatabase(std::shared_ptr<SQLDatabase> db);
    ~VLSearchIndex();
    VLSearchIndex(const VLSearchIndex&) = delete;
    VLSearchIndex& operator=(const VLSearchIndex&) = delete;

    const pf::URL& indexFileURL() const { return indexFileURL_; }
    const std::shared_ptr<SQLDatabase>& db() const { return db_; }

    bool openAndReturnError(pf::Error* error);
    bool closeAndReturnError(pf::Error* error);

    // Identifiers of the entries whose text matches the FTS query, in index order. A query
    // that fails (malformed) finds nothing.
    std::vector<std::string> uuidsForSearchString(std::string_view searchString);

    // The matching part of one entry's text, without markers, and the UTF-16 ranges of the
    // matched words in it; nullopt when the entry has no match.
    std::optional<std::string> snippetForEntryID(std::string_view entryID,
                                                 std::string_view searchString,
                                                 std::vector<pf::Range>* highlightRanges,
                                                 int snippetLength = -15);

    // The text of a snippet without its match markers, and the UTF-16 ranges of the marked
    // parts in it (a marked part may span lines).
    static std::string stringByRemovingMatchMarkers(std::string_view markedSnippet,
                                                    std::vector<pf::Range>* highlightRanges);

    // Inserts or rewrites the entry's row; writes nothing when the stored date equals
    // `lastModified` (a missing date always writes).
    bool updateEntryWithID(std::string_view entryID, std::string_view entryText,
                           std::optional<pf::Date> lastModified, pf::Error* error);
    // Deleting an identifier that has no row succeeds.
    bool deleteEntryWithID(std::string_view entryID, pf::Error* error);

    // One change of a batch: the entry's new text and date, or its removal (no text).
    struct EntryChange {
        std::string entryID;
        std::optional<std::string> text;
        std::optional<pf::Date> modified;
    };
    // Applies `changes` in order in one transaction, with the outcome of the calls above made
    // one by one (a change that fails is left out); rows new to the index go in with one
    // statement. False when the transaction could not be committed.
    bool applyChanges(const std::vector<EntryChange>& changes, pf::Error* error);
    // Merges the index segments, then compacts the file.
    bool optimizeAndReturnError(pf::Error* error);

    std::string description() const;

  private:
    // Runs `work` inside a transaction of its own (a savepoint when one is already open);
    // commits when it answers true, else rolls back and fills `error`.
    template <typename Work>
    bool inWriteTransaction(pf::Error* error, Work&& work);
    // Writes changes[first, last) (texts for distinct entries): rows already present one by
    // one, all others from a staging table in one statement.
    bool writeStaged(const std::vector<EntryChange>& changes, size_t first, size_t last);
    // The identifiers among those staged that already have a row; nullopt on failure.
    std::optional<std::vector<std::int64_t>> stagedRowsAlreadyIndexed();
    // The docids of the rows matching the FTS query, in the engine's order; nullopt when the
    // query fails.
    std::optional<std::vector<std::int64_t>> matchingDocids(std::string_view searchString);
    // Appends the identifiers of `docids` (ascending, distinct) in that order.
    void identifiersForDocids(const std::vector<std::int64_t>& docids,
                              std::vector<std::string>& uuids);

    pf::URL indexFileURL_;
    std::shared_ptr<SQLDatabase> db_;
    bool ownsDatabase_;
};

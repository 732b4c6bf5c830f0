#include "VLCore/Model/VLSearchIndex.h"

#include <unicode/uchar.h>
#include <unicode/utf8.h>

#include <algorithm>
#include <cctype>
#include <cstdint>
#include <cstdio>
#include <unordered_set>

#include "VLCore/Model/VLSearchConnectionCache.h"
#include "platform/foundation/Container.h"
#include "platform/foundation/FileManager.h"
#include "platform/foundation/Log.h"
#include "platform/foundation/UTF16.h"

namespace {

constexpr std::string_view kMatchOpen = "<_fts_match_>";
constexpr std::string_view kMatchClose = "</_fts_match_>";

std::string pathOf(const pf::URL& url) {
    return url.isEmpty() ? std::string() : url.path();
}

// The code point starting at `offset` (decoding forward) or ending there (backward).
UChar32 codePointAt(std::string_view text, std::size_t offset) {
    UChar32 c;
    int32_t i = static_cast<int32_t>(offset);
    U8_NEXT(reinterpret_cast<const uint8_t*>(text.data()), i, static_cast<int32_t>(text.size()), c);
    return c;
}

UChar32 codePointBefore(std::string_view text, std::size_t offset) {
    UChar32 c;
    int32_t i = static_cast<int32_t>(offset);
    U8_PREV(reinterpret_cast<const uint8_t*>(text.data()), 0, i, c);
    return c;
}

bool isBlank(UChar32 c) {
    return c >= 0 && u_isUWhiteSpace(c);
}

// Appends "*" to every run of non-blank characters in `piece`.
std::string appendPrefixCharToWords(std::string_view piece) {
    std::string result;
    result.reserve(piece.size() + 8);
    bool inWord = false;
    std::size_t offset = 0;
    while (offset < piece.size()) {
        std::size_t start = offset;
        UChar32 c;
        int32_t i = static_cast<int32_t>(offset);
        U8_NEXT(reinterpret_cast<const uint8_t*>(piece.data()), i,
                static_cast<int32_t>(piece.size()), c);
        offset = static_cast<std::size_t>(i);
        bool blank = isBlank(c);
        if (blank && inWord) {
            result += '*';
        }
        inWord = !blank;
        result.append(piece.substr(start, offset - start));
    }
    if (inWord) {
        result += '*';
    }
    return result;
}

// How one identifier's row is found. The identifier is only ever a bound value: an exact
// comparison picks the row, and a full-text phrase made of its words (no operators, no
// quotes) lets the index narrow the search first. Identifiers without a letter or digit
// in ASCII may have no word the tokenizer keeps, so they are compared row by row.
struct EntryIDLookup {
    const char* condition;
    SQLDatabase::Arguments arguments;
};

EntryIDLookup lookupFor(std::string_view entryID) {
    std::string phrase = "\"";
    bool hasWord = false;
    for (char c : entryID) {
        unsigned char byte = static_cast<unsigned char>(c);
        bool asciiAlnum = byte < 0x80 && std::isalnum(byte);
        hasWord = hasWord || asciiAlnum;
        // ASCII punctuation separates words for the tokenizer anyway; dropping it removes
        // every character the query syntax could read as an operator.
        phrase += (byte < 0x80 && !asciiAlnum) ? ' ' : c;
    }
    phrase += '"';
    if (!hasWord) {
        return {"entry_id = ?", {std::string(entryID)}};
    }
    return {"entry_id MATCH ? AND entry_id = ?", {phrase, std::string(entryID)}};
}

// The table keeps each row's columns together, so reading the identifiers of thousands of
// hits reads every hit's whole text. This index holds only (docid, identifier): SQLite keeps
// it in step with every write, and a search reads its identifiers from it instead.
#define VL_IDENTIFIER_INDEX_NAME "entries_docid_entry_id"
constexpr const char* kIdentifierIndex = VL_IDENTIFIER_INDEX_NAME;
constexpr const char* kCreateIdentifierIndex =
    "CREATE INDEX IF NOT EXISTS " VL_IDENTIFIER_INDEX_NAME
    " ON entries_content(docid, c0entry_id);";
// The hits' identifiers from that index: an ordered walk over the span of docids, or a
// lookup of one docid.
constexpr const char* kIdentifierWalk =
    "SELECT docid, c0entry_id FROM entries_content INDEXED BY " VL_IDENTIFIER_INDEX_NAME
    " WHERE docid BETWEEN ? AND ? ORDER BY docid;";
constexpr const char* kIdentifierLookup =
    "SELECT docid, c0entry_id FROM entries_content INDEXED BY " VL_IDENTIFIER_INDEX_NAME
    " WHERE docid = ?;";
#undef VL_IDENTIFIER_INDEX_NAME

// One statement on the connection's handle, stepped and reset once per hit without the
// layer's per-call result sets.
class IdentifierStatement {
  public:
    IdentifierStatement(sqlite3* db, const char* sql) {
        if (db && sqlite3_prepare_v2(db, sql, -1, &statement_, nullptr) != SQLITE_OK) {
            sqlite3_finalize(statement_);
            statement_ = nullptr;
        }
    }
    ~IdentifierStatement() { sqlite3_finalize(statement_); }
    IdentifierStatement(const IdentifierStatement&) = delete;
    IdentifierStatement& operator=(const IdentifierStatement&) = delete;
    explicit operator bool() const { return statement_ != nullptr; }
    operator sqlite3_stmt*() const { return statement_; }

  private:
    sqlite3_stmt* statement_ = nullptr;
};

// Texts of a batch wait here until one statement moves them into the index.
constexpr const char* kCreateStaging =
    "CREATE TEMP TABLE IF NOT EXISTS staged_entries(entry_id, text, modified_date);";

std::string errorText(const pf::Error& error) {
    return error.debugDescription();
}

}  // namespace

// MARK: Schema

std::string VLSearchIndex::paramString() {
    const std::string tokenize = "tokenize=unicode61";
    const std::string prefix = "prefix=\"2,4\"";
    return tokenize + ", " + prefix;
}

pf::URL VLSearchIndex::defaultIndexFileURL() {
    std::string folder = pf::Container::current()->applicationSupportPath() + "/indexes";
    return pf::URL::fileURL(folder + "/fts.db");
}

bool VLSearchIndex::prepareDatabase(SQLDatabase& db, bool dropExisting, pf::Error* error) {
    std::string path = db.databasePath().value_or(":memory:");
    auto fail = [&](const char* message) {
        pf::Error last = db.lastError();
        pf::log(message, path.c_str(), errorText(last).c_str());
        if (db.inTransaction()) {
            db.rollback();
        }
        return pf::setError(error, last);
    };
    if (!db.open()) {
        return fail("Failed to open search DB at path %s - %s");
    }
    // Readers keep their snapshot while a writer commits, so a search on the main thread
    // never waits on the writers' queue. An in-memory file just stays as it is.
    if (auto rs = db.executeQuery("PRAGMA journal_mode=WAL")) {
        rs->next();
        rs->close();
    }
    if (!db.beginTransaction()) {
        return fail("Failed to create schema for search DB at path %s - %s");
    }
    if (dropExisting && !db.executeUpdate("DROP TABLE IF EXISTS entries;")) {
        return fail("Failed to drop table for search DB at path %s - %s");
    }
    std::string create =
        "CREATE VIRTUAL TABLE IF NOT EXISTS entries USING fts4(entry_id, "
        "text, modified_date, " +
        paramString() + ");";
    if (!db.executeUpdate(create) || !db.commit()) {
        return fail("Failed to create schema for search DB at path %s - %s");
    }
    // Only a speed-up: a build of SQLite that refuses indexes on the table's storage still
    // searches, through the table itself.
    if (!db.executeUpdate(kCreateIdentifierIndex)) {
        pf::log("Failed to index identifiers of search DB at path %s - %s", path.c_str(),
                errorText(db.lastError()).c_str());
    }
    return true;
}

bool VLSearchIndex::prepareIndexAtFileURL(const pf::URL& indexFileURL, bool dropExisting,
                                          pf::Error* error) {
    PF_ASSERT_PARAM(indexFileURL.isFileURL());
    std::string folder = indexFileURL.deletingLastPathComponent().path();
    if (!pf::FileManager::isDirectory(folder) &&
        !pf::FileManager::createDirectory(folder, true, error)) {
        pf::log("Failed to open search DB at path %s - %s", indexFileURL.path().c_str(),
                "cannot create its folder");
        return false;
    }
    SQLDatabase db(indexFileURL.path());
    return prepareDatabase(db, dropExisting, error);
}

// MARK: Query rewriting

std::string VLSearchIndex::stringByAppendingPrefixCharToTokensInSearchString(
    std::string_view searchString) {
    std::string result;
    std::size_t pieceStart = 0;
    bool insideQuotes = false;
    for (;;) {
        std::size_t quote = searchString.find('"', pieceStart);
        std::string_view piece =
            searchString.substr(pieceStart, quote == std::string_view::npos ? std::string_view::npos
                                                                            : quote - pieceStart);
        result += insideQuotes ? std::string(piece) : appendPrefixCharToWords(piece);
        if (quote == std::string_view::npos) {
            return result;
        }
        result += '"';
        pieceStart = quote + 1;
        insideQuotes = !insideQuotes;
    }
}

std::string VLSearchIndex::stringByAppendingPrefixCharToCurrentTokenInSearchString(
    std::string_view searchString, std::size_t currentPos) {
    std::size_t offset =
        pf::UTF16::byteOffset(searchString, currentPos).value_or(searchString.size());
    std::string result(searchString);
    if (offset == 0 || isBlank(codePointBefore(searchString, offset))) {
        return result;
    }
    if (offset < searchString.size() && !isBlank(codePointAt(searchString, offset))) {
        return result;
    }
    result.insert(offset, "*");
    return result;
}

// MARK: Lifecycle

VLSearchIndex::VLSearchIndex(const pf::URL& indexFileURL)
    : indexFileURL_(indexFileURL), ownsDatabase_(true) {
    PF_ASSERT_PARAM(indexFileURL.isFileURL());
}

VLSearchIndex::VLSearchIndex(std::shared_ptr<SQLDatabase> db)
    : db_(std::move(db)), ownsDatabase_(false) {
    PF_ASSERT_PARAM(db_ != nullptr);
    if (db_->databasePath()) {
        indexFileURL_ = pf::URL::fileURL(*db_->databasePath());
    }
}

std::shared_ptr<VLSearchIndex> VLSearchIndex::initWithIndexFileURL(const pf::URL& indexFileURL) {
    return std::make_shared<VLSearchIndex>(indexFileURL);
}

std::shared_ptr<VLSearchIndex> VLSearchIndex::initWithDatabase(std::shared_ptr<SQLDatabase> db) {
    return std::make_shared<VLSearchIndex>(std::move(db));
}

VLSearchIndex::~VLSearchIndex() {
    // A borrowed connection belongs to its queue, which closes it.
    if (ownsDatabase_) {
        closeAndReturnError(nullptr);
    }
}

bool VLSearchIndex::openAndReturnError(pf::Error* error) {
    if (db_) {
        return true;
    }
    if (auto idle = VLSearchConnectionCache::shared().take(pathOf(indexFileURL_))) {
        db_ = std::move(idle);
        ownsDatabase_ = true;
        return true;
    }
    auto db = SQLDatabase::databaseWithPath(pathOf(indexFileURL_));
    // Serialized: a new search may run on its queue while the main thread still reads the
    // last one's snippets through this connection.
    if (!db->open()) {
        pf::Error last = db->lastError();
        pf::log("Failed to open search DB at path %s - %s", pathOf(indexFileURL_).c_str(),
                errorText(last).c_str());
        // Nothing is kept, so that a later call tries again.
        return pf::setError(error, last);
    }
    // A search reads one stored identifier per hit, scattered over the whole file: mapping the
    // file lets a fresh connection read them from the page cache instead of copying each page.
    if (auto rs = db->executeQuery("PRAGMA mmap_size=268435456")) {
        while (rs->next()) {
        }
        rs->close();
    }
    db_ = std::move(db);
    ownsDatabase_ = true;
    return true;
}

bool VLSearchIndex::closeAndReturnError(pf::Error* error) {
    if (!db_) {
        return true;
    }
    // Kept open for the next index on this file (the next keystroke's search).
    if (ownsDatabase_ && VLSearchConnectionCache::shared().keep(db_, pathOf(indexFileURL_))) {
        db_.reset();
        return true;
    }
    if (!db_->close()) {
        pf::Error last = db_->lastError();
        pf::log("Failed to close search DB at path %s - %s", pathOf(indexFileURL_).c_str(),
                errorText(last).c_str());
        return pf::setError(error, last);
    }
    db_.reset();
    return true;
}

std::string VLSearchIndex::description() const {
    char base[48];
    std::snprintf(base, sizeof base, "<VLSearchIndex: %p>", static_cast<const void*>(this));
    return std::string(base) + " (path:" + pathOf(indexFileURL_) + ")";
}

// MARK: Queries

std::vector<std::string> VLSearchIndex::uuidsForSearchString(std::string_view searchString) {
    std::vector<std::string> uuids;
    if (!db_) {
        return uuids;
    }
    // Same rows in the same (docid) order; a file prepared elsewhere may lack the index.
    bool indexed = db_->intForQuery(
                       "SELECT count(*) FROM sqlite_master WHERE type = 'index' "
                       "AND name = ?",
                       std::string(kIdentifierIndex)) == 1;
    if (!indexed) {
        auto rs = db_->executeQuery("SELECT entry_id FROM entries WHERE text MATCH ?;",
                                    std::string(searchString));
        while (rs && rs->next()) {
            if (std::optional<std::string> uuid = rs->stringForColumnIndex(0)) {
                uuids.push_back(std::move(*uuid));
            }
        }
        return uuids;
    }
    // Both reads see one state of the file, as a single statement would, even while a writer
    // commits between them.
    const bool ownSnapshot = !db_->inTransaction() && db_->beginDeferredTransaction();
    // One hold of the connection's lock for all the steps and column reads below, each of
    // which would otherwise take and give it back.
    sqlite3_mutex* connectionLock = sqlite3_db_mutex(db_->sqliteHandle());
    sqlite3_mutex_enter(connectionLock);
    std::optional<std::vector<std::int64_t>> docids = matchingDocids(searchString);
    if (docids && !docids->empty()) {
        if (!std::is_sorted(docids->begin(), docids->end())) {
            std::sort(docids->begin(), docids->end());
        }
        docids->erase(std::unique(docids->begin(), docids->end()), docids->end());
        identifiersForDocids(*docids, uuids);
    }
    sqlite3_mutex_leave(connectionLock);
    if (ownSnapshot) {
        db_->commit();
    }
    return uuids;
}

std::optional<std::vector<std::int64_t>> VLSearchIndex::matchingDocids(
    std::string_view searchString) {
    // Stepped on the handle directly: one hit costs a step and a column read, not the
    // layer's per-row bookkeeping. A busy file on the first step (a writer holds it) goes
    // through the layer, which waits and retries.
    IdentifierStatement statement(db_->sqliteHandle(),
                                  "SELECT docid FROM entries WHERE text MATCH ?;");
    if (statement) {
        sqlite3_bind_text(statement, 1, searchString.data(), static_cast<int>(searchString.size()),
                          SQLITE_STATIC);
        int result = sqlite3_step(statement);
        if (result != SQLITE_BUSY && result != SQLITE_LOCKED) {
            std::vector<std::int64_t> docids;
            for (; result == SQLITE_ROW; result = sqlite3_step(statement)) {
                docids.push_back(sqlite3_column_int64(statement, 0));
            }
            if (result != SQLITE_DONE) {
                pf::log("Error calling sqlite3_step (%d: %s) rs", result,
                        sqlite3_errmsg(db_->sqliteHandle()));
            }
            return docids;
        }
    }
    auto rs = db_->executeQuery("SELECT docid FROM entries WHERE text MATCH ?;",
                                std::string(searchString));
    if (!rs) {
        return std::nullopt;
    }
    std::vector<std::int64_t> docids;
    while (rs->next()) {
        docids.push_back(rs->longLongIntForColumnIndex(0));
    }
    return docids;
}

void VLSearchIndex::identifiersForDocids(const std::vector<std::int64_t>& docids,
                                         std::vector<std::string>& uuids) {
    uuids.reserve(docids.size());
    auto append = [&](sqlite3_stmt* statement) {
        if (sqlite3_column_type(statement, 1) != SQLITE_NULL) {
            const auto* text = reinterpret_cast<const char*>(sqlite3_column_text(statement, 1));
            uuids.emplace_back(text, static_cast<std::size_t>(sqlite3_column_bytes(statement, 1)));
        }
    };
    const std::int64_t first = docids.front(), last = docids.back();
    // Hits that fill much of their span (a common word, a short prefix) are read in one ordered
    // walk of the identifier index; scattered ones by one lookup each.
    const bool walk = static_cast<std::uint64_t>(last - first) / 8 <= docids.size();
    IdentifierStatement statement(db_->sqliteHandle(), walk ? kIdentifierWalk : kIdentifierLookup);
    if (!statement) {
        return;
    }
    if (walk) {
        sqlite3_bind_int64(statement, 1, first);
        sqlite3_bind_int64(statement, 2, last);
        auto next = docids.begin();
        while (next != docids.end() && sqlite3_step(statement) == SQLITE_ROW) {
            std::int64_t docid = sqlite3_column_int64(statement, 0);
            next = std::lower_bound(next, docids.end(), docid);
            if (next != docids.end() && *next == docid) {
                append(statement);
                ++next;
            }
        }
        return;
    }
    for (std::int64_t docid : docids) {
        sqlite3_bind_int64(statement, 1, docid);
        if (sqlite3_step(statement) == SQLITE_ROW) {
            append(statement);
        }
        sqlite3_reset(statement);
    }
}

std::optional<std::string> VLSearchIndex::snippetForEntryID(std::string_view entryID,
                                                            std::string_view searchString,
                                                            std::vector<pf::Range>* highlightRanges,
                                                            int snippetLength) {
    if (!db_) {
        return std::nullopt;
    }
    EntryIDLookup lookup = lookupFor(entryID);
    SQLDatabase::Arguments arguments{snippetLength};
    arguments.insert(arguments.end(), lookup.arguments.begin(), lookup.arguments.end());
    arguments.emplace_back(std::string(searchString));
    std::string sql =
        "SELECT snippet(entries, '<_fts_match_>', '</_fts_match_>', '\u2026', -1, ?) FROM "
        "entries WHERE rowid = (SELECT rowid FROM entries WHERE " +
        std::string(lookup.condition) + ") AND text MATCH ?;";
    auto rs = db_->executeQuery(sql, arguments);
    if (!rs || !rs->next()) {
        return std::nullopt;
    }
    std::optional<std::string> marked = rs->stringForColumnIndex(0);
    rs->close();
    if (!marked) {
        return std::nullopt;
    }

    return stringByRemovingMatchMarkers(*marked, highlightRanges);
}

std::string VLSearchIndex::stringByRemovingMatchMarkers(std::string_view marked,
                                                        std::vector<pf::Range>* highlightRanges) {
    // Markers are found by plain search, so a highlight that spans a line break counts too.
    std::string snippet;
    std::vector<pf::Range> ranges;
    std::size_t snippetUTF16Length = 0;
    std::size_t cursor = 0;
    for (;;) {
        std::size_t open = marked.find(kMatchOpen, cursor);
        if (open == std::string_view::npos) {
            break;
        }
        std::size_t innerStart = open + kMatchOpen.size();
        std::size_t close = marked.find(kMatchClose, innerStart);
        if (close == std::string_view::npos) {
            break;
        }
        std::string_view before = marked.substr(cursor, open - cursor);
        std::string_view inner = marked.substr(innerStart, close - innerStart);
        snippet += before;
        snippetUTF16Length += pf::UTF16::length(before);
        std::size_t innerLength = pf::UTF16::length(inner);
        ranges.push_back(pf::Range{snippetUTF16Length, innerLength});
        snippet += inner;
        snippetUTF16Length += innerLength;
        cursor = close + kMatchClose.size();
    }
    snippet += marked.substr(cursor);
    if (highlightRanges) {
        *highlightRanges = std::move(ranges);
    }
    return snippet;
}

// MARK: Writes

template <typename Work>
bool VLSearchIndex::inWriteTransaction(pf::Error* error, Work&& work) {
    if (!db_) {
        pf::Error notOpen;
        notOpen.domain = kSQLDatabaseErrorDomain;
        notOpen.code = SQLITE_MISUSE;
        notOpen.localizedDescription = "The search index is not open.";
        return pf::setError(error, notOpen);
    }
    // Inside a caller's transaction a savepoint gives the same all-or-nothing write.
    const bool nested = db_->inTransaction();
    const char* savePoint = "VLSearchIndexWrite";
    if (!(nested ? db_->startSavePoint(savePoint) : db_->beginTransaction())) {
        return pf::setError(error, db_->lastError());
    }
    std::optional<bool> outcome = work();  // true: keep, false: nothing to keep, nullopt: failed
    if (outcome && *outcome) {
        if (nested ? db_->releaseSavePoint(savePoint) : db_->commit()) {
            return true;
        }
    }
    pf::Error failure = db_->lastError();
    if (nested) {
        db_->rollbackToSavePoint(savePoint);
        db_->releaseSavePoint(savePoint);
    } else {
        db_->rollback();
    }
    if (outcome && !*outcome) {
        return true;
    }
    return pf::setError(error, failure);
}

bool VLSearchIndex::updateEntryWithID(std::string_view entryID, std::string_view entryText,
                                      std::optional<pf::Date> lastModified, pf::Error* error) {
    EntryIDLookup lookup = lookupFor(entryID);
    // The check and the write share one transaction, so two connections never both insert.
    return inWriteTransaction(error, [&]() -> std::optional<bool> {
        auto rs = db_->executeQuery("SELECT rowid, modified_date, text FROM entries WHERE " +
                                        std::string(lookup.condition) + ";",
                                    lookup.arguments);
        if (!rs) {
            return std::nullopt;
        }
        std::optional<std::int64_t> rowid;
        std::optional<double> storedDate;
        std::optional<std::string> storedText;
        if (rs->next()) {
            rowid = rs->longLongIntForColumnIndex(0);
            if (!rs->columnIndexIsNull(1)) {
                storedDate = rs->doubleForColumnIndex(1);
            }
            storedText = rs->stringForColumnIndex(2);
            rs->close();
        } else if (db_->hadError()) {
            return std::nullopt;
        }
        // Two saves within one tick of the file system's clock carry the same date, so the text
        // decides too. Dates compare as stored (seconds since 1970), exactly.
        if (lastModified && rowid && storedDate && *storedDate == lastModified->unixTime() &&
            storedText == entryText) {
            return false;
        }
        bool written =
            rowid ? db_->executeUpdate(
                        "UPDATE entries SET text = ?, modified_date = ? WHERE "
                        "rowid = ?;",
                        std::string(entryText), lastModified, *rowid)
                  : db_->executeUpdate(
                        "INSERT INTO entries(entry_id, text, modified_date) VALUES(?, ?, ?);",
                        std::string(entryID), std::string(entryText), lastModified);
        return written ? std::optional<bool>(true) : std::nullopt;
    });
}

bool VLSearchIndex::deleteEntryWithID(std::string_view entryID, pf::Error* error) {
    EntryIDLookup lookup = lookupFor(entryID);
    return inWriteTransaction(error, [&]() -> std::optional<bool> {
        if (!db_->executeUpdate("DELETE FROM entries WHERE " + std::string(lookup.condition) + ";",
                                lookup.arguments)) {
            return std::nullopt;
        }
        return true;
    });
}

bool VLSearchIndex::applyChanges(const std::vector<EntryChange>& changes, pf::Error* error) {
    return inWriteTransaction(error, [&]() -> std::optional<bool> {
        // Runs of texts for distinct entries are staged together; a removal, or a second
        // text for an entry of the run, ends a run so that the order of changes still holds.
        std::unordered_set<std::string_view> inRun;
        size_t first = 0;
        for (size_t i = 0; i <= changes.size(); ++i) {
            const bool end = i == changes.size();
            if (end || !changes[i].text || inRun.count(changes[i].entryID)) {
                writeStaged(changes, first, i);
                first = i;
                inRun.clear();
            }
            if (end) {
                break;
            }
            if (changes[i].text) {
                inRun.insert(changes[i].entryID);
            } else {
                deleteEntryWithID(changes[i].entryID, nullptr);
                first = i + 1;
            }
        }
        return true;
    });
}

bool VLSearchIndex::writeStaged(const std::vector<EntryChange>& changes, size_t first,
                                size_t last) {
    // Every full-text query flushes the index's pending terms into a new segment, so looking
    // each row up before writing it costs a segment per row; staging lets one statement do.
    std::vector<bool> present(last - first, false);
    auto oneByOne = [&] {
        bool written = true;
        for (size_t i = first; i < last; ++i) {
            const EntryChange& change = changes[i];
            written = (present[i - first] ||
                       updateEntryWithID(change.entryID, *change.text, change.modified, nullptr)) &&
                      written;
        }
        return written;
    };
    if (last - first < 2 || !db_->executeUpdate(kCreateStaging) ||
        !db_->executeUpdate("DELETE FROM temp.staged_entries;")) {
        return oneByOne();
    }
    for (size_t i = first; i < last; ++i) {
        const EntryChange& change = changes[i];
        if (!db_->executeUpdate(
                "INSERT INTO temp.staged_entries(rowid, entry_id, text, modified_date) "
                "VALUES(?, ?, ?, ?);",
                static_cast<std::int64_t>(i), change.entryID, *change.text, change.modified)) {
            return oneByOne();
        }
    }
    std::optional<std::vector<std::int64_t>> indexed = stagedRowsAlreadyIndexed();
    if (!indexed) {
        return oneByOne();
    }
    for (std::int64_t row : *indexed) {
        const EntryChange& change = changes[static_cast<size_t>(row)];
        updateEntryWithID(change.entryID, *change.text, change.modified, nullptr);
        present[static_cast<size_t>(row) - first] = true;
        db_->executeUpdate("DELETE FROM temp.staged_entries WHERE rowid = ?;", row);
    }
    // Rows keep the order of the changes, as they would written one by one.
    const bool inserted = db_->executeUpdate(
        "INSERT INTO entries(entry_id, text, modified_date) SELECT entry_id, text, "
        "modified_date FROM temp.staged_entries ORDER BY rowid;");
    db_->executeUpdate("DELETE FROM temp.staged_entries;");
    return inserted || oneByOne();
}

std::optional<std::vector<std::int64_t>> VLSearchIndex::stagedRowsAlreadyIndexed() {
    // Exact comparison, as the lookup of one row; the subquery reads the identifier index.
    auto rs = db_->executeQuery(
        "SELECT rowid FROM temp.staged_entries WHERE entry_id IN "
        "(SELECT c0entry_id FROM main.entries_content) ORDER BY rowid;");
    if (!rs) {
        return std::nullopt;
    }
    std::vector<std::int64_t> rows;
    while (rs->next()) {
        rows.push_back(rs->longLongIntForColumnIndex(0));
    }
    if (db_->hadError()) {
        return std::nullopt;
    }
    return rows;
}

bool VLSearchIndex::optimizeAndReturnError(pf::Error* error) {
    bool optimized = inWriteTransaction(error, [&]() -> std::optional<bool> {
        if (!db_->executeUpdate("INSERT INTO entries(entries) VALUES('optimize');")) {
            return std::nullopt;
        }
        return true;
    });
    if (!optimized) {
        return false;
    }
    if (db_->inTransaction()) {
        return true;  // a caller's transaction is open: VACUUM cannot run inside it
    }
    if (!db_->executeUpdate("VACUUM;")) {
        return pf::setError(error, db_->lastError());
    }
    // VACUUM rewrote the whole file into the write-ahead log; move it back and give the
    // space up rather than keep a log as large as the index (skipped while others read).
    if (auto rs = db_->executeQuery("PRAGMA wal_checkpoint(TRUNCATE);")) {
        rs->next();
        rs->close();
    }
    return true;
}

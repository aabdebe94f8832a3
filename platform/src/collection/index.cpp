// The stored index of a view or folder (collection/index.h).
#include "collection/index.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <condition_variable>
#include <cstring>
#include <deque>
#include <exception>
#include <iterator>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <thread>
#include <unordered_map>
#include <unordered_set>

#include "acl/enforce.h"
#include "collection/snapshot.h"
#include "core/crc32c.h"
#include "folio/formula.h"
#include "folio/ods.h"
#include "folio/os.h"
#include "folio/status.h"
#include "folio/vdb.h"
#include "folio/vix.h"
#include "formula/compute.h"
#include "storage/changes.h"
#include "storage/noteaccess.h"
#include "storage/values.h"

namespace folio::collection {

using storage::Database;

namespace {
std::atomic<size_t> g_liveRowStores{0};
// Builds read their places back from the row table, as a folder's do
// (SetPlacesReadBack).
std::atomic<bool> g_placesReadBack{false};
// The bytes of rows a build holds before it stages them (SetBuildWorkingSet).
std::atomic<size_t> g_buildWorkingSet{kBuildWorkingSet};
std::atomic<size_t> g_spilledBuilds{0};
// Numbers the staging tables of builds on one connection.
std::atomic<uint64_t> g_stageNumber{0};
} // namespace

bool SetPlacesReadBack(bool readBack) {
    return g_placesReadBack.exchange(readBack);
}

size_t SetBuildWorkingSet(size_t bytes) {
    return g_buildWorkingSet.exchange(bytes);
}

size_t SpilledBuilds() {
    return g_spilledBuilds.load();
}

RowList::Store::Store() {
    ++g_liveRowStores;
}

RowList::Store::~Store() {
    --g_liveRowStores;
}

size_t LiveRowStores() {
    return g_liveRowStores.load();
}

namespace {

const char kIndexTables[] =
    "CREATE TABLE IF NOT EXISTS vix_index (id INTEGER PRIMARY KEY, view INTEGER NOT NULL, "
    "source BLOB NOT NULL, design BLOB NOT NULL, applied INTEGER NOT NULL, built BLOB NOT NULL, "
    "rowcount INTEGER NOT NULL DEFAULT -1, entries INTEGER NOT NULL DEFAULT -1, mark BLOB NOT NULL DEFAULT x'', "
    "UNIQUE (view, source));";

// Ends the design stamp an index is stored with: the layout of its rows
// (a checksum per row, the row count kept, the case tie-break of keys, the
// rows' index by key, the places in collection order, the counted tree
// of positions, the figures of threads, categories counted by place). An
// index stored in another layout, or before there was one, is built again.
const char kRowLayout[] = "\0rows/11";

std::string StoredStamp(const ViewDesign &design) {
    return design.stamp + std::string(kRowLayout, sizeof kRowLayout - 1);
}

bool KeyLess(const RowPtr &a, const RowPtr &b) {
    return a->key < b->key;
}

// The rows of index ix live in a rowid table of their own, "vix_rows_<ix>"
// (ix is the engine's own integer, never outside text): rows of a few
// hundred bytes stay on their page (an index-organised table would spill
// them to overflow pages), and a reading scans the table in rowid order,
// which is key order after a build and nearly so after updates.
std::string RowTable(int64_t ix) {
    return "vix_rows_" + std::to_string(ix);
}

// The categories of index ix, each with its figures, in a table of its own,
// "vix_cats_<ix>": one row per category, keyed by its prefix (the key bytes
// up to the end of its level) and level, with the places below it (those of
// the threads whose main row has the category among its levels: see
// CountThread), the document entries directly in it, its subcategories
// directly below and all of them, the totals and the main documents' places
// below it (docs: what an average is over). Kept by builds and updates as
// the places are, so a category's figures are one row read.
std::string CatTable(int64_t ix) {
    return "vix_cats_" + std::to_string(ix);
}

// The places of index ix in collection order, "vix_places_<ix>": one row
// per entry a document makes (a response one under each place of its
// parent), keyed by its place (see PlaceAll), with the row it shows and its
// response level. Places sort as the collection runs, depth first.
std::string PlaceTable(int64_t ix) {
    return "vix_places_" + std::to_string(ix);
}

// The counted tree of index ix's positions, "vix_ranks_<ix>" (see Ranks).
std::string RankTable(int64_t ix) {
    return "vix_ranks_" + std::to_string(ix);
}

// The figures of index ix's threads, "vix_threads_<ix>": per place that has
// responses below it (see ThreadCounter), how many are below it and how
// many directly. Kept with the places.
std::string ThreadTable(int64_t ix) {
    return "vix_threads_" + std::to_string(ix);
}

// Makes the row table of index ix (when missing) and, with withIndexes, its
// indexes by note, by key and by parent (a build adds them after its rows:
// one sorted pass each). The index by key is not unique: keys are unique by
// construction, and a repeated one is damage a reading finds.
STATUS MakeRowTable(Database::Tables &tables, int64_t ix, bool withIndexes) {
    const std::string t = RowTable(ix);
    std::string sql = "CREATE TABLE IF NOT EXISTS " + t +
                      " (id INTEGER PRIMARY KEY, key BLOB NOT NULL, note INTEGER NOT NULL, "
                      "class INTEGER NOT NULL, unid BLOB NOT NULL, parent BLOB, meta BLOB NOT NULL, "
                      "summary BLOB NOT NULL, crc INTEGER NOT NULL);CREATE TABLE IF NOT EXISTS " +
                      CatTable(ix) +
                      " (prefix BLOB NOT NULL, level INTEGER NOT NULL, places INTEGER NOT NULL, direct "
                      "INTEGER NOT NULL, kids INTEGER NOT NULL, cats INTEGER NOT NULL, totals BLOB NOT NULL, "
                      "docs INTEGER NOT NULL, PRIMARY KEY (prefix, level)) WITHOUT ROWID;"
                      "CREATE TABLE IF NOT EXISTS " +
                      PlaceTable(ix) +
                      " (place BLOB NOT NULL PRIMARY KEY, row INTEGER NOT NULL, level INTEGER NOT NULL) "
                      "WITHOUT ROWID;CREATE TABLE IF NOT EXISTS " +
                      RankTable(ix) +
                      " (level INTEGER NOT NULL, lead BLOB NOT NULL, count INTEGER NOT NULL, width INTEGER "
                      "NOT NULL, PRIMARY KEY (level, lead)) WITHOUT ROWID;CREATE TABLE IF NOT EXISTS " +
                      ThreadTable(ix) +
                      " (place BLOB NOT NULL PRIMARY KEY, descendants INTEGER NOT NULL, children INTEGER NOT "
                      "NULL) WITHOUT ROWID;";
    if (withIndexes)
        sql += "CREATE INDEX IF NOT EXISTS " + t + "_note ON " + t + " (note);CREATE INDEX IF NOT EXISTS " +
               t + "_key ON " + t + " (key);CREATE INDEX IF NOT EXISTS " + t + "_parent ON " + t +
               " (parent) WHERE parent IS NOT NULL;CREATE INDEX IF NOT EXISTS " + t + "_unid ON " + t +
               " (unid);CREATE INDEX IF NOT EXISTS " + PlaceTable(ix) + "_row ON " + PlaceTable(ix) +
               " (row);";
    return storage::SqlStatus(storage::Exec(tables.Connection(), sql.c_str()));
}

// ---- Damage in an index's own pages ------------------------------------------
//
// The pages of an index's tables (its rows and their index by note) belong
// to nothing else in the file, so damage SQLite meets in them is the
// index's alone: derived data, made again from the notes. It is not
// recorded as the file's (a file recorded damaged takes no more writes,
// documents included), and the tables go even when they cannot be read.

// The status of an SQLite code met in a statement over an index's tables:
// damage there is ERR_VIX_INDEX_DAMAGED; anything else as the storage
// family answers it (a file that is no database recorded as damaged).
STATUS IndexCodeStatus(sqlite3 *conn, int rc) {
    if ((rc & 0xFF) == SQLITE_CORRUPT)
        return ERR_VIX_INDEX_DAMAGED;
    if ((rc & 0xFF) == SQLITE_NOTADB)
        storage::NoteFileCorrupt(conn);
    return storage::SqlStatus(rc);
}

// A statement over one index's tables. Preparing it reads the file's
// schema, whose damage is the file's.
// With a ReadContext, the statement is the one it keeps for the text (reset
// and handed back at the end), or one of its own when that one is in use.
class IndexStatement {
public:
    IndexStatement(sqlite3 *conn, const std::string &sql, ReadContext *context = nullptr) : conn_(conn) {
        if (context != nullptr) {
            stmt_ = context->Take(conn, sql, &prepareRc_);
            kept_ = stmt_ != nullptr;
        }
        if (stmt_ == nullptr && prepareRc_ == SQLITE_OK)
            prepareRc_ = sqlite3_prepare_v2(conn, sql.c_str(), -1, &stmt_, nullptr);
        if ((prepareRc_ & 0xFF) == SQLITE_CORRUPT || (prepareRc_ & 0xFF) == SQLITE_NOTADB)
            storage::NoteFileCorrupt(conn);
        if (prepareRc_ != SQLITE_OK) {
            if (!kept_)
                sqlite3_finalize(stmt_);
            stmt_ = nullptr;
            kept_ = false;
        }
    }
    ~IndexStatement() {
        if (kept_)
            Reset();
        else
            sqlite3_finalize(stmt_);
    }
    IndexStatement(const IndexStatement &) = delete;
    IndexStatement &operator=(const IndexStatement &) = delete;

    bool Ok() const { return stmt_ != nullptr; }
    STATUS Prepared() const { return storage::SqlStatus(prepareRc_); }
    IndexStatement &Bind(int index, int64_t value) {
        sqlite3_bind_int64(stmt_, index, value);
        return *this;
    }
    // The bytes are bound without a copy (an empty blob stays a blob).
    IndexStatement &BindBlob(int index, const void *data, size_t length) {
        static const char kEmpty = 0;
        sqlite3_bind_blob64(stmt_, index, length ? data : &kEmpty, length, SQLITE_STATIC);
        return *this;
    }
    IndexStatement &BindNull(int index) {
        sqlite3_bind_null(stmt_, index);
        return *this;
    }
    // Steps a statement that answers no rows.
    STATUS Run() { return NextRow(NOERROR); }
    // NOERROR on a row, noRow after the last.
    STATUS NextRow(STATUS noRow) {
        if (!stmt_)
            return Prepared();
        const int rc = sqlite3_step(stmt_);
        return rc == SQLITE_ROW ? NOERROR : rc == SQLITE_DONE ? noRow : IndexCodeStatus(conn_, rc);
    }
    void Reset() {
        sqlite3_reset(stmt_);
        sqlite3_clear_bindings(stmt_);
    }
    int64_t Int(int column) const { return sqlite3_column_int64(stmt_, column); }
    double Double(int column) const { return sqlite3_column_double(stmt_, column); }
    bool IsNull(int column) const { return sqlite3_column_type(stmt_, column) == SQLITE_NULL; }
    std::string_view Blob(int column) const {
        const void *data = sqlite3_column_blob(stmt_, column);
        const int length = sqlite3_column_bytes(stmt_, column);
        return data == nullptr || length <= 0
                   ? std::string_view()
                   : std::string_view(static_cast<const char *>(data), size_t(length));
    }

private:
    sqlite3 *conn_;
    sqlite3_stmt *stmt_ = nullptr;
    int prepareRc_ = SQLITE_OK;
    bool kept_ = false; // the context's
};

} // namespace

void ReadContext::Finalise() {
    for (const auto &[sql, stmt] : kept_)
        sqlite3_finalize(stmt);
    kept_.clear();
}

void ReadContext::Forget() {
    if (kept_.empty())
        return;
    db_.ReadTables([&](Database::Tables &) -> STATUS {
        Finalise();
        return NOERROR;
    });
}

void ReadContext::Serve(int64_t ix, const TIMEDATE &built) {
    if (ix == servedIx_ && std::memcmp(&built, &servedBuilt_, sizeof built) == 0)
        return;
    Finalise();
    servedIx_ = ix;
    servedBuilt_ = built;
}

sqlite3_stmt *ReadContext::Take(sqlite3 *conn, const std::string &sql, int *rc) {
    *rc = SQLITE_OK;
    if (conn_ != nullptr && conn != conn_)
        return nullptr; // kept for the main connection only
    conn_ = conn;
    const auto found = kept_.find(sql);
    if (found != kept_.end())
        return sqlite3_stmt_busy(found->second) ? nullptr : found->second;
    sqlite3_stmt *stmt = nullptr;
    *rc = sqlite3_prepare_v2(conn, sql.c_str(), -1, &stmt, nullptr);
    if (*rc != SQLITE_OK) {
        sqlite3_finalize(stmt);
        return nullptr;
    }
    kept_.emplace(sql, stmt);
    return stmt;
}

namespace {

// Drops the tables of index ix inside the caller's transaction, which
// damage met in them would leave unable to write (SQLite takes no more
// writes in a transaction that met damage). unreadable: tables known to
// have a damaged page, which leave the schema without being read (dropping
// reads every page); their pages stay in the file, in no table and not
// free, until a compaction writes the damaged ones anew and leaves them out
// (storage/unusedpages.h).
STATUS DropRowTables(sqlite3 *conn, int64_t ix, bool unreadable) {
    const std::string table = RowTable(ix);
    if (!unreadable)
        return IndexCodeStatus(conn,
                               sqlite3_exec(conn,
                                            ("DROP TABLE IF EXISTS " + table + "; DROP TABLE IF EXISTS " +
                                             CatTable(ix) + "; DROP TABLE IF EXISTS " + PlaceTable(ix) +
                                             "; DROP TABLE IF EXISTS " + RankTable(ix) +
                                             "; DROP TABLE IF EXISTS " + ThreadTable(ix))
                                                .c_str(),
                                            nullptr, nullptr, nullptr));
    return storage::UnlinkTables(conn, "tbl_name IN ('" + table + "', '" + CatTable(ix) + "', '" +
                                           PlaceTable(ix) + "', '" + RankTable(ix) + "', '" + ThreadTable(ix) +
                                           "')");
}

using storage::ReadableApart;

// The SQL that reads every page of index ix's tables: each row whole
// (summaries past a page included), the index by note, the index by key,
// the categories and the places (last: a table of an earlier layout has
// neither).
std::string ReadWhole(int64_t ix) {
    const std::string table = RowTable(ix);
    return "SELECT count(*) FROM " + table +
           " WHERE (key || meta || summary) IS NOT NULL; SELECT count(*) FROM " + table +
           "; SELECT count(*) FROM " + table + " INDEXED BY " + table +
           "_key WHERE key IS NOT NULL; SELECT count(*) FROM " + CatTable(ix) +
           " WHERE prefix IS NOT NULL; SELECT count(*) FROM " + PlaceTable(ix) +
           " WHERE place IS NOT NULL; SELECT count(*) FROM " + RankTable(ix) +
           " WHERE lead IS NOT NULL; SELECT count(*) FROM " + ThreadTable(ix) + " WHERE place IS NOT NULL";
}

void PutWord(std::string *out, size_t value) {
    const WORD w = static_cast<WORD>(value);
    out->append(reinterpret_cast<const char *>(&w), 2);
}

bool GetWord(std::string_view *in, WORD *value) {
    if (in->size() < 2)
        return false;
    std::memcpy(value, in->data(), 2);
    in->remove_prefix(2);
    return true;
}

bool GetBytes(std::string_view *in, std::string *out) {
    WORD length;
    if (!GetWord(in, &length) || in->size() < length)
        return false;
    if (length == 0)
        out->clear(); // the sort value of most columns: no library call for it
    else
        out->assign(in->data(), length);
    in->remove_prefix(length);
    return true;
}

struct Stored {
    bool exists = false;
    int64_t id = 0;
    std::string design;
    int64_t applied = 0;
    TIMEDATE built{};
    int64_t rowCount = -1;
    int64_t entries = -1; // its places in collection order; -1: not counted yet
    std::string mark;     // of the entry file's changes, for an index kept in another file (EntryMark)
};

bool SameFile(const Database &viewDb, const Database &dataDb) {
    uint64_t viewDevice = 0, viewInode = 0, device = 0, inode = 0;
    viewDb.FileIdentity(&viewDevice, &viewInode);
    dataDb.FileIdentity(&device, &inode);
    return device == viewDevice && inode == viewInode;
}

// What a stored index is kept for: its entry database. The index of a view
// over its own file is the file's own, keyed by its database ID as ever: a
// copy of the file carries it along with the documents it reflects. An
// index over another file is keyed by that file's database ID, device,
// inode and path, since a copy of a file (which keeps the database ID) is
// another file whose documents go their own way.
std::string SourceKey(const Database &viewDb, const Database &dataDb) {
    const TIMEDATE id = dataDb.ID();
    std::string key(reinterpret_cast<const char *>(&id), sizeof id);
    if (SameFile(viewDb, dataDb))
        return key;
    uint64_t device = 0, inode = 0;
    dataDb.FileIdentity(&device, &inode);
    key.append(reinterpret_cast<const char *>(&device), sizeof device);
    key.append(reinterpret_cast<const char *>(&inode), sizeof inode);
    return key.append(dataDb.Path());
}

STATUS ReadStored(Database &viewDb, NOTEID viewID, const std::string &source, Stored *stored) {
    return viewDb.ChangeTables(true, [&](Database::Tables &tables) -> STATUS {
        STATUS s = storage::SqlStatus(storage::Exec(tables.Connection(), kIndexTables));
        if (s != NOERROR)
            return s;
        // A table made before the row count was kept gains it (its indexes
        // are built again: their stamps lack the row layout); one made
        // before the entry count was kept gains that (-1: the next update
        // counts the places); one made before the mark of an entry file
        // kept elsewhere gains that (empty: those indexes are built again).
        static const char *const kAdded[][2] = {{"rowcount", "INTEGER NOT NULL DEFAULT -1"},
                                                {"entries", "INTEGER NOT NULL DEFAULT -1"},
                                                {"mark", "BLOB NOT NULL DEFAULT x''"}};
        for (const auto &[column, definition] : kAdded) {
            const std::string probe = std::string("SELECT ") + column + " FROM vix_index LIMIT 0",
                              add = std::string("ALTER TABLE vix_index ADD COLUMN ") + column + " " + definition;
            storage::Statement query(tables.Connection(), probe.c_str());
            if (!query.Ok() &&
                (s = storage::SqlStatus(storage::Exec(tables.Connection(), add.c_str()))) != NOERROR)
                return s;
        }
        Database::Cached query(tables, "SELECT id, design, applied, built, rowcount, entries, mark FROM vix_index "
                                       "WHERE view = ? AND source = ?");
        query->Bind(1, viewID).BindBlob(2, source.data(), source.size());
        s = query->NextRow(ERR_UNID_NOT_FOUND);
        if (s == ERR_UNID_NOT_FOUND)
            return NOERROR;
        if (s != NOERROR)
            return s;
        stored->exists = true;
        stored->id = query->Int(0);
        stored->design = std::string(query->Blob(1));
        stored->applied = query->Int(2);
        const std::string_view built = query->Blob(3);
        if (built.size() == sizeof stored->built)
            std::memcpy(&stored->built, built.data(), sizeof stored->built);
        stored->rowCount = query->Int(4);
        stored->entries = query->Int(5);
        stored->mark = std::string(query->Blob(6));
        return NOERROR;
    });
}

// The folder's members in the view database.
STATUS FolderMembers(Database &viewDb, NOTEID folder, std::vector<NOTEID> *members) {
    return viewDb.ReadTables([&](Database::Tables &tables) -> STATUS {
        Database::Cached query(tables, "SELECT note FROM folders WHERE folder = ? ORDER BY note");
        query->Bind(1, folder);
        STATUS s;
        while ((s = query->NextRow(ERR_UNID_NOT_FOUND)) == NOERROR)
            members->push_back(static_cast<NOTEID>(query->Int(0)));
        return s == ERR_UNID_NOT_FOUND ? NOERROR : s;
    });
}

// The insert of a row into table (one of the row table's layout, or a
// staging table of the same columns).
std::string RowInsert(const std::string &table) {
    return "INSERT INTO " + table +
           " (key, note, class, unid, parent, meta, summary, crc) VALUES (?, ?, ?, ?, ?, ?, ?, ?)";
}

// Writes one row through insert (RowInsert): its encoded meta and its
// checksum with it.
STATUS PutRow(IndexStatement &insert, const IndexRow &row) {
    const std::string meta = EncodeMeta(row);
    insert.BindBlob(1, row.key.data(), row.key.size())
        .Bind(2, row.note)
        .Bind(3, row.noteClass)
        .BindBlob(4, &row.unid, sizeof row.unid)
        .BindBlob(6, meta.data(), meta.size())
        .BindBlob(7, row.summary.data(), row.summary.size());
    if (row.hasParent)
        insert.BindBlob(5, &row.parent, sizeof row.parent);
    else
        insert.BindNull(5);
    const std::string_view unid(reinterpret_cast<const char *>(&row.unid), sizeof row.unid),
        parent(reinterpret_cast<const char *>(&row.parent), row.hasParent ? sizeof row.parent : 0);
    insert.Bind(8, RowSum(row.key, row.note, row.noteClass, unid, parent, row.hasParent, meta, row.summary));
    const STATUS s = insert.Run();
    insert.Reset();
    return s;
}

// Writes the rows into index ix's row table; ids (when given) gets each
// row's rowid, in the rows' order.
STATUS InsertRows(Database::Tables &tables, int64_t ix, const RowList &rows,
                  std::vector<int64_t> *ids = nullptr) {
    IndexStatement insert(tables.Connection(), RowInsert(RowTable(ix)));
    if (!insert.Ok())
        return insert.Prepared();
    for (const RowPtr &pointer : rows) {
        if (const STATUS s = PutRow(insert, *pointer))
            return s;
        if (ids != nullptr)
            ids->push_back(sqlite3_last_insert_rowid(tables.Connection()));
    }
    return NOERROR;
}

// What a row held in memory costs, as a build's working set counts it
// (RowBudget's measure, the key with it).
size_t RowBytes(const IndexRow &row) {
    size_t bytes = sizeof(IndexRow) + row.key.size() + row.summary.size();
    for (const std::string &value : row.sortValues)
        bytes += value.size();
    for (const CategoryLevel &level : row.levels)
        bytes += sizeof level + level.value.size();
    return bytes;
}

// The rows of a build past its working set (g_buildWorkingSet): once the
// rows it holds pass it, they go in batches into a table of their own in
// the temporary store of the view database's connection (SQLite keeps it
// in a file of its own, as it does the sorts that pass its cache: the
// library leaves temp_store at its default), each batch in a savepoint of
// its own, and are let go; the build then writes them into the index in
// key order by SQLite's sort (MoveInto). The table goes with the stager,
// or with the connection.
class Stager {
public:
    explicit Stager(Database &db) : db_(db), workingSet_(g_buildWorkingSet.load()) {}
    ~Stager() {
        if (!table_.empty())
            db_.ReadTables([&](Database::Tables &tables) {
                sqlite3_exec(tables.Connection(), ("DROP TABLE IF EXISTS temp." + table_).c_str(), nullptr,
                             nullptr, nullptr);
                return STATUS(NOERROR);
            });
    }
    Stager(const Stager &) = delete;
    Stager &operator=(const Stager &) = delete;

    // Counts the rows added to *rows since the last call; past the working
    // set (or, once staging, at the end: last) stages them all and empties
    // *rows.
    STATUS Offer(std::deque<IndexRow> *rows, bool last) {
        for (; counted_ < rows->size(); ++counted_)
            held_ += RowBytes((*rows)[counted_]);
        if (rows->empty() || (held_ < workingSet_ && !(last && Spilled())))
            return NOERROR;
        const STATUS s = Write(*rows);
        bytes_ += held_;
        rows->clear();
        counted_ = held_ = 0;
        return s;
    }
    bool Spilled() const { return !table_.empty(); }
    // The rows staged, whether any is a response, and their bytes.
    size_t Rows() const { return rows_; }
    bool Parents() const { return parents_; }
    uint64_t Bytes() const { return bytes_; }

    // Writes every staged row into index ix's row table (made, without its
    // indexes) in key order: rowids follow key order as a build's in
    // memory do.
    STATUS MoveInto(Database::Tables &tables, int64_t ix) const {
        const std::string columns = "key, note, class, unid, parent, meta, summary, crc";
        sqlite3 *const conn = tables.Connection();
        return IndexCodeStatus(conn,
                               sqlite3_exec(conn,
                                            ("INSERT INTO main." + RowTable(ix) + " (" + columns +
                                             ") SELECT " + columns + " FROM temp." + table_ + " ORDER BY key")
                                                .c_str(),
                                            nullptr, nullptr, nullptr));
    }

private:
    STATUS Write(const std::deque<IndexRow> &rows) {
        return db_.ReadTables([&](Database::Tables &tables) -> STATUS {
            sqlite3 *const conn = tables.Connection();
            STATUS s = storage::SqlStatus(storage::Exec(conn, "SAVEPOINT vix_stage"));
            if (s != NOERROR)
                return s;
            const bool made = !table_.empty();
            const std::string table = made ? table_ : "vix_stage_" + std::to_string(++g_stageNumber);
            if (!made)
                s = storage::SqlStatus(storage::Exec(
                    conn,
                    ("CREATE TEMP TABLE " + table +
                     " (key BLOB NOT NULL, note INTEGER NOT NULL, class INTEGER NOT NULL, unid BLOB NOT "
                     "NULL, parent BLOB, meta BLOB NOT NULL, summary BLOB NOT NULL, crc INTEGER NOT NULL)")
                        .c_str()));
            if (s == NOERROR) {
                IndexStatement insert(conn, RowInsert("temp." + table));
                s = insert.Ok() ? NOERROR : insert.Prepared();
                for (auto row = rows.begin(); s == NOERROR && row != rows.end(); ++row) {
                    s = PutRow(insert, *row);
                    parents_ = parents_ || row->hasParent;
                }
            }
            if (s != NOERROR) {
                storage::Exec(conn, "ROLLBACK TO vix_stage; RELEASE vix_stage");
                return s;
            }
            if ((s = storage::SqlStatus(storage::Exec(conn, "RELEASE vix_stage"))) != NOERROR)
                return s;
            if (!made) {
                table_ = table;
                ++g_spilledBuilds;
            }
            rows_ += rows.size();
            return NOERROR;
        });
    }

    Database &db_;
    const size_t workingSet_;
    std::string table_; // in the temporary store; empty until the first batch
    size_t counted_ = 0, held_ = 0, rows_ = 0;
    uint64_t bytes_ = 0;
    bool parents_ = false;
};

// The places of the notes (a deleted or vanished note has none, nor one
// readable leaves out): the row of a note of one place, the places of a
// note of several into *several (with a stager, their rows too: each
// batch's rows are offered to it). Many notes are read on a second thread
// while this one computes the places of those already read: reading and
// computing take about as long as each other.
STATUS PlaceNotes(Database &dataDb, const acl::KeptRows *readable, const ViewDesign &design, DHANDLE compute,
                  const std::vector<NOTEID> *ids, const std::vector<NOTEID> *members, RowBudget *budget,
                  std::deque<IndexRow> *rows, std::vector<Places> *several, Stager *stager) {
    const TIMEDATE now = storage::Now();
    struct Loaded {
        storage::NoteRow row;
        std::vector<storage::StoredItem> items;
    };
    constexpr size_t kBatch = 64;
    // A build's batches, each one reading of the file: large enough to
    // spread a reading's cost, small enough that the three a build holds at
    // once (read, waiting, evaluated) stay below the two of 64 it held when
    // each note was a reading of its own.
    constexpr size_t kEveryBatch = 32;
    // A note the view may take: a document the user reads.
    auto takes = [&](const Loaded &note) {
        return (note.row.noteClass & NOTE_CLASS_DOCUMENT) != 0 &&
               (readable == nullptr || readable->Holds(note.row.noteClass, note.items));
    };
    using Deliver = std::function<STATUS(std::vector<Loaded> &)>;
    // Reads the notes of ids (those of members only) a batch at a time, each
    // in a reading of its own, and hands each batch to deliver.
    auto readListed = [&](const Deliver &deliver) {
        std::vector<Loaded> batch;
        size_t m = 0;
        for (size_t i = 0; i < ids->size();) {
            batch.clear();
            for (; i < ids->size() && batch.size() < kBatch; ++i) {
                const NOTEID id = (*ids)[i];
                if (members) {
                    while (m < members->size() && (*members)[m] < id)
                        ++m;
                    if (m == members->size() || (*members)[m] != id)
                        continue;
                }
                // A note deleted since it was listed has no rows; a damaged
                // one ends the build with its status (a view without it would
                // read as if whole).
                Loaded note;
                const STATUS status = dataDb.LoadNote(id, &note.row, &note.items);
                if (status == ERR_NOTE_DELETED || status == ERR_NOTE_NOT_FOUND)
                    continue;
                if (status != NOERROR)
                    return status;
                if (takes(note))
                    batch.push_back(std::move(note));
            }
            if (const STATUS status = deliver(batch))
                return status;
        }
        return STATUS(NOERROR);
    };
    // Every live document of the file (a build's): the headers as listed, a
    // batch of them at a time, and their items in one reading per batch (a
    // reading per note costs more than a small note). A note changed after
    // it was listed has a change past the applied one, so the next update
    // reads it again whole.
    auto readEvery = [&](const Deliver &deliver) {
        std::vector<Loaded> batch;
        std::vector<NOTEID> batchIDs;
        auto load = [&]() -> STATUS {
            if (batch.empty())
                return NOERROR;
            batchIDs.clear();
            for (const Loaded &note : batch)
                batchIDs.push_back(note.row.id);
            size_t at = 0;
            STATUS status = dataDb.LoadNotes(
                batchIDs, [&](NOTEID, STATUS read, std::vector<storage::StoredItem> &items) -> STATUS {
                    Loaded &note = batch[at++];
                    if (read == ERR_NOTE_DELETED || read == ERR_NOTE_NOT_FOUND) {
                        note.row.noteClass = 0; // gone since it was listed: no rows
                        return NOERROR;
                    }
                    if (read == NOERROR)
                        note.items = std::move(items);
                    return read;
                });
            if (status == NOERROR && at != batch.size())
                status = ERR_FILE_IO;
            if (status != NOERROR)
                return status;
            batch.erase(std::remove_if(batch.begin(), batch.end(),
                                       [&](const Loaded &note) { return !takes(note); }),
                        batch.end());
            status = deliver(batch);
            batch.clear();
            return status;
        };
        const STATUS status = dataDb.EachLiveNote(NOTE_CLASS_DOCUMENT, -1, [&](storage::NoteRow &row) {
            batch.push_back({row, {}});
            return batch.size() == kEveryBatch ? load() : STATUS(NOERROR);
        });
        return status != NOERROR ? status : load();
    };
    auto readAll = [&](const Deliver &deliver) { return ids ? readListed(deliver) : readEvery(deliver); };
    auto computeAll = [&](const std::vector<Loaded> &batch) {
        for (const Loaded &note : batch) {
            Places places;
            STATUS status = PlacesOf(design, compute, note.row, note.items, now, budget, &places);
            if (status != NOERROR)
                return status;
            if (places.count == 1 || (places.count > 1 && stager && !budget->Bounded()))
                MakeRows(design, std::move(places), rows);
            else if (places.count > 1)
                several->push_back(std::move(places));
            // Offered note by note: a note of many places may pass the
            // working set alone.
            if (stager && (status = stager->Offer(rows, false)) != NOERROR)
                return status;
        }
        return STATUS(NOERROR);
    };
    // Batch by batch on this thread: few notes, or no second thread to be
    // had (many threads of the process at work).
    auto alone = [&] { return readAll([&](std::vector<Loaded> &batch) { return computeAll(batch); }); };
    if (ids && ids->size() < 4 * kBatch)
        return alone();
    std::mutex mutex;
    std::condition_variable changed;
    std::deque<std::vector<Loaded>> ready;
    bool finished = false, stop = false;
    STATUS readStatus = NOERROR;
    std::thread reader;
    try {
        reader = std::thread([&] {
            STATUS status = NOERROR;
            try {
                status = readAll([&](std::vector<Loaded> &batch) {
                    std::unique_lock<std::mutex> hold(mutex);
                    // One batch ahead keeps the caller busy where the
                    // reading outruns the evaluation (a build's does): more
                    // would only be held.
                    changed.wait(hold, [&] { return stop || ready.empty(); });
                    if (stop) // the caller failed: its status is the answer
                        return STATUS(ERR_FILE_IO);
                    ready.push_back(std::move(batch));
                    changed.notify_all();
                    return STATUS(NOERROR);
                });
            } catch (const std::bad_alloc &) {
                status = ERR_MEMORY;
            } catch (...) {
                status = ERR_FILE_IO;
            }
            std::lock_guard<std::mutex> hold(mutex);
            readStatus = status;
            finished = true;
            changed.notify_all();
        });
    } catch (const std::system_error &) {
        return alone();
    }
    STATUS status = NOERROR;
    try {
        for (;;) {
            std::vector<Loaded> batch;
            {
                std::unique_lock<std::mutex> hold(mutex);
                changed.wait(hold, [&] { return finished || !ready.empty(); });
                if (ready.empty())
                    break;
                batch = std::move(ready.front());
                ready.pop_front();
                changed.notify_all();
            }
            if ((status = computeAll(batch)) != NOERROR)
                break;
        }
    } catch (...) {
        std::unique_lock<std::mutex> hold(mutex);
        stop = true;
        changed.notify_all();
        hold.unlock();
        reader.join();
        throw;
    }
    {
        std::lock_guard<std::mutex> hold(mutex);
        stop = true;
        changed.notify_all();
    }
    reader.join();
    return status != NOERROR ? status : readStatus;
}

// The rows of the notes (ids null: every live document of the file). The
// notes of several places get their rows once
// every note is counted: a view past its bound is refused before the rows
// that take its time and memory are made (a build without bounds makes
// them as it goes). With a stager, the rows are offered to it note by
// note, and it takes them past its working set (the rows left in *rows are
// those it holds in memory).
STATUS ComputeNotes(Database &dataDb, const acl::KeptRows *readable, const ViewDesign &design,
                    DHANDLE compute, const std::vector<NOTEID> *ids, const std::vector<NOTEID> *members,
                    RowBudget *budget, std::deque<IndexRow> *rows, Stager *stager = nullptr) {
    std::vector<Places> several;
    STATUS status =
        PlaceNotes(dataDb, readable, design, compute, ids, members, budget, rows, &several, stager);
    if (status != NOERROR)
        return status;
    for (Places &places : several) {
        MakeRows(design, std::move(places), rows);
        if (stager && (status = stager->Offer(rows, false)) != NOERROR)
            return status;
    }
    return stager ? stager->Offer(rows, true) : NOERROR;
}

// ---- Category figures ---------------------------------------------------------

// A category of an index: its prefix and level.
using CatKey = std::pair<std::string, WORD>;

// A total kept by adding and taking away: the sum and the part of it the
// additions rounded off (Neumaier's compensation), so that the total
// (sum + compensation) stays the exact sum to within one rounding however
// many values came and went.
struct Total {
    double sum = 0, compensation = 0;
    void Add(double value) {
        const double t = sum + value;
        compensation += std::abs(sum) >= std::abs(value) ? (sum - t) + value : (value - t) + sum;
        sum = t;
    }
    void Add(const Total &other) {
        Add(other.sum);
        Add(other.compensation);
    }
    double Value() const { return sum + compensation; }
};

// The totals of a category as stored: per totalled column of the design, in
// column order, its sum and compensation (16 bytes); none without totals.
std::string EncodeTotals(const std::vector<Total> &totals) {
    std::string out(totals.size() * 16, '\0');
    for (size_t t = 0; t < totals.size(); ++t) {
        std::memcpy(&out[t * 16], &totals[t].sum, 8);
        std::memcpy(&out[t * 16 + 8], &totals[t].compensation, 8);
    }
    return out;
}
bool DecodeTotals(std::string_view bytes, size_t width, std::vector<Total> *totals) {
    if (bytes.size() != width * 16)
        return false;
    totals->assign(width, Total());
    for (size_t t = 0; t < width; ++t) {
        std::memcpy(&(*totals)[t].sum, bytes.data() + t * 16, 8);
        std::memcpy(&(*totals)[t].compensation, bytes.data() + t * 16 + 8, 8);
    }
    return true;
}

// The columns a design totals (their indexes among its summary items).
std::vector<size_t> TotalledColumns(const ViewDesign &design) {
    std::vector<size_t> columns;
    for (size_t t = 0; t < design.totals.size() && t < design.summary.size(); ++t)
        if (design.totals[t] != 0)
            columns.push_back(t);
    return columns;
}

struct CatChange {
    int64_t places = 0, direct = 0, docs = 0;
    bool hasParent = false;
    CatKey parent;
    std::vector<Total> totals; // per totalled column
};
using CatChanges = std::map<CatKey, CatChange>;

// Adds sign times the places of one thread to the categories of its main
// row (as many levels as the tree shows): the main document's place and the
// responses shown below it, whatever their own rows' categories. The main
// document is a document of each and directly in the last; its responses
// are places below them, directly in the last only where the main document
// stands at the deepest level (its responses follow it there). The main
// row's values of the totalled columns go to the totals (a response's do
// not: the tree totals main documents).
// at(key) gives the change of the category key (its prefix and level).
template <typename At>
void CountThreadIn(const ViewDesign &design, const std::vector<size_t> &totalled, const IndexRow &main,
                   uint64_t responses, int sign, At &&at) {
    const size_t levels = std::min<size_t>(main.levels.size(), MAXTUMBLERLEVELS - 1);
    const int64_t places = sign * (1 + int64_t(responses));
    std::vector<double> values(totalled.size(), 0.0);
    for (size_t t = 0; t < totalled.size(); ++t)
        if (NumberOf(main.summary, design.summary[totalled[t]], &values[t]))
            values[t] *= sign;
    for (size_t l = 0; l < levels; ++l) {
        CatChange &change = at(CatKey{main.key.substr(0, main.levels[l].prefix), WORD(l)});
        change.places += places;
        change.docs += sign;
        change.totals.resize(totalled.size());
        for (size_t t = 0; t < totalled.size(); ++t)
            change.totals[t].Add(values[t]);
        if (l + 1 == levels)
            change.direct += levels == MAXTUMBLERLEVELS - 1 ? places : sign;
        if (l > 0) {
            change.hasParent = true;
            change.parent = {main.key.substr(0, main.levels[l - 1].prefix), WORD(l - 1)};
        }
    }
}
void CountThread(const ViewDesign &design, const std::vector<size_t> &totalled, const IndexRow &main,
                 uint64_t responses, int sign, CatChanges *changes) {
    CountThreadIn(design, totalled, main, responses, sign,
                  [changes](CatKey &&key) -> CatChange & { return (*changes)[std::move(key)]; });
}

// Applies the changes to the category table of index ix: a category whose
// places come to 0 goes, one that had none is made, and each made or gone
// changes its parent's subcategories and every ancestor's; the totals of
// each take the changes'. Places that would go below 0, a category with
// places but no main document's, or totals not of the design's width, are
// damage of the index's.
STATUS ApplyCatChanges(Database::Tables &tables, int64_t ix, size_t width, const CatChanges &changes) {
    if (changes.empty())
        return NOERROR; // a view without categories, or no row that has one
    sqlite3 *const conn = tables.Connection();
    const std::string t = CatTable(ix);
    IndexStatement read(conn,
                        "SELECT places, direct, totals, docs FROM " + t + " WHERE prefix = ? AND level = ?"),
        insert(conn, "INSERT INTO " + t +
                         " (prefix, level, places, direct, kids, cats, totals, docs) VALUES "
                         "(?, ?, ?, ?, 0, 0, ?, ?)"),
        update(conn, "UPDATE " + t +
                         " SET places = places + ?, direct = direct + ?, totals = ?, docs = docs + ? WHERE "
                         "prefix = ? AND level = ?"),
        remove(conn, "DELETE FROM " + t + " WHERE prefix = ? AND level = ?"),
        parent(conn, "UPDATE " + t + " SET kids = kids + ? WHERE prefix = ? AND level = ?"),
        ancestor(conn, "UPDATE " + t + " SET cats = cats + ? WHERE prefix = ? AND level = ?");
    for (const IndexStatement *statement : {&read, &insert, &update, &remove, &parent, &ancestor})
        if (!statement->Ok())
            return ERR_VIX_INDEX_DAMAGED;
    std::vector<std::pair<const CatKey *, int>> madeOrGone;
    STATUS s = NOERROR;
    for (const auto &[key, change] : changes) {
        if (change.places == 0 && change.direct == 0 && change.docs == 0 &&
            std::all_of(change.totals.begin(), change.totals.end(),
                        [](const Total &total) { return total.sum == 0 && total.compensation == 0; }))
            continue;
        read.BindBlob(1, key.first.data(), key.first.size()).Bind(2, key.second);
        s = read.NextRow(ERR_UNID_NOT_FOUND);
        const bool present = s == NOERROR;
        const int64_t places = present ? read.Int(0) : 0, direct = present ? read.Int(1) : 0,
                      docs = present ? read.Int(3) : 0;
        std::vector<Total> totals(width);
        const bool totalsHold = !present || DecodeTotals(read.Blob(2), width, &totals);
        read.Reset();
        if (!totalsHold)
            return ERR_VIX_INDEX_DAMAGED;
        for (size_t c = 0; c < width && c < change.totals.size(); ++c)
            totals[c].Add(change.totals[c]);
        const std::string storedTotals = EncodeTotals(totals);
        if (s != NOERROR && s != ERR_UNID_NOT_FOUND)
            return s;
        // A stored category has a main document's place; the places
        // directly in it and its main documents' are among its places.
        const int64_t after = places + change.places, afterDirect = direct + change.direct,
                      afterDocs = docs + change.docs;
        auto holds = [](int64_t all, int64_t in, int64_t mains) {
            return mains > 0 && mains <= all && in >= 0 && in <= all;
        };
        if ((present && !holds(places, direct, docs)) ||
            (after != 0 && !holds(after, afterDirect, afterDocs)) ||
            (after == 0 && (afterDirect != 0 || afterDocs != 0 || !present)))
            return ERR_VIX_INDEX_DAMAGED;
        IndexStatement &write = !present ? insert : after == 0 ? remove : update;
        if (&write == &update)
            update.Bind(1, change.places)
                .Bind(2, change.direct)
                .BindBlob(3, storedTotals.data(), storedTotals.size())
                .Bind(4, change.docs)
                .BindBlob(5, key.first.data(), key.first.size())
                .Bind(6, key.second);
        else
            write.BindBlob(1, key.first.data(), key.first.size()).Bind(2, key.second);
        if (&write == &insert)
            insert.Bind(3, after)
                .Bind(4, afterDirect)
                .BindBlob(5, storedTotals.data(), storedTotals.size())
                .Bind(6, afterDocs);
        s = write.Run();
        write.Reset();
        if (s != NOERROR)
            return s;
        if (!present || after == 0)
            madeOrGone.emplace_back(&key, !present ? 1 : -1);
    }
    // Subcategories, once every category made is there.
    for (const auto &[key, sign] : madeOrGone) {
        // Every level of a main row is counted, so the ancestors are all
        // there.
        bool first = true;
        for (auto at = changes.find(*key); at != changes.end() && at->second.hasParent;
             at = changes.find(at->second.parent), first = false) {
            const CatKey &up = at->second.parent;
            for (IndexStatement *figure : {&parent, &ancestor}) {
                if (figure == &parent && !first)
                    continue;
                figure->Bind(1, sign).BindBlob(2, up.first.data(), up.first.size()).Bind(3, up.second);
                s = figure->Run();
                figure->Reset();
                if (s != NOERROR)
                    return s;
            }
        }
    }
    return NOERROR;
}

// Writes the categories of a build whose rows and places are stored
// (a build that staged its rows): the main documents' places are read in
// place order with their rows and their threads' responses (vix_threads)
// and counted as CountThread counts them; in that order a category's
// places are one run, so each is written, with its subcategories' figures,
// once the run ends. What is held is a category per level open, not one
// per category or document; the figures and totals are those
// ApplyCatChanges writes for the same rows.
STATUS WriteBuiltCats(sqlite3 *conn, int64_t ix, const ViewDesign &design,
                      const std::vector<size_t> &totalled) {
    IndexStatement mains(conn, "SELECT r.key, r.meta, r.summary, t.descendants FROM " + PlaceTable(ix) +
                                   " AS p JOIN " + RowTable(ix) + " AS r ON r.id = p.row LEFT JOIN " +
                                   ThreadTable(ix) +
                                   " AS t ON t.place = p.place WHERE p.level = 0 ORDER BY p.place"),
        insert(
            conn,
            "INSERT INTO " + CatTable(ix) +
                " (prefix, level, places, direct, kids, cats, totals, docs) VALUES (?, ?, ?, ?, ?, ?, ?, ?)");
    if (!mains.Ok() || !insert.Ok())
        return ERR_VIX_INDEX_DAMAGED;
    struct Open {
        CatKey key;
        CatChange change;
        int64_t kids = 0, cats = 0;
    };
    std::vector<Open> open; // the categories of the last main row, level by level
    auto close = [&]() -> STATUS {
        const Open &done = open.back();
        std::vector<Total> totals(totalled.size());
        for (size_t c = 0; c < totals.size() && c < done.change.totals.size(); ++c)
            totals[c].Add(done.change.totals[c]);
        const std::string stored = EncodeTotals(totals);
        insert.BindBlob(1, done.key.first.data(), done.key.first.size())
            .Bind(2, done.key.second)
            .Bind(3, done.change.places)
            .Bind(4, done.change.direct)
            .Bind(5, done.kids)
            .Bind(6, done.cats)
            .BindBlob(7, stored.data(), stored.size())
            .Bind(8, done.change.docs);
        const STATUS s = insert.Run();
        insert.Reset();
        open.pop_back();
        if (!open.empty())
            ++open.back().kids;
        for (Open &up : open)
            ++up.cats;
        return s;
    };
    STATUS s = NOERROR;
    while ((s = mains.NextRow(ERR_UNID_NOT_FOUND)) == NOERROR) {
        IndexRow main;
        main.key = std::string(mains.Blob(0));
        if (!DecodeMeta(mains.Blob(1), &main))
            return ERR_VIX_INDEX_DAMAGED;
        main.summary = std::string(mains.Blob(2));
        const int64_t responses = mains.IsNull(3) ? 0 : mains.Int(3);
        if (responses < 0)
            return ERR_VIX_INDEX_DAMAGED;
        const size_t levels = std::min<size_t>(main.levels.size(), MAXTUMBLERLEVELS - 1);
        auto prefix = [&](size_t l) { return main.key.substr(0, main.levels[l].prefix); };
        size_t same = 0;
        while (same < open.size() && same < levels && open[same].key.first == prefix(same))
            ++same;
        while (open.size() > same)
            if ((s = close()) != NOERROR)
                return s;
        for (size_t l = open.size(); l < levels; ++l)
            open.push_back({CatKey{prefix(l), WORD(l)}, CatChange(), 0, 0});
        CountThreadIn(design, totalled, main, uint64_t(responses), 1,
                      [&open](CatKey &&key) -> CatChange & { return open[key.second].change; });
    }
    if (s != ERR_UNID_NOT_FOUND)
        return s;
    while (!open.empty())
        if ((s = close()) != NOERROR)
            return s;
    return NOERROR;
}

// ---- Collection order on disk ------------------------------------------------
//
// A place is an entry's key in collection order: a main document's is its
// key; a response's is its parent's place followed by its own key, under
// each place the parent takes. Keys are prefix-free (their parts end at
// their terminators, the note ID ends each), so a place sorts right after
// its parent's and before the parent's next sibling: depth first is place
// order, and an entry's descendants are the places that start with its
// place. Responses hang as the tree hangs them (Snapshot::FromRows): under
// a parent in the collection, a response's first place in key order only,
// loops broken at their first document in key order (LoopBreaks).

// Maps a failed write of a place: two rows with one place can come only
// from rows with one key, which is the index's damage.
STATUS PlaceWriteStatus(sqlite3 *conn, STATUS s) {
    return s != NOERROR && sqlite3_extended_errcode(conn) == SQLITE_CONSTRAINT_PRIMARYKEY
               ? ERR_VIX_INDEX_DAMAGED
               : s;
}

// Sets a row's UNID and parent from their stored bytes (a parent may be
// none); false when they are not whole.
bool SetLinks(std::string_view unid, std::string_view parent, IndexRow *row) {
    if (unid.size() != sizeof row->unid || (!parent.empty() && parent.size() != sizeof row->parent))
        return false;
    std::memcpy(&row->unid, unid.data(), sizeof row->unid);
    row->hasParent = !parent.empty();
    if (row->hasParent)
        std::memcpy(&row->parent, parent.data(), sizeof row->parent);
    return true;
}

// The key, note and links of the row a query (id, key, note, unid, parent)
// stands on; false when its links are not whole.
bool LinkRow(const IndexStatement &query, IndexRow *row) {
    row->key = std::string(query.Blob(1));
    row->note = static_cast<NOTEID>(query.Int(2));
    return SetLinks(query.Blob(3), query.Blob(4), row);
}

// A row of the index as the places see it: its rowid and its key, note and
// links.
struct PlaceNode {
    int64_t id;
    const IndexRow *row;
};

// Writes the places of one thread, depth first: its main row's (its key,
// level 0), then each response (children gives a row's responses in key
// order) under the place of its parent, a note once below one main row.
template <typename Children, typename Put>
STATUS PlaceThread(const PlaceNode &main, Children &&children, Put &&put) {
    struct Frame {
        std::string place;
        size_t level;
        std::vector<PlaceNode> list;
        size_t next;
    };
    STATUS s = put(main.row->key, main, size_t(0));
    std::vector<Frame> frames;
    std::unordered_set<NOTEID> shown = {main.row->note};
    auto open = [&](const PlaceNode &node, const std::string &place, size_t level) {
        std::vector<PlaceNode> list = children(node);
        if (!list.empty())
            frames.push_back({place, level, std::move(list), 0});
    };
    if (s == NOERROR)
        open(main, main.row->key, 0);
    while (s == NOERROR && !frames.empty()) {
        Frame &top = frames.back();
        if (top.next == top.list.size()) {
            frames.pop_back();
            continue;
        }
        const PlaceNode node = top.list[top.next++];
        if (!shown.insert(node.row->note).second)
            continue;
        std::string place = top.place + node.row->key;
        const size_t level = top.level + 1;
        if ((s = put(place, node, level)) == NOERROR)
            open(node, place, level); // may move top
    }
    return s;
}

// Writes one place of index ix, counted in *entries (the index's places):
// a place past limit (the view's bound, where the index is read whole) is
// refused (ERR_VIX_TOO_MANY_ENTRIES).
class PlaceWriter {
public:
    PlaceWriter(sqlite3 *conn, const std::string &table, int64_t *entries, int64_t limit)
        : conn_(conn), insert_(conn, "INSERT INTO " + table + " (place, row, level) VALUES (?, ?, ?)"),
          entries_(entries), limit_(limit) {}
    bool Ok() const { return insert_.Ok(); }
    STATUS operator()(const std::string &place, const PlaceNode &node, size_t level) {
        if (*entries_ >= limit_)
            return ERR_VIX_TOO_MANY_ENTRIES;
        insert_.BindBlob(1, place.data(), place.size()).Bind(2, node.id).Bind(3, int64_t(level));
        const STATUS written = PlaceWriteStatus(conn_, insert_.Run());
        insert_.Reset();
        if (written == NOERROR)
            ++*entries_;
        return written;
    }

private:
    sqlite3 *conn_;
    IndexStatement insert_;
    int64_t *entries_;
    int64_t limit_;
};

// The figures of threads: per place, how many places lie below it (start
// with it) and how many directly (no place between them). Places are given
// in place order (depth first, as PlaceThread writes a thread); a place is
// told to sink(place, descendants, children) once every place below it has
// been given, when it has any. Prefix-free keys make the nearest place
// given before one that it starts with its parent.
template <typename Sink>
class ThreadCounter {
public:
    explicit ThreadCounter(Sink sink) : sink_(std::move(sink)) {}
    STATUS Add(std::string_view place) {
        STATUS s = Close(place);
        for (Open &open : open_)
            ++open.descendants;
        if (!open_.empty())
            ++open_.back().children;
        open_.push_back({std::string(place), 0, 0});
        return s;
    }
    // Tells the places still open (the end of the places given).
    STATUS Finish() { return Close(std::string_view()); }

private:
    struct Open {
        std::string place;
        uint64_t descendants, children;
    };
    // Tells the places next does not start with.
    STATUS Close(std::string_view next) {
        STATUS s = NOERROR;
        while (s == NOERROR && !open_.empty() && next.substr(0, open_.back().place.size()) != open_.back().place) {
            const Open &done = open_.back();
            if (done.descendants > 0)
                s = sink_(done.place, done.descendants, done.children);
            open_.pop_back();
        }
        return s;
    }
    Sink sink_;
    std::vector<Open> open_;
};

// Writes the figures of threads to index ix's thread table.
class ThreadWriter {
public:
    ThreadWriter(sqlite3 *conn, int64_t ix)
        : insert_(conn, "INSERT INTO " + ThreadTable(ix) + " (place, descendants, children) VALUES (?, ?, ?)") {}
    bool Ok() const { return insert_.Ok(); }
    STATUS operator()(const std::string &place, uint64_t descendants, uint64_t children) {
        insert_.BindBlob(1, place.data(), place.size()).Bind(2, int64_t(descendants)).Bind(3, int64_t(children));
        const STATUS s = insert_.Run();
        insert_.Reset();
        return s;
    }

private:
    IndexStatement insert_;
};

// How the rows of a collection hang, as the tree hangs them: the main rows
// (in the rows' order) and per parent UNID its responses (a note's first row
// in key order), loops broken at their first document in key order; threads
// is false when no response hangs (the view's hierarchy off, or no row with
// a parent), and every row is a main one.
struct Hanging {
    bool threads = false;
    std::vector<size_t> mains;
    std::unordered_map<UNIVERSALNOTEID, std::vector<size_t>, UnidHash, UnidEqual> responses;
};

Hanging HangRows(const ViewDesign &design, const RowList &rows) {
    Hanging hanging;
    hanging.threads = design.Hierarchy() &&
                      std::any_of(rows.begin(), rows.end(), [](RowPtr row) { return row->hasParent; });
    UnidSet present;
    std::unordered_set<NOTEID> broken, placed;
    if (hanging.threads) {
        for (RowPtr row : rows)
            present.insert(row->unid);
        broken = LoopBreaks(rows, present);
    }
    for (size_t i = 0; i < rows.size(); ++i) {
        const IndexRow &row = *rows[i];
        if (hanging.threads && row.hasParent && present.count(row.parent) && !broken.count(row.note)) {
            if (placed.insert(row.note).second)
                hanging.responses[row.parent].push_back(i);
            continue;
        }
        hanging.mains.push_back(i);
    }
    return hanging;
}

// Per main row of the hanging (in its order), the responses a reading shows
// below it: one per note of its thread (a note once in a thread, as
// PlaceThread writes them); empty when no response hangs.
std::vector<size_t> ThreadSizes(const RowList &rows, const Hanging &hanging) {
    std::vector<size_t> sizes;
    if (!hanging.threads)
        return sizes;
    sizes.reserve(hanging.mains.size());
    std::unordered_map<NOTEID, size_t> below; // per main note, the notes of its thread
    for (size_t m : hanging.mains) {
        const IndexRow &main = *rows[m];
        auto [at, fresh] = below.emplace(main.note, 0);
        if (fresh) {
            std::unordered_set<NOTEID> shown = {main.note};
            std::vector<const UNIVERSALNOTEID *> open = {&main.unid};
            while (!open.empty()) {
                const auto found = hanging.responses.find(*open.back());
                open.pop_back();
                if (found != hanging.responses.end())
                    for (size_t r : found->second)
                        if (shown.insert(rows[r]->note).second)
                            open.push_back(&rows[r]->unid);
            }
            at->second = shown.size() - 1;
        }
        sizes.push_back(at->second);
    }
    return sizes;
}

// The document entries a reading of the rows shows, counted before any is
// made: one per main row, and under each of them its thread's responses,
// so a response counts once per place of its thread's main document.
size_t EntryCount(const RowList &rows, const Hanging &hanging, const std::vector<size_t> &sizes) {
    if (!hanging.threads)
        return rows.size();
    size_t entries = hanging.mains.size();
    for (size_t size : sizes)
        entries += size;
    return entries;
}
size_t EntryCount(const ViewDesign &design, const RowList &rows) {
    const Hanging hanging = HangRows(design, rows);
    return EntryCount(rows, hanging, ThreadSizes(rows, hanging));
}

// A document entry a build placed (PlaceHanging): the row it shows, the
// entry it hangs under (its index among the placed; kMainPlace for a main
// document) and its depth in the tree (DocumentDepth). Its place is the
// keys of its rows from its main document's down, so the placed hold no
// place of their own.
struct Placed {
    static constexpr uint32_t kMainPlace = UINT32_MAX;
    RowPtr row;
    uint32_t up;
    uint32_t depth;
};

// The depth of a document entry: below the categories the tree shows for
// its row, and its response level.
uint32_t DocumentDepth(size_t categoryLevels, uint32_t responseLevel) {
    const uint64_t depth = std::min<uint64_t>(categoryLevels, MAXTUMBLERLEVELS - 1) + responseLevel;
    return uint32_t(std::min<uint64_t>(depth, MAXTUMBLERLEVELS - 1));
}

// The place of placed[at]: the keys of its rows from its main document's.
std::string_view PlaceOf(const std::vector<Placed> &placed, size_t at, std::string *buffer) {
    if (placed[at].up == Placed::kMainPlace)
        return placed[at].row->key;
    size_t size = 0;
    for (size_t p = at; p != Placed::kMainPlace; p = placed[p].up)
        size += placed[p].row->key.size();
    buffer->resize(size);
    for (size_t p = at; p != Placed::kMainPlace; p = placed[p].up) {
        const std::string &key = placed[p].row->key;
        size -= key.size();
        buffer->replace(size, key.size(), key);
    }
    return *buffer;
}

// Writes the places of rows (in key order, hung as hanging says; ids: their
// rowids) into index ix's place table, and the figures of their threads;
// *entries gets their number. placed (when given) gets every document entry
// in place order. Places past limit are refused (PlaceWriter).
STATUS PlaceHanging(sqlite3 *conn, int64_t ix, const RowList &rows, const std::vector<int64_t> &ids,
                    const Hanging &hanging, int64_t limit, int64_t *entries,
                    std::vector<Placed> *placed = nullptr) {
    *entries = 0;
    PlaceWriter write(conn, PlaceTable(ix), entries, limit);
    ThreadWriter figures(conn, ix);
    if (!write.Ok() || !figures.Ok())
        return ERR_VIX_INDEX_DAMAGED;
    ThreadCounter counter([&figures](const std::string &place, uint64_t descendants, uint64_t children) {
        return figures(place, descendants, children);
    });
    // The entry last placed at each response level of the thread being
    // written: in place order, a response's parent.
    std::vector<uint32_t> path;
    auto put = [&](const std::string &place, const PlaceNode &node, size_t level) {
        STATUS written = write(place, node, level);
        if (written == NOERROR)
            written = counter.Add(place);
        if (written != NOERROR || placed == nullptr)
            return written;
        path.resize(level);
        const uint32_t up = level == 0 ? Placed::kMainPlace : path.back();
        const uint32_t depth =
            DocumentDepth((level == 0 ? node.row : (*placed)[path.front()].row)->levels.size(), uint32_t(level));
        path.push_back(uint32_t(placed->size()));
        placed->push_back({node.row, up, depth});
        return written;
    };
    auto children = [&](const PlaceNode &node) {
        std::vector<PlaceNode> list;
        const auto found = hanging.responses.find(node.row->unid);
        if (found != hanging.responses.end())
            for (size_t r : found->second)
                list.push_back({ids[r], rows[r]});
        return list;
    };
    STATUS s = NOERROR;
    for (size_t m : hanging.mains)
        if ((s = PlaceThread({ids[m], rows[m]}, children, put)) != NOERROR)
            return s;
    return counter.Finish();
}

// Writes every place of index ix anew from its rows, read in key order
// (their keys, notes and links only) on the writing connection, and the
// figures of its threads; *entries gets their number. What it holds is a
// row of links per stored row (its key, note, UNID and parent) and their
// hanging.
STATUS PlaceAll(Database::Tables &tables, int64_t ix, const ViewDesign &design, int64_t limit,
                int64_t *entries) {
    sqlite3 *const conn = tables.Connection();
    const std::string t = RowTable(ix);
    STATUS s = IndexCodeStatus(
        conn, sqlite3_exec(conn, ("DELETE FROM " + PlaceTable(ix) + "; DELETE FROM " + ThreadTable(ix)).c_str(),
                           nullptr, nullptr, nullptr));
    if (s != NOERROR)
        return s;
    std::deque<IndexRow> read;
    std::vector<int64_t> rowIDs;
    {
        IndexStatement query(conn, "SELECT id, key, note, unid, parent FROM " + t + " INDEXED BY " + t +
                                       "_key ORDER BY key");
        if (!query.Ok())
            return ERR_VIX_INDEX_DAMAGED;
        while ((s = query.NextRow(ERR_UNID_NOT_FOUND)) == NOERROR) {
            IndexRow row;
            if (!LinkRow(query, &row))
                return ERR_VIX_INDEX_DAMAGED;
            rowIDs.push_back(query.Int(0));
            read.push_back(std::move(row));
        }
        if (s != ERR_UNID_NOT_FOUND)
            return s;
    }
    const RowList rows(std::move(read));
    return PlaceHanging(conn, ix, rows, rowIDs, HangRows(design, rows), limit, entries);
}

// What an update changed, for the places: the keys of the rows it deleted,
// the UNIDs of the notes it touched, and whether any row it deleted or
// added is a response; and for the categories, the rows it deleted (key,
// category levels and summary), which the places they headed counted.
struct PlaceChange {
    const std::vector<std::string> *removedKeys = nullptr;
    std::vector<int64_t> removedRows;
    std::vector<UNIVERSALNOTEID> unids;
    bool responses = false;
    std::vector<IndexRow> gone;
};

// Where an update's places are counted in their categories (CountThread):
// the design's totalled columns and the changes.
struct CatCount {
    const std::vector<size_t> &totalled;
    CatChanges *changes;
};

// The key a place starts with: its thread's main row's.
bool RootKey(const ViewDesign &design, std::string_view place, std::string *root) {
    size_t at = 0;
    for (const SortColumn &column : design.sorts)
        if ((at = KeyPartEnd(column, place, at)) == std::string::npos)
            return false;
    if (place.size() < at + 4)
        return false;
    *root = std::string(place.substr(0, at + 4));
    return true;
}

} // namespace

std::string PastPrefix(std::string prefix) {
    while (!prefix.empty() && static_cast<unsigned char>(prefix.back()) == 0xFF)
        prefix.pop_back();
    if (!prefix.empty())
        prefix.back() = static_cast<char>(static_cast<unsigned char>(prefix.back()) + 1);
    return prefix;
}

namespace {

// Writes again the threads an update touched: those the changed rows lay
// in (their old places name their main rows) and those the changed notes
// and their responses hang in now. A thread is every place that starts
// with its main row's key; its places go, and are written again from the
// rows (each response's chain walked up to its main document, loops broken
// as LoopBreaks breaks them). The cost is the touched threads', not the
// index's. *entries (the index's places) follows the places dropped and
// written, and the categories each thread's main row names lose the
// thread's places dropped and gain those written (cats).
STATUS PlaceThreads(Database::Tables &tables, int64_t ix, const ViewDesign &design,
                    const std::vector<NOTEID> &notes, const PlaceChange &change, int64_t limit,
                    int64_t *entries, const CatCount &cats) {
    sqlite3 *const conn = tables.Connection();
    const std::string t = RowTable(ix), p = PlaceTable(ix),
                      columns = "SELECT id, key, note, unid, parent FROM ";
    IndexStatement byNote(conn, columns + t + " WHERE note = ? ORDER BY key"),
        byUnid(conn, "SELECT note FROM " + t + " WHERE unid = ? LIMIT 1"),
        byParent(conn, columns + t + " WHERE parent = ? ORDER BY key"),
        placesOf(conn, "SELECT place FROM " + p + " WHERE row = ?"),
        noteOf(conn, "SELECT note FROM " + t + " WHERE id = ?"),
        dropThread(conn,
                   "DELETE FROM " + p + " WHERE place >= ?1 AND (?2 = x'' OR place < ?2) RETURNING row, place"),
        dropFigures(conn, "DELETE FROM " + ThreadTable(ix) +
                              " WHERE place >= ?1 AND (?2 = x'' OR place < ?2) RETURNING place, descendants, "
                              "children"),
        mainByKey(conn, "SELECT meta, summary FROM " + t + " WHERE key = ?");
    for (const IndexStatement *statement :
         {&byNote, &byUnid, &byParent, &placesOf, &noteOf, &dropThread, &dropFigures, &mainByKey})
        if (!statement->Ok())
            return ERR_VIX_INDEX_DAMAGED;
    // Counts a thread's places (its main row's and the responses below it)
    // in the categories of its main row: as the row was (one the update
    // deleted) when the thread goes, as it is when it is written.
    std::unordered_map<std::string_view, const IndexRow *> gone;
    for (const IndexRow &row : change.gone)
        gone.emplace(row.key, &row);
    auto countThread = [&](const std::string &root, bool before, uint64_t responses, int sign) -> STATUS {
        if (const auto was = gone.find(root); before && was != gone.end()) {
            CountThread(design, cats.totalled, *was->second, responses, sign, cats.changes);
            return NOERROR;
        }
        IndexRow main;
        main.key = root;
        STATUS c = mainByKey.BindBlob(1, root.data(), root.size()).NextRow(ERR_VIX_INDEX_DAMAGED);
        if (c == NOERROR && !DecodeMeta(mainByKey.Blob(0), &main))
            c = ERR_VIX_INDEX_DAMAGED;
        if (c == NOERROR)
            main.summary = std::string(mainByKey.Blob(1));
        mainByKey.Reset();
        if (c == NOERROR)
            CountThread(design, cats.totalled, main, responses, sign, cats.changes);
        return c;
    };
    std::deque<IndexRow> store; // the rows read, which the nodes point at
    // The rows a statement answers, as nodes.
    auto nodes = [&](IndexStatement &query, std::vector<PlaceNode> *out) -> STATUS {
        STATUS s = NOERROR;
        while ((s = query.NextRow(ERR_UNID_NOT_FOUND)) == NOERROR) {
            IndexRow row;
            if (!LinkRow(query, &row)) {
                s = ERR_VIX_INDEX_DAMAGED;
                break;
            }
            store.push_back(std::move(row));
            out->push_back({query.Int(0), &store.back()});
        }
        query.Reset();
        return s == ERR_UNID_NOT_FOUND ? NOERROR : s;
    };
    std::unordered_map<NOTEID, std::vector<PlaceNode>> noteRows;
    auto rowsOf = [&](NOTEID note, const std::vector<PlaceNode> **out) -> STATUS {
        auto found = noteRows.find(note);
        STATUS s = NOERROR;
        if (found == noteRows.end()) {
            found = noteRows.emplace(note, std::vector<PlaceNode>()).first;
            byNote.Bind(1, note);
            s = nodes(byNote, &found->second);
        }
        *out = &found->second;
        return s;
    };
    // The main note a note's thread hangs from (0: the note is not in the
    // view): up its chain of parents in the view to one that has none, or
    // to the loop's first document in key order.
    std::unordered_map<NOTEID, NOTEID> tops;
    auto topOf = [&](NOTEID start, NOTEID *top) -> STATUS {
        if (auto known = tops.find(start); known != tops.end()) {
            *top = known->second;
            return NOERROR;
        }
        std::vector<NOTEID> path;
        std::unordered_map<NOTEID, size_t> on;
        std::vector<const IndexRow *> firsts;
        NOTEID cur = start;
        *top = 0;
        for (;;) {
            const std::vector<PlaceNode> *rows = nullptr;
            STATUS s = rowsOf(cur, &rows);
            if (s != NOERROR)
                return s;
            if (rows->empty())
                break; // not in the view (only the start can be)
            const IndexRow &first = *rows->front().row;
            NOTEID parent = 0;
            if (first.hasParent) {
                byUnid.BindBlob(1, &first.parent, sizeof first.parent);
                s = byUnid.NextRow(ERR_UNID_NOT_FOUND);
                if (s == NOERROR)
                    parent = static_cast<NOTEID>(byUnid.Int(0));
                byUnid.Reset();
                if (s != NOERROR && s != ERR_UNID_NOT_FOUND)
                    return s;
            }
            if (parent == 0) {
                *top = cur;
                break;
            }
            on[cur] = path.size();
            path.push_back(cur);
            firsts.push_back(&first);
            if (auto again = on.find(parent); again != on.end()) {
                size_t least = again->second;
                for (size_t i = again->second; i < path.size(); ++i)
                    if (firsts[i]->key < firsts[least]->key)
                        least = i;
                *top = path[least];
                break;
            }
            cur = parent;
        }
        tops[start] = *top;
        return NOERROR;
    };
    // The threads the changed rows and the responses of the changed notes
    // lay in, by their main rows' keys.
    std::vector<int64_t> touched = change.removedRows;
    std::unordered_set<NOTEID> members(notes.begin(), notes.end());
    STATUS s = NOERROR;
    UnidSet asked; // a note of several rows is named once per row
    for (const UNIVERSALNOTEID &unid : change.unids) {
        if (!asked.insert(unid).second)
            continue;
        std::vector<PlaceNode> responses;
        byParent.BindBlob(1, &unid, sizeof unid);
        if ((s = nodes(byParent, &responses)) != NOERROR)
            return s;
        for (const PlaceNode &response : responses) {
            touched.push_back(response.id);
            members.insert(response.row->note);
        }
    }
    std::set<std::string> roots, dropped;
    for (int64_t row : touched) {
        placesOf.Bind(1, row);
        while ((s = placesOf.NextRow(ERR_UNID_NOT_FOUND)) == NOERROR) {
            std::string root;
            if (!RootKey(design, placesOf.Blob(0), &root)) {
                s = ERR_VIX_INDEX_DAMAGED;
                break;
            }
            roots.insert(std::move(root));
        }
        placesOf.Reset();
        if (s != ERR_UNID_NOT_FOUND)
            return s;
    }
    // Drops a thread's places and their figures, which must be the places'
    // (else the index is damaged); the notes they showed are written again.
    auto drop = [&](const std::string &root) -> STATUS {
        if (!dropped.insert(root).second)
            return NOERROR;
        const std::string past = PastPrefix(root);
        dropThread.BindBlob(1, root.data(), root.size()).BindBlob(2, past.data(), past.size());
        std::vector<int64_t> rows;
        std::vector<std::string> places;
        STATUS d = NOERROR;
        while ((d = dropThread.NextRow(ERR_UNID_NOT_FOUND)) == NOERROR) {
            rows.push_back(dropThread.Int(0));
            places.emplace_back(dropThread.Blob(1));
        }
        dropThread.Reset();
        if (d != ERR_UNID_NOT_FOUND)
            return d;
        std::sort(places.begin(), places.end());
        std::map<std::string, std::pair<int64_t, int64_t>> held;
        ThreadCounter count([&](const std::string &place, uint64_t descendants, uint64_t children) {
            held[place] = {int64_t(descendants), int64_t(children)};
            return NOERROR;
        });
        for (const std::string &place : places)
            count.Add(place);
        count.Finish();
        dropFigures.BindBlob(1, root.data(), root.size()).BindBlob(2, past.data(), past.size());
        while ((d = dropFigures.NextRow(ERR_UNID_NOT_FOUND)) == NOERROR) {
            const auto found = held.find(std::string(dropFigures.Blob(0)));
            if (found == held.end() || found->second != std::make_pair(dropFigures.Int(1), dropFigures.Int(2))) {
                d = ERR_VIX_INDEX_DAMAGED;
                break;
            }
            held.erase(found);
        }
        dropFigures.Reset();
        if (d != ERR_UNID_NOT_FOUND)
            return d;
        if (!held.empty())
            return ERR_VIX_INDEX_DAMAGED; // a thread's figures lost
        // The thread's main place and the responses below it.
        if (!places.empty() && (d = countThread(root, true, places.size() - 1, -1)) != NOERROR)
            return d;
        *entries -= int64_t(rows.size());
        for (int64_t row : rows) {
            noteOf.Bind(1, row);
            d = noteOf.NextRow(ERR_UNID_NOT_FOUND);
            if (d == NOERROR)
                members.insert(static_cast<NOTEID>(noteOf.Int(0)));
            noteOf.Reset();
            if (d != NOERROR && d != ERR_UNID_NOT_FOUND)
                return d;
        }
        return NOERROR;
    };
    for (const std::string &root : roots)
        if ((s = drop(root)) != NOERROR)
            return s;
    // The threads those notes hang in now: dropped, then written again.
    std::set<NOTEID> mains;
    for (NOTEID note : members) {
        NOTEID top = 0;
        if ((s = topOf(note, &top)) != NOERROR)
            return s;
        if (top != 0)
            mains.insert(top);
    }
    for (NOTEID main : mains) {
        const std::vector<PlaceNode> *rows = nullptr;
        if ((s = rowsOf(main, &rows)) != NOERROR)
            return s;
        for (const PlaceNode &row : *rows)
            if ((s = drop(row.row->key)) != NOERROR)
                return s;
    }
    // A response under its parent: its note's first row, unless the note
    // is where a loop breaks (its own main).
    auto children = [&](const PlaceNode &node) {
        std::vector<PlaceNode> found, list;
        byParent.BindBlob(1, &node.row->unid, sizeof node.row->unid);
        if ((s = nodes(byParent, &found)) != NOERROR)
            return list;
        for (const PlaceNode &response : found) {
            const std::vector<PlaceNode> *rows = nullptr;
            NOTEID top = 0;
            if ((s = rowsOf(response.row->note, &rows)) != NOERROR ||
                (s = topOf(response.row->note, &top)) != NOERROR)
                return list;
            if (!rows->empty() && rows->front().id == response.id && top != response.row->note)
                list.push_back(response);
        }
        return list;
    };
    // The places the threads take, counted before any is written: a
    // thread holds the same notes under each place of its main note.
    int64_t adding = 0;
    for (NOTEID main : mains) {
        const std::vector<PlaceNode> *rows = nullptr;
        if ((s = rowsOf(main, &rows)) != NOERROR)
            return s;
        if (rows->empty())
            continue;
        std::unordered_set<NOTEID> shown = {main};
        std::vector<PlaceNode> open = {rows->front()};
        while (!open.empty()) {
            const PlaceNode node = open.back();
            open.pop_back();
            for (const PlaceNode &response : children(node))
                if (shown.insert(response.row->note).second)
                    open.push_back(response);
            if (s != NOERROR)
                return s;
        }
        adding += int64_t(rows->size() * shown.size());
    }
    if (*entries + adding > limit)
        return ERR_VIX_TOO_MANY_ENTRIES;
    PlaceWriter write(conn, p, entries, limit);
    ThreadWriter figures(conn, ix);
    if (!write.Ok() || !figures.Ok())
        return ERR_VIX_INDEX_DAMAGED;
    ThreadCounter counter([&figures](const std::string &place, uint64_t descendants, uint64_t children) {
        return figures(place, descendants, children);
    });
    uint64_t placed = 0; // the places of the thread being written
    auto put = [&](const std::string &place, const PlaceNode &node, size_t level) {
        const STATUS written = write(place, node, level);
        placed += written == NOERROR;
        return written == NOERROR ? counter.Add(place) : written;
    };
    for (NOTEID main : mains) {
        const std::vector<PlaceNode> *rows = nullptr;
        if ((s = rowsOf(main, &rows)) != NOERROR)
            return s;
        for (const PlaceNode &row : std::vector<PlaceNode>(*rows)) {
            placed = 0;
            const STATUS written = PlaceThread(row, children, put);
            if (s != NOERROR || (s = written) != NOERROR ||
                (s = countThread(row.row->key, false, placed - 1, 1)) != NOERROR)
                return s;
        }
    }
    return counter.Finish();
}

// Brings the places of index ix up to date with a build (rows: all of
// them) or an update (rows: the new ones; change: what went). Where no
// response is touched (neither a row that changed nor a row whose parent
// changed) every place that changed is its row's key: those alone are
// deleted and added. Otherwise the threads may move anywhere, and every
// place is written anew (a cost of the whole index). *entries is the
// index's number of places before an update (-1, or past the bound no
// stored index passes: not known, they are counted first) and gets it
// after; the places of threads past limit (the view's bound, where the
// index is read whole) are refused before they are written
// (ERR_VIX_TOO_MANY_ENTRIES), and the caller checks the count. An update
// counts in cats what its places change in the categories (a build's caller
// counts its own: see CountThread). parents: whether a build's rows, held
// or staged, hold a response.
STATUS PlaceRows(Database::Tables &tables, int64_t ix, const ViewDesign &design, bool rebuild,
                 const RowList &rows, bool parents, const std::vector<NOTEID> &notes,
                 const PlaceChange &change, int64_t limit, int64_t *entries, const CatCount &cats) {
    sqlite3 *const conn = tables.Connection();
    const std::string t = RowTable(ix), p = PlaceTable(ix);
    if (!rebuild && (*entries < 0 || *entries > limit)) {
        IndexStatement count(conn, "SELECT count(*) FROM " + p);
        const STATUS s = count.Ok() ? count.NextRow(ERR_VIX_INDEX_DAMAGED) : ERR_VIX_INDEX_DAMAGED;
        if (s != NOERROR)
            return s;
        *entries = count.Int(0);
    }
    bool threads = design.Hierarchy() &&
                   (change.responses || parents ||
                    std::any_of(rows.begin(), rows.end(), [](RowPtr row) { return row->hasParent; }));
    if (design.Hierarchy() && !threads && !rebuild) {
        // A note that changed may be a parent: of rows kept, or of its own.
        IndexStatement child(conn, "SELECT 1 FROM " + t + " WHERE parent = ? LIMIT 1");
        if (!child.Ok())
            return ERR_VIX_INDEX_DAMAGED;
        for (auto unid = change.unids.begin(); !threads && unid != change.unids.end(); ++unid) {
            child.BindBlob(1, &*unid, sizeof *unid);
            const STATUS s = child.NextRow(ERR_UNID_NOT_FOUND);
            child.Reset();
            if (s != NOERROR && s != ERR_UNID_NOT_FOUND)
                return s;
            threads = s == NOERROR;
        }
    }
    if (threads)
        return rebuild ? PlaceAll(tables, ix, design, limit, entries)
                       : PlaceThreads(tables, ix, design, notes, change, limit, entries, cats);
    if (rebuild) {
        const STATUS s = PlaceWriteStatus(
            conn, IndexCodeStatus(conn, sqlite3_exec(conn,
                                                     ("INSERT INTO " + p +
                                                      " (place, row, level) SELECT key, id, 0 FROM " + t +
                                                      " ORDER BY key")
                                                         .c_str(),
                                                     nullptr, nullptr, nullptr)));
        *entries = int64_t(sqlite3_changes64(conn));
        return s;
    }
    IndexStatement drop(conn, "DELETE FROM " + p + " WHERE place = ?"),
        add(conn,
            "INSERT INTO " + p + " (place, row, level) SELECT key, id, 0 FROM " + t + " WHERE note = ?");
    if (!drop.Ok() || !add.Ok())
        return ERR_VIX_INDEX_DAMAGED;
    STATUS s = NOERROR;
    for (const std::string &key : *change.removedKeys) {
        s = drop.BindBlob(1, key.data(), key.size()).Run();
        drop.Reset();
        if (s != NOERROR)
            return s;
        *entries -= sqlite3_changes(conn);
    }
    for (NOTEID note : notes) {
        s = PlaceWriteStatus(conn, add.Bind(1, note).Run());
        add.Reset();
        if (s != NOERROR)
            return s;
        *entries += sqlite3_changes(conn);
    }
    // Every row that went or came is a main document's place without
    // responses: no response was touched.
    for (const IndexRow &row : change.gone)
        CountThread(design, cats.totalled, row, 0, -1, cats.changes);
    for (const RowPtr row : rows)
        CountThread(design, cats.totalled, *row, 0, 1, cats.changes);
    return NOERROR;
}

// ---- Positions by counts ---------------------------------------------------
//
// The entries of index ix (categories and document places) in sibling
// order, counted, "vix_ranks_<ix>": an entry's rank key is its depth in the
// tree (one byte, 31 at most: deeper responses follow their parent at 31)
// followed by its place (a category's prefix, a document's place). The
// children of an entry are the entries one level deeper whose places start
// with its place, so they are one run in rank-key order. Rows (level, lead,
// count, width): level 0 is one row per entry (count 1); a node of level L
// counts the entries below the at most kRankWidth nodes of level L-1 from
// its lead to the next node's lead (width: how many), its lead being its
// first child's. One node heads the top level. A rank (how many entries
// sort before a key) and the k-th entry each read one node's children per
// level: O(log n) pages.


std::string RankKey(uint32_t depth, std::string_view place) {
    std::string key(1, static_cast<char>(std::min<uint32_t>(depth, MAXTUMBLERLEVELS - 1)));
    key.append(place.data(), place.size());
    return key;
}


// Writes the counted tree a build makes into the table of index ix (emptied
// first): Put writes a row; Add takes the entries of level 0 in rank-key
// order and Finish writes the levels above from them: a node per kRankFill
// entries, then a node per kRankFill nodes of each level, up to one node.
// Only the nodes are held (one per kRankFill entries), not the entries.
class RankWriter {
public:
    RankWriter(sqlite3 *conn, int64_t ix)
        : conn_(conn), table_(RankTable(ix)),
          insert_(conn, "INSERT INTO " + table_ + " (level, lead, count, width) VALUES (?, ?, ?, ?)") {}

    STATUS Start() {
        if (!insert_.Ok())
            return ERR_VIX_INDEX_DAMAGED;
        return IndexCodeStatus(conn_,
                               sqlite3_exec(conn_, ("DELETE FROM " + table_).c_str(), nullptr, nullptr, nullptr));
    }

    STATUS Put(int64_t level, std::string_view lead, int64_t count, int64_t width) {
        insert_.Bind(1, level).BindBlob(2, lead.data(), lead.size()).Bind(3, count).Bind(4, width);
        const STATUS written = PlaceWriteStatus(conn_, insert_.Run());
        insert_.Reset();
        return written;
    }

    void Add(std::string_view lead) {
        if (nodes_.empty() || size_t(nodes_.back().width) == kRankFill)
            nodes_.push_back({std::string(lead), 0, 0});
        ++nodes_.back().count;
        ++nodes_.back().width;
    }

    STATUS Finish() {
        std::vector<RankNode> nodes = std::move(nodes_);
        for (int64_t level = 1; !nodes.empty(); ++level) {
            for (const RankNode &node : nodes)
                if (const STATUS s = Put(level, node.lead, node.count, node.width))
                    return s;
            if (nodes.size() == 1)
                break;
            std::vector<RankNode> above;
            for (size_t i = 0; i < nodes.size(); i += kRankFill) {
                RankNode node{nodes[i].lead, 0, 0};
                for (size_t j = i; j < nodes.size() && j < i + kRankFill; ++j, ++node.width)
                    node.count += nodes[j].count;
                above.push_back(std::move(node));
            }
            nodes = std::move(above);
        }
        return NOERROR;
    }

    const std::string &Table() const { return table_; }

private:
    sqlite3 *conn_;
    std::string table_;
    IndexStatement insert_;
    std::vector<RankNode> nodes_;
};

// Reads and writes the counted tree of one index on one connection. A
// reader (writes false) prepares only the statements a rank and a
// selection use: a read of positions makes one per call.
class Ranks {
public:
    // A reader with a context and the index's state (state) keeps the
    // nodes above level 1 it reads in the context, for later reads in that
    // state.
    Ranks(sqlite3 *conn, int64_t ix, bool writes = true, ReadContext *context = nullptr,
          const IndexInfo *state = nullptr)
        : t_(RankTable(ix)), top_(conn, "SELECT max(level) FROM " + t_, context),
          next_(conn, "SELECT lead FROM " + t_ + " WHERE level = ? AND lead > ? ORDER BY lead LIMIT 1", context),
          // Two statements, so that each range is a bounded seek (an OR
          // over the upper bound would scan the level to its end).
          kids_(conn,
                "SELECT lead, count, width FROM " + t_ +
                    " WHERE level = ?1 AND lead >= ?2 AND lead < ?3 ORDER BY lead",
                context),
          rest_(conn, "SELECT lead, count, width FROM " + t_ + " WHERE level = ?1 AND lead >= ?2 ORDER BY lead",
                context),
          conn_(conn), writes_(writes) {
        if (!writes) {
            if (context != nullptr && state != nullptr) {
                // The nodes above level 1 a handle read before in this
                // state serve again: its tree has not changed since.
                if (!context->ranked || context->rankedState.applied != state->applied ||
                    std::memcmp(&context->rankedState.built, &state->built, sizeof state->built) != 0) {
                    context->rankNodes.clear();
                    context->rankLeaves.clear();
                    context->rankedState = *state;
                    context->ranked = true;
                }
                kept_ = &context->rankNodes;
                checked_ = &context->rankLeaves;
            }
            // A reader counts the entries below a node of level 1 (rows of
            // level 0, one entry each) and checks them in one statement.
            const std::string leaves = "SELECT count(*), total(lead < ?3), total(count <> 1), min(lead) FROM " +
                                       t_ + " WHERE level = 0 AND lead >= ?1";
            leaves_.emplace(conn, leaves + " AND lead < ?2", context);
            leavesRest_.emplace(conn, leaves, context);
            before_.emplace(conn, "SELECT count(*) FROM " + t_ + " WHERE level = 0 AND lead >= ?1 AND lead < ?2",
                            context);
            return;
        }
        at_.emplace(conn, "SELECT lead, count, width FROM " + t_ +
                              " WHERE level = ? AND lead <= ? ORDER BY lead DESC LIMIT 1");
        first_.emplace(conn, "SELECT lead, count, width FROM " + t_ + " WHERE level = ? ORDER BY lead LIMIT 1");
        insert_.emplace(conn, "INSERT INTO " + t_ + " (level, lead, count, width) VALUES (?, ?, ?, ?)");
        set_.emplace(conn,
                     "UPDATE " + t_ + " SET lead = ?3, count = ?4, width = ?5 WHERE level = ?1 AND lead = ?2");
        remove_.emplace(conn, "DELETE FROM " + t_ + " WHERE level = ? AND lead = ?");
    }

    bool Ok() const {
        for (const IndexStatement *s : {&top_, &next_, &kids_, &rest_})
            if (!s->Ok())
                return false;
        for (const std::optional<IndexStatement> *s : {&at_, &first_, &insert_, &set_, &remove_, &leaves_, &leavesRest_, &before_})
            if (*s && !(*s)->Ok())
                return false;
        return true;
    }

    // The top level (0: the tree is empty). A reader's tree does not
    // change in its transaction: it reads the top once.
    STATUS Top(int64_t *top) {
        if (!writes_ && top_known_) {
            *top = top_level_;
            return NOERROR;
        }
        const STATUS s = top_.NextRow(ERR_VIX_INDEX_DAMAGED);
        *top = s == NOERROR && !top_.IsNull(0) ? top_.Int(0) : 0;
        top_.Reset();
        top_known_ = s == NOERROR;
        top_level_ = *top;
        return s;
    }

    // How many entries sort before key.
    STATUS Rank(std::string_view key, uint64_t *rank) {
        if (!writes_) {
            // A read asks some ranks twice.
            const auto known = ranked_.find(std::string(key));
            if (known != ranked_.end()) {
                *rank = known->second;
                return NOERROR;
            }
            const STATUS s = RankOf(key, rank);
            if (s == NOERROR)
                ranked_.emplace(std::string(key), *rank);
            return s;
        }
        return RankOf(key, rank);
    }

private:
    STATUS RankOf(std::string_view key, uint64_t *rank) {
        *rank = 0;
        int64_t top = 0;
        STATUS s = Top(&top);
        if (s != NOERROR || top == 0)
            return s;
        RankNode node;
        if ((s = Single(top, &node)) != NOERROR)
            return s;
        for (int64_t level = top; level > 0; --level) {
            if (level == 1 && leaves_) {
                uint64_t below = 0;
                s = LeavesBefore(node, key, &below);
                *rank += below;
                return s;
            }
            // The last child at or before key encloses it; the children
            // before it count.
            RankNode enclosing;
            bool found = false;
            uint64_t before = 0, counted = 0;
            s = EachChild(level, node, [&](std::string_view lead, int64_t count, int64_t width) {
                if (lead <= key) {
                    enclosing.lead.assign(lead.data(), lead.size());
                    enclosing.count = count;
                    enclosing.width = width;
                    found = true;
                    before = counted;
                }
                counted += uint64_t(count);
            });
            if (s != NOERROR)
                return s;
            if (!found)
                return NOERROR; // before every entry below the node
            *rank += before;
            if (level == 1) {
                *rank += enclosing.lead < key ? 1 : 0;
                return NOERROR;
            }
            node = std::move(enclosing);
        }
        return NOERROR;
    }

public:
    // The key of the entry with k entries before it; ERR_UNID_NOT_FOUND
    // past the last.
    STATUS Select(uint64_t k, std::string *key) {
        int64_t top = 0;
        STATUS s = Top(&top);
        if (s != NOERROR)
            return s;
        if (top == 0)
            return ERR_UNID_NOT_FOUND;
        RankNode node;
        if ((s = Single(top, &node)) != NOERROR)
            return s;
        if (k >= uint64_t(node.count))
            return ERR_UNID_NOT_FOUND;
        for (int64_t level = top; level > 0; --level) {
            // The child whose entries hold the k-th.
            RankNode holder;
            bool found = false;
            s = EachChild(level, node, [&](std::string_view lead, int64_t count, int64_t width) {
                if (found)
                    return;
                if (k < uint64_t(count)) {
                    holder = {std::string(lead), count, width};
                    found = true;
                } else {
                    k -= uint64_t(count);
                }
            });
            if (s != NOERROR)
                return s;
            if (!found)
                return ERR_VIX_INDEX_DAMAGED; // the counts below do not reach it
            node = std::move(holder);
        }
        *key = std::move(node.lead);
        return NOERROR;
    }

    // Counts one entry more.
    STATUS Insert(const std::string &key) {
        int64_t top = 0;
        STATUS s = Top(&top);
        if (s == NOERROR)
            s = Put(0, {key, 1, 0});
        if (s != NOERROR)
            return s;
        if (top == 0)
            return Put(1, {key, 1, 1});
        bool grew = true; // the level below has one node more
        for (int64_t level = 1; level <= top; ++level) {
            RankNode node;
            bool found = false;
            if ((s = Enclosing(level, key, &node, &found)) != NOERROR)
                return s;
            const std::string was = node.lead;
            if (!found)
                node.lead = key; // before every entry: the first node starts at it
            node.count += 1;
            node.width += grew ? 1 : 0;
            grew = false;
            if (node.width > kRankWidth) {
                // Split: the second half becomes a node of its own.
                std::vector<RankNode> kids;
                if ((s = Children(level, node, &kids, &was)) != NOERROR)
                    return s;
                const size_t half = kids.size() / 2;
                RankNode second{kids[half].lead, 0, int64_t(kids.size() - half)};
                for (size_t i = half; i < kids.size(); ++i)
                    second.count += kids[i].count;
                node.count -= second.count;
                node.width = int64_t(half);
                if ((s = Put(level, second)) != NOERROR)
                    return s;
                grew = true;
            }
            if ((s = Set(level, was, node)) != NOERROR)
                return s;
            if (grew && level == top) {
                // A new top over the two halves.
                RankNode head;
                if ((s = First(level, &head)) != NOERROR)
                    return s;
                int64_t total = 0;
                std::vector<RankNode> all;
                if ((s = Level(level, &all)) != NOERROR)
                    return s;
                for (const RankNode &n : all)
                    total += n.count;
                return Put(level + 1, {head.lead, total, int64_t(all.size())});
            }
        }
        return NOERROR;
    }

    // Counts one entry less; ERR_UNID_NOT_FOUND when there is none of key.
    STATUS Remove(const std::string &key) {
        int64_t top = 0;
        STATUS s = Top(&top);
        if (s != NOERROR)
            return s;
        if ((s = Drop(0, key)) != NOERROR)
            return s;
        bool shrank = true; // the level below has one node less
        for (int64_t level = 1; level <= top; ++level) {
            RankNode node;
            bool found = false;
            if ((s = Enclosing(level, key, &node, &found)) != NOERROR)
                return s;
            if (!found)
                return ERR_VIX_INDEX_DAMAGED;
            const std::string was = node.lead;
            node.count -= 1;
            node.width -= shrank ? 1 : 0;
            if (node.count < 0 || node.width < 0 || (node.count == 0) != (node.width == 0))
                return ERR_VIX_INDEX_DAMAGED;
            shrank = node.count == 0;
            if (shrank) {
                if ((s = Drop(level, was)) != NOERROR)
                    return s;
                continue;
            }
            if (was == key) {
                // Its first child went or starts later now.
                bool any = false;
                RankNode kid;
                if ((s = After(level - 1, key, &kid, &any)) != NOERROR)
                    return s;
                if (!any)
                    return ERR_VIX_INDEX_DAMAGED;
                node.lead = kid.lead;
            }
            if ((s = Set(level, was, node)) != NOERROR)
                return s;
        }
        // A top over one node goes.
        while (top > 1) {
            std::vector<RankNode> heads;
            if ((s = Level(top, &heads)) != NOERROR)
                return s;
            if (heads.size() != 1 || heads[0].width != 1)
                break;
            if ((s = Drop(top, heads[0].lead)) != NOERROR)
                return s;
            --top;
        }
        return NOERROR;
    }

private:
    STATUS Rows(IndexStatement &query, std::vector<RankNode> *out) {
        STATUS s = NOERROR;
        while ((s = query.NextRow(ERR_UNID_NOT_FOUND)) == NOERROR)
            out->push_back({std::string(query.Blob(0)), query.Int(1), query.Int(2)});
        query.Reset();
        return s == ERR_UNID_NOT_FOUND ? NOERROR : s;
    }
    STATUS One(IndexStatement &query, RankNode *node, bool *found) {
        std::vector<RankNode> rows;
        const STATUS s = Rows(query, &rows);
        *found = !rows.empty();
        if (*found)
            *node = std::move(rows.front());
        return s;
    }
    // The node at a level that encloses key (the last whose lead is at or
    // before it), else the level's first (found false).
    STATUS Enclosing(int64_t level, const std::string &key, RankNode *node, bool *found) {
        at_->Bind(1, level).BindBlob(2, key.data(), key.size());
        STATUS s = One(*at_, node, found);
        if (s == NOERROR && !*found) {
            bool any = false;
            s = One(first_->Bind(1, level), node, &any);
            if (s == NOERROR && !any)
                s = ERR_VIX_INDEX_DAMAGED; // a level above entries without a node
        }
        return s;
    }
    STATUS First(int64_t level, RankNode *node) {
        bool any = false;
        const STATUS s = One(first_->Bind(1, level), node, &any);
        return s != NOERROR ? s : any ? NOERROR : ERR_VIX_INDEX_DAMAGED;
    }
    // The only node of the top level (a reader's read once).
    STATUS Single(int64_t level, RankNode *node) {
        if (!writes_ && head_known_ && level == top_level_) {
            *node = head_;
            return NOERROR;
        }
        std::vector<RankNode> all;
        const STATUS s = Level(level, &all);
        if (s != NOERROR)
            return s;
        if (all.size() != 1 || all[0].count <= 0)
            return ERR_VIX_INDEX_DAMAGED;
        *node = std::move(all[0]);
        if (!writes_ && top_known_ && level == top_level_) {
            head_ = *node;
            head_known_ = true;
        }
        return NOERROR;
    }
    STATUS Level(int64_t level, std::vector<RankNode> *out) {
        rest_.Bind(1, level).BindBlob(2, "", 0);
        return Rows(rest_, out);
    }
    STATUS After(int64_t level, const std::string &key, RankNode *node, bool *found) {
        next_.Bind(1, level).BindBlob(2, key.data(), key.size());
        const STATUS s = Rows1(next_, node, found);
        return s;
    }
    STATUS Rows1(IndexStatement &query, RankNode *node, bool *found) {
        const STATUS s = query.NextRow(ERR_UNID_NOT_FOUND);
        *found = s == NOERROR;
        if (*found)
            node->lead = std::string(query.Blob(0));
        query.Reset();
        return s == ERR_UNID_NOT_FOUND ? NOERROR : s;
    }
    // The children of a node of level (>= 1), checked against its figures
    // (lead: where they start when the node's lead is changing).
    STATUS Children(int64_t level, const RankNode &node, std::vector<RankNode> *kids,
                    const std::string *lead = nullptr) {
        return EachChild(
            level, node,
            [&](std::string_view first, int64_t count, int64_t width) {
                kids->push_back({std::string(first), count, width});
            },
            lead);
    }
    // Hands each child of a node of level (>= 1) in order to
    // visit(lead, count, width), the lead's bytes valid for the call only,
    // and checks them against the node's figures (lead: where they start
    // when the node's lead is changing; not checked then, counted while it
    // changes). A writer reads the children straight from the statement
    // (it copies none but the one it descends to); a reader keeps those of
    // each node it passes, since the ranks of one read pass the same top
    // nodes again.
    template <typename Visit>
    STATUS EachChild(int64_t level, const RankNode &node, Visit visit, const std::string *lead = nullptr) {
        if (!writes_ && lead == nullptr) {
            // A reader's tree does not change in its transaction: the
            // children of a node are read (and checked) once.
            // Nodes above level 1 may be the handle's, kept between reads
            // (a node of level 1 has entries for children: those are not).
            std::map<std::pair<int64_t, std::string>, std::vector<RankNode>> &seen =
                level >= 2 && kept_ != nullptr ? *kept_ : seen_;
            const auto key = std::make_pair(level, node.lead);
            auto found = seen.find(key);
            if (found == seen.end()) {
                std::vector<RankNode> kids;
                const STATUS s = ReadChildren(level, node, [&](std::string_view first, int64_t count, int64_t width) {
                    kids.push_back({std::string(first), count, width});
                });
                if (s != NOERROR)
                    return s;
                found = seen.emplace(key, std::move(kids)).first;
            }
            for (const RankNode &kid : found->second)
                visit(kid.lead, kid.count, kid.width);
            return NOERROR;
        }
        return ReadChildren(level, node, visit, lead);
    }
    // EachChild from the statement.
    template <typename Visit>
    STATUS ReadChildren(int64_t level, const RankNode &node, Visit visit, const std::string *lead = nullptr) {
        const std::string &from = lead != nullptr ? *lead : node.lead;
        RankNode next;
        bool last = true;
        STATUS s = NOERROR;
        {
            bool any = false;
            if ((s = After(level, from, &next, &any)) != NOERROR)
                return s;
            last = !any;
        }
        const std::string &start = std::min(from, node.lead);
        IndexStatement &query = last ? rest_ : kids_;
        query.Bind(1, level - 1).BindBlob(2, start.data(), start.size());
        if (!last)
            query.BindBlob(3, next.lead.data(), next.lead.size());
        const bool checked = lead == nullptr;
        int64_t count = 0, width = 0;
        while ((s = query.NextRow(ERR_UNID_NOT_FOUND)) == NOERROR) {
            const std::string_view kid = query.Blob(0);
            const int64_t kidCount = query.Int(1);
            if (checked && (kidCount <= 0 || (level == 1 && kidCount != 1) || (width == 0 && kid != node.lead))) {
                s = ERR_VIX_INDEX_DAMAGED;
                break;
            }
            visit(kid, kidCount, query.Int(2));
            count += kidCount;
            ++width;
        }
        query.Reset();
        if (s != ERR_UNID_NOT_FOUND)
            return s;
        if (checked && (width == 0 || count != node.count || width != node.width))
            return ERR_VIX_INDEX_DAMAGED;
        return NOERROR;
    }
    // The entries below a node of level 1 before key (which is before the
    // next node's lead), its entries checked against its figures as
    // ReadChildren checks them, once in a handle's state.
    STATUS LeavesBefore(const RankNode &node, std::string_view key, uint64_t *before) {
        if (checked_ != nullptr && checked_->count(node.lead) != 0) {
            before_->BindBlob(1, node.lead.data(), node.lead.size()).BindBlob(2, key.data(), key.size());
            const STATUS s = before_->NextRow(ERR_VIX_INDEX_DAMAGED);
            if (s == NOERROR)
                *before = uint64_t(before_->Int(0));
            before_->Reset();
            return s;
        }
        RankNode next;
        bool any = false;
        STATUS s = After(1, node.lead, &next, &any);
        if (s != NOERROR)
            return s;
        IndexStatement &query = any ? *leaves_ : *leavesRest_;
        query.BindBlob(1, node.lead.data(), node.lead.size()).BindBlob(3, key.data(), key.size());
        if (any)
            query.BindBlob(2, next.lead.data(), next.lead.size());
        s = query.NextRow(ERR_VIX_INDEX_DAMAGED);
        if (s == NOERROR) {
            const int64_t width = query.Int(0);
            if (width <= 0 || width != node.width || width != node.count || query.Double(2) != 0 ||
                query.Blob(3) != node.lead)
                s = ERR_VIX_INDEX_DAMAGED;
            else
                *before = uint64_t(query.Double(1));
        }
        query.Reset();
        if (s == NOERROR && checked_ != nullptr)
            checked_->insert(node.lead);
        return s;
    }
    STATUS Put(int64_t level, const RankNode &node) {
        insert_->Bind(1, level)
            .BindBlob(2, node.lead.data(), node.lead.size())
            .Bind(3, node.count)
            .Bind(4, node.width);
        const STATUS s = insert_->Run();
        insert_->Reset();
        // An entry counted twice is the index's damage.
        return s != NOERROR && sqlite3_extended_errcode(conn_) == SQLITE_CONSTRAINT_PRIMARYKEY
                   ? ERR_VIX_INDEX_DAMAGED
                   : s;
    }
    STATUS Set(int64_t level, const std::string &was, const RankNode &node) {
        set_->Bind(1, level)
            .BindBlob(2, was.data(), was.size())
            .BindBlob(3, node.lead.data(), node.lead.size())
            .Bind(4, node.count)
            .Bind(5, node.width);
        const STATUS s = set_->Run();
        set_->Reset();
        return s;
    }
    STATUS Drop(int64_t level, const std::string &lead) {
        remove_->Bind(1, level).BindBlob(2, lead.data(), lead.size());
        STATUS s = remove_->Run();
        remove_->Reset();
        if (s == NOERROR && sqlite3_changes(conn_) != 1)
            s = level == 0 ? ERR_UNID_NOT_FOUND : ERR_VIX_INDEX_DAMAGED;
        return s;
    }

    std::string t_;
    IndexStatement top_, next_, kids_, rest_;
    std::optional<IndexStatement> at_, first_, insert_, set_, remove_; // a writer's
    std::optional<IndexStatement> leaves_, leavesRest_, before_;         // a reader's
    sqlite3 *conn_;
    bool writes_;
    // A reader's top level and its node, once read, and the children of
    // the nodes it read, by level and lead.
    bool top_known_ = false, head_known_ = false;
    int64_t top_level_ = 0;
    RankNode head_;
    std::map<std::pair<int64_t, std::string>, std::vector<RankNode>> seen_;
    std::map<std::pair<int64_t, std::string>, std::vector<RankNode>> *kept_ = nullptr;
    std::set<std::string> *checked_ = nullptr;
    // The ranks this reader answered, by key.
    std::map<std::string, uint64_t> ranked_;
};

// Counts every entry of index ix anew from its categories and places (a
// build). Each entry's rank key goes into level 0 as it is read (the
// table's key sorts them: no key is held), then the nodes of level 1 are
// made from level 0 read back in order, and each level above over the one
// below (a node per kRankFill children: what is held is a 1/kRankFill of
// the entries).
STATUS BuildRanks(sqlite3 *conn, int64_t ix) {
    RankWriter ranks(conn, ix);
    STATUS s = ranks.Start();
    if (s != NOERROR)
        return s;
    auto put = [&](int64_t level, std::string_view lead, int64_t count, int64_t width) {
        return ranks.Put(level, lead, count, width);
    };
    {
        IndexStatement cats(conn, "SELECT prefix, level FROM " + CatTable(ix)),
            places(conn, "SELECT p.place, p.level, r.meta, r.key FROM " + PlaceTable(ix) + " AS p JOIN " +
                             RowTable(ix) + " AS r ON r.id = p.row ORDER BY p.place");
        if (!cats.Ok() || !places.Ok())
            return ERR_VIX_INDEX_DAMAGED;
        while ((s = cats.NextRow(ERR_UNID_NOT_FOUND)) == NOERROR)
            if ((s = put(0, RankKey(uint32_t(std::clamp<int64_t>(cats.Int(1), 0, MAXTUMBLERLEVELS - 1)), cats.Blob(0)),
                         1, 0)) != NOERROR)
                return s;
        if (s != ERR_UNID_NOT_FOUND)
            return s;
        // A response is as deep as its thread's main document's categories
        // say (not its own): in place order the main document comes first.
        size_t mainLevels = 0;
        while ((s = places.NextRow(ERR_UNID_NOT_FOUND)) == NOERROR) {
            const int64_t level = places.Int(1);
            if (level < 0 || level > int64_t(UINT32_MAX))
                return ERR_VIX_INDEX_DAMAGED;
            if (level == 0) {
                IndexRow row;
                row.key = std::string(places.Blob(3)); // the levels end within it
                if (!DecodeMeta(places.Blob(2), &row))
                    return ERR_VIX_INDEX_DAMAGED;
                mainLevels = row.levels.size();
            }
            if ((s = put(0, RankKey(DocumentDepth(mainLevels, uint32_t(level)), places.Blob(0)), 1, 0)) != NOERROR)
                return s;
        }
        if (s != ERR_UNID_NOT_FOUND)
            return s;
    }
    // The levels above, from level 0 read back in rank-key order.
    {
        IndexStatement entries(conn, "SELECT lead FROM " + ranks.Table() + " WHERE level = 0 ORDER BY lead");
        if (!entries.Ok())
            return ERR_VIX_INDEX_DAMAGED;
        while ((s = entries.NextRow(ERR_UNID_NOT_FOUND)) == NOERROR)
            ranks.Add(entries.Blob(0));
        if (s != ERR_UNID_NOT_FOUND)
            return s;
    }
    return ranks.Finish();
}

// The counted tree of a build from its categories and document entries in
// memory, in place order: count of them, the depth of the i-th by depth(i)
// and its place by place(i, buffer) (which may build it in buffer). Level 0
// is written in rank-key order (depth by depth, categories and documents of
// a depth merged by place), so the levels above are made as it is written,
// with nothing read back. The same tree as BuildRanks.
template <typename Depth, typename Place>
STATUS BuildRanksInMemory(sqlite3 *conn, int64_t ix, const CatChanges &cats, size_t count, Depth &&depthOf,
                          Place &&placeOf) {
    RankWriter ranks(conn, ix);
    STATUS s = ranks.Start();
    if (s != NOERROR)
        return s;
    auto catDepth = [](const CatKey &key) { return uint32_t(std::min<WORD>(key.second, MAXTUMBLERLEVELS - 1)); };
    uint32_t deepest = 0;
    for (const auto &[key, change] : cats)
        deepest = std::max(deepest, catDepth(key));
    for (size_t i = 0; i < count; ++i)
        deepest = std::max(deepest, uint32_t(depthOf(i)));
    std::string lead, buffer;
    auto add = [&](uint32_t depth, std::string_view place) {
        lead = RankKey(depth, place);
        const STATUS written = ranks.Put(0, lead, 1, 0);
        if (written == NOERROR)
            ranks.Add(lead);
        return written;
    };
    for (uint32_t depth = 0; depth <= deepest; ++depth) {
        auto cat = cats.begin();
        auto nextCat = [&] {
            while (cat != cats.end() && (cat->second.places == 0 || catDepth(cat->first) != depth))
                ++cat;
        };
        nextCat();
        for (size_t i = 0; i < count; ++i) {
            if (depthOf(i) != depth)
                continue;
            const std::string_view place = placeOf(i, &buffer);
            for (; cat != cats.end() && std::string_view(cat->first.first) < place; ++cat, nextCat())
                if ((s = add(depth, cat->first.first)) != NOERROR)
                    return s;
            if ((s = add(depth, place)) != NOERROR)
                return s;
        }
        for (; cat != cats.end(); ++cat, nextCat())
            if ((s = add(depth, cat->first.first)) != NOERROR)
                return s;
    }
    return ranks.Finish();
}

// The counted tree of a build whose places are its rows' keys (no response
// hangs under a parent; rows in key order).
STATUS BuildRanksOfRows(sqlite3 *conn, int64_t ix, const CatChanges &cats, const RowList &rows) {
    return BuildRanksInMemory(
        conn, ix, cats, rows.size(), [&rows](size_t i) { return DocumentDepth(rows[i]->levels.size(), 0); },
        [&rows](size_t i, std::string *) { return std::string_view(rows[i]->key); });
}

// The counted tree of a build whose responses hang under their parents,
// from the entries PlaceHanging placed.
STATUS BuildRanksOfPlaced(sqlite3 *conn, int64_t ix, const CatChanges &cats, const std::vector<Placed> &placed) {
    return BuildRanksInMemory(
        conn, ix, cats, placed.size(), [&placed](size_t i) { return placed[i].depth; },
        [&placed](size_t i, std::string *buffer) { return PlaceOf(placed, i, buffer); });
}

// An update's changes to the categories and places of index ix, as
// temporary triggers log them on the writing connection while it runs;
// Apply counts them in the tree, in the order they were made.
class RankLog {
public:
    RankLog(sqlite3 *conn, int64_t ix, const ViewDesign &design) : conn_(conn), ix_(ix), design_(design) {}
    ~RankLog() { Stop(); }
    RankLog(const RankLog &) = delete;
    RankLog &operator=(const RankLog &) = delete;

    STATUS Start() {
        const std::string p = "main." + PlaceTable(ix_), c = "main." + CatTable(ix_);
        const std::string log = "INSERT INTO vix_rank_log (sign, place, row, level) VALUES ";
        const std::string sql =
            "CREATE TEMP TABLE IF NOT EXISTS vix_rank_log (seq INTEGER PRIMARY KEY, sign INTEGER NOT NULL, "
            "place BLOB NOT NULL, row INTEGER, level INTEGER NOT NULL);DELETE FROM temp.vix_rank_log;" +
            Drops() + "CREATE TEMP TRIGGER vix_rank_pi AFTER INSERT ON " + p + " BEGIN " + log +
            "(1, NEW.place, NEW.row, NEW.level); END;CREATE TEMP TRIGGER vix_rank_pd AFTER DELETE ON " + p +
            " BEGIN " + log +
            "(-1, OLD.place, OLD.row, OLD.level); END;CREATE TEMP TRIGGER vix_rank_ci AFTER "
            "INSERT ON " +
            c + " BEGIN " + log +
            "(1, NEW.prefix, NULL, NEW.level); END;CREATE TEMP TRIGGER "
            "vix_rank_cd AFTER DELETE ON " +
            c + " BEGIN " + log + "(-1, OLD.prefix, NULL, OLD.level); END;";
        started_ = true;
        return IndexCodeStatus(conn_, sqlite3_exec(conn_, sql.c_str(), nullptr, nullptr, nullptr));
    }

    // Counts what the log holds; a place that goes is found at the depth
    // its tree entry has (its row is gone by then).
    STATUS Apply() {
        Ranks ranks(conn_, ix_);
        IndexStatement log(conn_, "SELECT sign, place, row, level FROM temp.vix_rank_log ORDER BY seq"),
            meta(conn_, "SELECT meta, key FROM " + RowTable(ix_) + " WHERE key = ?");
        if (!ranks.Ok() || !log.Ok() || !meta.Ok())
            return ERR_VIX_INDEX_DAMAGED;
        STATUS s = NOERROR;
        while ((s = log.NextRow(ERR_UNID_NOT_FOUND)) == NOERROR) {
            const bool adds = log.Int(0) > 0, category = log.IsNull(2);
            const std::string place(log.Blob(1));
            const int64_t level = log.Int(3);
            if (level < 0 || level > int64_t(UINT32_MAX))
                return ERR_VIX_INDEX_DAMAGED;
            const uint32_t least = DocumentDepth(0, uint32_t(level));
            if (category) {
                s = adds ? ranks.Insert(RankKey(least, place)) : ranks.Remove(RankKey(least, place));
            } else if (adds) {
                // As deep as its thread's main row's categories say.
                IndexRow row;
                if (!RootKey(design_, place, &row.key))
                    return ERR_VIX_INDEX_DAMAGED;
                s = meta.BindBlob(1, row.key.data(), row.key.size()).NextRow(ERR_VIX_INDEX_DAMAGED);
                if (s == NOERROR && !DecodeMeta(meta.Blob(0), &row))
                    s = ERR_VIX_INDEX_DAMAGED;
                meta.Reset();
                if (s == NOERROR)
                    s = ranks.Insert(RankKey(DocumentDepth(row.levels.size(), uint32_t(level)), place));
            } else {
                s = ERR_UNID_NOT_FOUND;
                for (uint32_t depth = least; s == ERR_UNID_NOT_FOUND && depth < MAXTUMBLERLEVELS; ++depth)
                    s = ranks.Remove(RankKey(depth, place));
            }
            if (s == ERR_UNID_NOT_FOUND)
                s = ERR_VIX_INDEX_DAMAGED; // an entry the tree never counted
            if (s != NOERROR)
                return s;
        }
        return s == ERR_UNID_NOT_FOUND ? NOERROR : s;
    }

    void Stop() {
        if (started_)
            sqlite3_exec(conn_, Drops().c_str(), nullptr, nullptr, nullptr);
        started_ = false;
    }

private:
    static std::string Drops() {
        return "DROP TRIGGER IF EXISTS temp.vix_rank_pi;DROP TRIGGER IF EXISTS temp.vix_rank_pd;DROP TRIGGER "
               "IF EXISTS temp.vix_rank_ci;DROP TRIGGER IF EXISTS temp.vix_rank_cd;";
    }
    sqlite3 *conn_;
    int64_t ix_;
    const ViewDesign &design_;
    bool started_ = false;
};

// Whether a stored row fits the design it was read for: everything a
// reading trusts (the key parts of the sort columns and the note ID ending
// the key, the sort values and category levels, the summary) is checked,
// since a row damaged on disk must not steer the tree or the entries.
bool RowHolds(const ViewDesign &design, const IndexRow &row) {
    if (row.note == 0 || (row.note & NOTEID_CATEGORY) != 0 || (row.noteClass & NOTE_CLASS_DOCUMENT) == 0 ||
        row.sortValues.size() != design.sorts.size() || !SummaryHolds(row.summary))
        return false;
    size_t at = 0;
    for (size_t s = 0; s < design.sorts.size(); ++s) {
        const std::string &value = row.sortValues[s];
        if (!value.empty() && (!design.sorts[s].permuted || storage::CheckTypedValue(value) != NOERROR))
            return false;
        if ((at = KeyPartEnd(design.sorts[s], row.key, at)) == std::string::npos)
            return false;
    }
    if (row.key.size() != at + 4)
        return false;
    NOTEID ending = 0;
    for (size_t i = at; i < row.key.size(); ++i)
        ending = (ending << 8) | static_cast<unsigned char>(row.key[i]);
    if (ending != row.note)
        return false;
    WORD sort = 0;
    uint32_t prefix = 0;
    for (const CategoryLevel &level : row.levels) {
        if (level.sort >= design.sorts.size() || !design.sorts[level.sort].category || level.sort < sort ||
            level.prefix < prefix || level.prefix > at ||
            (!level.value.empty() && storage::CheckTypedValue(level.value) != NOERROR))
            return false;
        sort = level.sort;
        prefix = level.prefix;
    }
    return true;
}

} // namespace

// Stored rows as read, before they are checked: each row's columns lie
// one after another in bytes.
struct RawRows {
    struct Row {
        int64_t note, noteClass, sum;
        bool parentStored;
        size_t key, unid, parent, meta, summary; // the columns' lengths, in this order in bytes
    };
    std::string bytes;
    std::vector<Row> rows;
};

ReadContext::ReadContext(storage::Database &viewDb) : db_(viewDb) {}

ReadContext::~ReadContext() {
    Forget();
}

namespace {

// Rows a batch holds at most, and the bytes of rows past which it is
// handed on before it has them all.
constexpr size_t kRawBatchRows = 4096;
constexpr size_t kRawBatchBytes = size_t(4) << 20;

// A read transaction on a connection of its own, begun at construction
// (status gets what BEGIN answered) and ended however the reading is left,
// after its statements (damage a row statement met answers again there: the
// index's).
struct ReadTransaction {
    ReadTransaction(sqlite3 *reader, STATUS *status)
        : reader(reader), began((*status = storage::SqlStatus(storage::Exec(reader, "BEGIN"))) == NOERROR) {}
    ~ReadTransaction() {
        if (began)
            sqlite3_exec(reader, "COMMIT", nullptr, nullptr, nullptr);
    }
    ReadTransaction(const ReadTransaction &) = delete;
    ReadTransaction &operator=(const ReadTransaction &) = delete;
    sqlite3 *reader;
    bool began;
};

// The columns a reading of stored rows selects, in the order CopyRawRow
// takes them.
const char kRawColumns[] = "SELECT key, note, class, unid, parent, meta, summary, crc FROM ";

// A stored row's columns (kRawColumns) as a statement or a batch holds
// them, unchecked.
struct RawColumns {
    int64_t note, noteClass, sum;
    bool parentStored;
    std::string_view key, unid, parent, meta, summary;
};

// The columns of the row the query stands on (valid until it steps on).
RawColumns Columns(const IndexStatement &query) {
    // Each column is fetched once: a fetch is a call into SQLite.
    RawColumns row;
    row.note = query.Int(1);
    row.noteClass = query.Int(2);
    row.sum = query.Int(7);
    // Whether the parent is NULL is asked before its bytes are.
    row.parentStored = !query.IsNull(4);
    row.key = query.Blob(0);
    row.unid = query.Blob(3);
    row.parent = query.Blob(4);
    row.meta = query.Blob(5);
    row.summary = query.Blob(6);
    return row;
}

// Appends the row the query stands on to batch, unchecked.
void CopyRawRow(const IndexStatement &query, RawRows *batch) {
    const RawColumns columns = Columns(query);
    RawRows::Row row{columns.note, columns.noteClass, columns.sum, columns.parentStored, 0, 0, 0, 0, 0};
    size_t RawRows::Row::*const lengths[] = {&RawRows::Row::key, &RawRows::Row::unid, &RawRows::Row::parent,
                                             &RawRows::Row::meta, &RawRows::Row::summary};
    const std::string_view RawColumns::*const bytes[] = {
        &RawColumns::key, &RawColumns::unid, &RawColumns::parent, &RawColumns::meta, &RawColumns::summary};
    for (size_t c = 0; c < 5; ++c) {
        const std::string_view column = columns.*bytes[c];
        batch->bytes.append(column.data(), column.size());
        row.*lengths[c] = column.size();
    }
    batch->rows.push_back(row);
}

// Checks a stored row against its checksum and the design and makes it
// (over a row made before: its strings keep their room); false when it
// fails.
bool MakeRow(const ViewDesign &design, const RawColumns &raw, IndexRow *row) {
    row->key.assign(raw.key.data(), raw.key.size());
    row->note = static_cast<NOTEID>(raw.note);
    row->noteClass = static_cast<WORD>(raw.noteClass);
    row->parent = UNIVERSALNOTEID{};
    row->summary.assign(raw.summary.data(), raw.summary.size());
    return uint64_t(raw.sum) <= 0xFFFFFFFFu &&
           static_cast<uint32_t>(raw.sum) == RowSum(raw.key, raw.note, raw.noteClass, raw.unid, raw.parent,
                                                    raw.parentStored, raw.meta, raw.summary) &&
           SetLinks(raw.unid, raw.parent, row) && DecodeMeta(raw.meta, row) && RowHolds(design, *row);
}

// Reads the stored index's rows in one transaction that first checks the
// index is still the one stored describes (else *moved, and no row read),
// filling batch and handing each full one (and the last) to hand, which
// answers the next batch to fill, or null to stop the reading.
template <typename Hand>
STATUS ReadRawRows(sqlite3 *reader, const Stored &stored, RawRows *batch, bool *moved, Hand hand) {
    const int64_t ix = stored.id;
    STATUS status = NOERROR;
    const ReadTransaction ended(reader, &status);
    if (ended.began) {
        // The index entry and its rows are read in one transaction.
        storage::Statement entry(reader,
                                 "SELECT design, applied, built, rowcount FROM vix_index WHERE id = ?");
        entry.Bind(1, ix);
        status = entry.Ok() ? entry.NextRow(ERR_UNID_NOT_FOUND) : storage::SqlStatus(entry.PrepareCode());
        if (status == ERR_UNID_NOT_FOUND ||
            (status == NOERROR &&
             (entry.Blob(0) != stored.design || entry.Int(1) != stored.applied ||
              entry.Blob(2) !=
                  std::string_view(reinterpret_cast<const char *>(&stored.built), sizeof stored.built) ||
              entry.Int(3) != stored.rowCount))) {
            *moved = true;
            status = NOERROR;
        }
    }
    if (status == NOERROR && !*moved) {
        IndexStatement query(reader, kRawColumns + RowTable(ix) + " ORDER BY id");
        status = query.Ok() ? NOERROR : ERR_VIX_INDEX_DAMAGED;
        while (batch != nullptr && status == NOERROR &&
               (status = query.NextRow(ERR_UNID_NOT_FOUND)) == NOERROR) {
            CopyRawRow(query, batch);
            if (batch->rows.size() == kRawBatchRows || batch->bytes.size() >= kRawBatchBytes)
                batch = hand(batch);
        }
        if (status == ERR_UNID_NOT_FOUND && batch != nullptr && !batch->rows.empty())
            hand(batch);
    }
    return status == ERR_UNID_NOT_FOUND ? NOERROR : status;
}

// Checks the rows of a batch and makes them (added to out); the batch is
// left empty, to be filled again.
template <typename Rows> STATUS TakeRows(const ViewDesign &design, RawRows *batch, Rows *out) {
    STATUS status = NOERROR;
    const char *at = batch->bytes.data();
    for (const RawRows::Row &raw : batch->rows) {
        auto next = [&](size_t length) {
            const std::string_view bytes(at, length);
            at += length;
            return bytes;
        };
        const std::string_view key = next(raw.key), unid = next(raw.unid), parent = next(raw.parent),
                               meta = next(raw.meta), summary = next(raw.summary);
        const RawColumns columns{raw.note, raw.noteClass, raw.sum, raw.parentStored, key,
                                 unid,     parent,        meta,    summary};
        IndexRow row;
        if (!MakeRow(design, columns, &row)) {
            status = ERR_VIX_INDEX_DAMAGED;
            break;
        }
        out->push_back(std::move(row));
    }
    batch->bytes.clear();
    batch->rows.clear();
    return status;
}

// Rows from which a stored index is read on two threads at once: one steps
// through the table and copies the rows' columns into batches, this one
// checks the rows and makes them.
constexpr int64_t kPipedIndexRows = 4096;

// Reads the stored index's rows into out, checked, on a thread of their own
// while this one checks and makes them; a batch goes back to the reading
// once its rows are made, so a few batches serve the whole table. False
// (nothing read) when no thread can be started.
bool ReadRowsPiped(sqlite3 *reader, const ViewDesign &design, const Stored &stored, std::deque<IndexRow> *out,
                   bool *moved, STATUS *result) {
    // One batch is filled while one is checked, and one waits.
    constexpr size_t kBatches = 3;
    RawRows batches[kBatches];
    // Their room is taken here, at a size most rows fit, not grown a step
    // at a time by the reading thread.
    for (RawRows &batch : batches) {
        batch.rows.reserve(kRawBatchRows);
        batch.bytes.reserve(kRawBatchRows * 256);
    }
    std::mutex mutex;
    std::condition_variable changed;
    std::deque<RawRows *> full;
    std::vector<RawRows *> empty;
    for (size_t i = 1; i < kBatches; ++i)
        empty.push_back(&batches[i]);
    bool finished = false, stop = false;
    STATUS readStatus = NOERROR;
    bool readMoved = false;
    std::exception_ptr thrown; // what the reading threw, thrown here
    std::thread reading;
    try {
        reading = std::thread([&] {
            STATUS status = NOERROR;
            try {
                status =
                    ReadRawRows(reader, stored, &batches[0], &readMoved, [&](RawRows *batch) -> RawRows * {
                        std::unique_lock<std::mutex> hold(mutex);
                        full.push_back(batch);
                        changed.notify_all();
                        changed.wait(hold, [&] { return stop || !empty.empty(); });
                        if (stop)
                            return nullptr;
                        RawRows *next = empty.back();
                        empty.pop_back();
                        return next;
                    });
            } catch (...) {
                thrown = std::current_exception();
            }
            std::lock_guard<std::mutex> hold(mutex);
            readStatus = status;
            finished = true;
            changed.notify_all();
        });
    } catch (const std::system_error &) {
        return false;
    }
    // The reading ends before its batches do, whichever way this thread
    // leaves.
    auto end = [&] {
        {
            std::lock_guard<std::mutex> hold(mutex);
            stop = true;
            changed.notify_all();
        }
        reading.join();
    };
    STATUS status = NOERROR;
    try {
        for (;;) {
            RawRows *batch = nullptr;
            {
                std::unique_lock<std::mutex> hold(mutex);
                changed.wait(hold, [&] { return finished || !full.empty(); });
                if (full.empty())
                    break;
                batch = full.front();
                full.pop_front();
            }
            status = TakeRows(design, batch, out);
            std::lock_guard<std::mutex> hold(mutex);
            empty.push_back(batch);
            changed.notify_all();
            if (status != NOERROR)
                break;
        }
    } catch (...) {
        end();
        throw;
    }
    end();
    if (thrown)
        std::rethrow_exception(thrown);
    *moved = readMoved;
    *result = status != NOERROR ? status : readStatus;
    return true;
}

// Rows from which an index counts as large: a reading of it has the log
// copied into the file after, and is made after the caches let go of
// their pages (LetPagesGo).
constexpr size_t kLargeIndexRows = 10000;

// Lets go of the pages db's main connection keeps in its cache (each is
// read again when next needed). A build's notes and tables fill the cache
// to its bound; a large reading of the whole index is made after it lets
// go, so the rows it hands out take that memory instead of coming on top
// of it. A small one leaves the cache as it is: its rows are a fraction of
// the cache's bound, and the pages save later reads their fetch and check.
void LetPagesGo(Database &db) {
    db.ReadTables([](Database::Tables &tables) {
        sqlite3_db_release_memory(tables.Connection());
        return NOERROR;
    });
}

// Reads the rows of the stored index. *moved is set (and no row read) when
// the index is no longer the one stored describes: another connection
// brought it up to date or rebuilt it since stored was read.
STATUS LoadRows(Database &viewDb, const ViewDesign &design, const Stored &stored, RowList *rows,
                bool *moved) {
    rows->Order().clear();
    *moved = false;
    std::deque<IndexRow> made;
    if (stored.rowCount >= int64_t(kLargeIndexRows))
        LetPagesGo(viewDb);
    STATUS s = viewDb.ReadTables([&](Database::Tables &tables) -> STATUS {
        // The whole table is read once, through the file's mapping where
        // there is one: its pages need no read call each.
        sqlite3 *const mapped = tables.MappedConnection();
        sqlite3 *const reader = mapped != nullptr ? mapped : tables.Connection();
        STATUS status = NOERROR;
        if (stored.rowCount >= kPipedIndexRows &&
            ReadRowsPiped(reader, design, stored, &made, moved, &status))
            return status;
        RawRows batch;
        STATUS read = ReadRawRows(reader, stored, &batch, moved, [&](RawRows *full) -> RawRows * {
            status = TakeRows(design, full, &made);
            return status == NOERROR ? full : nullptr;
        });
        return status != NOERROR ? status : read;
    });
    if (s != NOERROR || *moved)
        return s;
    *rows = RowList(std::move(made));
    // Rows lost whole leave no checksum to fail: the count kept shows them.
    if (int64_t(rows->size()) != stored.rowCount)
        return ERR_VIX_INDEX_DAMAGED;
    // Rowid order is key order but for the rows updates added at the end:
    // sort that tail and merge it in.
    size_t sorted = 1;
    while (sorted < rows->size() && KeyLess((*rows)[sorted - 1], (*rows)[sorted]))
        ++sorted;
    if (sorted < rows->size()) {
        std::vector<RowPtr> &order = rows->Order();
        std::sort(order.begin() + long(sorted), order.end(), KeyLess);
        std::inplace_merge(order.begin(), order.begin() + long(sorted), order.end(), KeyLess);
        // Keys are unique by construction: a repeated one is damage.
        for (size_t i = 1; i < order.size(); ++i)
            if (!KeyLess(order[i - 1], order[i]))
                return ERR_VIX_INDEX_DAMAGED;
    }
    return NOERROR;
}

// The rows of the last reading of each index, while a snapshot holds them.
struct RowCache {
    struct Entry {
        std::string path;
        int64_t ix = 0;
        int64_t applied = 0;
        std::string stamp;
        TIMEDATE built{};
        std::weak_ptr<const RowList> rows;
    };
    std::mutex mutex;
    std::vector<Entry> entries;

    std::shared_ptr<const RowList> Find(const std::string &path, int64_t ix, int64_t applied,
                                        const std::string &stamp, const TIMEDATE &built) {
        std::lock_guard<std::mutex> hold(mutex);
        for (const Entry &e : entries)
            if (e.path == path && e.ix == ix && e.applied == applied && e.stamp == stamp &&
                std::memcmp(&e.built, &built, sizeof built) == 0)
                return e.rows.lock();
        return nullptr;
    }
    void Keep(const std::string &path, int64_t ix, int64_t applied, const std::string &stamp,
              const TIMEDATE &built, const std::shared_ptr<const RowList> &rows) {
        std::lock_guard<std::mutex> hold(mutex);
        // Entries whose rows nobody holds any more go.
        entries.erase(std::remove_if(
                          entries.begin(), entries.end(),
                          [&](const Entry &e) { return e.rows.expired() || (e.path == path && e.ix == ix); }),
                      entries.end());
        entries.push_back({path, ix, applied, stamp, built, rows});
    }
};

RowCache &Cache() {
    static RowCache *cache = new RowCache(); // lives as long as the process
    return *cache;
}

// The rows in key order: the kept rows without those whose keys were
// removed, merged with the fresh rows (sorted, in kept's store). Only the
// pointers are copied; null when a removed key is not among the kept rows
// (the caller then reads the stored index).
std::shared_ptr<const RowList> Merge(const RowList &kept, const std::vector<std::string> &removedKeys,
                                     RowList fresh, RowChange *change) {
    const std::vector<RowPtr> &rows = kept.Order();
    auto at = [&](const std::string &key) {
        return size_t(std::lower_bound(rows.begin(), rows.end(), key,
                                       [](RowPtr row, const std::string &k) { return row->key < k; }) -
                      rows.begin());
    };
    std::vector<size_t> gone;
    for (const std::string &key : removedKeys) {
        const size_t i = at(key);
        if (i == rows.size() || rows[i]->key != key)
            return nullptr;
        gone.push_back(i);
    }
    std::sort(gone.begin(), gone.end());
    gone.erase(std::unique(gone.begin(), gone.end()), gone.end());
    std::vector<size_t> places;
    for (RowPtr row : fresh)
        places.push_back(at(row->key));
    auto out = std::make_shared<RowList>(std::move(fresh));
    std::vector<RowPtr> &order = out->Order();
    const std::vector<RowPtr> added = order;
    order.clear();
    order.reserve(rows.size() + added.size());
    size_t from = 0, g = 0, f = 0;
    for (;;) {
        const size_t nextGone = g < gone.size() ? gone[g] : rows.size();
        const size_t nextAdd = f < added.size() ? places[f] : rows.size();
        const size_t stop = std::min(nextGone, nextAdd);
        order.insert(order.end(), rows.begin() + long(from), rows.begin() + long(stop));
        from = stop;
        if (f < added.size() && nextAdd <= nextGone) {
            order.push_back(added[f++]);
        } else if (g < gone.size()) {
            change->removed.push_back(rows[stop]);
            from = stop + 1;
            ++g;
        } else {
            break;
        }
    }
    order.insert(order.end(), rows.begin() + long(from), rows.end());
    change->added = added;
    // Rows replaced by earlier updates outnumber those listed: a store of
    // the listed rows alone takes over.
    if (out->Stored() > 2 * order.size() + 4096) {
        auto compact = std::make_shared<RowList>();
        compact->reserve(order.size());
        for (RowPtr row : order)
            compact->push_back(compact->Add(*row));
        *change = RowChange(); // the snapshot is built afresh over the new store
        return compact;
    }
    return out;
}

// The indexes stored in a file: (id) of each, none when the file has no
// index table yet.
STATUS IndexIDs(sqlite3 *connection, const char *where, NOTEID view, std::vector<int64_t> *ids) {
    storage::Statement exists(connection,
                              "SELECT 1 FROM sqlite_master WHERE type = 'table' AND name = 'vix_index'");
    if (!exists.Ok())
        return storage::SqlStatus(exists.PrepareCode());
    STATUS s = exists.NextRow(ERR_UNID_NOT_FOUND);
    if (s == ERR_UNID_NOT_FOUND)
        return NOERROR;
    if (s != NOERROR)
        return s;
    storage::Statement query(connection, (std::string("SELECT id FROM vix_index") + where).c_str());
    if (!query.Ok())
        return storage::SqlStatus(query.PrepareCode());
    if (view != 0)
        query.Bind(1, view);
    while ((s = query.NextRow(ERR_UNID_NOT_FOUND)) == NOERROR)
        ids->push_back(query.Int(0));
    return s == ERR_UNID_NOT_FOUND ? NOERROR : s;
}

// Drops index ix: its rows' tables (see DropRowTables) and its entry.
STATUS DropIndex(sqlite3 *connection, int64_t ix, bool unreadable) {
    STATUS s = DropRowTables(connection, ix, unreadable);
    if (s == NOERROR)
        s = storage::SqlStatus(
            storage::Exec(connection, ("DELETE FROM vix_index WHERE id = " + std::to_string(ix)).c_str()));
    return s;
}

// Drops the indexes ids inside the caller's transaction, each read apart
// first.
STATUS DropIndexes(sqlite3 *connection, const std::vector<int64_t> &ids) {
    for (int64_t ix : ids)
        if (const STATUS s = DropIndex(connection, ix, !ReadableApart(connection, ReadWhole(ix))))
            return s;
    return NOERROR;
}

// Told by the storage inside the transaction that writes the note: a note
// stored with sealed values loses its rows in every index of the file (they
// hold its summary in clear), and those indexes are made again at their
// next open; an index whose pages are damaged goes whole (its rows cannot
// be told apart). A deleted view or folder loses its indexes.
STATUS NoteChanged(sqlite3 *connection, NOTEID id, bool sealed) {
    std::vector<int64_t> ids;
    STATUS s = IndexIDs(connection, sealed ? "" : " WHERE view = ?", sealed ? 0 : id, &ids);
    if (s != NOERROR || !sealed)
        return s != NOERROR ? s : DropIndexes(connection, ids);
    for (int64_t ix : ids) {
        const std::string table = RowTable(ix);
        if (!ReadableApart(connection, "SELECT count(*) FROM " + table +
                                           " WHERE note = " + std::to_string(id) +
                                           " AND (key || meta || summary) IS NOT NULL")) {
            if ((s = DropIndex(connection, ix, true)) != NOERROR)
                return s;
            continue;
        }
        IndexStatement drop(connection, "DELETE FROM " + table + " WHERE note = ?");
        if (!drop.Ok())
            continue; // an index whose table is gone is built again anyway
        drop.Bind(1, id);
        if ((s = drop.Run()) != NOERROR)
            return s;
        if (sqlite3_changes(connection) == 0)
            continue;
        storage::Statement stale(connection, "UPDATE vix_index SET design = x'' WHERE id = ?");
        stale.Bind(1, ix);
        if ((s = storage::SqlStatus(stale.Step())) != NOERROR)
            return s;
    }
    return NOERROR;
}

[[maybe_unused]] const bool kHooked = (storage::SetNoteChangeHook(&NoteChanged), true);

} // namespace

STATUS SweepIndexes(Database &db, bool damaged) {
    return db.ChangeTables(false, [&](Database::Tables &tables) -> STATUS {
        sqlite3 *connection = tables.Connection();
        if (damaged) {
            // Indexes with a damaged page go unread: their views build them
            // again at their next open.
            std::vector<int64_t> all;
            STATUS s = IndexIDs(connection, "", 0, &all);
            for (auto ix = all.begin(); s == NOERROR && ix != all.end(); ++ix)
                if (!ReadableApart(connection, ReadWhole(*ix)))
                    s = DropIndex(connection, *ix, true);
            if (s != NOERROR)
                return s;
        }
        std::vector<int64_t> gone;
        STATUS s = IndexIDs(connection,
                            " WHERE NOT EXISTS (SELECT 1 FROM notes WHERE notes.id = vix_index.view AND "
                            "notes.deleted = 0)",
                            0, &gone);
        if (s != NOERROR || (s = DropIndexes(connection, gone)) != NOERROR)
            return s;
        // Row tables that no index entry names (left by a failed write).
        std::vector<int64_t> orphans;
        {
            storage::Statement tablesQuery(
                connection, "SELECT name FROM sqlite_master WHERE type = 'table' AND (name GLOB "
                            "'vix_rows_*' OR name GLOB 'vix_cats_*' OR name GLOB 'vix_places_*' OR name GLOB "
                            "'vix_ranks_*' OR name GLOB 'vix_threads_*')");
            if (!tablesQuery.Ok())
                return storage::SqlStatus(tablesQuery.PrepareCode());
            std::vector<int64_t> live;
            if ((s = IndexIDs(connection, "", 0, &live)) != NOERROR)
                return s;
            while ((s = tablesQuery.NextRow(ERR_UNID_NOT_FOUND)) == NOERROR) {
                const std::string name(tablesQuery.Blob(0));
                const std::string digits = name.substr(name.rfind('_') + 1); // after "vix_rows_" and the like
                if (digits.empty() || digits.find_first_not_of("0123456789") != std::string::npos ||
                    digits.size() > 18)
                    continue; // not a name this engine made
                if (std::find(live.begin(), live.end(), std::stoll(digits)) == live.end())
                    orphans.push_back(std::stoll(digits));
            }
            if (s != ERR_UNID_NOT_FOUND)
                return s;
        }
        for (int64_t ix : orphans)
            if ((s = DropRowTables(connection, ix, !ReadableApart(connection, ReadWhole(ix)))) != NOERROR)
                return s;
        return NOERROR;
    });
}

std::string EncodeMeta(const IndexRow &row) {
    std::string meta;
    PutWord(&meta, row.sortValues.size());
    for (const std::string &value : row.sortValues) {
        PutWord(&meta, value.size());
        meta += value;
    }
    PutWord(&meta, row.levels.size());
    for (const CategoryLevel &level : row.levels) {
        PutWord(&meta, level.sort);
        meta.append(reinterpret_cast<const char *>(&level.prefix), sizeof level.prefix);
        PutWord(&meta, level.value.size());
        meta += level.value;
    }
    return meta;
}

bool DecodeMeta(std::string_view meta, IndexRow *row) {
    // A count the bytes left cannot hold (a value takes at least its length
    // word and the level count follows; a level at least 8 bytes) is
    // refused before anything is made for it.
    WORD count;
    if (!GetWord(&meta, &count) || size_t(count) * 2 + 2 > meta.size())
        return false;
    row->sortValues.resize(count);
    for (std::string &value : row->sortValues)
        if (!GetBytes(&meta, &value))
            return false;
    if (!GetWord(&meta, &count) || size_t(count) * 8 > meta.size())
        return false;
    row->levels.resize(count);
    for (CategoryLevel &level : row->levels) {
        if (!GetWord(&meta, &level.sort) || meta.size() < sizeof level.prefix)
            return false;
        std::memcpy(&level.prefix, meta.data(), sizeof level.prefix);
        meta.remove_prefix(sizeof level.prefix);
        if (level.prefix > row->key.size() || !GetBytes(&meta, &level.value))
            return false;
    }
    return meta.empty();
}

uint32_t RowSum(std::string_view key, int64_t note, int64_t noteClass, std::string_view unid,
                std::string_view parent, bool hasParent, std::string_view meta, std::string_view summary) {
    const int64_t head[] = {note,
                            noteClass,
                            int64_t(key.size()),
                            int64_t(unid.size()),
                            hasParent ? int64_t(parent.size()) : -1,
                            int64_t(meta.size()),
                            int64_t(summary.size())};
    const std::string_view parts[] = {key, unid, parent, meta, summary};
    size_t total = sizeof head;
    for (std::string_view part : parts)
        total += part.size();
    // A row that fits is gathered into one run of bytes: one ragged end
    // instead of six, and a run long enough for the checksum's three
    // streams. A larger row goes column by column (its long columns use
    // the streams on their own).
    constexpr size_t kGathered = 2048;
    uint32_t crc = 0xFFFFFFFFu;
    if (total <= kGathered) {
        unsigned char bytes[kGathered];
        std::memcpy(bytes, head, sizeof head);
        size_t at = sizeof head;
        for (std::string_view part : parts)
            if (!part.empty()) {
                std::memcpy(bytes + at, part.data(), part.size());
                at += part.size();
            }
        crc = Crc32cUpdate(crc, bytes, at);
    } else {
        crc = Crc32cUpdate(crc, head, sizeof head);
        for (std::string_view part : parts)
            crc = Crc32cUpdate(crc, part.data(), part.size());
    }
    return ~crc;
}

bool SummaryHolds(std::string_view summary) {
    ITEM_TABLE head;
    if (summary.size() < sizeof head)
        return false;
    std::memcpy(&head, summary.data(), sizeof head);
    size_t offset = sizeof head + size_t(head.Items) * sizeof(ITEM);
    if (head.Length != summary.size() || offset > summary.size())
        return false;
    for (WORD i = 0; i < head.Items; ++i) {
        ITEM item;
        std::memcpy(&item, summary.data() + sizeof head + size_t(i) * sizeof(ITEM), sizeof item);
        if (summary.size() - offset < size_t(item.NameLength) + item.ValueLength ||
            storage::CheckTypedValue(summary.substr(offset + item.NameLength, item.ValueLength)) != NOERROR)
            return false;
        offset += size_t(item.NameLength) + item.ValueLength;
    }
    return offset == summary.size();
}

STATUS CodeFor(const ViewDesign &design, DHANDLE *compute) {
    if (!design.formula.empty())
        return formula::ComputeStart(design.formula.data(), design.formula.size(), compute);
    static const char kAll[] = "SELECT @All";
    DHANDLE code = NULLHANDLE;
    WORD length = 0;
    STATUS status = VDBFormulaCompile(nullptr, 0, kAll, sizeof kAll - 1, &code, &length, nullptr, nullptr,
                                      nullptr, nullptr, nullptr);
    for (size_t i = 0; status == NOERROR && i < design.columns.size(); ++i) {
        const Column &column = design.columns[i];
        if (column.constant || column.name.empty())
            continue;
        status = VDBFormulaSummaryItem(code, column.name.data(), static_cast<WORD>(column.name.size()));
        if (status == NOERROR && !column.code.empty()) {
            DHANDLE part = NULLHANDLE;
            status = OSMemAlloc(0, static_cast<DWORD>(column.code.size()), &part);
            if (status == NOERROR) {
                std::memcpy(OSLockObject(part), column.code.data(), column.code.size());
                OSUnlockObject(part);
                status = VDBFormulaMerge(part, code);
                OSMemFree(part);
            }
        }
    }
    DWORD size = 0;
    if (status == NOERROR && (status = OSMemGetSize(code, &size)) == NOERROR) {
        status = formula::ComputeStart(OSLockObject(code), size, compute);
        OSUnlockObject(code);
    }
    if (code != NULLHANDLE)
        OSMemFree(code);
    return status == ERR_FORMULA_CORRUPT ? ERR_VIX_VIEW_FORMAT : status;
}

STATUS PlacesOf(const ViewDesign &design, DHANDLE compute, const storage::NoteRow &row,
                const std::vector<storage::StoredItem> &items, const TIMEDATE &now, RowBudget *budget,
                Places *places) {
    *places = Places();
    // Replication conflicts show only where the view asks for them.
    if (!(design.viewFlags & VIEW_FLAG_CONFLICTS))
        for (const storage::StoredItem &item : items)
            if (SameName(item.name, "$Conflict"))
                return NOERROR;
    storage::StoredNoteAccess access(row, items);
    formula::EvalOptions options;
    options.now = &now;
    options.wantValue = false;
    options.wantSummaries = true;
    options.summariesAlways = design.folder;
    formula::EvalResult result;
    const STATUS status = formula::ComputeEvaluateNote(compute, &access, options, &result);
    if (!design.folder && (status != NOERROR || !result.selected))
        return NOERROR; // a formula that fails on a note does not select it
    std::vector<storage::SummaryItem> summary;
    for (formula::SummaryValue &value : result.summaries) {
        // A value the layout check refuses is not handed out (readers of
        // the entries walk its counts).
        if (!value.present || value.value.size() < 2 || storage::CheckTypedValue(value.value) != NOERROR) {
            const WORD empty = DATATYPE_TEXT;
            value.value.assign(reinterpret_cast<const char *>(&empty), 2);
        }
        summary.push_back({value.name, value.value});
    }
    auto valueOf = [&](const std::string &name) -> std::string {
        for (const storage::SummaryItem &item : summary)
            if (SameName(item.name, name))
                return item.value;
        return std::string();
    };
    IndexRow &base = places->base;
    base.note = row.id;
    base.noteClass = row.noteClass;
    base.unid = storage::UnidOf(row.oid);
    base.hasParent = row.hasParent;
    base.parent = row.parentUnid;
    base.summary = storage::BuildSummary(summary);
    // The values each sort column offers (several for a permuted column).
    std::vector<std::vector<std::string>> &choices = places->choices;
    for (const SortColumn &sort : design.sorts) {
        std::vector<std::string> singles = SingleValues(valueOf(sort.name));
        if (singles.empty())
            singles.emplace_back();
        if (!sort.permuted)
            singles.resize(1);
        choices.push_back(std::move(singles));
    }
    // The places the values give, and what they cost.
    size_t count = 1, valueBytes = 0;
    for (const std::vector<std::string> &values : choices) {
        count = std::min(kMaxPlaces, count * values.size());
        for (const std::string &value : values)
            valueBytes += value.size();
    }
    const size_t bytes = count * (sizeof(IndexRow) + base.summary.size()) + valueBytes;
    if (count > budget->entries || bytes > budget->bytes) {
        *places = Places();
        return ERR_VIX_TOO_MANY_ENTRIES;
    }
    budget->entries -= count;
    budget->bytes -= bytes;
    places->count = count;
    return NOERROR;
}

void MakeRows(const ViewDesign &design, Places places, std::deque<IndexRow> *rows) {
    if (places.count == 0)
        return;
    const std::vector<std::vector<std::string>> &choices = places.choices;
    const size_t first = rows->size();
    std::vector<size_t> pick(choices.size(), 0);
    for (size_t made = 0; made < places.count; ++made) {
        // The last place takes the base's summary instead of a copy.
        IndexRow place = made + 1 == places.count ? std::move(places.base) : places.base;
        std::vector<size_t> ends;
        for (size_t s = 0; s < choices.size(); ++s) {
            const SortColumn &sort = design.sorts[s];
            const std::string &single = choices[s][pick[s]];
            const size_t start = place.key.size();
            ends.clear();
            AppendKey(sort, single, &place.key, &ends);
            place.sortValues.push_back(sort.permuted ? single : std::string());
            if (!sort.category)
                continue;
            // One category level per "\"-part of a text, else one.
            std::vector<std::string> parts;
            WORD type = 0;
            if (single.size() >= 2)
                std::memcpy(&type, single.data(), 2);
            if (type == DATATYPE_TEXT) {
                std::string_view text(single.data() + 2, single.size() - 2);
                size_t from = 0;
                for (;;) {
                    const size_t slash = text.find('\\', from);
                    std::string part(reinterpret_cast<const char *>(&type), 2);
                    part.append(text.substr(from, slash == std::string_view::npos ? text.size() - from
                                                                                  : slash - from));
                    parts.push_back(std::move(part));
                    if (slash == std::string_view::npos)
                        break;
                    from = slash + 1;
                }
            } else {
                parts.push_back(single.empty() ? std::string(reinterpret_cast<const char *>(&type), 0)
                                               : single);
            }
            for (size_t p = 0; p < parts.size() && p < ends.size(); ++p)
                place.levels.push_back(
                    {static_cast<WORD>(s), static_cast<uint32_t>(start + ends[p]), parts[p]});
        }
        // The note ID makes every key unique and keeps equal keys in note order.
        for (int shift = 24; shift >= 0; shift -= 8)
            place.key.push_back(static_cast<char>((place.note >> shift) & 0xFF));
        // Grown by appends: the row keeps only the bytes it holds.
        place.key.shrink_to_fit();
        rows->push_back(std::move(place));
        // The next combination of values.
        for (size_t s = 0; s < pick.size(); ++s) {
            if (++pick[s] < choices[s].size())
                break;
            pick[s] = 0;
        }
    }
    // A value listed twice gives one place (the keys are unique).
    std::sort(rows->begin() + long(first), rows->end(),
              [](const IndexRow &a, const IndexRow &b) { return a.key < b.key; });
    rows->erase(std::unique(rows->begin() + long(first), rows->end(),
                            [](const IndexRow &a, const IndexRow &b) { return a.key == b.key; }),
                rows->end());
}

namespace {

// The mark of its entry file's state that an index kept in another file
// records with its rows: the file's latest changes (note and number, the
// highest number first), as many as kMarkedChanges, read in one statement
// after the changes the rows were made from. A file written over in place by
// another of the same database ID (an older copy of itself, or a copy that
// went its own way) may number its next changes above the applied one, so
// the applied number alone would take it for the file the rows came from.
// The file still follows the marked state when, from the top, every marked
// change whose note changed again since is followed by one marked change the
// file still holds as it was (same note, same number), and the file holds no
// other number between that one and the top: numbers are given once, and a
// note keeps the number of its latest change, so below the change it still
// holds the file is the one the mark saw. The mark is versioned by its first
// byte; an index stored without one is built again.
constexpr size_t kMarkedChanges = 256;
constexpr char kMarkForm = 1;

struct MarkedChange {
    int64_t sequence = 0;
    NOTEID note = 0;
};

STATUS ReadEntryMark(Database &dataDb, std::string *mark) {
    mark->assign(1, kMarkForm);
    return dataDb.ReadTables([&](Database::Tables &tables) -> STATUS {
        Database::Cached query(tables, "SELECT seq, note FROM note_changes INDEXED BY note_changes_seq "
                                       "ORDER BY seq DESC LIMIT ?");
        query->Bind(1, int64_t(kMarkedChanges));
        STATUS s;
        while ((s = query->NextRow(ERR_UNID_NOT_FOUND)) == NOERROR) {
            const int64_t sequence = query->Int(0);
            const NOTEID note = static_cast<NOTEID>(query->Int(1));
            mark->append(reinterpret_cast<const char *>(&sequence), sizeof sequence);
            mark->append(reinterpret_cast<const char *>(&note), sizeof note);
        }
        return s == ERR_UNID_NOT_FOUND ? NOERROR : s;
    });
}

// False for a mark of another form, or none.
bool DecodeEntryMark(std::string_view mark, std::vector<MarkedChange> *changes) {
    constexpr size_t kSize = sizeof(int64_t) + sizeof(NOTEID);
    if (mark.empty() || mark[0] != kMarkForm || (mark.size() - 1) % kSize != 0)
        return false;
    for (mark.remove_prefix(1); !mark.empty(); mark.remove_prefix(kSize)) {
        MarkedChange change;
        std::memcpy(&change.sequence, mark.data(), sizeof change.sequence);
        std::memcpy(&change.note, mark.data() + sizeof change.sequence, sizeof change.note);
        if (!changes->empty() && change.sequence >= changes->back().sequence)
            return false;
        changes->push_back(change);
    }
    return true;
}

// Whether the entry file is still the one whose state the mark recorded,
// or a later state of it (read in one transaction). *follows is false when
// it cannot tell: every marked change was changed again since.
STATUS FollowsEntryMark(Database &dataDb, std::string_view mark, bool *follows) {
    *follows = false;
    std::vector<MarkedChange> changes;
    if (!DecodeEntryMark(mark, &changes))
        return NOERROR;
    if (changes.empty()) {
        *follows = true; // the file had no change then: every note is read as changed since
        return NOERROR;
    }
    const int64_t top = changes.front().sequence;
    return dataDb.ReadTables([&](Database::Tables &tables) -> STATUS {
        STATUS status = NOERROR;
        const ReadTransaction transaction(tables.Connection(), &status);
        if (!transaction.began)
            return status;
        Database::Cached current(tables, "SELECT seq FROM note_changes WHERE note = ?");
        // The number the file still holds as marked; 0 when the mark held
        // every change of the file and each note changed again since.
        int64_t held = changes.size() < kMarkedChanges ? 0 : -1;
        for (const MarkedChange &change : changes) {
            current->Bind(1, int64_t(change.note));
            const STATUS s = current->NextRow(ERR_UNID_NOT_FOUND);
            if (s != NOERROR && s != ERR_UNID_NOT_FOUND)
                return s;
            const int64_t now = s == NOERROR ? current->Int(0) : 0;
            current->Reset();
            if (now == change.sequence) {
                held = now;
                break;
            }
            if (now <= top)
                return NOERROR; // went back, or never had the change
        }
        if (held < 0)
            return NOERROR;
        Database::Cached other(tables, "SELECT 1 FROM note_changes INDEXED BY note_changes_seq "
                                       "WHERE seq > ? AND seq <= ? LIMIT 1");
        other->Bind(1, held).Bind(2, top);
        const STATUS s = other->NextRow(ERR_UNID_NOT_FOUND);
        *follows = s == ERR_UNID_NOT_FOUND;
        return s == NOERROR || s == ERR_UNID_NOT_FOUND ? STATUS(NOERROR) : s;
    });
}

// The notes a whole reading of the view computes rows for: the data file's
// live documents (listed as they are read: ids stays empty), or the
// folder's members; *last gets the data file's change sequence, read first,
// so that changes made while the rows are computed are applied again at the
// next update.
STATUS EveryNote(Database &viewDb, Database &dataDb, NOTEID viewID, const ViewDesign &design,
                 std::vector<NOTEID> *ids, int64_t *last) {
    STATUS status = storage::LastChange(dataDb, last);
    if (status == NOERROR && design.folder)
        status = FolderMembers(viewDb, viewID, ids);
    return status;
}

// The notes EveryNote listed, for ComputeNotes: a folder's members, or
// (null) every live document, listed as they are read.
const std::vector<NOTEID> *EveryNoteIDs(const ViewDesign &design, const std::vector<NOTEID> &ids) {
    return design.folder ? &ids : nullptr;
}

// One attempt of SyncAndLoad; *again is set when the stored index changed
// under it (another connection updated or rebuilt it between its reads).
// readable is null for an index over the view's own file.
STATUS SyncAndLoadOnce(Database &viewDb, Database &dataDb, const acl::KeptRows *readable, NOTEID viewID,
                       const ViewDesign &design, WORD openFlags, std::shared_ptr<const RowList> *rows,
                       IndexInfo *info, RowChange *change, uint64_t readingBelow, uint64_t *counted, bool *again,
                       bool unreadable = false) {
    RowChange ignored;
    if (change == nullptr)
        change = &ignored;
    *change = RowChange();
    STATUS status = storage::EnsureChangeLog(dataDb, nullptr);
    if (status != NOERROR)
        return status;
    const std::string source = SourceKey(viewDb, dataDb);
    Stored stored;
    status = ReadStored(viewDb, viewID, source, &stored);
    if (status != NOERROR)
        return status;
    if (!stored.exists && (openFlags & OPEN_DO_NOT_CREATE))
        return ERR_NO_COLLECTION;
    // A count of entries more than its rows can show (a row shows at most
    // kMaxPlaces entries) is wrong: the index is taken as of unknown size,
    // and the next update counts its places.
    if (stored.entries > 0 &&
        (stored.rowCount < 0 || uint64_t(stored.entries) > uint64_t(stored.rowCount) * kMaxPlaces))
        stored.entries = -1;
    const std::string stamp = StoredStamp(design) + (readable ? readable->Stamp() : std::string());
    // A damaged index (rows that fail their checks, or pages the storage
    // finds damaged) is derived data: it is made again from the notes at
    // once, so the caller reads the whole view, not a short one. Tables
    // found unreadable go unread (see DropRowTables).
    auto madeAgain = [&](bool unreadableTables) {
        return SyncAndLoadOnce(viewDb, dataDb, readable, viewID, design,
                               WORD((openFlags | OPEN_REBUILD_INDEX) & ~OPEN_NOUPDATE), rows, info, change,
                               readingBelow, counted, again, unreadableTables);
    };
    bool rebuild = !stored.exists || stored.design != stamp || (openFlags & OPEN_REBUILD_INDEX);
    if (!rebuild) {
        // An entry file whose changes went back (an older copy laid over it)
        // is not the one the rows were read from.
        int64_t last = 0;
        if ((status = storage::LastChange(dataDb, &last)) != NOERROR)
            return status;
        rebuild = last < stored.applied;
        // An index kept in another file: that file may have been written
        // over by another of the same ID that numbers its changes higher.
        bool follows = true;
        if (!rebuild && readable && (status = FollowsEntryMark(dataDb, stored.mark, &follows)) != NOERROR)
            return status;
        rebuild = rebuild || !follows;
    }
    // Whether the index, once up to date, is small enough to be read whole
    // (an index of unknown size is).
    auto readWhole = [&] { return stored.entries < 0 || uint64_t(stored.entries) < readingBelow; };
    // The view's bounds hold where a reading may hold the index: a build's
    // unless every index past them goes unread (the handle's threshold of a
    // whole reading is within them), an update's unless the handle holds no
    // reading (the index at or past that threshold already).
    const bool bounded = rebuild ? readingBelow > kMaxViewEntries : readWhole();
    const int64_t limit = bounded ? int64_t(kMaxViewEntries) : INT64_MAX;
    // The rows of the last reading, when the stored index is still theirs.
    std::shared_ptr<const RowList> kept;
    if (!rebuild)
        kept = Cache().Find(viewDb.Path(), stored.id, stored.applied, stored.design, stored.built);
    std::shared_ptr<const RowList> result;
    if (rebuild || !(openFlags & OPEN_NOUPDATE)) {
        DHANDLE compute = NULLHANDLE;
        status = CodeFor(design, &compute);
        if (status != NOERROR)
            return status;
        std::vector<NOTEID> ids, members;
        int64_t last = 0;
        if (rebuild) {
            status = EveryNote(viewDb, dataDb, viewID, design, &ids, &last);
        } else {
            status = storage::ChangesSince(dataDb, stored.applied, &ids, &last);
            if (status == NOERROR && design.folder && !ids.empty())
                status = FolderMembers(viewDb, viewID, &members);
        }
        // A deque, which a new row list takes over whole: the rows are
        // never moved, and never held twice.
        std::deque<IndexRow> computed;
        // An update may add what the rows kept leave of the view's bound.
        RowBudget budget;
        if (!bounded)
            budget = RowBudget{SIZE_MAX, SIZE_MAX};
        else if (!rebuild)
            budget.entries -= std::min(budget.entries, size_t(std::max<int64_t>(stored.rowCount, 0)));
        // A build's rows past its working set go to a staging table.
        std::optional<Stager> stager;
        if (rebuild)
            stager.emplace(viewDb);
        if (status == NOERROR)
            status =
                ComputeNotes(dataDb, readable, design, compute, rebuild ? EveryNoteIDs(design, ids) : &ids,
                             design.folder && !rebuild ? &members : nullptr, &budget, &computed,
                             stager ? &*stager : nullptr);
        const bool staged = stager && stager->Spilled();
        formula::ComputeStop(compute);
        if (status != NOERROR)
            return status;
        // The new rows make a store of their own, or join the kept rows'.
        RowList fresh = kept ? RowList::Sharing(*kept) : RowList(std::move(computed));
        if (kept) {
            fresh.reserve(computed.size());
            for (IndexRow &row : computed)
                fresh.push_back(fresh.Add(std::move(row)));
            computed.clear();
        }
        // Rows go into the index in key order (appends to its B-tree).
        std::sort(fresh.Order().begin(), fresh.Order().end(), KeyLess);
        // A build past the view's bound in entries (responses under each
        // place of their parents) is refused before any is made; an update
        // before the places of the threads it writes again (PlaceRows). A
        // build counts its categories from the threads its rows make.
        const std::vector<size_t> totalled = TotalledColumns(design);
        CatChanges builtCats;
        // A build whose responses hang under their parents writes its places
        // from the hanging of its rows (a folder's reads its rows back).
        Hanging hanging;
        bool threaded = false;
        if (rebuild) {
            hanging = HangRows(design, fresh);
            threaded = hanging.threads;
            const std::vector<size_t> sizes = ThreadSizes(fresh, hanging);
            if (EntryCount(fresh, hanging, sizes) > size_t(limit))
                return ERR_VIX_TOO_MANY_ENTRIES;
            for (size_t m = 0; m < hanging.mains.size(); ++m)
                CountThread(design, totalled, *fresh[hanging.mains[m]], sizes.empty() ? 0 : sizes[m], 1,
                            &builtCats);
        }
        const bool placeHung = threaded && !design.folder && !g_placesReadBack.load();
        if (!placeHung)
            hanging = Hanging();
        std::vector<std::string> removedKeys;
        if (rebuild || !ids.empty() || last != stored.applied) {
            // Read after the changes the rows follow.
            std::string mark;
            if (readable && (status = ReadEntryMark(dataDb, &mark)) != NOERROR)
                return status;
            const TIMEDATE now = storage::Now();
            // The index is derived data: its commit need not wait for the
            // disk (a crash loses rows and their applied sequence together).
            status = viewDb.ChangeTables(true, [&](Database::Tables &tables) -> STATUS {
                STATUS s = NOERROR;
                CatChanges cats = std::move(builtCats);
                PlaceChange placeChange;
                placeChange.removedKeys = &removedKeys;
                if (!stored.exists) {
                    Database::Cached insert(tables,
                                            "INSERT INTO vix_index (view, source, design, applied, built) "
                                            "VALUES (?, ?, x'', 0, ?)");
                    insert->Bind(1, viewID)
                        .BindBlob(2, source.data(), source.size())
                        .BindBlob(3, &now, sizeof now);
                    if ((s = storage::SqlStatus(insert->Step())) != NOERROR)
                        return s;
                    stored.id = sqlite3_last_insert_rowid(tables.Connection());
                }
                if (rebuild) {
                    // A fresh table: rowids start again in key order. The
                    // connection's page cache stays as it is: pages past it
                    // spill to the log before the commit, and the memory a
                    // build takes does not grow with the index.
                    if ((s = DropRowTables(tables.Connection(), stored.id, unreadable)) != NOERROR ||
                        (s = MakeRowTable(tables, stored.id, false)) != NOERROR)
                        return s;
                    stored.built = now;
                } else {
                    if ((s = MakeRowTable(tables, stored.id, true)) != NOERROR)
                        return s;
                    IndexStatement drop(tables.Connection(),
                                        "DELETE FROM " + RowTable(stored.id) +
                                            " WHERE note = ? RETURNING key, meta, parent, unid, summary, id");
                    for (NOTEID id : ids) {
                        // The keys of the rows going, to find them among the
                        // kept rows, and their categories, which lose them.
                        drop.Bind(1, id);
                        while ((s = drop.NextRow(ERR_UNID_NOT_FOUND)) == NOERROR) {
                            IndexRow going;
                            going.key = std::string(drop.Blob(0));
                            if (!DecodeMeta(drop.Blob(1), &going)) {
                                s = ERR_VIX_INDEX_DAMAGED;
                                break;
                            }
                            going.summary = std::string(drop.Blob(4));
                            placeChange.removedRows.push_back(drop.Int(5));
                            placeChange.responses |= !drop.IsNull(2);
                            const std::string_view unid = drop.Blob(3);
                            if (unid.size() == sizeof(UNIVERSALNOTEID)) {
                                placeChange.unids.emplace_back();
                                std::memcpy(&placeChange.unids.back(), unid.data(), unid.size());
                            }
                            removedKeys.push_back(going.key);
                            placeChange.gone.push_back(std::move(going));
                        }
                        drop.Reset();
                        if (s != ERR_UNID_NOT_FOUND)
                            return s;
                    }
                }
                std::vector<int64_t> rowIDs;
                s = staged ? stager->MoveInto(tables, stored.id)
                           : InsertRows(tables, stored.id, fresh, placeHung ? &rowIDs : nullptr);
                if (rebuild && s == ERR_VIX_INDEX_DAMAGED) {
                    // The pages a new table takes are the file's own free ones.
                    storage::NoteFileCorrupt(tables.Connection());
                    s = ERR_FILE_CORRUPT;
                }
                if (s != NOERROR || (rebuild && (s = MakeRowTable(tables, stored.id, true)) != NOERROR))
                    return s;
                // The counted tree follows the categories and places an
                // update writes; a build counts them once written.
                RankLog rankLog(tables.Connection(), stored.id, design);
                if (!rebuild && (s = rankLog.Start()) != NOERROR)
                    return s;
                // The notes an update touched, which may be parents (a build
                // places every row anew and needs none).
                if (!rebuild)
                    for (const RowPtr row : fresh)
                        placeChange.unids.push_back(row->unid);
                int64_t entries = stored.entries;
                // The categories follow the places: an update's change to
                // them is counted as its places are written.
                std::vector<Placed> placed;
                // A staged build counts its categories from the places it
                // wrote (WriteBuiltCats); the others as they are placed.
                if ((s = placeHung ? PlaceHanging(tables.Connection(), stored.id, fresh, rowIDs, hanging,
                                                  limit, &entries, &placed)
                                   : PlaceRows(tables, stored.id, design, rebuild, fresh,
                                               staged && stager->Parents(), ids, placeChange, limit, &entries,
                                               CatCount{totalled, &cats})) != NOERROR ||
                    (s = staged ? WriteBuiltCats(tables.Connection(), stored.id, design, totalled)
                                : ApplyCatChanges(tables, stored.id, totalled.size(), cats)) != NOERROR)
                    return s;
                // An index a reading will hold stays within the view's bounds
                // (a staged build's rows are counted as they were staged).
                if (entries > limit ||
                    (rebuild && uint64_t(std::max<int64_t>(entries, 0)) < readingBelow &&
                     (entries > int64_t(kMaxViewEntries) || (staged && stager->Bytes() > kMaxViewBytes))))
                    return ERR_VIX_TOO_MANY_ENTRIES;
                if (entries < 0)
                    entries = -1; // a count that was wrong: the next update counts them
                if ((s = !rebuild    ? rankLog.Apply()
                         : placeHung ? BuildRanksOfPlaced(tables.Connection(), stored.id, cats, placed)
                         : threaded || staged
                             ? BuildRanks(tables.Connection(), stored.id)
                             : BuildRanksOfRows(tables.Connection(), stored.id, cats, fresh)) != NOERROR)
                    return s;
                rankLog.Stop();
                // The row count: a rebuild's own, or the change an update made
                // to it (a count already wrong stays wrong and shows).
                const int64_t rowCount =
                    rebuild ? int64_t(staged ? stager->Rows() : fresh.size())
                            : stored.rowCount + int64_t(fresh.size()) - int64_t(removedKeys.size());
                Database::Cached update(
                    tables,
                    "UPDATE vix_index SET design = ?, applied = ?, built = ?, rowcount = ?, entries = ?, mark = ? "
                    "WHERE id = ?");
                update->BindBlob(1, stamp.data(), stamp.size())
                    .Bind(2, last)
                    .BindBlob(3, &stored.built, sizeof stored.built)
                    .Bind(4, rowCount)
                    .Bind(5, entries)
                    .BindBlob(6, mark.data(), mark.size())
                    .Bind(7, stored.id);
                if ((s = storage::SqlStatus(update->Step())) == NOERROR) {
                    stored.rowCount = rowCount;
                    stored.entries = entries;
                }
                return s;
            });
            // Damage met in the index's pages by its update or by dropping
            // it for a rebuild: the transaction is undone, and the tables go
            // unread in the next.
            if (status == ERR_VIX_INDEX_DAMAGED && !unreadable)
                return madeAgain(true);
            if (status != NOERROR)
                return status;
            // A build read every note and wrote every table: the pages it
            // left in the caches go before its rows are made a reading.
            if (rebuild && stored.rowCount >= int64_t(kLargeIndexRows)) {
                LetPagesGo(viewDb);
                if (&dataDb != &viewDb)
                    LetPagesGo(dataDb);
            }
            stored.applied = last;
            stored.design = stamp;
            if (!readWhole() || staged) {
                // Read from the tables: no reading is made (a staged build's
                // is read from them below).
            } else if (rebuild)
                result = std::make_shared<const RowList>(std::move(fresh));
            else if (kept) {
                change->from = kept;
                result = Merge(*kept, removedKeys, std::move(fresh), change);
                if (!result)
                    *change = RowChange();
            }
        } else {
            result = kept;
        }
    } else {
        result = kept;
    }
    if (!readWhole()) {
        *change = RowChange();
        info->applied = stored.applied;
        info->built = stored.built;
        *rows = nullptr;
        if (counted != nullptr)
            *counted = uint64_t(stored.entries);
        return NOERROR;
    }
    if (result && result == kept)
        change->from = kept;
    if (!result) {
        // An index past the view's bounds (one a handle that needs no
        // reading built or updated) is not read whole: it stays as it is.
        if (stored.entries > int64_t(kMaxViewEntries))
            return ERR_VIX_TOO_MANY_ENTRIES;
        auto loaded = std::make_shared<RowList>();
        status = LoadRows(viewDb, design, stored, loaded.get(), again);
        if (status == NOERROR && *again)
            return NOERROR;
        if (status == ERR_VIX_INDEX_DAMAGED && !(openFlags & OPEN_REBUILD_INDEX))
            return madeAgain(false);
        if (status != NOERROR)
            return status;
        // A large index read whole is read from the file through the
        // mapping at a system call per page less than from the log: what
        // of it still lies in the log goes into the file while the caller
        // goes on.
        if (loaded->size() >= kLargeIndexRows)
            viewDb.CopyLogAside();
        result = std::move(loaded);
    }
    Cache().Keep(viewDb.Path(), stored.id, stored.applied, stored.design, stored.built, result);
    info->applied = stored.applied;
    info->built = stored.built;
    *rows = std::move(result);
    return NOERROR;
}

// The rows of a view over another file, made for one reading and kept
// nowhere (acl::MayKeepRows): every live document the user reads there (or
// the folder's members), computed anew.
STATUS LoadUnkept(Database &viewDb, Database &dataDb, const acl::KeptRows &readable, NOTEID viewID,
                  const ViewDesign &design, std::shared_ptr<const RowList> *rows, IndexInfo *info) {
    int64_t last = 0;
    std::vector<NOTEID> ids;
    STATUS status = EveryNote(viewDb, dataDb, viewID, design, &ids, &last);
    DHANDLE compute = NULLHANDLE;
    if (status == NOERROR)
        status = CodeFor(design, &compute);
    if (status != NOERROR)
        return status;
    std::deque<IndexRow> computed;
    RowBudget budget;
    status = ComputeNotes(dataDb, &readable, design, compute, EveryNoteIDs(design, ids), nullptr, &budget,
                          &computed);
    formula::ComputeStop(compute);
    if (status != NOERROR)
        return status;
    RowList fresh(std::move(computed));
    std::sort(fresh.Order().begin(), fresh.Order().end(), KeyLess);
    if (EntryCount(design, fresh) > kMaxViewEntries)
        return ERR_VIX_TOO_MANY_ENTRIES;
    info->applied = last;
    info->built = storage::Now();
    *rows = std::make_shared<const RowList>(std::move(fresh));
    return NOERROR;
}

} // namespace

STATUS SyncAndLoad(Database &viewDb, Database &dataDb, const acl::AccessPtr &dataAccess, NOTEID viewID,
                   const ViewDesign &design, WORD openFlags, std::shared_ptr<const RowList> *rows,
                   IndexInfo *info, RowChange *change, bool keepRows, uint64_t readingBelow,
                   uint64_t *entries) {
    // Rows made over another file are kept in the view's only for the
    // documents the user may read there: that file is the user's own, and
    // its rows are read without the other file's list.
    acl::KeptRows rule;
    const acl::KeptRows *readable = nullptr;
    if (!SameFile(viewDb, dataDb)) {
        if (const STATUS status = acl::KeptRowsFor(dataAccess, &rule))
            return status;
        readable = &rule;
        if (!keepRows) {
            if (change)
                *change = RowChange();
            if ((openFlags & OPEN_DO_NOT_CREATE) != 0)
                return ERR_NO_COLLECTION;
            const STATUS status = storage::EnsureChangeLog(dataDb, nullptr);
            return status != NOERROR ? status : LoadUnkept(viewDb, dataDb, rule, viewID, design, rows, info);
        }
    }
    // An index that other connections keep changing is read again from its
    // entry; a few rounds settle it (each round is one consistent reading).
    STATUS status = NOERROR;
    for (int round = 0; round < 8; ++round) {
        bool again = false;
        status = SyncAndLoadOnce(viewDb, dataDb, readable, viewID, design, openFlags, rows, info, change,
                                 readingBelow, entries, &again);
        if (status != NOERROR || !again)
            return status;
    }
    // Still moving: a reading of its own, made from the notes.
    bool again = false;
    return SyncAndLoadOnce(viewDb, dataDb, readable, viewID, design, WORD(openFlags | OPEN_REBUILD_INDEX),
                           rows, info, change, readingBelow, entries, &again);
}

namespace {

// Reads, in one read transaction of the main connection (random reads of
// a few pages: its page cache keeps them, not the mapped one), the entry of
// the view's index over dataDb, which must be of the view's present design
// and layout (else ERR_NO_COLLECTION: an open builds it), and then what
// read(reader, ix) reads of index ix. info (may be null) gets the entry's
// state; ix the index's number (0 when there is none).
template <typename Read>
STATUS ReadIndex(Database &viewDb, Database &dataDb, NOTEID viewID, const ViewDesign &design, IndexInfo *info,
                 int64_t *ix, ReadContext *context, Read read) {
    const std::string source = SourceKey(viewDb, dataDb), stamp = StoredStamp(design);
    *ix = 0;
    return viewDb.ReadTables([&](Database::Tables &tables) -> STATUS {
        sqlite3 *const reader = tables.Connection();
        STATUS status = NOERROR;
        const ReadTransaction transaction(reader, &status);
        if (!transaction.began)
            return status;
        // The connection keeps the statement prepared (reset as the scope
        // ends, before the transaction does).
        Database::Cached entry(tables,
                               "SELECT id, design, applied, built FROM vix_index WHERE view = ? AND source = ?");
        if (!entry->Ok())
            return ERR_NO_COLLECTION; // no index was ever made in the file
        entry->Bind(1, viewID).BindBlob(2, source.data(), source.size());
        if ((status = entry->NextRow(ERR_NO_COLLECTION)) != NOERROR)
            return status;
        if (entry->Blob(1).substr(0, stamp.size()) != stamp)
            return ERR_NO_COLLECTION;
        *ix = entry->Int(0);
        TIMEDATE built{};
        const std::string_view builtBytes = entry->Blob(3);
        if (builtBytes.size() == sizeof built)
            std::memcpy(&built, builtBytes.data(), sizeof built);
        if (info != nullptr) {
            info->applied = entry->Int(2);
            info->built = built;
        }
        // Statements kept for the tables of another build go first.
        if (context != nullptr)
            context->Serve(*ix, built);
        return read(reader, *ix);
    });
}

// Damage a whole reading of the rows does not see (in the places or the
// counted tree) takes the index's design stamp: the next open or update
// builds it again.
void ForgetIndex(Database &viewDb, int64_t ix) {
    viewDb.ChangeTables(true, [&](Database::Tables &tables) -> STATUS {
        IndexStatement forget(tables.Connection(), "UPDATE vix_index SET design = x'' WHERE id = ?");
        return forget.Bind(1, ix).Run();
    });
}

// ReadIndex over tables a whole reading of the rows does not see (the
// places, the categories, the counted tree): damage found there takes the
// index's design stamp, so the next open or update builds it again.
template <typename Read>
STATUS ReadDerived(Database &viewDb, Database &dataDb, NOTEID viewID, const ViewDesign &design,
                   IndexInfo *info, ReadContext *context, Read read) {
    int64_t ix = 0;
    const STATUS s = ReadIndex(viewDb, dataDb, viewID, design, info, &ix, context, read);
    if (s == ERR_VIX_INDEX_DAMAGED && ix != 0)
        ForgetIndex(viewDb, ix);
    return s;
}

// A thread's figures as stored (descendants, children); false when they
// cannot be right (no child, more children than descendants).
bool TakeThread(int64_t descendants, int64_t children, ThreadFigures *out) {
    if (children < 1 || children > descendants)
        return false;
    *out = {uint64_t(descendants), uint64_t(children)};
    return true;
}

// The figures of the thread at place in index ix, read on reader (see
// ReadThread).
STATUS ThreadOn(sqlite3 *reader, int64_t ix, std::string_view place, ReadContext *context, ThreadFigures *out) {
    *out = ThreadFigures();
    IndexStatement query(reader, "SELECT descendants, children FROM " + ThreadTable(ix) + " WHERE place = ?",
                         context);
    if (!query.Ok())
        return ERR_VIX_INDEX_DAMAGED;
    query.BindBlob(1, place.data(), place.size());
    const STATUS status = query.NextRow(ERR_UNID_NOT_FOUND);
    if (status == ERR_UNID_NOT_FOUND)
        return NOERROR;
    if (status != NOERROR)
        return status;
    return TakeThread(query.Int(0), query.Int(1), out) ? NOERROR : ERR_VIX_INDEX_DAMAGED;
}

// The thread figures of each of rows (in place order), as stored: one range
// of the thread table read beside the page, not a look-up per place.
STATUS ThreadsOf(sqlite3 *reader, int64_t ix, const std::vector<PlacedRow> &rows, ReadContext *context,
                 std::vector<ThreadFigures> *threads) {
    threads->assign(rows.size(), ThreadFigures());
    if (rows.empty())
        return NOERROR;
    IndexStatement query(reader,
                         "SELECT place, descendants, children FROM " + ThreadTable(ix) +
                             " WHERE place >= ? AND place <= ? ORDER BY place",
                         context);
    if (!query.Ok())
        return ERR_VIX_INDEX_DAMAGED;
    const std::string &first = rows.front().place, &last = rows.back().place;
    query.BindBlob(1, first.data(), first.size()).BindBlob(2, last.data(), last.size());
    size_t i = 0;
    STATUS status = NOERROR;
    while ((status = query.NextRow(ERR_UNID_NOT_FOUND)) == NOERROR) {
        // A thread's figures belong to the place of its key; one of no
        // place in the page is not read, as a look-up would not.
        const std::string_view place = query.Blob(0);
        while (i < rows.size() && std::string_view(rows[i].place) < place)
            ++i;
        if (i == rows.size())
            break;
        if (std::string_view(rows[i].place) == place &&
            !TakeThread(query.Int(1), query.Int(2), &(*threads)[i]))
            return ERR_VIX_INDEX_DAMAGED;
    }
    return status == ERR_UNID_NOT_FOUND ? NOERROR : status;
}

// Reads, in the caller's read transaction on reader, a page of index ix's
// rows in key order, or (placed) in place order with each row's place and
// level; see ReadKeyPage and ReadPlacePage. rows is resized to the rows
// read: the room of the ones it held is used again (a walk reads page
// after page into the same rows, not into new strings). Keys are unique by
// construction: a repeated one is damage. A place ends with its row's key,
// and is the key alone at level 0. threads (placed only; may be null) gets
// each place's thread figures as stored, mains (in key order; may be null)
// whether each row's key is a place of its own.
STATUS ReadRowsOn(sqlite3 *reader, int64_t ix, const ViewDesign &design, std::string_view from,
                  bool inclusive, size_t limit, std::vector<PlacedRow> *rows, bool placed,
                  ReadContext *context, std::vector<ThreadFigures> *threads = nullptr,
                  std::vector<bool> *mains = nullptr) {
    if (threads != nullptr)
        threads->clear();
    if (mains != nullptr)
        mains->clear();
    if (limit == 0) {
        rows->clear();
        return NOERROR;
    }
    const std::string table = RowTable(ix), placeTable = PlaceTable(ix);
    const char *const after = inclusive ? ">=" : ">";
    const std::string sql =
        !placed
            ? (mains == nullptr ? kRawColumns + table + " INDEXED BY " + table + "_key WHERE key " + after +
                                      " ? ORDER BY key LIMIT ?"
                                : "SELECT r.key, r.note, r.class, r.unid, r.parent, r.meta, r.summary, r.crc, "
                                  "p.level FROM " +
                                      table + " AS r INDEXED BY " + table + "_key LEFT JOIN " + placeTable +
                                      " AS p ON p.place = r.key WHERE r.key " + after +
                                      " ? ORDER BY r.key LIMIT ?")
            : "SELECT r.key, r.note, r.class, r.unid, r.parent, r.meta, r.summary, r.crc, p.place, p.level "
              "FROM " +
                  placeTable + " AS p LEFT JOIN " + table + " AS r ON r.id = p.row WHERE p.place " + after +
                  " ? ORDER BY p.place LIMIT ?";
    IndexStatement query(reader, sql, context);
    // A table of this layout without its index by key is damaged.
    if (!query.Ok())
        return ERR_VIX_INDEX_DAMAGED;
    query.BindBlob(1, from.data(), from.size()).Bind(2, int64_t(std::min<size_t>(limit, INT64_MAX)));
    rows->reserve(std::min(limit, kRawBatchRows));
    // Each row is checked and made from the statement's own bytes.
    size_t n = 0;
    STATUS status = NOERROR;
    while ((status = query.NextRow(ERR_UNID_NOT_FOUND)) == NOERROR) {
        // A place whose row is gone is damage, as a row count short of
        // the index's is to a whole reading.
        if (placed && query.IsNull(0))
            return ERR_VIX_INDEX_DAMAGED;
        if (n == rows->size())
            rows->emplace_back();
        PlacedRow &out = (*rows)[n++];
        if (!MakeRow(design, Columns(query), &out.row))
            return ERR_VIX_INDEX_DAMAGED;
        if (placed) {
            const int64_t level = query.Int(9);
            if (level < 0 || level > int64_t(UINT32_MAX))
                return ERR_VIX_INDEX_DAMAGED;
            const std::string_view place = query.Blob(8);
            out.place.assign(place.data(), place.size());
            out.level = uint32_t(level);
        } else {
            out.place.clear();
            out.level = 0;
        }
        if (mains != nullptr) {
            // A place that is a row's key is that row's at level 0.
            if (!query.IsNull(8) && query.Int(8) != 0)
                return ERR_VIX_INDEX_DAMAGED;
            mains->push_back(!query.IsNull(8));
        }
    }
    if (status != ERR_UNID_NOT_FOUND)
        return status;
    rows->resize(n);
    for (size_t i = 1; !placed && i < n; ++i)
        if (!((*rows)[i - 1].row.key < (*rows)[i].row.key))
            return ERR_VIX_INDEX_DAMAGED;
    for (size_t i = 0; placed && i < n; ++i) {
        const std::string &place = (*rows)[i].place, &key = (*rows)[i].row.key;
        if (place.size() < key.size() || place.compare(place.size() - key.size(), key.size(), key) != 0 ||
            ((*rows)[i].level == 0) != (place.size() == key.size()))
            return ERR_VIX_INDEX_DAMAGED;
    }
    return placed && threads != nullptr ? ThreadsOf(reader, ix, *rows, context, threads) : NOERROR;
}

// A page of index rows (see ReadRowsOn) in a read transaction of its own.
STATUS ReadPage(Database &viewDb, Database &dataDb, NOTEID viewID, const ViewDesign &design,
                std::string_view from, bool inclusive, size_t limit, std::vector<PlacedRow> *rows, bool placed,
                IndexInfo *info, ReadContext *context = nullptr, std::vector<bool> *mains = nullptr) {
    if (limit == 0)
        return NOERROR;
    auto read = [&](sqlite3 *reader, int64_t id) -> STATUS {
        return ReadRowsOn(reader, id, design, from, inclusive, limit, rows, placed, context, nullptr, mains);
    };
    // Damage found in a page takes the index's stamp, rows too: a handle
    // that holds no reading never reads them whole, which would find it.
    return ReadDerived(viewDb, dataDb, viewID, design, info, context, read);
}

} // namespace

STATUS ReadKeyPage(Database &viewDb, Database &dataDb, NOTEID viewID, const ViewDesign &design,
                   std::string_view from, bool inclusive, size_t limit, std::vector<IndexRow> *rows,
                   IndexInfo *info, ReadContext *context, std::vector<bool> *mains) {
    rows->clear();
    if (mains != nullptr)
        mains->clear();
    std::vector<PlacedRow> read;
    const STATUS s =
        ReadPage(viewDb, dataDb, viewID, design, from, inclusive, limit, &read, false, info, context, mains);
    if (s != NOERROR) {
        if (mains != nullptr)
            mains->clear();
        return s;
    }
    rows->reserve(read.size());
    for (PlacedRow &row : read)
        rows->push_back(std::move(row.row));
    return NOERROR;
}

STATUS ReadPlacePage(Database &viewDb, Database &dataDb, NOTEID viewID, const ViewDesign &design,
                     std::string_view from, bool inclusive, size_t limit, std::vector<PlacedRow> *rows,
                     IndexInfo *info) {
    rows->clear();
    const STATUS s = ReadPage(viewDb, dataDb, viewID, design, from, inclusive, limit, rows, true, info);
    if (s != NOERROR)
        rows->clear();
    return s;
}

STATUS ReadStoredCounts(Database &viewDb, Database &dataDb, NOTEID viewID, const ViewDesign &design,
                        uint64_t *categories, uint64_t *documents, IndexInfo *info) {
    *categories = *documents = 0;
    return ReadDerived(viewDb, dataDb, viewID, design, info, nullptr, [&](sqlite3 *reader, int64_t ix) -> STATUS {
        // Every row's note is shown (a response under each place of its
        // parent, or as a main document), so the documents are its notes;
        // rows lost whole show as a count short of the index's, as to a
        // whole reading.
        IndexStatement cats(reader, "SELECT count(*) FROM " + CatTable(ix));
        IndexStatement docs(reader, "SELECT count(DISTINCT note), count(*) FROM " + RowTable(ix));
        IndexStatement stored(reader, "SELECT rowcount FROM vix_index WHERE id = ?");
        STATUS s = cats.Ok() && docs.Ok() && stored.Ok() ? cats.NextRow(ERR_VIX_INDEX_DAMAGED)
                                                         : ERR_VIX_INDEX_DAMAGED;
        if (s == NOERROR)
            s = docs.NextRow(ERR_VIX_INDEX_DAMAGED);
        if (s == NOERROR)
            s = stored.Bind(1, ix).NextRow(ERR_VIX_INDEX_DAMAGED);
        if (s != NOERROR)
            return s;
        if (cats.Int(0) < 0 || docs.Int(0) < 0 || docs.Int(1) != stored.Int(0))
            return ERR_VIX_INDEX_DAMAGED;
        *categories = uint64_t(cats.Int(0));
        *documents = uint64_t(docs.Int(0));
        return NOERROR;
    });
}

void ForgetStoredIndex(Database &viewDb, Database &dataDb, NOTEID viewID, const ViewDesign &design) {
    int64_t ix = 0;
    ReadIndex(viewDb, dataDb, viewID, design, nullptr, &ix, nullptr, [](sqlite3 *, int64_t) { return NOERROR; });
    if (ix != 0)
        ForgetIndex(viewDb, ix);
}

STATUS ReadNoteRows(Database &viewDb, Database &dataDb, NOTEID viewID, const ViewDesign &design,
                    const std::vector<NOTEID> &notes, std::deque<IndexRow> *rows, std::vector<bool> *found,
                    IndexInfo *info) {
    rows->clear();
    found->assign(notes.size(), false);
    const STATUS s = ReadDerived(viewDb, dataDb, viewID, design, info, nullptr,
                                 [&](sqlite3 *reader, int64_t id) -> STATUS {
        IndexStatement query(reader, kRawColumns + RowTable(id) + " WHERE note = ? ORDER BY key LIMIT 1");
        if (!query.Ok())
            return ERR_VIX_INDEX_DAMAGED;
        for (size_t i = 0; i < notes.size(); ++i) {
            query.Bind(1, int64_t(notes[i]));
            STATUS status = query.NextRow(ERR_UNID_NOT_FOUND);
            if (status == NOERROR) {
                rows->emplace_back();
                if (!MakeRow(design, Columns(query), &rows->back()) || rows->back().note != notes[i])
                    return ERR_VIX_INDEX_DAMAGED;
                (*found)[i] = true;
            } else if (status != ERR_UNID_NOT_FOUND) {
                return status;
            }
            query.Reset();
        }
        return NOERROR;
    });
    if (s != NOERROR) {
        rows->clear();
        found->assign(notes.size(), false);
    }
    return s;
}

} // namespace folio::collection

namespace folio::collection {

STATUS ReadSiblings(Database &viewDb, Database &dataDb, NOTEID viewID, const ViewDesign &design,
                    uint32_t depth, std::string_view parent, std::string_view place, uint64_t k,
                    Siblings *out, IndexInfo *info, ReadContext *context) {
    *out = Siblings();
    if (depth >= MAXTUMBLERLEVELS)
        return ERR_VIX_BAD_POSITION;
    return ReadDerived(viewDb, dataDb, viewID, design, info, context, [&](sqlite3 *reader, int64_t id) -> STATUS {
        Ranks ranks(reader, id, false, context, info);
        if (!ranks.Ok())
            return ERR_VIX_INDEX_DAMAGED;
        const std::string first = RankKey(depth, parent), past = PastPrefix(first);
        // The depth byte is below 0xFF: past is never empty.
        uint64_t before = 0, after = 0;
        STATUS status = ranks.Rank(first, &before);
        if (status == NOERROR)
            status = ranks.Rank(past, &after);
        if (status != NOERROR)
            return status;
        if (after < before)
            return ERR_VIX_INDEX_DAMAGED;
        out->count = after - before;
        if (!place.empty()) {
            uint64_t at = 0;
            if ((status = ranks.Rank(RankKey(depth, place), &at)) != NOERROR)
                return status;
            out->ordinal = at - before;
        }
        if (k < out->count) {
            std::string key;
            if ((status = ranks.Select(before + k, &key)) != NOERROR)
                return status == ERR_UNID_NOT_FOUND ? ERR_VIX_INDEX_DAMAGED : status;
            // The k-th sibling is one: a key out of the run is damage.
            if (key.compare(0, first.size(), first) != 0)
                return ERR_VIX_INDEX_DAMAGED;
            out->found = true;
            out->place = key.substr(1);
        }
        return NOERROR;
    });
}

STATUS ReadThread(Database &viewDb, Database &dataDb, NOTEID viewID, const ViewDesign &design,
                  std::string_view place, ThreadFigures *out, IndexInfo *info, ReadContext *context) {
    *out = ThreadFigures();
    return ReadDerived(viewDb, dataDb, viewID, design, info, context, [&](sqlite3 *reader, int64_t id) {
        return ThreadOn(reader, id, place, context, out);
    });
}

namespace {

// A category's row of index ix read on reader.
struct CatRow {
    uint32_t level = 0;
    uint64_t places = 0, direct = 0, kids = 0, cats = 0;
};

// The figures of a category read by the statement it stands on (level,
// places, direct, kids, cats from column `at` on); false when they cannot
// be right (a negative count, a level past the deepest the tree shows, no
// place below it, more places directly in it than in it).
bool TakeCatRow(const IndexStatement &query, int at, CatRow *row) {
    const int64_t level = query.Int(at), places = query.Int(at + 1), direct = query.Int(at + 2),
                  kids = query.Int(at + 3), cats = query.Int(at + 4);
    if (level < 0 || level >= MAXTUMBLERLEVELS - 1 || places <= 0 || direct < 0 || direct > places ||
        kids < 0 || cats < kids)
        return false;
    *row = {uint32_t(level), uint64_t(places), uint64_t(direct), uint64_t(kids), uint64_t(cats)};
    return true;
}

// A category's entry from its figures and the first document below it,
// which must name it: its key starts with the category's place and its
// levels end one there.
STATUS CategoryEntry(std::string_view prefix, const CatRow &cat, const PlacedRow *first, OrderEntry *out) {
    if (first == nullptr || first->row.levels.size() <= cat.level ||
        first->row.levels[cat.level].prefix != prefix.size() ||
        first->row.key.compare(0, prefix.size(), prefix) != 0)
        return ERR_VIX_INDEX_DAMAGED;
    out->place.assign(prefix.data(), prefix.size());
    out->category = true;
    out->depth = cat.level;
    out->places = cat.places;
    out->direct = cat.direct;
    out->kids = cat.kids;
    out->cats = cat.cats;
    out->doc = *first;
    out->thread = ThreadFigures();
    out->indent = 0;
    return NOERROR;
}

// A document's entry, below the categories of its thread's main row
// (mainLevels of them) and at its response level there, with its thread's
// figures as stored. The row goes into *out by a swap: doc gets what out
// held, whose room the next row read into it uses again.
void DocumentEntry(PlacedRow &doc, size_t mainLevels, const ThreadFigures &thread, OrderEntry *out) {
    out->category = false;
    out->places = out->direct = out->kids = out->cats = 0;
    out->depth = DocumentDepth(mainLevels, doc.level);
    // Past the deepest level responses follow their parent there, with
    // the indent of the entries they follow (a main document at the
    // deepest level has its responses beside it, one in).
    const uint32_t main = DocumentDepth(mainLevels, 0);
    out->indent =
        doc.level == 0 ? 0 : std::max<uint32_t>(1, std::min<uint32_t>(doc.level, MAXTUMBLERLEVELS - 1 - main));
    out->thread = thread.AtDepth(out->depth);
    std::swap(out->doc, doc);
    // Its place is the entry's, not repeated in its row.
    out->place.swap(out->doc.place);
    out->doc.place.clear();
}

// The row whose key is the last at or before `bytes` in index ix: for a
// response's place its thread's main row, for the rest of a place past a
// document's key the key of the response below it (keys are prefix-free:
// no other key lies between a key and the bytes that start with it). Its
// key must start `bytes` (else ERR_VIX_INDEX_DAMAGED).
STATUS KeyStarting(sqlite3 *reader, int64_t ix, const ViewDesign &design, std::string_view bytes,
                   ReadContext *context, IndexRow *row) {
    const std::string table = RowTable(ix);
    IndexStatement query(reader,
                         kRawColumns + table + " INDEXED BY " + table + "_key WHERE key <= ? ORDER BY key DESC LIMIT 1",
                         context);
    if (!query.Ok())
        return ERR_VIX_INDEX_DAMAGED;
    query.BindBlob(1, bytes.data(), bytes.size());
    const STATUS status = query.NextRow(ERR_VIX_INDEX_DAMAGED);
    if (status != NOERROR)
        return status;
    if (!MakeRow(design, Columns(query), row) || row->key.empty() || bytes.substr(0, row->key.size()) != row->key)
        return ERR_VIX_INDEX_DAMAGED;
    return NOERROR;
}

} // namespace

STATUS ReadOrderPage(Database &viewDb, Database &dataDb, NOTEID viewID, const ViewDesign &design,
                     std::string_view from, bool inclusive, size_t limit, std::vector<OrderEntry> *entries,
                     IndexInfo *info, ReadContext *context) {
    if (limit == 0) {
        entries->clear();
        return NOERROR;
    }
    // The rows as read: the context's, whose room the pages after use.
    std::vector<PlacedRow> ownRows;
    std::vector<ThreadFigures> ownThreads;
    std::vector<PlacedRow> &docs = context != nullptr ? context->pageRows : ownRows;
    std::vector<ThreadFigures> &threads = context != nullptr ? context->pageThreads : ownThreads;
    size_t k = 0; // the entries made (those past them are room to use again)
    const STATUS s = ReadDerived(viewDb, dataDb, viewID, design, info, context, [&](sqlite3 *reader, int64_t id) -> STATUS {
        // One document more than the page: a category at its end is
        // named by the document after it.
        STATUS status = ReadRowsOn(reader, id, design, from, inclusive, limit + 1, &docs, true, context, &threads);
        if (status != NOERROR)
            return status;
        IndexStatement cats(reader, "SELECT prefix, level, places, direct, kids, cats FROM " + CatTable(id) +
                                        " WHERE prefix " + (inclusive ? ">=" : ">") +
                                        " ? ORDER BY prefix LIMIT ?",
                            context);
        if (!cats.Ok())
            return ERR_VIX_INDEX_DAMAGED;
        cats.BindBlob(1, from.data(), from.size()).Bind(2, int64_t(std::min<size_t>(limit, INT64_MAX)));
        std::vector<std::pair<std::string, CatRow>> categories;
        while ((status = cats.NextRow(ERR_UNID_NOT_FOUND)) == NOERROR) {
            CatRow row;
            if (!TakeCatRow(cats, 1, &row))
                return ERR_VIX_INDEX_DAMAGED;
            categories.emplace_back(std::string(cats.Blob(0)), row);
        }
        if (status != ERR_UNID_NOT_FOUND)
            return status;
        // The category levels of each document's main row: its own, or
        // those of the main row before it in the page whose thread it is
        // in, or (a page that starts inside a thread) read.
        std::string mainKey;
        size_t mainLevels = 0;
        auto levelsOf = [&](const PlacedRow &doc, size_t *levels) -> STATUS {
            if (doc.level != 0 && (mainKey.empty() || doc.place.compare(0, mainKey.size(), mainKey) != 0)) {
                IndexRow main;
                const STATUS found = KeyStarting(reader, id, design, doc.place, context, &main);
                if (found != NOERROR)
                    return found;
                if (main.key.size() >= doc.place.size())
                    return ERR_VIX_INDEX_DAMAGED;
                mainKey = std::move(main.key);
                mainLevels = main.levels.size();
            } else if (doc.level == 0) {
                mainKey = doc.place;
                mainLevels = doc.row.levels.size();
            }
            *levels = mainLevels;
            return NOERROR;
        };
        // The next entry to make.
        auto next = [&]() -> OrderEntry & {
            if (k == entries->size())
                entries->emplace_back();
            return (*entries)[k++];
        };
        size_t d = 0, c = 0;
        entries->reserve(std::min(limit, docs.size() + categories.size()));
        std::vector<size_t> pending; // categories waiting for the document that names them
        // The pending categories, named by the document first (null: none).
        auto name = [&](const PlacedRow *first) -> STATUS {
            for (size_t n = 0; n < pending.size(); ++n) {
                const auto &[prefix, figures] = categories[pending[n]];
                const STATUS named = CategoryEntry(prefix, figures, first, &(*entries)[k - pending.size() + n]);
                if (named != NOERROR)
                    return named;
            }
            pending.clear();
            return NOERROR;
        };
        // Categories and places share one order: a category's place
        // sorts before every place below it.
        while (k < limit && (d < docs.size() || c < categories.size())) {
            if (c < categories.size() && (d == docs.size() || categories[c].first < docs[d].place)) {
                next();
                pending.push_back(c++);
                continue;
            }
            if ((status = name(&docs[d])) != NOERROR)
                return status;
            size_t levels = 0;
            if ((status = levelsOf(docs[d], &levels)) != NOERROR)
                return status;
            DocumentEntry(docs[d], levels, threads[d], &next());
            ++d;
        }
        return name(d < docs.size() ? &docs[d] : nullptr);
    });
    entries->resize(s == NOERROR ? k : 0);
    return s;
}

STATUS ReadOrderBack(Database &viewDb, Database &dataDb, NOTEID viewID, const ViewDesign &design,
                     std::string_view from, size_t back, std::string *place, IndexInfo *info,
                     ReadContext *context) {
    place->clear();
    if (back == 0)
        return NOERROR;
    int64_t ix = 0;
    return ReadIndex(viewDb, dataDb, viewID, design, info, &ix, context, [&](sqlite3 *reader, int64_t id) -> STATUS {
        IndexStatement places(reader,
                              "SELECT place FROM " + PlaceTable(id) + " WHERE place < ? ORDER BY place DESC LIMIT ?",
                              context),
            cats(reader, "SELECT prefix FROM " + CatTable(id) + " WHERE prefix < ? ORDER BY prefix DESC LIMIT ?",
                 context);
        if (!places.Ok() || !cats.Ok())
            return ERR_VIX_INDEX_DAMAGED;
        std::vector<std::string> before;
        for (IndexStatement *query : {&places, &cats}) {
            query->BindBlob(1, from.data(), from.size()).Bind(2, int64_t(std::min<size_t>(back, INT64_MAX)));
            STATUS status = NOERROR;
            while ((status = query->NextRow(ERR_UNID_NOT_FOUND)) == NOERROR)
                before.emplace_back(query->Blob(0));
            if (status != ERR_UNID_NOT_FOUND)
                return status;
        }
        std::sort(before.begin(), before.end());
        if (!before.empty())
            *place = before[before.size() - std::min(back, before.size())];
        return NOERROR;
    });
}

STATUS ReadOrderAnchor(Database &viewDb, Database &dataDb, NOTEID viewID, const ViewDesign &design,
                       std::string_view place, OrderAnchor *anchor, IndexInfo *info, ReadContext *context) {
    *anchor = OrderAnchor();
    return ReadDerived(viewDb, dataDb, viewID, design, info, context, [&](sqlite3 *reader, int64_t id) -> STATUS {
        Ranks ranks(reader, id, false, context, info);
        IndexStatement cat(reader,
                           "SELECT prefix, level, places, direct, kids, cats FROM " + CatTable(id) +
                               " WHERE prefix = ?",
                           context),
            anyTop(reader, "SELECT 1 FROM " + CatTable(id) + " WHERE level = 0 LIMIT 1", context);
        if (!ranks.Ok() || !cat.Ok() || !anyTop.Ok())
            return ERR_VIX_INDEX_DAMAGED;
        // A category's figures by its place: false when it has none.
        auto category = [&](std::string_view prefix, CatRow *row, STATUS *status) {
            cat.Reset();
            cat.BindBlob(1, prefix.data(), prefix.size());
            *status = cat.NextRow(ERR_UNID_NOT_FOUND);
            if (*status == NOERROR && !TakeCatRow(cat, 1, row))
                *status = ERR_VIX_INDEX_DAMAGED;
            return *status == NOERROR;
        };
        std::vector<PlacedRow> read;
        std::vector<ThreadFigures> threads;
        STATUS status = ReadRowsOn(reader, id, design, place, true, 1, &read, true, context, &threads);
        if (status != NOERROR)
            return status;
        std::optional<PlacedRow> first;
        if (!read.empty())
            first = std::move(read[0]);
        CatRow own;
        OrderEntry &entry = anchor->entry;
        // The row of the entry's thread's main document (a category's:
        // the first document below it, which is one).
        IndexRow main;
        if (category(place, &own, &status)) {
            if ((status = CategoryEntry(place, own, first ? &*first : nullptr, &entry)) != NOERROR)
                return status;
        } else if (status != ERR_UNID_NOT_FOUND) {
            return status;
        } else if (!first || first->place != place) {
            return ERR_UNID_NOT_FOUND;
        } else if (first->level == 0) {
            DocumentEntry(*first, first->row.levels.size(), threads[0], &entry);
        } else {
            if ((status = KeyStarting(reader, id, design, place, context, &main)) != NOERROR)
                return status;
            if (main.key.size() >= place.size())
                return ERR_VIX_INDEX_DAMAGED;
            DocumentEntry(*first, main.levels.size(), threads[0], &entry);
        }
        const IndexRow &row = entry.doc.level == 0 ? entry.doc.row : main;
        const uint32_t depth = entry.depth;
        // Its parents: the categories of its main row, then the documents
        // of its thread above it (its main document's place, then each
        // response's: the place before it followed by the key the rest
        // starts with).
        const uint32_t categories = std::min<uint32_t>(depth, uint32_t(row.levels.size()));
        for (uint32_t l = 0; l < categories; ++l)
            anchor->parents.emplace_back(row.key, 0, row.levels[l].prefix);
        std::string_view rest(place);
        for (uint32_t l = categories; l < depth; ++l) {
            IndexRow key;
            if ((status = KeyStarting(reader, id, design, rest, context, &key)) != NOERROR)
                return status;
            if (key.key.size() >= rest.size())
                return ERR_VIX_INDEX_DAMAGED;
            rest.remove_prefix(key.key.size());
            anchor->parents.emplace_back(place.substr(0, place.size() - rest.size()));
        }
        // Above the deepest level a document's own key is what is left.
        if (anchor->parents.size() != depth ||
            (!entry.category && depth + 1 < MAXTUMBLERLEVELS && rest.size() != entry.doc.row.key.size()))
            return ERR_VIX_INDEX_DAMAGED;
        // Ranks at a depth: the entries there before a place.
        auto rank = [&](uint32_t level, std::string_view at, uint64_t *out) {
            return ranks.Rank(RankKey(level, at), out);
        };
        // The entries before every one at a depth (first) and those up to
        // the last there (past): from the figures the handle read in this
        // state, else from the counted tree.
        const bool figured = context != nullptr && context->counted && info != nullptr &&
                             info->applied == context->figured.applied &&
                             std::memcmp(&info->built, &context->figured.built, sizeof info->built) == 0;
        auto bounds = [&](uint32_t level, uint64_t *first, uint64_t *last) -> STATUS {
            if (!figured) {
                const STATUS s = rank(level, {}, first);
                return s != NOERROR ? s : ranks.Rank(PastPrefix(RankKey(level, {})), last);
            }
            *first = 0;
            for (uint32_t l = 0; l < level && l < context->depths.size(); ++l)
                *first += context->depths[l];
            *last = *first + (level < context->depths.size() ? context->depths[level] : 0);
            return NOERROR;
        };
        uint64_t before = 0, past = 0, at = 0;
        for (uint32_t l = 0; l <= depth; ++l) {
            const std::string_view above = l == 0 ? std::string_view() : anchor->parents[l - 1];
            const std::string_view self = l == depth ? place : std::string_view(anchor->parents[l]);
            if (l == 0)
                status = bounds(0, &before, &past);
            else
                status = rank(l, above, &before);
            if (status != NOERROR || (status = rank(l, self, &at)) != NOERROR)
                return status;
            if (at < before || at - before >= UINT32_MAX)
                return ERR_VIX_INDEX_DAMAGED;
            anchor->ordinals.push_back(uint32_t(at - before + 1));
            if (l == 0) {
                anyTop.Reset();
                status = anyTop.NextRow(ERR_UNID_NOT_FOUND);
                if (status != NOERROR && status != ERR_UNID_NOT_FOUND)
                    return status;
                anchor->children.push_back(past - before);
                anchor->subcats.push_back(status == NOERROR ? 1 : 0);
            } else if (l - 1 >= categories) {
                // Below a document: its responses as the tree shows them.
                ThreadFigures up;
                if ((status = ThreadOn(reader, id, above, context, &up)) != NOERROR)
                    return status;
                anchor->children.push_back(up.AtDepth(l - 1).children);
                anchor->subcats.push_back(0);
            } else {
                CatRow up;
                if (!category(above, &up, &status))
                    return status == ERR_UNID_NOT_FOUND ? ERR_VIX_INDEX_DAMAGED : status;
                anchor->children.push_back(up.direct + up.kids);
                anchor->subcats.push_back(up.kids);
            }
            if (anchor->ordinals.back() > anchor->children.back())
                return ERR_VIX_INDEX_DAMAGED;
        }
        // Its index: the entries before its place, at every depth.
        for (uint32_t l = 0; l < MAXTUMBLERLEVELS; ++l) {
            if ((status = bounds(l, &before, &past)) != NOERROR)
                return status;
            if (past == before)
                break;
            if ((status = rank(l, place, &at)) != NOERROR)
                return status;
            if (at < before || at > past)
                return ERR_VIX_INDEX_DAMAGED;
            anchor->index += at - before;
        }
        return NOERROR;
    });
}

} // namespace folio::collection

// Helpers of the collection tests: view notes written through the storage
// API (format, collation-free sorted columns, merged selection code), and a
// reader that walks a whole collection into plain rows.
#ifndef TESTS_COLLECTION_FIXTURE_H
#define TESTS_COLLECTION_FIXTURE_H

#include <sqlite3.h>

#include <functional>
#include <map>
#include <memory>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include "../storage/storage_fixture.h"
#include "folio/ods.h"
#include "folio/vix.h"
#include "view_format.h"

namespace collectiontest {

using namespace storagetest;

// Runs SQL on the file the way a damaging program would.
// A setting of the engine kept for the tests (set(value) answers the value
// it replaces), set for the life of the object and put back after.
template <typename T> class ScopedSetting {
public:
    ScopedSetting(T (*set)(T), T value) : set_(set), was_(set(value)) {}
    ~ScopedSetting() { set_(was_); }
    ScopedSetting(const ScopedSetting &) = delete;
    ScopedSetting &operator=(const ScopedSetting &) = delete;

private:
    T (*set_)(T);
    T was_;
};

inline void RawSql(const std::string &path, const std::string &sql) {
    sqlite3 *raw = nullptr;
    ASSERT_EQ(sqlite3_open(path.c_str(), &raw), SQLITE_OK);
    char *error = nullptr;
    EXPECT_EQ(sqlite3_exec(raw, sql.c_str(), nullptr, nullptr, &error), SQLITE_OK)
        << (error ? error : "") << " in " << sql;
    sqlite3_free(error);
    sqlite3_close(raw);
}

// The first column of the first row SQL answers on the file (empty when
// none), read the way another program would.
inline std::string RawValue(const std::string &path, const std::string &sql) {
    sqlite3 *raw = nullptr;
    EXPECT_EQ(sqlite3_open(path.c_str(), &raw), SQLITE_OK);
    sqlite3_stmt *st = nullptr;
    std::string value;
    if (sqlite3_prepare_v2(raw, sql.c_str(), -1, &st, nullptr) == SQLITE_OK && sqlite3_step(st) == SQLITE_ROW)
        value.assign(static_cast<const char *>(sqlite3_column_blob(st, 0)), size_t(sqlite3_column_bytes(st, 0)));
    sqlite3_finalize(st);
    sqlite3_close(raw);
    return value;
}

// Every row of a table of the file, each column's type and bytes, in the
// order of its first two columns (a row table's rowid, the others' keys).
inline std::vector<std::string> TableRows(sqlite3 *raw, const std::string &table) {
    std::vector<std::string> rows;
    sqlite3_stmt *st = nullptr;
    const std::string sql = "SELECT * FROM " + table + " ORDER BY 1, 2";
    EXPECT_EQ(sqlite3_prepare_v2(raw, sql.c_str(), -1, &st, nullptr), SQLITE_OK) << sql;
    while (st != nullptr && sqlite3_step(st) == SQLITE_ROW) {
        std::string row;
        for (int c = 0; c < sqlite3_column_count(st); ++c) {
            const int type = sqlite3_column_type(st, c);
            const void *bytes = sqlite3_column_blob(st, c);
            const int n = sqlite3_column_bytes(st, c);
            row += char('0' + type) + std::to_string(n) + ':';
            if (bytes != nullptr)
                row.append(static_cast<const char *>(bytes), size_t(n));
        }
        rows.push_back(std::move(row));
    }
    sqlite3_finalize(st);
    return rows;
}

// What the view's index stores: per table, its rows; and the index's row
// and entry counts.
inline std::map<std::string, std::vector<std::string>> StoredIndex(const std::string &path, NOTEID view) {
    const std::string ix =
        RawValue(path, "SELECT CAST(id AS TEXT) FROM vix_index WHERE view = " + std::to_string(view));
    std::map<std::string, std::vector<std::string>> stored;
    sqlite3 *raw = nullptr;
    EXPECT_EQ(sqlite3_open_v2(path.c_str(), &raw, SQLITE_OPEN_READONLY, nullptr), SQLITE_OK);
    for (const char *table : {"vix_rows_", "vix_cats_", "vix_places_", "vix_ranks_", "vix_threads_"})
        stored[table] = TableRows(raw, table + ix);
    sqlite3_close(raw);
    stored["counts"] = {RawValue(path, "SELECT CAST(rowcount AS TEXT) || ' ' || CAST(entries AS TEXT) FROM "
                                       "vix_index WHERE view = " +
                                           std::to_string(view))};
    return stored;
}

// A test with one database of the data directory, open for the whole test.
class OneDatabaseTest : public StorageTest {
protected:
    explicit OneDatabaseTest(std::string file) : file_(std::move(file)) {}
    void SetUp() override {
        StorageTest::SetUp();
        db_ = std::make_unique<Db>(file_);
    }
    void TearDown() override {
        db_.reset();
        StorageTest::TearDown();
    }
    DBHANDLE db() const { return *db_; }
    std::string Path() const { return Dir().File(file_); }
    std::unique_ptr<Db> db_;

private:
    std::string file_;
};

struct ColumnSpec {
    std::string name;    // internal name (summary item)
    std::string formula; // column formula ("" : the item of that name)
    WORD flags1 = 0;     // COLUMN_FLAG_*
    WORD flags2 = 0;     // COLUMN_FLAG2_* and totals
    WORD extFlags = 0;   // COLUMN_EXT_*
};

struct ViewSpec {
    std::string title = "Test view";
    std::string selection = "SELECT @All";
    std::vector<ColumnSpec> columns;
    WORD viewFlags = VIEW_FLAG_CONFLICTS;
    std::string flags; // "$Flags" ("F": a folder)
};

inline std::string Bytes(const void *p, size_t n) {
    return std::string(static_cast<const char *>(p), n);
}

inline std::string CodeBytes(DHANDLE code) {
    WORD length = 0;
    VDBFormulaGetSize(code, &length);
    std::string bytes(static_cast<const char *>(OSLockObject(code)), length);
    OSUnlockObject(code);
    return bytes;
}

inline std::string ViewFormat(const ViewSpec &spec) {
    std::vector<viewformat::FormatColumn> columns;
    for (const ColumnSpec &c : spec.columns) {
        std::string code;
        if (!c.formula.empty()) {
            DHANDLE h = Compile(c.formula);
            code = CodeBytes(h);
            OSMemFree(h);
        }
        columns.push_back({c.name, c.flags1, c.flags2, c.extFlags, code});
    }
    return viewformat::ViewFormatBytes(columns, spec.viewFlags);
}

// The merged code: selection, each column's name and formula, then
// "$Conflict" and "$REF" as the view flags ask.
inline std::string MergedCode(const ViewSpec &spec) {
    DHANDLE code = Compile(spec.selection);
    for (const ColumnSpec &c : spec.columns) {
        EXPECT_EQ(VDBFormulaSummaryItem(code, c.name.data(), WORD(c.name.size())), NOERROR);
        if (!c.formula.empty()) {
            DHANDLE part = Compile(c.formula);
            EXPECT_EQ(VDBFormulaMerge(part, code), NOERROR);
            OSMemFree(part);
        }
    }
    if (spec.viewFlags & VIEW_FLAG_CONFLICTS)
        VDBFormulaSummaryItem(code, "$Conflict", 9);
    if (!(spec.viewFlags & VIEW_FLAG_FLAT))
        VDBFormulaSummaryItem(code, "$REF", 4);
    std::string bytes = CodeBytes(code);
    OSMemFree(code);
    return bytes;
}

// Writes the view's design into an open note (replacing what is there).
inline void WriteDesign(NOTEHANDLE note, const ViewSpec &spec) {
    for (const char *name : {"$TITLE", "$Flags", "$ViewFormat", "$Formula"})
        VDBItemDelete(note, name, WORD(strlen(name)));
    ASSERT_EQ(AppendText(note, "$TITLE", spec.title), NOERROR);
    ASSERT_EQ(AppendText(note, "$Flags", spec.flags), NOERROR);
    ASSERT_EQ(
        AppendValue(note, "$ViewFormat", TypeWord(DATATYPE_VIEW_FORMAT) + ViewFormat(spec), ITEM_SUMMARY),
        NOERROR);
    ASSERT_EQ(AppendValue(note, "$Formula", TypeWord(DATATYPE_FORMULA) + MergedCode(spec), ITEM_SUMMARY),
              NOERROR);
}

inline NOTEID StoreView(DBHANDLE db, const ViewSpec &spec) {
    Note note = Note::Create(db);
    const WORD cls = NOTE_CLASS_VIEW;
    VDBNoteSetInfo(note, NOTE_INFO_CLASS, &cls);
    WriteDesign(note, spec);
    EXPECT_EQ(VDBNoteUpdate(note, 0), NOERROR);
    return note.ID();
}

// A category nested levels deep, its level names the letter and the level's
// number, each below the one before: d0\d1\d2 for ('d', 3).
inline std::string NestedCategory(char letter, int levels) {
    std::string nested;
    for (int l = 0; l < levels; ++l)
        nested += (l ? "\\" : "") + std::string(1, letter) + std::to_string(l);
    return nested;
}

inline std::string TextList(const std::vector<std::string> &texts) {
    std::string v = TypeWord(DATATYPE_TEXT_LIST);
    const WORD n = WORD(texts.size());
    v += Bytes(&n, 2);
    for (const std::string &t : texts) {
        const WORD l = WORD(t.size());
        v += Bytes(&l, 2);
    }
    for (const std::string &t : texts)
        v += t;
    return v;
}

inline std::string NumberValue(double d) {
    return TypeWord(DATATYPE_NUMBER) + Bytes(&d, 8);
}

inline std::string TextValue(const std::string &t) {
    return TypeWord(DATATYPE_TEXT) + t;
}

// A document of whole values (type word first); parent 0: a main document.
inline NOTEID StoreDoc(DBHANDLE db, const Items &items, NOTEID parent = 0) {
    Note note = Note::Create(db);
    for (const auto &[name, value] : items)
        EXPECT_EQ(AppendValue(note, name, value, ITEM_SUMMARY), NOERROR);
    if (parent != 0) {
        ORIGINATORID oid{};
        EXPECT_EQ(VDBDbGetNoteInfo(db, parent, &oid, nullptr, nullptr), NOERROR);
        std::string ref = TypeWord(DATATYPE_NOTEREF_LIST);
        const WORD one = 1;
        ref += Bytes(&one, 2) + Bytes(&oid, 16);
        EXPECT_EQ(AppendValue(note, "$REF", ref, ITEM_SUMMARY), NOERROR);
    }
    EXPECT_EQ(VDBNoteUpdate(note, 0), NOERROR);
    return note.ID();
}

// Replaces (or adds) one item of a stored document.
inline void ChangeDoc(DBHANDLE db, NOTEID id, const std::string &name, const std::string &value) {
    Note note;
    ASSERT_EQ(note.Open(db, id), NOERROR);
    VDBItemDelete(note, name.data(), WORD(name.size()));
    ASSERT_EQ(AppendValue(note, name, value, ITEM_SUMMARY), NOERROR);
    ASSERT_EQ(VDBNoteUpdate(note, 0), NOERROR);
}

// A find-key table of unnamed values (type word first).
inline std::string KeyTable(const std::vector<std::string> &values) {
    std::string items, data;
    for (const std::string &v : values) {
        ITEM item{0, WORD(v.size())};
        items += Bytes(&item, sizeof item);
        data += v;
    }
    ITEM_TABLE head{WORD(sizeof(ITEM_TABLE) + items.size() + data.size()), WORD(values.size())};
    return Bytes(&head, sizeof head) + items + data;
}

inline std::string PositionText(const COLLECTIONPOSITION &p) {
    std::string s;
    for (WORD l = 0; l <= p.Level && l < MAXTUMBLERLEVELS; ++l)
        s += (l ? "." : "") + std::to_string(p.EntryNumber[l]);
    return s;
}

inline COLLECTIONPOSITION Position(std::vector<DWORD> numbers, BYTE minLevel = 0, BYTE maxLevel = 31) {
    COLLECTIONPOSITION p{};
    p.Level = WORD(numbers.empty() ? 0 : numbers.size() - 1);
    p.MinLevel = minLevel;
    p.MaxLevel = maxLevel;
    for (size_t i = 0; i < numbers.size(); ++i)
        p.EntryNumber[i] = numbers[i];
    return p;
}

// One entry as read with mask 0xC4BD (every fixed field, position, summary).
struct Row {
    NOTEID id = 0;
    WORD noteClass = 0;
    DWORD siblings = 0, children = 0, descendants = 0;
    WORD indent = 0, unread = 0;
    std::string position;
    std::string summary;
    bool operator==(const Row &o) const {
        return id == o.id && position == o.position && indent == o.indent && siblings == o.siblings &&
               children == o.children && descendants == o.descendants && summary == o.summary;
    }
};

constexpr DWORD kAllFields = READ_MASK_NOTEID | READ_MASK_NOTECLASS | READ_MASK_INDEXSIBLINGS |
                             READ_MASK_INDEXCHILDREN | READ_MASK_INDEXDESCENDANTS | READ_MASK_INDENTLEVELS |
                             READ_MASK_INDEXUNREAD | READ_MASK_INDEXPOSITION | READ_MASK_SUMMARY;

inline std::vector<Row> ParseRows(const char *p, DWORD count) {
    std::vector<Row> rows;
    for (DWORD i = 0; i < count; ++i) {
        Row r;
        std::memcpy(&r.id, p, 4);
        std::memcpy(&r.noteClass, p + 4, 2);
        std::memcpy(&r.siblings, p + 6, 4);
        std::memcpy(&r.children, p + 10, 4);
        std::memcpy(&r.descendants, p + 14, 4);
        std::memcpy(&r.indent, p + 18, 2);
        std::memcpy(&r.unread, p + 20, 2);
        p += 22;
        COLLECTIONPOSITION pos{};
        std::memcpy(&pos, p, 4);
        std::memcpy(&pos, p, COLLECTIONPOSITION_STORED_SIZE(pos.Level));
        r.position = PositionText(pos);
        p += COLLECTIONPOSITION_STORED_SIZE(pos.Level);
        WORD length;
        std::memcpy(&length, p, 2);
        r.summary.assign(p, length);
        p += length;
        rows.push_back(std::move(r));
    }
    return rows;
}

// Every entry in collection order, in one read.
inline std::vector<Row> ReadAll(HCOLLECTION coll) {
    COLLECTIONPOSITION pos = Position({0});
    DHANDLE buffer = NULLHANDLE;
    DWORD returned = 0;
    WORD signal = 0;
    const STATUS status = VIXReadEntries(coll, &pos, NAVIGATE_NEXT, 1, NAVIGATE_NEXT, 0xFFFFFFFF, kAllFields,
                                         &buffer, nullptr, nullptr, &returned, &signal);
    EXPECT_EQ(signal, 0);
    if (status != NOERROR || buffer == NULLHANDLE)
        return {};
    std::vector<Row> rows = ParseRows(static_cast<const char *>(OSLockObject(buffer)), returned);
    OSUnlockObject(buffer);
    OSMemFree(buffer);
    return rows;
}

// The text of a summary item ("<none>" when absent).
inline std::string SummaryText(const std::string &summary, const char *name) {
    char buf[256];
    return VDBGetSummaryValue(summary.data(), name, buf, sizeof buf) ? std::string(buf) : "<none>";
}

// A database opened as another user (through a names list naming it),
// closed at the end; Status() tells how the open went.
class DbAs {
public:
    DbAs(const std::string &path, const char *user) {
        DHANDLE names = NULLHANDLE;
        status_ = VDBBuildNamesList(user, 0, &names);
        if (status_ != NOERROR)
            return;
        status_ = VDBDbOpenExtended(path.c_str(), 0, names, nullptr, &handle_, nullptr, nullptr);
        OSMemFree(names);
    }
    ~DbAs() {
        if (handle_)
            VDBDbClose(handle_);
    }
    DbAs(const DbAs &) = delete;
    DbAs &operator=(const DbAs &) = delete;
    operator DBHANDLE() const { return handle_; }
    STATUS Status() const { return status_; }

private:
    DBHANDLE handle_ = NULLHANDLE;
    STATUS status_ = NOERROR;
};

// A collection handle closed at the end.
class Coll {
public:
    Coll(DBHANDLE db, NOTEID view, WORD flags = 0, DHANDLE unread = 0, DBHANDLE data = 0) {
        status_ = VIXOpenCollection(db, data ? data : db, view, flags, unread, &handle_, nullptr, nullptr,
                                    nullptr, nullptr);
    }
    ~Coll() {
        if (handle_)
            VIXCloseCollection(handle_);
    }
    Coll(const Coll &) = delete;
    Coll &operator=(const Coll &) = delete;
    operator HCOLLECTION() const { return handle_; }
    STATUS Status() const { return status_; }

private:
    HCOLLECTION handle_ = 0;
    STATUS status_ = 0;
};

// Makes a document a response to parent by its "$REF" (parent 0: a main
// document).
inline void SetParent(DBHANDLE db, NOTEID id, NOTEID parent) {
    Note note;
    ASSERT_EQ(note.Open(db, id), NOERROR);
    VDBItemDelete(note, "$REF", 4);
    if (parent != 0) {
        ORIGINATORID oid{};
        ASSERT_EQ(VDBDbGetNoteInfo(db, parent, &oid, nullptr, nullptr), NOERROR);
        const WORD one = 1;
        ASSERT_EQ(AppendValue(note, "$REF",
                              TypeWord(DATATYPE_NOTEREF_LIST) + Bytes(&one, 2) + Bytes(&oid, 16),
                              ITEM_SUMMARY),
                  NOERROR);
    }
    ASSERT_EQ(VDBNoteUpdate(note, 0), NOERROR);
}

// One random change among the live documents ids: add() stores a new one,
// or one of items() replaces its item, or one is deleted (a parent among
// them: its responses stand as main documents), or, as often as all of
// those, one is made a response to another (a loop may close) or a main
// document.
inline void RandomChange(DBHANDLE db, std::mt19937 &random, std::vector<NOTEID> *ids,
                         const std::function<Items()> &items, const std::function<void()> &add) {
    const size_t at = random() % ids->size();
    switch (random() % 6) {
    case 0:
        add();
        break;
    case 1: {
        const Items changed = items();
        const auto &item = changed[random() % changed.size()];
        ChangeDoc(db, (*ids)[at], item.first, item.second);
        break;
    }
    case 2:
        ASSERT_EQ(VDBNoteDelete(db, (*ids)[at], 0), NOERROR);
        ids->erase(ids->begin() + std::ptrdiff_t(at));
        break;
    default:
        SetParent(db, (*ids)[at], random() % 4 == 0 ? 0 : (*ids)[random() % ids->size()]);
    }
}

// A design the stored index is churned in (see Churn).
struct ChurnCase {
    const char *what;
    WORD viewFlags;
    std::vector<ColumnSpec> columns;
    bool responses;
};

inline const std::vector<ChurnCase> &ChurnCases() {
    static const std::vector<ChurnCase> cases = {
        {"categorised with responses",
         VIEW_FLAG_CONFLICTS,
         {{"Cat", "", COLUMN_FLAG_SORT | COLUMN_FLAG_CATEGORY}, {"Subject", "", COLUMN_FLAG_SORT}},
         true},
        {"flat with responses, descending",
         VIEW_FLAG_CONFLICTS,
         {{"Subject", "", COLUMN_FLAG_SORT | COLUMN_FLAG_DESCENDING}},
         true},
        {"responses not shown under parents",
         WORD(VIEW_FLAG_CONFLICTS | VIEW_FLAG_FLAT),
         {{"Cat", "", COLUMN_FLAG_SORT | COLUMN_FLAG_CATEGORY}, {"Subject", "", COLUMN_FLAG_SORT}},
         true},
        {"without responses", VIEW_FLAG_CONFLICTS, {{"Subject", "", COLUMN_FLAG_SORT}}, false},
    };
    return cases;
}

// Forty documents (some in two categories, which their responses follow)
// and a view of the design over them, then rounds of six random creates,
// changes, deletes and response moves (a loop may close), the view's
// handle updated after each: check(handle, view) runs before each round
// and after the last. live gets the documents left.
inline void Churn(DBHANDLE db, const ChurnCase &c, int rounds,
                  const std::function<void(HCOLLECTION, NOTEID)> &check, std::vector<NOTEID> *live) {
    std::mt19937 random(20261217);
    auto pick = [&](size_t n) { return size_t(random() % n); };
    const std::vector<std::string> cats = {"red", "blue", "red\\dark", "green"};
    auto items = [&]() {
        Items out;
        out.push_back(
            {"Cat", pick(4) == 0 ? TextList({cats[pick(4)], cats[pick(4)]}) : TextList({cats[pick(4)]})});
        out.push_back({"Subject", TextValue(std::string(1, char('a' + pick(6))))});
        return out;
    };
    live->clear();
    for (int i = 0; i < 40; ++i)
        live->push_back(
            StoreDoc(db, items(), c.responses && i > 3 && pick(2) ? (*live)[pick(live->size())] : 0));
    ViewSpec spec;
    spec.title = c.what;
    spec.viewFlags = c.viewFlags;
    spec.columns = c.columns;
    const NOTEID view = StoreView(db, spec);
    Coll coll(db, view);
    ASSERT_EQ(coll.Status(), NOERROR);
    for (int round = 0; round < rounds; ++round) {
        SCOPED_TRACE(round);
        check(coll, view);
        if (::testing::Test::HasFatalFailure())
            return;
        for (int step = 0; step < 6; ++step) {
            switch (pick(c.responses ? 5 : 3)) {
            case 0:
                live->push_back(
                    StoreDoc(db, items(), c.responses && pick(2) ? (*live)[pick(live->size())] : 0));
                break;
            case 1: {
                const Items changed = items();
                const auto &item = changed[pick(changed.size())];
                ChangeDoc(db, (*live)[pick(live->size())], item.first, item.second);
                break;
            }
            case 2:
                if (live->size() > 8) {
                    const size_t at = pick(live->size());
                    ASSERT_EQ(VDBNoteDelete(db, (*live)[at], 0), NOERROR);
                    live->erase(live->begin() + long(at));
                }
                break;
            default:
                SetParent(db, (*live)[pick(live->size())], pick(4) == 0 ? 0 : (*live)[pick(live->size())]);
                break;
            }
        }
        ASSERT_EQ(VIXUpdateCollection(coll), NOERROR);
    }
    check(coll, view);
}

// When the view's index was built, as another program reads it.
inline std::string BuiltAt(const std::string &path, NOTEID view) {
    return RawValue(path, "SELECT hex(built) FROM vix_index WHERE view = " + std::to_string(view));
}

// Churn of a view whose index the updates must keep, never built again
// (an update that meets damage builds it again, which would hide a fault
// of the update): check(handle) runs as Churn runs it, before the build
// time of the index in the file at path is compared. view gets the view.
inline void ChurnKept(DBHANDLE db, const std::string &path, const ChurnCase &c, int rounds,
                      const std::function<void(HCOLLECTION)> &check, std::vector<NOTEID> *live,
                      NOTEID *view) {
    std::string builtAt;
    Churn(
        db, c, rounds,
        [&](HCOLLECTION coll, NOTEID churned) {
            *view = churned;
            if (builtAt.empty())
                builtAt = BuiltAt(path, churned);
            check(coll);
            ASSERT_EQ(BuiltAt(path, churned), builtAt);
        },
        live);
}

// A random document's categories: one, two (a multi-value category), a
// nested one, one deep enough that its documents stand at the deepest
// level, or none.
inline std::string MixedCategory(std::mt19937 &random) {
    switch (random() % 8) {
    case 0:
        return TextList({"red", "blue\\dark"});
    case 1:
        return TextValue(NestedCategory('d', 33));
    case 2:
        return TextValue("");
    case 3:
        return TextValue("blue\\dark");
    default:
        return TextValue(random() % 2 ? "red" : "green");
    }
}

} // namespace collectiontest

#endif

// Collections over hostile stored data: damaged index rows, response
// loops and chains deeper than a position can say, views that multiply
// documents without end, deleted views, sealed items and damaged notes.
#include <sqlite3.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <map>
#include <mutex>
#include <set>
#include <thread>

#include "collection/handles.h"
#include "collection/index.h"
#include "collection/snapshot.h"
#include "collection_fixture.h"
#include "folio/ft.h"
#include "folio/security.h"

using namespace collectiontest;

namespace {

class HostileTest : public OneDatabaseTest {
protected:
    HostileTest() : OneDatabaseTest("views.vdb") {}

    void RawSql(const std::string &sql) { collectiontest::RawSql(Path(), sql); }

    // Gives every row of index ix the checksum of what it now holds, and the
    // index its row count: damage a writer covered up as well as it could.
    void Reseal(int ix = 1) {
        const std::string table = "vix_rows_" + std::to_string(ix);
        sqlite3 *raw = nullptr;
        ASSERT_EQ(sqlite3_open(Path().c_str(), &raw), SQLITE_OK);
        sqlite3_stmt *st = nullptr;
        const std::string query =
            "SELECT id, key, note, class, unid, parent, parent IS NOT NULL, meta, summary FROM " + table;
        ASSERT_EQ(sqlite3_prepare_v2(raw, query.c_str(), -1, &st, nullptr), SQLITE_OK);
        auto blob = [&](int c) {
            const void *p = sqlite3_column_blob(st, c);
            return p ? std::string(static_cast<const char *>(p), size_t(sqlite3_column_bytes(st, c)))
                     : std::string();
        };
        std::string sql = "BEGIN;";
        while (sqlite3_step(st) == SQLITE_ROW) {
            const uint32_t sum =
                folio::collection::RowSum(blob(1), sqlite3_column_int64(st, 2), sqlite3_column_int64(st, 3),
                                          blob(4), blob(5), sqlite3_column_int(st, 6) != 0, blob(7), blob(8));
            sql += "UPDATE " + table + " SET crc = " + std::to_string(sum) +
                   " WHERE id = " + std::to_string(sqlite3_column_int64(st, 0)) + ";";
        }
        sqlite3_finalize(st);
        sql += "UPDATE vix_index SET rowcount = (SELECT count(*) FROM " + table +
               ") WHERE id = " + std::to_string(ix) + "; COMMIT;";
        EXPECT_EQ(sqlite3_exec(raw, sql.c_str(), nullptr, nullptr, nullptr), SQLITE_OK);
        sqlite3_close(raw);
    }

    // The first column of the first row sql answers, as bytes (empty when
    // it answers no row).
    std::string RawValue(const std::string &sql) { return collectiontest::RawValue(Path(), sql); }

    // The stored key of note's row in index ix.
    std::string StoredKey(int ix, NOTEID note) {
        return RawValue("SELECT key FROM vix_rows_" + std::to_string(ix) +
                        " WHERE note = " + std::to_string(note));
    }

    // Entries as "position subject" (categories "[Cat]"), one read.
    static std::vector<std::string> Shape(HCOLLECTION coll) {
        std::vector<std::string> out;
        for (const Row &r : ReadAll(coll))
            out.push_back(r.position + " " +
                          ((r.id & NOTEID_CATEGORY) ? "[" + SummaryText(r.summary, "Cat") + "]"
                                                    : SummaryText(r.summary, "Subject")));
        return out;
    }
};

ViewSpec CategorisedSpec() {
    ViewSpec spec;
    spec.columns = {{"Cat", "", COLUMN_FLAG_SORT | COLUMN_FLAG_CATEGORY, 0, 0},
                    {"Subject", "", COLUMN_FLAG_SORT, 0, 0}};
    return spec;
}

// The meta column of a row with its first category level's sort column
// number replaced (layout: WORD count, per sort value WORD length + bytes,
// WORD count, per level WORD sort, DWORD prefix, WORD length + bytes).
std::string MetaWithLevelSort(const std::string &meta, WORD sort) {
    std::string out = meta;
    size_t at = 0;
    WORD count = 0, length = 0;
    std::memcpy(&count, out.data(), 2);
    at = 2;
    for (WORD i = 0; i < count; ++i) {
        std::memcpy(&length, out.data() + at, 2);
        at += 2 + length;
    }
    at += 2; // level count
    std::memcpy(&out[at], &sort, 2);
    return out;
}

std::string Hex(const std::string &bytes) {
    static const char digits[] = "0123456789ABCDEF";
    std::string out = "x'";
    for (unsigned char c : bytes)
        out += std::string{digits[c >> 4], digits[c & 15]};
    return out + "'";
}

TEST_F(HostileTest, DamagedIndexRowsAreRebuiltAtOnce) {
    StoreDoc(db(), {{"Cat", TextList({"red", "blue"})}, {"Subject", TextValue("one")}});
    StoreDoc(db(), {{"Cat", TextValue("blue\\dark")}, {"Subject", TextValue("two")}});
    StoreDoc(db(), {{"Cat", TextValue("green")}, {"Subject", TextValue("three")}});
    const NOTEID view = StoreView(db(), CategorisedSpec());
    std::vector<std::string> whole;
    {
        Coll built(db(), view);
        ASSERT_EQ(built.Status(), NOERROR);
        whole = Shape(built);
    }
    ASSERT_EQ(whole.size(), 8u);
    // The meta of the first row, to damage one field of it.
    std::string meta;
    {
        sqlite3 *raw = nullptr;
        ASSERT_EQ(sqlite3_open(Path().c_str(), &raw), SQLITE_OK);
        sqlite3_stmt *st = nullptr;
        ASSERT_EQ(sqlite3_prepare_v2(raw, "SELECT meta FROM vix_rows_1 WHERE id = 1", -1, &st, nullptr),
                  SQLITE_OK);
        ASSERT_EQ(sqlite3_step(st), SQLITE_ROW);
        meta.assign(static_cast<const char *>(sqlite3_column_blob(st, 0)),
                    size_t(sqlite3_column_bytes(st, 0)));
        sqlite3_finalize(st);
        sqlite3_close(raw);
    }
    const std::string cols = "key, note, class, unid, parent, meta, summary, crc";
    const std::vector<std::pair<const char *, std::string>> damage = {
        {"level names a sort column past the design's", "meta = " + Hex(MetaWithLevelSort(meta, 0x7FFF))},
        {"level names a column that is not a category", "meta = " + Hex(MetaWithLevelSort(meta, 1))},
        {"meta holds no sort values", "meta = x'00000000'"},
        {"meta claims more sort values than it has bytes for", "meta = x'FFFF0000'"},
        {"meta claims more levels than it has bytes for", "meta = x'02000000000000FF'"},
        {"key cut short", "key = substr(key, 1, 3)"},
        {"key names another note", "note = note + 4"},
        {"note ID is a category's", "note = note | 2147483648"},
        {"class is not a document's", "class = 0"},
        {"unid is short", "unid = x'00'"},
        {"parent is short", "parent = x'0102'"},
        {"summary length word is wrong", "summary = substr(summary, 1, length(summary) - 1)"},
        {"summary claims items it lacks", "summary = x'0800FFFF00000000'"},
        {"summary value breaks its layout", ""},
        {"a row repeats", ""},
    };
    for (const auto &[what, set] : damage) {
        SCOPED_TRACE(what);
        if (std::string(what) == "a row repeats") {
            RawSql("INSERT INTO vix_rows_1 (" + cols + ") SELECT " + cols + " FROM vix_rows_1 WHERE id = 2");
        } else if (set.empty()) {
            // A one-item summary whose text list claims 200 entries.
            const WORD head[] = {15, 1, 1, 6}, list[] = {DATATYPE_TEXT_LIST, 200, 0};
            const std::string summary = Bytes(head, sizeof head) + "S" + Bytes(list, sizeof list);
            RawSql("UPDATE vix_rows_1 SET summary = " + Hex(summary) + " WHERE id = 1");
        } else {
            RawSql("UPDATE vix_rows_1 SET " + set + " WHERE id = 1");
        }
        Reseal();
        {
            Coll coll(db(), view);
            ASSERT_EQ(coll.Status(), NOERROR);
            EXPECT_EQ(Shape(coll), whole);
        }
        // The stored index was made again: reading it as it stands is whole.
        Coll again(db(), view, OPEN_NOUPDATE);
        EXPECT_EQ(Shape(again), whole);
    }
}

TEST_F(HostileTest, KeysWhoseTextPartEndsAreDamagedRebuildTheIndex) {
    // Columns that sort without case: each text key part ends with a case
    // tie-break and its end byte (0, or 0xFF in a descending column), then
    // the note ID's four bytes end the key.
    const std::vector<std::pair<const char *, WORD>> columns = {
        {"ascending", COLUMN_FLAG_SORT}, {"descending", COLUMN_FLAG_SORT | COLUMN_FLAG_DESCENDING}};
    const std::vector<std::pair<const char *, const char *>> damage = {
        {"tie-break without its end", "substr(key, 1, length(key) - 5) || substr(key, -4)"},
        {"tie-break's end replaced", "substr(key, 1, length(key) - 5) || x'41' || substr(key, -4)"},
        {"text level without its end", "substr(key, 1, 2) || substr(key, -4)"},
    };
    const NOTEID damaged = StoreDoc(db(), {{"Subject", TextValue("Banana")}});
    for (const char *subject : {"apple", "cherry", "Apple"})
        StoreDoc(db(), {{"Subject", TextValue(subject)}});
    int ix = 0;
    for (const auto &[kind, flags] : columns) {
        ViewSpec spec;
        spec.title = kind;
        spec.columns = {{"Subject", "", flags, 0, 0}};
        const NOTEID view = StoreView(db(), spec);
        ++ix;
        std::vector<std::string> whole;
        {
            Coll built(db(), view);
            ASSERT_EQ(built.Status(), NOERROR);
            whole = Shape(built);
        }
        ASSERT_EQ(whole.size(), 4u);
        const std::string key = StoredKey(ix, damaged);
        ASSERT_GT(key.size(), 5u);
        for (const auto &[what, set] : damage) {
            SCOPED_TRACE(std::string(kind) + ": " + what);
            RawSql("UPDATE vix_rows_" + std::to_string(ix) + " SET key = " + set +
                   " WHERE note = " + std::to_string(damaged));
            ASSERT_NE(StoredKey(ix, damaged), key);
            Reseal(ix);
            {
                Coll coll(db(), view);
                ASSERT_EQ(coll.Status(), NOERROR);
                EXPECT_EQ(Shape(coll), whole);
            }
            // Refused and made again from the notes: the row holds its key.
            EXPECT_EQ(StoredKey(ix, damaged), key);
        }
    }
}

TEST_F(HostileTest, ResponseLoopsAndDeepChainsShowEveryDocumentOnce) {
    struct Case {
        const char *name;
        // Documents (by index) and the parent each names: -1 none.
        std::vector<int> parents;
    };
    std::vector<int> chain = {-1};
    for (int i = 1; i < 40; ++i)
        chain.push_back(i - 1);
    const std::vector<Case> cases = {
        {"self", {0}},
        {"two", {1, 0}},
        {"three under a real parent", {-1, 3, 1, 2, 3}}, // 1 -> 3 -> 2 -> 1, 4 under the loop
        {"chain", chain},
        {"loop at the end of a chain", {-1, 0, 1, 3, 2}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<NOTEID> ids;
        char subject[24];
        for (size_t i = 0; i < c.parents.size(); ++i) {
            std::snprintf(subject, sizeof subject, "%03zu", i);
            ids.push_back(StoreDoc(db(), {{"Case", TextValue(c.name)}, {"Subject", TextValue(subject)}}));
        }
        for (size_t i = 0; i < c.parents.size(); ++i)
            if (c.parents[i] >= 0)
                SetParent(db(), ids[i], ids[size_t(c.parents[i])]);
        ViewSpec spec;
        spec.title = c.name;
        spec.selection = std::string("SELECT Case = \"") + c.name + "\"";
        spec.columns = {{"Subject", "", COLUMN_FLAG_SORT, 0, 0}};
        Coll coll(db(), StoreView(db(), spec));
        ASSERT_EQ(coll.Status(), NOERROR);
        const std::vector<Row> rows = ReadAll(coll);
        std::multiset<NOTEID> seen;
        for (const Row &r : rows) {
            seen.insert(r.id);
            // Every entry reads back by its position.
            COLLECTIONPOSITION pos{};
            std::vector<DWORD> numbers;
            for (size_t at = 0; at <= r.position.size();) {
                const size_t dot = r.position.find('.', at);
                numbers.push_back(DWORD(std::stoul(r.position.substr(at, dot - at))));
                at = dot == std::string::npos ? r.position.size() + 1 : dot + 1;
            }
            ASSERT_LE(numbers.size(), size_t(MAXTUMBLERLEVELS));
            pos = Position(numbers);
            DHANDLE buffer = NULLHANDLE;
            DWORD returned = 0;
            ASSERT_EQ(VIXReadEntries(coll, &pos, NAVIGATE_CURRENT, 0, NAVIGATE_CURRENT, 1, READ_MASK_NOTEID,
                                     &buffer, nullptr, nullptr, &returned, nullptr),
                      NOERROR);
            ASSERT_EQ(returned, 1u);
            NOTEID id = 0;
            std::memcpy(&id, OSLockObject(buffer), 4);
            OSUnlockObject(buffer);
            OSMemFree(buffer);
            EXPECT_EQ(id, r.id) << r.position;
        }
        EXPECT_EQ(seen, std::multiset<NOTEID>(ids.begin(), ids.end()));
    }
}

std::vector<std::string> Values(const char *prefix, int n) {
    std::vector<std::string> out;
    for (int i = 0; i < n; ++i)
        out.push_back(prefix + std::to_string(i));
    return out;
}

ViewSpec ThreeCategories() {
    ViewSpec spec;
    spec.title = "three";
    spec.columns = {{"A", "", COLUMN_FLAG_SORT | COLUMN_FLAG_CATEGORY, 0, 0},
                    {"B", "", COLUMN_FLAG_SORT | COLUMN_FLAG_CATEGORY, 0, 0},
                    {"C", "", COLUMN_FLAG_SORT | COLUMN_FLAG_CATEGORY, 0, 0}};
    return spec;
}

// The same categories with a column totalled: a view whose categories show
// totals is read whole (the stored totals are not read), so the view's
// bounds hold for it.
ViewSpec ThreeCategoriesTotalled() {
    ViewSpec spec = ThreeCategories();
    spec.title = "three totalled";
    spec.columns.push_back({"N", "", 0, COLUMN_TOTALS_TOTAL});
    return spec;
}

TEST_F(HostileTest, MultiValueColumnsStopAtTheViewsBounds) {
    // One document under 40 x 40 x 1 values takes 1,024 places, not 1,600.
    StoreDoc(db(),
             {{"A", TextList(Values("a", 40))}, {"B", TextList(Values("b", 40))}, {"C", TextValue("c")}});
    const NOTEID view = StoreView(db(), ThreeCategories());
    {
        Coll coll(db(), view);
        ASSERT_EQ(coll.Status(), NOERROR);
        COLLECTIONDATA data{};
        ASSERT_EQ(VIXGetCollectionData(coll, &data), NOERROR);
        EXPECT_EQ(data.EntryCount - data.CategoryCount, 1024u);
    }
    // 200 documents of three 200-value lists of long values would make
    // 204,800 entries of 25 KB each: a view read whole answers a status
    // instead.
    const NOTEID totalled = StoreView(db(), ThreeCategoriesTotalled());
    const std::string pad(36, 'x');
    for (int i = 0; i < 200; ++i)
        StoreDoc(db(), {{"A", TextList(Values(("a" + pad).c_str(), 200))},
                        {"B", TextList(Values(("b" + pad).c_str(), 200))},
                        {"C", TextList(Values(("c" + pad).c_str(), 200))}});
    HCOLLECTION h = 0;
    EXPECT_EQ(VIXOpenCollection(db(), db(), totalled, OPEN_REBUILD_INDEX, 0, &h, nullptr, nullptr, nullptr,
                                nullptr),
              ERR_VIX_TOO_MANY_ENTRIES);
    EXPECT_EQ(h, 0);
    char text[256] = {0};
    OSLoadString(0, ERR_VIX_TOO_MANY_ENTRIES, text, sizeof text);
    EXPECT_NE(std::string(text).find("1,000,000"), std::string::npos);
}

TEST_F(HostileTest, RowsLostOrChangedUnderTheChecksumRebuildTheIndex) {
    for (int i = 0; i < 20; ++i)
        StoreDoc(db(),
                 {{"Cat", TextValue(i % 2 ? "odd" : "even")}, {"Subject", TextValue(std::to_string(i))}});
    const NOTEID view = StoreView(db(), CategorisedSpec());
    std::vector<std::string> whole;
    {
        Coll built(db(), view);
        whole = Shape(built);
    }
    ASSERT_EQ(whole.size(), 22u);
    const std::vector<std::pair<const char *, std::string>> damage = {
        {"half the rows deleted", "DELETE FROM vix_rows_1 WHERE id % 2 = 0"},
        {"the last row deleted", "DELETE FROM vix_rows_1 WHERE id = (SELECT max(id) FROM vix_rows_1)"},
        {"a summary byte changed",
         "UPDATE vix_rows_1 SET summary = x'0000' || substr(summary, 3) WHERE id = 3"},
        {"two rows' summaries swapped",
         "UPDATE vix_rows_1 SET summary = (SELECT summary FROM vix_rows_1 WHERE id = 4) WHERE id = 5"},
        {"the count made wrong", "UPDATE vix_index SET rowcount = rowcount + 1"},
        {"an index of the layout before checksums",
         "ALTER TABLE vix_rows_1 DROP COLUMN crc; ALTER TABLE vix_index DROP COLUMN rowcount; "
         "UPDATE vix_index SET design = substr(design, 1, 12)"},
    };
    for (const auto &[what, sql] : damage) {
        SCOPED_TRACE(what);
        RawSql(sql);
        {
            Coll coll(db(), view);
            ASSERT_EQ(coll.Status(), NOERROR);
            EXPECT_EQ(Shape(coll), whole);
        }
        Coll again(db(), view, OPEN_NOUPDATE);
        EXPECT_EQ(Shape(again), whole);
    }
}

// A categorised view of 50 documents under 100 categories each: 5,000
// index rows: damage deep in a large index, at either end.
class LargeIndexTest : public HostileTest {
protected:
    void SetUp() override {
        HostileTest::SetUp();
        std::vector<std::string> cats;
        for (int c = 0; c < 100; ++c)
            cats.push_back("c" + std::to_string(1000 + c));
        for (int d = 0; d < 50; ++d)
            StoreDoc(db(), {{"Cat", TextList(cats)}, {"Subject", TextValue("doc " + std::to_string(d))}});
        view_ = StoreView(db(), CategorisedSpec());
        Coll built(db(), view_);
        ASSERT_EQ(built.Status(), NOERROR);
        whole_ = Shape(built);
        ASSERT_EQ(whole_.size(), 5100u);
        stored_ = StoredRows();
        ASSERT_EQ(stored_.substr(0, 5), "5000 ");
    }

    // What index 1 holds: its row count, a hash of every stored column of
    // every row in order, and the count its entry keeps.
    std::string StoredRows() {
        sqlite3 *raw = nullptr;
        EXPECT_EQ(sqlite3_open(Path().c_str(), &raw), SQLITE_OK);
        sqlite3_stmt *st = nullptr;
        size_t rows = 0;
        std::string all;
        if (sqlite3_prepare_v2(raw,
                               "SELECT key, note, class, unid, parent, meta, summary, crc FROM vix_rows_1 "
                               "ORDER BY id",
                               -1, &st, nullptr) == SQLITE_OK)
            for (; sqlite3_step(st) == SQLITE_ROW; ++rows)
                for (int c = 0; c < 8; ++c) {
                    const size_t n = size_t(sqlite3_column_bytes(st, c));
                    all += std::to_string(n) + ":";
                    if (n != 0)
                        all.append(static_cast<const char *>(sqlite3_column_blob(st, c)), n);
                }
        sqlite3_finalize(st);
        st = nullptr;
        std::string count = "none";
        if (sqlite3_prepare_v2(raw, "SELECT rowcount FROM vix_index WHERE id = 1", -1, &st, nullptr) ==
                SQLITE_OK &&
            sqlite3_step(st) == SQLITE_ROW)
            count = std::to_string(sqlite3_column_int64(st, 0));
        sqlite3_finalize(st);
        sqlite3_close(raw);
        return std::to_string(rows) + " " + std::to_string(std::hash<std::string>()(all)) + " " + count;
    }

    // Opens the view: it reads whole, and the stored index was made again
    // (it holds what the build wrote), so a reading as it stands is whole.
    void ExpectRebuilt() {
        {
            Coll coll(db(), view_);
            ASSERT_EQ(coll.Status(), NOERROR);
            EXPECT_EQ(Shape(coll), whole_);
        }
        EXPECT_EQ(StoredRows(), stored_);
        Coll again(db(), view_, OPEN_NOUPDATE);
        ASSERT_EQ(again.Status(), NOERROR);
        EXPECT_EQ(Shape(again), whole_);
    }

    NOTEID view_ = 0;
    std::vector<std::string> whole_;
    std::string stored_;
};

TEST_F(LargeIndexTest, ReopenReadsTheStoredRowsWhole) {
    Coll coll(db(), view_, OPEN_NOUPDATE);
    ASSERT_EQ(coll.Status(), NOERROR);
    EXPECT_EQ(Shape(coll), whole_);
    EXPECT_EQ(StoredRows(), stored_);
}

TEST_F(LargeIndexTest, ADamagedRowNearEitherEndRebuildsTheIndex) {
    // Rows by their place in the table: one the reading meets early, and
    // the last it meets.
    const std::vector<std::pair<const char *, std::string>> places = {
        {"near the start", "(SELECT min(id) + 2 FROM vix_rows_1)"},
        {"the last row", "(SELECT max(id) FROM vix_rows_1)"},
    };
    struct Damage {
        const char *what;
        const char *set;
        bool resealed; // the checksum made to fit: the field checks must catch it
    };
    const std::vector<Damage> damage = {
        {"a summary byte changed", "summary = x'0000' || substr(summary, 3)", false},
        {"meta cut short", "meta = substr(meta, 1, length(meta) - 1)", true},
        {"key names another note", "note = note + 4", true},
        {"summary claims items it lacks", "summary = x'0800FFFF00000000'", true},
    };
    for (const auto &[where, id] : places) {
        for (const Damage &d : damage) {
            SCOPED_TRACE(std::string(d.what) + ", " + where);
            RawSql(std::string("UPDATE vix_rows_1 SET ") + d.set + " WHERE id = " + id);
            if (d.resealed)
                Reseal();
            ASSERT_NE(StoredRows(), stored_);
            ExpectRebuilt();
        }
    }
}

TEST_F(LargeIndexTest, ACountThatDisagreesWithTheRowsRebuildsTheIndex) {
    const std::vector<std::pair<const char *, const char *>> damage = {
        {"the last rows missing", "DELETE FROM vix_rows_1 WHERE id > (SELECT max(id) - 10 FROM vix_rows_1)"},
        {"rows missing near the start",
         "DELETE FROM vix_rows_1 WHERE id < (SELECT min(id) + 3 FROM vix_rows_1)"},
        {"a row more than counted", "UPDATE vix_index SET rowcount = rowcount - 1"},
        {"the count far past the rows", "UPDATE vix_index SET rowcount = rowcount * 2"},
        {"the count past the view's bound", "UPDATE vix_index SET rowcount = 2000000000"},
        {"the count a thousand short", "UPDATE vix_index SET rowcount = 4000"},
    };
    for (const auto &[what, sql] : damage) {
        SCOPED_TRACE(what);
        RawSql(sql);
        ASSERT_NE(StoredRows(), stored_);
        ExpectRebuilt();
    }
}

// A large index is read in batches of rows: indexes of rows just under,
// at and past a batch's size, past two, and of rows long enough that a
// batch is handed on by its bytes, come back whole from their stored rows,
// not made again.
struct BatchEdge {
    int documents, categories;
    size_t subjectBytes;
};

void PrintTo(const BatchEdge &edge, std::ostream *out) {
    *out << edge.documents << " documents in " << edge.categories << " categories, subjects of "
         << edge.subjectBytes << " more bytes";
}

class BatchEdgeTest : public HostileTest, public ::testing::WithParamInterface<BatchEdge> {
protected:
    // The stamp of index 1's last build.
    std::string Built() { return RawValue("SELECT built FROM vix_index WHERE id = 1"); }
};

TEST_P(BatchEdgeTest, AReopenReadsEveryStoredRow) {
    const auto [documents, categories, subjectBytes] = GetParam();
    std::vector<std::string> cats;
    for (int c = 0; c < categories; ++c)
        cats.push_back("c" + std::to_string(10000 + c));
    for (int d = 0; d < documents; ++d)
        StoreDoc(db(), {{"Cat", TextList(cats)},
                        {"Subject", TextValue("doc " + std::to_string(d) + std::string(subjectBytes, 'x'))}});
    const NOTEID view = StoreView(db(), CategorisedSpec());
    std::vector<std::string> whole;
    {
        Coll built(db(), view);
        ASSERT_EQ(built.Status(), NOERROR);
        whole = Shape(built);
    }
    ASSERT_EQ(whole.size(), size_t(documents * categories + categories));
    const std::string built = Built();
    ASSERT_FALSE(built.empty());
    Coll again(db(), view, OPEN_NOUPDATE);
    ASSERT_EQ(again.Status(), NOERROR);
    EXPECT_EQ(Shape(again), whole);
    EXPECT_EQ(Built(), built) << "the index was made again";
}

INSTANTIATE_TEST_SUITE_P(Rows, BatchEdgeTest,
                         ::testing::Values(BatchEdge{5, 819, 0},       // 4,095 rows
                                           BatchEdge{4, 1024, 0},      // 4,096
                                           BatchEdge{17, 241, 0},      // 4,097
                                           BatchEdge{8, 1024, 0},      // 8,192
                                           BatchEdge{12, 683, 0},      // 8,196
                                           BatchEdge{5, 1000, 1500})); // 5,000 rows of about 1.6 KB

// A key table of texts.
std::string TextKeyTable(const std::vector<std::string> &keys) {
    std::vector<std::string> values;
    for (const std::string &k : keys)
        values.push_back(TextValue(k));
    return KeyTable(values);
}

TEST_F(HostileTest, MatchCaseFindCountsEveryMatchOfItsCase) {
    struct Case {
        const char *name;
        std::vector<ColumnSpec> columns;
        std::vector<std::string> prefix; // keys before the subject's
    };
    const std::vector<Case> cases = {
        {"ascending", {{"Subject", "", COLUMN_FLAG_SORT, 0, 0}}, {}},
        {"descending", {{"Subject", "", COLUMN_FLAG_SORT | COLUMN_FLAG_DESCENDING, 0, 0}}, {}},
        {"categorised",
         {{"Cat", "", COLUMN_FLAG_SORT | COLUMN_FLAG_CATEGORY, 0, 0},
          {"Subject", "", COLUMN_FLAG_SORT, 0, 0}},
         {"c"}},
        {"before another sorted column",
         {{"Subject", "", COLUMN_FLAG_SORT, 0, 0}, {"Cat", "", COLUMN_FLAG_SORT, 0, 0}},
         {}},
    };
    // "abc" note 1, "ABC" note 2, "abc" note 3 (and "abd" beside them); the
    // second sorted column orders "ABC" before the second "abc".
    const std::vector<std::pair<std::string, std::string>> docs = {
        {"abc", "c"}, {"ABC", "c"}, {"abc", "d"}, {"abd", "c"}};
    std::vector<NOTEID> ids;
    for (const auto &[subject, cat] : docs)
        ids.push_back(StoreDoc(db(), {{"Subject", TextValue(subject)}, {"Cat", TextValue(cat)}}));
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        ViewSpec spec;
        spec.title = c.name;
        spec.columns = c.columns;
        Coll coll(db(), StoreView(db(), spec));
        ASSERT_EQ(coll.Status(), NOERROR);
        const bool categorised = !c.prefix.empty();
        struct Find {
            std::string key;
            WORD flags;
            DWORD count;
        };
        const std::vector<Find> finds = {{"abc", 0, categorised ? 1u : 2u},
                                         {"ABC", 0, 1},
                                         {"abc", FIND_CASE_INSENSITIVE, categorised ? 2u : 3u},
                                         {"Abc", 0, 0}};
        for (const Find &f : finds) {
            SCOPED_TRACE(f.key + (f.flags ? " without case" : " with case"));
            std::vector<std::string> keys = c.prefix;
            keys.push_back(f.key);
            const std::string table = TextKeyTable(keys);
            COLLECTIONPOSITION pos{};
            DWORD count = 0;
            const STATUS status = VIXFindByKey(coll, table.data(), f.flags, &pos, &count);
            if (f.count == 0) {
                EXPECT_EQ(status, ERR_UNID_NOT_FOUND);
                continue;
            }
            ASSERT_EQ(status, NOERROR);
            EXPECT_EQ(count, f.count);
            // The run holds only matches: read it.
            DHANDLE buffer = NULLHANDLE;
            DWORD returned = 0;
            ASSERT_EQ(VIXReadEntries(coll, &pos, NAVIGATE_CURRENT, 0, NAVIGATE_NEXT_PEER, count,
                                     READ_MASK_SUMMARY, &buffer, nullptr, nullptr, &returned, nullptr),
                      NOERROR);
            ASSERT_EQ(returned, count);
            const char *p = static_cast<const char *>(OSLockObject(buffer));
            for (DWORD i = 0; i < returned; ++i) {
                WORD length;
                std::memcpy(&length, p, 2);
                const std::string subject = SummaryText(std::string(p, length), "Subject");
                EXPECT_TRUE(f.flags ? subject == "abc" || subject == "ABC" : subject == f.key) << subject;
                p += length;
            }
            OSUnlockObject(buffer);
            OSMemFree(buffer);
        }
        // The view shows equal texts of one case together, in note order.
        std::vector<std::string> subjects;
        std::vector<NOTEID> order;
        for (const Row &r : ReadAll(coll))
            if (!(r.id & NOTEID_CATEGORY)) {
                subjects.push_back(SummaryText(r.summary, "Subject"));
                order.push_back(r.id);
            }
        if (c.columns.size() == 1) {
            const bool down = (c.columns[0].flags1 & COLUMN_FLAG_DESCENDING) != 0;
            const std::vector<std::string> up = {"abc", "abc", "ABC", "abd"};
            EXPECT_EQ(subjects, down ? std::vector<std::string>(up.rbegin(), up.rend()) : up);
            const size_t first = down ? 2 : 0;
            EXPECT_LT(order[first], order[first + 1]) << "equal keys in note order";
        }
    }
}

// The row tables of view indexes in the file.
int RowTables(const std::string &path) {
    sqlite3 *raw = nullptr;
    EXPECT_EQ(sqlite3_open(path.c_str(), &raw), SQLITE_OK);
    sqlite3_stmt *st = nullptr;
    EXPECT_EQ(sqlite3_prepare_v2(
                  raw, "SELECT count(*) FROM sqlite_master WHERE name GLOB 'vix_rows_*' AND type = 'table'",
                  -1, &st, nullptr),
              SQLITE_OK);
    const int n = sqlite3_step(st) == SQLITE_ROW ? sqlite3_column_int(st, 0) : -1;
    sqlite3_finalize(st);
    sqlite3_close(raw);
    return n;
}

TEST_F(HostileTest, DeletedViewsLeaveNoIndex) {
    StoreDoc(db(), {{"Subject", TextValue("a")}});
    std::vector<NOTEID> views;
    for (int i = 0; i < 6; ++i) {
        ViewSpec spec;
        spec.title = "v" + std::to_string(i);
        spec.columns = {{"Subject", "", COLUMN_FLAG_SORT, 0, 0}};
        views.push_back(StoreView(db(), spec));
        Coll coll(db(), views.back());
        ASSERT_EQ(coll.Status(), NOERROR);
    }
    EXPECT_EQ(RowTables(Path()), 6);
    // Deleting a view drops its index at once.
    for (int i = 0; i < 3; ++i)
        ASSERT_EQ(VDBNoteDelete(db(), views[size_t(i)], 0), NOERROR);
    EXPECT_EQ(RowTables(Path()), 3);
    // Indexes whose view went without a word (its note row gone, a row
    // table no entry names) are swept by compaction.
    RawSql("DELETE FROM notes WHERE id = " + std::to_string(views[3]) +
           "; CREATE TABLE vix_rows_77 (id INTEGER PRIMARY KEY, key BLOB)");
    EXPECT_EQ(RowTables(Path()), 4);
    db_.reset();
    ASSERT_EQ(VDBDbCompact("views.vdb", 0, nullptr), NOERROR);
    EXPECT_EQ(RowTables(Path()), 2);
    db_ = std::make_unique<Db>("views.vdb", false);
    for (size_t i = 4; i < views.size(); ++i) {
        Coll coll(db(), views[i], OPEN_NOUPDATE);
        ASSERT_EQ(coll.Status(), NOERROR);
        EXPECT_EQ(ReadAll(coll).size(), 1u);
    }
}

// Whether the file (and its log, if any) holds the bytes anywhere.
bool FileHolds(const std::string &path, const std::string &bytes) {
    for (const std::string &file : {path, path + "-wal"}) {
        std::ifstream in(file, std::ios::binary);
        const std::string all((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        if (all.find(bytes) != std::string::npos)
            return true;
    }
    return false;
}

TEST_F(HostileTest, SealingANoteTakesItsClearSummaryOutOfEveryIndex) {
    const std::string secret = "quokkaclearvalue42";
    StoreDoc(db(), {{"Subject", TextValue("open")}});
    const NOTEID doc = StoreDoc(db(), {{"Subject", TextValue("sealed")}, {"Secret", TextValue(secret)}});
    ViewSpec spec;
    spec.columns = {{"Subject", "", COLUMN_FLAG_SORT, 0, 0}, {"Secret", "", 0, 0, 0}};
    const NOTEID view = StoreView(db(), spec);
    ViewSpec other = spec;
    other.title = "other";
    const NOTEID view2 = StoreView(db(), other);
    {
        Coll coll(db(), view), coll2(db(), view2);
        ASSERT_EQ(ReadAll(coll).size(), 2u);
        EXPECT_EQ(SummaryText(ReadAll(coll)[1].summary, "Secret"), secret);
    }
    // The item is stored sealed: its value is no longer in clear.
    {
        Note note;
        ASSERT_EQ(note.Open(db(), doc), NOERROR);
        ASSERT_EQ(VDBItemDelete(note, "Secret", 6), NOERROR);
        const std::string opaque(40, '\x5A');
        ASSERT_EQ(AppendValue(note, "Secret", TypeWord(DATATYPE_SEALED) + opaque, ITEM_SUMMARY | ITEM_SEAL),
                  NOERROR);
        ASSERT_EQ(VDBNoteUpdate(note, 0), NOERROR);
    }
    // The stored rows lose it with the store, before any view is opened.
    for (int ix : {1, 2})
        EXPECT_EQ(RawValue("SELECT count(*) FROM vix_rows_" + std::to_string(ix) + " WHERE note = " +
                           std::to_string(doc) + " OR instr(summary, '" + secret + "') > 0"),
                  "0");
    db_.reset(); // the last connection copies the log into the file
    EXPECT_FALSE(FileHolds(Path(), secret));
    db_ = std::make_unique<Db>("views.vdb", false);
    for (NOTEID v : {view, view2}) {
        Coll coll(db(), v);
        ASSERT_EQ(coll.Status(), NOERROR);
        const std::vector<Row> rows = ReadAll(coll);
        ASSERT_EQ(rows.size(), 2u);
        EXPECT_EQ(rows[1].id, doc);
        EXPECT_NE(SummaryText(rows[1].summary, "Secret"), secret);
    }
}

// The process's peak resident memory (kB), made the current one by Reset.
struct PeakMemory {
    static void Reset() { std::ofstream("/proc/self/clear_refs") << "5"; }
    static long KB() {
        std::ifstream in("/proc/self/status");
        for (std::string line; std::getline(in, line);)
            if (line.rfind("VmHWM:", 0) == 0)
                return std::stol(line.substr(6));
        return 0;
    }
};

// Views read whole (their categories show totals) whose multi-value
// columns would pass the view's bounds: the refusal comes once the
// documents' places are counted, before their rows are made, so it takes
// little time and memory, and the stored index stays as it was (none for a
// first build).
TEST_F(HostileTest, AViewPastItsBoundIsRefusedBeforeItsRowsAreMade) {
    struct Case {
        const char *what;
        int documents;
        std::function<Items(int)> items;
        bool builtBefore; // an index of the first document is stored first
    };
    const std::string pad(36, 'x');
    const auto longLists = [&](int) {
        return Items{{"A", TextList(Values(("a" + pad).c_str(), 200))},
                     {"B", TextList(Values(("b" + pad).c_str(), 200))},
                     {"C", TextList(Values(("c" + pad).c_str(), 200))}};
    };
    // 32 x 32 short values: 1,024 places of small rows each, so that the
    // count of entries passes its bound before their bytes do.
    const auto shortLists = [&](int) {
        std::vector<std::string> a, b;
        for (char c = 'A'; c < 'A' + 32; ++c) {
            a.push_back(std::string(1, c));
            b.push_back(std::string(1, char(c + 32)));
        }
        return Items{{"A", TextList(a)}, {"B", TextList(b)}, {"C", TextValue("c")}};
    };
    const std::vector<Case> cases = {
        {"lists of long values pass the bytes", 200, longLists, false},
        {"many documents pass the entries", 1000, shortLists, false},
        {"an update passes the bytes", 200, longLists, true},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        db_.reset();
        std::filesystem::remove(Path());
        db_ = std::make_unique<Db>("views.vdb");
        StoreDoc(db(), {{"A", TextValue("a")}, {"B", TextValue("b")}, {"C", TextValue("c")}});
        const NOTEID view = StoreView(db(), ThreeCategoriesTotalled());
        std::string before = "none";
        const std::string state = "SELECT rowcount || ' ' || hex(built) || ' ' || applied || ' ' || "
                                  "(SELECT count(*) FROM vix_rows_1) FROM vix_index";
        if (c.builtBefore) {
            Coll coll(db(), view);
            ASSERT_EQ(coll.Status(), NOERROR);
            before = RawValue(state);
        }
        for (int i = 0; i < c.documents; ++i)
            StoreDoc(db(), c.items(i));
        PeakMemory::Reset();
        const long startKB = PeakMemory::KB();
        const auto start = std::chrono::steady_clock::now();
        HCOLLECTION h = 0;
        EXPECT_EQ(VIXOpenCollection(db(), db(), view, 0, 0, &h, nullptr, nullptr, nullptr, nullptr),
                  ERR_VIX_TOO_MANY_ENTRIES);
        const double seconds =
            std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        EXPECT_EQ(h, 0);
        EXPECT_LT(seconds, 3.0);
        EXPECT_LT(PeakMemory::KB() - startKB, 64 * 1024) << "kB more at the peak";
        EXPECT_EQ(RowTables(Path()), c.builtBefore ? 1 : 0);
        EXPECT_EQ(RawValue(state).empty() ? "none" : RawValue(state), before);
    }
}

// A view with "Tags" categorised (a document under each of its values) and
// "Subject" sorted.
ViewSpec ByTags() {
    ViewSpec spec;
    spec.title = "by tags";
    spec.columns = {{"Tags", "", COLUMN_FLAG_SORT | COLUMN_FLAG_CATEGORY, 0, 0},
                    {"Subject", "", COLUMN_FLAG_SORT, 0, 0}};
    return spec;
}

// A document with n "Tags" values (none for 0) under parent (0: none).
NOTEID StoreTagged(DBHANDLE db, int n, const std::string &subject, NOTEID parent = 0) {
    Items items = {{"Subject", TextValue(subject)}};
    if (n > 0)
        items.push_back({"Tags", TextList(Values((subject + ".").c_str(), n))});
    return StoreDoc(db, items, parent);
}

// A response takes one entry under each place of its thread's main
// document, whatever its own values (it hangs by its first row), so no
// document passes 1,024 entries, in a whole reading as in pages of places;
// the index keeps its count of entries through updates, and an index stored
// before it kept one counts them at its next update.
TEST_F(HostileTest, NoDocumentTakesMoreThanItsBoundOfEntries) {
    struct Doc {
        int tags;
        int parent; // index of the parent document, -1 for none
        size_t entries;
    };
    struct Case {
        const char *what;
        std::vector<Doc> docs;
    };
    const std::vector<Case> cases = {
        {"a response under a parent of 1,024 places", {{1024, -1, 1024}, {0, 0, 1024}}},
        {"a response with values of its own", {{1024, -1, 1024}, {3, 0, 1024}}},
        {"a chain under multi-valued parents", {{32, -1, 32}, {32, 0, 32}, {5, 1, 32}, {0, 2, 32}}},
        {"two threads", {{4, -1, 4}, {2, -1, 2}, {7, 0, 4}, {0, 1, 2}, {0, 3, 2}}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        db_.reset();
        std::filesystem::remove(Path());
        db_ = std::make_unique<Db>("views.vdb");
        std::vector<NOTEID> ids;
        for (size_t i = 0; i < c.docs.size(); ++i)
            ids.push_back(StoreTagged(db(), c.docs[i].tags, "d" + std::to_string(i),
                                      c.docs[i].parent < 0 ? 0 : ids[size_t(c.docs[i].parent)]));
        Coll coll(db(), StoreView(db(), ByTags()));
        ASSERT_EQ(coll.Status(), NOERROR);
        std::vector<std::pair<NOTEID, WORD>> read;
        std::map<NOTEID, size_t> count;
        for (const Row &r : ReadAll(coll))
            if (!(r.id & NOTEID_CATEGORY)) {
                read.emplace_back(r.id, r.indent);
                ++count[r.id];
            }
        for (size_t i = 0; i < c.docs.size(); ++i)
            EXPECT_EQ(count[ids[i]], c.docs[i].entries) << "document " << i;
        // The same entries by pages of places.
        std::vector<std::pair<NOTEID, WORD>> paged;
        std::vector<folio::collection::PlacedRow> page;
        std::string from;
        bool inclusive = true;
        do {
            ASSERT_EQ(folio::collection::ReadStoredPlaces(coll, from, inclusive, 100, &page), NOERROR);
            for (const folio::collection::PlacedRow &e : page)
                paged.emplace_back(e.row.note, WORD(e.level));
            if (!page.empty())
                from = page.back().place;
            inclusive = false;
        } while (page.size() == 100);
        EXPECT_EQ(paged, read);
        const std::string counted =
            "SELECT entries || ' ' || (SELECT count(*) FROM vix_places_1) FROM vix_index";
        EXPECT_EQ(RawValue(counted), std::to_string(read.size()) + " " + std::to_string(read.size()));
        // An index without a count (or with one no stored index has), then
        // a response under the first main document: the update counts the
        // places it finds and adds its own.
        size_t now = read.size();
        for (const char *count : {"-1", "2000000000"}) {
            RawSql(std::string("UPDATE vix_index SET entries = ") + count);
            StoreTagged(db(), 0, std::string("late") + count, ids[0]);
            ASSERT_EQ(VIXUpdateCollection(coll), NOERROR) << count;
            now += c.docs[0].entries;
            EXPECT_EQ(RawValue(counted), std::to_string(now) + " " + std::to_string(now)) << count;
        }
    }
}

// The view's bound counts entries, not rows: responses under a parent of
// 1,024 places take 1,024 entries each, so 977 of them (978 documents) pass
// 1,000,000 entries. The bound holds where a reading would hold the view:
// a build of a view read whole (its categories show totals) is refused
// before it makes any entry (no index stored); an update of a handle that
// holds a reading, here the parent gaining its values, is refused and
// leaves the stored index and the handle's reading as they were. A view
// the tables serve alone is built past it, and updated past it by a handle
// without a reading; a handle that must read it whole then answers the
// status before it reads a row, and leaves the index as it is.
TEST_F(HostileTest, ResponsesUnderEachPlaceOfTheirParentCountTowardsTheViewsBound) {
    struct Case {
        const char *what;
        int tagsBefore;    // the parent's values at a first build; -1: none made
        bool totals;       // the view's categories show totals
        size_t wholeBelow; // the threshold of a whole reading
        STATUS expected;   // of the build or the update past the bound
    };
    const size_t below = folio::collection::kWholeReadingEntries;
    const std::vector<Case> cases = {
        {"a build read whole", -1, true, below, ERR_VIX_TOO_MANY_ENTRIES},
        {"a build the tables serve", -1, false, below, NOERROR},
        {"an update of a handle with a reading", 1, false, below, ERR_VIX_TOO_MANY_ENTRIES},
        {"an update of a handle without a reading", 1, false, 100, NOERROR},
    };
    const std::string past = std::to_string(1024 + 977 * 1024);
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        ScopedSetting<size_t> whole(folio::collection::SetWholeReadingThreshold, c.wholeBelow);
        db_.reset();
        std::filesystem::remove(Path());
        db_ = std::make_unique<Db>("views.vdb");
        const NOTEID parent = StoreTagged(db(), c.tagsBefore < 0 ? 1024 : c.tagsBefore, "parent");
        for (int i = 0; i < 977; ++i)
            StoreTagged(db(), 0, "r" + std::to_string(i), parent);
        ViewSpec spec = ByTags();
        if (c.totals)
            spec.columns.push_back({"N", "", 0, COLUMN_TOTALS_TOTAL});
        const NOTEID view = StoreView(db(), spec);
        const std::string state =
            "SELECT rowcount || ' ' || entries || ' ' || hex(built) || ' ' || applied || "
            "' ' || (SELECT count(*) FROM vix_places_1) FROM vix_index";
        // A handle that must read the view whole: refused past the bound,
        // the stored index left as it is.
        auto readWhole = [&] {
            ScopedSetting<size_t> always(folio::collection::SetWholeReadingThreshold, SIZE_MAX);
            const std::string stored = RawValue(state);
            HCOLLECTION h = 0;
            EXPECT_EQ(VIXOpenCollection(db(), db(), view, 0, 0, &h, nullptr, nullptr, nullptr, nullptr),
                      ERR_VIX_TOO_MANY_ENTRIES);
            EXPECT_EQ(h, 0);
            EXPECT_EQ(RawValue(state), stored);
        };
        if (c.tagsBefore < 0) {
            HCOLLECTION h = 0;
            EXPECT_EQ(VIXOpenCollection(db(), db(), view, 0, 0, &h, nullptr, nullptr, nullptr, nullptr),
                      c.expected);
            if (c.expected != NOERROR) {
                EXPECT_EQ(h, 0);
                EXPECT_EQ(RowTables(Path()), 0);
                continue;
            }
            EXPECT_EQ(RawValue(state).substr(0, 5 + past.size()), "2001 " + past);
            COLLECTIONDATA data{};
            EXPECT_EQ(VIXGetCollectionData(h, &data), NOERROR);
            EXPECT_EQ(data.DocCount, 978u);
            EXPECT_EQ(data.EntryCount - data.CategoryCount, 1024u + 977u * 1024u);
            VIXCloseCollection(h);
            readWhole();
            continue;
        }
        Coll coll(db(), view);
        ASSERT_EQ(coll.Status(), NOERROR);
        const size_t shown = ReadAll(coll).size();
        const std::string before = RawValue(state);
        EXPECT_EQ(before.substr(0, 8), "978 978 ");
        ChangeDoc(db(), parent, "Tags", TextList(Values("parent.", 1024)));
        EXPECT_EQ(VIXUpdateCollection(coll), c.expected);
        if (c.expected == NOERROR) {
            EXPECT_EQ(RawValue(state).substr(0, 5 + past.size()), "2001 " + past);
            COLLECTIONDATA data{};
            EXPECT_EQ(VIXGetCollectionData(coll, &data), NOERROR);
            EXPECT_EQ(data.EntryCount - data.CategoryCount, 1024u + 977u * 1024u);
            readWhole();
            continue;
        }
        EXPECT_EQ(RawValue(state), before);
        EXPECT_EQ(ReadAll(coll).size(), shown);
        HCOLLECTION h = 0;
        EXPECT_EQ(VIXOpenCollection(db(), db(), view, 0, 0, &h, nullptr, nullptr, nullptr, nullptr),
                  ERR_VIX_TOO_MANY_ENTRIES);
        EXPECT_EQ(h, 0);
        EXPECT_EQ(RawValue(state), before);
    }
}

TEST_F(HostileTest, DamagedNoteMakesViewBuildsAndIndexRunsAnswerDamage) {
    StoreDoc(db(), {{"Subject", TextValue("alpha words")}});
    const NOTEID damaged = StoreDoc(db(), {{"Subject", TextValue("beta words")}});
    StoreDoc(db(), {{"Subject", TextValue("gamma words")}});
    ViewSpec spec;
    spec.columns = {{"Subject", "", COLUMN_FLAG_SORT, 0, 0}};
    const NOTEID view = StoreView(db(), spec);
    {
        Coll coll(db(), view);
        ASSERT_EQ(ReadAll(coll).size(), 3u);
    }
    FT_INDEX_STATS stats{};
    ASSERT_EQ(FTIndex(db(), FT_INDEX_AUTOOPTIONS, nullptr, &stats), NOERROR);
    // One item row of one note no longer matches its checksum.
    RawSql("UPDATE items SET value = value || x'20' WHERE note = " + std::to_string(damaged));
    struct Case {
        const char *what;
        std::function<STATUS()> run;
    };
    spec.title = "new";
    const NOTEID fresh = StoreView(db(), spec);
    const std::vector<Case> cases = {
        {"a view built for the first time",
         [&] {
             Coll coll(db(), fresh);
             return coll.Status();
         }},
        {"a view rebuilt",
         [&] {
             Coll coll(db(), view, OPEN_REBUILD_INDEX);
             return coll.Status();
         }},
        {"a full-text index built again",
         [&] {
             EXPECT_EQ(FTDeleteIndex(db()), NOERROR);
             return FTIndex(db(), FT_INDEX_AUTOOPTIONS, nullptr, &stats);
         }},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(c.run(), ERR_FILE_CORRUPT);
    }
}

TEST_F(HostileTest, HandlesOfOneViewShareTheirReadingAndCloseFreesIt) {
    for (int i = 0; i < 50; ++i)
        StoreDoc(db(), {{"Cat", TextValue(i % 3 ? "a" : "b")}, {"Subject", TextValue(std::to_string(i))}});
    const NOTEID view = StoreView(db(), CategorisedSpec());
    const size_t before = folio::collection::LiveSnapshots();
    std::vector<HCOLLECTION> handles(500);
    for (HCOLLECTION &h : handles)
        ASSERT_EQ(VIXOpenCollection(db(), db(), view, 0, 0, &h, nullptr, nullptr, nullptr, nullptr), NOERROR);
    // One reading serves every handle of the unchanged index.
    EXPECT_LE(folio::collection::LiveSnapshots(), before + 2);
    EXPECT_TRUE(ReadAll(handles.front()) == ReadAll(handles.back()));
    // A change read by one handle gives it a reading of its own; the others
    // keep theirs.
    StoreDoc(db(), {{"Cat", TextValue("c")}, {"Subject", TextValue("new")}});
    ASSERT_EQ(VIXUpdateCollection(handles[0]), NOERROR);
    EXPECT_EQ(ReadAll(handles[0]).size(), ReadAll(handles[1]).size() + 2);
    for (HCOLLECTION h : handles)
        ASSERT_EQ(VIXCloseCollection(h), NOERROR);
    EXPECT_EQ(folio::collection::LiveSnapshots(), before);
}

TEST_F(HostileTest, OpensUnderConcurrentWritersReadersAndTheIndexerAnswerNoError) {
    constexpr int kDocs = 120;
    std::vector<NOTEID> docs;
    for (int i = 0; i < kDocs; ++i)
        docs.push_back(StoreDoc(
            db(), {{"Cat", TextValue(i % 4 ? "a" : "b")}, {"Subject", TextValue(std::to_string(i))}}));
    const NOTEID view = StoreView(db(), CategorisedSpec());
    {
        Coll built(db(), view);
        ASSERT_EQ(built.Status(), NOERROR);
    }
    std::atomic<bool> stop{false};
    std::atomic<int> opens{0}, failures{0}, short_{0};
    std::mutex mutex;
    std::map<STATUS, int> statuses;
    auto fail = [&](STATUS s) {
        ++failures;
        std::lock_guard<std::mutex> hold(mutex);
        ++statuses[s];
    };
    std::vector<std::thread> threads;
    for (int w = 0; w < 2; ++w)
        threads.emplace_back([&, w] {
            Db own("views.vdb", false);
            for (int n = 0; !stop; ++n) {
                Note note;
                if (note.Open(own, docs[size_t((n * 7 + w) % kDocs)]) != NOERROR)
                    continue;
                VDBItemDelete(note, "Subject", 7);
                AppendValue(note, "Subject", TextValue(std::to_string(n)), ITEM_SUMMARY);
                if (const STATUS s = VDBNoteUpdate(note, 0); s != NOERROR)
                    fail(s);
            }
        });
    for (int r = 0; r < 3; ++r)
        threads.emplace_back([&] {
            Db own("views.vdb", false);
            while (!stop) {
                HCOLLECTION h = 0;
                const STATUS s =
                    VIXOpenCollection(own, own, view, 0, 0, &h, nullptr, nullptr, nullptr, nullptr);
                ++opens;
                if (s != NOERROR) {
                    fail(s);
                    continue;
                }
                COLLECTIONDATA data{};
                VIXGetCollectionData(h, &data);
                if (data.DocCount != kDocs)
                    ++short_;
                VIXCloseCollection(h);
            }
        });
    threads.emplace_back([&] {
        Db own("views.vdb", false);
        HCOLLECTION h = 0;
        if (const STATUS s = VIXOpenCollection(own, own, view, 0, 0, &h, nullptr, nullptr, nullptr, nullptr))
            fail(s);
        while (!stop) {
            FT_INDEX_STATS stats{};
            if (const STATUS s = FTIndex(own, FT_INDEX_AUTOOPTIONS, nullptr, &stats); s != NOERROR)
                fail(s);
            if (const STATUS s = VIXUpdateCollection(h); s != NOERROR)
                fail(s);
        }
        VIXCloseCollection(h);
    });
    std::this_thread::sleep_for(std::chrono::seconds(3));
    stop = true;
    for (std::thread &t : threads)
        t.join();
    EXPECT_GT(opens.load(), 0);
    EXPECT_EQ(failures.load(), 0);
    for (const auto &[status, count] : statuses)
        ADD_FAILURE() << "status " << status << " answered " << count << " times";
    EXPECT_EQ(short_.load(), 0);
}

} // namespace

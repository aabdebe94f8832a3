// Compiled code as stored records hand it back: code whose header or chunks
// claim more bytes than its holder has is refused by every reader (compute
// start, decompile, the size of a block, the layout check of item values)
// without a byte being read past its end, and a view whose stored code is
// damaged answers a status when it is opened.
#include <sqlite3.h>

#include <memory>

#include "../collection/collection_fixture.h"
#include "formula/compute.h"

using namespace collectiontest;

namespace {

std::string PutWord(std::string code, size_t at, size_t value) {
    code[at] = char(value & 0xFF);
    code[at + 1] = char((value >> 8) & 0xFF);
    return code;
}

size_t WordAt(const std::string &code, size_t at) {
    return size_t(uint8_t(code[at])) | size_t(uint8_t(code[at + 1])) << 8;
}

// The offsets of the chunks of well-formed code.
std::vector<size_t> ChunkOffsets(const std::string &code) {
    std::vector<size_t> offsets;
    for (size_t at = 8; at < code.size(); at += 4 + WordAt(code, at + 2) + (WordAt(code, at + 2) & 1))
        offsets.push_back(at);
    return offsets;
}

// A view's merged code: selection, a column with a formula of its own, and
// the names of the summary items.
ViewSpec MemoView() {
    ViewSpec spec;
    spec.selection = "SELECT Form = \"Memo\"";
    spec.columns = {{"Subject", ""}, {"Doubled", "Count * 2"}};
    return spec;
}

struct Damage {
    const char *what;
    std::string (*change)(const std::string &good);
};

const Damage kDamages[] = {
    {"header longer than the bytes",
     [](const std::string &g) { return g.substr(0, g.size() / 2 & ~size_t(1)); }},
    {"header two bytes beyond the bytes", [](const std::string &g) { return PutWord(g, 2, g.size() + 2); }},
    {"header cut short", [](const std::string &g) { return g.substr(0, 6); }},
    {"a chunk's length points outside",
     [](const std::string &g) { return PutWord(g, ChunkOffsets(g)[1] + 2, 0xFFF0); }},
    {"column code cut short, header fitted to the cut",
     [](const std::string &g) {
         // Inside the payload of the column's formula (the chunk after "Doubled").
         const std::vector<size_t> chunks = ChunkOffsets(g);
         size_t column = 0;
         for (size_t i = 0; i + 1 < chunks.size(); ++i)
             if (g.compare(chunks[i] + 4, 7, "Doubled") == 0)
                 column = chunks[i + 1];
         const size_t cut = (column + 4 + WordAt(g, column + 2) / 2) & ~size_t(1);
         return PutWord(g.substr(0, cut), 2, cut);
     }},
    {"last chunk's header cut, header fitted",
     [](const std::string &g) {
         const size_t cut = ChunkOffsets(g).back() + 2;
         return PutWord(g.substr(0, cut), 2, cut);
     }},
};

// Bytes in a heap allocation of exactly their size, so that reading one
// byte beyond them is caught.
std::unique_ptr<char[]> Exact(const std::string &bytes) {
    std::unique_ptr<char[]> copy(new char[bytes.size()]);
    std::memcpy(copy.get(), bytes.data(), bytes.size());
    return copy;
}

class StoredCodeTest : public StorageTest {};

TEST_F(StoredCodeTest, DamagedCodeIsRefusedByEveryReader) {
    Db db("code.vdb");
    const std::string good = MergedCode(MemoView());
    ASSERT_EQ(ChunkOffsets(good).size(), 6u) << "selection, names and the column's formula";
    for (const Damage &d : kDamages) {
        SCOPED_TRACE(d.what);
        const std::string bad = d.change(good);
        ASSERT_NE(bad, good);
        const std::unique_ptr<char[]> exact = Exact(bad);
        DHANDLE compute = 99;
        EXPECT_EQ(folio::formula::ComputeStart(exact.get(), bad.size(), &compute), ERR_FORMULA_CORRUPT);
        EXPECT_EQ(compute, NULLHANDLE);

        // A pointer into a block of exactly that size, as the library hands it over.
        const DHANDLE block = Block(bad);
        const void *locked = OSLockObject(block);
        compute = 99;
        EXPECT_EQ(VDBComputeStart(0, locked, &compute), ERR_FORMULA_CORRUPT);
        EXPECT_EQ(compute, NULLHANDLE);
        DHANDLE text = NULLHANDLE;
        WORD length = 0;
        EXPECT_EQ(VDBFormulaDecompile(locked, TRUE, &text, &length), ERR_FORMULA_CORRUPT);
        EXPECT_EQ(text, NULLHANDLE);
        OSUnlockObject(block);
        EXPECT_EQ(VDBFormulaGetSize(block, &length), ERR_FORMULA_CORRUPT);
        OSMemFree(block);

        // Never written.
        EXPECT_EQ(VDBValueCheck(DATATYPE_FORMULA, exact.get(), DWORD(bad.size())), ERR_INVALID_VALUE);
        Note note = Note::Create(db);
        EXPECT_EQ(VDBItemAppend(note, ITEM_SUMMARY, "$Formula", 8, DATATYPE_FORMULA, exact.get(),
                                DWORD(bad.size())),
                  ERR_INVALID_VALUE);
        EXPECT_TRUE(ItemNames(note).empty());
    }
}

// Sound code, also with the pad byte stored code may come back with, passes
// every reader.
TEST_F(StoredCodeTest, SoundCodePassesEveryReader) {
    const std::string good = MergedCode(MemoView());
    for (const std::string &code : {good, good + '\0'}) {
        const std::unique_ptr<char[]> exact = Exact(code);
        DHANDLE compute = NULLHANDLE;
        ASSERT_EQ(folio::formula::ComputeStart(exact.get(), code.size(), &compute), NOERROR);
        EXPECT_EQ(folio::formula::ComputeStop(compute), NOERROR);
        const DHANDLE block = Block(code);
        ASSERT_EQ(VDBComputeStart(0, OSLockObject(block), &compute), NOERROR);
        OSUnlockObject(block);
        EXPECT_EQ(VDBComputeStop(compute), NOERROR);
        OSMemFree(block);
        EXPECT_EQ(VDBValueCheck(DATATYPE_FORMULA, exact.get(), DWORD(code.size())), NOERROR);
    }
}

// Damage written into the file with SQLite itself, in a file written before
// rows had checksums, so that only the layout check of values stands
// between the damaged "$Formula" and the view's index.
TEST_F(StoredCodeTest, AViewWhoseStoredFormulaIsDamagedAnswersAStatus) {
    for (const Damage &d : kDamages) {
        SCOPED_TRACE(d.what);
        ASSERT_EQ(VDBDbCreateExtended("views.vdb", 0, TRUE, 0, 0, 0), NOERROR);
        NOTEID view = 0;
        {
            Db db("views.vdb", false);
            StoreDoc(db, {{"Form", TextValue("Memo")}, {"Subject", TextValue("kept")}});
            view = StoreView(db, MemoView());
            Coll built(db, view);
            ASSERT_EQ(built.Status(), NOERROR);
        }
        std::string hex;
        for (unsigned char c : d.change(MergedCode(MemoView()))) {
            char two[3];
            snprintf(two, sizeof two, "%02X", c);
            hex += two;
        }
        sqlite3 *raw = nullptr;
        ASSERT_EQ(sqlite3_open(Dir().File("views.vdb").c_str(), &raw), SQLITE_OK);
        const std::string note = std::to_string(view);
        const std::string sql = "PRAGMA user_version = 2;"
                                "UPDATE notes SET crc = NULL, item_count = NULL WHERE id = " +
                                note + ";UPDATE items SET crc = NULL WHERE note = " + note +
                                ";UPDATE items SET value = x'" + hex + "' WHERE note = " + note +
                                " AND type = " + std::to_string(DATATYPE_FORMULA) + ";";
        EXPECT_EQ(sqlite3_exec(raw, sql.c_str(), nullptr, nullptr, nullptr), SQLITE_OK)
            << sqlite3_errmsg(raw);
        EXPECT_EQ(sqlite3_changes(raw), 1);
        sqlite3_close(raw);
        {
            Db db("views.vdb", false);
            Coll coll(db, view);
            EXPECT_EQ(coll.Status(), ERR_FILE_CORRUPT);
            EXPECT_EQ(HCOLLECTION(coll), 0);
        }
        ASSERT_EQ(VDBDbDelete("views.vdb"), NOERROR);
    }
}

// A view without "$Formula" takes its columns' code from "$ViewFormat",
// whose records the value check does not read: damaged there, the code is
// refused when the view is opened.
TEST_F(StoredCodeTest, AViewWhoseColumnFormulaIsDamagedAnswersAStatus) {
    Db db("columns.vdb");
    StoreDoc(db, {{"Form", TextValue("Memo")}, {"Subject", TextValue("kept")}});
    DHANDLE compiled = Compile("Count * 2");
    const std::string column = CodeBytes(compiled);
    OSMemFree(compiled);
    // The same number of bytes, so the column record's formula size still fits.
    const std::pair<const char *, std::string> damages[] = {
        {"header two bytes beyond the bytes", PutWord(column, 2, column.size() + 2)},
        {"the chunk's length points outside", PutWord(column, 10, 0xFFF0)},
        {"an odd total", PutWord(column, 2, column.size() - 1)},
    };
    for (const auto &[what, bad] : damages) {
        SCOPED_TRACE(what);
        ASSERT_EQ(bad.size(), column.size());
        const NOTEID view = StoreView(db, MemoView());
        {
            Note note;
            ASSERT_EQ(note.Open(db, view), NOERROR);
            std::string format = Value(note, "$ViewFormat");
            const size_t at = format.find(column);
            ASSERT_NE(at, std::string::npos);
            format.replace(at, bad.size(), bad);
            ASSERT_EQ(VDBItemDelete(note, "$ViewFormat", 11), NOERROR);
            ASSERT_EQ(VDBItemDelete(note, "$Formula", 8), NOERROR);
            ASSERT_EQ(AppendValue(note, "$ViewFormat", format, ITEM_SUMMARY), NOERROR);
            ASSERT_EQ(VDBNoteUpdate(note, 0), NOERROR);
        }
        Coll coll(db, view);
        EXPECT_EQ(coll.Status(), ERR_VIX_VIEW_FORMAT);
        EXPECT_EQ(HCOLLECTION(coll), 0);
    }
}

} // namespace

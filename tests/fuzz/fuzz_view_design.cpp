// Fuzz target: hostile stored view data. The first byte's lowest bit picks
// what the rest is, and its next bit whether the handles hold their reading
// of the view or none (every read, find and count then comes from the
// stored index's tables, as for a large view):
//   even: a view's design items, as [WORD length][bytes] chunks in turn for
//         "$ViewFormat", "$Formula", "$Collation" and "$Flags" (a chunk
//         that is missing leaves its item out); the view is opened over a
//         few documents (lists, categories, responses, a loop), read whole,
//         searched and deleted;
//   odd:  damage to the stored index of a fixed categorised view, as
//         [BYTE row][BYTE column][BYTE reseal][WORD length][bytes] records:
//         the column (key, note, class, unid, parent, meta, summary) of the
//         row gets the bytes, and with reseal set the row's checksum and the
//         index's row count are made to fit, so the damage reaches every
//         check a reading makes.
// Opening answers a status or a view that reads entry by entry; damage the
// checksum shows rebuilds the index (the view reads as a fresh build does);
// nothing crashes, reads out of bounds or hangs.
#include <sqlite3.h>

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "../platform/collection/view_format.h"
#include "collection/handles.h"
#include "collection/index.h"
#include "folio/ods.h"
#include "folio/vix.h"
#include "fuzz_support.h"

namespace {

using fuzzsupport::Check;

std::string Bytes(const void *p, size_t n) {
    return std::string(static_cast<const char *>(p), n);
}

std::string Word(WORD w) {
    return Bytes(&w, 2);
}

// A format of named columns (no formulas: the view reads the items).
std::string Format(const std::vector<std::pair<std::string, WORD>> &columns) {
    std::vector<viewformat::FormatColumn> format;
    for (const auto &[name, flags] : columns)
        format.push_back({name, flags, 0, 0, ""});
    return viewformat::ViewFormatBytes(format, 0);
}

std::string TextList(const std::vector<std::string> &texts) {
    std::string v = Word(WORD(texts.size()));
    for (const std::string &t : texts)
        v += Word(WORD(t.size()));
    for (const std::string &t : texts)
        v += t;
    return v;
}

NOTEID Store(DBHANDLE db, WORD noteClass,
             const std::vector<std::pair<std::string, std::pair<WORD, std::string>>> &items,
             NOTEID parent = 0) {
    NOTEHANDLE note = NULLHANDLE;
    Check(VDBNoteCreate(db, &note) == NOERROR, "note made");
    VDBNoteSetInfo(note, NOTE_INFO_CLASS, &noteClass);
    for (const auto &[name, value] : items)
        VDBItemAppend(note, ITEM_SUMMARY, name.data(), WORD(name.size()), value.first, value.second.data(),
                      DWORD(value.second.size())); // a refused value is left out
    if (parent != 0) {
        ORIGINATORID oid{};
        Check(VDBDbGetNoteInfo(db, parent, &oid, nullptr, nullptr) == NOERROR, "parent read");
        const std::string ref = Word(1) + Bytes(&oid, 16);
        Check(VDBItemAppend(note, ITEM_SUMMARY, "$REF", 4, DATATYPE_NOTEREF_LIST, ref.data(),
                            DWORD(ref.size())) == NOERROR,
              "$REF written");
    }
    const STATUS status = VDBNoteUpdate(note, 0);
    NOTEID id = 0;
    VDBNoteGetInfo(note, NOTE_INFO_ID, &id);
    VDBNoteClose(note);
    return status == NOERROR ? id : 0;
}

struct State {
    DBHANDLE db = NULLHANDLE;
    NOTEID view = 0;                // the fixed categorised view
    std::vector<std::string> whole; // its entries as a fresh build reads them
};

// Every entry, one read at a time (position, note ID, summary bytes).
std::vector<std::string> ReadWhole(HCOLLECTION coll) {
    std::vector<std::string> out;
    COLLECTIONPOSITION pos{};
    for (;;) {
        DHANDLE buffer = NULLHANDLE;
        DWORD returned = 0;
        const STATUS status = VIXReadEntries(coll, &pos, NAVIGATE_NEXT, 1, NAVIGATE_CURRENT, 1,
                                             READ_MASK_NOTEID | READ_MASK_INDEXPOSITION | READ_MASK_SUMMARY,
                                             &buffer, nullptr, nullptr, &returned, nullptr);
        if (status != NOERROR || returned == 0) {
            if (buffer != NULLHANDLE)
                OSMemFree(buffer);
            return out;
        }
        DWORD size = 0;
        Check(OSMemGetSize(buffer, &size) == NOERROR, "buffer size");
        const char *p = static_cast<const char *>(OSLockObject(buffer));
        // The entry holds together within its buffer.
        Check(size >= 8, "entry holds its note ID and position");
        WORD level = 0;
        std::memcpy(&level, p + 4, 2);
        Check(level < MAXTUMBLERLEVELS, "position level");
        const size_t at = 4 + COLLECTIONPOSITION_STORED_SIZE(level);
        Check(size >= at + 4, "entry holds its summary table");
        WORD length = 0;
        std::memcpy(&length, p + at, 2);
        Check(at + length <= size, "summary within the buffer");
        out.emplace_back(p, at + length);
        OSUnlockObject(buffer);
        OSMemFree(buffer);
        Check(out.size() < 100000, "the reading ends");
    }
}

State &Setup() {
    static State state;
    if (state.db != NULLHANDLE)
        return state;
    fuzzsupport::TargetName() = "fuzz_view_design";
    state.db = fuzzsupport::OpenFreshDatabase("kvfuzz-view", "views.vdb");
    const WORD text = DATATYPE_TEXT;
    const NOTEID a =
        Store(state.db, NOTE_CLASS_DOCUMENT,
              {{"Subject", {text, "alpha"}}, {"Cat", {DATATYPE_TEXT_LIST, TextList({"red", "blue\\dark"})}}});
    const NOTEID b =
        Store(state.db, NOTE_CLASS_DOCUMENT, {{"Subject", {text, "Beta"}}, {"Cat", {text, "red"}}}, a);
    Store(state.db, NOTE_CLASS_DOCUMENT, {{"Subject", {text, "gamma"}}}, b);
    double n = 4;
    Store(state.db, NOTE_CLASS_DOCUMENT, {{"Subject", {DATATYPE_NUMBER, Bytes(&n, 8)}}, {"Cat", {text, ""}}});
    state.view = Store(state.db, NOTE_CLASS_VIEW,
                       {{"$TITLE", {text, "fixed"}},
                        {"$ViewFormat",
                         {DATATYPE_VIEW_FORMAT, Format({{"Cat", COLUMN_FLAG_SORT | COLUMN_FLAG_CATEGORY},
                                                        {"Subject", COLUMN_FLAG_SORT}})}}});
    Check(state.view != 0, "view stored");
    HCOLLECTION coll = 0;
    Check(VIXOpenCollection(state.db, state.db, state.view, 0, 0, &coll, nullptr, nullptr, nullptr,
                            nullptr) == NOERROR,
          "fixed view opened");
    state.whole = ReadWhole(coll);
    VIXCloseCollection(coll);
    Check(!state.whole.empty(), "fixed view read");
    return state;
}

bool TakeWord(const uint8_t *&p, const uint8_t *end, WORD *w) {
    if (end - p < 2)
        return false;
    std::memcpy(w, p, 2);
    p += 2;
    return true;
}

void Design(State &state, const uint8_t *p, const uint8_t *end) {
    static const struct {
        const char *name;
        WORD type;
    } kItems[] = {{"$ViewFormat", DATATYPE_VIEW_FORMAT},
                  {"$Formula", DATATYPE_FORMULA},
                  {"$Collation", DATATYPE_COLLATION},
                  {"$Flags", DATATYPE_TEXT}};
    std::vector<std::pair<std::string, std::pair<WORD, std::string>>> items = {
        {"$TITLE", {DATATYPE_TEXT, "fuzz"}}};
    for (const auto &item : kItems) {
        WORD length = 0;
        if (!TakeWord(p, end, &length))
            break;
        length = WORD(std::min<size_t>(length, size_t(end - p)));
        items.push_back({item.name, {item.type, std::string(reinterpret_cast<const char *>(p), length)}});
        p += length;
    }
    const NOTEID view = Store(state.db, NOTE_CLASS_VIEW, items);
    if (view == 0)
        return;
    HCOLLECTION coll = 0;
    if (VIXOpenCollection(state.db, state.db, view, 0, 0, &coll, nullptr, nullptr, nullptr, nullptr) ==
        NOERROR) {
        ReadWhole(coll);
        COLLECTIONDATA data{};
        Check(VIXGetCollectionData(coll, &data) == NOERROR, "collection data");
        // A find by a text key: any status, no fault.
        const std::string key = Word(DATATYPE_TEXT) + "alpha";
        const ITEM_TABLE head{WORD(sizeof(ITEM_TABLE) + sizeof(ITEM) + key.size()), 1};
        const ITEM entry{0, WORD(key.size())};
        const std::string table = Bytes(&head, sizeof head) + Bytes(&entry, sizeof entry) + key;
        COLLECTIONPOSITION pos{};
        DWORD count = 0;
        VIXFindByKey(coll, table.data(), FIND_PARTIAL | FIND_CASE_INSENSITIVE, &pos, &count);
        VIXCloseCollection(coll);
    }
    Check(VDBNoteDelete(state.db, view, 0) == NOERROR, "view deleted");
}

void Rows(State &state, const uint8_t *p, const uint8_t *end) {
    static const char *const kColumns[] = {"key", "note", "class", "unid", "parent", "meta", "summary"};
    sqlite3 *raw = nullptr;
    const std::string path = fuzzsupport::Directory() + "/views.vdb";
    Check(sqlite3_open(path.c_str(), &raw) == SQLITE_OK, "file opened raw");
    bool resealed = false;
    while (end - p >= 5) {
        const int row = 1 + p[0] % 16;
        const char *column = kColumns[p[1] % 7];
        const bool reseal = (p[2] & 1) != 0;
        WORD length = 0;
        p += 3;
        TakeWord(p, end, &length);
        length = WORD(std::min<size_t>(length, size_t(end - p)));
        sqlite3_stmt *st = nullptr;
        const std::string sql = std::string("UPDATE vix_rows_1 SET ") + column + " = ? WHERE id = ?";
        if (sqlite3_prepare_v2(raw, sql.c_str(), -1, &st, nullptr) == SQLITE_OK) {
            if (std::strcmp(column, "note") == 0 || std::strcmp(column, "class") == 0) {
                int64_t v = 0;
                std::memcpy(&v, p, std::min<size_t>(length, 8));
                sqlite3_bind_int64(st, 1, v);
            } else {
                sqlite3_bind_blob(st, 1, p, length, SQLITE_STATIC);
            }
            sqlite3_bind_int(st, 2, row);
            sqlite3_step(st);
            sqlite3_finalize(st);
        }
        p += length;
        if (reseal) {
            resealed = true;
            // The damage covered up: every row's checksum fits it again.
            sqlite3_stmt *q = nullptr;
            Check(sqlite3_prepare_v2(
                      raw,
                      "SELECT id, key, note, class, unid, parent, parent IS NOT NULL, meta, summary "
                      "FROM vix_rows_1",
                      -1, &q, nullptr) == SQLITE_OK,
                  "rows listed");
            auto blob = [&](int c) {
                const void *b = sqlite3_column_blob(q, c);
                return b ? std::string(static_cast<const char *>(b), size_t(sqlite3_column_bytes(q, c)))
                         : std::string();
            };
            std::string fix = "BEGIN;";
            while (sqlite3_step(q) == SQLITE_ROW)
                fix += "UPDATE vix_rows_1 SET crc = " +
                       std::to_string(folio::collection::RowSum(
                           blob(1), sqlite3_column_int64(q, 2), sqlite3_column_int64(q, 3), blob(4), blob(5),
                           sqlite3_column_int(q, 6) != 0, blob(7), blob(8))) +
                       " WHERE id = " + std::to_string(sqlite3_column_int64(q, 0)) + ";";
            sqlite3_finalize(q);
            fix += "UPDATE vix_index SET rowcount = (SELECT count(*) FROM vix_rows_1) WHERE id = 1; COMMIT;";
            sqlite3_exec(raw, fix.c_str(), nullptr, nullptr, nullptr);
        }
    }
    sqlite3_close(raw);
    HCOLLECTION coll = 0;
    Check(VIXOpenCollection(state.db, state.db, state.view, 0, 0, &coll, nullptr, nullptr, nullptr,
                            nullptr) == NOERROR,
          "a damaged index opens (rebuilt)");
    const std::vector<std::string> read = ReadWhole(coll);
    VIXCloseCollection(coll);
    // Damage the checksum shows is rebuilt away: the view reads whole.
    if (!resealed)
        Check(read == state.whole, "the rebuilt view reads as a fresh build");
    // The next input starts from a whole index again.
    Check(VIXOpenCollection(state.db, state.db, state.view, OPEN_REBUILD_INDEX, 0, &coll, nullptr, nullptr,
                            nullptr, nullptr) == NOERROR,
          "rebuilt");
    VIXCloseCollection(coll);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    if (size == 0)
        return 0;
    State &state = Setup();
    const size_t threshold = folio::collection::SetWholeReadingThreshold(
        (data[0] & 2) ? 0 : folio::collection::kWholeReadingEntries);
    if (data[0] % 2 == 0)
        Design(state, data + 1, data + size);
    else
        Rows(state, data + 1, data + size);
    folio::collection::SetWholeReadingThreshold(threshold);
    return 0;
}

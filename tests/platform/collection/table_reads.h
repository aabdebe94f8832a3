// Reads and finds of a view made both ways, from the handle's tree in
// memory and from the stored index's tables, for the tests that compare
// them byte for byte.
#ifndef COLLECTIONTEST_TABLE_READS_H
#define COLLECTIONTEST_TABLE_READS_H

#include <cstring>
#include <limits>
#include <random>
#include <string>
#include <vector>

#include "collection/handles.h"
#include "collection_fixture.h"

namespace collectiontest {

using folio::collection::SetTableReadThreshold;
using folio::collection::TableReads;

// What one VIXReadEntries call gave back.
struct Outcome {
    STATUS status = 0;
    std::string bytes;
    COLLECTIONPOSITION position{};
    DWORD skipped = 0, returned = 0;
    WORD length = 0, signal = 0;
    bool operator==(const Outcome &o) const {
        return status == o.status && bytes == o.bytes &&
               std::memcmp(&position, &o.position, sizeof position) == 0 && skipped == o.skipped &&
               returned == o.returned && length == o.length && signal == o.signal;
    }
};

struct Request {
    std::vector<DWORD> from;
    BYTE minLevel = 0, maxLevel = 31;
    WORD skipCode = NAVIGATE_NEXT;
    DWORD skipCount = 0;
    WORD returnCode = NAVIGATE_NEXT;
    DWORD returnCount = 1;
    DWORD mask = kAllFields;
    bool lengthPointer = false;
};

inline std::string Describe(const Request &r) {
    return "from " + PositionText(Position(r.from)) + " levels " + std::to_string(r.minLevel) + "-" +
           std::to_string(r.maxLevel) + " skip " + std::to_string(r.skipCode) + "x" +
           std::to_string(r.skipCount) + " return " + std::to_string(r.returnCode) + "x" +
           std::to_string(r.returnCount) + " mask " + std::to_string(r.mask) +
           (r.lengthPointer ? " with length" : "");
}

inline Outcome Read(HCOLLECTION coll, const Request &r) {
    Outcome o;
    o.position = Position(r.from, r.minLevel, r.maxLevel);
    DHANDLE buffer = NULLHANDLE;
    o.status =
        VIXReadEntries(coll, &o.position, r.skipCode, r.skipCount, r.returnCode, r.returnCount, r.mask,
                       &buffer, r.lengthPointer ? &o.length : nullptr, &o.skipped, &o.returned, &o.signal);
    if (buffer != NULLHANDLE) {
        DWORD size = 0;
        OSMemGetSize(buffer, &size);
        o.bytes.assign(static_cast<const char *>(OSLockObject(buffer)), size);
        OSUnlockObject(buffer);
        OSMemFree(buffer);
    }
    return o;
}

// Reads with the tree alone and with the tables allowed at any size;
// served: whether the tables answered the second read.
inline void ReadBothWays(HCOLLECTION coll, const Request &r, Outcome *tree, Outcome *tables, bool *served) {
    SetTableReadThreshold(std::numeric_limits<size_t>::max());
    *tree = Read(coll, r);
    SetTableReadThreshold(0, 0);
    const size_t before = TableReads();
    *tables = Read(coll, r);
    *served = TableReads() != before;
    SetTableReadThreshold(folio::collection::kTableReadEntries);
}

// What one VIXFindByKey call gave back.
struct Found {
    STATUS status = 0;
    std::string position;
    DWORD matches = 0;
    bool operator==(const Found &o) const {
        return status == o.status && position == o.position && matches == o.matches;
    }
};

// Finds with the tree alone and with the tables allowed at any size;
// served: whether the tables answered the second.
inline void FindBothWays(HCOLLECTION coll, const std::vector<std::string> &keys, WORD flags, Found *tree,
                         Found *tables, bool *served) {
    const std::string table = KeyTable(keys);
    for (const bool fromTables : {false, true}) {
        SetTableReadThreshold(fromTables ? 0 : std::numeric_limits<size_t>::max(),
                              fromTables ? 0 : std::numeric_limits<size_t>::max());
        const size_t before = TableReads();
        Found &f = fromTables ? *tables : *tree;
        COLLECTIONPOSITION pos{};
        f.status = VIXFindByKey(coll, table.data(), flags, &pos, &f.matches);
        f.position = f.status == NOERROR ? PositionText(pos) + " " + std::to_string(pos.MinLevel) + "/" +
                                               std::to_string(pos.MaxLevel)
                                         : "";
        if (fromTables)
            *served = TableReads() != before;
    }
    SetTableReadThreshold(folio::collection::kTableReadEntries);
}

// A random category value of one of `values`: a list of two in `ways`
// draws, an empty one in another, else a single one.
inline std::string RandomCategory(std::mt19937 &random, const std::vector<std::string> &values, unsigned ways) {
    switch (random() % ways) {
    case 0:
        return TextList({values[random() % values.size()], values[random() % values.size()]});
    case 1:
        return TextValue("");
    default:
        return TextValue(values[random() % values.size()]);
    }
}

// Every known navigation code.
inline const std::vector<WORD> &EveryCode() {
    static const std::vector<WORD> codes = {
        NAVIGATE_CURRENT,          NAVIGATE_NEXT,            NAVIGATE_PARENT,          NAVIGATE_CHILD,
        NAVIGATE_NEXT_PEER,        NAVIGATE_PREV_PEER,       NAVIGATE_FIRST_PEER,      NAVIGATE_LAST_PEER,
        NAVIGATE_PREV,             NAVIGATE_NEXT_UNREAD,     NAVIGATE_CURRENT_MAIN,    NAVIGATE_NEXT_MAIN,
        NAVIGATE_PREV_MAIN,        NAVIGATE_ALL_DESCENDANTS, NAVIGATE_NEXT_UNREAD_MAIN, NAVIGATE_NEXT_PARENT,
        NAVIGATE_PREV_PARENT,      NAVIGATE_PREV_UNREAD,     NAVIGATE_NEXT_HIT,        NAVIGATE_PREV_HIT,
        NAVIGATE_CURRENT_HIT,      NAVIGATE_PREV_UNREAD_MAIN, NAVIGATE_NEXT_UNREAD_HIT, NAVIGATE_PREV_UNREAD_HIT,
        NAVIGATE_NEXT_CATEGORY,    NAVIGATE_PREV_CATEGORY,   NAVIGATE_NEXT_NONCATEGORY, NAVIGATE_PREV_NONCATEGORY};
    return codes;
}

// Reads of one database's views both ways, with a table of unread
// documents given to the handles; the thresholds are put back after.
class BothWaysTest : public OneDatabaseTest {
protected:
    explicit BothWaysTest(std::string file) : OneDatabaseTest(std::move(file)) {}
    void SetUp() override {
        OneDatabaseTest::SetUp();
        ASSERT_EQ(IDCreateTable(4, &unread_), NOERROR);
    }
    void TearDown() override {
        SetTableReadThreshold(folio::collection::kTableReadEntries);
        if (unread_ != NULLHANDLE)
            OSMemFree(unread_);
        OneDatabaseTest::TearDown();
    }
    DHANDLE unread_ = NULLHANDLE;
};

// Damage done by `sql` to the view's file: each request (in order) read
// before it from the tables, read after it, through a handle opened after
// it (a handle keeps the entries it last read in hand, read before the
// damage), from the handle's tree alone, the same; a handle opened after
// that, which builds the index again, reads each from the tables once
// more, the same.
inline void ExpectDamageFallsBack(DBHANDLE db, const std::string &path, NOTEID view, DHANDLE unread,
                                  const std::vector<Request> &requests, const std::string &sql) {
    std::vector<Outcome> good(requests.size());
    {
        Coll coll(db, view, 0, unread);
        for (size_t i = 0; i < requests.size(); ++i) {
            Outcome tables;
            bool served = false;
            ReadBothWays(coll, requests[i], &good[i], &tables, &served);
            EXPECT_TRUE(served) << Describe(requests[i]);
            EXPECT_TRUE(good[i] == tables) << Describe(requests[i]);
        }
        RawSql(path, sql);
        Coll after(db, view, 0, unread);
        for (size_t i = 0; i < requests.size(); ++i) {
            Outcome tree, tables;
            bool served = false;
            ReadBothWays(after, requests[i], &tree, &tables, &served);
            EXPECT_FALSE(served) << Describe(requests[i]);
            EXPECT_TRUE(tables == good[i]) << Describe(requests[i]) << ": " << PositionText(tables.position);
        }
    }
    Coll again(db, view, 0, unread);
    for (size_t i = 0; i < requests.size(); ++i) {
        Outcome tree, tables;
        bool served = false;
        ReadBothWays(again, requests[i], &tree, &tables, &served);
        EXPECT_TRUE(served) << Describe(requests[i]);
        EXPECT_TRUE(tables == good[i]) << Describe(requests[i]);
    }
}

} // namespace collectiontest

#endif

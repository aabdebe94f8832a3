// Tables beside a table in its container, cells found from a given cell,
// and a cell's own HTML attributes and record bytes through its handle.
#include <gtest/gtest.h>

#include <string>

#include "kvapi/richtext/containers/kvrtbcnt.h"
#include "kvapi/richtext/model/kvcdrec.h"
#include "tables_fixture.h"

namespace {

using namespace rttest;
using kvtest::ThrownBy;
using tablestest::TableNoteTest;

// Checks how a table body finds the tables around it and its own cells, and how a cell's
// attributes and record fields pass through its handle. The neighbour tests compare body pointers,
// so they prove that the very same table is found and not an equal one. Tables built directly,
// without a container, serve where neighbours must be lacking or where only the cell lookup
// matters.
class NeighboursTest : public TableNoteTest {
protected:
    // Three tables after the run, in document order.
    void ThreeTables(KVTable tables[3]) {
        tables[0] = NewTable(1, 1);
        for (int i = 1; i < 3; ++i)
            ASSERT_EQ(KVNOERROR, rt_.CreateTable(1, 1, nullptr, &tables[i]));
    }
};

// The three tables cover both ends and the middle: the first has no previous table and the last no
// next one.
TEST_F(NeighboursTest, TheTablesBesideATableAreFoundInItsContainer) {
    KVTable tables[3];
    ThreeTables(tables);
    KVTableBody *body[3];
    for (int i = 0; i < 3; ++i)
        body[i] = tables[i].GetTableBody();
    // (asked of, next, previous); -1 for none
    const struct { int table, next, previous; } cases[] = {{0, 1, -1}, {1, 2, 0}, {2, -1, 1}};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.table);
        for (bool forward : {true, false}) {
            const int want = forward ? c.next : c.previous;
            // The table's own form, and the form given the table (asked of
            // another table's body, which plays no part).
            KVTable found, given;
            KVTableBody *self = body[c.table];
            // The table after the one in question, going round from 2 to 0. If the search started
            // from this body instead of the argument, asking for the table after table 0 would
            // give table 2 and not table 1.
            KVTableBody *other = body[(c.table + 1) % 3];
            const KVSTATUS own = forward ? self->FindNextTable(&found) : self->FindPreviousTable(&found);
            const KVSTATUS via = forward ? other->FindNextTable(tables[c.table], &given)
                                         : other->FindPreviousTable(tables[c.table], &given);
            // The result has a status type but is a yes or no here: 1 for found, 0 for none.
            EXPECT_EQ(want >= 0 ? 1u : 0u, own);
            EXPECT_EQ(own, via);
            if (want >= 0) {
                EXPECT_EQ(body[want], found.GetRTObjectBody());
                EXPECT_EQ(body[want], given.GetRTObjectBody());
            }
        }
    }
    // The answer alone, when no handle is given.
    EXPECT_EQ(1u, body[0]->FindNextTable(nullptr));
}

TEST_F(NeighboursTest, ATableOutsideAnyContainerHasNoNeighbours) {
    KVTable loose(2, 2);
    KVTable found;
    EXPECT_EQ(0u, loose.GetTableBody()->FindNextTable(&found));
    EXPECT_EQ(0u, loose.GetTableBody()->FindPreviousTable(&found));
    EXPECT_TRUE(found.IsNull());
    // A null table handle also gets the plain answer "none", not an error.
    EXPECT_EQ(0u, loose.GetTableBody()->FindNextTable(KVTable(), &found));
}

TEST_F(NeighboursTest, ACellIsFoundFromAGivenCellOnward) {
    KVTable table(3, 2);
    KVTableBody *body = table.GetTableBody();
    KVTableCell first = table(0, 0);
    KVTableCell middle = table(1, 1);
    // Row and column count from the top of the table, not from the start cell. The start only says
    // where the search begins and may itself be the cell asked for.
    EXPECT_EQ(body->GetTableCell(2, 1), body->GetTableCell(first, 2, 1));
    EXPECT_EQ(body->GetTableCell(1, 1), body->GetTableCell(middle, 1, 1));
    // Cell (2,0) lies in a column left of the start (1,1) but in a later row, so it is still ahead
    // of it: order goes row by row.
    EXPECT_EQ(body->GetTableCell(2, 0), body->GetTableCell(middle, 2, 0));
    // (start, row, column, status thrown)
    KVTable other(1, 1);
    KVTableCell foreign = other(0, 0);
    KVTableCell none;
    // A handle that does hold a cell, though one in no table, unlike the empty handle above; the
    // two are refused with different errors.
    KVTableCell loose(new KVTableCellBody(0, 0));
    const struct {
        KVTableCell *start;
        uint32_t row, column;
        KVSTATUS thrown;
    } cases[] = {
        {&middle, 0, 0, KVERR_ASSERT_FAILED}, // lies before the start
        {&first, 3, 0, KVERR_ROW_OUT_OF_RANGE},
        {&first, 0, 2, KVERR_COLUMN_OUT_OF_RANGE},
        {&foreign, 0, 0, KVERR_TABLE_CELL_INPUT_INVALID},
        {&none, 0, 0, KVERR_TABLE_CELL_NOT_INITIALIZED},
        {&loose, 0, 0, KVERR_TABLECELL_PARENT_NOT_TABLE},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.thrown);
        EXPECT_EQ(c.thrown, ThrownBy([&] { body->GetTableCell(*c.start, c.row, c.column); }));
    }
}

TEST_F(NeighboursTest, ACellsHTMLAttributesAndRecordBytesGoThroughItsHandle) {
    KVTable table = NewTable(1, 2);
    KVTableCell cell = table(0, 1);
    KVHTMLTags tags;
    ASSERT_EQ(KVNOERROR, cell.GetHTMLTags(&tags));
    // A cell without attributes is no error: the call succeeds and leaves a null handle.
    EXPECT_TRUE(tags.IsNull());
    KVHTMLTags set;
    set.SetIdTag(KVString("price"));
    ASSERT_EQ(KVNOERROR, cell.SetHTMLTags(set));
    ASSERT_NE(nullptr, cell.GetTableCellBody()->GetIDNameRecord());
    EXPECT_EQ(SIG_CD_CELLIDNAME, cell.GetTableCellBody()->GetIDNameRecord()->GetCDSignature());
    // The spans need not fit the table: it has one row, yet a row span of 3 is kept. These calls
    // set the record's fields and merge nothing.
    cell.SetCDTableCellColumnSpan(2);
    cell.SetCDTableCellRowSpan(3);
    cell.SetCDTableCellFlags(0x41);

    // Read from the reloaded table, so the values must have reached the saved records and not just
    // the cell in memory.
    KVTableCell loaded = SavedAndReloaded()(0, 1);
    ASSERT_EQ(KVNOERROR, loaded.GetHTMLTags(&tags));
    EXPECT_EQ(0, KVStringCompare(KVString("price"), tags.GetIdTag(), 0));
    CDTABLECELL record = {};
    ASSERT_EQ(KVNOERROR, loaded.GetCDTableCell(&record));
    EXPECT_EQ(2, record.ColumnSpan);
    EXPECT_EQ(3, record.RowSpan);
    EXPECT_EQ(0x41, record.Flags);
    // Null attributes take the record away.
    ASSERT_EQ(KVNOERROR, loaded.SetHTMLTags(KVHTMLTags()));
    EXPECT_EQ(nullptr, loaded.GetTableCellBody()->GetIDNameRecord());

    KVTableCell empty;
    EXPECT_EQ(KVERR_OBJECT_NOT_INITIALIZED, empty.GetHTMLTags(&tags));
    EXPECT_EQ(KVERR_OBJECT_NOT_INITIALIZED, empty.SetHTMLTags(set));
    // The flag setter's refusal on an empty handle is thrown, where the two attribute calls return
    // theirs.
    EXPECT_EQ(KVERR_OBJECT_NOT_INITIALIZED, ThrownBy([&] { empty.SetCDTableCellFlags(1); }));
}

} // namespace

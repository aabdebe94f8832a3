// A note whose rich text holds a run and a table created after it, saved
// and reopened; the text of tables and the filling of their cells.
#ifndef TABLES_FIXTURE_H
#define TABLES_FIXTURE_H

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "../../records/load/load_fixture.h"
#include "../../rtrecords.h"
#include "kvapi/richtext/model/kvrtcrsr.h"
#include "kvapi/richtext/tables/kvrttabc.h"

namespace tablestest {

class TableNoteTest : public loadtest::RichTextLoadTest {
protected:
    void TearDown() override {
        rt_ = KVRichText();
        note_ = KVNote();
        loadtest::RichTextLoadTest::TearDown();
    }
    // A table created in a new note after a run.
    KVTable NewTable(uint32_t rows, uint32_t columns) {
        note_ = OpenNote(StoreBody({rttest::Reference(1) + rttest::TextRun(0x0A000001, "before")}));
        rt_ = Body(note_);
        KVTable table;
        EXPECT_EQ(KVNOERROR, rt_.CreateTable(rows, columns, nullptr, &table));
        return table;
    }
    // The note's first table after saving the rich text and reopening.
    KVTable SavedAndReloaded() {
        EXPECT_EQ(KVNOERROR, rt_.Save("Body"));
        EXPECT_EQ(KVNOERROR, note_.Save());
        const NOTEID id = note_.GetNoteID();
        rt_ = KVRichText();
        note_ = OpenNote(id);
        rt_ = Body(note_);
        KVRTObject found;
        EXPECT_EQ(KVNOERROR, rt_.GetRTContainer().GetRTBaseContainerBody()->FindFirst(KVRTTYPE_TABLE, found));
        return KVTable(found);
    }
    // The texts into the cells row by row.
    static void Fill(KVTable &table, const std::vector<std::string> &texts) {
        for (uint32_t i = 0; i < texts.size(); ++i) {
            KVTableCell cell = table(i / table.GetColumnCount(), i % table.GetColumnCount());
            KVRTCursor at;
            ASSERT_EQ(KVNOERROR, cell.GetEndCursor(&at));
            ASSERT_EQ(KVNOERROR, cell.Insert(KVString(texts[i].c_str()), &at, 0));
        }
    }
    static std::string TextOf(const KVTable &table) {
        KVString text;
        EXPECT_EQ(KVNOERROR, table.GetRTObjectBody()->GetText(&text));
        return std::string(text.GetTextPtr(), text.GetByteCount());
    }
    KVNote note_;
    KVRichText rt_;
};

} // namespace tablestest

#endif

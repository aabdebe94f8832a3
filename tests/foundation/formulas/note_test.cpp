// Evaluating formulas on a note: the note's items as the library holds them,
// formulas that write items (the item cache catches up) and the result
// flags, and notes that cannot be evaluated on.
#include <stdexcept>
#include <string>
#include <vector>

#include "folio/formula.h"
#include "folio/status.h"
#include "folio/vdb.h"
#include "kvapi/foundation/formula.h"
#include "kvapi/database/kvdb.h"
#include "kvdbtest.h"
#include "kvapi/notes/kvnote.h"
#include "kvapi/foundation/kvnum.h"
#include "kvapi/foundation/kvtext.h"

namespace {

// A session with one open database holding one document: Subject "Hello"
// and Count 3.
class OnNote : public kvtest::OpenDatabaseTest {
protected:
    // kDbName is static, so it can be passed to the base class before the members of OnNote exist.
    OnNote() : OpenDatabaseTest(kDbName) {}

    void SetUp() override {
        OpenDatabaseTest::SetUp();
        // A failed ASSERT in the base SetUp returns only from that function. Without this test the
        // note would be stored in a database that may not be open.
        if (HasFatalFailure())
            return;
        noteID_ = StoreNote(NOTE_CLASS_DOCUMENT,
                            {{"Subject", TYPE_TEXT, "Hello"}, {"Count", TYPE_NUMBER, kvtest::Number(3)}});
    }

    KVNote OpenDocument() {
        KVNote note(db_.GetDatabaseBody(), noteID_);
        EXPECT_EQ(note.Open(), KVNOERROR);
        return note;
    }

    static std::string Text(const KVItem &item) {
        KVString text;
        EXPECT_EQ(KVText(item).GetText(&text, KVString(",")), KVNOERROR);
        return text.GetBuf();
    }

    static constexpr const char *kDbName = "formulas.vdb";
    NOTEID noteID_ = 0;
};

TEST_F(OnNote, ReadsTheNotesItems) {
    KVNote note = OpenDocument();
    KVText text;
    // Starts with all bits set, so the 0 expected below must have been written by Evaluate.
    uint16_t flags = 0xFFFF;
    ASSERT_EQ(KVFormula("Subject + \" world\"").Evaluate(&text, note, &flags), KVNOERROR);
    EXPECT_EQ(Text(text), "Hello world");
    EXPECT_EQ(flags, 0);

    KVNumbers numbers;
    ASSERT_EQ(KVFormula("Count * 2").Evaluate(&numbers, note), KVNOERROR);
    EXPECT_EQ(double(numbers[0]), 6);
}

TEST_F(OnNote, SeesChangesMadeThroughItsItems) {
    KVNote note = OpenDocument();
    KVText subject;
    ASSERT_EQ(note.GetItem("Subject", &subject), KVNOERROR);
    // Nothing is saved or reopened after this: the formula must see the value as changed through
    // the item handle.
    ASSERT_EQ(subject.SetValue(KVString("Changed"), 0), KVNOERROR);

    KVText text;
    ASSERT_EQ(KVFormula("Subject").Evaluate(&text, note), KVNOERROR);
    EXPECT_EQ(Text(text), "Changed");
}

TEST_F(OnNote, ItemsTheFormulaWritesReachTheNotesItems) {
    KVNote note = OpenDocument();
    KVNumbers result;
    uint16_t flags = 0;
    // Count is 3, so Total becomes 4 and the result is 4 * 10 = 40. The flags are 0x4 here and for
    // @SetField below, but 0 for the formulas that only read.
    ASSERT_EQ(KVFormula("FIELD Total := Count + 1; Total * 10").Evaluate(&result, note, &flags), KVNOERROR);
    EXPECT_EQ(double(result[0]), 40);
    EXPECT_EQ(flags, 0x4);

    KVNumbers total;
    ASSERT_EQ(note.GetItem("Total", &total), KVNOERROR);
    EXPECT_EQ(double(total[0]), 4);

    KVItem any;
    ASSERT_EQ(KVFormula("@SetField(\"Subject\"; \"New\")").Evaluate(&any, note, &flags), KVNOERROR);
    EXPECT_EQ(flags, 0x4);
    KVText subject;
    ASSERT_EQ(note.GetItem("Subject", &subject), KVNOERROR);
    EXPECT_EQ(Text(subject), "New");
}

// A formula that fails after it wrote items still leaves the item cache
// matching the note: the handles already held read the new values.
TEST_F(OnNote, FailedEvaluationThatWroteItemsLeavesTheCacheMatchingTheNote) {
    KVNote note = OpenDocument();
    KVText subject;
    // Fetched before the evaluation, so the later check reads through an old handle and not
    // through a fresh lookup.
    ASSERT_EQ(note.GetItem("Subject", &subject), KVNOERROR);
    KVText text;
    ASSERT_EQ(KVFormula("\"keep\"").Evaluate(&text), KVNOERROR);

    // Both fields are written before the division fails, so their new values stay in the note. The
    // result item is untouched and still holds "keep".
    EXPECT_EQ(KVFormula("FIELD Subject := \"X\"; FIELD Other := \"Y\"; 1 / 0").Evaluate(&text, note),
              KVMakeKVSTATUS(ERR_FORMULA_DIVIDE_BY_ZERO));
    EXPECT_EQ(Text(text), "keep");
    EXPECT_EQ(Text(subject), "X");
    KVText other;
    ASSERT_EQ(note.GetItem("Other", &other), KVNOERROR);
    EXPECT_EQ(Text(other), "Y");
}

TEST_F(OnNote, NoteThatIsNullOrNotOpenIsRefused) {
    KVText text;
    ASSERT_EQ(KVFormula("\"keep\"").Evaluate(&text), KVNOERROR);
    KVFormula f("Subject");

    // Three notes that cannot serve: a null one, one never opened and one closed again. The first
    // counts as a bad parameter, the other two as closed, and none of them changes the result
    // item.
    EXPECT_EQ(f.Evaluate(&text, KVNote()), KVERR_UNINITIALIZED_OBJECT_PARAMETER);
    KVNote closed(db_.GetDatabaseBody(), noteID_);
    EXPECT_EQ(f.Evaluate(&text, closed), KVERR_NOTE_CLOSED);
    KVNote opened = OpenDocument();
    ASSERT_EQ(opened.Close(), KVNOERROR);
    EXPECT_EQ(f.Evaluate(&text, opened), KVERR_NOTE_CLOSED);
    EXPECT_EQ(Text(text), "keep");
}

} // namespace

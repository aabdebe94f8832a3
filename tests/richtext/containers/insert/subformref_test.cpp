// Inserting a subform design note into rich text as a subform element that
// names it: the name it takes, the note left as it was found, the paragraph
// of its own and the element found again after a save.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "../../../design/forms/forms_fixture.h"
#include "kvapi/design/forms/kvsbform.h"
#include "kvapi/foundation/kverrors.h"
#include "kvapi/richtext/item/kvrt.h"
#include "kvapi/richtext/model/kvrttype.h"
#include "kvapi/richtext/objects/kvrtsbfm.h"

namespace {

using kvtest::Str;

class InsertSubformTest : public notetest::DesignTest {
protected:
    // A saved subform of the title ("name|alias"), its handle closed.
    KVSubform Subform(const char *title) {
        KVSubform subform;
        EXPECT_EQ(KVNOERROR, db_.CreateSubform(KVString(title), &subform));
        EXPECT_EQ(KVNOERROR, subform.Save());
        KVSubform closed(Db(), subform.GetNoteID());
        subform.Close();
        return closed;
    }
    static KVRichText Body(KVNote &note) {
        KVItem item;
        EXPECT_EQ(KVNOERROR, note.GetItem(KVString("Body"), &item));
        return KVRichText(item);
    }
};

TEST_F(InsertSubformTest, ASubformGoesInAsAnElementNamingItInAParagraphOfItsOwn) {
    KVSubform subform = Subform("Address|Addr");
    KVNote note = NewNote(KVNOTETYPE_FORM);
    KVRichText rt;
    ASSERT_EQ(KVNOERROR, note.CreateItem(KVString("Body"), &rt, 0, KVITEMOPTION_REFUSE_SAME_NAME));
    ASSERT_EQ(KVNOERROR, rt.Append(KVString("before"), 0));
    KVRTSubform placed;
    ASSERT_EQ(KVNOERROR, rt.InsertSubform(subform, nullptr, &placed));
    // The note was closed: it is read and closed again.
    EXPECT_FALSE(subform.IsOpen());
    ASSERT_FALSE(placed.IsNull());
    EXPECT_EQ("Address", Str(placed.GetName()));
    // The element built is the one in the tree, opening a paragraph.
    KVRTObject previous;
    ASSERT_EQ(KVNOERROR, placed.GetPreviousSibling(&previous));
    EXPECT_TRUE(previous.IsType(KVRTTYPE_PAB_REFERENCE));
    ASSERT_EQ(KVNOERROR, note.Save());

    KVNote again = OpenNote(note.GetNoteID());
    KVRTSubform found;
    ASSERT_EQ(KVNOERROR, Body(again).GetRTSubform(KVString("Address"), &found));
    EXPECT_FALSE(found.IsNull());

    // A subform held open stays open (inserted into another form: a form
    // takes a subform once).
    KVNote other = NewNote(KVNOTETYPE_FORM);
    KVRichText otherBody;
    ASSERT_EQ(KVNOERROR, other.CreateItem(KVString("Body"), &otherBody, 0, KVITEMOPTION_REFUSE_SAME_NAME));
    ASSERT_EQ(KVNOERROR, subform.Open());
    ASSERT_EQ(KVNOERROR, otherBody.InsertSubform(subform, nullptr, nullptr));
    EXPECT_TRUE(subform.IsOpen());
}

// A paragraph break right after a subform that nothing follows: the new
// paragraph, its reference and one empty run follow the subform, and the
// cursor stands on that run.
TEST_F(InsertSubformTest, ABreakAfterASubformAddsOneEmptyRunAfterIt) {
    KVSubform subform = Subform("Address|Addr");
    KVNote note = NewNote(KVNOTETYPE_FORM);
    KVRichText rt;
    ASSERT_EQ(KVNOERROR, note.CreateItem(KVString("Body"), &rt, 0, KVITEMOPTION_REFUSE_SAME_NAME));
    ASSERT_EQ(KVNOERROR, rt.Append(KVString("before"), 0));
    KVRTSubform placed;
    ASSERT_EQ(KVNOERROR, rt.InsertSubform(subform, nullptr, &placed));
    // The paragraph after it goes: the subform ends the rich text.
    for (KVRTObject next; placed.GetNextSibling(&next) == KVNOERROR && !next.IsNull();)
        ASSERT_EQ(KVNOERROR, next.RemoveThis());
    KVRTCursor cursor;
    ASSERT_EQ(KVNOERROR, rt.GetEndCursor(&cursor));
    ASSERT_EQ(KVNOERROR, rt.StartNewParagraph(&cursor));
    std::vector<KVRTTYPE> after;
    KVRTObject at = placed, next;
    while (at.GetNextSibling(&next) == KVNOERROR && !next.IsNull()) {
        after.push_back(next.GetType());
        at = next;
    }
    EXPECT_EQ((std::vector<KVRTTYPE>{KVRTTYPE_NEWPARAGRAPH, KVRTTYPE_PAB_REFERENCE, KVRTTYPE_STYLIZEDTEXT}),
              after);
    KVRTChar element;
    ASSERT_EQ(KVNOERROR, cursor.GetRTElement(&element));
    EXPECT_EQ(at.GetRTObjectBody(), element.GetRTObjectBody());
}

TEST_F(InsertSubformTest, ASubformWithoutANameIsNamedByItsAliasAndFoundAgain) {
    KVSubform subform = Subform("Address|Addr");
    ASSERT_EQ(KVNOERROR, subform.Open());
    ASSERT_EQ(KVNOERROR, subform.SetName(KVString("")));
    KVNote note = NewNote(KVNOTETYPE_FORM);
    KVRichText rt;
    ASSERT_EQ(KVNOERROR, note.CreateItem(KVString("Body"), &rt, 0, KVITEMOPTION_REFUSE_SAME_NAME));
    KVRTSubform placed;
    ASSERT_EQ(KVNOERROR, rt.InsertSubform(subform, nullptr, &placed));
    EXPECT_EQ(" | Addr", Str(placed.GetName()));
    ASSERT_EQ(KVNOERROR, subform.Save());
    KVSubform found;
    ASSERT_EQ(KVNOERROR, placed.GetSubform(&found));
    EXPECT_EQ(subform.GetNoteID(), found.GetNoteID());
}

TEST_F(InsertSubformTest, NullHandlesAreRefused) {
    Quiet quiet;
    KVSubform subform = Subform("Address");
    KVRichText none;
    EXPECT_EQ(KVERR_OBJECT_NOT_INITIALIZED, none.InsertSubform(subform, nullptr, nullptr));
    KVNote note = NewNote(KVNOTETYPE_FORM);
    KVRichText rt;
    ASSERT_EQ(KVNOERROR, note.CreateItem(KVString("Body"), &rt, 0, KVITEMOPTION_REFUSE_SAME_NAME));
    KVRTSubform placed;
    EXPECT_EQ(KVERR_OBJECT_NOT_INITIALIZED, rt.InsertSubform(KVSubform(), nullptr, &placed));
    EXPECT_TRUE(placed.IsNull());
    KVRTContainer top;
    ASSERT_EQ(KVNOERROR, rt.GetRTContainer(&top));
    KVRTObject any;
    EXPECT_EQ(KVWARN_NOT_FOUND, top.GetRTBaseContainerBody()->FindFirst(KVRTTYPE_SUBFORM, any));
}

} // namespace

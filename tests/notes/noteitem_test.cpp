// Item bodies inside an open note: their names and note, edits of text,
// number and time values that reach the stored note, and the limits of
// what a note item allows.
#include "notes_fixture.h"

namespace notetest {
namespace {

// Adds nothing to the shared fixture: the class only gives these tests their own suite name, while
// the open database and the store, open and read helpers come from NotesTest.
class NoteItemTest : public NotesTest {};

TEST_F(NoteItemTest, ANoteItemKnowsItsNameNoteAndModificationTime) {
    NOTEID id = StoreNote(NOTE_CLASS_DOCUMENT, {{"Subject", DATATYPE_TEXT, "x"}});
    KVNote note = OpenNote(id);
    KVText subject;
    ASSERT_EQ(KVNOERROR, note.GetItem("Subject", &subject));
    EXPECT_TRUE(subject.IsNoteItem());
    EXPECT_EQ("Subject", Str(subject.GetName()));
    // Bodies are compared because GetNote answers with a handle of its own; sharing one body is
    // what makes both handles the same open note.
    EXPECT_EQ(note.GetNoteBody(), subject.GetNote().GetNoteBody());
    EXPECT_EQ(note.GetNoteBody()->GetNoteHandle(), subject.GetItemBody()->GetNoteHandle());
    // The value is copied out within this one statement, so the comparison below holds no pointer
    // into the object GetLastModified returned. The item has not been edited, so its time equals
    // that of the note.
    TIMEDATE modified = *note.GetLastModified().GetTIMEDATE();
    EXPECT_EQ(0, memcmp(&modified, subject.GetLastModified().GetTIMEDATE(), sizeof modified));
    // A free value has none of these.
    KVText free;
    ASSERT_EQ(KVNOERROR, free.SetValue(KVString("f"), 0));
    EXPECT_FALSE(free.IsNoteItem());
    EXPECT_TRUE(free.GetNote().IsNull());
    EXPECT_EQ("", Str(free.GetName()));
    EXPECT_EQ(KVERR_NOT_NOTE_ITEM, ThrownBy([&] { free.GetLastModified(); }));
}

TEST_F(NoteItemTest, AnItemHeldPastItsNoteAnswersNoteClosed) {
    NOTEID id = StoreNote(NOTE_CLASS_DOCUMENT, {{"Subject", DATATYPE_TEXT, "x"}});
    // Closed through the note handle, and through the database under it.
    for (bool closeDatabase : {false, true}) {
        KVNote note = OpenNote(id);
        KVText subject;
        ASSERT_EQ(KVNOERROR, note.GetItem("Subject", &subject));
        ASSERT_EQ(KVNOERROR, closeDatabase ? db_.Close() : note.Close());
        // The item handle outlives its note here. It throws, unlike a free value, whose name is
        // simply empty; the streamed flag tells which of the two passes failed.
        EXPECT_EQ(KVERR_NOTE_CLOSED, ThrownBy([&] { subject.GetName(); })) << closeDatabase;
        EXPECT_EQ(KVERR_NOTE_CLOSED, ThrownBy([&] { subject.GetLastModified(); })) << closeDatabase;
        // Only the second pass closes the database, so this leaves it open after the loop. Were
        // the order of the passes swapped, the next OpenNote would depend on it.
        if (closeDatabase)
            ASSERT_EQ(KVNOERROR, db_.Open());
    }
}

TEST_F(NoteItemTest, RawEditsOfANoteItemAreRefused) {
    NOTEID id = StoreNote(NOTE_CLASS_DOCUMENT, {{"Subject", DATATYPE_TEXT, "abc"}});
    KVNote note = OpenNote(id);
    KVItem item;
    ASSERT_EQ(KVNOERROR, note.GetItem("Subject", &item));
    char bytes[5] = {};
    // Offset 2 is the first character, since the value starts with a two-byte type word. Even an
    // edit that stays inside the text is refused.
    EXPECT_EQ(KVERR_NOTE_ITEM, item.Write(2, 1, bytes));
    EXPECT_EQ(KVERR_NOTE_ITEM, item.Expand(2, 1));
    EXPECT_EQ(KVERR_NOTE_ITEM, item.Shorten(2, 1));
    EXPECT_EQ(KVERR_NOTE_ITEM, item.GetItemBody()->Assign(nullptr, 0x501, 4));
    ASSERT_EQ(KVNOERROR, item.Read(0, 5, bytes));
    // The literal is split because a, b and c are hex digits and would otherwise be read as part
    // of the \x05 escape. The explicit length 5 is needed because the first byte is zero and would
    // end a C string at once.
    EXPECT_EQ(std::string("\x00\x05"
                          "abc",
                          5),
              std::string(bytes, 5));
    // The value holds 2 + 3 = 5 bytes, so asking for 6 goes one past the end.
    EXPECT_EQ(KVERR_OFFSET_OUT_OF_RANGE, item.Read(0, 6, bytes));
}

TEST_F(NoteItemTest, EditsOfEveryListKindReachTheStoredNote) {
    NOTEID id =
        StoreNote(NOTE_CLASS_DOCUMENT, {{"Text", DATATYPE_TEXT, "one"},
                                        {"Numbers", DATATYPE_NUMBER_RANGE, List({Number(1), Number(2)})},
                                        {"Times", DATATYPE_TIME, Stamp(10, 2460000)},
                                        {"Gone", DATATYPE_TEXT_LIST, TextList({"x", "y"})}});
    KVNote note = OpenNote(id);
    KVText text, gone;
    KVNumbers numbers;
    KVDatetimes times;
    ASSERT_EQ(KVNOERROR, note.GetItem("Text", &text));
    ASSERT_EQ(KVNOERROR, note.GetItem("Numbers", &numbers));
    ASSERT_EQ(KVNOERROR, note.GetItem("Times", &times));
    ASSERT_EQ(KVNOERROR, note.GetItem("Gone", &gone));
    // The text goes from "one" to zero, one, then zero, one, two; deleting one entry at index 1
    // leaves zero, two. The numbers go from 1, 2 to 2 and then 2, 3.
    ASSERT_EQ(KVNOERROR, text.Insert(0, KVString("zero")));
    ASSERT_EQ(KVNOERROR, text.Append(KVString("two")));
    ASSERT_EQ(KVNOERROR, text.Delete(1, 1));
    ASSERT_EQ(KVNOERROR, numbers.Delete(0, 1));
    ASSERT_EQ(KVNOERROR, numbers.Append(3.0));
    TIMEDATE later = {{20, 2460001}};
    ASSERT_EQ(KVNOERROR, times.Append(KVDatetime(later)));
    ASSERT_EQ(KVNOERROR, gone.DeleteAll());
    // The edits must be saved before the close, because ReadNote below checks the stored note and
    // not the handles.
    ASSERT_EQ(KVNOERROR, note.Save());
    ASSERT_EQ(KVNOERROR, note.Close());

    std::vector<RawItem> stored = ReadNote(id);
    // Gives back a copy, or an item of type 0 with no data when the name is missing. An emptied
    // item has no data either, so for "Gone" only the type check tells stored-but-empty from
    // absent.
    auto find = [&](const std::string &name) {
        for (const RawItem &item : stored)
            if (item.name == name)
                return item;
        return RawItem{"", 0, ""};
    };
    EXPECT_EQ(DATATYPE_TEXT_LIST, find("Text").type);
    EXPECT_EQ(TextList({"zero", "two"}), find("Text").data);
    EXPECT_EQ(List({Number(2), Number(3)}), find("Numbers").data);
    EXPECT_EQ(DATATYPE_TIME_RANGE, find("Times").type);
    EXPECT_EQ(List({Stamp(10, 2460000), Stamp(20, 2460001)}), find("Times").data);
    // An emptied text list is stored as an empty single text.
    EXPECT_EQ(DATATYPE_TEXT, find("Gone").type);
    EXPECT_EQ("", find("Gone").data);
}

TEST_F(NoteItemTest, AnItemCreatedWithASingleValueTypeServesItsTypedHandle) {
    KVNote note = OpenNote(StoreNote(NOTE_CLASS_DOCUMENT, {{"Subject", DATATYPE_TEXT, "x"}}));
    const std::string number = Number(5), stamp = Stamp(10, 2460000);
    ASSERT_EQ(KVNOERROR,
              note.CreateItem("Text", DATATYPE_TEXT, "abc", 3, 0, KVITEMOPTION_REPLACE_SAME_NAME, nullptr));
    ASSERT_EQ(KVNOERROR, note.CreateItem("Number", DATATYPE_NUMBER, number.data(), uint32_t(number.size()), 0,
                                         KVITEMOPTION_REPLACE_SAME_NAME, nullptr));
    ASSERT_EQ(KVNOERROR, note.CreateItem("Time", DATATYPE_TIME, stamp.data(), uint32_t(stamp.size()), 0,
                                         KVITEMOPTION_REPLACE_SAME_NAME, nullptr));
    // The handles take the bodies made at creation: each must be the body
    // its handle works on.
    KVText text;
    KVNumbers numbers;
    KVDatetimes times;
    ASSERT_EQ(KVNOERROR, note.GetItem("Text", &text));
    ASSERT_EQ(KVNOERROR, note.GetItem("Number", &numbers));
    ASSERT_EQ(KVNOERROR, note.GetItem("Time", &times));
    EXPECT_EQ(KVCLASSID_TextBody, text.GetItemBody()->GetClassID());
    EXPECT_EQ(KVCLASSID_NumbersBody, numbers.GetItemBody()->GetClassID());
    EXPECT_EQ(KVCLASSID_DatetimesBody, times.GetItemBody()->GetClassID());
    // The checks above report every mismatch and carry on; this one stops the test before GetText
    // runs on a body of the wrong class.
    ASSERT_EQ(KVCLASSID_TextBody, text.GetItemBody()->GetClassID());
    KVString joined;
    ASSERT_EQ(KVNOERROR, text.GetText(&joined, KVString(";")));
    EXPECT_EQ("abc", Str(joined));
    ASSERT_EQ(KVCLASSID_NumbersBody, numbers.GetItemBody()->GetClassID());
    EXPECT_EQ(1u, numbers.GetCount());
}

TEST_F(NoteItemTest, AReplacementThePlatformRefusesLeavesTheItemAsItWas) {
    // A summary text that cannot grow past the note's summary limit: its
    // replacement is refused, and the item keeps its value.
    std::string big(31000, 'b');
    NOTEID id = StoreNote(NOTE_CLASS_DOCUMENT, {{"Big", DATATYPE_TEXT, big, ITEM_SUMMARY},
                                                {"Small", DATATYPE_TEXT, "s", ITEM_SUMMARY}});
    KVNote note = OpenNote(id);
    KVText small;
    ASSERT_EQ(KVNOERROR, note.GetItem("Small", &small));
    std::string more(2000, 'm');
    // The 31000 characters of "Big" fit alone, but another 2000 would bring the two items past
    // 33000. The mask below compares only the low 14 bits of the status.
    KVSTATUS status = small.Append(KVString(more.c_str()));
    EXPECT_EQ(ERR_SUMMARY_TOO_BIG, status & 0x3FFF);
    // The failed append must not linger in the handle: still one entry, still "s". Saving and
    // reading back then shows the same for the stored note.
    EXPECT_EQ(1u, small.GetCount());
    EXPECT_EQ("s", Str(KVString(small[0])));
    ASSERT_EQ(KVNOERROR, note.Save());
    ASSERT_EQ(KVNOERROR, note.Close());
    // Storing adds a writers item, which is filtered out so that the count and the index cover
    // just the two items made here.
    std::vector<RawItem> stored = kvtest::WithoutWriters(ReadNote(id));
    ASSERT_EQ(2u, stored.size());
    EXPECT_EQ("Small", stored[1].name);
    EXPECT_EQ("s", stored[1].data);
}

TEST_F(NoteItemTest, ItemsOfAClosedNoteAreClosedWithIt) {
    NOTEID id = StoreNote(NOTE_CLASS_DOCUMENT, {{"Count", DATATYPE_NUMBER, Number(1)}});
    KVNote note = OpenNote(id);
    KVNumbers count;
    ASSERT_EQ(KVNOERROR, note.GetItem("Count", &count));
    ASSERT_EQ(KVNOERROR, note.Close());
    EXPECT_FALSE(count.IsNoteItem());
    // An edit through a leftover handle returns an error status, whereas asking such a handle for
    // its name throws.
    EXPECT_EQ(KVERR_UNDEFINED_ITEM, count.Append(2.0));
    // The note has already closed this body, so closing it again gives a warning, not an error.
    EXPECT_EQ(KVWARN_NOT_OPEN, count.GetItemBody()->Close());
}

} // namespace
} // namespace notetest

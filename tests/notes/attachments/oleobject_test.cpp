// OLE objects kept at note level: reading the "$OLEOBJINFO" item, changing
// and saving it with a user type unique in the note, and the note's OLE
// operations, which cannot create or copy OLE storage on this platform.
#include <algorithm>

#include "attach_fixture.h"

namespace attachtest {
namespace {

// The fixture writes notes into the store item by item, so that a test controls the record it
// starts from, and opens them through the library. Results are checked on the open handles or in
// the stored bytes.
class OleTest : public AttachTest {
protected:
    // The fixed values are marks to look for later: clipboard format 3 reads back as the bitmap
    // format, 0xAB must turn up in the low byte of the GUID's Data1, and 0x1111 must survive a
    // save. An empty field name makes an object that is not in rich text.
    static RawItem Ole(const std::string &attachment, const std::string &userType,
                       const std::string &field = "", DWORD flags = 0) {
        OLEOBJINFO record = {};
        record.Flags = flags;
        record.ClipboardFormat = 3;
        record.AuxWord1 = 0x1111;
        record.ClassID[0] = 0xAB;
        return {"$OLEOBJINFO", TYPE_COMPOSITE, OleData(record, attachment, userType, field, ""), 0};
    }
    // The user types of the stored "$OLEOBJINFO" items, in note order.
    std::vector<std::string> StoredUserTypes(NOTEID id) const {
        std::vector<std::string> types;
        for (const RawItem &item : ReadNote(id)) {
            if (item.name != "$OLEOBJINFO")
                continue;
            OLEOBJINFO record;
            std::memcpy(&record, item.data.data(), sizeof record);
            // The user type follows the attachment name with nothing between them: for "a.ole" and
            // "Chart" it is the 5 bytes from 48 + 5 = 53.
            types.push_back(
                item.data.substr(sizeof record + record.AttachmentNameLength, record.UserTypeLength));
        }
        return types;
    }
};

// The second object has neither user type nor field, which covers the empty answers. The note has
// no "Body" item, so IsInRichText goes by the field name in the record.
TEST_F(OleTest, TheRecordAndItsNamesAreRead) {
    KVNote note =
        OpenNote(StoreNote(NOTE_CLASS_DOCUMENT, {Ole("obj.ole", "Sheet", "Body", 0x80 | KVOLEFLAG_CONTROL),
                                                 Ole("plain.ole", "")}));
    EXPECT_TRUE(note.HasOLEObjects());
    KVOLEObject object;
    ASSERT_EQ(KVNOERROR, note.GetOLEObject("obj.ole", &object));
    EXPECT_EQ("obj.ole", Str(object.GetAttachmentName()));
    EXPECT_EQ("Sheet", Str(object.GetOLEUserType()));
    EXPECT_EQ("Body", Str(object.GetFieldName()));
    EXPECT_EQ(1, object.IsInRichText());
    EXPECT_EQ(1, object.GetIsOLEControlFlag());
    EXPECT_EQ(0, object.GetScriptedFlag());
    EXPECT_EQ(KVOLECLIPBOARDFORMAT_BITMAP, object.GetOLEClipboardFormat());
    KVOLEGUID guid;
    ASSERT_EQ(KVNOERROR, object.GetOLEClassID(&guid));
    EXPECT_EQ(0xABu, guid.Data1 & 0xFF);
    // Names are compared as they stand: a directory part does not match.
    EXPECT_EQ(KVERR_NOT_FOUND, note.GetOLEObject("dir/obj.ole", &object));
    EXPECT_FALSE(note.HasOLEObject("dir/obj.ole"));
    KVOLEObject plain;
    ASSERT_EQ(KVNOERROR, note.GetOLEObject("plain.ole", &plain));
    EXPECT_EQ(0, plain.IsInRichText());
    EXPECT_EQ("", Str(plain.GetOLEUserType()));
    KVOLEObjectArray all;
    ASSERT_EQ(KVNOERROR, note.GetOLEObjects(&all));
    EXPECT_EQ(2u, all.GetCount());
    EXPECT_EQ("plain.ole", Str(all[1].GetAttachmentName()));
    // The flag setters change their bit only, also beside unnamed bits.
    ASSERT_EQ(KVNOERROR, object.SetIncludeRichTextFlag(1));
    // From 0x84, setting 0x40 gives 0xC4, and clearing 0x04 below leaves 0xC0; 0x80 comes through
    // both calls.
    EXPECT_EQ(0x80u | KVOLEFLAG_CONTROL | KVOLEFLAG_INCLUDE_RICHTEXT,
              object.GetOLEObjectBody()->GetOleObjectFlags());
    ASSERT_EQ(KVNOERROR, object.SetIsOLEControlFlag(0));
    EXPECT_EQ(0x80u | KVOLEFLAG_INCLUDE_RICHTEXT, object.GetOLEObjectBody()->GetOleObjectFlags());
}

// Each named flag pair reads and writes its own bit, on the handle and on
// the body alike.
TEST_F(OleTest, EachNamedFlagOwnsItsBit) {
    const NOTEID id = StoreNote(NOTE_CLASS_DOCUMENT, {Ole("f.ole", "Chart")});
    KVNote note = OpenNote(id);
    KVOLEObject object;
    ASSERT_EQ(KVNOERROR, note.GetOLEObject("f.ole", &object));
    KVOLEObjectBody *body = object.GetOLEObjectBody();
    struct Flag {
        const char *name;
        uint32_t bit;
        int (KVOLEObject::*get)() const;
        KVSTATUS (KVOLEObject::*set)(int);
        int (KVOLEObjectBody::*bodyGet)() const;
        KVSTATUS (KVOLEObjectBody::*bodySet)(int);
    } const flags[] = {
        {"Scripted", 0x01, &KVOLEObject::GetScriptedFlag, &KVOLEObject::SetScriptedFlag,
         &KVOLEObjectBody::GetScriptedFlag, &KVOLEObjectBody::SetScriptedFlag},
        {"RunReadOnly", 0x02, &KVOLEObject::GetRunReadOnlyFlag, &KVOLEObject::SetRunReadOnlyFlag,
         &KVOLEObjectBody::GetRunReadOnlyFlag, &KVOLEObjectBody::SetRunReadOnlyFlag},
        {"IsOLEControl", 0x04, &KVOLEObject::GetIsOLEControlFlag, &KVOLEObject::SetIsOLEControlFlag,
         &KVOLEObjectBody::GetIsOLEControlFlag, &KVOLEObjectBody::SetIsOLEControlFlag},
        {"FitToWindow", 0x08, &KVOLEObject::GetFitToWindowFlag, &KVOLEObject::SetFitToWindowFlag,
         &KVOLEObjectBody::GetFitToWindowFlag, &KVOLEObjectBody::SetFitToWindowFlag},
        {"FitBelowFields", 0x10, &KVOLEObject::GetFitBelowFieldsFlag, &KVOLEObject::SetFitBelowFieldsFlag,
         &KVOLEObjectBody::GetFitBelowFieldsFlag, &KVOLEObjectBody::SetFitBelowFieldsFlag},
        {"UpdateFromDocument", 0x20, &KVOLEObject::GetUpdateFromDocumentFlag,
         &KVOLEObject::SetUpdateFromDocumentFlag, &KVOLEObjectBody::GetUpdateFromDocumentFlag,
         &KVOLEObjectBody::SetUpdateFromDocumentFlag},
        {"IncludeRichText", 0x40, &KVOLEObject::GetIncludeRichTextFlag, &KVOLEObject::SetIncludeRichTextFlag,
         &KVOLEObjectBody::GetIncludeRichTextFlag, &KVOLEObjectBody::SetIncludeRichTextFlag},
    };
    const uint32_t before = body->GetOleObjectFlags();
    for (const Flag &flag : flags) {
        SCOPED_TRACE(flag.name);
        // Taken afresh in each round, so the comparison covers the whole word. With no other flag
        // set, others is 0: for 0x04 the set must give 0x04 and the clear 0 again.
        const uint32_t others = body->GetOleObjectFlags() & ~flag.bit;
        ASSERT_EQ(KVNOERROR, (object.*flag.set)(1));
        EXPECT_EQ(others | flag.bit, body->GetOleObjectFlags());
        EXPECT_EQ(1, (object.*flag.get)());
        EXPECT_EQ(1, (body->*flag.bodyGet)());
        // Set through the handle but cleared through the body, so a side that kept a copy of its
        // own would show the old value in one of the reads.
        ASSERT_EQ(KVNOERROR, (body->*flag.bodySet)(0));
        EXPECT_EQ(others, body->GetOleObjectFlags());
        EXPECT_EQ(0, (object.*flag.get)());
        // Puts the bit back as it was at the start, so that one round does not build on another.
        ASSERT_EQ(KVNOERROR, (body->*flag.bodySet)((before & flag.bit) != 0));
    }
    EXPECT_EQ(before, body->GetOleObjectFlags());
}

// The search for a free name has to pass over a suffix that is taken: "Chart" is used, "Chart0" is
// used, "Chart1" is free. Setting a flag is enough to have b written and renamed. d is fetched but
// not changed, so holding a handle alone must not lead to a rename.
TEST_F(OleTest, SavingMakesTheUserTypeUniqueInTheNote) {
    const NOTEID id = StoreNote(NOTE_CLASS_DOCUMENT, {Ole("a.ole", "Chart"), Ole("b.ole", "Chart"),
                                                      Ole("c.ole", "Chart0"), Ole("d.ole", "Chart")});
    {
        KVNote note = OpenNote(id);
        KVOLEObject b, d;
        ASSERT_EQ(KVNOERROR, note.GetOLEObject("b.ole", &b));
        ASSERT_EQ(KVNOERROR, note.GetOLEObject("d.ole", &d));
        ASSERT_EQ(KVNOERROR, b.SetScriptedFlag(1));
        ASSERT_EQ(KVNOERROR, note.Save());
    }
    // a and d were not changed and keep "Chart"; b takes the first free one.
    std::vector<std::string> types = StoredUserTypes(id);
    // Sorted so that the check does not depend on where a rewritten item ends up in the note.
    std::sort(types.begin(), types.end());
    EXPECT_EQ((std::vector<std::string>{"Chart", "Chart", "Chart0", "Chart1"}), types);
    {
        // A user type set after the first writing save is stored as set.
        KVNote note = OpenNote(id);
        KVOLEObject a;
        ASSERT_EQ(KVNOERROR, note.GetOLEObject("a.ole", &a));
        // This change makes the first save write a and give it a free name. The second save must
        // then keep "Chart0" although c has it too, so the search is not run again.
        ASSERT_EQ(KVNOERROR, a.SetFieldName("F"));
        ASSERT_EQ(KVNOERROR, note.Save());
        ASSERT_EQ(KVNOERROR, a.SetOLEUserType("Chart0"));
        ASSERT_EQ(KVNOERROR, note.Save());
    }
    types = StoredUserTypes(id);
    std::sort(types.begin(), types.end());
    EXPECT_EQ((std::vector<std::string>{"Chart", "Chart0", "Chart0", "Chart1"}), types);
}

// One byte of attachment name and two of user type make 48 + 3 = 51 bytes, which the save rounds
// up to 52.
TEST_F(OleTest, TheSavedValueIsPaddedToAnEvenLength) {
    const NOTEID id = StoreNote(NOTE_CLASS_DOCUMENT, {Ole("x", "yz")});
    {
        KVNote note = OpenNote(id);
        KVOLEObject x;
        ASSERT_EQ(KVNOERROR, note.GetOLEObject("x", &x));
        ASSERT_EQ(KVNOERROR, x.SetRunReadOnlyFlag(1));
        ASSERT_EQ(KVNOERROR, note.Save());
    }
    const auto stored = kvtest::WithoutWriters(ReadNote(id));
    ASSERT_EQ(1u, stored.size());
    // Names of 3 bytes: the record length is the fixed length plus 4, and
    // the value ends in one 0 byte.
    ASSERT_EQ(48u + 4, stored[0].data.size());
    OLEOBJINFO record;
    std::memcpy(&record, stored[0].data.data(), sizeof record);
    EXPECT_EQ(48 + 4, record.Length);
    EXPECT_EQ(SIG_OLEOBJINFO, record.Signature);
    EXPECT_EQ(0x1111, record.AuxWord1);
    EXPECT_EQ(KVOLEFLAG_RUN_READONLY, record.Flags);
    // The length is given because a plain literal would end at the 0 byte, and the pad byte is
    // part of the check.
    EXPECT_EQ(std::string("xyz\0", 4), stored[0].data.substr(48));
}

TEST_F(OleTest, NoOleStorageOnThisPlatform) {
    WriteFile(File("store.bin"), "storage");
    KVNote note = NewNote();
    ASSERT_EQ(KVNOERROR, note.CreateAttachment(P("store.bin"), nullptr));
    KVOLEGUID guid = {};
    EXPECT_EQ(
        KVERR_UNANTICIPATED_FUNCTION_CALLED,
        note.GetNoteBody()->CreateOLEObject("p", guid, KVOLECLIPBOARDFORMAT_NONE, "a", "b", 0, "c", nullptr));

    const NOTEID id = StoreNote(NOTE_CLASS_DOCUMENT, {Ole("store.bin", "T")});
    KVNote withObject = OpenNote(id);
    KVOLEObject object;
    ASSERT_EQ(KVNOERROR, withObject.GetOLEObject("store.bin", &object));
    // By handle and by name the answer must be the same, and no output file may be left behind by
    // either call.
    EXPECT_EQ(KVERR_UNANTICIPATED_FUNCTION_CALLED, object.Detach(P("out")));
    EXPECT_EQ(KVERR_UNANTICIPATED_FUNCTION_CALLED, withObject.Detach("store.bin", P("out")));
    EXPECT_FALSE(std::ifstream(File("out")).good());
    void *storage = nullptr;
    EXPECT_EQ(KVERR_UNANTICIPATED_FUNCTION_CALLED, object.GetOLEIStorage(0, &storage));
    EXPECT_EQ(KVERR_NOT_IMPLEMENTED, object.GetOLEObjectBody()->GetExtendableFile(nullptr));
    // A copy ends in the storage step and leaves the note as it was.
    const uint32_t items = withObject.GetItemCount();
    EXPECT_EQ(KVERR_UNANTICIPATED_FUNCTION_CALLED,
              withObject.CreateOLEObject(object, "Body", "copy.bin", nullptr));
    EXPECT_EQ(items, withObject.GetItemCount());
    EXPECT_FALSE(withObject.HasOLEObject("copy.bin"));
    // An empty name gets the same answer as the object's own name. Names are checked before the
    // storage step, or these calls would end in the same status as the copy above.
    EXPECT_EQ(KVERR_ITEM_ALREADY_EXISTS, withObject.CreateOLEObject(object, "Body", "", nullptr));
    EXPECT_EQ(KVERR_ITEM_ALREADY_EXISTS, withObject.CreateOLEObject(object, "Body", "store.bin", nullptr));
}

// The object and its storage are two items tied by a name: "$OLEOBJINFO" holds the record and
// "$FILE" names the stored data. Deleting the object removes the first and leaves the second.
TEST_F(OleTest, DeletingKeepsTheStorageAttachment) {
    FILEOBJECT record = {};
    record.Header.RRV = NewObject("ole storage");
    record.FileSize = 11;
    KVNote note = OpenNote(StoreNote(
        NOTE_CLASS_DOCUMENT, {{"$FILE", TYPE_OBJECT, FileData(record, "s.ole"), 0}, Ole("s.ole", "T")}));
    KVOLEObjectArray none;
    EXPECT_EQ(KVERR_NOT_FOUND, note.DeleteOLEObject("t.ole"));
    ASSERT_EQ(KVNOERROR, note.DeleteOLEObject("s.ole"));
    EXPECT_FALSE(note.HasOLEObjects());
    EXPECT_TRUE(note.HasAttachment("s.ole"));
    // With all errors set to throw, finding no objects is still answered as a return value. The
    // setting is global, so it is put back at once, before it affects later calls.
    KVSetThrowAllErrorsGlobal(1);
    EXPECT_EQ(KVWARN_NOT_FOUND, note.GetOLEObjects(&none));
    KVSetThrowAllErrorsGlobal(0);
    EXPECT_EQ(0u, none.GetCount());
    // An attachment handle is not an OLE object, and the other way round.
    KVItem item;
    ASSERT_EQ(KVNOERROR, note.GetItem("$FILE", &item));
    EXPECT_EQ(KVERR_ITEM_MISMATCH, ThrownBy([&] { KVOLEObject bad(item); }));
    // This handle has no body. A getter that returns a string has no status to give back, so the
    // error comes as an exception.
    KVOLEObject empty;
    EXPECT_EQ(KVERR_OBJECT_NOT_INITIALIZED, ThrownBy([&] { empty.GetOLEUserType(); }));
}

// As when a note opens, every "$OLEOBJINFO" item has a body of its own when
// the cache is matched to a note that gained some beneath it.
TEST_F(OleTest, EachOleItemTheNoteGainsGetsItsOwnBody) {
    KVNote note = OpenNote(StoreNote(NOTE_CLASS_DOCUMENT, {Ole("a.ole", "A")}));
    // The items go in through the note handle, beneath the library, whose cached list does not
    // have them until the refresh.
    AppendItems(note.GetNoteBody()->GetNoteHandle(), {Ole("b.ole", "B"), Ole("c.ole", "C")});
    ASSERT_EQ(KVNOERROR, note.RefreshObjectFromNoteHandle());
    EXPECT_EQ(3u, note.GetNoteBody()->GetOLEObjectCount());
    for (const char *name : {"a.ole", "b.ole", "c.ole"})
        EXPECT_TRUE(note.HasOLEObject(name)) << name;
    // Matched again with nothing changed, each keeps its body.
    KVOLEObject c;
    ASSERT_EQ(KVNOERROR, note.GetOLEObject("c.ole", &c));
    const uint32_t count = note.GetItemCount();
    ASSERT_EQ(KVNOERROR, note.RefreshObjectFromNoteHandle());
    KVOLEObject again;
    ASSERT_EQ(KVNOERROR, note.GetOLEObject("c.ole", &again));
    // The same pointer shows that the refresh matched the item and did not build a new body, which
    // would leave c on the old one.
    EXPECT_EQ(c.GetItemBody(), again.GetItemBody());
    EXPECT_EQ(count, note.GetItemCount());
}

TEST_F(OleTest, AValueTooShortForTheRecordIsRefused) {
    // The item has another name, so opening the note does not take it for an OLE object and the
    // test can hand its value to the constructor itself.
    const NOTEID id = StoreNote(NOTE_CLASS_DOCUMENT, {{"Other", TYPE_COMPOSITE, std::string(10, '\0'), 0}});
    KVNote note = OpenNote(id);
    BLOCKID item = {}, value = {};
    WORD type = 0;
    DWORD length = 0;
    Check(VDBItemInfo(note.GetNoteHandle(1), "Other", 5, &item, &type, &value, &length), "VDBItemInfo");
    // Ten bytes cannot hold the 48-byte record, so the length has to be compared before a field is
    // read. A constructor has no status to return and throws instead.
    EXPECT_EQ(KVERR_INVALID_OLE_OBJECT, ThrownBy([&] {
                  KVOLEObjectBody body(note.GetNoteBody(), item, TYPE_COMPOSITE, 0, value, length);
              }));
}

} // namespace
} // namespace attachtest

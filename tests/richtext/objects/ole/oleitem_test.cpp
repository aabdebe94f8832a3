// OLE elements in the rich text of notes that hold note-level OLE objects
// ("$OLEOBJINFO" items, stored as written by another program): finding,
// deleting and creating them through the rich-text item, the element's own
// note object, copies into another note, and saving.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "../../../notes/attachments/attach_fixture.h"
#include "kvapi/richtext/item/kvrt.h"
#include "kvapi/richtext/model/kvrtcrsr.h"
#include "kvapi/richtext/objects/kvbitmap.h"
#include "kvapi/richtext/objects/kvrtoleo.h"
#include "olerecords.h"

namespace {

using namespace attachtest;
using oletest::Element;
using oletest::Text;

// Each test stores raw records, opens the note through the API and checks three places that can
// disagree: the elements in the rich text, the objects the note holds, and the bytes stored after
// saving. Keeping them apart matters because an element can outlast its object, and an object can
// exist without an element.
class OleItemTest : public AttachTest {
protected:
    // The attachment name is what ties this item to an element in the body. The name tests read
    // back "Sheet" from here as the object's user type. The record starts zeroed, so only the
    // clipboard format is set by hand.
    static RawItem Info(const std::string &attachment) {
        OLEOBJINFO record = {};
        record.ClipboardFormat = 3;
        return {"$OLEOBJINFO", TYPE_COMPOSITE, OleData(record, attachment, "Sheet", "Body", ""), 0};
    }
    static RawItem Body(const std::string &records) { return {"Body", TYPE_COMPOSITE, records, 0}; }
    // A note whose body shows EXT00001 and EXT00002 (the note holds both
    // objects) and EXT00003 (the note lacks it).
    NOTEID Stored() const {
        // Leaving out an item for EXT00003 is deliberate: tests rely on it for the case where an
        // element is found but its object is not.
        return StoreNote(NOTE_CLASS_DOCUMENT, {Body(Records()), Info("EXT00001"), Info("EXT00002")});
    }
    // The order counts. Tests compare the saved body byte for byte with this string, and once the
    // three elements are deleted exactly the runs "a" and "b" must remain.
    static std::string Records() {
        return Text("a") + Element("EXT00001") + Text("b") + Element("EXT00002") + Element("EXT00003");
    }
    // The check is an EXPECT because gtest's ASSERT macros return without a value and so cannot be
    // used in a function that returns one. If the item is missing, the test goes on with whatever
    // the item handle holds.
    static KVRichText BodyOf(KVNote &note) {
        KVItem item;
        EXPECT_EQ(KVNOERROR, note.GetItem(KVString("Body"), &item));
        return KVRichText(item);
    }
    // Only direct children of the top container are visited, in document order, so an element
    // nested deeper would not be listed. Names are not merged: an object shown twice gives its
    // name twice.
    static std::vector<std::string> Shown(const KVRichText &rt) {
        std::vector<std::string> names;
        const KVRTBaseContainerBody *top = rt.GetRichTextBody()->GetRTContainer().GetRTBaseContainerBody();
        for (uint32_t i = 0; i < top->GetChildCount(); ++i)
            if (top->GetChild(i)->GetClassID() == KVCLASSID_RTOLEObjectBody)
                names.push_back(Str(KVRTOLEObject(KVRTObject(top->GetChild(i))).GetAttachmentName()));
        return names;
    }
    // Works from the note id and not from an open handle, so tests call it after note.Save(). The
    // data of all items named Body is joined in the order read, and a note without one gives an
    // empty string.
    std::string StoredBody(NOTEID id) const {
        std::string stored;
        for (const RawItem &raw : ReadNote(id))
            if (raw.name == "Body")
                stored += raw.data;
        return stored;
    }
};

TEST_F(OleItemTest, ARichTextWithOleElementsIsSavedAsItWasRead) {
    const NOTEID id = Stored();
    KVNote note = OpenNote(id);
    KVRichText rt = BodyOf(note);
    EXPECT_TRUE(rt.HasOLEObjects());
    EXPECT_EQ((std::vector<std::string>{"EXT00001", "EXT00002", "EXT00003"}), Shown(rt));
    // Finding and listing elements must not mark the text as changed; the save below then has to
    // give back the very bytes that were stored.
    EXPECT_FALSE(rt.IsDirty());
    ASSERT_EQ(KVNOERROR, rt.Save("Body"));
    ASSERT_EQ(KVNOERROR, note.Save());
    EXPECT_EQ(Records(), StoredBody(id));
}

TEST_F(OleItemTest, TheItemFindsAnElementByAttachmentNameAndItsNoteObject) {
    KVNote note = OpenNote(Stored());
    KVRichText rt = BodyOf(note);
    KVRTOLEObject element;
    // Bad arguments and a failed search are told apart: an empty name or a null result pointer is
    // an error, while a well-formed name that no element has gives only a warning.
    EXPECT_EQ(KVERR_INVALID_PARAMETER, rt.GetOLEObject(KVString(""), &element));
    EXPECT_EQ(KVERR_INVALID_PARAMETER, rt.GetOLEObject(KVString("EXT00001"), nullptr));
    EXPECT_EQ(KVWARN_NOT_FOUND, rt.GetOLEObject(KVString("EXT09999"), &element));
    // None of the three failed lookups may leave something in the caller's handle.
    EXPECT_TRUE(element.IsNull());
    ASSERT_EQ(KVNOERROR, rt.GetOLEObject(KVString("EXT00002"), &element));
    EXPECT_EQ("EXT00002", Str(element.GetAttachmentName()));
    KVOLEObject object;
    ASSERT_EQ(KVNOERROR, element.GetOLEObject(&object));
    EXPECT_EQ("EXT00002", Str(object.GetAttachmentName()));
    EXPECT_EQ("Sheet", Str(object.GetOLEUserType()));
    // The note lacks the object of the third element.
    ASSERT_EQ(KVNOERROR, rt.GetOLEObject(KVString("EXT00003"), &element));
    // The element itself was found, so this is the error KVERR_NOT_FOUND about the note's object,
    // not the warning KVWARN_NOT_FOUND that a missing element gives.
    EXPECT_EQ(KVERR_NOT_FOUND, element.GetOLEObject(&object));
    // An object given to the element is its object from then on.
    KVOLEObject first;
    ASSERT_EQ(KVNOERROR, note.GetOLEObject(KVString("EXT00001"), &first));
    // The element was looked up as EXT00003 but now answers with the object EXT00001, so the given
    // object takes precedence over a lookup by the element's own name.
    ASSERT_EQ(KVNOERROR, element.SetOLEObject(first));
    ASSERT_EQ(KVNOERROR, element.GetOLEObject(&object));
    EXPECT_EQ("EXT00001", Str(object.GetAttachmentName()));
    // Having an object is not enough for Detach: it is refused here although the element was just
    // given one.
    EXPECT_EQ(KVERR_UNANTICIPATED_FUNCTION_CALLED, element.Detach(KVString(File("out.ole").c_str()), 0));
}

TEST_F(OleItemTest, DeletingRemovesTheElementAndWithTheFlagTheNoteObject) {
    const NOTEID id = Stored();
    KVNote note = OpenNote(id);
    KVRichText rt = BodyOf(note);
    // With 0 only the element leaves the text and the note keeps its object; with 1, as in the
    // next deletion, both go.
    ASSERT_EQ(KVNOERROR, rt.DeleteOLEObject(KVString("EXT00001"), 0));
    EXPECT_TRUE(note.HasOLEObject(KVString("EXT00001")));
    ASSERT_EQ(KVNOERROR, rt.DeleteOLEObject(KVString("EXT00002"), 1));
    EXPECT_FALSE(note.HasOLEObject(KVString("EXT00002")));
    // The element went with the previous call, so the search by name fails first and gives the
    // warning.
    EXPECT_EQ(KVWARN_NOT_FOUND, rt.DeleteOLEObject(KVString("EXT00002"), 1));
    // The note lacks the third one: the element goes, and that is reported.
    KVRTOLEObject third;
    ASSERT_EQ(KVNOERROR, rt.GetOLEObject(KVString("EXT00003"), &third));
    // The error does not mean that nothing happened: the empty list below shows that the element
    // is gone. DeleteThis() differs, as it keeps the element when the note lacks the object.
    EXPECT_EQ(KVERR_NOT_FOUND, rt.DeleteOLEObject(third, 1));
    EXPECT_TRUE(Shown(rt).empty());
    ASSERT_EQ(KVNOERROR, rt.Save("Body"));
    ASSERT_EQ(KVNOERROR, note.Save());
    // The two runs that stood around the elements stay separate records and are not joined into
    // one "ab" run.
    EXPECT_EQ(Text("a") + Text("b"), StoredBody(id));
}

TEST_F(OleItemTest, TheNoteDeletingItsObjectTakesTheElementOutWhenAsked) {
    const NOTEID id = Stored();
    {
        // The inner scope ends the first handle's life before the note is opened again, so the
        // second half checks what was stored and not what was in memory.
        KVNote note = OpenNote(id);
        ASSERT_EQ(KVNOERROR, note.DeleteOLEObject(KVString("EXT00001"), 1));
        // With 0 the element stays behind and points to an object that no longer exists, the same
        // state EXT00003 is in from the start.
        ASSERT_EQ(KVNOERROR, note.DeleteOLEObject(KVString("EXT00002"), 0));
        EXPECT_EQ((std::vector<std::string>{"EXT00002", "EXT00003"}), Shown(BodyOf(note)));
        ASSERT_EQ(KVNOERROR, note.Save());
    }
    KVNote note = OpenNote(id);
    // Elements do not count as objects: the note reports none although its body still shows two.
    EXPECT_FALSE(note.HasOLEObjects());
    EXPECT_EQ((std::vector<std::string>{"EXT00002", "EXT00003"}), Shown(BodyOf(note)));
}

TEST_F(OleItemTest, AnElementDeletesItselfOnlyWithItsNoteObject) {
    KVNote note = OpenNote(Stored());
    KVRichText rt = BodyOf(note);
    KVRTOLEObject element;
    ASSERT_EQ(KVNOERROR, rt.GetOLEObject(KVString("EXT00003"), &element));
    // The note lacks its object: the note's error, the element kept (also
    // through the container's deletion); with throw-all-errors it is thrown.
    EXPECT_EQ(KVERR_NOT_FOUND, element.DeleteThis());
    // Going through the base handle checks that the container's general deletion obeys the
    // element's own rule and does not simply unlink it.
    KVRTObject object = element;
    EXPECT_EQ(KVERR_NOT_FOUND, rt.Delete(&object));
    {
        // The setting is held by a local in its own block so that it covers just this call; the
        // same error was returned as a plain status above.
        kvtest::ThrowAll on(1);
        EXPECT_THROW(element.DeleteThis(), KVSTATUS);
    }
    EXPECT_EQ(3u, Shown(rt).size());
    // An element in no rich text has no note to ask: a warning, not thrown.
    KVString name("EXT00009");
    KVRTOLEObject free(KVNote(), KVRTOLE_NEW_FORMAT, KVString("C"), &name);
    // This one stays in force to the end of the test, so a failure in the successful deletion
    // below would be thrown.
    kvtest::ThrowAll on(1);
    EXPECT_EQ(KVWARN_NOT_FOUND, free.DeleteThis());
    ASSERT_EQ(KVNOERROR, rt.GetOLEObject(KVString("EXT00001"), &element));
    // Here the note holds the object, so both disappear: the object from the note and the element
    // from the text.
    ASSERT_EQ(KVNOERROR, element.DeleteThis());
    EXPECT_FALSE(note.HasOLEObject(KVString("EXT00001")));
    EXPECT_EQ((std::vector<std::string>{"EXT00002", "EXT00003"}), Shown(rt));
}

TEST_F(OleItemTest, ElementsAreCopiedWholeWhetherOrNotTheNoteHoldsTheirObject) {
    KVNote note = OpenNote(Stored());
    KVRichText rt = BodyOf(note);
    // One name has an object in the note and the other has none; copying must not depend on that.
    for (const char *name : {"EXT00001", "EXT00003"}) {
        SCOPED_TRACE(name);
        KVRTOLEObject element;
        ASSERT_EQ(KVNOERROR, rt.GetOLEObject(KVString(name), &element));
        KVRTObject copy;
        ASSERT_EQ(KVNOERROR, copy.Copy(element));
        KVRTOLEObject copied(copy);
        EXPECT_EQ(name, Str(copied.GetAttachmentName()));
        EXPECT_EQ(element.GetRTOLEObjectBody()->GetSize(), copied.GetRTOLEObjectBody()->GetSize());
        // State 3 is reached once the text after the picture is in place, so the copy is a
        // finished element and not one still waiting for parts.
        EXPECT_EQ(3u, copied.GetRTOLEObjectBody()->GetReadingState());
    }
}

TEST_F(OleItemTest, OutsideANoteOnlyTheRichTextChanges) {
    KVRichText rt;
    KVString name("EXT00007");
    KVRTOLEObject made(KVNote(), KVRTOLE_NEW_FORMAT, KVString("C"), &name);
    KVRTObject inserted;
    ASSERT_EQ(KVNOERROR, rt.Append(made, &inserted));
    // The handle filled by Append is the one to use from here on, since it stands for the element
    // inside the rich text.
    KVRTOLEObject element(inserted);
    KVOLEObject object;
    EXPECT_EQ(KVERR_OBJECT_NOT_INITIALIZED, element.GetOLEObject(&object));
    // With the flag set but no note to ask, the deletion succeeds. In a note that lacks the object
    // the same flag gives KVERR_NOT_FOUND.
    ASSERT_EQ(KVNOERROR, rt.DeleteOLEObject(name, 1));
    EXPECT_FALSE(rt.HasOLEObjects());
    // Creating one needs a note.
    ASSERT_EQ(KVNOERROR, rt.Append(made, &inserted));
    KVRTCursor cursor;
    ASSERT_EQ(KVNOERROR, rt.GetCursor(&cursor));
    EXPECT_EQ(KVERR_OLE_OBJECT_MUST_HAVE_NOTE, rt.CreateOLEObject(element, &cursor, nullptr));
}

TEST_F(OleItemTest, ANoteObjectIsShownAtTheCursorOfAFreshlyOpenedItem) {
    const NOTEID id = StoreNote(NOTE_CLASS_DOCUMENT, {Body(Text("x")), Info("EXT00042")});
    KVNote note = OpenNote(id);
    KVOLEObject object;
    ASSERT_EQ(KVNOERROR, note.GetOLEObject(KVString("EXT00042"), &object));
    KVItem item;
    ASSERT_EQ(KVNOERROR, note.GetItem(KVString("Body"), &item));
    KVRichText rt(item);
    KVRTOLEObject shown;
    // A null object is thrown even though this test has not switched on throw-all-errors, whereas
    // the missing cursor in the next call comes back as a status.
    EXPECT_THROW(rt.CreateOLEObject(KVOLEObject(), KVRTOLE_NEW_FORMAT, KVString("C"), nullptr, &shown),
                 KVSTATUS);
    EXPECT_EQ(KVERR_INVALID_CURSOR, rt.CreateOLEObject(object, static_cast<KVOLECLIPBOARDFORMAT>(3),
                                                       KVString("Sheet"), nullptr, &shown));
    KVRTCursor cursor;
    ASSERT_EQ(KVNOERROR, rt.GetEndCursor(&cursor));
    ASSERT_EQ(KVNOERROR, rt.CreateOLEObject(object, static_cast<KVOLECLIPBOARDFORMAT>(3), KVString("Sheet"),
                                            &cursor, &shown));
    EXPECT_EQ("EXT00042", Str(shown.GetAttachmentName()));
    // The format passed in was 3, yet the new element reports 9, so callers cannot expect to read
    // back the format they gave.
    EXPECT_EQ(9u, shown.GetOLEClipboardFormat());
    KVOLEObject found;
    ASSERT_EQ(KVNOERROR, shown.GetOLEObject(&found));
    EXPECT_EQ("EXT00042", Str(found.GetAttachmentName()));
    // The order matters: the first save puts the rich text into the note's item and the second
    // stores the note. Closing and reopening then makes the checks below read stored data.
    ASSERT_EQ(KVNOERROR, rt.Save("Body"));
    ASSERT_EQ(KVNOERROR, note.Save());
    note.Close();
    KVNote again = OpenNote(id);
    KVRichText back = BodyOf(again);
    KVRTOLEObject read;
    ASSERT_EQ(KVNOERROR, back.GetOLEObject(KVString("EXT00042"), &read));
    EXPECT_EQ("Sheet", Str(read.GetOLEClassName()));
    KVGraphic picture;
    ASSERT_EQ(KVNOERROR, read.GetGraphic(&picture));
    ASSERT_FALSE(picture.IsNull());
    // The default picture reads back as the metafile and the bitmap it was.
    EXPECT_EQ(2u, picture.GetRTBaseContainerBody()->GetChildCount());
    KVBitmap bitmap;
    ASSERT_EQ(KVNOERROR, picture.GetBitmap(&bitmap));
    EXPECT_EQ(110u, bitmap.GetWidth());
    // The container handle takes the same forms; a null one has no body.
    KVSetThrowAllErrors(0);
    KVRTContainer none;
    EXPECT_EQ(KVERR_OBJECT_NOT_INITIALIZED, none.CreateOLEObject(found, static_cast<KVOLECLIPBOARDFORMAT>(3),
                                                                 KVString("Sheet"), &cursor, &shown));
    KVRTContainer top;
    ASSERT_EQ(KVNOERROR, back.GetRTContainer(&top));
    KVOLEObject object2;
    ASSERT_EQ(KVNOERROR, again.GetOLEObject(KVString("EXT00042"), &object2));
    KVRTCursor end;
    ASSERT_EQ(KVNOERROR, top.GetEndCursor(&end));
    // One object may be shown more than once. The text already has an element for EXT00042, and
    // the second is added beside it instead of replacing it or being refused.
    ASSERT_EQ(KVNOERROR, top.CreateOLEObject(object2, static_cast<KVOLECLIPBOARDFORMAT>(3), KVString("Sheet"),
                                             &end, &shown));
    EXPECT_EQ((std::vector<std::string>{"EXT00042", "EXT00042"}), Shown(back));
}

TEST_F(OleItemTest, NewObjectsAndCopiesNeedOleStorageThatThisPlatformLacks) {
    const NOTEID id = Stored();
    KVNote note = OpenNote(id);
    KVRichText rt = BodyOf(note);
    KVRTCursor cursor;
    ASSERT_EQ(KVNOERROR, rt.GetCursor(&cursor));
    KVOLEGUID guid = {};
    // The form that makes an object from a file is refused here, and so is the form below that
    // starts from an existing element.
    EXPECT_EQ(KVERR_UNANTICIPATED_FUNCTION_CALLED,
              rt.CreateOLEObject(KVString(File("x.ole").c_str()), guid, static_cast<KVOLECLIPBOARDFORMAT>(3),
                                 KVString("Sheet"), KVString(""), &cursor, KVString(""), nullptr));
    KVRTOLEObject source;
    ASSERT_EQ(KVNOERROR, rt.GetOLEObject(KVString("EXT00001"), &source));
    EXPECT_EQ(KVERR_UNANTICIPATED_FUNCTION_CALLED, rt.CreateOLEObject(source, &cursor, nullptr));
    KVOLEObjectArray objects;
    ASSERT_EQ(KVNOERROR, note.GetOLEObjects(&objects));
    // Two objects and three elements are the counts the note started with, so the refused calls
    // left nothing half made.
    EXPECT_EQ(2u, objects.GetCount());
    EXPECT_EQ(3u, Shown(rt).size());
    // Rich text copied into another note takes its objects along: the
    // storage copy is what fails here.
    KVNote other = OpenNote(StoreNote(NOTE_CLASS_DOCUMENT, {Body(Text("o"))}));
    KVRichText target = BodyOf(other);
    EXPECT_EQ(KVERR_UNANTICIPATED_FUNCTION_CALLED, target.Append(rt));
    // The failed append must leave neither an object in the target note nor an element without one
    // in its text.
    EXPECT_FALSE(other.HasOLEObjects());
    EXPECT_TRUE(Shown(target).empty());
}

TEST_F(OleItemTest, ANewElementGetsAFreshExtName) {
    KVNote note = OpenNote(Stored());
    // The first number drawn names an object the note already holds.
    std::srand(11);
    char taken[32];
    // Draws the number the constructor will draw first after the same seed. Five digits are a
    // minimum: 42 gives EXT00042, while a larger number simply makes the name longer.
    std::snprintf(taken, sizeof taken, "EXT%05u", static_cast<unsigned>(std::rand()));
    KVNote holder = OpenNote(StoreNote(NOTE_CLASS_DOCUMENT, {Body(Text("x")), Info(taken)}));
    // Seeding again replays the sequence, so the first candidate collides with the object in
    // holder and another number has to be drawn.
    std::srand(11);
    // An empty name asks for a generated one, and the constructor writes it back into this string,
    // which is read right after.
    KVString name("");
    KVRTOLEObject element(holder, KVRTOLE_NEW_FORMAT, KVString("C"), &name);
    const std::string made = Str(name);
    EXPECT_NE(taken, made);
    // Three letters and at least five digits make eight characters.
    ASSERT_GE(made.size(), 8u);
    EXPECT_EQ("EXT", made.substr(0, 3));
    EXPECT_EQ(std::string::npos, made.find_first_not_of("0123456789", 3));
    EXPECT_EQ(made, Str(element.GetAttachmentName()));
    // Picking a name only reserves nothing: the note has no such object until one is created.
    EXPECT_FALSE(holder.HasOLEObject(name));
    // A name given is kept, even one the note uses.
    KVString given("EXT00001");
    KVRTOLEObject kept(note, KVRTOLE_NEW_FORMAT, KVString("C"), &given);
    EXPECT_EQ("EXT00001", Str(kept.GetAttachmentName()));
}

} // namespace

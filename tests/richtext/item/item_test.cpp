// Rich-text items and containers: appending text and rich text, saving what
// was appended, the item handle's answers without a body, and the
// paragraph-definition IDs of an item.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "../../notes/notes_fixture.h"
#include "../../support/kvtest.h"
#include "../../support/testutil.h"
#include "../rtrecords.h"
#include "attachrec.h"
#include "describe.h"
#include "kvapi/foundation/kverrors.h"
#include "kvapi/foundation/kvsession.h"
#include "kvapi/notes/kvattach.h"
#include "kvapi/richtext/containers/kvrtbcnt.h"
#include "kvapi/richtext/hotspots/kvlinks.h"
#include "kvapi/richtext/item/kvrt.h"
#include "kvapi/richtext/objects/kvrthots.h"
#include "kvapi/richtext/objects/kvrtoleo.h"
#include "rawrun.h"

namespace {

using kvtest::RawItem;
using notetest::NotesTest;

using kvtest::Describe;
using kvtest::Lines;

// All the text of a container's runs, in order.
std::string AllText(const KVRTBaseContainerBody *top) {
    std::string all;
    for (uint32_t i = 0; i < top->GetChildCount(); ++i)
        all += KVRTGetRunString(top->GetChild(i));
    return all;
}

// Free-standing rich text needs a started library and nothing more.
class RichTextAppend : public kvtest::SessionTest {};
class RichTextHandle : public kvtest::SessionTest {};

TEST_F(RichTextAppend, TextIntoANewRichTextOpensWithParagraphRecords) {
    struct Case {
        const char *text;
        int paragraphs;
        Lines expected;
    } cases[] = {
        {"abc", 0, {"def 1", "ref 1", "run abc"}},
        {"abc", 1, {"def 1", "ref 1", "run abc"}},
        {"one\ntwo", 0, {"def 1", "ref 1", "run one\ntwo"}},
        {"one\ntwo", 1, {"def 1", "ref 1", "run one", "par", "ref 1", "run two"}},
        {"\nx", 1, {"def 1", "ref 1", "run ", "par", "ref 1", "run x"}},
        {"x\n", 1, {"def 1", "ref 1", "run x", "par", "ref 1", "run "}},
        {"", 0, {"def 1", "ref 1", "run "}},
    };
    for (const Case &c : cases) {
        KVRichText rt;
        ASSERT_EQ(KVNOERROR, rt.Append(KVString(c.text), c.paragraphs)) << c.text;
        EXPECT_EQ(c.expected, Describe(rt)) << c.text;
        EXPECT_EQ(KVRT_DEFAULT_FONTID,
                  KVRTGetRunFont(rt.GetRTContainer().GetRTBaseContainerBody()->GetChild(2)));
    }
}

TEST_F(RichTextAppend, LaterTextJoinsTheLastRunAndNewLinesReuseTheReferenceInForce) {
    KVRichText rt;
    rt << KVString("ab");
    rt << KVString("cd");
    ASSERT_EQ(KVNOERROR, rt.Append(KVString("e\nf"), 1));
    EXPECT_EQ((Lines{"def 1", "ref 1", "run abcde", "par", "ref 1", "run f"}), Describe(rt));
    // No new definition was needed: the next ID is still 2.
    EXPECT_EQ(2, rt.GetRichTextBody()->GetNewPABID());
}

TEST_F(RichTextAppend, ARawRunAndARunObjectAreJoinedAlike) {
    for (bool raw : {false, true}) {
        KVRichText rt;
        ASSERT_EQ(KVNOERROR, rt.Append(KVString(""), 0));
        KVRTContainer top = rt.GetRTContainer();
        KVRTObject last = raw ? RawTextRun("ab") : KVRTObject(KVRTNewTextRun("ab", 2, KVRT_DEFAULT_FONTID));
        ASSERT_EQ(KVNOERROR, top.AppendChild(last));
        EXPECT_EQ(raw ? KVRTTYPE_COMPOSITEDATA : KVRTTYPE_STYLIZEDTEXT, last.GetRTObjectBody()->GetType());
        ASSERT_EQ(KVNOERROR, rt.Append(KVString("c\nd"), 1));
        EXPECT_EQ((Lines{"def 1", "ref 1", "run ", "run abc", "par", "ref 1", "run d"}), Describe(rt)) << raw;
        // The run grew in place: the handle held on it sees the joined text.
        EXPECT_EQ("abc", KVRTGetRunString(last.GetRTObjectBody())) << raw;
        EXPECT_TRUE(last.GetRTObjectBody()->IsDirty()) << raw;
    }
}

TEST_F(RichTextAppend, AFreeContainerTakesTheTextAlone) {
    KVRTContainer container;
    container << KVString("abc");
    ASSERT_EQ(KVRTTYPE_CONTAINER, container.GetType());
    EXPECT_EQ((Lines{"run abc"}), Describe(container.GetRTBaseContainerBody()));
}

TEST_F(RichTextAppend, LongTextIsSplitIntoRunsThatCanBeSaved) {
    // More than one record can hold: the text is kept whole in several runs,
    // no run above what one saved segment holds, and nothing is thrown.
    std::string text;
    for (int i = 0; text.size() < 60000; ++i)
        text += "line " + std::to_string(i) + " \xC3\xA9t\xC3\xA9 ";
    KVSetThrowAllErrors(0);
    KVRichText rt;
    ASSERT_EQ(KVNOERROR, rt.Append(KVString(text.c_str()), 0));
    const KVRTBaseContainerBody *top = rt.GetRTContainer().GetRTBaseContainerBody();
    ASSERT_EQ(top->GetChildCount(), 4u); // two paragraph records, two runs
    for (uint32_t i = 2; i < top->GetChildCount(); ++i) {
        const char *bytes = nullptr;
        uint32_t n = KVRTGetRunText(top->GetChild(i), &bytes);
        EXPECT_LE(n, KVRT_MAX_RUN_TEXT);
        // Runs are cut between characters: none starts on a continuation byte.
        if (n > 0) {
            EXPECT_LT(static_cast<uint8_t>(bytes[0]), 0x80);
        }
    }
    EXPECT_EQ(std::string(KVString(text.c_str()).GetBuf()), AllText(top));
    EXPECT_EQ(KVNOERROR, rt.Save());
}

TEST_F(RichTextAppend, AnotherRichTextIsCopiedAndStaysAsItWas) {
    KVRichText a, b;
    a << KVString("first");
    ASSERT_EQ(KVNOERROR, b.Append(KVString("x\ny"), 1));
    ASSERT_EQ(KVNOERROR, a.Append(b));
    // The copied definition takes a new ID: ID 1 already names a's own.
    EXPECT_EQ((Lines{"def 1", "ref 1", "run first", "def 2", "ref 2", "run x", "par", "ref 2", "run y"}),
              Describe(a));
    EXPECT_EQ((Lines{"def 1", "ref 1", "run x", "par", "ref 1", "run y"}), Describe(b));
    // Appending a rich text to itself copies what it held once.
    ASSERT_EQ(KVNOERROR, b.Append(KVRichText(b)));
    EXPECT_EQ(12u, b.GetRTContainer().GetChildCount());
    // A rich text without a body is refused, and the stream form throws it.
    KVRichText none;
    EXPECT_EQ(KVERR_INVALID_PARAMETER, a.Append(none));
    KVSetThrowAllErrors(0);
    EXPECT_EQ(KVERR_INVALID_PARAMETER, kvtest::ThrownBy([&] { a << none; }));
    KVRTContainer container;
    EXPECT_EQ(KVERR_INVALID_PARAMETER, kvtest::ThrownBy([&] { container << none; }));
}

TEST_F(RichTextAppend, AnObjectIsCopiedAndTheCopyReturned) {
    KVRichText rt;
    KVRTObject raw(KVRTNewTextRun("zz", 2, 0x0C000102));
    KVRTObject inserted;
    ASSERT_EQ(KVNOERROR, rt.Append(raw, &inserted));
    // A text run opens with a reference to PAB ID 1 and no empty run.
    EXPECT_EQ((Lines{"ref 1", "run* zz"}), Describe(rt)); // the font is bold
    EXPECT_FALSE(inserted == raw);
    KVRTObject parent;
    EXPECT_EQ(KVNOERROR, inserted.GetParentContainer(&parent));
    EXPECT_EQ(0x0C000102u, KVRTGetRunFont(inserted.GetRTObjectBody()));
    // The original is still free.
    EXPECT_EQ(KVWARN_NOT_FOUND, raw.GetParentContainer(&parent));
}

TEST_F(RichTextHandle, AnEmptyHandleAnswersWithoutMakingABody) {
    KVSetThrowAllErrors(0);
    KVRichText rt;
    EXPECT_EQ(1, rt.IsEmpty());
    EXPECT_EQ(1, rt.IsPlainText());
    EXPECT_EQ(0, rt.IsValid());
    EXPECT_EQ(0, rt.HasAttachments());
    EXPECT_EQ(0, rt.HasOLEObjects());
    EXPECT_EQ(KVERR_OBJECT_NOT_INITIALIZED, rt.Save());
    EXPECT_EQ(KVERR_OBJECT_NOT_INITIALIZED, kvtest::ThrownBy([&] { rt.GetType(); }));
    EXPECT_EQ(KVERR_OBJECT_NOT_INITIALIZED, kvtest::ThrownBy([&] { rt.GetValueSize(); }));
    EXPECT_EQ(KVERR_OBJECT_NOT_INITIALIZED, kvtest::ThrownBy([&] { rt.GetRTContainer(); }));
    EXPECT_EQ(nullptr, rt.GetRichTextBody());
    // SetValue builds like Append.
    ASSERT_EQ(KVNOERROR, rt.SetValue(KVString("v"), 0));
    EXPECT_EQ(KVRTTYPE_TOPCONTAINER, rt.GetType());
    EXPECT_EQ(1, rt.IsValid());
    EXPECT_EQ(0, rt.IsEmpty());
    // With a body SetValue replaces the contents; the IDs are not reused.
    ASSERT_EQ(KVNOERROR, rt.SetValue(KVString("w"), 0));
    EXPECT_EQ((Lines{"def 2", "ref 2", "run w"}), Describe(rt));
}

TEST_F(RichTextHandle, AnEmptyHandleFindsNoAttachmentOrObjectAndMakesNoBody) {
    KVSetThrowAllErrors(0);
    KVRichText rt;
    KVRTAttachment attachment;
    KVRTOLEObject object;
    EXPECT_EQ(KVWARN_NOT_FOUND, rt.GetAttachment(KVString("a.txt"), &attachment));
    EXPECT_TRUE(attachment.IsNull());
    EXPECT_EQ(KVWARN_NOT_FOUND, rt.GetOLEObject(KVString("Object"), &object));
    EXPECT_TRUE(object.IsNull());
    EXPECT_EQ(KVWARN_NOT_FOUND, rt.GetAttachment(KVString("a.txt"), nullptr));
    EXPECT_EQ(KVWARN_NOT_FOUND, rt.GetOLEObject(KVString("Object"), nullptr));
    EXPECT_EQ(nullptr, rt.GetRichTextBody());
}

TEST(RichTextUnstarted, TheConstructorsFromATextOrAnItemNeedTheLibraryStarted) {
    EXPECT_EQ(KVERR_SESSION_NOT_INITIALIZED, kvtest::ThrownBy([] { KVRichText rt(KVString("x")); }));
    EXPECT_EQ(KVERR_SESSION_NOT_INITIALIZED, kvtest::ThrownBy([] { KVRichText rt{KVItem()}; }));
    // An empty handle needs nothing.
    KVRichText empty;
    EXPECT_EQ(nullptr, empty.GetRichTextBody());
}

TEST_F(RichTextHandle, HasTypeLooksThroughTheTreeAndThrowsOnAClosedBody) {
    KVRichText rt(KVString("x"));
    KVRichTextBody *body = rt.GetRichTextBody();
    EXPECT_EQ(1, body->HasType(KVRTTYPE_TOPCONTAINER));
    EXPECT_EQ(1, body->HasType(KVRTTYPE_PAB_REFERENCE));
    EXPECT_EQ(0, body->HasType(57));
    EXPECT_EQ(0, rt.HasOLEObjects());
    KVRichText other = rt;
    body->Close();
    KVSetThrowAllErrors(0);
    EXPECT_EQ(KVERR_OBJECT_CLOSED, kvtest::ThrownBy([&] { body->HasType(23); }));
    EXPECT_EQ(KVERR_OBJECT_CLOSED, kvtest::ThrownBy([&] { body->GetNewPABID(); }));
    EXPECT_EQ(KVERR_OBJECT_CLOSED, other.Append(KVString("y"), 0));
}

TEST_F(RichTextHandle, AClosedBodyAnswersEachOperationWithItsOwnStatus) {
    KVSetThrowAllErrors(0);
    KVRichText rt(KVString("x"));
    KVRTCursor start, end;
    ASSERT_EQ(KVNOERROR, rt.GetCursor(&start));
    ASSERT_EQ(KVNOERROR, rt.GetEndCursor(&end));
    KVRichTextBody *body = rt.GetRichTextBody();
    ASSERT_EQ(KVNOERROR, body->Close());
    KVLinks links;
    const KVFontStyle style(KVDEFAULTFONTID, static_cast<const KVFontTable *>(nullptr));
    // The build of a closed body finds nothing to read; the operations that
    // test for a closed body themselves say so.
    EXPECT_EQ(KVERR_OBJECT_CORRUPTED, body->Initialize());
    EXPECT_EQ(KVERR_OBJECT_CORRUPTED, body->Initialize(1, nullptr, nullptr));
    EXPECT_EQ(KVERR_OBJECT_CORRUPTED, body->SetFontStyle(start, end, style, KVSETFONTSTYLEFLAGS_ALL));
    EXPECT_EQ(KVERR_OBJECT_CLOSED, body->SetFontStyle(start, style));
    EXPECT_EQ(KVERR_OBJECT_CLOSED, body->GetLinkArray(&links));
    EXPECT_EQ(KVERR_OBJECT_CLOSED, kvtest::ThrownBy([&] { body->GetRTContainer(); }));
    EXPECT_EQ(KVWARN_NOT_OPEN, body->Close());
}

TEST_F(RichTextHandle, AFreeBodyHeldByItsLastHandleIsAnIsland) {
    KVRichText rt(KVString("x"));
    rt.GetRTContainer();
    KVRichTextBody *body = rt.GetRichTextBody();
    EXPECT_EQ(1, body->IsIsland());
    {
        KVRichText second = rt;
        EXPECT_EQ(0, body->IsIsland());
    }
    EXPECT_EQ(1, body->IsIsland());
    KVRichText kept = rt;
    rt = KVRichText();
    // The handle let go of a body another still holds: it stays open.
    EXPECT_EQ(1, body->IsOpen());
    body->Close();
    EXPECT_EQ(0, body->IsIsland());
}

TEST_F(RichTextHandle, TheStringConstructorAndTheNoteFormOfAppend) {
    KVRichText text(KVString("hello"));
    EXPECT_EQ((Lines{"def 1", "ref 1", "run hello"}), Describe(text));
    KVSetThrowAllErrors(0);
    // The note form is for an empty handle and needs a note body.
    EXPECT_EQ(KVERR_ILLEGAL_OPERATION, text.Append(KVString("x"), 0, nullptr));
    KVRichText empty;
    EXPECT_EQ(KVERR_UNANTICIPATED_FUNCTION_CALLED, empty.Append(KVString("x"), 0, nullptr));
    EXPECT_EQ(nullptr, empty.GetRichTextBody());
}

class RichTextItemTest : public NotesTest {
protected:
    NOTEID StoreBody(const std::string &records, WORD noteClass = NOTE_CLASS_DOCUMENT) {
        return StoreNote(noteClass, {{"Subject", TYPE_TEXT, "x"}, {"Body", TYPE_COMPOSITE, records}});
    }
    static std::string EmptyRecords() {
        const std::vector<uint8_t> &r = KVEmptyRichTextRecords();
        return std::string(r.begin(), r.end());
    }
    static KVRichText Body(KVNote &note) {
        KVItem item;
        EXPECT_EQ(KVNOERROR, note.GetItem(KVString("Body"), &item));
        return KVRichText(item);
    }
};

TEST_F(RichTextItemTest, TextAppendedToAStoredItemIsSavedAndReadBack) {
    NOTEID id = StoreBody(EmptyRecords());
    {
        KVNote note = OpenNote(id);
        KVRichText rt = Body(note);
        // The stored definition has ID 1: appended paragraphs get ID 2 only
        // when a new definition is needed, never a second ID 1.
        ASSERT_EQ(KVNOERROR, rt.Append(KVString("one\ntwo"), 1));
        EXPECT_EQ(2, rt.GetRichTextBody()->GetNewPABID());
        EXPECT_TRUE(rt.IsDirty());
        ASSERT_EQ(KVNOERROR, rt.Save());
        ASSERT_EQ(KVNOERROR, note.Save());
    }
    KVNote note = OpenNote(id);
    KVRichText rt = Body(note);
    EXPECT_EQ((Lines{"def 1", "ref 1", "run one", "par", "ref 1", "run two"}), Describe(rt));
    EXPECT_EQ(0, rt.IsEmpty());
    EXPECT_EQ(1, rt.IsPlainText());
}

TEST_F(RichTextItemTest, ChildrenRemovedFromTheTopContainerStayRemovedAfterASave) {
    NOTEID id = StoreBody(EmptyRecords());
    {
        KVNote note = OpenNote(id);
        KVRichText rt = Body(note);
        ASSERT_EQ(KVNOERROR, rt.Append(KVString("one\ntwo"), 1));
        ASSERT_EQ(KVNOERROR, rt.Save());
        ASSERT_EQ(KVNOERROR, note.Save());
    }
    {
        KVNote note = OpenNote(id);
        KVRichText rt = Body(note);
        ASSERT_EQ(KVNOERROR, rt.GetRTContainer().GetRTBaseContainerBody()->RemoveAllChildren());
        EXPECT_TRUE(rt.IsDirty());
        ASSERT_EQ(KVNOERROR, rt.Save());
        ASSERT_EQ(KVNOERROR, note.Save());
    }
    KVNote note = OpenNote(id);
    KVRichText rt = Body(note);
    EXPECT_EQ(Lines{}, Describe(rt));
}

TEST_F(RichTextItemTest, ATextItemIsNoRichText) {
    NOTEID id = StoreBody(EmptyRecords());
    KVNote note = OpenNote(id);
    KVItem subject;
    ASSERT_EQ(KVNOERROR, note.GetItem(KVString("Subject"), &subject));
    EXPECT_EQ(KVERR_INVALID_CONVERSION, kvtest::ThrownBy([&] { KVRichText rt(subject); }));
    KVRichText rt = Body(note);
    KVRichTextBody *before = rt.GetRichTextBody();
    EXPECT_EQ(KVERR_INVALID_CONVERSION, kvtest::ThrownBy([&] { rt = subject; }));
    EXPECT_EQ(before, rt.GetRichTextBody());
}

TEST_F(RichTextItemTest, AStoredItemBodyIsNoIslandForOneHandle) {
    NOTEID id = StoreBody(EmptyRecords());
    KVNote note = OpenNote(id);
    KVRichText rt = Body(note);
    rt.GetRTContainer();
    // The note's item cache holds the body too.
    EXPECT_EQ(0, rt.GetRichTextBody()->IsIsland());
}

TEST_F(RichTextItemTest, SourceTablesAreForNoValueOrForEveryValue) {
    const std::string run = rttest::TextRun(KVDEFAULTFONTID, "abc");
    NOTEID id = StoreNote(NOTE_CLASS_DOCUMENT, {{"Body", TYPE_COMPOSITE, EmptyRecords()},
                                                {"Body", TYPE_COMPOSITE, run},
                                                {"Body", TYPE_COMPOSITE, run}});
    struct Case {
        uint32_t values;
        KVSTATUS expected;
    } cases[] = {
        {1, KVERR_ASSERT_FAILED}, {2, KVERR_ASSERT_FAILED}, {4, KVERR_ASSERT_FAILED}, {3, KVNOERROR}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.values);
        KVNote note = OpenNote(id);
        KVRichText rt = Body(note);
        KVRichTextBody *body = rt.GetRichTextBody();
        ASSERT_EQ(2u, body->GetBlockIDCount());
        KVSetThrowAllErrors(0);
        KVSTATUS status = KVNOERROR;
        const KVSTATUS thrown =
            kvtest::ThrownBy([&] { status = body->Initialize(c.values, nullptr, nullptr); });
        if (thrown != KVNOERROR)
            status = thrown;
        EXPECT_EQ(c.expected, status);
        // A refused count reads nothing.
        EXPECT_EQ(c.expected == KVNOERROR, body->IsInitialized() != 0);
    }
}

TEST_F(RichTextItemTest, AnEmptyTopContainerOfAFormOpensWithANewParagraph) {
    KVNote form = NewNote(KVNOTETYPE_FORM);
    KVRichText rt;
    ASSERT_EQ(KVNOERROR, rt.Append(KVString("abc"), 0, form.GetNoteBody()));
    EXPECT_EQ((Lines{"par", "def 1", "ref 1", "run abc"}), Describe(rt));
    KVNote document = NewNote(KVNOTETYPE_DOCUMENT);
    KVRichText plain;
    ASSERT_EQ(KVNOERROR, plain.Append(KVString("abc"), 0, document.GetNoteBody()));
    EXPECT_EQ((Lines{"def 1", "ref 1", "run abc"}), Describe(plain));
}

} // namespace

namespace {

class RichTextAttachmentTest : public RichTextItemTest {
protected:
    // A note with the attachment "a.txt" and a Body that shows it (and, when
    // asked, one more that the note does not hold).
    NOTEID NoteShowing(bool orphan) {
        KVNote note = NewNote();
        const std::string path = ::testing::TempDir() + "a.txt";
        FILE *f = std::fopen(path.c_str(), "wb");
        std::fputs("attached", f);
        std::fclose(f);
        KVAttachment made;
        EXPECT_EQ(KVNOERROR, note.CreateAttachment(KVString(path.c_str()), &made));
        EXPECT_EQ(KVNOERROR, note.Save());
        NOTEID id = note.GetNoteID();
        note.Close();
        std::string records = EmptyRecords() + kvtest::AttachmentRecords("a.txt");
        if (orphan)
            records += kvtest::AttachmentRecords("gone.txt");
        std::vector<RawItem> items = ReadNote(id);
        items.push_back({"Body", TYPE_COMPOSITE, records});
        return StoreNote(NOTE_CLASS_DOCUMENT, items);
    }
};

TEST_F(RichTextAttachmentTest, AnAttachmentLeavesTheRichTextAndTheNote) {
    NOTEID id = NoteShowing(false);
    KVNote note = OpenNote(id);
    ASSERT_TRUE(note.HasAttachment("a.txt"));
    KVRichText rt = Body(note);
    // A freshly opened item is built on demand by the deletion itself.
    EXPECT_EQ(KVWARN_NOT_FOUND, rt.DeleteAttachment(KVString("b.txt"), 1));
    EXPECT_EQ(1, rt.HasAttachments());
    ASSERT_EQ(KVNOERROR, rt.DeleteAttachment(KVString("a.txt"), 1));
    EXPECT_EQ(0, rt.HasAttachments());
    EXPECT_EQ((Lines{"def 1", "ref 1", "run "}), Describe(rt));
    EXPECT_FALSE(note.HasAttachment("a.txt"));
    EXPECT_EQ(KVWARN_NOT_FOUND, rt.DeleteAttachment(KVString("a.txt"), 1));
}

TEST_F(RichTextAttachmentTest, AnAttachmentTheNoteLacksIsReportedNotPassedOff) {
    NOTEID id = NoteShowing(true);
    KVNote note = OpenNote(id);
    KVRichText rt = Body(note);
    KVSetThrowAllErrors(0);
    // The rich text loses it either way; the missing note attachment is
    // the answer instead of a success.
    KVSTATUS status = rt.DeleteAttachment(KVString("gone.txt"), 1);
    EXPECT_NE(KVNOERROR, status);
    EXPECT_NE(KVWARN_NOT_FOUND, status);
    // The remaining attachment is one element (its begin record first).
    EXPECT_EQ((Lines{"def 1", "ref 1", "run ", "sig 65449"}), Describe(rt));
    // Without the note flag only the rich text changes.
    ASSERT_EQ(KVNOERROR, rt.DeleteAttachment(KVString("a.txt"), 0));
    EXPECT_TRUE(note.HasAttachment("a.txt"));
    KVRichText empty;
    EXPECT_EQ(KVERR_OBJECT_NOT_INITIALIZED, empty.DeleteAttachment(KVString("a.txt"), 1));
}

} // namespace

namespace {

// Whether every object of the tree (begin and end records too) is clean.
bool AllClean(const KVRTObjectBody *body) {
    if (body == nullptr)
        return true;
    if (body->IsDirty())
        return false;
    if (!body->IsBaseContainer())
        return true;
    const auto *container = static_cast<const KVRTBaseContainerBody *>(body);
    if (!AllClean(container->GetBeginRecord()) || !AllClean(container->GetEndRecord()))
        return false;
    for (uint32_t i = 0; i < container->GetChildCount(); ++i)
        if (!AllClean(container->GetChild(i)))
            return false;
    return true;
}

TEST_F(RichTextAppend, ASaveCleansEveryObjectAndAFailedOneLeavesTheTreeMarked) {
    KVRichText rt;
    ASSERT_EQ(KVNOERROR, rt.Append(KVString("one\ntwo\nthree"), 1));
    ASSERT_EQ(KVNOERROR, rt.Save());
    const KVRTBaseContainerBody *top = rt.GetRichTextBody()->GetRTContainer().GetRTBaseContainerBody();
    EXPECT_TRUE(AllClean(top));
    EXPECT_FALSE(rt.IsDirty());
    // A raw record longer than any segment cannot be written: the save
    // fails and the rich text still waits to be saved.
    KVCompositeData big;
    std::string record(0xFFF0, '\0');
    record[0] = '\x81'; // a word-form signature byte pair, then the length
    record[1] = '\xFF';
    record[2] = '\xF0';
    record[3] = '\xFF';
    ASSERT_EQ(KVNOERROR, big.Write(static_cast<uint32_t>(record.size()), record.data(), 0));
    ASSERT_EQ(KVNOERROR, rt.GetRTContainer().AppendChild(big));
    KVSetThrowAllErrors(0);
    EXPECT_EQ(KVERR_OBJECT_CORRUPTED, rt.Save());
    EXPECT_TRUE(rt.IsDirty());
    EXPECT_TRUE(top->GetChild(0)->IsDirty());
    ASSERT_EQ(KVNOERROR, rt.GetRTContainer().GetRTBaseContainerBody()->RemoveChild(big.GetRTObjectBody()));
    ASSERT_EQ(KVNOERROR, rt.Save());
    EXPECT_TRUE(AllClean(top));
}

} // namespace

// The container handles' own members: children, styles at cursors and over
// ranges, a computed text's font and HTML attributes, and a composite
// container's own record as raw bytes.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "../../written.h"
#include "folio/cdrec.h"
#include "folio/compound.h"
#include "folio/ods.h"
#include "kvapi/foundation/kverrors.h"
#include "kvapi/richtext/containers/kvrtbcnt.h"
#include "kvapi/richtext/format/font.h"
#include "kvapi/richtext/format/kvparagr.h"
#include "kvapi/richtext/item/kvrt.h"
#include "kvapi/richtext/model/kvcdrec.h"
#include "kvapi/richtext/model/kvcmptxt.h"
#include "kvapi/richtext/model/kvrtchar.h"
#include "kvapi/richtext/model/kvrtcrsr.h"
#include "kvapi/richtext/model/kvrttext.h"
#include "kvtest.h"

namespace {

using kvtest::ThrownBy;

class HandlesTest : public kvtest::SessionTest {};

// Starts from the default font id with no font table and switches bold on. The check is an EXPECT
// because a fatal ASSERT returns void and cannot be used in a function that returns a value.
KVFontStyle Bold() {
    KVFontStyle style(KVDEFAULTFONTID, static_cast<const KVFontTable *>(nullptr));
    EXPECT_EQ(KVNOERROR, style.SetAttributes(KVSETFONTSTYLEFLAGS_BOLD));
    return style;
}

// Each row calls one member on a handle that has no body, expects the same status from all of
// them, and then checks that the handle is still null. The rows share three handles, so a member
// that quietly made a body would also spoil the rows after it.
TEST_F(HandlesTest, ANullHandleAnswersNotInitializedAndMakesNoBody) {
    KVRTCursor cursor;
    KVFontStyle font;
    KVParagraphStyle paragraph;
    KVRTObject child;
    KVHTMLTags tags;
    KVRTContainer container;
    KVComputedText computed;
    KVCompositeContainer composite;
    char bytes[4] = {};
    struct Case {
        const char *member;
        std::function<KVSTATUS()> call;
        // Held as a pointer to the common base, so that one IsNull check serves the container, the
        // computed text and the composite alike.
        const KVRTObject *handle;
    } cases[] = {
        {"GetFirstChild", [&] { return container.GetFirstChild(&child); }, &container},
        {"GetLastChild", [&] { return container.GetLastChild(&child); }, &container},
        {"GetFontStyle", [&] { return container.GetFontStyle(cursor, &font); }, &container},
        {"GetParagraphStyle", [&] { return container.GetParagraphStyle(cursor, &paragraph); }, &container},
        {"SetFontStyle range", [&] { return container.SetFontStyle(cursor, cursor, font, 1); }, &container},
        {"SetFontStyle cursor", [&] { return container.SetFontStyle(cursor, font); }, &container},
        {"computed GetFontStyle", [&] { return computed.GetFontStyle(&font); }, &computed},
        {"computed SetFontStyle", [&] { return computed.SetFontStyle(Bold()); }, &computed},
        {"computed GetHTMLTags", [&] { return computed.GetHTMLTags(&tags); }, &computed},
        {"computed SetHTMLTags", [&] { return computed.SetHTMLTags(tags); }, &computed},
        {"composite Read", [&] { return composite.Read(2, bytes, 0); }, &composite},
        {"composite ReadODS", [&] { return composite.ReadODS(ODS_WORD, bytes, 0); }, &composite},
    };
    for (const Case &c : cases) {
        EXPECT_EQ(KVERR_OBJECT_NOT_INITIALIZED, c.call()) << c.member;
        EXPECT_TRUE(c.handle->IsNull()) << c.member;
    }
    // GetCDSignature returns the signature itself and has no status to give back, so the error
    // comes as an exception whose code ThrownBy hands over. GetSize, in contrast, answers 0 for a
    // null handle without an error.
    EXPECT_EQ(KVERR_OBJECT_NOT_INITIALIZED, ThrownBy([&] { composite.GetCDSignature(); }));
    EXPECT_EQ(0u, composite.GetSize());
    // The out pointer is looked at before the body: the body would write
    // through it.
    EXPECT_EQ(KVERR_NULL_POINTER_PARAMETER, container.GetFirstChild(nullptr));
    // Appending text gives the handle a body. The null out pointer is therefore tried once on a
    // null handle, above, and once on a filled one, below, and the pointer error is the answer
    // both times.
    ASSERT_EQ(KVNOERROR, container.Append(KVString("x"), 0));
    EXPECT_EQ(KVERR_NULL_POINTER_PARAMETER, container.GetLastChild(nullptr));
}

// The first AppendChild has to make the container, and the second has to reuse it: the first child
// is still first after the second one is added. Bodies are compared instead of handles, because
// several handles may stand for one body.
TEST_F(HandlesTest, AppendChildGivesANullHandleAFreeContainer) {
    KVRTContainer container;
    KVRTObject first(KVRTNewTextRun("a", 1, KVRT_DEFAULT_FONTID));
    KVRTObject last(KVRTNewTextRun("b", 1, KVRT_DEFAULT_FONTID));
    ASSERT_EQ(KVNOERROR, container.AppendChild(first));
    ASSERT_FALSE(container.IsNull());
    EXPECT_EQ(KVRTTYPE_CONTAINER, container.GetType());
    KVRTObject parent;
    // Asks the child for its parent, so the link is checked upwards as well as downwards.
    ASSERT_EQ(KVNOERROR, first.GetParentContainer(&parent));
    EXPECT_EQ(container.GetRTObjectBody(), parent.GetRTObjectBody());
    ASSERT_EQ(KVNOERROR, container.AppendChild(last));
    KVRTObject got;
    ASSERT_EQ(KVNOERROR, container.GetFirstChild(&got));
    EXPECT_EQ(first.GetRTObjectBody(), got.GetRTObjectBody());
    ASSERT_EQ(KVNOERROR, container.GetLastChild(&got));
    EXPECT_EQ(last.GetRTObjectBody(), got.GetRTObjectBody());
    // An empty container has neither.
    KVRTContainer empty(KVRTObject(new KVRTContainerBody(0)));
    // The handle still holds the last child from the check above, so finding it null shows that a
    // miss clears the out handle and does not just leave it alone.
    EXPECT_EQ(KVWARN_NOT_FOUND, empty.GetFirstChild(&got));
    EXPECT_TRUE(got.IsNull());
    EXPECT_EQ(KVWARN_NOT_FOUND, empty.GetLastChild(&got));
}

// Styles set through the container handle must be the ones the rich text item reports at the same
// cursors. The text "abcdef" is made bold from 2 to 4, which covers "cd", and is probed at 1, 3
// and 5: before, inside and behind the range.
TEST_F(HandlesTest, StylesThroughTheContainerHandleAreTheBodys) {
    KVRichText rt;
    ASSERT_EQ(KVNOERROR, rt.Append(KVString("abcdef"), 0));
    KVRTContainer top = rt.GetRTContainer();
    KVRTCursor start;
    ASSERT_EQ(KVNOERROR, top.GetCursor(&start));
    KVRTCursor from = start + 2, to = start + 4;
    ASSERT_EQ(KVNOERROR, top.SetFontStyle(from, to, Bold(), KVSETFONTSTYLEFLAGS_BOLD));
    struct Case {
        uint32_t at;
        uint16_t attributes;
    } cases[] = {{1, 0}, {3, KVSETFONTSTYLEFLAGS_BOLD}, {5, 0}};
    for (const Case &c : cases) {
        KVFontStyle got, viaItem;
        KVRTCursor at = start + c.at;
        ASSERT_EQ(KVNOERROR, top.GetFontStyle(at, &got)) << c.at;
        EXPECT_EQ(c.attributes, got.GetAttributes()) << c.at;
        ASSERT_EQ(KVNOERROR, rt.GetFontStyle(at, &viaItem)) << c.at;
        // Font ids are compared here, so the two answers must agree on the whole font and not only
        // on the bold attribute checked above.
        EXPECT_EQ(viaItem.GetFontID(), got.GetFontID()) << c.at;
    }
    // The whole style from a cursor on.
    KVRTCursor end;
    // The end cursor is taken before the style changes, so the read below also relies on it
    // staying usable after the text has been restyled.
    ASSERT_EQ(KVNOERROR, top.GetEndCursor(&end));
    // This overload takes no end cursor and no flags. The probe at 5 found no bold earlier, so the
    // bold read at the end of the text comes from this call and not from the range set before.
    ASSERT_EQ(KVNOERROR, top.SetFontStyle(start + 5, Bold()));
    KVFontStyle last;
    ASSERT_EQ(KVNOERROR, top.GetFontStyle(end, &last));
    EXPECT_EQ(KVSETFONTSTYLEFLAGS_BOLD, last.GetAttributes());
    // The paragraph style in force is the item's.
    KVParagraphStyle paragraph, viaItem;
    ASSERT_EQ(KVNOERROR, top.GetParagraphStyle(start, &paragraph));
    ASSERT_EQ(KVNOERROR, rt.GetParagraphStyle(start, &viaItem));
    EXPECT_EQ(viaItem.GetLeftMargin(), paragraph.GetLeftMargin());
    // A null out pointer is KVERR_INVALID_PARAMETER here, unlike the child getters, which answer
    // KVERR_NULL_POINTER_PARAMETER.
    EXPECT_EQ(KVERR_INVALID_PARAMETER, top.GetParagraphStyle(start, nullptr));
}

// The computed text reads and sets its font at the start of what it holds, so the test looks at
// the font from both sides: through the computed text and in the body of its only child.
TEST_F(HandlesTest, AComputedTextsFontIsThatOfItsRun) {
    KVComputedText text(KVFormula("@UserName"));
    KVFontStyle style;
    ASSERT_EQ(KVNOERROR, text.GetFontStyle(&style));
    // A computed text made from a formula alone starts with the default font id.
    EXPECT_EQ(uint32_t(KVRT_DEFAULT_FONTID), style.GetFontID());
    ASSERT_EQ(KVNOERROR, text.SetFontStyle(Bold()));
    ASSERT_EQ(KVNOERROR, text.GetFontStyle(&style));
    EXPECT_EQ(KVSETFONTSTYLEFLAGS_BOLD, style.GetAttributes());
    // The run it holds carries it.
    ASSERT_EQ(1u, text.GetChildCount());
    KVRTObject run;
    ASSERT_EQ(KVNOERROR, text.GetFirstChild(&run));
    // The cast gives null if the child is some other kind of body, and the ASSERT then stops the
    // test before the pointer is used.
    auto *body = dynamic_cast<KVStylizedTextBody *>(run.GetRTObjectBody());
    ASSERT_NE(nullptr, body);
    KVFontStyle carried;
    ASSERT_EQ(KVNOERROR, body->GetFontStyle(&carried));
    EXPECT_EQ(style.GetFontID(), carried.GetFontID());
    // Without any element there is no start to read the font at.
    KVComputedText empty(KVFormula("1"));
    // A new computed text already has a child, so the empty state has to be made by taking that
    // child out. The handle itself keeps its body, which is why the answer below is a not-found
    // warning and not the error for an uninitialized handle.
    ASSERT_EQ(KVNOERROR, empty.GetFirstChild(&run));
    ASSERT_EQ(KVNOERROR, run.RemoveThis());
    EXPECT_EQ(KVWARN_NOT_FOUND, empty.GetFontStyle(&style));
    EXPECT_EQ(KVWARN_NOT_FOUND, empty.SetFontStyle(Bold()));
}

// Follows the record through its life: absent, set, read back and removed.
TEST_F(HandlesTest, AComputedTextsHTMLAttributesAreItsIDNameRecord) {
    KVComputedText text(KVFormula("@UserName"));
    KVHTMLTags tags;
    // Filled beforehand so that the null check below shows the getter clearing old attributes.
    // Having no record is not an error: the status is KVNOERROR and the attributes come back null.
    tags.SetIdTag(KVString("stale"));
    ASSERT_EQ(KVNOERROR, text.GetHTMLTags(&tags));
    EXPECT_TRUE(tags.IsNull());
    EXPECT_EQ(KVERR_NULL_POINTER_PARAMETER, text.GetHTMLTags(nullptr));
    KVHTMLTags set;
    set.SetIdTag(KVString("total"));
    ASSERT_EQ(KVNOERROR, text.SetHTMLTags(set));
    ASSERT_NE(nullptr, text.GetComputedTextBody()->GetIDNameRecord());
    // The handle's setter takes no signature, and the record it makes carries SIG_CD_IDNAME. The
    // setter of the container body takes the signature as an argument instead.
    EXPECT_EQ(SIG_CD_IDNAME, text.GetComputedTextBody()->GetIDNameRecord()->GetCDSignature());
    ASSERT_EQ(KVNOERROR, text.GetHTMLTags(&tags));
    EXPECT_EQ(0, KVStringCompare(KVString("total"), tags.GetIdTag(), 0));
    // Null attributes take the record away.
    ASSERT_EQ(KVNOERROR, text.SetHTMLTags(KVHTMLTags()));
    EXPECT_EQ(nullptr, text.GetComputedTextBody()->GetIDNameRecord());
    // The variable still holds "total" from the read above, so a null result means that it was
    // cleared by this call.
    ASSERT_EQ(KVNOERROR, text.GetHTMLTags(&tags));
    EXPECT_TRUE(tags.IsNull());
}

// Writes bytes into a null composite handle and reads them back. A warning still counts as
// written, so the text run row goes through the same read-back as the plain row, while the refused
// row must leave the handle without a body.
TEST_F(HandlesTest, ACompositeContainersOwnRecordAsBytes) {
    // A header with a one-byte length: signature 0x81, then 6 for the whole record, header
    // included.
    const std::string newParagraph("\x81\x06\x01\x02\x03\x04", 6);
    // A header with a two-byte length: the bytes 85 FF read as the little-endian word 0xFF85, and
    // 08 00 as length 8. The explicit size is needed because the zero bytes would otherwise end
    // the string after three characters.
    const std::string textRun("\x85\xFF\x08\x00\x01\x00\x00\x0A", 8);
    struct Case {
        const char *what;
        std::string bytes;
        uint32_t offset;
        KVSTATUS status;
        uint16_t signature; // afterwards; 0 when refused
    } cases[] = {
        {"a record no class owns", newParagraph, 0, KVNOERROR, 0x81},
        {"a text run's header", textRun, 0, KVWARN_UNEXPECTED_CDRECORD, 0xFF85},
        {"past the end", newParagraph, 1, KVERR_INVALID_PARAMETER, 0},
    };
    for (const Case &c : cases) {
        KVCompositeContainer composite;
        EXPECT_EQ(c.status, composite.Write(static_cast<uint32_t>(c.bytes.size()), c.bytes.data(), c.offset))
            << c.what;
        // Signature 0 marks the row whose write is refused. Offset 1 lies past the end of a record
        // that has no bytes yet, so nothing is written and no body is made.
        if (c.signature == 0) {
            EXPECT_TRUE(composite.IsNull()) << c.what;
            continue;
        }
        ASSERT_FALSE(composite.IsNull()) << c.what;
        EXPECT_EQ(KVRTTYPE_COMPOSITECONTAINER, composite.GetType()) << c.what;
        EXPECT_EQ(c.signature, composite.GetCDSignature()) << c.what;
        // Zero-filled to the written size, so bytes that Read failed to deliver would show up as a
        // difference.
        std::string back(c.bytes.size(), '\0');
        ASSERT_EQ(KVNOERROR, composite.Read(static_cast<uint32_t>(back.size()), &back[0], 0)) << c.what;
        EXPECT_EQ(c.bytes, back) << c.what;
    }
    // At the current size the bytes are appended; one further is refused.
    KVCompositeContainer composite;
    ASSERT_EQ(KVNOERROR, composite.Write(6, newParagraph.data(), 0));
    EXPECT_EQ(6u, composite.GetSize());
    // With 6 bytes held, offset 7 would leave a hole at byte 6 and is refused, while offset 6
    // joins on directly. The refused write comes first and must not change the size, or the next
    // one would no longer be at the end.
    EXPECT_EQ(KVERR_INVALID_PARAMETER, composite.Write(2, "xy", 7));
    EXPECT_EQ(KVNOERROR, composite.Write(2, "xy", 6));
    // A structure of a type another class owns is written and warned of,
    // at any offset.
    WORD word = 0x1234, back = 0;
    EXPECT_EQ(KVNOERROR, composite.WriteODS(ODS_WORD, &word, 2));
    ASSERT_EQ(KVNOERROR, composite.ReadODS(ODS_WORD, &back, 2));
    EXPECT_EQ(0x1234, back);
    CDTEXT run = {};
    run.Signature = 0xFF85;
    run.Length = 8;
    // The warning depends on the type of structure passed in and not on where it lands: at offset
    // 4 it does not touch the record's own signature.
    EXPECT_EQ(KVWARN_UNEXPECTED_CDRECORD, composite.WriteODS(ODS_CDTEXT, &run, 4));
    // A null source is an error, even for a type that would otherwise only be warned of.
    EXPECT_EQ(KVERR_INVALID_PARAMETER, composite.WriteODS(ODS_CDTEXT, nullptr, 0));
}

TEST_F(HandlesTest, ACompositeBodyNamesWhatItsBeginAndEndRecordsBracket) {
    KVCompositeContainerBody *body = new KVCompositeContainerBody();
    KVCompositeContainer composite;
    // The body is put under a handle first, and the calls below then go to the body and to the
    // handle in turn, so both must see the same records.
    composite = KVRTObject(body);
    // Without a begin or end record the signature asked for is 0, and setting one side leaves the
    // other at 0.
    EXPECT_EQ(0, body->GetBeginCDSignature());
    EXPECT_EQ(0, body->GetEndCDSignature());
    ASSERT_EQ(KVNOERROR, body->SetBeginRecord(uint16_t(0xFF85)));
    EXPECT_EQ(0xFF85, body->GetBeginCDSignature());
    EXPECT_EQ(0, body->GetEndCDSignature());
    // The end record deliberately names another signature than the begin record. The bracketed
    // signature then comes out as 0xFF85, which shows that it is taken from the begin record.
    ASSERT_EQ(KVNOERROR, body->SetEndRecord(uint16_t(0x81)));
    EXPECT_EQ(0x81, body->GetEndCDSignature());
    EXPECT_EQ(0xFF85, composite.GetBracketedSignature());
}

// A group's HTML attributes and target frame follow what it holds, right
// before its end record; other containers write them ahead of their own
// record.
TEST_F(HandlesTest, AGroupWritesItsCompanionRecordsBeforeItsEndRecord) {
    // The child's literal is split because "a" and "b" are hex digits: written in one piece, they
    // would be read as part of the \x04 escape. The "o" in "ownr" is not a hex digit, so that
    // literal needs no split.
    const std::string own("\x94\x06ownr", 6), child("\x95\x04"
                                                    "ab",
                                                    4);
    // Both kinds go through the same steps, so a difference in the output can only come from the
    // body class.
    for (KVRTTYPE kind : {KVRTTYPE_COMPOSITECONTAINER, KVRTTYPE_CONTAINER}) {
        KVRTContainer holder(kind == KVRTTYPE_CONTAINER ? new KVRTContainerBody(0)
                                                        : new KVCompositeContainerBody());
        KVRTBaseContainerBody *body = holder.GetRTBaseContainerBody();
        ASSERT_EQ(KVNOERROR, body->Write(6, own.data(), 0, 0));
        ASSERT_EQ(KVNOERROR, body->SetBeginRecord(uint16_t(0x94)));
        ASSERT_EQ(KVNOERROR, body->SetEndRecord(uint16_t(0x94)));
        KVRTObject record(new KVRTObjectBody(0));
        ASSERT_EQ(KVNOERROR, record.GetRTObjectBody()->Write(4, child.data(), 0, 0));
        ASSERT_EQ(KVNOERROR, holder.AppendChild(record));
        // The target frame is set before the attributes for both kinds, yet the group writes the
        // attributes first. The written order is therefore fixed by the class and not by the order
        // of the calls.
        ASSERT_EQ(KVNOERROR, body->SetTargetFrame(KVString("frame")));
        KVHTMLTags tags(0xFF7A);
        tags.SetIdTag(KVString("id"));
        ASSERT_EQ(KVNOERROR, body->SetHTMLTags(tags, 0xFF7A));
        // Each companion record is written on its own first. The expected string is built from
        // those bytes, so the test is about order alone and does not repeat how a record is laid
        // out.
        const std::string begin = rttest::Written(body->GetBeginRecord()),
                          end = rttest::Written(body->GetEndRecord()),
                          idName = rttest::Written(body->GetIDNameRecord()),
                          target = rttest::Written(body->GetTargetRecord());
        const std::string expected = kind == KVRTTYPE_COMPOSITECONTAINER
                                         ? begin + own + child + idName + target + end
                                         : begin + target + idName + own + child + end;
        const std::string written = rttest::Written(holder);
        EXPECT_EQ(expected, written) << kind;
        // The size reported must be the number of bytes written, companion records included.
        EXPECT_EQ(written.size(), holder.GetSize()) << kind;
    }
}

TEST_F(HandlesTest, AGroupBuiltOverARecordHasItAsItsOwn) {
    // The block holds two records: two bytes with signature 0x81, then the six bytes of the
    // group's own record.
    const std::string stored("\x81\x02\x94\x06ownr", 8);
    KVRTValueRef value = std::make_shared<const std::vector<uint8_t>>(stored.begin(), stored.end());
    // Offset 2 and length 6 pick out the second record of the block. The bytes are taken as the
    // group's own record, not as a child, and no begin or end record is made for it, so writing
    // the group gives back exactly those six bytes.
    KVCompositeContainer group(KVRTObject(new KVCompositeContainerBody(0x94, value, 2, 6)));
    EXPECT_EQ(KVRTTYPE_COMPOSITECONTAINER, group.GetType());
    EXPECT_EQ(0x94, group.GetCDSignature());
    EXPECT_EQ(0u, group.GetChildCount());
    EXPECT_EQ(stored.substr(2), rttest::Written(group));
}

// SetRTChar makes a handle a position on a character of a run, or a null
// handle; a character handle keeps itself listed with the run.
TEST_F(HandlesTest, SetRTCharMakesAPositionOnARun) {
    KVRTObject run(new KVStylizedTextBody(KVString("abcdef")));
    KVStylizedTextBody *body = static_cast<KVStylizedTextBody *>(run.GetRTObjectBody());
    // Starts on an unrelated body with the after flag set, to show which parts SetRTChar replaces:
    // the body and the offset change, while the flag stays.
    KVRTObject position(new KVRTElementBody(0));
    position.SetAfterElement(1);
    position.SetRTChar(body, 3);
    EXPECT_EQ(run.GetBody(), position.GetBody());
    EXPECT_EQ(3u, position.GetRawOffset());
    EXPECT_TRUE(position.IsAfterElement());
    EXPECT_EQ(KVRTTYPE_CHAR, position.GetType());
    // Offset 0 is refused by a throw, and the handle keeps its earlier position at 3.
    EXPECT_EQ(KVERR_OBJECT_CORRUPTED, ThrownBy([&] { position.SetRTChar(body, 0); }));
    EXPECT_EQ(3u, position.GetRawOffset());
    // With a null run the offset 5 is ignored: the handle ends up null and without an offset, and
    // still keeps its after flag.
    position.SetRTChar(nullptr, 5);
    EXPECT_TRUE(position.IsNull());
    EXPECT_FALSE(position.HasOffset());
    EXPECT_TRUE(position.IsAfterElement());

    KVRTChar character;
    // Called through the base reference, the way code that knows only KVRTObject would do it. The
    // character handle must still learn its run, which GetStylizedTextBody then returns.
    KVRTObject &asObject = character;
    asObject.SetRTChar(body, 4);
    EXPECT_EQ(4u, character.GetRawOffset());
    EXPECT_EQ(body, character.GetStylizedTextBody());
}

// Update writes what the object writes (its raw records in raw-record
// mode); a character or a null handle writes nothing.
TEST_F(HandlesTest, UpdateWritesTheObjectToTheStream) {
    KVRTObject definition(KVRTNewPABDefinition(1));
    const std::string records = rttest::Written(definition);
    {
        KVRTOutputStream out(KVRTOutputStream::kTotalUnknown, 1);
        EXPECT_EQ(KVNOERROR, definition.Update(out));
        EXPECT_EQ(records, rttest::Finished(out));
    }
    KVCompositeDataArray raw;
    // Asking for the records puts the definition into raw-record mode, so from here on Update
    // writes the array and no longer the definition's own parts.
    ASSERT_EQ(KVNOERROR, definition.GetCDRecords(&raw));
    // A null record is added as an empty place and filled through the array. The definition gives
    // one record, so the new one is at index 1, and what is written grows by its four bytes.
    raw << KVCompositeData();
    ASSERT_EQ(KVNOERROR, raw[1].Write(4, "\x95\x04xy", 0));
    {
        KVRTOutputStream out(KVRTOutputStream::kTotalUnknown, 1);
        EXPECT_EQ(KVNOERROR, definition.Update(out));
        EXPECT_EQ(records + std::string("\x95\x04xy", 4), rttest::Finished(out));
    }
    KVRTObject run(new KVStylizedTextBody(KVString("abc")));
    KVRTObject character = run;
    // The offset turns this copy of the handle into a character of the run, while the other handle
    // still stands for the run as a whole.
    character.SetOffset(2);
    // One stream takes both refused calls, so its being empty at the end shows that neither left
    // any bytes behind.
    KVRTOutputStream out(KVRTOutputStream::kTotalUnknown, 1);
    EXPECT_EQ(KVERR_ILLEGAL_OPERATION, character.Update(out));
    EXPECT_EQ(KVERR_OBJECT_NOT_INITIALIZED, KVRTObject().Update(out));
    EXPECT_EQ("", rttest::Finished(out));
}

// Given by address, the object itself becomes the last child; a null
// handle first gets a free container, a null address is refused.
TEST_F(HandlesTest, AppendChildByAddressLinksTheObjectItself) {
    KVRTContainer container;
    EXPECT_EQ(KVERR_INVALID_PARAMETER, container.AppendChild(static_cast<KVRTObject *>(nullptr)));
    KVStylizedText run(KVString("own"));
    ASSERT_EQ(KVNOERROR, container.AppendChild(&run));
    KVRTObject child;
    ASSERT_EQ(KVNOERROR, container.GetChild(0, &child));
    // The same body is found in the container, so the run was linked and not copied. That is also
    // why appending it again is refused: it already has a parent.
    EXPECT_EQ(run.GetRTObjectBody(), child.GetRTObjectBody());
    EXPECT_EQ(KVERR_RTOBJECT_ALREADY_IN_CONTAINER, container.AppendChild(&run));
}

} // namespace

// OLE object elements read from stored records: what the reader builds,
// that load then save gives the same bytes, and that any other arrangement
// of the records stays raw and loads without harm.
#include <gtest/gtest.h>

#include <string>

#include "../../model/objects/parsed_fixture.h"
#include "../graphics/picrecords.h"
#include "kvapi/richtext/objects/kvbitmap.h"
#include "kvapi/richtext/objects/kvrtoleo.h"
#include "kvdbtest.h"
#include "olerecords.h"

namespace {

using namespace oletest;
using OleReadTest = rtparsed::ParsedRichTextTest;

// Checks the built element part by part before the round trip, because equal bytes alone would
// also result if the records had been kept raw.
TEST_F(OleReadTest, AnElementIsReadWithItsTextsPictureAndEndRecord) {
    const std::string records = Text("x") + Element("EXT00042", "Sheet.Calc", 0xF1, 3) + Text("y");
    ASSERT_EQ(KVNOERROR, Read(records));
    ASSERT_EQ(3u, Top()->GetChildCount());
    // Three children mean that all the element's records became one child, at index 1 between the
    // runs "x" and "y".
    KVRTObjectBody *child = Top()->GetChild(1);
    ASSERT_EQ(KVCLASSID_RTOLEObjectBody, child->GetClassID());
    // The braces are needed: with parentheses this line would declare a function named element
    // that takes a KVRTObject.
    KVRTOLEObject element{KVRTObject(child)};
    EXPECT_EQ(57u, element.GetType());
    EXPECT_EQ("EXT00042", kvtest::Str(element.GetAttachmentName()));
    EXPECT_EQ("Sheet.Calc", kvtest::Str(element.GetOLEClassName()));
    EXPECT_EQ(3u, element.GetOLEClipboardFormat());
    EXPECT_EQ(0xF1u, element.GetRTOLEObjectBody()->GetFlags());
    // The record was written with flags 0xF1, binary 1111 0001, and the type and the four switches
    // are checked against that one value. All four are on, so two getters mixed up with each other
    // would not show here.
    EXPECT_EQ(KVOLEOBJECTTYPE_1, element.GetOLEObjectType());
    EXPECT_EQ(1, element.GetNewObjectFlag());
    EXPECT_EQ(1, element.GetPastedFlag());
    EXPECT_EQ(1, element.GetSaveWhenChangedFlag());
    EXPECT_EQ(1, element.GetNoVisualizeFlag());
    KVRTOLEObjectBody *body = element.GetRTOLEObjectBody();
    EXPECT_EQ(3u, body->GetReadingState());
    KVString text;
    ASSERT_EQ(KVNOERROR, body->GetTextBefore().GetText(&text));
    EXPECT_EQ("before", kvtest::Str(text));
    ASSERT_EQ(KVNOERROR, body->GetTextAfter().GetText(&text));
    EXPECT_EQ("after", kvtest::Str(text));
    KVGraphic picture;
    ASSERT_EQ(KVNOERROR, element.GetGraphic(&picture));
    ASSERT_FALSE(picture.IsNull());
    // The picture is read as any picture: a graphic holding its bitmap.
    EXPECT_EQ(KVGRAPHICTYPE_BITMAP, picture.GetGraphicType());
    // The stored picture holds one bitmap and nothing else, so the graphic has a single child.
    EXPECT_EQ(1u, picture.GetRTBaseContainerBody()->GetChildCount());
    KVBitmap bitmap;
    ASSERT_EQ(KVNOERROR, picture.GetBitmap(&bitmap));
    EXPECT_EQ(1u, bitmap.GetRTBaseContainerBody()->GetChildCount());
    // Nothing inside the element is found by searches.
    KVRTObject found;
    EXPECT_EQ(KVWARN_NOT_FOUND, Top()->FindFirst(8, found));
    EXPECT_TRUE(found.IsNull());
    EXPECT_EQ(KVNOERROR, Top()->FindFirst(57, found));
    // The search hands back the very body in the tree, not a copy, so the pointers must be equal.
    EXPECT_EQ(child, found.GetRTObjectBody());
    EXPECT_EQ(records, Written());
}

TEST_F(OleReadTest, ACopyOfAReadElementWritesTheSameRecords) {
    // No text surrounds the element, so it is child 0 and the whole string is its own records.
    const std::string records = Element("obj.ole");
    ASSERT_EQ(KVNOERROR, Read(records));
    KVRTObject copy;
    ASSERT_EQ(KVNOERROR, copy.Copy(KVRTObject(Top()->GetChild(0))));
    ASSERT_EQ(KVCLASSID_RTOLEObjectBody, copy.GetRTObjectBody()->GetClassID());
    KVCompositeDataArray out;
    // The copy is in no rich text, so its records are made from its body directly and not through
    // the item.
    ASSERT_EQ(KVNOERROR, KVGetCDRecords(copy.GetRTObjectBody(), &out));
    uint32_t length = 0;
    const uint8_t *bytes = out.GetCompositeBuffer(&length);
    // The length is passed explicitly because records contain zero bytes, at which a plain C
    // string would end.
    EXPECT_EQ(records, std::string(reinterpret_cast<const char *>(bytes), length));
}

// Each arrangement loads, and what is read is written back unchanged;
// those the element cannot write back as stored stay raw records.
TEST_F(OleReadTest, OtherArrangementsStayRawAndRoundTrip) {
    const std::string b = OleBegin("a.ole", "C");
    const struct {
        const char *what;
        // Two cases turn on the begin record's length. Its fixed part is 18 bytes, so a length of
        // 10 is too short to read. A length of 20 leaves room for the two bytes "ab", while one of
        // the fields claims 200.
        std::string records;
        // True when the records must become an OLE element, false when they must stay raw. Both
        // kinds have to be written back unchanged.
        bool element;
    } cases[] = {
        {"without brackets", b + Text("1") + Picture() + Text("2") + OleEnd(), true},
        {"without a picture", Bracketed(b + Text("1") + Text("2") + OleEnd()), true},
        // Pictures that are no whole picture as a graphic reads one keep
        // their records raw under the graphic.
        {"a record no picture holds",
         Bracketed(b + Text("1") + Picture() + Word(0xFF91) + Word(4) + Text("2") + OleEnd()), true},
        {"more segments than the bitmap counts",
         Bracketed(b + Text("1") + pictest::Graphic() + pictest::BitmapHeader(1, 0, 0) +
                   pictest::BitmapSegment(1, "s") + pictest::BitmapSegment(1, "t") + Text("2") + OleEnd()),
         true},
        {"two runs before the picture", Bracketed(b + Text("1") + Text("2") + Picture() + OleEnd()), false},
        {"a third run", Bracketed(b + Text("1") + Picture() + Text("2") + Text("3") + OleEnd()), false},
        {"no text after", Bracketed(b + Text("1") + Picture() + OleEnd()), false},
        {"no end record", Bracketed(b + Text("1") + Picture() + Text("2")), false},
        {"begin record alone at the end", Text("z") + b, false},
        {"a foreign record inside", Bracketed(b + Text("1") + Word(0xFF91) + Word(4) + Text("2") + OleEnd()),
         false},
        {"two pictures", Bracketed(b + Text("1") + Picture() + Picture() + Text("2") + OleEnd()), false},
        {"length below the fixed part",
         Bracketed(Word(0xFFA7) + Word(10) + Word(2) + DWord(1) + Text("1") + Text("2") + OleEnd()), false},
        {"strings longer than the record",
         Bracketed(Word(0xFFA7) + Word(20) + Word(2) + DWord(1) + Word(3) + Word(200) + Word(0) + Word(0) +
                   "ab" + Text("1") + Text("2") + OleEnd()),
         false},
        {"end bracket naming something else",
         rttest::Bracket(0xDD, 0xFFA7) + b + Text("1") + Text("2") + OleEnd() + rttest::Bracket(0xDE, 0xFF85),
         false},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        // A failed load ends the test at once and skips the remaining cases, while the EXPECT
        // checks below let the loop go on. The trace names the case in either event.
        ASSERT_EQ(KVNOERROR, Read(c.records));
        KVRTObject found;
        const KVSTATUS status = Top()->FindFirst(57, found);
        // The search status is the whole test for "element or raw": raw records must not be found
        // under type 57.
        EXPECT_EQ(c.element, status == KVNOERROR);
        if (status == KVNOERROR) {
            EXPECT_EQ(KVCLASSID_RTOLEObjectBody, found.GetRTObjectBody()->GetClassID());
        }
        EXPECT_EQ(c.records, Written());
    }
    // A begin record that nothing closes is the reader's usual truncated
    // item, OLE element or not.
    EXPECT_EQ(KVERR_RT_ITEM_TRUNCATED,
              Read(rttest::Bracket(0xDD, 0xFFA7) + b + Text("1") + Text("2") + OleEnd()));
}

// Drives the body by hand, without the reader, to pin down the states: 0 is empty, 1 has the text
// before, 2 also has the picture, and 3 has the text after.
TEST_F(OleReadTest, TheReadingStateSortsTheRunsItIsGiven) {
    auto run = [](const char *text) { return KVStylizedText(KVString(text)); };
    auto fresh = [] {
        const std::string begin = OleBegin("a", "C");
        auto value = std::make_shared<std::vector<uint8_t>>(begin.begin(), begin.end());
        // The body reads its begin record from the shared bytes, starting at 0 and 20 long: the 18
        // fixed bytes and one each for the strings "a" and "C".
        return KVRTOLEObject(new KVRTOLEObjectBody(0xFFA7, value, 0, 18 + 2));
    };
    KVString text;
    // Text, picture, text: before, picture, after.
    KVRTOLEObject one = fresh();
    KVRTOLEObjectBody *body = one.GetRTOLEObjectBody();
    EXPECT_EQ(0u, body->GetReadingState());
    body->StoreMemberText(run("b"));
    EXPECT_EQ(1u, body->GetReadingState());
    // A default element is used only as a source for a picture; the same picture is later given to
    // both elements under test.
    KVRTOLEObject other(new KVRTOLEObjectBody());
    KVGraphic picture;
    ASSERT_EQ(KVNOERROR, other.GetGraphic(&picture));
    ASSERT_EQ(KVNOERROR, body->SetGraphic(picture, 0));
    EXPECT_EQ(2u, body->GetReadingState());
    body->StoreMemberText(run("a"));
    EXPECT_EQ(3u, body->GetReadingState());
    // In state 3 both texts are taken, so a further run is dropped and the text after must still
    // be "a".
    body->StoreMemberText(run("ignored"));
    body->GetTextAfter().GetText(&text);
    EXPECT_EQ("a", kvtest::Str(text));
    // Text, text, picture: the second run is the text after; the picture
    // then leaves the state complete.
    KVRTOLEObject two = fresh();
    body = two.GetRTOLEObjectBody();
    body->StoreMemberText(run("1"));
    // Without a picture the second run moves the state from 1 straight to 3. The order of the
    // calls is then lost, since a picture set later still belongs between the texts; the stored
    // form of this order is expected to stay raw above.
    body->StoreMemberText(run("2"));
    EXPECT_EQ(3u, body->GetReadingState());
    ASSERT_EQ(KVNOERROR, body->SetGraphic(picture, 0));
    EXPECT_EQ(3u, body->GetReadingState());
    body->GetTextBefore().GetText(&text);
    EXPECT_EQ("1", kvtest::Str(text));
    body->GetTextAfter().GetText(&text);
    EXPECT_EQ("2", kvtest::Str(text));
    // A null graphic is refused, so SetGraphic cannot be used to take a picture out.
    EXPECT_EQ(KVERR_INVALID_PARAMETER, body->SetGraphic(KVGraphic(), 0));
}

} // namespace

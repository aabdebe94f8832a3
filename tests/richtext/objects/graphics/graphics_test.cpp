// Graphics read from stored records, what they hold, and what they write
// back; graphics built by the library (image data, image-resource
// references) and their setters.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "../../model/objects/parsed_fixture.h"
#include "folio/ods.h"
#include "kvapi/design/scripts/kvjscrs.h"
#include "kvapi/richtext/objects/kvbitmap.h"
#include "kvapi/richtext/objects/kvgrphic.h"
#include "kvapi/richtext/objects/kvmetafl.h"
#include "kvdbtest.h"
#include "picrecords.h"

namespace {

using namespace pictest;
using GraphicReadTest = rtparsed::ParsedRichTextTest;

// The graphic the reader built from the first records.
KVGraphic FirstGraphic(KVRTBaseContainerBody *top) {
    // Only direct children of the container are looked at, and the first graphic wins. A graphic
    // nested in another container would not be found.
    for (uint32_t i = 0; i < top->GetChildCount(); ++i)
        if (top->GetChild(i)->GetClassID() == KVCLASSID_GraphicBody)
            return KVGraphic(static_cast<KVGraphicBody *>(top->GetChild(i)));
    // The null graphic is an answer, not a failure: the round-trip test uses it to tell records
    // that stayed raw from those that became a graphic.
    return KVGraphic();
}

// Every stored arrangement loads and writes back byte for byte; those that
// hold together become graphics of the expected kind.
TEST_F(GraphicReadTest, StoredGraphicsRoundTrip) {
    // The 25 bytes are later cut into pieces of 12 and 13, so the image header of that case states
    // 25 bytes in 2 segments.
    const std::string gif(25, 'g');
    // For rows whose graphic flag is false, type and picture are fillers: the loop goes on to the
    // next row before it reads them.
    const struct {
        const char *what;
        std::string records;
        bool graphic;
        KVGRAPHICTYPE type;
        // Zero skips the child check, which a graphic record standing alone needs because its body
        // has no child to ask.
        KVCLASSID picture; // class of the first child, or 0
    } cases[] = {
        {"bitmap with all its tables",
         Graphic() + BitmapHeader(2, 4, 1) + BitmapSegment(12, std::string(13, 'a')) +
             BitmapSegment(12, std::string(8, 'b')) + ColorTable(4) + PatternTable(1) + TransparencyTable(2),
         true, KVGRAPHICTYPE_BITMAP, KVCLASSID_BitmapBody},
        {"windows metafile",
         Graphic() + WinHeader(0x9F, 2910, 2) + MetaSegment(0x9B, "abc") + MetaSegment(0x9B, "de"), true,
         KVGRAPHICTYPE_PLAIN, KVCLASSID_WinMetafileBody},
        {"pm metafile", Graphic() + WinHeader(0x9E, 100, 1) + MetaSegment(0x9A, "pm"), true,
         KVGRAPHICTYPE_PLAIN, KVCLASSID_PMMetafileBody},
        {"mac metafile", Graphic() + MacHeader(1) + MetaSegment(0x9C, "mac"), true, KVGRAPHICTYPE_PLAIN,
         KVCLASSID_MacMetafileBody},
        {"cgm metafile", Graphic() + CGM(), true, KVGRAPHICTYPE_PLAIN, KVCLASSID_CGMMetafileBody},
        {"metafile then bitmap",
         Graphic() + WinHeader(0x9F, 10, 1) + MetaSegment(0x9B, "x") + BitmapHeader(1, 0, 0) +
             BitmapSegment(1, "y"),
         true, KVGRAPHICTYPE_BITMAP, KVCLASSID_WinMetafileBody},
        {"gif image in segments",
         Graphic() + ImageHeader(1, 5, 5, 25, 2) + ImageSegment(gif.substr(0, 12)) +
             ImageSegment(gif.substr(12)),
         true, KVGRAPHICTYPE_GIF, KVCLASSID_RTObjectBody},
        {"jpeg image", Graphic() + ImageHeader(2, 5, 5, 3, 1) + ImageSegment("jpg"), true, KVGRAPHICTYPE_JPEG,
         KVCLASSID_RTObjectBody},
        {"image resource by name",
         Bracketed(Graphic() + ImageHeader(1, 64, 48, 0, 0) + ImageResource("logo.gif")), true,
         KVGRAPHICTYPE_IMAGE_RESOURCE, KVCLASSID_RTObjectBody},
        {"image resource by formula",
         Bracketed(Graphic() + ImageHeader(0, 0, 0, 0, 0) + ImageResource("code", 1)), true,
         KVGRAPHICTYPE_IMAGE_FORMULA, KVCLASSID_RTObjectBody},
        {"layout records and attributes in place",
         Bracketed(Graphic() + WordRecord(0xFFFC, std::string(56, '\x01')) + ByteRecord(0xE0, "fp") +
                   ImageHeader(1, 1, 1, 1, 1) + ByteRecord(0xDF, "va") + ImageSegment("z") +
                   WordRecord(0xFF7A, std::string(22, '\0'))),
         true, KVGRAPHICTYPE_GIF, KVCLASSID_RTObjectBody},
        {"between text runs", Text("a") + Graphic() + CGM() + Text("b"), true, KVGRAPHICTYPE_PLAIN,
         KVCLASSID_CGMMetafileBody},
        {"graphic alone", Graphic(), true, KVGRAPHICTYPE_PLAIN, KVCLASSID(0)},
        {"ID name after a graphic without brackets stays beside it",
         Graphic() + CGM() + WordRecord(0xFF7A, std::string(22, '\0')), true, KVGRAPHICTYPE_PLAIN,
         KVCLASSID_CGMMetafileBody},
        {"short bitmap header stays raw", Graphic() + LongRecord(0x95, "xy"), false, KVGRAPHICTYPE_PLAIN,
         KVCLASSID(0)},
        {"short graphic record stays raw", LongRecord(0x99, "ab"), false, KVGRAPHICTYPE_PLAIN, KVCLASSID(0)},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        // Each read replaces the rich text of the row before, so graphics and bodies taken from
        // Top() must be fetched anew in every round.
        ASSERT_EQ(KVNOERROR, Read(c.records));
        // The byte comparison comes before any question about objects, so it also covers the rows
        // that stay raw records.
        EXPECT_EQ(c.records, Written());
        KVGraphic graphic = FirstGraphic(Top());
        // Works in both directions: a missing graphic fails the rows that expect one, and an
        // unexpected graphic fails the rows that should stay raw.
        ASSERT_EQ(c.graphic, !graphic.IsNull());
        if (graphic.IsNull())
            continue;
        EXPECT_EQ(c.type, graphic.GetGraphicType());
        KVGraphicBody *body = graphic.GetGraphicBody();
        if (c.picture != 0) {
            // Must stop the test when it fails, because GetChild(0) is dereferenced next.
            ASSERT_GT(body->GetChildCount(), 0u);
            EXPECT_EQ(c.picture, body->GetChild(0)->GetClassID());
        }
        // A copy writes the same records.
        KVRTObject copy;
        // The copy is taken from the graphic as read, and both are then written on their own, so a
        // record lost in copying shows up as a difference in bytes.
        ASSERT_EQ(KVNOERROR, copy.Copy(graphic));
        KVCompositeDataArray original, copied;
        ASSERT_EQ(KVNOERROR, KVGetCDRecords(body, &original));
        ASSERT_EQ(KVNOERROR, KVGetCDRecords(copy.GetRTObjectBody(), &copied));
        uint32_t a = 0, b = 0;
        const uint8_t *pa = original.GetCompositeBuffer(&a);
        const uint8_t *pb = copied.GetCompositeBuffer(&b);
        // The strings are built from pointer and length because records contain zero bytes, at
        // which a plain C string would end.
        EXPECT_EQ(std::string(reinterpret_cast<const char *>(pa), a),
                  std::string(reinterpret_cast<const char *>(pb), b));
    }
}

// A layout record is reached through its own getter on the graphic body, and a general search
// finds the graphic but does not descend into it. The bitmap and its tables are reached through
// typed getters instead.
TEST_F(GraphicReadTest, LayoutRecordsAreFoundAndSearchesStayOutside) {
    ASSERT_EQ(KVNOERROR, Read(Bracketed(Graphic() + ByteRecord(0xE0, "fp") + BitmapHeader(1, 1, 0) +
                                        BitmapSegment(1, "s") + ColorTable(1))));
    KVGraphic graphic = FirstGraphic(Top());
    ASSERT_FALSE(graphic.IsNull());
    KVGraphicBody *body = graphic.GetGraphicBody();
    KVRTObject record;
    EXPECT_EQ(KVNOERROR, body->GetFloatPositionRecord(&record));
    EXPECT_EQ(0xE0, record.GetRTObjectBody()->GetCDSignature());
    // A layout record that is absent is a warning, not an error. Only the float position was
    // stored here, so both other getters answer not found.
    EXPECT_EQ(KVWARN_NOT_FOUND, body->GetVerticalAlignRecord(&record));
    EXPECT_EQ(KVWARN_NOT_FOUND, body->GetBorderInfoRecord(&record));
    EXPECT_EQ(KVERR_NULL_POINTER_PARAMETER, body->GetBorderInfoRecord(nullptr));
    // The graphic is found; nothing inside it is.
    KVRTObject found;
    EXPECT_EQ(KVNOERROR, Top()->FindFirst(KVRTTYPE_GRAPHIC, found));
    for (KVRTTYPE type : {KVRTTYPE_BITMAP, KVRTTYPE_BITMAP_SEGMENT, KVRTTYPE_BITMAP_COLORTABLE}) {
        EXPECT_EQ(KVWARN_NOT_FOUND, Top()->FindFirst(type, found));
        // Seen from the graphic body, the bitmap is a direct child, so for that type the search
        // asks for a bitmap segment instead, which lies one level deeper.
        EXPECT_EQ(KVWARN_NOT_FOUND,
                  body->FindFirst(type == KVRTTYPE_BITMAP ? KVRTTYPE_BITMAP_SEGMENT : type, found));
    }
    KVBitmap bitmap;
    ASSERT_EQ(KVNOERROR, graphic.GetBitmap(&bitmap));
    KVBitmapColorTable colors;
    EXPECT_EQ(KVNOERROR, bitmap.GetColorTable(&colors));
    KVBitmapPatternTable patterns;
    // The header states 0 patterns and no pattern table follows. The getter then leaves the
    // caller's object null.
    EXPECT_EQ(KVWARN_NOT_FOUND, bitmap.GetPatternTable(&patterns));
    EXPECT_TRUE(patterns.IsNull());
    KVMetafile metafile;
    EXPECT_EQ(KVWARN_NOT_FOUND, graphic.GetMetafile(&metafile));
    // A null pointer is answered differently here than by the layout record getters above: object
    // not initialized instead of null pointer parameter.
    EXPECT_EQ(KVERR_OBJECT_NOT_INITIALIZED, graphic.GetBitmap(nullptr));
}

// --- Bitmaps -------------------------------------------------------------------------------------

TEST_F(GraphicReadTest, BitmapFieldsTablesAndBoundedReads) {
    // The header announces 1 segment, 256 colors and 1 pattern, and the records after it match.
    // The segment holds 9 bytes, and the color table carries 2 surplus bytes to show that they are
    // not counted.
    ASSERT_EQ(KVNOERROR, Read(Graphic() + BitmapHeader(1, 256, 1) + BitmapSegment(24, "abcdefghi") +
                              ColorTable(256, 2) + PatternTable(1) + TransparencyTable(2)));
    KVBitmap bitmap;
    ASSERT_EQ(KVNOERROR, FirstGraphic(Top()).GetBitmap(&bitmap));
    EXPECT_EQ(32u, bitmap.GetWidth());
    EXPECT_EQ(24u, bitmap.GetHeight());
    EXPECT_EQ(8u, bitmap.GetBitsPerPixel());
    EXPECT_EQ(40u, bitmap.GetDestinationWidth());
    EXPECT_EQ(30u, bitmap.GetDestinationHeight());
    EXPECT_EQ(1u, bitmap.GetSegmentCount());

    KVBitmapColorTable colors;
    ASSERT_EQ(KVNOERROR, bitmap.GetColorTable(&colors));
    EXPECT_EQ(256u, colors.GetCount()); // length 776: the two extra bytes are no entry
    // Entry 5 holds red 5 and blue 7, so a mix-up of entry or color order would give another
    // number.
    EXPECT_EQ(5, colors(5, KVBITMAPCOLORVALUE_RED));
    EXPECT_EQ(7, colors(5, KVBITMAPCOLORVALUE_BLUE));
    // A color selector outside the three known ones is not refused: it reads the red value.
    EXPECT_EQ(colors(5, KVBITMAPCOLORVALUE_RED), colors(5, KVBITMAPCOLORVALUE(3)));
    // The last valid index is 255. The call operator returns the value itself, so it can report a
    // bad index only by throwing a status.
    EXPECT_THROW(colors(256, KVBITMAPCOLORVALUE_RED), KVSTATUS);
    uint8_t bytes[3] = {};
    // Arguments are count, buffer and offset from the first entry. The 256 entries of 3 bytes make
    // 768, and 765 + 3 ends exactly there.
    EXPECT_EQ(KVNOERROR, colors.Read(3, bytes, 765));
    // 766 + 3 is 769, one past the entries. The surplus bytes stored behind them are not readable
    // either.
    EXPECT_EQ(KVERR_PARAMETER_OUT_OF_RANGE, colors.Read(3, bytes, 766));
    // Both the buffer and the range are wrong here, since 768 + 4 lies past the end. The null
    // pointer is the error reported.
    EXPECT_EQ(KVERR_NULL_POINTER_PARAMETER, colors.Read(4, nullptr, 768));
    // Reading nothing counts as a wrong parameter, not as an empty success.
    EXPECT_EQ(KVERR_INVALID_PARAMETER, colors.Read(0, bytes, 0));

    KVBitmapSegment segment = bitmap[0];
    EXPECT_EQ(24u, segment.GetScanlineCount());
    EXPECT_EQ(9u, segment.GetDataSize());
    char data[9] = {};
    // Offset 7 plus 2 bytes ends exactly at the 9 stored bytes, so the last two letters come back.
    // One byte more, as tried below, is out of range.
    EXPECT_EQ(KVNOERROR, segment.Read(2, data, 7));
    EXPECT_EQ("hi", std::string(data, 2));
    EXPECT_EQ(KVERR_PARAMETER_OUT_OF_RANGE, segment.Read(3, data, 7));
    KVBitmap parent;
    EXPECT_EQ(KVNOERROR, segment.GetBitmap(&parent));
    // The same body is expected, not an equal one: the segment leads back to the bitmap it belongs
    // to, so changes through either object meet.
    EXPECT_EQ(bitmap.GetRTObjectBody(), parent.GetRTObjectBody());

    KVBitmapPatternTable patterns;
    ASSERT_EQ(KVNOERROR, bitmap.GetPatternTable(&patterns));
    EXPECT_EQ(1u, patterns.GetCount());
    // A pattern is 8 pixels of 3 color bytes, so pixel 7 green is byte 3 * 7 + 1 = 22, which the
    // expected value reproduces.
    EXPECT_EQ(3 * 7 + 1, patterns(0, 7, KVBITMAPCOLORVALUE_GREEN));
    // Pixels run from 0 to 7, so 8 is the first refused index.
    EXPECT_THROW(patterns(0, 8, KVBITMAPCOLORVALUE_RED), KVSTATUS);
    KVBitmapTransparencyTable transparency;
    ASSERT_EQ(KVNOERROR, bitmap.GetTransparencyTable(&transparency));
    EXPECT_EQ(2u, transparency.GetCount());
    EXPECT_EQ(0x11, transparency(1, KVBITMAPCOLORVALUE_BLUE));
}

// The header counts 2 segments but only 1 is stored. An index below the count without a segment
// means a corrupted object, while an index at or above the count is the caller's mistake. Fixup
// then brings the count down to what is there.
TEST_F(GraphicReadTest, SegmentCountRepairAndIndexErrors) {
    ASSERT_EQ(KVNOERROR, Read(Graphic() + BitmapHeader(2, 0, 0) + BitmapSegment(1, "a")));
    KVGraphic graphic = FirstGraphic(Top());
    KVBitmap bitmap;
    ASSERT_EQ(KVNOERROR, graphic.GetBitmap(&bitmap));
    EXPECT_NO_THROW(bitmap[0]);
    // Try and catch are used instead of EXPECT_THROW because the value of the thrown status
    // matters, not just its type. FAIL() catches the case where nothing is thrown.
    try {
        bitmap[1];
        FAIL();
    } catch (KVSTATUS status) {
        EXPECT_EQ(KVERR_OBJECT_CORRUPTED, status);
    }
    try {
        bitmap[2];
        FAIL();
    } catch (KVSTATUS status) {
        EXPECT_EQ(KVERR_SUBSCRIPT_OUT_OF_RANGE, status);
    }
    // Starts at -1 so that the 0 expected below proves that Fixup has set it.
    int failed = -1;
    EXPECT_EQ(KVNOERROR, graphic.GetGraphicBody()->Fixup(&failed));
    EXPECT_EQ(0, failed);
    // The bitmap object was obtained before the repair and still sees the new count, as it refers
    // to the same body inside the graphic.
    EXPECT_EQ(1u, bitmap.GetSegmentCount());
}

TEST_F(GraphicReadTest, PartsAndTheirErrorsOutsideABitmap) {
    // A segment body made on its own has neither a record nor a parent, so both kinds of failure
    // can be tried on it.
    KVBitmapSegment alone(KVRTObject(new KVBitmapSegmentBody()));
    try {
        alone.GetDataSize();
        FAIL();
    } catch (KVSTATUS status) {
        EXPECT_EQ(KVERR_INVALID_RICHTEXT, status); // an empty body has no record
    }
    KVBitmap kept;
    KVBitmap before = kept;
    // Without a parent bitmap the answer is a warning, and the output object stays null.
    EXPECT_EQ(KVWARN_NOT_FOUND, alone.GetBitmap(&kept));
    EXPECT_TRUE(kept.IsNull());
    // A text run is no bitmap; a null object is.
    ASSERT_EQ(KVNOERROR, Read(Text("t")));
    KVBitmap bitmap;
    // The assignment checks the class of the body and throws before taking it, so the bitmap is
    // still null afterwards.
    EXPECT_THROW(bitmap = KVRTObject(Top()->GetChild(0)), KVSTATUS);
    EXPECT_TRUE(bitmap.IsNull());
    EXPECT_NO_THROW(bitmap = KVRTObject());
    KVBitmapColorTableBody table;
    // Two different refusals: a body of another kind is an illegal operation, while copying a body
    // onto itself is an invalid parameter.
    EXPECT_EQ(KVERR_ILLEGAL_OPERATION, table.CopyRTObject(alone.GetRTObjectBody(), KVRTCOPY_DEEP));
    EXPECT_EQ(KVERR_INVALID_PARAMETER, table.CopyRTObject(&table, KVRTCOPY_DEEP));
    EXPECT_THROW(KVBitmap().GetWidth(), KVSTATUS);
    // The missing object is reported even though the output pointer is null as well.
    EXPECT_EQ(KVERR_OBJECT_NOT_INITIALIZED, KVBitmap().GetColorTable(nullptr));
}

// A bitmap or metafile body takes a copy of a body of its own kind only:
// another picture, or any other container, is refused and the body stays.
TEST_F(GraphicReadTest, PicturesTakeCopiesOfTheirOwnKindOnly) {
    // Zeroed first, then given signature, length and a mapping mode of 8. That mode is the mark by
    // which the checks at the end recognise the header's contents.
    CDWINMETAHEADER header = {};
    header.Header.Signature = SIG_CD_WINMETAHEADER;
    header.Header.Length = ODSLength(ODS_CDWINMETAHEADER);
    header.mm = 8;
    KVWinMetafile windows(KVRTObject(new KVWinMetafileBody(header)));
    KVPMMetafile pm(KVRTObject(new KVPMMetafileBody()));
    KVCGMMetafile cgm(KVRTObject(new KVCGMMetafileBody()));
    KVBitmap bitmap(KVRTObject(new KVBitmapBody()));
    KVStylizedText run(KVString("r"));
    // The table holds plain pointers to bodies, so the objects declared above have to stay in
    // scope until the loop is done.
    const struct {
        const char *what;
        KVRTObjectBody *target;
        const KVRTObjectBody *source;
    } refused[] = {
        {"PM from Windows", pm.GetRTObjectBody(), windows.GetRTObjectBody()},
        {"CGM from Windows", cgm.GetRTObjectBody(), windows.GetRTObjectBody()},
        {"bitmap from Windows", bitmap.GetRTObjectBody(), windows.GetRTObjectBody()},
        {"Windows from a bitmap", windows.GetRTObjectBody(), bitmap.GetRTObjectBody()},
        {"Windows from a text run", windows.GetRTObjectBody(), run.GetRTObjectBody()},
        {"bitmap from a text run", bitmap.GetRTObjectBody(), run.GetRTObjectBody()},
    };
    for (const auto &c : refused) {
        SCOPED_TRACE(c.what);
        // The type is noted before the refused copy so that a target which changed its kind
        // halfway would be noticed.
        const KVRTTYPE type = c.target->GetType();
        EXPECT_EQ(KVERR_ILLEGAL_OPERATION, c.target->CopyRTObject(c.source, KVRTCOPY_DEEP));
        EXPECT_EQ(type, c.target->GetType());
    }
    // The Windows body was the target of two refused copies, from a bitmap and from a text run,
    // and its header must have come through both.
    EXPECT_EQ(8, windows.GetMappingMode());
    // The counterpart to the refusals: between two Windows bodies the copy succeeds and brings the
    // mapping mode along.
    KVWinMetafile other(KVRTObject(new KVWinMetafileBody()));
    ASSERT_EQ(KVNOERROR, other.GetRTObjectBody()->CopyRTObject(windows.GetRTObjectBody(), KVRTCOPY_DEEP));
    EXPECT_EQ(8, other.GetMappingMode());
}

// --- Metafiles -----------------------------------------------------------------------------------

TEST_F(GraphicReadTest, MetafileFieldsKindsAndSegments) {
    // The width 0xFFF6 is chosen to separate two readings of the same 16 bits: 65526 unsigned and
    // 65526 - 65536 = -10 signed. The header also claims 3 segments while 2 follow.
    ASSERT_EQ(KVNOERROR, Read(Graphic() + WinHeader(0x9F, 0xFFF6, 3, 3750) + MetaSegment(0x9B, "hello") +
                              MetaSegment(0x9B, "world!")));
    KVMetafile any;
    ASSERT_EQ(KVNOERROR, FirstGraphic(Top()).GetMetafile(&any));
    EXPECT_EQ(KVMETAFILETYPE_WIN, any.GetMetafileType());
    KVWinMetafile metafile;
    // The general metafile object accepts each kind, and assigning it to the Windows type checks
    // that the body really is one.
    metafile = any;
    EXPECT_EQ(8, metafile.GetMappingMode());
    EXPECT_EQ(-10, metafile.GetDrawingWidth());
    EXPECT_EQ(1640, metafile.GetDrawingHeight());
    // The original width is the unsigned reading of the stored value, where the drawing width is
    // the signed one.
    EXPECT_EQ(65526u, metafile.GetOriginalWidth());
    EXPECT_EQ(3750u, metafile.GetMetafileSize());
    EXPECT_EQ(3u, metafile.GetSegmentCount());
    KVWinMetafileSegment second = metafile[1];
    EXPECT_EQ(6u, second.GetDataSize());
    // Data size and segment size agree because 6 bytes are already even.
    EXPECT_EQ(6u, second.GetSegmentSize());
    char data[6] = {};
    EXPECT_EQ(KVNOERROR, second.Read(6, data, 0));
    EXPECT_EQ("world!", std::string(data, 6));
    // Offset 6 is the end of the data, so even a single byte is out of range.
    EXPECT_EQ(KVERR_PARAMETER_OUT_OF_RANGE, second.Read(1, data, 6));
    KVWinMetafile parent;
    EXPECT_EQ(KVNOERROR, second.GetMetafile(&parent));
    EXPECT_EQ(metafile.GetRTObjectBody(), parent.GetRTObjectBody());
    try {
        // Index 2 lies below the claimed count of 3 but has no segment, hence corrupted and not
        // out of range, as with bitmaps.
        metafile[2];
        FAIL();
    } catch (KVSTATUS status) {
        EXPECT_EQ(KVERR_OBJECT_CORRUPTED, status);
    }
    int failed = -1;
    ASSERT_EQ(KVNOERROR, metafile.GetWinMetafileBody()->Fixup(&failed));
    EXPECT_EQ(0, failed);
    EXPECT_EQ(2u, metafile.GetSegmentCount());
    // After the repair the count is 2, so the same index is now simply too high.
    EXPECT_THROW(metafile[2], KVSTATUS);
    // Another kind is refused by assignment and by construction alike.
    KVPMMetafile pm;
    EXPECT_THROW(pm = any, KVSTATUS);
    EXPECT_TRUE(pm.IsNull());
    // The braces matter: with parentheses the statement would declare a new variable called any
    // and construct nothing from the metafile.
    EXPECT_THROW(KVPMMetafile{any}, KVSTATUS);
}

TEST_F(GraphicReadTest, CgmAndMacintoshAnswerTheirOwnFields) {
    // Each graphic record starts a new graphic, even directly after another, so the two pictures
    // become children 0 and 1. The casts below rely on that order.
    ASSERT_EQ(KVNOERROR, Read(Graphic() + CGM() + Graphic() + MacHeader(0)));
    KVMetafile cgm, mac;
    ASSERT_EQ(KVNOERROR, KVGraphic(static_cast<KVGraphicBody *>(Top()->GetChild(0))).GetMetafile(&cgm));
    ASSERT_EQ(KVNOERROR, KVGraphic(static_cast<KVGraphicBody *>(Top()->GetChild(1))).GetMetafile(&mac));
    EXPECT_EQ(KVMETAFILETYPE_CGM, cgm.GetMetafileType());
    EXPECT_EQ(KVMETAFILETYPE_MAC, mac.GetMetafileType());
    KVCGMMetafile c;
    c = cgm;
    EXPECT_EQ(-10, c.GetDrawingWidth());
    EXPECT_EQ(9u, c.GetOriginalHeight());
    KVMacMetafile m;
    m = mac;
    EXPECT_EQ(640u, m.GetOriginalWidth());
    // No index is valid when the count is 0, not even the first.
    EXPECT_THROW(m[0], KVSTATUS); // a header that counts no segment
}

// --- Graphics the library builds -------------------------------------------------------------------

struct ImageCase {
    uint32_t length;
    // The expected number of data bytes in each segment, in order and without padding. An empty
    // list means that no segment is written at all.
    std::vector<uint16_t> dataSizes;
    bool inFile = false; // imported through a record file
};

class SetImageTest : public kvtest::SessionTest, public ::testing::WithParamInterface<ImageCase> {};

// The image is stored as a header followed by segments of at most 10240 data bytes, each padded to
// an even size. The test checks the header's totals, the sizes of each segment, and that the
// pieces joined together give the input again.
TEST_P(SetImageTest, DataIsSplitIntoEvenSegments) {
    const ImageCase &c = GetParam();
    std::string data(c.length, '\0');
    // Neighbouring bytes differ, so a lost or shifted byte shows when the pieces are compared. For
    // example, byte 37 is 259 cut to 8 bits, which is 3.
    for (uint32_t i = 0; i < c.length; ++i)
        data[i] = static_cast<char>(i * 7);
    KVGraphic graphic(new KVGraphicBody());
    if (c.inFile) {
        uint32_t at = 0;
        // The image is pulled through a callback that must fill exactly the requested count on
        // each call. The position is kept outside the callback, so successive calls continue where
        // the last one ended.
        ASSERT_EQ(KVNOERROR, graphic.GetGraphicBody()->SetImageFrom(
                                 c.length, KVGRAPHICTYPE_GIF,
                                 [&](char *buffer, uint32_t count) {
                                     std::memcpy(buffer, data.data() + at, count);
                                     at += count;
                                     return KVNOERROR;
                                 },
                                 0));
    } else {
        ASSERT_EQ(KVNOERROR, graphic.SetImage(data.data(), c.length, KVGRAPHICTYPE_GIF));
    }
    KVGraphicBody *body = graphic.GetGraphicBody();
    // Child 0 is the image header and the segments follow it. An empty image therefore still
    // leaves one child.
    ASSERT_EQ(1 + c.dataSizes.size(), body->GetChildCount());
    for (size_t i = 0; i < c.dataSizes.size(); ++i)
        EXPECT_EQ(c.inFile, body->GetChild(static_cast<uint32_t>(1 + i))->IsRecordInFile() != 0) << i;
    CDIMAGEHEADER header;
    ASSERT_EQ(KVNOERROR, body->GetChild(0)->ReadODS(ODS_CDIMAGEHEADER, &header, 0, 1));
    EXPECT_EQ(c.length, uint32_t(header.ImageDataSize));
    EXPECT_EQ(c.dataSizes.size(), size_t(header.SegCount));
    // The image's own size is not stored by this route: the header keeps a width of 0.
    EXPECT_EQ(0, int(header.Width));
    std::string stored;
    for (size_t i = 0; i < c.dataSizes.size(); ++i) {
        KVRTObjectBody *segment = body->GetChild(static_cast<uint32_t>(1 + i));
        CDIMAGESEGMENT fixed;
        ASSERT_EQ(KVNOERROR, segment->ReadODS(ODS_CDIMAGESEGMENT, &fixed, 0, 1));
        EXPECT_EQ(c.dataSizes[i], uint16_t(fixed.DataSize));
        // Adding 1 and clearing the lowest bit rounds up to even: 4097 becomes 4098, and 10240
        // stays as it is.
        EXPECT_EQ((c.dataSizes[i] + 1) & ~1, int(fixed.SegSize));
        // The fixed part of a segment record takes 10 bytes, so a piece of 4097 bytes makes a
        // record of 10 + 4098 = 4108.
        EXPECT_EQ(10u + fixed.SegSize, uint32_t(fixed.Header.Length));
        const char *record = reinterpret_cast<const char *>(segment->GetBytes());
        // Only the data bytes are collected. Including the pad byte would make the joined image
        // longer than the input.
        stored.append(record + 10, fixed.DataSize);
        if (fixed.DataSize % 2 != 0)
            EXPECT_EQ(0, record[10 + fixed.DataSize]) << "the pad byte of segment " << i;
    }
    EXPECT_EQ(data, stored);
    // Without any data the graphic counts as plain, although GIF was asked for.
    EXPECT_EQ(c.length == 0 ? KVGRAPHICTYPE_PLAIN : KVGRAPHICTYPE_GIF, graphic.GetGraphicType());
}

// The lengths sit around the limit of 10240: exactly one full segment, one byte more, and two full
// segments with a rest, as in 25000 = 2 * 10240 + 4520.
INSTANTIATE_TEST_SUITE_P(Lengths, SetImageTest,
                         ::testing::Values(ImageCase{25000, {10240, 10240, 4520}},
                                           ImageCase{10241, {10240, 1}}, ImageCase{10240, {10240}},
                                           ImageCase{0, {}},
                                           // Held in memory, and through a record file: there
                                           // each segment is read into one record buffer, its odd
                                           // last piece padded.
                                           ImageCase{10240 + 4097, {10240, 4097}},
                                           ImageCase{10240 + 4097, {10240, 4097}, true},
                                           ImageCase{25001, {10240, 10240, 4521}, true}));

// A copy of a built graphic (appending one to a rich text copies it) writes
// the same records, and a change to a segment of either leaves the other
// as it was.
TEST_F(GraphicReadTest, CopiesOfABuiltPictureAreIndependent) {
    // One byte over a full segment gives a header and two segments, the second holding a single
    // byte and its pad.
    const std::string data(10241, 'p');
    KVGraphic graphic(new KVGraphicBody());
    ASSERT_EQ(KVNOERROR, graphic.SetImage(data.data(), uint32_t(data.size()), KVGRAPHICTYPE_JPEG));
    KVRTObject copy;
    ASSERT_EQ(KVNOERROR, copy.Copy(graphic));
    // The check inside is EXPECT because ASSERT returns without a value and so cannot be used in a
    // function that returns a string.
    auto records = [](KVRTObjectBody *body) {
        KVCompositeDataArray array;
        EXPECT_EQ(KVNOERROR, KVGetCDRecords(body, &array));
        uint32_t length = 0;
        const uint8_t *p = array.GetCompositeBuffer(&length);
        return std::string(reinterpret_cast<const char *>(p), length);
    };
    const std::string before = records(graphic.GetGraphicBody());
    EXPECT_EQ(before, records(copy.GetRTObjectBody()));
    auto *copied = static_cast<KVRTBaseContainerBody *>(copy.GetRTObjectBody());
    ASSERT_EQ(3u, copied->GetChildCount());
    // Offset 10 skips the fixed part of the segment record. The copy is changed in its first
    // segment and the original in its second, so that sharing would be seen in either direction.
    ASSERT_EQ(KVNOERROR, copied->GetChild(1)->Write(3, "new", 10, 0));
    ASSERT_EQ(KVNOERROR, graphic.GetGraphicBody()->GetChild(2)->Write(1, "q", 10, 0));
    auto data3 = [](const KVRTObjectBody *segment) {
        return std::string(reinterpret_cast<const char *>(segment->GetBytes()) + 10, 3);
    };
    // The original now starts this segment with q, while the copy must still hold p.
    EXPECT_EQ('p', char(copied->GetChild(2)->GetBytes()[10]));
    EXPECT_EQ("ppp", data3(graphic.GetGraphicBody()->GetChild(1)));
    EXPECT_EQ("new", data3(copied->GetChild(1)));
    // 10 bytes of fixed part, 1 of data and 1 of padding.
    EXPECT_EQ(12u, copied->GetChild(2)->GetHeldSize()) << "an odd last piece is padded to an even record";
}

TEST_F(GraphicReadTest, SetImageRefusesBitmapsAndUnknownTypes) {
    KVGraphic graphic(new KVGraphicBody());
    EXPECT_EQ(KVERR_BMP_IMAGE_NOT_SUPPORTED, graphic.SetImage("x", 1, KVGRAPHICTYPE_BITMAP));
    EXPECT_EQ(KVERR_UNSUPPORTED_FILE_FORMAT, graphic.SetImage("x", 1, KVGRAPHICTYPE(7)));
    // Both refusals come before anything is added: no image header is left behind and the graphic
    // stays plain.
    EXPECT_EQ(0u, graphic.GetGraphicBody()->GetChildCount());
    EXPECT_EQ(KVGRAPHICTYPE_PLAIN, graphic.GetGraphicType());
}

TEST_F(GraphicReadTest, ImageResourceReferenceByNameReadsBackAsStored) {
    KVGraphic graphic(new KVGraphicBody(KVString("logo.gif"), 64, 48, KVGRAPHICTYPE_GIF));
    // GIF is only the format of the referenced image. The graphic's own type says that it is a
    // reference by name.
    EXPECT_EQ(KVGRAPHICTYPE_IMAGE_RESOURCE, graphic.GetGraphicType());
    int pixels = 0;
    EXPECT_EQ(64u, graphic.GetDestinationWidth(&pixels));
    EXPECT_EQ(1, pixels);
    EXPECT_EQ(1u, graphic.GetGraphicFormat());
    EXPECT_EQ(KVNOERROR, graphic.SetImageFormat(KVIMAGEFORMAT_JPEG));
    // The formats are not a continuous range: 2 is refused although GIF and JPEG are accepted.
    EXPECT_EQ(KVERR_INVALID_PARAMETER, graphic.SetImageFormat(KVIMAGEFORMAT(2)));
    EXPECT_EQ(KVNOERROR, graphic.SetDestinationHeight(99, 0));
    EXPECT_EQ(99u, graphic.GetDestinationHeight(&pixels));
    // The size is kept in 16 bits, so 70000 cannot be stored and is refused instead of being cut.
    EXPECT_EQ(KVERR_INVALID_PARAMETER, graphic.SetDestinationWidth(70000, 0));
    // What it writes reads back as the same reference.
    KVCompositeDataArray records;
    ASSERT_EQ(KVNOERROR, KVGetCDRecords(graphic.GetGraphicBody(), &records));
    uint32_t length = 0;
    const uint8_t *bytes = records.GetCompositeBuffer(&length);
    // Copied into a string of its own, with its length, because the bytes contain zeros and are
    // compared again after the next read.
    const std::string written(reinterpret_cast<const char *>(bytes), length);
    ASSERT_EQ(KVNOERROR, Read(written));
    EXPECT_EQ(written, Written());
    KVGraphic read = FirstGraphic(Top());
    ASSERT_FALSE(read.IsNull());
    EXPECT_EQ(KVGRAPHICTYPE_IMAGE_RESOURCE, read.GetGraphicType());
    EXPECT_EQ(99u, read.GetDestinationHeight(&pixels));
    EXPECT_NE(std::string::npos, written.find("logo.gif"));
    // 65536 is the first size that no longer fits 16 bits. A constructor has no status to return,
    // so it throws.
    EXPECT_THROW(KVGraphicBody(KVString("big"), 65536, 1, KVGRAPHICTYPE_GIF), KVSTATUS);
}

// The display size is read where it is set, for every kind of picture: in
// the image header of a reference to an image resource by name, in the
// graphic record for every other picture; written so and read back so.
TEST_F(GraphicReadTest, TheDisplaySizeIsReadWhereItIsSetForEveryKind) {
    // Every graphic record starts at 300 by 200, and the named resource has 64 by 48 in its image
    // header. The new size of 500 by 250 differs from both, so it is clear which record was
    // changed.
    const struct {
        const char *what;
        std::string records;
        KVGRAPHICTYPE type;
        bool inHeader;
    } cases[] = {
        {"gif", Graphic(300, 200, 0) + ImageHeader(1, 5, 6, 1, 1) + ImageSegment("z"), KVGRAPHICTYPE_GIF,
         false},
        {"jpeg", Graphic(300, 200, 0) + ImageHeader(2, 5, 6, 1, 1) + ImageSegment("j"), KVGRAPHICTYPE_JPEG,
         false},
        {"bitmap", Graphic(300, 200, 0) + BitmapHeader(1, 0, 0) + BitmapSegment(1, "b"), KVGRAPHICTYPE_BITMAP,
         false},
        {"metafile", Graphic(300, 200, 0) + CGM(), KVGRAPHICTYPE_PLAIN, false},
        {"resource by formula",
         Bracketed(Graphic(300, 200, 0) + ImageHeader(0, 0, 0, 0, 0) + ImageResource("code", 1)),
         KVGRAPHICTYPE_IMAGE_FORMULA, false},
        {"resource by name",
         Bracketed(Graphic(300, 200, 0) + ImageHeader(1, 64, 48, 0, 0) + ImageResource("logo.gif")),
         KVGRAPHICTYPE_IMAGE_RESOURCE, true},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        ASSERT_EQ(KVNOERROR, Read(c.records));
        KVGraphic graphic = FirstGraphic(Top());
        ASSERT_FALSE(graphic.IsNull());
        ASSERT_EQ(c.type, graphic.GetGraphicType());
        ASSERT_EQ(KVNOERROR, graphic.SetDestinationWidth(500, 1));
        ASSERT_EQ(KVNOERROR, graphic.SetDestinationHeight(250, 1));
        // Starts at a value that is neither unit, so the 1 expected below must come from the
        // getter.
        int pixels = -1;
        EXPECT_EQ(500u, graphic.GetDestinationWidth(&pixels));
        EXPECT_EQ(1, pixels);
        EXPECT_EQ(250u, graphic.GetDestinationHeight(&pixels));
        // Written where it is read: the graphic record (size at offsets 6
        // and 8, bit 0x01 of its flags byte at 25) or the image header.
        const std::string written = Written();
        // The record is found by its first six bytes, signature and length 0x1C, which is 28. The
        // explicit count of 6 is needed because the literal contains zeros.
        const size_t graphicAt = written.find(std::string("\x99\x00\x1C\x00\x00\x00", 6));
        ASSERT_NE(std::string::npos, graphicAt);
        const size_t headerAt = written.find(std::string("\x7D\x00\x1C\x00\x00\x00", 6));
        if (c.inHeader) {
            ASSERT_NE(std::string::npos, headerAt);
            EXPECT_EQ(Word(500) + Word(250), written.substr(headerAt + 8, 4));
            // The graphic record must keep its old size, otherwise the reference would carry the
            // new one in two places.
            EXPECT_EQ(Word(300) + Word(200), written.substr(graphicAt + 6, 4));
        } else {
            EXPECT_EQ(Word(500) + Word(250), written.substr(graphicAt + 6, 4));
            EXPECT_EQ(1, written[graphicAt + 25] & 0x01);
        }
        // And read back from what was written.
        ASSERT_EQ(KVNOERROR, Read(written));
        KVGraphic read = FirstGraphic(Top());
        ASSERT_FALSE(read.IsNull());
        EXPECT_EQ(500u, read.GetDestinationWidth(&pixels));
        EXPECT_EQ(250u, read.GetDestinationHeight(&pixels));
        EXPECT_EQ(1, pixels);
        // In the graphic record the unit is one for both sides.
        if (!c.inHeader) {
            // Changing the width with the other unit changes the unit of the height too. The
            // number 250 stays and is not converted.
            ASSERT_EQ(KVNOERROR, read.SetDestinationWidth(7, 0));
            EXPECT_EQ(250u, read.GetDestinationHeight(&pixels));
            EXPECT_EQ(0, pixels);
        }
        EXPECT_EQ(KVERR_INVALID_PARAMETER, read.SetDestinationHeight(65536, 1));
        // The getter returns the size itself, so a missing pointer for the unit can only be
        // reported by throwing.
        EXPECT_THROW(read.GetDestinationWidth(nullptr), KVSTATUS);
    }
    ASSERT_EQ(KVNOERROR, Read(Graphic(300, 200, 0) + ImageHeader(1, 5, 6, 1, 1) + ImageSegment("z")));
    // The format can be set on a reference to an image resource, as tested above, but not on an
    // image whose data is stored in the graphic.
    EXPECT_EQ(KVERR_UNANTICIPATED_FUNCTION_CALLED, FirstGraphic(Top()).SetImageFormat(KVIMAGEFORMAT_GIF));
}

TEST_F(GraphicReadTest, UnmatchedBracketsAreRefusedOnWriting) {
    KVGraphic graphic(new KVGraphicBody());
    CDGRAPHIC record = {};
    record.Header.Signature = SIG_CD_GRAPHIC;
    record.Header.Length = ODSLength(ODS_CDGRAPHIC);
    graphic = KVGraphic(new KVGraphicBody(record));
    // Only the begin record is set. Without its end record the graphic cannot be bracketed, and
    // writing it fails instead of producing unbalanced records.
    ASSERT_EQ(KVNOERROR, graphic.GetGraphicBody()->SetBeginRecord(uint16_t(SIG_CD_GRAPHIC)));
    KVCompositeDataArray records;
    EXPECT_EQ(KVERR_OBJECT_CORRUPTED, KVGetCDRecords(graphic.GetGraphicBody(), &records));
    // A graphic object accepts a graphic body or nothing: another body throws, and a null object
    // gives a null graphic.
    EXPECT_THROW(KVGraphic{KVRTObject(new KVBitmapBody())}, KVSTATUS);
    EXPECT_TRUE(KVGraphic{KVRTObject()}.IsNull());
}

} // namespace

namespace {
TEST_F(GraphicReadTest, ContainersInsertImageResourceReferences) {
    ASSERT_EQ(KVNOERROR, Read(Text("x")));
    KVRTContainer &top = rt_.GetRTContainer();
    KVRTObject byName, byFormula;
    // The reference is inserted into the container and also handed back through the last argument,
    // which the type checks below use.
    ASSERT_EQ(KVNOERROR, top.InsertImageResource(KVString("logo.gif"), 32, 16, nullptr, &byName));
    ASSERT_EQ(KVNOERROR, top.InsertImageResourceFormula(KVFormula("\"a.gif\""), nullptr, &byFormula));
    EXPECT_EQ(KVGRAPHICTYPE_IMAGE_RESOURCE, KVGraphic(byName).GetGraphicType());
    EXPECT_EQ(KVGRAPHICTYPE_IMAGE_FORMULA, KVGraphic(byFormula).GetGraphicType());
    // The null container is what is reported. A null output pointer is passed here too.
    EXPECT_EQ(KVERR_OBJECT_NOT_INITIALIZED,
              KVRTContainer().InsertImageResource(KVString("a"), 1, 1, nullptr, nullptr));
    // Read back: the same kinds in the same order.
    const std::string written = Written();
    ASSERT_EQ(KVNOERROR, Read(written));
    EXPECT_EQ(written, Written());
    std::vector<KVGRAPHICTYPE> types;
    // The container also holds the text run, so the types are collected from the graphics alone,
    // in the order in which they stand.
    for (uint32_t i = 0; i < Top()->GetChildCount(); ++i)
        if (Top()->GetChild(i)->GetClassID() == KVCLASSID_GraphicBody)
            types.push_back(static_cast<KVGraphicBody *>(Top()->GetChild(i))->GetGraphicType());
    // The outer parentheses keep the comma inside the braces from splitting the macro's arguments.
    EXPECT_EQ((std::vector<KVGRAPHICTYPE>{KVGRAPHICTYPE_IMAGE_RESOURCE, KVGRAPHICTYPE_IMAGE_FORMULA}), types);
}
} // namespace

namespace {

// Gives an empty string where an event has no script, so kept and dropped events can be compared
// in the same way.
std::string ScriptText(const KVJavaScript &script, uint32_t event) {
    const KVString text = script.GetScript(static_cast<KVJSEVENT>(event));
    return text.IsNull() ? std::string() : std::string(text.GetTextPtr(), text.GetByteCount());
}

// A graphic's event scripts: the events it runs are kept (and written, and
// read back from what was written), others are left out with a warning,
// and the graphic gets the begin and end records that bracket them.
TEST_F(GraphicReadTest, EventScriptsAreKeptWrittenAndReadBack) {
    struct Case {
        const char *what;
        std::vector<uint32_t> events;
        KVSTATUS answer;
        std::vector<uint32_t> kept;
    };
    // The last row mixes both sorts: 0 and 9 are kept and only 10 is dropped, so one unsupported
    // event does not cost the others their scripts.
    const Case cases[] = {
        {"events 3 and 19", {3, 19}, KVNOERROR, {3, 19}},
        {"event 12 only", {12}, KVWARN_UNSUPPORTED_EVENT, {}},
        {"events 0, 9 and 10", {0, 9, 10}, KVWARN_UNSUPPORTED_EVENT, {0, 9}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        ASSERT_EQ(KVNOERROR, Read(Text("x")));
        KVGraphic graphic(KVFormula("\"a.gif\""));
        KVJavaScript script;
        // Each script names its own event, such as f3() for event 3, so a script stored under the
        // wrong event would be seen.
        for (uint32_t e : c.events)
            ASSERT_EQ(KVNOERROR, script.SetScript(KVString(("f" + std::to_string(e) + "()").c_str()),
                                                  static_cast<KVJSEVENT>(e)));
        // The unsupported event is answered with a warning, and the supported scripts have been
        // set all the same.
        EXPECT_EQ(c.answer, graphic.SetJavaScript(script));
        // The brackets are expected even for event 12 alone, where no script is kept.
        EXPECT_NE(nullptr, graphic.GetGraphicBody()->GetBeginRecord());
        EXPECT_NE(nullptr, graphic.GetGraphicBody()->GetEndRecord());
        ASSERT_EQ(KVNOERROR, rt_.GetRTContainer().Append(graphic, nullptr));
        // Read back from the records written.
        const std::string written = Written();
        ASSERT_EQ(KVNOERROR, Read(written));
        KVGraphic back = FirstGraphic(Top());
        ASSERT_FALSE(back.IsNull());
        EXPECT_EQ(KVGRAPHICTYPE_IMAGE_FORMULA, back.GetGraphicType());
        KVJavaScript read;
        // When no script was kept, the graphic reads back without scripts and the getter answers
        // not found, not an empty success.
        EXPECT_EQ(c.kept.empty() ? KVWARN_NOT_FOUND : KVNOERROR, back.GetJavaScript(&read));
        // The range reaches past 19, the highest event used, so dropped events and events never
        // set are checked to be empty as well.
        for (uint32_t e = 0; e <= 20; ++e) {
            const bool kept = std::find(c.kept.begin(), c.kept.end(), e) != c.kept.end();
            EXPECT_EQ(kept ? "f" + std::to_string(e) + "()" : std::string(), ScriptText(read, e)) << e;
        }
        // Fetching the scripts must not alter the graphic: it still writes the same records.
        EXPECT_EQ(written, Written());
        // A null value takes the scripts away again.
        ASSERT_EQ(KVNOERROR, back.SetJavaScript(KVJavaScript()));
        EXPECT_EQ(KVWARN_NOT_FOUND, back.GetJavaScript(&read));
        // In the rows with kept scripts this object was filled before, so not found must also
        // clear it.
        EXPECT_TRUE(read.IsNull());
    }
    KVGraphic graphic(KVFormula("\"a.gif\""));
    EXPECT_EQ(KVERR_NULL_POINTER_PARAMETER, graphic.GetJavaScript(nullptr));
    KVGraphic none;
    KVJavaScript script;
    // A null graphic throws, while a null output pointer on a real graphic is answered with a
    // status.
    EXPECT_THROW(none.GetJavaScript(&script), KVSTATUS);
}

} // namespace

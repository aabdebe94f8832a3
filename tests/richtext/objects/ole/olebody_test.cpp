// OLE object elements made by the library: the begin record of a new
// element, its default picture, the flag, type, format and data-string
// setters, and the checks on stored and new lengths.
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "kvapi/richtext/model/kvcdrec.h"
#include "kvapi/richtext/objects/kvbitmap.h"
#include "kvapi/richtext/objects/kvmetafl.h"
#include "kvapi/richtext/objects/kvrtoleo.h"
#include "kvdbtest.h"
#include "kvtest.h"
#include "olerecords.h"

namespace {

using namespace oletest;

// Works on OLE elements in memory. Over wraps bytes a test has laid out itself, New goes through
// the library's constructor, and Written and Record then give the two views the tests compare: the
// whole record stream and the begin record alone.
class OleBodyTest : public kvtest::SessionTest {
protected:
    // What an object writes, records only.
    static std::string Written(KVRTObjectBody *body) {
        // The buffer belongs to this local array, so the bytes are copied into the string before
        // it goes out of scope. A null buffer gives an empty string.
        KVCompositeDataArray records;
        EXPECT_EQ(KVNOERROR, KVGetCDRecords(body, &records));
        uint32_t length = 0;
        const uint8_t *bytes = records.GetCompositeBuffer(&length);
        return bytes == nullptr ? std::string() : std::string(reinterpret_cast<const char *>(bytes), length);
    }
    static std::string Record(const KVRTObjectBody *body) {
        return std::string(reinterpret_cast<const char *>(body->GetBytes()), body->GetRecordSize());
    }
    // Copying with memcpy avoids an unaligned read. There is no bounds check, so the caller must
    // know that two bytes exist at this offset; D needs four.
    static uint16_t W(const std::string &bytes, size_t at) {
        uint16_t v;
        std::memcpy(&v, bytes.data() + at, 2);
        return v;
    }
    static uint32_t D(const std::string &bytes, size_t at) {
        uint32_t v;
        std::memcpy(&v, bytes.data() + at, 4);
        return v;
    }
    // An element over a stored begin record (the reader's form).
    static KVRTOLEObject Over(const std::string &begin) {
        // The body gets shared ownership of the bytes, an offset of 0 and the length from the
        // record's own second word. It has a begin record and nothing else: no picture and no end
        // record.
        auto value = std::make_shared<std::vector<uint8_t>>(begin.begin(), begin.end());
        return KVRTOLEObject(new KVRTOLEObjectBody(0xFFA7, value, 0, W(begin, 2)));
    }
    // A new element with a given attachment name (the note is not asked).
    static KVRTOLEObject New(KVOLECLIPBOARDFORMAT format, const char *className = "Sheet") {
        // Giving the name here lets the tests pass a null note.
        KVString name("obj.ole");
        return KVRTOLEObject(KVNote(), format, KVString(className), &name);
    }
};

TEST_F(OleBodyTest, ANewElementHasVersionTwoFlagsOneAndFormatNine) {
    KVRTOLEObject element = New(static_cast<KVOLECLIPBOARDFORMAT>(1));
    const std::string begin = Record(element.GetRTOLEObjectBody());
    EXPECT_EQ(0xFFA7u, W(begin, 0));
    // The fixed part is 18 bytes, then come "obj.ole" with 7 and "Sheet" with 5, which makes 30.
    EXPECT_EQ(18u + 7 + 5, W(begin, 2));
    EXPECT_EQ(2u, W(begin, 4));
    EXPECT_EQ(1u, D(begin, 6));
    // The constructor was given format 1, yet the record holds 9: the argument is checked but not
    // stored. SetOLEClipboardFormat, tried at the end of this test, does store its value.
    EXPECT_EQ(9u, W(begin, 10));
    EXPECT_EQ(0u, W(begin, 16)); // no third string
    // The strings stand back to back without terminators, so the length words in the fixed part
    // are what separates them.
    EXPECT_EQ("obj.oleSheet", begin.substr(18));
    EXPECT_EQ("obj.ole", kvtest::Str(element.GetAttachmentName()));
    EXPECT_EQ("Sheet", kvtest::Str(element.GetOLEClassName()));
    EXPECT_EQ(KVOLEOBJECTTYPE_1, element.GetOLEObjectType());
    EXPECT_EQ(0, element.GetNewObjectFlag() + element.GetPastedFlag() + element.GetSaveWhenChangedFlag() +
                     element.GetNoVisualizeFlag());
    EXPECT_EQ(229u, element.GetClassID());
    EXPECT_EQ(230u, element.GetRTOLEObjectBody()->GetClassID());
    EXPECT_EQ(3u, element.GetRTOLEObjectBody()->GetReadingState());
    // Written: brackets, begin record, empty text, picture, empty text, end.
    const std::string out = Written(element.GetRTOLEObjectBody());
    // GetSize has to agree with what is really written, brackets and nested records included.
    EXPECT_EQ(element.GetRTOLEObjectBody()->GetSize(), out.size());
    EXPECT_EQ(rttest::Bracket(0xDD, 0xFFA7), out.substr(0, 6));
    EXPECT_EQ(begin, out.substr(6, begin.size()));
    // The last 14 bytes are the 8 of the end record and the 6 of the closing bracket.
    EXPECT_EQ(OleEnd() + rttest::Bracket(0xDE, 0xFFA7), out.substr(out.size() - 14));
    // Format 9 and the formats 1 to 4 are taken; others are refused.
    EXPECT_EQ(9u, New(KVRTOLE_NEW_FORMAT).GetOLEClipboardFormat());
    // A constructor has no status to return, so a refusal arrives as a thrown KVSTATUS.
    // ADD_FAILURE is reached when nothing was thrown.
    try {
        New(static_cast<KVOLECLIPBOARDFORMAT>(5));
        ADD_FAILURE() << "format 5 accepted";
    } catch (KVSTATUS status) {
        EXPECT_EQ(KVERR_INVALID_PARAMETER, status);
    }
    try {
        // The format is a valid one here, which leaves the null name pointer as the reason for the
        // refusal.
        KVRTOLEObject(KVNote(), KVRTOLE_NEW_FORMAT, KVString("C"), nullptr);
        ADD_FAILURE() << "null name accepted";
    } catch (KVSTATUS status) {
        EXPECT_EQ(KVERR_NULL_POINTER_PARAMETER, status);
    }
    // The setter reports the same refusal as a returned status instead of throwing it.
    EXPECT_EQ(KVERR_INVALID_PARAMETER, element.SetOLEClipboardFormat(static_cast<KVOLECLIPBOARDFORMAT>(5)));
    ASSERT_EQ(KVNOERROR, element.SetOLEClipboardFormat(static_cast<KVOLECLIPBOARDFORMAT>(4)));
    EXPECT_EQ(4u, element.GetOLEClipboardFormat());
}

// The default picture is a graphic like any other: its metafile and its
// bitmap answer through their handles, as they do once saved and read back,
// and it writes the records of the exported data objects.
TEST_F(OleBodyTest, TheDefaultPictureHoldsAMetafileAndABitmapOfTheGivenSizes) {
    KVRTOLEObject element = New(KVRTOLE_NEW_FORMAT);
    KVGraphic picture;
    ASSERT_EQ(KVNOERROR, element.GetGraphic(&picture));
    ASSERT_FALSE(picture.IsNull());
    EXPECT_EQ(KVGRAPHICTYPE_BITMAP, picture.GetGraphicType());
    // Starts at -1 so that the 0 expected below must have been written by the getters.
    int pixels = -1;
    EXPECT_EQ(1650u, picture.GetDestinationWidth(&pixels));
    EXPECT_EQ(930u, picture.GetDestinationHeight(&pixels));
    EXPECT_EQ(0, pixels);
    EXPECT_EQ(1u, picture.GetGraphicFormat());
    // The metafile: one segment of 3750 bytes.
    KVMetafile metafile;
    ASSERT_EQ(KVNOERROR, picture.GetMetafile(&metafile));
    KVWinMetafile windows(metafile);
    EXPECT_EQ(8, windows.GetMappingMode());
    EXPECT_EQ(3750u, windows.GetMetafileSize());
    ASSERT_EQ(1u, windows.GetSegmentCount());
    EXPECT_EQ(3750u, windows[0].GetDataSize());
    // The bitmap: 110 by 62, 8 bits, two segments of 50 and 12 lines,
    // 256 colours, 4 patterns.
    KVBitmap bitmap;
    ASSERT_EQ(KVNOERROR, picture.GetBitmap(&bitmap));
    EXPECT_EQ(110u, bitmap.GetWidth());
    EXPECT_EQ(62u, bitmap.GetHeight());
    EXPECT_EQ(8u, bitmap.GetBitsPerPixel());
    ASSERT_EQ(2u, bitmap.GetSegmentCount());
    // The two segments share out the bitmap's 62 lines as 50 and 12. Their data is far shorter
    // than the raw rows, which would take 110 * 50 = 5500 bytes for the first, so the sizes cannot
    // be worked out from the dimensions.
    EXPECT_EQ(50u, bitmap[0].GetScanlineCount());
    EXPECT_EQ(1107u, bitmap[0].GetDataSize());
    EXPECT_EQ(12u, bitmap[1].GetScanlineCount());
    EXPECT_EQ(60u, bitmap[1].GetDataSize());
    KVBitmapColorTable colours;
    ASSERT_EQ(KVNOERROR, bitmap.GetColorTable(&colours));
    ASSERT_EQ(256u, colours.GetCount());
    // Packs one entry as 0xRRGGBB, so 0x402000 means red 0x40, green 0x20 and blue 0.
    auto colour = [&](unsigned long i) {
        return (uint32_t(colours(i, KVBITMAPCOLORVALUE_RED)) << 16) |
               (uint32_t(colours(i, KVBITMAPCOLORVALUE_GREEN)) << 8) | colours(i, KVBITMAPCOLORVALUE_BLUE);
    };
    EXPECT_EQ(0x402000u, colour(10));
    EXPECT_EQ(0x000040u, colour(64));
    EXPECT_EQ(0xA0C0C0u, colour(245));
    EXPECT_EQ(0xFFFFFFu, colour(255));
    KVBitmapPatternTable patterns;
    ASSERT_EQ(KVNOERROR, bitmap.GetPatternTable(&patterns));
    EXPECT_EQ(4u, patterns.GetCount());
    // Written: the exported data objects in order (the odd segment with its
    // pad byte).
    std::string exported;
    // The length of each object is read from the four bytes after its signature and rounded up to
    // even, because a record of odd length is followed by a pad byte that its length does not
    // count.
    for (const auto *bytes :
         {&KVRTOLEObjectGraphic[0], &KVRTOLEObjectWinMetaHeader[0], &KVRTOLEObjectWinMetaSegment[0],
          &KVRTOLEObjectBitmapHeader[0], &KVRTOLEObjectBitmapSegment1[0], &KVRTOLEObjectBitmapSegment2[0],
          &KVRTOLEObjectColorTable[0], &KVRTOLEObjectPatternTable[0]})
        exported += std::string(reinterpret_cast<const char *>(bytes),
                                (D(std::string(reinterpret_cast<const char *>(bytes), 6), 2) + 1) & ~1u);
    EXPECT_EQ(exported, Written(picture.GetRTObjectBody()));
    // The metafile header counts its size in bytes, its segment in 16-bit
    // words.
    EXPECT_EQ(3750u, D(exported, 28 + 16));
    // The segment record starts at 28 + 22 = 50, its data 10 bytes later, and the Windows metafile
    // header keeps its size 6 bytes into that data. 3750 bytes are 1875 words.
    EXPECT_EQ(3750u / 2, D(exported, 28 + 22 + 10 + 6));
    // The first segment is 18 bytes of header and 1107 of data, 1125 in all, so index 1125 is the
    // pad byte. The exported array must contain it, since the loop above reads 1126 bytes.
    EXPECT_EQ(0, KVRTOLEObjectBitmapSegment1[1125]);
}

TEST_F(OleBodyTest, TheObjectTypeAndFlagSettersChangeTheirBitsOnly) {
    // The upper four bits start out set so that a type setter that disturbs them is noticed. The
    // type lies in the lower four: 0xF1 becomes 0xF6 for type 2 and 0xFA for type 3.
    KVRTOLEObject element = Over(OleBegin("a", "C", "", 0xF1));
    ASSERT_EQ(KVNOERROR, element.SetOLEObjectType(KVOLEOBJECTTYPE_2));
    EXPECT_EQ(0xF6u, element.GetRTOLEObjectBody()->GetFlags());
    EXPECT_EQ(KVOLEOBJECTTYPE_2, element.GetOLEObjectType());
    ASSERT_EQ(KVNOERROR, element.SetOLEObjectType(KVOLEOBJECTTYPE_3));
    EXPECT_EQ(0xFAu, element.GetRTOLEObjectBody()->GetFlags());
    EXPECT_EQ(KVERR_INVALID_PARAMETER, element.SetOLEObjectType(static_cast<KVOLEOBJECTTYPE>(4)));
    EXPECT_EQ(0xFAu, element.GetRTOLEObjectBody()->GetFlags());
    ASSERT_EQ(KVNOERROR, element.SetPastedFlag(0));
    ASSERT_EQ(KVNOERROR, element.SetNoVisualizeFlag(0));
    // Clearing the two flags takes 0x80 and 0x20 away, 0xFA to 0x5A, and leaves the type bits 0xA
    // alone.
    EXPECT_EQ(0x5Au, element.GetRTOLEObjectBody()->GetFlags());
    // Bit 0x2 occurs in both type 2 (0x6) and type 3 (0xA), so by itself it names no type.
    EXPECT_EQ(KVOLEOBJECTTYPE_NONE, Over(OleBegin("a", "C", "", 0x2)).GetOLEObjectType());
    EXPECT_EQ(KVOLEOBJECTTYPE_NONE, Over(OleBegin("a", "C", "", 0x0)).GetOLEObjectType());
}

TEST_F(OleBodyTest, ANewClassNameKeepsTheOtherStringsAndTheBytesBehindThem) {
    KVRTOLEObject element = Over(OleBegin("att", "Old", "third", 1, 3, "TAIL"));
    // Taken before the setter runs, as the record's length changes with the new name.
    const uint16_t before = W(Record(element.GetRTOLEObjectBody()), 2);
    ASSERT_EQ(KVNOERROR, element.SetOLEClassName(KVString("A.Longer.Name")));
    const std::string after = Record(element.GetRTOLEObjectBody());
    // The new name has 13 characters and the old one 3, so the record grows by 10 and everything
    // behind the name moves by as much.
    EXPECT_EQ(before + 10u, W(after, 2));
    EXPECT_EQ("attA.Longer.NamethirdTAIL", after.substr(18, W(after, 2) - 18));
    EXPECT_EQ("att", kvtest::Str(element.GetAttachmentName()));
    EXPECT_EQ(3u, element.GetOLEClipboardFormat());
}

TEST_F(OleBodyTest, OverlongStringsAreRefusedBeforeAnythingIsWritten) {
    KVRTOLEObject element = Over(OleBegin("att", "Old"));
    const std::string stored = Record(element.GetRTOLEObjectBody());
    // The name fits a length word by itself, but 18 + 3 + 65530 = 65551 is more than the record's
    // 16-bit length can hold.
    EXPECT_EQ(KVERR_INVALID_PARAMETER, element.SetOLEClassName(KVString(std::string(65530, 'c').c_str())));
    // Here one string is already too long for its own length word; cut to 16 bits, 70000 would
    // become 4464.
    EXPECT_EQ(KVERR_INVALID_PARAMETER,
              element.GetRTOLEObjectBody()->WriteDataStrings("att", std::string(70000, 'c'), ""));
    // Each of these strings fits its length word and just their sum is too large, so checking them
    // one at a time would not be enough.
    EXPECT_EQ(KVERR_INVALID_PARAMETER, element.GetRTOLEObjectBody()->WriteDataStrings(
                                           std::string(40000, 'a'), std::string(30000, 'b'), ""));
    EXPECT_EQ(stored, Record(element.GetRTOLEObjectBody()));
    // The largest record that fits is written.
    ASSERT_EQ(KVNOERROR,
              element.GetRTOLEObjectBody()->WriteDataStrings("att", std::string(65535 - 18 - 3, 'x'), ""));
    EXPECT_EQ(65535u, W(Record(element.GetRTOLEObjectBody()), 2));
}

TEST_F(OleBodyTest, StoredLengthsThatDoNotFitTheRecordAreInvalidRichText) {
    // Both length words match the bytes supplied; it is the string lengths that overrun. The first
    // record has 2 bytes behind its fixed 18 but claims a string of 500. The second has none left
    // but claims 9 and 0xFFFF.
    const std::string cases[] = {
        // string lengths past the record length
        Word(0xFFA7) + Word(20) + Word(2) + DWord(1) + Word(3) + Word(500) + Word(0) + Word(0) + "ab",
        // a record length past the bytes held
        Word(0xFFA7) + Word(18) + Word(2) + DWord(1) + Word(3) + Word(0) + Word(9) + Word(0xFFFF),
    };
    for (const std::string &begin : cases) {
        auto value = std::make_shared<std::vector<uint8_t>>(begin.begin(), begin.end());
        KVRTOLEObject element(new KVRTOLEObjectBody(0xFFA7, value, 0, static_cast<uint32_t>(begin.size())));
        try {
            // In the second record the attachment name has length 0 and would fit, so this expects
            // the getter to check the other strings' lengths as well as its own.
            element.GetAttachmentName();
            ADD_FAILURE() << "read past the record";
        } catch (KVSTATUS status) {
            EXPECT_EQ(KVERR_INVALID_RICHTEXT, status);
        }
        // The same fault comes back from a setter as a status, where the getter throws it.
        EXPECT_EQ(KVERR_INVALID_RICHTEXT, element.SetOLEClassName(KVString("C")));
    }
    // A record shorter than the fixed part.
    const std::string shortRecord = Word(0xFFA7) + Word(8) + Word(2) + Word(0);
    auto value = std::make_shared<std::vector<uint8_t>>(shortRecord.begin(), shortRecord.end());
    KVRTOLEObject element(new KVRTOLEObjectBody(0xFFA7, value, 0, 8));
    EXPECT_THROW(element.GetRTOLEObjectBody()->GetFlags(), KVSTATUS);
    EXPECT_EQ(KVERR_INVALID_RICHTEXT, element.SetPastedFlag(1));
}

TEST_F(OleBodyTest, HtmlAttributesAreWrittenAheadOfTheBeginRecordAndCounted) {
    KVRTOLEObject element = New(KVRTOLE_NEW_FORMAT);
    KVHTMLTags tags;
    tags.SetIdTag(KVString("chart"));
    ASSERT_EQ(KVNOERROR, element.GetRTOLEObjectBody()->SetHTMLTags(tags, 0xFF7A));
    const std::string out = Written(element.GetRTOLEObjectBody());
    EXPECT_EQ(element.GetRTOLEObjectBody()->GetSize(), out.size());
    const std::string begin = Record(element.GetRTOLEObjectBody());
    // Offset 6 is just behind the opening bracket, so the attribute record is the first one inside
    // the group.
    EXPECT_EQ(0xFF7Au, W(out, 6));
    // Needed for the comparison that follows: were the begin record absent, find would return npos
    // and the order check would still pass.
    EXPECT_NE(std::string::npos, out.find(begin));
    EXPECT_LT(out.find(std::string("chart")), out.find(begin));
}

TEST_F(OleBodyTest, AnElementMissingAPartIsNotWritten) {
    // Over supplies the begin record alone, so writing has to fail with a status and not produce a
    // partial element.
    KVRTOLEObject element = Over(OleBegin("a", "C"));
    KVCompositeDataArray records;
    EXPECT_EQ(KVERR_OBJECT_NOT_INITIALIZED, KVGetCDRecords(element.GetRTOLEObjectBody(), &records));
}

TEST_F(OleBodyTest, HandlesTestTheTypeOfWhatTheyAreGiven) {
    KVRTOLEObject element = New(KVRTOLE_NEW_FORMAT);
    KVStylizedText run(KVString("x"));
    KVRTOLEObject other;
    EXPECT_THROW(other = KVRTObject(run), KVSTATUS);
    // Assigning through the base handle shares the body instead of copying it, as the equal
    // pointers show.
    other = KVRTObject(element);
    EXPECT_EQ(element.GetRTOLEObjectBody(), other.GetRTOLEObjectBody());
    KVRTOLEObjectEnd end(1);
    EXPECT_EQ(87u, end.GetType());
    EXPECT_EQ(231u, end.GetClassID());
    EXPECT_EQ(232u, end.GetOLEObjectEndBody()->GetClassID());
    EXPECT_EQ(OleEnd(), Record(end.GetRTObjectBody()));
    KVRTOLEObjectEnd none;
    EXPECT_THROW(none = KVRTObject(run), KVSTATUS);
    EXPECT_THROW(none.GetOLEObjectEndBody(), KVSTATUS);
    EXPECT_THROW(KVRTOLEObject().GetAttachmentName(), KVSTATUS);
    EXPECT_EQ(KVERR_OBJECT_MISMATCH,
              end.GetRTObjectBody()->CopyRTObject(run.GetRTObjectBody(), KVRTCOPY_DEEP));
    EXPECT_EQ(KVERR_OBJECT_MISMATCH,
              element.GetRTOLEObjectBody()->CopyRTObject(run.GetRTObjectBody(), KVRTCOPY_DEEP));
    // Copying an element onto itself has its own status, apart from the mismatch reported for a
    // body of another kind.
    EXPECT_EQ(KVERR_INVALID_PARAMETER,
              element.GetRTOLEObjectBody()->CopyRTObject(element.GetRTObjectBody(), KVRTCOPY_DEEP));
    // A picture set through the handle is a copy of the one given.
    KVRTOLEObject second = New(KVRTOLE_NEW_FORMAT);
    KVGraphic given, held;
    ASSERT_EQ(KVNOERROR, second.GetGraphic(&given));
    ASSERT_EQ(KVNOERROR, element.SetGraphic(given));
    ASSERT_EQ(KVNOERROR, element.GetGraphic(&held));
    EXPECT_NE(given.GetRTObjectBody(), held.GetRTObjectBody());
    // The copy's index range runs from the minimum to the maximum value, whatever element its
    // source came from.
    EXPECT_EQ(KVRT_MIN_INDEX_VALUE, held.GetRTObjectBody()->GetIndexValue());
    EXPECT_EQ(KVRT_MAX_INDEX_VALUE, held.GetRTObjectBody()->GetEndIndexValue());
    // Both elements were made with the same arguments, so replacing one picture with a copy of the
    // other's must leave equal streams.
    EXPECT_EQ(Written(second.GetRTOLEObjectBody()), Written(element.GetRTOLEObjectBody()));
    // Searches find nothing inside an element.
    KVRTObject found;
    EXPECT_EQ(KVWARN_NOT_FOUND, element.GetRTOLEObjectBody()->FindFirst(7, found));
    EXPECT_EQ(0, element.GetRTOLEObjectBody()->IsInsertableType(7));
}

TEST_F(OleBodyTest, AFreeElementIsCopiedWhole) {
    // The copy of an element outside any rich text copies every record: it
    // has no note object to carry along, which is no failure.
    KVRTOLEObject element = New(KVRTOLE_NEW_FORMAT, "Copied");
    KVRTObject copy;
    ASSERT_EQ(KVNOERROR, copy.Copy(element));
    KVRTOLEObject copied(copy);
    EXPECT_EQ("Copied", kvtest::Str(copied.GetOLEClassName()));
    EXPECT_EQ(Written(element.GetRTOLEObjectBody()), Written(copied.GetRTOLEObjectBody()));
    KVOLEObject object;
    // Not found is a warning here: the element exists and was copied, but there is no object to
    // hand over.
    EXPECT_EQ(KVWARN_NOT_FOUND, copied.GetOLEObject(&object));
    // A warning, never thrown.
    KVSetThrowAllErrorsGlobal(1);
    // EXPECT and not ASSERT, so that a mismatch still reaches the line that switches the setting
    // back. It is global, and left on it would make later calls throw.
    EXPECT_EQ(KVWARN_NOT_FOUND, copied.GetOLEObject(&object));
    KVSetThrowAllErrorsGlobal(0);
    // Checked after the setting is off again, so the error for a null pointer is returned.
    EXPECT_EQ(KVERR_ARGUMENT_CANNOT_BE_NULL, copied.GetOLEObject(nullptr));
}

} // namespace

// Font styles: FONTID packing, attribute conversion, faces from names and
// tables, masks; font tables held in memory: adding, inserting, deleting,
// lookups and the value written.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "kvapi/richtext/format/font.h"
#include "kvapi/richtext/model/kvrtelem.h"
#include "kvtest.h"

namespace {

using kvtest::ThrownBy;

// Font styles and font tables are checked together because a style's face ID often has meaning
// only through a table. A style packs face, attributes, colour index and point size into one
// 32-bit FONTID, lowest byte first. A table gives its faces IDs from 5 up, and a style resolves
// its ID to a name through the table it was built with. Most steps depend on the state left by
// earlier ones, so their order matters. Failures come back as a status where the method returns
// one, and are caught with ThrownBy where it throws.
class FontStyleTest : public kvtest::SessionTest {};
class FontTableTest : public kvtest::SessionTest {};

// The record is zeroed first and at most 31 characters are copied, so the name stays terminated
// even when strncpy writes no null itself.
CDFACE Face(uint8_t id, uint8_t family, const char *name) {
    CDFACE face{};
    face.Face = id;
    face.Family = family;
    std::strncpy(face.Name, name, sizeof face.Name - 1);
    return face;
}

TEST_F(FontStyleTest, DefaultFontID) {
    KVFontStyle style(KVDEFAULTFONTID, static_cast<const KVFontTable *>(nullptr));
    EXPECT_EQ(1, style.GetFaceID());
    EXPECT_STREQ("Default Sans Serif", style.GetFaceName().GetTextPtr());
    EXPECT_EQ(0x20, style.GetFamily());
    EXPECT_EQ(2, style.GetPitch());
    EXPECT_EQ(10u, style.GetPointSize());
    EXPECT_EQ(0, style.GetAttributes());
    EXPECT_TRUE(style.GetColor() == KVColor(static_cast<uint16_t>(0)));
    CDFACE face{};
    EXPECT_EQ(KVNOERROR, style.GetCDFace(&face));
    EXPECT_EQ(1, face.Face);
    // The family byte of a face record joins both parts: family 0x20 and pitch 2 give 0x22.
    EXPECT_EQ(0x22, face.Family);
    EXPECT_STREQ("Default Sans Serif", face.Name);
    // Face 3 does not exist.
    EXPECT_EQ(KVNOERROR, style.SetFaceID(3));
    // SetFaceID stores 3 without complaint, and only resolving it fails: GetFaceName throws, while
    // GetCDFace returns the status.
    EXPECT_EQ(KVERR_INVALID_PARAMETER, ThrownBy([&] { style.GetFaceName(); }));
    EXPECT_EQ(KVERR_INVALID_PARAMETER, style.GetCDFace(&face));
}

TEST_F(FontStyleTest, AttributeWordAndByte) {
    KVFontStyle style;
    // The handle starts without a body, and the setter creates one. Reading from such a handle
    // first would throw, as the test of empty handles shows.
    EXPECT_EQ(KVNOERROR, style.SetAttributes(KVSETFONTSTYLEFLAGS_BOLD | KVSETFONTSTYLEFLAGS_EMBOSS));
    // The word and the byte differ in layout: emboss is 0x0100 in the word but 0x90 in the byte,
    // so with bold 0x0101 is stored as 0x91.
    EXPECT_EQ(0x91u, (style.GetFontID() >> 8) & 0xFF);
    EXPECT_EQ(0x0101, style.GetAttributes());
    EXPECT_EQ(KVERR_INVALID_PARAMETER,
              style.SetAttributes(KVSETFONTSTYLEFLAGS_SUPERSCRIPT | KVSETFONTSTYLEFLAGS_SUBSCRIPT));
    EXPECT_EQ(0x0101, style.GetAttributes());
    // The conversion is not symmetric. The word 0x0040 is accepted but leaves the byte 0, while
    // the byte 0x40 in the cases below does give the word 0x0040.
    EXPECT_EQ(KVNOERROR, style.SetAttributes(0x0040));
    EXPECT_EQ(0u, (style.GetFontID() >> 8) & 0xFF);

    KVFontStyleBody *body = style.GetFontStyleBody();
    struct Case {
        uint8_t byte;
        uint16_t word;
    } cases[] = {
        {0xB0, KVSETFONTSTYLEFLAGS_EXTRUDE}, {0x40, 0x0040}, {0x93, 0x0103}, {0x81, 0x0081}, {0x25, 0x0025}};
    for (const Case &c : cases)
        EXPECT_EQ(c.word, body->ConvertFontIDToAttributes(c.byte)) << int(c.byte);
    // Validity is stricter than conversion: 0xB0 was converted to extrude just above, yet it is
    // not a valid byte, as it contains the refused pair 0x30.
    EXPECT_FALSE(body->IsValidAttributes(static_cast<uint8_t>(0xB0)));
    EXPECT_FALSE(body->IsValidAttributes(static_cast<uint8_t>(0x30)));
    EXPECT_TRUE(body->IsValidAttributes(static_cast<uint8_t>(0xA0)));
}

TEST_F(FontStyleTest, MasksSelectParts) {
    KVFontStyle style(0x0A020301, static_cast<const KVFontTable *>(nullptr));
    // Only the top byte is taken from the argument: 0x0A becomes 0x0C, and the zeros given for
    // colour, attributes and face are ignored.
    EXPECT_EQ(KVNOERROR, style.SetFontID(0x0C000000, KVSETFONTSTYLEFLAGS_SIZE));
    EXPECT_EQ(0x0C020301u, style.GetFontID());
    // The style has no table, so face 7 cannot be resolved, and the refusal leaves the whole
    // FONTID as it was.
    EXPECT_EQ(KVERR_INVALID_PARAMETER, style.SetFontID(0x00000007, KVSETFONTSTYLEFLAGS_FACE));
    EXPECT_EQ(0x0C020301u, style.GetFontID());

    uint32_t result = 0;
    KVFontStyleBody *body = style.GetFontStyleBody();
    // The mask picks single attributes, not the whole byte. Of 0x0F only the bold bit 0x01 is
    // taken, and size, colour and face stay those of the first FONTID.
    EXPECT_EQ(KVNOERROR, body->ComputeNewFontID(0x0A020002, 0x14050F04, KVSETFONTSTYLEFLAGS_BOLD, &result));
    EXPECT_EQ(0x0A020102u, result);

    // Bits the word does not carry back are dropped; two effects refuse.
    KVFontStyle odd(0x0A004001, static_cast<const KVFontTable *>(nullptr));
    // Even a change of size alone sends the old attribute byte through the word and back. 0x40
    // becomes 0x0040 and then 0, which turns 0x0A004001 into 0x0C000001.
    EXPECT_EQ(KVNOERROR, odd.SetFontID(0x0C000000, KVSETFONTSTYLEFLAGS_SIZE));
    EXPECT_EQ(0x0C000001u, odd.GetFontID());
    KVFontStyle both(0x0A003001, static_cast<const KVFontTable *>(nullptr));
    EXPECT_EQ(KVERR_INVALID_PARAMETER, both.SetFontID(0x0C000000, KVSETFONTSTYLEFLAGS_SIZE));
    EXPECT_EQ(KVERR_INVALID_PARAMETER, both.SetFontStyle(style, KVSETFONTSTYLEFLAGS_BOLD));

    // Colour: SetColor keeps the RGB value; a colour-bit SetFontID changes
    // the index only.
    EXPECT_EQ(KVNOERROR, style.SetColor(KVColor(10, 200, 30)));
    // The FONTID has room for a palette index only, here the nearest entry 116, so the style keeps
    // the exact RGB value beside it.
    EXPECT_EQ(116u, (style.GetFontID() >> 16) & 0xFF);
    EXPECT_TRUE(style.GetColor() == KVColor(10, 200, 30));
    EXPECT_EQ(KVNOERROR, style.SetFontID(0x00040000, KVSETFONTSTYLEFLAGS_COLOR));
    EXPECT_EQ(4u, (style.GetFontID() >> 16) & 0xFF);
    EXPECT_TRUE(style.GetColor() == KVColor(10, 200, 30));
}

TEST_F(FontStyleTest, FacesFromNames) {
    // A standard name takes the standard face ID, here 1, and not a new one. The family has to
    // agree with it: 0x10 for the same name throws.
    KVFontStyle helv(2, 0x20, KVString("Helv"), 0, 0);
    EXPECT_EQ(1, helv.GetFaceID());
    EXPECT_EQ(KVERR_INCONSISTENT_STANDARD_FONT,
              ThrownBy([] { KVFontStyle(2, 0x10, KVString("Helv"), 0, 0); }));
    KVFontStyle serif(1, 0x70, KVString("Default Serif"), 1, 1);
    // The TrueType argument is 1, but a standard face does not take it over.
    EXPECT_EQ(0, serif.GetFaceID());
    EXPECT_FALSE(serif.IsTrueType());

    // Any other name gets 5, the first ID after the standard faces. Its family byte is 0x20 for
    // the family, 0x04 for TrueType and 2 for the pitch, together 0x26.
    KVFontStyle own(2, 0x20, KVString("Lucida Grande"), 1, 0);
    EXPECT_EQ(5, own.GetFaceID());
    CDFACE face{};
    EXPECT_EQ(KVNOERROR, own.GetCDFace(&face));
    EXPECT_EQ(0x26, face.Family);
    EXPECT_STREQ("Lucida Grande", face.Name);
    EXPECT_TRUE(own.IsTrueType());
    EXPECT_EQ(2, own.GetPitch());
    EXPECT_EQ(KVERR_STRING_TOO_LONG,
              ThrownBy([] { KVFontStyle(2, 0x20, KVString("An exceedingly long face name here"), 0, 0); }));

    // The same face under different table IDs is one font.
    KVFontTable first, second;
    uint8_t id = 0;
    // The order of adding decides the IDs: "Lucida Grande" is 5 in the first table and 6 in the
    // second, which are the low bytes of the two FONTIDs compared below.
    first.AddFace(0x26, "Lucida Grande", &id);
    first.AddFace(0x20, "Other", &id);
    second.AddFace(0x20, "Other", &id);
    second.AddFace(0x26, "Lucida Grande", &id);
    KVFontStyle a(0x0A000005, &first), b(0x0A000006, &second);
    EXPECT_TRUE(a == b);
    EXPECT_FALSE(a == helv);
}

TEST_F(FontStyleTest, TableFacesAndFallbacks) {
    KVFontTable table;
    uint8_t id = 0;
    ASSERT_EQ(KVNOERROR, table.AddFace(0x12, "Garamond", &id));
    // The table holds only face 5. An ID missing from a table is kept, and only its name falls
    // back.
    KVFontStyle missing(0x0A000007, &table);
    EXPECT_EQ(7, missing.GetFaceID());
    EXPECT_STREQ("MS_SERIF", missing.GetFaceName().GetTextPtr());
    KVFontStyle found(0x0E000005, &table);
    EXPECT_STREQ("Garamond", found.GetFaceName().GetTextPtr());
    EXPECT_EQ(0x10, found.GetFamily());
    EXPECT_EQ(2, found.GetPitch());
    // The face byte of the argument is 0, but the mask covers the size alone, so face 5 and the
    // name found for it remain.
    EXPECT_EQ(KVNOERROR, found.SetFontID(0x0A000000, KVSETFONTSTYLEFLAGS_SIZE));
    EXPECT_EQ(5, found.GetFaceID());
    EXPECT_STREQ("Garamond", found.GetFaceName().GetTextPtr());

    // With no table at all the unknown ID 7 is replaced by 1, unlike the style above, which has a
    // table and keeps 7.
    KVFontStyle noTable(0x0A000007, static_cast<const KVFontTable *>(nullptr));
    EXPECT_EQ(1, noTable.GetFaceID());

    // The shadow offset is derived from the point size when asked for: 1 at 10 points, 2 at 14.
    KVFontStyle shadow(0x0A008001, static_cast<const KVFontTable *>(nullptr));
    EXPECT_EQ(1u, shadow.GetShadowOffset());
    shadow.SetPointSize(14);
    EXPECT_EQ(2u, shadow.GetShadowOffset());

    KVFontTable out;
    EXPECT_EQ(KVERR_NOT_IMPLEMENTED, found.GetFontTable(&out));
    EXPECT_EQ(KVERR_INVALID_PARAMETER, found.SetCDFace(Face(4, 0x30, "Courier")));
    // Face 9 is not in the style's table, yet it is taken, because the record brings its own name
    // and family. An ID below 5 is refused.
    EXPECT_EQ(KVNOERROR, found.SetCDFace(Face(9, 0x10, "Baskerville")));
    EXPECT_EQ(9, found.GetFaceID());
}

TEST_F(FontStyleTest, ValueSemanticsAndEmptyHandles) {
    KVFontStyle first(0x0A000001, static_cast<const KVFontTable *>(nullptr));
    KVFontStyle copy(first);
    // Copying and assigning both give a style of its own, so a change to one never shows in the
    // other.
    copy.SetPointSize(20);
    EXPECT_EQ(10u, first.GetPointSize());
    KVFontStyle assigned;
    assigned = first;
    assigned.SetAttributes(KVSETFONTSTYLEFLAGS_ITALIC);
    EXPECT_EQ(0, first.GetAttributes());

    KVFontStyle empty;
    // GetFontID has no status to return and therefore throws on an empty handle. Comparing empty
    // handles does not throw: two are equal, and one differs from a filled style.
    EXPECT_EQ(KVERR_OBJECT_NOT_INITIALIZED, ThrownBy([&] { empty.GetFontID(); }));
    CDFACE face{};
    EXPECT_EQ(KVERR_OBJECT_NOT_INITIALIZED, empty.GetCDFace(&face));
    EXPECT_EQ(KVERR_OBJECT_NOT_INITIALIZED, first.Copy(empty));
    EXPECT_TRUE(empty == KVFontStyle());
    EXPECT_FALSE(empty == first);
    // Like the setters, SetDefaults gives an empty handle its body.
    EXPECT_EQ(KVNOERROR, empty.SetDefaults());
    EXPECT_EQ(KVDEFAULTFONTID, empty.GetFontID());
}

TEST_F(FontStyleTest, ChangesMarkTheOwner) {
    KVRTObject owner(new KVRTElementBody(0xFF85));
    KVFontStyle style(new KVFontStyleBody(KVDEFAULTFONTID, nullptr, owner.GetRTObjectBody(), nullptr));
    owner.GetRTObjectBody()->SetDirty(0);
    EXPECT_EQ(KVNOERROR, style.SetPointSize(12));
    EXPECT_TRUE(owner.GetRTObjectBody()->IsDirty());
    owner.GetRTObjectBody()->SetDirty(0);
    // Without a table face 6 is refused before anything is stored, so no mark reaches the owner.
    EXPECT_EQ(KVERR_INVALID_PARAMETER, style.SetFaceID(6));
    EXPECT_FALSE(owner.GetRTObjectBody()->IsDirty());
    // The style's hold on its owner ends when the style closes.
    style.GetFontStyleBody()->Close();
}

TEST_F(FontStyleTest, ExtendedFontRecordGivesTheFontID) {
    KVRTObject record(new KVRTElementBody(SIG_CD_EXTFONT));
    CDEXTFONT ext{{SIG_CD_EXTFONT, 8}, 0x0C050204};
    ASSERT_EQ(KVNOERROR, record.GetRTObjectBody()->WriteODS(ODS_CDEXTFONT, &ext, 0, 0, 1));
    // The FONTID 0 passed here gives way to the one in the record, whose third byte makes the
    // colour index 5. A record with another signature is refused below.
    KVFontStyle style(new KVFontStyleBody(0, nullptr, nullptr, record.GetRTObjectBody()));
    EXPECT_EQ(0x0C050204u, style.GetFontID());
    EXPECT_EQ(5, style.GetColor().GetRelease4Color());
    KVRTObject other(new KVRTElementBody(0xFF85));
    EXPECT_EQ(KVERR_UNEXPECTED_RICHTEXT_TYPE,
              style.GetFontStyleBody()->Assign(0, nullptr, other.GetRTObjectBody()));
}

TEST_F(FontTableTest, AddingFacesGivesNewIDs) {
    KVFontTable table;
    uint8_t id = 0;
    EXPECT_EQ(KVNOERROR, table.AddFace(0x22, "Arial", &id));
    EXPECT_EQ(5, id);
    EXPECT_EQ(KVNOERROR, table.AddFace(0x12, "Times", &id));
    EXPECT_EQ(6, id);
    // The name alone decides whether a face is already there. The family 0x30 is ignored, the
    // existing ID 5 comes back and the count stays 2.
    EXPECT_EQ(KVNOERROR, table.AddFace(0x30, "Arial", &id));
    EXPECT_EQ(5, id);
    EXPECT_EQ(2u, table.GetCount());
    // Names compare byte for byte.
    EXPECT_EQ(KVNOERROR, table.AddFace(0x22, "ARIAL", &id));
    EXPECT_EQ(7, id);
    EXPECT_EQ(KVERR_INVALID_PARAMETER, table.AddFace(0x22, "x", nullptr));

    EXPECT_EQ(KVNOERROR, table.Append(Face(9, 0x10, "Nine")));
    // New IDs follow the highest one in use, so after the explicit 9 comes 10 and not 8.
    EXPECT_EQ(KVNOERROR, table.Append(0x10, KVString("Ten"), &id));
    EXPECT_EQ(10, id);
    // Append refuses a taken ID even under a new name, where AddFace simply returned the existing
    // entry for a known name.
    EXPECT_EQ(KVERR_FACE_ALREADY_EXISTS, table.Append(Face(9, 0x10, "Other")));
    EXPECT_EQ(KVERR_FACE_ALREADY_EXISTS, table.Append(Face(0, 0x10, "Ten")));
    EXPECT_EQ(KVERR_INVALID_PARAMETER, table.Append(Face(3, 0x10, "Three")));
    // An empty handle's new table refuses a standard face by throwing.
    KVFontTable none;
    EXPECT_EQ(KVERR_INVALID_PARAMETER, ThrownBy([&] { none.Append(Face(2, 0x20, "Two")); }));
    // The throw leaves the handle without a table, not with an empty one.
    EXPECT_TRUE(none.IsNull());
}

TEST_F(FontTableTest, LowerExplicitIDsDoNotRepeatIDs) {
    KVFontTable table;
    uint8_t id = 0;
    table.AddFace(0x20, "A", &id); // 5
    table.AddFace(0x20, "B", &id); // 6
    table.AddFace(0x20, "C", &id); // 7
    table.DeleteByFaceID(6);
    ASSERT_EQ(KVNOERROR, table.Append(Face(6, 0x20, "D")));
    // The last face added has ID 6, but C still holds 7. Counting on from the highest ID gives 8,
    // where counting from the last one would repeat 7.
    ASSERT_EQ(KVNOERROR, table.Append(0x20, KVString("E"), &id));
    EXPECT_EQ(8, id);
    // No ID is left above 255.
    ASSERT_EQ(KVNOERROR, table.Append(Face(255, 0x20, "Last")));
    // IDs 9 to 254 are free, but gaps are not searched: a new ID is the highest plus one, and
    // after 255 there is none.
    EXPECT_EQ(KVERR_TOO_MANY_FONTS, table.Append(0x20, KVString("F"), &id));
    EXPECT_EQ(5u, table.GetCount());
}

TEST_F(FontTableTest, InsertDeleteAndLookups) {
    KVFontTable table;
    // Inserting at position 1 into an empty handle fails, while Append below creates the table.
    EXPECT_EQ(KVERR_OBJECT_NOT_INITIALIZED, table.Insert(1, Face(5, 0x20, "X")));
    uint8_t id = 0;
    for (const char *name : {"Five", "Six", "Seven", "Eight"})
        table.Append(0x20, KVString(name), &id);
    // Position and ID are independent: the face goes to the front but gets 9, the next ID after 5
    // to 8.
    EXPECT_EQ(KVNOERROR, table.Insert(0, 0x10, KVString("First"), &id));
    EXPECT_EQ(9, id);
    EXPECT_EQ(9, table[0].Face);
    // With five faces, position 5 means the end and 6 lies beyond it. The refused call uses up no
    // ID, so the next face gets 10.
    EXPECT_EQ(KVERR_PARAMETER_OUT_OF_RANGE, table.Insert(6, 0x10, KVString("Far"), &id));
    EXPECT_EQ(KVNOERROR, table.Insert(5, 0x10, KVString("Last"), &id));
    EXPECT_EQ(10, table[5].Face);
    EXPECT_EQ(KVNOERROR, table.DeleteByPosition(0, 1));
    // "Last" stood at position 5 and moved to 4 when the first face was deleted.
    EXPECT_EQ(KVNOERROR, table.DeleteByPosition(4, 1));

    // {5, 6, 7, 8}: deleting position 1 keeps the order of the rest.
    EXPECT_EQ(KVNOERROR, table.DeleteByPosition(1, 1));
    ASSERT_EQ(3u, table.GetCount());
    EXPECT_EQ(5, table[0].Face);
    EXPECT_EQ(7, table[1].Face);
    EXPECT_EQ(8, table[2].Face);
    // In 32 bits 1 + 0xFFFFFFFF wraps to 0, so a check of the plain sum against the count would
    // let this through.
    EXPECT_EQ(KVERR_INVALID_PARAMETER, table.DeleteByPosition(1, 0xFFFFFFFFu));
    EXPECT_EQ(KVERR_INVALID_PARAMETER, table.DeleteByPosition(3, 1));
    EXPECT_EQ(3u, table.GetCount());
    EXPECT_EQ(KVWARN_NOT_FOUND, table.DeleteByName(KVString("Six")));

    CDFACE face{};
    // A miss still fills the record with the ID asked for and a fallback name, so callers must
    // look at the status to tell it from a hit.
    EXPECT_EQ(KVWARN_NOT_FOUND, table.GetCDFaceByFaceID(6, &face));
    EXPECT_EQ(6, face.Face);
    EXPECT_STREQ("MS_SERIF", face.Name);
    // Standard faces are answered although the table does not hold them. ID 3 is neither standard
    // nor open to table faces, so it is an invalid parameter and not a miss.
    EXPECT_EQ(KVNOERROR, table.GetCDFaceByFaceID(1, &face));
    EXPECT_EQ(0x22, face.Family);
    EXPECT_STREQ("Default Sans Serif", face.Name);
    EXPECT_EQ(KVERR_INVALID_PARAMETER, table.GetCDFaceByFaceID(3, &face));
    EXPECT_EQ(KVWARN_NOT_FOUND, table.GetCDFaceByName(KVString("seven"), &face));
    uint8_t pitch = 0, family = 0;
    int trueType = -1, mono = -1;
    EXPECT_EQ(KVNOERROR, table.GetFaceByName(KVString("Seven"), &id, &pitch, &family, &trueType, &mono));
    EXPECT_EQ(7, id);
    EXPECT_EQ(0x20, family);
    EXPECT_EQ(0, trueType);

    // The highest ID falls back when its face goes.
    table.DeleteByFaceID(8);
    // With 8 gone the highest ID is 7 again, so 8 is handed out a second time.
    table.Append(0x20, KVString("Next"), &id);
    EXPECT_EQ(8, id);
    table.DeleteByPosition(0, 3);
    // An emptied table goes back to 4, which makes 5 the next ID. It has no value to write, so
    // Update refuses.
    EXPECT_EQ(4, table.GetFontTableBody()->GetHighestFace());
    EXPECT_EQ(KVERR_EMPTY_FONT_TABLE, table.GetFontTableBody()->Update());
}

TEST_F(FontTableTest, NamesMustFitTheirField) {
    KVFontTable table;
    uint8_t id = 0;
    // 31 characters and the null fill the 32 bytes of the name. One more is refused, not cut off,
    // and adds no face.
    const std::string longest(31, 'n');
    EXPECT_EQ(KVNOERROR, table.AddFace(0x20, longest.c_str(), &id));
    EXPECT_EQ(KVERR_STRING_TOO_LONG, table.AddFace(0x20, (longest + "x").c_str(), &id));
    EXPECT_EQ(1u, table.GetCount());
    CDFACE face{};
    table.GetCDFaceByPosition(0, &face);
    EXPECT_EQ(longest, face.Name);
}

TEST_F(FontTableTest, MergeAddsMissingFacesUnderNewIDs) {
    KVFontTable here, there;
    uint8_t id = 0;
    here.AddFace(0x20, "Shared", &id);
    there.Append(Face(40, 0x10, "Only there"));
    there.Append(Face(41, 0x20, "Shared"));
    // Faces are matched by name: "Shared" is 5 here and 41 there and is not added twice. "Only
    // there" loses its ID 40 and gets 6, so a merged face has to be looked up by name.
    EXPECT_EQ(KVNOERROR, here.Merge(there));
    EXPECT_EQ(2u, here.GetCount());
    uint8_t merged = 0;
    here.GetFaceByName(KVString("Only there"), &merged, nullptr, nullptr, nullptr, nullptr);
    EXPECT_EQ(6, merged);
    // Merging a table with itself finds each name present and adds nothing, and an empty handle is
    // accepted as nothing to merge.
    EXPECT_EQ(KVNOERROR, here.Merge(here));
    EXPECT_EQ(2u, here.GetCount());
    EXPECT_EQ(KVNOERROR, here.Merge(KVFontTable()));
}

TEST_F(FontTableTest, UpdateWritesTheValue) {
    KVFontTable table;
    uint8_t id = 0;
    table.AddFace(0x26, "Verdana", &id);
    table.AddFace(0x31, "Mono", &id);
    ASSERT_EQ(KVNOERROR, table.Update());
    KVFontTableBody *body = table.GetFontTableBody();
    // The value is the type word of 2 bytes, a header of 6 and 34 bytes for each face.
    ASSERT_EQ(2u + 6 + 2 * 34, body->GetValueSize());
    uint8_t value[2 + 6 + 2 * 34] = {};
    ASSERT_EQ(KVNOERROR, body->Read(0, sizeof value, value));
    EXPECT_EQ(1, value[0]);
    EXPECT_EQ(0x8B, value[2]);
    EXPECT_EQ(0xFF, value[3]);
    // The length in the header, 74, counts the header and both faces but not the type word before
    // them.
    EXPECT_EQ(6 + 2 * 34, value[4]);
    EXPECT_EQ(2, value[6]);
    EXPECT_EQ(5, value[8]);
    EXPECT_EQ(0x26, value[9]);
    EXPECT_STREQ("Verdana", reinterpret_cast<const char *>(value + 10));
    // The first face starts at byte 8, so the second starts at 8 + 34, again with its ID first.
    EXPECT_EQ(6, value[8 + 34]);

    // A body over that value reads the same faces.
    BLOCKID copy{};
    ASSERT_EQ(KVNOERROR, body->CopyValue(&copy));
    KVFontTable reread(new KVFontTableBody());
    KVMemoryBlock block;
    block.Set(copy.pool, 0, sizeof value);
    reread.GetFontTableBody()->Reset();
    // The copied block becomes the value of the new body, and the faces are read from it without
    // any having been added.
    ASSERT_EQ(KVNOERROR, reread.GetFontTableBody()->Swap(&block));
    ASSERT_EQ(2u, reread.GetCount());
    EXPECT_STREQ("Mono", reread[1].Name);
    // The bytes of a table cannot be written directly; its value changes through the face methods
    // followed by Update.
    EXPECT_EQ(KVERR_UNANTICIPATED_FUNCTION_CALLED, reread.Write(0, 1, value));
}

} // namespace

// Paragraph styles, style-name records and named styles.
#include <gtest/gtest.h>

#include <string>

#include "kvtest.h"
#include "para_support.h"

namespace {

using kvtest::ThrownBy;
using paratest::Saved;
using paratest::Value;

// The font ID that a style-name record is given when it announces a FONTID but carries none.
constexpr uint32_t kSans10 = 0x0A000001;
// A font ID that differs from the default above, so a test can tell a font that was kept from one
// that was filled in.
constexpr uint32_t kMono12 = 0x0C000004;

class StylesTest : public kvtest::SessionTest {
protected:
    // Makes a font style from a bare ID; the cast gives the null pointer its type, as there is no
    // font table to go with it.
    static KVFontStyle Font(uint32_t id) {
        return KVFontStyle(id, static_cast<const KVFontTable *>(nullptr));
    }
    // A plain style with the defaults.
    static KVParagraphStyle Plain() {
        // SetDefaults gives the style a body. A null style would not do for the named styles built
        // from it, whose constructor refuses one.
        KVParagraphStyle style;
        EXPECT_EQ(KVNOERROR, style.SetDefaults());
        return style;
    }
};

// --- Paragraph styles ---

TEST_F(StylesTest, CopiesAreValuesBodyPointersAreShared) {
    // Copy construction and assignment both duplicate the body, so a keeps alignment 2 while b is
    // set to 3. A handle made from the body pointer works on the same body, so setting 4 through
    // it changes a.
    KVParagraphStyle a;
    ASSERT_EQ(KVNOERROR, a.SetAlignment(2)); // a setter gives the null style a body
    KVParagraphStyle b(a);
    ASSERT_EQ(KVNOERROR, b.SetAlignment(3));
    EXPECT_EQ(2, a.GetAlignment());
    KVParagraphStyle c;
    c = a;
    ASSERT_EQ(KVNOERROR, c.SetLeftMargin(2.0));
    EXPECT_NE(c.GetLeftMargin(), a.GetLeftMargin());
    KVParagraphStyle shared(a.GetParagraphStyleBody());
    ASSERT_EQ(KVNOERROR, shared.SetAlignment(4));
    EXPECT_EQ(4, a.GetAlignment());

    KVParagraphStyle none;
    // A getter has no status to return, so it throws on a null style; Copy returns the error
    // instead.
    EXPECT_EQ(KVERR_OBJECT_NOT_INITIALIZED, ThrownBy([&] { none.GetAlignment(); }));
    EXPECT_EQ(KVERR_OBJECT_NOT_INITIALIZED, none.Copy(KVParagraphStyle()));
    ASSERT_EQ(KVNOERROR, none.SetDefaults());
    EXPECT_FALSE(none.IsNull());
    // ID 0 marks a style that belongs to no definition in a text yet.
    EXPECT_EQ(0, none.GetParagraphStyleBody()->Definition().GetPABID());
}

TEST_F(StylesTest, EqualityIgnoresPABIDs) {
    KVParagraphStyle a, b;
    ASSERT_EQ(KVNOERROR, a.SetAlignment(1));
    ASSERT_EQ(KVNOERROR, b.SetAlignment(1));
    // b now has ID 9 and a still 0. The formulas are set afterwards, so the hide-when objects
    // differ in ID too, and the styles must still be equal.
    ASSERT_EQ(KVNOERROR, b.GetParagraphStyleBody()->SetPABID(9));
    ASSERT_EQ(KVNOERROR, a.SetHideIfFormula(KVFormula("@True")));
    ASSERT_EQ(KVNOERROR, b.SetHideIfFormula(KVFormula("@True")));
    EXPECT_TRUE(a == b);
    // The same comparison against loose records, the form needed when records found in a text are
    // compared with a style.
    EXPECT_TRUE(a.IsEqual(b.GetParagraphStyleBody()->Definition(), b.GetParagraphStyleBody()->Hide()));
    // A hide-when formula on one side only.
    ASSERT_EQ(KVNOERROR, b.SetHideIfFormula(KVFormula()));
    EXPECT_FALSE(a == b);
    ASSERT_EQ(KVNOERROR, a.SetHideIfFormula(KVFormula()));
    EXPECT_TRUE(a == b);
    ASSERT_EQ(KVNOERROR, b.SetSpacingAbove(2));
    EXPECT_FALSE(a == b);
    // Null styles.
    KVParagraphStyle n1, n2;
    EXPECT_TRUE(n1 == n2);
    EXPECT_FALSE(n1 == a);
    EXPECT_FALSE(a == n1);
    // Plain and named are never equal, in either order.
    KVNamedStyle named(KVString("Body"));
    EXPECT_FALSE(a == named);
    EXPECT_FALSE(named == a);
}

TEST_F(StylesTest, HideWhenFormulaFollowsTheFlag) {
    KVParagraphStyle style;
    ASSERT_EQ(KVNOERROR, style.SetAlignment(0));
    // The ID is set before the formula, so the hide-when object made by the next setter has to
    // pick up 4 from the definition.
    ASSERT_EQ(KVNOERROR, style.GetParagraphStyleBody()->SetPABID(4));
    KVFormula formula("Form = \"Memo\"");
    ASSERT_EQ(KVNOERROR, style.SetHideIfFormula(formula));
    EXPECT_TRUE(style.GetParagraphStyleBody()->Definition().GetHideIfFormulaFlag());
    EXPECT_EQ(4, style.GetParagraphStyleBody()->Hide().GetPABID());
    // Renumbering reaches the hide-when object.
    ASSERT_EQ(KVNOERROR, style.GetParagraphStyleBody()->SetPABID(6));
    EXPECT_EQ(6, style.GetParagraphStyleBody()->Hide().GetPABID());
    KVFormula back;
    ASSERT_EQ(KVNOERROR, style.GetHideIfFormula(&back));
    EXPECT_EQ(0, KVStringCompare(formula.GetText(), back.GetText(), 0));
    // A null formula removes it and clears the flag.
    ASSERT_EQ(KVNOERROR, style.SetHideIfFormula(KVFormula()));
    EXPECT_FALSE(style.GetParagraphStyleBody()->Definition().GetHideIfFormulaFlag());
    EXPECT_TRUE(style.GetParagraphStyleBody()->Hide().IsNull());
    // The handle still held the formula read above. It is emptied along with the warning, so a
    // caller who overlooks the status does not go on with an old formula.
    EXPECT_EQ(KVWARN_NOT_FOUND, style.GetHideIfFormula(&back));
    EXPECT_TRUE(back.IsNull());
    // Filled on purpose, to show that a plain style clears the caller's name object when it has
    // none to give.
    KVPABStyleName name(1, KVString("x"));
    EXPECT_EQ(KVWARN_NOT_FOUND, style.GetParagraphStyleBody()->GetPABStyleName(&name));
    EXPECT_TRUE(name.IsNull());
}

TEST_F(StylesTest, BodyFromRecordsSharesThemAndSetsTheFlag) {
    KVPABDefinition definition(3, 2, 0x0100);
    KVPABHide hide(3, KVFormula("@True"));
    // The body takes the records themselves, not copies, so the flag it sets appears in the
    // caller's definition.
    KVParagraphStyle style(new KVParagraphStyleBody(&definition, &hide));
    EXPECT_TRUE(definition.GetHideIfFormulaFlag());
    // A second body over the same definition, this time without a hide-when record, clears the
    // flag again. Whoever builds a body over a record in use changes that record.
    KVParagraphStyle plain(new KVParagraphStyleBody(&definition, nullptr));
    EXPECT_FALSE(definition.GetHideIfFormulaFlag());
    KVPABDefinition empty;
    // A null definition handle is refused, and as a constructor cannot return a status it throws.
    EXPECT_EQ(KVERR_INVALID_PARAMETER, ThrownBy([&] { KVParagraphStyleBody body(&empty, nullptr); }));
    // Defaults reset the definition and drop the formula.
    ASSERT_EQ(KVNOERROR, style.SetAlignment(2));
    ASSERT_EQ(KVNOERROR, style.SetDefaults());
    EXPECT_EQ(0, style.GetAlignment());
    EXPECT_TRUE(style.GetParagraphStyleBody()->Hide().IsNull());
}

// --- Style-name records ---

// A style-name record: fixed part, then an optional FONTID and user name.
std::vector<uint8_t> StyleRecord(uint32_t flags, uint16_t pabid, const std::string &name,
                                 const uint32_t *fontID, const std::string *userName) {
    // The fixed part is 44 bytes: the signature at 0, the length at 1, the flags at 2, the PAB ID
    // at 6 and 36 bytes of name from 8. The zero fill ends a shorter name with a NUL; a name of 36
    // bytes leaves none, and a longer one must not be passed.
    std::vector<uint8_t> bytes(44, 0);
    bytes[0] = 0xA6;
    std::memcpy(&bytes[2], &flags, 4);
    paratest::PutWord(&bytes, 6, pabid);
    std::memcpy(&bytes[8], name.data(), name.size());
    if (fontID) {
        // The FONTID takes bytes 44 to 47, so a user name starts at 48 with it and at 44 without
        // it.
        bytes.resize(48);
        std::memcpy(&bytes[44], fontID, 4);
    }
    if (userName) {
        // The count includes the closing NUL: "Ann" is stored as 4 followed by four bytes.
        uint16_t n = static_cast<uint16_t>(userName->size() + 1);
        bytes.push_back(static_cast<uint8_t>(n));
        bytes.push_back(static_cast<uint8_t>(n >> 8));
        bytes.insert(bytes.end(), userName->begin(), userName->end());
        bytes.push_back(0);
    }
    // Written last, when the optional parts are in place. The length is a single byte, so tests
    // that want it damaged overwrite it afterwards.
    bytes[1] = static_cast<uint8_t>(bytes.size());
    return bytes;
}

KVPABStyleName ReadStyle(const std::vector<uint8_t> &record) {
    // The offset 2 skips the type word that Value puts before the record; the size passed on is
    // that of the record without that word or a pad byte.
    return KVPABStyleName(
        new KVPABStyleNameBody(0xA6, Value(record), 2, static_cast<uint32_t>(record.size()), KVFontTable()));
}

TEST_F(StylesTest, NewStyleNames) {
    // Made from the signature alone, the record gets a placeholder name and ID 0, to be
    // overwritten when another style is copied into it.
    KVPABStyleName copying(new KVPABStyleNameBody(uint16_t(0xA6)));
    EXPECT_EQ(0, std::strcmp("NoName", copying.GetName()));
    EXPECT_EQ(0, copying.GetPABID());
    EXPECT_FALSE(copying.HasFontStyle());

    KVPABStyleName longName(2, KVString(std::string(40, 'n').c_str()));
    // The name field has 36 bytes and the last is kept for the NUL, so 35 of the 40 letters
    // remain.
    EXPECT_EQ(std::string(35, 'n'), std::string(longName.GetName()));
    EXPECT_EQ(KVERR_INVALID_PARAMETER, ThrownBy([] { KVPABStyleName bad(1, KVString("")); }));
}

TEST_F(StylesTest, NamesKeepThePlatformCharacterSet) {
    KVString name("Überschrift äöü");
    KVPABStyleName style(1, name);
    EXPECT_EQ(0, KVStringCompare(name, style.GetName(), 0));
    // Compares the bytes as well, so a conversion that merely looks equal to the string comparison
    // would fail here.
    EXPECT_EQ(std::string(name.GetTextPtr()), std::string(style.GetName().GetTextPtr()));
    // Cut at 35 bytes, never inside a character.
    KVString accents((std::string(34, 'a') + "é").c_str());
    // The case needs a last character of more than one byte: with 34 letters before it, the limit
    // of 35 then falls inside it. The cut has to step back to 34.
    ASSERT_GT(accents.GetByteCount(), 35u);
    KVPABStyleName cut(1, accents);
    EXPECT_EQ(std::string(34, 'a'), std::string(cut.GetName()));
}

TEST_F(StylesTest, ReadRecordsFontAndUserName) {
    // Announces a FONTID it does not carry: repaired to the default font.
    std::vector<uint8_t> noFont =
        StyleRecord(STYLE_FLAG_FONTID | STYLE_FLAG_PERMANENT, 3, "Head", nullptr, nullptr);
    KVPABStyleName repaired = ReadStyle(noFont);
    // The repair happens while reading, so the style reports a font before anything is changed or
    // saved.
    ASSERT_TRUE(repaired.HasFontStyle());
    KVFontStyle font;
    ASSERT_EQ(KVNOERROR, repaired.GetFontStyle(&font));
    EXPECT_EQ(kSans10, font.GetFontID());
    std::vector<uint8_t> saved = Saved(repaired.GetRTObjectBody());
    // 44 bytes of fixed part and 4 of FONTID: the record written out now carries the font it had
    // only announced.
    EXPECT_EQ(48, saved[1]);
    // The permanent flag is set, but without a user name the style does not count as available
    // everywhere.
    EXPECT_FALSE(repaired.GetIsAvailableToAllDocuments());
    EXPECT_EQ(0, std::strcmp("", repaired.GetUserName()));

    const uint32_t mono = kMono12;
    const std::string user = "Ann";
    KVPABStyleName withUser =
        ReadStyle(StyleRecord(STYLE_FLAG_FONTID | STYLE_FLAG_PERMANENT, 3, "Head", &mono, &user));
    EXPECT_EQ("Ann", std::string(withUser.GetUserName()));
    // The answer is 4, not 1, so callers have to test it for nonzero instead of comparing it with
    // 1.
    EXPECT_EQ(4, withUser.GetIsAvailableToAllDocuments());
    // The bytes of the user name are still in the record; without the permanent flag they are not
    // taken as one.
    KVPABStyleName flagless = ReadStyle(StyleRecord(STYLE_FLAG_FONTID, 3, "Head", &mono, &user));
    EXPECT_EQ("", std::string(flagless.GetUserName()));
    // A user name running past the record is damage, never read past it.
    std::vector<uint8_t> damaged = StyleRecord(STYLE_FLAG_PERMANENT, 3, "Head", nullptr, &user);
    // There is no FONTID, so the count stands at 44. It claims 200 bytes where the record has 4
    // left.
    paratest::PutWord(&damaged, 44, 200);
    EXPECT_EQ(KVERR_OBJECT_CORRUPTED, ThrownBy([&] { ReadStyle(damaged).GetUserName(); }));
}

TEST_F(StylesTest, DamagedStyleNameRecordsAreRefused) {
    const uint32_t mono = kMono12;
    struct Case {
        const char *what;
        std::vector<uint8_t> record;
    } cases[] = {
        {"shorter than the fixed part", StyleRecord(0, 1, "A", nullptr, nullptr)},
        {"FONTID cut short", StyleRecord(STYLE_FLAG_FONTID, 1, "A", &mono, nullptr)},
    };
    // Only the length bytes are falsified, the bytes behind them stay: 40 is less than the fixed
    // 44, and 46 ends in the middle of the FONTID at 44 to 47.
    cases[0].record[1] = 40;
    cases[1].record[1] = 46;
    for (const Case &c : cases)
        EXPECT_EQ(KVERR_OBJECT_CORRUPTED, ThrownBy([&] { ReadStyle(c.record); })) << c.what;
    // A name without its NUL reads as its first 35 bytes.
    std::vector<uint8_t> unterminated = StyleRecord(0, 1, std::string(36, 'z'), nullptr, nullptr);
    EXPECT_EQ(std::string(35, 'z'), std::string(ReadStyle(unterminated).GetName()));
    EXPECT_EQ(KVERR_INVALID_PARAMETER, ThrownBy([] {
                  // The same kind of damage in a structure handed in by the caller is a bad
                  // parameter, not a corrupted stored object.
                  CDSTYLENAME image = {};
                  image.Header.Signature = SIG_CD_STYLENAME;
                  image.Header.Length = 20;
                  KVPABStyleName bad(image);
              }));
}

TEST_F(StylesTest, FontChangesKeepTheUserName) {
    const std::string user = "Editor";
    KVPABStyleName style = ReadStyle(StyleRecord(STYLE_FLAG_PERMANENT, 3, "Head", nullptr, &user));
    // The FONTID goes in at 44, where the user name stood, so the name has to move to 48 and the
    // length must grow by 4.
    ASSERT_EQ(KVNOERROR, style.SetFontStyle(Font(kMono12)));
    EXPECT_EQ(user, std::string(style.GetUserName()));
    std::vector<uint8_t> saved = Saved(style.GetRTObjectBody());
    // 48 + 2 + 6 + 1 = 57: fixed part and FONTID, the count, "Editor" and its NUL.
    EXPECT_EQ(48 + 2 + user.size() + 1, saved[1]);
    uint32_t fontID;
    // Copied out because the bytes have no alignment a 32-bit read could rely on.
    std::memcpy(&fontID, &saved[44], 4);
    EXPECT_EQ(kMono12, fontID);
    // Removing the font moves the user name back behind the fixed part.
    ASSERT_EQ(KVNOERROR, style.SetFontStyle(KVFontStyle()));
    EXPECT_FALSE(style.HasFontStyle());
    EXPECT_EQ(user, std::string(style.GetUserName()));
    EXPECT_EQ(44 + 2 + user.size() + 1, Saved(style.GetRTObjectBody())[1]);
    // No font, no font given: nothing is written.
    style.GetRTObjectBody()->SetDirty(0);
    ASSERT_EQ(KVNOERROR, style.SetFontStyle(KVFontStyle()));
    EXPECT_FALSE(style.GetRTObjectBody()->IsDirty());
}

TEST_F(StylesTest, RecordNeverOutgrowsItsLengthByte) {
    // 44 + 2 + 205 = 251 bytes; a FONTID would make 255.
    const std::string user(204, 'u');
    KVPABStyleName style = ReadStyle(StyleRecord(STYLE_FLAG_PERMANENT, 3, "Head", nullptr, &user));
    // The size is rounded up to an even number, 252, so one is taken off to get the 251 bytes of
    // the record.
    EXPECT_EQ(251u, style.GetSize() - 1);
    // The length is checked before anything is moved: after the refusal there is still no font and
    // the user name is whole.
    EXPECT_EQ(KVERR_STRING_TOO_LONG, style.SetFontStyle(Font(kSans10)));
    EXPECT_FALSE(style.HasFontStyle());
    EXPECT_EQ(user, std::string(style.GetUserName()));
}

TEST_F(StylesTest, FlagsOfStyleNames) {
    KVPABStyleName style(5, KVString("Quote"));
    ASSERT_EQ(KVNOERROR, style.AssignToCycleList());
    style.GetRTObjectBody()->SetDirty(0);
    // The style is on the cycle list already, so the call succeeds without marking the record as
    // changed.
    ASSERT_EQ(KVNOERROR, style.AssignToCycleList());
    EXPECT_FALSE(style.GetRTObjectBody()->IsDirty());
    EXPECT_EQ(2, style.IsOnCycleList());
    EXPECT_EQ(KVERR_NOT_IMPLEMENTED, style.SetIsAvailableToAllDocuments(1));
    // The refused call must leave the flag as it was.
    EXPECT_EQ(0, style.GetIsAvailableToAllDocuments());
    ASSERT_EQ(KVNOERROR, style.SetFontStyle(Font(kMono12)));
    // The defaults take away the font and the cycle-list flag but keep the name and the ID, which
    // identify the style.
    ASSERT_EQ(KVNOERROR, style.SetDefaults());
    EXPECT_FALSE(style.HasFontStyle());
    EXPECT_EQ(0, style.IsOnCycleList());
    EXPECT_EQ("Quote", std::string(style.GetName()));
    EXPECT_EQ(5, style.GetPABID());
    KVPABStyleName empty;
    EXPECT_EQ(KVERR_OBJECT_NOT_INITIALIZED, empty.AssignToCycleList());
    EXPECT_EQ(KVERR_OBJECT_NOT_INITIALIZED, ThrownBy([&] { empty.GetName(); }));
    // SetName is the one setter shown here that fills a null style name, because a name is all a
    // new record needs; the ID stays 0 until it is given one.
    ASSERT_EQ(KVNOERROR, empty.SetName(KVString("Fresh")));
    EXPECT_EQ(0, empty.GetPABID());
}

TEST_F(StylesTest, StyleNameEquality) {
    KVPABStyleName a(1, KVString("Quote")), b(1, KVString("Quote"));
    EXPECT_TRUE(a == b);
    ASSERT_EQ(KVNOERROR, b.SetPABID(2));
    // Here the PAB ID counts, unlike in the comparison of paragraph styles and named styles.
    EXPECT_FALSE(a == b);
    KVPABStyleName font(1, KVString("Quote"));
    ASSERT_EQ(KVNOERROR, font.SetFontStyle(Font(kSans10)));
    EXPECT_FALSE(a == font);
    KVPABStyleName other(1, KVString("Verse"));
    EXPECT_FALSE(a == other);
    KVPABStyleName none;
    // Two null objects are equal, a null one and a real one are not.
    EXPECT_TRUE(none == KVRTObject());
    EXPECT_FALSE(a == KVRTObject());
    // A copy is equal and independent.
    KVPABStyleName copy;
    ASSERT_EQ(KVNOERROR, copy.Copy(font));
    EXPECT_TRUE(copy == font);
    ASSERT_EQ(KVNOERROR, copy.SetName(KVString("Other")));
    EXPECT_EQ("Quote", std::string(font.GetName()));
}

// --- Named styles ---

TEST_F(StylesTest, NewNamedStyle) {
    // A named style must have a name from the start, so an empty one is refused.
    EXPECT_EQ(KVERR_INVALID_PARAMETER, ThrownBy([] { KVNamedStyle bad(KVString("")); }));
    KVNamedStyle style(KVString("Heading"));
    EXPECT_EQ("Heading", std::string(style.GetName()));
    EXPECT_EQ(0, style.GetNamedStyleBody()->Definition().GetPABID());
    EXPECT_EQ(0u, style.GetUnits()); // the locale's default: inches here
    EXPECT_FALSE(style.HasFontStyle());
    EXPECT_TRUE(style.GetNamedStyleBody()->Hide().IsNull());
    EXPECT_TRUE(style.IsNamed());
    KVNamedStyle withFont(KVString("Code"), Plain(), Font(kMono12));
    // The paragraph part is copied from a style, which must be there.
    EXPECT_EQ(KVERR_INVALID_PARAMETER,
              ThrownBy([] { KVNamedStyle bad(KVString("Code"), KVParagraphStyle()); }));
    EXPECT_TRUE(withFont.HasFontStyle());
    // A null font is allowed and means no font, so the refusal here comes from the null paragraph
    // style alone.
    EXPECT_EQ(KVERR_INVALID_PARAMETER,
              ThrownBy([&] { KVNamedStyle bad(KVString("Code"), KVParagraphStyle(), KVFontStyle()); }));
}

TEST_F(StylesTest, ConversionsAndCopies) {
    KVParagraphStyle plain;
    ASSERT_EQ(KVNOERROR, plain.SetAlignment(2));
    // A plain style has no name to give, so the conversion throws instead of making one up.
    EXPECT_EQ(KVERR_INVALID_CONVERSION, ThrownBy([&] { KVNamedStyle bad(plain); }));
    // The braces matter: with parentheses this line would declare a function. A null style
    // converts to a null named style, as there is no plain body to refuse.
    KVNamedStyle fromEmpty{KVParagraphStyle()};
    EXPECT_TRUE(fromEmpty.IsNull());
    KVNamedStyle target;
    EXPECT_EQ(KVERR_INVALID_CONVERSION, ThrownBy([&] { target = plain; }));

    KVNamedStyle source(KVString("Heading"));
    ASSERT_EQ(KVNOERROR, source.SetAlignment(1));
    KVNamedStyle empty;
    ASSERT_EQ(KVNOERROR, empty.Copy(source));
    EXPECT_EQ("Heading", std::string(empty.GetName())); // the placeholder does not survive
    // A null named style cannot take a plain style, since the result would have no name. The next
    // copy works because the target has one already.
    EXPECT_EQ(KVERR_OBJECT_NOT_INITIALIZED, KVNamedStyle().Copy(plain));
    // A plain style's paragraph part into a named style; the name stays.
    ASSERT_EQ(KVNOERROR, empty.Copy(plain));
    EXPECT_EQ("Heading", std::string(empty.GetName()));
    EXPECT_EQ(2, empty.GetAlignment());
    // A named style copied into a plain handle stays named.
    KVParagraphStyle any(source);
    EXPECT_TRUE(any.IsNamed());
    KVParagraphStyle assigned;
    assigned = source;
    EXPECT_TRUE(assigned.IsNamed());
    EXPECT_TRUE(assigned == source);
    // Into an existing plain body only the paragraph part is copied.
    ASSERT_EQ(KVNOERROR, plain.Copy(source));
    EXPECT_FALSE(plain.IsNamed());
    EXPECT_EQ(1, plain.GetAlignment());
}

TEST_F(StylesTest, RedefineKeepsNameAndFont) {
    KVNamedStyle style(KVString("Heading"), Plain(), Font(kMono12));
    KVParagraphStyle layout;
    ASSERT_EQ(KVNOERROR, layout.SetAlignment(3));
    ASSERT_EQ(KVNOERROR, layout.SetHideIfFormula(KVFormula("@True")));
    // Takes the alignment and the hide-when formula from the layout. The name and the font are no
    // part of a plain style, so they stay.
    ASSERT_EQ(KVNOERROR, style.Redefine(layout));
    EXPECT_EQ(3, style.GetAlignment());
    EXPECT_FALSE(style.GetNamedStyleBody()->Hide().IsNull());
    EXPECT_EQ("Heading", std::string(style.GetName()));
    EXPECT_TRUE(style.HasFontStyle());
    // A named style, here the style itself, is refused as the source of a new definition.
    EXPECT_EQ(KVERR_INVALID_PARAMETER, style.GetNamedStyleBody()->Redefine(style));
}

TEST_F(StylesTest, NamedEqualityIgnoresPABIDsOnly) {
    KVNamedStyle style(KVString("Quote"));
    ASSERT_EQ(KVNOERROR, style.SetAlignment(1));
    // Records as found in rich text: other PAB IDs.
    KVPABDefinition definition;
    ASSERT_EQ(KVNOERROR, definition.Copy(style.GetNamedStyleBody()->Definition()));
    // The definition is a copy with only the ID changed, so any inequality below comes from the
    // name record.
    ASSERT_EQ(KVNOERROR, definition.SetPABID(8));
    KVPABStyleName name(8, KVString("Quote"));
    EXPECT_TRUE(style.IsEqual(definition, name));
    KVPABStyleName otherName(8, KVString("Verse"));
    EXPECT_FALSE(style.IsEqual(definition, otherName));
    ASSERT_EQ(KVNOERROR, name.AssignToCycleList());
    EXPECT_FALSE(style.IsEqual(definition, name));
    // Each difference is taken back before the next is made, so every check rests on one cause.
    ASSERT_EQ(KVNOERROR, name.RemoveFromCycleList());
    ASSERT_EQ(KVNOERROR, name.SetFontStyle(Font(kSans10)));
    EXPECT_FALSE(style.IsEqual(definition, name));
    // The plain-style form never matches a named style; nor does a named
    // style holding a formula.
    EXPECT_FALSE(style.KVParagraphStyle::IsEqual(definition, KVPABHide()));
    // Without the font the name record matches again, which leaves the formula as the only reason
    // for the last result.
    ASSERT_EQ(KVNOERROR, name.SetFontStyle(KVFontStyle()));
    ASSERT_EQ(KVNOERROR, style.SetHideIfFormula(KVFormula("@True")));
    EXPECT_FALSE(style.IsEqual(definition, name));
}

TEST_F(StylesTest, NamedDefaultsAndRenumbering) {
    KVNamedStyle style(KVString("Quote"), Plain(), Font(kMono12));
    ASSERT_EQ(KVNOERROR, style.AssignToCycleList());
    ASSERT_EQ(KVNOERROR, style.SetAlignment(2));
    ASSERT_EQ(KVNOERROR, style.SetHideIfFormula(KVFormula("@True")));
    // Called through the base accessor, the renumbering must still reach the style name, which
    // only the named body has.
    ASSERT_EQ(KVNOERROR, style.GetParagraphStyleBody()->SetPABID(7));
    EXPECT_EQ(7, style.GetNamedStyleBody()->Definition().GetPABID());
    EXPECT_EQ(7, style.GetNamedStyleBody()->StyleName().GetPABID());
    // Resets both parts, layout and style name: the alignment, formula, font and cycle flag go,
    // the name stays.
    ASSERT_EQ(KVNOERROR, style.SetDefaults());
    EXPECT_EQ(0, style.GetAlignment());
    EXPECT_TRUE(style.GetNamedStyleBody()->Hide().IsNull());
    EXPECT_FALSE(style.HasFontStyle());
    EXPECT_EQ(0, style.IsOnCycleList());
    EXPECT_EQ("Quote", std::string(style.GetName()));
}

TEST_F(StylesTest, NamedHideFormulaReportsRealFailures) {
    KVNamedStyle style(KVString("Quote"));
    KVFormula formula("@True");
    // A named style without a formula reports KVNOERROR, where a plain style returns
    // KVWARN_NOT_FOUND. Only the emptied formula tells the caller that there is none.
    ASSERT_EQ(KVNOERROR, style.GetHideIfFormula(&formula)); // none: 0, formula emptied
    EXPECT_TRUE(formula.IsNull());
    EXPECT_EQ(KVERR_INVALID_PARAMETER, style.GetHideIfFormula(nullptr));
    // A closed definition makes the change fail, and the failure is reported.
    ASSERT_EQ(KVNOERROR, style.SetHideIfFormula(KVFormula("@True")));
    // What is closed is the hide-when object, which both the change and the read have to open.
    style.GetNamedStyleBody()->Hide().GetRTObjectBody()->Close();
    EXPECT_EQ(KVERR_OBJECT_CLOSED, style.SetHideIfFormula(KVFormula("@False")));
    EXPECT_EQ(KVERR_OBJECT_CLOSED, style.GetHideIfFormula(&formula));
}

// --- The style in force at an object of a tree ---

TEST_F(StylesTest, StyleInForceIsACopyOfTheRecordsThatApply) {
    KVRTContainer top(new KVRTContainerBody(0));
    KVPABDefinition plainDef(1, 2, 0x0100), namedDef(2, 2, 0x0100);
    ASSERT_EQ(KVNOERROR, plainDef.SetAlignment(2));
    // The flag is set by hand, since loose records are not joined by a style body; it announces
    // the hide-when record with ID 1.
    plainDef.SetHideIfFormulaFlag(1);
    ASSERT_EQ(KVNOERROR, namedDef.SetAlignment(3));
    KVFormula formula("Form = \"Memo\"");
    KVPABHide hide(1, formula);
    KVPABStyleName name(2, KVString("Quote"));
    KVPABReference first(1), second(2);
    // Elements that are no paragraph records stand in for text, as the lookup needs only a
    // position in the tree.
    KVRTObject before(new KVRTElementBody(0x81)), text1(new KVRTElementBody(0x81)),
        text2(new KVRTElementBody(0x81));
    // The style name of 2 comes before its definition and right after the hide-when record of 1,
    // so companions must be matched by ID and not by their neighbours.
    for (const KVRTObject *child : std::initializer_list<const KVRTObject *>{
             &before, &plainDef, &hide, &name, &namedDef, &first, &text1, &second, &text2})
        ASSERT_EQ(KVNOERROR, top.AppendChild(*child));

    KVParagraphStyle style;
    ASSERT_EQ(KVNOERROR, KVFindParagraphStyle(text1, style));
    EXPECT_FALSE(style.IsNamed());
    EXPECT_EQ(2, style.GetAlignment());
    KVFormula back;
    ASSERT_EQ(KVNOERROR, style.GetHideIfFormula(&back));
    EXPECT_EQ(0, KVStringCompare(formula.GetText(), back.GetText(), 0));
    ASSERT_EQ(KVNOERROR, style.SetAlignment(4)); // a copy: the tree keeps its record
    EXPECT_EQ(2, plainDef.GetAlignment());
    // A named style handle cannot take a plain style.
    KVNamedStyle named;
    EXPECT_EQ(KVERR_INVALID_PARAMETER, KVFindParagraphStyle(text1, named));

    // The handle held a plain style until now; the lookup may replace it with a named one, so a
    // caller should ask IsNamed again after each call.
    ASSERT_EQ(KVNOERROR, KVFindParagraphStyle(text2, style));
    EXPECT_TRUE(style.IsNamed());
    EXPECT_EQ(3, style.GetAlignment());
    ASSERT_EQ(KVNOERROR, KVFindParagraphStyle(text2, named));
    EXPECT_EQ("Quote", std::string(named.GetName()));
    // The reference itself is in force at itself.
    ASSERT_EQ(KVNOERROR, KVFindParagraphStyle(first, style));
    EXPECT_EQ(2, style.GetAlignment());

    // Before any reference: the defaults.
    ASSERT_EQ(KVNOERROR, KVFindParagraphStyle(before, style));
    EXPECT_EQ(0, style.GetAlignment());
    // The defaults are a plain style, so a named handle has nothing to take here.
    EXPECT_EQ(KVERR_INVALID_PARAMETER, KVFindParagraphStyle(before, named));
    // Detaches the records before the local handles to them and to the container go away.
    top.GetRTBaseContainerBody()->RemoveAllChildren();
}

} // namespace

// Paragraph definitions: stored record forms, defaults, flags, list styles,
// equality, copies, tab stops and length conversion.
#include <gtest/gtest.h>

#include "kvtest.h"
#include "para_support.h"

namespace {

using kvtest::ThrownBy;
using paratest::PabRecord;
using paratest::Saved;
using paratest::Value;
using paratest::Word;

// Checks how a paragraph definition is read from stored bytes, changed through its handles and
// written back. A test fills a CDPABDEFINITION, PabRecord turns it into bytes of a chosen length,
// ReadPab builds a body from them and Saved gives the bytes that body writes. KVPABDefinition and
// KVTabs are handles over a shared body, so a stop added through a tabs handle shows in the
// definition it was taken from. Calls that return a status report failure through it, while
// getters, subscripts and void setters throw, and ThrownBy yields the code thrown.
class PabDefTest : public kvtest::SessionTest {};

// Takes the record's own size as the stored size, so this helper suits records without a pad byte.
// The caller wraps the new body in a handle at once.
KVPABDefinitionBody *ReadPab(const std::vector<uint8_t> &record) {
    return new KVPABDefinitionBody(SIG_CD_PABDEFINITION, Value(record), 2,
                                   static_cast<uint32_t>(record.size()));
}

TEST_F(PabDefTest, StoredLengthsDecideExtensionAndTrailingBytes) {
    CDPABDEFINITION pab = {};
    pab.PABID = 3;
    pab.Flags2 = 0x0001;
    pab.Flags = PABFLAG_HIDE_UNLINK;
    const uint16_t extension[6] = {300, 0, 0, 0, 0, 0};

    // 70 bytes: no extension; Flags2 says every margin is at its default.
    KVPABDefinition plain(ReadPab(PabRecord(pab, 70, extension)));
    EXPECT_EQ(0x0794, plain.GetCDPABDefinitionFlags2());
    // The 300 passed to PabRecord lies beyond byte 70, so it is not part of this record and the
    // word reads as 0.
    EXPECT_EQ(0, plain.GetPABDefinitionBody()->GetExtension()[0]);
    // Written back as read (the stored form has no room for more).
    EXPECT_EQ(70u, Saved(plain.GetPABDefinitionBody()).size());

    // 71..81 bytes: corrupt.
    EXPECT_EQ(KVERR_OBJECT_CORRUPTED, ThrownBy([&] { KVPABDefinition bad(ReadPab(PabRecord(pab, 76))); }));

    // 90 bytes: 8 trailing bytes kept and written back unchanged, also after
    // a change.
    std::vector<uint8_t> stored = PabRecord(pab, 90, extension);
    // 90 - 82 leaves 8 bytes that the library does not interpret but has to carry along.
    KVPABDefinition long_(ReadPab(stored));
    EXPECT_EQ(8u, long_.GetPABDefinitionBody()->GetTrailingBytes().size());
    EXPECT_EQ(300, long_.GetPABDefinitionBody()->GetExtension()[0]);
    EXPECT_EQ(stored, Saved(long_.GetPABDefinitionBody()));
    EXPECT_EQ(KVNOERROR, long_.SetAlignment(2));
    std::vector<uint8_t> changed = Saved(long_.GetPABDefinitionBody());
    ASSERT_EQ(90u, changed.size());
    // The alignment is the word at offset 6. The comparison after it starts at byte 70, so it
    // covers the extension and the trailing bytes together.
    EXPECT_EQ(2, Word(changed.data(), 6));
    EXPECT_TRUE(std::equal(stored.begin() + 70, stored.end(), changed.begin() + 70));
}

// A stored 70-byte definition has no room for the margin words: a margin
// set on it grows the record to the length the library writes, so the
// margin reads back after a save instead of falling back to its default.
TEST_F(PabDefTest, AMarginSetOnAShortRecordSurvivesItsSave) {
    CDPABDEFINITION pab = {};
    pab.PABID = 3;
    pab.Flags = PABFLAG_HIDE_UNLINK;
    // Pairs each setter with its getter as member pointers, so one loop body puts all three
    // margins through the same save and reload.
    const struct {
        const char *what;
        KVSTATUS (KVPABDefinition::*set)(const double &);
        double (KVPABDefinition::*get)() const;
    } kSetters[] = {
        {"left", &KVPABDefinition::SetLeftMargin, &KVPABDefinition::GetLeftMargin},
        {"first line", &KVPABDefinition::SetFirstLineMargin, &KVPABDefinition::GetFirstLineMargin},
        {"right", &KVPABDefinition::SetRightMargin, &KVPABDefinition::GetRightMargin},
    };
    for (const auto &setter : kSetters) {
        SCOPED_TRACE(setter.what);
        KVPABDefinition shortForm(ReadPab(PabRecord(pab, 70)));
        ASSERT_EQ(KVNOERROR, (shortForm.*setter.set)(1.5));
        // The value read back is the yardstick and not 1.5, since the conversion to whole twips
        // may round what was set.
        const double set = (shortForm.*setter.get)();
        const std::vector<uint8_t> saved = Saved(shortForm.GetPABDefinitionBody());
        ASSERT_EQ(82u, saved.size());
        // The length word in the header has to grow with the record. If it still said 70, the
        // reader would ignore the new extension.
        EXPECT_EQ(82, Word(saved.data(), 2));
        KVPABDefinition again(ReadPab(saved));
        EXPECT_DOUBLE_EQ(set, (again.*setter.get)());
    }
}

TEST_F(PabDefTest, TheHeaderLengthGovernsTheBytesGiven) {
    CDPABDEFINITION pab = {};
    pab.Flags2 = 0x0794;
    // 83 bytes (one trailing byte) held with their pad byte.
    std::vector<uint8_t> stored = PabRecord(pab, 83);
    std::vector<uint8_t> padded = stored;
    padded.push_back(0);
    // The header says 83 while the value has 84 bytes. The header decides, so there is one
    // trailing byte and the pad byte is not counted among them, although GetSize includes it.
    KVPABDefinition odd(new KVPABDefinitionBody(SIG_CD_PABDEFINITION, Value(padded), 2, 84));
    EXPECT_EQ(1u, odd.GetPABDefinitionBody()->GetTrailingBytes().size());
    EXPECT_EQ(84u, odd.GetSize());
    std::vector<uint8_t> saved = Saved(odd.GetPABDefinitionBody());
    // Compares the 83 bytes of the record and leaves the pad byte out.
    EXPECT_TRUE(std::equal(stored.begin(), stored.end(), saved.begin()));
    // A header claiming more than the record has.
    std::vector<uint8_t> claims = PabRecord(pab, 82);
    paratest::PutWord(&claims, 2, 200);
    // The header claims 200 bytes and 82 were given. Trusting the claim would mean reading past
    // the end of the value.
    EXPECT_EQ(KVERR_OBJECT_CORRUPTED, ThrownBy([&] {
                  KVPABDefinition bad(new KVPABDefinitionBody(SIG_CD_PABDEFINITION, Value(claims), 2, 82));
              }));
}

TEST_F(PabDefTest, StoredRecordWithTooManyStopsIsCorrupt) {
    CDPABDEFINITION pab = {};
    // The record has room for 20 stops, so a count of 21 would index past the Tab array.
    pab.TabCount = 21;
    EXPECT_EQ(KVERR_OBJECT_CORRUPTED, ThrownBy([&] { KVPABDefinition bad(ReadPab(PabRecord(pab, 82))); }));
    pab.TabCount = 20;
    KVPABDefinition full(ReadPab(PabRecord(pab, 82)));
    EXPECT_EQ(20, full.GetPABDefinitionBody()->GetTabCount());
}

TEST_F(PabDefTest, NewDefinitionHasTheStatedDefaults) {
    KVPABDefinition def(5, 2, 0);
    EXPECT_EQ(5, def.GetPABID());
    EXPECT_EQ(2u, def.GetUnits());
    CDPABDEFINITION record;
    uint16_t extension[6];
    // With an extension buffer the caller gets the long form, so Length is 82 and the margin bits
    // of Flags2 are kept. PlainCopyOutLeavesTheBodyWhole shows the call without one.
    ASSERT_EQ(KVNOERROR, def.GetCDPABDefinition(&record, &extension));
    EXPECT_EQ(1440, record.LeftMargin);
    EXPECT_EQ(0, record.RightMargin);
    EXPECT_EQ(1440, record.FirstLineMargin);
    EXPECT_EQ(0, record.TabCount);
    // The first slot holds 720 although TabCount is 0; a slot counts as a stop only when it lies
    // below the count. The same 720 is found at byte 22 of the saved record.
    EXPECT_EQ(720, record.Tab[0]);
    EXPECT_EQ(0, record.Flags); // the given flags replace the default 0x0100
    EXPECT_EQ(0x0794, record.Flags2);
    EXPECT_EQ(82, record.Length);

    std::vector<uint8_t> saved = Saved(def.GetPABDefinitionBody());
    ASSERT_EQ(82u, saved.size());
    EXPECT_EQ(SIG_CD_PABDEFINITION, Word(saved.data(), 0));
    EXPECT_EQ(82, Word(saved.data(), 2));
    EXPECT_EQ(5, Word(saved.data(), 4));
    EXPECT_EQ(720, Word(saved.data(), 22));

    // Read back, it compares equal to the definition that wrote it.
    KVPABDefinition again(ReadPab(saved));
    EXPECT_TRUE(again == def);
}

TEST_F(PabDefTest, OldHideBitsGainTheirPreviewBits) {
    struct Case {
        // Bit 0x0010 brings in 0x2000 and bit 0x0020 brings in 0x4000, each together with 0x0100:
        // 0x0010 becomes 0x2110. A record that already has 0x0100 is left as it is, and so is one
        // without either hide bit.
        uint16_t stored, read;
    } cases[] = {{0x0010, 0x2110}, {0x0020, 0x4120}, {0x0030, 0x6130}, {0x0004, 0x0004}, {0x0110, 0x0110}};
    for (const Case &c : cases) {
        CDPABDEFINITION pab = {};
        pab.Flags = c.stored;
        KVPABDefinition def(ReadPab(PabRecord(pab, 82)));
        EXPECT_EQ(c.read, def.GetCDPABDefinitionFlags()) << std::hex << c.stored;
    }
}

TEST_F(PabDefTest, ListStylesMapToFlagBitsBothWays) {
    // One row for each style from 0 to 10: first the list bits in Flags (mask 0x1400), then the
    // bits in Flags2 (mask 0x3802) that tell apart styles sharing the same list bit.
    const uint16_t table[11][2] = {{0, 0},           {0x0400, 0},      {0x1000, 0},      {0x0400, 0x2000},
                                   {0x0400, 0x0002}, {0x0400, 0x0800}, {0x0400, 0x1000}, {0x1000, 0x1802},
                                   {0x1000, 0x1800}, {0x1000, 0x1002}, {0x1000, 0x0802}};
    // One definition goes through all the styles, so bits left over from the previous style would
    // show. From 7 to 8, for example, 0x0002 has to be cleared.
    KVPABDefinition def(1, 2, 0x0100);
    for (KVLISTSTYLE style = 0; style <= 10; ++style) {
        ASSERT_EQ(KVNOERROR, def.SetListStyle(style));
        EXPECT_EQ(table[style][0], def.GetCDPABDefinitionFlags() & 0x1400) << style;
        EXPECT_EQ(table[style][1], def.GetCDPABDefinitionFlags2() & 0x3802) << style;
        EXPECT_EQ(style, def.GetListStyle());
    }
    EXPECT_EQ(KVERR_INVALID_PARAMETER, def.SetListStyle(11));
    // A refused style leaves the last good one in place.
    EXPECT_EQ(10u, def.GetListStyle());
    // Both list bits, or unknown sub-style bits, read as none / the plain kind.
    CDPABDEFINITION pab = {};
    pab.Flags = 0x1400;
    EXPECT_EQ(0u, KVPABDefinition(ReadPab(PabRecord(pab, 82))).GetListStyle());
    pab.Flags = 0x0400;
    // 0x0802 belongs to style 10, but there it goes with 0x1000. Together with 0x0400 it names no
    // style, so the plain style 1 is read.
    pab.Flags2 = 0x0802;
    EXPECT_EQ(1u, KVPABDefinition(ReadPab(PabRecord(pab, 82))).GetListStyle());
}

TEST_F(PabDefTest, FlagWordsKeepCellAndMarginBits) {
    KVPABDefinition def(1, 2, 0x0100);
    def.SetCDPABDefinitionFlags(0x0080); // not in a cell: the cell bit is dropped
    EXPECT_EQ(0, def.GetCDPABDefinitionFlags());
    def.SetCDPABDefinitionFlags2(0xFFFF); // the margin bits stay as they were
    // The definition starts with 0x0794, in which the margin bits 0x0068 are clear. They stay
    // clear while the bits outside the margins are taken from the argument, which gives 0xFF97.
    EXPECT_EQ(0xFF97, def.GetCDPABDefinitionFlags2());
    def.SetHideWhenReading(1);
    // The getter answers true while the print flag itself is clear, so it must not be replaced by
    // a test of that one bit.
    EXPECT_TRUE(def.GetHideWhenPrinting());
    EXPECT_FALSE(def.GetCDPABDefinitionFlags() & PABFLAG_HIDE_PR);
    def.SetHideFromBrowsers(0);
    EXPECT_FALSE(def.GetHideFromBrowsers());
}

TEST_F(PabDefTest, SettersCheckTheirRanges) {
    KVPABDefinition def(1, 2, 0x0100);
    EXPECT_EQ(KVERR_INVALID_PARAMETER, def.SetAlignment(5));
    EXPECT_EQ(KVNOERROR, def.SetAlignment(4));
    EXPECT_EQ(KVERR_INVALID_PARAMETER, def.SetLineSpacing(3));
    EXPECT_EQ(KVERR_INVALID_PARAMETER, def.SetSpacingAbove(3));
    EXPECT_EQ(KVERR_INVALID_PARAMETER, def.SetSpacingBelow(7));
    // The refused calls changed nothing: the alignment is still the 4 set above and the line
    // spacing is still at its default.
    EXPECT_EQ(4, def.GetAlignment());
    EXPECT_EQ(0, def.GetLineSpacing());
}

TEST_F(PabDefTest, EqualityComparesLayoutNotRecordMargins) {
    KVPABDefinition a(1, 2, 0x0100), b(1, 2, 0x0100);
    EXPECT_TRUE(a == b);
    // Record margin words alone do not count while no margin bit names them.
    CDPABDEFINITION pab = {};
    pab.PABID = 1;
    pab.LeftMargin = 999;
    pab.Flags = 0x0100;
    // The default bits are set but the bits for length or percentage are not, so 999 and 111 in
    // the record are not compared.
    pab.Flags2 = 0x0700; // defaults, no form bits
    CDPABDEFINITION pab2 = pab;
    pab2.LeftMargin = 111;
    EXPECT_TRUE(KVPABDefinition(ReadPab(PabRecord(pab, 82))) ==
                KVPABDefinition(ReadPab(PabRecord(pab2, 82))));
    // A set left margin is compared through its extension word.
    ASSERT_EQ(KVNOERROR, b.SetLeftMargin(700));
    EXPECT_FALSE(a == b);
    ASSERT_EQ(KVNOERROR, a.SetLeftMargin(700));
    EXPECT_TRUE(a == b);
    // Tab stops and PAB IDs count.
    ASSERT_EQ(KVNOERROR, b.SetPABID(2));
    EXPECT_FALSE(a == b);
    ASSERT_EQ(KVNOERROR, b.SetPABID(1));
    KVTabs tabs;
    ASSERT_EQ(KVNOERROR, b.GetTabs(&tabs));
    // The handle is bound to b here and to a two lines on, so each definition gets a stop at 720.
    // They differ in the alignment alone, and that is enough to make them unequal.
    ASSERT_EQ(KVNOERROR, tabs.Add(720, 1));
    ASSERT_EQ(KVNOERROR, a.GetTabs(&tabs));
    ASSERT_EQ(KVNOERROR, tabs.Add(720, 2));
    EXPECT_FALSE(a == b);
    // A null handle equals only a null object.
    KVPABDefinition none;
    EXPECT_TRUE(none == KVRTObject());
    EXPECT_FALSE(a == KVRTObject());
    EXPECT_FALSE(none == a);
}

TEST_F(PabDefTest, PlainCopyOutLeavesTheBodyWhole) {
    CDPABDEFINITION pab = {};
    pab.Flags2 = 0x0794;
    std::vector<uint8_t> stored = PabRecord(pab, 90);
    KVPABDefinition def(ReadPab(stored));
    CDPABDEFINITION copy;
    ASSERT_EQ(KVNOERROR, def.GetCDPABDefinition(&copy, nullptr));
    // Without an extension buffer the caller gets the short form. The margin bits 0x0794 are
    // dropped from the copy because they describe extension words it does not receive, and Length
    // becomes 70.
    EXPECT_EQ(0x0000, copy.Flags2);
    EXPECT_EQ(70, copy.Length);
    EXPECT_EQ(KVERR_NULL_POINTER_PARAMETER, def.GetCDPABDefinition(nullptr, nullptr));
    // The trailing bytes are still there and still written.
    EXPECT_EQ(stored, Saved(def.GetPABDefinitionBody()));
}

TEST_F(PabDefTest, DefaultsKeepOrRenewThePABID) {
    KVPABDefinition def(9, 2, 0);
    ASSERT_EQ(KVNOERROR, def.SetAlignment(3));
    ASSERT_EQ(KVNOERROR, def.SetDefaults());
    // SetDefaults on the handle resets alignment and flags but keeps the ID, so text that refers
    // to the definition by number still finds it.
    EXPECT_EQ(9, def.GetPABID());
    EXPECT_EQ(0, def.GetAlignment());
    EXPECT_EQ(0x0100, def.GetCDPABDefinitionFlags());

    // Inside a tree the body's defaults take an ID above those in use.
    KVRTContainer top(new KVRTContainerBody(0));
    KVPABDefinition other(12, 2, 0);
    ASSERT_EQ(KVNOERROR, top.AppendChild(other));
    ASSERT_EQ(KVNOERROR, top.AppendChild(def));
    // Asks the body for a new ID as well. The other definition in the tree has 12, so 13 is the
    // first number above it.
    ASSERT_EQ(KVNOERROR, def.GetPABDefinitionBody()->SetDefaults(1));
    EXPECT_EQ(13, def.GetPABID());
    // References and style names count too, even without a definition.
    KVPABFormulaReference reference(14, 20);
    KVPABStyleName name(17, KVString("Quote"));
    ASSERT_EQ(KVNOERROR, top.AppendChild(reference));
    ASSERT_EQ(KVNOERROR, top.AppendChild(name));
    // The IDs in the tree are now 12, 13, 14, 20 and 17. The second number of the formula
    // reference is the highest, so the new ID is 21.
    ASSERT_EQ(KVNOERROR, def.GetPABDefinitionBody()->SetDefaults(1));
    EXPECT_EQ(21, def.GetPABID());
    top.GetRTBaseContainerBody()->RemoveAllChildren();
}

TEST_F(PabDefTest, EmptyHandles) {
    KVPABDefinition def;
    // SetPABID does not create a definition on an empty handle, so it is still null afterwards.
    // SetAlignment does create one, whose ID is 0.
    EXPECT_EQ(KVERR_OBJECT_NOT_INITIALIZED, def.SetPABID(3));
    EXPECT_TRUE(def.IsNull());
    EXPECT_EQ(KVERR_OBJECT_NOT_INITIALIZED, ThrownBy([&] { def.GetAlignment(); }));
    // This setter returns nothing, so throwing is its way to report the empty handle.
    EXPECT_EQ(KVERR_OBJECT_NOT_INITIALIZED, ThrownBy([&] { def.SetInTableCell(1, nullptr); }));
    ASSERT_EQ(KVNOERROR, def.SetAlignment(2));
    EXPECT_EQ(0, def.GetPABID());
    EXPECT_EQ(2, def.GetAlignment());
    // Assignment refuses an object of another type.
    KVRTObject raw(new KVRTElementBody(0x81));
    EXPECT_EQ(KVERR_INVALID_CONVERSION, ThrownBy([&] { def = raw; }));
    // The type is checked before the old body is let go, so a failed assignment leaves the handle
    // usable.
    EXPECT_EQ(2, def.GetAlignment());
}

TEST_F(PabDefTest, ClosedBodyRefusesEverything) {
    KVPABDefinition def(1, 2, 0);
    // Closing acts on the body, so every handle that shares it is affected.
    def.GetPABDefinitionBody()->Close();
    EXPECT_EQ(KVERR_OBJECT_CLOSED, ThrownBy([&] { def.GetAlignment(); }));
    EXPECT_EQ(KVERR_OBJECT_CLOSED, ThrownBy([&] { def.SetHideWhenReading(1); }));
    EXPECT_EQ(KVERR_OBJECT_CLOSED, def.SetAlignment(1));
    EXPECT_EQ(KVERR_OBJECT_CLOSED, def.SetLeftMargin(1.0));
    KVTabs tabs;
    // Taking the tabs from a closed definition succeeds, as it just shares the body. The first
    // change through them is what fails.
    ASSERT_EQ(KVNOERROR, def.GetTabs(&tabs));
    EXPECT_EQ(KVERR_OBJECT_CLOSED, tabs.Add(1.0, 0));
}

TEST_F(PabDefTest, CopiesAreIndependent) {
    CDPABDEFINITION pab = {};
    pab.PABID = 4;
    pab.Alignment = 1;
    pab.Flags2 = 0x0794;
    KVPABDefinition def(ReadPab(PabRecord(pab, 88)));
    KVPABDefinition copy;
    ASSERT_EQ(KVNOERROR, copy.Copy(def));
    EXPECT_TRUE(copy == def);
    ASSERT_EQ(KVNOERROR, copy.SetAlignment(3));
    EXPECT_EQ(1, def.GetAlignment());
    // 88 - 82 = 6: a copy takes along the bytes the library does not interpret, so saving it loses
    // nothing.
    EXPECT_EQ(6u, copy.GetPABDefinitionBody()->GetTrailingBytes().size());

    KVPABDefinition target(7, 2, 0);
    // The second argument keeps the target's own ID: it stays 7 while the alignment comes over
    // from the source.
    ASSERT_EQ(KVNOERROR, target.GetPABDefinitionBody()->CopyPABDef(*def.GetPABDefinitionBody(), 1));
    EXPECT_EQ(7, target.GetPABID());
    EXPECT_EQ(1, target.GetAlignment());
    KVRTObject raw(new KVRTElementBody(0x81));
    // The source must be a paragraph definition too; an element of another type is refused.
    EXPECT_EQ(KVERR_ILLEGAL_OPERATION, target.GetPABDefinitionBody()->CopyRTObject(raw.GetRTObjectBody()));
}

// --- Units, conversion, tab stops ---

class MetricPabDefTest : public kvtest::SessionTest {
protected:
    std::string ExtraIni() const override { return "Preferences=16384\n"; }
};

TEST_F(MetricPabDefTest, LocaleDefaultUnitIsCentimetres) {
    // Unit 3 asks for the locale's default. It is resolved when the definition is made, so
    // GetUnits reports 1 (centimetres) or 0 (inches) and not 3. The tabs take the same unit.
    KVPABDefinition def(1, 3, 0);
    EXPECT_EQ(1u, def.GetUnits());
    KVTabs tabs;
    ASSERT_EQ(KVNOERROR, def.GetTabs(&tabs));
    EXPECT_EQ(1u, tabs.GetUnits());
}

TEST_F(PabDefTest, LocaleDefaultUnitIsInchesWithoutMetricPreference) {
    KVPABDefinition def(1, 3, 0);
    EXPECT_EQ(0u, def.GetUnits());
}

TEST(PabConversion, LengthsRoundHalfUpWithinSixteenBits) {
    // A refused value must leave the output alone, which the 7 put in beforehand shows.
    struct Case {
        double value;
        KVUNITS units;
        int refused;
        uint16_t twips;
    } cases[] = {
        {1.0, 1, 0, 567},   {0.0003, 0, 0, 0}, {1.0, 0, 0, 1440}, {22.75, 0, 0, 32760},   {720.4, 2, 0, 720},
        {720.5, 2, 0, 721}, {-0.1, 0, 1, 7},   {46.0, 0, 1, 7},   {65535.0, 2, 0, 65535}, {65535.2, 2, 1, 7},
    };
    for (const Case &c : cases) {
        uint16_t twips = 7;
        EXPECT_EQ(c.refused, ConvertToTwips(c.value, c.units, &twips)) << c.value;
        EXPECT_EQ(c.twips, twips) << c.value;
    }
}

class TabsTest : public kvtest::SessionTest {
protected:
    // A new definition with tab unit inches.
    KVTabs Inches() {
        KVTabs tabs(0u);
        return tabs;
    }
};

TEST_F(TabsTest, StopsAreInsertedInOrderWithTheirAlignments) {
    KVTabs tabs = Inches();
    ASSERT_EQ(KVNOERROR, tabs.Add(1.0, 0));
    EXPECT_EQ(1, tabs.GetCount());
    ASSERT_EQ(KVNOERROR, tabs.Add(0.5, 2));
    EXPECT_DOUBLE_EQ(0.5, tabs[0]);
    EXPECT_DOUBLE_EQ(1.0, tabs[1]);
    // Each stop has two alignment bits, with the first stop in the lowest pair. The new stop at
    // 0.5 went in front with alignment 2, and the older one moved up a pair with its 0: 2 + (0 <<
    // 2) = 2.
    EXPECT_EQ(2u, tabs.GetPABDefinitionBody()->GetRecord().TabTypes);
    // Within one twip of a stop: a warning, nothing changed.
    EXPECT_EQ(KVWARN_TABSTOP_ALREADY_EXISTS, tabs.Add(1441.0 / 1440, 3));
    EXPECT_EQ(2, tabs.GetCount());
    // 1442 is two twips from the stop at 1440, which is just far enough to count as a stop of its
    // own.
    ASSERT_EQ(KVNOERROR, tabs.Add(1442.0 / 1440, 3));
    EXPECT_EQ(1442, tabs.GetPABDefinitionBody()->GetRecord().Tab[2]);
    KVTABALIGNMENT alignment = 9;
    ASSERT_EQ(KVNOERROR, tabs.GetAlignment(1442.0 / 1440, &alignment));
    EXPECT_EQ(3u, alignment);
    EXPECT_EQ(KVWARN_NOT_FOUND, tabs.GetAlignment(3.0, &alignment));
    // When no stop is found the output is still written and set to 0, so the 3 from the call
    // before does not linger.
    EXPECT_EQ(0u, alignment);
}

TEST_F(TabsTest, PositionLimits) {
    KVTabs tabs = Inches();
    // 22.75 inches are 32760 twips, the last position allowed. One twip more is an error for Add,
    // but for Remove it is just a stop that cannot exist, so it reports not found.
    EXPECT_EQ(KVNOERROR, tabs.Add(22.75, 0));
    EXPECT_EQ(KVERR_INVALID_PARAMETER, tabs.Add(32761.0 / 1440, 0));
    EXPECT_EQ(KVWARN_NOT_FOUND, tabs.Remove(32761.0 / 1440));
    EXPECT_EQ(KVERR_INVALID_PARAMETER, tabs.Add(-1.0, 0));
    EXPECT_EQ(KVWARN_NOT_FOUND, tabs.Remove(-1.0));
    EXPECT_EQ(KVERR_INVALID_PARAMETER, tabs.Add(1.0, 4));
    EXPECT_EQ(1, tabs.GetCount());
}

TEST_F(TabsTest, TwentyStopsAtMost) {
    KVTabs tabs = Inches();
    for (int i = 1; i <= 20; ++i)
        ASSERT_EQ(KVNOERROR, tabs.Add(i * 0.5, 0)) << i;
    // The stops run from 0.5 to 10.0, so 10.5 would be the 21st and has no slot in the record.
    EXPECT_EQ(KVERR_TOO_MANY_TABSTOPS, tabs.Add(10.5, 0));
    EXPECT_EQ(20, tabs.GetCount());
}

TEST_F(TabsTest, IntervalsFillUpToTwentyStops) {
    struct Case {
        double interval;
        uint16_t count, first, last;
    } cases[] = {{0.5, 20, 720, 14400}, {3.0, 7, 4320, 30240}, {0.0, 20, 0, 0}};
    for (const Case &c : cases) {
        KVTabs tabs = Inches();
        ASSERT_EQ(KVNOERROR, tabs.SetInterval(c.interval, 1));
        const CDPABDEFINITION &record = tabs.GetPABDefinitionBody()->GetRecord();
        EXPECT_EQ(c.count, record.TabCount) << c.interval;
        EXPECT_EQ(c.first, record.Tab[0]) << c.interval;
        EXPECT_EQ(c.last, record.Tab[c.count - 1]) << c.interval;
        // Every stop with room for bits has the alignment.
        uint32_t expected = 0;
        // TabTypes has 32 bits, two for each stop, so it covers 16 stops. Alignment 1 gives
        // 0x55555555 for 20 stops and 0x1555 for 7.
        for (uint32_t i = 0; i < c.count && i < 16; ++i)
            expected |= 1u << (2 * i);
        EXPECT_EQ(expected, record.TabTypes) << c.interval;
    }
    KVTabs tabs = Inches();
    EXPECT_EQ(KVERR_INVALID_PARAMETER, tabs.SetInterval(23.0, 0));
    EXPECT_EQ(KVERR_INVALID_PARAMETER, tabs.SetInterval(1.0, 4));
}

TEST_F(TabsTest, RemovingMovesLaterStopsDown) {
    KVTabs tabs = Inches();
    ASSERT_EQ(KVNOERROR, tabs.Add(1.0, 1));
    ASSERT_EQ(KVNOERROR, tabs.Add(2.0, 2));
    ASSERT_EQ(KVNOERROR, tabs.Add(3.0, 3));
    ASSERT_EQ(KVNOERROR, tabs.Remove(1.0));
    // The alignment pairs have to move down with the stops. 1, 2 and 3 are packed as 0x39; without
    // the lowest pair that becomes 0x0E, which is 2 and 3.
    EXPECT_EQ(2, tabs.GetCount());
    EXPECT_DOUBLE_EQ(2.0, tabs[0]);
    EXPECT_DOUBLE_EQ(3.0, tabs[1]);
    KVTABALIGNMENT alignment = 0;
    ASSERT_EQ(KVNOERROR, tabs.GetAlignment(2.0, &alignment));
    EXPECT_EQ(2u, alignment);
    ASSERT_EQ(KVNOERROR, tabs.GetAlignment(3.0, &alignment));
    EXPECT_EQ(3u, alignment);
    EXPECT_EQ(KVERR_SUBSCRIPT_OUT_OF_RANGE, ThrownBy([&] { tabs[2]; }));
    EXPECT_EQ(KVWARN_NOT_FOUND, tabs.Remove(1.0));
    ASSERT_EQ(KVNOERROR, tabs.RemoveAll());
    EXPECT_EQ(0, tabs.GetCount());
    // The alignment bits are cleared with the count, so stops added later do not inherit old
    // alignments.
    EXPECT_EQ(0u, tabs.GetPABDefinitionBody()->GetRecord().TabTypes);
}

TEST_F(TabsTest, StopsPastTheSixteenthNeverDisturbTheFirstSixteen) {
    KVTabs tabs = Inches();
    ASSERT_EQ(KVNOERROR, tabs.SetInterval(1.0, 3)); // 20 stops 1..20 inches
    ASSERT_EQ(20, tabs.GetCount());
    const uint32_t before = tabs.GetPABDefinitionBody()->GetRecord().TabTypes;
    EXPECT_EQ(0xFFFFFFFFu, before);
    KVTABALIGNMENT alignment = 9;
    ASSERT_EQ(KVNOERROR, tabs.GetAlignment(18.0, &alignment));
    // The stop at 18 inches has index 17, and TabTypes ends at index 15. Its alignment therefore
    // reads as 0, and 0 is also the one value that can be set on it.
    EXPECT_EQ(0u, alignment); // no bits to hold it
    EXPECT_EQ(KVNOERROR, tabs.SetAlignment(18.0, 0));
    EXPECT_EQ(KVERR_INVALID_PARAMETER, tabs.SetAlignment(18.0, 2));
    ASSERT_EQ(KVNOERROR, tabs.Remove(19.0));
    EXPECT_EQ(before, tabs.GetPABDefinitionBody()->GetRecord().TabTypes);
    // Add accepts alignment 1 here, though SetAlignment refuses a value other than 0 for such a
    // stop. The stop is placed but its alignment is not stored; shifting by its index would go
    // beyond the 32-bit word.
    ASSERT_EQ(KVNOERROR, tabs.Add(18.5, 1));
    EXPECT_EQ(before, tabs.GetPABDefinitionBody()->GetRecord().TabTypes);
    // Changing a stop within the first sixteen changes its bits only.
    ASSERT_EQ(KVNOERROR, tabs.SetAlignment(2.0, 0));
    // The stop at 2 inches has index 1, so its pair is bits 2 and 3, or 0xC.
    EXPECT_EQ(before & ~0xCu, tabs.GetPABDefinitionBody()->GetRecord().TabTypes);
}

TEST_F(TabsTest, StoredNegativePositionsMatchByMagnitude) {
    CDPABDEFINITION pab = {};
    pab.TabCount = 2;
    pab.Tab[0] = -720;
    pab.Tab[1] = 1440;
    KVPABDefinition def(ReadPab(PabRecord(pab, 82)));
    // Sets twips as the tab unit, so the stored words and the numbers given below can be compared
    // directly.
    ASSERT_EQ(KVNOERROR, def.GetPABDefinitionBody()->SetTabUnits(2));
    EXPECT_DOUBLE_EQ(-720.0, def.GetPABDefinitionBody()->GetNthTab(0));
    // 720 finds the stop stored as -720: the search compares without the sign, while GetNthTab
    // returns the sign as stored. The 2 lands in the lowest pair because the stop has index 0.
    EXPECT_EQ(KVNOERROR, def.GetPABDefinitionBody()->SetTabAlignment(720, 2));
    EXPECT_EQ(2u, def.GetPABDefinitionBody()->GetRecord().TabTypes);
}

TEST_F(TabsTest, EmptyHandle) {
    KVTabs tabs;
    EXPECT_EQ(KVERR_OBJECT_NOT_INITIALIZED, ThrownBy([&] { tabs[0]; }));
    EXPECT_EQ(KVERR_OBJECT_NOT_INITIALIZED, ThrownBy([&] { tabs.GetCount(); }));
    EXPECT_EQ(KVERR_OBJECT_NOT_INITIALIZED, tabs.Remove(1.0));
    EXPECT_EQ(KVERR_OBJECT_NOT_INITIALIZED, tabs.SetInterval(1.0, 0));
    // Add makes a free-standing definition and adds the stop there.
    ASSERT_EQ(KVNOERROR, tabs.Add(0.5, 0));
    EXPECT_EQ(1, tabs.GetCount());
    // Tabs taken from a definition share it.
    KVPABDefinition def(1, 2, 0);
    KVTabs shared;
    ASSERT_EQ(KVNOERROR, def.GetTabs(&shared));
    ASSERT_EQ(KVNOERROR, shared.Add(1.0, 0));
    EXPECT_EQ(1, def.GetPABDefinitionBody()->GetTabCount());
    // A temporary empty definition has no body to share, so the call returns a status and does not
    // create one as Add does.
    EXPECT_EQ(KVERR_OBJECT_NOT_INITIALIZED, KVPABDefinition().GetTabs(&shared));
}

} // namespace

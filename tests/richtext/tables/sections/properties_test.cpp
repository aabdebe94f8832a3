// Section properties kept in the bar record's flags and font: the expand
// rules of the four display modes in both rule sets, preview-only and the
// title font; what stored bars say, what the setters write and what a save
// keeps.
#include <gtest/gtest.h>

#include <string>

#include "sections_fixture.h"

namespace {

using namespace rttest;
using sectiontest::SectionsTest;

constexpr uint32_t kBarFlags = 0x14000000; // bar colour word in force, border style 1

std::string StoredSection(uint32_t flags) {
    return SectionBegin() + Begin(0xFFAC) + SectionBar(flags, "T") + End(0xFFAC) + TextRun(0x0A000001, "") +
           NewParagraph() + Reference(1) + TextRun(0x0A000001, "in") + HotspotEnd();
}

// One display mode: its rule-1 bit in the first set and its handle members.
struct Mode {
    const char *name;
    uint32_t bit;
    KVSECTIONEXPANDRULE (KVSection::*get)(int) const;
    KVSTATUS (KVSection::*set)(KVSECTIONEXPANDRULE, int);
};

const Mode kModes[] = {
    {"reading", 0x10, &KVSection::GetExpandRuleWhenReading, &KVSection::SetExpandRuleWhenReading},
    {"previewing", 0x20, &KVSection::GetExpandRuleWhenPreviewing, &KVSection::SetExpandRuleWhenPreviewing},
    {"editing", 0x40, &KVSection::GetExpandRuleWhenEditing, &KVSection::SetExpandRuleWhenEditing},
    {"printing", 0x80, &KVSection::GetExpandRuleWhenPrinting, &KVSection::SetExpandRuleWhenPrinting},
};

// Every rule of every mode and set, as the four modes read them.
std::string Rules(const KVSection &section) {
    std::string rules;
    for (const Mode &mode : kModes)
        for (int set : {0, 1})
            rules += static_cast<char>('0' + (section.*mode.get)(set));
    return rules;
}

TEST_F(SectionsTest, StoredExpandRuleBitsReadAsTheirModeAndSet) {
    // (stored bits, the rules of reading/previewing/editing/printing, first
    // set then second set of each)
    const struct {
        uint32_t bits;
        const char *rules;
    } cases[] = {
        {0, "00000000"},
        {0x10, "10000000"},
        {0x100, "20000000"},
        {0x10 | 0x100, "10000000"}, // both bits of a pair read as rule 1
        {0x10000, "01000000"},
        {0x200000, "00020000"},
        {0x400 | 0x40000, "00002100"},
        {0x80 | 0x800000, "00000012"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.bits);
        Open(StoredSection(kBarFlags | c.bits));
        EXPECT_EQ(c.rules, Rules(FirstSection(rt_)));
    }
}

TEST_F(SectionsTest, SettingAnExpandRuleChangesOnlyItsPairAndIsSaved) {
    for (const Mode &mode : kModes) {
        for (int set : {0, 1, 7}) {
            SCOPED_TRACE(std::string(mode.name) + " set " + std::to_string(set));
            // Every other pair holds rule 1 of the first set and rule 2 of
            // the second; they must stay so.
            Open(StoredSection(kBarFlags | 0xF0 | 0xF00000));
            KVSection section = FirstSection(rt_);
            const std::string before = Rules(section);
            for (KVSECTIONEXPANDRULE rule : {2u, 1u, 0u, 2u}) {
                ASSERT_EQ(KVNOERROR, (section.*mode.set)(rule, set));
                EXPECT_EQ(rule, (section.*mode.get)(set));
            }
            EXPECT_TRUE(rt_.IsDirty());
            std::string expected = before;
            const size_t at = static_cast<size_t>(&mode - kModes) * 2 + (set != 0);
            expected[at] = '2';
            EXPECT_EQ(expected, Rules(section));
            // A rule that does not exist is refused and nothing changes.
            EXPECT_EQ(KVERR_INVALID_PARAMETER, (section.*mode.set)(3, set));
            EXPECT_EQ(expected, Rules(section));

            KVRichText back = SaveAndReopen();
            EXPECT_EQ(expected, Rules(FirstSection(back)));
        }
    }
}

TEST_F(SectionsTest, PreviewOnlyAndTheTitleFontChangeTheBarOnlyWhenTheyDiffer) {
    Open(StoredSection(kBarFlags));
    KVSection section = FirstSection(rt_);
    EXPECT_EQ(0, section.GetShowInPreviewOnly());
    EXPECT_EQ(0x0A000001u, section.GetTitleFontStyle().GetFontID());

    // The same value again writes nothing.
    section.SetShowInPreviewOnly(0);
    ASSERT_EQ(KVNOERROR,
              section.SetTitleFontStyle(KVFontStyle(0x0A000001u, static_cast<KVFontTable *>(nullptr))));
    EXPECT_FALSE(rt_.IsDirty());

    section.SetShowInPreviewOnly(2); // any value but 0 sets it
    EXPECT_EQ(1, section.GetShowInPreviewOnly());
    const uint32_t bold = 0x0C010004; // face 4, bold, 12 points
    ASSERT_EQ(KVNOERROR, section.SetTitleFontStyle(KVFontStyle(bold, static_cast<KVFontTable *>(nullptr))));
    EXPECT_TRUE(rt_.IsDirty());
    EXPECT_EQ(KVERR_UNINITIALIZED_OBJECT_PARAMETER, section.SetTitleFontStyle(KVFontStyle()));
    // The title and the other flags stay.
    EXPECT_EQ("T", Text(section.GetTitleText()));
    EXPECT_EQ(1u, section.GetBorderStyle());

    KVRichText back = SaveAndReopen();
    KVSection loaded = FirstSection(back);
    EXPECT_EQ(1, loaded.GetShowInPreviewOnly());
    EXPECT_EQ(bold, loaded.GetTitleFontStyle().GetFontID());
    loaded.SetShowInPreviewOnly(0);
    EXPECT_EQ(0, loaded.GetShowInPreviewOnly());
}

TEST_F(SectionsTest, AnEmptyHandleAnswersThePropertyMembersAsItsKindDoes) {
    KVSection none;
    EXPECT_EQ(KVERR_OBJECT_NOT_INITIALIZED, none.SetExpandRuleWhenReading(1, 0));
    EXPECT_EQ(KVERR_OBJECT_NOT_INITIALIZED, none.SetExpandRuleWhenPrinting(1, 1));
    EXPECT_EQ(KVERR_OBJECT_NOT_INITIALIZED, none.SetTitleFontStyle(KVFontStyle()));
    EXPECT_EQ(KVERR_OBJECT_NOT_INITIALIZED, kvtest::ThrownBy([&] { none.GetExpandRuleWhenEditing(0); }));
    EXPECT_EQ(KVERR_OBJECT_NOT_INITIALIZED, kvtest::ThrownBy([&] { none.GetShowInPreviewOnly(); }));
    EXPECT_EQ(KVERR_OBJECT_NOT_INITIALIZED, kvtest::ThrownBy([&] { none.SetShowInPreviewOnly(1); }));
    EXPECT_EQ(KVERR_OBJECT_NOT_INITIALIZED, kvtest::ThrownBy([&] { none.GetTitleFontStyle(); }));
}

} // namespace

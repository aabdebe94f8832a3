// Styling text runs: the whole run, from a cursor, between cursors (0, 1
// or 2 splits), and the colour record that follows the font's colour.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "kvtest.h"
#include "text_util.h"

namespace {

using kvtest::ThrownBy;
using namespace rttext;

constexpr uint32_t kTenPoint = 0x0A000001;
constexpr uint32_t kFourteenPoint = 0x0E000001;

KVFontStyle Style(uint32_t fontID) {
    return KVFontStyle(fontID, static_cast<const KVFontTable *>(nullptr));
}

class StylingTest : public kvtest::SessionTest {
protected:
    void TearDown() override {
        top_ = KVRTContainer();
        kvtest::SessionTest::TearDown();
    }
    // Runs of the texts in one container.
    void Make(const std::vector<std::string> &texts) {
        top_ = KVRTObject(new KVRTContainerBody(0));
        for (const std::string &t : texts)
            ASSERT_EQ(KVNOERROR, top_.AppendChild(KVStylizedText(KVString(t.c_str()))));
    }
    KVStylizedTextBody *Run(uint32_t i) {
        KVRTObject child;
        EXPECT_EQ(KVNOERROR, top_.GetChild(i, &child));
        return static_cast<KVStylizedTextBody *>(child.GetRTObjectBody());
    }
    // "text@size" for every run, sizes in points.
    std::string Layout() {
        std::string out;
        for (uint32_t i = 0; i < top_.GetChildCount(); ++i)
            out += (i ? " " : "") + TextOf(Run(i)) + "@" + std::to_string(Run(i)->GetStyleFontID() >> 24);
        return out;
    }
    KVRTContainer top_;
};

TEST_F(StylingTest, ARangeCutsTheRunWhereItsEndsFall) {
    // Runs "xy" "abcdef" "z"; the range given by (run, offset, after) pairs.
    const struct {
        int run1;
        uint32_t off1, after1;
        int run2;
        uint32_t off2, after2;
        const char *layout;
    } cases[] = {
        {0, 1, 0, 2, 1, 0, "xy@10 abcdef@14 z@10"},         // the run wholly inside: no split
        {0, 1, 0, 1, 1, 0, "xy@10 abcdef@10 z@10"},         // the range ends where the run starts
        {2, 1, 0, 2, 1, 1, "xy@10 abcdef@10 z@10"},         // the run ends where the range starts
        {1, 3, 0, 2, 1, 0, "xy@10 ab@10 cdef@14 z@10"},     // one split at the start of the range
        {0, 2, 0, 1, 4, 0, "xy@10 abc@14 def@10 z@10"},     // one split at its end
        {1, 2, 0, 1, 5, 0, "xy@10 a@10 bcd@14 ef@10 z@10"}, // two splits, the middle restyled
        {1, 1, 0, 1, 6, 1, "xy@10 abcdef@14 z@10"},         // exactly the run
    };
    for (const auto &c : cases) {
        Make({"xy", "abcdef", "z"});
        KVStylizedTextBody *runs[] = {Run(0), Run(1), Run(2)};
        KVRTCursor c1(runs[c.run1], c.off1, c.after1), c2(runs[c.run2], c.off2, c.after2);
        EXPECT_EQ(KVNOERROR, runs[1]->SetFontStyle(c1, c2, Style(kFourteenPoint), KVSETFONTSTYLEFLAGS_SIZE));
        EXPECT_EQ(c.layout, Layout());
    }
    Make({"ab"});
    KVRTCursor a(Run(0), 1, 0), b(Run(0), 2, 0);
    EXPECT_EQ(KVERR_INVALID_PARAMETER,
              Run(0)->SetFontStyle(b, a, Style(kFourteenPoint), KVSETFONTSTYLEFLAGS_ALL));
}

TEST_F(StylingTest, FromACursorToTheRunsEnd) {
    Make({"abcd"});
    KVRTCursor first(Run(0), 1, 0), third(Run(0), 3, 0);
    EXPECT_EQ(KVNOERROR, Run(0)->SetFontStyle(first, Style(0x0C000001)));
    EXPECT_EQ("abcd@12", Layout()); // no split on character 1
    EXPECT_EQ(KVNOERROR, Run(0)->SetFontStyle(third, Style(kFourteenPoint)));
    EXPECT_EQ("ab@12 cd@14", Layout());
    KVRTCursor elsewhere(Run(1), 1, 0);
    EXPECT_EQ(KVERR_PARAMETER_OUT_OF_RANGE, Run(0)->SetFontStyle(elsewhere, Style(kTenPoint)));
}

TEST_F(StylingTest, EmptyRunsBetweenTheEndsTakeTheStyle) {
    Make({"ab", "", "cd", "", "ef"});
    // Empty runs at indexes 1 and 3; the range from "b" to "d".
    KVRTCursor c1(Run(0), 2, 0), c2(Run(2), 2, 0);
    for (uint32_t i : {1u, 3u})
        EXPECT_EQ(KVNOERROR, Run(i)->SetFontStyle(c1, c2, Style(kFourteenPoint), KVSETFONTSTYLEFLAGS_SIZE));
    EXPECT_EQ("ab@10 @14 cd@10 @10 ef@10", Layout());
}

TEST_F(StylingTest, TheColourRecordFollowsTheFontsColour) {
    Make({"hue"});
    KVStylizedTextBody *run = Run(0);
    KVFontStyle style = Style(kTenPoint);
    ASSERT_EQ(KVNOERROR, style.SetColor(KVColor(10u, 20u, 30u)));
    EXPECT_EQ(KVNOERROR, run->SetFontStyle(style));
    ASSERT_TRUE(run->HasCDColorRecord());
    EXPECT_NE(nullptr, run->GetBeginRecord());
    EXPECT_NE(nullptr, run->GetEndRecord());
    EXPECT_EQ(std::vector<uint16_t>({SIG_CD_BEGIN, SIG_CD_TEXT, SIG_CD_TEXTCOLOR, SIG_CD_END}),
              Signatures(Write({run})));
    EXPECT_EQ(20u, run->GetCDColorData().GetGreenValue());

    // A palette colour drops the record and its brackets.
    ASSERT_EQ(KVNOERROR, style.SetColor(KVColor(uint16_t(2))));
    EXPECT_EQ(KVNOERROR, run->SetFontStyle(style));
    EXPECT_FALSE(run->HasCDColorRecord());
    EXPECT_EQ(nullptr, run->GetBeginRecord());
    EXPECT_EQ(std::vector<uint16_t>({SIG_CD_TEXT}), Signatures(Write({run})));
    KVRTObject record;
    EXPECT_EQ(KVERR_OBJECT_NOT_INITIALIZED, run->GetCDColorRecord(&record));
    EXPECT_EQ(KVERR_NULL_POINTER_PARAMETER, run->GetCDColorRecord(nullptr));
    EXPECT_EQ(KVERR_ILLEGAL_OPERATION, ThrownBy([&] { run->GetCDColorData(); }));

    // Even a palette colour given to the record directly is written as RGB,
    // and the font's colour becomes RGB.
    EXPECT_EQ(KVNOERROR, run->SetCDColorRecord(KVColor(uint16_t(2))));
    std::vector<uint8_t> bytes = Write({run});
    EXPECT_EQ(COLOR_VALUE_FLAGS_ISRGB, Word(bytes, 6 + RecordOf(run).size() + 2) & COLOR_VALUE_FLAGS_ISRGB);
    KVFontStyle now;
    ASSERT_EQ(KVNOERROR, run->GetFontStyle(&now));
    EXPECT_TRUE(now.GetColor().GetIsRGB());
    EXPECT_EQ(KVNOERROR, run->RemoveCDColorRecord());
    ASSERT_EQ(KVNOERROR, run->GetFontStyle(&now));
    EXPECT_FALSE(now.GetColor().GetIsRGB());

    KVRTObject empty;
    EXPECT_EQ(KVERR_UNINITIALIZED_OBJECT_PARAMETER, run->SetCDColorRecord(&empty));
    EXPECT_EQ(KVERR_NULL_POINTER_PARAMETER, run->SetCDColorRecord(static_cast<KVRTObject *>(nullptr)));
}

TEST_F(StylingTest, AMaskWithoutColourKeepsTheRunsColour) {
    // Red text, a middle range restyled: the parts the mask leaves out stay
    // as they were on every run, colour included, in memory and as written.
    const KVColor red(200u, 0u, 0u), blue(0u, 0u, 200u);
    const struct {
        uint32_t mask;
        bool recoloured;
    } cases[] = {
        {KVSETFONTSTYLEFLAGS_BOLD, false},
        {KVSETFONTSTYLEFLAGS_SIZE, false},
        {KVSETFONTSTYLEFLAGS_FACE | KVSETFONTSTYLEFLAGS_ITALIC, false},
        {KVSETFONTSTYLEFLAGS_COLOR, true},
        {KVSETFONTSTYLEFLAGS_ALL, true},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.mask);
        Make({"abcdefghij"});
        KVFontStyle redStyle = Style(kTenPoint);
        ASSERT_EQ(KVNOERROR, redStyle.SetColor(red));
        ASSERT_EQ(KVNOERROR, Run(0)->SetFontStyle(redStyle));
        KVFontStyle bold = Style(0x0E000100 | 4); // bold, 14 point, face 4, palette colour 0
        ASSERT_EQ(KVNOERROR, bold.SetColor(blue));
        KVRTCursor c1(Run(0), 4, 0), c2(Run(0), 7, 0);
        ASSERT_EQ(KVNOERROR, Run(0)->SetFontStyle(c1, c2, bold, c.mask));
        ASSERT_EQ(3u, top_.GetChildCount());
        EXPECT_EQ("abc def ghij", TextOf(Run(0)) + " " + TextOf(Run(1)) + " " + TextOf(Run(2)));
        std::vector<KVRTObjectBody *> runs;
        for (uint32_t i = 0; i < 3; ++i) {
            const KVColor expected = i == 1 && c.recoloured ? blue : red;
            KVFontStyle now;
            ASSERT_EQ(KVNOERROR, Run(i)->GetFontStyle(&now));
            EXPECT_TRUE(now.GetColor() == expected) << "run " << i;
            ASSERT_TRUE(Run(i)->HasCDColorRecord()) << "run " << i;
            runs.push_back(Run(i));
        }
        // As written and read back, too.
        std::vector<KVStylizedText> back = ReadRuns(Write(runs));
        ASSERT_EQ(3u, back.size());
        for (uint32_t i = 0; i < 3; ++i)
            EXPECT_EQ((i == 1 && c.recoloured ? blue : red).GetRedValue(),
                      back[i].GetStylizedTextBody()->GetCDColorData().GetRedValue())
                << "run " << i;
        EXPECT_EQ((c.mask & KVSETFONTSTYLEFLAGS_BOLD) != 0, (Run(1)->GetStyleFontID() & 0x0100) != 0);
    }
}

TEST_F(StylingTest, TheStyleReadIsACopy) {
    Make({"abc"});
    KVFontStyle copy;
    ASSERT_EQ(KVNOERROR, Run(0)->GetFontStyle(&copy));
    ASSERT_EQ(KVNOERROR, copy.SetFontID(kFourteenPoint, KVSETFONTSTYLEFLAGS_ALL));
    EXPECT_EQ(kTenPoint, Run(0)->GetStyleFontID());
    EXPECT_EQ(KVERR_INVALID_PARAMETER, Run(0)->GetFontStyle(nullptr));
    KVStylizedText null;
    EXPECT_EQ(KVERR_OBJECT_NOT_INITIALIZED, null.GetFontStyle(&copy));
    EXPECT_EQ(KVERR_OBJECT_NOT_INITIALIZED, null.SetFontStyle(copy));
}

TEST_F(StylingTest, ACursorReadsTheFontInForce) {
    Make({"ab"});
    ASSERT_EQ(KVNOERROR, Run(0)->SetFontStyle(Style(kFourteenPoint)));
    KVRTObject graphic(new KVRTElementBody(0xB3));
    graphic.GetRTObjectBody()->SetRTType(KVRTTYPE_COMPOSITEDATA);
    ASSERT_EQ(KVNOERROR, top_.AppendChild(graphic));
    KVFontStyle style;
    KVRTCursor onText(Run(0), 1, 0);
    EXPECT_EQ(KVNOERROR, onText.GetFontStyle(&style));
    EXPECT_EQ(kFourteenPoint, style.GetFontID());
    KVRTCursor onGraphic(KVRTElement(graphic), 0);
    EXPECT_EQ(KVNOERROR, onGraphic.GetFontStyle(&style)); // the run before it
    EXPECT_EQ(kFourteenPoint, style.GetFontID());
    KVRTContainer alone(new KVRTContainerBody(0));
    KVRTObject lone(new KVRTElementBody(0xB3));
    lone.GetRTObjectBody()->SetRTType(KVRTTYPE_COMPOSITEDATA);
    ASSERT_EQ(KVNOERROR, alone.AppendChild(lone));
    KVRTCursor noText(KVRTElement(lone), 0);
    EXPECT_EQ(KVNOERROR, noText.GetFontStyle(&style)); // no run before: the defaults
    EXPECT_EQ(kTenPoint, style.GetFontID());
    ASSERT_EQ(KVNOERROR, noText.SetScope(alone));
    KVFontStyle untouched = Style(kFourteenPoint);
    EXPECT_EQ(KVWARN_NOT_FOUND, noText.GetFontStyle(&untouched));
    EXPECT_EQ(kFourteenPoint, untouched.GetFontID());
}

} // namespace

// A run in no container: cutting it leaves a row of free-standing runs that
// the first one holds, walks like siblings and keeps its order.
class FreeRunTest : public kvtest::SessionTest {
protected:
    static std::string Row(const KVRTObject &first) {
        std::string out;
        KVRTObject at = first, next;
        for (;;) {
            auto *run = static_cast<KVStylizedTextBody *>(at.GetRTObjectBody());
            out += (out.empty() ? "" : " ") + TextOf(run) + "@" + std::to_string(run->GetStyleFontID() >> 24);
            if (at.GetRTObjectBody()->GetNextSibling(&next) != KVNOERROR)
                return out;
            at = next;
        }
    }
};

TEST_F(FreeRunTest, AFreeRunIsStyledInPart) {
    const struct {
        uint32_t off1, off2;
        const char *row;
    } cases[] = {
        {2, 5, "a@10 bcd@14 ef@10"}, // two cuts
        {1, 4, "abc@14 def@10"},     // one cut at the end
        {4, 7, "abc@10 def@14"},     // one cut at the start
        {1, 7, "abcdef@14"},         // the whole run
    };
    for (const auto &c : cases) {
        KVStylizedText run(KVString("abcdef"));
        auto *body = static_cast<KVStylizedTextBody *>(run.GetRTObjectBody());
        KVRTCursor c1(body, c.off1, 0), c2(body, c.off2, 0);
        ASSERT_EQ(KVNOERROR, body->SetFontStyle(c1, c2, Style(kFourteenPoint), KVSETFONTSTYLEFLAGS_SIZE));
        EXPECT_EQ(c.row, Row(run));
        KVRTObject previous;
        EXPECT_EQ(KVWARN_NOT_FOUND, body->GetPreviousSibling(&previous));
    }
}

TEST_F(FreeRunTest, TheRowKeepsOrderAndLetsItsRunsGo) {
    KVStylizedText run(KVString("abcdef"));
    auto *body = static_cast<KVStylizedTextBody *>(run.GetRTObjectBody());
    ASSERT_EQ(KVNOERROR, body->SplitText(4));
    KVRTObject second;
    ASSERT_EQ(KVNOERROR, body->GetNextSibling(&second));
    EXPECT_TRUE(run.IsLeftOf(second));
    EXPECT_FALSE(second.IsLeftOf(run));
    KVRTObject back;
    ASSERT_EQ(KVNOERROR, second.GetRTObjectBody()->GetPreviousSibling(&back));
    EXPECT_TRUE(back == run);
    // A run of a row cannot be placed elsewhere as a free sibling...
    KVStylizedText other(KVString("x"));
    EXPECT_EQ(KVERR_RTOBJECT_ALREADY_IN_CONTAINER, other.GetRTObjectBody()->InsertNextSibling(&second));
    // ...but a container takes it out of its row.
    KVRTContainer top(new KVRTContainerBody(0));
    ASSERT_EQ(KVNOERROR, top.AppendChild(second));
    EXPECT_EQ(KVWARN_NOT_FOUND, body->GetNextSibling(&back));
    EXPECT_EQ("abc@10", Row(run));
    // Inserting before the first run makes a new first that holds the row.
    KVStylizedText head(KVString("0"));
    ASSERT_EQ(KVNOERROR, body->InsertPreviousSibling(&head));
    EXPECT_EQ("0@10 abc@10", Row(head));
    run = KVStylizedText(); // the row's first run keeps it alive
    EXPECT_EQ("0@10 abc@10", Row(head));
    ASSERT_EQ(KVNOERROR, head.GetRTObjectBody()->GetNextSibling(&back));
    ASSERT_EQ(KVNOERROR, back.GetRTObjectBody()->RemoveThis());
    EXPECT_EQ("0@10", Row(head));
    EXPECT_EQ(KVWARN_NOT_FOUND, back.GetRTObjectBody()->GetPreviousSibling(&second));
}

// Text runs: the text record and its limits, edits that keep character
// handles on their text, splitting, writing the record group and reading it
// back, in every script.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "kvtest.h"
#include "text_util.h"

namespace {

using kvtest::ThrownBy;
using namespace rttext;

// Gives the run the font ID (colour from its palette byte).
void SetFont(KVStylizedTextBody *run, uint32_t fontID) {
    ASSERT_EQ(KVNOERROR, run->SetFontStyle(KVFontStyle(fontID, static_cast<const KVFontTable *>(nullptr))));
}

COLOR_VALUE Value(const KVColor &color) {
    return color.GetColorValue();
}

class TextRunTest : public kvtest::SessionTest {
protected:
    // A container holding the runs made from the texts, in order.
    KVRTContainer Holding(const std::vector<std::string> &texts) {
        KVRTContainer top(new KVRTContainerBody(0));
        for (const std::string &t : texts)
            EXPECT_EQ(KVNOERROR, top.AppendChild(KVStylizedText(KVString(t.c_str()))));
        return top;
    }
    KVStylizedTextBody *Run(const KVRTContainer &top, uint32_t index) {
        KVRTObject child;
        EXPECT_EQ(KVNOERROR, top.GetChild(index, &child));
        return static_cast<KVStylizedTextBody *>(child.GetRTObjectBody());
    }
};

TEST_F(TextRunTest, ANewRunStartsItsRecordOnFirstInsertion) {
    KVStylizedText run(new KVStylizedTextBody(uint16_t(SIG_CD_TEXT)));
    KVStylizedTextBody *body = run.GetStylizedTextBody();
    EXPECT_EQ(0u, body->GetHeldSize());
    EXPECT_EQ(0u, run.GetCharacterCount());
    EXPECT_EQ(KVNOERROR, body->InsertText(5, KVString("abc"))); // any offset counts as 0 when empty
    std::vector<uint8_t> record = RecordOf(body);
    ASSERT_EQ(12u, record.size()); // 8 + 3 text bytes + pad
    EXPECT_EQ(SIG_CD_TEXT, Word(record, 0));
    EXPECT_EQ(11u, Word(record, 2)); // the length field leaves the pad out
    EXPECT_EQ(CD_DEFAULT_FONT_ID, uint32_t(Word(record, 4) | Word(record, 6) << 16));
    EXPECT_EQ(0, record[11]);
    EXPECT_EQ("abc", TextOf(body));
    EXPECT_EQ(KVERR_INVALID_PARAMETER, body->InsertText(4, KVString("x")));
}

TEST_F(TextRunTest, SizeLimitsHoldForInsertionAndReplacement) {
    // Text bytes making the record 20,480, 20,482 (pad included), 40,958
    // (the most a saved segment holds, odd and even text) and 40,960 bytes.
    const struct {
        uint32_t textBytes;
        KVSTATUS status;
    } cases[] = {
        {20472, KVNOERROR},
        {20473, KVWARN_TEXT_TOO_BIG_FOR_FOLIO},
        {40949, KVWARN_TEXT_TOO_BIG_FOR_FOLIO},
        {KVRT_MAX_RUN_TEXT, KVWARN_TEXT_TOO_BIG_FOR_FOLIO},
        {KVRT_MAX_RUN_TEXT + 1, KVERR_TEXT_TOO_BIG},
        {65530, KVERR_TEXT_TOO_BIG}, // would wrap the 16-bit length field
    };
    for (const auto &c : cases) {
        const KVString text(std::string(c.textBytes, 'x').c_str());
        KVStylizedText inserted(KVString("ab"));
        KVStylizedTextBody *body = inserted.GetStylizedTextBody();
        const KVString grown(std::string(c.textBytes - 2, 'x').c_str());
        EXPECT_EQ(c.status, body->InsertText(1, grown)) << c.textBytes;
        EXPECT_EQ(c.status == KVERR_TEXT_TOO_BIG ? 2u : c.textBytes, body->GetByteCount()) << c.textBytes;

        KVStylizedText replaced(KVString("ab"));
        EXPECT_EQ(c.status, replaced.SetValue(text)) << c.textBytes;
        EXPECT_EQ(c.status == KVERR_TEXT_TOO_BIG ? 2u : c.textBytes, replaced.GetByteCount()) << c.textBytes;
        EXPECT_EQ(c.status == KVERR_TEXT_TOO_BIG ? "ab" : std::string(c.textBytes, 'x'),
                  TextOf(replaced.GetStylizedTextBody()));
        // Whatever a run was allowed to take, it can be written out.
        const std::vector<uint8_t> bytes = Write({body, replaced.GetStylizedTextBody()});
        EXPECT_EQ(2 * RecordOf(body).size(), bytes.size()) << c.textBytes;
    }
    // The handle's Append and the string constructor take the warning as
    // success; the constructor throws the refusal.
    KVStylizedText appended(KVString("ab"));
    EXPECT_EQ(KVNOERROR, appended.Append(KVString(std::string(20471, 'z').c_str())));
    EXPECT_EQ(20473u, appended.GetByteCount());
    EXPECT_EQ(20473u, KVStylizedText(KVString(std::string(20473, 'y').c_str())).GetByteCount());
    EXPECT_EQ(KVERR_TEXT_TOO_BIG,
              ThrownBy([] { KVStylizedText(KVString(std::string(KVRT_MAX_RUN_TEXT + 1, 'y').c_str())); }));
}

TEST_F(TextRunTest, ARunGrownThroughItsHandleStopsWhereASaveStillTakesIt) {
    // Grown by small appends and inserts up to the limit: the last step that
    // would pass it is refused and leaves the run as it was; the run saves.
    KVStylizedText run(KVString("ab"));
    const KVString chunk(std::string(1000, 'c').c_str());
    KVSTATUS status = KVNOERROR;
    while ((status = run.Append(chunk)) == KVNOERROR) {
    }
    EXPECT_EQ(KVERR_TEXT_TOO_BIG, status);
    EXPECT_EQ(2u + 40000, run.GetByteCount());
    KVRTCursor cursor;
    ASSERT_EQ(KVNOERROR, run.GetCursor(&cursor));
    EXPECT_EQ(KVNOERROR, run.Insert(KVString(std::string(KVRT_MAX_RUN_TEXT - 40002, 'i').c_str()), &cursor));
    EXPECT_EQ(KVRT_MAX_RUN_TEXT, run.GetByteCount());
    ASSERT_EQ(KVNOERROR, run.GetCursor(&cursor));
    EXPECT_EQ(KVERR_TEXT_TOO_BIG, run.Insert(KVString("j"), &cursor));
    EXPECT_EQ(KVRT_MAX_RUN_TEXT, run.GetByteCount());
    EXPECT_EQ(KVRT_TEXT_RECORD_LIMIT, Write({run.GetStylizedTextBody()}).size());
}

TEST_F(TextRunTest, NewlinesAreStoredAsNulAndComeBack) {
    KVStylizedText run(KVString("a\nb"));
    std::vector<uint8_t> record = RecordOf(run.GetStylizedTextBody());
    EXPECT_EQ(std::vector<uint8_t>({'a', 0, 'b', 0}), std::vector<uint8_t>(record.begin() + 8, record.end()));
    EXPECT_EQ("a\nb", TextOf(run.GetStylizedTextBody()));
    EXPECT_EQ(KVERR_CANNOT_CONVERT_NULLS, run.Append(KVString("c\nd"), 1));
    KVRTCursor cursor;
    ASSERT_EQ(KVNOERROR, run.GetCursor(&cursor));
    EXPECT_EQ(KVERR_CANNOT_CONVERT_NULLS, run.Insert(KVString("\n"), &cursor, 1));
    EXPECT_EQ("a\nb", TextOf(run.GetStylizedTextBody()));
    // A null handle refuses the newline too, and takes text without one.
    KVStylizedText empty;
    EXPECT_EQ(KVERR_CANNOT_CONVERT_NULLS, empty.Append(KVString("x\ny"), 1));
    EXPECT_TRUE(empty.IsNull());
    EXPECT_EQ(KVNOERROR, empty.Append(KVString("xy"), 1));
    EXPECT_EQ(2u, empty.GetCharacterCount());
}

TEST_F(TextRunTest, CharacterHandlesFollowInsertedText) {
    KVStylizedText run(KVString("ab\u00e9d")); // four characters, five bytes
    KVStylizedTextBody *body = run.GetStylizedTextBody();
    std::vector<KVRTChar> chars;
    chars.reserve(4);
    for (uint32_t i = 1; i <= 4; ++i)
        chars.emplace_back(body, i);
    KVRTCursor end;
    ASSERT_EQ(KVNOERROR, run.GetEndCursor(&end)); // after character 4
    EXPECT_EQ(5u, body->GetCharArray().GetCount());

    EXPECT_EQ(KVNOERROR, body->InsertText(2, KVString("\u4e2d\U0001F600")));
    EXPECT_EQ("ab\u4e2d\U0001F600\u00e9d", TextOf(body));
    EXPECT_EQ(6u, body->GetCharacterCount());
    const uint32_t expected[] = {1, 2, 3, 6};
    for (int i = 0; i < 4; ++i)
        EXPECT_EQ(expected[i], chars[i].GetRawOffset()) << i;
    EXPECT_EQ(7u, end.GetOffset()); // still after the last character

    // Appending turns the end cursor into a cursor before the first new
    // character, where it stood; a cursor after an earlier character stays.
    KVRTCursor afterSecond(body, 2, 1);
    EXPECT_EQ(KVNOERROR, run.Append(KVString("xyz")));
    EXPECT_EQ(3u, afterSecond.GetOffset());
    EXPECT_TRUE(afterSecond.IsAfterElement());
    EXPECT_EQ(7u, end.GetOffset());
    EXPECT_FALSE(end.IsAfterElement());
    KVRTChar on;
    ASSERT_EQ(KVNOERROR, end.GetRTElement(&on));
    EXPECT_EQ(7u, on.GetRawOffset());

    // Inserting at a cursor puts the text before its character and the
    // cursor behind the new text.
    KVRTCursor at(body, 3, 0);
    EXPECT_EQ(KVNOERROR, run.Insert(KVString("--"), &at));
    EXPECT_EQ("ab--\u4e2d\U0001F600\u00e9dxyz", TextOf(body));
    EXPECT_EQ(5u, at.GetOffset()); // after the second '-', before the ideograph
}

TEST_F(TextRunTest, ReplacingTheTextReleasesHandlesBeyondIt) {
    KVStylizedText run(KVString("abcdef"));
    KVStylizedTextBody *body = run.GetStylizedTextBody();
    KVRTChar second(body, 2), fifth(body, 5);
    EXPECT_EQ(KVNOERROR, run.SetValue(KVString("xyz")));
    EXPECT_EQ(2u, second.GetRawOffset());
    EXPECT_TRUE(fifth.IsNull());
    EXPECT_EQ(0u, fifth.GetRawOffset());
    EXPECT_EQ(1u, body->GetCharArray().GetCount());
    // Without newParagraphs the newline byte is stored as it is.
    EXPECT_EQ(KVNOERROR, run.SetValue(KVString("p\nq")));
    EXPECT_EQ('\n', RecordOf(body)[9]);
}

TEST_F(TextRunTest, SplittingKeepsFontColourAndHandles) {
    const struct {
        const char *text;
        uint32_t offset;
        const char *first, *second;
    } cases[] = {
        {"abcde", 3, "ab", "cde"},
        {"\u03b1\u03b2\u03b3\u03b4\u03b5", 3, "\u03b1\u03b2", "\u03b3\u03b4\u03b5"},
        {"ab\U0001F600de", 3, "ab", "\U0001F600de"},
        {"abcde", 1, "abcde", ""},
        {"abcde", 9, "abcde", ""},
        {"a", 1, "a", ""},
    };
    for (const auto &c : cases) {
        KVRTContainer top = Holding({c.text});
        KVStylizedTextBody *run = Run(top, 0);
        SetFont(run, 0x0C028003); // bit 15 set: an extended font
        ASSERT_EQ(KVNOERROR, run->SetCDColorRecord(KVColor(0xFFu, 0u, 0u)));
        const uint32_t fontID = run->GetStyleFontID();
        KVRTChar fourth(run, 4 <= run->GetCharacterCount() ? 4 : 1);
        const uint32_t before = fourth.GetRawOffset();
        ASSERT_EQ(KVNOERROR, run->SplitText(c.offset)) << c.text;
        ASSERT_EQ(2u, top.GetChildCount()) << c.text;
        KVStylizedTextBody *next = Run(top, 1);
        EXPECT_EQ(c.first, TextOf(run)) << c.text;
        EXPECT_EQ(c.second, TextOf(next)) << c.text;
        EXPECT_EQ(fontID, next->GetStyleFontID());
        ASSERT_TRUE(next->HasCDColorRecord());
        EXPECT_EQ(0xFFu, next->GetCDColorData().GetRedValue());
        if (std::string(c.second).empty()) {
            EXPECT_EQ(run, fourth.GetStylizedTextBody()) << c.text; // nothing moved
            EXPECT_EQ(before, fourth.GetRawOffset());
        } else {
            EXPECT_EQ(next, fourth.GetStylizedTextBody()) << c.text;
            EXPECT_EQ(4 - c.offset + 1, fourth.GetRawOffset()) << c.text;
        }
    }
    KVStylizedText empty(new KVStylizedTextBody(uint16_t(SIG_CD_TEXT)));
    EXPECT_EQ(KVERR_INVALID_PARAMETER, empty.SplitText(1));
}

TEST_F(TextRunTest, TextBetweenCursors) {
    KVRTContainer top = Holding({"abc", "defg"});
    KVStylizedTextBody *first = Run(top, 0), *second = Run(top, 1);
    const struct {
        KVStylizedTextBody *run1;
        uint32_t off1, after1;
        KVStylizedTextBody *run2;
        uint32_t off2, after2;
        const char *inFirst, *inSecond;
    } cases[] = {
        {first, 2, 0, second, 3, 0, "bc", "de"},  {first, 1, 0, first, 3, 1, "abc", ""},
        {second, 2, 0, second, 2, 0, "", ""}, // equal cursors
        {second, 1, 0, second, 4, 1, "", "defg"}, {first, 3, 0, second, 1, 0, "c", ""},
    };
    for (const auto &c : cases) {
        KVRTCursor c1(c.run1, c.off1, c.after1), c2(c.run2, c.off2, c.after2);
        KVString text("junk");
        EXPECT_EQ(KVNOERROR, first->GetText(c1, c2, &text));
        EXPECT_EQ(c.inFirst, Native(text));
        EXPECT_EQ(KVNOERROR, second->GetText(c1, c2, &text));
        EXPECT_EQ(c.inSecond, Native(text));
    }
    KVRTCursor a(first, 1, 0), b(second, 1, 0);
    KVString text;
    EXPECT_EQ(KVERR_INVALID_PARAMETER, first->GetText(b, a, &text)); // reversed
    EXPECT_EQ(KVERR_INVALID_PARAMETER, first->GetText(a, b, nullptr));
}

TEST_F(TextRunTest, AnEmptyRunStillHasItsFirstCharacter) {
    KVStylizedText run(new KVStylizedTextBody(uint16_t(SIG_CD_TEXT)));
    KVRTCursor end;
    ASSERT_EQ(KVNOERROR, run.GetEndCursor(&end));
    EXPECT_EQ(2u, end.GetOffset()); // after character 1
    KVRTChar found;
    EXPECT_EQ(KVNOERROR, run.GetStylizedTextBody()->FindFirst(KVRTTYPE_CHAR, &found));
    EXPECT_EQ(1u, found.GetRawOffset());
    EXPECT_EQ(KVRTTYPE_CHAR, found.GetType());
    EXPECT_EQ(KVNOERROR, run.GetStylizedTextBody()->FindFirst(KVRTTYPE_CONTAINER, &found));
    EXPECT_FALSE(found.HasOffset());
    EXPECT_EQ(KVWARN_NOT_FOUND, run.GetStylizedTextBody()->FindFirst(KVRTTYPE_COMPOSITEDATA, &found));
}

// A container handle bound to a run reaches the run's own operations: its
// searches give characters, its appends of objects refuse what a run does
// not take.
TEST_F(TextRunTest, AContainerHandleOnARunReachesTheRunsOperations) {
    KVStylizedText run(KVString("abc"));
    KVRTContainer handle(run);
    struct Case {
        KVRTTYPE type;
        bool last;
        uint32_t offset; // 0: the run itself
    } cases[] = {{KVRTTYPE_CHAR, false, 1},
                 {KVRTTYPE_CHAR, true, 3},
                 {KVRTTYPE_OBJECT, true, 3},
                 {KVRTTYPE_CONTAINER, false, 0}};
    for (const Case &c : cases) {
        SCOPED_TRACE(std::to_string(c.type) + (c.last ? " last" : " first"));
        KVRTObject found;
        ASSERT_EQ(KVNOERROR, c.last ? handle.FindLast(c.type, &found) : handle.FindFirst(c.type, &found));
        EXPECT_TRUE(found.GetRTObjectBody() == run.GetRTObjectBody());
        EXPECT_EQ(c.offset != 0, found.HasOffset() != 0);
        if (c.offset != 0)
            EXPECT_EQ(c.offset, found.GetRawOffset());
    }
    KVRTObject none;
    EXPECT_EQ(KVWARN_NOT_FOUND, handle.FindFirst(KVRTTYPE_COMPOSITEDATA, &none));
    EXPECT_EQ(KVERR_NOT_INSERTABLE_TYPE, handle.Append(KVRTContainer(new KVRTContainerBody(0)), nullptr));
}

TEST_F(TextRunTest, TheHandleTestsTypesAndRefusesOtherContent) {
    KVStylizedText run(KVString("x"));
    KVRTContainer container(new KVRTContainerBody(0));
    EXPECT_EQ(KVERR_INVALID_CONVERSION, ThrownBy([&] { run = container; }));
    EXPECT_EQ(KVERR_NOT_INSERTABLE_TYPE, run.Append(container, nullptr));
    // The one child a run holds is its extended-font record: anything else
    // linked in would be written as that record (or dropped) at the next
    // write.
    KVCompositeData raw;
    const uint8_t bytes[4] = {0x9F, 4, 1, 2};
    ASSERT_EQ(KVNOERROR, raw.Write(4, bytes, 0));
    EXPECT_EQ(KVERR_CANNOT_ACCESS_RTCHAR, run.AppendChild(raw));
    EXPECT_EQ(KVERR_CANNOT_ACCESS_RTCHAR, run.InsertChild(0, raw));
    EXPECT_EQ(KVERR_CANNOT_ACCESS_RTCHAR, run.GetStylizedTextBody()->PrependChild(raw.GetRTObjectBody()));
    EXPECT_EQ(0u, run.GetChildCount());
    KVRTObject extended(new KVRTObjectBody(SIG_CD_EXTFONT));
    extended.GetRTObjectBody()->SetRTType(KVRTTYPE_EXTENDEDFONT);
    EXPECT_EQ(KVNOERROR, run.AppendChild(extended));
    KVStylizedText null;
    EXPECT_EQ(KVERR_OBJECT_NOT_INITIALIZED, ThrownBy([&] { null.GetCharacterCount(); }));
    EXPECT_EQ(KVERR_OBJECT_NOT_INITIALIZED, null.SplitText(1));
    EXPECT_EQ(KVNOERROR, run.GetStylizedTextBody()->Close());
    EXPECT_EQ(KVWARN_NOT_OPEN, run.GetStylizedTextBody()->Close());
    EXPECT_EQ(KVERR_INVALID_RICHTEXT, run.Append(KVString("y")));
}

TEST_F(TextRunTest, UpdateWritesTheGroupInOrder) {
    KVStylizedText run(KVString("Hi"));
    KVStylizedTextBody *body = run.GetStylizedTextBody();
    SetFont(body, 0x0A00A101); // attribute byte 0xA1: bits 0x80 and 0x20 are not stored
    COLOR_VALUE teal = {COLOR_VALUE_FLAGS_APPLICATION, 0, 0x80, 0x80, 0};
    ASSERT_EQ(KVNOERROR, body->SetCDColorRecord(KVColor(teal)));
    const uint32_t fontID = body->GetStyleFontID();
    EXPECT_EQ(0x0A00A101u, fontID & 0xFF00FFFFu); // the colour byte follows the record's colour
    const uint32_t size = body->GetSize();
    std::vector<uint8_t> bytes = Write({body});
    EXPECT_EQ(size, bytes.size());
    EXPECT_EQ(
        std::vector<uint16_t>({SIG_CD_EXTFONT, SIG_CD_BEGIN, SIG_CD_TEXT, SIG_CD_TEXTCOLOR, SIG_CD_END}),
        Signatures(bytes));
    // Extended-font record first, with the full font ID; the text record's
    // attribute byte masked with 0x4F; the colour written as RGB.
    EXPECT_EQ(fontID, uint32_t(Word(bytes, 4) | Word(bytes, 6) << 16));
    EXPECT_EQ((fontID & 0xFFFF00FFu) | 0x0100u, uint32_t(Word(bytes, 18) | Word(bytes, 20) << 16));
    EXPECT_EQ(COLOR_VALUE_FLAGS_ISRGB, Word(bytes, 26));

    std::vector<KVStylizedText> back = ReadRuns(bytes);
    ASSERT_EQ(1u, back.size());
    EXPECT_EQ("Hi", TextOf(back[0].GetStylizedTextBody()));
    EXPECT_EQ(fontID, back[0].GetFontID());
    EXPECT_EQ(bytes, Write({back[0].GetStylizedTextBody()}));

    // A palette colour and no extended bit leave the text record alone.
    SetFont(body, 0x0A000001);
    EXPECT_FALSE(body->HasCDColorRecord());
    EXPECT_EQ(nullptr, body->GetBeginRecord());
    bytes = Write({body});
    EXPECT_EQ(std::vector<uint16_t>({SIG_CD_TEXT}), Signatures(bytes));
    EXPECT_EQ(0u, body->GetChildCount());
    EXPECT_EQ(body->GetSize(), bytes.size());
}

// Text in every script, appended as runs, split at run edges and inside,
// styled, written and read back equal.
TEST_F(TextRunTest, EveryScriptSurvivesSplittingStylingAndRereading) {
    const std::vector<std::string> texts = {
        "Cr\u00e8me br\u00fbl\u00e9e na\u00efve",
        "\u0391\u03b8\u03ae\u03bd\u03b1 \u03ba\u03b1\u03b9 \u03a3\u03c0\u03ac\u03c1\u03c4\u03b7",
        "\u041c\u043e\u0441\u043a\u0432\u0430 \u0438 \u041a\u0438\u0435\u0432",
        "\u6771\u4eac\u3068\u5927\u962a\u3001\ud55c\uad6d\uc5b4",
        "\u05e9\u05dc\u05d5\u05dd \u0645\u0631\u062d\u0628\u0627",
        "\U0001F600\U0001F680 \U00020000\U0001D11E",
        "e\u0301a\u0308o\u0302 \u0915\u094d\u0937",
        "line one\nline two",
    };
    KVRTContainer top = Holding(texts);
    std::string all;
    for (const std::string &t : texts)
        all += t;
    // Split each run inside and at both edges; style every other piece.
    const uint32_t runs = top.GetChildCount();
    for (uint32_t i = runs; i-- > 0;) {
        KVStylizedTextBody *run = Run(top, i);
        ASSERT_EQ(KVNOERROR, run->SplitText(run->GetCharacterCount())); // before the last character
        ASSERT_EQ(KVNOERROR, run->SplitText(3));
        ASSERT_EQ(KVNOERROR, run->SplitText(1)); // an empty run at the edge
    }
    std::vector<KVRTObjectBody *> bodies;
    for (uint32_t i = 0; i < top.GetChildCount(); ++i) {
        KVStylizedTextBody *run = Run(top, i);
        if (i % 2 == 1) {
            SetFont(run, 0x0E008000u | (i % 5)); // standard faces: no font table needed
            ASSERT_EQ(KVNOERROR, run->SetCDColorRecord(KVColor(i, 2 * i, 3 * i)));
        }
        bodies.push_back(run);
    }
    std::string joined;
    for (KVRTObjectBody *b : bodies)
        joined += TextOf(static_cast<KVStylizedTextBody *>(b));
    EXPECT_EQ(all, joined);

    std::vector<KVStylizedText> back = ReadRuns(Write(bodies));
    ASSERT_EQ(bodies.size(), back.size());
    std::string reread;
    for (size_t i = 0; i < back.size(); ++i) {
        KVStylizedTextBody *original = static_cast<KVStylizedTextBody *>(bodies[i]);
        KVStylizedTextBody *copy = back[i].GetStylizedTextBody();
        EXPECT_EQ(TextOf(original), TextOf(copy)) << i;
        EXPECT_EQ(original->GetCharacterCount(), copy->GetCharacterCount()) << i;
        EXPECT_EQ(original->GetStyleFontID(), copy->GetStyleFontID()) << i;
        ASSERT_EQ(original->HasCDColorRecord(), copy->HasCDColorRecord()) << i;
        if (original->HasCDColorRecord()) {
            COLOR_VALUE a = Value(original->GetCDColorData()), b = Value(copy->GetCDColorData());
            EXPECT_EQ(0, std::memcmp(&a, &b, sizeof a)) << i;
        }
        reread += TextOf(copy);
    }
    EXPECT_EQ(all, reread);
}

TEST_F(TextRunTest, CopyingARunTakesItsWholeGroup) {
    KVStylizedText source(KVString("\u00e9t\u00e9 \u6625"));
    KVStylizedTextBody *from = source.GetStylizedTextBody();
    SetFont(from, 0x0C008002); // an extended font
    ASSERT_EQ(KVNOERROR, from->SetCDColorRecord(KVColor(1u, 2u, 3u)));
    KVStylizedText target(KVString("old text"));
    KVStylizedTextBody *to = target.GetStylizedTextBody();
    KVRTChar handle(to, 5);
    EXPECT_EQ(KVNOERROR, to->CopyRTObject(from, KVRTCOPY_DEEP));
    EXPECT_TRUE(handle.IsNull()); // released
    EXPECT_EQ(TextOf(from), TextOf(to));
    EXPECT_EQ(from->GetStyleFontID(), to->GetStyleFontID());
    EXPECT_EQ(Write({from}), Write({to}));
    EXPECT_EQ(KVERR_INVALID_PARAMETER, to->CopyRTObject(to, KVRTCOPY_DEEP));
    EXPECT_EQ(KVERR_INVALID_PARAMETER, to->CopyRTObject(nullptr, KVRTCOPY_DEEP));
    KVRTObject raw(new KVRTElementBody(0x81));
    EXPECT_EQ(KVERR_ILLEGAL_OPERATION, to->CopyRTObject(raw.GetRTObjectBody(), KVRTCOPY_DEEP));
}

TEST_F(TextRunTest, TheReaderRefusesARecordThatIsNoTextRecord) {
    auto value =
        std::make_shared<const std::vector<uint8_t>>(std::vector<uint8_t>{0x82, 0xFF, 8, 0, 1, 0, 0, 10});
    EXPECT_EQ(KVERR_UNEXPECTED_RICHTEXT_TYPE,
              ThrownBy([&] { delete KVNewStylizedTextBody(0xFF82, value, 0, 8, nullptr); }));
    // A text record shorter than its fixed part.
    auto cut = std::make_shared<const std::vector<uint8_t>>(std::vector<uint8_t>{0x85, 0xFF, 6, 0, 1, 0});
    EXPECT_EQ(KVERR_UNEXPECTED_RICHTEXT_TYPE,
              ThrownBy([&] { delete KVNewStylizedTextBody(SIG_CD_TEXT, cut, 0, 6, nullptr); }));
    // A length field past the bytes held reads only what is there.
    auto longer = std::make_shared<const std::vector<uint8_t>>(
        std::vector<uint8_t>{0x85, 0xFF, 40, 0, 1, 0, 0, 10, 'o', 'k'});
    KVStylizedText run(
        static_cast<KVStylizedTextBody *>(KVNewStylizedTextBody(SIG_CD_TEXT, longer, 0, 10, nullptr)));
    EXPECT_EQ("ok", TextOf(run.GetStylizedTextBody()));
}

// A run read from a record has the style its font ID gives with the font
// table of the load, whether or not it was asked for before the table
// changed, the run was copied or it was written back.
TEST_F(TextRunTest, ARunReadHasTheStyleOfItsFontIDAsTheTableStoodThen) {
    CDFACE entry{};
    entry.Face = 7;
    entry.Family = FACE_TRUETYPE;
    std::strcpy(entry.Name, "Read Face");
    const struct {
        uint32_t fontID;
        bool withTable;
        uint32_t styleFontID; // the style's font ID
    } cases[] = {
        {0x0A000001, false, 0x0A000001}, // standard face
        {0x0C020004, true, 0x0C020004},  // standard face, palette colour 2, a table
        {0x0A000307, false, 0x0A000301}, // table face without a table: face 1
        {0x0A000307, true, 0x0A000307},  // table face: the table's entry
        {0x0E000009, true, 0x0E000009},  // a face the table lacks
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.fontID);
        KVFontTable table(new KVFontTableBody(entry));
        const KVFontTable *fonts = c.withTable ? &table : nullptr;
        const std::vector<uint8_t> record = {0x85,
                                             0xFF,
                                             10,
                                             0,
                                             uint8_t(c.fontID),
                                             uint8_t(c.fontID >> 8),
                                             uint8_t(c.fontID >> 16),
                                             uint8_t(c.fontID >> 24),
                                             'o',
                                             'k'};
        auto value = std::make_shared<const std::vector<uint8_t>>(record);
        const KVFontStyle expected(c.fontID, fonts);
        KVStylizedText run(static_cast<KVStylizedTextBody *>(
            KVNewStylizedTextBody(SIG_CD_TEXT, value, 0, uint32_t(record.size()), nullptr, fonts)));
        KVStylizedText copy(static_cast<KVStylizedTextBody *>(run.GetStylizedTextBody()->Clone()));
        ASSERT_EQ(KVNOERROR, table.DeleteByFaceID(7)); // later changes of the table do not reach the run
        EXPECT_EQ(c.styleFontID, run.GetStylizedTextBody()->GetStyleFontID());
        EXPECT_EQ(record, Write({run.GetStylizedTextBody()}));
        for (const KVStylizedText *r : {&run, &copy}) {
            KVFontStyle style;
            ASSERT_EQ(KVNOERROR, r->GetFontStyle(&style));
            EXPECT_TRUE(style == expected);
            EXPECT_EQ(c.styleFontID, style.GetFontID());
            EXPECT_EQ(c.styleFontID, r->GetStylizedTextBody()->GetStyleFontID());
        }
        EXPECT_EQ(record, Write({copy.GetStylizedTextBody()}));
    }
}

} // namespace

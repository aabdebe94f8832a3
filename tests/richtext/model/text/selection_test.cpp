// Copying a selection between two cursors into another container: runs cut
// at the cursors, whole objects between them, the extended-font record of a
// cut run kept once, and copies that survive saving and reading back.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "../../../notes/notes_fixture.h"
#include "../../../support/kvtest.h"
#include "kvapi/foundation/kverrors.h"
#include "kvapi/richtext/item/kvrt.h"
#include "kvapi/richtext/containers/kvrtbcnt.h"
#include "text_util.h"

namespace {

using namespace rttext;

// The selection two cursors make when no run is split (each cursor before a
// character): the start cursor's character, the character or object before
// the end cursor, their closest common ancestor and the end cursor's
// character.
KVRTSelection Between(const KVRTCursor &start, const KVRTCursor &end, const KVRTBaseContainerBody *top) {
    KVRTSelection selection;
    KVRTChar first, following;
    EXPECT_EQ(KVNOERROR, start.GetRTElement(&first));
    EXPECT_EQ(KVNOERROR, end.GetRTElement(&following));
    selection.First = first.GetPositionObject();
    selection.Following = following.GetPositionObject();
    if (following.GetRawOffset() > 1)
        selection.Last =
            KVRTChar(following.GetStylizedTextBody(), following.GetRawOffset() - 1).GetPositionObject();
    else
        EXPECT_EQ(KVNOERROR, top->FindPrevious(KVRTObject(following.GetRTObjectBody()), KVRTTYPE_OBJECT,
                                               selection.Last));
    EXPECT_EQ(KVNOERROR, selection.First.GetClosestCommonAncestor(selection.Last, &selection.CommonAncestor));
    return selection;
}

// One line per child: "run <text>", "par", "ref <id>", "def <id>" or the
// record signature.
std::vector<std::string> Describe(const KVRTBaseContainerBody *container) {
    std::vector<std::string> out;
    for (uint32_t i = 0; i < container->GetChildCount(); ++i) {
        const KVRTObjectBody *child = container->GetChild(i);
        uint16_t id = 0, source = 0;
        if (KVRTIsTextRun(child))
            out.push_back("run " + KVRTGetRunString(child));
        else if (KVRTGetParagraphKind(child) == KVRTTYPE_NEWPARAGRAPH)
            out.push_back("par");
        else if (KVRTGetPABIDs(child, &id, &source))
            out.push_back((KVRTGetParagraphKind(child) == KVRTTYPE_PAB_DEFINITION ? "def " : "ref ") +
                          std::to_string(id));
        else
            out.push_back("sig " + std::to_string(child->GetCDSignature()));
    }
    return out;
}

using Lines = std::vector<std::string>;

class SelectionCopyTest : public kvtest::SessionTest {
protected:
    void SetUp() override {
        kvtest::SessionTest::SetUp();
        source_ = KVRTContainer(new KVRTContainerBody(0));
        target_ = KVRTContainer(new KVRTContainerBody(0));
        first_ = Add(new KVStylizedTextBody(KVString("abcdefgh")));
        paragraph_ = KVRTObject(KVRTNewParagraphRecord());
        EXPECT_EQ(KVNOERROR, source_.AppendChild(paragraph_));
        second_ = Add(new KVStylizedTextBody(KVString("ijkl")));
    }
    void TearDown() override {
        source_ = target_ = KVRTContainer();
        paragraph_ = KVRTObject();
        kvtest::SessionTest::TearDown();
    }
    KVStylizedTextBody *Add(KVStylizedTextBody *run) {
        EXPECT_EQ(KVNOERROR, source_.AppendChild(KVRTObject(run)));
        return run;
    }
    KVRTBaseContainerBody *Source() { return source_.GetRTBaseContainerBody(); }
    KVRTBaseContainerBody *Target() { return target_.GetRTBaseContainerBody(); }

    KVRTContainer source_, target_;
    KVStylizedTextBody *first_ = nullptr, *second_ = nullptr;
    KVRTObject paragraph_;
};

TEST_F(SelectionCopyTest, RunsAreCutAtTheCursorsAndObjectsBetweenCopiedWhole) {
    struct Case {
        const char *name;
        KVStylizedTextBody *startRun;
        uint32_t startOffset;
        KVStylizedTextBody *endRun;
        uint32_t endOffset;
        Lines expected;
    } cases[] = {
        {"across the paragraph", first_, 3, second_, 3, {"run cdefgh", "par", "run ij"}},
        {"inside one run", first_, 3, first_, 7, {"run cdef"}},
        {"from the first character", first_, 1, first_, 4, {"run abc"}},
        {"ending after one character", first_, 2, second_, 2, {"run bcdefgh", "par", "run i"}},
        {"one character", second_, 2, second_, 3, {"run j"}},
    };
    for (const Case &c : cases) {
        target_ = KVRTContainer(new KVRTContainerBody(0));
        KVRTCursor start(c.startRun, c.startOffset, 0), end(c.endRun, c.endOffset, 0);
        KVRTSelection selection = Between(start, end, Source());
        ASSERT_EQ(KVNOERROR, Target()->CopyAndPasteSelection(selection, source_, nullptr)) << c.name;
        EXPECT_EQ(c.expected, Describe(Target())) << c.name;
        // The source is left as it was.
        EXPECT_EQ((Lines{"run abcdefgh", "par", "run ijkl"}), Describe(Source())) << c.name;
    }
}

// The selection check of the container gives the same cuts as the
// selection built by hand above.
TEST_F(SelectionCopyTest, TheContainersSelectionCheckGivesTheSameCuts) {
    struct Case {
        KVStylizedTextBody *startRun;
        uint32_t startOffset;
        KVStylizedTextBody *endRun;
        uint32_t endOffset;
        Lines expected;
    } cases[] = {
        {first_, 3, second_, 3, {"run cdefgh", "par", "run ij"}},
        {first_, 3, first_, 7, {"run cdef"}},
        {second_, 2, second_, 3, {"run j"}},
    };
    for (const Case &c : cases) {
        target_ = KVRTContainer(new KVRTContainerBody(0));
        KVRTCursor start(c.startRun, c.startOffset, 0), end(c.endRun, c.endOffset, 0);
        KVRTSelection selection;
        ASSERT_EQ(1, source_.IsSelectionValid(start, end, 0, &selection)) << c.expected[0];
        ASSERT_EQ(KVNOERROR, Target()->CopyAndPasteSelection(selection, source_, nullptr));
        EXPECT_EQ(c.expected, Describe(Target()));
        EXPECT_EQ((Lines{"run abcdefgh", "par", "run ijkl"}), Describe(Source()));
    }
}

TEST_F(SelectionCopyTest, CopiesGoBeforeAChildOfTheTargetOrAreRefused) {
    KVRTObject anchor(new KVStylizedTextBody(KVString("end")));
    ASSERT_EQ(KVNOERROR, target_.AppendChild(anchor));
    KVRTSelection selection = Between(KVRTCursor(first_, 7, 0), KVRTCursor(second_, 2, 0), Source());
    ASSERT_EQ(KVNOERROR, Target()->CopyAndPasteSelection(selection, source_, &anchor));
    EXPECT_EQ((Lines{"run gh", "par", "run i", "run end"}), Describe(Target()));
    KVSetThrowAllErrors(0);
    // An object of another container, and a run trimming with an output object.
    KVRTObject stranger(second_);
    EXPECT_EQ(KVERR_INVALID_PARAMETER, Target()->CopyAndPasteSelection(selection, source_, &stranger));
    KVStylizedTextBody *copy = static_cast<KVStylizedTextBody *>(first_->Clone());
    KVRTObject hold(copy);
    EXPECT_EQ(KVERR_INVALID_PARAMETER, copy->CopyAndPasteSelection(selection, KVRTObject(first_), &anchor));
    // A source that holds no children.
    EXPECT_EQ(KVERR_OBJECT_CORRUPTED, Target()->CopyAndPasteSelection(selection, paragraph_, nullptr));
}

TEST_F(SelectionCopyTest, ACopyWithoutTextThatMustBeCutIsCorrupt) {
    KVRTSelection selection = Between(KVRTCursor(first_, 3, 0), KVRTCursor(first_, 5, 0), Source());
    KVRTObject empty(new KVStylizedTextBody(KVString()));
    KVSetThrowAllErrors(0);
    EXPECT_EQ(KVERR_OBJECT_CORRUPTED, static_cast<KVStylizedTextBody *>(empty.GetRTObjectBody())
                                          ->CopyAndPasteSelection(selection, KVRTObject(first_), nullptr));
}

TEST_F(SelectionCopyTest, ACutRunKeepsItsExtendedFontRecordOnce) {
    ASSERT_EQ(KVNOERROR,
              first_->SetFontStyle(KVFontStyle(0x0C028003, static_cast<const KVFontTable *>(nullptr))));
    Write({first_}); // writing adds the extended-font record as the run's child
    ASSERT_EQ(1u, first_->GetChildCount());
    KVRTSelection selection = Between(KVRTCursor(first_, 2, 0), KVRTCursor(first_, 5, 0), Source());
    // Through the container's copy (a whole copy of the run, then cut) and
    // through appending (the run alone, then cut, then its children).
    ASSERT_EQ(KVNOERROR, Target()->CopyAndPasteSelection(selection, source_, nullptr));
    ASSERT_EQ(KVNOERROR, target_.GetRTContainerBody()->AppendSelection(&selection));
    ASSERT_EQ(2u, Target()->GetChildCount());
    for (uint32_t i = 0; i < 2; ++i) {
        auto *copy = static_cast<KVStylizedTextBody *>(Target()->GetChild(i));
        EXPECT_EQ("bcd", TextOf(copy)) << i;
        EXPECT_EQ(1u, copy->GetChildCount()) << i;
        EXPECT_EQ(first_->GetStyleFontID(), copy->GetStyleFontID()) << i;
        std::vector<uint16_t> signatures = Signatures(Write({copy}));
        EXPECT_EQ((std::vector<uint16_t>{SIG_CD_EXTFONT, SIG_CD_TEXT}), signatures) << i;
        // Read back, the copy is the same run.
        std::vector<KVStylizedText> back = ReadRuns(Write({copy}));
        ASSERT_EQ(1u, back.size());
        EXPECT_EQ("bcd", TextOf(back[0].GetStylizedTextBody()));
        EXPECT_EQ(copy->GetStyleFontID(), back[0].GetStylizedTextBody()->GetStyleFontID());
    }
}

TEST_F(SelectionCopyTest, MultiByteCharactersAreCutWhole) {
    KVStylizedTextBody *greek = Add(new KVStylizedTextBody(KVString("\u03b1\u03b2\u03b3\u03b4\u03b5")));
    KVRTSelection selection = Between(KVRTCursor(greek, 2, 0), KVRTCursor(greek, 5, 0), Source());
    ASSERT_EQ(KVNOERROR, Target()->CopyAndPasteSelection(selection, source_, nullptr));
    ASSERT_EQ(1u, Target()->GetChildCount());
    EXPECT_EQ("\u03b2\u03b3\u03b4", TextOf(static_cast<KVStylizedTextBody *>(Target()->GetChild(0))));
}

// The same between stored items: the selection of one document's body
// appended to another's, both saved and read back.
class StoredSelectionTest : public notetest::NotesTest {
protected:
    static KVRichText Body(KVNote &note) {
        KVItem item;
        EXPECT_EQ(KVNOERROR, note.GetItem(KVString("Body"), &item));
        return KVRichText(item);
    }
    // A document whose body holds the text (lines as paragraphs), saved.
    NOTEID Store(const char *text) {
        const std::vector<uint8_t> &empty = KVEmptyRichTextRecords();
        NOTEID id = StoreNote(NOTE_CLASS_DOCUMENT,
                              {{"Body", TYPE_COMPOSITE, std::string(empty.begin(), empty.end())}});
        KVNote note = OpenNote(id);
        KVRichText rt = Body(note);
        EXPECT_EQ(KVNOERROR, rt.Append(KVString(text), 1));
        EXPECT_EQ(KVNOERROR, rt.Save());
        EXPECT_EQ(KVNOERROR, note.Save());
        return id;
    }
    // The run objects of a top container, in order.
    static std::vector<KVStylizedTextBody *> Runs(const KVRTBaseContainerBody *top) {
        std::vector<KVStylizedTextBody *> runs;
        for (uint32_t i = 0; i < top->GetChildCount(); ++i)
            if (auto *run = dynamic_cast<KVStylizedTextBody *>(top->GetChild(i)))
                runs.push_back(run);
        return runs;
    }
};

TEST_F(StoredSelectionTest, ACopiedSelectionIsSavedAndReadBackUnchanged) {
    const NOTEID from = Store("Hello world\nSecond line");
    const NOTEID to = Store("Kept");
    Lines copied;
    {
        KVNote source = OpenNote(from), target = OpenNote(to);
        KVRichText rt = Body(source), out = Body(target);
        const KVRTBaseContainerBody *top = rt.GetRTContainer().GetRTBaseContainerBody();
        std::vector<KVStylizedTextBody *> runs = Runs(top);
        ASSERT_EQ(2u, runs.size());
        // From "world" to "Second" (the end cursor before the space).
        KVRTSelection across = Between(KVRTCursor(runs[0], 7, 0), KVRTCursor(runs[1], 7, 0), top);
        ASSERT_EQ(KVNOERROR, out.GetRTContainer().GetRTContainerBody()->AppendSelection(&across));
        // A part of one run arrives as a run of its own.
        KVRTSelection inside = Between(KVRTCursor(runs[0], 2, 0), KVRTCursor(runs[0], 5, 0), top);
        ASSERT_EQ(KVNOERROR, out.GetRTContainer().GetRTContainerBody()->AppendSelection(&inside));
        copied = Describe(out.GetRTContainer().GetRTBaseContainerBody());
        EXPECT_EQ((Lines{"def 1", "ref 1", "run Kept", "run world", "par", "ref 1", "run Second", "run ell"}),
                  copied);
        ASSERT_EQ(KVNOERROR, out.Save());
        ASSERT_EQ(KVNOERROR, target.Save());
    }
    KVNote target = OpenNote(to), source = OpenNote(from);
    KVRichText out = Body(target), rt = Body(source);
    EXPECT_EQ(copied, Describe(out.GetRTContainer().GetRTBaseContainerBody()));
    EXPECT_EQ((Lines{"def 1", "ref 1", "run Hello world", "par", "ref 1", "run Second line"}),
              Describe(rt.GetRTContainer().GetRTBaseContainerBody()));
}

} // namespace

// Cursor walks by type (GotoFirst then GotoNext, GotoLast then
// GotoPrevious) over rich text holding paragraphs, a table and a section:
// each walk ends with "not found" and visits every object of its type once,
// in document order, both ways.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "../../support/kvtest.h"
#include "kvapi/foundation/kverrors.h"
#include "kvapi/richtext/item/kvrt.h"
#include "kvapi/richtext/model/kvrtcrsr.h"
#include "kvapi/richtext/model/kvrttext.h"
#include "kvapi/richtext/tables/kvrttabc.h"
#include "kvapi/richtext/tables/kvsectio.h"

namespace {

using Bodies = std::vector<const KVRTObjectBody *>;

// The tree's objects in document order (a container before what it holds;
// a text run's own records, an element's inner records left out as the
// walks leave them), the top container excluded.
void PreOrder(const KVRTObjectBody *body, Bodies *out) {
    out->push_back(body);
    if (!body->IsBaseContainer() || !body->IsType(KVRTTYPE_CONTAINER) || body->IsType(KVRTTYPE_STYLIZEDTEXT))
        return;
    auto *container = static_cast<const KVRTBaseContainerBody *>(body);
    for (uint32_t i = 0; i < container->GetChildCount(); ++i)
        PreOrder(container->GetChild(i), out);
}

class CursorWalks : public kvtest::SessionTest {
protected:
    // "ab", "cd" in two paragraphs, a 1 x 2 table of "x" and "y", then
    // "ef" made a section.
    void SetUp() override {
        kvtest::SessionTest::SetUp();
        ASSERT_EQ(KVNOERROR, rt_.Append(KVString("ab\ncd"), 1));
        KVTable table;
        ASSERT_EQ(KVNOERROR, rt_.CreateTable(1, 2, nullptr, &table));
        const char *texts[] = {"x", "y"};
        for (uint32_t c = 0; c < 2; ++c) {
            KVTableCell cell = table(0, c);
            KVRTCursor at;
            ASSERT_EQ(KVNOERROR, cell.GetEndCursor(&at));
            ASSERT_EQ(KVNOERROR, cell.Insert(KVString(texts[c]), &at, 0));
        }
        ASSERT_EQ(KVNOERROR, rt_.Append(KVString("ef"), 0));
        KVRTCursor start, end;
        ASSERT_EQ(KVNOERROR, rt_.GetCursor(&start));
        ASSERT_EQ(KVNOERROR, start.GotoFirst(KVString("ef")));
        ASSERT_EQ(KVNOERROR, rt_.GetEndCursor(&end));
        KVSection section;
        ASSERT_EQ(KVNOERROR, rt_.CreateStringSection(KVString("S"), &start, &end, &section));
        PreOrder(rt_.GetRTContainer().GetRTObjectBody(), &all_);
        all_.erase(all_.begin()); // the top container
    }
    void TearDown() override {
        rt_ = KVRichText();
        kvtest::SessionTest::TearDown();
    }
    // The objects a walk hands out, the characters of one run counted once;
    // a walk that does not end within a bound fails.
    Bodies Walk(KVRTTYPE type, bool forward) {
        Bodies visited;
        KVRTCursor cursor;
        EXPECT_EQ(KVNOERROR, rt_.GetCursor(&cursor));
        KVRTObject out;
        KVSTATUS status = forward ? cursor.GotoFirst(type, &out) : cursor.GotoLast(type, &out);
        for (size_t steps = 0; status == KVNOERROR; ++steps) {
            if (steps > 4 * (all_.size() + 20)) {
                ADD_FAILURE() << "the walk does not end";
                break;
            }
            const KVRTObjectBody *body = out.GetRTObjectBody();
            if (body != rt_.GetRTContainer().GetRTObjectBody() && (visited.empty() || visited.back() != body))
                visited.push_back(body);
            status = forward ? cursor.GotoNext(type, &out) : cursor.GotoPrevious(type, &out);
        }
        EXPECT_EQ(KVWARN_NOT_FOUND, status);
        if (!forward)
            std::reverse(visited.begin(), visited.end());
        return visited;
    }
    // The objects of the type; where characters answer the type, their
    // runs.
    Bodies OfType(KVRTTYPE type) const {
        const bool chars = type == KVRTTYPE_OBJECT || ISRTTYPE(KVRTTYPE_CHAR, type);
        Bodies out;
        for (const KVRTObjectBody *body : all_)
            if (body->IsType(type) || (chars && body->IsType(KVRTTYPE_STYLIZEDTEXT)))
                out.push_back(body);
        return out;
    }
    KVRichText rt_;
    Bodies all_;
};

TEST_F(CursorWalks, EveryWalkOfATypeVisitsEachObjectOfItOnceInOrder) {
    const KVRTTYPE types[] = {KVRTTYPE_CONTAINER,     KVRTTYPE_STYLIZEDTEXT,  KVRTTYPE_TABLE,
                              KVRTTYPE_TABLECELL,     KVRTTYPE_SECTION,       KVRTTYPE_ELEMENT,
                              KVRTTYPE_PAB_REFERENCE, KVRTTYPE_PAB_DEFINITION, KVRTTYPE_TABLEEND,
                              KVRTTYPE_BASECONTAINER};
    for (KVRTTYPE type : types)
        for (bool forward : {true, false}) {
            SCOPED_TRACE(std::to_string(type) + (forward ? " forward" : " back"));
            EXPECT_EQ(OfType(type), Walk(type, forward));
        }
}

TEST_F(CursorWalks, WalksOfAnyObjectAndOfParagraphsStartForwardAtTheFirstElement) {
    // GotoFirst takes these two types for the first element, so the records
    // before it are met only going back.
    const KVRTObjectBody *first = OfType(KVRTTYPE_ELEMENT).front();
    const auto after = std::find(all_.begin(), all_.end(), first);
    for (KVRTTYPE type : {KVRTTYPE_OBJECT, KVRTTYPE_NEWPARAGRAPH}) {
        SCOPED_TRACE(type);
        const Bodies ofType = OfType(type);
        Bodies expected{first};
        for (auto at = after + 1; at != all_.end(); ++at)
            if (std::find(ofType.begin(), ofType.end(), *at) != ofType.end())
                expected.push_back(*at);
        EXPECT_EQ(expected, Walk(type, true));
        EXPECT_EQ(ofType, Walk(type, false));
    }
}

TEST_F(CursorWalks, AWalkThatEndsAnswersNotFoundAgainAndStaysPut) {
    KVRTCursor cursor;
    ASSERT_EQ(KVNOERROR, rt_.GetCursor(&cursor));
    KVRTObject out;
    ASSERT_EQ(KVNOERROR, cursor.GotoLast(KVRTTYPE_TABLE, &out));
    ASSERT_EQ(KVNOERROR, cursor.GotoNext(KVRTTYPE_TABLECELL, &out)); // the table's first cell
    ASSERT_EQ(KVNOERROR, cursor.GotoNext(KVRTTYPE_TABLECELL, &out));
    const KVRTObjectBody *last = out.GetRTObjectBody();
    const KVRTCursor there(cursor);
    EXPECT_EQ(KVWARN_NOT_FOUND, cursor.GotoNext(KVRTTYPE_TABLECELL, &out));
    EXPECT_EQ(KVWARN_NOT_FOUND, cursor.GotoNext(KVRTTYPE_TABLECELL, &out));
    EXPECT_TRUE(cursor == there);
    // Back from the last cell: the first cell, then nothing.
    ASSERT_EQ(KVNOERROR, cursor.GotoPrevious(KVRTTYPE_TABLECELL, &out));
    EXPECT_NE(last, out.GetRTObjectBody());
    EXPECT_EQ(KVWARN_NOT_FOUND, cursor.GotoPrevious(KVRTTYPE_TABLECELL, &out));
}

} // namespace

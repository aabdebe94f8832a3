// Text inserted at a cursor inside a run: what the run cannot hold goes into
// runs of at most KVRT_MAX_RUN_TEXT bytes, as appended text does, so the
// rich text always saves.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "kvapi/foundation/kverrors.h"
#include "kvapi/richtext/containers/kvrtbcnt.h"
#include "kvapi/richtext/item/kvrt.h"
#include "kvapi/richtext/model/kvrtcrsr.h"
#include "kvapi/richtext/model/kvrttext.h"
#include "kvtest.h"

namespace {

class LongTextInsertTest : public kvtest::SessionTest {
protected:
    std::vector<KVStylizedTextBody *> Runs(const KVRichText &rt) {
        std::vector<KVStylizedTextBody *> runs;
        const KVRTContainerBody *top = rt.GetRTContainer().GetRTContainerBody();
        for (uint32_t i = 0; i < top->GetChildCount(); ++i)
            if (auto *run = dynamic_cast<KVStylizedTextBody *>(top->GetChild(i)))
                runs.push_back(run);
        return runs;
    }
    std::string Text(const std::vector<KVStylizedTextBody *> &runs) {
        std::string all;
        for (KVStylizedTextBody *run : runs) {
            KVString text;
            EXPECT_EQ(KVNOERROR, run->GetText(&text));
            all.append(static_cast<const char *>(text), text.GetByteLength());
        }
        return all;
    }
};

TEST_F(LongTextInsertTest, TextTheRunCannotHoldFillsNewRunsAndSaves) {
    const struct {
        uint32_t held;     // bytes of the run the cursor stands in
        uint32_t inserted; // bytes inserted at its fourth character
    } cases[] = {
        {10, 100},                    // fits: the run takes it
        {10, KVRT_MAX_RUN_TEXT - 10}, // exactly fills the run
        {10, KVRT_MAX_RUN_TEXT - 9},  // one byte too many
        {KVRT_MAX_RUN_TEXT, 1},       // a full run
        {20000, 65000},               // more than the run's room and one run more
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(std::to_string(c.held) + " + " + std::to_string(c.inserted));
        KVRichText rt;
        ASSERT_EQ(KVNOERROR, rt.Append(KVString(std::string(c.held, 'a').c_str()), 0));
        std::vector<KVStylizedTextBody *> runs = Runs(rt);
        ASSERT_EQ(1u, runs.size());
        KVRTCursor cursor(runs[0], 4, 0);
        const KVSTATUS status = rt.Insert(KVString(std::string(c.inserted, 'b').c_str()), &cursor, 0);
        EXPECT_TRUE(status == KVNOERROR || status == KVWARN_TEXT_TOO_BIG_FOR_FOLIO) << status;
        runs = Runs(rt);
        for (KVStylizedTextBody *run : runs)
            EXPECT_LE(run->GetByteCount(), KVRT_MAX_RUN_TEXT);
        EXPECT_EQ(std::string(3, 'a') + std::string(c.inserted, 'b') + std::string(c.held - 3, 'a'),
                  Text(runs));
        // The cursor stands behind the inserted text.
        KVRTCursor end;
        ASSERT_EQ(KVNOERROR, rt.GetEndCursor(&end));
        KVString after;
        ASSERT_EQ(KVNOERROR, rt.GetText(cursor, end, &after));
        EXPECT_EQ(c.held - 3, after.GetByteLength());
        EXPECT_EQ(KVNOERROR, rt.Save());
    }
}

} // namespace

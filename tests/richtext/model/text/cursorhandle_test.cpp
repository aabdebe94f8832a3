// The cursor handle's container test and its object at the position.
#include <gtest/gtest.h>

#include "kvtest.h"
#include "text_util.h"

namespace {

using kvtest::ThrownBy;

class CursorHandleTest : public kvtest::SessionTest {};

TEST_F(CursorHandleTest, ValidityInsideAContainerHandle) {
    KVRTContainer top(new KVRTContainerBody(0)), inner(new KVRTContainerBody(0)),
        other(new KVRTContainerBody(0));
    KVRTObject run(new KVStylizedTextBody(KVString("abc")));
    ASSERT_EQ(KVNOERROR, inner.AppendChild(run));
    ASSERT_EQ(KVNOERROR, top.AppendChild(inner));
    KVRTCursor cursor(static_cast<KVStylizedTextBody *>(run.GetRTObjectBody()), 2, 0);
    EXPECT_EQ(1, cursor.IsValid(top));
    EXPECT_EQ(1, cursor.IsValid(inner));
    EXPECT_EQ(0, cursor.IsValid(other));
    EXPECT_EQ(1, cursor.IsValid(KVRTObject())); // an empty container adds no test
    EXPECT_EQ(0, KVRTCursor().IsValid(top));
    // A record that holds no children is no container.
    KVRTObject record(new KVRTObjectBody(0x81));
    EXPECT_EQ(KVERR_INVALID_CONVERSION, ThrownBy([&] { cursor.IsValid(record); }));
    // GetRTObject answers as GetObject: the run for a character.
    KVRTObject viaRT, via;
    ASSERT_EQ(KVNOERROR, cursor.GetRTObject(&viaRT));
    ASSERT_EQ(KVNOERROR, cursor.GetObject(&via));
    EXPECT_TRUE(viaRT == run);
    EXPECT_TRUE(via == viaRT);
    KVSetThrowAllErrors(0);
    EXPECT_EQ(KVERR_OBJECT_NOT_INITIALIZED, KVRTCursor().GetRTObject(&via));
    top.GetRTBaseContainerBody()->RemoveAllChildren();
    inner.GetRTBaseContainerBody()->RemoveAllChildren();
}

} // namespace

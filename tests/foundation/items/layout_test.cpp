// Value bytes whose own counts or lengths claim more than the bytes hold:
// refused when a body is made from them, answered as a status when a body's
// own value was written into such a shape, never read past.
#include <gtest/gtest.h>

#include <string>

#include "folio/os.h"
#include "folio/vdb.h"
#include "items_util.h"
#include "kvapi/foundation/kvdts.h"
#include "kvapi/foundation/kvnum.h"
#include "kvapi/foundation/kvtext.h"
#include "kvtest.h"
#include "malformed.h"

using items::ThrownBy;

namespace {

class LayoutTest : public kvtest::SessionTest {};

// A free body of the type's class made from the bytes.
KVItemBody *MakeBody(uint16_t type, std::string data) {
    switch (type) {
    case TYPE_NUMBER:
    case TYPE_NUMBER_RANGE:
        return new KVNumbersBody(&data[0], type, uint16_t(data.size()));
    case TYPE_TIME:
    case TYPE_TIME_RANGE:
        return new KVDatetimesBody(&data[0], type, uint16_t(data.size()));
    default:
        return new KVTextBody(&data[0], type, uint16_t(data.size()));
    }
}

TEST_F(LayoutTest, BodiesAreNotMadeFromMalformedBytes) {
    for (const kvtest::MalformedValue &c : kvtest::MalformedValues()) {
        if (c.type >= TYPE_NUMBER && c.type != TYPE_TEXT) { // the value classes' types
            EXPECT_EQ(ThrownBy([&] { delete MakeBody(c.type, c.data); }), KVERR_INVALID_PARAMETER) << c.what;
        }
    }
}

// A free value's bytes may be written raw; what its entries are read
// through is checked again before they are read.
TEST_F(LayoutTest, RawWritesThatBreakTheLayoutAnswerAStatus) {
    const KVSTATUS invalid = KVMakeKVSTATUS(ERR_INVALID_VALUE);
    uint16_t huge = 65535;

    KVText text;
    ASSERT_EQ(text.Append("one"), KVNOERROR);
    ASSERT_EQ(text.Append("two"), KVNOERROR);
    ASSERT_EQ(text.GetCount(), 2u);
    ASSERT_EQ(text.Write(2, sizeof huge, &huge), KVNOERROR);
    EXPECT_EQ(ThrownBy([&] { text.GetCount(); }), invalid);
    EXPECT_EQ(ThrownBy([&] { KVString entry = text[0]; }), invalid);

    KVNumbers numbers;
    ASSERT_EQ(numbers.Append(1.0), KVNOERROR);
    ASSERT_EQ(numbers.Append(2.0), KVNOERROR);
    ASSERT_EQ(numbers.Write(2, sizeof huge, &huge), KVNOERROR);
    EXPECT_EQ(ThrownBy([&] { numbers.GetCount(); }), invalid);

    KVDatetimes times;
    const TIMEDATE stamp{{123456, 2461000}};
    ASSERT_EQ(times.Append(KVDatetime(stamp)), KVNOERROR);
    ASSERT_EQ(times.Append(KVDatetime(stamp)), KVNOERROR);
    ASSERT_EQ(times.Write(2, sizeof huge, &huge), KVNOERROR);
    EXPECT_EQ(ThrownBy([&] { times.GetCount(); }), invalid);
}

} // namespace

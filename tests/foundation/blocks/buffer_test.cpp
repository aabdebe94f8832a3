// KVBuffer: sizes, growth with and without keeping the bytes, copies.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>

#include "kvapi/foundation/kvbuffer.h"
#include "thrown.h"

namespace {

// Byte i gets i + 1, so the last byte of a filled buffer equals its size: byte 15 of 16 holds 16.
// The cast would wrap to 0 at byte 255; the sizes filled here stay far below that.
void Fill(KVBuffer &buffer) {
    for (uint32_t i = 0; i < buffer.GetByteCount(); ++i)
        buffer.GetBufferPtr()[i] = static_cast<unsigned char>(i + 1);
}

} // namespace

TEST(Buffer, EmptyAndSized) {
    KVBuffer empty;
    EXPECT_EQ(empty.GetBufferPtr(), nullptr);
    EXPECT_EQ(empty.GetByteCount(), 0u);
    KVBuffer sized(300);
    EXPECT_NE(sized.GetBufferPtr(), nullptr);
    EXPECT_EQ(sized.GetByteCount(), 300u);
    EXPECT_EQ(ThrownBy([] { KVBuffer zero(0); }), KVERR_PARAMETER_OUT_OF_RANGE);
}

TEST(Buffer, ReallocateKeepsTheFrontWhenAsked) {
    // One growth and one shrink from 16 bytes. The comparison stops at the smaller size: after
    // growing to 40 only bytes 0 to 15 have a known value, after shrinking to 7 only bytes 0 to 6
    // are left.
    for (uint32_t size : {40u, 7u}) {
        KVBuffer buffer(16);
        Fill(buffer);
        unsigned char *bytes = buffer.Reallocate(size, 1);
        ASSERT_EQ(bytes, buffer.GetBufferPtr());
        ASSERT_EQ(buffer.GetByteCount(), size);
        for (uint32_t i = 0; i < std::min(size, 16u); ++i)
            EXPECT_EQ(bytes[i], i + 1) << "size " << size << " byte " << i;
    }
}

TEST(Buffer, ReallocateToTheSameSizeChangesNothing) {
    KVBuffer buffer(16);
    Fill(buffer);
    unsigned char *before = buffer.GetBufferPtr();
    // The flag 0 permits dropping the bytes, yet an unchanged size must return the same pointer
    // with its contents intact.
    EXPECT_EQ(buffer.Reallocate(16, 0), before);
    EXPECT_EQ(before[15], 16);
}

TEST(Buffer, ReallocateToZeroThrowsAndKeepsTheBytes) {
    KVBuffer buffer(8);
    Fill(buffer);
    // The size has to be checked before the old bytes are released, or the checks below would find
    // them gone.
    EXPECT_EQ(ThrownBy([&] { buffer.Reallocate(0, 1); }), KVERR_PARAMETER_OUT_OF_RANGE);
    EXPECT_EQ(buffer.GetByteCount(), 8u);
    EXPECT_EQ(buffer.GetBufferPtr()[7], 8);
}

TEST(Buffer, FreeThenGrowAgain) {
    KVBuffer buffer(8);
    buffer.Free();
    EXPECT_EQ(buffer.GetBufferPtr(), nullptr);
    EXPECT_EQ(buffer.GetByteCount(), 0u);
    buffer.Free(); // a second Free is harmless
    ASSERT_NE(buffer.Reallocate(5, 1), nullptr);
    EXPECT_EQ(buffer.GetByteCount(), 5u);
}

TEST(Buffer, CopiesOwnTheirBytes) {
    KVBuffer original(12);
    Fill(original);
    KVBuffer copy(original);
    KVBuffer assigned(3);
    assigned = original;
    KVBuffer emptied(4);
    emptied = KVBuffer();
    // Changed only after both copies were made, so a copy sharing the original's bytes would show
    // 99 instead of 1.
    original.GetBufferPtr()[0] = 99;
    for (const KVBuffer *b : {&copy, &assigned}) {
        ASSERT_EQ(b->GetByteCount(), 12u);
        EXPECT_NE(b->GetBufferPtr(), original.GetBufferPtr());
        EXPECT_EQ(b->GetBufferPtr()[0], 1);
        EXPECT_EQ(b->GetBufferPtr()[11], 12);
    }
    EXPECT_EQ(emptied.GetByteCount(), 0u);
    EXPECT_EQ(emptied.GetBufferPtr(), nullptr);
    // Self-assignment must not free the bytes it is about to copy.
    assigned = assigned;
    EXPECT_EQ(assigned.GetBufferPtr()[11], 12);
}

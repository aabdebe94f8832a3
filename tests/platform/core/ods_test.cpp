// On-disk structures: sizes, byte layout and the pointer that the
// conversions advance.
#include <cstring>

#include "folio/ods.h"
#include "platform_fixture.h"

namespace platformtest {
namespace {

// Checks the conversion between structures in memory and their stored form, which is little-endian
// and has no padding. The read and write calls take the address of a cursor and move it past the
// bytes they handled, so consecutive calls walk through a record and must follow its stored order.
// A type without a known layout has length 0 and leaves both the data and the cursor alone.
TEST(OdsTest, LengthsOfKnownAndUnknownTypes) {
    struct {
        WORD type;
        WORD length;
    } cases[] = {{ODS_WORD, 2},        {ODS_DWORD, 4}, {ODS_TIMEDATE, 8}, {ODS_IDTABLE_HEADER, 8},
                 {ODS_IDTABLE_RUN, 5}, {2, 0},         {999, 0},          {0xFFFF, 0}};
    for (const auto &c : cases)
        EXPECT_EQ(ODSLength(c.type), c.length) << "type " << c.type;
}

TEST(OdsTest, WriteStoresLittleEndianAndReadGivesItBack) {
    unsigned char stored[64] = {};
    void *cursor = stored;
    const WORD words[2] = {0x1234, 0xBEEF};
    const DWORD dwords[1] = {0x89ABCDEF};
    const TIMEDATE stamp = {{0x00112233, 0x44556677}};
    ODSWriteMemory(&cursor, ODS_WORD, words, 2);
    ODSWriteMemory(&cursor, ODS_DWORD, dwords, 1);
    ODSWriteMemory(&cursor, ODS_TIMEDATE, &stamp, 1);
    // Two WORDs, one DWORD and one TIMEDATE take 4 + 4 + 8 = 16 bytes.
    ASSERT_EQ(static_cast<unsigned char *>(cursor) - stored, 16);

    // Bytes are reversed within each number, not across the structure: 0x1234 becomes 34 12, and
    // the two halves of the TIMEDATE keep their order.
    const unsigned char expected[16] = {0x34, 0x12, 0xEF, 0xBE, 0xEF, 0xCD, 0xAB, 0x89,
                                        0x33, 0x22, 0x11, 0x00, 0x77, 0x66, 0x55, 0x44};
    EXPECT_EQ(std::memcmp(stored, expected, 16), 0);

    WORD wordsBack[2] = {};
    DWORD dwordBack = 0;
    TIMEDATE stampBack = {};
    // The writes left the cursor at the end, so it goes back to the start before reading.
    cursor = stored;
    ODSReadMemory(&cursor, ODS_WORD, wordsBack, 2);
    ODSReadMemory(&cursor, ODS_DWORD, &dwordBack, 1);
    ODSReadMemory(&cursor, ODS_TIMEDATE, &stampBack, 1);
    EXPECT_EQ(static_cast<unsigned char *>(cursor) - stored, 16);
    EXPECT_EQ(wordsBack[0], 0x1234);
    EXPECT_EQ(wordsBack[1], 0xBEEF);
    EXPECT_EQ(dwordBack, 0x89ABCDEFu);
    EXPECT_EQ(stampBack.Innards[0], stamp.Innards[0]);
    EXPECT_EQ(stampBack.Innards[1], stamp.Innards[1]);
}

TEST(OdsTest, IdTableHeaderAndRunsAreWalkedAsStored) {
    // A table of the IDs 4, 8, 12 and 100: header, then two runs.
    const unsigned char stored[] = {
        4,    0,    0, 0,    // step
        2,    0,             // runs
        0x00, 0x80,          // flags: scan mode
        2,    4,    0, 0, 0, // run: 3 IDs from 4
        0,    100,  0, 0, 0, // run: 1 ID, 100
    };
    // The cursor parameter is not const, but this buffer is only read; the rewrite below uses its
    // own.
    void *cursor = const_cast<unsigned char *>(stored);
    IDTABLE_HEADER header;
    IDTABLE_RUN runs[2];
    ODSReadMemory(&cursor, ODS_IDTABLE_HEADER, &header, 1);
    ODSReadMemory(&cursor, ODS_IDTABLE_RUN, runs, 2);
    // The header takes 8 bytes and the runs 5 each, so the cursor must stop after 18, the end of
    // the table.
    EXPECT_EQ(static_cast<const unsigned char *>(cursor), stored + sizeof stored);
    DWORD step = header.Step;
    WORD runCount = header.Runs, flags = header.Flags;
    EXPECT_EQ(step, 4u);
    EXPECT_EQ(runCount, 2);
    EXPECT_EQ(flags, IDTABLE_SCAN_MODE);
    // A run stores its count less one: 2 from ID 4 with step 4 means 4, 8 and 12, and 0 means a
    // single ID.
    EXPECT_EQ(runs[0].Count, 2);
    // Packed fields are copied out before a comparison takes a reference.
    DWORD first0 = runs[0].First, first1 = runs[1].First;
    EXPECT_EQ(first0, 4u);
    EXPECT_EQ(runs[1].Count, 0);
    EXPECT_EQ(first1, 100u);

    // Writing the structures back must give identical bytes, which padding or a changed field
    // order would break.
    unsigned char rewritten[sizeof stored] = {};
    cursor = rewritten;
    ODSWriteMemory(&cursor, ODS_IDTABLE_HEADER, &header, 1);
    ODSWriteMemory(&cursor, ODS_IDTABLE_RUN, runs, 2);
    EXPECT_EQ(std::memcmp(rewritten, stored, sizeof stored), 0);
}

TEST(OdsTest, UnknownTypeCopiesNothingAndKeepsThePointer) {
    unsigned char source[8] = {1, 2, 3, 4, 5, 6, 7, 8};
    unsigned char dest[8] = {};
    void *cursor = source;
    ODSReadMemory(&cursor, 999, dest, 1);
    EXPECT_EQ(cursor, static_cast<void *>(source));
    // The cursor still points at source, so a write that did copy would put the zeros of dest over
    // its first bytes.
    ODSWriteMemory(&cursor, 999, dest, 1);
    EXPECT_EQ(cursor, static_cast<void *>(source));
    EXPECT_EQ(source[0], 1);
    for (unsigned char byte : dest)
        EXPECT_EQ(byte, 0);

    // A count of 0 moves nothing either.
    ODSReadMemory(&cursor, ODS_DWORD, dest, 0);
    EXPECT_EQ(cursor, static_cast<void *>(source));
}

} // namespace
} // namespace platformtest

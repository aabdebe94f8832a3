// The checksum of stored index rows: every way of computing CRC-32C gives
// the plain bitwise values, and a row's checksum is the one rows were
// stored with before (a reopen must not take sound rows for damaged ones).
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "core/crc32c.h"
#include "collection/index.h"

namespace {

using folio::Crc32cCan;
using folio::Crc32cUpdateBy;
using folio::Crc32cWay;
using folio::collection::RowSum;

// The definition, a bit at a time.
uint32_t BitwiseUpdate(uint32_t crc, const void *data, size_t n) {
    // The register goes in and comes out raw, with no inversion at either end, so one call's
    // result can be the next call's start and a message may be fed in pieces.
    const auto *p = static_cast<const unsigned char *>(data);
    while (n--) {
        crc ^= *p++;
        // Bits leave at the low end, so the polynomial is in its reversed form: a register of 1
        // becomes 0x82F63B78 after one step, a register of 2 just becomes 1.
        for (int k = 0; k < 8; ++k)
            crc = (crc & 1) ? (crc >> 1) ^ 0x82F63B78u : crc >> 1;
    }
    return crc;
}

// Only the ways Crc32cCan accepts on this machine are returned, so the tests never call one it
// can't run.
std::vector<Crc32cWay> WaysHere() {
    std::vector<Crc32cWay> ways;
    for (Crc32cWay way : {Crc32cWay::kTable, Crc32cWay::kOneStream, Crc32cWay::kThreeStreams})
        if (Crc32cCan(way))
            ways.push_back(way);
    return ways;
}

// Bytes with no period a wrong stream split or shift could hide behind.
std::vector<unsigned char> Noise(size_t n) {
    std::vector<unsigned char> bytes(n);
    // The seed must not be zero, since shifts and xors would then yield zeros for ever. It is
    // fixed, so each run sees the same bytes and a shorter result is a prefix of a longer one.
    uint32_t x = 0x9E3779B9u;
    for (unsigned char &b : bytes) {
        x ^= x << 13;
        x ^= x >> 17;
        x ^= x << 5;
        b = static_cast<unsigned char>(x >> 24);
    }
    return bytes;
}

TEST(Crc32cTest, EveryWayGivesTheBitwiseValuesAtEveryLengthAndAlignment) {
    const std::vector<Crc32cWay> ways = WaysHere();
    // With no way to try, the loops below would pass without comparing anything.
    ASSERT_FALSE(ways.empty());
    std::vector<size_t> lengths;
    for (size_t n = 0; n <= 1024; ++n)
        lengths.push_back(n);
    // Several whole rounds of three streams, with every kind of remainder.
    for (size_t n : {2047, 2304, 4096, 4103, 65535, 100003})
        lengths.push_back(n);
    // The 8 spare bytes leave room for the longest length at the largest offset: 7 + 100003 =
    // 100010 of 100011 bytes.
    const std::vector<unsigned char> bytes = Noise(100003 + 8);
    for (size_t n : lengths) {
        for (size_t align = 0; align < 8; ++align) {
            // From the usual start and from a register well into a stream.
            for (uint32_t start : {0xFFFFFFFFu, 0x12345678u}) {
                const uint32_t want = BitwiseUpdate(start, bytes.data() + align, n);
                for (Crc32cWay way : ways)
                    ASSERT_EQ(Crc32cUpdateBy(way, start, bytes.data() + align, n), want)
                        << "way " << int(way) << ", " << n << " bytes at " << align;
            }
        }
    }
}

TEST(Crc32cTest, KnownCheckValues) {
    std::string ascending, descending;
    for (int i = 0; i < 32; ++i) {
        ascending += char(i);
        descending += char(31 - i);
    }
    const struct {
        std::string bytes;
        uint32_t crc;
    } cases[] = {
        {"", 0},
        {"123456789", 0xE3069283u},
        {std::string(32, '\0'), 0x8A9136AAu},
        {std::string(32, '\xFF'), 0x62A8AB43u},
        {ascending, 0x46DD794Eu},
        {descending, 0x113FDB5Cu},
    };
    // These are finished CRCs, so the register starts as all ones and is inverted at the end; for
    // the empty string that gives ~0xFFFFFFFF = 0.
    for (const auto &c : cases)
        for (Crc32cWay way : WaysHere())
            EXPECT_EQ(~Crc32cUpdateBy(way, 0xFFFFFFFFu, c.bytes.data(), c.bytes.size()), c.crc)
                << "way " << int(way) << ", " << c.bytes.size() << " bytes";
}

// hasParent keeps a null parent apart from an empty one, which the parent string alone can't show.
struct StoredRow {
    std::string key;
    int64_t note, noteClass;
    std::string unid, parent;
    bool hasParent;
    std::string meta, summary;
};

// Drops the first skip bytes of the noise, so columns made with different skips hold differently
// shifted bytes and a swap of two of them changes the checksum.
std::string NoiseText(size_t n, size_t skip) {
    const std::vector<unsigned char> bytes = Noise(n + skip);
    return std::string(bytes.begin() + long(skip), bytes.end());
}

// What the checksum covers: the columns' lengths (the parent's -1 when
// there is none), then the columns themselves.
uint32_t BitwiseRowSum(const StoredRow &r) {
    // Seven 8-byte values, 56 bytes, summed as they lie in memory. The lengths fix where each
    // column ends: without them, moving a byte from the end of the key to the start of the unid
    // would leave the sum unchanged.
    const int64_t head[] = {r.note,
                            r.noteClass,
                            int64_t(r.key.size()),
                            int64_t(r.unid.size()),
                            r.hasParent ? int64_t(r.parent.size()) : -1,
                            int64_t(r.meta.size()),
                            int64_t(r.summary.size())};
    uint32_t crc = BitwiseUpdate(0xFFFFFFFFu, head, sizeof head);
    // A null parent adds no bytes here, just as an empty one does; only the -1 or 0 in the head
    // tells them apart.
    for (const std::string *part : {&r.key, &r.unid, &r.parent, &r.meta, &r.summary})
        crc = BitwiseUpdate(crc, part->data(), part->size());
    return ~crc;
}

TEST(RowSumTest, CoversTheLengthsAndEveryColumnInOrder) {
    const std::string unid = NoiseText(16, 1), parent = NoiseText(16, 2);
    // The two rows around the gathering size differ by one byte of summary: 56 for the head + 1 +
    // 16 + 16 + 3 + 1956 = 2048, then 2049.
    const struct {
        const char *what;
        StoredRow row;
    } cases[] = {
        {"a typical row",
         {NoiseText(158, 3), 0x1234, 1, unid, "", false, NoiseText(35, 4), NoiseText(93, 5)}},
        {"a response", {NoiseText(61, 6), 0x88, 1, unid, parent, true, NoiseText(7, 7), NoiseText(300, 8)}},
        {"a parent column that is empty, not null", {"k", 4, 1, unid, "", true, "", "s"}},
        {"every column empty", {"", 0, 0, "", "", false, "", ""}},
        {"the largest row gathered into one run",
         {NoiseText(1, 9), 0x7FFFFFF4, 0x8001, unid, parent, true, NoiseText(3, 10), NoiseText(1956, 11)}},
        {"just past the size a row is gathered at",
         {NoiseText(1, 9), 0x7FFFFFF4, 0x8001, unid, parent, true, NoiseText(3, 10), NoiseText(1957, 11)}},
        {"a large row of odd-sized columns",
         {NoiseText(1001, 12), -5, 0xFFFF, unid, parent, true, NoiseText(333, 13), NoiseText(65001, 14)}},
    };
    for (const auto &c : cases) {
        const StoredRow &r = c.row;
        EXPECT_EQ(RowSum(r.key, r.note, r.noteClass, r.unid, r.parent, r.hasParent, r.meta, r.summary),
                  BitwiseRowSum(r))
            << c.what;
    }
}

// The expected sums are literals, not results of BitwiseRowSum, so a change of layout made both
// there and in RowSum still fails here. The inputs are built by plain formulas for the same
// reason: altering Noise can't disturb them.
TEST(RowSumTest, RowsStoredBeforeKeepTheirChecksums) {
    std::string key, meta, summary, large, unid(16, '\0'), parent(16, '\0');
    for (int i = 0; i < 158; ++i)
        key += char(i * 7 + 1);
    for (int i = 0; i < 16; ++i) {
        unid[size_t(i)] = char(0xA0 + i);
        parent[size_t(i)] = char(0x30 + i);
    }
    for (int i = 0; i < 35; ++i)
        meta += char(i);
    for (int i = 0; i < 93; ++i)
        summary += char(255 - i);
    for (int i = 0; i < 5000; ++i)
        large += char((i * 131) >> 3);
    // The values indexes were stored with by the single-stream checksum.
    EXPECT_EQ(RowSum(key, 0x1234, 1, unid, {}, false, meta, summary), 3009533527u);
    // The same row with a parent: both the length in the head and the 16 added bytes change the
    // sum.
    EXPECT_EQ(RowSum(key, 0x1234, 1, unid, parent, true, meta, summary), 3162117302u);
    // The 5000-byte summary takes this row well past 2048 bytes, so a large row's stored value is
    // pinned too.
    EXPECT_EQ(RowSum(key, 0x7FFFFFF4, 0x8001, unid, parent, true, meta, large), 440126065u);
}

} // namespace

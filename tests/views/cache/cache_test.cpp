// The entry cache reads the records of a platform buffer only within the
// buffer: every length word is weighed against the bytes left.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "../navigate/nav_fixture.h"
#include "kvapi/views/vfcache.h"
#include "kvapi/views/vnavbody.h"

namespace {

std::string Words(std::initializer_list<uint16_t> words) {
    std::string out;
    for (uint16_t w : words)
        out.append(reinterpret_cast<const char *>(&w), 2);
    return out;
}

// A record as the cache asks for it without a navigator: ten fixed bytes,
// a position of the level, then the summary bytes.
std::string Record(uint16_t level, const std::string &summary) {
    std::string r(10, '\x01');
    r += Words({level, 0x1F00});
    for (uint16_t l = 0; l <= level; ++l)
        r += Words({1, 0});
    return r + summary;
}

// A summary of one item "S" holding a text "ab".
const std::string kSummary = Words({13, 1, 1, 4}) + "S" + Words({1280}) + "ab";

TEST(EntryCache, RecordSizeStaysWithinTheBuffer) {
    KVVFCache cache;
    const std::string good = Record(0, kSummary);
    struct Case {
        const char *what;
        std::string record;
        size_t left; // bytes the buffer holds from the record on
        uint32_t size;
    };
    std::string longSummary = Record(0, kSummary);
    std::memcpy(&longSummary[18], "\xFF\xFF", 2);
    std::string manyItems = Record(0, kSummary);
    std::memcpy(&manyItems[20], "\x00\x40", 2);
    std::string longName = Record(0, kSummary);
    std::memcpy(&longName[22], "\x00\x30", 2);
    std::string shortTable = Record(0, kSummary);
    std::memcpy(&shortTable[18], "\x02\x00", 2);
    const std::vector<Case> cases = {
        {"a whole record", good, good.size(), uint32_t(good.size())},
        {"a record with bytes after it", good + "xyz", good.size() + 3, uint32_t(good.size())},
        {"a deeper position", Record(3, kSummary), Record(3, kSummary).size(),
         uint32_t(Record(3, kSummary).size())},
        {"a buffer that ends in the fixed part", good, 6, 0},
        {"a buffer that ends in the position", good, 14, 0},
        {"a buffer that ends in the summary", good, good.size() - 1, 0},
        {"a level past the deepest", Record(40, kSummary), Record(40, kSummary).size(), 0},
        {"a summary length past the buffer", longSummary, longSummary.size(), 0},
        {"a summary length below its own table", shortTable, shortTable.size(), 0},
        {"items whose entries pass the summary", manyItems, manyItems.size(), 0},
        {"a name longer than the summary", longName, longName.size(), 0},
        {"no record", std::string(), 0, 0},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        // A copy of exactly the bytes the buffer holds: a read past them is
        // a fault the sanitizer reports.
        std::vector<unsigned char> bytes(c.record.begin(),
                                         c.record.begin() + long(std::min(c.left, c.record.size())));
        EXPECT_EQ(cache.GetEntrySize(bytes.empty() ? nullptr : bytes.data(), bytes.size()), c.size);
    }
}

// The record members taking plain bytes answer as those taking unsigned
// bytes; a record's position copies only the bytes it stores.
TEST(EntryCache, PlainByteRecordFormsAndStoredPositions) {
    KVVFCache cache;
    for (uint16_t level : {0, 2, 31}) {
        SCOPED_TRACE(level);
        const std::string record = Record(level, kSummary);
        const auto *bytes = reinterpret_cast<const unsigned char *>(record.data());
        const char *plain = record.data();
        EXPECT_EQ(cache.GetEntrySize(bytes), cache.GetEntrySize(plain));
        EXPECT_EQ(uint32_t(record.size()), cache.GetEntrySize(plain));
        EXPECT_EQ(cache.IsCategory(bytes), cache.IsCategory(plain));
        EXPECT_EQ(cache.IsMainTopic(bytes), cache.IsMainTopic(plain));
        EXPECT_EQ(cache.IsUnread(bytes), cache.IsUnread(plain));
        COLLECTIONPOSITION position;
        std::memset(&position, 0xEE, sizeof position);
        EXPECT_EQ(&position, cache.GetCollectionPosition(plain, &position));
        EXPECT_EQ(level, position.Level);
        EXPECT_EQ(0x1F, position.MaxLevel);
        for (uint32_t i = 0; i < MAXTUMBLERLEVELS; ++i)
            EXPECT_EQ(i <= level ? 1u : 0u, position.EntryNumber[i]) << i;
    }
    // A cache holding no records has no entry to give.
    EXPECT_EQ(nullptr, cache.GetCacheEntry(0));
}

// The buffer is locked only inside one cache operation: Lock needs a filled,
// unlocked buffer and Unlock a locked one; records have addresses only
// between the two, and every operation (moves answered from the buffer,
// re-reads, index and position lookups) leaves the buffer unlocked.
using navtest::NavTest;

TEST_F(NavTest, CacheBufferIsLockedOnlyBetweenLockAndUnlock) {
    MakeDocuments();
    ASSERT_EQ(KVNOERROR, OpenWith(MakeView(), 0));
    KVVFNavigator all;
    ASSERT_EQ(KVNOERROR, view_.GetEntries(&all));
    KVVFCache cache;
    cache.Init(all.GetVFNavigatorBody(), 4, 1);
    const KVSTATUS assertion = KVERR_ASSERT_FAILED;
    // Nothing read yet.
    EXPECT_EQ(assertion, kvtest::ThrownBy([&] { cache.Lock(); }));
    EXPECT_EQ(assertion, kvtest::ThrownBy([&] { cache.Unlock(); }));

    // The collection: A, a1, r1, rr1, a2, B, b1, rb1, C, c1.
    KVVFPosition position(*all.GetVFNavigatorBody()->GetStartPosition());
    KVVFEntry entry;
    ASSERT_EQ(KVNOERROR, cache.Goto(KVNAV_FIRST, &position, &entry));
    ASSERT_EQ(KVNOERROR, cache.Goto(KVNAV_NEXT, &position, &entry));
    EXPECT_EQ(ids_["a1"], entry.GetNoteID());
    EXPECT_EQ(nullptr, cache.GetCacheEntry(0));
    const char *buffer = cache.Lock();
    ASSERT_NE(nullptr, buffer);
    EXPECT_EQ(buffer, cache.GetCacheEntry(0));
    EXPECT_EQ(1, cache.IsCategory(cache.GetCacheEntry(0)));
    EXPECT_EQ(0, cache.IsCategory(cache.GetCacheEntry(1)));
    EXPECT_EQ(cache.GetCacheEntry(0) + cache.GetEntrySize(cache.GetCacheEntry(0)), cache.GetCacheEntry(1));
    EXPECT_EQ(nullptr, cache.GetCacheEntry(4));
    EXPECT_EQ(assertion, kvtest::ThrownBy([&] { cache.Lock(); }));
    cache.Unlock();
    EXPECT_EQ(assertion, kvtest::ThrownBy([&] { cache.Unlock(); }));

    // Past the batch of four: re-reads.
    for (int i = 0; i < 5; ++i)
        ASSERT_EQ(KVNOERROR, cache.Goto(KVNAV_NEXT, &position, &entry));
    EXPECT_EQ(ids_["b1"], entry.GetNoteID());
    ASSERT_NE(nullptr, cache.Lock());
    cache.Unlock();
    ASSERT_EQ(KVNOERROR, cache.GetEntry(9u, 6u, &position, &entry));
    EXPECT_EQ(ids_["c1"], entry.GetNoteID());
    ASSERT_EQ(KVNOERROR, cache.GetEntry(position, &entry, 1));
    EXPECT_EQ(ids_["c1"], entry.GetNoteID());
    ASSERT_NE(nullptr, cache.Lock());
    // Clear lets go of a buffer left locked.
    cache.Clear();
    EXPECT_EQ(assertion, kvtest::ThrownBy([&] { cache.Lock(); }));
}

} // namespace

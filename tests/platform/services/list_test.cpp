// Text lists: the byte layout with and without the data type word, entries
// with line breaks and multi-byte text, insertion and removal anywhere, the
// 65,535-byte limit, filling an allocated list, and the lock rule.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "folio/list.h"
#include "folio/os.h"
#include "folio/status.h"
#include "services_fixture.h"

namespace {

using servicestest::BlockBytes;

std::string Word(WORD w) {
    return std::string{char(w & 0xFF), char(w >> 8)};
}

// The bytes a list of `entries` has, built by hand.
std::string Expected(const std::vector<std::string> &entries, bool prefix) {
    std::string bytes = prefix ? Word(0x0501) : std::string();
    bytes += Word(WORD(entries.size()));
    for (const std::string &e : entries)
        bytes += Word(WORD(e.size()));
    for (const std::string &e : entries)
        bytes += e;
    return bytes;
}

// Entries with a line break (NUL inside an entry), an empty one, and
// OMBCS text: e-acute (0x01 0xE9) and a CJK character (3 bytes).
const std::string kMultiLine("line one\0line two", 17);
const std::string kAccented("caf\x01\xE9", 5);
const std::string kCjk("\x11\xB8\xAD", 3);

class ListTest : public ::testing::TestWithParam<bool> {
protected:
    void SetUp() override {
        ASSERT_EQ(ListAllocate(0, 0, Prefix(), &list, nullptr, &size), NOERROR);
        EXPECT_EQ(size, Prefix() ? 4 : 2);
    }
    void TearDown() override {
        if (list) {
            EXPECT_EQ(OSMemFree(list), NOERROR);
        }
    }
    BOOL Prefix() const { return GetParam() ? TRUE : FALSE; }
    void Add(DWORD index, const std::string &text) {
        ASSERT_EQ(ListAddEntry(list, Prefix(), &size, index, text.data(), WORD(text.size())), NOERROR);
    }
    // The list's bytes, checked against its own size functions.
    std::string Bytes() {
        std::string bytes = BlockBytes(list, size);
        const void *p = OSLockObject(list);
        EXPECT_EQ(ListGetSize(p, Prefix()), size);
        OSUnlockObject(list);
        return bytes;
    }
    std::vector<std::string> Entries() {
        std::vector<std::string> entries;
        const void *p = OSLockObject(list);
        for (WORD i = 0; i < ListGetNumEntries(p, Prefix()); ++i) {
            char *text = nullptr;
            WORD length = 0;
            EXPECT_EQ(ListGetText(p, Prefix(), i, &text, &length), NOERROR);
            entries.emplace_back(text, length);
        }
        OSUnlockObject(list);
        return entries;
    }

    DHANDLE list = 0;
    WORD size = 0;
};

TEST_P(ListTest, InsertsAnywhereWithExactLayout) {
    Add(0, kAccented);  // append to the empty list
    Add(1, kCjk);       // append
    Add(0, kMultiLine); // in front
    Add(2, "");         // in the middle
    Add(99, "last");    // an index beyond the count appends
    std::vector<std::string> want{kMultiLine, kAccented, "", kCjk, "last"};
    EXPECT_EQ(Bytes(), Expected(want, Prefix()));
    EXPECT_EQ(Entries(), want);
}

TEST_P(ListTest, RemovesFirstMiddleLastAndAll) {
    for (const std::string &e : {std::string("a"), kMultiLine, std::string("ccc"), kCjk, std::string("e")})
        Add(0xFFFF, e);
    ASSERT_EQ(ListRemoveEntry(list, Prefix(), &size, 0), NOERROR);
    ASSERT_EQ(ListRemoveEntry(list, Prefix(), &size, 1), NOERROR);
    ASSERT_EQ(ListRemoveEntry(list, Prefix(), &size, 2), NOERROR);
    std::vector<std::string> want{kMultiLine, kCjk};
    EXPECT_EQ(Bytes(), Expected(want, Prefix()));
    EXPECT_EQ(ListRemoveEntry(list, Prefix(), &size, 2), ERR_LIST_NO_ENTRY);
    EXPECT_EQ(Bytes(), Expected(want, Prefix()));

    ASSERT_EQ(ListRemoveAllEntries(list, Prefix(), &size), NOERROR);
    EXPECT_EQ(Bytes(), Expected({}, Prefix()));
    Add(0, "again");
    EXPECT_EQ(Entries(), std::vector<std::string>{"again"});
}

TEST_P(ListTest, TextForABadIndexIsAStatus) {
    Add(0, "only");
    const void *p = OSLockObject(list);
    char *text = nullptr;
    WORD length = 7;
    EXPECT_EQ(ListGetText(p, Prefix(), 1, &text, &length), ERR_LIST_NO_ENTRY);
    EXPECT_EQ(text, nullptr);
    EXPECT_EQ(length, 7);
    OSUnlockObject(list);
}

TEST_P(ListTest, DuplicateIsAnIndependentCopy) {
    Add(0, kAccented);
    Add(1, kMultiLine);
    DHANDLE copy = 0;
    const void *p = OSLockObject(list);
    ASSERT_EQ(ListDuplicate(p, Prefix(), &copy), NOERROR);
    OSUnlockObject(list);
    WORD copySize = 0;
    ASSERT_EQ(ListAddEntry(copy, Prefix(), &copySize, 0, "x", 1), NOERROR);
    EXPECT_EQ(BlockBytes(copy, copySize), Expected({"x", kAccented, kMultiLine}, Prefix()));
    EXPECT_EQ(Bytes(), Expected({kAccented, kMultiLine}, Prefix()));
    EXPECT_EQ(OSMemFree(copy), NOERROR);
}

TEST_P(ListTest, NeverExceeds65535Bytes) {
    // Fill up to exactly 65,535 bytes, then one byte more is refused and
    // leaves the list as it was.
    std::string big(60000, 'x');
    Add(0, big);
    size_t room = 0xFFFF - size - 2;
    Add(1, std::string(room, 'y'));
    EXPECT_EQ(size, 0xFFFF);
    std::string before = Bytes();
    EXPECT_EQ(ListAddEntry(list, Prefix(), &size, 0, "", 0), ERR_VALUE_TOO_BIG);
    EXPECT_EQ(size, 0xFFFF);
    EXPECT_EQ(Bytes(), before);

    DHANDLE other = 0;
    WORD otherSize = 0;
    EXPECT_EQ(ListAllocate(2, 0xFFFF - 4, Prefix(), &other, nullptr, &otherSize), ERR_VALUE_TOO_BIG);
    EXPECT_EQ(other, 0u);
}

TEST_P(ListTest, GrowingALockedListIsRefusedAndItDoesNotMove) {
    std::vector<std::string> added;
    for (int i = 0; i < 3; ++i) {
        Add(0xFFFF, "abcdefgh");
        added.push_back("abcdefgh");
    }
    // The block has grown with room to spare: entries go in while it is
    // locked until the room is used up.
    const void *address = OSLockObject(list);
    STATUS status = NOERROR;
    while (status == NOERROR && added.size() < 100) {
        status = ListAddEntry(list, Prefix(), &size, 0xFFFF, "abcdefgh", 8);
        if (status == NOERROR)
            added.push_back("abcdefgh");
    }
    EXPECT_EQ(status, ERR_BLOCK_LOCKED);
    EXPECT_GT(added.size(), 3u);
    EXPECT_EQ(OSLockObject(list), address);
    OSUnlockObject(list);
    OSUnlockObject(list);
    EXPECT_EQ(Entries(), added);
}

TEST_P(ListTest, AllocatedListIsFilledEntryByEntry) {
    DHANDLE block = 0;
    void *p = nullptr;
    WORD full = 0;
    ASSERT_EQ(ListAllocate(3, WORD(kMultiLine.size() + kCjk.size()), Prefix(), &block, &p, &full), NOERROR);
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(ListGetNumEntries(p, Prefix()), 3);
    EXPECT_EQ(ListAddText(p, Prefix(), 0, kMultiLine.data(), WORD(kMultiLine.size())), NOERROR);
    // Out of order, or more than the room left, is refused.
    EXPECT_EQ(ListAddText(p, Prefix(), 0, "z", 1), ERR_BAD_PARAMETER);
    EXPECT_EQ(ListAddText(p, Prefix(), 1, "12345", 5), ERR_LIST_NO_ROOM);
    EXPECT_EQ(ListAddText(p, Prefix(), 1, "", 0), NOERROR);
    EXPECT_EQ(ListAddText(p, Prefix(), 3, "", 0), ERR_LIST_NO_ENTRY);
    EXPECT_EQ(ListAddText(p, Prefix(), 2, kCjk.data(), WORD(kCjk.size())), NOERROR);
    // Once the last entry is filled the list is complete.
    EXPECT_EQ(ListAddText(p, Prefix(), 2, "", 0), ERR_LIST_NOT_ALLOCATED);
    EXPECT_EQ(ListGetSize(p, Prefix()), full);
    EXPECT_EQ(std::string(static_cast<char *>(p), full), Expected({kMultiLine, "", kCjk}, Prefix()));
    OSUnlockObject(block);
    EXPECT_EQ(OSMemFree(block), NOERROR);
}

INSTANTIATE_TEST_SUITE_P(PrefixOrNot, ListTest, ::testing::Bool(),
                         [](const ::testing::TestParamInfo<bool> &info) {
                             return info.param ? "WithTypeWord" : "WithoutTypeWord";
                         });

TEST(ListMisuse, ForeignAndDamagedListsAreRefused) {
    // ListAddText only fills lists made by ListAllocate.
    char local[16] = {1, 0, 0, 0};
    EXPECT_EQ(ListAddText(local, FALSE, 0, "a", 1), ERR_LIST_NOT_ALLOCATED);

    // A block whose count claims more than it holds.
    DHANDLE block = 0;
    ASSERT_EQ(OSMemAlloc(0, 6, &block), NOERROR);
    BYTE *p = static_cast<BYTE *>(OSLockObject(block));
    p[0] = 10; // ten entries in six bytes
    OSUnlockObject(block);
    WORD size = 0;
    EXPECT_EQ(ListAddEntry(block, FALSE, &size, 0, "a", 1), ERR_LIST_INVALID);
    EXPECT_EQ(ListRemoveEntry(block, FALSE, &size, 0), ERR_LIST_INVALID);
    EXPECT_EQ(ListRemoveAllEntries(block, FALSE, &size), ERR_LIST_INVALID);
    EXPECT_EQ(OSMemFree(block), NOERROR);
    EXPECT_EQ(ListAddEntry(block, FALSE, &size, 0, "a", 1), ERR_BAD_HANDLE);
}

TEST(ListMisuse, FreedAllocatedListCannotBeFilled) {
    DHANDLE block = 0;
    void *p = nullptr;
    ASSERT_EQ(ListAllocate(1, 4, FALSE, &block, &p, nullptr), NOERROR);
    EXPECT_EQ(OSMemFree(block), NOERROR);
    // The address no longer holds the list; nothing is written there.
    EXPECT_EQ(ListAddText(p, FALSE, 0, "abcd", 4), ERR_LIST_NOT_ALLOCATED);
}

} // namespace

// Records kept in a record file: a body whose record lies in a temporary
// file answers every reading as the same record in memory, writes the same
// bytes, shares the file with its copies, and comes back into memory (for
// good) only for the calls that hand out its address or change it.
#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstring>
#include <memory>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "folio/cdole.h"
#include "folio/cdrec.h"
#include "folio/os.h"
#include "folio/ods.h"
#include "kvapi/foundation/kverrors.h"
#include "kvapi/richtext/model/kvrtobj.h"
#include "kvapi/richtext/records/kvrtinit.h"
#include "kvtest.h"
#include "../../written.h"

namespace {

class RecordFileTest : public kvtest::SessionTest {};

// An image segment record carrying size bytes of data (odd sizes padded),
// at offset 2 of a value (after a type word), other bytes after it.
struct Stored {
    KVRTValueRef value;
    uint32_t offset = 2;
    uint32_t length = 0;
};
Stored ImageSegment(uint32_t size, uint16_t lengthField = 0) {
    CDIMAGESEGMENT segment;
    std::memset(&segment, 0, sizeof segment);
    const uint32_t fixed = ODSLength(ODS_CDIMAGESEGMENT);
    segment.Header.Signature = SIG_CD_IMAGESEGMENT;
    segment.DataSize = static_cast<WORD>(size);
    segment.SegSize = static_cast<WORD>((size + 1) & ~1u);
    segment.Header.Length = lengthField != 0 ? lengthField : fixed + segment.SegSize;
    std::vector<uint8_t> bytes(2 + fixed + segment.SegSize + 6, 0xEE);
    void *at = bytes.data() + 2;
    ODSWriteMemory(&at, ODS_CDIMAGESEGMENT, &segment, 1);
    for (uint32_t i = 0; i < segment.SegSize; ++i)
        bytes[2 + fixed + i] = static_cast<uint8_t>(i * 7 + 3);
    Stored stored;
    stored.length = fixed + segment.SegSize;
    stored.value = std::make_shared<const std::vector<uint8_t>>(std::move(bytes));
    return stored;
}

std::unique_ptr<KVRTObjectBody> Over(const Stored &stored) {
    return std::make_unique<KVRTObjectBody>(SIG_CD_IMAGESEGMENT, stored.value, stored.offset, stored.length);
}

using rttest::Written;

std::string Bytes(const KVRTObjectBody *body, uint32_t offset, uint32_t length) {
    std::string bytes(length, '\0');
    EXPECT_EQ(KVNOERROR, body->Read(length, &bytes[0], offset));
    return bytes;
}

// The file gives back what was appended, wherever the bytes stand:
// gathered and not yet written, written, across the two, in the chunk read
// ahead or past it, larger than a chunk; and nothing past its end.
TEST_F(RecordFileTest, AFileGivesBackEveryByteAppended) {
    const std::shared_ptr<KVRTRecordFile> file = KVRTRecordFile::Create();
    ASSERT_NE(nullptr, file);
    std::string all;
    std::vector<std::pair<uint64_t, uint32_t>> appended;
    const uint32_t sizes[] = {10, 10240, 70000, 300000, 1, 4096, 250000, 12000, 3};
    uint32_t seed = 7;
    auto check = [&](uint64_t offset, uint32_t length) {
        std::string bytes(length, '\0');
        ASSERT_TRUE(file->ReadAt(offset, length, &bytes[0])) << offset << "+" << length;
        EXPECT_TRUE(all.compare(offset, length, bytes) == 0) << offset << "+" << length;
    };
    for (uint32_t size : sizes) {
        std::string bytes(size, '\0');
        for (char &c : bytes)
            c = static_cast<char>(seed = seed * 1103515245u + 12345u);
        uint64_t offset = 0;
        ASSERT_TRUE(file->Append(reinterpret_cast<const uint8_t *>(bytes.data()), size, &offset));
        EXPECT_EQ(all.size(), offset);
        all += bytes;
        appended.emplace_back(offset, size);
        check(offset, size); // at once, whether gathered or written
    }
    for (size_t i = appended.size(); i-- > 0;)
        check(appended[i].first, appended[i].second);
    check(5, static_cast<uint32_t>(all.size() - 5));
    check(all.size() - 20000, 20000);
    char byte = 0;
    EXPECT_FALSE(file->ReadAt(all.size(), 1, &byte));
    EXPECT_FALSE(file->ReadAt(all.size() - 1, 2, &byte));
}

// Every reading that leaves the record in its file answers what the same
// record in memory answers: a plain segment, an odd one with its pad byte,
// and one whose length field claims more than the bytes held.
TEST_F(RecordFileTest, ARecordInAFileReadsAsTheSameRecordInMemory) {
    const Stored cases[] = {ImageSegment(4000), ImageSegment(1501), ImageSegment(2000, 0x7000)};
    const std::shared_ptr<KVRTRecordFile> file = KVRTRecordFile::Create();
    ASSERT_NE(nullptr, file);
    for (const Stored &stored : cases) {
        SCOPED_TRACE(stored.length);
        std::unique_ptr<KVRTObjectBody> memory = Over(stored), filed = Over(stored);
        ASSERT_TRUE(filed->MoveRecordTo(file));
        ASSERT_TRUE(filed->IsRecordInFile());
        EXPECT_EQ(memory->GetCDSignature(), filed->GetCDSignature());
        uint32_t memoryLength = 1, filedLength = 2;
        EXPECT_EQ(memory->GetCDSignatureAndLength(&memoryLength), filed->GetCDSignatureAndLength(&filedLength));
        EXPECT_EQ(memoryLength, filedLength);
        EXPECT_EQ(memory->IsSizeValid(), filed->IsSizeValid());
        EXPECT_EQ(memory->GetRecordSize(), filed->GetRecordSize());
        EXPECT_EQ(memory->GetHeldSize(), filed->GetHeldSize());
        const uint32_t held = memory->GetHeldSize();
        EXPECT_EQ(Bytes(memory.get(), 0, held), Bytes(filed.get(), 0, held));
        EXPECT_EQ(Bytes(memory.get(), held - 3, 3), Bytes(filed.get(), held - 3, 3));
        CDIMAGESEGMENT a, b;
        ASSERT_EQ(KVNOERROR, memory->ReadODS(ODS_CDIMAGESEGMENT, &a, 0, 1));
        ASSERT_EQ(KVNOERROR, filed->ReadODS(ODS_CDIMAGESEGMENT, &b, 0, 1));
        EXPECT_EQ(0, std::memcmp(&a, &b, sizeof a));
        char byte = 0;
        EXPECT_EQ(KVERR_INVALID_RICHTEXT, filed->Read(2, &byte, held - 1));
        EXPECT_EQ(Written(memory.get()), Written(filed.get()));
        // A copy shares the file.
        std::unique_ptr<KVRTObjectBody> copy(filed->Clone());
        EXPECT_TRUE(copy->IsRecordInFile());
        EXPECT_EQ(Written(memory.get()), Written(copy.get()));
        EXPECT_TRUE(filed->IsRecordInFile()) << "a reading took the record back";
        // Its address brings it back, the same bytes.
        const uint8_t *p = filed->GetBytes();
        EXPECT_FALSE(filed->IsRecordInFile());
        EXPECT_EQ(0, std::memcmp(memory->GetBytes(), p, held));
        EXPECT_EQ(Written(memory.get()), Written(copy.get()));
    }
}

// The calls that hand out the record's address or change it take it back
// into memory first, and the change is the record's alone: its copies
// still read the record as it was.
TEST_F(RecordFileTest, LockingOrWritingTakesTheRecordBackAndLeavesItsCopiesAlone) {
    const Stored stored = ImageSegment(3000);
    const std::shared_ptr<KVRTRecordFile> file = KVRTRecordFile::Create();
    ASSERT_NE(nullptr, file);
    const std::string before = Written(Over(stored).get());
    const struct {
        const char *name;
        void (*use)(KVRTObjectBody *);
        bool changes;
    } uses[] = {
        {"lock", [](KVRTObjectBody *b) { ASSERT_NE(nullptr, b->Lock(4)); b->Unlock(); }, false},
        {"block", [](KVRTObjectBody *b) { BLOCKID id; ASSERT_EQ(KVNOERROR, b->GetBlockID(&id)); }, false},
        {"write", [](KVRTObjectBody *b) { ASSERT_EQ(KVNOERROR, b->Write(2, "xy", 40, 0)); }, true},
        {"shift", [](KVRTObjectBody *b) { ASSERT_EQ(KVNOERROR, b->ShiftToRight(10, 4, 40)); }, true},
    };
    for (const auto &use : uses) {
        SCOPED_TRACE(use.name);
        std::unique_ptr<KVRTObjectBody> filed = Over(stored);
        ASSERT_TRUE(filed->MoveRecordTo(file));
        std::unique_ptr<KVRTObjectBody> copy(filed->Clone());
        use.use(filed.get());
        EXPECT_FALSE(filed->IsRecordInFile());
        EXPECT_EQ(use.changes, Written(filed.get()) != before);
        EXPECT_TRUE(copy->IsRecordInFile());
        EXPECT_EQ(before, Written(copy.get()));
    }
}

// Only a record as read moves, and a refused move changes nothing.
TEST_F(RecordFileTest, OnlyARecordAsReadMovesToAFile) {
    const Stored stored = ImageSegment(2000);
    const std::shared_ptr<KVRTRecordFile> file = KVRTRecordFile::Create();
    ASSERT_NE(nullptr, file);
    const std::string before = Written(Over(stored).get());

    std::unique_ptr<KVRTObjectBody> changed = Over(stored);
    ASSERT_EQ(KVNOERROR, changed->Write(1, "z", 30, 0));
    const std::string written = Written(changed.get());
    EXPECT_FALSE(changed->MoveRecordTo(file));
    EXPECT_EQ(written, Written(changed.get()));

    std::unique_ptr<KVRTObjectBody> locked = Over(stored);
    locked->Lock(0);
    EXPECT_FALSE(locked->MoveRecordTo(file));
    locked->Unlock();
    EXPECT_TRUE(locked->MoveRecordTo(file));
    EXPECT_FALSE(locked->MoveRecordTo(file)) << "moved twice";
    EXPECT_EQ(before, Written(locked.get()));

    std::unique_ptr<KVRTObjectBody> closed = Over(stored);
    closed->Close();
    EXPECT_FALSE(closed->MoveRecordTo(file));
    KVRTObjectBody empty(SIG_CD_IMAGESEGMENT);
    EXPECT_FALSE(empty.MoveRecordTo(file));
    std::unique_ptr<KVRTObjectBody> plain = Over(stored);
    EXPECT_FALSE(plain->MoveRecordTo(nullptr));
    EXPECT_FALSE(plain->IsRecordInFile());
}

// --- Files kept for reuse --------------------------------------------------------------------

// length bytes of a pattern that tells its maker (seed) apart.
std::string Pattern(uint32_t length, uint32_t seed) {
    std::string bytes(length, '\0');
    for (char &c : bytes)
        c = static_cast<char>((seed = seed * 1103515245u + 12345u) >> 16);
    return bytes;
}

uint64_t AppendAll(KVRTRecordFile *file, const std::string &bytes) {
    uint64_t offset = ~uint64_t{0};
    EXPECT_TRUE(file->Append(reinterpret_cast<const uint8_t *>(bytes.data()),
                             static_cast<uint32_t>(bytes.size()), &offset));
    return offset;
}

std::string ReadBack(KVRTRecordFile *file, uint64_t offset, uint32_t length) {
    std::string bytes(length, '\0');
    if (!file->ReadAt(offset, length, &bytes[0]))
        return "(refused)";
    return bytes;
}

// Takes every spare kept so far, so that a test starts with none.
std::vector<std::shared_ptr<KVRTRecordFile>> TakeSpares() {
    std::vector<std::shared_ptr<KVRTRecordFile>> taken;
    while (KVRTRecordFile::SpareCount() != 0)
        taken.push_back(KVRTRecordFile::Create());
    return taken;
}

// A file is kept only once nothing refers to it (a record moved into it
// keeps it), and goes to one new owner: two files alive at once are never
// the same file.
TEST_F(RecordFileTest, AFileKeptForReuseGoesToOneOwnerOnceNothingRefersToIt) {
    const auto held = TakeSpares();
    const Stored stored = ImageSegment(4000);
    std::unique_ptr<KVRTObjectBody> filed = Over(stored);
    std::shared_ptr<KVRTRecordFile> first = KVRTRecordFile::Create();
    ASSERT_NE(nullptr, first);
    ASSERT_TRUE(filed->MoveRecordTo(first));
    const std::string record = Written(filed.get());
    first.reset();
    EXPECT_EQ(0u, KVRTRecordFile::SpareCount()) << "kept while a record lies in it";

    // A file made now is another one: what it takes never reaches the record.
    std::shared_ptr<KVRTRecordFile> second = KVRTRecordFile::Create();
    const std::string mine = Pattern(300000, 5);
    const uint64_t at = AppendAll(second.get(), mine);
    EXPECT_EQ(0u, at);
    EXPECT_EQ(record, Written(filed.get()));

    filed.reset(); // the record's file goes
    EXPECT_EQ(1u, KVRTRecordFile::SpareCount());
    std::shared_ptr<KVRTRecordFile> third = KVRTRecordFile::Create();
    EXPECT_EQ(0u, KVRTRecordFile::SpareCount()) << "not handed out";
    std::shared_ptr<KVRTRecordFile> fourth = KVRTRecordFile::Create();
    const std::string theirs[] = {Pattern(300000, 9), Pattern(300000, 11)};
    EXPECT_EQ(0u, AppendAll(third.get(), theirs[0]));
    EXPECT_EQ(0u, AppendAll(fourth.get(), theirs[1]));
    EXPECT_EQ(theirs[0], ReadBack(third.get(), 0, 300000));
    EXPECT_EQ(theirs[1], ReadBack(fourth.get(), 0, 300000));
    EXPECT_EQ(mine, ReadBack(second.get(), 0, 300000));
}

// The next owner of a kept file reads only what it appended itself, however
// its reads and appends interleave, though the file still holds the former
// owner's bytes past them.
TEST_F(RecordFileTest, AKeptFilesFormerBytesAreNeverReadByItsNextOwner) {
    const auto held = TakeSpares();
    {
        std::shared_ptr<KVRTRecordFile> former = KVRTRecordFile::Create();
        ASSERT_NE(nullptr, former);
        const std::string old = Pattern(600000, 3);
        AppendAll(former.get(), old);
        ASSERT_EQ(old.substr(599000), ReadBack(former.get(), 599000, 1000)); // on the disk
    }
    ASSERT_EQ(1u, KVRTRecordFile::SpareCount());
    std::shared_ptr<KVRTRecordFile> next = KVRTRecordFile::Create();
    ASSERT_EQ(0u, KVRTRecordFile::SpareCount());
    std::string all;
    const uint32_t sizes[] = {10, 100, 4000, 70000, 1, 300000};
    uint32_t seed = 21;
    for (uint32_t size : sizes) {
        SCOPED_TRACE(size);
        const std::string bytes = Pattern(size, ++seed);
        EXPECT_EQ(all.size(), AppendAll(next.get(), bytes));
        all += bytes;
        EXPECT_EQ(bytes, ReadBack(next.get(), all.size() - size, size));
        EXPECT_EQ(all.substr(0, 8), ReadBack(next.get(), 0, 8));
        EXPECT_EQ("(refused)", ReadBack(next.get(), all.size(), 1)) << "read past its own bytes";
    }
    EXPECT_EQ(all, ReadBack(next.get(), 0, static_cast<uint32_t>(all.size())));
}

// Files made, used and let go on several threads at once each give back
// their own bytes only.
TEST_F(RecordFileTest, FilesKeptForReuseServeThreadsWithoutSharing) {
    constexpr int kThreads = 4, kRounds = 12;
    std::atomic<int> wrong{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t)
        threads.emplace_back([t, &wrong] {
            for (int round = 0; round < kRounds; ++round) {
                std::shared_ptr<KVRTRecordFile> file = KVRTRecordFile::Create();
                if (file == nullptr) {
                    ++wrong;
                    return;
                }
                const std::string bytes =
                    Pattern(200000 + 1000 * static_cast<uint32_t>(t), static_cast<uint32_t>(100 * t + round));
                uint64_t offset = 0;
                for (size_t at = 0; at < bytes.size(); at += 10000)
                    file->Append(reinterpret_cast<const uint8_t *>(bytes.data()) + at,
                                 static_cast<uint32_t>(std::min<size_t>(10000, bytes.size() - at)), &offset);
                std::this_thread::yield();
                if (ReadBack(file.get(), 0, static_cast<uint32_t>(bytes.size())) != bytes)
                    ++wrong;
            }
        });
    for (std::thread &thread : threads)
        thread.join();
    EXPECT_EQ(0, wrong.load());
}

// A child process after a fork never takes a file its parent kept: the two
// would write the same file.
TEST_F(RecordFileTest, AChildAfterAForkTakesNoFileItsParentKept) {
    const auto held = TakeSpares();
    KVRTRecordFile::Create().reset();
    ASSERT_EQ(1u, KVRTRecordFile::SpareCount());
    int go[2];
    ASSERT_EQ(0, ::pipe(go));
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        // Waits until the parent has written its bytes, then writes its own
        // over the same offsets if it was handed the same file.
        char byte = 0;
        ::close(go[1]);
        if (::read(go[0], &byte, 1) != 1)
            ::_exit(2);
        std::shared_ptr<KVRTRecordFile> file = KVRTRecordFile::Create();
        const std::string bytes = Pattern(300000, 77);
        uint64_t offset = 0;
        if (file == nullptr ||
            !file->Append(reinterpret_cast<const uint8_t *>(bytes.data()), 300000, &offset) ||
            ReadBack(file.get(), 0, 300000) != bytes)
            ::_exit(3);
        ::_exit(0);
    }
    ::close(go[0]);
    std::shared_ptr<KVRTRecordFile> mine = KVRTRecordFile::Create();
    EXPECT_EQ(0u, KVRTRecordFile::SpareCount());
    const std::string bytes = Pattern(300000, 78);
    AppendAll(mine.get(), bytes);
    ASSERT_EQ(bytes.substr(0, 10), ReadBack(mine.get(), 0, 10)); // on the disk
    ASSERT_EQ(1, ::write(go[1], "x", 1));
    ::close(go[1]);
    int status = 0;
    ASSERT_EQ(child, ::waitpid(child, &status, 0));
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(0, WEXITSTATUS(status));
    EXPECT_EQ(bytes, ReadBack(mine.get(), 0, 300000));
}

} // namespace

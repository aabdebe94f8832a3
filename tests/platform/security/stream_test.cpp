// The chunked encryption of byte streams with a sealed note's attachment key:
// round trips of every size class, and every change to a sealed stream
// refused.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "folio/status.h"
#include "security/seal.h"

namespace {

using folio::security::kSealChunk;
using folio::security::SealDecryptStream;
using folio::security::SealedStreamSize;
using folio::security::SealEncryptStream;

// Wraps the array in a struct so that MakeKey can return it by value.
struct Key {
    uint8_t bytes[SEAL_ATTACHMENT_KEY_SIZE];
};

// Repeatable test key: byte i is seed + 7 * i modulo 256, so seed 3 gives 3, 10, 17. Two different
// seeds differ in every byte.
Key MakeKey(uint8_t seed) {
    Key key;
    for (size_t i = 0; i < sizeof key.bytes; ++i)
        key.bytes[i] = static_cast<uint8_t>(seed + i * 7);
    return key;
}

// A reader over a string that hands out at most `step` bytes per call.
folio::security::SealReader ReaderOf(const std::string &source, size_t step = 1000) {
    // The position sits behind a shared pointer, so copies of the reader go on from one place. The
    // source is held by reference and must outlive the reader.
    auto offset = std::make_shared<size_t>(0);
    return [&source, offset, step](void *buffer, size_t size, size_t *read) -> STATUS {
        // Once the source is used up n is 0, and NOERROR with 0 bytes read marks the end of the
        // stream.
        size_t n = std::min({size, step, source.size() - *offset});
        memcpy(buffer, source.data() + *offset, n);
        *offset += n;
        *read = n;
        return NOERROR;
    };
}

// Appends to the sink without clearing it, so each run whose output is compared needs an empty
// string that outlives the writer.
folio::security::SealWriter WriterTo(std::string *sink) {
    return [sink](const void *bytes, size_t size) -> STATUS {
        sink->append(static_cast<const char *>(bytes), size);
        return NOERROR;
    };
}

// Repeatable content: 131 is odd, so every 256 bytes in a row hold each byte value once, starting
// 7, 138, 13.
std::string Plain(size_t size) {
    std::string out(size, '\0');
    for (size_t i = 0; i < size; ++i)
        out[i] = static_cast<char>((i * 131 + 7) & 0xFF);
    return out;
}

class StreamRoundTrip : public ::testing::TestWithParam<size_t> {};

TEST_P(StreamRoundTrip, DecryptsToTheSameBytesAndHasTheAnnouncedSize) {
    const Key key = MakeKey(3);
    const std::string plain = Plain(GetParam());
    std::string sealed, opened;
    ASSERT_EQ(NOERROR, SealEncryptStream(key.bytes, ReaderOf(plain), WriterTo(&sealed)));
    EXPECT_EQ(SealedStreamSize(plain.size()), sealed.size());
    // Shorter texts are left out: an empty one would be found at position 0, and a single byte can
    // turn up by chance.
    if (plain.size() >= 64) {
        EXPECT_EQ(std::string::npos, sealed.find(plain.substr(0, 64)));
    }
    // Pieces of 777 bytes instead of 1000 make the decryption gather its input from reads cut at
    // other places than before.
    ASSERT_EQ(NOERROR, SealDecryptStream(key.bytes, ReaderOf(sealed, 777), WriterTo(&opened)));
    EXPECT_EQ(plain, opened);
}

INSTANTIATE_TEST_SUITE_P(Sizes, StreamRoundTrip,
                         ::testing::Values(size_t(0), size_t(1), kSealChunk - 1, kSealChunk, kSealChunk + 1,
                                           3 * kSealChunk, 3 * kSealChunk + 12345));

struct StreamDamage {
    const char *name;
    std::string (*change)(const std::string &sealed);
};

// GoogleTest finds this by argument lookup and shows the name instead of the struct's raw bytes.
void PrintTo(const StreamDamage &d, std::ostream *os) {
    *os << d.name;
}

// A full chunk grows by 16 bytes when sealed. The damages below cut the stream as an 8-byte prefix
// followed by such chunks.
constexpr size_t kSealedChunk = kSealChunk + 16;

class StreamDamageTest : public ::testing::TestWithParam<StreamDamage> {};

TEST_P(StreamDamageTest, IsRefused) {
    const Key key = MakeKey(9);
    // Two full chunks and a short one, so that there are two of equal length to swap and a last
    // one to drop.
    const std::string plain = Plain(2 * kSealChunk + 500);
    std::string sealed, opened;
    // Must stop the test on failure: the changes index and cut the sealed string at fixed offsets,
    // which a shorter one may not have.
    ASSERT_EQ(NOERROR, SealEncryptStream(key.bytes, ReaderOf(plain), WriterTo(&sealed)));
    // The changed string is a temporary that the reader refers to; it lives until this whole
    // expression ends, after the decryption.
    EXPECT_EQ(ERR_SEAL_CORRUPT,
              SealDecryptStream(key.bytes, ReaderOf(GetParam().change(sealed)), WriterTo(&opened)));
    // What was written before the failure is whole chunks only, each checked.
    EXPECT_EQ(0u, opened.size() % kSealChunk);
    EXPECT_EQ(plain.substr(0, opened.size()), opened);
}

INSTANTIATE_TEST_SUITE_P(
    Damages, StreamDamageTest,
    ::testing::Values(StreamDamage{"ByteInFirstChunk",
                                   [](const std::string &s) {
                                       std::string out = s;
                                       // Offset 20 lies 12 bytes into the first chunk, behind the
                                       // 8-byte prefix.
                                       out[20] = static_cast<char>(out[20] ^ 1);
                                       return out;
                                   }},
                      StreamDamage{"ByteInLastChunk",
                                   [](const std::string &s) {
                                       std::string out = s;
                                       // The third byte from the end falls within the 16 bytes
                                       // that sealing adds.
                                       out[out.size() - 3] = static_cast<char>(out[out.size() - 3] ^ 1);
                                       return out;
                                   }},
                      StreamDamage{"ChunksSwapped",
                                   [](const std::string &s) {
                                       // Both chunks stay intact and the total length is
                                       // unchanged, so only their order can give the change away.
                                       return s.substr(0, 8) + s.substr(8 + kSealedChunk, kSealedChunk) +
                                              s.substr(8, kSealedChunk) + s.substr(8 + 2 * kSealedChunk);
                                   }},
                      StreamDamage{"LastChunkDropped",
                                   [](const std::string &s) { return s.substr(0, 8 + 2 * kSealedChunk); }},
                      StreamDamage{"CutShort",
                                   [](const std::string &s) { return s.substr(0, s.size() - 40); }},
                      StreamDamage{"PrefixOnly", [](const std::string &s) { return s.substr(0, 8); }},
                      StreamDamage{"Empty", [](const std::string &) { return std::string(); }}),
    [](const ::testing::TestParamInfo<StreamDamage> &info) { return std::string(info.param.name); });

TEST(StreamKeyTest, AnotherKeyOpensNothing) {
    const Key key = MakeKey(1), other = MakeKey(2);
    const std::string plain = Plain(1000);
    std::string sealed, opened;
    ASSERT_EQ(NOERROR, SealEncryptStream(key.bytes, ReaderOf(plain), WriterTo(&sealed)));
    EXPECT_EQ(ERR_SEAL_CORRUPT, SealDecryptStream(other.bytes, ReaderOf(sealed), WriterTo(&opened)));
    EXPECT_TRUE(opened.empty());
    // Two encryptions of the same bytes differ (a fresh stream prefix).
    std::string again;
    // Same key and same text as before, so only the prefix can make the two results differ.
    ASSERT_EQ(NOERROR, SealEncryptStream(key.bytes, ReaderOf(plain), WriterTo(&again)));
    EXPECT_NE(sealed, again);
    EXPECT_EQ(ERR_BAD_PARAMETER, SealEncryptStream(nullptr, ReaderOf(plain), WriterTo(&again)));
}

} // namespace

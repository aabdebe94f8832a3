// Chunked stream encryption with a sealed note's attachment key (seal.h).
#include "security/seal.h"

#include <cstring>
#include <vector>

#include "folio/status.h"
#include "security/crypto.h"

namespace folio::security {

namespace {

// The stream key: the attachment key expanded for this one purpose.
STATUS StreamKey(const uint8_t key[SEAL_ATTACHMENT_KEY_SIZE], Secret *out) {
    // The key depends on nothing but the attachment key and the fixed label, so streams under one
    // attachment key share it. Both directions must pass the same label, or no stored stream opens
    // again.
    if (!key)
        return ERR_BAD_PARAMETER;
    return ExpandKey(Secret(key, SEAL_ATTACHMENT_KEY_SIZE), "folio sealed stream", kBulkKeySize, out);
}

void ChunkNonce(const std::string &prefix, uint32_t index, unsigned char nonce[kGcmNonceSize]) {
    // The nonce is the 8-byte prefix followed by the chunk number, low byte first: chunk 258 ends
    // in 02 01 00 00. Since streams of one note share a key, the random prefix keeps their nonces
    // apart, and the number does so within a stream. Reusing a nonce under one key breaks GCM.
    memcpy(nonce, prefix.data(), kSealStreamPrefix);
    for (int i = 0; i < 4; ++i)
        nonce[kSealStreamPrefix + i] = static_cast<unsigned char>((index >> (8 * i)) & 0xFF);
}

// What each chunk's tag binds beyond its bytes: its number and whether it
// is the last.
std::string ChunkAad(uint32_t index, bool last) {
    // 17 bytes in all: 12 of label, 4 of number, 1 of mark. They are not stored in the stream, so
    // the opening side has to rebuild them exactly.
    std::string aad = "FOLIOSTREAM1";
    for (int i = 0; i < 4; ++i)
        aad.push_back(static_cast<char>((index >> (8 * i)) & 0xFF));
    aad.push_back(last ? '\1' : '\0');
    return aad;
}

// Fills the buffer as far as the reader goes.
STATUS ReadFull(const SealReader &read, void *buffer, size_t size, size_t *got) {
    *got = 0;
    // A reader may answer fewer bytes than asked for. Looping until the buffer is full lets the
    // callers take a short count as the end of the stream.
    while (*got < size) {
        size_t n = 0;
        STATUS status = read(static_cast<char *>(buffer) + *got, size - *got, &n);
        if (status != NOERROR)
            return status;
        if (n == 0)
            break;
        *got += n;
    }
    return NOERROR;
}

} // namespace

STATUS SealEncryptStream(const uint8_t key[SEAL_ATTACHMENT_KEY_SIZE], const SealReader &read,
                         const SealWriter &write) {
    try {
        Secret streamKey;
        STATUS status = StreamKey(key, &streamKey);
        std::string prefix;
        if (status == NOERROR)
            status = RandomBytes(kSealStreamPrefix, &prefix);
        // The prefix goes out first and in the clear, because the opening side needs it before it
        // can build a nonce.
        if (status == NOERROR)
            status = write(prefix.data(), prefix.size());
        // One chunk is read ahead so the last one is known as last.
        Secret current(kSealChunk), next(kSealChunk);
        size_t currentSize = 0, nextSize = 0;
        if (status == NOERROR)
            status = ReadFull(read, current.data(), kSealChunk, &currentSize);
        for (uint32_t index = 0; status == NOERROR; ++index) {
            // A short chunk means the reader has ended, so it isn't asked again.
            if (currentSize == kSealChunk)
                status = ReadFull(read, next.data(), kSealChunk, &nextSize);
            else
                nextSize = 0;
            if (status != NOERROR)
                break;
            // For 65536 plain bytes the read ahead finds nothing, so the single full chunk is the
            // last and no empty one follows. An empty stream still yields one empty chunk with its
            // tag.
            bool last = nextSize == 0;
            unsigned char nonce[kGcmNonceSize];
            ChunkNonce(prefix, index, nonce);
            std::string sealed;
            status = GcmSealWithNonce(streamKey, nonce, ChunkAad(index, last), current.data(), currentSize,
                                      &sealed);
            if (status == NOERROR)
                status = write(sealed.data(), sealed.size());
            if (last || status != NOERROR)
                break;
            // The chunk read ahead becomes the current one without copying its bytes, and the old
            // buffer is overwritten by the next read.
            std::swap(current.bytes(), next.bytes());
            currentSize = nextSize;
        }
        return status;
    } catch (const std::bad_alloc &) {
        return ERR_MEMORY;
    }
}

STATUS SealDecryptStream(const uint8_t key[SEAL_ATTACHMENT_KEY_SIZE], const SealReader &read,
                         const SealWriter &write) {
    try {
        Secret streamKey;
        STATUS status = StreamKey(key, &streamKey);
        if (status != NOERROR)
            return status;
        std::string prefix(kSealStreamPrefix, '\0');
        size_t got = 0;
        if ((status = ReadFull(read, &prefix[0], prefix.size(), &got)) != NOERROR)
            return status;
        if (got != kSealStreamPrefix)
            return ERR_SEAL_CORRUPT;
        // 65552 bytes, the stored size of a full chunk; both buffers work in this unit.
        const size_t sealedChunk = kSealChunk + kSealChunkOverhead;
        std::string current(sealedChunk, '\0'), next(sealedChunk, '\0');
        size_t currentSize = 0, nextSize = 0;
        if ((status = ReadFull(read, &current[0], sealedChunk, &currentSize)) != NOERROR)
            return status;
        for (uint32_t index = 0;; ++index) {
            // Too short to hold a tag. This also refuses a stream that ends right after its
            // prefix, since even empty input is sealed as one chunk.
            if (currentSize < kSealChunkOverhead)
                return ERR_SEAL_CORRUPT;
            if (currentSize == sealedChunk) {
                if ((status = ReadFull(read, &next[0], sealedChunk, &nextSize)) != NOERROR)
                    return status;
            } else {
                nextSize = 0;
            }
            // The mark is worked out from where the input ends, not read from it. If a stream is
            // cut after a full middle chunk, that chunk is opened as last though it was sealed as
            // not last, and its tag fails.
            bool last = nextSize == 0;
            unsigned char nonce[kGcmNonceSize];
            ChunkNonce(prefix, index, nonce);
            Secret plain;
            if ((status = GcmOpenWithNonce(streamKey, nonce, ChunkAad(index, last), current.data(),
                                           currentSize, &plain)) != NOERROR)
                return ERR_SEAL_CORRUPT;
            // Chunks go out as they are opened, so a later failure leaves earlier ones already
            // written. The caller can rely on the output as complete only after NOERROR.
            if ((status = write(plain.data(), plain.size())) != NOERROR)
                return status;
            if (last)
                return NOERROR;
            std::swap(current, next);
            currentSize = nextSize;
        }
    } catch (const std::bad_alloc &) {
        return ERR_MEMORY;
    }
}

uint64_t SealedStreamSize(uint64_t plainSize) {
    // Rounds up, with at least one chunk: 0 plain bytes give 8 + 0 + 16 = 24, and 65537 give two
    // chunks and 8 + 65537 + 32 = 65577. This must stay in step with the chunking in
    // SealEncryptStream.
    uint64_t chunks = plainSize == 0 ? 1 : (plainSize + kSealChunk - 1) / kSealChunk;
    return kSealStreamPrefix + plainSize + chunks * kSealChunkOverhead;
}

} // namespace folio::security

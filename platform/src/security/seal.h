// Sealed notes' keys and the encryption of byte streams with them, for the
// code that stores the objects (attachments) of sealed notes.
//
// A sealed note carries, wrapped in its "$Seal" item, a 256-bit bulk key
// (for its item values) and a 20-byte attachment key (what VDBNoteDecrypt
// hands out). A stream is encrypted with a key expanded from the attachment
// key (HKDF-SHA256) in chunks of kSealChunk bytes, each AES-256-GCM with a
// nonce made of a random stream prefix and the chunk number, and with the
// chunk number and a last-chunk mark bound into the tag, so chunks can be
// neither reordered nor dropped nor cut off at the end.
//
// Stream layout: 8-byte prefix, then per chunk its sealed bytes (plain
// length + 16). Every chunk but the last holds exactly kSealChunk plain
// bytes.
#ifndef FOLIO_SECURITY_SEAL_H
#define FOLIO_SECURITY_SEAL_H

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>

#include "folio/global.h"
#include "folio/security.h"

namespace folio::storage {
struct Note;
}

namespace folio::security {

constexpr size_t kSealChunk = 65536;
constexpr size_t kSealStreamPrefix = 8;
constexpr size_t kSealChunkOverhead = 16;

// The attachment key of a sealed open note, unwrapped with the process's
// own identity (ERR_NO_KEY when it holds none of the note's keys; 0x222
// when the note is not sealed).
FOLIO_API STATUS SealNoteAttachmentKey(NOTEHANDLE note, uint8_t key[SEAL_ATTACHMENT_KEY_SIZE]);

// Whether the note may be stored as it is: a note opened from its seal
// (VDBNoteDecrypt) that still names a key in "SecretEncryptionKeys" is
// stored only sealed again (VDBNoteCopyAndEncrypt), else ERR_NOTE_OPENED; with
// that item removed it may be stored in the clear.
STATUS CheckStaysSealed(const storage::Note &note);

// Reads plain bytes from `read` (answers the bytes read, 0 at the end) and
// passes the sealed stream, piece by piece, to `write`.
using SealReader = std::function<STATUS(void *buffer, size_t size, size_t *read)>;
using SealWriter = std::function<STATUS(const void *bytes, size_t size)>;
FOLIO_API STATUS SealEncryptStream(const uint8_t key[SEAL_ATTACHMENT_KEY_SIZE], const SealReader &read,
                                   const SealWriter &write);
// The reverse: ERR_SEAL_CORRUPT when any chunk was changed, moved, dropped
// or the stream was cut; nothing of a failing chunk is written.
FOLIO_API STATUS SealDecryptStream(const uint8_t key[SEAL_ATTACHMENT_KEY_SIZE], const SealReader &read,
                                   const SealWriter &write);
// The sealed size of a stream of plain bytes.
FOLIO_API uint64_t SealedStreamSize(uint64_t plainSize);

} // namespace folio::security

#endif

// File attachments: what the rest of the storage family needs of them, and
// the one hook through which encrypted attachment objects are read.
#ifndef FOLIO_STORAGE_ATTACH_H
#define FOLIO_STORAGE_ATTACH_H

#include <cstddef>
#include <cstdint>

#include "folio/global.h"
#include "storage/note.h"

namespace folio::storage {

// Frees the objects of attachments detached from the note, now that the
// note is stored without them; an object some item still names is kept.
void FreeReleasedObjects(Note &note);

// Decrypts, in place, one chunk of an encrypted attachment object: length
// bytes that start at offset of the object's stored bytes, with the note's
// 20-byte attachment key. Chunks arrive in order, each at most
// Database::kObjectChunk bytes. Answers 0 or a status that ends the
// extraction. The security engine installs its function here; until one is
// installed an encrypted attachment answers ERR_ATTACH_NO_CIPHER.
using AttachmentChunkDecryptor = STATUS (*)(const BYTE key[20], DWORD objectID, uint64_t offset, BYTE *bytes,
                                            size_t length);
FOLIO_API void SetAttachmentChunkDecryptor(AttachmentChunkDecryptor decryptor);

} // namespace folio::storage

#endif

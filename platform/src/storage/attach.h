// File attachments: what the rest of the storage family and the sealing of
// notes need of them.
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

// Encrypts the objects of the note's file attachments with a sealed note's
// 20-byte attachment key: each object's bytes are streamed into a new
// object in the sealed stream format (security/seal.h), marked
// OBJECT_ENCRYPTED, and the "$FILE" value is pointed at it. The objects the
// values named before are left as they were; when the note is a stored
// note of the database that holds them, they are freed once the note is
// next stored, so no clear copy outlives the sealed note. Objects already
// encrypted are kept: they must have been encrypted with this same key.
// On failure the objects made so far are freed and the note is unchanged.
STATUS SealAttachmentObjects(Note &note, const BYTE key[20]);

// A note opened from its seal (VDBNoteDecrypt) and about to be stored
// unsealed: its encrypted attachments are decrypted into clear objects, as
// its values were, since once stored without "$Seal" nothing would hold
// their key any more. Does nothing for any other note.
STATUS OpenAttachmentObjectsForStore(Note &note);

// Gives up the note's share of the objects made for it that no stored
// note names yet (Note::unstoredObjects): stored is true when the note has
// just been stored into their database, which keeps them for good; else,
// when no other holder is left, each one that no stored item names is freed.
void ReleaseUnstoredObjects(Note &note, bool stored);

// Whether any file attachment of the note holds an encrypted object.
bool HasEncryptedAttachments(const Note &note);

} // namespace folio::storage

#endif

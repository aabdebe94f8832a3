// The texts OSLoadString answers for the storage family's statuses.
#include "core/statustext.h"
#include "folio/status.h"
#include "folio/vdb.h"

namespace {

const folio::StatusText kStorageTexts[] = {
    {ERR_NOTE_NOT_FOUND, "The database has no note with that note ID"},
    {ERR_DB_NOT_FOUND, "The database file or directory does not exist"},
    {ERR_DB_BUSY, "The database is in use by another process; try again later"},
    {ERR_DB_IS_DIRECTORY, "The path names a directory, not a database"},
    {ERR_ITEM_NAME_TOO_LONG, "An item name must hold 1 to 255 bytes"},
    {ERR_ITEM_VALUE_TOO_SHORT, "An item value must hold at least its 2-byte data type"},
    {ERR_UNID_IN_USE, "Another note of the database already has this universal ID"},
    {ERR_OBJECT_NOT_FOUND, "The database has no object with that ID"},
    {ERR_OBJECT_RANGE, "The offset and length reach beyond the end of the object"},
    {ERR_DB_FULL, "The database has reached its size limit"},
    {ERR_NOT_AN_ITEM, "The item does not belong to this open note"},
    {ERR_NAMES_LIST_INVALID, "The names list is damaged or empty"},
    {ERR_INVALID_VALUE, "The item value is malformed: its counts or sizes do not fit its bytes"},
    {ERR_NOTE_IDS_EXHAUSTED, "The database has used up its note IDs; copy its notes into a new database"},
    {ERR_NOTE_CLASS_MIXED, "A note cannot be a document and a design element at once"},
};

[[maybe_unused]] const bool kRegistered =
    folio::RegisterStatusTexts(kStorageTexts, sizeof kStorageTexts / sizeof kStorageTexts[0]);

} // namespace

namespace {

const folio::StatusText kAttachmentTexts[] = {
    {ERR_ATTACH_TOO_LARGE, "The file is too large to attach (4 GB at most)"},
    {ERR_ATTACH_BAD_NAME,
     "An attachment name must name a file: no directory part, control character, \".\" or \"..\""},
    {ERR_ATTACH_NOT_FILE, "The item is not a file attachment"},
    {ERR_ATTACH_NEED_KEY, "The attachment is encrypted; open the note with its key to extract it"},
    {ERR_ATTACH_NO_CIPHER, "Encrypted attachments cannot be decrypted by this platform build"},
    {ERR_ATTACH_DAMAGED,
     "The attachment's stored bytes are damaged: they do not give back the attached file"},
    {ERR_ATTACH_SOURCE, "The file to attach cannot be opened or read (it must be a regular file)"},
    {ERR_ATTACH_TARGET, "The extracted file cannot be written at that path"},
};

[[maybe_unused]] const bool kAttachmentTextsRegistered =
    folio::RegisterStatusTexts(kAttachmentTexts, sizeof kAttachmentTexts / sizeof kAttachmentTexts[0]);

} // namespace

namespace {

const folio::StatusText kScriptTexts[] = {
    {ERR_SCRIPT_CANNOT_RUN,
     "Scripts cannot run here: this platform keeps script code but has no script engine"},
};

[[maybe_unused]] const bool kScriptTextsRegistered =
    folio::RegisterStatusTexts(kScriptTexts, sizeof kScriptTexts / sizeof kScriptTexts[0]);

} // namespace

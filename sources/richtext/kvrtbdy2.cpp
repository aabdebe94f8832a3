// The font table of a rich-text item: reading the note's "$Fonts" and
// entering the faces of styles set in the rich text.
#include "kvapi/notes/kvnote.h"
#include "kvapi/richtext/font.h"
#include "kvapi/richtext/kvrt.h"

// The table is reset before the note is consulted, so a body without a note returns
// KVWARN_NOT_FOUND with an empty table.
KVSTATUS KVRTGetFontTable(const KVRichTextBody *body, KVFontTable *table) {
    if (body == nullptr || !body->IsOpen())
        return KVReturnError(KVERR_OBJECT_CLOSED);
    if (table == nullptr)
        return KVReturnError(KVERR_INVALID_PARAMETER);
    *table = static_cast<KVFontTableBody *>(nullptr);
    KVNoteBody *note = body->GetNoteBody();
    if (note == nullptr)
        return KVWARN_NOT_FOUND;
    KVSTATUS status = note->GetFontTable(table);
    // A missing font table is passed back as the bare warning; other statuses go through
    // KVReturnError.
    return status == KVWARN_NOT_FOUND ? status : KVReturnError(status);
}

KVSTATUS KVRTAddCDFaceToFontTable(KVRichTextBody *body, const KVFontStyle &source, KVFontStyle *output,
                                  uint32_t mask) {
    if (body == nullptr || !body->IsOpen())
        return KVReturnError(KVERR_OBJECT_CLOSED);
    if (!body->IsInitialized()) {
        KVSTATUS status = body->Initialize();
        if (status != KVNOERROR)
            return KVReturnError(status);
    }
    if (output == nullptr)
        return KVReturnError(KVERR_INVALID_PARAMETER);
    // The copy must come first, because UpdateFontTable is given output and not source. If that
    // update fails, output already holds the copied style.
    KVSTATUS status = output->Copy(source);
    if (status != KVNOERROR)
        return KVReturnError(status);
    KVNoteBody *note = body->GetNoteBody();
    // Without a note or the face bit in mask, output stays a plain copy and the call still
    // succeeds.
    if (note != nullptr && (mask & KVSETFONTSTYLEFLAGS_FACE)) {
        status = note->UpdateFontTable(output);
        if (status != KVNOERROR)
            return KVReturnError(status);
    }
    return KVNOERROR;
}

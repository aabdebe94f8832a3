// The font table of a rich-text item: reading the note's "$Fonts" and
// entering the faces of styles set in the rich text.
#include "kvapi/notes/kvnote.h"
#include "kvapi/richtext/font.h"
#include "kvapi/richtext/kvrt.h"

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
    KVSTATUS status = output->Copy(source);
    if (status != KVNOERROR)
        return KVReturnError(status);
    KVNoteBody *note = body->GetNoteBody();
    if (note != nullptr && (mask & KVSETFONTSTYLEFLAGS_FACE)) {
        status = note->UpdateFontTable(output);
        if (status != KVNOERROR)
            return KVReturnError(status);
    }
    return KVNOERROR;
}

// --- Reference fix-ups of rich text taken from another note ----------------------------------

namespace {

// The links table item of a note, by its note type word.
const char *LinksItemName(uint32_t noteType) {
    switch (noteType) {
    case 0x10004:
    case 0x20004:
    case 0x30004:
    case 0x40004:
    case 0x0002:
    case 0x0100:
        return "$FormLinks";
    default:
        return "$Links";
    }
}

// A copy of a whole table item of another note into note.
KVSTATUS CopyTableItem(KVNoteBody *note, const char *name, KVItemBody *source) {
    KVItem item(source->GetNoteBody(), source);
    return note->CreateItem(KVString(name), item, 0, KVITEMOPTION_REPLACE_SAME_NAME, nullptr);
}

} // namespace

KVSTATUS KVRTFixupReferences(KVRichTextBody *body, KVFontTableBody *sourceFonts, KVItemBody *sourceLinks,
                             KVNoteBody *sourceNote, int skipEmbeddedObjects) {
    if (body == nullptr || !body->IsOpen())
        return KVReturnError(KVERR_OBJECT_CLOSED);
    if (body->IsInitialized())
        return KVReturnError(KVERR_UNANTICIPATED_FUNCTION_CALLED);
    try {
        const int fields = sourceNote != nullptr && sourceNote->GetDatabaseBody() != nullptr;
        const int attachments = sourceNote != nullptr && sourceNote->HasAttachments();
        if (sourceFonts == nullptr && sourceLinks == nullptr && !fields && !attachments)
            return KVNOERROR;
        KVNoteBody *note = body->GetNoteBody();
        if (note == nullptr)
            return KVReturnError(KVERR_UNANTICIPATED_FUNCTION_CALLED);
        KVFontTable fonts;
        KVSTATUS status = note->GetFontTable(&fonts);
        if (status != KVNOERROR && status != KVWARN_NOT_FOUND)
            return KVReturnError(status);
        KVItemBody *links = note->GetLinksBody();
        if (fonts.GetFontTableBody() == sourceFonts && sourceLinks == nullptr && sourceNote != nullptr &&
            !attachments && !fields)
            return KVNOERROR;
        KVAssert(!body->IsInitialized(), "!IsInitialized()", "sources/kvrtbody", __LINE__);
        // Whole tables are copied when this note has none: the rich text's
        // IDs then stay valid as they are.
        if (fonts.GetFontTableBody() == nullptr && sourceFonts != nullptr) {
            if (sourceFonts->IsDirty() && (status = sourceFonts->Update()) != KVNOERROR)
                return KVReturnError(status);
            status = CopyTableItem(note, "$Fonts", sourceFonts);
            if (status != KVNOERROR)
                return KVReturnError(status);
        }
        if (links == nullptr && sourceLinks != nullptr) {
            status = CopyTableItem(note, LinksItemName(note->GetNoteType()), sourceLinks);
            if (status != KVNOERROR)
                return KVReturnError(status);
        }
        // Re-basing the records of the tree itself (fonts and links of a note
        // that has its own tables, embedded objects, form fields) needs the
        // element classes that carry them.
        const int rebaseFonts =
            fonts.GetFontTableBody() != nullptr && fonts.GetFontTableBody() != sourceFonts;
        const int rebaseLinks = links != nullptr && sourceLinks != nullptr;
        if (rebaseFonts || rebaseLinks || (!skipEmbeddedObjects && attachments) || fields)
            return KVReturnError(KVERR_NOT_IMPLEMENTED);
        return KVNOERROR;
    } catch (KVSTATUS status) {
        return KVReturnError(status);
    }
}

KVSTATUS KVRTFixupReferences(KVRichTextBody *body, KVRichTextBody *source) {
    if (body == nullptr || !body->IsOpen())
        return KVReturnError(KVERR_OBJECT_CLOSED);
    if (body->IsInitialized())
        return KVReturnError(KVERR_UNANTICIPATED_FUNCTION_CALLED);
    if (source == nullptr)
        return KVReturnError(KVERR_INVALID_PARAMETER);
    if (body->GetNoteBody() == nullptr)
        return KVReturnError(KVERR_UNANTICIPATED_FUNCTION_CALLED);
    KVFontTable fonts;
    KVSTATUS status = KVRTGetFontTable(source, &fonts);
    if (status != KVNOERROR && status != KVWARN_NOT_FOUND)
        return KVReturnError(status);
    KVNoteBody *sourceNote = source->GetNoteBody();
    KVItemBody *links = sourceNote != nullptr ? sourceNote->GetLinksBody() : nullptr;
    return KVRTFixupReferences(body, fonts.GetFontTableBody(), links, sourceNote, 0);
}

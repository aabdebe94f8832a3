// The note's font table: reading the "$Fonts" body the item cache holds, and
// entering the faces of font styles used in the note.
#include <cstring>

#include "kvapi/notes/kvnote.h"
#include "kvapi/richtext/format/font.h"

namespace {

const char kFontsItem[] = "$Fonts";

} // namespace

KVSTATUS KVNoteBody::GetFontTable(KVFontTable *table) const {
    if (table == nullptr)
        return KVReturnError(KVERR_INVALID_PARAMETER);
    KVItemBody *body = GetFontTableBody();
    // The cache serves "$Fonts" with a font-table body; any other body (an
    // item of that name that is not composite) is no font table.
    KVFontTableBody *fonts = body != nullptr && body->GetClassID() == KVCLASSID_FontTableBody
                                 ? static_cast<KVFontTableBody *>(body)
                                 : nullptr;
    *table = fonts;
    return fonts == nullptr ? KVWARN_NOT_FOUND : KVNOERROR;
}

KVSTATUS KVNoteBody::UpdateFontTable(KVFontStyle *style) {
    if (style == nullptr)
        return KVReturnError(KVERR_NULL_POINTER_PARAMETER);
    if (style->GetFontStyleBody() == nullptr)
        return KVReturnError(KVERR_UNINITIALIZED_OBJECT_PARAMETER);
    try {
        if (style->GetFaceID() < KVFIRSTTABLEFACE)
            return KVNOERROR;
        const uint32_t fontID = style->GetFontID();
        CDFACE face{};
        KVSTATUS status = style->GetCDFace(&face);
        if (status != KVNOERROR)
            return status;
        KVFontTable table;
        status = GetFontTable(&table);
        if (status != KVNOERROR && status != KVWARN_NOT_FOUND)
            return status;
        uint8_t faceID = 0;
        if (table.GetFontTableBody() == nullptr) {
            face.Face = KVFIRSTTABLEFACE;
            KVFontTable fresh(new KVFontTableBody(face));
            status = fresh.Update();
            if (status == KVNOERROR)
                status = CreateItem(KVString(kFontsItem), fresh, 0, KVITEMOPTION_REPLACE_SAME_NAME, nullptr);
            if (status != KVNOERROR)
                return status;
            faceID = KVFIRSTTABLEFACE;
            // The style refers to the table the note now holds.
            status = GetFontTable(&table);
            if (status != KVNOERROR && status != KVWARN_NOT_FOUND)
                return status;
        } else {
            face.Name[MAXFACESIZE - 1] = '\0';
            status = table.AddFace(face.Family, face.Name, &faceID);
            if (status != KVNOERROR)
                return status;
        }
        return style->Assign((fontID & ~0xFFu) | faceID, &table);
    } catch (KVSTATUS status) {
        return KVReturnError(status);
    }
}

void KVNoteBody::ReplaceFontTable(KVFontTableBody *body) {
    ReleaseFontTableBody();
    SetFontTableBody(body);
}

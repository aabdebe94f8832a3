// Tables: HTML attributes, the table name and the row selection kept in an
// item of the note named after the table.
#include <cstring>
#include <string>
#include <vector>

#include "folio/ods.h"
#include "folio/vdb.h"
#include "kvapi/foundation/kvstring.h"
#include "kvapi/notes/kvnote.h"
#include "kvapi/richtext/containers/kvrtbcnt.h"
#include "kvapi/richtext/item/kvrt.h"
#include "kvapi/richtext/model/kvcdrec.h"
#include "kvapi/richtext/tables/kvrttabl.h"

// --- HTML attributes -----------------------------------------------------------------------------

namespace {
// The group's ID-name record: a child of the group, as readers and this
// library place it, after the table's own prefix records (readers keep it
// as a plain record, so its signature tells it).
int32_t IDNameChild(const KVCompositeContainerBody *group) {
    for (uint32_t i = 0; i < group->GetChildCount(); ++i)
        if (group->GetChild(i)->GetCDSignature() == SIG_CD_IDNAME)
            return static_cast<int32_t>(i);
    return -1;
}

} // namespace

KVSTATUS KVTableBody::GetHTMLTags(KVHTMLTags *tags) const {
    if (tags == nullptr)
        return KVReturnError(KVERR_NULL_POINTER_PARAMETER);
    const KVCompositeContainerBody *group = GetPrefixGroup();
    const int32_t at = group == nullptr ? -1 : IDNameChild(group);
    if (at < 0) {
        KVSTATUS status = group == nullptr ? KVNOERROR : group->GetHTMLTags(tags);
        if (group == nullptr)
            tags->Clear();
        return status == KVNOERROR ? status : KVReturnError(status);
    }
    KVSTATUS status = tags->Load(KVRTObject(group->GetChild(static_cast<uint32_t>(at))));
    return status == KVNOERROR ? status : KVReturnError(status);
}

KVSTATUS KVTableBody::SetHTMLTags(const KVHTMLTags &tags, uint16_t signature) {
    KVAssert(signature == SIG_CD_IDNAME, "SIG_CD_IDNAME == signature", "sources/kvrttabl", __LINE__);
    CDPRETABLEBEGIN pre = {};
    KVSTATUS status = OpenPreTable(&pre);
    if (status != KVNOERROR)
        return status;
    // The ID, NUL-ended, leads the bytes after the fixed part.
    const KVString id = tags.GetIdTag();
    const uint32_t fixed = ODSLength(ODS_CDPRETABLEBEGIN);
    const uint32_t named = id.GetByteCount() == 0 ? 0 : id.GetByteCount() + 1;
    const uint32_t extra = pre.Header.Length > fixed ? pre.Header.Length - fixed : 0;
    // A stored name longer than the bytes after the fixed part cannot be
    // replaced in place.
    if (pre.NameLength > extra || extra > preTable_->GetHeldSize() - fixed)
        return KVReturnError(KVERR_OBJECT_CORRUPTED);
    if (named != 0 || extra != 0) {
        std::vector<uint8_t> variable(extra);
        if (extra > 0 && (status = preTable_->Read(extra, variable.data(), fixed)) != KVNOERROR)
            return KVReturnError(status);
        std::vector<uint8_t> rewritten(id.GetTextPtr(), id.GetTextPtr() + id.GetByteCount());
        rewritten.resize(named, 0);
        rewritten.insert(rewritten.end(), variable.begin() + pre.NameLength, variable.end());
        if (fixed + rewritten.size() > 0xFFFF)
            return KVReturnError(KVERR_STRING_TOO_LONG);
        pre.Header.Length = static_cast<WORD>(fixed + rewritten.size());
        pre.NameLength = static_cast<WORD>(named);
        // A shorter record leaves bytes past its length: they are not
        // written.
        if ((status = preTable_->WriteODS(ODS_CDPRETABLEBEGIN, &pre, 0, pre.Header.Length, 1)) != KVNOERROR ||
            (!rewritten.empty() && (status = preTable_->Write(static_cast<uint32_t>(rewritten.size()),
                                                              rewritten.data(), fixed, 0)) != KVNOERROR))
            return KVReturnError(status);
    }
    KVCompositeContainerBody *group = GetPrefixGroup();
    const int32_t at = IDNameChild(group);
    if (at >= 0 && (status = group->RemoveChild(group->GetChild(static_cast<uint32_t>(at)))) != KVNOERROR)
        return KVReturnError(status);
    group->SetIDNameRecord(nullptr);
    if (!tags.IsNull()) {
        KVHTMLTags copy(tags);
        copy.SetCDSignature(signature);
        KVRTObject record;
        if ((status = AddBeginEndRecords()) != KVNOERROR || (status = copy.Update(&record)) != KVNOERROR ||
            (status = InsertPrefixRecord(record)) != KVNOERROR)
            return KVReturnError(status);
    }
    SetDirty(1);
    return KVNOERROR;
}

// --- Table name ----------------------------------------------------------------------------------

KVString KVTableBody::GetTableName() const {
    KVHTMLTags tags;
    if (GetHTMLTags(&tags) != KVNOERROR)
        throw KVSTATUS(KVERR_TABLE_NOT_NAMED);
    return tags.GetIdTag();
}

namespace {
KVString SelectionItemName(const KVString &table) {
    KVString name("$");
    name.Append(table);
    return name;
}

// The note holding the table's rich text: KVERR_NOT_NOTE_ITEM when the
// table lies in no rich text or that lies in no note.
KVSTATUS NoteOf(const KVTableBody *table, KVNote *note) {
    KVRichText item;
    if (table->GetRichTextItem(&item) != KVNOERROR)
        return KVERR_NOT_NOTE_ITEM;
    *note = item.GetNote();
    return note->IsNull() ? KVERR_NOT_NOTE_ITEM : KVNOERROR;
}
} // namespace

KVSTATUS KVTableBody::SetTableName(const KVString &name) {
    KVHTMLTags tags;
    // Attributes that cannot be read are replaced whole.
    GetHTMLTags(&tags);
    const KVString old = tags.GetIdTag();
    // Naming a table as it is named renames its row selection item onto
    // itself, which is refused as any rename onto an existing item is;
    // without that item nothing changes.
    if (old.GetByteCount() == name.GetByteCount() &&
        memcmp(old.GetTextPtr(), name.GetTextPtr(), name.GetByteCount()) == 0) {
        KVNote note;
        if (old.GetByteCount() > 0 && NoteOf(this, &note) == KVNOERROR &&
            note.HasItem(SelectionItemName(old)))
            return KVReturnError(KVERR_ITEM_ALREADY_EXISTS);
        return KVNOERROR;
    }
    if (old.GetByteCount() > 0) {
        KVNote note;
        const KVString oldItem = SelectionItemName(old);
        if (NoteOf(this, &note) == KVNOERROR && note.HasItem(oldItem)) {
            KVSTATUS status = note.RenameItem(oldItem, SelectionItemName(name));
            if (status != KVNOERROR)
                return KVReturnError(status);
        }
    }
    tags.SetIdTag(name);
    return SetHTMLTags(tags, SIG_CD_IDNAME);
}

// --- Row selection -------------------------------------------------------------------------------

namespace {
// The item name of the table's row selection, or the status that stops the
// operation (only unreadable attributes do: any other failure reads as an
// unnamed table).
KVSTATUS SelectionItem(const KVTableBody *table, KVString *name) {
    try {
        *name = SelectionItemName(table->GetTableName());
    } catch (KVSTATUS status) {
        if (status == KVERR_TABLE_NOT_NAMED)
            return status;
        *name = SelectionItemName(KVString(""));
    }
    return KVNOERROR;
}

// The row selection item of the type, or missing (the status to answer).
KVSTATUS FindSelection(const KVTableBody *table, uint32_t type, KVSTATUS missing, KVItem *item) {
    KVString name;
    KVSTATUS status = SelectionItem(table, &name);
    if (status != KVNOERROR)
        return status;
    KVRichText rt;
    if (table->GetRichTextItem(&rt) != KVNOERROR)
        return missing;
    KVNote note = rt.GetNote();
    if (note.IsNull())
        return KVERR_NOT_NOTE_ITEM;
    if (!note.HasItem(name) || note.GetItemType(name) != type || note.GetItem(name, item) != KVNOERROR)
        return missing;
    return KVNOERROR;
}

// Whether the row selection item exists with the type; every failure says
// no.
int HasSelection(const KVTableBody *table, uint32_t type) {
    try {
        KVString name;
        KVNote note;
        return SelectionItem(table, &name) == KVNOERROR && NoteOf(table, &note) == KVNOERROR &&
               note.HasItem(name) && note.GetItemType(name) == type;
    } catch (KVSTATUS) {
        return 0;
    }
}

// Stores the row selection in place of any item of its name: a second
// selection replaces the first, whatever its type.
KVSTATUS StoreSelection(KVTableBody *table, uint16_t type, const void *value, uint32_t size) {
    KVString name;
    KVNote note;
    KVSTATUS status = SelectionItem(table, &name);
    if (status == KVNOERROR)
        status = NoteOf(table, &note);
    if (status == KVNOERROR)
        status = note.CreateItem(name, type, value, size, 0, KVITEMOPTION_REPLACE_SAME_NAME, nullptr);
    return status == KVNOERROR ? status : KVReturnError(status);
}

// The text of a text item, or of a text list with its entries joined by
// ";" (false when the value cannot be read as either).
bool ReadSelectionText(KVItem &item, KVString *text) {
    const uint32_t size = item.GetValueSize();
    std::vector<char> value(size);
    if (size < 2 || item.Read(0, size, value.data()) != KVNOERROR)
        return false;
    WORD type = 0;
    memcpy(&type, value.data(), sizeof(type));
    if (type == DATATYPE_TEXT) {
        *text = KVString(value.data() + 2, size - 2);
        return true;
    }
    WORD count = 0;
    if (type != DATATYPE_TEXT_LIST || size < 4)
        return false;
    memcpy(&count, value.data() + 2, sizeof(count));
    uint32_t at = 4 + 2u * count;
    if (at > size)
        return false;
    std::string joined;
    for (WORD i = 0; i < count; ++i) {
        WORD length = 0;
        memcpy(&length, value.data() + 4 + 2u * i, sizeof(length));
        if (length > size - at)
            return false;
        if (i > 0)
            joined += ';';
        joined.append(value.data() + at, length);
        at += length;
    }
    *text = KVString(joined.c_str(), static_cast<uint32_t>(joined.size()));
    return true;
}

constexpr uint32_t kFormulaItem = 0x600;
constexpr uint32_t kTextItem = 0x501;
} // namespace

KVSTATUS KVTableBody::GetRowSelectionFormula(KVFormula *formula) const {
    if (formula == nullptr)
        return KVReturnError(KVERR_NULL_POINTER_PARAMETER);
    KVItem item;
    KVSTATUS status = FindSelection(this, kFormulaItem, KVERR_TABLE_NO_SELECTION_FORMULA, &item);
    if (status != KVNOERROR)
        return KVReturnError(status);
    const uint32_t size = item.GetValueSize();
    if (size <= 2)
        return KVReturnError(KVERR_TABLE_NO_SELECTION_FORMULA);
    // The value starts with its data type word.
    std::vector<char> code(size - 2);
    status = item.Read(2, size - 2, code.data());
    if (status == KVNOERROR)
        status = formula->SetCode(code.data(), size - 2, 0);
    return status == KVNOERROR ? status : KVReturnError(status);
}

KVSTATUS KVTableBody::SetRowSelectionFormula(const KVFormula &formula) {
    return StoreSelection(this, DATATYPE_FORMULA, formula.GetCode(), formula.GetCodeLength());
}

int KVTableBody::IsRowSelectionFormula() const {
    return HasSelection(this, kFormulaItem);
}

KVSTATUS KVTableBody::GetRowSelectionString(KVString *string) const {
    if (string == nullptr)
        return KVReturnError(KVERR_NULL_POINTER_PARAMETER);
    KVItem item;
    KVSTATUS status = FindSelection(this, kTextItem, KVERR_TABLE_NO_SELECTION_STRING, &item);
    if (status == KVNOERROR && !ReadSelectionText(item, string))
        status = KVERR_TABLE_NO_SELECTION_STRING;
    return status == KVNOERROR ? status : KVReturnError(status);
}

KVSTATUS KVTableBody::SetRowSelectionString(const KVString &string) {
    return StoreSelection(this, DATATYPE_TEXT, string.GetBuf(), string.GetByteCount());
}

int KVTableBody::IsRowSelectionString() const {
    return HasSelection(this, kTextItem);
}

// --- Handle --------------------------------------------------------------------------------------

KVSTATUS KVTable::GetHTMLTags(KVHTMLTags *tags) const {
    if (GetRTObjectBody() == nullptr)
        return KVReturnError(KVERR_OBJECT_NOT_INITIALIZED);
    return GetTableBody()->GetHTMLTags(tags);
}

KVSTATUS KVTable::SetHTMLTags(const KVHTMLTags &tags) {
    if (GetRTObjectBody() == nullptr)
        return KVReturnError(KVERR_OBJECT_NOT_INITIALIZED);
    return GetTableBody()->SetHTMLTags(tags, SIG_CD_IDNAME);
}

KVSTATUS KVTable::SetTableName(const KVString &name) {
    if (GetRTObjectBody() == nullptr)
        return KVReturnError(KVERR_OBJECT_NOT_INITIALIZED);
    return GetTableBody()->SetTableName(name);
}

KVSTATUS KVTable::GetRowSelectionFormula(KVFormula *formula) const {
    if (GetRTObjectBody() == nullptr)
        return KVReturnError(KVERR_OBJECT_NOT_INITIALIZED);
    return GetTableBody()->GetRowSelectionFormula(formula);
}

KVSTATUS KVTable::SetRowSelectionFormula(const KVFormula &formula) {
    if (GetRTObjectBody() == nullptr)
        return KVReturnError(KVERR_OBJECT_NOT_INITIALIZED);
    return GetTableBody()->SetRowSelectionFormula(formula);
}

KVSTATUS KVTable::GetRowSelectionString(KVString *string) const {
    if (GetRTObjectBody() == nullptr)
        return KVReturnError(KVERR_OBJECT_NOT_INITIALIZED);
    return GetTableBody()->GetRowSelectionString(string);
}

KVSTATUS KVTable::SetRowSelectionString(const KVString &string) {
    if (GetRTObjectBody() == nullptr)
        return KVReturnError(KVERR_OBJECT_NOT_INITIALIZED);
    return GetTableBody()->SetRowSelectionString(string);
}

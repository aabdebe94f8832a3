// Shared fields: the body's items and fields, the handle's checks and
// forwarding, the database's creation and lookups, and the field body's
// shared-field reference members.
#include "kvapi/design/shared/kvshared.h"

#include <memory>
#include <vector>

#include "folio/ods.h"
#include "kvapi/database/kvdb.h"
#include "kvapi/design/forms/kvformfw.h"
#include "kvapi/foundation/kvcommon.h"
#include "kvapi/foundation/kvdts.h"
#include "kvapi/foundation/kvnum.h"
#include "kvapi/foundation/kvtext.h"
#include "kvapi/richtext/item/kvrt.h"
#include "kvapi/richtext/model/kvrtcrsr.h"

namespace {

// Keeps a shared field as a design note whose "$Body" holds one form field, the definition, beside
// a reference field that is handed out for use elsewhere. Load builds both from a stored note,
// Sync writes what a new or renamed one lacks, and Save runs Sync first; fieldMark_, syncMark_ and
// nameMark_ tell what is still due. On the other side, a field marked as a reference finds its
// shared field by name, opens it when the definition is needed and copies its records. The insert
// functions place such references in rich text.
const char kSourceName[] = "sources/kvshared";
const char kBody[] = "$Body";
const char kFieldsItem[] = "$Fields";
// The bit in a field record's Flags that marks it as a reference. It is kept in step with the
// field object's shared_ member, which says the same in memory.
constexpr uint16_t kReferenceFlag = 0x0800;
// Item flags for "$Body" wherever it is created, in Load and in Sync, so that both make the same
// item.
constexpr uint16_t kBodyFlags = 0x0005;

// Called from the constructors' initializer lists, so the assertion runs before the base
// constructor uses either pointer.
KVDatabaseBody *Checked(KVDatabaseBody *db, KVSTATUS *status) {
    KVAssert(db != nullptr && status != nullptr, "db && kverror", kSourceName, __LINE__);
    return db;
}

// The name a new shared field takes from its field (empty for none).
KVString FieldName(const KVFormField &field) {
    // The base constructor needs a name before the new body can test the field, so a field without
    // a body gives an empty name here and is refused afterwards.
    KVFormFieldBody *body = field.GetFormFieldBody();
    return body != nullptr ? body->GetName() : KVString("");
}

// The thread's throw-all-errors setting switched for a scope (on unless
// told otherwise) and put back on every way out.
class ThrowAll {
public:
    // Scopes may nest: each object remembers the setting it found, so the inner one puts back the
    // outer one's choice.
    explicit ThrowAll(int on = 1) : was_(KVGetThrowAllErrors()) { KVSetThrowAllErrors(on); }
    ~ThrowAll() { KVSetThrowAllErrors(was_); }
    ThrowAll(const ThrowAll &) = delete;
    ThrowAll &operator=(const ThrowAll &) = delete;

private:
    int was_;
};

} // namespace

// ---- The shared-field body ---------------------------------------------------------------------

KVSharedFieldBody::KVSharedFieldBody(KVDatabaseBody *db, unsigned int noteHandle, KVSTATUS *status)
    : KVDesignNoteBody(Checked(db, status), noteHandle, status), syncMark_(0), fieldMark_(0), nameMark_(0) {
    if (*status != KVNOERROR)
        return;
    if ((GetNoteType() & KVNOTETYPE_SHAREDFIELD) == 0) {
        *status = KVERR_NOTE_MISMATCH;
        return;
    }
    // The marks must be set before Load, which returns early while fieldMark_ is 0. nameMark_
    // stays 0, because a note just read has no rename waiting.
    syncMark_ = fieldMark_ = 1;
    try {
        *status = Load();
    } catch (KVSTATUS thrown) {
        *status = thrown;
    }
}

KVSharedFieldBody::KVSharedFieldBody(KVDatabaseBody *db, const KVFormField &field, KVSTATUS *status)
    : KVDesignNoteBody(Checked(db, status), FieldName(field), KVNOTETYPE_SHAREDFIELD, status), syncMark_(0),
      fieldMark_(0), nameMark_(0) {
    if (*status != KVNOERROR)
        return;
    if (field.GetFormFieldBody() == nullptr) {
        *status = KVERR_OBJECT_NOT_INITIALIZED;
        return;
    }
    definition_ = field;
    // With nameMark_ set, the first Sync also runs SyncName, which writes "$Fields" and the item
    // named after the field.
    nameMark_ = syncMark_ = fieldMark_ = 1;
    try {
        *status = Sync();
    } catch (KVSTATUS thrown) {
        *status = thrown;
    }
    if (*status == KVNOERROR)
        SetSignOnSave(1);
}

KVSharedFieldBody::~KVSharedFieldBody() {
    // The definition and the reference can live on in handles given to callers, so their pointers
    // back to this body are cleared before it goes.
    KVSharedFieldBody::Close();
}

void KVSharedFieldBody::Release(KVFormField &field) {
    // The fields point back at this body without holding it.
    if (KVFormFieldBody *body = field.GetFormFieldBody())
        body->SetSharedOwner(nullptr);
    field = KVFormField();
}

KVSTATUS KVSharedFieldBody::Close() {
    // A save that signs closes the note and opens it again: the reference
    // handed out stays this body's through it.
    if (!saving_)
        Release(reference_);
    // The definition lies in the note's rich text and is not kept through a save as the reference
    // is: Load takes a new one from the "$Body" it reads.
    Release(definition_);
    return KVDesignNoteBody::Close();
}

void KVSharedFieldBody::InitializeSharedFieldFlags(int mark) {
    // Only the lowest bit counts: 1 and 3 set both marks, 0 and 2 clear them.
    syncMark_ = fieldMark_ = static_cast<unsigned>(mark) & 1u;
}

void KVSharedFieldBody::InitializeFlags(int mark) {
    InitializeSharedFieldFlags(mark);
    KVDesignNoteBody::InitializeFlags(mark);
}

int KVSharedFieldBody::IsModified() {
    if (syncMark_ || fieldMark_)
        return 1;
    return KVDesignNoteBody::IsModified();
}

KVSTATUS KVSharedFieldBody::Open(uint32_t openFlags) {
    // The base answers an open body, opens the note, marks everything (this
    // body's marks too) and loads.
    return KVDesignNoteBody::Open(openFlags);
}

KVFormField KVSharedFieldBody::NewTextField() {
    return KVFormField(GetName(), KVRTTYPE_TEXTFIELD);
}

// Ties a field to this body in memory, then deals with the mark in its record. Normally the record
// is changed at once to match reference; with asStored it is left alone, and a mark found there is
// only noted for removal when the field is next written. Reading a note therefore does not change
// it.
KVSTATUS KVSharedFieldBody::Attach(KVFormField &field, int reference, bool asStored) {
    KVFormFieldBody *body = field.GetFormFieldBody();
    if (body == nullptr)
        return KVERR_OBJECT_NOT_INITIALIZED;
    body->SetSharedOwner(this);
    body->SetSharedReference(reference);
    return asStored ? body->DropReferenceFlagOnWrite() : body->SetReferenceFlag(reference);
}

KVSTATUS KVSharedFieldBody::Load() {
    KVSTATUS status = KVDesignNoteBody::Load();
    if (status != KVNOERROR)
        return status;
    // The base has loaded the note by now; the fields are built only while they are marked as due.
    if (!fieldMark_)
        return KVNOERROR;
    // A field note stored without a name ("$TITLE") opens untitled, as
    // other design notes do: it is read as stored, with no definition or
    // reference made for it until it is named.
    const KVString name = GetName();
    if (name.IsNull() || name.GetByteCount() == 0) {
        fieldMark_ = 0;
        return KVNOERROR;
    }
    // A field note without design flags is no shared field as stored: its
    // fields stay unset.
    if (!HasItem(KVString("$Flags")))
        return KVWARN_NOT_FOUND;
    try {
        KVRichText body;
        if (HasItem(KVString(kBody))) {
            if ((status = GetItem(KVString(kBody), &body)) != KVNOERROR)
                return KVReturnError(status);
            KVRTCursor cursor;
            KVRTObject found;
            status = body.GetCursor(&cursor);
            if (status == KVNOERROR)
                status = cursor.GotoFirst(KVRTTYPE_FORMFIELD, &found);
            // The first form field in "$Body" is the definition. A body without one cannot be read
            // as a shared field and is not repaired here.
            if (status != KVNOERROR || found.IsNull())
                return KVReturnError(KVERR_OBJECT_CORRUPTED);
            // The old definition is let go first: a handle to it held elsewhere would otherwise
            // still name this body as its owner.
            Release(definition_);
            definition_ = KVFormField(found);
        } else {
            // A note without "$Body" gets one holding a text field under the note's name, so the
            // members that follow have a definition to work with.
            if ((status = CreateItem(KVString(kBody), &body, kBodyFlags, KVITEMOPTION_ADD_SAME_NAME)) !=
                KVNOERROR)
                return KVReturnError(status);
            KVRTObject inserted;
            if ((status = body.Append(NewTextField(), &inserted)) != KVNOERROR)
                return KVReturnError(status);
            Release(definition_);
            definition_ = KVFormField(inserted);
        }
        if ((status = Attach(definition_, 0, true)) != KVNOERROR)
            return KVReturnError(status);
        // The stored definition keeps its record as stored: only the
        // reference's record is marked. A reference handed out before the
        // note was read again (a save reads it again) stays the reference.
        if (reference_.GetFormFieldBody() == nullptr)
            reference_ = NewTextField();
        else if ((status = RenameReference(name)) != KVNOERROR)
            return KVReturnError(status);
        if ((status = Attach(reference_, 1)) != KVNOERROR)
            return KVReturnError(status);
    } catch (KVSTATUS thrown) {
        return KVReturnError(thrown);
    }
    // Cleared only after both fields are attached, so a load that failed is done in full the next
    // time.
    fieldMark_ = 0;
    return KVNOERROR;
}

KVSTATUS KVSharedFieldBody::Sync() {
    KVSTATUS status = KVNOERROR;
    try {
        // An existing "$Body" needs no writing here, since definition_ refers to the field inside
        // it. Only a note without the item gets its definition and reference made and attached.
        if (!HasItem(KVString(kBody))) {
            KVRichText body;
            if ((status = CreateItem(KVString(kBody), &body, kBodyFlags, KVITEMOPTION_ADD_SAME_NAME)) !=
                KVNOERROR)
                return KVReturnError(status);
            if (definition_.GetFormFieldBody() == nullptr)
                definition_ = NewTextField();
            if (reference_.GetFormFieldBody() == nullptr)
                reference_ = NewTextField();
            // The reference is never put into "$Body": it is kept beside the note and is what
            // GetField gives out for use in forms.
            if ((status = Attach(reference_, 1)) != KVNOERROR)
                return KVReturnError(status);
            KVRTObject inserted;
            if ((status = body.Append(definition_, &inserted)) != KVNOERROR)
                return KVReturnError(status);
            // Append answers the field as it stands in the item. From here on definition_ must be
            // that one, or later changes would go to a field outside the note.
            definition_ = KVFormField(inserted);
            if ((status = Attach(definition_, 0)) != KVNOERROR)
                return KVReturnError(status);
        }
        if (!HasItem(KVString("$Info"))) {
            CDDOCUMENT info;
            SetInfoItemDefaults(&info);
            if ((status = KVWriteDocumentRecord(this, info, KVString(""))) != KVNOERROR)
                return KVReturnError(status);
        }
        syncMark_ = fieldMark_ = 0;
        // The name comes after the block above because SyncName needs a definition. The mark is
        // cleared only on success, so a rename that failed is tried again by the next Sync.
        if (nameMark_) {
            if ((status = SyncName()) != KVNOERROR)
                return KVReturnError(status);
            nameMark_ = 0;
        }
    } catch (KVSTATUS thrown) {
        return KVReturnError(thrown);
    }
    return KVDesignNoteBody::Sync();
}

// Brings the items that depend on the field's name in line with GetName: the definition's own
// name, "$Fields", the item named after the field and its script items. The name answered by
// GetNameAndAlias tells which items to remove. For a rename from Region to Area, the Region items
// go and the Area items are made.
KVSTATUS KVSharedFieldBody::SyncName() {
    if (!IsOpen())
        return KVERR_NOTE_CLOSED;
    const KVString name = GetName();
    KVString old;
    KVSTATUS status = GetNameAndAlias(&old, nullptr);
    if (status != KVNOERROR)
        return status;
    KVFormFieldBody *definition = definition_.GetFormFieldBody();
    if (definition == nullptr)
        return KVERR_OBJECT_NOT_INITIALIZED;
    if ((status = definition->SetName(name)) != KVNOERROR)
        return status;
    KVText names;
    if ((status = names.SetValue(name, 1)) != KVNOERROR ||
        (status = CreateItem(KVString(kFieldsItem), names, 0x0004, KVITEMOPTION_REPLACE_SAME_NAME,
                             nullptr)) != KVNOERROR)
        return status;
    // The note may hold several items of the old name, so the deletion repeats until none is left.
    // When the name has not changed this removes the current item, which is created again below.
    if (old.GetByteCount() != 0)
        while (HasItem(old))
            if ((status = DeleteItem(old, 1)) != KVNOERROR)
                return status;
    // The item named after the field gets a form that suits its data type: 0x0300 and 0x0301 a
    // number item holding 0.0, 0x0400 and 0x0401 a time item with one entry, and everything else
    // an item of length 0. The item is created first and the value appended through the object
    // bound to it.
    const uint16_t dataType = definition->GetDataType();
    if (dataType == 0x0300 || dataType == 0x0301) {
        KVNumbers numbers;
        if ((status = CreateItem(name, &numbers, 0x0001, KVITEMOPTION_REPLACE_SAME_NAME)) != KVNOERROR ||
            (status = numbers.Append(0.0)) != KVNOERROR)
            return status;
    } else if (dataType == 0x0400 || dataType == 0x0401) {
        KVDatetimes times;
        if ((status = CreateItem(name, &times, 0x0001, KVITEMOPTION_REPLACE_SAME_NAME)) != KVNOERROR ||
            (status = times.Append(KVDatetime(static_cast<KVDATETIMESPECIAL>(0)))) != KVNOERROR)
            return status;
    } else if ((status = CreateItem(name, 0, nullptr, 0, 0x0100, KVITEMOPTION_REPLACE_SAME_NAME, nullptr)) !=
               KVNOERROR) {
        return status;
    }
    // The field's script moves with the name; a script that cannot move is
    // left behind rather than failing the rename.
    if (old.GetByteCount() != 0 && old != name) {
        // The statuses of the calls below are not looked at. With throwing switched on, a script
        // that cannot be read leaves for the catch before its old items are deleted.
        ThrowAll throwing;
        try {
            KVOrielScript script;
            GetOrielScript(KVFieldScriptItemName(old), KVFieldScriptObjectItemName(old), &script);
            DeleteItem(KVFieldScriptItemName(old), 1);
            DeleteItem(KVFieldScriptObjectItemName(old), 1);
            // A script without source is not written under the new name.
            if (!script.IsNull() && script.HasSource())
                SetOrielScript(script, KVFieldScriptItemName(name), KVFieldScriptObjectItemName(name), 1);
        } catch (KVSTATUS) {
        }
    }
    return KVNOERROR;
}

int KVSharedFieldBody::NameTakenByOther(const KVString &name) {
    KVDatabaseBody *db = GetDatabaseBody();
    if (!db->DesignNoteExists(name, KVNOTETYPE_SHAREDFIELD, KVString()))
        return 0;
    KVNote found;
    KVSTATUS status = db->GetDesignNote(name, KVNOTETYPE_SHAREDFIELD, &found, KVString());
    // The answer is an int, so a failed lookup is thrown; Save turns it back into a status.
    if (status != KVNOERROR)
        throw status;
    const uint32_t mine = GetNoteID();
    const uint32_t theirs = found.GetNoteID();
    // A note that is not stored yet has ID 0, so each stored note of that name is another one.
    // With mine 0x10A, theirs 0x10A is this note and passes, while 0x10E is taken. A found ID of 0
    // never counts.
    return (mine == 0 && theirs != 0) || (mine != 0 && theirs != 0 && mine != theirs);
}

KVSTATUS KVSharedFieldBody::RenameReference(const KVString &name) {
    KVFormFieldBody *reference = reference_.GetFormFieldBody();
    if (reference == nullptr || name == reference->GetName())
        return KVNOERROR;
    // Marked, the reference would rename this shared field instead.
    reference->SetSharedReference(0);
    // The status is kept until the mark is back, so a refused name does not leave the reference
    // unmarked.
    const KVSTATUS status = reference->SetName(name);
    reference->SetSharedReference(1);
    return status;
}

// Changes the name in memory only: on the definition, the reference and the base. The note's items
// follow at the next Sync, which nameMark_ requests. The int argument is not used.
KVSTATUS KVSharedFieldBody::SetName(const KVString &name, int) {
    KVFormFieldBody *definition = definition_.GetFormFieldBody();
    if (definition == nullptr)
        return KVReturnError(KVERR_OBJECT_NOT_INITIALIZED);
    // Must come before the lookup: a stored field set to the name it already has would find its
    // own note and be refused as a duplicate.
    if (name == definition->GetName())
        return KVNOERROR;
    KVDatabaseBody *db = GetDatabaseBody();
    if (db == nullptr || !db->IsOpen())
        return KVReturnError(KVERR_DATABASE_CLOSED);
    try {
        if (db->DesignNoteExists(name, KVNOTETYPE_SHAREDFIELD, KVString()))
            return KVReturnError(KVERR_SHARED_FIELD_ALREADY_EXISTS);
    } catch (KVSTATUS thrown) {
        return KVReturnError(thrown);
    }
    KVSTATUS status = definition->SetName(name);
    if (status != KVNOERROR)
        return KVReturnError(status);
    if ((status = RenameReference(name)) != KVNOERROR)
        return KVReturnError(status);
    nameMark_ = 1;
    return KVDesignNoteBody::SetName(name, 0);
}

KVSTATUS KVSharedFieldBody::Save(uint16_t updateFlags) {
    KVDatabaseBody *db = GetDatabaseBody();
    if (db == nullptr)
        return KVReturnError(KVERR_OBJECT_NOT_INITIALIZED);
    if (!db->IsOpen())
        return KVReturnError(KVERR_DATABASE_CLOSED);
    try {
        // Asked before Sync, so a name held by another note is refused before the items are
        // rewritten. Unlike SetName's lookup, this one lets the field's own note pass.
        if (NameTakenByOther(GetName()))
            return KVReturnError(KVERR_SHARED_FIELD_ALREADY_EXISTS);
    } catch (KVSTATUS thrown) {
        return KVReturnError(thrown);
    }
    KVSTATUS status = Sync();
    if (status != KVNOERROR)
        return KVReturnError(status);
    // While the mark is up, Close spares the reference. The destructor takes it down on each way
    // out, an exception included, so that a later Close releases the reference again.
    struct Saving {
        explicit Saving(unsigned &mark) : mark_(mark) { mark_ = 1; }
        ~Saving() { mark_ = 0; }
        unsigned &mark_;
    } saving(saving_);
    if ((status = KVNoteBody::Save(updateFlags)) != KVNOERROR)
        return status;
    // The note read again after the save holds what this body holds.
    syncMark_ = 0;
    return KVNOERROR;
}

// A nonzero reference gives the reference, 0 the definition. Both must exist whichever is asked
// for, so a body whose fields were not loaded answers neither.
KVSTATUS KVSharedFieldBody::GetField(KVFormField *field, int reference) const {
    if (!IsDesignOpen())
        return KVReturnError(KVERR_NOTE_CLOSED);
    if (field == nullptr)
        return KVReturnError(KVERR_NULL_POINTER_PARAMETER);
    if (definition_.GetFormFieldBody() == nullptr || reference_.GetFormFieldBody() == nullptr)
        return KVReturnError(KVERR_OBJECT_NOT_INITIALIZED);
    *field = reference ? reference_ : definition_;
    return KVNOERROR;
}

KVSTATUS KVSharedFieldBody::GetEventFormula(KVFORMULAEVENT event, KVFormula *formula) {
    if (!IsDesignOpen())
        return KVReturnError(KVERR_NOTE_CLOSED);
    if (formula == nullptr)
        return KVReturnError(KVERR_NULL_POINTER_PARAMETER);
    KVFormFieldBody *definition = definition_.GetFormFieldBody();
    try {
        // The definition's getters answer a formula and no status, so their failures can be seen
        // only as exceptions. The object lives inside the try block: by the time the handler runs,
        // the caller's setting is back, and KVReturnError follows that one.
        ThrowAll throwing;
        if (definition == nullptr)
            throw KVSTATUS(KVERR_OBJECT_NOT_INITIALIZED);
        switch (event) {
        // Events 11 to 14 are the value, input translation, input validation and HTML attributes
        // formulas; SetEventFormula uses the same numbers.
        case 11:
            *formula = definition->GetValueFormula();
            break;
        case 12:
            *formula = definition->GetInputTranslationFormula();
            break;
        case 13:
            *formula = definition->GetInputValidationFormula();
            break;
        case 14:
            *formula = definition->GetHTMLAttributesFormula();
            break;
        default:
            throw KVSTATUS(KVERR_UNSUPPORTED_EVENT);
        }
    } catch (KVSTATUS thrown) {
        return KVReturnError(thrown);
    }
    // A formula the field does not have is a warning, not a failure.
    return formula->IsNull() ? KVWARN_NOT_FOUND : KVNOERROR;
}

KVSTATUS KVSharedFieldBody::SetEventFormula(const KVFormula &formula, KVFORMULAEVENT event) {
    if (!IsDesignOpen())
        return KVReturnError(KVERR_NOTE_CLOSED);
    // Tested before the switch, whose default branch can therefore stand for event 14.
    if (event < 11 || event > 14)
        return KVReturnError(KVERR_UNSUPPORTED_EVENT);
    KVFormFieldBody *definition = definition_.GetFormFieldBody();
    if (definition == nullptr)
        return KVReturnError(KVERR_OBJECT_NOT_INITIALIZED);
    KVSTATUS status = KVNOERROR;
    switch (event) {
    case 11:
        status = definition->SetValueFormula(formula);
        break;
    case 12:
        status = definition->SetInputTranslationFormula(formula);
        break;
    case 13:
        status = definition->SetInputValidationFormula(formula);
        break;
    default:
        status = definition->SetHTMLAttributesFormula(formula);
        break;
    }
    if (status != KVNOERROR)
        return KVReturnError(status);
    // The formula was changed on the definition itself. This mark makes IsModified answer 1 until
    // the next Sync clears it.
    fieldMark_ = 1;
    return KVNOERROR;
}

// ---- The shared-field handle --------------------------------------------------------------------

KVSharedField &KVSharedField::operator=(KVSharedFieldBody *body) {
    TakeBody(body);
    return *this;
}

// Throws for a handle that fails its check, which suits the members that answer an int or nothing.
KVSharedFieldBody *KVSharedField::Body() const {
    if (KVSTATUS status = Check())
        throw status;
    return Unchecked();
}

// The design-note properties take a transfer argument, always 0 here; an
// int answer never carries a status, so the handle's failures are thrown.
int KVSharedField::GetAllowDesignRefreshToModify() const {
    return Body()->GetAllowDesignRefreshToModify(0);
}
void KVSharedField::SetAllowDesignRefreshToModify(int on) {
    Body()->SetAllowDesignRefreshToModify(on, 0);
}
int KVSharedField::GetPropagateAllowDesignChange() const {
    return Body()->GetPropagateAllowDesignChange(0);
}
void KVSharedField::SetPropagateAllowDesignChange(int on) {
    Body()->SetPropagateAllowDesignChange(on, 0);
}
// Through the handle, GetField passes 1 and so gives the reference. Code that needs the definition
// calls the body with 0, as DefinitionOf and GetDefinition do.
KV_FORWARD_VALUE(KVSharedField, KVString, GetInheritsFromTemplateName() const, GetInheritsFromTemplateName(0))
KV_FORWARD_STATUS(KVSharedField, SetInheritsFromTemplateName(const KVString &name),
                  SetInheritsFromTemplateName(name, 0))
KV_FORWARD_STATUS(KVSharedField, GetEventFormula(KVFORMULAEVENT event, KVFormula *formula) const,
                  GetEventFormula(event, formula))
KV_FORWARD_STATUS(KVSharedField, SetEventFormula(const KVFormula &formula, KVFORMULAEVENT event),
                  SetEventFormula(formula, event))
KV_FORWARD_STATUS(KVSharedField, GetField(KVFormField *field) const, GetField(field, 1))
KV_FORWARD_STATUS(KVSharedField, SetName(const KVString &name), SetName(name, 0))

// ---- Database -----------------------------------------------------------------------------------

KV_DATABASE_DESIGN_KIND(SharedFieldExists, GetSharedField, DeleteSharedField, KVSharedField,
                        KVNOTETYPE_SHAREDFIELD)

KVSTATUS KVDatabaseBody::CreateSharedField(const KVFormField &field, KVSharedField *sharedField) {
    // The caller's handle is emptied before any check, so a refused call does not leave an earlier
    // shared field in it. The cast picks the assignment that takes a body pointer.
    if (sharedField != nullptr)
        *sharedField = static_cast<KVSharedFieldBody *>(nullptr);
    if (!IsOpen())
        return KVReturnError(KVERR_DATABASE_CLOSED);
    KVFormFieldBody *fieldBody = field.GetFormFieldBody();
    if (fieldBody == nullptr)
        return KVReturnError(KVERR_INVALID_PARAMETER);
    if (fieldBody->IsShared()) {
        // A reference: a copy of the shared field it refers to.
        KVSharedField source;
        KVSTATUS status = GetDesignNote(fieldBody->GetName(), KVNOTETYPE_SHAREDFIELD, &source, KVString());
        if (status == KVNOERROR)
            status = source.Open(0);
        // A note that is already open serves as well as one opened here.
        if (status == KVNOERROR || status == KVWARN_ALREADY_OPEN)
            status = CreateSharedField(source, sharedField);
        // The source is closed whether or not the copy succeeded; a failure to close is answered
        // only when nothing failed before it.
        const KVSTATUS closed = source.Close();
        return KVReturnError(status != KVNOERROR ? status : closed);
    }
    return KVCreateFormNote<KVSharedFieldBody>(this, field, sharedField);
}

KVSTATUS KVDatabaseBody::CreateSharedField(const KVString &name, KVRTTYPE type, KVSharedField *sharedField) {
    if (sharedField != nullptr)
        *sharedField = static_cast<KVSharedFieldBody *>(nullptr);
    if (name.IsNull() || name.GetByteLength() == 0)
        return KVReturnError(KVERR_NULL_STRING_PARAMETER);
    // Thrown, unlike the other refusals in this function, which go through KVReturnError.
    if (!ISRTTYPE(type, KVRTTYPE_FORMFIELD))
        throw KVSTATUS(KVERR_INVALID_PARAMETER);
    KVFormField field;
    try {
        field = KVFormField(name, type);
    } catch (KVSTATUS thrown) {
        return KVReturnError(thrown);
    }
    return CreateSharedField(field, sharedField);
}

KVSTATUS KVDatabaseBody::CreateSharedField(KVSharedField &source, KVSharedField *copy) {
    if (!source.IsOpen())
        return KVReturnError(KVERR_NOTE_CLOSED);
    KVNoteBody *body = source.GetNoteBody();
    if (body == nullptr)
        return KVReturnError(KVERR_OBJECT_NOT_INITIALIZED);
    // The class is checked because the copy below needs a note that really is a shared field,
    // whatever the handle's type says.
    if (body->GetClassID() != KVCLASSID_SharedFieldBody)
        return KVReturnError(KVERR_NOTE_MISMATCH);
    if (copy != nullptr) {
        *copy = static_cast<KVSharedFieldBody *>(nullptr);
    } else {
        // The lookup throws what it cannot answer (a closed database among
        // them); it is answered here as a status.
        try {
            if (DesignNoteExists(body->GetName(), KVNOTETYPE_SHAREDFIELD, KVString()))
                return KVReturnError(KVERR_SHARED_FIELD_ALREADY_EXISTS);
        } catch (KVSTATUS thrown) {
            return KVReturnError(thrown);
        }
    }
    KVSTATUS status = CreateNote(source, copy);
    return status != KVNOERROR ? KVReturnError(status) : KVNOERROR;
}

// ---- Field bodies that refer to a shared field ------------------------------------------------------

namespace {
constexpr KVRTCOPYOPTIONS kRecordsOnly = static_cast<KVRTCOPYOPTIONS>(1);

// The definition field of an open shared-field body; null when it has none.
KVFormFieldBody *DefinitionOf(const KVNoteBody *body) {
    // The class ID is what makes the cast below valid.
    if (body == nullptr || body->GetClassID() != KVCLASSID_SharedFieldBody)
        return nullptr;
    KVFormField definition;
    // Callers test for null, so a shared field that is closed or not loaded must not raise an
    // exception here.
    ThrowAll quiet(0);
    const KVSTATUS status = static_cast<const KVSharedFieldBody *>(body)->GetField(&definition, 0);
    return status == KVNOERROR ? definition.GetFormFieldBody() : nullptr;
}
KVFormFieldBody *DefinitionOf(const KVSharedField &shared) {
    return DefinitionOf(shared.GetNoteBody());
}

// The definition field of an open shared field into *definition: its note
// body (none: KVERR_OBJECT_NOT_INITIALIZED) and the body's definition.
KVSTATUS GetDefinition(const KVSharedField &shared, KVFormFieldBody **definition) {
    *definition = nullptr;
    const KVNoteBody *body = shared.GetNoteBody();
    if (body == nullptr || body->GetClassID() != KVCLASSID_SharedFieldBody)
        return KVERR_OBJECT_NOT_INITIALIZED;
    KVFormField field;
    // GetField's failure comes back as a status whatever the thread's setting; this is what
    // callers use when they need the reason and not just a null pointer.
    ThrowAll quiet(0);
    const KVSTATUS status = static_cast<const KVSharedFieldBody *>(body)->GetField(&field, 0);
    if (status != KVNOERROR)
        return status;
    *definition = field.GetFormFieldBody();
    return *definition != nullptr ? KVNOERROR : KVERR_OBJECT_NOT_INITIALIZED;
}

// Opens the shared field's note unless it is open; *opened tells whether
// this call did.
KVSTATUS OpenShared(KVSharedField &shared, bool *opened) {
    *opened = false;
    if (shared.IsOpen())
        return KVNOERROR;
    ThrowAll quiet(0);
    const KVSTATUS status = shared.Open(0);
    // Counts as success with *opened left false, so the caller does not take charge of closing a
    // note that someone else opened.
    if (status == KVWARN_ALREADY_OPEN)
        return KVNOERROR;
    *opened = status == KVNOERROR;
    return status;
}

// Whether the object lies in the tree under top.
bool IsUnder(const KVRTObjectBody *object, const KVRTObjectBody *top) {
    // The walk starts at the object itself, so top lies under top; a null object is under nothing.
    for (const KVRTObjectBody *at = object; at != nullptr; at = at->GetParentBody())
        if (at == top)
            return true;
    return false;
}

} // namespace

KVSTATUS KVFormFieldBody::ResolveReference(KVDatabaseBody *db) {
    // Assumed to be a reference until the lookup below shows that its shared field is gone.
    shared_ = 1;
    KVSTATUS status = KVNOERROR;
    try {
        KVDatabase database;
        database = db;
        const KVString name = GetName();
        if (!database.SharedFieldExists(name)) {
            // Its shared field is gone: the field keeps the records it has
            // and stands on its own; the stored mark goes when the field is
            // changed and written, so that a save of nothing keeps it.
            shared_ = 0;
            dropReference_ = 1;
            return KVNOERROR;
        }
        KVSharedField found;
        {
            ThrowAll quiet(0);
            if ((status = database.GetSharedField(name, &found)) != KVNOERROR)
                return status;
        }
        // Lets go of an earlier shared field first, so that a note this field had opened is closed
        // before its handle is replaced.
        ReleaseSharedField();
        sharedField_ = std::make_shared<KVSharedField>(found);
        bool opened = false;
        if ((status = OpenShared(*sharedField_, &opened)) != KVNOERROR)
            return status;
        KVFormFieldBody *definition = nullptr;
        status = GetDefinition(*sharedField_, &definition);
        // The definition must be some kind of form field; this field then takes its exact type,
        // because a reference may have been inserted as a plain form field by name alone.
        if (status == KVNOERROR && !ISRTTYPE(definition->GetType(), KVRTTYPE_FORMFIELD))
            status = KVERR_INVALID_PARAMETER;
        if (status == KVNOERROR)
            SetRTType(definition->GetType());
        // The note is opened again when the field is used.
        ThrowAll quiet(0);
        sharedField_->Close();
    } catch (KVSTATUS thrown) {
        status = thrown;
    }
    return status;
}

KVSTATUS KVResolveSharedFieldReferences(KVRichTextBody *richText, const std::vector<KVRTObject> &references) {
    // Opening a shared field reads its own rich text: that never resolves
    // again.
    static thread_local bool resolving = false;
    if (references.empty())
        return KVNOERROR;
    KVNoteBody *note = richText->GetNoteBody();
    // Fields inside a shared field's own note are left alone, as are rich texts without a note:
    // there is no database to look in.
    if (resolving || note == nullptr || (note->GetNoteType() & KVNOTETYPE_SHAREDFIELD) != 0)
        return KVNOERROR;
    KVDatabaseBody *db = note->GetDatabaseBody();
    if (db == nullptr || !db->IsOpen())
        return KVNOERROR;
    const KVRTObjectBody *top = richText->GetRTContainer().GetRTObjectBody();
    struct Resolving {
        // The guard clears the flag on every way out. Left set by an exception, it would stop
        // references from being resolved for the rest of the thread's life.
        Resolving() { resolving = true; }
        ~Resolving() { resolving = false; }
    } during;
    for (const KVRTObject &object : references) {
        auto *field = static_cast<KVFormFieldBody *>(object.GetRTObjectBody());
        // Passed over are fields that are no references, those a shared-field body owns, those
        // already resolved, and those no longer in this rich text's tree.
        if (!field->IsShared() || field->GetSharedOwner() != nullptr || field->sharedField_ != nullptr ||
            !IsUnder(field, top))
            continue;
        // A shared field that cannot be read fails only its own use: the
        // reference keeps its stored records and looks for its definition
        // again when it is used, answering the failure then.
        if (field->ResolveReference(db) != KVNOERROR)
            field->ReleaseSharedField();
    }
    return KVNOERROR;
}

// Takes over the definition's current records. It works only with a shared field that is already
// open and changes nothing otherwise; opening it is left to GetSharedFormFieldBody.
KVSTATUS KVFormFieldBody::RefreshReference() {
    if (!shared_ || sharedField_ == nullptr || !sharedField_->IsOpen())
        return KVNOERROR;
    KVFormFieldBody *definition = nullptr;
    KVSTATUS status = GetDefinition(*sharedField_, &definition);
    if (status != KVNOERROR)
        return status;
    // The definition is validated as the ordinary field it is.
    const int wasShared = definition->shared_;
    definition->shared_ = 0;
    status = definition->Validate();
    definition->shared_ = wasShared;
    // The copy replaces this field's record by the definition's, which is not marked as a
    // reference, so the bit is put back below: Flags 0x0041 become 0x0841.
    if (status == KVNOERROR)
        status = CopyRTObject(definition, kRecordsOnly);
    if (status == KVNOERROR) {
        CDFIELD field = {};
        if ((status = ReadODS(ODS_CDFIELD, &field, 0, 1)) == KVNOERROR) {
            field.Flags |= kReferenceFlag;
            status = WriteField(field);
        }
    }
    // Set again whatever the outcome, so the field still counts as a reference after a copy that
    // failed.
    shared_ = 1;
    return status;
}

bool KVFormFieldBody::DefinitionChanged() const {
    if (!shared_ || sharedField_ == nullptr || !sharedField_->IsOpen())
        return false;
    KVFormFieldBody *definition = nullptr;
    // A definition that cannot be reached counts as unchanged, and so does a field that is its own
    // definition.
    return GetDefinition(*sharedField_, &definition) == KVNOERROR && definition != this &&
           definition->IsDirty();
}

KVSTATUS KVFormFieldBody::SaveDefinitionFirst() {
    if (!shared_ || sharedField_ == nullptr || !sharedField_->IsOpen())
        return KVNOERROR;
    KVNoteBody *body = sharedField_->GetNoteBody();
    if (body == nullptr || !body->IsModified())
        return KVNOERROR;
    KVRichText item;
    // When this field lies in the shared field's own note, that note is not saved from here.
    if (KVHoldingNote(this, &item) != body) {
        ThrowAll quiet(0);
        if (KVSTATUS status = sharedField_->Save(0))
            return status;
    }
    KVFormField definition;
    ThrowAll quiet(0);
    // Asked again after the save, which may have read the note anew: it confirms that the shared
    // field still has its fields.
    KVSTATUS status = sharedField_->GetField(&definition);
    if (status == KVNOERROR && definition.GetFormFieldBody() == nullptr)
        status = KVERR_OBJECT_NOT_INITIALIZED;
    return status;
}

KVSTATUS KVFormFieldBody::RenameSharedField(const KVString &name) {
    // A field held by a shared-field body renames that body directly, with no lookup.
    if (sharedOwner_ != nullptr)
        return sharedOwner_->SetName(name, 0);
    // Finds the shared field by the reference's name and opens it.
    GetSharedFormFieldBody();
    if (sharedField_ == nullptr)
        return KVERR_OBJECT_NOT_INITIALIZED;
    return sharedField_->SetName(name);
}

void KVFormFieldBody::ReleaseSharedField() {
    // Only a note that this field opened is closed; one opened by other code stays open for it.
    // The result of Close is ignored, since the handle is dropped either way.
    if (sharedField_ != nullptr && openedShared_ && sharedField_->IsOpen()) {
        ThrowAll quiet(0);
        sharedField_->Close();
    }
    openedShared_ = false;
    sharedField_.reset();
}

void KVFormFieldBody::KeepSharedFieldOf(const KVFormFieldBody &from) {
    // A field copied onto itself must not get past this point, or the release below would drop the
    // shared field it is about to read.
    if (!from.shared_ || &from == this)
        return;
    ReleaseSharedField();
    if (from.sharedField_ != nullptr) {
        // This field gets a handle of its own. openedShared_ is false after the release, so a note
        // the other field opened is not closed by this one.
        sharedField_ = std::make_shared<KVSharedField>(*from.sharedField_);
        return;
    }
    try {
        ThrowAll quiet(0);
        KVRichText item;
        // A field owned by a shared-field body uses that body as its note; others are looked up
        // through the rich text that holds them.
        KVNoteBody *note = from.sharedOwner_ != nullptr ? from.sharedOwner_ : KVHoldingNote(&from, &item);
        if (note == nullptr || note->GetDatabaseBody() == nullptr)
            return;
        KVDatabase database;
        database = note->GetDatabaseBody();
        const KVString name = from.GetName();
        KVSharedField found;
        if (database.SharedFieldExists(name) && database.GetSharedField(name, &found) == KVNOERROR)
            sharedField_ = std::make_shared<KVSharedField>(found);
    } catch (KVSTATUS) {
        // Without its shared field the copy keeps the records it has.
    }
}

KVSTATUS KVFormFieldBody::DropReferenceFlagOnWrite() {
    CDFIELD field = {};
    KVSTATUS status = ReadODS(ODS_CDFIELD, &field, 0, 1);
    // The record is left as it is. SetReferenceFlag clears this mark again, since it settles the
    // bit at once.
    if (status == KVNOERROR && (field.Flags & kReferenceFlag) != 0)
        dropReference_ = 1;
    return status;
}

// Answers what is already held, without a lookup: an empty handle means that no shared field has
// been found yet.
KVSharedField KVFormFieldBody::GetSharedField() const {
    return sharedField_ != nullptr ? *sharedField_ : KVSharedField();
}

KVSTATUS KVFormFieldBody::SetReferenceFlag(int on) {
    CDFIELD field = {};
    KVSTATUS status = ReadODS(ODS_CDFIELD, &field, 0, 1);
    if (status != KVNOERROR)
        return status;
    // Only this bit changes: Flags 0x0041 become 0x0841 when switched on and 0x0041 again when
    // switched off.
    const uint16_t flags = on ? (field.Flags | kReferenceFlag) : (field.Flags & ~kReferenceFlag);
    dropReference_ = 0;
    // An unchanged record is not written, so setting a mark that is already there does not touch
    // the field.
    if (flags == field.Flags)
        return KVNOERROR;
    field.Flags = flags;
    return WriteField(field);
}

KVSTATUS KVFormFieldBody::SetSharedField(const KVSharedField &shared) {
    if (shared.IsNull())
        return KVReturnError(KVERR_OBJECT_NOT_INITIALIZED);
    ReleaseSharedField();
    sharedField_ = std::make_shared<KVSharedField>(shared);
    // The record is marked before shared_ is set, so a failed write does not make an ordinary
    // field count as a reference. The definition's records are not copied here.
    if (KVSTATUS status = SetReferenceFlag(1))
        return KVReturnError(status);
    shared_ = 1;
    return KVNOERROR;
}

// Answers the definition behind this field, finding and opening its shared field when needed. The
// note then stays open for further use until ReleaseSharedField. Failures are thrown, because the
// pointer cannot carry them; null is still possible when the shared field has no definition.
KVFormFieldBody *KVFormFieldBody::GetSharedFormFieldBody() {
    // The definition and the reference a shared field holds belong to it.
    if (sharedOwner_ != nullptr)
        return DefinitionOf(sharedOwner_);
    if (sharedField_ == nullptr || !sharedField_->IsOpen()) {
        // The lookup by name is made only once: a shared field that was found and closed again is
        // just reopened.
        if (sharedField_ == nullptr) {
            KVRichText item;
            KVNoteBody *note = KVHoldingNote(this, &item);
            KVDatabase database;
            if (note != nullptr && note->GetDatabaseBody() != nullptr)
                database = note->GetDatabaseBody();
            const KVString name = GetName();
            if (!database.IsNull() && database.SharedFieldExists(name)) {
                KVSharedField found;
                if (KVSTATUS status = database.GetSharedField(name, &found))
                    throw status;
                sharedField_ = std::make_shared<KVSharedField>(found);
            }
        }
        if (sharedField_ != nullptr) {
            bool opened = false;
            const KVSTATUS status = OpenShared(*sharedField_, &opened);
            // Once true it stays true. A later call that finds the note open must not make this
            // field forget that it has to close it.
            openedShared_ = openedShared_ || opened;
            if (status != KVNOERROR)
                throw status;
        }
    }
    // Reached without a shared field when the field lies in no note or its database holds none of
    // that name.
    if (sharedField_ == nullptr || sharedField_->GetNoteBody() == nullptr)
        throw KVSTATUS(KVERR_OBJECT_NOT_INITIALIZED);
    return DefinitionOf(*sharedField_);
}

KVSTATUS KVFormFieldBody::Share() {
    if (shared_)
        return KVWARN_FIELD_IS_SHARED;
    KVRichText item;
    KVNoteBody *note = KVHoldingNote(this, &item);
    if (note != nullptr) {
        KVDatabase database;
        database = note->GetDatabaseBody();
        KVSharedField shared;
        // Done while shared_ is still 0. CreateSharedField takes a field that answers IsShared for
        // a reference and would look for an existing shared field to copy.
        KVSTATUS status = database.CreateSharedField(KVFormField(this), &shared);
        if (status != KVNOERROR)
            return KVReturnError(status);
        ReleaseSharedField();
        sharedField_ = std::make_shared<KVSharedField>(shared);
        // If creation left the note open, this field takes charge of closing it.
        openedShared_ = shared.IsOpen() != 0;
        if ((status = shared.Save(0)) != KVNOERROR)
            return KVReturnError(status);
        // The reference carries the definition's records, as a stored
        // reference does, so the field keeps its properties.
        if (KVFormFieldBody *definition = DefinitionOf(shared))
            CopyRTObject(definition, kRecordsOnly);
        // Must follow the copy, which brings the definition's record without the mark.
        SetReferenceFlag(1);
    }
    // A field in no note is only marked: no shared field is created for it and its record does not
    // change.
    shared_ = 1;
    SetDirty(1);
    return KVNOERROR;
}

KVSTATUS KVFormFieldBody::Unshare() {
    if (!shared_)
        return KVWARN_NOT_SHARED_FIELD;
    KVSTATUS status = KVNOERROR;
    // Without a shared field at hand there is nothing to copy: the field keeps its own records and
    // loses only the mark.
    if (sharedField_ == nullptr || sharedField_->IsNull()) {
        if ((status = SetReferenceFlag(0)) != KVNOERROR)
            return KVReturnError(status);
        SetDirty(1);
    } else {
        bool opened = false;
        status = OpenShared(*sharedField_, &opened);
        openedShared_ = openedShared_ || opened;
        if (status != KVNOERROR)
            return KVReturnError(status);
        if (sharedField_->GetNoteBody() == nullptr)
            return KVReturnError(KVERR_OBJECT_NOT_INITIALIZED);
        // The definition's records are copied before the tie is cut, so the field goes on with the
        // shared field's current properties.
        KVFormFieldBody *definition = DefinitionOf(*sharedField_);
        if (definition == nullptr)
            return KVReturnError(KVERR_OBJECT_NOT_INITIALIZED);
        if ((status = CopyRTObject(definition, kRecordsOnly)) != KVNOERROR)
            return KVReturnError(status);
        // The definition's record never carries the mark; a stored one
        // that does is cleaned here.
        if ((status = SetReferenceFlag(0)) != KVNOERROR)
            return KVReturnError(status);
    }
    // Cleared last: after a failure above, the field is still a reference.
    shared_ = 0;
    return KVNOERROR;
}

// ---- Inserting references into rich text -------------------------------------------------------

namespace {

// Inserts a copy of the field at the cursor (null: at the end) with the
// records a new element takes around it; *inserted gets the copy.
KVSTATUS InsertField(KVRTContainerBody *container, const KVFormField &field, KVRTCursor *cursor,
                     KVFormField *inserted) {
    // Declared outside the branch because cursor may point to it until InsertObject has run.
    KVRTCursor end;
    if (cursor == nullptr) {
        if (KVSTATUS status = container->GetEndCursor(&end))
            return status;
        cursor = &end;
    }
    KVRTObject object;
    KVSTATUS status = container->InsertObject(field, 1, 1, 1, cursor, &object);
    if (status == KVNOERROR)
        *inserted = KVFormField(object);
    return status;
}

// The reference of an open shared field inserted into the container, which
// must lie in a note of the same database.
KVSTATUS InsertReference(KVRTContainerBody *container, KVSharedField &shared, KVRTCursor *cursor,
                         KVFormField *result) {
    KVRichText item;
    KVSTATUS status = container->GetRichTextItem(&item);
    if (status != KVNOERROR)
        return status;
    KVNoteBody *note = KVHoldingNote(container, &item);
    if (note == nullptr || note->GetDatabaseBody() == nullptr)
        return KVWARN_NOT_FOUND;
    // The databases are compared by IsSameDatabase, not by pointer, since two bodies can stand for
    // the same one. A reference holds just a name, which would mean nothing in another database.
    if (shared.GetDatabaseBody() == nullptr ||
        !shared.GetDatabaseBody()->IsSameDatabase(note->GetDatabaseBody()))
        return KVERR_SHARED_FIELD_WRONG_DB;
    KVFormField reference;
    // The handle's GetField gives the reference, whose record already carries the mark, so the
    // inserted copy needs no marking.
    if ((status = shared.GetField(&reference)) != KVNOERROR)
        return status;
    KVFormField inserted;
    if ((status = InsertField(container, reference, cursor, &inserted)) != KVNOERROR)
        return status;
    if (result != nullptr)
        *result = inserted;
    return KVNOERROR;
}

} // namespace

KVSTATUS KVRTContainerBody::InsertSharedField(const KVSharedField &sharedField, KVRTCursor *cursor,
                                              KVFormField *result) {
    KVSTATUS status = KVNOERROR;
    try {
        // The parameter is const and opening is not, so the work is done on a handle of its own.
        KVSharedField shared(sharedField);
        const bool opened = !shared.IsOpen();
        // A note that was open before the call is neither opened nor closed here.
        if (opened && (status = shared.Open(0)) != KVNOERROR)
            return KVReturnError(status);
        status = InsertReference(this, shared, cursor, result);
        // A note this call opened is closed on every way out; the first
        // failure is the answer.
        if (opened) {
            const KVSTATUS closed = shared.Close();
            if (status == KVNOERROR)
                status = closed;
        }
    } catch (KVSTATUS thrown) {
        status = thrown;
    }
    // Statuses from InsertReference and thrown ones meet here, so both reach the caller in the
    // same way.
    return status == KVNOERROR ? KVNOERROR : KVReturnError(status);
}

// Inserted whatever the name (its shared field may come later); in a note
// of a database that holds no shared field of that name the answer is the
// warning KVWARN_NOT_FOUND, so that a misspelt name does not pass unseen.
KVSTATUS KVRTContainerBody::InsertSharedField(const KVString &name, KVRTCursor *cursor, KVFormField *result) {
    KVFormField inserted;
    try {
        // The name alone does not tell the field's type, so a plain form field goes in;
        // ResolveReference later gives it the definition's type.
        KVSTATUS status = InsertField(this, KVFormField(name, KVRTTYPE_FORMFIELD), cursor, &inserted);
        if (status != KVNOERROR)
            return KVReturnError(status);
        KVFormFieldBody *body = inserted.GetFormFieldBody();
        if (body == nullptr)
            return KVReturnError(KVERR_OBJECT_NOT_INITIALIZED);
        // The record is marked first, then the object. If the record cannot be written the call
        // fails, though the field is already in the rich text.
        if ((status = body->SetReferenceFlag(1)) != KVNOERROR)
            return KVReturnError(status);
        body->SetSharedReference(1);
        if (result != nullptr)
            *result = inserted;
    } catch (KVSTATUS thrown) {
        return KVReturnError(thrown);
    }
    // The field is inserted: a look-up that cannot be made leaves that answer.
    try {
        KVRichText item;
        KVNoteBody *note = KVHoldingNote(inserted.GetFormFieldBody(), &item);
        // Without an open note and its database nothing can be looked up, and the insertion counts
        // as plain success.
        if (note != nullptr && note->IsOpen() && note->GetDatabaseBody() != nullptr) {
            KVDatabase database;
            database = note->GetDatabaseBody();
            if (!database.SharedFieldExists(inserted.GetName()))
                return KVWARN_NOT_FOUND;
        }
    } catch (KVSTATUS) {
    }
    return KVNOERROR;
}

KVSTATUS KVRTContainer::InsertSharedField(const KVSharedField &sharedField, KVRTCursor *cursor,
                                          KVFormField *result) {
    KVRTContainerBody *body = GetRTContainerBody();
    return body == nullptr ? KVReturnError(KVERR_OBJECT_NOT_INITIALIZED)
                           : body->InsertSharedField(sharedField, cursor, result);
}

KVSTATUS KVRTContainer::InsertSharedField(const KVString &name, KVRTCursor *cursor, KVFormField *result) {
    KVRTContainerBody *body = GetRTContainerBody();
    return body == nullptr ? KVReturnError(KVERR_OBJECT_NOT_INITIALIZED)
                           : body->InsertSharedField(name, cursor, result);
}

KVSTATUS KVRichTextBody::InsertSharedField(const KVSharedField &sharedField, KVRTCursor *cursor,
                                           KVFormField *result) {
    // Both overloads of the item body work on its top container, which OnTop hands to the lambda;
    // the container's version does the checks and the insertion.
    return OnTop(true,
                 [&](KVRTContainerBody *top) { return top->InsertSharedField(sharedField, cursor, result); });
}

KVSTATUS KVRichTextBody::InsertSharedField(const KVString &name, KVRTCursor *cursor, KVFormField *result) {
    return OnTop(true, [&](KVRTContainerBody *top) { return top->InsertSharedField(name, cursor, result); });
}

KVSTATUS KVRichText::InsertSharedField(const KVSharedField &sharedField, KVRTCursor *cursor,
                                       KVFormField *result) {
    // A handle without a body is answered here, so the body's version runs only on a real rich
    // text.
    KVRichTextBody *body = GetRichTextBody();
    return body == nullptr ? KVReturnError(KVERR_OBJECT_NOT_INITIALIZED)
                           : body->InsertSharedField(sharedField, cursor, result);
}

KVSTATUS KVRichText::InsertSharedField(const KVString &name, KVRTCursor *cursor, KVFormField *result) {
    KVRichTextBody *body = GetRichTextBody();
    return body == nullptr ? KVReturnError(KVERR_OBJECT_NOT_INITIALIZED)
                           : body->InsertSharedField(name, cursor, result);
}

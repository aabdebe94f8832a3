// Shared fields: design notes of the field class that hold one form-field
// definition in their "$Body", so that many forms and subforms can use the
// same field through a reference to it.
//
// The body keeps two fields: the definition (the first field of "$Body")
// and the reference (a free-standing text field named after the note,
// marked as a reference, ready for a form to insert). The note's "$Fields",
// its placeholder item and the field's script items follow the name.
//
// A handle that names no note answers KVERR_OBJECT_NOT_INITIALIZED, one
// whose note is not open KVERR_NOTE_CLOSED: members that return a status
// answer these through KVReturnError, the others throw them.
//
// Thread rule: a shared field belongs to one session's thread.
#ifndef KVSHARED_H
#define KVSHARED_H

#include "kvapi/design/fields/kvformf.h"
#include "kvapi/design/forms/kvformb.h"
#include "kvapi/design/notebody/desnoteb.h"
#include "kvapi/notes/kvnotea.h"

class KVSharedFieldBody;

class KVSharedField
    : public KVFormNoteHandle<KVCLASSID_SharedField, KVCLASSID_SharedFieldBody, KVNOTETYPE_SHAREDFIELD> {
public:
    KVSharedField() = default;
    // Throw KVERR_NOTE_MISMATCH when the source is not a shared field.
    KVSharedField(const KVSharedField &other) : KVFormNoteHandle(other) {}
    KVSharedField(const KVNote &other) : KVFormNoteHandle(other) {}
    KVSharedField(KVDatabaseBody *db, unsigned long noteID) : KVFormNoteHandle(db, noteID) {}
    ~KVSharedField() override = default;
    KVSharedField &operator=(const KVSharedField &other) {
        KVNote::operator=(other);
        return *this;
    }
    KVSharedField &operator=(KVSharedFieldBody *body);

    int GetAllowDesignRefreshToModify() const;
    void SetAllowDesignRefreshToModify(int on);
    int GetPropagateAllowDesignChange() const;
    void SetPropagateAllowDesignChange(int on);
    KVString GetInheritsFromTemplateName() const;
    KVSTATUS SetInheritsFromTemplateName(const KVString &name);
    // Events 11 value, 12 input translation, 13 input validation, 14 HTML
    // attributes of the definition; others KVERR_UNSUPPORTED_EVENT. An
    // empty formula is KVWARN_NOT_FOUND.
    KVSTATUS GetEventFormula(KVFORMULAEVENT event, KVFormula *formula) const;
    KVSTATUS SetEventFormula(const KVFormula &formula, KVFORMULAEVENT event);
    // The reference field, ready to be inserted into a form.
    KVSTATUS GetField(KVFormField *field) const;
    // Names are unique among the database's shared fields:
    // KVERR_SHARED_FIELD_ALREADY_EXISTS.
    virtual KVSTATUS SetName(const KVString &name);

private:
    KVSharedFieldBody *Body() const;
    KVSharedFieldBody *Unchecked() const;
};

// ==== Library internal (not for programs) ====

class KVSharedFieldBody : public KVDesignNoteBody {
public:
    // Around an open platform note of the field class.
    KVSharedFieldBody(KVDatabaseBody *db, unsigned int noteHandle, KVSTATUS *status);
    // A new shared field named after the field, holding a copy of it; open,
    // unsaved and signed when saved.
    KVSharedFieldBody(KVDatabaseBody *db, const KVFormField &field, KVSTATUS *status);
    ~KVSharedFieldBody() override;

    KVSTATUS Close() override;
    KVCLASSID GetClassID() const override { return KVCLASSID_SharedFieldBody; }
    int IsModified() override;
    KVSTATUS Open(uint32_t openFlags) override;
    KVSTATUS Save(uint16_t updateFlags) override;
    void InitializeFlags(int mark) override;
    KVSTATUS Load() override;
    KVSTATUS Sync() override;
    // The int is not used: the name reaches the note at the next Sync.
    KVSTATUS SetName(const KVString &name, int transfer) override;

    // Both marks to the low bit of mark.
    void InitializeSharedFieldFlags(int mark);
    // The definition (reference 0) or the reference into *field, which then
    // shares that field's body.
    KVSTATUS GetField(KVFormField *field, int reference) const;
    KVSTATUS GetEventFormula(KVFORMULAEVENT event, KVFormula *formula);
    KVSTATUS SetEventFormula(const KVFormula &formula, KVFORMULAEVENT event);

private:
    // Keeps "$Fields", the placeholder item and the script items in step
    // with the body's name.
    KVSTATUS SyncName();
    // Ties a field to this body as its definition or its reference: the
    // reference mark and the record's flag 0x0800. asStored (a definition
    // loaded from "$Body") leaves the stored record alone: the flag reads
    // clear and goes from the record when the field is next written.
    KVSTATUS Attach(KVFormField &field, int reference, bool asStored = false);
    // A new text field named after the note.
    KVFormField NewTextField();
    // Lets go of a field this body holds: it no longer answers through
    // this body.
    static void Release(KVFormField &field);
    // The reference (when there is one) takes the name as a field of its
    // own, not as a rename of this shared field.
    KVSTATUS RenameReference(const KVString &name);
    // The shared field of the field class named name exists elsewhere.
    int NameTakenByOther(const KVString &name);

    KVFormField definition_;
    KVFormField reference_;
    unsigned syncMark_ : 1;
    unsigned fieldMark_ : 1;
    unsigned nameMark_ : 1;
    // Set while the note body saves (and may close and open the note).
    unsigned saving_ = 0;
};

// ---- Inline members of the handles above that need the bodies ----

inline KVSharedFieldBody *KVSharedField::Unchecked() const {
    return static_cast<KVSharedFieldBody *>(GetNoteBody());
}

// An array of shared fields (KVDatabase::GetSharedFields).
class KVSharedFieldArray : public KVDesignNoteArray<KVSharedField, KVCLASSID_SharedFieldArray> {};

#endif

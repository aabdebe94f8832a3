// Subforms: design notes of the form class with design type 2 that hold a
// piece of form design (rich text with fields, the names of its fields and
// of the subforms it includes, scripts, event formulas, JavaScript and an
// action bar) for forms to include.
//
// A handle that names no note answers KVERR_OBJECT_NOT_INITIALIZED, one
// whose note is not open KVERR_NOTE_CLOSED: members that return a status
// answer these through KVReturnError, the others throw them.
//
// Thread rule: a subform belongs to one session's thread.
#ifndef KVSBFORM_H
#define KVSBFORM_H

#include "kvapi/design/forms/kvformb.h"
#include "kvapi/design/notebody/desnoteb.h"
#include "kvapi/notes/kvnotea.h"

class KVSubformBody;

// The slot of a subform's event formula (0 to 7); 9 for an event that has
// none.
typedef uint32_t SUBFORMQSEVENT;
constexpr SUBFORMQSEVENT SUBFORMQSEVENT_NONE = 9;

class KVSubform : public KVFormNoteHandle<KVCLASSID_Subform, KVCLASSID_SubformBody, KVNOTETYPE_SUBFORM> {
public:
    KVSubform() = default;
    // Throw KVERR_NOTE_MISMATCH when the source is not a subform.
    KVSubform(const KVSubform &other) : KVFormNoteHandle(other) {}
    KVSubform(const KVNote &other) : KVFormNoteHandle(other) {}
    KVSubform(KVDatabaseBody *db, unsigned long noteID) : KVFormNoteHandle(db, noteID) {}
    ~KVSubform() override = default;
    KVSubform &operator=(const KVSubform &other) {
        KVNote::operator=(other);
        return *this;
    }
    KVSubform &operator=(const KVNote &other) {
        KVNote::operator=(other);
        return *this;
    }
    KVSubform &operator=(KVSubformBody *body);

    virtual KVString GetAlias() const;
    virtual KVString GetName() const;
    KVSTATUS SetName(const KVString &name);
    KVSTATUS SetAlias(const KVString &alias);
    KVString GetComment() const;
    KVSTATUS SetComment(const KVString &comment);
    KVString GetInheritsFromTemplateName() const;
    KVSTATUS SetInheritsFromTemplateName(const KVString &name);
    int GetAllowDesignRefreshToModify() const;
    void SetAllowDesignRefreshToModify(int on);
    int GetPropagateAllowDesignChange() const;
    void SetPropagateAllowDesignChange(int on);
    int GetHideFromBrowsers() const;
    void SetHideFromBrowsers(int on);
    int GetHideFromClients() const;
    void SetHideFromClients(int on);
    int GetHideFromR3Users() const;
    void SetHideFromR3Users(int on);
    int GetIncludeInSubformDialog() const;
    void SetIncludeInSubformDialog(int on);
    int GetIncludeInNewFormDialog() const;
    void SetIncludeInNewFormDialog(int on);
    // The subform's "$Body" (made empty when the note has none).
    KVSTATUS GetSubformBody(KVRichText *richText) const;
    KVSTATUS GetSubformField(const KVString &name, KVFormField *field) const;
    KVSTATUS GetEventFormula(KVFORMULAEVENT event, KVFormula *formula) const;
    KVSTATUS SetEventFormula(const KVFormula &formula, KVFORMULAEVENT event);
    KVSTATUS GetOrielScript(KVOrielScript *script) const;
    KVSTATUS SetOrielScript(const KVOrielScript &script);
    KVSTATUS GetGlobalOrielScript(KVOrielScript *script) const;
    KVSTATUS SetGlobalOrielScript(const KVOrielScript &script);
    KVSTATUS GetJavaScript(KVJavaScript *script) const;
    KVSTATUS SetJavaScript(const KVJavaScript &script);
    KVSTATUS GetActions(KVActions *actions) const;
    KVSTATUS SetActions(const KVActions &actions);

private:
    KVSubformBody *Body() const;
    KVSubformBody *Unchecked() const;
};

// A note array whose elements are subforms (KVDatabase::GetSubforms).
class KVSubformArray : public KVDesignNoteArray<KVSubform, KVCLASSID_SubformArray> {};

// ==== Library internal (not for programs) ====

class KVSubformBody : public KVDesignNoteBody {
public:
    // A new subform of that name in db (letters C U A 3), open and unsaved.
    KVSubformBody(KVDatabaseBody *db, const KVString &name, KVSTATUS *status);
    // Around an open platform note; a design type other than 2 is
    // KVERR_NOTE_MISMATCH.
    KVSubformBody(KVDatabaseBody *db, unsigned int noteHandle, KVSTATUS *status);
    ~KVSubformBody() override;

    KVCLASSID GetClassID() const override { return KVCLASSID_SubformBody; }
    int IsModified() override;
    KVSTATUS Open(uint32_t openFlags) override;
    KVSTATUS Save(uint16_t updateFlags) override;
    void InitializeFlags(int mark) override;
    KVSTATUS Load() override;
    KVSTATUS Sync() override;

    // Adds a name to "$SubForms"; a listed name is KVERR_ITEM_ALREADY_EXISTS.
    KVSTATUS AddSubform(const KVString &name);
    // Lists a field in "$Fields" and writes its placeholder item.
    KVSTATUS AddSubformField(KVFormFieldBody *field);
    // Unlists a field and deletes the items of its name.
    KVSTATUS RemoveSubformField(const KVString &name);
    KVSTATUS GetSubformBody(KVRichText *richText);
    KVSTATUS GetSubformField(const KVString &name, KVFormField *field);
    KVSTATUS GetEventFormula(KVFORMULAEVENT event, KVFormula *formula) const;
    KVSTATUS SetEventFormula(const KVFormula &formula, KVFORMULAEVENT event);
    // The slot of an event's formula: events 15, 16, 30, 17, 18, 19, 28 and
    // 29 have slots 0 to 7, every other event SUBFORMQSEVENT_NONE.
    static SUBFORMQSEVENT MapFormulaEventToSubformFormulaEvent(KVFORMULAEVENT event);
    // "$$FormAction" followed by the slot in decimal.
    static KVString GetFormulaItemName(SUBFORMQSEVENT slot);
    // Reads the formula item of the name (length bytes) into *formula, its
    // code taken with the flag of KVFormula::SetCode: TRUE when the note has
    // a formula item of the name, else FALSE and *formula unchanged. A null
    // name, a length of 0 or a null formula fail the assertion; code the
    // formula refuses is thrown.
    int GetFormulaItem(const char *name, uint32_t length, KVFormula *formula, int flag) const;
    KVSTATUS GetOrielScript(KVOrielScript *script) const;
    KVSTATUS SetOrielScript(const KVOrielScript &script);
    KVSTATUS GetGlobalOrielScript(KVOrielScript *script) const;
    KVSTATUS SetGlobalOrielScript(const KVOrielScript &script);
    KVSTATUS GetJavaScript(KVJavaScript *script) const;
    // Only the script of event 14 is kept: others answer
    // KVWARN_UNSUPPORTED_EVENT and are dropped.
    KVSTATUS SetJavaScript(const KVJavaScript &script);
    KVSTATUS GetActions(KVActions *actions);
    KVSTATUS SetActions(const KVActions &actions);
    int GetHideFromR3Users();
    void SetHideFromR3Users(int on);
    int GetIncludeInSubformDialog();
    void SetIncludeInSubformDialog(int on);
    int GetIncludeInNewFormDialog();
    void SetIncludeInNewFormDialog(int on);

    CDDOCUMENT infoRecord = {};
    KVOrielScript globalScript;
    KVOrielScript script;
    KVFormula eventFormulas[8];
    KVJavaScript javaScript;
    int infoMark = 0;
    int globalScriptMark = 0;
    int scriptMark = 0;
    int formulasMark = 0;
    int javaScriptMark = 0;

private:
    // Throws KVERR_NOTE_CLOSED unless the note is open.
    void RequireNote() const;
    void SetLetter(void (KVDesignFlags::*setter)(int), int on);
};

#endif

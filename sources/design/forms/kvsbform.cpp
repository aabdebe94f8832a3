// Subforms: the subform body's items and the handle's checks and forwarding.
#include "kvapi/design/forms/kvsbform.h"

#include "kvapi/design/forms/kvformup.h"

#include <cstring>
#include <string>

#include "folio/ods.h"
#include "kvapi/agents/actions/kvaction.h"
#include "kvapi/database/kvdb.h"
#include "kvapi/design/forms/kvformfw.h"
#include "kvapi/design/forms/kvformup.h"
#include "kvapi/design/internal/kvscripts.h"
#include "kvapi/foundation/kvcommon.h"
#include "kvapi/richtext/item/kvrt.h"
#include "kvapi/richtext/model/kvrtcrsr.h"

namespace {

// Keeps a subform's properties in memory and moves them between the body's members and the note's
// items. Load() reads them, the setters change the members and set a mark, and Save() calls Sync()
// to write what is marked before the note itself is saved. A mark thus has two meanings: for
// Load() the property is still to be read, for Sync() it is still to be written. Fields, rich text
// and actions have no mark here and are handled through helpers working on the note. The KVSubform
// handle checks its note and forwards to this body.
const char kSourceName[] = "sources/kvsbform";
// Item flag given to the "$Body" item that Sync() creates.
constexpr uint16_t kSign = 0x0001;
// The one JavaScript event SetJavaScript() stores; text for the other events is dropped with a
// warning.
constexpr KVJSEVENT kKeptEvent = static_cast<KVJSEVENT>(14);

// Called inside the constructors' initializer lists, so that both pointers are asserted before the
// base constructor receives them. An assertion in the constructor's own body would run only after
// the base had used them.
KVDatabaseBody *Checked(KVDatabaseBody *db, KVSTATUS *status) {
    KVAssert(db != nullptr && status != nullptr, "db && kverror", kSourceName, __LINE__);
    return db;
}

} // namespace

// ---- The subform body ------------------------------------------------------------------------

KVSubformBody::KVSubformBody(KVDatabaseBody *db, const KVString &name, KVSTATUS *status)
    : KVDesignNoteBody(Checked(db, status), name, KVNOTETYPE_SUBFORM, status) {
    // The base's error is kept for the caller, and no subform defaults are set.
    if (*status != KVNOERROR)
        return;
    MarkFlags();
    KVDesignFlags &flags = GetDesignFlags();
    flags.SetExcludeFromCreateMenu(1);
    flags.SetIsSubform(1);
    flags.SetIncludeInInsertSubformDialog(1);
    flags.SetHideFromR3Clients(1);
    // The defaults exist only in memory at this point; the mark makes the first Sync() write them
    // as "$Info".
    infoMark = 1;
    SetInfoItemDefaults(&infoRecord);
    SetSignOnSave(1);
}

KVSubformBody::KVSubformBody(KVDatabaseBody *db, unsigned int noteHandle, KVSTATUS *status)
    : KVDesignNoteBody(Checked(db, status), noteHandle, status) {
    if (*status != KVNOERROR)
        return;
    // The design type is the high half of the note type. A note of another kind is refused before
    // any of its items is read as a subform's.
    if ((GetNoteType() >> 16) != KVNOTETYPEEXT_SUBFORM) {
        *status = KVERR_NOTE_MISMATCH;
        return;
    }
    // The base has read its own properties; only the subform's are left.
    infoMark = globalScriptMark = scriptMark = formulasMark = javaScriptMark = 1;
    // Load() turns errors from its own reading into a status, but its call of the base's Load()
    // stands outside that try block. This catch brings a KVSTATUS thrown there back to the caller
    // through *status as well.
    try {
        *status = Load();
    } catch (KVSTATUS thrown) {
        *status = thrown;
    }
}

// Closed here while the members of this class still exist; they are gone by the time the base
// destructor runs.
KVSubformBody::~KVSubformBody() {
    Close();
}

// Reports a closed note by throwing, for use where no status can be returned.
void KVSubformBody::RequireNote() const {
    if (!IsOpen())
        throw KVSTATUS(KVERR_NOTE_CLOSED);
}

// With 0 or 1 all five marks get the same value. For any other value four of them take its lowest
// bit, while formulasMark is assigned the value whole.
void KVSubformBody::InitializeFlags(int mark) {
    infoMark = globalScriptMark = scriptMark = javaScriptMark = mark & 1;
    formulasMark = mark;
    KVDesignNoteBody::InitializeFlags(mark);
}

int KVSubformBody::IsModified() {
    // The subform's own marks are enough for an answer; the base is asked only when none is set.
    if (infoMark || globalScriptMark || scriptMark || formulasMark || javaScriptMark)
        return 1;
    return KVDesignNoteBody::IsModified();
}

KVSTATUS KVSubformBody::Open(uint32_t openFlags) {
    // The base opens the note and reads its own properties.
    KVSTATUS status = KVDesignNoteBody::Open(openFlags);
    if (status != KVNOERROR)
        return status;
    // Every mark is set so that Load() reads each property from the note just opened and replaces
    // what this object held before.
    infoMark = globalScriptMark = scriptMark = formulasMark = javaScriptMark = 1;
    return Load();
}

KVSTATUS KVSubformBody::Save(uint16_t updateFlags) {
    // Must be taken before Sync(), which clears both script marks; afterwards a changed script
    // could no longer be told from an unchanged one.
    const int scripts = scriptMark || globalScriptMark;
    // Writes the base's properties too, since Sync() ends in the base's Sync(). Nothing is saved
    // when it fails.
    KVSTATUS status = Sync();
    if (status != KVNOERROR)
        return KVReturnError(status);
    // Compiled once every pending property is in the note, so the reload
    // that brings the fresh object code back loses nothing still unwritten.
    const int compile = scripts || KVHasFieldScriptSource(this);
    if (compile)
        KVCompileNoteScripts(this);
    // Names KVNoteBody explicitly to save the note directly, as the design-note properties were
    // already written by Sync().
    status = KVNoteBody::Save(updateFlags);
    // Without a compile the members already match the note, so the reload below is left out; after
    // a failed save it is skipped as well.
    if (status != KVNOERROR || !compile)
        return KVReturnError(status);
    return KVDesignNoteBody::RefreshObjectFromNoteHandle();
}

// Reads only the marked properties and clears each mark after its read, so a failure part way
// leaves the rest marked for the next call. Calling it with changes not yet written would replace
// them with the note's values.
KVSTATUS KVSubformBody::Load() {
    KVSTATUS status = KVDesignNoteBody::Load();
    if (status != KVNOERROR)
        return KVReturnError(status);
    try {
        if (infoMark) {
            // A note without "$Info" is no error: it gets the same defaults as a new subform.
            if (HasItem(KVString("$Info"))) {
                // The reader also delivers a string that a subform does not keep.
                KVString unused;
                if ((status = KVReadDocumentRecord(this, &infoRecord, &unused)) != KVNOERROR)
                    return KVReturnError(status);
            } else {
                // Cleared first, so that a member the defaults do not set is zero and not left
                // over from an earlier record.
                std::memset(&infoRecord, 0, sizeof infoRecord);
                SetInfoItemDefaults(&infoRecord);
            }
            infoMark = 0;
        }
        if (globalScriptMark) {
            // Sync() writes under the same pairs of item names, here and for the form script
            // below; a name changed in one place must be changed in the other.
            KVNoteBody::GetOrielScript(KVString("$Script"), KVString("$$Script_O"), &globalScript);
            globalScriptMark = 0;
        }
        if (scriptMark) {
            KVNoteBody::GetOrielScript(KVString("$$FormScript"), KVString("$$FormScript_O"), &script);
            scriptMark = 0;
        }
        if (formulasMark) {
            // Slots 0 to 7 each have an item of their own. The slot is emptied before the read so
            // that an earlier formula cannot outlive an item that is no longer in the note.
            for (SUBFORMQSEVENT slot = 0; slot < 8; ++slot) {
                eventFormulas[slot] = KVFormula();
                const KVString item = GetFormulaItemName(slot);
                GetFormulaItem(item.GetBuf(), item.GetByteLength(), &eventFormulas[slot], 0);
            }
            formulasMark = 0;
        }
        if (javaScriptMark) {
            if ((status = KVLoadJavaScript(KVReadHTMLCodeRecords(this), &javaScript)) != KVNOERROR)
                return KVReturnError(status);
            javaScriptMark = 0;
        }
    } catch (KVSTATUS thrown) {
        return KVReturnError(thrown);
    }
    return KVNOERROR;
}

// Writes the marked properties into the note's items without saving the note. A mark is cleared
// only after its write has succeeded, so a later call tries a failed property again.
KVSTATUS KVSubformBody::Sync() {
    KVSTATUS status = KVNOERROR;
    try {
        // Done whatever the marks say, so that a subform has a rich text, if only an empty one,
        // after its first Sync().
        if (!HasItem(KVString("$Body"))) {
            KVRichText body;
            if ((status = CreateItem(KVString("$Body"), &body, kSign, KVITEMOPTION_ADD_SAME_NAME)) !=
                KVNOERROR)
                return KVReturnError(status);
        }
        if (infoMark) {
            if ((status = KVWriteDocumentRecord(this, infoRecord, KVString(""))) != KVNOERROR)
                return KVReturnError(status);
            infoMark = 0;
        }
        if (scriptMark && (status = KVNoteBody::SetOrielScript(script, KVString("$$FormScript"),
                                                               KVString("$$FormScript_O"), 0)))
            return KVReturnError(status);
        if (globalScriptMark && (status = KVNoteBody::SetOrielScript(globalScript, KVString("$Script"),
                                                                     KVString("$$Script_O"), 0)))
            return KVReturnError(status);
        // Cleared together once both scripts are through. If the global script fails after the
        // form script was written, both stay marked and the next call writes both again.
        scriptMark = globalScriptMark = 0;
        if (formulasMark) {
            // One mark covers all eight slots, so changing a single formula rewrites every one of
            // them.
            for (SUBFORMQSEVENT slot = 0; slot < 8; ++slot)
                if ((status = KVWriteFormulaItem(this, GetFormulaItemName(slot), eventFormulas[slot])))
                    return KVReturnError(status);
            formulasMark = 0;
        }
        if (javaScriptMark) {
            if ((status = KVWriteHTMLCode(this, KVJavaScriptRecords(javaScript))) != KVNOERROR)
                return KVReturnError(status);
            javaScriptMark = 0;
        }
    } catch (KVSTATUS thrown) {
        return KVReturnError(thrown);
    }
    // The base's properties come last and are written only when the subform's own have all
    // succeeded.
    return KVDesignNoteBody::Sync();
}

KVSTATUS KVSubformBody::AddSubform(const KVString &name) {
    if (!IsOpen())
        return KVReturnError(KVERR_NOTE_CLOSED);
    // A null and an empty name get the same answer.
    if (name.IsNull() || name.GetByteLength() == 0)
        return KVReturnError(KVERR_NULL_STRING_PARAMETER);
    return KVAddSubformName(this, name, KVERR_ITEM_ALREADY_EXISTS);
}

// Takes the name off "$Fields" and then deletes the item of that name. The field object in "$Body"
// is not touched here.
KVSTATUS KVSubformBody::RemoveSubformField(const KVString &name) {
    if (!IsOpen())
        return KVReturnError(KVERR_NOTE_CLOSED);
    if (name.IsNull() || name.GetByteLength() == 0)
        return KVReturnError(KVERR_NULL_STRING_PARAMETER);
    KVText names;
    KVSTATUS status = GetItem(KVString("$Fields"), &names);
    if (status != KVNOERROR)
        return KVReturnError(status);
    uint32_t index = 0;
    // An unlisted name ends here, before DeleteItem(), so this call cannot delete an item that is
    // no field of the list.
    if (names.FindEntry(name, &index) != KVNOERROR)
        return KVReturnError(KVWARN_NOT_FOUND);
    if ((status = names.Delete(index, 1)) != KVNOERROR)
        return KVReturnError(status);
    status = DeleteItem(name, 1);
    // A listed field may have no item of its name; that is no failure.
    if (status != KVNOERROR && status != KVWARN_NOT_FOUND)
        return KVReturnError(status);
    return KVNOERROR;
}

// Changes the note's items only: the field is listed and gets its placeholder and script items,
// but is not inserted into the rich text.
KVSTATUS KVSubformBody::AddSubformField(KVFormFieldBody *field) {
    if (field == nullptr)
        return KVReturnError(KVERR_NULL_POINTER_PARAMETER);
    if (!IsOpen())
        return KVReturnError(KVERR_NOTE_CLOSED);
    return KVAddFormFieldName(this, field);
}

// Searches the rich text and not "$Fields", so a name that is merely listed is not found. The
// field argument may be null when the caller only wants to know whether the field exists.
KVSTATUS KVSubformBody::GetSubformField(const KVString &name, KVFormField *field) {
    if (!IsOpen())
        return KVReturnError(KVERR_NOTE_CLOSED);
    if (name.IsNull() || name.GetByteLength() == 0)
        return KVReturnError(KVERR_NULL_STRING_PARAMETER);
    KVRichText body;
    KVSTATUS status = GetSubformBody(&body);
    if (status != KVNOERROR)
        return KVReturnError(status);
    KVFormFieldBody *found = nullptr;
    try {
        KVForEachFormField(body.GetRTContainer().GetRTBaseContainerBody(), [&](KVFormFieldBody *candidate) {
            // The walk goes on after a match, so the null test is what keeps the first of several
            // fields with the same name.
            if (found == nullptr && KVSameFieldName(candidate->GetName(), name))
                found = candidate;
        });
    } catch (KVSTATUS failure) {
        return KVReturnError(failure);
    }
    if (found == nullptr) {
        // The caller's handle is emptied so that it does not go on naming a field from an earlier
        // call.
        if (field != nullptr)
            *field = KVFormField();
        return KVWARN_NOT_FOUND;
    }
    if (field != nullptr)
        *field = KVFormField(found);
    return KVNOERROR;
}

KVSTATUS KVSubformBody::GetSubformBody(KVRichText *richText) {
    if (!IsOpen())
        return KVReturnError(KVERR_NOTE_CLOSED);
    return KVGetBodyItem(this, richText);
}

KVSTATUS KVSubformBody::GetEventFormula(KVFORMULAEVENT event, KVFormula *formula) const {
    if (formula == nullptr)
        return KVReturnError(KVERR_NULL_POINTER_PARAMETER);
    const SUBFORMQSEVENT slot = MapFormulaEventToSubformFormulaEvent(event);
    // SUBFORMQSEVENT_NONE is no slot and must be refused before it is used as an index.
    if (slot == SUBFORMQSEVENT_NONE)
        return KVReturnError(KVERR_UNSUPPORTED_EVENT);
    *formula = eventFormulas[slot];
    // The output has been assigned either way: with the warning the caller gets the null formula,
    // not its old one.
    return formula->IsNull() ? KVWARN_NOT_FOUND : KVNOERROR;
}

// Changes the slot in memory only; the item is written at the next Sync(). A null formula is
// accepted here.
KVSTATUS KVSubformBody::SetEventFormula(const KVFormula &formula, KVFORMULAEVENT event) {
    const SUBFORMQSEVENT slot = MapFormulaEventToSubformFormulaEvent(event);
    if (slot == SUBFORMQSEVENT_NONE)
        return KVReturnError(KVERR_UNSUPPORTED_EVENT);
    formulasMark = 1;
    eventFormulas[slot] = formula;
    return KVNOERROR;
}

// A subform's event slots are a form's: one table serves both.
SUBFORMQSEVENT KVSubformBody::MapFormulaEventToSubformFormulaEvent(KVFORMULAEVENT event) {
    const FORMQSEVENT slot = KVFormBody::MapFormulaEventToFormFormulaEvent(event);
    // The "none" value is translated by name, so the two constants need not be equal; the other
    // slots carry over as they are.
    return slot == FORMQSEVENT_NONE ? SUBFORMQSEVENT_NONE : slot;
}

KVString KVSubformBody::GetFormulaItemName(SUBFORMQSEVENT slot) {
    return KVFormBody::GetFormulaItemName(slot);
}

int KVSubformBody::GetFormulaItem(const char *name, uint32_t length, KVFormula *formula, int flag) const {
    KVAssert(name != nullptr && length != 0 && formula != nullptr, "name && length && formula", kSourceName,
             __LINE__);
    // The cast is needed because the shared reader takes a non-const note, while this member is
    // const.
    return KVReadFormulaItem(const_cast<KVSubformBody *>(this), name, length, formula, flag);
}

// Answers from memory, so a script that was set but not yet saved is returned. A null script is
// copied out too and reported as KVWARN_NOT_FOUND.
KVSTATUS KVSubformBody::GetOrielScript(KVOrielScript *out) const {
    if (out == nullptr)
        return KVReturnError(KVERR_NULL_POINTER_PARAMETER);
    *out = script;
    return script.IsNull() ? KVWARN_NOT_FOUND : KVNOERROR;
}

KVSTATUS KVSubformBody::SetOrielScript(const KVOrielScript &value) {
    script = value;
    scriptMark = 1;
    return KVNOERROR;
}

KVSTATUS KVSubformBody::GetGlobalOrielScript(KVOrielScript *out) const {
    if (out == nullptr)
        return KVReturnError(KVERR_NULL_POINTER_PARAMETER);
    *out = globalScript;
    // Unlike the form script, a null global script also answers KVNOERROR; callers have to test
    // the script itself.
    return KVNOERROR;
}

KVSTATUS KVSubformBody::SetGlobalOrielScript(const KVOrielScript &value) {
    globalScript = value;
    globalScriptMark = 1;
    return KVNOERROR;
}

KVSTATUS KVSubformBody::GetJavaScript(KVJavaScript *out) const {
    if (out == nullptr)
        return KVReturnError(KVERR_NULL_POINTER_PARAMETER);
    *out = javaScript;
    return javaScript.IsNull() ? KVWARN_NOT_FOUND : KVNOERROR;
}

// Copies the supported event into a fresh script and drops the rest. With text for events 3 and
// 14, event 14 is stored and the answer is KVWARN_UNSUPPORTED_EVENT, so that warning does not mean
// nothing was set. A null value gives no text for any event and so clears the stored script.
KVSTATUS KVSubformBody::SetJavaScript(const KVJavaScript &value) {
    KVJavaScript kept;
    KVSTATUS result = KVNOERROR;
    for (uint32_t event = 0; event <= 20; ++event) {
        const KVString text = value.IsNull() ? KVString() : value.GetScript(static_cast<KVJSEVENT>(event));
        if (text.IsNull() || text.GetByteLength() == 0)
            continue;
        if (event == kKeptEvent) {
            KVSTATUS status = kept.SetScript(text, kKeptEvent);
            // Returns before the member is assigned, so the previous script stays in force.
            if (status != KVNOERROR)
                return KVReturnError(status);
        } else {
            result = KVWARN_UNSUPPORTED_EVENT;
        }
    }
    // Replaces the whole script: an earlier text for event 14 is gone when the new value has none.
    javaScript = kept;
    javaScriptMark = 1;
    return result;
}

// A subform's new bar starts without the system actions a form's has.
KVSTATUS KVSubformBody::GetActions(KVActions *actions) {
    return KVGetDesignActions(this, actions, 0);
}

// Passed straight to the shared helper. No member or mark holds the actions, so Sync() has nothing
// to write for them.
KVSTATUS KVSubformBody::SetActions(const KVActions &actions) {
    return KVSetDesignActions(this, actions);
}

// Common path of the three dialog and visibility setters below: it marks the flags along with the
// change and reduces any nonzero value to 1, so 5 is stored as 1.
void KVSubformBody::SetLetter(void (KVDesignFlags::*setter)(int), int on) {
    MarkFlags();
    (GetDesignFlags().*setter)(on ? 1 : 0);
}

int KVSubformBody::GetHideFromR3Users() {
    return GetDesignFlags().GetHideSubformFromR3Users();
}
void KVSubformBody::SetHideFromR3Users(int on) {
    SetLetter(&KVDesignFlags::SetHideSubformFromR3Users, on);
}
int KVSubformBody::GetIncludeInSubformDialog() {
    return GetDesignFlags().GetIncludeInInsertSubformDialog();
}
void KVSubformBody::SetIncludeInSubformDialog(int on) {
    SetLetter(&KVDesignFlags::SetIncludeInInsertSubformDialog, on);
}
int KVSubformBody::GetIncludeInNewFormDialog() {
    return GetDesignFlags().GetIncludeSubformInNewFormDialog();
}
void KVSubformBody::SetIncludeInNewFormDialog(int on) {
    SetLetter(&KVDesignFlags::SetIncludeSubformInNewFormDialog, on);
}

// ---- The subform handle ----------------------------------------------------------------------

KVSubform &KVSubform::operator=(KVSubformBody *body) {
    TakeBody(body);
    return *this;
}

KVSubformBody *KVSubform::Unchecked() const {
    return static_cast<KVSubformBody *>(GetNoteBody());
}

KVSubformBody *KVSubform::Body() const {
    // The check must come before the cast in Unchecked(), which does not look at the body's class.
    // A failure is thrown, as a returned pointer could not carry the status.
    if (KVSTATUS status = Check())
        throw status;
    return Unchecked();
}

KVString KVSubform::GetName() const {
    return Body()->GetName();
}
KVString KVSubform::GetAlias() const {
    return Body()->GetAlias();
}
KV_FORWARD_STATUS(KVSubform, SetName(const KVString &name), SetName(name, 0))
KV_FORWARD_STATUS(KVSubform, SetAlias(const KVString &alias), SetAlias(alias, 0))
KV_FORWARD_VALUE(KVSubform, KVString, GetComment() const, GetComment(0))
KV_FORWARD_STATUS(KVSubform, SetComment(const KVString &comment), SetComment(comment, 0))
KV_FORWARD_VALUE(KVSubform, KVString, GetInheritsFromTemplateName() const, GetInheritsFromTemplateName(0))
KV_FORWARD_STATUS(KVSubform, SetInheritsFromTemplateName(const KVString &name),
                  SetInheritsFromTemplateName(name, 0))

// The design-note properties take a transfer argument; an int answer never
// carries a status, so the handle's failures are thrown.
#define KV_SUBFORM_BASE_FLAG(Property)                                                                       \
    int KVSubform::Get##Property() const {                                                                   \
        return Body()->Get##Property(0);                                                                     \
    }                                                                                                        \
    void KVSubform::Set##Property(int on) {                                                                  \
        Body()->Set##Property(on, 0);                                                                        \
    }
KV_SUBFORM_BASE_FLAG(AllowDesignRefreshToModify)
KV_SUBFORM_BASE_FLAG(PropagateAllowDesignChange)
KV_SUBFORM_BASE_FLAG(HideFromBrowsers)
KV_SUBFORM_BASE_FLAG(HideFromClients)
KV_FORWARD_FLAG(KVSubform, HideFromR3Users)
KV_FORWARD_FLAG(KVSubform, IncludeInSubformDialog)
KV_FORWARD_FLAG(KVSubform, IncludeInNewFormDialog)
KV_FORWARD_STATUS(KVSubform, GetSubformBody(KVRichText *richText) const, GetSubformBody(richText))
KV_FORWARD_STATUS(KVSubform, GetSubformField(const KVString &name, KVFormField *field) const,
                  GetSubformField(name, field))
KV_FORWARD_STATUS(KVSubform, GetEventFormula(KVFORMULAEVENT event, KVFormula *formula) const,
                  GetEventFormula(event, formula))
KV_FORWARD_STATUS(KVSubform, SetEventFormula(const KVFormula &formula, KVFORMULAEVENT event),
                  SetEventFormula(formula, event))
KV_FORWARD_OUT(KVSubform, OrielScript, KVOrielScript)
KV_FORWARD_OUT(KVSubform, GlobalOrielScript, KVOrielScript)
KV_FORWARD_OUT(KVSubform, JavaScript, KVJavaScript)
KV_FORWARD_STATUS(KVSubform, GetActions(KVActions *actions) const, GetActions(actions))
KV_FORWARD_STATUS(KVSubform, SetActions(const KVActions &actions), SetActions(actions))

// ---- Database ---------------------------------------------------------------------------------

KV_DATABASE_DESIGN_KIND(SubformExists, GetSubform, DeleteSubform, KVSubform, KVNOTETYPE_SUBFORM)

KVSTATUS KVDatabaseBody::CreateSubform(const KVString &name, KVSubform *subform) {
    // Emptied before any check, so that a failed call does not leave an earlier subform in the
    // caller's handle. The cast selects the assignment that takes a body.
    if (subform != nullptr)
        *subform = static_cast<KVSubformBody *>(nullptr);
    if (!IsOpen())
        return KVReturnError(KVERR_DATABASE_CLOSED);
    // An empty name is refused like a null one, before a note is made.
    if (name.IsNull() || name.GetByteLength() == 0)
        return KVReturnError(KVERR_INVALID_PARAMETER);
    return KVCreateFormNote<KVSubformBody>(this, name, subform);
}

KVSTATUS KVDatabaseBody::CreateSubform(KVSubform &source, KVSubform *subform) {
    return KVCopyDesignNote<KVSubformBody>(this, KVCLASSID_SubformBody, source, subform);
}

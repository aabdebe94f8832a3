// The form handle: type checks and forwarding to the form body.
#include "kvapi/design/forms/kvform.h"

#include "folio/vdb.h"
#include "kvapi/database/kvdb.h"
#include "kvapi/design/forms/kvformfw.h"
#include "kvapi/foundation/kvcommon.h"

// Gives callers a form handle whose calls run on the form body, and lets a database create forms
// and find its default one. Body is the gate: it runs the handle's checks and throws their
// failure, so a call through it meets an open body. The macro lines expand to the forwarding
// methods. The database methods work the other way round: they test the database and the arguments
// first, then obtain a body or a note ID and put it into the caller's handle.
KVFormBody *KVForm::Body() const {
    if (KVSTATUS status = Check())
        throw status;
    return Unchecked();
}

// The two macros differ in how a failed check reaches the caller: a method returning KVSTATUS
// reports it as its result, while one returning a value has no room for it and throws. A new
// property must use the one that fits its return type.
#define KV_FORM_STATUS(Signature, call) KV_FORWARD_STATUS(KVForm, Signature, call)
#define KV_FORM_VALUE(Type, Signature, call) KV_FORWARD_VALUE(KVForm, Type, Signature, call)

// The const qualifier is part of the signature argument, so each line has to match the declaration
// in the class.
KV_FORM_VALUE(KVString, GetName() const, GetName())
KV_FORM_STATUS(SetName(const KVString &name), SetName(name))
KV_FORM_VALUE(KVString, GetAlias() const, GetAlias())
KV_FORM_STATUS(SetAlias(const KVString &alias), SetAlias(alias))
KV_FORM_VALUE(KVString, GetComment() const, GetComment())
KV_FORM_STATUS(SetComment(const KVString &comment), SetComment(comment))
KV_FORM_VALUE(KVString, GetInheritsFromTemplateName() const, GetInheritsFromTemplateName())
KV_FORM_STATUS(SetInheritsFromTemplateName(const KVString &name), SetInheritsFromTemplateName(name))

#define KV_FORM_OUT_PROPERTY(Property, Type) KV_FORWARD_OUT(KVForm, Property, Type)
KV_FORM_OUT_PROPERTY(HelpRequestFormula, KVFormula)
KV_FORM_OUT_PROPERTY(HTMLAttributesFormula, KVFormula)
KV_FORM_OUT_PROPERTY(HTMLHeadContentFormula, KVFormula)
KV_FORM_OUT_PROPERTY(TargetFrameFormula, KVFormula)
KV_FORM_OUT_PROPERTY(WebQueryOpenFormula, KVFormula)
KV_FORM_OUT_PROPERTY(WebQuerySaveFormula, KVFormula)
KV_FORM_OUT_PROPERTY(WindowTitleFormula, KVFormula)
KV_FORM_OUT_PROPERTY(JavaScript, KVJavaScript)
KV_FORM_OUT_PROPERTY(GlobalOrielScript, KVOrielScript)
KV_FORM_OUT_PROPERTY(OrielScript, KVOrielScript)
KV_FORM_STATUS(GetEventFormula(KVFORMULAEVENT event, KVFormula *formula) const,
               GetEventFormula(event, formula))
KV_FORM_STATUS(SetEventFormula(const KVFormula &formula, KVFORMULAEVENT event),
               SetEventFormula(formula, event))

#define KV_FORM_OPTION(Property, Type)                                                                       \
    KV_FORM_VALUE(Type, Get##Property() const, Get##Property())                                              \
    KV_FORM_STATUS(Set##Property(Type value), Set##Property(value))
KV_FORM_OPTION(IncludeInMenuOption, KVINCLUDEINMENUOPTION)
KV_FORM_OPTION(FormType, KVFORMTYPE)
KV_FORM_OPTION(VersioningOption, KVVERSIONINGOPTION)
KV_FORM_OPTION(ContextPaneOption, KVCONTEXTPANEOPTION)
KV_FORM_OPTION(InheritDocumentOption, KVINHERITDOCOPTION)
KV_FORM_OPTION(AutoLaunchObjectType, KVAUTOLAUNCHOBJECTTYPE)
KV_FORM_OPTION(CreateObjectInFieldOption, KVCREATEOBJECTINFIELDOPTION)
KV_FORM_OPTION(LaunchObjectWhenFlags, unsigned long)
KV_FORM_OPTION(HideDocumentWhenFlags, unsigned long)

#define KV_FORM_FLAG(Property) KV_FORWARD_FLAG(KVForm, Property)
KV_FORM_FLAG(IncludeInSearchBuilder)
KV_FORM_FLAG(IsAnonymousForm)
KV_FORM_FLAG(MergeReplicationConflicts)
KV_FORM_FLAG(CreateVersionsAutomatically)
KV_FORM_FLAG(RefreshFieldsAutomatically)
KV_FORM_FLAG(DisableFieldExchange)
KV_FORM_FLAG(EditOnOpen)
KV_FORM_FLAG(GenerateHTMLForAllFields)
KV_FORM_FLAG(InheritFormulaValues)
KV_FORM_FLAG(IsDefaultForm)
KV_FORM_FLAG(ShowMailSendOnClose)
KV_FORM_FLAG(StoreFormInDocument)
KV_FORM_FLAG(TreatContentsAsHTML)
KV_FORM_FLAG(AllowDesignRefreshToModify)
KV_FORM_FLAG(HideFromBrowsers)
KV_FORM_FLAG(HideFromClients)
KV_FORM_FLAG(HideFromR4Clients)
KV_FORM_FLAG(PropagateAllowDesignChange)
KV_FORM_FLAG(LaunchOLEObjectInPlace)
KV_FORM_FLAG(PresentDocumentAsDialog)
KV_FORM_FLAG(DoNotTileBackgroundGraphic)
KV_FORM_FLAG(HideBackgroundGraphicInDesignMode)
KV_FORM_FLAG(HideBackgroundGraphicIn16ColorMode)
KV_FORM_FLAG(UserCanOverrideBackground)
KV_FORM_FLAG(AllowAllAuthors)
KV_FORM_FLAG(AllowAllReaders)
KV_FORM_FLAG(AllowPublicAccessUsers)
KV_FORM_FLAG(DisablePrintingAndCopying)

#define KV_FORM_TEXT(Property) KV_FORWARD_TEXT(KVForm, Property)
KV_FORM_TEXT(Frame)
KV_FORM_TEXT(Frameset)
KV_FORM_TEXT(InheritDocumentFieldName)
KV_FORM_TEXT(CreateObjectInFieldName)

#define KV_FORM_COLOR(Property) KV_FORWARD_COLOR(KVForm, Property)
KV_FORM_COLOR(ActiveLinkColor)
KV_FORM_COLOR(UnvisitedLinkColor)
KV_FORM_COLOR(VisitedLinkColor)
KV_FORM_VALUE(KVColor, GetBackgroundColor() const, GetBackgroundColor())
KV_FORM_STATUS(SetBackgroundColor(KVColor color), SetBackgroundColor(color))

KV_FORM_STATUS(GetBackgroundGraphic(KVGraphic *graphic) const, GetBackgroundGraphic(graphic))
KV_FORM_STATUS(SetBackgroundGraphic(const KVGraphic &graphic), SetBackgroundGraphic(graphic))
KV_FORM_STATUS(RemoveBackgroundGraphic(), RemoveBackgroundGraphic())
KV_FORM_STATUS(GetActions(KVActions *actions) const, GetActions(actions))
KV_FORM_STATUS(SetActions(const KVActions &actions), SetActions(actions))

KV_FORM_VALUE(KVText, GetAuthors() const, GetAuthors())
KV_FORM_STATUS(SetAuthors(const KVText &authors), SetAuthors(authors))
KV_FORM_VALUE(KVText, GetReaders() const, GetReaders())
KV_FORM_STATUS(SetReaders(const KVText &readers), SetReaders(readers))
KV_FORM_VALUE(KVText, GetDefaultEncryptionKeys() const, GetDefaultEncryptionKeys())
void KVForm::SetDefaultEncryptionKeys(const KVText &keys) {
    // A void method has no status to return, so a failed check leaves Body as an exception.
    Body()->SetDefaultEncryptionKeys(keys);
}

KV_FORM_STATUS(GetFormBody(KVRichText *richText) const, GetFormBody(richText))
KV_FORM_STATUS(GetFormField(const KVString &name, KVFormField *field) const, GetFormField(name, field))
KV_FORM_STATUS(GetFormFields(KVFormFieldArray *fields, KVRTTYPE type) const, GetFormFields(fields, type))
KV_FORM_VALUE(int, HasFormField(const KVString &name) const, HasFormField(name))

// ---- Database ---------------------------------------------------------------------------------

KV_DATABASE_DESIGN_KIND(FormExists, GetFormXYZ, DeleteFormXYZ, KVForm, KVNOTETYPE_FORM)

KVSTATUS KVDatabaseBody::CreateForm(const KVString &name, KVForm *form) {
    // The database is tested before the arguments, so a closed one is reported even when the name
    // or the handle is null too.
    if (!IsOpen())
        return KVReturnError(KVERR_DATABASE_CLOSED);
    if (name.IsNull())
        return KVReturnError(KVERR_NULL_STRING_PARAMETER);
    if (form == nullptr)
        return KVReturnError(KVERR_NULL_POINTER_PARAMETER);
    // Filled in by the call below and given to the handle only after success; on failure the
    // caller's handle keeps what it held.
    KVFormBody *body = nullptr;
    if (KVSTATUS status = KVNewFormNoteBody(this, name, &body))
        return status;
    *form = body;
    return KVNOERROR;
}

KVSTATUS KVDatabaseBody::CreateForm(KVForm &source, KVForm *form) {
    // No argument is tested here; the status of CreateNote is passed on as it is.
    return CreateNote(source, form);
}

KVSTATUS KVDatabaseBody::GetDefaultForm(KVForm *form) {
    if (!IsOpen())
        return KVReturnError(KVERR_DATABASE_CLOSED);
    if (form == nullptr)
        return KVReturnError(KVERR_NULL_POINTER_PARAMETER);
    // A handle that reports the general note class is accepted beside a form handle; one of
    // another class is refused before the database is asked.
    if (form->GetClassID() != KVCLASSID_Form && form->GetClassID() != KVCLASSID_Note)
        return KVReturnError(KVERR_NOTE_MISMATCH);
    NOTEID id = 0;
    const STATUS error = VDBDbGetSpecialNoteID(GetDbHandle(), KVNOTECLASS_FORM | KVNOTECLASS_DEFAULT, &id);
    // Only the low 14 bits are compared, as the two high bits of the word are not part of the
    // code: 0x4242 and 0x0242 both match. This outcome is an ordinary answer, so the warning is
    // returned directly instead of through KVReturnError.
    if ((error & 0x3FFF) == 0x242)
        return KVWARN_NOT_FOUND;
    if (error != NOERROR)
        return KVReturnError(KVMakeKVSTATUS(error));
    // The handle receives the database and the note ID, not a body; id is valid here since both
    // error branches have returned.
    form->Assign(this, id);
    return KVNOERROR;
}

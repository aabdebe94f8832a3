// The form handle: type checks and forwarding to the form body.
#include "kvapi/design/kvform.h"

#include "kvapi/foundation/kvcommon.h"

// The cast names the KVNote overload of ValidateNoteType, the one that looks at both the handle's
// class and its body. If it throws, the KVNote base is already built, so the language runs the
// base's destructor, but not KVForm's own.
KVForm::KVForm(const KVForm &other) : KVNote(other) {
    ValidateNoteType(static_cast<const KVNote &>(other));
}

// Turns a general note handle into a form handle. A handle of class KVCLASSID_Note is accepted
// when its body is a form body or when it has no body; in the second case nothing here has yet
// looked at what kind of note it names.
KVForm::KVForm(const KVNote &other) : KVNote(other) {
    ValidateNoteType(other);
}

// Names a note by database and ID. The check here goes by note type, not by body class, so it is a
// different test from the one the two copying constructors use.
KVForm::KVForm(KVDatabaseBody *db, unsigned long noteID) {
    Assign(db, static_cast<uint32_t>(noteID));
    // Without a database the type check is skipped, so a null db does not raise
    // KVERR_NOTE_MISMATCH here.
    if (db != nullptr)
        ValidateNoteType(GetNoteType());
}

// Returns the handle as a KVForm, so a chain such as a = b = c keeps the form type.
KVForm &KVForm::operator=(const KVForm &other) {
    KVNote::operator=(other);
    return *this;
}

KVForm &KVForm::operator=(const KVNote &other) {
    KVNote::operator=(other);
    return *this;
}

KVForm &KVForm::operator=(KVFormBody *body) {
    // The check stands before the assignment, so a body of another class throws while the handle
    // still holds what it had. Null passes and is handed on to KVNote. The class ID must match
    // exactly: a body class derived from the form body with an ID of its own would be refused.
    if (body != nullptr && body->GetClassID() != KVCLASSID_FormBody)
        throw KVSTATUS(KVERR_NOTE_MISMATCH);
    KVNote::operator=(body);
    return *this;
}

// Checks in two stages: first the class of the handle, then the class of its body. A handle of
// some other design class is refused at the first stage even when it has no body.
void KVForm::ValidateNoteType(const KVNote &note) {
    const KVCLASSID classID = note.GetClassID();
    if (classID != KVCLASSID_Form && classID != KVCLASSID_Note)
        throw KVSTATUS(KVERR_NOTE_MISMATCH);
    // The pointer argument selects the body overload, which lets null through. A handle without a
    // body is therefore judged by its own class alone.
    ValidateNoteType(note.GetNoteBody());
}

// Keeps the rule the forwarding members depend on: a body behind a form handle is a form body,
// since they call form body members on it. A general note body is refused here even if the note it
// holds is a form.
void KVForm::ValidateNoteType(const KVNoteBody *body) {
    if (body != nullptr && body->GetClassID() != KVCLASSID_FormBody)
        throw KVSTATUS(KVERR_NOTE_MISMATCH);
}

// Masking drops the other bits before the comparison, so extra bits do no harm, while a type with
// just one of the two form bits leaves an incomplete mask and throws.
void KVForm::ValidateNoteType(uint32_t noteType) {
    // Both bits, not equality: default forms and any odd design type pass.
    if ((noteType & KVNOTETYPE_FORM) != KVNOTETYPE_FORM)
        throw KVSTATUS(KVERR_NOTE_MISMATCH);
}

// Tells apart two reasons for having no usable body. A null handle with note class 0 was given no
// note and answers KVERR_OBJECT_NOT_INITIALIZED; one with a note class but no body answers
// KVERR_NOTE_CLOSED. The order matters: with the body test first, a handle without a note would
// also be reported as closed.
KVSTATUS KVForm::Check() const {
    if (GetNoteClass() == 0 && IsNull())
        return KVERR_OBJECT_NOT_INITIALIZED;
    if (GetNoteBody() == nullptr)
        return KVERR_NOTE_CLOSED;
    return KVNOERROR;
}

// The throwing counterpart of the status path: the same Check, with its failure thrown as a
// KVSTATUS. Past the check the body is not null, so callers use the result without testing it.
KVFormBody *KVForm::Body() const {
    if (KVSTATUS status = Check())
        throw status;
    return GetFormBodyObject();
}

// A member that returns a status answers the handle's failure through
// KVReturnError; one that returns a value or nothing throws it.
#define KV_FORM_STATUS(Signature, call)                                                                      \
    KVSTATUS KVForm::Signature {                                                                             \
        if (KVSTATUS status = Check())                                                                       \
            return KVReturnError(status);                                                                    \
        return GetFormBodyObject()->call;                                                                    \
    }
// Signature and call are pasted as written, so the argument names in call must be those declared
// in Signature. Commas inside the parentheses do not split a macro argument. The handle is checked
// anew on each call.
#define KV_FORM_VALUE(Type, Signature, call)                                                                 \
    Type KVForm::Signature {                                                                                 \
        return Body()->call;                                                                                 \
    }

// On a closed note this getter throws KVERR_NOTE_CLOSED, while SetName below it returns that
// status through KVReturnError. Many names further down are glued together by the macros:
// KV_FORM_TEXT(Frame) defines GetFrame and SetFrame, so a text search for the full name of such a
// member does not find its definition here.
KV_FORM_VALUE(KVString, GetName() const, GetName())
KV_FORM_STATUS(SetName(const KVString &name), SetName(name))
KV_FORM_VALUE(KVString, GetAlias() const, GetAlias())
KV_FORM_STATUS(SetAlias(const KVString &alias), SetAlias(alias))
KV_FORM_VALUE(KVString, GetComment() const, GetComment())
KV_FORM_STATUS(SetComment(const KVString &comment), SetComment(comment))
KV_FORM_VALUE(KVString, GetInheritsFromTemplateName() const, GetInheritsFromTemplateName())
KV_FORM_STATUS(SetInheritsFromTemplateName(const KVString &name), SetInheritsFromTemplateName(name))

#define KV_FORM_OUT_PROPERTY(Property, Type)                                                                 \
    KV_FORM_STATUS(Get##Property(Type *out) const, Get##Property(out))                                       \
    KV_FORM_STATUS(Set##Property(const Type &value), Set##Property(value))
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

#define KV_FORM_FLAG(Property)                                                                               \
    KV_FORM_VALUE(int, Get##Property() const, Get##Property())                                               \
    void KVForm::Set##Property(int on) {                                                                     \
        Body()->Set##Property(on);                                                                           \
    }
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

#define KV_FORM_TEXT(Property)                                                                               \
    KV_FORM_VALUE(KVString, Get##Property() const, Get##Property())                                          \
    KV_FORM_STATUS(Set##Property(const KVString &value), Set##Property(value))
KV_FORM_TEXT(Frame)
KV_FORM_TEXT(Frameset)
KV_FORM_TEXT(InheritDocumentFieldName)
KV_FORM_TEXT(CreateObjectInFieldName)

#define KV_FORM_COLOR(Property)                                                                              \
    KV_FORM_VALUE(KVColor, Get##Property() const, Get##Property())                                           \
    KV_FORM_STATUS(Set##Property(const KVColor &color), Set##Property(color))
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
    // There is no status to return, so a handle failure leaves as an exception from Body(), unlike
    // in SetAuthors and SetReaders.
    Body()->SetDefaultEncryptionKeys(keys);
}

// This GetFormBody fills a rich text; the C++ body object comes from GetFormBodyObject. Out
// pointers here are passed on unexamined, so the answer to a null one is the form body's.
KV_FORM_STATUS(GetFormBody(KVRichText *richText) const, GetFormBody(richText))
KV_FORM_STATUS(GetFormField(const KVString &name, KVFormField *field) const, GetFormField(name, field))
KV_FORM_STATUS(GetFormFields(KVFormFieldArray *fields, KVRTTYPE type) const, GetFormFields(fields, type))
KV_FORM_VALUE(int, HasFormField(const KVString &name) const, HasFormField(name))

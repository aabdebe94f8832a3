// KVForm: the handle of a form design note. It checks that the note is a
// form and forwards every property and field operation to the form body
// (kvformb.h); it holds no form data of its own.
//
// A handle that names no note answers KVERR_OBJECT_NOT_INITIALIZED, one
// whose note is not open KVERR_NOTE_CLOSED: members that return a status
// answer these through KVReturnError, the others throw them.
//
// Saving a form, like every design note, signs it with the process's ID
// file: the ini must name one (KeyFileName, with KeyFilePasswordFile for its
// password), else Save fails with "No ID file is configured (KeyFileName)".
// A certifier makes one (KVFolioSession::CreateCertifier, then
// KVCertifier::RegisterUser); the README's set-up shows the few lines.
//
// Thread rule: a form belongs to one session's thread.
#ifndef KVFORM_H
#define KVFORM_H

#include "kvapi/design/forms/kvformb.h"
#include "kvapi/notes/kvnotea.h"

class KVForm : public KVFormNoteHandle<KVCLASSID_Form, KVCLASSID_FormBody, KVNOTETYPE_FORM> {
public:
    KVForm() = default;
    // Throw KVERR_NOTE_MISMATCH when the source is not a form.
    KVForm(const KVForm &other) : KVFormNoteHandle(other) {}
    KVForm(const KVNote &other) : KVFormNoteHandle(other) {}
    KVForm(KVDatabaseBody *db, unsigned long noteID) : KVFormNoteHandle(db, noteID) {}
    ~KVForm() override = default;
    KVForm &operator=(const KVForm &other) {
        KVNote::operator=(other);
        return *this;
    }
    KVForm &operator=(const KVNote &other) {
        KVNote::operator=(other);
        return *this;
    }
    // Only a form body exactly (a page's is refused); null empties the handle.
    KVForm &operator=(KVFormBody *body) {
        TakeBody(body);
        return *this;
    }

    // Null while the note is not open.
    KVFormBody *GetFormBodyObject() const { return static_cast<KVFormBody *>(GetNoteBody()); }

    KVString GetName() const;
    KVSTATUS SetName(const KVString &name);
    KVString GetAlias() const;
    KVSTATUS SetAlias(const KVString &alias);
    KVString GetComment() const;
    KVSTATUS SetComment(const KVString &comment);
    KVString GetInheritsFromTemplateName() const;
    KVSTATUS SetInheritsFromTemplateName(const KVString &name);

    KVSTATUS GetHelpRequestFormula(KVFormula *formula) const;
    KVSTATUS SetHelpRequestFormula(const KVFormula &formula);
    KVSTATUS GetHTMLAttributesFormula(KVFormula *formula) const;
    KVSTATUS SetHTMLAttributesFormula(const KVFormula &formula);
    KVSTATUS GetHTMLHeadContentFormula(KVFormula *formula) const;
    KVSTATUS SetHTMLHeadContentFormula(const KVFormula &formula);
    KVSTATUS GetTargetFrameFormula(KVFormula *formula) const;
    KVSTATUS SetTargetFrameFormula(const KVFormula &formula);
    KVSTATUS GetWebQueryOpenFormula(KVFormula *formula) const;
    KVSTATUS SetWebQueryOpenFormula(const KVFormula &formula);
    KVSTATUS GetWebQuerySaveFormula(KVFormula *formula) const;
    KVSTATUS SetWebQuerySaveFormula(const KVFormula &formula);
    KVSTATUS GetWindowTitleFormula(KVFormula *formula) const;
    KVSTATUS SetWindowTitleFormula(const KVFormula &formula);
    KVSTATUS GetEventFormula(KVFORMULAEVENT event, KVFormula *formula) const;
    KVSTATUS SetEventFormula(const KVFormula &formula, KVFORMULAEVENT event);
    KVSTATUS GetJavaScript(KVJavaScript *script) const;
    KVSTATUS SetJavaScript(const KVJavaScript &script);
    KVSTATUS GetGlobalOrielScript(KVOrielScript *script) const;
    KVSTATUS SetGlobalOrielScript(const KVOrielScript &script);
    KVSTATUS GetOrielScript(KVOrielScript *script) const;
    KVSTATUS SetOrielScript(const KVOrielScript &script);

    KVINCLUDEINMENUOPTION GetIncludeInMenuOption() const;
    KVSTATUS SetIncludeInMenuOption(KVINCLUDEINMENUOPTION option);
    KVFORMTYPE GetFormType() const;
    KVSTATUS SetFormType(KVFORMTYPE type);
    KVVERSIONINGOPTION GetVersioningOption() const;
    KVSTATUS SetVersioningOption(KVVERSIONINGOPTION option);
    KVCONTEXTPANEOPTION GetContextPaneOption() const;
    KVSTATUS SetContextPaneOption(KVCONTEXTPANEOPTION option);
    KVINHERITDOCOPTION GetInheritDocumentOption() const;
    KVSTATUS SetInheritDocumentOption(KVINHERITDOCOPTION option);
    KVAUTOLAUNCHOBJECTTYPE GetAutoLaunchObjectType() const;
    KVSTATUS SetAutoLaunchObjectType(KVAUTOLAUNCHOBJECTTYPE type);
    KVCREATEOBJECTINFIELDOPTION GetCreateObjectInFieldOption() const;
    KVSTATUS SetCreateObjectInFieldOption(KVCREATEOBJECTINFIELDOPTION option);
    unsigned long GetLaunchObjectWhenFlags() const;
    KVSTATUS SetLaunchObjectWhenFlags(unsigned long flags);
    unsigned long GetHideDocumentWhenFlags() const;
    KVSTATUS SetHideDocumentWhenFlags(unsigned long flags);

    int GetIncludeInSearchBuilder() const;
    void SetIncludeInSearchBuilder(int on);
    int GetIsAnonymousForm() const;
    void SetIsAnonymousForm(int on);
    int GetMergeReplicationConflicts() const;
    void SetMergeReplicationConflicts(int on);
    int GetCreateVersionsAutomatically() const;
    void SetCreateVersionsAutomatically(int on);
    int GetRefreshFieldsAutomatically() const;
    void SetRefreshFieldsAutomatically(int on);
    int GetDisableFieldExchange() const;
    void SetDisableFieldExchange(int on);
    int GetEditOnOpen() const;
    void SetEditOnOpen(int on);
    int GetGenerateHTMLForAllFields() const;
    void SetGenerateHTMLForAllFields(int on);
    int GetInheritFormulaValues() const;
    void SetInheritFormulaValues(int on);
    int GetIsDefaultForm() const;
    void SetIsDefaultForm(int on);
    int GetShowMailSendOnClose() const;
    void SetShowMailSendOnClose(int on);
    int GetStoreFormInDocument() const;
    void SetStoreFormInDocument(int on);
    int GetTreatContentsAsHTML() const;
    void SetTreatContentsAsHTML(int on);
    int GetAllowDesignRefreshToModify() const;
    void SetAllowDesignRefreshToModify(int on);
    int GetHideFromBrowsers() const;
    void SetHideFromBrowsers(int on);
    int GetHideFromClients() const;
    void SetHideFromClients(int on);
    int GetHideFromR4Clients() const;
    void SetHideFromR4Clients(int on);
    int GetPropagateAllowDesignChange() const;
    void SetPropagateAllowDesignChange(int on);
    int GetLaunchOLEObjectInPlace() const;
    void SetLaunchOLEObjectInPlace(int on);
    int GetPresentDocumentAsDialog() const;
    void SetPresentDocumentAsDialog(int on);
    int GetDoNotTileBackgroundGraphic() const;
    void SetDoNotTileBackgroundGraphic(int value);
    int GetHideBackgroundGraphicInDesignMode() const;
    void SetHideBackgroundGraphicInDesignMode(int on);
    int GetHideBackgroundGraphicIn16ColorMode() const;
    void SetHideBackgroundGraphicIn16ColorMode(int on);
    int GetUserCanOverrideBackground() const;
    void SetUserCanOverrideBackground(int on);
    int GetAllowAllAuthors() const;
    void SetAllowAllAuthors(int on);
    int GetAllowAllReaders() const;
    void SetAllowAllReaders(int on);
    int GetAllowPublicAccessUsers() const;
    void SetAllowPublicAccessUsers(int on);
    int GetDisablePrintingAndCopying() const;
    void SetDisablePrintingAndCopying(int on);

    KVString GetFrame() const;
    KVSTATUS SetFrame(const KVString &name);
    KVString GetFrameset() const;
    KVSTATUS SetFrameset(const KVString &name);
    KVString GetInheritDocumentFieldName() const;
    KVSTATUS SetInheritDocumentFieldName(const KVString &name);
    KVString GetCreateObjectInFieldName() const;
    KVSTATUS SetCreateObjectInFieldName(const KVString &name);

    KVColor GetActiveLinkColor() const;
    KVSTATUS SetActiveLinkColor(const KVColor &color);
    KVColor GetUnvisitedLinkColor() const;
    KVSTATUS SetUnvisitedLinkColor(const KVColor &color);
    KVColor GetVisitedLinkColor() const;
    KVSTATUS SetVisitedLinkColor(const KVColor &color);
    KVColor GetBackgroundColor() const;
    KVSTATUS SetBackgroundColor(KVColor color);

    KVSTATUS GetBackgroundGraphic(KVGraphic *graphic) const;
    KVSTATUS SetBackgroundGraphic(const KVGraphic &graphic);
    KVSTATUS RemoveBackgroundGraphic();
    KVSTATUS GetActions(KVActions *actions) const;
    KVSTATUS SetActions(const KVActions &actions);

    KVText GetAuthors() const;
    KVSTATUS SetAuthors(const KVText &authors);
    KVText GetReaders() const;
    KVSTATUS SetReaders(const KVText &readers);
    KVText GetDefaultEncryptionKeys() const;
    void SetDefaultEncryptionKeys(const KVText &keys);

    KVSTATUS GetFormBody(KVRichText *richText) const;
    KVSTATUS GetFormField(const KVString &name, KVFormField *field) const;
    KVSTATUS GetFormFields(KVFormFieldArray *fields, KVRTTYPE type) const;
    int HasFormField(const KVString &name) const;

private:
    // The open body; the checks' failure is thrown.
    KVFormBody *Body() const;
    KVFormBody *Unchecked() const { return GetFormBodyObject(); }
};

// A note array whose elements are forms (KVDatabase::GetForms).
class KVFormArray : public KVDesignNoteArray<KVForm, KVCLASSID_FormArray> {};

#endif

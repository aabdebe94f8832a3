// The document record of a form's "$Info" item and the auto-launch record
// of its "$AUTOLAUNCH" item, read from and written to a note: each item is
// a composite value holding the one record, then the name its length field
// counts. Subforms and shared fields write their "$Info" the same way.
//
// Thread rule: used on the thread of the note body's session.
#ifndef KVFORMB_H
#define KVFORMB_H

#include <string>
#include <unordered_map>
#include <vector>

#include "folio/cddesign.h"
#include "kvapi/design/flags/desflags.h"
#include "kvapi/design/flags/webflags.h"
#include "kvapi/design/scripts/kvjscrs.h"
#include "kvapi/design/scripts/kvoscript.h"
#include "kvapi/foundation/formula.h"
#include "kvapi/foundation/kverrors.h"
#include "kvapi/foundation/kvstring.h"
#include "kvapi/foundation/kvtext.h"
#include "kvapi/foundation/objlist.h"
#include "kvapi/notes/kvnote.h"
#include "kvapi/richtext/format/color.h"
#include "kvapi/richtext/model/kvrttype.h"
#include "kvapi/richtext/objects/kvgrphic.h"

class KVNoteBody;
class KVActions;
class KVFormField;
class KVFormFieldArray;
class KVFormFieldBody;
class KVRichText;

// Reads "$Info" into the host record and the inherit field name (read only
// when Flags2 bit 0x0001 is set; else left empty). A colour value whose
// components are all 0 is filled in from BackgroundColorIndex, else from
// OldBackgroundColor. KVERR_NOT_FOUND without the item; KVERR_INVALID_RICHTEXT
// when its first record is not a document record or its lengths do not fit.
KVSTATUS KVReadDocumentRecord(KVNoteBody *note, CDDOCUMENT *record, KVString *inheritFieldName);
// Writes "$Info" (sign flag, replacing): the record with its lengths set
// from the name, then the name. A name that would pass the record's
// one-byte length answers KVERR_STRING_TOO_LONG and writes nothing.
KVSTATUS KVWriteDocumentRecord(KVNoteBody *note, const CDDOCUMENT &record, const KVString &inheritFieldName);
// The same for "$AUTOLAUNCH"; the field name is read only when
// CreateObjectInFieldOption has bit 0x4.
KVSTATUS KVReadAutoLaunchRecord(KVNoteBody *note, CDAUTOLAUNCH *record, KVString *fieldName);
KVSTATUS KVWriteAutoLaunchRecord(KVNoteBody *note, const CDAUTOLAUNCH &record, const KVString &fieldName);

// ---- Form options ----------------------------------------------------------------------------

// How a form is used ("$Info" Flags1 0x0008 and 0x0004).
enum KVFORMTYPE : uint32_t {
    KVFORMTYPE_DOCUMENT = 0,
    KVFORMTYPE_RESPONSE = 1,
    KVFORMTYPE_RESPONSE_TO_RESPONSE = 2,
};
// Where the form is offered (design letters "C" and "H").
enum KVINCLUDEINMENUOPTION : uint32_t {
    KVINCLUDEINMENU_CREATE = 0,
    KVINCLUDEINMENU_CREATE_OTHER = 1,
    KVINCLUDEINMENU_NONE = 2,
};
// Versions of edited documents (the value is the flag bit it stands for).
enum KVVERSIONINGOPTION : uint32_t {
    KVVERSIONING_NONE = 0,
    KVVERSIONING_NEW_AS_SIBLINGS = 0x80,
    KVVERSIONING_PRIOR_AS_RESPONSES = 0x4000,
    KVVERSIONING_NEW_AS_RESPONSES = 0x8000,
};
enum KVCONTEXTPANEOPTION : uint32_t {
    KVCONTEXTPANE_NONE = 0,
    KVCONTEXTPANE_DOCLINK = 1,
    KVCONTEXTPANE_PARENT = 2,
};
// How a new document takes in the document selected when it was made.
enum KVINHERITDOCOPTION : uint32_t {
    KVINHERITDOC_NONE = 0,
    KVINHERITDOC_RICHTEXT = 1,
    KVINHERITDOC_LINK = 2,
    KVINHERITDOC_ATTACHMENT = 3,
};
enum KVAUTOLAUNCHOBJECTTYPE : uint32_t {
    KVAUTOLAUNCH_NONE = 0,
    KVAUTOLAUNCH_OLE_CLASS = 1,
    KVAUTOLAUNCH_FIRST_OLE = 2,
    KVAUTOLAUNCH_FIRST_ATTACHMENT = 4,
    KVAUTOLAUNCH_FIRST_DOCLINK = 8,
    KVAUTOLAUNCH_URL = 16,
};
enum KVCREATEOBJECTINFIELDOPTION : uint32_t {
    KVCREATEOBJECTINFIELD_FIRST = 1,
    KVCREATEOBJECTINFIELD_NONE = 2,
    KVCREATEOBJECTINFIELD_NAMED = 4,
};
typedef uint32_t KVFORMULAEVENT;
// The eight stored event slots of a form; 9 is an event without a slot.
typedef uint32_t FORMQSEVENT;
constexpr FORMQSEVENT FORMQSEVENT_NONE = 9;

// The handle base of the design kinds kept in form-class notes (forms,
// pages, subforms): the type checks and the test before every forwarded
// operation. handleClass and bodyClass are the class IDs the checks accept,
// noteType the bits every stored note of the kind carries.
template <KVCLASSID handleClass, KVCLASSID bodyClass, uint32_t noteType>
class KVFormNoteHandle : public KVNote {
public:
    KVCLASSID GetClassID() const override { return handleClass; }
    void ValidateNoteType(const KVNote &note) const override {
        const KVCLASSID classID = note.GetClassID();
        if (classID != handleClass && classID != KVCLASSID_Note)
            throw KVSTATUS(KVERR_NOTE_MISMATCH);
        ValidateNoteType(note.GetNoteBody());
    }
    void ValidateNoteType(const KVNoteBody *body) const override {
        if (body != nullptr && body->GetClassID() != bodyClass)
            throw KVSTATUS(KVERR_NOTE_MISMATCH);
    }
    // A test of bits, not of equality.
    void ValidateNoteType(uint32_t type) const override {
        if ((type & noteType) != noteType)
            throw KVSTATUS(KVERR_NOTE_MISMATCH);
    }

protected:
    KVFormNoteHandle() = default;
    // Throw KVERR_NOTE_MISMATCH when the source is of another kind.
    KVFormNoteHandle(const KVNote &other) : KVNote(other) { ValidateNoteType(other); }
    KVFormNoteHandle(const KVFormNoteHandle &other) : KVNote(other) {
        ValidateNoteType(static_cast<const KVNote &>(other));
    }
    // With a null db the handle stays empty and nothing is checked. On a
    // closed database no note type can be read: the check then refuses it.
    KVFormNoteHandle(KVDatabaseBody *db, unsigned long noteID) {
        try {
            Assign(db, static_cast<uint32_t>(noteID));
        } catch (KVSTATUS status) {
            if (status == KVERR_DATABASE_CLOSED)
                ValidateNoteType(uint32_t(0));
            throw;
        }
        if (db != nullptr)
            ValidateNoteType(GetNoteType());
    }
    // A body of another class throws KVERR_NOTE_MISMATCH; null empties.
    void TakeBody(KVNoteBody *body) {
        ValidateNoteType(body);
        KVNote::operator=(body);
    }
    // KVERR_OBJECT_NOT_INITIALIZED without a note, KVERR_NOTE_CLOSED without
    // an open body, KVERR_NOTE_MISMATCH for a body of another kind (a note
    // that carries the kind's bits but is another kind); else 0.
    KVSTATUS Check() const {
        if (GetNoteClass() == 0 && IsNull())
            return KVERR_OBJECT_NOT_INITIALIZED;
        const KVNoteBody *body = GetNoteBody();
        if (body == nullptr)
            return KVERR_NOTE_CLOSED;
        return body->GetClassID() == bodyClass ? KVNOERROR : KVERR_NOTE_MISMATCH;
    }
};

// ==== Library internal (not for programs) ====

// Items that forms, pages and subforms keep alike.
// A formula item (data type 0x0600) into *formula: 1 when the note has one
// (no code: the formula of empty text), else 0 with *formula unchanged. A
// code the formula refuses is thrown.
int KVReadFormulaItem(KVNoteBody *note, const char *name, unsigned long length, KVFormula *formula,
                      int flag = 0);
// The formula's code as a signed formula item; the item is deleted for a
// null formula or one without code.
KVSTATUS KVWriteFormulaItem(KVNoteBody *note, const KVString &name, const KVFormula &formula);
// The records of "$HTMLCode", each with its padding (none without it).
std::vector<std::string> KVReadHTMLCodeRecords(KVNoteBody *note);
// The JavaScript records among them into *script (unchanged without any).
KVSTATUS KVLoadJavaScript(const std::vector<std::string> &records, KVJavaScript *script);
// The records of the JavaScript (empty for a null one).
std::string KVJavaScriptRecords(const KVJavaScript &script);
// Writes "$HTMLCode": the managed records (JavaScript, target frame, link
// colours) given, then the records of other kinds the item held; with
// nothing to write the item is deleted.
KVSTATUS KVWriteHTMLCode(KVNoteBody *note, std::string managed);
// The note's "$Body" rich text, made empty when the note has none.
KVSTATUS KVGetBodyItem(KVNoteBody *note, KVRichText *richText);
// Appends a name to "$SubForms" (made when missing); a listed name answers
// whenListed and changes nothing.
KVSTATUS KVAddSubformName(KVNoteBody *note, const KVString &subform, KVSTATUS whenListed);

// The body of a form (and, derived, of a page): every form property in
// memory, each group with a change mark that the save step writes and
// clears. Getters of values throw KVERR_FORM_CLOSED while the body is not
// open; status-returning members answer it through KVReturnError.
class KVFormBody : public KVNoteBody {
public:
    // A new form of that name in db, opened; *status 0 on success.
    KVFormBody(KVDatabaseBody *db, const KVString &name, KVSTATUS *status);
    // Around an open platform note of a form, default form or page.
    KVFormBody(KVDatabaseBody *db, unsigned int noteHandle, KVSTATUS *status);
    ~KVFormBody() override;

    KVSTATUS Close() override;
    KVCLASSID GetClassID() const override { return KVCLASSID_FormBody; }
    KVString GetAlias() override;
    KVString GetName() override;
    int IsModified() override;
    KVSTATUS Open(uint32_t openFlags) override;
    KVSTATUS Save(uint16_t updateFlags) override;
    KVSTATUS RefreshObjectFromNoteHandle() override;
    KVSTATUS RefreshNoteHandleFromObject() override;
    void Defaults();

    // ---- Load and save of the items ----
    KVSTATUS InitFormBody();
    KVSTATUS Sync();
    KVSTATUS ValidateAutoLaunch();
    int GetFormulaItem(const char *name, unsigned long length, KVFormula *formula) const;
    static KVString GetFormulaItemName(FORMQSEVENT slot);
    static FORMQSEVENT MapFormulaEventToFormFormulaEvent(KVFORMULAEVENT event);

    // ---- "$HTMLCode" and the background graphic ----
    KVSTATUS GetHTMLCodeItem();
    void SetHTMLCodeItem();
    KVSTATUS GetBackgroundGraphicItem();
    void SetBackgroundGraphicItem();

    // ---- Field list and subform names ----
    KVSTATUS GetFormBody(KVRichText *richText);
    KVSTATUS InitFormFieldObjectList();
    KVSTATUS GetFormField(const KVString &name, KVFormField *field);
    KVSTATUS GetFormFields(KVFormFieldArray *fields, KVRTTYPE type);
    int HasFormField(const KVString &name);
    KVSTATUS AddFormField(KVFormFieldBody *field);
    KVSTATUS RemoveFormField(KVFormFieldBody *field);
    KVSTATUS AddSubform(const KVString &name);
    KVSTATUS RemoveSubform(const KVString &name);
    KVSTATUS SyncFormFields();
    KVSTATUS AddPlaceHolder(KVFormFieldBody *field);
    KVSTATUS AddOrielScriptItems(KVFormFieldBody *field);
    // The listed field bodies (linked, not owned), for the form's field
    // arrays.
    KVObjectList *GetFieldObjects() { return &fieldObjects; }
    // The listed field of that name other than except; null when none. The
    // name index answers, so that a rename checks one name, not the form.
    KVFormFieldBody *FindFormField(const char *fieldName, uint32_t length, const KVFormFieldBody *except);
    // Whether the field is on this form's list.
    int IsListedFormField(const KVFormFieldBody *field) const;
    // Files a listed field under its new name (its record holds it already).
    KVSTATUS RenameFormField(KVFormFieldBody *field);
    // Builds the list again from "$Body" (a whole rich text came in).
    KVSTATUS ReloadFormFieldObjectList();
    // A listed field closes while still listed: the rich text it belonged
    // to has gone (reloaded or closed), so the whole list is let go and
    // built again from "$Body" when next needed.
    void ForgetFormField(KVFormFieldBody *field);

    // ---- Properties ----
    KVSTATUS SetName(const KVString &text);
    KVSTATUS SetAlias(const KVString &alias);
    KVString GetComment() const;
    KVSTATUS SetComment(const KVString &comment);
    KVString GetFrame() const;
    KVSTATUS SetFrame(const KVString &name);
    KVString GetFrameset() const;
    KVSTATUS SetFrameset(const KVString &name);
    KVString GetInheritsFromTemplateName() const;
    KVSTATUS SetInheritsFromTemplateName(const KVString &name);
    KVString GetInheritDocumentFieldName() const;
    KVSTATUS SetInheritDocumentFieldName(const KVString &name);
    KVString GetCreateObjectInFieldName() const;
    KVSTATUS SetCreateObjectInFieldName(const KVString &name);

    KVSTATUS GetHelpRequestFormula(KVFormula *out) const;
    KVSTATUS SetHelpRequestFormula(const KVFormula &formula);
    KVSTATUS GetHTMLAttributesFormula(KVFormula *out) const;
    KVSTATUS SetHTMLAttributesFormula(const KVFormula &formula);
    KVSTATUS GetHTMLHeadContentFormula(KVFormula *out) const;
    KVSTATUS SetHTMLHeadContentFormula(const KVFormula &formula);
    KVSTATUS GetTargetFrameFormula(KVFormula *out) const;
    KVSTATUS SetTargetFrameFormula(const KVFormula &formula);
    KVSTATUS GetWebQueryOpenFormula(KVFormula *out) const;
    KVSTATUS SetWebQueryOpenFormula(const KVFormula &formula);
    KVSTATUS GetWebQuerySaveFormula(KVFormula *out) const;
    KVSTATUS SetWebQuerySaveFormula(const KVFormula &formula);
    KVSTATUS GetWindowTitleFormula(KVFormula *out) const;
    KVSTATUS SetWindowTitleFormula(const KVFormula &formula);
    KVSTATUS GetJavaScript(KVJavaScript *out) const;
    KVSTATUS SetJavaScript(const KVJavaScript &script);
    KVSTATUS GetGlobalOrielScript(KVOrielScript *out) const;
    KVSTATUS SetGlobalOrielScript(const KVOrielScript &script);
    KVSTATUS GetOrielScript(KVOrielScript *out) const;
    KVSTATUS SetOrielScript(const KVOrielScript &script);
    KVSTATUS GetEventFormula(KVFORMULAEVENT event, KVFormula *out) const;
    KVSTATUS SetEventFormula(const KVFormula &formula, KVFORMULAEVENT event);

    KVINCLUDEINMENUOPTION GetIncludeInMenuOption() const;
    KVSTATUS SetIncludeInMenuOption(KVINCLUDEINMENUOPTION option);
    int GetIncludeInSearchBuilder() const;
    void SetIncludeInSearchBuilder(int on);
    int GetAllowDesignRefreshToModify() const;
    void SetAllowDesignRefreshToModify(int on);
    int GetPropagateAllowDesignChange() const;
    void SetPropagateAllowDesignChange(int on);
    int GetHideFromBrowsers() const;
    void SetHideFromBrowsers(int on);
    int GetHideFromClients() const;
    void SetHideFromClients(int on);
    int GetHideFromR4Clients() const;
    void SetHideFromR4Clients(int on);
    int GetGenerateHTMLForAllFields() const;
    void SetGenerateHTMLForAllFields(int on);
    int GetTreatContentsAsHTML() const;
    void SetTreatContentsAsHTML(int on);

    KVFORMTYPE GetFormType() const;
    KVSTATUS SetFormType(KVFORMTYPE type);
    KVVERSIONINGOPTION GetVersioningOption() const;
    KVSTATUS SetVersioningOption(KVVERSIONINGOPTION option);
    KVCONTEXTPANEOPTION GetContextPaneOption() const;
    KVSTATUS SetContextPaneOption(KVCONTEXTPANEOPTION option);
    KVINHERITDOCOPTION GetInheritDocumentOption() const;
    KVSTATUS SetInheritDocumentOption(KVINHERITDOCOPTION option);
    int GetInheritFormulaValues() const;
    void SetInheritFormulaValues(int on);
    int GetShowMailSendOnClose() const;
    void SetShowMailSendOnClose(int on);
    int GetRefreshFieldsAutomatically() const;
    void SetRefreshFieldsAutomatically(int on);
    int GetStoreFormInDocument() const;
    void SetStoreFormInDocument(int on);
    int GetHideBackgroundGraphicIn16ColorMode() const;
    void SetHideBackgroundGraphicIn16ColorMode(int on);
    int GetEditOnOpen() const;
    void SetEditOnOpen(int on);
    int GetCreateVersionsAutomatically() const;
    void SetCreateVersionsAutomatically(int on);
    int GetIsAnonymousForm() const;
    void SetIsAnonymousForm(int on);
    int GetDisableFieldExchange() const;
    void SetDisableFieldExchange(int on);
    int GetRTLReadingOrder() const;
    void SetRTLReadingOrder(int on);
    int GetHideBackgroundGraphicInDesignMode() const;
    void SetHideBackgroundGraphicInDesignMode(int on);
    KVColor GetBackgroundColor() const;
    KVSTATUS SetBackgroundColor(KVColor color);

    KVAUTOLAUNCHOBJECTTYPE GetAutoLaunchObjectType() const;
    KVSTATUS SetAutoLaunchObjectType(KVAUTOLAUNCHOBJECTTYPE type);
    unsigned long GetLaunchObjectWhenFlags() const;
    KVSTATUS SetLaunchObjectWhenFlags(unsigned long flags);
    unsigned long GetHideDocumentWhenFlags() const;
    KVSTATUS SetHideDocumentWhenFlags(unsigned long flags);
    KVCREATEOBJECTINFIELDOPTION GetCreateObjectInFieldOption() const;
    KVSTATUS SetCreateObjectInFieldOption(KVCREATEOBJECTINFIELDOPTION option);
    int GetLaunchOLEObjectInPlace() const;
    void SetLaunchOLEObjectInPlace(int on);
    int GetPresentDocumentAsDialog() const;
    void SetPresentDocumentAsDialog(int on);

    KVColor GetActiveLinkColor() const;
    KVSTATUS SetActiveLinkColor(const KVColor &color);
    KVColor GetUnvisitedLinkColor() const;
    KVSTATUS SetUnvisitedLinkColor(const KVColor &color);
    KVColor GetVisitedLinkColor() const;
    KVSTATUS SetVisitedLinkColor(const KVColor &color);

    KVSTATUS GetBackgroundGraphic(KVGraphic *out) const;
    KVSTATUS SetBackgroundGraphic(const KVGraphic &graphic);
    KVSTATUS RemoveBackgroundGraphic();
    int GetDoNotTileBackgroundGraphic() const;
    void SetDoNotTileBackgroundGraphic(int value);
    int GetUserCanOverrideBackground() const;
    void SetUserCanOverrideBackground(int on);

    int GetAllowAllAuthors() const;
    void SetAllowAllAuthors(int on);
    KVText GetAuthors() const;
    KVSTATUS SetAuthors(const KVText &authors);
    int GetAllowAllReaders() const;
    void SetAllowAllReaders(int on);
    KVText GetReaders() const;
    KVSTATUS SetReaders(const KVText &readers);
    int GetAllowPublicAccessUsers() const;
    void SetAllowPublicAccessUsers(int on);
    KVText GetDefaultEncryptionKeys() const;
    void SetDefaultEncryptionKeys(const KVText &keys);
    int GetDisablePrintingAndCopying() const;
    void SetDisablePrintingAndCopying(int on);
    int GetMergeReplicationConflicts() const;
    void SetMergeReplicationConflicts(int on);

    int GetIsDefaultForm() const;
    void SetIsDefaultForm(int on);
    KVSTATUS GetActions(KVActions *out);
    KVSTATUS SetActions(const KVActions &actions);

    // The members, in their documented order.
    KVDesignFlags designFlags;
    KVObjectList fieldObjects;
    int fieldObjectsLoaded = 0;
    // Set when fields came, went or were renamed since the list was built
    // or last saved: an empty list then clears the stored one.
    int fieldListChanged = 0;
    KVString alias;
    KVString name;
    KVString comment;
    KVString frameName;
    KVString framesetName;
    KVFormula htmlAttributesFormula;
    KVFormula htmlHeadContentFormula;
    KVFormula webQueryOpenFormula;
    KVFormula webQuerySaveFormula;
    KVFormula windowTitleFormula;
    KVFormula helpRequestFormula;
    KVFormula targetFrameFormula;
    KVColor unvisitedLinkColor;
    KVColor activeLinkColor;
    KVColor visitedLinkColor;
    KVString inheritFieldName;
    KVText encryptionKeys;
    KVText authors;
    KVText readers;
    CDDOCUMENT infoRecord = {};
    CDAUTOLAUNCH autoLaunchRecord = {};
    KVString createObjectFieldName;
    KVString templateName;
    KVWebFlags webFlags;
    KVJavaScript javaScript;
    KVOrielScript globalScript;
    KVOrielScript formScript;
    KVFormula eventFormulas[8];
    int globalScriptDirty = 0;
    int formScriptDirty = 0;
    int eventFormulasDirty = 0;
    KVGraphic backgroundGraphic;
    int backgroundGraphicDirty = 0;
    int doNotTileBackground = 0;
    int doNotTileDirty = 0;
    int autoLaunchDirty = 0;
    int isNew = 0;
    int isOpen = 0;
    int htmlAttributesDirty = 0;
    int htmlCodeDirty = 0;
    int htmlHeadContentDirty = 0;
    int webQueryOpenDirty = 0;
    int webQuerySaveDirty = 0;
    int helpRequestDirty = 0;
    int windowTitleDirty = 0;
    int nameDirty = 0;
    int commentDirty = 0;
    int frameInfoDirty = 0;
    int templateNameDirty = 0;
    int mergeConflicts = 0;
    int mergeConflictsDirty = 0;
    int authorsDirty = 0;
    int allowAllAuthors = 0;
    int readersDirty = 0;
    int allowAllReaders = 0;
    int publicAccessDirty = 0;
    int allowPublicAccess = 0;
    int encryptionKeysDirty = 0;
    int keepPrivateDirty = 0;
    int keepPrivate = 0;
    int backgroundOverrideDirty = 0;
    int userCanOverrideBackground = 1;
    int infoDirty = 0;
    int scriptsCompiled = 0;

protected:
    // Throws KVERR_FORM_CLOSED unless open.
    void RequireOpen() const;
    // Whether this body is a page's (events 3 and 4 are refused there).
    int IsPage() const { return GetClassID() == KVCLASSID_PageBody; }

private:
    // The unlinking of Close and Defaults.
    KVSTATUS UnlinkFields();
    // Unlinks every field and marks the list as not built; the change mark
    // stays.
    KVSTATUS DropFieldList();
    // Takes one field off the list and out of the index.
    void UnlinkField(KVFormFieldBody *field);
    // Links one field at the tail of the list and files its name.
    KVSTATUS LinkField(KVFormFieldBody *field);
    // Files a listed field under its name, and takes it out again.
    void IndexField(KVFormFieldBody *field);
    void UnindexField(KVFormFieldBody *field);
    // Listed fields by name: plain names under their folded key, others
    // (compared only through the collation) apart.
    typedef std::unordered_multimap<std::string, KVFormFieldBody *> FieldIndex;
    // Files the field under key (empty: apart), reusing entry (the field's
    // former one) when it is not empty.
    void FileField(KVFormFieldBody *field, const std::string &key, FieldIndex::node_type entry);
    // Takes the field out from under key; answers its former entry (empty
    // for a field filed apart).
    FieldIndex::node_type UnfileField(KVFormFieldBody *field, const std::string &key);
    FieldIndex fieldIndex;
    std::unordered_map<const KVFormFieldBody *, std::string> fieldKeys;
    std::vector<KVFormFieldBody *> unkeyedFields;
    KVSTATUS WriteFlagItem(const char *item, int present, uint16_t flags, int rewrite);
    KVSTATUS WriteFormula(const char *item, const KVFormula &formula);
    KVSTATUS WriteTextList(const char *item, const KVText &text, uint16_t flags);
    KVSTATUS ReadFirstValue(const char *item, KVString *into);
    KVSTATUS ReadDetached(const char *item, KVText *into);
    static KVSTATUS CopyList(const KVText &list, KVText *into, int *mark);
};

#endif

// Form fields: KVFormField (any field), KVKeywordsField and KVNamesField,
// handles over KVFormFieldBody, the rich-text element that owns a field's
// records.
//
// A field is stored in the rich text of a form, subform, page or shared
// field as a short run of records: begin record, embedded-control record,
// extended-2 and extended field records, the field record with its variable
// part (value, input-translation and input-validation formulas, name, help
// description, choices list), the script event records, an ID-name record
// and the end record. Every property lives in one of those records and
// nowhere else: getters read the record afresh, setters rewrite it.
//
// Rich-text types: 44 any field, 45 text, 46 time, 47 number, 48 keywords,
// 49 rich text, 50 formula, 51 text field of the second kind (extended
// flags 2 bit 0x20), 52 names, 53 authors, 54 readers.
//
// Thread rule: a field belongs to the thread of the tree that holds it.
#ifndef KVFORMF_H
#define KVFORMF_H

#include <cstdint>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "folio/cdfield.h"
#include "kvapi/design/scripts/kvjscrs.h"
#include "kvapi/design/scripts/kvoscript.h"
#include "kvapi/foundation/formula.h"
#include "kvapi/foundation/kvdtime.h"
#include "kvapi/foundation/kvstring.h"
#include "kvapi/foundation/number.h"
#include "kvapi/richtext/format/font.h"
#include "kvapi/richtext/model/kvrtelem.h"

class KVDatabaseBody;
class KVFormBody;
class KVFormFieldBody;
class KVText;
class KVNote;
class KVHTMLTags;
class KVNoteBody;
class KVRichText;
class KVRichTextBody;
class KVSharedField;
class KVSharedFieldBody;

constexpr KVRTTYPE KVRTTYPE_FORMFIELD = 44;
constexpr KVRTTYPE KVRTTYPE_TEXTFIELD = 45;
constexpr KVRTTYPE KVRTTYPE_TIMEFIELD = 46;
constexpr KVRTTYPE KVRTTYPE_NUMBERFIELD = 47;
constexpr KVRTTYPE KVRTTYPE_KEYWORDSFIELD = 48;
constexpr KVRTTYPE KVRTTYPE_RICHTEXTFIELD = 49;
constexpr KVRTTYPE KVRTTYPE_FORMULAFIELD = 50;
constexpr KVRTTYPE KVRTTYPE_TEXTFIELD2 = 51;
constexpr KVRTTYPE KVRTTYPE_NAMESFIELD = 52;
constexpr KVRTTYPE KVRTTYPE_AUTHORSFIELD = 53;
constexpr KVRTTYPE KVRTTYPE_READERSFIELD = 54;

// How a field's value is computed.
enum KVCOMPUTEOPTION : uint32_t {
    KVCOMPUTEOPTION_EDITABLE = 0,
    KVCOMPUTEOPTION_COMPUTED = 1,
    KVCOMPUTEOPTION_COMPUTED_NOT_STORED = 2,
    KVCOMPUTEOPTION_NONE = 3,
};
// How a rich-text field is shown to web browsers.
enum KVWEBDISPLAYOPTION : uint32_t {
    KVWEBDISPLAYOPTION_DEFAULT = 0,
    KVWEBDISPLAYOPTION_USE_APPLET = 1,
};
// Where a keywords field takes its choices from.
enum KVKWCHOICES : uint32_t {
    KVKWCHOICES_LIST = 0,
    KVKWCHOICES_FORMULA = 1,
    KVKWCHOICES_SOURCE1 = 2,
    KVKWCHOICES_SOURCE2 = 3,
    KVKWCHOICES_SOURCE3 = 4,
};
// Where a names field takes its choices from.
enum KVNAMESCHOICES : uint32_t {
    KVNAMESCHOICES_NONE = 0,
    KVNAMESCHOICES_SOURCE1 = 1,
    KVNAMESCHOICES_SOURCE2 = 2,
    KVNAMESCHOICES_SOURCE3 = 3,
};
// How a keywords field presents its choices.
enum KVKWINTERFACEOPTION : uint32_t {
    KVKWINTERFACEOPTION_DEFAULT = 0,
    KVKWINTERFACEOPTION_MANY = 1,
    KVKWINTERFACEOPTION_ONE = 2,
    KVKWINTERFACEOPTION_CONTROL_MANY = 3,
    KVKWINTERFACEOPTION_CONTROL_ONE = 4,
};
// The frame of a keywords field's interface.
enum KVKWFRAMEOPTION : uint32_t {
    KVKWFRAMEOPTION_3D = 0,
    KVKWFRAMEOPTION_STANDARD = 1,
    KVKWFRAMEOPTION_NONE = 2,
};

// Handle of a form field (type 44 and below). Property operations work on
// the field's own body or, for a reference to a shared field, on the body
// of the shared field's definition, so that a change made through a
// reference changes the shared field; the name, the font and the sharing
// operations always use the own body, and renaming a reference renames the
// shared field. Value getters and flag setters throw
// KVERR_OBJECT_NOT_INITIALIZED for a handle without a body (or a reference
// whose definition cannot be had); the other operations return it.
class KVFormField : public KVRTElement {
public:
    KVFormField() = default;
    // A new free-standing field (see KVFormFieldBody); its failures are thrown.
    KVFormField(const KVString &name, KVRTTYPE type);
    KVFormField(const KVFormField &other) : KVRTElement(other) {}
    // Any rich-text object that is null or a field; else
    // KVERR_INVALID_CONVERSION is thrown.
    explicit KVFormField(const KVRTObject &object);
    explicit KVFormField(KVFormFieldBody *body);
    KVFormField &operator=(const KVRTObject &other) {
        KVRTObject::operator=(other);
        return *this;
    }
    KVFormField &operator=(const KVFormField &other) {
        KVRTObject::operator=(other);
        return *this;
    }
    KVFormField &operator=(KVFormFieldBody *body);
    KVCLASSID GetClassID() const override { return KVCLASSID_FormField; }
    void ValidateRTType(const KVRTObject &object) const override;
    void ValidateRTType(const KVRTObjectBody *body) const override;

    KVFormFieldBody *GetFormFieldBody() const;
    // The body of the definition of the shared field this reference refers
    // to (see KVFormFieldBody); a handle without a body throws
    // KVERR_OBJECT_NOT_INITIALIZED.
    KVFormFieldBody *GetSharedFormFieldBody() const;
    KVRTTYPE GetType() const;
    int IsShared() const;
    KVSTATUS Validate();
    KVSTATUS Share();
    KVSTATUS Unshare();
    // Makes the field refer to the shared field, through the handle's own
    // body.
    KVSTATUS SetSharedField(const KVSharedField &field);

    // --- Name ---
    KVString GetName() const;
    // KVERR_NULL_STRING_PARAMETER for an empty name; the same name changes
    // nothing.
    KVSTATUS SetName(const KVString &name);

    // --- Field record and extended properties ---
    KVCOMPUTEOPTION GetComputeOption() const;
    KVSTATUS SetComputeOption(KVCOMPUTEOPTION option);
    int GetAllowMultiValues() const;
    KVSTATUS SetAllowMultiValues(int on);
    unsigned short GetDisplayValueSeparator() const;
    KVSTATUS SetDisplayValueSeparator(unsigned short separator);
    unsigned short GetInputValueSeparators() const;
    KVSTATUS SetInputValueSeparators(unsigned short separators);
    unsigned short GetSecurityFlags() const;
    KVSTATUS SetSecurityFlags(unsigned short flags);
    uint32_t GetPositionInTabOrder() const;
    KVSTATUS SetPositionInTabOrder(uint32_t position);
    int GetComputeAfterValidation() const;
    KVSTATUS SetComputeAfterValidation(int on);
    int GetGiveDefaultFocus() const;
    KVSTATUS SetGiveDefaultFocus(int on);
    int GetFormulaLiteralize() const;
    KVSTATUS SetFormulaLiteralize(int on);
    int GetRTLReadingOrder() const;
    KVSTATUS SetRTLReadingOrder(int on);
    int GetTabExitsField() const;
    KVSTATUS SetTabExitsField(int on);
    int GetShowDelimiters() const;
    KVSTATUS SetShowDelimiters(int on);
    KVWEBDISPLAYOPTION GetWebDisplayOption() const;
    KVSTATUS SetWebDisplayOption(KVWEBDISPLAYOPTION option);
    int GetStoreAsHTMLAndMIME() const;
    KVSTATUS SetStoreAsHTMLAndMIME(int on);
    int GetIsFolioStyle() const;
    KVSTATUS SetIsFolioStyle(int on);
    int GetIsDynamicHeight() const;
    KVSTATUS SetIsDynamicHeight(int on);
    int GetIsFitToWindow() const;
    KVSTATUS GetFieldSize(unsigned long *width, unsigned long *height, int *fixedWidth) const;
    KVSTATUS SetFieldSize(unsigned long width, unsigned long height, int fixedWidth);
    int IsControlledSectionField() const;

    // --- Formulas and help ---
    KVFormula GetValueFormula() const;
    KVSTATUS SetValueFormula(const KVFormula &formula);
    KVFormula GetInputTranslationFormula() const;
    KVSTATUS SetInputTranslationFormula(const KVFormula &formula);
    KVFormula GetInputValidationFormula() const;
    KVSTATUS SetInputValidationFormula(const KVFormula &formula);
    KVFormula GetHTMLAttributesFormula() const;
    KVSTATUS SetHTMLAttributesFormula(const KVFormula &formula);
    KVString GetHelpDescription() const;
    KVSTATUS SetHelpDescription(const KVString &text);

    // --- Formats, font, scripts, HTML tags ---
    KVNumberFormat GetNumberFormat() const;
    KVSTATUS SetNumberFormat(const KVNumberFormat &format);
    KVDatetimeFormat GetDatetimeFormat() const;
    KVSTATUS SetDatetimeFormat(const KVDatetimeFormat &format);
    KVFontStyle GetFontStyle() const;
    KVSTATUS SetFontStyle(const KVFontStyle &style);
    KVSTATUS GetJavaScript(KVJavaScript *script) const;
    KVSTATUS SetJavaScript(const KVJavaScript &script);
    KVSTATUS GetOrielScript(KVOrielScript *script) const;
    KVSTATUS SetOrielScript(const KVOrielScript &script);
    KVHTMLTags GetHTMLTags() const;
    KVSTATUS SetHTMLTags(const KVHTMLTags &tags);

protected:
    // The body property operations work on: the own body, or a reference's
    // definition; throws KVERR_OBJECT_NOT_INITIALIZED without one.
    KVFormFieldBody *WorkingBody() const;
    // The own body; throws KVERR_OBJECT_NOT_INITIALIZED without one.
    KVFormFieldBody *OwnBody() const;
    // The working or the own body with the status of finding it, for
    // operations that return their failures.
    std::pair<KVSTATUS, KVFormFieldBody *> FindWorkingBody() const;
    std::pair<KVSTATUS, KVFormFieldBody *> FindOwnBody() const;
};

// Handle of a keywords field (type 48).
class KVKeywordsField : public KVFormField {
public:
    KVKeywordsField() = default;
    // A new keywords field of the name.
    explicit KVKeywordsField(const KVString &name);
    KVKeywordsField(const KVKeywordsField &other) : KVFormField(other) {}
    explicit KVKeywordsField(const KVRTObject &object);
    explicit KVKeywordsField(KVFormFieldBody *body);
    KVKeywordsField &operator=(const KVRTObject &other) {
        KVRTObject::operator=(other);
        return *this;
    }
    KVKeywordsField &operator=(const KVKeywordsField &other) {
        KVRTObject::operator=(other);
        return *this;
    }
    KVCLASSID GetClassID() const override { return KVCLASSID_KeywordsField; }
    void ValidateRTType(const KVRTObject &object) const override;
    void ValidateRTType(const KVRTObjectBody *body) const override;

    // Setters too throw KVERR_OBJECT_NOT_INITIALIZED without a body.
    KVKWCHOICES GetChoicesOption() const;
    KVSTATUS SetChoicesOption(KVKWCHOICES option);
    KVText GetChoicesList() const;
    KVSTATUS SetChoicesList(const KVText &choices);
    KVFormula GetChoicesFormula() const;
    KVSTATUS SetChoicesFormula(const KVFormula &formula);
    KVKWINTERFACEOPTION GetInterfaceOption() const;
    KVSTATUS SetInterfaceOption(KVKWINTERFACEOPTION option);
    KVKWFRAMEOPTION GetInterfaceFrameOption() const;
    KVSTATUS SetInterfaceFrameOption(KVKWFRAMEOPTION option);
    uint32_t GetInterfaceColumnCount() const;
    KVSTATUS SetInterfaceColumnCount(uint32_t count);
    int GetRefreshFieldsOnChange() const;
    KVSTATUS SetRefreshFieldsOnChange(int on);
    int GetRefreshChoicesOnDocRefresh() const;
    KVSTATUS SetRefreshChoicesOnDocRefresh(int on);
    int GetAllowValuesNotInList() const;
    KVSTATUS SetAllowValuesNotInList(int on);
    int GetLookUpNames() const;
    KVSTATUS SetLookUpNames(int on);
    int GetDontDisplayHelperButton() const;
    KVSTATUS SetDontDisplayHelperButton(int on);
    KVString GetChoicesViewDatabase() const;
    KVSTATUS SetChoicesViewDatabase(const KVString &name);
    KVString GetChoicesView() const;
    KVSTATUS SetChoicesView(const KVString &name);
    uint32_t GetChoicesViewColumnNumber() const;
    KVSTATUS SetChoicesViewColumnNumber(uint32_t column);
};

// Handle of a names field (type 52, authors 53, readers 54).
class KVNamesField : public KVFormField {
public:
    KVNamesField() = default;
    // A new field of the name and type; a type other than 52 to 54 throws
    // KVERR_INVALID_CONVERSION.
    KVNamesField(const KVString &name, KVRTTYPE type);
    KVNamesField(const KVNamesField &other) : KVFormField(other) {}
    explicit KVNamesField(const KVRTObject &object);
    explicit KVNamesField(KVFormFieldBody *body);
    KVNamesField &operator=(const KVRTObject &other) {
        KVRTObject::operator=(other);
        return *this;
    }
    KVNamesField &operator=(const KVNamesField &other) {
        KVRTObject::operator=(other);
        return *this;
    }
    KVCLASSID GetClassID() const override { return KVCLASSID_NamesField; }
    void ValidateRTType(const KVRTObject &object) const override;
    void ValidateRTType(const KVRTObjectBody *body) const override;

    KVNAMESCHOICES GetChoicesOption() const;
    KVSTATUS SetChoicesOption(KVNAMESCHOICES option);
    int GetAllowValuesNotInList() const;
    KVSTATUS SetAllowValuesNotInList(int on);
    int GetLookUpNames() const;
    KVSTATUS SetLookUpNames(int on);
    int GetDontDisplayHelperButton() const;
    KVSTATUS SetDontDisplayHelperButton(int on);
    KVString GetChoicesViewDatabase() const;
    KVSTATUS SetChoicesViewDatabase(const KVString &name);
    KVString GetChoicesView() const;
    KVSTATUS SetChoicesView(const KVString &name);
    uint32_t GetChoicesViewColumnNumber() const;
    KVSTATUS SetChoicesViewColumnNumber(uint32_t column);
};

// ==== Library internal (not for programs) ====

// The body of a form field. Its own record is the field record; the begin,
// end and ID-name records are the base container's; it adds the three
// companion records, the script event records, the font and the script.
class KVFormFieldBody : public KVRTElementBody {
public:
    KVFormFieldBody();
    // A new field of the name and type with default records: a type that is
    // no field type throws KVERR_INVALID_PARAMETER, an empty name
    // KVERR_NULL_STRING_PARAMETER, an invalid name the status of
    // ValidateFieldName.
    KVFormFieldBody(const KVString &name, KVRTTYPE type);
    // A field read from an item: over the field record (0xFF8A, or the older
    // 0xFF84, converted in memory and written in the current form once the
    // field changes), of the type GetRTType gave, with the
    // companion records read before it (each may be null) and the font
    // table of the rich text (may be null). Throws what the record reads
    // throw and KVERR_INVALID_PARAMETER for a type that is no field type.
    KVFormFieldBody(uint16_t signature, const KVRTValueRef &value, uint32_t offset, uint32_t length,
                    const KVFontTable *fonts, KVRTTYPE type, KVRTObjectBody *extended,
                    KVRTObjectBody *extended2, KVRTObjectBody *embedded);
    // The body of a copy: default font and companion records, no field
    // record yet.
    explicit KVFormFieldBody(KVRTTYPE type);
    ~KVFormFieldBody() override;

    KVCLASSID GetClassID() const override { return KVCLASSID_FormFieldBody; }
    KVSTATUS Close() override;

    // The field type of a data type and field flags; 3 when the data type
    // is no field data type.
    static KVRTTYPE GetRTType(uint16_t dataType, uint16_t flags);

    // --- Writing ---
    // Normalises the field record (data type, separators, lengths) before
    // its form stores the field: KVERR_NO_CFFORMULA for a computed field
    // without a value formula, KVERR_FIELD_TOO_LARGE for a variable part
    // above 60000 bytes. Drops an extended record that carries nothing.
    KVSTATUS Validate();
    // Whether the field was made or changed since it was read: a field
    // read and left alone is written back as stored, not normalised. A
    // reference counts as changed while its open shared field holds a
    // definition changed through it, so that its form refreshes the
    // reference and saves the shared field with itself.
    int IsChangedSinceRead() const;
    // Begin, embedded control, extended-2, extended, field record, script
    // records, ID-name, children, end. Companion records without a begin
    // and end pair (or half a pair): KVERR_OBJECT_CORRUPTED. A field record
    // whose font ID differs from the font is rewritten first.
    KVSTATUS Update(KVRTOutputStream &out) override;
    // What Update writes; completes a missing begin and end pair where the
    // companion records need one (a failure is thrown).
    uint32_t GetSize() const override;
    KVRTObjectBody *Clone() const override;
    // From another field body (records and companions, script, font,
    // sharing): KVERR_INVALID_PARAMETER for a null source, this body or a
    // source still in the older record form; KVERR_OBJECT_CLOSED for a
    // closed source or target; KVERR_ILLEGAL_OPERATION for a source that
    // is no field.
    KVSTATUS CopyRTObject(const KVRTObjectBody *source, KVRTCOPYOPTIONS options) override;
    // Out of the rich text; a field of a note loses its script items.
    KVSTATUS DeleteThis() override;
    // Enters the field's face in the font table of to's note.
    KVSTATUS ResetFonts(const KVRichText &to) override;

    // --- Companion records (null when absent) ---
    KVRTObjectBody *GetExtendedField() const { return extended_; }
    KVRTObjectBody *GetExtended2Field() const { return extended2_; }
    KVRTObjectBody *GetEmbeddedControl() const { return embedded_; }
    KVRTBaseContainerBody *GetScriptRecords() const { return static_cast<KVRTBaseContainerBody *>(scripts_); }
    KVSTATUS SetExtendedField(KVRTObjectBody *record);
    KVSTATUS SetExtended2Field(KVRTObjectBody *record);
    KVSTATUS SetEmbeddedControl(KVRTObjectBody *record);
    // The reader's script event and blob-part records, in order.
    KVSTATUS AppendScriptRecord(KVRTObjectBody *record);
    // The fixed part; a field without the record reads as the empty record
    // (extended), the default record (extended-2, embedded control).
    KVSTATUS ExtFieldReadODS(CDEXTFIELD *record) const;
    // Creates the record when the given one carries anything, drops it when
    // it is empty; keeps the variable part.
    KVSTATUS ExtFieldWriteODS(const CDEXTFIELD &record);
    // One structure of the ODS type at offset of the extended record:
    // KVERR_OBJECT_NOT_INITIALIZED when the field has none; a structure that
    // would end past the record's length is KVERR_INVALID_RICHTEXT and
    // nothing is read. The write keeps the record at least as long as it
    // was (minimum size 0).
    KVSTATUS ExtFieldReadODS(uint16_t type, void *buffer, uint32_t offset) const;
    KVSTATUS ExtFieldWriteODS(uint16_t type, const void *buffer, uint32_t offset);
    // Raw bytes of the extended record: KVERR_OBJECT_NOT_INITIALIZED when
    // the field has none.
    KVSTATUS ExtFieldRead(uint32_t length, void *buffer, uint32_t offset) const;
    KVSTATUS ExtFieldWrite(uint32_t length, const void *buffer, uint32_t offset);
    KVSTATUS ExtFieldShiftToRight(uint32_t count, int32_t distance, uint32_t offset);
    KVSTATUS Ext2FieldReadODS(CDEXT2FIELD *record) const;
    KVSTATUS Ext2FieldWriteODS(const CDEXT2FIELD &record);
    KVSTATUS EmbeddedControlReadODS(CDEMBEDDEDCTL *record) const;
    KVSTATUS EmbeddedControlWriteODS(const CDEMBEDDEDCTL &record);
    KVSTATUS SetBeginRecordDefaults(int embedded);
    KVSTATUS SetEndRecordDefaults(int embedded);
    KVSTATUS SetExtendedFieldDefaults(KVRTTYPE type);
    KVSTATUS SetExtended2FieldDefaults(KVRTTYPE type);
    KVSTATUS SetEmbeddedControlDefaults();
    static KVSTATUS SetEmbeddedControlDefaults(CDEMBEDDEDCTL *record);

    // --- The field record ---
    // Its fixed part; throws a failing read.
    CDFIELD ReadField() const;
    // Writes the fixed part with its length word as minimum size.
    KVSTATUS WriteField(const CDFIELD &field);
    unsigned short GetDataType() const { return ReadField().DataType; }

    // --- Names ---
    KVString GetName() const;
    // The name's bytes where the record holds them (valid until the record
    // changes); null and 0 when the record cannot hold them.
    const char *GetNameBytes(uint32_t *length) const;
    // 0, or the status of the first rule the name breaks: empty
    // (KVERR_NULL_POINTER_PARAMETER), longer than 32 bytes
    // (KVERR_PARAMETER_OUT_OF_RANGE), a leading digit or a character other
    // than a letter, a digit, "$", "." or "_" (KVERR_INVALID_FIELD_NAME).
    KVSTATUS ValidateFieldName(const KVString &name) const;
    // Renames the field: KVERR_FIELD_ALREADY_IN_FORM when another field of
    // the rich text has the name; in a form-class note the field's item and
    // script items follow the new name.
    KVSTATUS SetName(const KVString &name);
    // The open note that holds the field's rich text; KVWARN_NOT_FOUND.
    KVSTATUS GetNote(KVNote *note) const;
    // The form (or page) body whose field list holds this field; null when
    // none. Only the form body sets it, as it links and unlinks the field.
    KVFormBody *GetListingForm() const { return listingForm_; }
    void SetListingForm(KVFormBody *form) { listingForm_ = form; }

    // --- Shared fields (design/shared/kvshared.cpp) ---
    int IsShared() const { return shared_; }
    // A new shared field of the database made from this field, which then
    // refers to it (KVWARN_FIELD_IS_SHARED when it does already); a field
    // in no rich text is only marked.
    KVSTATUS Share();
    // A reference becomes an ordinary field with the definition's records
    // (KVWARN_NOT_SHARED_FIELD for an ordinary field).
    KVSTATUS Unshare();
    // Makes the field refer to the shared field (record flag 0x0800); a
    // null handle is KVERR_OBJECT_NOT_INITIALIZED.
    KVSTATUS SetSharedField(const KVSharedField &field);
    // The shared field a reference refers to; empty when none is known.
    KVSharedField GetSharedField() const;
    // The shared field that holds this field as its definition or its
    // reference; not counted, as that body owns the field.
    KVSharedFieldBody *GetSharedOwner() const { return sharedOwner_; }
    void SetSharedOwner(KVSharedFieldBody *owner) { sharedOwner_ = owner; }
    void SetSharedReference(int on) { shared_ = on != 0; }
    // Sets or clears flag 0x0800 of the field record; an unchanged record
    // is not written.
    KVSTATUS SetReferenceFlag(int on);
    // Flag 0x0800 of the field record reads clear from now on; a record
    // that has it loses it only when the field is next written, so that a
    // save of nothing keeps the record as stored.
    KVSTATUS DropReferenceFlagOnWrite();
    // The body of the definition this reference refers to: the shared
    // field is found by the field's name in the database of the note that
    // holds it and opened (it stays open). Null when the definition cannot
    // be had; a shared field without a body throws
    // KVERR_OBJECT_NOT_INITIALIZED.
    KVFormFieldBody *GetSharedFormFieldBody();
    // A reference read from the rich text of a note of db: found among the
    // database's shared fields, it takes its definition's type (the shared
    // field is kept, closed); not found, it becomes an ordinary field and
    // loses flag 0x0800. KVERR_OBJECT_NOT_INITIALIZED for a shared field
    // without a definition, KVERR_INVALID_PARAMETER for a definition of no
    // field type.
    KVSTATUS ResolveReference(KVDatabaseBody *db);
    // Before validation: a reference whose shared field is open takes its
    // definition's records (the definition validated first) and keeps flag
    // 0x0800.
    KVSTATUS RefreshReference();
    // The open shared field of this reference holds a changed definition.
    bool DefinitionChanged() const;
    // Before writing: a reference's changed, open shared field is saved,
    // unless it is the note being written.
    KVSTATUS SaveDefinitionFirst();
    // Renames the shared field this reference refers to (its names are
    // unique in the database: KVERR_SHARED_FIELD_ALREADY_EXISTS); the
    // reference takes the new name when it is next validated.
    KVSTATUS RenameSharedField(const KVString &name);
    // Lets go of the shared field, closing its note when this body opened it.
    void ReleaseSharedField();
    // A copy of a reference keeps the way to its shared field (the source's
    // own, or the one of its name in the database of the note that holds
    // the source), so that a copy lying in no note can still be made an
    // ordinary field holding the definition. Nothing for an ordinary field.
    void KeepSharedFieldOf(const KVFormFieldBody &from);
    std::shared_ptr<KVSharedField> sharedField_;
    // Whether this body opened the shared field's note, which it then
    // closes when it goes: an open shared field holds its own items.
    bool openedShared_ = false;
    KVSharedFieldBody *sharedOwner_ = nullptr;
    // --- End of shared fields ---

    // --- Properties (see the handle) ---
    KVCOMPUTEOPTION GetComputeOption() const;
    KVSTATUS SetComputeOption(KVCOMPUTEOPTION option);
    int GetAllowMultiValues() const;
    KVSTATUS SetAllowMultiValues(int on);
    unsigned short GetDisplayValueSeparator() const;
    KVSTATUS SetDisplayValueSeparator(unsigned short separator);
    unsigned short GetInputValueSeparators() const;
    KVSTATUS SetInputValueSeparators(unsigned short separators);
    unsigned short GetSecurityFlags() const;
    KVSTATUS SetSecurityFlags(unsigned short flags);
    uint32_t GetPositionInTabOrder() const;
    KVSTATUS SetPositionInTabOrder(uint32_t position);
    // A bit of extended flags 1 (word 1) or 2 (word 2); the setter writes
    // the record through ExtFieldWriteODS.
    int GetExtFlag(int word, uint32_t bit) const;
    KVSTATUS SetExtFlag(int word, uint32_t bit, int on);
    KVWEBDISPLAYOPTION GetWebDisplayOption() const;
    KVSTATUS SetWebDisplayOption(KVWEBDISPLAYOPTION option);
    int GetStoreAsHTMLAndMIME() const;
    KVSTATUS SetStoreAsHTMLAndMIME(int on);
    int GetIsFolioStyle() const;
    KVSTATUS SetIsFolioStyle(int on);
    int GetIsDynamicHeight() const;
    KVSTATUS SetIsDynamicHeight(int on);
    int GetIsFitToWindow() const;
    KVSTATUS GetFieldSize(unsigned long *width, unsigned long *height, int *fixedWidth) const;
    KVSTATUS SetFieldSize(unsigned long width, unsigned long height, int fixedWidth);
    int IsControlledSectionField() const { return (ReadField().Flags & 0x0020) != 0; }

    // --- Formulas and help (kvformf1.cpp) ---
    // Items of the variable part: 0 value formula, 1 input translation,
    // 2 input validation, 3 name, 4 help description, 5 choices list.
    KVFormula GetValueFormula() const { return GetFieldFormula(0); }
    KVSTATUS SetValueFormula(const KVFormula &formula);
    KVFormula GetInputTranslationFormula() const { return GetFieldFormula(1); }
    KVSTATUS SetInputTranslationFormula(const KVFormula &formula);
    KVFormula GetInputValidationFormula() const { return GetFieldFormula(2); }
    KVSTATUS SetInputValidationFormula(const KVFormula &formula);
    KVFormula GetHTMLAttributesFormula() const;
    KVSTATUS SetHTMLAttributesFormula(const KVFormula &formula);
    KVString GetHelpDescription() const;
    // 256 or more characters: KVERR_PARAMETER_OUT_OF_RANGE.
    KVSTATUS SetHelpDescription(const KVString &text);

    // --- Formats, font and scripts (kvformf1.cpp) ---
    KVNumberFormat GetNumberFormat() const;
    KVSTATUS SetNumberFormat(const KVNumberFormat &format);
    KVDatetimeFormat GetDatetimeFormat() const;
    KVSTATUS SetDatetimeFormat(const KVDatetimeFormat &format);
    // A copy of the field's font (a failing copy is thrown).
    KVFontStyle GetFontStyle() const;
    virtual KVSTATUS SetFontStyle(const KVFontStyle &style);
    // The whole style when the cursor stands at this field, as the form
    // above; KVERR_PARAMETER_OUT_OF_RANGE at anything else.
    virtual KVSTATUS SetFontStyle(const KVRTCursor &cursor, const KVFontStyle &style);
    // The parts of the style the mask selects (KVSETFONTSTYLEFLAGS_*) when
    // the field lies in the range (it starts at or after start and before
    // end); 0 and nothing changed otherwise. KVERR_INVALID_PARAMETER for an
    // end before the start. The containers' font operations over a range
    // reach their fields through it.
    virtual KVSTATUS SetFontStyle(const KVRTCursor &start, const KVRTCursor &end, const KVFontStyle &style,
                                  uint32_t mask);
    KVSTATUS GetJavaScript(KVJavaScript *script) const;
    KVSTATUS SetJavaScript(const KVJavaScript &script);
    KVSTATUS GetOrielScript(KVOrielScript *script);
    // Keeps the script and writes it into the items of the note (given, or
    // the one that holds the field).
    KVSTATUS SetOrielScript(const KVOrielScript &script, KVNoteBody *note);

    // --- Keywords and names fields (kvformf1.cpp) ---
    KVKWCHOICES GetKeywordsChoicesOption() const;
    KVSTATUS SetKeywordsChoicesOption(KVKWCHOICES option);
    KVNAMESCHOICES GetNamesChoicesOption() const;
    KVSTATUS SetNamesChoicesOption(KVNAMESCHOICES option);
    KVText GetChoicesList() const;
    KVSTATUS SetChoicesList(const KVText &choices);
    KVFormula GetChoicesFormula() const;
    KVSTATUS SetChoicesFormula(const KVFormula &formula);
    KVKWINTERFACEOPTION GetInterfaceOption() const;
    KVSTATUS SetInterfaceOption(KVKWINTERFACEOPTION option);
    KVKWFRAMEOPTION GetInterfaceFrameOption() const;
    KVSTATUS SetInterfaceFrameOption(KVKWFRAMEOPTION option);
    uint32_t GetInterfaceColumnCount() const;
    KVSTATUS SetInterfaceColumnCount(uint32_t count);
    // The boolean choices properties: accepted types (48, or 48 and 52),
    // the record word (0 field flags, 1 and 2 extended flags) and its bits.
    int GetChoicesFlag(int namesToo, int word, uint32_t bits) const;
    KVSTATUS SetChoicesFlag(int namesToo, int word, uint32_t bits, int on);
    KVString GetChoicesViewName(int view) const;
    // The view database name (view 0, at most 256 bytes) or the view name
    // (view 1, at most 130 bytes); the data after the name move with it.
    KVSTATUS SetChoicesViewName(int view, const KVString &name);
    uint32_t GetChoicesViewColumnNumber() const;
    KVSTATUS SetChoicesViewColumnNumber(uint32_t column);

private:
    // The byte offset of item k of the variable part (sum of the lengths
    // before it) and the total of all six.
    static uint32_t ItemOffset(const CDFIELD &field, int item);
    static uint32_t ItemTotal(const CDFIELD &field);
    static WORD &ItemLength(CDFIELD &field, int item);
    KVFormula GetFieldFormula(int item) const;
    // Replaces item k of the variable part by length bytes.
    KVSTATUS SetFieldItem(int item, const void *bytes, uint32_t length);
    // Where the HTML-attributes part starts in the extended record.
    static uint32_t HTMLAttributesOffset(const CDEXTFIELD &record);
    // Throws (or returns) KVERR_ILLEGAL_OPERATION unless the type fits.
    void CheckChoicesType(int namesToo) const;
    void InstallDefaults(KVRTTYPE type);
    // Converts an older field record in memory.
    void ConvertOldRecord();
    KVSTATUS WriteCompanion(KVRTObjectBody **slot, uint16_t signature, KVRTTYPE type, uint16_t ods,
                            const void *record, uint32_t minimum);

    KVRTObjectBody *extended_ = nullptr;
    KVRTObjectBody *extended2_ = nullptr;
    KVRTObjectBody *embedded_ = nullptr;
    KVRTObjectBody *scripts_ = nullptr; // a container of the script event records, in order
    // An older field record as read: written as it stands until the field
    // changes, when the converted record takes its place.
    KVRTObjectBody *original_ = nullptr;
    KVFontStyle font_;
    KVOrielScript script_;
    int shared_ = 0;
    // A stored reference whose shared field is gone: the field reads as an
    // ordinary one, and its record loses the reference mark when the field
    // is next written, not before.
    int dropReference_ = 0;
    // The form whose field list and name index hold this body: it is told
    // when the body goes, so that neither keeps a freed field.
    KVFormBody *listingForm_ = nullptr;
};

// Whether two field names (OMBCS bytes) are the same name: case and
// accents do not count, as for item names.
bool KVSameFieldName(const char *a, uint32_t aLength, const char *b, uint32_t bLength);
bool KVSameFieldName(const KVString &a, const KVString &b);
// The key a name index files a field name under: the name with ASCII
// letters folded, for names of letters, digits, "$", "." and "_" only
// (those KVSameFieldName compares byte by byte). False for other names,
// which only the collation compares. A null key only asks whether the
// name is such a name.
bool KVFieldNameKey(const char *name, uint32_t length, std::string *key);

// The note items that hold a field's script: "$$" and the field name, and
// "$", the name and "_O".
KVString KVFieldScriptItemName(const KVString &field);
KVString KVFieldScriptObjectItemName(const KVString &field);

// The note holding the rich text whose tree the object belongs to; null
// when none. item keeps that rich text while the note is used.
KVNoteBody *KVHoldingNote(const KVRTObjectBody *object, KVRichText *item);

// Resolves the shared-field references that a rich text of a note has just
// read (KVFormFieldBody::ResolveReference): references are the fields its
// reader marked as references (KVRTInputParser::GetSharedReferences); those
// no longer in its tree are left alone. Rich text of no note, and the
// definition in a shared field's own note, are left as read.
KVSTATUS KVResolveSharedFieldReferences(KVRichTextBody *richText, const std::vector<KVRTObject> &references);

// Calls visit for every object below the container, in document order;
// an object's insides are walked when visit answers true and searches
// enter it.
template <class Visit> void KVWalkRTObjects(const KVRTBaseContainerBody *container, Visit visit) {
    std::vector<std::pair<const KVRTBaseContainerBody *, uint32_t>> path(1, {container, 0});
    while (!path.empty()) {
        auto &at = path.back();
        if (at.second >= at.first->GetChildCount()) {
            path.pop_back();
            continue;
        }
        KVRTObjectBody *child = at.first->GetChild(at.second++);
        if (visit(child) && child->IsSearchedInside())
            path.emplace_back(static_cast<const KVRTBaseContainerBody *>(child), 0);
    }
}

// Calls visit for every field body below the container, in document order
// (objects whose insides searches skip are not entered).
template <class Visit> void KVForEachFormField(const KVRTBaseContainerBody *container, Visit visit) {
    KVWalkRTObjects(container, [&](KVRTObjectBody *child) {
        if (child->GetClassID() == KVCLASSID_FormFieldBody)
            visit(static_cast<KVFormFieldBody *>(child));
        return true;
    });
}

// The reader's form of a stored field: the records from offset of value
// (embedded control and extended-2 records only after a begin record, then
// the extended record, the field record; with a begin record also the
// script event and blob-part records, an ID-name record and the end
// record), built into one field whose begin record is the given one (null
// when none). Null when the records there make no field, or one whose
// stored lengths reach past its records: they then stay raw. *end gets the
// offset after the last record taken.
KVFormFieldBody *KVNewFormFieldFromRecords(const KVRTValueRef &value, uint32_t offset,
                                           const KVFontTable *fonts, KVRTObjectBody *begin, uint32_t *end);

#endif

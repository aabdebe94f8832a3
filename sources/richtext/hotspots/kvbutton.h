// Buttons: a rich-text element (rich-text type 32) showing a label and
// running an action: a formula, simple actions, OrielScript or JavaScript.
// Stored as a hotspot of hotspot type 3: its hotspot begin record carries
// the kind of action (flags) and most kinds' code (data), then come the
// companion records of the kind (script-object record 0xFFB1, a fallback
// hotspot record for readers that cannot run the action, the JavaScript
// records), the button record 0xFFAB (label, label font, width, flags),
// any children and the hotspot end record.
//
// KVButton is the handle; KVButtonBody is library internal. Ownership: the
// body holds its companion records (counted) apart from its children.
// Thread rule: a tree belongs to one thread.
#ifndef KVBUTTON_H
#define KVBUTTON_H

#include <cstdint>
#include <string>
#include <vector>

#include "folio/cdrec.h"
#include "kvapi/agents/actions/kvaction.h"
#include "kvapi/richtext/format/font.h"
#include "kvapi/richtext/model/kvcmptxt.h"

class KVFormula;
class KVSimpleAction;
class KVSimpleActions;
class KVOrielScript;
class KVJavaScript;
class KVFontTable;

constexpr KVRTTYPE KVRTTYPE_BUTTON = 32;

// Width of a new button (two inches), the minimum display width of width
// types 0 and 3, and the lines field of a new button record, in twips.
constexpr uint16_t KVBUTTON_DEFAULT_WIDTH = 2880;
constexpr uint32_t KVBUTTON_DEFAULT_MINIMUM_WIDTH = 180;
constexpr uint16_t KVBUTTON_DEFAULT_MAXLINE = 5;
// Hotspot flags of each kind of action.
constexpr uint32_t KVBUTTON_DEFAULT_FORMULA_FLAGS = 0x8;
constexpr uint32_t KVBUTTON_DEFAULT_ACTION_FLAGS = 0x88;
constexpr uint32_t KVBUTTON_DEFAULT_ORIELSCRIPT_FLAGS = 0x108;
constexpr uint32_t KVBUTTON_DEFAULT_JAVASCRIPT_FLAGS = 0x200008;

// How the button's width is taken: 0 none, 1 and 2 the stored width is its
// minimum display width, 3 the label's.
typedef uint32_t KVBUTTONWIDTHTYPE;

class KVButtonBody;

class KVButton : public KVRTElement {
public:
    KVButton() = default;
    KVButton(const KVButton &other) : KVRTElement(other) {}
    // Shares the object's body without a test of its kind. Before the
    // library is started: KVERR_SESSION_NOT_INITIALIZED; a null object:
    // KVERR_OBJECT_NOT_INITIALIZED.
    explicit KVButton(const KVRTObject &object);
    // A new button of the label and action. Before the library is started:
    // KVERR_SESSION_NOT_INITIALIZED; the body's failures are thrown.
    KVButton(const KVString &label, const KVFormula &formula);
    KVButton(const KVString &label, const KVSimpleAction &action);
    KVButton(const KVString &label, const KVSimpleActions &actions);
    KVButton(const KVString &label, const KVOrielScript &script);
    KVButton(const KVString &label, const KVJavaScript &script);
    KVButton &operator=(const KVButton &other) {
        KVRTObject::operator=(other);
        return *this;
    }
    // Null or a button, else KVERR_INVALID_CONVERSION.
    KVButton &operator=(const KVRTObject &other) {
        KVRTObject::operator=(other);
        return *this;
    }
    // Null or a button, else KVERR_INVALID_CONVERSION.
    KVButton &operator=(KVButtonBody *body);
    KVCLASSID GetClassID() const override { return KVCLASSID_Button; }
    void ValidateRTType(const KVRTObject &object) const override;
    void ValidateRTType(const KVRTObjectBody *body) const override;
    KVButtonBody *GetButtonBody() const;

    // A null handle: the value getters and SetLabelFontStyle throw
    // KVERR_OBJECT_NOT_INITIALIZED; GetWidth and GetWrapText answer that
    // status as their value (when KVReturnError returns); the others
    // answer it.
    KVString GetLabel() const;
    KVSTATUS SetLabel(const KVString &label);
    KVFontStyle GetLabelFontStyle() const;
    KVSTATUS SetLabelFontStyle(const KVFontStyle &style);
    double GetWidth() const;
    KVSTATUS SetWidth(double width);
    KVBUTTONWIDTHTYPE GetWidthType() const;
    KVSTATUS SetWidthType(KVBUTTONWIDTHTYPE type);
    int GetWrapText() const;
    KVSTATUS SetWrapText(int wrap);
    KVUNITS GetUnits() const;
    KVSTATUS SetUnits(KVUNITS units);
    KVACTIONTYPE GetActionType() const;
    KVSTATUS GetHTMLTags(KVHTMLTags *tags) const;
    KVSTATUS SetHTMLTags(const KVHTMLTags &tags);
    KVSTATUS GetFormula(KVFormula *formula) const;
    KVSTATUS GetSimpleActions(KVSimpleActions *actions) const;
    KVSTATUS GetOrielScript(KVOrielScript *script) const;
    KVSTATUS GetJavaScript(KVJavaScript *script) const;
    KVSTATUS SetFormula(const KVFormula &formula);
    KVSTATUS SetSimpleAction(const KVSimpleAction &action);
    KVSTATUS SetSimpleActions(const KVSimpleActions &actions);
    KVSTATUS SetOrielScript(const KVOrielScript &script);
    KVSTATUS SetJavaScript(const KVJavaScript &script);
};

// ==== Library internal (not for programs) ====

class KVButtonBody : public KVRTHotspotContainerBody {
public:
    // An empty button for a copy to fill (CopyRTObject): the element body
    // for the signature, no records and no hotspot end, a label font of
    // face 1 at 10 points and the locale's units.
    explicit KVButtonBody(uint16_t signature);
    // Over a stored hotspot begin record (the reader's form): a default
    // button record with an empty label until the stored one comes.
    KVButtonBody(uint16_t signature, const KVRTValueRef &value, uint32_t offset, uint32_t length);
    // New buttons with every record; failures are thrown.
    KVButtonBody(const KVString &label, const KVFormula &formula);
    KVButtonBody(const KVString &label, const KVSimpleAction &action);
    KVButtonBody(const KVString &label, const KVSimpleActions &actions);
    KVButtonBody(const KVString &label, const KVOrielScript &script);
    KVButtonBody(const KVString &label, const KVJavaScript &script);
    ~KVButtonBody() override;

    KVCLASSID GetClassID() const override { return KVCLASSID_ButtonBody; }
    KVSTATUS Close() override;
    KVRTObjectBody *Clone() const override;
    // Another button only: KVERR_ILLEGAL_OPERATION.
    KVSTATUS CopyRTObject(const KVRTObjectBody *source, KVRTCOPYOPTIONS options) override;
    uint32_t GetMinimumDisplayWidth() const override;
    // A label font style that names this button as its owner holds no
    // count that keeps the button alive.
    int IsIsland() const override;
    uint32_t GetSize() const override;
    // The button's records are checked as they are read: always 1.
    int IsSizeValid() const override { return 1; }
    KVSTATUS Update(KVRTOutputStream &out) override;
    // Moving into rich text of a note: the label's face is entered in that
    // note's font table and the button record takes the face ID found
    // there when next written. Only the label font is reset.
    KVSTATUS ResetFonts(const KVRichText &to) override;

    // --- The reader ---
    // Takes the record when it is one of the button's own (button record,
    // script-object record, fallback hotspot record, JavaScript records, an
    // ID-name record before any child); KVWARN_NOT_FOUND when it belongs
    // among the children. richText: the item read (its font table gives
    // the label's face), or null.
    KVSTATUS TakeAsRead(KVRTObjectBody *object, const KVRichTextBody *richText);
    const KVRTObject &GetButtonRecord() const { return record_; }
    const KVRTObject &GetScriptObjectRecord() const { return script_; }
    const KVRTObject &GetFallbackRecord() const { return fallback_; }

    // --- Label, font, layout (value getters throw) ---
    KVString GetLabel() const;
    // An empty label: KVERR_NULL_POINTER_PARAMETER; one too long for the
    // record: KVERR_STRING_TOO_LONG.
    KVSTATUS SetLabel(const KVString &label);
    KVFontStyle GetLabelFontStyle() const;
    KVSTATUS SetLabelFontStyle(const KVFontStyle &style);
    double GetWidth() const;
    // Below 0, or too wide for the record: KVERR_INVALID_PARAMETER.
    KVSTATUS SetWidth(double width);
    KVBUTTONWIDTHTYPE GetWidthType() const;
    KVSTATUS SetWidthType(KVBUTTONWIDTHTYPE type);
    int GetWrapText() const;
    KVSTATUS SetWrapText(int wrap);
    KVUNITS GetUnits() const { return units_; }
    KVSTATUS SetUnits(KVUNITS units);

    // --- Action ---
    KVACTIONTYPE GetActionType() const;
    KVSTATUS GetFormula(KVFormula *result) const;
    KVSTATUS GetSimpleActions(KVSimpleActions *result) const;
    KVSTATUS GetOrielScript(KVOrielScript *result) const;
    KVSTATUS GetJavaScript(KVJavaScript *result) const;
    KVSTATUS SetFormula(const KVFormula &formula);
    KVSTATUS SetSimpleAction(const KVSimpleAction &action);
    KVSTATUS SetSimpleActions(const KVSimpleActions &actions);
    KVSTATUS SetOrielScript(const KVOrielScript &script);
    // KVWARN_UNSUPPORTED_EVENT when the script holds events a button does
    // not run (the others are stored).
    KVSTATUS SetJavaScript(const KVJavaScript &script);
    // The companion records brought to those of the new kind.
    KVSTATUS SortRecords(KVACTIONTYPE from, KVACTIONTYPE to);
    KVSTATUS AddHotspotRecord();
    KVSTATUS AddQSObjectRecord();

private:
    // The start of every new button: bracketing records, type 32.
    void Begin();
    // The end of every new button: button record, hotspot end, units.
    void Finish(const KVString &label);
    void AddCDButtonRecord(const KVString &label);
    // The hotspot begin record rewritten: signature, flags and data (the
    // hotspot type kept, 3 for a new record).
    KVSTATUS WriteBegin(uint16_t signature, uint32_t flags, const std::string &data);
    KVSTATUS StoreSimpleActions(const KVSimpleActions &actions);
    KVSTATUS StoreScriptObject(const KVOrielScript &script);
    KVSTATUS ReadRecord(CDBUTTON *fixed) const;
    // The button record's fixed part; a failure is thrown.
    CDBUTTON StoredRecord() const;
    // Reads the fixed part, lets change alter it and writes it back.
    template <class Change> KVSTATUS ChangeRecord(Change change);
    void CopyButtonInto(KVButtonBody *other) const;
    KVSTATUS WriteRecord(CDBUTTON *fixed);

    KVRTObject script_;
    KVRTObject fallback_;
    KVRTObject record_;
    KVFontStyle labelFont_;
    std::vector<KVRTObject> javaScript_; // the JavaScript records, in order
    KVUNITS units_ = KVUNITS_INCHES;
    bool fontChanged_ = false; // the label font was set since the record was made or read
    // A stored button that came without its button record gets a default
    // one to answer from; it is written only once something changes it, so
    // that what was read saves back as it was.
    bool recordImplied_ = false;
};

// For the reader: a button over a stored hotspot begin record of hotspot
// type 3, or null for any other record.
KVRTObjectBody *KVNewButtonBody(uint16_t signature, const KVRTValueRef &value, uint32_t offset,
                                uint32_t length);

#endif

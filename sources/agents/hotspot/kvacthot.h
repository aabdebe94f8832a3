// Action hotspots: a stretch of rich text whose click runs code, a formula,
// an OrielScript, a JavaScript or a list of simple actions.
//
// Stored as a hotspot begin record of hotspot type 2 (0xFFAD) whose flags
// say the code kind and whose data holds the code (compiled formula,
// script source, or the word 16 and the simple-action record stream); a
// script's object code follows in a script-object record (0xFFB1), a
// JavaScript's in its event and blob records (0xFFF9, 0xFFDC); then the
// hotspot's contents and its hotspot end record (174).
//
// KVActionHotspot is the handle (rich-text type 31, a kind of hotspot);
// KVActionHotspotBody its body, library internal. A stored hotspot keeps
// its script-object and JavaScript records among its contents as read, so
// that loading and saving changes nothing; the getters find them there,
// and a setter that gives the hotspot code of another kind drops them, so
// that no stale code stays behind.
//
// Ownership: handles share the body by reference count; the body holds its
// script-object record and JavaScript records (counted). Thread rule: a tree
// belongs to one thread.
#ifndef KVACTHOT_H
#define KVACTHOT_H

#include <cstdint>

#include "kvapi/agents/actions/kvaction.h"
#include "kvapi/agents/simpleactions/kvsactio.h"
#include "kvapi/design/scripts/kvjscrs.h"
#include "kvapi/design/scripts/kvoscript.h"
#include "kvapi/foundation/formula.h"
#include "kvapi/richtext/hotspots/kvhotspt.h"

class KVGraphic;
class KVHTMLTags;
class KVActionHotspotBody;

constexpr KVRTTYPE KVRTTYPE_ACTION_HOTSPOT = 31;
constexpr KVRTTYPE KVRTTYPE_SCRIPT_OBJECT = 70;
constexpr uint16_t KVHOTSPOT_TYPE_ACTION = 2;
// Flags of an action hotspot's begin record: always set, the code kinds,
// and the flag kept from the class of the note that holds the rich text.
constexpr uint32_t KVACTIONHOTSPOT_FLAG_ALWAYS = 0x00000004;
constexpr uint32_t KVACTIONHOTSPOT_FLAG_FORMULA = 0x00000010;
constexpr uint32_t KVACTIONHOTSPOT_FLAG_SIMPLEACTIONS = 0x00000080;
constexpr uint32_t KVACTIONHOTSPOT_FLAG_ORIELSCRIPT = 0x00000100;
constexpr uint32_t KVACTIONHOTSPOT_FLAG_NOTECLASS = 0x00010000;
constexpr uint32_t KVACTIONHOTSPOT_FLAG_JAVASCRIPT = 0x00200000;

class KVActionHotspot : public KVHotspot {
public:
    KVActionHotspot() = default;
    // Shares the object's body; a null object throws
    // KVERR_OBJECT_NOT_INITIALIZED and an object of another rich-text type
    // KVERR_INVALID_CONVERSION, so that no handle reads another body as an
    // action hotspot.
    explicit KVActionHotspot(const KVRTObject &object);
    KVActionHotspot(const KVActionHotspot &other) : KVHotspot(other) {}
    // A new hotspot running the code, without contents; failures of the
    // body are thrown (a null code value: KVERR_INVALID_PARAMETER).
    explicit KVActionHotspot(const KVFormula &formula);
    explicit KVActionHotspot(const KVJavaScript &script);
    explicit KVActionHotspot(const KVOrielScript &script);
    explicit KVActionHotspot(const KVSimpleAction &action);
    explicit KVActionHotspot(const KVSimpleActions &actions);
    // The same holding a run of the text, or a copy of the graphic. Before
    // the library is started: KVERR_SESSION_NOT_INITIALIZED (thrown).
    KVActionHotspot(const KVFormula &formula, const KVString &text);
    KVActionHotspot(const KVJavaScript &script, const KVString &text);
    KVActionHotspot(const KVOrielScript &script, const KVString &text);
    KVActionHotspot(const KVSimpleAction &action, const KVString &text);
    KVActionHotspot(const KVSimpleActions &actions, const KVString &text);
    KVActionHotspot(const KVFormula &formula, const KVGraphic &graphic);
    KVActionHotspot(const KVJavaScript &script, const KVGraphic &graphic);
    KVActionHotspot(const KVOrielScript &script, const KVGraphic &graphic);
    KVActionHotspot(const KVSimpleAction &action, const KVGraphic &graphic);
    KVActionHotspot(const KVSimpleActions &actions, const KVGraphic &graphic);

    KVActionHotspot &operator=(const KVRTObject &other) {
        KVRTObject::operator=(other);
        return *this;
    }
    KVActionHotspot &operator=(const KVActionHotspot &other) {
        KVRTObject::operator=(other);
        return *this;
    }
    KVActionHotspot &operator=(KVActionHotspotBody *body);

    KVCLASSID GetClassID() const override { return KVCLASSID_ActionHotspot; }
    // Null, or of type 31, else KVERR_INVALID_CONVERSION (thrown).
    void ValidateRTType(const KVRTObject &object) const override;
    void ValidateRTType(const KVRTObjectBody *body) const override;
    KVActionHotspotBody *GetActionHotspotBody() const;

    // The code kind; a null handle throws KVERR_OBJECT_NOT_INITIALIZED.
    KVACTIONTYPE GetActionType() const;
    // The body's operations; a null handle answers
    // KVERR_OBJECT_NOT_INITIALIZED.
    KVSTATUS GetFormula(KVFormula *formula) const;
    KVSTATUS GetOrielScript(KVOrielScript *script) const;
    KVSTATUS GetJavaScript(KVJavaScript *script) const;
    KVSTATUS GetSimpleActions(KVSimpleActions *actions) const;
    KVSTATUS SetFormula(const KVFormula &formula);
    KVSTATUS SetOrielScript(const KVOrielScript &script);
    KVSTATUS SetJavaScript(const KVJavaScript &script);
    KVSTATUS SetSimpleAction(const KVSimpleAction &action);
    KVSTATUS SetSimpleActions(const KVSimpleActions &actions);
    // HTML attributes (ID-name record) and target frame of the hotspot.
    KVSTATUS GetHTMLTags(KVHTMLTags *tags) const;
    KVSTATUS SetHTMLTags(const KVHTMLTags &tags);
    KVSTATUS GetTargetFrame(KVString *name) const;
    KVSTATUS SetTargetFrame(const KVString &name);

private:
    void Start(KVActionHotspotBody *body);
    void Hold(const KVString &text);
    void Hold(const KVGraphic &graphic);
};

// ==== Library internal (not for programs) ====
// The body stays in this header because the reader and the handle make it.

class KVActionHotspotBody : public KVHotspotBody {
public:
    // Over a stored hotspot begin record (the reader's form).
    KVActionHotspotBody(uint16_t signature, const KVRTValueRef &value, uint32_t offset, uint32_t length);
    // An empty action hotspot of the signature (hotspot type 2, flags 4),
    // of no code kind until it is filled.
    explicit KVActionHotspotBody(uint16_t signature);
    // A new hotspot running the code; a null code value (a script with
    // neither source nor object code) throws KVERR_INVALID_PARAMETER, a
    // failing setter its status (for a JavaScript, its warning too).
    explicit KVActionHotspotBody(const KVFormula &formula);
    explicit KVActionHotspotBody(const KVJavaScript &script);
    explicit KVActionHotspotBody(const KVOrielScript &script);
    explicit KVActionHotspotBody(const KVSimpleAction &action);
    explicit KVActionHotspotBody(const KVSimpleActions &actions);
    ~KVActionHotspotBody() override;

    KVCLASSID GetClassID() const override { return KVCLASSID_ActionHotspotBody; }
    // KVWARN_NOT_OPEN when closed already.
    KVSTATUS Close() override;

    // From the begin record's flags; 0 for a begin record of the older
    // signature (0xFFA9), whose code this class does not reach.
    KVACTIONTYPE GetActionType() const;
    // Each setter replaces the code and its kind; the contents, target
    // frame and HTML attributes stay. Code too long for the records' 16-bit
    // lengths: KVERR_SIZE_LIMIT_EXCEEDED, nothing changed.
    KVSTATUS SetFormula(const KVFormula &formula);
    KVSTATUS SetOrielScript(const KVOrielScript &script);
    // Events the hotspot cannot keep (12 to 18, 20) are left out with the
    // warning KVWARN_UNSUPPORTED_EVENT.
    KVSTATUS SetJavaScript(const KVJavaScript &script);
    KVSTATUS SetSimpleAction(const KVSimpleAction &action);
    KVSTATUS SetSimpleActions(const KVSimpleActions &actions);
    // A getter of another kind than the hotspot's: KVERR_OBJECT_MISMATCH.
    KVSTATUS GetFormula(KVFormula *formula) const;
    KVSTATUS GetOrielScript(KVOrielScript *script) const;
    // KVWARN_NOT_FOUND when the hotspot holds no JavaScript records.
    KVSTATUS GetJavaScript(KVJavaScript *script) const;
    // The output list must be null (KVERR_UNEXPECTED_RICHTEXT_TYPE
    // otherwise, so that no list shared with others grows).
    KVSTATUS GetSimpleActions(KVSimpleActions *actions) const;
    // Takes the record as the hotspot's script-object record.
    KVSTATUS SetQSObject(KVRTObject *record);
    // Moves the script-object, JavaScript, target-frame and ID-name
    // records that a stored hotspot keeps among its contents as read into
    // their own places (once; they are written back where they were read).
    // A failure is thrown.
    void TakeStoredRecords();
    void TakeStoredRecords() const;
    // Gives a hotspot that has HTML attributes, a target frame or
    // JavaScript records its begin and end records when it has neither.
    KVSTATUS EnsureBrackets();

    KVRTObjectBody *Clone() const override;
    KVSTATUS CopyRTObject(const KVRTObjectBody *source, KVRTCOPYOPTIONS options) override;
    uint32_t GetSize() const override;
    KVSTATUS Update(KVRTOutputStream &out) override;

private:
    explicit KVActionHotspotBody(Empty e);
    // Rewrites the begin record with the flags and the data; a signature
    // other than 0xFFAD answers refusal.
    KVSTATUS WriteBegin(uint32_t flags, const std::string &data, KVSTATUS refusal);
    // The flag kept from the note class, set or cleared before writing.
    KVSTATUS ApplyNoteClassFlag();
    KVSTATUS WriteOwnOrder(KVRTOutputStream &out);

    KVRTObject scriptObject_;
    KVRTObject javaScript_; // a container whose children are the records
    bool taken_ = false;    // the stored records are in their places
};

// For the reader: the action hotspot of a stored hotspot begin record of
// hotspot type 2, or null for any other record.
KVRTObjectBody *KVNewActionHotspotBody(uint16_t signature, const KVRTValueRef &value, uint32_t offset,
                                       uint32_t length);

inline KVActionHotspotBody *KVActionHotspot::GetActionHotspotBody() const {
    return static_cast<KVActionHotspotBody *>(GetRTObjectBody());
}

#endif

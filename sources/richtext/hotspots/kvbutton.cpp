// Buttons: the body's records, label and layout, the kinds of action and
// their companion records, and the handle.
#include "kvapi/richtext/hotspots/kvbutton.h"

#include <cmath>
#include <memory>
#include <string>
#include <vector>

#include "folio/cdaction.h"
#include "folio/cdrec.h"
#include "folio/ods.h"
#include "kvapi/agents/simpleactions/kvsactio.h"
#include "kvapi/design/scripts/kvjscrs.h"
#include "kvapi/design/scripts/kvoscript.h"
#include "kvapi/foundation/formula.h"
#include "kvapi/foundation/kverrors.h"
#include "kvapi/foundation/kvinter.h"
#include "kvapi/foundation/kvstring.h"
#include "kvapi/notes/kvnote.h"
#include "kvapi/richtext/hotspots/kvhotspt.h"
#include "kvapi/richtext/hotspots/kvrsclnk.h"
#include "kvapi/richtext/item/kvrt.h"
#include "kvapi/richtext/records/kvrtinit.h"

namespace {

// Keeps a button as a group of rich-text records and presents them as a label, a layout and one
// action. The body's own hotspot begin record holds the flags that tell the kind of action, and
// its data is the formula code, the simple actions or the script source; companion records hold
// the label and layout, script object code, JavaScript and a fallback formula. Constructors or
// TakeAsRead fill these records, and a change of action kind runs SortRecords before the begin
// record is rewritten, because the old kind is read from the old flags. Update writes the group
// out in a fixed order, and GetSize must count the same records. The KVButton handle forwards to
// the body and turns a null handle into a status or an exception.
constexpr uint16_t kHotspotTypeButton = 3;
// TakeAsRead accepts objects that already carry this type as well as composite data, so both kinds
// of record must keep it.
constexpr KVRTTYPE kRecordType = 69;       // button and fallback hotspot records
constexpr KVRTTYPE kScriptObjectType = 70; // script-object record
constexpr uint32_t kFallbackFlags = 0x10010018;
// Records with this signature or the next one are gathered in javaScript_ by TakeAsRead, in the
// order they are read.
constexpr uint16_t kSigJavaScriptEvent = 0xFFF9;
constexpr uint16_t kSigBlobPart = 0xFFDC;
// Set or cleared by Update according to the class of the note the button lies in.
constexpr uint32_t kNoteFlag = 0x00010000;
constexpr uint16_t kFlagNoWrap = 0x0002;
// The three width type bits together, 0x0200 + 0x0400 + 0x0800; SetWidthType clears them all
// before setting one.
constexpr uint16_t kWidthTypeBits = 0x0E00;
const char kFallbackFormula[] =
    "@Prompt([OK];\"New Button\";\"Need a newer version of Folio to execute this button.\")";

// The stored length, not the size of the host struct; the record's data begins at this offset.
uint32_t BeginFixedSize() {
    return ODSLength(ODS_CDHOTSPOTBEGIN);
}

// The label begins at this offset in the button record and runs to the record's end.
uint32_t RecordFixedSize() {
    return ODSLength(ODS_CDBUTTON);
}

KVUNITS LocaleUnits() {
    return KVInternational().GetUseMetricMeasurements() ? KVUNITS_CENTIMETERS : KVUNITS_INCHES;
}

// A new record object of the rich-text type holding the bytes.
KVRTObject NewRecord(uint16_t signature, KVRTTYPE type, const std::string &bytes) {
    // The unique_ptr frees the record if the write throws; after release() the returned handle
    // holds it.
    std::unique_ptr<KVRTObjectBody> record(new KVRTObjectBody(signature));
    record->SetRTType(type);
    KVThrowOnError(record->Write(static_cast<uint32_t>(bytes.size()), bytes.data(), 0, 0));
    return KVRTObject(record.release());
}

// A hotspot begin record as stored: the fixed part, then the data.
std::string BeginBytes(uint16_t signature, uint16_t type, uint32_t flags, const std::string &data) {
    CDHOTSPOTBEGIN begin = {};
    begin.Header.Signature = signature;
    // Both lengths are cut to 16 bits without a test here, so a caller must first make sure that
    // the fixed part and the data fit, as WriteBegin does.
    begin.Header.Length = static_cast<WORD>(BeginFixedSize() + data.size());
    begin.Type = type;
    begin.Flags = flags;
    begin.DataLength = static_cast<WORD>(data.size());
    std::string bytes(BeginFixedSize(), '\0');
    // ODSWriteMemory takes the address of the pointer, so it gets a pointer variable of its own.
    void *p = &bytes[0];
    ODSWriteMemory(&p, ODS_CDHOTSPOTBEGIN, &begin, 1);
    return bytes + data;
}

// The records of a JavaScript value, each as a record object.
std::vector<KVRTObject> JavaScriptRecords(const KVJavaScript &script) {
    // The order must be kept: GetJavaScript joins the records in this order before parsing them,
    // and Update writes them in it.
    std::vector<KVRTObject> records;
    KVForEachJavaScriptRecord(script, [&](uint16_t signature, const std::string &bytes) {
        records.push_back(NewRecord(signature, 1, bytes));
    });
    return records;
}

} // namespace

// --- Construction ------------------------------------------------------------------------------

KVButtonBody::KVButtonBody(uint16_t signature) : KVRTHotspotContainerBody(signature) {
    // Makes a body without a button record: until one is supplied, ReadRecord answers
    // KVERR_OBJECT_NOT_INITIALIZED. Clone starts from such a body and fills it.
    SetRTType(KVRTTYPE_BUTTON);
    labelFont_ = KVFontStyle(0x0A000001, static_cast<const KVFontTable *>(nullptr));
    units_ = LocaleUnits();
}

// Used for a begin record found in stored rich text, at an offset and length within the shared
// value; companion records arrive later through TakeAsRead.
KVButtonBody::KVButtonBody(uint16_t signature, const KVRTValueRef &value, uint32_t offset, uint32_t length)
    : KVRTHotspotContainerBody(signature, value, offset, length) {
    SetRTType(KVRTTYPE_BUTTON);
    units_ = LocaleUnits();
    // A default record with an empty label lets the label and layout getters work even if no
    // button record follows. While recordImplied_ is set, GetSize and Update leave it out, so
    // reading and writing back adds nothing; the first change to it, or a button record that is
    // read, clears the flag.
    AddCDButtonRecord(KVString());
    recordImplied_ = true;
}

// The first step of each constructor that makes a new button: type and the outer begin and end
// records come before the action's data, and Finish comes last.
void KVButtonBody::Begin() {
    SetRTType(KVRTTYPE_BUTTON);
    KVThrowOnError(SetBeginRecord(SIG_CD_HOTSPOTBEGIN));
    KVThrowOnError(SetEndRecord(SIG_CD_HOTSPOTEND));
}

// The last step of making a new button. It runs after the action is stored, so a constructor that
// fails on its action gets no button record.
void KVButtonBody::Finish(const KVString &label) {
    AddCDButtonRecord(label);
    KVHotspotEnd end(SIG_CD_V4HOTSPOTEND);
    SetHotspotEnd(end.GetRTObjectBody());
    units_ = LocaleUnits();
}

KVButtonBody::KVButtonBody(const KVString &label, const KVFormula &formula)
    : KVRTHotspotContainerBody(SIG_CD_V4HOTSPOTBEGIN) {
    Begin();
    // A null formula is stored as empty code; GetFormula then answers a formula made from an empty
    // text.
    const std::string code =
        formula.IsNull() ? std::string() : std::string(formula.GetCode(), formula.GetCodeLength());
    // Only a formula uses the V4 signature for the button's own begin record, and GetFormula
    // insists on it. Such a button needs no fallback record.
    KVThrowOnError(WriteBegin(SIG_CD_V4HOTSPOTBEGIN, KVBUTTON_DEFAULT_FORMULA_FLAGS, code));
    Finish(label);
}

// A single action is stored as a list of one, so reading it back goes through the same list
// format. An empty label or a null action is refused before any record is made.
KVButtonBody::KVButtonBody(const KVString &label, const KVSimpleAction &action)
    : KVRTHotspotContainerBody(SIG_CD_HOTSPOTBEGIN) {
    if (label.GetByteCount() == 0 || action.IsNull())
        throw KVSTATUS(KVERR_INVALID_PARAMETER);
    Begin();
    KVSimpleActions actions;
    KVThrowOnError(actions.Append(action));
    KVThrowOnError(StoreSimpleActions(actions));
    KVThrowOnError(AddHotspotRecord());
    Finish(label);
}

KVButtonBody::KVButtonBody(const KVString &label, const KVSimpleActions &actions)
    : KVRTHotspotContainerBody(SIG_CD_HOTSPOTBEGIN) {
    if (label.GetByteCount() == 0 || actions.IsNull())
        throw KVSTATUS(KVERR_INVALID_PARAMETER);
    Begin();
    // The action goes into the begin record first, then the fallback record is made, then the
    // button record with the label.
    KVThrowOnError(StoreSimpleActions(actions));
    KVThrowOnError(AddHotspotRecord());
    Finish(label);
}

KVButtonBody::KVButtonBody(const KVString &label, const KVOrielScript &script)
    : KVRTHotspotContainerBody(SIG_CD_HOTSPOTBEGIN) {
    if (label.GetByteCount() == 0)
        throw KVSTATUS(KVERR_INVALID_PARAMETER);
    // Source or object code alone is enough; a script with neither has nothing to store.
    if (script.IsNull() || (!script.HasSource() && !script.HasObjectCode()))
        throw KVSTATUS(KVERR_NULL_POINTER_PARAMETER);
    Begin();
    KVThrowOnError(StoreScriptObject(script));
    KVThrowOnError(AddHotspotRecord());
    Finish(label);
}

KVButtonBody::KVButtonBody(const KVString &label, const KVJavaScript &script)
    : KVRTHotspotContainerBody(SIG_CD_HOTSPOTBEGIN) {
    if (script.IsNull())
        throw KVSTATUS(KVERR_INVALID_PARAMETER);
    Begin();
    // The begin record must hold its flags before SetJavaScript runs, because that method asks
    // GetActionType for the present kind and so reads this record. An empty label is accepted
    // here, unlike in the constructors for actions and Oriel scripts.
    KVThrowOnError(WriteBegin(SIG_CD_HOTSPOTBEGIN, KVBUTTON_DEFAULT_JAVASCRIPT_FLAGS, std::string()));
    const KVSTATUS status = SetJavaScript(script);
    if (status != KVNOERROR)
        throw status; // the warning of events not stored too
    Finish(label);
}

KVButtonBody::~KVButtonBody() = default;

// Lets go of the companion records before the base class closes the body. A second call changes
// nothing and answers KVWARN_NOT_OPEN.
KVSTATUS KVButtonBody::Close() {
    if (IsClosed())
        return KVWARN_NOT_OPEN;
    script_ = KVRTObject();
    fallback_ = KVRTObject();
    record_ = KVRTObject();
    javaScript_.clear();
    // The cast picks the assignment from a body pointer; a null one leaves the label font without
    // a body, which ResetFonts and Update test for.
    labelFont_ = static_cast<KVFontStyleBody *>(nullptr);
    units_ = KVUNITS_DEFAULT;
    return KVRTHotspotContainerBody::Close();
}

// --- Records -----------------------------------------------------------------------------------

void KVButtonBody::AddCDButtonRecord(const KVString &label) {
    const uint32_t n = label.GetByteCount();
    // Tested before the cast to WORD below, which would cut a longer total. The method returns
    // nothing, so the error is thrown.
    if (RecordFixedSize() + n > 0xFFFF)
        throw KVSTATUS(KVERR_STRING_TOO_LONG);
    CDBUTTON fixed = {};
    fixed.Header.Signature = SIG_CD_BUTTON;
    fixed.Header.Length = static_cast<WORD>(RecordFixedSize() + n);
    fixed.Width = KVBUTTON_DEFAULT_WIDTH;
    fixed.Lines = KVBUTTON_DEFAULT_MAXLINE;
    // The same font ID as labelFont_ gets below, so the stored record and the font handle start
    // out in agreement.
    fixed.FontID = 0x0A000001;
    std::string bytes(RecordFixedSize(), '\0');
    void *p = &bytes[0];
    ODSWriteMemory(&p, ODS_CDBUTTON, &fixed, 1);
    // Replaces the whole record, label included; recordImplied_ is left alone and is the caller's
    // to set.
    record_ = NewRecord(SIG_CD_BUTTON, kRecordType, bytes + std::string(label.GetBuf(), n));
    labelFont_ = KVFontStyle(0x0A000001, static_cast<const KVFontTable *>(nullptr));
}

// Every use of the button record's fixed part for label or layout starts here. The checks promise
// that Header.Length covers at least the fixed part and no more than the bytes held, so GetLabel
// can subtract and read without going outside the record.
KVSTATUS KVButtonBody::ReadRecord(CDBUTTON *fixed) const {
    if (record_.IsNull())
        return KVReturnError(KVERR_OBJECT_NOT_INITIALIZED);
    const KVRTObjectBody *record = record_.GetRTObjectBody();
    if (record->GetHeldSize() < RecordFixedSize())
        return KVReturnError(KVERR_INVALID_RICHTEXT);
    KVSTATUS status = record->ReadODS(ODS_CDBUTTON, fixed, 0, 1);
    if (status == KVNOERROR &&
        (fixed->Header.Length < RecordFixedSize() || fixed->Header.Length > record->GetHeldSize()))
        return KVReturnError(KVERR_INVALID_RICHTEXT);
    return status;
}

// Requires a record_ that is not null, which ChangeRecord ensures by reading it first. A
// successful write makes an implied record a real one, so from then on it is counted and written
// out.
KVSTATUS KVButtonBody::WriteRecord(CDBUTTON *fixed) {
    KVSTATUS status = record_.GetRTObjectBody()->WriteODS(ODS_CDBUTTON, fixed, 0, fixed->Header.Length, 1);
    if (status == KVNOERROR) {
        recordImplied_ = false;
        SetDirty(1);
    }
    return status;
}

// The throwing form of ReadRecord, for getters whose return value cannot carry a status.
CDBUTTON KVButtonBody::StoredRecord() const {
    CDBUTTON fixed;
    KVThrowOnError(ReadRecord(&fixed));
    return fixed;
}

// Reads the fixed part, lets the caller alter it and writes it back, so fields the caller does not
// touch keep their stored values. If the record is missing or damaged, the change is not run and
// nothing is written.
template <class Change> KVSTATUS KVButtonBody::ChangeRecord(Change change) {
    CDBUTTON fixed;
    KVSTATUS status = ReadRecord(&fixed);
    if (status != KVNOERROR)
        return status;
    change(&fixed);
    return WriteRecord(&fixed);
}

// Replaces the body's own begin record, flags and data together. A refusal for length comes before
// any write and leaves the old action in place.
KVSTATUS KVButtonBody::WriteBegin(uint16_t signature, uint32_t flags, const std::string &data) {
    // The record's lengths are 16 bits.
    if (BeginFixedSize() + data.size() > 0xFFFF)
        return KVReturnError(KVERR_STRING_TOO_LONG);
    // A begin record already held keeps its stored hotspot type; a new one gets the button type.
    // The held size is tested first because a body under construction has no bytes to read yet.
    uint16_t type = kHotspotTypeButton;
    CDHOTSPOTBEGIN old;
    if (GetHeldSize() >= BeginFixedSize() && ReadODS(ODS_CDHOTSPOTBEGIN, &old, 0, 1) == KVNOERROR)
        type = old.Type;
    const std::string bytes = BeginBytes(signature, type, flags, data);
    KVSTATUS status = Write(static_cast<uint32_t>(bytes.size()), bytes.data(), 0, 0);
    if (status == KVNOERROR)
        SetDirty(1);
    return status;
}

// Compiles the prompt formula and stores it as a V4 begin record beside the real action, replacing
// any fallback held before. NewRecord reports a failed write by throwing; KVRTGuarded brings that
// back as a status.
KVSTATUS KVButtonBody::AddHotspotRecord() {
    return KVRTGuarded([&] {
        KVFormula prompt(kFallbackFormula);
        const std::string code(prompt.GetCode(), prompt.GetCodeLength());
        fallback_ = NewRecord(SIG_CD_V4HOTSPOTBEGIN, kRecordType,
                              BeginBytes(SIG_CD_V4HOTSPOTBEGIN, kHotspotTypeButton, kFallbackFlags, code));
        return KVNOERROR;
    });
}

KVSTATUS KVButtonBody::AddQSObjectRecord() {
    return KVRTGuarded([&] {
        CDQSOBJECT fixed = {};
        fixed.Signature = SIG_CD_QSOBJECT;
        // The length covers the fixed part alone, so the record is valid with no object code;
        // StoreScriptObject enlarges it when there is some.
        fixed.Length = static_cast<WORD>(ODSLength(ODS_CDQSOBJECT));
        std::string bytes(ODSLength(ODS_CDQSOBJECT), '\0');
        void *p = &bytes[0];
        ODSWriteMemory(&p, ODS_CDQSOBJECT, &fixed, 1);
        script_ = NewRecord(SIG_CD_QSOBJECT, kScriptObjectType, bytes);
        return KVNOERROR;
    });
}

// Writes the list as the begin record's data. It does not touch companion records: when the kind
// of action changes, SortRecords must have run first.
KVSTATUS KVButtonBody::StoreSimpleActions(const KVSimpleActions &actions) {
    return KVRTGuarded([&] {
        return WriteBegin(SIG_CD_HOTSPOTBEGIN, KVBUTTON_DEFAULT_ACTION_FLAGS,
                          KVHotspotSimpleActionsData(actions));
    });
}

KVSTATUS KVButtonBody::StoreScriptObject(const KVOrielScript &script) {
    return KVRTGuarded([&] {
        // A missing part counts as length 0. The sums below are made in 64 bits, since a 32-bit
        // length near 0xFFFFFFFF plus the fixed size would wrap to a small number and pass. Both
        // parts are tested before either is written, so a script that is too long leaves the
        // button unchanged.
        const uint32_t sourceLength = script.HasSource() ? script.GetSourceCodeLength() : 0;
        const uint32_t codeLength = script.HasObjectCode() ? script.GetObjectCodeLength() : 0;
        // Refused rather than cut: a cut length would leave a record that
        // does not match what it holds.
        if (BeginFixedSize() + uint64_t(sourceLength) > 0xFFFF ||
            ODSLength(ODS_CDQSOBJECT) + uint64_t(codeLength) > 0xFFFF)
            return KVReturnError(KVERR_STRING_TOO_LONG);
        // The script is split over two records: the source is the begin record's data, the object
        // code follows the fixed part of the script-object record.
        const KVString source = sourceLength != 0 ? script.GetSource() : KVString();
        KVThrowOnError(WriteBegin(SIG_CD_HOTSPOTBEGIN, KVBUTTON_DEFAULT_ORIELSCRIPT_FLAGS,
                                  std::string(source.GetBuf(), sourceLength)));
        // A record already there is reused and its length set anew, so its other fields are kept.
        if (script_.IsNull())
            KVThrowOnError(AddQSObjectRecord());
        KVRTObjectBody *record = script_.GetRTObjectBody();
        CDQSOBJECT fixed;
        KVThrowOnError(record->ReadODS(ODS_CDQSOBJECT, &fixed, 0, 1));
        // Set even when there is no object code: the length then falls back to the fixed part, and
        // code from an earlier script no longer counts as part of the record.
        fixed.Length = static_cast<WORD>(ODSLength(ODS_CDQSOBJECT) + codeLength);
        KVThrowOnError(record->WriteODS(ODS_CDQSOBJECT, &fixed, 0, fixed.Length, 1));
        if (codeLength != 0)
            KVThrowOnError(record->Write(codeLength, script.GetObjectCode(), ODSLength(ODS_CDQSOBJECT), 0));
        return KVNOERROR;
    });
}

// --- Label and layout --------------------------------------------------------------------------

KVString KVButtonBody::GetLabel() const {
    // The label has no length field of its own: it is what Header.Length leaves after the fixed
    // part. A length of RecordFixedSize() + 6 means a label of 6 bytes. StoredRecord has checked
    // the bounds, so the subtraction cannot wrap.
    const CDBUTTON fixed = StoredRecord();
    const uint32_t n = fixed.Header.Length - RecordFixedSize();
    if (n == 0)
        return KVString();
    std::string label(n, '\0');
    KVThrowOnError(record_.GetRTObjectBody()->Read(n, &label[0], RecordFixedSize()));
    return KVString(reinterpret_cast<const int *>(label.data()), n);
}

// An empty label is refused here, although a button without one can exist, as when an implied
// record stands in.
KVSTATUS KVButtonBody::SetLabel(const KVString &label) {
    const uint32_t n = label.GetByteCount();
    if (n == 0)
        return KVReturnError(KVERR_NULL_POINTER_PARAMETER);
    if (RecordFixedSize() + n > 0xFFFF)
        return KVReturnError(KVERR_STRING_TOO_LONG);
    // The new record length is written first, then the label's bytes after the fixed part.
    // ChangeRecord also marks the button as changed.
    KVSTATUS status = ChangeRecord(
        [&](CDBUTTON *fixed) { fixed->Header.Length = static_cast<WORD>(RecordFixedSize() + n); });
    if (status == KVNOERROR)
        status = record_.GetRTObjectBody()->Write(n, label.GetBuf(), RecordFixedSize(), 0);
    return status;
}

KVFontStyle KVButtonBody::GetLabelFontStyle() const {
    // Values of its own: changing them leaves the button alone.
    return KVFontStyle(labelFont_);
}

// Changes the font handle only; the button record keeps its old font ID until Update sees
// fontChanged_ and stores the new one. An implied record becomes a real one, as otherwise Update
// would not write the font out.
KVSTATUS KVButtonBody::SetLabelFontStyle(const KVFontStyle &style) {
    SetDirty(1);
    fontChanged_ = true;
    recordImplied_ = false;
    return labelFont_.SetFontStyle(style, 0xFFFFFFFF);
}

// Moves the label font into the font table of the rich text the button now belongs to. A null
// target, one that is not an item of a note, or a button without a label font needs no work and
// counts as success.
KVSTATUS KVButtonBody::ResetFonts(const KVRichText &to) {
    if (IsClosed())
        return KVReturnError(KVERR_OBJECT_CLOSED);
    if (to.IsNull() || !to.IsNoteItem() || labelFont_.IsNull())
        return KVNOERROR;
    // A separate copy is taken because labelFont_ itself receives the result of the call below.
    KVFontStyle source;
    KVSTATUS status = source.Copy(labelFont_);
    if (status != KVNOERROR)
        return KVReturnError(status);
    status = KVRTAddCDFaceToFontTable(to.GetRichTextBody(), source, &labelFont_, KVSETFONTSTYLEFLAGS_ALL);
    if (status != KVNOERROR)
        return status;
    // The face ID of the source note's table means nothing in this one.
    fontChanged_ = true;
    recordImplied_ = false;
    SetDirty(1);
    return KVNOERROR;
}

// The width is stored in twips; units_ matters only for converting it on the way in and out.
double KVButtonBody::GetWidth() const {
    return kvconvert_to_units(StoredRecord().Width, units_);
}

KVSTATUS KVButtonBody::SetWidth(double width) {
    // Rounds to the nearest twip: 1.5 inches becomes 2160. A negative width is turned into -1
    // first, because a tiny one such as -0.0001 inches would otherwise round to 0 and be accepted.
    // The upper limit is what the record's 16-bit field can hold.
    const double twips = width < 0 ? -1 : std::floor(kvconvert_to_twips(width, units_) + 0.5);
    if (twips < 0 || twips > 0xFFFF)
        return KVReturnError(KVERR_INVALID_PARAMETER);
    return ChangeRecord([&](CDBUTTON *fixed) { fixed->Width = static_cast<WORD>(twips); });
}

// The mask covers 0x0200 and 0x0400, the bits of width types 2 and 1; for these the stored width
// is the answer, for types 0 and 3 a constant. The stored width is not converted to units_, unlike
// in GetWidth.
uint32_t KVButtonBody::GetMinimumDisplayWidth() const {
    const CDBUTTON fixed = StoredRecord();
    return (fixed.Flags & 0x0600) != 0 ? fixed.Width : KVBUTTON_DEFAULT_MINIMUM_WIDTH;
}

// Tells whether nothing but the caller's handle refers to this body. A label font tied to this
// body holds a reference back to it, which is the button's own and must not count: then 2
// references are allowed instead of 1.
int KVButtonBody::IsIsland() const {
    if (IsClosed())
        return 0;
    const KVFontStyleBody *font = labelFont_.GetFontStyleBody();
    const bool ownedFont = font != nullptr && font->GetRTObject().GetRTObjectBody() == this;
    return GetRefCount() <= (ownedFont ? 2u : 1u);
}

KVBUTTONWIDTHTYPE KVButtonBody::GetWidthType() const {
    const WORD flags = StoredRecord().Flags;
    // The bits are tested in a fixed order, so if several are set, 0x0200 wins over 0x0400 and
    // that over 0x0800. No bit means type 0.
    return (flags & 0x0200) ? 2 : (flags & 0x0400) ? 1 : (flags & 0x0800) ? 3 : 0;
}

KVSTATUS KVButtonBody::SetWidthType(KVBUTTONWIDTHTYPE type) {
    // Indexed by width type, the reverse of GetWidthType: types 1 and 2 map to 0x0400 and 0x0200,
    // not in ascending order. The range test must come before the table is used.
    static const uint16_t kBits[] = {0, 0x0400, 0x0200, 0x0800};
    if (type > 3)
        return KVReturnError(KVERR_INVALID_PARAMETER);
    return ChangeRecord([&](CDBUTTON *fixed) {
        // Clears the old type and leaves other flags alone: changing flags of 0x0402 to type 3
        // gives 0x0802, with the no-wrap bit kept.
        fixed->Flags = static_cast<WORD>((fixed->Flags & ~kWidthTypeBits) | kBits[type]);
    });
}

// The stored bit means no wrapping, so the answer is its reverse; a record with the bit clear
// wraps.
int KVButtonBody::GetWrapText() const {
    return (StoredRecord().Flags & kFlagNoWrap) ? 0 : 1;
}

// Only the value 1 turns wrapping on; any other value, 2 or -1 included, sets the no-wrap bit.
KVSTATUS KVButtonBody::SetWrapText(int wrap) {
    return ChangeRecord([&](CDBUTTON *fixed) {
        fixed->Flags =
            static_cast<WORD>(wrap == 1 ? fixed->Flags & ~kFlagNoWrap : fixed->Flags | kFlagNoWrap);
    });
}

// Changes how widths are given and taken, not the stored width. The default is resolved to the
// locale's units before the comparison, so asking for it when those units are already in use does
// not mark the button as changed.
KVSTATUS KVButtonBody::SetUnits(KVUNITS units) {
    if (units == KVUNITS_DEFAULT)
        units = LocaleUnits();
    if (units == units_)
        return KVNOERROR;
    units_ = units;
    SetDirty(1);
    return KVNOERROR;
}

// --- Action ------------------------------------------------------------------------------------

KVACTIONTYPE KVButtonBody::GetActionType() const {
    // Flags stay 0 for a body whose signature is not one of the two begin records, and the answer
    // is then a formula. Callers that need a real begin record must therefore test the signature
    // as well.
    uint32_t flags = 0;
    const uint16_t signature = GetCDSignature();
    if (signature == SIG_CD_HOTSPOTBEGIN || signature == SIG_CD_V4HOTSPOTBEGIN) {
        CDHOTSPOTBEGIN begin;
        KVThrowOnError(ReadODS(ODS_CDHOTSPOTBEGIN, &begin, 0, 1));
        flags = begin.Flags;
    }
    // The first match wins: flags of 0x200100 mean JavaScript, not an Oriel script. With none of
    // the three bits set, the action is a formula.
    return (flags & 0x80)       ? KVACTIONTYPE_SIMPLEACTIONS
           : (flags & 0x200000) ? KVACTIONTYPE_JAVASCRIPT
           : (flags & 0x100)    ? KVACTIONTYPE_ORIELSCRIPT
                                : KVACTIONTYPE_FORMULA;
}

namespace {
// The data of a hotspot begin record; *fixed receives its fixed part.
KVSTATUS BeginData(const KVRTObjectBody *record, CDHOTSPOTBEGIN *fixed, std::string *data) {
    // The fixed part must be held in full before it is read; after that, DataLength is tested
    // against the record's size before it is used to size the buffer. On an error, *data is left
    // as it was or incompletely filled and must not be used.
    if (record->GetHeldSize() < BeginFixedSize())
        return KVReturnError(KVERR_INVALID_RICHTEXT);
    KVSTATUS status = record->ReadODS(ODS_CDHOTSPOTBEGIN, fixed, 0, 1);
    if (status != KVNOERROR)
        return status;
    if (uint64_t(BeginFixedSize()) + fixed->DataLength > record->GetRecordSize())
        return KVReturnError(KVERR_OBJECT_CORRUPTED);
    data->assign(fixed->DataLength, '\0');
    // Without data there is nothing to read, and that is not an error.
    return fixed->DataLength == 0 ? KVNOERROR
                                  : record->Read(fixed->DataLength, &(*data)[0], BeginFixedSize());
}
} // namespace

KVSTATUS KVButtonBody::GetFormula(KVFormula *result) const {
    if (result == nullptr)
        return KVReturnError(KVERR_NULL_POINTER_PARAMETER);
    return KVRTGuarded([&] {
        // Two tests are needed: GetActionType also answers formula for a signature it does not
        // know and for a begin record without action bits, while formula code is stored under the
        // V4 signature.
        if (GetActionType() != KVACTIONTYPE_FORMULA)
            return KVReturnError(KVERR_OBJECT_MISMATCH);
        if (GetCDSignature() != SIG_CD_V4HOTSPOTBEGIN)
            return KVReturnError(KVERR_OBJECT_NOT_INITIALIZED);
        CDHOTSPOTBEGIN fixed;
        std::string code;
        KVThrowOnError(BeginData(this, &fixed, &code));
        *result =
            code.empty() ? KVFormula("") : KVFormula(code.data(), static_cast<uint32_t>(code.size()), 0);
        return KVNOERROR;
    });
}

KVSTATUS KVButtonBody::GetSimpleActions(KVSimpleActions *result) const {
    if (result == nullptr)
        return KVReturnError(KVERR_NULL_POINTER_PARAMETER);
    return KVRTGuarded([&] {
        if (GetActionType() != KVACTIONTYPE_SIMPLEACTIONS)
            return KVReturnError(KVERR_OBJECT_MISMATCH);
        if (GetCDSignature() != SIG_CD_HOTSPOTBEGIN)
            return KVReturnError(KVERR_OBJECT_NOT_INITIALIZED);
        CDHOTSPOTBEGIN fixed;
        std::string data;
        KVThrowOnError(BeginData(this, &fixed, &data));
        KVSimpleActions actions;
        // The data starts with a WORD that is not part of the action list and is skipped. Data no
        // longer than that gives an empty list, not an error.
        const uint32_t word = ODSLength(ODS_WORD);
        if (data.size() > word)
            KVThrowOnError(
                actions.ParseSimpleActions(&data[word], static_cast<uint32_t>(data.size() - word)));
        *result = actions;
        return KVNOERROR;
    });
}

// Joins the two places a script is kept: object code from the script-object record, source from
// the begin record. *result is assigned only when one of them is there.
KVSTATUS KVButtonBody::GetOrielScript(KVOrielScript *result) const {
    if (result == nullptr)
        return KVReturnError(KVERR_NULL_POINTER_PARAMETER);
    return KVRTGuarded([&] {
        if (GetActionType() != KVACTIONTYPE_ORIELSCRIPT)
            return KVReturnError(KVERR_OBJECT_MISMATCH);
        // Without a script-object record the call succeeds and leaves *result as the caller passed
        // it.
        if (script_.IsNull())
            return KVNOERROR;
        const KVRTObjectBody *record = script_.GetRTObjectBody();
        CDQSOBJECT object;
        KVThrowOnError(record->ReadODS(ODS_CDQSOBJECT, &object, 0, 1));
        // The lower bound keeps the subtraction below from wrapping, the upper one keeps the read
        // inside the record.
        if (object.Length < ODSLength(ODS_CDQSOBJECT) || object.Length > record->GetHeldSize())
            return KVReturnError(KVERR_OBJECT_CORRUPTED);
        std::string code(object.Length - ODSLength(ODS_CDQSOBJECT), '\0');
        if (!code.empty())
            KVThrowOnError(
                record->Read(static_cast<uint32_t>(code.size()), &code[0], ODSLength(ODS_CDQSOBJECT)));
        if (GetCDSignature() != SIG_CD_HOTSPOTBEGIN)
            return KVReturnError(KVERR_OBJECT_NOT_INITIALIZED);
        CDHOTSPOTBEGIN fixed;
        std::string source;
        KVThrowOnError(BeginData(this, &fixed, &source));
        // With source present, the object code goes along even if it is empty; object code alone
        // uses the other constructor.
        if (!source.empty())
            *result = KVOrielScript(source.data(), static_cast<uint32_t>(source.size()), code.data(),
                                    static_cast<uint32_t>(code.size()));
        else if (!code.empty())
            *result = KVOrielScript(code.data(), static_cast<uint32_t>(code.size()));
        return KVNOERROR;
    });
}

KVSTATUS KVButtonBody::GetJavaScript(KVJavaScript *result) const {
    if (result == nullptr)
        return KVReturnError(KVERR_NULL_POINTER_PARAMETER);
    return KVRTGuarded([&] {
        if (GetActionType() != KVACTIONTYPE_JAVASCRIPT)
            return KVReturnError(KVERR_OBJECT_MISMATCH);
        KVJavaScript script;
        // The records are joined in stored order into one buffer and parsed together. With no
        // records the script stays null: *result is still assigned, and the answer is
        // KVWARN_NOT_FOUND.
        if (!javaScript_.empty()) {
            std::string buffer;
            for (const KVRTObject &record : javaScript_) {
                const KVRTObjectBody *body = record.GetRTObjectBody();
                buffer.append(reinterpret_cast<const char *>(body->GetBytes()), body->GetRecordSize());
            }
            KVThrowOnError(script.ParseJavaScript(buffer.data(), static_cast<uint32_t>(buffer.size())));
        }
        *result = script;
        return script.IsNull() ? KVWARN_NOT_FOUND : KVNOERROR;
    });
}

// A formula without compiled code is refused before anything changes, so this cannot be used to
// clear the action.
KVSTATUS KVButtonBody::SetFormula(const KVFormula &formula) {
    const uint32_t length = formula.GetCodeLength();
    if (length == 0)
        return KVReturnError(KVERR_NULL_POINTER_PARAMETER);
    return KVRTGuarded([&] {
        // The signature is tested first because GetActionType would answer formula for a body
        // without a begin record.
        const uint16_t signature = GetCDSignature();
        if (signature != SIG_CD_HOTSPOTBEGIN && signature != SIG_CD_V4HOTSPOTBEGIN)
            return KVReturnError(KVERR_INVALID_CONVERSION);
        // The old kind must be read and its companion records sorted out before WriteBegin
        // overwrites the flags that tell it.
        const KVACTIONTYPE from = GetActionType();
        if (from != KVACTIONTYPE_FORMULA)
            KVThrowOnError(SortRecords(from, KVACTIONTYPE_FORMULA));
        return WriteBegin(SIG_CD_V4HOTSPOTBEGIN, KVBUTTON_DEFAULT_FORMULA_FLAGS,
                          std::string(formula.GetCode(), length));
    });
}

// Wraps the action in a list of one and stores that; the kind change and signature test happen in
// SetSimpleActions.
KVSTATUS KVButtonBody::SetSimpleAction(const KVSimpleAction &action) {
    if (action.IsNull())
        return KVReturnError(KVERR_NULL_POINTER_PARAMETER);
    return KVRTGuarded([&] {
        KVSimpleActions actions;
        KVThrowOnError(actions.Append(action));
        return SetSimpleActions(actions);
    });
}

KVSTATUS KVButtonBody::SetSimpleActions(const KVSimpleActions &actions) {
    if (actions.IsNull())
        return KVReturnError(KVERR_NULL_POINTER_PARAMETER);
    return KVRTGuarded([&] {
        const uint16_t signature = GetCDSignature();
        if (signature != SIG_CD_HOTSPOTBEGIN && signature != SIG_CD_V4HOTSPOTBEGIN)
            return KVReturnError(KVERR_OBJECT_NOT_INITIALIZED);
        // Stored as a copy: later changes to the caller's list stay there.
        const KVSimpleActions copy(actions);
        // As for the other kinds, the old flags are read before StoreSimpleActions replaces them.
        const KVACTIONTYPE from = GetActionType();
        if (from != KVACTIONTYPE_SIMPLEACTIONS)
            KVThrowOnError(SortRecords(from, KVACTIONTYPE_SIMPLEACTIONS));
        return StoreSimpleActions(copy);
    });
}

KVSTATUS KVButtonBody::SetOrielScript(const KVOrielScript &script) {
    if (script.IsNull() || (!script.HasSource() && !script.HasObjectCode()))
        return KVReturnError(KVERR_NULL_POINTER_PARAMETER);
    return KVRTGuarded([&] {
        const uint16_t signature = GetCDSignature();
        if (signature != SIG_CD_HOTSPOTBEGIN && signature != SIG_CD_V4HOTSPOTBEGIN)
            return KVReturnError(KVERR_INVALID_CONVERSION);
        // A change of kind drops what the old kind needed and adds an empty script-object record,
        // which StoreScriptObject then fills.
        const KVACTIONTYPE from = GetActionType();
        if (from != KVACTIONTYPE_ORIELSCRIPT)
            KVThrowOnError(SortRecords(from, KVACTIONTYPE_ORIELSCRIPT));
        // A button read without a script-object record gets one.
        KVThrowOnError(StoreScriptObject(script));
        SetDirty(1);
        return KVNOERROR;
    });
}

// A null script is allowed: it removes the records while the button stays a JavaScript one, and
// GetJavaScript then answers KVWARN_NOT_FOUND.
KVSTATUS KVButtonBody::SetJavaScript(const KVJavaScript &script) {
    return KVRTGuarded([&] {
        const KVACTIONTYPE from = GetActionType();
        if (from != KVACTIONTYPE_JAVASCRIPT)
            KVThrowOnError(SortRecords(from, KVACTIONTYPE_JAVASCRIPT));
        const uint16_t signature = GetCDSignature();
        // The begin record keeps flags alone and its data is emptied, because the script lives in
        // records of its own.
        if (signature == SIG_CD_HOTSPOTBEGIN || signature == SIG_CD_V4HOTSPOTBEGIN)
            KVThrowOnError(WriteBegin(SIG_CD_HOTSPOTBEGIN, KVBUTTON_DEFAULT_JAVASCRIPT_FLAGS, std::string()));
        javaScript_.clear();
        KVSTATUS answer = KVNOERROR;
        if (!script.IsNull()) {
            KVJavaScript kept;
            // Only the events that can be stored on a hotspot are kept. The answer may be a
            // warning about the others, so it is returned after the kept ones are stored and does
            // not stop the work.
            answer = KVHotspotJavaScriptEvents(script, &kept);
            javaScript_ = JavaScriptRecords(kept);
        }
        SetDirty(1);
        return answer;
    });
}

// Drops the companion records the old kind needed and adds those the new one needs. It does not
// touch the begin record, so the caller must write that next. Going from a formula to an Oriel
// script adds an empty script-object record and a fallback; going from simple actions to
// JavaScript changes nothing, as the fallback serves both.
KVSTATUS KVButtonBody::SortRecords(KVACTIONTYPE from, KVACTIONTYPE to) {
    const auto known = [](KVACTIONTYPE kind) {
        return kind == KVACTIONTYPE_FORMULA || kind == KVACTIONTYPE_ORIELSCRIPT ||
               kind == KVACTIONTYPE_SIMPLEACTIONS || kind == KVACTIONTYPE_JAVASCRIPT;
    };
    if (!known(from))
        return KVERR_INVALID_CONVERSION;
    if (from == to)
        return KVNOERROR;
    if (from == KVACTIONTYPE_JAVASCRIPT)
        javaScript_.clear();
    if (from == KVACTIONTYPE_ORIELSCRIPT)
        script_ = KVRTObject();
    // A formula needs neither fallback nor script object. Both are dropped whatever the old kind
    // was, so a script object read with another kind does not linger.
    if (to == KVACTIONTYPE_FORMULA) {
        fallback_ = KVRTObject();
        script_ = KVRTObject();
    }
    if (to == KVACTIONTYPE_ORIELSCRIPT && from != KVACTIONTYPE_ORIELSCRIPT)
        AddQSObjectRecord();
    // Leaving a formula brings the fallback record (a change to a formula
    // drops it, above); failures of making a record are not reported.
    if (from == KVACTIONTYPE_FORMULA)
        AddHotspotRecord();
    return KVNOERROR;
}

// --- Size, writing, copies ---------------------------------------------------------------------

uint32_t KVButtonBody::GetSize() const {
    // When the records are given out as plain CD records, the base size holds and companions are
    // not added; Update makes the same choice.
    if (GetUseCDRecords())
        return KVRTObjectBody::GetSize();
    // Summed in 64 bits so that a total past 32 bits is noticed and thrown below instead of
    // wrapping.
    uint64_t size = KVRTHotspotContainerBody::GetSize();
    // The button record is skipped while it is implied, because Update does not write it then; the
    // two must agree on what is counted.
    for (const KVRTObject *record : {&script_, &fallback_, &record_})
        if (!record->IsNull() && (record != &record_ || !recordImplied_))
            size += record->GetRTObjectBody()->GetSize();
    for (const KVRTObject &record : javaScript_)
        size += record.GetRTObjectBody()->GetSize();
    if (size > 0xFFFFFFFFu)
        throw KVSTATUS(KVERR_OBJECT_CORRUPTED);
    return static_cast<uint32_t>(size);
}

// First brings the stored records up to date, then writes them in order. Both adjustments must
// come first, since the records go out as they stand.
KVSTATUS KVButtonBody::Update(KVRTOutputStream &out) {
    if (IsClosed())
        return KVReturnError(KVERR_OBJECT_CLOSED);
    if (GetUseCDRecords())
        return KVRTObjectBody::Update(out);
    KVSTATUS status = KVRTGuarded([&] {
        // Inside a note the note-class flag follows the note's class.
        KVRichText item;
        if (GetCDSignature() == SIG_CD_HOTSPOTBEGIN && GetRichTextItem(&item) == KVNOERROR &&
            !item.IsNull() && item.GetRichTextBody()->GetNoteBody() != nullptr) {
            // Class bit 0x0004 clears the flag and takes precedence; bit 0x0001 sets it unless the
            // 0x200000 bit marks the action as JavaScript. For other classes the flag stays as
            // stored.
            const uint16_t noteClass =
                static_cast<uint16_t>(item.GetRichTextBody()->GetNoteBody()->GetNoteType());
            CDHOTSPOTBEGIN begin;
            KVThrowOnError(ReadODS(ODS_CDHOTSPOTBEGIN, &begin, 0, 1));
            uint32_t flags = begin.Flags;
            if (noteClass & 0x0004)
                flags &= ~kNoteFlag;
            else if ((noteClass & 0x0001) && (flags & 0x200000) == 0)
                flags |= kNoteFlag;
            // Written only on a real difference, so a button that already agrees keeps its bytes
            // untouched.
            if (flags != begin.Flags) {
                begin.Flags = flags;
                KVThrowOnError(WriteODS(ODS_CDHOTSPOTBEGIN, &begin, 0, 0, 1));
            }
        }
        // A label font set since goes into the button record (one read
        // stays as stored).
        CDBUTTON fixed;
        if (fontChanged_ && !labelFont_.IsNull() && ReadRecord(&fixed) == KVNOERROR &&
            fixed.FontID != labelFont_.GetFontID()) {
            fixed.FontID = labelFont_.GetFontID();
            KVThrowOnError(
                record_.GetRTObjectBody()->WriteODS(ODS_CDBUTTON, &fixed, 0, fixed.Header.Length, 1));
        }
        return KVNOERROR;
    });
    // Skips records that are not there, and after the first failure writes nothing more, so that
    // first status is the one returned.
    auto write = [&](KVRTObjectBody *record) {
        if (status == KVNOERROR && record != nullptr)
            status = record->Update(out);
    };
    // The order of the stream: outer begin and target, the button's own begin record, script
    // object, fallback, JavaScript, button record, ID names, and last the tail. TakeAsRead depends
    // on it in part: JavaScript and ID name records are taken only before the first child.
    write(GetBeginRecord());
    write(GetTargetRecord());
    if (status == KVNOERROR)
        status = WriteOwnRecord(out);
    write(script_.GetRTObjectBody());
    write(fallback_.GetRTObjectBody());
    for (KVRTObject &record : javaScript_)
        write(record.GetRTObjectBody());
    // A record made up for a button that was read without one is not written back.
    if (!recordImplied_)
        write(record_.GetRTObjectBody());
    write(GetIDNameRecord());
    if (status == KVNOERROR)
        status = KVRTWriteHotspotTail(*this, GetHotspotEnd(), GetHotspotEndPlace(), nullptr, out);
    // The mark of change is cleared only after a complete write, and only if the stream does not
    // ask for marks to be kept.
    if (status == KVNOERROR && !out.KeepsMarks())
        KVRTObjectBody::SetDirty(0);
    return status == KVNOERROR ? KVNOERROR : KVReturnError(status);
}

// Companion records are cloned, not shared, because the setters change them in place and would
// otherwise alter both buttons. The other body's JavaScript records are dropped first, so the two
// bodies must not be the same one.
void KVButtonBody::CopyButtonInto(KVButtonBody *other) const {
    const auto clone = [](const KVRTObject &record) {
        return KVRTObject(record.IsNull() ? nullptr : record.GetRTObjectBody()->Clone());
    };
    other->script_ = clone(script_);
    other->fallback_ = clone(fallback_);
    other->record_ = clone(record_);
    other->javaScript_.clear();
    for (const KVRTObject &record : javaScript_)
        other->javaScript_.push_back(clone(record));
    other->labelFont_ = KVFontStyle(labelFont_); // values of its own
    other->units_ = units_;
    other->fontChanged_ = fontChanged_;
    other->recordImplied_ = recordImplied_;
}

KVRTObjectBody *KVButtonBody::Clone() const {
    if (IsClosed())
        throw KVSTATUS(KVERR_OBJECT_CLOSED);
    // The signature given here is a starting value; the content copied next brings the source's
    // own record. The unique_ptr frees the half-made copy if a step throws.
    std::unique_ptr<KVButtonBody> copy(new KVButtonBody(SIG_CD_HOTSPOTBEGIN));
    CopyContentInto(copy.get());
    CopyHotspotEndInto(copy.get(), true);
    CopyButtonInto(copy.get());
    return copy.release();
}

KVSTATUS KVButtonBody::CopyRTObject(const KVRTObjectBody *source, KVRTCOPYOPTIONS options) {
    // Copying onto itself is refused, since CopyButtonInto clears the target's JavaScript records
    // before it reads the source's.
    if (source == nullptr || source == this)
        return KVReturnError(KVERR_INVALID_PARAMETER);
    if (source->IsClosed() || IsClosed())
        return KVReturnError(KVERR_OBJECT_CLOSED);
    const auto *from = dynamic_cast<const KVButtonBody *>(source);
    if (from == nullptr || !source->IsType(KVRTTYPE_BUTTON))
        return KVReturnError(KVERR_ILLEGAL_OPERATION);
    // A button is an element, not a container of the container types.
    KVSTATUS status = KVRTBaseContainerBody::CopyRTObject(source, options);
    if (status != KVNOERROR)
        return status;
    return KVRTGuarded([&] {
        // The option decides how the hotspot end is copied; the button's companion records are
        // cloned whether the copy is deep or not.
        from->CopyHotspotEndInto(this, options == KVRTCOPY_DEEP);
        from->CopyButtonInto(this);
        SetDirty(1);
        return KVNOERROR;
    });
}

// --- The reader --------------------------------------------------------------------------------

KVSTATUS KVButtonBody::TakeAsRead(KVRTObjectBody *object, const KVRichTextBody *richText) {
    // KVWARN_NOT_FOUND means the object was not taken and remains the caller's to place; it is not
    // an error.
    if (!object->IsType(KVRTTYPE_COMPOSITEDATA) && object->GetType() != kRecordType)
        return KVWARN_NOT_FOUND;
    const uint16_t signature = object->GetCDSignature();
    // The button record, the script object and the second hotspot begin
    // record are the button's wherever they stand among its contents (a
    // later button record replaces an earlier one, as every reader of the
    // stream takes the later); they are written back before the contents.
    // The other records of its own come before its children.
    const bool ownAnywhere = signature == SIG_CD_BUTTON || signature == SIG_CD_QSOBJECT ||
                             signature == SIG_CD_V4HOTSPOTBEGIN || signature == SIG_CD_HOTSPOTBEGIN;
    // Once a child is there, a JavaScript or ID name record belongs to the contents: one that
    // follows the first child is left to the caller.
    if (GetChildCount() != 0 && !ownAnywhere)
        return KVWARN_NOT_FOUND;
    switch (signature) {
    case SIG_CD_BUTTON:
        // Takes the place of the implied default record, which from here on no longer stands in,
        // so GetSize and Update include what was read.
        record_ = KVRTObject(object);
        recordImplied_ = false;
        object->SetRTType(kRecordType);
        return KVRTGuarded([&] {
            // Checks the record just taken; a damaged one gives an error here. The font ID is
            // looked up in the rich text's font table if there is one, else it is used by itself.
            const CDBUTTON fixed = StoredRecord();
            KVFontTable table;
            const bool found = richText != nullptr && KVRTGetLoadFontTable(richText, &table) == KVNOERROR;
            labelFont_ = KVFontStyle(fixed.FontID, found ? &table : nullptr);
            return KVNOERROR;
        });
    case SIG_CD_QSOBJECT:
        script_ = KVRTObject(object);
        object->SetRTType(kScriptObjectType);
        return KVNOERROR;
    // The button's own begin record is the body itself, so another one met here is the fallback; a
    // later one replaces an earlier one.
    case SIG_CD_V4HOTSPOTBEGIN:
    case SIG_CD_HOTSPOTBEGIN:
        fallback_ = KVRTObject(object);
        object->SetRTType(kRecordType);
        return KVNOERROR;
    case kSigJavaScriptEvent:
    case kSigBlobPart:
        // Appended in reading order, which GetJavaScript needs to put the script together again.
        javaScript_.emplace_back(object);
        return KVNOERROR;
    case SIG_CD_IDNAME:
        // Only the first ID name record is the button's; a second is left to the caller.
        if (GetIDNameRecord() != nullptr)
            return KVWARN_NOT_FOUND;
        SetIDNameRecord(object);
        return KVNOERROR;
    default:
        return KVWARN_NOT_FOUND;
    }
}

KVRTObjectBody *KVNewButtonBody(uint16_t signature, const KVRTValueRef &value, uint32_t offset,
                                uint32_t length) {
    // Null means that the bytes are not a button's, or are too short to tell. The null value is
    // tested before its size is asked for, and the sum is made in 64 bits so that a large offset
    // cannot wrap past the test.
    if ((signature != SIG_CD_HOTSPOTBEGIN && signature != SIG_CD_V4HOTSPOTBEGIN) || value == nullptr ||
        length < BeginFixedSize() || uint64_t(offset) + BeginFixedSize() > value->size())
        return nullptr;
    // The type is read from the bytes before a body is made, because other hotspots begin with the
    // same signatures.
    CDHOTSPOTBEGIN begin;
    void *p = const_cast<uint8_t *>(value->data() + offset);
    ODSReadMemory(&p, ODS_CDHOTSPOTBEGIN, &begin, 1);
    if (begin.Type != kHotspotTypeButton)
        return nullptr;
    return new KVButtonBody(signature, value, offset, length);
}

// --- Handle ------------------------------------------------------------------------------------

namespace {
// A null handle answers KVERR_OBJECT_NOT_INITIALIZED, as the value of the
// body's answer's type when KVReturnError returns.
template <class Fn> auto OnBody(const KVButton &handle, Fn fn) -> decltype(fn(handle.GetButtonBody())) {
    using Answer = decltype(fn(handle.GetButtonBody()));
    KVButtonBody *body = handle.GetButtonBody();
    return body == nullptr ? static_cast<Answer>(KVReturnError(KVERR_OBJECT_NOT_INITIALIZED)) : fn(body);
}

// The throwing counterpart of OnBody, used where the answer cannot sensibly carry a status.
KVButtonBody *BodyOf(const KVButton &handle) {
    KVButtonBody *body = handle.GetButtonBody();
    if (body == nullptr)
        throw KVSTATUS(KVERR_OBJECT_NOT_INITIALIZED);
    return body;
}

// The session is tested here and not in the handle's constructors, because their base class is
// initialized from the new body before their own code runs. The type of the action picks the body
// constructor.
template <class Action> KVButtonBody *Started(const KVString &label, const Action &action) {
    if (!KVIsFolioInitialized())
        throw KVSTATUS(KVERR_SESSION_NOT_INITIALIZED);
    return new KVButtonBody(label, action);
}
} // namespace

namespace {
// The object a handle shares, tested as the handle's constructor does (its
// kind is not tested).
const KVRTObject &Shared(const KVRTObject &object) {
    // Called within the base class initializer, so a null object or a library not yet started is
    // refused before anything is shared.
    if (!KVIsFolioInitialized())
        throw KVSTATUS(KVERR_SESSION_NOT_INITIALIZED);
    if (object.IsNull())
        throw KVSTATUS(KVERR_OBJECT_NOT_INITIALIZED);
    return object;
}
} // namespace

KVButton::KVButton(const KVRTObject &object) : KVRTElement(Shared(object)) {
    // The kind is tested after sharing; if this throws, the base part is destroyed and its share
    // of the body goes with it.
    ValidateRTType(object);
}

KVButton &KVButton::operator=(KVButtonBody *body) {
    KVRTObject::operator=(body);
    return *this;
}

// This and the next four constructors differ only in the action type passed to Started; the
// temporary handle takes charge of the new body at once.
KVButton::KVButton(const KVString &label, const KVFormula &formula)
    : KVRTElement(KVRTObject(Started(label, formula))) {}

KVButton::KVButton(const KVString &label, const KVSimpleAction &action)
    : KVRTElement(KVRTObject(Started(label, action))) {}

KVButton::KVButton(const KVString &label, const KVSimpleActions &actions)
    : KVRTElement(KVRTObject(Started(label, actions))) {}

KVButton::KVButton(const KVString &label, const KVOrielScript &script)
    : KVRTElement(KVRTObject(Started(label, script))) {}

KVButton::KVButton(const KVString &label, const KVJavaScript &script)
    : KVRTElement(KVRTObject(Started(label, script))) {}

void KVButton::ValidateRTType(const KVRTObject &object) const {
    ValidateRTType(object.GetRTObjectBody());
}

// A null body is accepted, so a null handle can be assigned; use of it is refused later by BodyOf
// or OnBody.
void KVButton::ValidateRTType(const KVRTObjectBody *body) const {
    if (body != nullptr && !body->IsType(KVRTTYPE_BUTTON))
        throw KVSTATUS(KVERR_INVALID_CONVERSION);
}

// Null for a null handle and also for a body of another class, so both cases answer
// KVERR_OBJECT_NOT_INITIALIZED.
KVButtonBody *KVButton::GetButtonBody() const {
    return dynamic_cast<KVButtonBody *>(GetRTObjectBody());
}

KVString KVButton::GetLabel() const {
    return BodyOf(*this)->GetLabel();
}

KVSTATUS KVButton::SetLabel(const KVString &label) {
    return OnBody(*this, [&](KVButtonBody *b) { return b->SetLabel(label); });
}

KVFontStyle KVButton::GetLabelFontStyle() const {
    return BodyOf(*this)->GetLabelFontStyle();
}

// On a null handle this throws, whereas the other setters of the handle return the status.
KVSTATUS KVButton::SetLabelFontStyle(const KVFontStyle &style) {
    return BodyOf(*this)->SetLabelFontStyle(style);
}

// Does not throw on a null handle: the answer is then the status number as a double, so test the
// handle first if it may be null.
double KVButton::GetWidth() const {
    return OnBody(*this, [](KVButtonBody *b) { return b->GetWidth(); });
}

KVSTATUS KVButton::SetWidth(double width) {
    return OnBody(*this, [&](KVButtonBody *b) { return b->SetWidth(width); });
}

KVBUTTONWIDTHTYPE KVButton::GetWidthType() const {
    return BodyOf(*this)->GetWidthType();
}

KVSTATUS KVButton::SetWidthType(KVBUTTONWIDTHTYPE type) {
    return OnBody(*this, [&](KVButtonBody *b) { return b->SetWidthType(type); });
}

// As with the width, a null handle gives the status number, here in place of 0 or 1.
int KVButton::GetWrapText() const {
    return OnBody(*this, [](KVButtonBody *b) { return b->GetWrapText(); });
}

KVSTATUS KVButton::SetWrapText(int wrap) {
    return OnBody(*this, [&](KVButtonBody *b) { return b->SetWrapText(wrap); });
}

KVUNITS KVButton::GetUnits() const {
    return BodyOf(*this)->GetUnits();
}

KVSTATUS KVButton::SetUnits(KVUNITS units) {
    return OnBody(*this, [&](KVButtonBody *b) { return b->SetUnits(units); });
}

KVACTIONTYPE KVButton::GetActionType() const {
    return BodyOf(*this)->GetActionType();
}

KVSTATUS KVButton::GetHTMLTags(KVHTMLTags *tags) const {
    return OnBody(*this, [&](KVButtonBody *b) { return b->GetHTMLTags(tags); });
}

KVSTATUS KVButton::SetHTMLTags(const KVHTMLTags &tags) {
    // The tags are kept in an ID name record, the one TakeAsRead picks up and Update writes after
    // the button record.
    return OnBody(*this, [&](KVButtonBody *b) { return b->SetHTMLTags(tags, SIG_CD_IDNAME); });
}

KVSTATUS KVButton::GetFormula(KVFormula *formula) const {
    return OnBody(*this, [&](KVButtonBody *b) { return b->GetFormula(formula); });
}

KVSTATUS KVButton::GetSimpleActions(KVSimpleActions *actions) const {
    return OnBody(*this, [&](KVButtonBody *b) { return b->GetSimpleActions(actions); });
}

KVSTATUS KVButton::GetOrielScript(KVOrielScript *script) const {
    return OnBody(*this, [&](KVButtonBody *b) { return b->GetOrielScript(script); });
}

// KVWARN_NOT_FOUND is a possible answer for a live JavaScript button that holds no script.
KVSTATUS KVButton::GetJavaScript(KVJavaScript *script) const {
    return OnBody(*this, [&](KVButtonBody *b) { return b->GetJavaScript(script); });
}

KVSTATUS KVButton::SetFormula(const KVFormula &formula) {
    return OnBody(*this, [&](KVButtonBody *b) { return b->SetFormula(formula); });
}

KVSTATUS KVButton::SetSimpleAction(const KVSimpleAction &action) {
    return OnBody(*this, [&](KVButtonBody *b) { return b->SetSimpleAction(action); });
}

KVSTATUS KVButton::SetSimpleActions(const KVSimpleActions &actions) {
    return OnBody(*this, [&](KVButtonBody *b) { return b->SetSimpleActions(actions); });
}

KVSTATUS KVButton::SetOrielScript(const KVOrielScript &script) {
    return OnBody(*this, [&](KVButtonBody *b) { return b->SetOrielScript(script); });
}

// The returned status may be a warning that some events were not stored; the remaining ones are in
// place all the same.
KVSTATUS KVButton::SetJavaScript(const KVJavaScript &script) {
    return OnBody(*this, [&](KVButtonBody *b) { return b->SetJavaScript(script); });
}

// Action hotspots: their code in the begin record and the records after it.
#include "kvapi/agents/hotspot/kvacthot.h"

#include <memory>
#include <new>
#include <string>
#include <vector>

#include "folio/cdaction.h"
#include "folio/cdrec.h"
#include "folio/ods.h"
#include "kvapi/foundation/kverrors.h"
#include "kvapi/notes/kvnote.h"
#include "kvapi/richtext/item/kvrt.h"
#include "kvapi/richtext/model/kvcdrec.h"
#include "kvapi/richtext/model/kvrttext.h"
#include "kvapi/richtext/objects/kvgrphic.h"
#include "kvapi/richtext/records/kvrtinit.h"

namespace {

// A leading run of stored records with either of these two signatures, in any mix, is what
// TakeStoredRecords takes as the hotspot's JavaScript.
constexpr uint16_t kEventSignature = 0xFFF9;
constexpr uint16_t kBlobSignature = 0xFFDC;
constexpr uint16_t kHotspotEnd = 174;
// Record lengths are stored in a WORD, so the setters compare against this limit before WriteBegin
// casts to 16 bits. They subtract the fixed part from the limit instead of adding it to the
// length, so a very large length cannot wrap round and pass.
constexpr uint32_t kMaxRecord = 0xFFFF;

// Also the offset at which the hotspot's data starts: WriteBegin puts the code there and the
// getters read it from there.
uint32_t BeginFixed() {
    return ODSLength(ODS_CDHOTSPOTBEGIN);
}

uint32_t ObjectFixed() {
    return ODSLength(ODS_CDQSOBJECT);
}

// The flags each setter gives the begin record.
constexpr uint32_t kFormulaFlags = KVACTIONHOTSPOT_FLAG_FORMULA | KVACTIONHOTSPOT_FLAG_ALWAYS;
// WriteBegin stores the whole flags word, so setting one kind of code clears the bit of the kind
// before it, and the note-class mark with it. ApplyNoteClassFlag works that mark out again at the
// next Update.
constexpr uint32_t kScriptFlags = KVACTIONHOTSPOT_FLAG_ORIELSCRIPT | KVACTIONHOTSPOT_FLAG_ALWAYS;
constexpr uint32_t kSimpleFlags = KVACTIONHOTSPOT_FLAG_SIMPLEACTIONS | KVACTIONHOTSPOT_FLAG_ALWAYS;
constexpr uint32_t kJavaScriptFlags = KVACTIONHOTSPOT_FLAG_JAVASCRIPT | KVACTIONHOTSPOT_FLAG_ALWAYS;

// A record kept raw among a stored hotspot's contents.
bool IsRawRecord(const KVRTObjectBody *body, uint16_t *signature) {
    // A container that has children stands for more than its own record, so it does not count as
    // raw even when its type would fit. The signature is filled in only when the answer is true;
    // callers must test the result before they look at it.
    if (body->IsBaseContainer() && static_cast<const KVRTBaseContainerBody *>(body)->HasChildren())
        return false;
    if (!body->IsType(KVRTTYPE_COMPOSITEDATA))
        return false;
    *signature = body->GetCDSignature();
    return true;
}

std::string RecordBytes(const KVRTObjectBody *record) {
    const uint8_t *bytes = record->GetBytes();
    // A record without bytes adds nothing to the text that GetJavaScript joins, instead of
    // building a string from a null pointer.
    return bytes == nullptr ? std::string()
                            : std::string(reinterpret_cast<const char *>(bytes), record->GetRecordSize());
}

// One raw record of the bytes (a word-header record).
KVRTObjectBody *NewRecord(uint16_t signature, const char *bytes, uint32_t length, KVRTTYPE type) {
    // The unique_ptr frees the record when Write fails and KVThrowOnError leaves the function. On
    // success the caller receives a bare pointer and has to put it in a handle.
    std::unique_ptr<KVRTObjectBody> record(new KVRTElementBody(signature));
    record->SetRTType(type);
    KVThrowOnError(record->Write(length, bytes, 0, 0));
    return record.release();
}

// A container holding the JavaScript's records, one raw record each.
KVRTObject JavaScriptContainer(const KVJavaScript &script) {
    // The holder has signature 0 because it is no record of its own: WriteOwnOrder and GetSize go
    // through its children and leave the holder itself out.
    KVRTObject holder(new KVRTBaseContainerBody(0));
    auto *container = static_cast<KVRTBaseContainerBody *>(holder.GetRTObjectBody());
    KVForEachJavaScriptRecord(script, [&](uint16_t signature, const std::string &bytes) {
        KVRTObject record(
            NewRecord(signature, bytes.data(), static_cast<uint32_t>(bytes.size()), KVRTTYPE_COMPOSITEDATA));
        KVThrowOnError(container->AppendChild(record.GetRTObjectBody()));
    });
    return holder;
}

// The note class of the note whose rich text holds the body; 0 when none.
uint16_t NoteClassOf(const KVRTObjectBody *body) {
    // The answer 0 covers a body outside any rich text item, an item that is not in a note, and a
    // null note. ApplyNoteClassFlag takes it as "class unknown" and leaves the flags alone.
    KVRichText item;
    if (body->GetRichTextItem(&item) != KVNOERROR || item.IsNull() || !item.IsNoteItem())
        return 0;
    KVNote note = item.GetNote();
    if (note.IsNull())
        return 0;
    // Only the low 16 bits are the class; whatever stands above them is cut off before the value
    // is tested.
    return static_cast<uint16_t>(note.GetNoteType() & 0xFFFFu);
}

} // namespace

// --- Body --------------------------------------------------------------------------------------

KVActionHotspotBody::KVActionHotspotBody(Empty e) : KVHotspotBody(e) {
    SetRTType(KVRTTYPE_ACTION_HOTSPOT);
}

KVActionHotspotBody::KVActionHotspotBody(uint16_t signature, const KVRTValueRef &value, uint32_t offset,
                                         uint32_t length)
    : KVHotspotBody(signature, value, offset, length) {
    SetRTType(KVRTTYPE_ACTION_HOTSPOT);
}

// The hotspot starts with no code: its begin record carries only the flag common to every kind,
// until one of the setters writes a kind into it.
KVActionHotspotBody::KVActionHotspotBody(uint16_t signature)
    : KVHotspotBody(signature, KVHOTSPOT_TYPE_ACTION, KVACTIONHOTSPOT_FLAG_ALWAYS) {
    SetRTType(KVRTTYPE_ACTION_HOTSPOT);
}

// The base constructor has to make the begin record first, because SetFormula goes through
// WriteBegin, which reads that record back and rewrites it. The setter also runs TakeStoredRecords
// on the still empty contents, so taken_ is set and children added later are not searched for
// stored records. The other constructors that take code work the same way.
KVActionHotspotBody::KVActionHotspotBody(const KVFormula &formula)
    : KVHotspotBody(SIG_CD_HOTSPOTBEGIN, KVHOTSPOT_TYPE_ACTION, KVACTIONHOTSPOT_FLAG_ALWAYS) {
    if (formula.IsNull())
        throw KVSTATUS(KVERR_INVALID_PARAMETER);
    SetRTType(KVRTTYPE_ACTION_HOTSPOT);
    KVThrowOnError(SetFormula(formula));
}

KVActionHotspotBody::KVActionHotspotBody(const KVJavaScript &script)
    : KVHotspotBody(SIG_CD_HOTSPOTBEGIN, KVHOTSPOT_TYPE_ACTION, kJavaScriptFlags) {
    if (script.IsNull())
        throw KVSTATUS(KVERR_INVALID_PARAMETER);
    SetRTType(KVRTTYPE_ACTION_HOTSPOT);
    // The warning of events left out is thrown too: the caller asked for
    // scripts that the hotspot cannot keep.
    if (KVSTATUS status = SetJavaScript(script))
        throw status;
}

KVActionHotspotBody::KVActionHotspotBody(const KVOrielScript &script)
    : KVHotspotBody(SIG_CD_HOTSPOTBEGIN, KVHOTSPOT_TYPE_ACTION, KVACTIONHOTSPOT_FLAG_ALWAYS) {
    // Source or object code alone is enough; only a script with neither is refused.
    if (!script.HasSource() && !script.HasObjectCode())
        throw KVSTATUS(KVERR_INVALID_PARAMETER);
    SetRTType(KVRTTYPE_ACTION_HOTSPOT);
    KVThrowOnError(SetOrielScript(script));
}

KVActionHotspotBody::KVActionHotspotBody(const KVSimpleAction &action)
    : KVHotspotBody(SIG_CD_HOTSPOTBEGIN, KVHOTSPOT_TYPE_ACTION, KVACTIONHOTSPOT_FLAG_ALWAYS) {
    if (action.IsNull())
        throw KVSTATUS(KVERR_INVALID_PARAMETER);
    SetRTType(KVRTTYPE_ACTION_HOTSPOT);
    KVThrowOnError(SetSimpleAction(action));
}

KVActionHotspotBody::KVActionHotspotBody(const KVSimpleActions &actions)
    : KVHotspotBody(SIG_CD_HOTSPOTBEGIN, KVHOTSPOT_TYPE_ACTION, KVACTIONHOTSPOT_FLAG_ALWAYS) {
    if (actions.IsNull())
        throw KVSTATUS(KVERR_INVALID_PARAMETER);
    SetRTType(KVRTTYPE_ACTION_HOTSPOT);
    KVThrowOnError(SetSimpleActions(actions));
}

KVActionHotspotBody::~KVActionHotspotBody() {
    scriptObject_ = KVRTObject();
    javaScript_ = KVRTObject();
}

// Closing a second time gives the warning KVWARN_NOT_OPEN and touches nothing. The code records
// are let go before the base class closes the rest.
KVSTATUS KVActionHotspotBody::Close() {
    if (IsClosed())
        return KVWARN_NOT_OPEN;
    scriptObject_ = KVRTObject();
    javaScript_ = KVRTObject();
    return KVHotspotBody::Close();
}

// The order of the tests decides when a stored record has more than one kind bit: simple actions
// win over OrielScript, then formula, then JavaScript. A begin record of another signature, such
// as SIG_CD_V4HOTSPOTBEGIN, answers KVACTIONTYPE_NONE. A record that cannot be read throws, which
// is why the getters call this inside their try blocks.
KVACTIONTYPE KVActionHotspotBody::GetActionType() const {
    if (GetCDSignature() != SIG_CD_HOTSPOTBEGIN)
        return KVACTIONTYPE_NONE;
    CDHOTSPOTBEGIN begin;
    KVThrowOnError(ReadBegin(&begin));
    if (begin.Flags & KVACTIONHOTSPOT_FLAG_SIMPLEACTIONS)
        return KVACTIONTYPE_SIMPLEACTIONS;
    if (begin.Flags & KVACTIONHOTSPOT_FLAG_ORIELSCRIPT)
        return KVACTIONTYPE_ORIELSCRIPT;
    if (begin.Flags & KVACTIONHOTSPOT_FLAG_FORMULA)
        return KVACTIONTYPE_FORMULA;
    if (begin.Flags & KVACTIONHOTSPOT_FLAG_JAVASCRIPT)
        return KVACTIONTYPE_JAVASCRIPT;
    return KVACTIONTYPE_NONE;
}

// Moves records that were read as plain children into the members that hold them, once for each
// body. For a bracketed hotspot with the contents script object, 0xFFF9, 0xFFDC, 0xFFF2, text,
// SIG_CD_IDNAME, the first goes to scriptObject_, the next two to javaScript_, the fourth becomes
// the target record and the last the HTML attributes, which leaves only the text as a child. Code
// that replaces or reads these members has to call this first.
void KVActionHotspotBody::TakeStoredRecords() {
    if (taken_ || IsClosed())
        return;
    // Set before the work starts, so a call that throws half way is not tried again: what was
    // moved stays moved, and the rest stays among the contents.
    taken_ = true;
    // A hotspot end record read among the contents (a group's records after
    // it) keeps every record where it stands.
    if (GetHotspotEndPlace() < GetChildCount())
        return;
    // As written: the script object, the JavaScript records, the target
    // frame, in this order straight after the begin record; the HTML
    // attributes after the contents. The reader keeps them among the
    // contents; anything else stays where it is.
    bool moved = false;
    uint16_t signature = 0;
    // Looks at the first child only. Each record taken brings the next one to the front, so the
    // blocks below must stay in the order in which WriteOwnOrder writes the records.
    auto leading = [&](uint16_t wanted) {
        return HasChildren() && IsRawRecord(GetChild(0), &signature) && signature == wanted;
    };
    // The handle is made before RemoveThis, so the record is still held once the contents have let
    // it go. The caller then has to store it, or it is missing from the next write.
    auto take = [&](KVRTObjectBody *child) {
        KVRTObject record(child);
        KVThrowOnError(record.RemoveThis());
        moved = true;
        return record;
    };
    // Brackets are not asked for here, unlike in the steps below, because Update also writes a
    // script object for a hotspot that has none.
    if (scriptObject_.IsNull() && leading(SIG_CD_QSOBJECT)) {
        scriptObject_ = take(GetChild(0));
        scriptObject_.GetRTObjectBody()->SetRTType(KVRTTYPE_SCRIPT_OBJECT);
    }
    // The JavaScript records, the target frame and the HTML attributes are
    // written only between the hotspot's begin and end records: a hotspot
    // read without them keeps those records among its contents, written back
    // where they were read (taken, they made every write of it fail).
    const bool bracketed = GetBeginRecord() != nullptr && GetEndRecord() != nullptr;
    if (bracketed && javaScript_.IsNull() && (leading(kEventSignature) || leading(kBlobSignature))) {
        KVRTObject holder(new KVRTBaseContainerBody(0));
        auto *records = static_cast<KVRTBaseContainerBody *>(holder.GetRTObjectBody());
        // The two signatures may alternate, and the run ends at the first other record. The order
        // read is kept, since GetJavaScript joins the bytes in that order before parsing them.
        while (leading(kEventSignature) || leading(kBlobSignature)) {
            KVRTObject record = take(GetChild(0));
            KVThrowOnError(records->AppendChild(record.GetRTObjectBody()));
        }
        javaScript_ = holder;
    }
    // A target record that is already set wins; the stored one then stays among the contents.
    if (bracketed && GetTargetRecord() == nullptr && leading(0xFFF2)) {
        KVRTObject record = take(GetChild(0));
        record.GetRTObjectBody()->SetRTType(KVRTTYPE_TARGETFRAME);
        SetTargetRecord(record.GetRTObjectBody());
    }
    // The HTML attributes are looked for at the end, not the front, because they are written after
    // the contents. HasChildren has to come first: with no children, GetChildCount() - 1 would not
    // be a valid index.
    if (bracketed && GetIDNameRecord() == nullptr && HasChildren() &&
        IsRawRecord(GetChild(GetChildCount() - 1), &signature) && signature == SIG_CD_IDNAME) {
        KVRTObject record = take(GetChild(GetChildCount() - 1));
        record.GetRTObjectBody()->SetRTType(KVRTTYPE_IDNAME);
        SetIDNameRecord(record.GetRTObjectBody());
    }
    // The hotspot end record then closes the contents.
    if (moved)
        SetHotspotEnd(GetHotspotEnd());
}

void KVActionHotspotBody::TakeStoredRecords() const {
    // Const getters come through here, so even reading can change child positions: with a script
    // object followed by a text, the text moves from index 1 to index 0. An index taken before
    // such a call must not be used after it.
    const_cast<KVActionHotspotBody *>(this)->TakeStoredRecords();
}

// Rewrites the begin record with new flags and data, and keeps its other fields by reading them
// first. The caller must have checked the size: a total of 65540 bytes would be stored as a length
// of 4. The refusal is the error that the calling setter wants for a begin record of another
// signature.
KVSTATUS KVActionHotspotBody::WriteBegin(uint32_t flags, const std::string &data, KVSTATUS refusal) {
    if (GetCDSignature() != SIG_CD_HOTSPOTBEGIN)
        return KVReturnError(refusal);
    CDHOTSPOTBEGIN begin;
    KVSTATUS status = ReadBegin(&begin);
    if (status != KVNOERROR)
        return status;
    begin.Header.Signature = SIG_CD_HOTSPOTBEGIN;
    begin.Header.Length = static_cast<WORD>(BeginFixed() + data.size());
    begin.DataLength = static_cast<WORD>(data.size());
    begin.Flags = flags;
    // For 5 bytes of code, DataLength is 5 and Header.Length is BeginFixed() + 5, while the write
    // after it puts down 6 bytes, the last one zero. The getters go by DataLength, so the pad byte
    // never comes back as code.
    status = WriteODS(ODS_CDHOTSPOTBEGIN, &begin, 0, begin.Header.Length, 1);
    // Data of odd length gets a zero pad byte: the record's memory keeps
    // whatever longer code stood there before.
    if (status == KVNOERROR && !data.empty())
        status = Write(static_cast<uint32_t>(data.size() + (data.size() & 1u)),
                       (data + std::string(data.size() & 1u, '\0')).data(), BeginFixed(), 0);
    if (status != KVNOERROR)
        return KVReturnError(status);
    // Update reads this mark to decide whether the hotspot was changed here and so needs its
    // note-class flag worked out.
    SetDirty(1);
    return KVNOERROR;
}

// Every test stands before the first change, so a formula refused for its length or a hotspot of
// the wrong signature leaves the old code in place.
KVSTATUS KVActionHotspotBody::SetFormula(const KVFormula &formula) {
    try {
        const uint32_t length = formula.GetCodeLength();
        if (length == 0)
            return KVReturnError(KVERR_NULL_POINTER_PARAMETER);
        if (length > kMaxRecord - BeginFixed())
            return KVReturnError(KVERR_SIZE_LIMIT_EXCEEDED);
        if (GetCDSignature() != SIG_CD_HOTSPOTBEGIN)
            return KVReturnError(KVERR_INVALID_CONVERSION);
        // The stored records have to be taken out before the two members are cleared. Left among
        // the contents, the old script object or JavaScript would be written out again beside the
        // new formula.
        TakeStoredRecords();
        scriptObject_ = KVRTObject();
        javaScript_ = KVRTObject();
        // The length is passed along with the pointer, because compiled formula code may contain
        // zero bytes.
        return WriteBegin(kFormulaFlags, std::string(formula.GetCode(), length), KVERR_INVALID_CONVERSION);
    } catch (KVSTATUS thrown) {
        return KVReturnError(thrown);
    }
}

KVSTATUS KVActionHotspotBody::SetOrielScript(const KVOrielScript &script) {
    if (!script.HasSource() && !script.HasObjectCode())
        return KVReturnError(KVERR_NULL_POINTER_PARAMETER);
    try {
        // The two halves of a script are stored apart: the source becomes the data of the begin
        // record, the object code goes into a record of its own. Either may be empty.
        const std::string source =
            script.HasSource() ? std::string(script.GetSource().GetBuf(), script.GetSourceCodeLength())
                               : std::string();
        const uint32_t objectLength = script.HasObjectCode() ? script.GetObjectCodeLength() : 0;
        // Each half has its own limit, since each is in its own record behind a fixed part of its
        // own. A long source takes no room from the object code.
        if (source.size() > kMaxRecord - BeginFixed() || objectLength > kMaxRecord - ObjectFixed())
            return KVReturnError(KVERR_SIZE_LIMIT_EXCEEDED);
        if (GetCDSignature() != SIG_CD_HOTSPOTBEGIN)
            return KVReturnError(KVERR_INVALID_CONVERSION);
        // The record is made whole before the hotspot changes.
        CDQSOBJECT fixed = {};
        fixed.Signature = SIG_CD_QSOBJECT;
        fixed.Length = static_cast<WORD>(ObjectFixed() + objectLength);
        // The script-object record is made even when there is no object code; its length is then
        // just the fixed part, and GetOrielScript reads it back as empty object code.
        KVRTObject record(new KVRTObjectBody(SIG_CD_QSOBJECT));
        record.GetRTObjectBody()->SetRTType(KVRTTYPE_SCRIPT_OBJECT);
        KVThrowOnError(record.GetRTObjectBody()->WriteODS(ODS_CDQSOBJECT, &fixed, 0, fixed.Length, 1));
        if (objectLength != 0)
            KVThrowOnError(
                record.GetRTObjectBody()->Write(objectLength, script.GetObjectCode(), ObjectFixed(), 0));
        TakeStoredRecords();
        scriptObject_ = KVRTObject();
        javaScript_ = KVRTObject();
        if (KVSTATUS status = WriteBegin(kScriptFlags, source, KVERR_INVALID_CONVERSION))
            return status;
        // Stored only once the begin record says OrielScript, so a failed WriteBegin does not
        // leave the new object code beside flags of another kind.
        scriptObject_ = record;
        SetDirty(1);
        return KVNOERROR;
    } catch (KVSTATUS thrown) {
        return KVReturnError(thrown);
    } catch (const std::bad_alloc &) {
        return KVReturnError(KVERR_NO_MEMORY);
    }
}

KVSTATUS KVActionHotspotBody::SetSimpleAction(const KVSimpleAction &action) {
    if (action.IsNull())
        return KVReturnError(KVERR_NULL_POINTER_PARAMETER);
    // A single action is stored as a list of one, so both setters write the same form and
    // GetSimpleActions needs only one way to read it. CreateBody comes before Append so that the
    // list has a body to take the action.
    KVSimpleActions list;
    list.CreateBody();
    if (KVSTATUS status = list.Append(action))
        return KVReturnError(status);
    return SetSimpleActions(list);
}

KVSTATUS KVActionHotspotBody::SetSimpleActions(const KVSimpleActions &actions) {
    if (actions.IsNull())
        return KVReturnError(KVERR_NULL_POINTER_PARAMETER);
    try {
        KVSimpleActions copy(actions);
        const uint32_t size = copy.GetSize();
        const uint32_t leading = ODSLength(ODS_WORD);
        // The data is a leading word followed by the action records, so the word is taken off the
        // limit as well. GetSimpleActions skips the same word when it reads.
        if (size > kMaxRecord - BeginFixed() - leading)
            return KVReturnError(KVERR_SIZE_LIMIT_EXCEEDED);
        if (GetCDSignature() != SIG_CD_HOTSPOTBEGIN)
            return KVReturnError(KVERR_OBJECT_NOT_INITIALIZED);
        // The data is built before the old code is dropped, so a list that cannot be turned into
        // records leaves the hotspot as it was.
        const std::string data = KVHotspotSimpleActionsData(copy);
        TakeStoredRecords();
        scriptObject_ = KVRTObject();
        javaScript_ = KVRTObject();
        return WriteBegin(kSimpleFlags, data, KVERR_OBJECT_NOT_INITIALIZED);
    } catch (KVSTATUS thrown) {
        return KVReturnError(thrown);
    } catch (const std::bad_alloc &) {
        return KVReturnError(KVERR_NO_MEMORY);
    }
}

// A null script is accepted: the hotspot becomes a JavaScript hotspot without records, and
// GetJavaScript then answers KVWARN_NOT_FOUND. The constructor is stricter and refuses a null
// script.
KVSTATUS KVActionHotspotBody::SetJavaScript(const KVJavaScript &script) {
    KVSTATUS result = KVNOERROR;
    try {
        if (GetCDSignature() != SIG_CD_HOTSPOTBEGIN)
            return KVReturnError(KVERR_INVALID_CONVERSION);
        KVRTObject records;
        if (!script.IsNull()) {
            KVJavaScript kept;
            // The status is kept, not acted on: the events in kept are stored, and the caller
            // hears at the end that others were left out. A result other than KVNOERROR therefore
            // does not mean that the hotspot is unchanged.
            result = KVHotspotJavaScriptEvents(script, &kept);
            records = JavaScriptContainer(kept);
        }
        TakeStoredRecords();
        scriptObject_ = KVRTObject();
        javaScript_ = KVRTObject();
        // The data is empty because JavaScript lives wholly in the records after the begin record;
        // DataLength becomes 0.
        if (KVSTATUS status = WriteBegin(kJavaScriptFlags, std::string(), KVERR_INVALID_CONVERSION))
            return status;
        // Has to be set before EnsureBrackets, which adds brackets only when it finds something
        // that needs them. Without brackets, Update would refuse to write the JavaScript.
        javaScript_ = records;
        if (!records.IsNull())
            KVThrowOnError(EnsureBrackets());
        SetDirty(1);
    } catch (KVSTATUS thrown) {
        return KVReturnError(thrown);
    } catch (const std::bad_alloc &) {
        return KVReturnError(KVERR_NO_MEMORY);
    }
    return result;
}

KVSTATUS KVActionHotspotBody::GetFormula(KVFormula *formula) const {
    if (formula == nullptr)
        return KVReturnError(KVERR_NULL_POINTER_PARAMETER);
    try {
        if (GetActionType() != KVACTIONTYPE_FORMULA)
            return KVReturnError(KVERR_OBJECT_MISMATCH);
        CDHOTSPOTBEGIN begin;
        if (KVSTATUS status = ReadBegin(&begin))
            return status;
        // Sized by DataLength and not by the record's length, so a pad byte after code of odd
        // length is left out.
        std::string code(begin.DataLength, '\0');
        if (!code.empty())
            KVThrowOnError(Read(begin.DataLength, &code[0], BeginFixed()));
        *formula = KVFormula(code.data(), static_cast<uint32_t>(code.size()), 0);
    } catch (KVSTATUS thrown) {
        return KVReturnError(thrown);
    }
    return KVNOERROR;
}

KVSTATUS KVActionHotspotBody::GetOrielScript(KVOrielScript *script) const {
    if (script == nullptr)
        return KVReturnError(KVERR_NULL_POINTER_PARAMETER);
    try {
        if (GetActionType() != KVACTIONTYPE_ORIELSCRIPT)
            return KVReturnError(KVERR_OBJECT_MISMATCH);
        // Object code: what the script-object record holds past its fixed
        // part, as far as its length says and its bytes reach.
        std::string object;
        // In a hotspot just read, the script object may still be the first child; without this
        // call scriptObject_ would be null and the object code would seem to be absent.
        TakeStoredRecords();
        if (const KVRTObjectBody *record = scriptObject_.GetRTObjectBody()) {
            CDQSOBJECT fixed;
            // The record must hold its whole fixed part before that part is read.
            if (record->GetHeldSize() < ObjectFixed())
                return KVReturnError(KVERR_INVALID_RICHTEXT);
            KVThrowOnError(record->ReadODS(ODS_CDQSOBJECT, &fixed, 0, 1));
            // A length below the fixed part would make the subtraction that follows wrap to a huge
            // size, and one above the held bytes would read past them. A length of ObjectFixed() +
            // 40 passes when that many bytes are held, and gives 40 bytes of object code.
            if (fixed.Length < ObjectFixed() || fixed.Length > record->GetHeldSize())
                return KVReturnError(KVERR_INVALID_RICHTEXT);
            object.resize(fixed.Length - ObjectFixed());
            if (!object.empty())
                KVThrowOnError(record->Read(static_cast<uint32_t>(object.size()), &object[0], ObjectFixed()));
        }
        CDHOTSPOTBEGIN begin;
        if (KVSTATUS status = ReadBegin(&begin))
            return status;
        std::string source(begin.DataLength, '\0');
        if (!source.empty())
            KVThrowOnError(Read(begin.DataLength, &source[0], BeginFixed()));
        // A hotspot marked as OrielScript but holding no code is no error: the caller's script is
        // left as it was.
        if (source.empty() && object.empty())
            return KVNOERROR;
        *script = KVOrielScript(source.data(), static_cast<uint32_t>(source.size()), object.data(),
                                static_cast<uint32_t>(object.size()));
    } catch (KVSTATUS thrown) {
        return KVReturnError(thrown);
    } catch (const std::bad_alloc &) {
        return KVReturnError(KVERR_NO_MEMORY);
    }
    return KVNOERROR;
}

KVSTATUS KVActionHotspotBody::GetJavaScript(KVJavaScript *script) const {
    if (script == nullptr)
        return KVReturnError(KVERR_NULL_POINTER_PARAMETER);
    try {
        if (GetActionType() != KVACTIONTYPE_JAVASCRIPT)
            return KVReturnError(KVERR_OBJECT_MISMATCH);
        TakeStoredRecords();
        // A warning, not an error: the hotspot is of the JavaScript kind but has no records for
        // it. It is also the answer for a hotspot without brackets, whose JavaScript records stay
        // among the contents.
        if (javaScript_.IsNull())
            return KVWARN_NOT_FOUND;
        std::string bytes;
        auto *holder = static_cast<const KVRTBaseContainerBody *>(javaScript_.GetRTObjectBody());
        // The script is cut into separate records for storing, and the parser wants one run of
        // bytes, so the records are joined in their stored order.
        for (uint32_t i = 0; i < holder->GetChildCount(); ++i)
            bytes += RecordBytes(holder->GetChild(i));
        KVJavaScript value;
        // An even address for the reader, as the records were written.
        std::vector<uint16_t> words(bytes.size() / 2 + 1);
        std::copy(bytes.begin(), bytes.end(), reinterpret_cast<char *>(words.data()));
        if (KVSTATUS status = value.ParseJavaScript(reinterpret_cast<const char *>(words.data()),
                                                    static_cast<uint32_t>(bytes.size())))
            return KVReturnError(status);
        *script = value;
    } catch (KVSTATUS thrown) {
        return KVReturnError(thrown);
    } catch (const std::bad_alloc &) {
        return KVReturnError(KVERR_NO_MEMORY);
    }
    return KVNOERROR;
}

KVSTATUS KVActionHotspotBody::GetSimpleActions(KVSimpleActions *actions) const {
    if (actions == nullptr)
        return KVReturnError(KVERR_NULL_POINTER_PARAMETER);
    try {
        if (GetActionType() != KVACTIONTYPE_SIMPLEACTIONS)
            return KVReturnError(KVERR_OBJECT_MISMATCH);
        // The caller must pass a null list; one that already has a body is refused, neither
        // replaced nor added to.
        if (!actions->IsNull())
            return KVReturnError(KVERR_UNEXPECTED_RICHTEXT_TYPE);
        CDHOTSPOTBEGIN begin;
        if (KVSTATUS status = ReadBegin(&begin))
            return status;
        const uint32_t leading = ODSLength(ODS_WORD);
        // Without this test, data shorter than the leading word would make the subtraction below
        // wrap to a huge length.
        if (begin.DataLength < leading)
            return KVReturnError(KVERR_INVALID_RICHTEXT);
        // The records in a block of exactly their size: a damaged stream is
        // refused by the list's reader, never read past.
        const uint32_t length = begin.DataLength - leading;
        // An empty list still gets a block of one byte, while the parser is told the true length,
        // 0.
        std::unique_ptr<char[]> stream(new char[length ? length : 1]);
        if (length != 0)
            KVThrowOnError(Read(length, stream.get(), BeginFixed() + leading));
        KVSimpleActions list;
        KVSTATUS status = list.ParseSimpleActions(stream.get(), length);
        // Only errors stop here. A warning is returned together with the list, so a caller must
        // not take every status other than KVNOERROR as "no list".
        if (KVIsError(status))
            return status;
        *actions = list;
        return status;
    } catch (KVSTATUS thrown) {
        return KVReturnError(thrown);
    } catch (const std::bad_alloc &) {
        return KVReturnError(KVERR_NO_MEMORY);
    }
}

// Stores the record and nothing else: the flags in the begin record stay as they are, so
// GetActionType answers as before. Whoever calls this has to see to it that the two agree.
KVSTATUS KVActionHotspotBody::SetQSObject(KVRTObject *record) {
    if (record == nullptr || record->IsNull())
        return KVReturnError(KVERR_NULL_POINTER_PARAMETER);
    scriptObject_ = *record;
    return KVNOERROR;
}

// Adds the outer begin and end records that Update demands around HTML attributes, a target frame
// or JavaScript. Call it after the record in question is in place, since a hotspot with none of
// the three gets no brackets. If either bracket exists already, nothing is changed.
KVSTATUS KVActionHotspotBody::EnsureBrackets() {
    if (GetBeginRecord() != nullptr || GetEndRecord() != nullptr)
        return KVNOERROR;
    if (GetIDNameRecord() == nullptr && GetTargetRecord() == nullptr && javaScript_.IsNull())
        return KVNOERROR;
    KVSTATUS status = KVRTBaseContainerBody::SetBeginRecord(SIG_CD_HOTSPOTBEGIN);
    if (status == KVNOERROR)
        status = KVRTBaseContainerBody::SetEndRecord(kHotspotEnd);
    return status;
}

KVRTObjectBody *KVActionHotspotBody::Clone() const {
    if (IsClosed())
        throw KVSTATUS(KVERR_OBJECT_CLOSED);
    // Cloning the code records may throw, and the unique_ptr then frees the half-made copy. They
    // are cloned, not shared, so a later change to one hotspot does not reach the other.
    std::unique_ptr<KVActionHotspotBody> copy(new KVActionHotspotBody(Empty()));
    CopyHotspotInto(copy.get());
    if (!scriptObject_.IsNull())
        copy->scriptObject_ = KVRTObject(scriptObject_.GetRTObjectBody()->Clone());
    if (!javaScript_.IsNull())
        copy->javaScript_ = KVRTObject(javaScript_.GetRTObjectBody()->Clone());
    return copy.release();
}

KVSTATUS KVActionHotspotBody::CopyRTObject(const KVRTObjectBody *source, KVRTCOPYOPTIONS options) {
    if (source == nullptr)
        return KVReturnError(KVERR_INVALID_PARAMETER);
    // The type alone is not enough: the cast proves that the source really is of this class and
    // has the two code members read below.
    const auto *from = dynamic_cast<const KVActionHotspotBody *>(source);
    if (!source->IsType(KVRTTYPE_ACTION_HOTSPOT) || from == nullptr)
        return KVReturnError(KVERR_ILLEGAL_OPERATION);
    // Copying a hotspot onto itself is refused before any member is touched.
    if (from == this)
        return KVReturnError(KVERR_INVALID_PARAMETER);
    try {
        // The source's code records come along whatever its kind: a copy
        // runs the code its source runs, and nothing else.
        scriptObject_ = from->scriptObject_.IsNull()
                            ? KVRTObject()
                            : KVRTObject(from->scriptObject_.GetRTObjectBody()->Clone());
        javaScript_ = from->javaScript_.IsNull() ? KVRTObject()
                                                 : KVRTObject(from->javaScript_.GetRTObjectBody()->Clone());
    } catch (KVSTATUS thrown) {
        return KVReturnError(thrown);
    }
    return KVHotspotBody::CopyRTObject(source, options);
}

// Adds the records held outside the contents to the base class's size, so this has to count what
// WriteOwnOrder writes for them. When GetUseCDRecords is set, Update leaves all the writing to the
// base class, and so the base size stands alone.
uint32_t KVActionHotspotBody::GetSize() const {
    uint64_t size = KVHotspotBody::GetSize();
    if (GetUseCDRecords())
        return static_cast<uint32_t>(size);
    if (!scriptObject_.IsNull())
        size += scriptObject_.GetRTObjectBody()->GetSize();
    if (!javaScript_.IsNull()) {
        auto *holder = static_cast<const KVRTBaseContainerBody *>(javaScript_.GetRTObjectBody());
        for (uint32_t i = 0; i < holder->GetChildCount(); ++i)
            size += holder->GetChild(i)->GetSize();
    }
    // The sum is kept in 64 bits so that this test can see an overflow: 0xFFFFFFF0 plus 0x20 is
    // 0x100000010 and throws, where 32 bits would have given 0x10.
    if (size > 0xFFFFFFFFu)
        throw KVSTATUS(KVERR_OBJECT_CORRUPTED);
    return static_cast<uint32_t>(size);
}

// Brings the note-class flag into line with the note that holds the hotspot. A hotspot in no note,
// or with another begin signature, is left alone and counts as success.
KVSTATUS KVActionHotspotBody::ApplyNoteClassFlag() {
    if (GetCDSignature() != SIG_CD_HOTSPOTBEGIN)
        return KVNOERROR;
    const uint16_t noteClass = NoteClassOf(this);
    if (noteClass == 0)
        return KVNOERROR;
    CDHOTSPOTBEGIN begin;
    KVSTATUS status = ReadBegin(&begin);
    if (status != KVNOERROR)
        return status;
    uint32_t flags = begin.Flags;
    // This bit is tested first and wins: for class 0x0005 the flag is cleared although 0x0001 is
    // set too. Class 0x0001 alone sets the flag, except on a JavaScript hotspot, and a class with
    // neither bit leaves it as stored.
    if (noteClass & 0x0004)
        flags &= ~KVACTIONHOTSPOT_FLAG_NOTECLASS;
    else if ((noteClass & 0x0001) && !(flags & KVACTIONHOTSPOT_FLAG_JAVASCRIPT))
        flags |= KVACTIONHOTSPOT_FLAG_NOTECLASS;
    // Written only when it changes: a hotspot read and saved unchanged
    // keeps its bytes.
    if (flags == begin.Flags)
        return KVNOERROR;
    begin.Flags = flags;
    return WriteODS(ODS_CDHOTSPOTBEGIN, &begin, 0, 0, 1);
}

// TakeStoredRecords relies on this order when the hotspot is read again, so the two must change
// together. Every step waits for the one before it to succeed; after a failure nothing more is
// written, but what went out earlier is already in the stream.
KVSTATUS KVActionHotspotBody::WriteOwnOrder(KVRTOutputStream &out) {
    // Begin bracket, begin record, script object, JavaScript, target frame,
    // contents, HTML attributes, hotspot end, end bracket.
    KVSTATUS status = GetBeginRecord() != nullptr ? GetBeginRecord()->Update(out) : KVNOERROR;
    if (status == KVNOERROR)
        status = WriteOwnRecord(out);
    if (status == KVNOERROR && !scriptObject_.IsNull())
        status = scriptObject_.GetRTObjectBody()->Update(out);
    if (status == KVNOERROR && !javaScript_.IsNull()) {
        // The JavaScript records are written one by one; the holder around them has no place in
        // the stream.
        auto *holder = static_cast<KVRTBaseContainerBody *>(javaScript_.GetRTObjectBody());
        for (uint32_t i = 0; status == KVNOERROR && i < holder->GetChildCount(); ++i)
            status = holder->GetChild(i)->Update(out);
    }
    if (status == KVNOERROR && GetTargetRecord() != nullptr)
        status = GetTargetRecord()->Update(out);
    for (uint32_t i = 0; status == KVNOERROR && i < GetChildCount(); ++i)
        status = GetChild(i)->Update(out);
    if (status == KVNOERROR && GetIDNameRecord() != nullptr)
        status = GetIDNameRecord()->Update(out);
    if (status == KVNOERROR && GetHotspotEnd() != nullptr)
        status = GetHotspotEnd()->Update(out);
    if (status == KVNOERROR && GetEndRecord() != nullptr)
        status = GetEndRecord()->Update(out);
    return status;
}

KVSTATUS KVActionHotspotBody::Update(KVRTOutputStream &out) {
    if (IsClosed())
        return KVReturnError(KVERR_OBJECT_CLOSED);
    if (GetUseCDRecords())
        return KVHotspotBody::Update(out);
    // Brackets come in pairs, and the attributes, the target frame and JavaScript need them. The
    // script object is missing from the test on purpose, as it may be written without. Testing
    // before TakeStoredRecords is enough, because that call moves the three only in a hotspot that
    // has both brackets.
    const bool begin = GetBeginRecord() != nullptr, end = GetEndRecord() != nullptr;
    if (begin != end ||
        (!begin && (GetIDNameRecord() != nullptr || GetTargetRecord() != nullptr || !javaScript_.IsNull())))
        return KVReturnError(KVERR_OBJECT_CORRUPTED);
    KVSTATUS status = KVNOERROR;
    // The note-class mark is given to a hotspot made or changed here; one
    // read and left alone is written back as stored.
    const bool changed = IsDirty() || UseValueBlock();
    try {
        // Whether the hotspot was changed is settled above, before this call, so that moving
        // records about cannot count as a change and alter the flags of a hotspot that was only
        // read.
        TakeStoredRecords();
        if (changed)
            status = ApplyNoteClassFlag();
    } catch (KVSTATUS thrown) {
        status = thrown;
    }
    if (status != KVNOERROR)
        return KVReturnError(status);
    // A hotspot with nothing of its own to add is written as every hotspot
    // is, the hotspot end record where it was read among the contents.
    if (scriptObject_.IsNull() && javaScript_.IsNull() && GetTargetRecord() == nullptr &&
        GetIDNameRecord() == nullptr)
        return KVHotspotBody::Update(out);
    status = WriteOwnOrder(out);
    // The dirty mark goes only after everything was written, and only when the stream does not ask
    // for marks to be kept. After a failure the hotspot still counts as changed.
    if (status == KVNOERROR && !out.KeepsMarks())
        KVRTObjectBody::SetDirty(0);
    return status == KVNOERROR ? KVNOERROR : KVReturnError(status);
}

// Answers null, not an error, for a record that is no action hotspot or is too short, so the
// caller must test the result. Only the fixed part is checked against the bytes here. The offset
// is added in 64 bits, since near the top of 32 bits the sum could wrap to a small number and
// pass.
KVRTObjectBody *KVNewActionHotspotBody(uint16_t signature, const KVRTValueRef &value, uint32_t offset,
                                       uint32_t length) {
    if ((signature != SIG_CD_HOTSPOTBEGIN && signature != SIG_CD_V4HOTSPOTBEGIN) || value == nullptr ||
        length < BeginFixed() || uint64_t(offset) + BeginFixed() > value->size())
        return nullptr;
    CDHOTSPOTBEGIN begin;
    void *p = const_cast<uint8_t *>(value->data() + offset);
    // ODSReadMemory moves the pointer it is given past what it read, so it gets a local copy. The
    // const_cast only satisfies its signature; the value's bytes are read, not changed.
    ODSReadMemory(&p, ODS_CDHOTSPOTBEGIN, &begin, 1);
    if (begin.Type != KVHOTSPOT_TYPE_ACTION)
        return nullptr;
    return new KVActionHotspotBody(signature, value, offset, length);
}

// --- Handle ------------------------------------------------------------------------------------

KVActionHotspot::KVActionHotspot(const KVRTObject &object) : KVHotspot(object) {
    // ValidateRTType lets a null body pass, so null has to be refused here first.
    if (object.IsNull())
        throw KVSTATUS(KVERR_OBJECT_NOT_INITIALIZED);
    ValidateRTType(object);
}

void KVActionHotspot::Start(KVActionHotspotBody *body) {
    KVRTObject::operator=(body);
}

// Puts the text into the hotspot as its content. It reports by throwing because the constructors
// that use it have no status to return, and it needs the body that Start has set.
void KVActionHotspot::Hold(const KVString &text) {
    KVStylizedText run(text);
    KVThrowOnError(GetActionHotspotBody()->AppendChild(run.GetRTObjectBody()));
}

void KVActionHotspot::Hold(const KVGraphic &graphic) {
    // The hotspot gets a copy as its child, so the caller's graphic stays out of its contents and
    // can be used elsewhere.
    KVGraphic copy;
    KVThrowOnError(copy.Copy(graphic));
    KVThrowOnError(GetActionHotspotBody()->AppendChild(copy.GetRTObjectBody()));
}

// The constructors of every code kind: alone, with a text, with a graphic.
#define KV_ACTION_HOTSPOT_FORMS(Code)                                                                        \
    KVActionHotspot::KVActionHotspot(const Code &code) {                                                     \
        Start(new KVActionHotspotBody(code));                                                                \
    }                                                                                                        \
    KVActionHotspot::KVActionHotspot(const Code &code, const KVString &text) {                               \
        if (!KVIsFolioInitialized())                                                                         \
            throw KVSTATUS(KVERR_SESSION_NOT_INITIALIZED);                                                   \
        Start(new KVActionHotspotBody(code));                                                                \
        Hold(text);                                                                                          \
    }                                                                                                        \
    KVActionHotspot::KVActionHotspot(const Code &code, const KVGraphic &graphic) {                           \
        if (!KVIsFolioInitialized())                                                                         \
            throw KVSTATUS(KVERR_SESSION_NOT_INITIALIZED);                                                   \
        Start(new KVActionHotspotBody(code));                                                                \
        Hold(graphic);                                                                                       \
    }
// Each line makes three constructors, 15 in all. The forms with a text or a graphic throw before
// making a body when the library is not initialized; the form with code alone makes no such test.
// Start has to come before Hold, which adds the content to the new body.
KV_ACTION_HOTSPOT_FORMS(KVFormula)
KV_ACTION_HOTSPOT_FORMS(KVJavaScript)
KV_ACTION_HOTSPOT_FORMS(KVOrielScript)
KV_ACTION_HOTSPOT_FORMS(KVSimpleAction)
KV_ACTION_HOTSPOT_FORMS(KVSimpleActions)
#undef KV_ACTION_HOTSPOT_FORMS

KVActionHotspot &KVActionHotspot::operator=(KVActionHotspotBody *body) {
    KVRTObject::operator=(body);
    return *this;
}

void KVActionHotspot::ValidateRTType(const KVRTObject &object) const {
    ValidateRTType(object.GetRTObjectBody());
}

// A null body is accepted, so an empty handle is valid. Any other body must both carry the action
// hotspot type and be of the class that GetActionHotspotBody's callers count on.
void KVActionHotspot::ValidateRTType(const KVRTObjectBody *body) const {
    if (body != nullptr && (!body->IsType(KVRTTYPE_ACTION_HOTSPOT) ||
                            dynamic_cast<const KVActionHotspotBody *>(body) == nullptr))
        throw KVSTATUS(KVERR_INVALID_CONVERSION);
}

// The result has no room for a status, so a null handle throws here, where the forwarded calls
// below return the same error.
KVACTIONTYPE KVActionHotspot::GetActionType() const {
    if (IsNull())
        throw KVSTATUS(KVERR_OBJECT_NOT_INITIALIZED);
    return GetActionHotspotBody()->GetActionType();
}

// A handle operation passed to the body; a null handle answers
// KVERR_OBJECT_NOT_INITIALIZED.
#define KV_ACTION_HOTSPOT_FORWARD(call)                                                                      \
    if (IsNull())                                                                                            \
        return KVReturnError(KVERR_OBJECT_NOT_INITIALIZED);                                                  \
    return GetActionHotspotBody()->call

// The macro brings its own return statements, for the null handle and for the body's answer, so
// nothing put after it in these methods would run.
KVSTATUS KVActionHotspot::GetFormula(KVFormula *formula) const {
    KV_ACTION_HOTSPOT_FORWARD(GetFormula(formula));
}
KVSTATUS KVActionHotspot::GetOrielScript(KVOrielScript *script) const {
    KV_ACTION_HOTSPOT_FORWARD(GetOrielScript(script));
}
KVSTATUS KVActionHotspot::GetJavaScript(KVJavaScript *script) const {
    KV_ACTION_HOTSPOT_FORWARD(GetJavaScript(script));
}
KVSTATUS KVActionHotspot::GetSimpleActions(KVSimpleActions *actions) const {
    KV_ACTION_HOTSPOT_FORWARD(GetSimpleActions(actions));
}
KVSTATUS KVActionHotspot::SetFormula(const KVFormula &formula) {
    KV_ACTION_HOTSPOT_FORWARD(SetFormula(formula));
}
KVSTATUS KVActionHotspot::SetOrielScript(const KVOrielScript &script) {
    KV_ACTION_HOTSPOT_FORWARD(SetOrielScript(script));
}
KVSTATUS KVActionHotspot::SetJavaScript(const KVJavaScript &script) {
    KV_ACTION_HOTSPOT_FORWARD(SetJavaScript(script));
}
KVSTATUS KVActionHotspot::SetSimpleAction(const KVSimpleAction &action) {
    KV_ACTION_HOTSPOT_FORWARD(SetSimpleAction(action));
}
KVSTATUS KVActionHotspot::SetSimpleActions(const KVSimpleActions &actions) {
    KV_ACTION_HOTSPOT_FORWARD(SetSimpleActions(actions));
}

// The hotspot's target frame and HTML attributes, once the records read
// among its contents are in their places.
template <class Call> KVSTATUS WithStoredRecords(const KVActionHotspot &handle, Call call) {
    if (handle.IsNull())
        return KVReturnError(KVERR_OBJECT_NOT_INITIALIZED);
    KVActionHotspotBody *body = handle.GetActionHotspotBody();
    try {
        // Without this step, attributes or a target frame still among the contents would look
        // absent to a getter, and a setter would add a second record beside the stored one.
        body->TakeStoredRecords();
    } catch (KVSTATUS thrown) {
        return KVReturnError(thrown);
    }
    return call(body);
}

KVSTATUS KVActionHotspot::GetHTMLTags(KVHTMLTags *tags) const {
    return WithStoredRecords(*this, [&](KVActionHotspotBody *body) { return body->GetHTMLTags(tags); });
}

KVSTATUS KVActionHotspot::GetTargetFrame(KVString *name) const {
    return WithStoredRecords(*this, [&](KVActionHotspotBody *body) { return body->GetTargetFrame(name); });
}

KVSTATUS KVActionHotspot::SetHTMLTags(const KVHTMLTags &tags) {
    // Brackets are added only after the tags are stored, since EnsureBrackets looks for the record
    // that needs them. Any status other than KVNOERROR, a warning included, is returned before
    // that step.
    return WithStoredRecords(*this, [&](KVActionHotspotBody *body) {
        KVSTATUS status = body->SetHTMLTags(tags, SIG_CD_IDNAME);
        return status != KVNOERROR ? status : body->EnsureBrackets();
    });
}

KVSTATUS KVActionHotspot::SetTargetFrame(const KVString &name) {
    // The same order as for the HTML tags: the target record first, then the brackets without
    // which Update would refuse the hotspot.
    return WithStoredRecords(*this, [&](KVActionHotspotBody *body) {
        KVSTATUS status = body->SetTargetFrame(name);
        return status != KVNOERROR ? status : body->EnsureBrackets();
    });
}
#undef KV_ACTION_HOTSPOT_FORWARD

// Computed text: its body (the formula in the hotspot begin record, the
// hotspot end record) and its handle.
#include "kvapi/richtext/model/kvcmptxt.h"

#include <cstdint>
#include <memory>
#include <vector>

#include "folio/cdrec.h"
#include "folio/ods.h"
#include "kvapi/foundation/kverrors.h"
#include "kvapi/richtext/model/kvcdrec.h"
#include "kvapi/richtext/model/kvrtcrsr.h"
#include "kvapi/richtext/model/kvrttext.h"
#include "kvapi/richtext/records/kvrtinit.h"

namespace {
// Size of the begin record's fixed part in its stored form, which can differ from sizeof the
// struct. The formula's code starts right at this offset, so reading, writing and bounds checks in
// this file all use it.
uint32_t BeginFixedSize() {
    return ODSLength(ODS_CDHOTSPOTBEGIN);
}

// Both forms of the begin record share the CDHOTSPOTBEGIN layout here, so formula code accepts
// either signature and refuses other records.
bool IsHotspotBegin(uint16_t signature) {
    return signature == SIG_CD_HOTSPOTBEGIN || signature == SIG_CD_V4HOTSPOTBEGIN;
}

// A new record body holding the bytes, of the type.
KVRTObjectBody *NewRecord(const std::vector<uint8_t> &bytes, KVRTTYPE type) {
    // The unique_ptr frees the record if the write fails and the status is thrown. On success the
    // caller gets it by raw pointer and must put it in a counted handle.
    std::unique_ptr<KVRTObjectBody> record(new KVRTObjectBody(0));
    record->SetRTType(type);
    KVSTATUS status = record->Write(static_cast<uint32_t>(bytes.size()), bytes.data(), 0, 0);
    if (status != KVNOERROR)
        throw status;
    return record.release();
}
} // namespace

// --- Hotspot end record held apart from the children ---------------------------------------

KVRTHotspotContainerBody::~KVRTHotspotContainerBody() {
    SetHotspotEnd(static_cast<KVRTObjectBody *>(nullptr));
}

// A second Close changes nothing and returns the KVWARN_NOT_OPEN warning. The end record is
// dropped here because it is held apart from the children.
KVSTATUS KVRTHotspotContainerBody::Close() {
    if (IsClosed())
        return KVWARN_NOT_OPEN;
    SetHotspotEnd(static_cast<KVRTObjectBody *>(nullptr));
    return KVRTContainerBody::Close();
}

// Replaces the counted end record; null just drops it. The new record is counted before the old
// one is released, so passing the record already held cannot delete it. The place is reset to
// UINT32_MAX, which means after all children.
void KVRTHotspotContainerBody::SetHotspotEnd(KVRTObjectBody *record) {
    endAfter_ = UINT32_MAX;
    if (record != nullptr)
        record->IncRef();
    KVRTObjectBody *old = hotspotEnd_;
    hotspotEnd_ = record;
    if (old != nullptr && old->DecRef() == 0)
        delete old;
}

// The place must be stored after SetHotspotEnd, which resets it. With two children present
// endAfter_ becomes 2, so a child appended later is written behind the hotspot end record.
void KVRTHotspotContainerBody::SetHotspotEndAfterChildren(KVRTObjectBody *record) {
    SetHotspotEnd(record);
    endAfter_ = GetChildCount();
}

// The end record is added only when the body is written from its parts, matching the two branches
// of Update. The sum is made in 64 bits: 0xFFFFFFF0 plus 0x20 gives 0x100000010 and throws, where
// 32 bits would wrap to 0x10.
uint32_t KVRTHotspotContainerBody::GetSize() const {
    uint64_t size = KVRTContainerBody::GetSize();
    if (!GetUseCDRecords() && hotspotEnd_ != nullptr)
        size += hotspotEnd_->GetSize();
    if (size > 0xFFFFFFFFu)
        throw KVSTATUS(KVERR_OBJECT_CORRUPTED);
    return static_cast<uint32_t>(size);
}

// Writes begin record, target record, own record, then the tail, stopping at the first failure. A
// body that uses its CD records is written by the plain object form instead, without going through
// the parts.
KVSTATUS KVRTHotspotContainerBody::Update(KVRTOutputStream &out) {
    if (IsClosed())
        return KVReturnError(KVERR_OBJECT_CLOSED);
    if (GetUseCDRecords())
        return KVRTObjectBody::Update(out);
    // Everything the size counts is written: the HTML attributes go after
    // the contents, right before the hotspot end record, wherever that
    // stands among the children.
    KVSTATUS status = GetBeginRecord() != nullptr ? GetBeginRecord()->Update(out) : KVNOERROR;
    if (status == KVNOERROR && GetTargetRecord() != nullptr)
        status = GetTargetRecord()->Update(out);
    if (status == KVNOERROR)
        status = WriteOwnRecord(out);
    if (status == KVNOERROR)
        status = KVRTWriteHotspotTail(*this, hotspotEnd_, endAfter_, GetIDNameRecord(), out);
    // The dirty mark is cleared only once everything has been written, and only for a stream that
    // does not keep marks; after a failure the body still counts as changed.
    if (status == KVNOERROR && !out.KeepsMarks())
        KVRTObjectBody::SetDirty(0);
    return status == KVNOERROR ? KVNOERROR : KVReturnError(status);
}

// Writes the children with beforeEnd and hotspotEnd put in front of child number endPlace, then
// the container's end record. With three children and endPlace 1 the order is child 0, beforeEnd,
// hotspotEnd, child 1, child 2, end record.
KVSTATUS KVRTWriteHotspotTail(const KVRTBaseContainerBody &body, KVRTObjectBody *hotspotEnd,
                              uint32_t endPlace, KVRTObjectBody *beforeEnd, KVRTOutputStream &out) {
    KVSTATUS status = KVNOERROR;
    // Skips null records and does nothing after a failure, so the calls below need no checks and
    // the first error is the one returned.
    auto write = [&](KVRTObjectBody *record) {
        if (status == KVNOERROR && record != nullptr)
            status = record->Update(out);
    };
    const uint32_t count = body.GetChildCount();
    for (uint32_t i = 0; status == KVNOERROR && i < count; ++i) {
        if (i == endPlace) {
            write(beforeEnd);
            write(hotspotEnd);
        }
        write(body.GetChild(i));
    }
    // Covers a place at or past the last child, including UINT32_MAX and a body without children,
    // which the loop never reaches.
    if (endPlace >= count) {
        write(beforeEnd);
        write(hotspotEnd);
    }
    write(body.GetEndRecord());
    return status;
}

// Gives the other body its own clone, or clears its end record when there is none here. The place
// counts children, so it is carried over only when the other body has the same ones; otherwise it
// stays after all children.
void KVRTHotspotContainerBody::CopyHotspotEndInto(KVRTHotspotContainerBody *other, bool sameChildren) const {
    KVRTObject end(hotspotEnd_ != nullptr ? hotspotEnd_->Clone() : nullptr);
    other->SetHotspotEnd(end.GetRTObjectBody());
    if (sameChildren)
        other->endAfter_ = endAfter_;
}

// --- Computed text -----------------------------------------------------------------------------

KVComputedTextBody::KVComputedTextBody(Blank) : KVHotspotBody(Empty()) {
    SetRTType(29);
}

KVComputedTextBody::KVComputedTextBody(uint16_t signature, const KVRTValueRef &value, uint32_t offset,
                                       uint32_t length)
    : KVHotspotBody(signature, value, offset, length) {
    SetRTType(29);
}

KVComputedTextBody::KVComputedTextBody(uint16_t signature) : KVHotspotBody(Empty(), signature) {
    SetRTType(29);
    CDHOTSPOTBEGIN begin = {};
    // With no formula yet, the record is just its fixed part: the header length equals that size
    // and DataLength stays zero from the initializer.
    begin.Header.Signature = signature;
    begin.Header.Length = static_cast<WORD>(BeginFixedSize());
    begin.Type = KVHOTSPOT_TYPE_POPUP;
    begin.Flags = KVCOMPUTEDTEXT_FLAGS;
    KVSTATUS status = WriteODS(ODS_CDHOTSPOTBEGIN, &begin, 0, 0, 1);
    if (status != KVNOERROR)
        throw status;
    // The end record that matches the begin record's form (byte form).
    const uint8_t end = signature == SIG_CD_V4HOTSPOTBEGIN ? SIG_CD_V4HOTSPOTEND : SIG_CD_HOTSPOTEND;
    // The second byte is the record's whole length, two bytes, since it has no data. The local
    // handle holds the record until SetHotspotEnd has counted it for the body.
    KVRTObject hold(NewRecord({end, 2}, 68));
    SetHotspotEnd(hold.GetRTObjectBody());
}

// The delegated constructor has finished by the time SetFormula runs, so a throw here still runs
// the destructors, which release the hotspot end record.
KVComputedTextBody::KVComputedTextBody(const KVFormula &formula) : KVComputedTextBody(SIG_CD_HOTSPOTBEGIN) {
    KVSTATUS status = SetFormula(formula);
    if (status != KVNOERROR)
        throw status;
}

KVSTATUS KVComputedTextBody::GetFormula(KVFormula *formula) const {
    if (formula == nullptr)
        return KVReturnError(KVERR_NULL_POINTER_PARAMETER);
    if (!IsHotspotBegin(GetCDSignature()))
        return KVReturnError(KVERR_INVALID_CONVERSION);
    CDHOTSPOTBEGIN begin;
    KVSTATUS status = ReadODS(ODS_CDHOTSPOTBEGIN, &begin, 0, 1);
    if (status != KVNOERROR)
        return status;
    // The data length comes from the stored record: it must lie within it.
    if (uint64_t(BeginFixedSize()) + begin.DataLength > GetRecordSize())
        return KVReturnError(KVERR_OBJECT_CORRUPTED);
    // A data length of zero is valid and yields an empty formula without a read. The caller's
    // formula is assigned only after the code has been read whole.
    std::vector<char> code(begin.DataLength);
    if (!code.empty()) {
        status = Read(begin.DataLength, code.data(), BeginFixedSize());
        if (status != KVNOERROR)
            return status;
    }
    try {
        *formula = code.empty() ? KVFormula() : KVFormula(code.data(), begin.DataLength, 0);
    } catch (KVSTATUS thrown) {
        return KVReturnError(thrown);
    }
    return KVNOERROR;
}

// Reads the stored fixed part first so that type and flags survive, then writes it back with new
// lengths and puts the code behind it.
KVSTATUS KVComputedTextBody::SetFormula(const KVFormula &formula) {
    const uint32_t length = formula.GetCodeLength();
    if (!IsHotspotBegin(GetCDSignature()))
        return KVReturnError(KVERR_INVALID_CONVERSION);
    // The limit applies to the whole record. With a fixed part of 12 bytes, for example, 65523
    // bytes of code make 65535 and fit, while 65524 are refused before anything is written.
    if (BeginFixedSize() + uint64_t(length) > 0xFFFF)
        return KVReturnError(KVERR_INVALID_PARAMETER); // the record length is 16 bits
    CDHOTSPOTBEGIN begin;
    KVSTATUS status = ReadODS(ODS_CDHOTSPOTBEGIN, &begin, 0, 1);
    if (status != KVNOERROR)
        return status;
    // The header length counts the fixed part plus the code, DataLength the code alone; GetFormula
    // checks one against the other's record, so both must change together.
    begin.Header.Length = static_cast<WORD>(BeginFixedSize() + length);
    begin.DataLength = static_cast<WORD>(length);
    status = WriteODS(ODS_CDHOTSPOTBEGIN, &begin, 0, begin.Header.Length, 1);
    if (status == KVNOERROR && length > 0)
        status = Write(length, formula.GetCode(), BeginFixedSize(), 0);
    return status;
}

// Starts from a blank body, since the content copy supplies the records and the end record is
// cloned separately. Children are the same, so its place is kept. Throws when closed.
KVRTObjectBody *KVComputedTextBody::Clone() const {
    if (IsClosed())
        throw KVSTATUS(KVERR_OBJECT_CLOSED);
    std::unique_ptr<KVComputedTextBody> copy(new KVComputedTextBody(Blank()));
    CopyContentInto(copy.get());
    CopyHotspotEndInto(copy.get(), true);
    return copy.release();
}

KVSTATUS KVComputedTextBody::CopyRTObject(const KVRTObjectBody *source, KVRTCOPYOPTIONS options) {
    if (source == nullptr || source == this)
        return KVReturnError(KVERR_INVALID_PARAMETER);
    if (source->IsClosed() || IsClosed())
        return KVReturnError(KVERR_OBJECT_CLOSED);
    // The class test makes the static_cast below valid.
    if (source->GetClassID() != KVCLASSID_ComputedTextBody)
        return KVReturnError(KVERR_ILLEGAL_OPERATION);
    KVSTATUS status = KVRTContainerBody::CopyRTObject(source, options);
    if (status != KVNOERROR)
        return status;
    try {
        // Only a deep copy keeps the end record's place; for other options it goes after all
        // children.
        static_cast<const KVComputedTextBody *>(source)->CopyHotspotEndInto(this, options == KVRTCOPY_DEEP);
    } catch (KVSTATUS thrown) {
        return KVReturnError(thrown);
    }
    return KVNOERROR;
}

KVRTObjectBody *KVNewComputedTextBody(uint16_t signature, const KVRTValueRef &value, uint32_t offset,
                                      uint32_t length) {
    // The offset sum is made in 64 bits so that a large offset cannot wrap past the test. The
    // fixed part must lie inside the value before it is read.
    if (!IsHotspotBegin(signature) || value == nullptr || length < BeginFixedSize() ||
        uint64_t(offset) + BeginFixedSize() > value->size())
        return nullptr;
    CDHOTSPOTBEGIN begin;
    void *p = const_cast<uint8_t *>(value->data() + offset);
    ODSReadMemory(&p, ODS_CDHOTSPOTBEGIN, &begin, 1);
    // Both bits are required, a mask of 0x00040010. Flags 0x00050018 pass; 0x00000010 alone
    // returns null.
    const uint32_t both = KVHOTSPOT_FLAG_FORMULA | KVHOTSPOT_FLAG_COMPUTED;
    if ((begin.Type != KVHOTSPOT_TYPE_POPUP && begin.Type != KVHOTSPOT_TYPE_POPUP22) ||
        (begin.Flags & both) != both)
        return nullptr;
    return new KVComputedTextBody(signature, value, offset, length);
}

// --- Handle ------------------------------------------------------------------------------------

namespace {
// A new computed text of the formula holding one empty text run, whose font
// is the computed text's.
KVComputedTextBody *NewComputedText(const KVFormula &formula) {
    KVRTObject text(new KVComputedTextBody(formula));
    KVRTObject run(KVNewEmptyStylizedTextBody());
    KVSTATUS status = text.GetRTBaseContainerBody()->AppendChild(run.GetRTObjectBody());
    if (status != KVNOERROR)
        throw status;
    // The extra count keeps the body alive while the local handle lets go. The last DecRef lowers
    // the count without deleting, so the body is returned uncounted and the caller must put it in
    // a handle at once.
    KVComputedTextBody *body = static_cast<KVComputedTextBody *>(text.GetRTObjectBody());
    body->IncRef(); // handed to the caller's handle
    text = static_cast<KVRTObjectBody *>(nullptr);
    body->DecRef();
    return body;
}
} // namespace

KVComputedText &KVComputedText::operator=(KVComputedTextBody *body) {
    // The qualified call is needed: a plain assignment of the pointer would choose this operator
    // again and recurse.
    KVRTObject::operator=(body);
    return *this;
}

KVComputedText::KVComputedText(const KVFormula &formula) {
    if (!KVIsFolioInitialized())
        throw KVSTATUS(KVERR_SESSION_NOT_INITIALIZED);
    KVRTObject::operator=(NewComputedText(formula));
}

void KVComputedText::ValidateRTType(const KVRTObject &object) const {
    ValidateRTType(object.GetRTObjectBody());
}

void KVComputedText::ValidateRTType(const KVRTObjectBody *body) const {
    // By class as well as type: the handle's members use the body's own.
    KVRTRefuseOtherKind(body, 29, KVCLASSID_ComputedTextBody);
}

KVSTATUS KVComputedText::GetFormula(KVFormula *formula) const {
    if (GetBody() == nullptr)
        return KVReturnError(KVERR_OBJECT_NOT_INITIALIZED);
    // GetComputedTextBody casts without a test, so the handle relies on ValidateRTType having
    // refused other kinds, and on the null check above.
    return GetComputedTextBody()->GetFormula(formula);
}

// A null handle gets a complete new computed text, with its empty run. Creation reports failure by
// throwing, which is turned into a returned status here.
KVSTATUS KVComputedText::SetFormula(const KVFormula &formula) {
    if (GetBody() == nullptr) {
        try {
            KVRTObject::operator=(NewComputedText(formula));
        } catch (KVSTATUS status) {
            return KVReturnError(status);
        }
        return KVNOERROR;
    }
    return GetComputedTextBody()->SetFormula(formula);
}

// --- Font and HTML attributes --------------------------------------------------------------------

KVSTATUS KVComputedTextBody::GetFontStyle(KVFontStyle *style) {
    KVRTCursor cursor;
    KVSTATUS status = GetCursor(&cursor);
    if (status != KVNOERROR)
        return KVReturnError(status);
    // From an object before the text to the run that shows it; where there
    // is no later run the cursor stays, and the style in force there holds.
    try {
        cursor.GotoNext(KVRTTYPE_STYLIZEDTEXT);
    } catch (KVSTATUS) {
    }
    status = KVRTContainerBody::GetFontStyle(cursor, style);
    return status == KVNOERROR ? KVNOERROR : KVReturnError(status);
}

KVSTATUS KVComputedTextBody::SetFontStyle(const KVFontStyle &style) {
    KVRTCursor cursor;
    KVSTATUS status = GetCursor(&cursor);
    if (status != KVNOERROR)
        return KVReturnError(status);
    // Unlike GetFontStyle, the cursor is not moved on to the first text run, so the style applies
    // from the start of the contents.
    status = KVRTContainerBody::SetFontStyle(cursor, style);
    return status == KVNOERROR ? KVNOERROR : KVReturnError(status);
}

KVSTATUS KVComputedText::GetFontStyle(KVFontStyle *style) {
    if (GetBody() == nullptr)
        return KVReturnError(KVERR_OBJECT_NOT_INITIALIZED);
    return GetComputedTextBody()->GetFontStyle(style);
}

KVSTATUS KVComputedText::SetFontStyle(const KVFontStyle &style) {
    if (GetBody() == nullptr)
        return KVReturnError(KVERR_OBJECT_NOT_INITIALIZED);
    return GetComputedTextBody()->SetFontStyle(style);
}

KVSTATUS KVComputedText::GetHTMLTags(KVHTMLTags *tags) const {
    if (GetBody() == nullptr)
        return KVReturnError(KVERR_OBJECT_NOT_INITIALIZED);
    return GetComputedTextBody()->GetHTMLTags(tags);
}

KVSTATUS KVComputedText::SetHTMLTags(const KVHTMLTags &tags) {
    if (GetBody() == nullptr)
        return KVReturnError(KVERR_OBJECT_NOT_INITIALIZED);
    // The signature selects the ID-name record, which Update writes right before the hotspot end
    // record.
    return GetComputedTextBody()->SetHTMLTags(tags, SIG_CD_IDNAME);
}

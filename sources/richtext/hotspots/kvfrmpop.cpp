// Formula pop-ups: the begin record's formula, the reader's factory and the
// handle.
#include "kvapi/richtext/hotspots/kvfrmpop.h"

#include <memory>
#include <string>

#include "folio/cdrec.h"
#include "folio/ods.h"
#include "kvapi/foundation/kvcommon.h"
#include "kvapi/foundation/kverrors.h"
#include "kvapi/foundation/kvitem.h"
#include "kvapi/richtext/model/kvcmptxt.h"
#include "kvapi/richtext/model/kvrttext.h"
#include "kvapi/richtext/objects/kvgrphic.h"

namespace {

// Turns stored begin records into formula pop-up bodies, builds new ones and gives access to the
// compiled code kept behind the record's fixed part. The reader's factory checks a record's
// signature, type and flags and answers null when they do not fit. A new body starts from the
// hotspot base's begin record without data and takes its code through SetFormula. The handle
// checks that it has a body and passes the call on; the body works through the base class's
// ReadBegin and SetBeginData.
constexpr uint32_t kFormulaFlag = 0x00000010;
// This bit rules a record out even when the formula bit is set. The flags of a new pop-up,
// 0x00010015, contain 0x10 and lack 0x00040000, so such a record is recognised when it is read
// back.
constexpr uint32_t kNotFormulaFlag = 0x00040000;

// The stored size of the record, which sizeof need not match because of padding. It is also the
// offset at which the formula code begins.
uint32_t BeginFixedSize() {
    return ODSLength(ODS_CDHOTSPOTBEGIN);
}

} // namespace

// --- The body ----------------------------------------------------------------------------------

KVFormulaPopupBody::KVFormulaPopupBody(uint16_t signature, const KVRTValueRef &value, uint32_t offset,
                                       uint32_t length)
    : KVHotspotBody(signature, value, offset, length) {
    // The base constructor has just set the plain hotspot type, so the narrower type must be set
    // after it.
    SetRTType(KVRTTYPE_FORMULA_POPUP);
}

KVFormulaPopupBody::KVFormulaPopupBody(uint16_t signature)
    : KVHotspotBody(signature, KVHOTSPOT_TYPE_TEXT_POPUP, KVHOTSPOT_FLAGS_FORMULA_POPUP) {
    SetRTType(KVRTTYPE_FORMULA_POPUP);
}

// The delegated constructor finishes the object first, so when SetFormula fails and throws, the
// destructor still runs.
KVFormulaPopupBody::KVFormulaPopupBody(const KVFormula &formula) : KVFormulaPopupBody(SIG_CD_HOTSPOTBEGIN) {
    KVThrowOnError(SetFormula(formula));
}

KVFormulaPopupBody::~KVFormulaPopupBody() = default;

KVRTObjectBody *KVFormulaPopupBody::Clone() const {
    if (IsClosed())
        throw KVSTATUS(KVERR_OBJECT_CLOSED);
    // The empty form writes no begin record and no end record of its own; CopyHotspotInto supplies
    // both content and end. The unique_ptr frees a half-made copy if that throws, and the caller
    // owns what is released.
    std::unique_ptr<KVFormulaPopupBody> copy(new KVFormulaPopupBody(Empty()));
    copy->SetRTType(KVRTTYPE_FORMULA_POPUP);
    CopyHotspotInto(copy.get());
    return copy.release();
}

KVSTATUS KVFormulaPopupBody::CopyRTObject(const KVRTObjectBody *source, KVRTCOPYOPTIONS options) {
    if (source == nullptr)
        return KVReturnError(KVERR_INVALID_PARAMETER);
    if (source->IsClosed() || IsClosed())
        return KVReturnError(KVERR_OBJECT_CLOSED);
    if (source == this)
        return KVReturnError(KVERR_INVALID_PARAMETER);
    // The base class accepts any hotspot as a source, so this stricter test has to come before its
    // copy.
    if (!source->IsType(KVRTTYPE_FORMULA_POPUP))
        return KVReturnError(KVERR_ILLEGAL_OPERATION);
    const KVSTATUS status = KVHotspotBody::CopyRTObject(source, options);
    if (status == KVNOERROR)
        SetRTType(KVRTTYPE_FORMULA_POPUP);
    return KVReturnError(status);
}

// The code is read into a buffer and set in a local formula, so the caller's formula changes only
// when everything has worked.
KVSTATUS KVFormulaPopupBody::GetFormula(KVFormula *formula) const {
    if (formula == nullptr)
        return KVReturnError(KVERR_NULL_POINTER_PARAMETER);
    // The factory also accepts the two other begin signatures, but their data is not read as
    // formula code here.
    if (GetCDSignature() != SIG_CD_HOTSPOTBEGIN)
        return KVReturnError(KVERR_INVALID_CONVERSION);
    CDHOTSPOTBEGIN begin;
    // ReadBegin holds the data length to the record's bytes.
    KVThrowOnError(ReadBegin(&begin));
    std::string code(begin.DataLength, '\0');
    if (begin.DataLength != 0)
        KVThrowOnError(Read(begin.DataLength, &code[0], BeginFixedSize()));
    KVFormula result;
    const KVSTATUS status = result.SetCode(code.data(), begin.DataLength, 0);
    if (status != KVNOERROR)
        return KVReturnError(status);
    *formula = result;
    return KVNOERROR;
}

KVSTATUS KVFormulaPopupBody::SetFormula(const KVFormula &formula) {
    const uint32_t length = formula.GetCodeLength();
    if (GetCDSignature() != SIG_CD_HOTSPOTBEGIN)
        return KVReturnError(KVERR_INVALID_CONVERSION);
    // The length is passed along because compiled code may contain zero bytes, at which a plain C
    // string would end.
    return KVReturnError(SetBeginData(std::string(formula.GetCode(), length)));
}

KVRTObjectBody *KVNewFormulaPopupBody(uint16_t signature, const KVRTValueRef &value, uint32_t offset,
                                      uint32_t length) {
    // The offset is widened before the addition so that it cannot wrap: 0xFFFFFFFF plus 1 would be
    // 0 in 32 bits but is 0x100000000 here and fails the test.
    if (value == nullptr || length < BeginFixedSize() || uint64_t(offset) + BeginFixedSize() > value->size())
        return nullptr;
    if (signature != SIG_CD_HOTSPOTBEGIN && signature != SIG_CD_V4HOTSPOTBEGIN && signature != 0xFF7E)
        return nullptr;
    CDHOTSPOTBEGIN begin;
    // The read takes the address of a non-const pointer, hence the local variable and the cast.
    void *p = const_cast<uint8_t *>(value->data() + offset);
    ODSReadMemory(&p, ODS_CDHOTSPOTBEGIN, &begin, 1);
    // Hotspot type 22 is the other form of a pop-up (type 1).
    if ((begin.Type != KVHOTSPOT_TYPE_TEXT_POPUP && begin.Type != KVHOTSPOT_TYPE_POPUP22) ||
        (begin.Flags & kFormulaFlag) == 0 || (begin.Flags & kNotFormulaFlag) != 0)
        return nullptr;
    return new KVFormulaPopupBody(signature, value, offset, length);
}

// --- The handle --------------------------------------------------------------------------------

KVFormulaPopup::KVFormulaPopup(const KVRTObject &object) {
    ValidateRTType(object);
    KVRTObject::operator=(object);
}

KVFormulaPopup::KVFormulaPopup(KVFormulaPopupBody *body) {
    KVRTObject::operator=(body);
}

KVFormulaPopup::KVFormulaPopup(const KVFormula &formula) {
    KVRTObject::operator=(new KVFormulaPopupBody(formula));
}

KVFormulaPopup::KVFormulaPopup(const KVFormula &formula, const KVString &text) {
    if (!KVIsFolioInitialized())
        throw KVSTATUS(KVERR_SESSION_NOT_INITIALIZED);
    KVRTObject::operator=(new KVFormulaPopupBody(formula));
    KVThrowOnError(GetFormulaPopupBody()->Append(KVStylizedText(text), nullptr));
}

KVFormulaPopup::KVFormulaPopup(const KVFormula &formula, const KVGraphic &graphic) {
    if (!KVIsFolioInitialized())
        throw KVSTATUS(KVERR_SESSION_NOT_INITIALIZED);
    KVRTObject::operator=(new KVFormulaPopupBody(formula));
    // The copy alone, without the text runs an append puts beside it.
    KVRTObject copy;
    KVThrowOnError(copy.Copy(graphic));
    // The copy goes in, so the caller's graphic stays in the tree where it stands.
    KVThrowOnError(AppendChild(copy));
}

KVFormulaPopup &KVFormulaPopup::operator=(KVFormulaPopupBody *body) {
    KVRTObject::operator=(body);
    return *this;
}

void KVFormulaPopup::ValidateRTType(const KVRTObject &object) const {
    ValidateRTType(object.GetRTObjectBody());
}

// Null passes, as an empty handle is allowed. GetFormulaPopupBody casts without a test of its own
// and relies on this one.
void KVFormulaPopup::ValidateRTType(const KVRTObjectBody *body) const {
    if (body != nullptr && !body->IsType(KVRTTYPE_FORMULA_POPUP))
        throw KVSTATUS(KVERR_INVALID_CONVERSION);
}

KVSTATUS KVFormulaPopup::GetFormula(KVFormula *formula) const {
    if (GetRTObjectBody() == nullptr)
        return KVReturnError(KVERR_OBJECT_NOT_INITIALIZED);
    return GetFormulaPopupBody()->GetFormula(formula);
}

KVSTATUS KVFormulaPopup::SetFormula(const KVFormula &formula) {
    if (GetRTObjectBody() == nullptr)
        return KVReturnError(KVERR_OBJECT_NOT_INITIALIZED);
    return GetFormulaPopupBody()->SetFormula(formula);
}

// Character handles and the character list of a text run.
#include "kvapi/richtext/model/kvrtchar.h"

#include <cstring>

#include "kvapi/foundation/kverrors.h"
#include "kvapi/richtext/model/kvrttext.h"

// The list's checks, each with the expression text its failure reports.
#define KVRTCHAR_ASSERT(condition, expression) KVAssert((condition) ? 1 : 0, expression, "sources/kvrtchar", __LINE__)

// --- KVRTObject on a character of a run ----------------------------------------------------

KVRTObject::KVRTObject(KVStylizedTextBody *run, uint32_t offset) : KVSmartPtr(run) {
    KVAssert(!(run != nullptr && offset == 0) ? 1 : 0, "!(stylizedTextBody && offset == 0)",
             "sources/kvrtobj", __LINE__);
    position_ = offset & 0x7FFFFFFFu;
}

void KVRTObject::SetRTChar(KVStylizedTextBody *run, uint32_t offset) {
    if (run != nullptr && offset == 0)
        throw KVSTATUS(KVERR_OBJECT_CORRUPTED);
    // The old body goes as any handle lets go of one (an island closes).
    KVSmartPtr::operator=(static_cast<KVBody *>(run));
    // A null handle stands for no character, whatever offset came with it.
    SetOffset(run != nullptr ? offset : 0);
}

// --- KVRTChar ----------------------------------------------------------------------------------

KVRTChar::KVRTChar(const KVRTChar &other) : KVRTElement() {
    if (!KVIsFolioInitialized())
        throw KVSTATUS(KVERR_SESSION_NOT_INITIALIZED);
    KVSmartPtr::operator=(other.GetBody());
    SetAfterElement(other.IsAfterElement());
    KVRTObject::SetOffset(other.GetRawOffset());
    Register();
}

KVRTChar::KVRTChar(KVStylizedTextBody *run, uint32_t offset) : KVRTElement() {
    SetRTChar(run, offset);
}

KVRTObject KVRTChar::GetPositionObject() const {
    KVRTObject object(GetRTObjectBody());
    object.SetOffset(GetRawOffset());
    object.SetAfterElement(IsAfterElement());
    return object;
}

KVRTChar::~KVRTChar() {
    Unregister();
    KVRTObject::SetOffset(0);
}

void KVRTChar::Register() {
    if (HasOffset() && GetStylizedTextBody() != nullptr)
        GetStylizedTextBody()->AddRTCharToList(this);
}

void KVRTChar::Unregister() {
    if (HasOffset() && GetStylizedTextBody() != nullptr)
        GetStylizedTextBody()->RemoveRTCharFromList(this);
}

KVStylizedTextBody *KVRTChar::GetStylizedTextBody() const {
    if (!HasOffset() || GetBody() == nullptr)
        return nullptr;
    return static_cast<KVStylizedTextBody *>(GetRTObjectBody());
}

KVRTChar &KVRTChar::operator=(const KVRTChar &other) {
    if (this == &other)
        return *this;
    ValidateRTType(static_cast<const KVRTObject &>(other));
    CopyFrom(other);
    return *this;
}

void KVRTChar::CopyFrom(const KVRTChar &other) {
    if (this == &other)
        return;
    // Hold the new body before letting go of the old: the old may be the
    // run that holds the last reference to the new.
    KVRTChar keep(other);
    Unregister();
    KVSmartPtr::operator=(keep.GetBody());
    KVRTObject::SetOffset(keep.GetRawOffset());
    SetAfterElement(keep.IsAfterElement());
    Register();
}

KVRTChar &KVRTChar::operator=(const KVRTObject &other) {
    if (this == &other)
        return *this;
    ValidateRTType(other);
    if (dynamic_cast<const KVRTChar *>(&other) == nullptr && other.HasOffset()) {
        // A plain handle on a character of a run: this handle takes the
        // character and is listed by the run.
        SetRTChar(static_cast<KVStylizedTextBody *>(other.GetRTObjectBody()), other.GetRawOffset());
    } else {
        SetElement(other);
    }
    SetAfterElement(other.IsAfterElement());
    return *this;
}

KVRTChar &KVRTChar::operator=(KVRTElementBody *body) {
    if (body != nullptr)
        throw KVSTATUS(KVERR_OBJECT_CORRUPTED);
    Unregister();
    KVRTObject::SetOffset(0);
    SetAfterElement(0);
    KVSmartPtr::operator=(static_cast<KVBody *>(nullptr));
    return *this;
}

void KVRTChar::ValidateRTType(const KVRTObject &other) const {
    if (other.IsNull())
        return;
    // A character handle, or a plain handle whose position names a
    // character of a text run.
    const KVRTChar *asChar = dynamic_cast<const KVRTChar *>(&other);
    const bool isCharacter = asChar != nullptr ? asChar->HasOffset() != 0
                                               : other.HasOffset() && other.GetRTObjectBody() != nullptr &&
                                                     other.GetRTObjectBody()->IsType(KVRTTYPE_STYLIZEDTEXT);
    if (!isCharacter)
        throw KVSTATUS(KVERR_INVALID_CONVERSION);
}

void KVRTChar::ValidateRTType(const KVRTObjectBody *body) const {
    KVRTRefuseOtherKind(body, KVRTTYPE_ELEMENT);
}

KVSTATUS KVRTChar::CopyRTObject(const KVRTObject &, uint32_t) {
    return KVReturnError(KVERR_NOT_IMPLEMENTED);
}

void KVRTChar::SetOffset(uint32_t offset) {
    KVStylizedTextBody *run = GetStylizedTextBody();
    if (run == nullptr) {
        KVRTObject::SetOffset(offset);
        return;
    }
    SetRTChar(run, offset);
}

void KVRTChar::SetRTChar(KVStylizedTextBody *run, uint32_t offset) {
    if (run != nullptr && offset == 0)
        throw KVSTATUS(KVERR_OBJECT_CORRUPTED);
    KVRTObjectBody *keep = run; // the run may be held only through this handle
    KVRTObject hold(keep);
    Unregister();
    KVSmartPtr::operator=(static_cast<KVBody *>(run));
    KVRTObject::SetOffset(run == nullptr ? 0 : offset);
    Register();
}

void KVRTChar::SetElement(const KVRTObject &element) {
    KVRTObject hold(element);
    Unregister();
    KVRTObject::SetOffset(0);
    KVSmartPtr::operator=(element.GetBody());
    // A handle standing for a character (a character handle or a plain
    // position on a run) keeps standing for it.
    if (element.HasOffset() && element.GetRTObjectBody()->IsType(KVRTTYPE_STYLIZEDTEXT)) {
        KVRTObject::SetOffset(element.GetRawOffset());
        Register();
    }
}

KVRTTYPE KVRTChar::GetType() const {
    if (HasOffset())
        return KVRTTYPE_CHAR;
    return KVRTObject::GetType();
}

int KVRTChar::IsSameElement(const KVRTChar &other) const {
    if (GetBody() != other.GetBody())
        return 0;
    return GetNormalizedOffset() == other.GetNormalizedOffset();
}

int KVRTChar::IsValid() const {
    const KVRTObjectBody *body = GetRTObjectBody();
    if (body == nullptr || !body->IsValid())
        return 0;
    if (HasOffset())
        return body->IsType(KVRTTYPE_STYLIZEDTEXT);
    return 1;
}

// --- KVRTCharArray -----------------------------------------------------------------------------

void KVRTCharArray::Add(KVRTChar *handle) {
    KVRTCHAR_ASSERT(handle != nullptr, "rtchar");
    if (heap_ == nullptr || count_ + 1 > capacity_) {
        // The first slots are made at the first handle.
        const uint64_t grown = static_cast<uint64_t>(capacity_) * (heap_ == nullptr ? 1 : 2);
        if (grown > 0x7FFFFFFFu)
            throw KVSTATUS(KVERR_SUBSCRIPT_OUT_OF_RANGE);
        KVRTChar **slots = new KVRTChar *[grown];
        if (count_ != 0)
            std::memcpy(slots, Slots(), sizeof(KVRTChar *) * count_);
        delete[] heap_;
        heap_ = slots;
        capacity_ = static_cast<uint32_t>(grown);
    }
    Slots()[count_++] = handle;
}

KVRTChar *KVRTCharArray::Get(uint32_t index) const {
    if (index >= count_)
        throw KVSTATUS(KVERR_SUBSCRIPT_OUT_OF_RANGE);
    return Slots()[index];
}

void KVRTCharArray::Remove(KVRTChar *handle) {
    KVRTCHAR_ASSERT(handle != nullptr, "rtchar");
    uint32_t i = 0;
    while (i < count_ && Slots()[i] != handle)
        ++i;
    KVRTCHAR_ASSERT(i < count_, "i < Count");
    Remove(i);
}

void KVRTCharArray::Remove(uint32_t index) {
    KVRTCHAR_ASSERT(count_ > index, "Count > i");
    KVRTChar **slots = Slots();
    std::memmove(slots + index, slots + index + 1, sizeof(KVRTChar *) * (count_ - index - 1));
    --count_;
}

KVSTATUS KVRTCharArray::Close() {
    // More handles than any run can hold means a damaged list: nothing is
    // touched.
    if (count_ > kMaxReleased)
        return KVNOERROR;
    // Each release takes the handle off this list; walking from the last
    // entry keeps the indexes of those still to come.
    while (count_ > 0) {
        uint32_t before = count_;
        *Slots()[count_ - 1] = static_cast<KVRTElementBody *>(nullptr);
        if (count_ == before)
            Remove(count_ - 1); // a handle listed here without being registered
    }
    FreeHeap();
    return KVNOERROR;
}

void KVRTCharArray::FreeHeap() {
    delete[] heap_;
    heap_ = nullptr;
    capacity_ = kFirstSlots;
}

// Rich-text object handle and object body: record storage and tree links.
#include "kvapi/richtext/kvrtobj.h"

#include <algorithm>
#include <cstring>

#include "folio/cdrec.h"
#include "folio/ods.h"
#include "kvapi/foundation/kverrors.h"
#include "kvapi/richtext/kvrtelem.h"
#include "kvapi/richtext/kvrtinit.h"

namespace {
uint32_t RoundEven(uint64_t size) {
    return static_cast<uint32_t>((size + 1) & ~uint64_t(1));
}
} // namespace

// --- Body --------------------------------------------------------------------------------------

KVRTObjectBody::KVRTObjectBody(uint16_t) {}

KVRTObjectBody::KVRTObjectBody(uint16_t, const KVRTValueRef &value, uint32_t offset, uint32_t length) {
    SetRecordInPlace(value, offset, length);
}

// Points the body at bytes inside the shared value without copying them. The held size is padded
// to even but capped at the end of the value: length 5 at offset 2 of a 7-byte value holds 5
// bytes, not 6. An offset past the end holds nothing.
void KVRTObjectBody::SetRecordInPlace(const KVRTValueRef &value, uint32_t offset, uint32_t length) {
    copy_.clear();
    private_ = false;
    value_ = value;
    offset_ = offset;
    uint32_t available = value && offset <= value->size() ? static_cast<uint32_t>(value->size()) - offset : 0;
    held_ = std::min(RoundEven(length), available);
    // A body that holds nothing lets go of the value, so it does not keep it in memory.
    if (held_ == 0)
        value_.reset();
}

KVRTObjectBody::~KVRTObjectBody() = default;

// Drops this body's own data and links only; the parent's list of children is not touched. A body
// in a tree therefore has to be unlinked first, as DeleteThis does. A second call returns
// KVWARN_NOT_OPEN.
KVSTATUS KVRTObjectBody::Close() {
    if (closed_)
        return KVWARN_NOT_OPEN;
    value_.reset();
    held_ = 0;
    copy_.clear();
    private_ = false;
    parent_ = nullptr;
    index_ = KVRTINDEX_UNPLACED;
    closed_ = true;
    return KVNOERROR;
}

// Setting the mark climbs to the root, so a change deep in the tree shows on each container above
// it. Clearing touches this body alone.
void KVRTObjectBody::SetDirty(int dirty) {
    if (!dirty) {
        dirty_ = false;
        return;
    }
    for (KVRTObjectBody *body = this; body != nullptr; body = body->parent_)
        body->dirty_ = true;
}

// The bytes are in the private copy after a write, and in the shared value before. The pointer
// must not be kept across a write, which may switch from one to the other or move the copy.
const uint8_t *KVRTObjectBody::GetBytes() const {
    if (private_)
        return copy_.empty() ? nullptr : copy_.data();
    return held_ == 0 ? nullptr : value_->data() + offset_;
}

uint16_t KVRTObjectBody::GetCDSignature() const {
    if (closed_)
        throw KVSTATUS(KVERR_OBJECT_CLOSED);
    const uint8_t *p = GetBytes();
    if (p == nullptr || GetHeldSize() < 2)
        return 0;
    // Put together byte by byte, so the result does not depend on the machine's byte order.
    uint16_t word = static_cast<uint16_t>(p[0] | (p[1] << 8));
    uint8_t high = static_cast<uint8_t>(word >> 8);
    // Where the high byte is neither 0x00 nor 0xFF it is the record's length, not part of the
    // signature: bytes DD 04 form 0x04DD and give 0x00DD.
    return (high == 0x00 || high == 0xFF) ? word : static_cast<uint16_t>(word & 0xFF);
}

// Size by the length in the header, padded to even, but no more than the bytes held. A header
// length of 5 gives 6 when 6 bytes are held, and 5 when the value ended there.
uint32_t KVRTObjectBody::GetRecordSize() const {
    if (closed_)
        throw KVSTATUS(KVERR_OBJECT_CLOSED);
    const uint8_t *p = GetBytes();
    uint32_t held = GetHeldSize();
    if (p == nullptr)
        return 0;
    uint16_t signature = 0;
    uint32_t length = 0, header = 0;
    // The header as far as the bytes held allow; a damaged header counts as
    // the bytes held, so nothing is lost or read past.
    if (!KVReadCDHeader(p, held, &signature, &length, &header))
        return held;
    return std::min(RoundEven(length), held);
}

KVSTATUS KVRTObjectBody::Read(uint32_t length, void *buffer, uint32_t offset) const {
    if (closed_)
        return KVReturnError(KVERR_OBJECT_CLOSED);
    if (buffer == nullptr || length == 0)
        return KVReturnError(KVERR_INVALID_PARAMETER);
    // The sum is taken in 64 bits so that a large offset cannot wrap round and pass the check. A
    // range that is only partly held is refused whole.
    if (static_cast<uint64_t>(offset) + length > GetHeldSize())
        return KVReturnError(KVERR_INVALID_RICHTEXT);
    std::memcpy(buffer, GetBytes() + offset, length);
    return KVNOERROR;
}

KVSTATUS KVRTObjectBody::ReadODS(uint16_t type, void *buffer, uint32_t offset, uint32_t count) const {
    if (closed_)
        return KVReturnError(KVERR_OBJECT_CLOSED);
    uint64_t bytes = static_cast<uint64_t>(ODSLength(type)) * count;
    // A zero byte count covers both a count of 0 and a type of length 0. The count limit is there
    // because the call below takes a WORD.
    if (buffer == nullptr || bytes == 0 || count > 0xFFFF)
        return KVReturnError(KVERR_INVALID_PARAMETER);
    if (offset + bytes > GetHeldSize())
        return KVReturnError(KVERR_INVALID_RICHTEXT);
    void *p = const_cast<uint8_t *>(GetBytes() + offset);
    ODSReadMemory(&p, type, buffer, static_cast<WORD>(count));
    return KVNOERROR;
}

// Switches the body from the shared value to its own copy on the first write, so other bodies that
// refer to the same value do not see the change. It only ever grows the copy; a smaller size keeps
// the bytes present.
void KVRTObjectBody::MakePrivate(uint32_t size) {
    size = RoundEven(size);
    if (!private_) {
        const uint8_t *p = GetBytes();
        copy_.assign(p, p + held_);
        value_.reset();
        held_ = 0;
        private_ = true;
    }
    if (copy_.size() < size)
        copy_.resize(size, 0); // new bytes are zero: nothing uninitialised reaches a note
}

// Overwrites or extends the record. An offset equal to the held size appends; a larger one is
// refused. Holding 4 bytes, a write of 3 at offset 4 gives an end of 7, and the copy grows to 8
// with a zero last byte. The length in the header is not adjusted, and GetRecordSize goes by it,
// so growing a record also needs a header write.
KVSTATUS KVRTObjectBody::Write(uint32_t length, const void *buffer, uint32_t offset, uint32_t minimum) {
    if (closed_)
        return KVReturnError(KVERR_OBJECT_CLOSED);
    if (buffer == nullptr || length == 0 || offset > GetHeldSize())
        return KVReturnError(KVERR_INVALID_PARAMETER);
    uint64_t end = std::max<uint64_t>({GetHeldSize(), static_cast<uint64_t>(offset) + length, minimum});
    // Tested before MakePrivate, so a refused write leaves the bytes and the dirty mark alone.
    if (end > CD_MAX_RECORD_LENGTH)
        return KVReturnError(KVERR_INVALID_PARAMETER);
    MakePrivate(static_cast<uint32_t>(end));
    std::memmove(copy_.data() + offset, buffer, length);
    SetDirty(1);
    return KVNOERROR;
}

KVSTATUS KVRTObjectBody::WriteODS(uint16_t type, const void *buffer, uint32_t offset, uint32_t minimum,
                                  uint32_t count) {
    if (closed_)
        return KVReturnError(KVERR_OBJECT_CLOSED);
    uint64_t bytes = static_cast<uint64_t>(ODSLength(type)) * count;
    if (buffer == nullptr || bytes == 0 || count > 0xFFFF)
        return KVReturnError(KVERR_INVALID_PARAMETER);
    // Unlike Write, the offset may lie past the bytes held; MakePrivate fills the gap with zeros.
    uint64_t end = std::max<uint64_t>({GetHeldSize(), offset + bytes, minimum});
    if (end > CD_MAX_RECORD_LENGTH)
        return KVReturnError(KVERR_INVALID_PARAMETER);
    MakePrivate(static_cast<uint32_t>(end));
    void *p = copy_.data() + offset;
    ODSWriteMemory(&p, type, buffer, static_cast<WORD>(count));
    SetDirty(1);
    return KVNOERROR;
}

// On a body without a parent the result is set to null and the status is KVWARN_NOT_FOUND, so
// callers may test either one.
KVSTATUS KVRTObjectBody::GetParentContainer(KVRTObject *result) const {
    *result = static_cast<KVRTObjectBody *>(parent_);
    return parent_ ? KVNOERROR : KVWARN_NOT_FOUND;
}

KVSTATUS KVRTObjectBody::GetPreviousSibling(KVRTObject *result) const {
    // A body without a parent gets -1, which fails the test below just as the first child's 0
    // does.
    int32_t at = parent_ ? parent_->FindChild(this) : -1;
    *result = at > 0 ? parent_->GetChild(static_cast<uint32_t>(at - 1)) : nullptr;
    return at > 0 ? KVNOERROR : KVWARN_NOT_FOUND;
}

KVSTATUS KVRTObjectBody::GetNextSibling(KVRTObject *result) const {
    int32_t at = parent_ ? parent_->FindChild(this) : -1;
    // With three children, the last is at 2 and 3 < 3 fails, so it has no next sibling.
    bool found = at >= 0 && static_cast<uint32_t>(at) + 1 < parent_->GetChildCount();
    *result = found ? parent_->GetChild(static_cast<uint32_t>(at + 1)) : nullptr;
    return found ? KVNOERROR : KVWARN_NOT_FOUND;
}

const KVRTObjectBody *KVRTObjectBody::GetRoot() const {
    const KVRTObjectBody *body = this;
    while (body->parent_ != nullptr)
        body = body->parent_;
    return body;
}

KVSTATUS KVRTObjectBody::RemoveThis() {
    if (parent_ == nullptr)
        return KVWARN_NOT_FOUND;
    return parent_->RemoveChild(this);
}

// Compares where this object ends with where the other starts. A range of 10 to 20 is left of one
// starting at 21, but not of one starting at 15, so overlapping or nested ranges give 0. A null
// object counts as lying right of everything.
int KVRTObjectBody::IsLeftOf(const KVRTObject &other) const {
    if (closed_)
        throw KVSTATUS(KVERR_OBJECT_CLOSED);
    const KVRTObjectBody *that = other.GetRTObjectBody();
    if (that == nullptr)
        return 1;
    const KVRTObjectBody *root = GetRoot();
    if (root != that->GetRoot())
        throw KVSTATUS(KVERR_INVALID_PARAMETER); // no common order
    // Index values are refreshed only when an order is asked for, and from the root, since the
    // whole tree shares one number line. The cast is needed because this method is const.
    if (root->IsBaseContainer())
        const_cast<KVRTBaseContainerBody *>(static_cast<const KVRTBaseContainerBody *>(root))
            ->EnsureIndexed();
    if (GetEndIndexValue() > KVRT_MAX_INDEX_VALUE || that->GetIndexValue() > KVRT_MAX_INDEX_VALUE)
        throw KVSTATUS(KVERR_INVALID_PARAMETER); // an object of no tree
    return GetEndIndexValue() < that->GetIndexValue();
}

namespace {
// Inserts object into this body's container at this body's position plus
// offset (0 before, 1 after).
KVSTATUS InsertBeside(const KVRTObjectBody *self, KVRTObject *object, uint32_t offset) {
    if (self->IsClosed())
        return KVReturnError(KVERR_OBJECT_CLOSED);
    if (object == nullptr || object->GetRTObjectBody() == nullptr)
        return KVReturnError(KVERR_INVALID_PARAMETER);
    if (object->GetRTObjectBody()->GetParentBody() != nullptr)
        return KVReturnError(KVERR_RTOBJECT_ALREADY_IN_CONTAINER);
    // Without a parent there is no list to insert into, so a root or free-standing body refuses.
    KVRTBaseContainerBody *parent = self->GetParentBody();
    if (parent == nullptr)
        return KVReturnError(KVERR_ILLEGAL_OPERATION);
    // The offset turns this body's position into the insert index: beside child 2, 0 gives index 2
    // and 1 gives index 3. After the last child the index equals the child count.
    int32_t at = parent->FindChild(self);
    return parent->InsertChild(static_cast<uint32_t>(at) + offset, object->GetRTObjectBody());
}
} // namespace

KVSTATUS KVRTObjectBody::InsertNextSibling(KVRTObject *object) {
    return InsertBeside(this, object, 1);
}

KVSTATUS KVRTObjectBody::InsertPreviousSibling(KVRTObject *object) {
    return InsertBeside(this, object, 0);
}

KVSTATUS KVRTObjectBody::DeleteThis() {
    KVRTObject hold(this); // the container may hold the last reference
    // Unlinking comes before Close, which clears the parent link that RemoveThis needs. A body in
    // no container stops here and stays open.
    KVSTATUS status = RemoveThis();
    if (status != KVNOERROR)
        return KVReturnError(status);
    return Close();
}

KVSTATUS KVRTObjectBody::GetRichTextItem(KVRichText *item) const {
    const KVRTObjectBody *root = GetRoot();
    // Only the top container's override can name the item. A root that gets here has no such
    // override, and passing the call on would make it call itself without end.
    if (root == this)
        return KVWARN_NOT_FOUND;
    return root->GetRichTextItem(item);
}

KVSTATUS KVRTObjectBody::WriteOwnRecord(KVRTOutputStream &out) const {
    uint32_t size = GetRecordSize();
    // A body without a record of its own, such as a free-standing container, writes nothing and
    // still succeeds.
    if (size == 0)
        return KVNOERROR;
    return out.WriteRecord(GetBytes(), size);
}

KVSTATUS KVRTObjectBody::Update(KVRTOutputStream &out) {
    if (closed_)
        return KVReturnError(KVERR_OBJECT_CLOSED);
    KVSTATUS status = WriteOwnRecord(out);
    // The dirty mark goes only after a successful write, and stays when the stream was told to
    // keep marks.
    if (status == KVNOERROR && !out.KeepsMarks())
        dirty_ = false;
    return status;
}

// Copies the record and the type, but not the parent, index or dirty mark, so the copy starts
// outside any tree. The offset and held size stay right because they go together with the same
// value.
void KVRTObjectBody::CopyRecordInto(KVRTObjectBody *other) const {
    other->value_ = value_;
    other->offset_ = offset_;
    other->held_ = held_;
    other->copy_ = copy_;
    other->private_ = private_;
    other->type_ = type_;
}

// Yields a plain object body; the container and element classes override it to build their own
// kind.
KVRTObjectBody *KVRTObjectBody::Clone() const {
    if (closed_)
        throw KVSTATUS(KVERR_OBJECT_CLOSED);
    KVRTObjectBody *copy = new KVRTObjectBody(0);
    CopyRecordInto(copy);
    return copy;
}

// --- Handle ------------------------------------------------------------------------------------

KVRTObject &KVRTObject::operator=(const KVRTObject &other) {
    if (this == &other)
        return *this;
    // Validated before the old body is let go, so a type that is refused by a throw leaves the
    // handle unchanged.
    ValidateRTType(other);
    KVSmartPtr::operator=(other);
    position_ = other.position_;
    return *this;
}

KVRTObject &KVRTObject::operator=(KVRTObjectBody *body) {
    ValidateRTType(body);
    KVSmartPtr::operator=(body);
    // A position belongs to the body it was set for, so it starts again at 0. Assignment from
    // another handle takes over that handle's position instead.
    position_ = 0;
    return *this;
}

// A null handle gives null, while a body that cannot hold children throws. Callers need to be
// ready for both.
KVRTBaseContainerBody *KVRTObject::GetRTBaseContainerBody() const {
    KVRTObjectBody *body = GetRTObjectBody();
    if (body == nullptr)
        return nullptr;
    if (!body->IsBaseContainer())
        throw KVSTATUS(KVERR_INVALID_CONVERSION);
    return static_cast<KVRTBaseContainerBody *>(body);
}

KVRTTYPE KVRTObject::GetType() const {
    CheckBody();
    return GetRTObjectBody()->GetType();
}

int KVRTObject::IsType(KVRTTYPE type) const {
    CheckBody();
    return GetRTObjectBody()->IsType(type);
}

namespace {
// The shared checks of the three link getters.
template <class Getter> KVSTATUS GetLink(const KVRTObject &self, KVRTObject *result, Getter getter) {
    if (result == nullptr)
        return KVReturnError(KVERR_INVALID_PARAMETER);
    KVRTObjectBody *body = self.GetRTObjectBody();
    if (body == nullptr)
        return KVReturnError(KVERR_OBJECT_NOT_INITIALIZED);
    // The getter fills a local handle because result may be the same handle as self; writing there
    // directly could release the body while its method still runs. The assignment below then
    // applies the type check of the result's own handle class.
    KVRTObject found;
    KVSTATUS status = (body->*getter)(&found);
    *result = found.GetRTObjectBody();
    return status;
}
} // namespace

KVSTATUS KVRTObject::GetParentContainer(KVRTObject *result) const {
    return GetLink(*this, result, &KVRTObjectBody::GetParentContainer);
}

KVSTATUS KVRTObject::GetPreviousSibling(KVRTObject *result) const {
    return GetLink(*this, result, &KVRTObjectBody::GetPreviousSibling);
}

KVSTATUS KVRTObject::GetNextSibling(KVRTObject *result) const {
    return GetLink(*this, result, &KVRTObjectBody::GetNextSibling);
}

int KVRTObject::IsLeftOf(const KVRTObject &other) const {
    CheckBody();
    return GetRTObjectBody()->IsLeftOf(other);
}

uint32_t KVRTObject::GetSize() const {
    CheckBody();
    return GetRTObjectBody()->GetSize();
}

void KVRTObject::SetDirty(int dirty) {
    CheckBody();
    GetRTObjectBody()->SetDirty(dirty);
}

KVSTATUS KVRTObject::RemoveThis() {
    if (GetBody() == nullptr)
        return KVReturnError(KVERR_OBJECT_NOT_INITIALIZED);
    return GetRTObjectBody()->RemoveThis();
}

// Replaces this handle's body with a clone of the source's, outside any tree. It refuses when the
// present body sits in a container.
KVSTATUS KVRTObject::Copy(const KVRTObject &source) {
    KVRTObjectBody *from = source.GetRTObjectBody();
    if (from == nullptr)
        return KVReturnError(KVERR_OBJECT_NOT_INITIALIZED);
    if (GetRTObjectBody() != nullptr && GetRTObjectBody()->GetParentBody() != nullptr)
        return KVReturnError(KVERR_RTOBJECT_ALREADY_IN_CONTAINER);
    KVRTObjectBody *copy = nullptr;
    try {
        copy = from->Clone();
        // Clone throws on a closed source, and this check throws on a type the handle cannot take.
        // In both cases the old body stays, and deleting a copy that was never made is harmless.
        ValidateRTType(copy);
    } catch (KVSTATUS status) {
        delete copy;
        return KVReturnError(status);
    }
    KVSmartPtr::operator=(copy);
    position_ = 0;
    return KVNOERROR;
}

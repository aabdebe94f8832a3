// Raw records and raw-record arrays.
#include "kvapi/richtext/model/kvcdrec.h"

#include <cstring>
#include <memory>
#include <new>

#include "folio/cdrec.h"
#include "folio/ods.h"
#include "folio/os.h"
#include "kvapi/foundation/kverrors.h"
#include "kvapi/foundation/kvitem.h"
#include "kvapi/richtext/item/kvrt.h"
#include "kvapi/richtext/records/kvrtinit.h"

// --- Raw record --------------------------------------------------------------------------------

KVCompositeData &KVCompositeData::operator=(const KVRTObject &other) {
    KVRTObject::operator=(other);
    // The handle now stands for another object, so the old owner is dropped; otherwise a later
    // Write would mark that owner dirty for a change it has no part in.
    owner_ = nullptr;
    return *this;
}

KVCompositeData &KVCompositeData::operator=(const KVCompositeData &other) {
    KVRTObject::operator=(other);
    owner_ = other.owner_;
    return *this;
}

void KVCompositeData::ValidateRTType(const KVRTObject &object) const {
    ValidateRTType(object.GetRTObjectBody());
}

// A null body passes, as an empty handle has no type to check. A wrong type is thrown, not
// returned.
void KVCompositeData::ValidateRTType(const KVRTObjectBody *body) const {
    if (body != nullptr && !body->IsType(KVRTTYPE_COMPOSITEDATA))
        throw KVSTATUS(KVERR_INVALID_CONVERSION);
}

uint16_t KVCompositeData::GetCDSignature() const {
    CheckBody();
    return GetRTObjectBody()->GetCDSignature();
}

// An empty handle counts as size 0, and Write relies on that: its first write to an empty handle
// has to be at offset 0.
uint32_t KVCompositeData::GetSize() const {
    return GetBody() == nullptr ? 0 : GetRTObjectBody()->GetRecordSize();
}

KVSTATUS KVCompositeData::Read(uint32_t length, void *buffer, uint32_t offset) const {
    if (GetBody() == nullptr)
        return KVReturnError(KVERR_OBJECT_NOT_INITIALIZED);
    return GetRTObjectBody()->Read(length, buffer, offset);
}

KVSTATUS KVCompositeData::ReadODS(uint16_t type, void *buffer, uint32_t offset) const {
    if (GetBody() == nullptr)
        return KVReturnError(KVERR_OBJECT_NOT_INITIALIZED);
    return GetRTObjectBody()->ReadODS(type, buffer, offset, 1);
}

// Gives an empty handle a fresh raw-record body with signature 0, and does nothing when there is a
// body already. Both write methods call it, so a record comes into being with its first write.
KVSTATUS KVCompositeData::Create() {
    if (GetBody() != nullptr)
        return KVNOERROR;
    KVRTElementBody *body;
    try {
        body = new KVRTElementBody(0);
    } catch (KVSTATUS thrown) {
        return KVReturnError(thrown);
    } catch (const std::bad_alloc &) {
        return KVReturnError(KVERR_NO_MEMORY);
    }
    body->SetRTType(KVRTTYPE_COMPOSITEDATA);
    KVSmartPtr::operator=(body);
    return KVNOERROR;
}

// The owner is the object whose records these are. It must learn of a change to them, though it is
// reached only through this plain pointer.
void KVCompositeData::MarkOwner() {
    if (owner_ != nullptr)
        owner_->SetDirty(1);
}

KVSTATUS KVCompositeData::Write(uint32_t length, const void *buffer, uint32_t offset) {
    // A closed record is refused as a status, before its size (which throws
    // for a closed body) is asked.
    if (GetBody() != nullptr && GetRTObjectBody()->IsClosed())
        return KVReturnError(KVERR_OBJECT_CLOSED);
    // An offset equal to the size appends; a larger one is refused, so a write cannot leave a gap
    // of unset bytes.
    if (buffer == nullptr || offset > GetSize())
        return KVReturnError(KVERR_INVALID_PARAMETER);
    KVSTATUS status = Create();
    if (status == KVNOERROR)
        status = GetRTObjectBody()->Write(length, buffer, offset, 0);
    if (status == KVNOERROR)
        MarkOwner();
    return status;
}

KVSTATUS KVCompositeData::WriteODS(uint16_t type, const void *buffer, uint32_t offset) {
    if (buffer == nullptr)
        return KVReturnError(KVERR_INVALID_PARAMETER);
    KVSTATUS status = Create();
    if (status == KVNOERROR)
        status = GetRTObjectBody()->WriteODS(type, buffer, offset, 0, 1);
    if (status == KVNOERROR)
        MarkOwner();
    return status;
}

// --- Array -------------------------------------------------------------------------------------

KVCompositeDataArrayBody *KVCompositeDataArray::MakeBody() {
    if (Body() == nullptr)
        KVSmartPtr::operator=(new KVCompositeDataArrayBody());
    return Body();
}

uint32_t KVCompositeDataArray::GetCount() const {
    return Body() ? static_cast<uint32_t>(Body()->records.size()) : 0;
}

KVCompositeData &KVCompositeDataArray::operator[](uint32_t index) {
    CheckBody();
    if (index >= Body()->records.size())
        throw KVSTATUS(KVERR_PARAMETER_OUT_OF_RANGE);
    return Body()->records[index];
}

const KVCompositeData &KVCompositeDataArray::operator[](uint32_t index) const {
    CheckBody();
    if (index >= Body()->records.size())
        throw KVSTATUS(KVERR_PARAMETER_OUT_OF_RANGE);
    return Body()->records[index];
}

// Positions run from 0 to the count, and the count itself appends. The owner is set on the stored
// handle, not on the caller's, so that later writes through the array reach the array's owner.
KVSTATUS KVCompositeDataArray::Insert(uint32_t index, const KVCompositeData &record) {
    KVCompositeDataArrayBody *body = MakeBody();
    if (index > body->records.size())
        return KVReturnError(KVERR_PARAMETER_OUT_OF_RANGE);
    KVCompositeData stored(record);
    stored.SetOwner(body->owner);
    body->records.insert(body->records.begin() + index, stored);
    if (body->owner != nullptr)
        body->owner->SetDirty(1);
    return KVNOERROR;
}

KVCompositeDataArray &KVCompositeDataArray::operator<<(const KVCompositeData &record) {
    KVSTATUS status = Insert(GetCount(), record);
    if (status != KVNOERROR)
        throw status;
    return *this;
}

KVSTATUS KVCompositeDataArray::Insert(uint32_t index, const KVCompositeDataArray &records) {
    KVCompositeDataArrayBody *body = MakeBody();
    if (index > body->records.size())
        return KVReturnError(KVERR_PARAMETER_OUT_OF_RANGE);
    // Taken first: the other array may be this one.
    std::vector<KVCompositeData> added;
    for (uint32_t i = 0; i < records.GetCount(); ++i) {
        added.push_back(records[i]);
        added.back().SetOwner(body->owner);
    }
    body->records.insert(body->records.begin() + index, added.begin(), added.end());
    if (body->owner != nullptr && !added.empty())
        body->owner->SetDirty(1);
    return KVNOERROR;
}

KVCompositeDataArray &KVCompositeDataArray::operator<<(const KVCompositeDataArray &records) {
    KVSTATUS status = Insert(GetCount(), records);
    if (status != KVNOERROR)
        throw status;
    return *this;
}

uint16_t KVCompositeDataArray::GetCDSignature(uint32_t index) const {
    return (*this)[index].GetCDSignature();
}

// Makes separate records, where Insert stores a handle made from the caller's. The copies are
// complete before the array is touched, so a failed copy leaves it as it was.
KVSTATUS KVCompositeDataArray::Copy(const KVCompositeDataArray &source) {
    // Copying an array onto its own body would gain nothing; two arrays without bodies go on, and
    // this one gets an empty body.
    if (source.GetBody() == GetBody() && GetBody() != nullptr)
        return KVNOERROR;
    std::vector<KVCompositeData> copies;
    for (uint32_t i = 0; i < source.GetCount(); ++i) {
        KVCompositeData copy;
        KVSTATUS status = copy.CopyRTObject(source[i], KVRTCOPY_RECORDS);
        if (status != KVNOERROR)
            return status;
        copy.SetOwner(source.GetOwner());
        copies.push_back(copy);
    }
    KVCompositeDataArrayBody *body = MakeBody();
    body->records.swap(copies);
    // The buffer holds the records that were just replaced, so it is emptied with them.
    body->buffer.clear();
    body->owner = source.GetOwner();
    return KVNOERROR;
}

// The record bodies themselves become children of the new container, not copies of them, which is
// why a failure has to detach them again before it throws.
KVCompositeDataArray::operator KVRTContainer() const {
    CheckBody();
    KVRTContainer container(new KVRTContainerBody(0));
    KVRTBaseContainerBody *to = container.GetRTBaseContainerBody();
    for (const KVCompositeData &record : Body()->records) {
        KVSTATUS status = to->AppendChild(record.GetRTObjectBody());
        if (status != KVNOERROR) {
            to->RemoveAllChildren(); // the records go back to standing free
            throw status;
        }
    }
    return container;
}

namespace {
// The first object of the type in document order under root (root
// excluded), or null.
KVRTObjectBody *FirstOfType(const KVRTBaseContainerBody *root, KVRTTYPE type) {
    for (uint32_t i = 0; i < root->GetChildCount(); ++i) {
        KVRTObjectBody *child = root->GetChild(i);
        if (child->IsType(type))
            return child;
        // Raw records count as base containers in the type tree, so they are kept out of the
        // descent explicitly.
        if (child->IsBaseContainer() && !child->IsType(KVRTTYPE_COMPOSITEDATA)) {
            KVRTObjectBody *found = FirstOfType(static_cast<KVRTBaseContainerBody *>(child), type);
            if (found != nullptr)
                return found;
        }
    }
    return nullptr;
}
} // namespace

// Rebuilds the owning object from the records in this array: they are joined into one stream,
// parsed into a scratch rich text, and the first object there of the owner's type supplies the new
// records and children. It is the way back from KVGetCDRecords after the records were edited.
KVSTATUS KVCompositeDataArray::RefreshObject() {
    KVCompositeDataArrayBody *body = MakeBody();
    KVRTObjectBody *owner = body->owner;
    if (owner == nullptr)
        return KVReturnError(KVERR_OBJECT_NOT_INITIALIZED);
    KVRichText item;
    // The item itself is not used further; the call only establishes that the owner belongs to a
    // rich-text item.
    if (owner->GetRichTextItem(&item) != KVNOERROR)
        return KVReturnError(KVERR_OBJECT_NOT_INITIALIZED);
    if (!owner->IsBaseContainer())
        return KVReturnError(KVERR_INVALID_CONVERSION);
    KVSTATUS status;
    try {
        uint32_t length = 0;
        // The pointer leads into the array body's buffer and lasts only until that is refilled, so
        // the bytes are copied into value at once.
        const uint8_t *records = GetCompositeBuffer(&length);
        // The records are read into a scratch rich text that no note holds.
        auto value = std::make_shared<std::vector<uint8_t>>(size_t(2), uint8_t(0));
        (*value)[0] = CD_VALUE_TYPE;
        if (length > 0)
            value->insert(value->end(), records, records + length);
        KVRichText scratch(new KVRichTextBody());
        status = KVParseRecords(scratch.GetRichTextBody(), value);
        if (status != KVNOERROR)
            return KVReturnError(status);
        const KVRTBaseContainerBody *top =
            scratch.GetRichTextBody()->GetRTContainer().GetRTBaseContainerBody();
        // Editing may have removed the very record that makes the object what it is. Then no match
        // turns up, and the owner has not been changed yet.
        const KVRTObjectBody *found = FirstOfType(top, owner->GetType());
        if (found == nullptr)
            return KVReturnError(KVWARN_NOT_FOUND);
        // The owner keeps its place: its records are replaced, its children
        // become copies of the found object's children.
        KVRTBaseContainerBody *target = static_cast<KVRTBaseContainerBody *>(owner);
        // Holds a reference to the owner through the changes below, so that it cannot go away
        // while its children are taken out and replaced.
        KVRTObject hold(owner);
        target->RemoveAllChildren();
        status = owner->CopyRTObject(found, KVRTCOPY_RECORDS);
        if (status != KVNOERROR)
            return status;
        if (found->IsBaseContainer()) {
            const KVRTBaseContainerBody *from = static_cast<const KVRTBaseContainerBody *>(found);
            for (uint32_t i = 0; i < from->GetChildCount(); ++i) {
                // The clone belongs to the unique_ptr until AppendChild has succeeded. Only then
                // is it released to the target, so a refused child is freed here.
                std::unique_ptr<KVRTObjectBody> child(from->GetChild(i)->Clone());
                status = target->AppendChild(child.get());
                if (status != KVNOERROR)
                    return status;
                child.release();
            }
        }
        // Ends the raw-record mode that KVGetCDRecords switched on: from here the object is
        // written from its rebuilt tree again.
        owner->SetUseCDRecords(0);
        owner->SetDirty(1);
    } catch (KVSTATUS thrown) {
        return KVReturnError(thrown);
    } catch (const std::bad_alloc &) {
        return KVReturnError(KVERR_NO_MEMORY);
    }
    return KVNOERROR;
}

// Returns the first record with the signature. When none matches, record becomes an empty handle
// and index 0, so the status and not the index tells whether something was found.
KVSTATUS KVCompositeDataArray::FindEntry(uint16_t signature, KVCompositeData *record, uint32_t *index) const {
    if (record == nullptr)
        return KVReturnError(KVERR_NULL_POINTER_PARAMETER);
    if (Body() == nullptr)
        return KVReturnError(KVERR_OBJECT_NOT_INITIALIZED);
    for (uint32_t i = 0; i < Body()->records.size(); ++i) {
        const KVCompositeData &entry = Body()->records[i];
        // A slot emptied by DeleteEntry has no signature to compare and ends the search with an
        // error, even if a match stands further on.
        if (entry.GetBody() == nullptr)
            return KVERR_OBJECT_NOT_INITIALIZED;
        if (entry.GetCDSignature() == signature) {
            *record = entry;
            if (index != nullptr)
                *index = i;
            return KVNOERROR;
        }
    }
    *record = KVCompositeData();
    if (index != nullptr)
        *index = 0;
    return KVReturnError(KVWARN_NOT_FOUND);
}

KVSTATUS KVCompositeDataArray::Delete(uint32_t index) {
    if (index >= GetCount())
        return KVReturnError(KVERR_PARAMETER_OUT_OF_RANGE);
    Body()->records.erase(Body()->records.begin() + index);
    return KVNOERROR;
}

// Signature 0 clears the whole array. Otherwise the records to keep are collected apart and
// swapped in at the end, so that meeting an empty slot leaves the array as it was.
KVSTATUS KVCompositeDataArray::DeleteAll(uint16_t signature) {
    KVCompositeDataArrayBody *body = MakeBody();
    if (signature == 0) {
        body->records.clear();
        return KVNOERROR;
    }
    std::vector<KVCompositeData> kept;
    for (const KVCompositeData &record : body->records) {
        if (record.GetBody() == nullptr)
            return KVReturnError(KVERR_OBJECT_NOT_INITIALIZED); // nothing removed yet
        if (record.GetCDSignature() != signature)
            kept.push_back(record);
    }
    body->records.swap(kept);
    return KVNOERROR;
}

// Rounds the running total up to even after each record, since records start on even offsets.
// Sizes 5 and 4 give (0 + 5 + 1) & ~1 = 6, then (6 + 4 + 1) & ~1 = 10.
uint32_t KVCompositeDataArray::GetSize() const {
    uint64_t total = 0;
    for (uint32_t i = 0; i < GetCount(); ++i)
        total = (total + Body()->records[i].GetSize() + 1) & ~uint64_t(1);
    return static_cast<uint32_t>(total);
}

// Lays the records out by the same rounding as GetSize, so the two must change together. The
// result is owned by the array body and is overwritten by the next call; an array with no bytes
// gives null and length 0.
const uint8_t *KVCompositeDataArray::GetCompositeBuffer(uint32_t *length) {
    uint32_t total = GetSize();
    if (length != nullptr)
        *length = total;
    if (total == 0) {
        if (Body() != nullptr)
            Body()->buffer.clear();
        return nullptr;
    }
    std::vector<uint8_t> &buffer = Body()->buffer;
    // Filling with zeros first also sets the pad byte after a record of odd size.
    buffer.assign(total, 0);
    uint32_t offset = 0;
    for (const KVCompositeData &record : Body()->records) {
        uint32_t size = record.GetSize();
        if (size > 0) {
            KVSTATUS status = record.Read(size, buffer.data() + offset, 0);
            if (status != KVNOERROR)
                throw status;
        }
        offset = (offset + size + 1) & ~1u;
    }
    return buffer.data();
}

// Empties the one handle it is given and leaves its slot in place, so the count and the other
// indexes do not change. Delete is what closes the gap.
KVSTATUS KVCompositeDataArrayBody::DeleteEntry(KVCompositeData *entry) {
    if (entry == nullptr)
        return KVReturnError(KVERR_NULL_POINTER_PARAMETER);
    *entry = KVCompositeData();
    return KVNOERROR;
}

// A container without a body leaves the array as it is. The new records are finished before the
// body is replaced, so a throw halfway keeps the old contents.
KVCompositeDataArray &KVCompositeDataArray::operator=(const KVRTContainer &container) {
    KVRTBaseContainerBody *from = container.GetRTBaseContainerBody();
    if (from == nullptr)
        return *this;
    // Copies of the children's records: the container and its children keep
    // their types, so the tree stays what it was.
    std::vector<KVCompositeData> records;
    for (uint32_t i = 0; i < from->GetChildCount(); ++i) {
        const KVRTObjectBody *child = from->GetChild(i);
        KVCompositeData record;
        uint32_t size = child->GetRecordSize();
        if (size > 0) {
            KVSTATUS status = record.Write(size, child->GetBytes(), 0);
            if (status != KVNOERROR)
                throw status;
        } else {
            // A child without bytes still gets an empty raw record, so the indexes in the array
            // match those of the children.
            KVSTATUS status = record.Create();
            if (status != KVNOERROR)
                throw status;
        }
        records.push_back(record);
    }
    KVSmartPtr::operator=(new KVCompositeDataArrayBody());
    Body()->records.swap(records);
    return *this;
}

// Cuts a stream of records into separate ones. The new body is installed only after the last
// record was read, so a damaged stream leaves the array unchanged.
KVSTATUS KVCompositeDataArray::SetFromStream(const uint8_t *records, uint32_t length, KVRTObjectBody *owner) {
    std::unique_ptr<KVCompositeDataArrayBody> body(new KVCompositeDataArrayBody());
    body->owner = owner;
    uint32_t offset = 0;
    while (offset < length) {
        uint16_t signature = 0;
        uint32_t size = 0, header = 0;
        if (!KVReadCDHeader(records + offset, length - offset, &signature, &size, &header))
            return KVReturnError(KVERR_OBJECT_CORRUPTED);
        KVCompositeData record;
        KVSTATUS status = record.Write(size, records + offset, 0);
        if (status != KVNOERROR)
            return status;
        // Set after the write on purpose: Write marks the owner dirty, and merely loading records
        // is no change to it.
        record.SetOwner(owner);
        body->records.push_back(record);
        // Steps over the pad byte of an odd record: a size of 7 moves on by 8.
        offset += (size + 1) & ~1u;
    }
    KVSmartPtr::operator=(body.release());
    return KVNOERROR;
}

// Writes the object into an output stream, cuts that stream into records, and then makes those
// records the object's own form. The object must be written before SetUseCDRecords, as that
// switches what its writing and sizing are based on.
KVSTATUS KVGetCDRecords(KVRTObjectBody *object, KVCompositeDataArray *records) {
    if (records == nullptr)
        return KVReturnError(KVERR_NULL_POINTER_PARAMETER);
    if (object == nullptr)
        return KVReturnError(KVERR_OBJECT_NOT_INITIALIZED);
    std::unique_ptr<KVRTOutputStream> out;
    KVSTATUS status;
    try {
        out.reset(new KVRTOutputStream(object->GetSize(), 1));
        status = out->UpdateCDRECORDS(object);
    } catch (KVSTATUS thrown) {
        status = thrown;
    }
    if (status != KVNOERROR)
        return KVReturnError(status);
    std::vector<uint8_t> stream;
    for (uint32_t i = 0; i < out->GetSegmentCount(); ++i) {
        const uint8_t *p = static_cast<const uint8_t *>(OSLockObject(out->GetSegment(i)));
        // Each segment opens with a two-byte value type that is no part of a record. It is
        // skipped, so the joined bytes are records only, and a record that runs over a segment's
        // end comes together again.
        stream.insert(stream.end(), p + 2, p + out->GetSegmentUsed(i));
        OSUnlockObject(out->GetSegment(i));
    }
    status = records->SetFromStream(stream.data(), static_cast<uint32_t>(stream.size()), object);
    if (status != KVNOERROR)
        return status;
    // The object is now sized and written as these records.
    object->SetRawRecords(static_cast<KVCompositeDataArrayBody *>(records->GetBody()));
    return object->SetUseCDRecords(1);
}

// --- Resource record ---------------------------------------------------------------------------

namespace {
// Switches the thread's throw-all setting off for one call: the item and
// object loads and updates return their statuses.
class ThrowAllOff {
public:
    // The old setting is saved and put back on every way out, an exception included. Since it
    // restores what it found, guards may be nested.
    ThrowAllOff() : saved_(KVGetThrowAllErrors()) { KVSetThrowAllErrors(0); }
    ~ThrowAllOff() { KVSetThrowAllErrors(saved_); }
    ThrowAllOff(const ThrowAllOff &) = delete;
    ThrowAllOff &operator=(const ThrowAllOff &) = delete;

private:
    int saved_;
};

// The size of the fixed part as stored, which need not equal sizeof(CDRESOURCE) in memory. Offsets
// and lengths of stored records are worked out with this one.
uint32_t ResourceFixedSize() {
    return ODSLength(ODS_CDRESOURCE);
}

// Named-element kinds by resource class, and the flag of the second kind.
struct KindClass {
    uint16_t resourceClass;
    bool variant;
};
// Indexed by kind, so the order of the entries is part of the meaning and a new kind goes at the
// end together with KVNAMEDELEMENT_LAST.
const KindClass kKindClasses[KVNAMEDELEMENT_LAST + 1] = {{7, false}, {3, false},  {6, false}, {2, false},
                                                         {2, true},  {20, false}, {20, true}, {4, false}};

// The kind of a class and flags; false for a class with no kind.
bool KindOf(uint16_t resourceClass, uint32_t flags, KVNAMEDELEMENT *kind) {
    const bool variant = (flags & KVRESOURCE_VARIANT) != 0;
    for (KVNAMEDELEMENT k = 0; k <= KVNAMEDELEMENT_LAST; ++k) {
        const KindClass &entry = kKindClasses[k];
        // Classes shared by two kinds are told apart by the flag; the others
        // take no notice of it.
        bool shared = entry.resourceClass == 2 || entry.resourceClass == 20;
        // Class 2 stands at kinds 3 and 4: without the flag it gives 3, with it 4. Class 7 gives
        // kind 0 either way.
        if (entry.resourceClass == resourceClass && (!shared || entry.variant == variant)) {
            *kind = k;
            return true;
        }
    }
    return false;
}

} // namespace

// A record is held in two halves. fixed_ is the fixed part; bytes_ is what follows it: server
// hint, file hint, and then, by type, the URL, the link data with its anchor name, or the replica
// ID with its name or formula. Length1 is the length of that last text. The setters keep
// Header.Length equal to the stored fixed size plus the size of bytes_.
KVResource::KVResource() {
    Clear();
}

KVResource::KVResource(uint16_t signature) {
    Clear();
    fixed_.Header.Signature = signature;
}

void KVResource::Clear() {
    std::memset(&fixed_, 0, sizeof fixed_);
    fixed_.Header.Signature = SIG_CD_RESOURCE;
    fixed_.Header.Length = static_cast<WORD>(ResourceFixedSize());
    bytes_.clear();
}

// The sum is taken in 64 bits, so a large offset and length cannot wrap round and pass. The
// pointer returned is good only until bytes_ next changes.
const uint8_t *KVResource::Covered(uint32_t at, uint32_t length) const {
    // A part the bytes held do not cover (a type set with no data behind
    // it) is refused rather than read past the bytes.
    if (uint64_t(at) + length > bytes_.size())
        throw KVSTATUS(KVERR_OBJECT_CORRUPTED);
    return bytes_.data() + at;
}

KVString KVResource::PartText(uint32_t at, uint32_t length) const {
    if (length == 0)
        return KVString();
    return KVString(reinterpret_cast<const char *>(Covered(at, length)), length);
}

// Swaps one part for another of a different length and moves the parts behind it. It updates the
// record length but not the part's own length field, which the caller sets afterwards. The new
// bytes must not lie inside bytes_, since the erase shifts those.
void KVResource::Replace(uint32_t at, uint32_t oldLength, const void *bytes, uint32_t length) {
    Covered(at, oldLength);
    // The record length is 16 bits: a part that would pass it is refused
    // before anything changes.
    if (ResourceFixedSize() + uint64_t(bytes_.size()) - oldLength + length > 0xFFFF)
        throw KVSTATUS(KVERR_INVALID_PARAMETER);
    const uint8_t *from = static_cast<const uint8_t *>(bytes);
    bytes_.erase(bytes_.begin() + at, bytes_.begin() + at + oldLength);
    bytes_.insert(bytes_.begin() + at, from, from + length);
    fixed_.Header.Length = static_cast<WORD>(ResourceFixedSize() + bytes_.size());
}

void KVResource::SetTextPart(uint32_t at, const void *bytes, uint32_t length) {
    // Everything from at on is replaced: what followed the old text goes.
    if (ResourceFixedSize() + uint64_t(at) + length > 0xFFFF)
        throw KVSTATUS(KVERR_INVALID_PARAMETER);
    // Cuts bytes_ at the text, or fills it up with zeros when it is still shorter. So a name can
    // be set before its replica ID, which then reads as zeros.
    bytes_.resize(at, 0);
    const uint8_t *from = static_cast<const uint8_t *>(bytes);
    bytes_.insert(bytes_.end(), from, from + length);
    fixed_.Header.Length = static_cast<WORD>(ResourceFixedSize() + bytes_.size());
    fixed_.Length1 = static_cast<WORD>(length);
}

// Guards the accessors that suit one type only. For formula, 0 demands plain text, 1 demands a
// formula, and a negative value accepts both.
void KVResource::Need(uint16_t type, int formula) const {
    if (fixed_.Type != type)
        throw KVSTATUS(KVERR_UNANTICIPATED_FUNCTION_CALLED);
    if (formula >= 0 && IsNamedElementNameFormula() != formula)
        throw KVSTATUS(KVERR_UNANTICIPATED_FUNCTION_CALLED);
}

KVString KVResource::GetServerHint() const {
    return PartText(0, fixed_.ServerHintLength);
}

KVString KVResource::GetFileHint() const {
    return PartText(fixed_.ServerHintLength, fixed_.FileHintLength);
}

void KVResource::SetServerHint(const KVString &hint) {
    // Replace needs the old length to know what to take out, so the field is changed only
    // afterwards. A throw thus leaves field and bytes in agreement.
    Replace(0, fixed_.ServerHintLength, hint.GetTextPtr(), hint.GetBufLength());
    fixed_.ServerHintLength = static_cast<WORD>(hint.GetBufLength());
}

void KVResource::SetFileHint(const KVString &hint) {
    Replace(fixed_.ServerHintLength, fixed_.FileHintLength, hint.GetTextPtr(), hint.GetBufLength());
    fixed_.FileHintLength = static_cast<WORD>(hint.GetBufLength());
}

KVSTATUS KVResource::GetURL(KVString *url) const {
    if (url == nullptr)
        return KVReturnError(KVERR_NULL_POINTER_PARAMETER);
    if (fixed_.Type != KVRESOURCE_URL || IsNamedElementNameFormula())
        return KVReturnError(KVERR_UNANTICIPATED_FUNCTION_CALLED);
    try {
        // With a length of 0 the call succeeds and *url keeps the value the caller gave it.
        if (fixed_.Length1 != 0)
            *url = PartText(HintsLength(), fixed_.Length1);
    } catch (KVSTATUS status) {
        return KVReturnError(status);
    }
    return KVNOERROR;
}

int KVResource::IsURLFormula() const {
    return fixed_.Type == KVRESOURCE_URL && IsNamedElementNameFormula();
}

KVSTATUS KVResource::GetURLFormula(KVFormula *formula) const {
    if (formula == nullptr)
        return KVReturnError(KVERR_NULL_POINTER_PARAMETER);
    if (!IsURLFormula())
        return KVReturnError(KVERR_UNANTICIPATED_FUNCTION_CALLED);
    // Covered throws when the stated length runs past the bytes held; the catch turns that into
    // the status this method promises.
    try {
        if (fixed_.Length1 != 0)
            *formula = KVFormula(reinterpret_cast<const char *>(Covered(HintsLength(), fixed_.Length1)),
                                 fixed_.Length1, 0);
    } catch (KVSTATUS status) {
        return KVReturnError(status);
    }
    return KVNOERROR;
}

// Shared by the plain and the formula setter. The bytes are replaced first because that is the
// step that can fail; type, length and flags follow only once it has worked.
KVSTATUS KVResource::StoreURL(const char *bytes, uint32_t length, int formula) {
    try {
        Replace(HintsLength(), fixed_.Length1, bytes, length);
    } catch (KVSTATUS status) {
        return KVReturnError(status);
    }
    fixed_.Length1 = static_cast<WORD>(length);
    fixed_.Type = KVRESOURCE_URL;
    // Only the formula bit changes, so the record's other flags survive a new URL.
    fixed_.Flags = formula ? fixed_.Flags | KVRESOURCE_FORMULA : fixed_.Flags & ~KVRESOURCE_FORMULA;
    return KVNOERROR;
}

KVSTATUS KVResource::SetURL(const KVString &url) {
    return StoreURL(url.GetTextPtr(), url.GetBufLength(), 0);
}

KVSTATUS KVResource::SetURLFormula(const KVFormula &formula) {
    return StoreURL(formula.GetCode(), formula.GetCodeLength(), 1);
}

// A link is stored either as a full note link or as a one-word index, and the flag says which. The
// anchor name starts after whichever is there, so its offset depends on this size.
uint32_t KVResource::LinkDataSize() const {
    return (fixed_.Flags & KVRESOURCE_NOTELINK) ? ODSLength(ODS_NOTELINK) : ODSLength(ODS_WORD);
}

uint32_t KVResource::GetLinkIndex() const {
    Need(KVRESOURCE_LINK, -1);
    if (fixed_.Flags & KVRESOURCE_NOTELINK)
        throw KVSTATUS(KVERR_UNANTICIPATED_FUNCTION_CALLED);
    // ODSReadMemory moves the pointer it is given on and wants it non-const; the bytes behind it
    // are only read.
    void *p = const_cast<uint8_t *>(Covered(HintsLength(), ODSLength(ODS_WORD)));
    WORD index = 0;
    ODSReadMemory(&p, ODS_WORD, &index, 1);
    return index;
}

void KVResource::GetLink(NOTELINK *link) const {
    if (link == nullptr)
        throw KVSTATUS(KVERR_NULL_POINTER_PARAMETER);
    // The record must hold a full link and not an index. GetLinkIndex makes the opposite demand,
    // so a given record answers only one of the two.
    Need(KVRESOURCE_LINK, -1);
    if (!(fixed_.Flags & KVRESOURCE_NOTELINK))
        throw KVSTATUS(KVERR_UNANTICIPATED_FUNCTION_CALLED);
    void *p = const_cast<uint8_t *>(Covered(HintsLength(), ODSLength(ODS_NOTELINK)));
    ODSReadMemory(&p, ODS_NOTELINK, link, 1);
}

// Wraps the stored link in a list of one entry; the throws of the pointer version pass through to
// the caller.
KVLinks KVResource::GetLink() const {
    NOTELINK link = {};
    GetLink(&link);
    KVLinks links;
    KVThrowOnError(links.Append(link));
    return links;
}

void KVResource::SetLink(const KVLinks &links, uint32_t index) {
    Need(KVRESOURCE_LINK, -1);
    SetLink(links[index]);
}

KVString KVResource::GetLinkAnchorName() const {
    Need(KVRESOURCE_LINK, -1);
    return PartText(HintsLength() + LinkDataSize(), fixed_.Length1);
}

namespace {
// The link data now held: what lies between the hints and the anchor name.
uint32_t HeldLinkData(size_t held, uint32_t hints, uint32_t text) {
    if (uint64_t(hints) + text > held)
        throw KVSTATUS(KVERR_OBJECT_CORRUPTED);
    return static_cast<uint32_t>(held - hints - text);
}
} // namespace

void KVResource::SetLinkIndex(uint32_t index) {
    Need(KVRESOURCE_LINK, -1);
    WORD word = static_cast<WORD>(index);
    uint8_t stored[2];
    void *p = stored;
    ODSWriteMemory(&p, ODS_WORD, &word, 1);
    // Takes out whatever link data is there, index or full link, and puts the two-byte index in
    // its place. Hints and anchor name keep their contents.
    Replace(HintsLength(), HeldLinkData(bytes_.size(), HintsLength(), fixed_.Length1), stored, sizeof stored);
    // Cleared only after Replace has succeeded, because LinkDataSize reads this flag to find the
    // anchor name.
    fixed_.Flags &= ~KVRESOURCE_NOTELINK;
}

void KVResource::SetLink(const NOTELINK &link) {
    Need(KVRESOURCE_LINK, -1);
    std::vector<uint8_t> stored(ODSLength(ODS_NOTELINK));
    void *p = stored.data();
    ODSWriteMemory(&p, ODS_NOTELINK, &link, 1);
    Replace(HintsLength(), HeldLinkData(bytes_.size(), HintsLength(), fixed_.Length1), stored.data(),
            static_cast<uint32_t>(stored.size()));
    fixed_.Flags |= KVRESOURCE_NOTELINK;
}

// The name comes after the link data, so SetLinkIndex or SetLink has to be called first. On a
// record of link type with no link data the two sizes compared below differ.
void KVResource::SetLinkAnchorName(const KVString &name) {
    Need(KVRESOURCE_LINK, -1);
    const uint32_t linkSize = LinkDataSize();
    const uint32_t oldLinkSize = HeldLinkData(bytes_.size(), HintsLength(), fixed_.Length1);
    KVAssert(linkSize == oldLinkSize, "linkSize == oldLinkSize", "sources/kvcdrec", __LINE__);
    Replace(HintsLength() + linkSize, fixed_.Length1, name.GetTextPtr(), name.GetBufLength());
    fixed_.Length1 = static_cast<WORD>(name.GetBufLength());
}

// Demands a name stored as text; GetNamedElementFormula is the counterpart for one stored as a
// formula. Both skip the replica ID that comes before it.
KVString KVResource::GetNamedElementName() const {
    Need(KVRESOURCE_NAMEDELEMENT, 0);
    return PartText(HintsLength() + ODSLength(ODS_TIMEDATE), fixed_.Length1);
}

KVFormula KVResource::GetNamedElementFormula() const {
    Need(KVRESOURCE_NAMEDELEMENT, 1);
    if (fixed_.Length1 == 0)
        return KVFormula();
    const uint8_t *code = Covered(HintsLength() + ODSLength(ODS_TIMEDATE), fixed_.Length1);
    return KVFormula(reinterpret_cast<const char *>(code), fixed_.Length1, 0);
}

TIMEDATE KVResource::GetNamedElementReplicaID() const {
    Need(KVRESOURCE_NAMEDELEMENT, -1);
    void *p = const_cast<uint8_t *>(Covered(HintsLength(), ODSLength(ODS_TIMEDATE)));
    TIMEDATE replicaID = {};
    ODSReadMemory(&p, ODS_TIMEDATE, &replicaID, 1);
    return replicaID;
}

// Replaces the name and clears the formula flag. The replica ID in front of it stays, and so does
// the resource class.
void KVResource::SetNamedElementName(const KVString &name) {
    Need(KVRESOURCE_NAMEDELEMENT, -1);
    SetTextPart(HintsLength() + ODSLength(ODS_TIMEDATE), name.GetTextPtr(), name.GetBufLength());
    fixed_.Flags &= ~KVRESOURCE_FORMULA;
}

void KVResource::SetNamedElementFormula(const KVFormula &formula) {
    Need(KVRESOURCE_NAMEDELEMENT, -1);
    SetTextPart(HintsLength() + ODSLength(ODS_TIMEDATE), formula.GetCode(), formula.GetCodeLength());
    fixed_.Flags |= KVRESOURCE_FORMULA;
}

// Sizes the bytes to exactly hints, replica ID and text. A record that was too short gains zeros,
// and bytes beyond the text are cut. The text length has to be set before this call, since the
// size is taken from Length1.
void KVResource::SetNamedElementReplicaID(const TIMEDATE &replicaID) {
    Need(KVRESOURCE_NAMEDELEMENT, -1);
    const uint32_t at = HintsLength();
    const uint32_t size = at + ODSLength(ODS_TIMEDATE) + fixed_.Length1;
    if (ResourceFixedSize() + uint64_t(size) > 0xFFFF)
        throw KVSTATUS(KVERR_INVALID_PARAMETER);
    bytes_.resize(size, 0);
    fixed_.Header.Length = static_cast<WORD>(ResourceFixedSize() + bytes_.size());
    void *p = bytes_.data() + at;
    ODSWriteMemory(&p, ODS_TIMEDATE, &replicaID, 1);
}

// Either output may be null and is then not worked out. An unknown resource class comes back as a
// status, while a replica ID outside the bytes held is thrown.
KVSTATUS KVResource::ReadNamedElement(KVNAMEDELEMENT *kind, TIMEDATE *replicaID) const {
    if (kind != nullptr && !KindOf(fixed_.ResourceClass, fixed_.Flags, kind))
        return KVReturnError(KVERR_INVALID_PARAMETER);
    if (replicaID != nullptr)
        *replicaID = GetNamedElementReplicaID();
    return KVNOERROR;
}

KVSTATUS KVResource::GetNamedElement(KVString *name, KVNAMEDELEMENT *kind, TIMEDATE *replicaID) const {
    if (name == nullptr)
        return KVReturnError(KVERR_NULL_POINTER_PARAMETER);
    *name = GetNamedElementName();
    return ReadNamedElement(kind, replicaID);
}

KVSTATUS KVResource::GetNamedElementFormula(KVFormula *formula, KVNAMEDELEMENT *kind,
                                            TIMEDATE *replicaID) const {
    if (formula == nullptr)
        return KVReturnError(KVERR_NULL_POINTER_PARAMETER);
    *formula = GetNamedElementFormula();
    return ReadNamedElement(kind, replicaID);
}

namespace {
// A named element read with its replica ID turned into a database code.
template <class Value>
KVSTATUS ReadWithDatabase(const KVResource &resource, Value *value, KVNAMEDELEMENT *kind,
                          KVNAMEDELEMENTDB *database,
                          KVSTATUS (KVResource::*read)(Value *, KVNAMEDELEMENT *, TIMEDATE *) const) {
    // The read is passed in as a member pointer, so that names and formulas share these steps.
    // Without a database to report, null is handed on and the replica ID is not read.
    TIMEDATE replicaID = {};
    KVSTATUS status = (resource.*read)(value, kind, database != nullptr ? &replicaID : nullptr);
    if (status == KVNOERROR && database != nullptr)
        *database = KVGetNamedElementDatabase(replicaID);
    return status;
}
} // namespace

KVSTATUS KVResource::GetNamedElementSpecial(KVString *name, KVNAMEDELEMENT *kind,
                                            KVNAMEDELEMENTDB *database) const {
    return ReadWithDatabase<KVString>(*this, name, kind, database, &KVResource::GetNamedElement);
}

KVSTATUS KVResource::GetNamedElementSpecialFormula(KVFormula *formula, KVNAMEDELEMENT *kind,
                                                   KVNAMEDELEMENTDB *database) const {
    return ReadWithDatabase<KVFormula>(*this, formula, kind, database, &KVResource::GetNamedElementFormula);
}

// Common to the name and formula setters. A null replicaID leaves the bytes in front of the text
// as they are, or zero if they were not there.
KVSTATUS KVResource::StoreNamedElement(const char *bytes, uint32_t length, int formula, KVNAMEDELEMENT kind,
                                       const TIMEDATE *replicaID) {
    fixed_.Flags = 0;
    if (kind > KVNAMEDELEMENT_LAST)
        return KVReturnError(KVERR_INVALID_PARAMETER);
    try {
        // Checked in full before class, type or bytes change, in 64 bits so that a huge length
        // cannot wrap round below the limit.
        if (ResourceFixedSize() + uint64_t(HintsLength()) + ODSLength(ODS_TIMEDATE) + length > 0xFFFF)
            throw KVSTATUS(KVERR_INVALID_PARAMETER);
        fixed_.ResourceClass = kKindClasses[kind].resourceClass;
        if (kKindClasses[kind].variant)
            fixed_.Flags = KVRESOURCE_VARIANT;
        fixed_.Type = KVRESOURCE_NAMEDELEMENT;
        SetTextPart(HintsLength() + ODSLength(ODS_TIMEDATE), bytes, length);
        if (formula)
            fixed_.Flags |= KVRESOURCE_FORMULA;
        // Comes last because it demands the type set above and takes its size from the new text
        // length.
        if (replicaID != nullptr)
            SetNamedElementReplicaID(*replicaID);
    } catch (KVSTATUS status) {
        return KVReturnError(status);
    }
    return KVNOERROR;
}

KVSTATUS KVResource::SetNamedElement(const KVString &name, KVNAMEDELEMENT kind, const TIMEDATE *replicaID) {
    return StoreNamedElement(name.GetTextPtr(), name.GetBufLength(), 0, kind, replicaID);
}

KVSTATUS KVResource::SetNamedElementFormula(const KVFormula &formula, KVNAMEDELEMENT kind,
                                            const TIMEDATE *replicaID) {
    return StoreNamedElement(formula.GetCode(), formula.GetCodeLength(), 1, kind, replicaID);
}

// The first argument is the status of a setter that has already run, so the element is in place by
// now and only its database is left to mark. A failed setter is passed straight on.
KVSTATUS KVResource::StoreSpecial(KVSTATUS stored, KVNAMEDELEMENTDB database) {
    if (stored != KVNOERROR)
        return stored;
    // For another database the replica ID is left alone, and the caller supplies it.
    // KVNAMEDELEMENTDB_NONE zeroes it, and a special database gets the fixed replica ID that
    // stands for it.
    if (database == KVNAMEDELEMENTDB_OTHER) {
        fixed_.Flags &= ~KVRESOURCE_SPECIAL;
        return KVNOERROR;
    }
    TIMEDATE replicaID = {};
    if (database == KVNAMEDELEMENTDB_NONE) {
        fixed_.Flags &= ~KVRESOURCE_SPECIAL;
    } else {
        replicaID = KVGetSpecialReplicaID(database);
        fixed_.Flags |= KVRESOURCE_SPECIAL;
    }
    SetNamedElementReplicaID(replicaID);
    return KVNOERROR;
}

KVSTATUS KVResource::SetNamedElementSpecial(const KVString &name, KVNAMEDELEMENT kind,
                                            KVNAMEDELEMENTDB database) {
    if (database > KVNAMEDELEMENTDB_OTHER)
        return KVReturnError(KVERR_INVALID_PARAMETER);
    return StoreSpecial(SetNamedElement(name, kind, nullptr), database);
}

KVSTATUS KVResource::SetNamedElementSpecialFormula(const KVFormula &formula, KVNAMEDELEMENT kind,
                                                   KVNAMEDELEMENTDB database) {
    if (database > KVNAMEDELEMENTDB_OTHER)
        return KVReturnError(KVERR_INVALID_PARAMETER);
    return StoreSpecial(SetNamedElementFormula(formula, kind, nullptr), database);
}

// Chooses by the formula flag whether name or formula is read, as the typed getters throw when
// asked for the wrong one. Their throws are caught here and returned as statuses.
KVSTATUS KVResource::GetNamedElement(KVNamedElement *element) const {
    if (fixed_.Type != KVRESOURCE_NAMEDELEMENT)
        return KVReturnError(KVERR_UNANTICIPATED_FUNCTION_CALLED);
    if (element == nullptr)
        return KVReturnError(KVERR_NULL_POINTER_PARAMETER);
    KVNAMEDELEMENT kind = 0;
    TIMEDATE replicaID = {};
    try {
        if (IsNamedElementNameFormula()) {
            KVFormula formula;
            KVSTATUS status = GetNamedElementFormula(&formula, &kind, &replicaID);
            if (status != KVNOERROR)
                return status;
            *element = KVNamedElement(formula, kind);
            return element->SetReplicaID(replicaID);
        }
        KVString name;
        KVSTATUS status = GetNamedElement(&name, &kind, &replicaID);
        if (status != KVNOERROR)
            return status;
        *element = KVNamedElement(name, kind, &replicaID);
    } catch (KVSTATUS thrown) {
        return KVReturnError(thrown);
    }
    return KVNOERROR;
}

KVSTATUS KVResource::SetNamedElement(const KVNamedElement &element) {
    const KVNAMEDELEMENT kind = element.GetType();
    TIMEDATE replicaID = {};
    KVNAMEDELEMENTDB database = KVNAMEDELEMENTDB_NONE;
    // Everything that can fail on the element's side is asked first, so an element that cannot
    // state its replica ID or database leaves the record unchanged.
    KVSTATUS status = element.GetReplicaID(&replicaID);
    if (status == KVNOERROR)
        status = element.GetNamedElementDatabase(&database);
    if (status != KVNOERROR)
        return status;
    if (element.IsFormula()) {
        KVFormula formula;
        if ((status = element.GetFormula(&formula)) != KVNOERROR ||
            (status = SetNamedElementFormula(formula, kind, nullptr)) != KVNOERROR)
            return status;
        // The replica ID setter throws, whereas this method reports by status, hence the catch.
        try {
            SetNamedElementReplicaID(replicaID);
        } catch (KVSTATUS thrown) {
            return KVReturnError(thrown);
        }
    } else {
        KVString name;
        if ((status = element.GetName(&name)) != KVNOERROR ||
            (status = SetNamedElement(name, kind, &replicaID)) != KVNOERROR)
            return status;
    }
    // The element's own account of its database marks a special one, as the
    // special-database setters do.
    if (database < KVNAMEDELEMENTDB_NONE)
        fixed_.Flags |= KVRESOURCE_SPECIAL;
    return KVNOERROR;
}

KVSTATUS KVResource::CheckFixed(const CDRESOURCE &fixed, KVSTATUS wrongSignature) {
    if (fixed.Header.Signature != SIG_CD_RESOURCE && fixed.Header.Signature != SIG_CD_CELLRESOURCE)
        return wrongSignature;
    // A stored record comes from a file: its length must hold the fixed part
    // and the parts its lengths state.
    if (fixed.Header.Length < ResourceFixedSize())
        return KVERR_OBJECT_CORRUPTED;
    // Adds up the parts in 64 bits. For a link held as an index, with hints of 3 and 4 and a name
    // of 5, that is 3 + 4 + 5 + 2 = 14, so the record must be at least 14 bytes longer than its
    // fixed part. More is accepted and kept.
    uint64_t parts = uint64_t(fixed.ServerHintLength) + fixed.FileHintLength + fixed.Length1;
    if (fixed.Type == KVRESOURCE_LINK)
        parts += (fixed.Flags & KVRESOURCE_NOTELINK) ? ODSLength(ODS_NOTELINK) : ODSLength(ODS_WORD);
    else if (fixed.Type == KVRESOURCE_NAMEDELEMENT)
        parts += ODSLength(ODS_TIMEDATE);
    // The subtraction cannot go below zero, because a length shorter than the fixed part was
    // turned away above.
    if (parts > fixed.Header.Length - ResourceFixedSize())
        return KVERR_OBJECT_CORRUPTED;
    return KVNOERROR;
}

// Reads into a local copy and checks it before this object changes. The memory has no stated end,
// so the caller must make sure that it holds as many bytes as the record's own length says.
KVSTATUS KVResource::Load(char **position) {
    if (position == nullptr || *position == nullptr)
        return KVReturnError(KVERR_NULL_POINTER_PARAMETER);
    CDRESOURCE fixed;
    void *p = *position;
    ODSReadMemory(&p, ODS_CDRESOURCE, &fixed, 1);
    KVSTATUS status = CheckFixed(fixed, KVERR_OBJECT_CORRUPTED);
    if (status != KVNOERROR)
        return KVReturnError(status);
    const uint8_t *bytes = static_cast<const uint8_t *>(p);
    fixed_ = fixed;
    bytes_.assign(bytes, bytes + (fixed.Header.Length - ResourceFixedSize()));
    return KVNOERROR;
}

// Moves the position on past the record, ready for the next one. The buffer needs room for the
// fixed part, the variable bytes and one pad byte.
KVSTATUS KVResource::Update(char **position) const {
    if (position == nullptr || *position == nullptr)
        return KVReturnError(KVERR_NULL_POINTER_PARAMETER);
    void *p = *position;
    ODSWriteMemory(&p, ODS_CDRESOURCE, &fixed_, 1);
    uint8_t *at = static_cast<uint8_t *>(p);
    if (!bytes_.empty())
        std::memcpy(at, bytes_.data(), bytes_.size());
    at += bytes_.size();
    // The pad brings the next record to an even offset. It is not counted in Header.Length, which
    // stays the true length.
    if (bytes_.size() % 2)
        *at++ = 0;
    *position = reinterpret_cast<char *>(at);
    return KVNOERROR;
}

namespace {
// The checks every item-value load and update shares.
KVSTATUS CheckItemValue(KVItemBody *item, uint32_t offset, uint32_t *next) {
    if (next == nullptr)
        return KVERR_NULL_POINTER_PARAMETER;
    *next = offset;
    if (item == nullptr)
        return KVERR_OBJECT_NOT_INITIALIZED;
    if (item->GetClassID() != KVCLASSID_ItemBody)
        return KVERR_INVALID_PARAMETER;
    return KVNOERROR;
}

// Gives the even offset behind a record: 10 + 20 + 5 becomes 36, while 10 + 20 + 4 stays 34.
uint32_t EvenAfter(uint32_t offset, uint32_t fixed, uint32_t variable) {
    return static_cast<uint32_t>((uint64_t(offset) + fixed + variable + 1) & ~uint64_t(1));
}
} // namespace

// Answers whether a resource record stands at offset and takes it over if so. The object and next
// change only when everything was read.
KVSTATUS KVResource::Load(KVItemBody *item, uint32_t offset, uint32_t *next) {
    ThrowAllOff off;
    KVSTATUS status = CheckItemValue(item, offset, next);
    if (status != KVNOERROR)
        return status;
    CDRESOURCE fixed;
    status = item->ReadODS(offset, ODS_CDRESOURCE, &fixed);
    if (status != KVNOERROR)
        return status;
    status = CheckFixed(fixed, KVERR_EXPECTED_DATA_NOT_FOUND);
    // A damaged record and a different one get the same answer here: the record looked for is not
    // at this offset.
    if (status != KVNOERROR)
        return status == KVERR_OBJECT_CORRUPTED ? KVERR_EXPECTED_DATA_NOT_FOUND : status;
    std::vector<uint8_t> bytes(fixed.Header.Length - ResourceFixedSize());
    if (!bytes.empty()) {
        status = item->Read(offset + ResourceFixedSize(), static_cast<uint32_t>(bytes.size()), bytes.data());
        if (status != KVNOERROR)
            return status;
    }
    // From here on nothing can fail, so the two halves are always taken over together.
    fixed_ = fixed;
    bytes_.swap(bytes);
    *next = EvenAfter(offset, ResourceFixedSize(), static_cast<uint32_t>(bytes_.size()));
    return KVNOERROR;
}

// Writes the fixed part and then the variable bytes right behind it, at the stored and not the
// in-memory size. On failure next still equals offset.
KVSTATUS KVResource::Update(KVItemBody *item, uint32_t offset, uint32_t *next) const {
    ThrowAllOff off;
    KVSTATUS status = CheckItemValue(item, offset, next);
    if (status != KVNOERROR)
        return status;
    CDRESOURCE fixed = fixed_;
    status = item->WriteODS(offset, ODS_CDRESOURCE, &fixed);
    if (status == KVNOERROR && !bytes_.empty())
        status = item->Write(offset + ResourceFixedSize(), static_cast<uint32_t>(bytes_.size()),
                             const_cast<uint8_t *>(bytes_.data()));
    if (status != KVNOERROR)
        return status;
    *next = EvenAfter(offset, ResourceFixedSize(), static_cast<uint32_t>(bytes_.size()));
    return KVNOERROR;
}

namespace {
// The body of a resource-record object (type 83, or 98 in a table cell).
KVSTATUS ResourceObject(const KVRTObject &object, KVRTObjectBody **body) {
    *body = object.GetRTObjectBody();
    if (*body == nullptr)
        return KVERR_OBJECT_NOT_INITIALIZED;
    if ((*body)->GetType() != 83 && (*body)->GetType() != 98)
        return KVERR_INVALID_PARAMETER;
    return KVNOERROR;
}
} // namespace

KVSTATUS KVResource::Load(const KVRTObject &object) {
    // The block ends the guard before the final return, so KVReturnError below acts under the
    // caller's own throw setting and not the one switched off for the reads.
    KVSTATUS status;
    {
        ThrowAllOff off;
        KVRTObjectBody *body = nullptr;
        CDRESOURCE fixed;
        status = ResourceObject(object, &body);
        if (status == KVNOERROR)
            status = body->ReadODS(ODS_CDRESOURCE, &fixed, 0, 1);
        if (status == KVNOERROR)
            status = CheckFixed(fixed, KVERR_EXPECTED_DATA_NOT_FOUND);
        std::vector<uint8_t> bytes;
        if (status == KVNOERROR) {
            // The subtraction relies on CheckFixed, which has refused a length below the fixed
            // size.
            bytes.resize(fixed.Header.Length - ResourceFixedSize());
            if (!bytes.empty())
                status = body->Read(static_cast<uint32_t>(bytes.size()), bytes.data(), ResourceFixedSize());
            if (status == KVERR_INVALID_RICHTEXT)
                status = KVERR_OBJECT_CORRUPTED; // the record claims more than the object holds
        }
        if (status == KVNOERROR) {
            fixed_ = fixed;
            bytes_.swap(bytes);
        }
    }
    return status == KVNOERROR ? KVNOERROR : KVReturnError(status);
}

// The object must already be a resource record, since its body is written in place and not
// created. KVHTMLTags::Update differs there and makes a new body.
KVSTATUS KVResource::Update(KVRTObject *object) const {
    if (object == nullptr)
        return KVReturnError(KVERR_NULL_POINTER_PARAMETER);
    KVSTATUS status;
    {
        ThrowAllOff off;
        KVRTObjectBody *body = nullptr;
        status = ResourceObject(*object, &body);
        if (status == KVNOERROR)
            status = body->WriteODS(ODS_CDRESOURCE, &fixed_, 0, 0, 1);
        if (status == KVNOERROR && !bytes_.empty())
            status = body->Write(static_cast<uint32_t>(bytes_.size()), bytes_.data(), ResourceFixedSize(), 0);
    }
    return status == KVNOERROR ? KVNOERROR : KVReturnError(status);
}

// --- ID-name record ----------------------------------------------------------------------------

namespace {
uint32_t IDNameFixedSize() {
    return ODSLength(ODS_CDIDNAME);
}
} // namespace

KVHTMLTags &KVHTMLTags::operator=(const KVHTMLTags &other) {
    if (this != &other) {
        signature_ = other.signature_;
        for (int i = 0; i < 6; ++i)
            strings_[i] = other.strings_[i];
    }
    return *this;
}

// Returns to the plain ID-name signature as well, which differs from the one CheckIDName also
// accepts for table cells.
void KVHTMLTags::Clear() {
    signature_ = SIG_CD_IDNAME;
    for (KVString &text : strings_)
        text = KVString();
}

KVString KVHTMLTags::GetString(uint32_t index) const {
    if (index >= 6)
        throw KVSTATUS(KVERR_PARAMETER_OUT_OF_RANGE);
    return strings_[index];
}

void KVHTMLTags::SetString(uint32_t index, const KVString &text) {
    if (index >= 6)
        throw KVSTATUS(KVERR_PARAMETER_OUT_OF_RANGE);
    strings_[index] = text;
}

// The size with its pad byte, whereas Header.Length in UpdateRecordData leaves the pad out.
// Strings of 3 and 2 bytes add 5 to the fixed part, or 6 with the pad when that part is even.
uint32_t KVHTMLTags::GetSize() const {
    uint64_t size = IDNameFixedSize();
    for (const KVString &text : strings_)
        size += text.GetBufLength();
    return static_cast<uint32_t>((size + 1) & ~uint64_t(1));
}

// True when all six strings are empty, in which case the item version of Update writes no record
// at all.
int KVHTMLTags::IsNull() const {
    return GetSize() == IDNameFixedSize();
}

// Clears the whole struct first, so that fields not set here are stored as zeros and not as
// leftover memory.
void KVHTMLTags::UpdateRecordData(CDIDNAME *fixed) const {
    if (fixed == nullptr)
        throw KVSTATUS(KVERR_OBJECT_NOT_INITIALIZED);
    std::memset(fixed, 0, sizeof *fixed);
    fixed->Header.Signature = signature_;
    uint32_t total = IDNameFixedSize();
    for (int i = 0; i < 6; ++i) {
        fixed->Length[i] = static_cast<WORD>(strings_[i].GetBufLength());
        total += fixed->Length[i];
    }
    fixed->Header.Length = static_cast<WORD>(total);
}

// The strings follow one another with no terminators, so the lengths in fixed are the only way to
// separate them again. They must come from UpdateRecordData for these same strings.
std::vector<uint8_t> KVHTMLTags::VariableData(const CDIDNAME &fixed) const {
    std::vector<uint8_t> bytes;
    for (int i = 0; i < 6; ++i) {
        const uint8_t *text = reinterpret_cast<const uint8_t *>(strings_[i].GetTextPtr());
        bytes.insert(bytes.end(), text, text + fixed.Length[i]);
    }
    return bytes;
}

// Takes the strings off in order, moving on by each length. The caller must have checked that the
// bytes cover the sum of the lengths, as CheckIDName does.
void KVHTMLTags::LoadVariableData(const CDIDNAME &fixed, const uint8_t *bytes) {
    for (int i = 0; i < 6; ++i) {
        strings_[i] = fixed.Length[i] == 0 ? KVString()
                                           : KVString(reinterpret_cast<const char *>(bytes), fixed.Length[i]);
        bytes += fixed.Length[i];
    }
}

namespace {
// A stored fixed part whose record holds it and the six strings it states;
// wrongSignature for another record.
KVSTATUS CheckIDName(const CDIDNAME &fixed, KVSTATUS wrongSignature, KVSTATUS damaged) {
    if (fixed.Header.Signature != SIG_CD_IDNAME && fixed.Header.Signature != SIG_CD_CELLIDNAME)
        return wrongSignature;
    uint64_t strings = 0;
    for (WORD length : fixed.Length)
        strings += length;
    // The order matters: only when the length is known to reach the fixed size can that size be
    // subtracted without wrapping round.
    if (fixed.Header.Length < IDNameFixedSize() || strings > fixed.Header.Length - IDNameFixedSize())
        return damaged;
    return KVNOERROR;
}
} // namespace

KVSTATUS KVHTMLTags::Load(KVItemBody *item, uint32_t offset, uint32_t *next) {
    KVSTATUS checked = CheckItemValue(item, offset, next);
    // Checked only after CheckItemValue has passed, since item may be null before that. Only an
    // item of composite-data type can hold this record.
    if (checked == KVNOERROR && item->GetVDBType() != CD_VALUE_TYPE)
        checked = KVERR_INVALID_PARAMETER;
    if (checked != KVNOERROR)
        return KVReturnError(checked);
    CDIDNAME fixed = {};
    KVSTATUS status = item->ReadODS(offset, ODS_CDIDNAME, &fixed);
    if (status != KVNOERROR)
        return status;
    status = CheckIDName(fixed, KVERR_EXPECTED_DATA_NOT_FOUND, KVERR_EXPECTED_DATA_NOT_FOUND);
    if (status != KVNOERROR) // a probe for the record: answered, never thrown
        return status;
    std::vector<uint8_t> bytes(fixed.Header.Length - IDNameFixedSize());
    if (!bytes.empty()) {
        status = item->Read(offset + IDNameFixedSize(), static_cast<uint32_t>(bytes.size()), bytes.data());
        if (status != KVNOERROR)
            return status;
        LoadVariableData(fixed, bytes.data());
    }
    *next = EvenAfter(offset, IDNameFixedSize(), static_cast<uint32_t>(bytes.size()));
    return KVNOERROR;
}

KVSTATUS KVHTMLTags::Update(KVItemBody *item, uint32_t offset, uint32_t *next) const {
    KVSTATUS checked = CheckItemValue(item, offset, next);
    if (checked == KVNOERROR && item->GetVDBType() != CD_VALUE_TYPE)
        checked = KVERR_INVALID_PARAMETER;
    if (checked != KVNOERROR)
        return KVReturnError(checked);
    // Nothing is written for empty tags; next is just the offset rounded up to even, so an odd 7
    // gives 8 and an 8 stays 8.
    if (IsNull()) {
        *next = (offset + 1) & ~1u;
        return KVNOERROR;
    }
    CDIDNAME fixed;
    UpdateRecordData(&fixed);
    std::vector<uint8_t> bytes = VariableData(fixed);
    KVSTATUS status = item->WriteODS(offset, ODS_CDIDNAME, &fixed);
    if (status == KVNOERROR)
        status = item->Write(offset + IDNameFixedSize(), static_cast<uint32_t>(bytes.size()), bytes.data());
    // The pad byte is written for an odd end, so the item really holds the byte that next then
    // steps over. An end of 41 gets one zero, and next is 42.
    const uint32_t end = offset + IDNameFixedSize() + static_cast<uint32_t>(bytes.size());
    if (status == KVNOERROR && end % 2) {
        uint8_t pad = 0;
        status = item->Write(end, 1, &pad);
    }
    if (status != KVNOERROR)
        return status;
    *next = EvenAfter(offset, IDNameFixedSize(), static_cast<uint32_t>(bytes.size()));
    return KVNOERROR;
}

// Unlike the item version, this expects the object to be an ID-name record, so a foreign signature
// counts as corruption and goes through KVReturnError.
KVSTATUS KVHTMLTags::Load(const KVRTObject &object) {
    KVRTObjectBody *body = object.GetRTObjectBody();
    if (body == nullptr)
        return KVReturnError(KVERR_OBJECT_NOT_INITIALIZED);
    CDIDNAME fixed = {};
    KVSTATUS status = body->ReadODS(ODS_CDIDNAME, &fixed, 0, 1);
    if (status != KVNOERROR)
        return status;
    status = CheckIDName(fixed, KVERR_OBJECT_CORRUPTED, KVERR_OBJECT_CORRUPTED);
    if (status != KVNOERROR)
        return KVReturnError(status);
    std::vector<uint8_t> bytes(fixed.Header.Length - IDNameFixedSize());
    if (!bytes.empty()) {
        status = body->Read(static_cast<uint32_t>(bytes.size()), bytes.data(), IDNameFixedSize());
        // The object ended before the length its record states, which is reported as damage to the
        // record; other read errors are passed on unchanged.
        if (status != KVNOERROR)
            return status == KVERR_INVALID_RICHTEXT ? KVReturnError(KVERR_OBJECT_CORRUPTED) : status;
        LoadVariableData(fixed, bytes.data());
    }
    return KVNOERROR;
}

// Replaces whatever the caller's handle held with a new ID-name object. The body is handed to the
// handle before the writes, so a failed write leaves it owned there and not leaked.
KVSTATUS KVHTMLTags::Update(KVRTObject *object) const {
    if (object == nullptr)
        return KVReturnError(KVERR_NULL_POINTER_PARAMETER);
    KVRTObjectBody *body;
    try {
        body = new KVRTObjectBody(SIG_CD_IDNAME);
    } catch (const std::bad_alloc &) {
        return KVReturnError(KVERR_NO_MEMORY);
    }
    body->SetRTType(81);
    *object = body;
    CDIDNAME fixed;
    UpdateRecordData(&fixed);
    std::vector<uint8_t> bytes = VariableData(fixed);
    KVSTATUS status = body->WriteODS(ODS_CDIDNAME, &fixed, 0, 0, 1);
    // An empty value is the fixed part alone.
    if (status == KVNOERROR && !bytes.empty())
        status = body->Write(static_cast<uint32_t>(bytes.size()), bytes.data(), IDNameFixedSize(), 0);
    return status;
}

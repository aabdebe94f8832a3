// Raw records and raw-record arrays.
#include "kvapi/richtext/kvcdrec.h"

#include <cstring>
#include <memory>
#include <new>

#include "folio/cdrec.h"
#include "folio/os.h"
#include "kvapi/foundation/kverrors.h"
#include "kvapi/richtext/kvrt.h"
#include "kvapi/richtext/kvrtinit.h"

// --- Raw record --------------------------------------------------------------------------------

KVCompositeData &KVCompositeData::operator=(const KVRTObject &other) {
    KVRTObject::operator=(other);
    // A plain object brings no owner link, so the old one is dropped. If it stayed, a later write
    // through this handle would mark the former record's owner modified.
    owner_ = nullptr;
    return *this;
}

KVCompositeData &KVCompositeData::operator=(const KVCompositeData &other) {
    KVRTObject::operator=(other);
    // Here the owner link does come along, so writes through either handle mark the same owner
    // modified.
    owner_ = other.owner_;
    return *this;
}

void KVCompositeData::ValidateRTType(const KVRTObject &object) const {
    ValidateRTType(object.GetRTObjectBody());
}

void KVCompositeData::ValidateRTType(const KVRTObjectBody *body) const {
    // A null body passes, because an empty handle is a legal value; a body of another type throws.
    if (body != nullptr && !body->IsType(KVRTTYPE_COMPOSITEDATA))
        throw KVSTATUS(KVERR_INVALID_CONVERSION);
}

uint16_t KVCompositeData::GetCDSignature() const {
    CheckBody();
    return GetRTObjectBody()->GetCDSignature();
}

uint32_t KVCompositeData::GetSize() const {
    // Write relies on the 0 for a null handle: it makes 0 the one offset accepted before a body
    // exists.
    return GetBody() == nullptr ? 0 : GetRTObjectBody()->GetRecordSize();
}

KVSTATUS KVCompositeData::Read(uint32_t length, void *buffer, uint32_t offset) const {
    // The readers report a null handle through their status, while GetCDSignature, which has no
    // status to return, throws.
    if (GetBody() == nullptr)
        return KVReturnError(KVERR_OBJECT_NOT_INITIALIZED);
    return GetRTObjectBody()->Read(length, buffer, offset);
}

KVSTATUS KVCompositeData::ReadODS(uint16_t type, void *buffer, uint32_t offset) const {
    if (GetBody() == nullptr)
        return KVReturnError(KVERR_OBJECT_NOT_INITIALIZED);
    return GetRTObjectBody()->ReadODS(type, buffer, offset, 1);
}

KVSTATUS KVCompositeData::Create() {
    // A body already there is kept, so Write and WriteODS can call this before each write without
    // losing bytes.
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
    // ValidateRTType accepts only this type, so it is set before the handle takes the body.
    body->SetRTType(KVRTTYPE_COMPOSITEDATA);
    KVSmartPtr::operator=(body);
    return KVNOERROR;
}

void KVCompositeData::MarkOwner() {
    if (owner_ != nullptr)
        owner_->SetDirty(1);
}

KVSTATUS KVCompositeData::Write(uint32_t length, const void *buffer, uint32_t offset) {
    // Checked before Create, so a refused call leaves a null handle null. An offset equal to the
    // size passes: a record of 10 bytes takes offset 10 but not 11.
    if (buffer == nullptr || offset > GetSize())
        return KVReturnError(KVERR_INVALID_PARAMETER);
    KVSTATUS status = Create();
    if (status == KVNOERROR)
        status = GetRTObjectBody()->Write(length, buffer, offset, 0);
    // The owner is marked only after the bytes were written; a failed write leaves its state
    // alone.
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
    // The body is made on first need. Callers that only read use Body() instead and treat null as
    // an empty array or an error.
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
    // The reference points into the vector, so an Insert or Delete on the array can make it
    // invalid.
    return Body()->records[index];
}

const KVCompositeData &KVCompositeDataArray::operator[](uint32_t index) const {
    CheckBody();
    if (index >= Body()->records.size())
        throw KVSTATUS(KVERR_PARAMETER_OUT_OF_RANGE);
    return Body()->records[index];
}

KVSTATUS KVCompositeDataArray::Insert(uint32_t index, const KVCompositeData &record) {
    KVCompositeDataArrayBody *body = MakeBody();
    // An index equal to the count is allowed and means the end; Append and the << operators depend
    // on this.
    if (index > body->records.size())
        return KVReturnError(KVERR_PARAMETER_OUT_OF_RANGE);
    KVCompositeData stored(record);
    // Only the stored handle gets the array's owner. The caller's handle keeps its own link,
    // though both refer to the same record.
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
    // With [A, B] inserted into itself at index 1, added holds [A, B] and the result is [A, A, B,
    // B]. Vector insertion does not allow a range taken from the same vector, so the separate list
    // is required.
    body->records.insert(body->records.begin() + index, added.begin(), added.end());
    // An empty source changes nothing, so the owner is not marked.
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

KVSTATUS KVCompositeDataArray::Copy(const KVCompositeDataArray &source) {
    // Two handles on one body already hold the same records. Two null handles do not stop here:
    // they go on, and this one ends with an empty body.
    if (source.GetBody() == GetBody() && GetBody() != nullptr)
        return KVNOERROR;
    // The copies are collected aside, so a failure part way returns with this array's records
    // untouched.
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
    // The content is replaced inside the existing body, so other handles sharing that body see the
    // new records too. Assigning a container or calling SetFromStream gives this handle a new body
    // instead.
    body->records.swap(copies);
    // The joined bytes belong to the old records; GetCompositeBuffer builds them anew when asked.
    body->buffer.clear();
    body->owner = source.GetOwner();
    return KVNOERROR;
}

KVCompositeDataArray::operator KVRTContainer() const {
    CheckBody();
    KVRTContainer container(new KVRTContainerBody(0));
    KVRTBaseContainerBody *to = container.GetRTBaseContainerBody();
    for (const KVCompositeData &record : Body()->records) {
        // The container receives the record bodies themselves, so a later write through this
        // array's handles also changes the container's children.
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
    // Each child is tested before its own children, and its whole subtree before the next sibling.
    // Under a root holding P (with child T1) and then T2, a search for the type of T1 and T2 finds
    // T1.
    for (uint32_t i = 0; i < root->GetChildCount(); ++i) {
        KVRTObjectBody *child = root->GetChild(i);
        if (child->IsType(type))
            return child;
        // A raw record can be the match itself, but the search does not go down into one.
        if (child->IsBaseContainer() && !child->IsType(KVRTTYPE_COMPOSITEDATA)) {
            KVRTObjectBody *found = FirstOfType(static_cast<KVRTBaseContainerBody *>(child), type);
            if (found != nullptr)
                return found;
        }
    }
    return nullptr;
}
} // namespace

KVSTATUS KVCompositeDataArray::RefreshObject() {
    KVCompositeDataArrayBody *body = MakeBody();
    KVRTObjectBody *owner = body->owner;
    if (owner == nullptr)
        return KVReturnError(KVERR_OBJECT_NOT_INITIALIZED);
    KVRichText item;
    if (owner->GetRichTextItem(&item) != KVNOERROR)
        return KVReturnError(KVERR_OBJECT_NOT_INITIALIZED);
    if (!owner->IsBaseContainer())
        return KVReturnError(KVERR_INVALID_CONVERSION);
    KVSTATUS status;
    try {
        uint32_t length = 0;
        // This call rebuilds the joined bytes from the current records, so changes made through
        // the record handles are included.
        const uint8_t *records = GetCompositeBuffer(&length);
        // The records are read into a scratch rich text that no note holds.
        auto value = std::make_shared<std::vector<uint8_t>>(size_t(2), uint8_t(0));
        (*value)[0] = CD_VALUE_TYPE;
        // The parser takes a stored value: the two-byte type word, then the records. With no
        // records the pointer is null and the value stays the type word alone.
        if (length > 0)
            value->insert(value->end(), records, records + length);
        // The object found below lives in this scratch tree, so the handle must last until its
        // records and children have been copied.
        KVRichText scratch(new KVRichTextBody());
        status = KVParseRecords(scratch.GetRichTextBody(), value);
        if (status != KVNOERROR)
            return KVReturnError(status);
        const KVRTBaseContainerBody *top =
            scratch.GetRichTextBody()->GetRTContainer().GetRTBaseContainerBody();
        // The search comes before the owner is touched, so a failed parse or a missing type
        // returns with the owner's content intact.
        const KVRTObjectBody *found = FirstOfType(top, owner->GetType());
        if (found == nullptr)
            return KVReturnError(KVWARN_NOT_FOUND);
        // The owner keeps its place: its records are replaced, its children
        // become copies of the found object's children.
        KVRTBaseContainerBody *target = static_cast<KVRTBaseContainerBody *>(owner);
        // Holds a reference to the owner while its content is being replaced.
        KVRTObject hold(owner);
        target->RemoveAllChildren();
        // This copies the records only; the children follow one by one in the loop below.
        status = owner->CopyRTObject(found, KVRTCOPY_RECORDS);
        if (status != KVNOERROR)
            return status;
        if (found->IsBaseContainer()) {
            const KVRTBaseContainerBody *from = static_cast<const KVRTBaseContainerBody *>(found);
            for (uint32_t i = 0; i < from->GetChildCount(); ++i) {
                // An object already in a container cannot be appended to another, so each child is
                // cloned. The unique_ptr frees the clone if AppendChild fails and lets go of it
                // once the container has it.
                std::unique_ptr<KVRTObjectBody> child(from->GetChild(i)->Clone());
                status = target->AppendChild(child.get());
                if (status != KVNOERROR)
                    return status;
                child.release();
            }
        }
        owner->SetDirty(1);
    } catch (KVSTATUS thrown) {
        return KVReturnError(thrown);
    } catch (const std::bad_alloc &) {
        return KVReturnError(KVERR_NO_MEMORY);
    }
    return KVNOERROR;
}

KVSTATUS KVCompositeDataArray::FindEntry(uint16_t signature, KVCompositeData *record, uint32_t *index) const {
    if (record == nullptr)
        return KVReturnError(KVERR_NULL_POINTER_PARAMETER);
    if (Body() == nullptr)
        return KVReturnError(KVERR_OBJECT_NOT_INITIALIZED);
    for (uint32_t i = 0; i < Body()->records.size(); ++i) {
        const KVCompositeData &entry = Body()->records[i];
        // GetCDSignature would throw on an empty entry. The search ends here even if a matching
        // record comes later.
        if (entry.GetBody() == nullptr)
            return KVERR_OBJECT_NOT_INITIALIZED;
        // On a match the caller gets a handle on the same record with its owner link, not a copy,
        // so writing through it changes the array's record.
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
    // GetCount answers 0 for a null array, so every index is refused before the body is used.
    if (index >= GetCount())
        return KVReturnError(KVERR_PARAMETER_OUT_OF_RANGE);
    Body()->records.erase(Body()->records.begin() + index);
    return KVNOERROR;
}

KVSTATUS KVCompositeDataArray::DeleteAll(uint16_t signature) {
    KVCompositeDataArrayBody *body = MakeBody();
    if (signature == 0) {
        body->records.clear();
        return KVNOERROR;
    }
    // The survivors go into a second list that is swapped in at the end, which lets the loop give
    // up without having changed the array.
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

uint32_t KVCompositeDataArray::GetSize() const {
    // Rounding after each record gives the even offsets. Sizes 5 and 4 give (0+5+1) cut to even,
    // 6, then (6+4+1) cut to even, 10.
    uint64_t total = 0;
    for (uint32_t i = 0; i < GetCount(); ++i)
        total = (total + Body()->records[i].GetSize() + 1) & ~uint64_t(1);
    return static_cast<uint32_t>(total);
}

const uint8_t *KVCompositeDataArray::GetCompositeBuffer(uint32_t *length) {
    uint32_t total = GetSize();
    if (length != nullptr)
        *length = total;
    // The total is also 0 when the array has records but none holds bytes, so null does not prove
    // that the count is 0.
    if (total == 0) {
        if (Body() != nullptr)
            Body()->buffer.clear();
        return nullptr;
    }
    std::vector<uint8_t> &buffer = Body()->buffer;
    // The zero fill supplies the pad bytes, as the loop writes only the records' own bytes. Past
    // the check above the body is known to exist.
    buffer.assign(total, 0);
    uint32_t offset = 0;
    for (const KVCompositeData &record : Body()->records) {
        uint32_t size = record.GetSize();
        if (size > 0) {
            KVSTATUS status = record.Read(size, buffer.data() + offset, 0);
            if (status != KVNOERROR)
                throw status;
        }
        // This must round exactly as GetSize does, or the copies would run past the buffer. For
        // sizes 5 and 4 the records start at 0 and 6, and byte 5 is the pad.
        offset = (offset + size + 1) & ~1u;
    }
    return buffer.data();
}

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
        // A child without bytes still gets an empty raw record, so record i stays matched to child
        // i. It goes through Create because Write refuses a null buffer.
        if (size > 0) {
            KVSTATUS status = record.Write(size, child->GetBytes(), 0);
            if (status != KVNOERROR)
                throw status;
        } else {
            KVSTATUS status = record.Create();
            if (status != KVNOERROR)
                throw status;
        }
        records.push_back(record);
    }
    // The new body is made only after every copy succeeded. It has no owner, and other handles on
    // the old body keep the old records.
    KVSmartPtr::operator=(new KVCompositeDataArrayBody());
    Body()->records.swap(records);
    return *this;
}

KVSTATUS KVCompositeDataArray::SetFromStream(const uint8_t *records, uint32_t length, KVRTObjectBody *owner) {
    // The records are built in a separate body, so a corrupt stream or a failed write leaves the
    // array as it was.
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
        // Set after the write on purpose of order: with the owner already linked, Write would mark
        // it modified merely for loading its records.
        record.SetOwner(owner);
        body->records.push_back(record);
        // Records start at even offsets: one of 7 bytes at 0 is followed by one at 8. The pad byte
        // is not stored, and a last record of odd size may lack it, since the loop ends once
        // offset reaches or passes length.
        offset += (size + 1) & ~1u;
    }
    KVSmartPtr::operator=(body.release());
    return KVNOERROR;
}

KVSTATUS KVGetCDRecords(KVRTObjectBody *object, KVCompositeDataArray *records) {
    if (records == nullptr)
        return KVReturnError(KVERR_NULL_POINTER_PARAMETER);
    if (object == nullptr)
        return KVReturnError(KVERR_OBJECT_NOT_INITIALIZED);
    std::unique_ptr<KVRTOutputStream> out;
    KVSTATUS status;
    // Errors thrown while the stream is made or filled become a status, so both kinds of failure
    // leave through the one check below.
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
        // Each segment starts with its own two-byte type word, which is skipped, and the used
        // length includes it. Segments with 102 and 52 bytes used give one stream of 150 bytes.
        // The bytes are copied before the unlock, after which the pointer must not be used.
        stream.insert(stream.end(), p + 2, p + out->GetSegmentUsed(i));
        OSUnlockObject(out->GetSegment(i));
    }
    // SetFromStream copies each record, so the local stream may go away afterwards.
    return records->SetFromStream(stream.data(), static_cast<uint32_t>(stream.size()), object);
}
